/*
 * Builds the 2-D shapes as vertices written straight into memory that Graphics_AllocVerts hands
 * out. The public routines settle the colours and pass them to shared helpers that work out the
 * geometry: the plain forms use g_DrawColour as it is, the coloured forms first give each colour
 * the draw alpha through Vertex. When no vertex memory is given, the helper returns and that part
 * of the shape is left out. Ellipses and rounded rectangles share one set of sine and cosine
 * tables, rebuilt on the first use after the precision changes. Clearing is no batched shape and
 * flushes the batch before it acts.
 */
#include "graphics/primitives_2d.h"

#include <algorithm>
#include <cmath>

#include "core/colour.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_startup.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"

namespace {

// Added to both coordinates of the shapes that take it (see the header).
constexpr float kOffset = 1.0f;
// The largest number of steps round a circle, which also sizes the tables. It is a multiple of 4,
// as every precision in use must be.
constexpr int32_t kMaxPrecision = 64;
// These three colours carry no alpha; they go through Vertex before they reach a vertex.
constexpr uint32_t kButtonLight = 0xFFFFFF;
constexpr uint32_t kButtonDark = 0x808080;
constexpr uint32_t kBlack = 0x000000;

// The points of a unit circle in equal steps, with the step count asked for and the one the tables
// hold. The two counts differ between a change of precision and the next round shape.
struct CircleTables {
  // Stays a multiple of 4 from 4 to kMaxPrecision: GR_Draw_SetCirclePrecision keeps it so, and the
  // start value fits as well.
  int32_t precision = 24;
  // The precision the tables were last built for (0: never).
  int32_t builtFor = 0;
  // One entry more than there are steps: the last repeats the angle of the first after a full
  // turn, so a loop can read entry i + 1 or close a ring without wrapping the index.
  float cosines[kMaxPrecision + 1] = {};
  float sines[kMaxPrecision + 1] = {};
};
CircleTables s_Circle;

// Brings the tables up to date before handing them out, so shapes must fetch them here and not
// read s_Circle directly.
const CircleTables& Circle() {
  CircleTables& c = s_Circle;
  if (c.builtFor != c.precision) {
    constexpr float kPi = 3.14159265358979f;
    for (int32_t i = 0; i <= c.precision; i++) {
      // At precision 24 a step is 15 degrees, so entry 6 stands at 90 degrees with a cosine near 0
      // and a sine of 1. On the y-down screen that is the lowest point of the circle.
      const float angle = 2.0f * kPi * (float)i / (float)c.precision;
      c.cosines[i] = std::cos(angle);
      c.sines[i] = std::sin(angle);
    }
    // Set after the loop, so that later shapes reuse the tables until the precision changes again.
    c.builtFor = c.precision;
  }
  return c;
}

// Shapes draw with the white texture, so that they batch with one another.
CTexture* ShapeTexture() { return g_CurrentTexture != nullptr ? g_CurrentTexture->texture : nullptr; }

// The 16 is the size of one vertex in bytes: three floats of position and a 32-bit colour. It has
// to agree with ColourVertex, or the vertices would be written at the wrong spacing. The result
// can be null, so callers test it before writing.
ColourVertex* ColourVertices(int32_t kind, int32_t count) {
  return static_cast<ColourVertex*>(Graphics_AllocVerts(kind, ShapeTexture(), 16, count));
}
// The same for vertices that also carry two texture coordinates, which makes 24 bytes each.
TexturedVertex* TexturedVertices(int32_t kind, int32_t count) {
  return static_cast<TexturedVertex*>(Graphics_AllocVerts(kind, ShapeTexture(), 24, count));
}
// Both texture coordinates are 0 at every corner, so a shape samples one spot of its texture
// throughout and its shading comes from the vertex colours.
TexturedVertex Textured(float x, float y, uint32_t colour) { return {x, y, g_DrawDepth, colour, 0.0f, 0.0f}; }

uint32_t Vertex(uint32_t colour) { return GR_Colour_WithDrawAlpha(colour); }

// A far coordinate on a whole number is moved out a little, so that the
// rasteriser's tie rule does not drop the last row or column.
float MovedOffWhole(float far) { return far == std::floor(far) ? far + 0.01f : far; }

// Puts the smaller value first, so that the near and far edges are known whichever way round the
// caller gave the corners.
void Sort(float* a, float* b) {
  if (*a > *b) std::swap(*a, *b);
}

void Point(float x, float y, uint32_t colour) {
  ColourVertex* v = ColourVertices(kPrimitivePointList, 1);
  if (v != nullptr) v[0] = {x + kOffset, y + kOffset, g_DrawDepth, colour};
}

void Line(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
  ColourVertex* v = ColourVertices(kPrimitiveLineList, 2);
  if (v == nullptr) return;
  v[0] = {x1 + kOffset, y1 + kOffset, g_DrawDepth, colour1};
  v[1] = {x2 + kOffset, y2 + kOffset, g_DrawDepth, colour2};
}

// Draws the line as a four-cornered strip, moving both ends sideways by half the width at right
// angles to the line. From (0, 0) to (10, 0) with width 4, t is 0 and u is 2: with the offset the
// corners are (1, 3), (11, 3), (11, -1) and (1, -1).
void WideLine(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
  x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction, and the divisions below would be by 0. Leaving before
  // the allocation also means that no vertices are reserved and left unwritten.
  if (length == 0.0f) return;
  const float t = dy * (width / 2.0f) / length;
  const float u = dx * (width / 2.0f) / length;
  ColourVertex* v = ColourVertices(kPrimitiveTriangleFan, 4);
  if (v == nullptr) return;
  const float z = g_DrawDepth;
  v[0] = {x1 - t, y1 + u, z, colour1};
  v[1] = {x2 - t, y2 + u, z, colour2};
  v[2] = {x2 + t, y2 - u, z, colour2};
  v[3] = {x1 + t, y1 - u, z, colour1};
}

void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline) {
  const TexturedVertex corners[3] = {Textured(x1 + kOffset, y1 + kOffset, c1),
                                     Textured(x2 + kOffset, y2 + kOffset, c2),
                                     Textured(x3 + kOffset, y3 + kOffset, c3)};
  // An outline needs the first corner a second time to close the strip, hence 4 vertices instead
  // of 3.
  TexturedVertex* v = TexturedVertices(outline ? kPrimitiveLineStrip : kPrimitiveTriangleList, outline ? 4 : 3);
  if (v == nullptr) return;
  for (int i = 0; i < 3; i++) v[i] = corners[i];
  if (outline) v[3] = corners[0];
}

