// The dialogs drawn by the runtime, without a display: the message text is
// drawn as FreeType renders it (checked against Python's freetype binding),
// the layout follows the dialog templates in dialog units and grows with the
// message's lines (checked against a Python model of the units), the keys,
// typed text and clicks give the answers, the edit field is bounded in UTF-16
// units (Python's count), and the password is never drawn.
#include "platform/dialog_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kPixels = 11;

class DialogBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kFontPath, R_OK) != 0) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::string error;
    font_ = DialogFont::Open(kFontPath, kPixels, &error);
    ASSERT_NE(font_, nullptr) << error;
  }
  static bool HavePythonFreetype() {
    return std::system((oracle::Python() + " -c 'import freetype' 2>/dev/null").c_str()) == 0;
  }
  DialogBox Make(DialogForm form, const std::string& message, const std::string& first = "",
                 const std::string& second = "") {
    DialogContent content;
    content.form = form;
    content.caption = "Game";
    content.message = message;
    content.first = first;
    content.second = second;
    return DialogBox(content, font_.get());
  }
  static DialogInput Key(DialogKey key) { return {DialogInput::Key, key, "", 0, 0}; }
  static DialogInput Text(const std::string& text) { return {DialogInput::Text, DialogKey::None, text, 0, 0}; }
  static void Click(DialogBox& box, DialogBox::Control control, int32_t dx = -1) {
    const DialogRect r = box.RectOf(control);
    const int32_t x = dx < 0 ? r.x + r.w / 2 : r.x + dx;
    box.Handle({DialogInput::ButtonDown, DialogKey::None, "", x, r.y + r.h / 2});
    box.Handle({DialogInput::ButtonUp, DialogKey::None, "", x, r.y + r.h / 2});
  }
  std::unique_ptr<DialogFont> font_;
};

// The pixels of the message area match the text rendered by FreeType from
// Python: each glyph's coverage blends black over the grey background, placed
// by its bearing and the rounded advances.
TEST_F(DialogBoxTest, TheMessageIsDrawnAsFreeTypeRendersIt) {
  if (!HavePythonFreetype()) GTEST_SKIP() << "python3-freetype is not installed";
  const std::string message = "Save the game? Yes: \xC3\xA9t\xC3\xA9 42";
  DialogBox box = Make(DialogForm::Message, message);
  ASSERT_EQ(box.MessageLines().size(), 1u);
  DialogImage image;
  box.Render(&image);
  const DialogRect r = box.RectOf(DialogBox::Text);
  ASSERT_EQ(image.width, box.Width());
  std::ostringstream input;
  input << kFontPath << "\n" << kPixels << "\n" << r.w << " " << r.h << "\n" << message << "\n";
  const std::vector<std::string> rows = oracle::RunPython(R"(
import sys, freetype
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
path, size = lines[0], int(lines[1])
w, h = map(int, lines[2].split())
text = lines[3]
face = freetype.Face(path)
face.set_pixel_sizes(0, size)
ascent = face.size.ascender >> 6
canvas = [[0xF0] * w for _ in range(h)]
pen = 0
for ch in text:
    face.load_char(ch, freetype.FT_LOAD_DEFAULT | freetype.FT_LOAD_RENDER)
    g = face.glyph
    bm = g.bitmap
    for y in range(bm.rows):
        for x in range(bm.width):
            a = bm.buffer[y * bm.pitch + x]
            px, py = pen + g.bitmap_left + x, ascent - g.bitmap_top + y
            if a and 0 <= px < w and 0 <= py < h:
                canvas[py][px] = (canvas[py][px] * (255 - a) + 127) // 255
    pen += (g.advance.x + 32) >> 6
for row in canvas:
    print(' '.join(str(v) for v in row))
)", input.str());
  ASSERT_EQ(rows.size(), (size_t)r.h);
  int inked = 0;
  for (int32_t y = 0; y < r.h; ++y) {
    std::istringstream values(rows[y]);
    for (int32_t x = 0; x < r.w; ++x) {
      int expected = 0;
      values >> expected;
      const uint32_t pixel = image.pixels[(size_t)(r.y + y) * image.width + r.x + x];
      for (int shift : {0, 8, 16}) {
        const int got = (int)((pixel >> shift) & 0xFF);
        ASSERT_NEAR(got, expected, 1) << "at " << x << "," << y;
      }
      if (expected < 0x80) ++inked;
    }
  }
  EXPECT_GT(inked, 40);  // the text is there, not only background
}

