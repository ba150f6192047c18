// Text drawing: the current font and alignments, and the drawing and
// measuring of a whole text in lines (text_lines.h) with the current font,
// the built-in font (debug_font.h) standing in while no font of the game is
// chosen. A separation below 0 means the font's line height; a maximum width
// below 0 means no wrapping.
#pragma once
#include <cstdint>

class CFontTS;

// An index that is not a font selects the built-in font (-1).
void GR_Text_SetFont(int32_t index);
int32_t GR_Text_GetFont();
// 0 left, 1 centre, 2 right; 0 top, 1 middle, 2 bottom. Other values store 0.
void GR_Text_SetHAlign(int32_t value);
void GR_Text_SetVAlign(int32_t value);
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// The font the next operation uses (made on first use for the built-in one).
CFontTS* GR_Text_FontInUse();

// The width of the widest line; 0 for no lines.
int32_t GR_Text_StringWidth(const char* text, int32_t separation, int32_t maxWidth);
// The line height plus the separation for every further line; 0 for no lines.
int32_t GR_Text_StringHeight(const char* text, int32_t separation, int32_t maxWidth);

// In the draw colour and alpha.
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t maxWidth);
// Scaled and turned about (x, y) by angle degrees.
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t maxWidth,
                             float xscale, float yscale, float angle);
// A gradient over each line (top-left, top-right, bottom-right, bottom-left).
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);

// Game end: font -1, left and top alignment, opaque black draw colour, alpha 255.
void GR_Text_Reset();
// Exit: the built-in font is deleted, then as GR_Text_Reset.
void GR_Text_Shutdown();
