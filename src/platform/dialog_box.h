// The dialogs the runtime draws itself: a message with OK, a yes/no question,
// a text input with OK and Cancel, and a login with a user name and a masked
// password. A DialogBox is one dialog without a window: its layout in pixels
// (from templates in dialog units and the measures of its font), its state
// (the texts typed, the caret, the focus, the button held down), the keys and
// clicks it takes, and its picture. platform/dialog_window.h shows one in a
// window of its own.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Error is the run-time error report: its text left-aligned, Abort (the OK
// answer) and, when it may be ignored, Ignore (the cancel answer) at the
// left, Copy and Clear at the right. It fits the room it is given (the
// screen's): narrower, its text wraps; lower, the lines that do not fit are
// left out.
enum class DialogForm { Message, Question, Input, Login, Error };

struct DialogContent {
  DialogForm form = DialogForm::Message;
  std::string caption;  // the window's title
  std::string message;  // the message or prompt (not shown by the login)
  std::string first;    // the default input; the default user name for login
  std::string second;   // the default password for login
  bool canIgnore = false;  // the error report offers Ignore
  // The most room the error report may take, in pixels (the screen's usable
  // area); 0: no bound.
  int32_t mostWidth = 0;
  int32_t mostHeight = 0;
};

// How the dialog was answered: OK or Yes, and the texts typed (the user name
// and the password for login); cancelled forms carry empty texts. The error
// report's Copy and Clear answer too (ok false): its owner acts on them and
// shows the report again.
struct DialogResult {
  bool ok = false;
  std::string text;
  std::string second;
  bool copy = false;
  bool clear = false;
};

enum class DialogKey { None, Enter, Escape, Tab, BackTab, Backspace, Delete, Left, Right, Home, End, Space };

// One thing the player did to the dialog. Quit is the application's quit
// request (only the window layer acts on it).
struct DialogInput {
  enum Kind { Key, Text, ButtonDown, ButtonUp, Close, Quit } kind = Key;
  DialogKey key = DialogKey::None;
  std::string text;  // Text: UTF-8
  int32_t x = 0;     // ButtonDown, ButtonUp: the place in the dialog's pixels
  int32_t y = 0;
};

struct DialogRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool Contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// A picture, rows top down, pixels 0xAARRGGBB.
struct DialogImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// A font of the dialogs: a FreeType face at a pixel size, hinted and
// anti-aliased, its glyphs kept once rendered.
class DialogFont {
 public:
  // Null, with the reason in `*error`, when the file is no font FreeType
  // reads or the size is out of 4..200 pixels.
  static std::unique_ptr<DialogFont> Open(const std::string& path, int32_t pixelSize, std::string* error);
  ~DialogFont();
  DialogFont(const DialogFont&) = delete;
  DialogFont& operator=(const DialogFont&) = delete;

  // Pixels from the top of a line to its baseline, and from one line's top
  // to the next.
  int32_t Ascent() const { return ascent_; }
  int32_t LineHeight() const { return lineHeight_; }
  // The whole-pixel advance of a character, and the width of a UTF-8 text as
  // the sum of its characters' advances (no kerning).
  int32_t Advance(uint32_t codepoint);
  int32_t TextWidth(std::string_view utf8);
  // Whether the face has a glyph for the character.
  bool HasGlyph(uint32_t codepoint) const;
  // Draws a UTF-8 text with its baseline's left end at (x, baseline), each
  // glyph's coverage blending `colour` (0xRRGGBB) over the picture, nothing
  // outside `clip`.
  void Draw(DialogImage* image, int32_t x, int32_t baseline, std::string_view utf8, uint32_t colour,
            const DialogRect& clip);
  // The text broken into lines no wider than `width`: at line breaks (CR, LF
  // or CR LF), then between words, a word wider than a line between its
  // characters. An empty text has no lines; an empty paragraph is one empty
  // line. Stops after `mostLines` lines.
  std::vector<std::string> Wrap(std::string_view utf8, int32_t width, size_t mostLines = SIZE_MAX);

 private:
  struct Glyph {
    int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
  };
  DialogFont() = default;
  const Glyph& GlyphOf(uint32_t codepoint);
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  int32_t ascent_ = 0;
  int32_t lineHeight_ = 0;
  std::map<uint32_t, Glyph> glyphs_;
};

// The next character of a UTF-8 text from `*at` (moved past it); a byte that
// starts no valid character reads as U+FFFD and moves one byte.
uint32_t DialogText_Next(std::string_view text, size_t* at);

// At most this many UTF-16 units stay in an edit field; typing past it is
// refused.
constexpr size_t DIALOG_FIELD_LIMIT = 4096;

class DialogBox {
 public:
  // The controls of a dialog. Text is the message or prompt; Ok is also Yes
  // and the error report's Abort, Cancel also No and its Ignore; Field is the
  // text input or the user name, Secret the password; Copy and Clear are the
  // error report's.
  enum Control { Text, Ok, Cancel, Field, Secret, UserLabel, SecretLabel, Copy, Clear, ControlCount };

  DialogBox(const DialogContent& content, DialogFont* font);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Has(Control control) const { return has_[control]; }
  DialogRect RectOf(Control control) const { return rects_[control]; }
  // The message's lines as laid out in Text.
  const std::vector<std::string>& MessageLines() const { return lines_; }
  const DialogContent& Content() const { return content_; }

  void Handle(const DialogInput& input);
  bool Answered() const { return answered_; }
  const DialogResult& Result() const { return result_; }
  // The answer the dialog gives when it has to close unanswered: Cancel, No,
  // Ignore, or OK (Abort) for the message and the error report that have no
  // other.
  DialogResult Dismissed() const;
  // The focused control, and the texts in the fields now.
  Control Focus() const { return order_[focus_]; }
  const std::string& FieldText(Control control) const { return control == Secret ? secret_ : field_; }

  // Draws the whole dialog into `image` (resized to the dialog).
  void Render(DialogImage* image);

  // Colours of the picture (0xRRGGBB).
  static constexpr uint32_t kBackground = 0xF0F0F0;
  static constexpr uint32_t kInk = 0x000000;

 private:
  void Layout();
  void Press(Control button);
  void Finish(bool ok);
  void Type(const std::string& text);
  bool IsField(Control control) const { return control == Field || control == Secret; }
  std::string& Edited() { return Focus() == Secret ? secret_ : field_; }
  size_t& Caret() { return Focus() == Secret ? secretCaret_ : fieldCaret_; }
  std::string Shown(Control control) const;
  void DrawButton(DialogImage* image, Control control, const char* label);
  void DrawField(DialogImage* image, Control control);
  // Where the caret stands in a field's shown text, and how far the text is
  // scrolled left to keep it in view, in pixels.
  int32_t CaretX(Control control);
  int32_t ScrollOf(Control control);

  DialogContent content_;
  DialogFont* font_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  DialogRect rects_[ControlCount] = {};
  bool has_[ControlCount] = {};
  std::vector<std::string> lines_;
  bool centred_ = false;
  std::vector<Control> order_;  // the Tab order
  size_t focus_ = 0;
  Control held_ = ControlCount;  // the button the pointer pressed and has not let go
  std::string field_, secret_;
  size_t fieldCaret_ = 0, secretCaret_ = 0;
  bool answered_ = false;
  DialogResult result_;
};
