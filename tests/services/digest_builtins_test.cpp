// Base64 and the MD5 / SHA-1 built-ins against Python's base64 and hashlib,
// and the file digests against md5sum and sha1sum.
#include <cstdlib>
#include <fstream>

#include "service_fixture.h"

namespace {

using DigestBuiltins = ServiceTest;

// Texts of one, two and three bytes per character, one above U+FFFF (a
// surrogate pair in UTF-16) and the empty text.
const std::vector<std::string> kTexts = {"", "abc", "The quick brown fox", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                                         "smile \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E"};

TEST_F(DigestBuiltins, TextDigestsMatchHashlibOverUtf8AndUtf16) {
  // One line per text: md5 and sha1 of the UTF-8 bytes, then of the UTF-16
  // (little-endian, surrogate pairs) units, then the Base64 text.
  std::string input;
  for (const std::string& t : kTexts) input += t + "\n";
  const std::vector<std::string> expected = oracle::Lines(Python(R"(
import sys, hashlib, base64
for line in open(sys.argv[1], encoding='utf-8').read().split('\n')[:-1]:
    u8 = line.encode('utf-8'); u16 = line.encode('utf-16-le')
    print(hashlib.md5(u8).hexdigest(), hashlib.sha1(u8).hexdigest(),
          hashlib.md5(u16).hexdigest(), hashlib.sha1(u16).hexdigest(), base64.b64encode(u8).decode() or '-')
)",
                                                                 input));
  ASSERT_EQ(expected.size(), kTexts.size());
  for (size_t i = 0; i < kTexts.size(); i++) {
    SCOPED_TRACE(kTexts[i]);
    const std::string& t = kTexts[i];
    const std::string b64 = CallText("base64_encode", {Str(t)});
    const std::string got = CallText("md5_string_utf8", {Str(t)}) + " " + CallText("sha1_string_utf8", {Str(t)}) +
                            " " + CallText("md5_string_unicode", {Str(t)}) + " " +
                            CallText("sha1_string_unicode", {Str(t)}) + " " + (b64.empty() ? "-" : b64);
    EXPECT_EQ(got, expected[i]);
    EXPECT_EQ(CallText("base64_decode", {Str(b64)}), t);
  }
}

// Decoding ends at "=" and at the first character outside the alphabet,
// white space included: text wrapped over lines gives its first line only.
TEST_F(DigestBuiltins, Base64DecodingStopsOutsideTheAlphabet) {
  const std::string text(200, 'x');
  const std::string wrapped = Python("import base64; print(base64.encodebytes(b'" + text + "').decode(), end='')");
  ASSERT_NE(wrapped.find('\n'), std::string::npos);
  struct {
    std::string encoded, decoded;
  } cases[] = {{"aG k=", "h"},         {"aGk=", "hi"},       {"YWJj=ZGVm", "abc"}, {"YWJj*ZGVm", "abc"},
               {"YWJj\nZGVm", "abc"}, {"  YWJj", ""},       {wrapped, std::string(57, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(CallText("base64_decode", {Str(c.encoded)}), c.decoded);
  }
}

std::string ToolDigest(const std::string& tool, const std::string& path) {
  const std::string line = oracle::RunScript("sh", tool + " '" + path + "' | cut -d' ' -f1\n", "");
  return line.substr(0, line.find('\n'));
}

TEST_F(DigestBuiltins, FileDigestsPreferTheSaveAreaAndMatchTheTools) {
  // A file larger than one 2048-byte piece, in both places with different
  // contents; a second one only among the game's files.
  std::string big;
  for (int i = 0; i < 5000; i++) big += (char)(i * 7 % 251);
  WriteFile(save + "/both.bin", big);
  WriteFile(game + "/both.bin", "game copy");
  WriteFile(game + "/only_game.txt", "included\n");
  const std::string savePath = save + "/both.bin", gamePath = game + "/only_game.txt";
  EXPECT_EQ(CallText("md5_file", {Str("both.bin")}), ToolDigest("md5sum", savePath));
  EXPECT_EQ(CallText("sha1_file", {Str("both.bin")}), ToolDigest("sha1sum", savePath));
  EXPECT_EQ(CallText("md5_file", {Str("only_game.txt")}), ToolDigest("md5sum", gamePath));
  EXPECT_EQ(CallText("sha1_file", {Str("only_game.txt")}), ToolDigest("sha1sum", gamePath));
  EXPECT_EQ(CallText("md5_file", {Str("missing.bin")}), "");
  EXPECT_EQ(CallText("sha1_file", {Str("missing.bin")}), "");
}

}  // namespace
