/*
 * Keeps the current font and alignments and uses them to measure and draw whole texts. A call
 * picks the font in use, splits the text into lines with it, and then either measures the lines or
 * places them one by one and hands each to the font. Plain and turned drawing each have one
 * template that does the placing; the public functions supply a lambda that draws a single line in
 * the wanted colours. The font, the alignments and the split buffers outlive a call, so what a
 * setter stores affects the calls after it.
 */
#include "resources/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "graphics/draw_colour.h"
#include "graphics/graphics_services.h"
#include "resources/debug_font.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/text_lines.h"

namespace {

// A font of -1 stands for the built-in font. The setters let only 0, 1 or 2 into the alignments,
// so the drawing code needs to test just for 1 and 2.
struct TextState {
  int32_t font = -1;
  int32_t hAlign = 0;
  int32_t vAlign = 0;
  std::unique_ptr<CFontTS> builtIn;
};
TextState s_Text;

constexpr float kPi = 3.14159265358979323846f;

// Made once and owned by s_Text; the pointer handed out is good until GR_Text_Shutdown. A call
// after that would make a new one.
CFontTS* BuiltIn() {
  if (s_Text.builtIn == nullptr) s_Text.builtIn = DebugFont_Create();
  return s_Text.builtIn.get();
}

// Zero is a real separation and puts all lines at the same height; only negative values are
// replaced by the line height.
int32_t Separation(int32_t separation, CFontTS* font) { return separation < 0 ? font->TextHeight() : separation; }

// The draw colour as a script colour (0xBBGGRR) and the draw alpha as 0..1.
uint32_t DrawScriptColour() {
  // Swaps the red and blue bytes and drops the top one: 0xFFFF8000 becomes 0x0080FF.
  const uint32_t c = g_DrawColour;
  return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}
float DrawAlpha() { return g_DrawAlpha / 255.0f; }

// The offset of the line by the horizontal alignment (a left-aligned line
// is not measured).
int32_t AlignOffset(CFontTS* font, const char32_t* line) {
  if (s_Text.hAlign == 1) return -(font->TextWidth(line) / 2);
  if (s_Text.hAlign == 2) return -font->TextWidth(line);
  return 0;
}

// The lines of a text, split into buffers kept from one call to the next
// (text is drawn and measured many times a frame; a very long text's
// buffers are let go); a split inside another one, which nothing does
// today, gets buffers of its own.
class SplitText {
 public:
  // Both initialisers read s_InUse before the body sets it, so an outer split takes s_Kept and a
  // nested one its own_. own_ is declared before lines_ and so exists when lines_ binds to it.
  SplitText(const char* text, int32_t maxWidth, CFontTS* font)
      : lines_(s_InUse ? own_ : s_Kept), kept_(!s_InUse) {
    s_InUse = true;
    Text_SplitLines(text, maxWidth, font, &lines_);
  }
  // A nested split returns early, leaving the flag set for the outer one that still uses s_Kept.
  // The test is on capacity, not size, because the memory stays held even after a shorter text.
  ~SplitText() {
    if (!kept_) return;
    s_InUse = false;
    if (s_Kept.text.capacity() > kKeptCodePoints) s_Kept = TextLines();
  }
  SplitText(const SplitText&) = delete;
  SplitText& operator=(const SplitText&) = delete;
  const TextLines& Lines() const { return lines_; }

 private:
  static constexpr size_t kKeptCodePoints = 65536;
  static inline thread_local TextLines s_Kept;
  static inline thread_local bool s_InUse = false;
  TextLines own_;
  TextLines& lines_;
  bool kept_;
};

// Draws the lines one under another, each by draw(font, line, x, y).
template <typename DrawLine>
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t maxWidth, DrawLine draw) {
  CFontTS* font = GR_Text_FontInUse();
  const SplitText split(text, maxWidth, font);
  const TextLines& lines = split.Lines();
  const int32_t s = Separation(separation, font);
  const int32_t count = lines.Count();
  // The block is one full step a line, the last included: 3 lines of 15 make 45, so middle
  // alignment moves up by 22 and bottom by 45.
  if (s_Text.vAlign == 1) y -= (float)((s * count) / 2);
  if (s_Text.vAlign == 2) y -= (float)(s * count);
  for (int32_t i = 0; i < count; i++) {
    if (!lines.Empty(i)) {
      const char32_t* line = lines.Line(i);
      draw(font, line, x + (float)AlignOffset(font, line), y);
    }
    // Outside the test for empty lines, so a blank line still takes up its height.
    y += (float)s;
  }
}

// The same for turned lines: each line steps along the turned vertical.
template <typename DrawLine>
void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t maxWidth, float xscale,
                          float yscale, float angle, DrawLine draw) {
  CFontTS* font = GR_Text_FontInUse();
  const SplitText split(text, maxWidth, font);
  const TextLines& lines = split.Lines();
  const int32_t s = Separation(separation, font);
  const int32_t count = lines.Count();
  const float a = angle * kPi / 180.0f;
  const float S = std::sin(a), C = std::cos(a);
  // The step to the next line is the vector (0, yscale * s) turned by the angle. At 90 degrees
  // with s 20 and yscale 1 it is about (20, 0): the lines follow each other to the right.
  const float stepX = S * yscale * s, stepY = C * yscale * s;
  if (s_Text.vAlign != 0) {
    const float factor = s_Text.vAlign == 1 ? 0.5f : 1.0f;
    x -= count * stepX * factor;
    y -= count * stepY * factor;
  }
  for (int32_t i = 0; i < count; i++) {
    if (!lines.Empty(i)) {
      const char32_t* line = lines.Line(i);
      float offset = 0.0f;
      if (s_Text.hAlign == 1) offset = -(font->TextWidth(line) * xscale * 0.5f);
      if (s_Text.hAlign == 2) offset = -(font->TextWidth(line) * xscale);
      draw(font, line, x + offset * C, y - offset * S);
    }
    x += stepX;
    y += stepY;
  }
}

}  // namespace

