// Line splitting: the UTF-8 decoding against Python's codec, the breaks of
// texts without wrapping, the "#" breaks of older packages, and wrapping by a
// font's advances.
#include "resources/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_settings.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "test_fonts.h"

namespace {

std::vector<std::u32string> Split(const std::string& text, int32_t width, CFontTS* font) {
  TextLines lines;
  Text_SplitLines(text.c_str(), width, font, &lines);
  std::vector<std::u32string> out;
  for (int32_t i = 0; i < lines.Count(); i++) out.emplace_back(lines.Line(i));
  return out;
}

std::u32string U(const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); }

std::vector<std::u32string> Us(std::initializer_list<const char*> lines) {
  std::vector<std::u32string> out;
  for (const char* line : lines) out.push_back(U(line));
  return out;
}

class TextLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { settings_.PackageV2(true); }
  std::unique_ptr<CFontTS> font_ = testfonts::FixedFont();
  harness::RunSettings settings_;
};

// Every character, of one to four bytes, becomes the code point Python's
// codec finds.
TEST_F(TextLinesTest, DecodesUtf8AsPythonDoes) {
  const std::string texts[] = {"plain", "caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x98\x80 and \xF0\x90\x8C\x80",
                               "\xE4\xB8\xAD\xE6\x96\x87\xC2\xA9", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string expected =
        oracle::RunScript(oracle::Python(),
                          "import sys\nprint(' '.join(str(ord(c)) for c in open(sys.argv[1], 'rb').read()"
                          ".decode('utf-8')))\n",
                          text);
    std::vector<char32_t> decoded;
    Text_Decode(text.c_str(), false, &decoded);
    std::string got;
    for (char32_t c : decoded) got += (got.empty() ? "" : " ") + std::to_string((uint32_t)c);
    EXPECT_EQ(got + "\n", expected);
  }
}

TEST_F(TextLinesTest, BreaksAtCrAndLfWithoutWrapping) {
  struct Case {
    const char* text;
    std::vector<std::u32string> lines;
  };
  const Case cases[] = {
      {"A\r\nB", Us({"A", "B"})},
      {"A\n\rB", Us({"A", "B"})},
      {"A\r\n\r\nB", Us({"A", "", "B"})},
      {"A\r\rB", Us({"A", "", "B"})},
      {"A\n\nB", Us({"A", "", "B"})},
      {"A\n", Us({"A"})},
      {"\nA", Us({"", "A"})},
      {"", Us({})},
      {"  A  ", Us({"  A  "})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text, -1, font_.get()), c.lines);
    EXPECT_EQ(Split(c.text, kTextNoWrap, font_.get()), c.lines);
  }
}

TEST_F(TextLinesTest, OlderPackagesTakeTheHashAsALineBreak) {
  settings_.PackageV2(false);
  EXPECT_EQ(Split("A#B", -1, font_.get()), Us({"A", "B"}));
  EXPECT_EQ(Split("A\\#B", -1, font_.get()), Us({"A#B"}));
  EXPECT_EQ(Split("A#B", 100, font_.get()), Us({"A", "B"}));
  settings_.PackageV2(true);
  EXPECT_EQ(Split("A#B", -1, font_.get()), Us({"A#B"}));
  EXPECT_EQ(Split("A\\#B", -1, font_.get()), Us({"A\\#B"}));
}

// Only a backslash right before "#" is taken away; others stay, among plain
// and wider characters alike.
TEST_F(TextLinesTest, OlderPackagesKeepABackslashNotBeforeAHash) {
  settings_.PackageV2(false);
  EXPECT_EQ(Split("A\\B", -1, font_.get()), Us({"A\\B"}));
  EXPECT_EQ(Split("A\\", -1, font_.get()), Us({"A\\"}));
  EXPECT_EQ(Split("\\\\#x", -1, font_.get()), Us({"\\#x"}));
  EXPECT_EQ(Split("\xC3\xA9\\#\xC3\xA9#B", -1, font_.get()),
            (std::vector<std::u32string>{U"\u00E9#\u00E9", U"B"}));
}

// Letters advance 5, the space 3.
TEST_F(TextLinesTest, WrapsBetweenWordsAndInsideWordsTooLong) {
  struct Case {
    const char* text;
    int32_t width;
    std::vector<std::u32string> lines;
  };
  const Case cases[] = {
      // The width holds the first word, the space and one more letter.
      {"AA BB", 18, Us({"AA", "BB"})},
      // With two spaces the second line keeps one.
      {"AA  BB", 18, Us({"AA", " BB"})},
      // A word wider than the width is broken into pieces that fit.
      {"ABCDEFG", 12, Us({"AB", "CD", "EF", "G"})},
      // A width reached exactly keeps the character.
      {"AB", 10, Us({"AB"})},
      {"ABC DE", 10, Us({"AB", "C", "DE"})},
      // Narrower than the first character: no lines at all.
      {"ABC", 4, Us({})},
      // CR ends a line, keeping the spaces before it; LF is a character.
      {"AA \rBB", 100, Us({"AA ", "BB"})},
      {"A\nB", 100, Us({"A\nB"})},
      // Leading spaces stay, trailing spaces go; only spaces give no line.
      {"  AB   ", 100, Us({"  AB"})},
      {"   ", 100, Us({})},
      {"AAA BBB CCC", 40, Us({"AAA BBB", "CCC"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
    EXPECT_EQ(Split(c.text, c.width, font_.get()), c.lines);
  }
}

// An unbroken word of 100,000 letters is cut every ten letters (50 pixels).
TEST_F(TextLinesTest, BreaksALongWordIntoEqualPieces) {
  const std::string word(100000, 'W');
  TextLines lines;
  Text_SplitLines(word.c_str(), 50, font_.get(), &lines);
  ASSERT_EQ(lines.Count(), 10000);
  for (int32_t i = 0; i < lines.Count(); i++) ASSERT_EQ(std::u32string(lines.Line(i)), U(std::string(10, 'W')));
}

TEST_F(TextLinesTest, NullTextGivesNoLines) {
  TextLines lines;
  Text_SplitLines(nullptr, -1, font_.get(), &lines);
  EXPECT_EQ(lines.Count(), 0);
}

}  // namespace
