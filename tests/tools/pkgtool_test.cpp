/*
 * Tests the package builder from source text to finished bytes, both through the library call and
 * through the command line. Sources are built into an in-memory image, and chunks are then found
 * by tag and checked at fixed offsets, so the expected numbers depend on the exact layout of each
 * source. The command tests work in per-process temporary directories and check exit codes, output
 * files and exact error text. Fault tests rely on SourceError carrying the line and message of the
 * offending statement.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "package_source.h"
#include "package_view.h"
#include "pkgtool_cli.h"

namespace fs = std::filesystem;
using tools::build_package_from_source;
using tools::SourceError;

namespace {

// The offsets and indices asserted later follow from the order of these statements. An instruction
// added before push.s moves it from byte 44 of its code block, a string placed earlier changes the
// index of "hello", and a new field in XTRA shifts every field after it.
const char* kGameSource = R"(; a small game: one script, a global initialiser, an extra chunk
format 15

general
  name "Demo"
  display_name "Demo Game"
  game_id 4242
  version 2 0 0 1
  size 320 240
  info_flags 0x8000
  rooms 0 1
  game_speed 30
  ping 0
end

string "first"              ; string table index 0
global score 0
builtin room_speed

code code_Script_add args=2
    push.v argscope.#0x0000 ; argument 0
    push.v argscope.#0x0001 ; argument 1
    add.v.v
    ret.v
end

code code_GlobalInit
    push.i 10
    conv.i.v
    pop.v.v global.score
    push.d 0.5
    conv.d.v
    pop.v.v global.ratio
    push.s "hello"
    call.i show_debug_message, 1
    popz.v
    push.i.e 2
    push.e 3
    call.i code_Script_add, 2
    popz.v
    push.b.v room_speed
    popz.v
    exit.i
end

script add code_Script_add
globinit code_GlobalInit

chunk XTRA
    u32 2
    codeindex code_GlobalInit
    scriptindex add
    string "label"
    strindex "hello"
    ref here 4
    anchor here
    u8 1 0xFF
    u16 0x1234
    align 4
    f32 1.5
    f64 -2
    bytes 0a0B
    text "ab"
    zeros 2
    strrecord "label"
    u64 0x1122334455667788
end
)";

// Binary mode keeps the bytes exact for comparison with an image. A file that cannot be opened
// yields an empty vector, so the failure shows up in the caller's comparison.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content, which lets a test reuse one path for several sources. The stream
// closes on return, so the text is on disk before the tool opens it.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The process id keeps test processes running at the same time apart. The directory may already
// exist, and the caller removes it.
fs::path temp_dir(const std::string& name) {
  fs::path d = fs::path(testing::TempDir()) / ("pkgtool_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// Calls the tool's entry point in-process with "pkgtool" as argv[0]. The pointers refer to the
// strings in args, which is taken by value and so outlives the call. Both out and err are
// overwritten on each run, so a test can reuse them without seeing text from an earlier one.
int run_cli(std::vector<std::string> args, std::string& out, std::string& err) {
  std::vector<const char*> argv{"pkgtool"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  int rc = tools::pkgtool_main(static_cast<int>(argv.size()), argv.data(), o, e);
  out = o.str();
  err = e.str();
  return rc;
}

TEST(PkgtoolSource, GameSourceBuildsTheChunksItDescribes) {
  auto image = build_package_from_source(kGameSource, "game.txt");
  std::vector<std::string> tags;
  for (const auto& c : pkgview::chunks(image)) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "XTRA", "SCPT", "GLOB", "CODE", "VARI", "FUNC", "STRG"}));

  auto gen = pkgview::find(image, "GEN8");
  EXPECT_EQ(image[gen.data + 1], 15);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, gen.data + 0x28)), "Demo");
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, gen.data + 0x64)), "Demo Game");
  // The version 2 0 0 1 occupies four words from 0x2C to 0x38, and the size follows at 0x3C. The
  // first and last version words are checked because they are the nonzero ones.
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x14), 4242u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x2C), 2u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x38), 1u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x3C), 320u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x44), 0x8000u);
  // The room list is a count followed by one word per room: 2 at 0x80, room 0 at 0x84 and room 1
  // at 0x88. The tail therefore starts at 0x8C, and a different number of rooms would move
  // game_speed.
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x80), 2u);
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x88), 1u);
  EXPECT_EQ(pkgview::f32(image, gen.data + 0x8C + 40), 30.0f);  // tail: major 2, version 15

  auto strg = pkgview::find(image, "STRG");
  // Pointers in STRG lead to a record whose characters start 4 bytes in, hence the + 4. The name
  // pointers in GEN8 lead straight to the characters.
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, strg.data + 4) + 4), "first");
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, strg.data + 8) + 4), "hello");

  // The code entry's push.s operand is the index of "hello".
  auto code = pkgview::find(image, "CODE");
  // The entry pointers follow the count at +0, so +8 is the second entry, code_GlobalInit.
  uint32_t r = pkgview::u32(image, code.data + 8);
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, r)), "code_GlobalInit");
  // The word at r + 12 is an offset relative to its own position. It is read as signed, so the
  // instructions may lie before the record.
  uint32_t block = static_cast<uint32_t>(static_cast<int64_t>(r) + 12 + pkgview::i32(image, r + 12));
  // The instructions ahead of push.s take 8 + 4 + 8 + 12 + 4 + 8 = 44 bytes. Its operand is the
  // following word.
  EXPECT_EQ(pkgview::u32(image, block + 44), 0xC0060000u);
  EXPECT_EQ(pkgview::u32(image, block + 48), 1u);

  // The variable records: score (declared global 0), room_speed (built-in),
  // ratio (next global slot).
  auto vari = pkgview::find(image, "VARI");
  EXPECT_EQ(pkgview::u32(image, vari.data), 2u);
  std::vector<std::string> names;
  // Skips the 12-byte header and steps through 20-byte records, giving name/scope/id/reference
  // count. For instance, "ratio/-5/1/1" is a global in slot 1 that the code refers to once.
  for (uint32_t p = vari.data + 12; p < vari.data + vari.size; p += 20)
    names.push_back(pkgview::text_at(image, pkgview::u32(image, p)) + "/" + std::to_string(pkgview::i32(image, p + 4)) +
                    "/" + std::to_string(pkgview::i32(image, p + 8)) + "/" + std::to_string(pkgview::u32(image, p + 12)));
  EXPECT_EQ(names, (std::vector<std::string>{"score/-5/0/1", "room_speed/-6/-6/1", "ratio/-5/1/1"}));

  // The extra chunk, field by field.
  auto x = pkgview::find(image, "XTRA");
  const uint32_t d = x.data;
  EXPECT_EQ(pkgview::u32(image, d + 0), 2u);
  EXPECT_EQ(pkgview::u32(image, d + 4), 1u);  // code entry index of code_GlobalInit
  EXPECT_EQ(pkgview::u32(image, d + 8), 0u);  // script index of add
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, d + 12)), "label");
  EXPECT_EQ(pkgview::u32(image, d + 16), 1u);
  // The reference comes before its anchor in the source, so it can only be filled in once the
  // anchor's place is known. The stored value is an offset in the whole image, not in the chunk.
  EXPECT_EQ(pkgview::u32(image, d + 20), d + 24 + 4);  // ref here 4
  EXPECT_EQ(image[d + 24], 1);
  EXPECT_EQ(image[d + 25], 0xFF);
  EXPECT_EQ(pkgview::u16(image, d + 26), 0x1234);
  // The u16 ends at 28, already a multiple of 4, so align 4 adds no bytes here.
  EXPECT_EQ(pkgview::f32(image, d + 28), 1.5f);
  EXPECT_EQ(pkgview::u64(image, d + 32), 0xC000000000000000ull);  // -2.0
  EXPECT_EQ(image[d + 40], 0x0A);
  EXPECT_EQ(image[d + 41], 0x0B);
  EXPECT_EQ(image[d + 42], 'a');
  EXPECT_EQ(image[d + 43], 'b');
  EXPECT_EQ(image[d + 44], 0);
  EXPECT_EQ(image[d + 45], 0);
  // strrecord points at the string's record, so the text is 4 bytes further on, while the string
  // field at d + 12 points at the text itself.
  EXPECT_EQ(pkgview::text_at(image, pkgview::u32(image, d + 46) + 4), "label");
  EXPECT_EQ(pkgview::u64(image, d + 50), 0x1122334455667788ull);
  // The last field starts at 50 and takes 8 bytes, so the size of 58 shows that no padding is
  // counted.
  EXPECT_EQ(x.size, 58u);
}

TEST(PkgtoolCommand, BuildWritesTheSameImageInProcessAndAsAProgram) {
  auto dir = temp_dir("roundtrip");
  write_file(dir / "game.txt", kGameSource);
  // The library result is the reference: the in-process command and the separate program must both
  // match it byte for byte.
  const auto expected = build_package_from_source(kGameSource, (dir / "game.txt").string());

  std::string out, err;
  EXPECT_EQ(run_cli({"build", (dir / "game.txt").string(), "-o", (dir / "a.win").string()}, out, err), 0) << err;
  EXPECT_EQ(read_file(dir / "a.win"), expected);

  // The program and both paths are quoted so that a space in any of them does not split the shell
  // command.
  const std::string cmd = std::string("\"") + RUNNER_PKGTOOL + "\" build \"" + (dir / "game.txt").string() + "\" -o \"" +
                          (dir / "b.win").string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir / "b.win"), expected);
  fs::remove_all(dir);
}

TEST(PkgtoolCommand, AudioGroupFilesAreWrittenBesideThePackage) {
  auto dir = temp_dir("audiogroups");
  write_file(dir / "one.wav", "ONE");
  write_file(dir / "two.wav", "TWO!");
  // The sound files are named without a directory and lie beside the source. Their lengths differ,
  // 3 and 4 bytes, so a mix-up of order or size changes the group file.
  write_file(dir / "game.txt", R"(format 15
audio group audiogroup_default
audio group sfx
audio group_file 1 file "one.wav"
audio group_file 1 file "two.wav"
sound snd_two group=1 audio=1
)");
  std::string out, err;
  ASSERT_EQ(run_cli({"build", (dir / "game.txt").string(), "-o", (dir / "game.win").string()}, out, err), 0) << err;
  const auto image = read_file(dir / "game.win");
  const auto agrp = pkgview::find(image, "AGRP");
  EXPECT_EQ(pkgview::u32(image, agrp.data), 2u);
  const auto file = read_file(dir / "audiogroup1.dat");
  // Entries keep the order of the group_file statements. The number in audiogroup1.dat is the
  // group's index, counted from 0.
  EXPECT_EQ(file, tools::GamePackageBuilder::audio_group_file({{'O', 'N', 'E'}, {'T', 'W', 'O', '!'}}));
  // Group 0 is listed in AGRP but gets no file of its own.
  EXPECT_FALSE(fs::exists(dir / "audiogroup0.dat"));
  fs::remove_all(dir);
}

TEST(PkgtoolCommand, FaultsReportFileAndLineAndUsageIsChecked) {
  auto dir = temp_dir("faults");
  const auto src = (dir / "bad.txt").string();
  const auto win = (dir / "bad.win").string();
  std::string out, err;

  write_file(src, "format 15\ncode main\n  push.i 1\n  jump somewhere\nend\n");
  EXPECT_EQ(run_cli({"build", src, "-o", win}, out, err), 1);
  EXPECT_NE(err.find(src + ":4:"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(win));

  write_file(src, "code main\n  exit.i\nend\nscript s nothere\n");
  EXPECT_EQ(run_cli({"build", src, "-o", win}, out, err), 1);
  EXPECT_NE(err.find("nothere"), std::string::npos) << err;

  // A source that cannot be read counts as a failed build and gives 1. Wrong usage gives 2: no -o,
  // an unknown command, or no arguments at all.
  EXPECT_EQ(run_cli({"build", (dir / "missing.txt").string(), "-o", win}, out, err), 1);
  EXPECT_EQ(run_cli({"build", src}, out, err), 2);
  EXPECT_EQ(run_cli({"assemble", src, "-o", win}, out, err), 2);
  EXPECT_EQ(run_cli({}, out, err), 2);
  EXPECT_EQ(run_cli({"--help"}, out, err), 0);
  EXPECT_NE(out.find("pkgtool build"), std::string::npos);
  fs::remove_all(dir);
}

TEST(PkgtoolSource, StatementFaultsNameTheirLine) {
  struct Bad {
    const char* text;
    int line;
    const char* fragment;
  };
  // The line is the one where the fault is reported, which is not always the last one read. A
  // block without its end is reported at its opening statement, so the leading blank line in the
  // code main row makes that 2. A duplicate is reported at the second definition, and a number out
  // of range, such as u8 300, reads as "expected a number".
  const Bad bad[] = {
      {"frobnicate", 1, "unknown statement"},
      {"string \"a\"\nformat 15", 2, "format must come before"},
      {"general\n  colour 3\nend", 2, "unknown general field"},
      {"general\n  name Demo\nend", 2, "in quotes"},
      {"general\n  size 1\nend", 2, "size takes"},
      {"general\n", 1, "no end"},
      {"\ncode main\n  exit.i\n", 2, "has no end"},
      {"code main locals=x\nend", 1, "locals=N"},
      {"chunk TOOLONG\nend", 1, "four characters"},
      {"chunk XTRA\n  u8 300\nend", 2, "expected a number"},
      {"chunk XTRA\n  bytes abc\nend", 2, "pairs of hex"},
      {"chunk XTRA\n  anchor a\n  anchor a\nend", 3, "defined twice"},
      {"global a\nglobal a", 2, "declared twice"},
      {"builtin a 3", 1, "builtin takes a name"},
      {"script", 1, "script takes"},
      {"variables globals=1", 1, "needs globals="},
      {"format 300", 1, "expected a number"},
      {"code a\n  exit.i\nend\ncode a\n  exit.i\nend", 4, "defined twice"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      build_package_from_source(b.text, "src.txt");
      // Records the failure without leaving the loop, so the remaining rows are still checked.
      ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
      EXPECT_EQ(e.line(), b.line) << e.what();
      EXPECT_NE(e.message().find(b.fragment), std::string::npos) << e.what();
    }
  }
}

TEST(PkgtoolSource, OldFormatSourceUsesTheOldLayoutAndNumbering) {
  const char* text = R"(
format 13
general
  rooms 4
end
code main
    push.v self.x
    push.i 1
    set.v.i ge
    bt done
    call.i f, 0
    popz.v
done:
    exit.i
end
script -
script main main
)";
  // popz.v has no old number: the fault points at its line.
  try {
    build_package_from_source(text, "old.txt");
    FAIL();
  } catch (const SourceError& e) {
    EXPECT_EQ(e.line(), 12);
  }
  std::string fixed(text);
  // Removes the whole line, 4 blanks, 6 characters and the newline, which makes 11. The rest of
  // the source must build without it.
  fixed.replace(fixed.find("    popz.v\n"), 11, "");
  auto image = build_package_from_source(fixed, "old.txt");
  auto gen = pkgview::find(image, "GEN8");
  EXPECT_EQ(image[gen.data + 1], 13);
  // The room count sits one word earlier than in the format 15 image, where it is at 0x80.
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x7C), 1u);  // room order at 0x7C for version 13
  EXPECT_EQ(pkgview::u32(image, gen.data + 0x80), 4u);
  auto code = pkgview::find(image, "CODE");
  uint32_t r = pkgview::u32(image, code.data + 4);
  // The length covers push.v 8, push.i 8, set 4, bt 4, call.i 8 and exit.i 4, which makes 36
  // bytes. The instructions follow directly at r + 8 in this layout.
  EXPECT_EQ(pkgview::u32(image, r + 4), 36u);
  EXPECT_EQ(pkgview::u32(image, r + 8 + 16), 0x15250000u);  // old set ge = 0x15
  // The branch is at byte 20 and done is at byte 32. The distance of 12 bytes is stored as 3
  // words.
  EXPECT_EQ(pkgview::u32(image, r + 8 + 20), 0xB8000003u);  // old bt
  auto scpt = pkgview::find(image, "SCPT");
  EXPECT_EQ(pkgview::u32(image, scpt.data), 2u);
  // "script -" takes up a slot with a zero pointer, so the script declared after it keeps index 1.
  EXPECT_EQ(pkgview::u32(image, scpt.data + 4), 0u);
  // The source refers to one variable and one function, and each chunk is a single 12-byte record.
  // Format 15 would need a 12-byte header plus 20 bytes for the variable.
  EXPECT_EQ(pkgview::find(image, "VARI").size, 12u);
  EXPECT_EQ(pkgview::find(image, "FUNC").size, 12u);
}

TEST(PkgtoolSource, OrderAndVariableCountsAndGeneralTag) {
  auto image = build_package_from_source(R"(
format 16
general
  tag GEN7
  config none
end
variables globals=3 instances=0 locals=7
code c
    exit.i
end
order CODE GEN7 VARI FUNC STRG
)");
  std::vector<std::string> tags;
  for (const auto& c : pkgview::chunks(image)) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"CODE", "GEN7", "VARI", "FUNC", "STRG"}));
  auto gen = pkgview::find(image, "GEN7");
  // "config none" leaves the pointer at 0 instead of naming a string.
  EXPECT_EQ(pkgview::u32(image, gen.data + 8), 0u);
  auto vari = pkgview::find(image, "VARI");
  // The code uses no variables, so these three header words can come only from the variables
  // statement.
  EXPECT_EQ(pkgview::u32(image, vari.data), 3u);
  EXPECT_EQ(pkgview::u32(image, vari.data + 4), 0u);
  EXPECT_EQ(pkgview::u32(image, vari.data + 8), 7u);
}

}  // namespace

namespace {

// A text pushed and handed to a call without its conversion, or a call's
// result branched on without its: the package is still written, and the
// warning names the source line of the push or the branch; correct
// sources (the same with conv.s.v, the demo, the fuzz seeds' package
// sources) give none. This file's game above is read for its layout only and
// is never run: it keeps its unconverted pushes.
TEST(PkgtoolCommand, UnconvertedCallArgumentsAreWarnedAbout) {
  auto dir = temp_dir("warnings");
  const auto src = (dir / "game.txt").string();
  const auto win = (dir / "game.win").string();
  std::string out, err;
  write_file(src, "format 15\ncode main\n    push.s \"hello\"\n    call.i show_debug_message, 1\n    popz.v\n"
                  "    exit.i\nend\n");
  EXPECT_EQ(run_cli({"build", src, "-o", win}, out, err), 0) << err;
  EXPECT_TRUE(fs::exists(win));
  // The whole of err is compared, so a second warning or a changed ending also fails. The line
  // named is that of the push, 3, not that of the call.
  EXPECT_EQ(err, src + ":3: warning: push.s hands call show_debug_message a text, not a value; call arguments are "
                       "values: follow the push with conv.s.v\n");

  write_file(src, "format 15\ncode main\n    push.s \"hello\"\n    conv.s.v\n    call.i show_debug_message, 1\n"
                  "    popz.v\n    exit.i\nend\n");
  EXPECT_EQ(run_cli({"build", src, "-o", win}, out, err), 0) << err;
  EXPECT_EQ(err, "");

  // A built-in's result branched on without conv.v.b.
  write_file(src, "format 15\ncode main\n    call.i instance_count, 0\n    bf done\ndone:\n    exit.i\nend\n");
  EXPECT_EQ(run_cli({"build", src, "-o", win}, out, err), 0) << err;
  EXPECT_EQ(err, src + ":4: warning: bf branches on the result of call instance_count, a value; a branch takes a "
                       "boolean: convert it first with conv.v.b\n");
  const fs::path root = fs::path(RUNNER_TEST_SOURCE_DIR) / "..";
  std::vector<fs::path> sources = {root / "demo" / "game.txt"};
  // Everything in the seeds directory is built as a package source, so a file of another kind
  // placed there would fail this test.
  for (const auto& e : fs::directory_iterator(root / "fuzz" / "seeds" / "package")) sources.push_back(e.path());
  for (const fs::path& source : sources) {
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Here the warnings come back with the result instead of as printed text. The real path is
    // passed as the source name, and the list must be empty.
    EXPECT_EQ(tools::build_package_files_from_source(text, source.string()).warnings, std::vector<std::string>{})
        << source;
  }
  fs::remove_all(dir);
}

}  // namespace