void GR_Text_SetFont(int32_t index) {
  if (Font_Exists(index)) {
    s_Text.font = index;
    return;
  }
  // Makes the built-in font now, not during the first drawing that needs it.
  BuiltIn();
  s_Text.font = -1;
}

int32_t GR_Text_GetFont() { return s_Text.font; }

void GR_Text_SetHAlign(int32_t value) { s_Text.hAlign = value == 1 || value == 2 ? value : 0; }
void GR_Text_SetVAlign(int32_t value) { s_Text.vAlign = value == 1 || value == 2 ? value : 0; }
int32_t GR_Text_GetHAlign() { return s_Text.hAlign; }
int32_t GR_Text_GetVAlign() { return s_Text.vAlign; }

// Looked up again on each call, so a stored index that no longer yields a font falls back to the
// built-in one, while GR_Text_GetFont still returns that index.
CFontTS* GR_Text_FontInUse() {
  CFontTS* font = Font_Get(s_Text.font);
  return font != nullptr ? font : BuiltIn();
}

int32_t GR_Text_StringWidth(const char* text, int32_t, int32_t maxWidth) {
  CFontTS* font = GR_Text_FontInUse();
  const SplitText split(text, maxWidth, font);
  const TextLines& lines = split.Lines();
  int32_t widest = 0;
  for (int32_t i = 0; i < lines.Count(); i++) widest = std::max(widest, font->TextWidth(lines.Line(i)));
  return widest;
}

int32_t GR_Text_StringHeight(const char* text, int32_t separation, int32_t maxWidth) {
  CFontTS* font = GR_Text_FontInUse();
  const SplitText split(text, maxWidth, font);
  const TextLines& lines = split.Lines();
  // Without this, no lines would give the line height minus one separation. With 3 lines, height
  // 20 and separation 30 the result is 20 + 30 * 2 = 80.
  if (lines.Count() == 0) return 0;
  return font->TextHeight() + Separation(separation, font) * (lines.Count() - 1);
}

namespace {

// The debug overlay's "Text" bar over the drawing of a plain or a transformed
// text (the variants with their own colours draw without one).
class TextTimingBar {
 public:
  // Begin and end are tied to the object's lifetime. It is the first local in the functions that
  // use it, so it is destroyed last and spans both splitting and drawing.
  TextTimingBar() { TimingBar_Begin(0xFFFF00u, "Text"); }
  ~TextTimingBar() { TimingBar_End(); }
  TextTimingBar(const TextTimingBar&) = delete;
  TextTimingBar& operator=(const TextTimingBar&) = delete;
};

}  // namespace

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t maxWidth) {
  const TextTimingBar bar;
  // Colour and alpha are read once, before the first line, and shared by all lines of the text.
  const uint32_t colour = DrawScriptColour();
  const float alpha = DrawAlpha();
  DrawLines(x, y, text, separation, maxWidth, [&](CFontTS* font, const char32_t* line, float lx, float ly) {
    font->DrawText(lx, ly, line, colour, alpha);
  });
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  DrawLines(x, y, text, separation, maxWidth, [&](CFontTS* font, const char32_t* line, float lx, float ly) {
    font->DrawTextColour(lx, ly, line, c1, c2, c3, c4, alpha);
  });
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t maxWidth,
                             float xscale, float yscale, float angle) {
  const TextTimingBar bar;
  const uint32_t colour = DrawScriptColour();
  const float alpha = DrawAlpha();
  DrawLinesTransformed(x, y, text, separation, maxWidth, xscale, yscale, angle,
                       [&](CFontTS* font, const char32_t* line, float lx, float ly) {
                         // The template has turned only the line's starting point; the font
                         // applies the same scales and angle to the characters.
                         font->DrawTextTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
                       });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha) {
  DrawLinesTransformed(x, y, text, separation, maxWidth, xscale, yscale, angle,
                       [&](CFontTS* font, const char32_t* line, float lx, float ly) {
                         font->DrawTextTransformedColour(lx, ly, line, xscale, yscale, angle, c1, c2, c3, c4, alpha);
                       });
}

// The built-in font is kept for later use. The draw colour and alpha are globals from outside this
// state, but go back to their defaults here too.
void GR_Text_Reset() {
  s_Text.font = -1;
  s_Text.hAlign = 0;
  s_Text.vAlign = 0;
  g_DrawColour = 0xFF000000u;
  g_DrawAlpha = 255;
}

void GR_Text_Shutdown() {
  s_Text.builtIn.reset();
  // Reset writes -1 directly; going through GR_Text_SetFont would make the font just deleted
  // again.
  GR_Text_Reset();
}
