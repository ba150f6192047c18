/*
 * Lays out, edits and paints small dialogs in software, drawing FreeType glyphs into a 32-bit
 * pixel image. The DialogBox constructor fixes the geometry from the form, the message and the
 * font's measurements; after that Handle changes focus, text and answer, and Render paints the
 * current state. Text is UTF-8 throughout, and wrapping, editing, measuring and drawing all step
 * through it with DialogText_Next, so carets and line breaks fall on the same character
 * boundaries. The font is kept by pointer and used by layout, input and painting, so it must
 * outlive the dialog.
 */
#include "platform/dialog_box.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

// ---- text ----

uint32_t DialogText_Next(std::string_view text, size_t* at) {
  // The byte at *at is read without a check, so callers make sure that *at is below text.size().
  const size_t i = *at;
  const unsigned char c = (unsigned char)text[i];
  // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 0xE, so three bytes. A
  // continuation byte in lead position gives 0.
  size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  // A bad or cut-off sequence uses up one byte and yields U+FFFD, so a loop over broken text still
  // moves forward and picks up again at the next good character.
  if (length == 0 || i + length > text.size()) {
    *at = i + 1;
    return 0xFFFD;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = (unsigned char)text[i + k];
    if ((next & 0xC0) != 0x80) {
      *at = i + 1;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 80 A2 goes 0x2, 0x80, 0x2022.
    code = (code << 6) | (next & 0x3F);
  }
  *at = i + length;
  return code;
}

namespace {

// Length as UTF-16 would count it: a character from U+10000 up takes two units, a malformed byte
// one. Type measures the field limit this way.
size_t Utf16Units(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size();) units += DialogText_Next(text, &at) >= 0x10000 ? 2 : 1;
  return units;
}

// The start of the character before `at`.
size_t PreviousStart(const std::string& text, size_t at) {
  if (at == 0) return 0;
  // Steps back over continuation bytes, at most four bytes in all, the longest sequence
  // DialogText_Next accepts.
  size_t i = at - 1;
  while (i > 0 && at - i < 4 && ((unsigned char)text[i] & 0xC0) == 0x80) --i;
  return i;
}

// Removes spaces only; other white space at the end stays.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Mixes each channel by coverage, 0 keeping what is under and 255 giving the full colour. The 127
// rounds to nearest: coverage 128 of 0 over 200 is (200 * 127 + 127) / 255 = 100. The result is
// opaque.
uint32_t Blend(uint32_t under, uint32_t colour, uint32_t coverage) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (under >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
    out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
  }
  return out;
}

// Clips to the image first, so a rectangle partly or wholly outside it, or one with no size,
// writes nothing out of bounds.
void Fill(DialogImage* image, const DialogRect& r, uint32_t colour) {
  const int32_t x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int32_t x1 = std::min(r.x + r.w, image->width), y1 = std::min(r.y + r.h, image->height);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) image->pixels[(size_t)y * image->width + x] = 0xFF000000u | colour;
}

// The four edges lie inside r, so a thicker frame takes room from the content and not from its
// surroundings.
void Frame(DialogImage* image, const DialogRect& r, uint32_t colour, int32_t thickness) {
  Fill(image, {r.x, r.y, r.w, thickness}, colour);
  Fill(image, {r.x, r.y + r.h - thickness, r.w, thickness}, colour);
  Fill(image, {r.x, r.y, thickness, r.h}, colour);
  Fill(image, {r.x + r.w - thickness, r.y, thickness, r.h}, colour);
}

// Rectangles that do not meet give a width or height of 0, never a negative one.
DialogRect Intersect(const DialogRect& a, const DialogRect& b) {
  const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

// ---- the font ----

std::unique_ptr<DialogFont> DialogFont::Open(const std::string& path, int32_t pixelSize, std::string* error) {
  if (pixelSize < 4 || pixelSize > 200) {
    *error = "font size out of range";
    return nullptr;
  }
  std::unique_ptr<DialogFont> font(new DialogFont());
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    *error = "FreeType could not start";
    return nullptr;
  }
  // Each FreeType handle goes into the font as soon as it exists, so the early returns below
  // release it through the destructor.
  font->library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    *error = "not a font FreeType reads: " + path;
    return nullptr;
  }
  font->face_ = face;
  if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixelSize) != 0) {
    *error = "the font has no size " + std::to_string(pixelSize) + ": " + path;
    return nullptr;
  }
  // FreeType's metrics are in 64ths of a pixel; the shift drops the fraction.
  font->ascent_ = (int32_t)(face->size->metrics.ascender >> 6);
  // At least 1, because Layout divides by the line height.
  font->lineHeight_ = std::max<int32_t>(1, (int32_t)(face->size->metrics.height >> 6));
  return font;
}