// Fits the ellipse into the box between the two corners. The centre is their mean and the radii
// are absolute values, so the order of the corners does not matter.
void Ellipse(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour, bool outline) {
  x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
  const float cx = (x1 + x2) / 2.0f;
  const float cy = (y1 + y2) / 2.0f;
  const float rx = std::fabs(x2 - x1) / 2.0f;
  const float ry = std::fabs(y2 - y1) / 2.0f;
  const CircleTables& circle = Circle();
  const int32_t n = circle.precision;
  const float z = g_DrawDepth;
  auto edge = [&](int32_t i) -> ColourVertex {
    return {cx + circle.cosines[i] * rx, cy + circle.sines[i] * ry, z, edgeColour};
  };
  if (outline) {
    // The strip runs from entry 0 to entry n, which lie at the same angle, and so closes itself:
    // 25 points at precision 24.
    ColourVertex* v = ColourVertices(kPrimitiveLineStrip, n + 1);
    if (v == nullptr) return;
    for (int32_t i = 0; i <= n; i++) v[i] = edge(i);
    return;
  }
  // The filled form is n separate slices, each with its own copy of the centre, 72 vertices at
  // precision 24. The colour runs from the centre colour to the edge colour within each slice.
  ColourVertex* v = ColourVertices(kPrimitiveTriangleList, 3 * n);
  if (v == nullptr) return;
  for (int32_t i = 0; i < n; i++) {
    v[3 * i] = {cx, cy, z, centreColour};
    v[3 * i + 1] = edge(i);
    v[3 * i + 2] = edge(i + 1);
  }
}