// Dialog units: a quarter of the mean letter width (rounded half up, then
// halved as the letters' width over 26 plus one) across, an eighth of the
// line height down. The message area takes as many lines as the message
// needs; the dialog and the controls below it follow.
TEST_F(DialogBoxTest, TheLayoutFollowsTheTemplatesAndTheMessagesLines) {
  if (!HavePythonFreetype()) GTEST_SKIP() << "python3-freetype is not installed";
  const std::vector<std::string> model = oracle::RunPython(R"(
import sys, freetype
lines = open(sys.argv[1]).read().split('\n')
face = freetype.Face(lines[0])
face.set_pixel_sizes(0, int(lines[1]))
lh = face.size.height >> 6
def adv(ch):
    face.load_char(ch, freetype.FT_LOAD_DEFAULT | freetype.FT_LOAD_RENDER)
    return (face.glyph.advance.x + 32) >> 6
letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
bx = max(1, (sum(adv(c) for c in letters) // 26 + 1) // 2)
X = lambda d: (d * bx + 2) // 4
Y = lambda d: (d * lh + 4) // 8
# message with 1 and with 3 lines: width, height, OK top, text rect
for n in (1, 3):
    print(X(316), Y(92) - Y(51) + n * lh, Y(71) - Y(51) + n * lh, X(17), Y(14), X(279), n * lh)
# question with one line: height, Yes top, No left
print(X(319), Y(74) - Y(30) + lh, Y(53) - Y(30) + lh, X(211))
# input: field top with one prompt line; login: the password field
print(Y(27) - Y(8) + lh, X(55), Y(38), X(123), Y(14))
)", std::string(kFontPath) + "\n" + std::to_string(kPixels) + "\n");
  ASSERT_EQ(model.size(), 4u);
  auto row = [&](const std::vector<int32_t>& values) {
    std::string out;
    for (int32_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
  };
  DialogBox one = Make(DialogForm::Message, "one");
  DialogBox three = Make(DialogForm::Message, "one\rtwo\r\nthree");
  for (DialogBox* box : {&one, &three}) {
    const DialogRect t = box->RectOf(DialogBox::Text);
    const std::string got =
        row({box->Width(), box->Height(), box->RectOf(DialogBox::Ok).y, t.x, t.y, t.w, t.h});
    EXPECT_EQ(got, model[box == &one ? 0 : 1]);
  }
  EXPECT_EQ(three.MessageLines(), (std::vector<std::string>{"one", "two", "three"}));
  DialogBox question = Make(DialogForm::Question, "Sure?");
  EXPECT_EQ(row({question.Width(), question.Height(), question.RectOf(DialogBox::Ok).y,
                 question.RectOf(DialogBox::Cancel).x}),
            model[2]);
  EXPECT_EQ(question.RectOf(DialogBox::Ok).y, question.RectOf(DialogBox::Cancel).y);
  DialogBox input = Make(DialogForm::Input, "Name?");
  DialogBox login = Make(DialogForm::Login, "", "user", "pw");
  const DialogRect secret = login.RectOf(DialogBox::Secret);
  EXPECT_EQ(row({input.RectOf(DialogBox::Field).y, secret.x, secret.y, secret.w, secret.h}), model[3]);
  EXPECT_FALSE(login.Has(DialogBox::Text));
}

// A long message wraps between words within the message area and loses none.
TEST_F(DialogBoxTest, LongMessagesWrapBetweenWords) {
  std::string message;
  for (int i = 0; i < 60; ++i) message += "word" + std::to_string(i) + " ";
  message += "Averyveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryverylongword end";
  DialogBox box = Make(DialogForm::Message, message);
  const DialogRect text = box.RectOf(DialogBox::Text);
  ASSERT_GT(box.MessageLines().size(), 3u);
  for (const std::string& line : box.MessageLines()) {
    EXPECT_LE(font_->TextWidth(line), text.w) << line;
    EXPECT_FALSE(line.empty());
  }
  std::string squeezed;
  for (char c : message)
    if (c != ' ') squeezed += c;
  std::string joinedSqueezed;
  for (const std::string& line : box.MessageLines())
    for (char c : line)
      if (c != ' ') joinedSqueezed += c;
  EXPECT_EQ(joinedSqueezed, squeezed);
  EXPECT_EQ(text.h, (int32_t)box.MessageLines().size() * font_->LineHeight());
  // A message of many lines shows its first 40; the dialog stays that tall.
  std::string tall;
  for (int i = 0; i < 500; ++i) tall += "line " + std::to_string(i) + "\r";
  DialogBox many = Make(DialogForm::Message, tall);
  ASSERT_EQ(many.MessageLines().size(), 40u);
  EXPECT_EQ(many.MessageLines().back(), "line 39");
  EXPECT_EQ(many.RectOf(DialogBox::Text).h, 40 * font_->LineHeight());
}

struct KeyCase {
  const char* name;
  DialogForm form;
  const char* first;
  const char* second;
  std::vector<DialogInput> inputs;
  bool answered;
  bool ok;
  const char* text;
  const char* secondText;
};

// What each form answers to the keys: Enter presses the default button or the
// focused one, Tab moves the focus, Escape and the close box cancel where
// there is a Cancel (the question has no way out but Yes and No), editing
// keys step over whole UTF-8 characters.
TEST_F(DialogBoxTest, KeysAndTypedTextGiveEachFormsAnswers) {
  using K = DialogKey;
  const DialogInput close{DialogInput::Close, K::None, "", 0, 0};
  const std::vector<KeyCase> cases = {
      {"edit and OK", DialogForm::Input, "abc", "",
       {Key(K::Backspace), Text("\xC3\xA9\xE2\x82\xAC"), Key(K::Backspace), Key(K::Left), Key(K::Left), Text("X"),
        Key(K::Home), Key(K::Delete), Key(K::End), Text("!"), Key(K::Enter)},
       true, true, "Xb\xC3\xA9!", ""},
      {"control characters are not typed", DialogForm::Input, "", "", {Text("a\tb\x7F" "c"), Key(K::Enter)}, true,
       true, "abc", ""},
      {"escape cancels the input", DialogForm::Input, "abc", "", {Text("d"), Key(K::Escape)}, true, false, "", ""},
      {"tab to cancel then enter", DialogForm::Input, "abc", "", {Key(K::Tab), Key(K::Tab), Key(K::Enter)}, true,
       false, "", ""},
      {"space types in the field", DialogForm::Input, "", "", {Key(K::Space), Text("a b"), Key(K::Enter)}, true,
       true, "a b", ""},
      {"the close box cancels the input", DialogForm::Input, "x", "", {close}, true, false, "", ""},
      {"question ignores escape and close", DialogForm::Question, "", "", {Key(K::Escape), close}, false, false, "",
       ""},
      {"question enter is yes", DialogForm::Question, "", "", {Key(K::Enter)}, true, true, "", ""},
      {"question tab then space is no", DialogForm::Question, "", "", {Key(K::Tab), Key(K::Space)}, true, false, "",
       ""},
      {"question back-tab wraps to no", DialogForm::Question, "", "", {Key(K::BackTab), Key(K::Enter)}, true, false,
       "", ""},
      {"message escape is OK", DialogForm::Message, "", "", {Key(K::Escape)}, true, true, "", ""},
      {"login fields", DialogForm::Login, "user", "pass",
       {Key(K::Backspace), Key(K::Backspace), Key(K::Backspace), Key(K::Backspace), Text("bob"), Key(K::Tab),
        Key(K::Home), Text("my"), Key(K::Enter)},
       true, true, "bob", "mypass"},
      {"login close cancels", DialogForm::Login, "user", "pass", {close}, true, false, "", ""},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBox box = Make(c.form, "Prompt", c.first, c.second);
    for (const DialogInput& input : c.inputs) box.Handle(input);
    EXPECT_EQ(box.Answered(), c.answered);
    if (!c.answered) continue;
    EXPECT_EQ(box.Result().ok, c.ok);
    EXPECT_EQ(box.Result().text, c.text);
    EXPECT_EQ(box.Result().second, c.secondText);
  }
}

// The run-time error report: Abort, and Ignore only when the error may be
// ignored, both at the left below the report, which is left-aligned and
// grows with its lines; Escape and the close box ignore where Ignore is
// offered and abort where it is not.
TEST_F(DialogBoxTest, TheErrorReportOffersAbortAndIgnoreOnlyWhereItMayBeIgnored) {
  using K = DialogKey;
  const DialogInput close{DialogInput::Close, K::None, "", 0, 0};
  for (const bool canIgnore : {false, true}) {
    SCOPED_TRACE(canIgnore);
    DialogContent content;
    content.form = DialogForm::Error;
    content.caption = "Code Error";
    content.message = "\r\n____\r\nFATAL ERROR in\r\naction number 1";
    content.canIgnore = canIgnore;
    DialogBox box(content, font_.get());
    EXPECT_EQ(box.Has(DialogBox::Cancel), canIgnore);
    EXPECT_EQ(box.MessageLines(), (std::vector<std::string>{"", "____", "FATAL ERROR in", "action number 1"}));
    const DialogRect text = box.RectOf(DialogBox::Text);
    const DialogRect abort = box.RectOf(DialogBox::Ok);
    EXPECT_EQ(text.h, 4 * font_->LineHeight());
    EXPECT_GT(abort.y, text.y + text.h);
    EXPECT_LT(abort.x, box.Width() / 4);
    if (canIgnore) {
      EXPECT_EQ(box.RectOf(DialogBox::Cancel).y, abort.y);
      EXPECT_GT(box.RectOf(DialogBox::Cancel).x, abort.x + abort.w);
    }
    EXPECT_EQ(box.Dismissed().ok, !canIgnore);
    for (const DialogInput& input : {Key(K::Escape), close}) {
      DialogBox dismissed(content, font_.get());
      dismissed.Handle(input);
      ASSERT_TRUE(dismissed.Answered());
      EXPECT_EQ(dismissed.Result().ok, !canIgnore) << "true is Abort";
    }
    DialogBox entered(content, font_.get());
    entered.Handle(Key(K::Enter));
    EXPECT_TRUE(entered.Result().ok);
    DialogBox clicked(content, font_.get());
    Click(clicked, canIgnore ? DialogBox::Cancel : DialogBox::Ok);
    ASSERT_TRUE(clicked.Answered());
    EXPECT_EQ(clicked.Result().ok, !canIgnore);
  }
}

// On a small screen the report fits: its lines wrap to the narrowed text,
// the lines that do not fit are left out (the head first is kept), and every
// button lies inside the dialog, Copy and Clear at its right edge, without
// overlapping; Copy and Clear answer as themselves, neither as Abort nor as
// Ignore, also for a fatal error.
TEST_F(DialogBoxTest, TheErrorReportFitsASmallScreen) {
  std::string report = "\r\n____\r\nFATAL ERROR in\r\naction number 1\r\n" + std::string(92, '#') + "\r\n";
  for (int i = 0; i < 60; ++i) report += "called from - gml_Script_something_long (line " + std::to_string(i) + ")\r\n";
  struct Screen {
    int32_t width, height;
  };
  for (const Screen screen : {Screen{320, 240}, Screen{120, 100}, Screen{640, 480}}) {
    for (const bool canIgnore : {false, true}) {
      SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + (canIgnore ? " Ignore" : ""));
      DialogContent content;
      content.form = DialogForm::Error;
      content.caption = "Code Error";
      content.message = report;
      content.canIgnore = canIgnore;
      content.mostWidth = screen.width;
      content.mostHeight = screen.height;
      DialogBox box(content, font_.get());
      EXPECT_LE(box.Height(), screen.height);
      const DialogRect text = box.RectOf(DialogBox::Text);
      ASSERT_FALSE(box.MessageLines().empty());
      EXPECT_EQ(box.MessageLines()[2], "FATAL ERROR in");
      for (const std::string& line : box.MessageLines()) EXPECT_LE(font_->TextWidth(line), text.w) << line;
      std::vector<DialogBox::Control> buttons = {DialogBox::Ok, DialogBox::Copy, DialogBox::Clear};
      if (canIgnore) buttons.insert(buttons.begin() + 1, DialogBox::Cancel);
      for (size_t i = 0; i < buttons.size(); ++i) {
        const DialogRect r = box.RectOf(buttons[i]);
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.w, box.Width());
        EXPECT_LE(r.y + r.h, box.Height());
        EXPECT_GT(r.y, text.y + text.h - 1);
        if (i > 0) EXPECT_GT(r.x, box.RectOf(buttons[i - 1]).x + box.RectOf(buttons[i - 1]).w) << i;
      }
      EXPECT_NEAR(box.Width() - (box.RectOf(DialogBox::Clear).x + box.RectOf(DialogBox::Clear).w), text.x, 2);
      if (screen.width >= 320) EXPECT_LE(box.Width(), screen.width);
      if (screen.width < 160) EXPECT_GT(box.Width(), screen.width) << "the buttons never meet";
      for (const DialogBox::Control pressed : {DialogBox::Copy, DialogBox::Clear}) {
        DialogBox clicked(content, font_.get());
        Click(clicked, pressed);
        ASSERT_TRUE(clicked.Answered());
        EXPECT_FALSE(clicked.Result().ok);
        EXPECT_EQ(clicked.Result().copy, pressed == DialogBox::Copy);
        EXPECT_EQ(clicked.Result().clear, pressed == DialogBox::Clear);
      }
    }
  }
}

// A button answers when the pointer is pressed and let go on it; pressing in
// a field puts the caret at the nearest character boundary.
TEST_F(DialogBoxTest, ClicksPressButtonsAndPlaceTheCaret) {
  DialogBox no = Make(DialogForm::Question, "Sure?");
  const DialogRect yes = no.RectOf(DialogBox::Ok);
  no.Handle({DialogInput::ButtonDown, DialogKey::None, "", yes.x + 2, yes.y + 2});
  no.Handle({DialogInput::ButtonUp, DialogKey::None, "", yes.x - 5, yes.y + 2});  // let go beside it
  EXPECT_FALSE(no.Answered());
  Click(no, DialogBox::Cancel);
  ASSERT_TRUE(no.Answered());
  EXPECT_FALSE(no.Result().ok);

  DialogBox input = Make(DialogForm::Input, "Name?", "abc");
  Click(input, DialogBox::Field, 1);  // left of the first character's middle
  input.Handle(Text(">"));
  Click(input, DialogBox::Field, input.RectOf(DialogBox::Field).w - 2);
  input.Handle(Text("<"));
  Click(input, DialogBox::Ok);
  ASSERT_TRUE(input.Answered());
  EXPECT_TRUE(input.Result().ok);
  EXPECT_EQ(input.Result().text, ">abc<");

  DialogBox login = Make(DialogForm::Login, "", "u", "p");
  Click(login, DialogBox::Secret);
  EXPECT_EQ(login.Focus(), DialogBox::Secret);
  Click(login, DialogBox::Cancel);
  EXPECT_TRUE(login.Answered());
  EXPECT_FALSE(login.Result().ok);
  EXPECT_EQ(login.Result().second, "");
}

// Typing stops at 4,096 UTF-16 units, counting a character above U+FFFF as
// two, as Python's UTF-16 encoder does.
TEST_F(DialogBoxTest, TheFieldKeepsAtMost4096Utf16Units) {
  const std::vector<std::string> texts = {std::string(5000, 'a'), [] {
                                            std::string s = "a";
                                            for (int i = 0; i < 2100; ++i) s += "\xF0\x9F\x98\x80";
                                            return s;
                                          }(),
                                          [] {
                                            std::string s;
                                            for (int i = 0; i < 4100; ++i) s += "\xE2\x82\xAC";
                                            return s;
                                          }()};
  std::string input;
  for (const std::string& t : texts) input += t + "\n";
  const std::vector<std::string> expected = oracle::RunPython(R"(
import sys
for line in open(sys.argv[1], encoding='utf-8'):
    kept, units = '', 0
    for ch in line.rstrip('\n'):
        n = len(ch.encode('utf-16-le')) // 2
        if units + n > 4096: break
        units += n
        kept += ch
    print(len(kept.encode('utf-8')))
)", input);
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    DialogBox box = Make(DialogForm::Input, "?");
    // In pieces, as typing arrives.
    for (size_t at = 0; at < texts[i].size();) {
      size_t end = std::min(at + 400, texts[i].size());
      while (end < texts[i].size() && ((unsigned char)texts[i][end] & 0xC0) == 0x80) ++end;
      box.Handle(Text(texts[i].substr(at, end - at)));
      at = end;
    }
    box.Handle(Key(DialogKey::Enter));
    EXPECT_EQ(std::to_string(box.Result().text.size()), expected[i]) << i;
    EXPECT_EQ(box.Result().text, texts[i].substr(0, box.Result().text.size()));
  }
}