DialogFont::~DialogFont() {
  // The face goes first: closing the library also frees the faces opened from it.
  if (face_ != nullptr) FT_Done_Face((FT_Face)face_);
  if (library_ != nullptr) FT_Done_FreeType((FT_Library)library_);
}

// Glyph index 0 is the font's missing-character glyph.
bool DialogFont::HasGlyph(uint32_t codepoint) const { return FT_Get_Char_Index((FT_Face)face_, codepoint) != 0; }

// Renders a character on first use and keeps it, so measuring and drawing share one result.
const DialogFont::Glyph& DialogFont::GlyphOf(uint32_t codepoint) {
  auto found = glyphs_.find(codepoint);
  if (found != glyphs_.end()) return found->second;
  // The entry is made before loading, so a character that fails to load stays in the cache as a
  // default glyph and is not tried again.
  Glyph& glyph = glyphs_[codepoint];
  FT_Face face = (FT_Face)face_;
  if (FT_Load_Char(face, codepoint, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) return glyph;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  // Rounds 64ths to the nearest pixel: 560 is 8.75 pixels and gives (560 + 32) >> 6 = 9.
  glyph.advance = (int32_t)((slot->advance.x + 32) >> 6);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = (int32_t)bitmap.width;
  glyph.rows = (int32_t)bitmap.rows;
  glyph.coverage.assign((size_t)glyph.width * glyph.rows, 0);
  for (int32_t y = 0; y < glyph.rows; ++y) {
    // Rows are pitch bytes apart, which can differ from the width because of padding; the signed
    // cast keeps a negative pitch correct.
    const unsigned char* row = bitmap.buffer + (ptrdiff_t)y * bitmap.pitch;
    for (int32_t x = 0; x < glyph.width; ++x) {
      uint8_t value = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        value = row[x];
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // One bit per pixel, highest bit first: x = 10 tests 0x20 in the row's second byte. Pixel
        // modes other than these two leave the coverage at 0.
        value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      }
      glyph.coverage[(size_t)y * glyph.width + x] = value;
    }
  }
  return glyph;
}

int32_t DialogFont::Advance(uint32_t codepoint) { return GlyphOf(codepoint).advance; }

// The plain sum of advances, without kerning. Draw moves its pen the same way, so measured and
// painted widths agree.
int32_t DialogFont::TextWidth(std::string_view utf8) {
  int32_t width = 0;
  for (size_t at = 0; at < utf8.size();) width += Advance(DialogText_Next(utf8, &at));
  return width;
}

void DialogFont::Draw(DialogImage* image, int32_t x, int32_t baseline, std::string_view utf8, uint32_t colour,
                      const DialogRect& clip) {
  // Limiting the clip to the image is what keeps the pixel index below in range, wherever the text
  // starts.
  const DialogRect area = Intersect(clip, {0, 0, image->width, image->height});
  int32_t pen = x;
  for (size_t at = 0; at < utf8.size();) {
    const Glyph& glyph = GlyphOf(DialogText_Next(utf8, &at));
    for (int32_t gy = 0; gy < glyph.rows; ++gy) {
      // The glyph's top is its height above the baseline, while image rows count downwards.
      const int32_t py = baseline - glyph.top + gy;
      for (int32_t gx = 0; gx < glyph.width; ++gx) {
        const int32_t px = pen + glyph.left + gx;
        const uint8_t coverage = glyph.coverage[(size_t)gy * glyph.width + gx];
        if (coverage == 0 || !area.Contains(px, py)) continue;
        uint32_t& pixel = image->pixels[(size_t)py * image->width + px];
        pixel = Blend(pixel, colour, coverage);
      }
    }
    pen += glyph.advance;
  }
}