// Draws four quarter arcs joined by straight edges, as a fan round the centre or as a closed
// strip. The corner width and height are those of the full ellipse the arcs are cut from.
void RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, uint32_t centreColour,
               uint32_t edgeColour, bool outline) {
  // The sorting has to come first, since the adjustment below is meant for the far edges alone.
  Sort(&x1, &x2);
  Sort(&y1, &y2);
  x2 = MovedOffWhole(x2) + kOffset;
  y2 = MovedOffWhole(y2) + kOffset;
  x1 += kOffset, y1 += kOffset;
  const float w = std::fabs(x2 - x1);
  const float h = std::fabs(y2 - y1);
  // A corner may take up the whole side but no more. At that limit the arc centres of opposite
  // sides meet in the middle, and they cannot cross.
  cornerWidth = std::min(cornerWidth, w);
  cornerHeight = std::min(cornerHeight, h);
  const float rx = cornerWidth / 2.0f;
  const float ry = cornerHeight / 2.0f;
  const float cx = (x1 + x2) / 2.0f;
  const float cy = (y1 + y2) / 2.0f;
  // These four values are where the arc centres lie, one radius in from each edge.
  const float right = cx + (w / 2.0f - rx);
  const float left = cx - (w / 2.0f - rx);
  const float bottom = cy + (h / 2.0f - ry);
  const float top = cy - (h / 2.0f - ry);
  const CircleTables& circle = Circle();
  const int32_t n = circle.precision;
  // A quarter of the table. This relies on the precision being a multiple of 4; otherwise the four
  // arcs would not cover the circle.
  const int32_t q = n / 4;
  // Each quarter writes q + 1 points, n + 4 in all; the centre and the closing point make n + 6.
  // At precision 24 that is 28 arc points in a run of 30.
  const int32_t count = n + 6;
  TexturedVertex* v = TexturedVertices(outline ? kPrimitiveLineStrip : kPrimitiveTriangleFan, count);
  if (v == nullptr) return;
  // The quarters run clockwise on the y-down screen from the right end of
  // the bottom edge; each repeats the table point it shares with the next.
  const float arcX[4] = {right, left, left, right};
  const float arcY[4] = {bottom, bottom, top, top};
  // Slot 0 is left free and filled last. After the arcs k is the last index, 29 at precision 24,
  // where the closing point goes.
  int32_t k = 1;
  for (int32_t quarter = 0; quarter < 4; quarter++) {
    for (int32_t i = quarter * q; i <= (quarter + 1) * q; i++) {
      v[k++] = Textured(arcX[quarter] + circle.cosines[i] * rx, arcY[quarter] + circle.sines[i] * ry, edgeColour);
    }
  }
  v[k] = v[1];
  // A strip must not start at the centre, or it would draw a line from there to the edge. The
  // outline therefore repeats its first arc point in this slot.
  v[0] = outline ? v[1] : Textured(cx, cy, centreColour);
}

// The colours are tied to the corners after sorting: c1 is the top left and the rest follow
// clockwise, even if the caller gave the corners the other way round.
void RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     bool outline) {
  x2 += kOffset;
  y2 += kOffset;
  Sort(&x1, &x2);
  Sort(&y1, &y2);
  x2 = MovedOffWhole(x2);
  y2 = MovedOffWhole(y2);
  // Five vertices serve both forms. As a strip the repeated first corner closes the outline; as a
  // fan it adds a last triangle without area.
  TexturedVertex* v = TexturedVertices(outline ? kPrimitiveLineStrip : kPrimitiveTriangleFan, 5);
  if (v == nullptr) return;
  v[0] = Textured(x1, y1, c1);
  v[1] = Textured(x2, y1, c2);
  v[2] = Textured(x2, y2, c3);
  v[3] = Textured(x1, y2, c4);
  v[4] = v[0];
}

}  // namespace

