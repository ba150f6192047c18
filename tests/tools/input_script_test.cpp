// Key scripts turned into playback files: the records are read back with the
// runtime's own decoder, so a field out of place or a wrong record size shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_record.h"
#include "input/input_state.h"
#include "input_script.h"
#include "pkgtool_cli.h"
#include "text_source.h"

namespace {

using tools::build_playback_from_script;

// Splits a playback file into its fixed-size records and runs each through the runtime decoder.
// Faults are reported with EXPECT, since ASSERT needs a function that returns void. A leftover
// partial record fails the size check and is not decoded, so the loop stays inside the buffer.
std::vector<InputFrame> Decode(const std::vector<uint8_t>& file) {
  EXPECT_EQ(file.size() % INPUT_RECORD_BYTES, 0u);
  std::vector<InputFrame> frames;
  for (size_t at = 0; at + INPUT_RECORD_BYTES <= file.size(); at += INPUT_RECORD_BYTES) {
    InputFrame f;
    std::string why;
    EXPECT_TRUE(InputRecord_DecodeFrame(file.data() + at, &f, &why)) << why;
    frames.push_back(f);
  }
  return frames;
}

// Each script line is a step count followed by the keys held for those steps, so the counts 2 + 3
// + 1 + 2 + 1 give nine frames. The bare "1" at the end holds nothing, just as "-" does.
TEST(InputScript, HeldKeysBecomeOneRecordAStepWithPressesAndReleasesOnTheirEdges) {
  // The tool and the runtime each have their own record size constant; a mismatch stops the build
  // here.
  static_assert(tools::kPlaybackRecordBytes == INPUT_RECORD_BYTES);
  const std::vector<InputFrame> frames = Decode(build_playback_from_script(
      "; idle, then right, then right and up, then right alone again\n"
      "2 -\n"
      "3 right\n"
      "1 right up\n"
      "2 right\n"
      "1\n",
      "keys.txt"));
  ASSERT_EQ(frames.size(), 9u);
  constexpr int kUp = 38, kRight = 39;
  struct Row {
    bool right, up, pressRight, pressUp, releaseRight, releaseUp;
    int current, last;
  };
  // A press or release flag is set in the one step where the held state changes: right goes down
  // at step 2 and up at step 8, so steps 3 to 7 carry neither for it.
  const Row rows[] = {
      {false, false, false, false, false, false, 0, 0},
      {false, false, false, false, false, false, 0, 0},
      {true, false, true, false, false, false, kRight, kRight},
      {true, false, false, false, false, false, kRight, kRight},
      {true, false, false, false, false, false, kRight, kRight},
      {true, true, false, true, false, false, kUp, kUp},
      // Up goes: right, still held, is the current key again; up stays the last.
      {true, false, false, false, false, true, kRight, kUp},
      {true, false, false, false, false, false, kRight, kUp},
      {false, false, false, false, true, false, 0, kUp},
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    const InputFrame& f = frames[i];
    const Row& r = rows[i];
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(f.keyHeld[kRight], r.right);
    EXPECT_EQ(f.keyHeld[kUp], r.up);
    EXPECT_EQ(f.keyPressed[kRight], r.pressRight);
    EXPECT_EQ(f.keyPressed[kUp], r.pressUp);
    EXPECT_EQ(f.keyReleased[kRight], r.releaseRight);
    EXPECT_EQ(f.keyReleased[kUp], r.releaseUp);
    EXPECT_EQ(f.currentKey, r.current);
    EXPECT_EQ(f.lastKey, r.last);
    int held = 0;
    // Summing over the whole key array catches a stray key that the two named checks would miss.
    for (uint8_t h : f.keyHeld) held += h;
    EXPECT_EQ(held, (r.right ? 1 : 0) + (r.up ? 1 : 0));
  }
}

// Names match in either case. A single digit is the key with that character, so "7" gives 55,
// while longer numbers are codes, decimal or hexadecimal. Unknown names and codes outside the
// range, such as 256, give -1.
TEST(InputScript, KeyNamesAndCodes) {
  const std::pair<const char*, int> cases[] = {
      {"enter", 13}, {"Return", 13}, {"escape", 27}, {"space", 32}, {"left", 37}, {"down", 40}, {"a", 65},
      {"Z", 90},     {"7", 55},      {"f1", 112},    {"f12", 123},  {"200", 200}, {"0x41", 65}, {"f13", -1},
      {"256", -1},   {"0", 48},      {"nokey", -1},  {"-1", -1},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(tools::key_code(name), code) << name;
}

// Comment lines count towards the line number, and "-" stands for no keys only when it is alone on
// the line.
TEST(InputScript, FaultsNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"1 -\n0 left\n", "keys.txt:2: a line starts with its step count"},
      {"left 3\n", "keys.txt:1: a line starts with its step count"},
      {"; fine\n2 up nokey\n", "keys.txt:2: not a key: nokey"},
      {"2 - left\n", "keys.txt:1: not a key: -"},
      {"2 \"up\"\n", "keys.txt:1: not a key: up"},
  };
  for (const auto& [script, message] : cases) {
    try {
      build_playback_from_script(script, "keys.txt");
      ADD_FAILURE() << "no fault for: " << script;
    } catch (const tools::SourceError& e) {
      // rfind with position 0 finds the message only at the very start, so this is a prefix test
      // and the error may say more after it.
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

TEST(InputScript, PkgtoolInputWritesTheFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "input_script_cli";
  fs::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the script is on disk before
  // the tool opens it.
  std::ofstream(dir / "keys.txt") << "3 enter\n1 -\n";
  // Both paths are kept in named strings because argv holds pointers into them.
  const std::string in = (dir / "keys.txt").string(), out = (dir / "keys.rec").string();
  const char* argv[] = {"pkgtool", "input", in.c_str(), "-o", out.c_str()};
  std::ostringstream so, se;
  ASSERT_EQ(tools::pkgtool_main(5, argv, so, se), 0) << se.str();
  std::ifstream file(out, std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, build_playback_from_script("3 enter\n1 -\n", in));
  fs::remove_all(dir);
}

}  // namespace