// Breaks text greedily into lines that fit the width, keeping the text's own line breaks. A blank
// line in the middle gives an empty line, a break at the very end adds none, and empty text gives
// no lines. Stops at mostLines.
std::vector<std::string> DialogFont::Wrap(std::string_view text, int32_t width, size_t mostLines) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size() && lines.size() < mostLines) {
    const size_t end = text.find_first_of("\r\n", start);
    const std::string_view paragraph = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    size_t lineStart = 0, breakAt = std::string_view::npos, i = 0;
    int32_t used = 0;
    while (i < paragraph.size() && lines.size() < mostLines) {
      size_t after = i;
      const uint32_t c = DialogText_Next(paragraph, &after);
      const int32_t advance = Advance(c);
      // Spaces never force a break; they may hang over the edge and are trimmed. The test on
      // lineStart lets at least one character onto each line, so a glyph wider than the whole
      // width cannot loop forever.
      if (c != ' ' && used + advance > width && i > lineStart) {
        // Break after the last space of the line, or before this character
        // when the line is one word.
        const size_t cut = breakAt != std::string_view::npos && breakAt > lineStart ? breakAt : i;
        lines.emplace_back(TrimRight(paragraph.substr(lineStart, cut - lineStart)));
        lineStart = cut;
        while (lineStart < i && paragraph[lineStart] == ' ') ++lineStart;
        breakAt = std::string_view::npos;
        // The characters already passed since the break belong to the new line, so their width is
        // measured again. The overflowing character is then tried once more, as i has not moved.
        used = TextWidth(paragraph.substr(lineStart, i - lineStart));
        continue;
      }
      if (c == ' ') breakAt = after;
      used += advance;
      i = after;
    }
    // Stores what remains of the paragraph, which is also how an empty one gets its line.
    if (lines.size() < mostLines) lines.emplace_back(TrimRight(paragraph.substr(lineStart)));
    if (end == std::string_view::npos) break;
    // A carriage return followed by a line feed counts as one break.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// ---- the dialog ----

namespace {

// Dialog units: a quarter of the font's mean letter width across, an eighth
// of its line down.
struct Units {
  int32_t baseX, baseY;
  static int32_t Scale(int32_t value, int32_t base, int32_t divisor) {
    // Half the divisor rounds to nearest: 50 units across at a base of 7 are (350 + 2) / 4 = 88
    // pixels.
    return (value * base + divisor / 2) / divisor;
  }
  DialogRect Rect(int32_t x, int32_t y, int32_t w, int32_t h) const {
    return {Scale(x, baseX, 4), Scale(y, baseY, 8), Scale(w, baseX, 4), Scale(h, baseY, 8)};
  }
};

// The message area holds at most this many lines; the rest is not shown.
constexpr size_t kMostLines = 40;
// Also the least space at each side of a label when the error buttons narrow.
constexpr int32_t kFieldPadding = 3;
constexpr uint32_t kButtonFace = 0xE1E1E1;
constexpr uint32_t kButtonHeld = 0xCCE4F7;
constexpr uint32_t kButtonEdge = 0xADADAD;
constexpr uint32_t kFocusEdge = 0x0078D7;
constexpr uint32_t kFieldEdge = 0x7A7A7A;
constexpr uint32_t kFieldFace = 0xFFFFFF;

}  // namespace

// Login starts with both fields filled from the content, Input with the first only, and the carets
// start at the ends. Layout runs last because it needs content_ and font_.
DialogBox::DialogBox(const DialogContent& content, DialogFont* font) : content_(content), font_(font) {
  if (content_.form == DialogForm::Input || content_.form == DialogForm::Login) field_ = content_.first;
  if (content_.form == DialogForm::Login) secret_ = content_.second;
  fieldCaret_ = field_.size();
  secretCaret_ = secret_.size();
  Layout();
}

void DialogBox::Layout() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The 52 letters' width over 26 is twice their mean, so adding 1 and halving rounds it: 390
  // pixels give (15 + 1) / 2 = 8. The minimum of 1 keeps controls from collapsing to nothing.
  const Units u{std::max(1, (font_->TextWidth(kLetters) / 26 + 1) / 2), font_->LineHeight()};
  auto put = [&](Control control, DialogRect rect) {
    rects_[control] = rect;
    has_[control] = true;
  };
  // The controls below the message, which shift when its height changes. order_ is separate: it is
  // the Tab order, and also the list a click is tested against.
  std::vector<Control> moved;
  DialogRect size;
  switch (content_.form) {
    case DialogForm::Input:
      size = u.Rect(0, 0, 319, 74);
      put(Ok, u.Rect(205, 53, 50, 14));
      put(Cancel, u.Rect(262, 53, 50, 14));
      put(Field, u.Rect(17, 27, 282, 14));
      put(Text, u.Rect(17, 16, 248, 8));
      moved = {Ok, Cancel, Field};
      order_ = {Field, Ok, Cancel};
      break;
    case DialogForm::Question:
      size = u.Rect(0, 0, 319, 74);
      put(Ok, u.Rect(60, 53, 50, 14));
      put(Cancel, u.Rect(211, 53, 50, 14));
      put(Text, u.Rect(17, 16, 286, 30));
      centred_ = true;
      moved = {Ok, Cancel};
      order_ = {Ok, Cancel};
      break;
    case DialogForm::Message:
      size = u.Rect(0, 0, 316, 92);
      put(Ok, u.Rect(259, 71, 50, 14));
      put(Text, u.Rect(17, 14, 279, 51));
      moved = {Ok};
      order_ = {Ok};
      break;
    case DialogForm::Error: {
      // The report over the dialog's width, Abort and Ignore below it at the
      // left, Copy and Clear at the right.
      size = u.Rect(0, 0, 399, 40);
      put(Text, u.Rect(7, 7, 385, 8));
      put(Ok, u.Rect(7, 19, 50, 14));
      put(Copy, u.Rect(291, 19, 50, 14));
      put(Clear, u.Rect(342, 19, 50, 14));
      moved = {Ok, Copy, Clear};
      order_ = {Ok};
      // Without permission to ignore, the button is neither placed nor put in the Tab order, so it
      // cannot be seen or reached.
      if (content_.canIgnore) {
        put(Cancel, u.Rect(65, 19, 50, 14));
        moved.push_back(Cancel);
        order_.push_back(Cancel);
      }
      order_.push_back(Copy);
      order_.push_back(Clear);
      // On a narrower screen the text narrows (and wraps), Copy and Clear
      // keep to the right edge and, where the four buttons would meet, the
      // buttons narrow too, never below their labels.
      if (content_.mostWidth > 0 && size.w > content_.mostWidth) {
        const int32_t margin = rects_[Ok].x, gap = u.Rect(0, 0, 8, 0).w, pair = u.Rect(0, 0, 1, 0).w;
        int32_t label = 0;
        for (const char* text : {"Abort", "Ignore", "Copy", "Clear"}) label = std::max(label, font_->TextWidth(text));
        // The width that is not button: both margins, a gap on each side of Ignore, and the narrow
        // gap between Copy and Clear.
        const int32_t fixed = 2 * margin + 2 * gap + pair;
        // With a base of 8 and a limit of 400, fixed is 62 and each button gets (400 - 62) / 4 =
        // 84 pixels, down from 100. std::clamp needs its low bound no higher than its high one, so
        // the widest label and its padding must fit a normal button.
        const int32_t button = std::clamp((content_.mostWidth - fixed) / 4, label + 2 * kFieldPadding, rects_[Ok].w);
        // Where the labels stop the buttons from narrowing enough, the dialog goes over the limit.
        size.w = std::max(content_.mostWidth, fixed + 4 * button);
        rects_[Text].w = size.w - 2 * margin;
        for (Control control : {Ok, Cancel, Copy, Clear}) rects_[control].w = button;
        rects_[Cancel].x = margin + button + gap;
        rects_[Clear].x = size.w - margin - button;
        rects_[Copy].x = rects_[Clear].x - pair - button;
      }
      break;
    }
    case DialogForm::Login:
      size = u.Rect(0, 0, 197, 82);
      put(Ok, u.Rect(7, 61, 50, 14));
      put(Cancel, u.Rect(140, 61, 50, 14));
      put(Field, u.Rect(55, 20, 124, 14));
      put(Secret, u.Rect(55, 38, 123, 14));
      put(UserLabel, u.Rect(14, 20, 38, 12));
      put(SecretLabel, u.Rect(15, 39, 38, 12));
      order_ = {Field, Secret, Ok, Cancel};
      break;
  }
  width_ = size.w;
  height_ = size.h;
  // Login has no message area, so its size is already final.
  if (!has_[Text]) return;
  // The message area grows or shrinks to the message's lines, the dialog
  // with it, and the controls below it move by as much.
  lines_ = font_->Wrap(content_.message, rects_[Text].w, kMostLines);
  // On a lower screen the report keeps the lines that fit (its head and
  // message come first; Copy takes the whole of it), at least one.
  if (content_.form == DialogForm::Error && content_.mostHeight > 0) {
    // The height left for text once all the rest is taken off: a limit of 480 with 64 pixels of
    // other parts leaves 416, or 26 lines of 16.
    const int32_t room = content_.mostHeight - (height_ - rects_[Text].h);
    const size_t fit = (size_t)std::max<int32_t>(1, room / font_->LineHeight());
    if (lines_.size() > fit) lines_.resize(fit);
  }
  // Negative when the message is shorter than its area: three 16-pixel lines in 102 pixels give
  // -54, so the dialog shrinks and its buttons move up by 54.
  const int32_t delta = (int32_t)lines_.size() * font_->LineHeight() - rects_[Text].h;
  rects_[Text].h += delta;
  height_ += delta;
  for (Control control : moved) rects_[control].y += delta;
}