void GR_Draw_SetCirclePrecision(int32_t precision) {
  // Clamps first and then rounds down to a multiple of 4: 30 gives 28, 3 gives 4 and 100 gives 64.
  // The lower limit is itself a multiple of 4, so the rounding cannot go below it. The tables are
  // left for Circle to rebuild.
  s_Circle.precision = std::clamp(precision, 4, kMaxPrecision) & ~3;
}

int32_t GR_Draw_GetCirclePrecision() { return s_Circle.precision; }

void GR_Draw_Init() { GR_Draw_SetCirclePrecision(24); }

void GR_Draw_Clear(uint32_t colour) {
  // Shapes still waiting in the batch were asked for before the clear. Without the flush they
  // would be drawn after it and show on the cleared surface.
  GraphicsFlush();
  Graphics_Clear(colour, 1.0f, 0, 7);
}

void GR_Draw_ClearAlpha(uint32_t colour, float alpha) {
  // The top byte of the colour is dropped and replaced by the alpha, so a caller need not mask it.
  GR_Draw_Clear((colour & 0xFFFFFFu) | GR_Alpha_ToRoundedByte(alpha) << 24);
}

void GR_Draw_Point(float x, float y) { Point(x, y, g_DrawColour); }

void GR_Draw_PointColour(float x, float y, uint32_t colour) { Point(x, y, Vertex(colour)); }

void GR_Draw_Line(float x1, float y1, float x2, float y2) { Line(x1, y1, x2, y2, g_DrawColour, g_DrawColour); }

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
  Line(x1, y1, x2, y2, Vertex(colour1), Vertex(colour2));
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  WideLine(x1, y1, x2, y2, width, g_DrawColour, g_DrawColour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
  WideLine(x1, y1, x2, y2, width, Vertex(colour1), Vertex(colour2));
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  Triangle(x1, y1, x2, y2, x3, y3, g_DrawColour, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                            uint32_t colour2, uint32_t colour3, bool outline) {
  Triangle(x1, y1, x2, y2, x3, y3, Vertex(colour1), Vertex(colour2), Vertex(colour3), outline);
}

// The far edges of the filled form lie one pixel further out, so that both given corners are
// covered: 0 to 9 fills 10 pixels. The outline moves all four corners by the offset instead.
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  Sort(&x1, &x2);
  Sort(&y1, &y2);
  const uint32_t colour = g_DrawColour;
  if (!outline) {
    TexturedVertex* v = TexturedVertices(kPrimitiveTriangleList, 6);
    if (v == nullptr) return;
    const TexturedVertex corners[4] = {Textured(x1, y1, colour), Textured(x2 + kOffset, y1, colour),
                                       Textured(x2 + kOffset, y2 + kOffset, colour),
                                       Textured(x1, y2 + kOffset, colour)};
    // Two triangles that share the diagonal from the first corner to the third.
    constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; i++) v[i] = corners[kOrder[i]];
    return;
  }
  x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
  const TexturedVertex corners[4] = {Textured(x1, y1, colour), Textured(x2, y1, colour), Textured(x2, y2, colour),
                                     Textured(x1, y2, colour)};
  TexturedVertex* strip = TexturedVertices(kPrimitiveLineStrip, 5);
  if (strip == nullptr) return;
  for (int i = 0; i < 4; i++) strip[i] = corners[i];
  strip[4] = corners[0];
  // Lines leave their last pixel out: the corners are lit on their own.
  TexturedVertex* points = TexturedVertices(kPrimitivePointList, 4);
  // The sides are already in the batch by now, so a failure here costs only the separate corner
  // points.
  if (points == nullptr) return;
  for (int i = 0; i < 4; i++) points[i] = corners[i];
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                             uint32_t colour3, uint32_t colour4, bool outline) {
  RectangleColour(x1, y1, x2, y2, Vertex(colour1), Vertex(colour2), Vertex(colour3), Vertex(colour4), outline);
}