// The password field shows one dot per character, never the characters: two
// passwords of one length draw the same picture, a longer one another.
TEST_F(DialogBoxTest, ThePasswordIsNeverDrawn) {
  auto fieldPixels = [&](const std::string& password) {
    DialogBox box = Make(DialogForm::Login, "", "user", password);
    DialogImage image;
    box.Render(&image);
    const DialogRect r = box.RectOf(DialogBox::Secret);
    std::vector<uint32_t> pixels;
    for (int32_t y = r.y; y < r.y + r.h; ++y)
      for (int32_t x = r.x; x < r.x + r.w; ++x) pixels.push_back(image.pixels[(size_t)y * image.width + x]);
    return pixels;
  };
  const std::vector<uint32_t> secret = fieldPixels("secret");
  EXPECT_EQ(secret, fieldPixels("WWWWWW"));
  EXPECT_NE(secret, fieldPixels("secrets"));
  // The user name is drawn as typed: two names differ.
  DialogBox a = Make(DialogForm::Login, "", "alice", "x"), b = Make(DialogForm::Login, "", "bobby", "x");
  DialogImage ia, ib;
  a.Render(&ia);
  b.Render(&ib);
  EXPECT_NE(ia.pixels, ib.pixels);
}

TEST(DialogTextTest, BrokenUtf8ReadsAsReplacementCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3(\xE2\x82\xFF";
  std::vector<uint32_t> codes;
  for (size_t at = 0; at < text.size();) codes.push_back(DialogText_Next(text, &at));
  EXPECT_EQ(codes, (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F600, 0xFFFD, '(', 0xFFFD, 0xFFFD, 0xFFFD}));
}

}  // namespace