// Whether OK is the dialog's only answer.
static bool OnlyOk(const DialogContent& content) {
  return content.form == DialogForm::Message || (content.form == DialogForm::Error && !content.canIgnore);
}

// The result for a dialog that goes away without an answer. Where OK is the one possible answer it
// counts as given. The dialog's own state is untouched.
DialogResult DialogBox::Dismissed() const {
  DialogResult result;
  result.ok = OnlyOk(content_);
  return result;
}

void DialogBox::Finish(bool ok) {
  answered_ = true;
  result_ = DialogResult{};
  // A dialog with no way to refuse reports ok whichever way it was finished.
  result_.ok = ok || OnlyOk(content_);
  // The typed text goes out only with a confirmed answer; after Cancel the result keeps its
  // default text.
  if (ok && content_.form == DialogForm::Input) result_.text = field_;
  if (ok && content_.form == DialogForm::Login) {
    result_.text = field_;
    result_.second = secret_;
  }
}

void DialogBox::Press(Control button) {
  if (button == Ok) Finish(true);
  if (button == Cancel) Finish(false);
  // Copy and Clear are answers too: they end the dialog with their flag set and leave ok at its
  // default.
  if (button == Copy || button == Clear) {
    answered_ = true;
    result_ = DialogResult{};
    result_.copy = button == Copy;
    result_.clear = button == Clear;
  }
}

