// The untextured 2-D shapes: points, thin and wide lines, triangles,
// rectangles, circles and ellipses, rounded rectangles, arrows, buttons and
// health bars, each written straight into the vertex batch with the white
// texture, so that shapes and images share one set of render states. z is
// g_DrawDepth.
//
// Coordinates are floats of the current 2-D space. Points, lines, outlines,
// triangles, circles, ellipses, arrows and rounded rectangles are moved by
// one pixel right and down before they are drawn: with the projection's
// half-pixel shift a point at (x, y) then lights pixel (x, y), and outlines
// run over the same pixels as the filled shapes. Filled rectangles move only
// their far corner, so that they cover x1..x2 and y1..y2 inclusive.
//
// Colour arguments are script colours (0x00BBGGRR) and take the draw alpha;
// shapes without one take the draw colour.
#pragma once
#include <cstdint>

// The number of segments of circles and ellipses: clamped to 4..64 and
// rounded down to a multiple of 4; the cosine and sine tables follow it.
void GR_Draw_SetCirclePrecision(int32_t precision);
int32_t GR_Draw_GetCirclePrecision();
// Start-up: precision 24.
void GR_Draw_Init();

// Flushes the batch and clears colour, depth (to 1) and stencil (to 0) of
// the current target; colour is 0xAABBGGRR, the alpha in the top byte.
void GR_Draw_Clear(uint32_t colour);
// The same with the alpha given as 0..1 (clamped, rounded to a byte).
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
// A line as a quad `width` wide centred on it; nothing when its ends meet.
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                            uint32_t colour2, uint32_t colour3, bool outline);
// The corners in either order. Filled it covers x1..x2 and y1..y2 inclusive;
// the outline runs over the outermost pixels of that, corners always lit.
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Colours of the top-left, top-right, bottom-right and bottom-left corners.
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                             uint32_t colour3, uint32_t colour4, bool outline);
void GR_Draw_Circle(float x, float y, float radius, bool outline);
void GR_Draw_CircleColour(float x, float y, float radius, uint32_t centreColour, uint32_t edgeColour, bool outline);
// The ellipse inside the rectangle.
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                           bool outline);
// Corner arcs of cornerWidth x cornerHeight (each at most the rectangle's
// side).
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                             uint32_t centreColour, uint32_t edgeColour, bool outline);
// A line with a filled head of `size` (at most the line's length) at its
// end; nothing when its ends meet.
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
// A bevelled button, raised when `up`, its face in the draw colour.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
// A bar filled to amount (0..100) percent from the side `direction` names
// (0 left, 1 right, 2 top, 3 bottom, others as 0), its colour between the
// minimum, middle and maximum colours.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                       uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack,
                       bool showBorder);