// The circle is an ellipse in a square box with sides of twice the radius. Ellipse takes absolute
// values, so a negative radius draws the same circle as a positive one.
void GR_Draw_Circle(float x, float y, float radius, bool outline) {
  Ellipse(x - radius, y - radius, x + radius, y + radius, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_CircleColour(float x, float y, float radius, uint32_t centreColour, uint32_t edgeColour, bool outline) {
  Ellipse(x - radius, y - radius, x + radius, y + radius, Vertex(centreColour), Vertex(edgeColour), outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  Ellipse(x1, y1, x2, y2, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                           bool outline) {
  Ellipse(x1, y1, x2, y2, Vertex(centreColour), Vertex(edgeColour), outline);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline) {
  RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                             uint32_t centreColour, uint32_t edgeColour, bool outline) {
  RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, Vertex(centreColour), Vertex(edgeColour), outline);
}

// Draws the shaft as a thin line and the head as a filled triangle with its tip at the second
// point. The head is size long and two thirds of size wide. From (0, 0) to (30, 0) with size 9, l
// is 9 and g is 0, which puts the back corners at (21, 3) and (21, -3).
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0f) return;
  // Keeps the head from reaching back past the start of the line.
  size = std::min(size, length);
  const uint32_t colour = g_DrawColour;
  Line(x1, y1, x2, y2, colour, colour);
  const float l = size * dx / length;
  const float g = size * dy / length;
  Triangle(x2 - l - g / 3.0f, y2 - g + l / 3.0f, x2, y2, x2 - l + g / 3.0f, y2 - g - l / 3.0f, colour, colour,
           colour, false);
}

// Two triangles cover the whole box, split along the diagonal from bottom left to top right, and
// the face in the draw colour is laid over them. What stays visible is the bevel, about two pixels
// wide; up decides which half is the light one. The face has to be drawn last.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  const uint32_t topLeft = Vertex(up ? kButtonLight : kButtonDark);
  const uint32_t bottomRight = Vertex(up ? kButtonDark : kButtonLight);
  Triangle(x1, y1, x2, y1, x1, y2, topLeft, topLeft, topLeft, false);
  Triangle(x1, y2, x2, y1, x2, y2, bottomRight, bottomRight, bottomRight, false);
  GR_Draw_Rectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, false);
}

// Draws the background first and the filled part over it. Every box has a single colour, which the
// helper gives the draw alpha.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                       uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack,
                       bool showBorder) {
  auto box = [](float left, float top, float right, float bottom, uint32_t colour, bool outline) {
    const uint32_t c = Vertex(colour);
    RectangleColour(left, top, right, bottom, c, c, c, c, outline);
  };
  if (showBack) {
    box(x1, y1, x2, y2, backColour, false);
    if (showBorder) box(x1, y1, x2, y2, kBlack, true);
  }
  amount = std::clamp(amount, 0.0f, 100.0f);
  // An empty bar ends here, after the background, so the background and its border still show.
  if (amount == 0.0f) return;
  const float fraction = amount / 100.0f;
  // Moves one edge so that the fill keeps to its starting side: the right for 1, the top for 2,
  // the bottom for 3 and the left for any other value. With x from 0 to 200 and an amount of 25,
  // the default fills 0 to 50 and direction 1 fills 150 to 200.
  switch (direction) {
    case 1:
      x1 = x2 - (x2 - x1) * fraction;
      break;
    case 2:
      y2 = y1 + (y2 - y1) * fraction;
      break;
    case 3:
      y1 = y2 - (y2 - y1) * fraction;
      break;
    default:
      x2 = x1 + (x2 - x1) * fraction;
      break;
  }
  // The colour follows two ramps that meet at 50, where the result is the middle colour. An amount
  // of 75 mixes the middle and highest colours half and half, and 25 does so with the lowest and
  // middle ones.
  const uint32_t colour = amount > 50.0f ? Colour_Merge(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                         : Colour_Merge(minColour, midColour, amount / 50.0f);
  box(x1, y1, x2, y2, colour, false);
  // The coordinates have been cut down by now, so this border goes round the filled part and not
  // round the whole bar.
  if (showBorder) box(x1, y1, x2, y2, kBlack, true);
}