// Inserts typed or pasted text at the caret, as far as the field's limit allows.
void DialogBox::Type(const std::string& text) {
  std::string& edited = Edited();
  size_t& caret = Caret();
  size_t units = Utf16Units(edited);
  std::string accepted;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const uint32_t c = DialogText_Next(text, &at);
    // Control characters and malformed bytes are dropped, so pasted line breaks vanish and the
    // field stays a single line.
    if (c < 0x20 || c == 0x7F || c == 0xFFFD) continue;
    const size_t need = c >= 0x10000 ? 2 : 1;
    // Stops at the first character that does not fit. With one unit left, a two-unit character
    // ends the input even if a narrower one follows.
    if (units + need > DIALOG_FIELD_LIMIT) break;
    units += need;
    accepted.append(text, start, at - start);
  }
  // The caret is a byte offset, so it moves by the bytes inserted and not by the number of
  // characters.
  edited.insert(caret, accepted);
  caret += accepted.size();
}

void DialogBox::Handle(const DialogInput& input) {
  // The first answer stands; later input changes nothing.
  if (answered_) return;
  const Control focus = Focus();
  // Escape and the window's close button take the form's mildest answer. A Question has no branch
  // here, so it stays open until Yes or No is chosen.
  auto escape = [&] {
    if (content_.form == DialogForm::Message) Press(Ok);
    if (content_.form == DialogForm::Input || content_.form == DialogForm::Login) Press(Cancel);
    if (content_.form == DialogForm::Error) Press(content_.canIgnore ? Cancel : Ok);
  };
  switch (input.kind) {
    case DialogInput::Key: {
      // Null while a button has the focus, which makes the editing keys below do nothing.
      std::string* edited = IsField(focus) ? &Edited() : nullptr;
      size_t* caret = IsField(focus) ? &Caret() : nullptr;
      switch (input.key) {
        // Enter in a field confirms the whole dialog; on a button it presses that button.
        case DialogKey::Enter: Press(IsField(focus) ? Ok : focus); break;
        case DialogKey::Space:
          if (!IsField(focus)) Press(focus);
          break;
        case DialogKey::Escape: escape(); break;
        case DialogKey::Tab: focus_ = (focus_ + 1) % order_.size(); break;
        // Adding the size less one steps back without going below zero: from 0 of 3 it goes to 2.
        case DialogKey::BackTab: focus_ = (focus_ + order_.size() - 1) % order_.size(); break;
        case DialogKey::Backspace:
          if (edited && *caret > 0) {
            const size_t from = PreviousStart(*edited, *caret);
            edited->erase(from, *caret - from);
            *caret = from;
          }
          break;
        case DialogKey::Delete:
          if (edited && *caret < edited->size()) {
            size_t after = *caret;
            // Finds the end of the character after the caret, so that all of its bytes are erased
            // together.
            DialogText_Next(*edited, &after);
            edited->erase(*caret, after - *caret);
          }
          break;
        case DialogKey::Left:
          if (edited) *caret = PreviousStart(*edited, *caret);
          break;
        case DialogKey::Right:
          if (edited && *caret < edited->size()) DialogText_Next(*edited, caret);
          break;
        case DialogKey::Home:
          if (edited) *caret = 0;
          break;
        case DialogKey::End:
          if (edited) *caret = edited->size();
          break;
        case DialogKey::None: break;
      }
      break;
    }
    case DialogInput::Text:
      if (IsField(focus)) Type(input.text);
      break;
    case DialogInput::ButtonDown:
      for (size_t i = 0; i < order_.size(); ++i) {
        const Control control = order_[i];
        if (!rects_[control].Contains(input.x, input.y)) continue;
        focus_ = i;
        if (!IsField(control)) {
          // A press only arms the button; the answer waits for the release.
          held_ = control;
          break;
        }
        // The caret goes to the character boundary nearest the click.
        const std::string shown = Shown(control);
        const std::string& text = FieldText(control);
        // Measured with the caret still in its old place, so the scroll is the one the field was
        // painted with.
        int32_t x = rects_[control].x + kFieldPadding - ScrollOf(control);
        size_t at = 0, shownAt = 0;
        // Walks the real text and the shown text side by side, one character each, because a
        // password's dots differ from its characters in both bytes and width.
        while (at < text.size()) {
          size_t nextShown = shownAt;
          const int32_t advance = font_->Advance(DialogText_Next(shown, &nextShown));
          // Left of a character's middle the caret goes before it: for one 10 pixels wide starting
          // at 100, a click at 104 lands before it and one at 105 after.
          if (input.x < x + advance / 2) break;
          x += advance;
          shownAt = nextShown;
          DialogText_Next(text, &at);
        }
        Caret() = at;
        break;
      }
      break;
    case DialogInput::ButtonUp:
      // Only a release over the armed button presses it, so dragging away first cancels the click.
      // ControlCount stands for no button held.
      if (held_ != ControlCount && rects_[held_].Contains(input.x, input.y)) Press(held_);
      held_ = ControlCount;
      break;
    case DialogInput::Close:
      escape();
      break;
    case DialogInput::Quit: break;
  }
}

// What a field shows: its text, or for the password a dot per character.
std::string DialogBox::Shown(Control control) const {
  if (control != Secret) return field_;
  // Falls back to an asterisk when the font has no bullet, which would otherwise show as the
  // missing-character glyph.
  const char* dot = font_->HasGlyph(0x2022) ? "\xE2\x80\xA2" : "*";
  std::string shown;
  for (size_t at = 0; at < secret_.size();) {
    DialogText_Next(secret_, &at);
    shown += dot;
  }
  return shown;
}

void DialogBox::DrawButton(DialogImage* image, Control control, const char* label) {
  const DialogRect r = rects_[control];
  const bool focused = Focus() == control;
  Fill(image, r, held_ == control ? kButtonHeld : kButtonFace);
  // OK keeps the highlighted edge even without focus; the thicker frame is what marks the focus.
  Frame(image, r, focused || control == Ok ? kFocusEdge : kButtonEdge, focused ? 2 : 1);
  // A label wider than its button starts left of it, and the clip to r cuts both ends.
  const int32_t x = r.x + (r.w - font_->TextWidth(label)) / 2;
  const int32_t top = r.y + (r.h - font_->LineHeight()) / 2;
  font_->Draw(image, x, top + font_->Ascent(), label, kInk, r);
}

int32_t DialogBox::CaretX(Control control) {
  // The caret's place in the shown text: as many characters in.
  const std::string shown = Shown(control);
  const std::string& text = FieldText(control);
  const size_t caret = control == Secret ? secretCaret_ : fieldCaret_;
  size_t characters = 0;
  // Counts characters and not bytes, as the two strings differ in length. With the caret after a
  // two-byte letter and a digit, offset 3 is two characters, or offset 6 in three-byte bullets.
  for (size_t at = 0; at < caret && at < text.size(); ++characters) DialogText_Next(text, &at);
  size_t shownCaret = 0;
  for (size_t k = 0; k < characters && shownCaret < shown.size(); ++k) DialogText_Next(shown, &shownCaret);
  return font_->TextWidth(std::string_view(shown).substr(0, shownCaret));
}

int32_t DialogBox::ScrollOf(Control control) {
  // The text scrolls left as far as the caret needs to stay in view.
  const int32_t inner = rects_[control].w - 2 * kFieldPadding;
  // Worked out afresh from the caret, with no stored scroll. The 2 leaves room for the caret line:
  // in a field 94 pixels wide inside, a caret at 120 scrolls by 28 and is drawn at 92.
  return std::max(0, CaretX(control) - (inner - 2));
}

void DialogBox::DrawField(DialogImage* image, Control control) {
  const DialogRect r = rects_[control];
  const bool focused = Focus() == control;
  Fill(image, r, kFieldFace);
  Frame(image, r, focused ? kFocusEdge : kFieldEdge, 1);
  // Used as the clip, so scrolled text does not paint over the frame.
  const DialogRect inner = {r.x + kFieldPadding, r.y + 1, r.w - 2 * kFieldPadding, r.h - 2};
  const int32_t scroll = ScrollOf(control);
  const int32_t top = r.y + (r.h - font_->LineHeight()) / 2;
  font_->Draw(image, inner.x - scroll, top + font_->Ascent(), Shown(control), kInk, inner);
  if (focused) Fill(image, {inner.x - scroll + CaretX(control), top, 1, font_->LineHeight()}, kInk);
}

// Sizes the image itself and repaints all of it, so the caller may pass an image of any size or
// reuse the last one.
void DialogBox::Render(DialogImage* image) {
  image->width = width_;
  image->height = height_;
  image->pixels.assign((size_t)width_ * height_, 0xFF000000u | kBackground);
  if (has_[Text]) {
    const DialogRect r = rects_[Text];
    for (size_t i = 0; i < lines_.size(); ++i) {
      // Each line is centred by its own width, which for a Question gives a centred block.
      const int32_t x = centred_ ? r.x + (r.w - font_->TextWidth(lines_[i])) / 2 : r.x;
      const int32_t top = r.y + (int32_t)i * font_->LineHeight();
      font_->Draw(image, x, top + font_->Ascent(), lines_[i], kInk, r);
    }
  }
  for (Control label : {UserLabel, SecretLabel}) {
    if (!has_[label]) continue;
    const DialogRect r = rects_[label];
    const int32_t top = r.y + (r.h - font_->LineHeight()) / 2;
    font_->Draw(image, r.x, top + font_->Ascent(), label == UserLabel ? "Username" : "Password", kInk, r);
  }
  for (Control field : {Field, Secret})
    if (has_[field]) DrawField(image, field);
  const bool question = content_.form == DialogForm::Question;
  const bool error = content_.form == DialogForm::Error;
  // The same two controls serve each form under other names, so Yes and Abort both report ok,
  // while No and Ignore go the way of Cancel.
  if (has_[Ok]) DrawButton(image, Ok, question ? "Yes" : error ? "Abort" : "OK");
  if (has_[Cancel]) DrawButton(image, Cancel, question ? "No" : error ? "Ignore" : "Cancel");
  if (has_[Copy]) DrawButton(image, Copy, "Copy");
  if (has_[Clear]) DrawButton(image, Clear, "Clear");
}
