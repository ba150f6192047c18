// Whole headless runs fed from playback files that Python writes with
// struct, and recordings compared byte for byte with what Python packs for
// the same frames: the record layout, the events the instances receive in
// each step, and files that are cut short, too long or hold impossible values
// (playback stops with a message; the run goes on).
#include <gtest/gtest.h>

#include "headless_process.h"
#include "package_code_text.h"
#include "python_oracle.h"

namespace {

namespace fs = std::filesystem;
using headless::Lines;
using headless::RunResult;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::Store;
using pkgcode::UnlessEqual;

// The record of one step, packed field by field as the file keeps it, and a
// frame description in Python: keys are virtual key codes, buttons 1..3 of
// device 0.
const char *const kPacker = R"(
import struct, sys

def record(typed='', last_char=0, last_key=0, current_key=0, held=(), released=(), pressed=(),
           last_button=0, current_button=0, button_held=(), button_released=(), button_pressed=(),
           wheel_up=False, wheel_down=False, mouse=(0, 0)):
    units = list(typed.encode('utf-16-le'))
    text = [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)]
    text += [0] * (1025 - len(text))
    def flags(n, on):
        b = bytearray(n)
        for i in on:
            b[i] = 1
        return bytes(b)
    out = struct.pack('<H', last_char) + struct.pack('<1025H', *text)
    out += struct.pack('<ii', last_key, current_key)
    out += flags(256, held) + flags(256, released) + flags(256, pressed)
    out += struct.pack('<10i', last_button, *[0] * 9) + struct.pack('<10i', current_button, *[0] * 9)
    out += flags(30, [b - 1 for b in button_held]) + flags(30, [b - 1 for b in button_released])
    out += flags(30, [b - 1 for b in button_pressed])
    out += flags(10, [0] if wheel_up else []) + flags(10, [0] if wheel_down else [])
    out += struct.pack('<iiii', 0, 0, mouse[0], mouse[1])
    assert len(out) == 3034
    return out
)";

std::string PackerThen(const std::string &body) { return std::string(kPacker) + body; }

// Writes what the Python body puts in `data` (bytes) to the file.
void WriteWithPython(const fs::path &file, const std::string &body) {
  oracle::RunPythonText(PackerThen(body + "\nopen(r'" + file.string() + "', 'wb').write(data)\n"));
}

std::string ReadBinary(const fs::path &file) { return headless::ReadFile(file); }

// The start of a package source: its name and the built-in variables the
// tests' code reads.
std::string Header(const std::string &name) {
  return "\nformat 15\ngeneral\n  name \"" + name +
         "\"\n  rooms 0\nend\nbuiltins auto\n"
         "builtin keyboard_string\nbuiltin keyboard_lastkey\nbuiltin "
         "mouse_x\nbuiltin mouse_y\n"
         "builtin mouse_button\n";
}

// self.n += 1: the step counter of the tests' clocks.
std::string CountStep() {
  return "    push.v self.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    "
         "pop.v.v self.n\n";
}

class InputPlaybackRunTest : public headless::HeadlessProcessTest {};

// Prints the keyboard and mouse events it receives and, in each step, the
// step number and the typed text; ends in step 6.
const std::string kEventGame =
    Header("InputPlayback") + Code("start", Store("self.n", "0")) + Code("hold_a", Print("\"hold A\"")) +
    Code("press_a", Print("\"press A\"")) + Code("release_a", Print("\"release A\"")) +
    Code("any_press", Print("\"any press\"")) +
    Code("glob_left", Print("\"glob left\"") + Print("self.mouse_x") + Print("self.mouse_y")) +
    Code("glob_left_up", Print("\"glob left released\"")) + Code("wheel_up", Print("\"wheel up\"")) +
    Code("step", CountStep() + Print("self.n") + Print("self.keyboard_string") + UnlessEqual("self.n", 6, "go") +
                     CallAndDrop("game_end") + "go:\n") +
    R"(
object obj_watch
  event create 0 start
  event keyboard 65 hold_a
  event keypress 65 press_a
  event keyrelease 65 release_a
  event keypress 1 any_press
  event mouse 53 glob_left
  event mouse 56 glob_left_up
  event mouse 60 wheel_up
  event step 0 step
end
room rm_first
  instance 0 0 obj_watch
end
)";

// Steps 1..5 of the file: nothing; A pressed with "a" typed; A held; A
// released and the left button pressed at (40, 30); the wheel turned and the
// button released. Step 6 runs past the end of the file.
const char *const kFiveRecords = R"(
data = record()
data += record(typed='a', last_char=97, last_key=65, current_key=65, held=[65], pressed=[65])
data += record(typed='a', last_char=97, last_key=65, current_key=65, held=[65])
data += record(typed='a', last_char=97, last_key=65, released=[65], last_button=1, current_button=1,
               button_held=[1], button_pressed=[1], mouse=(40, 30))
data += record(typed='a', last_char=97, last_key=65, last_button=1, button_released=[1], wheel_up=True,
               mouse=(41, 31))
)";

const std::vector<std::string> kFiveRecordEvents = {
    "1",
    "",  // step 1
    "hold A",
    "press A",
    "any press",
    "2",
    "a",  // step 2
    "hold A",
    "3",
    "a",  // step 3
    "release A",
    "glob left",
    "40",
    "30",
    "4",
    "a",  // step 4
    "glob left released",
    "wheel up",
    "5",
    "a",  // step 5
    "6",
    "a",  // step 6: the file has ended
};

TEST_F(InputPlaybackRunTest, InstancesReceiveThePlayedBackKeysButtonsAndWheel) {
  const fs::path file = root_ / "input.rec";
  WriteWithPython(file, kFiveRecords);
  ASSERT_EQ(fs::file_size(file), 5u * 3034u);
  const RunResult r = Run("-game '" + BuildPackage(kEventGame).string() + "' -playback '" + file.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Lines(r.output), kFiveRecordEvents) << r.output;
}

TEST_F(InputPlaybackRunTest, CutLongAndDamagedFilesStopPlaybackWithAMessage) {
  struct Case {
    const char *what;
    const char *python;   // makes `data`
    size_t eventLines;    // of kFiveRecordEvents, played before the stop
    const char *message;  // in the run's output
  };
  const Case cases[] = {
      {"cut inside the third record", "data = data[:2 * 3034 + 1000]", 7,
       "stopped after 2 records: the file ends inside a record"},
      {"too long by part of a record", "data = data + b'\\x01' * 100", 22,
       "stopped after 5 records: the file ends inside a record"},
      {"shorter than one record", "data = data[:10]", 0, "stopped after 0 records: the file ends inside a record"},
      {"a key flag of 2 in the third record",
       "data = data[:2 * 3034 + 2060 + 65] + b'\\x02' + data[2 * 3034 + 2061 + "
       "65:]",
       7, "stopped after 2 records: a key flag is neither 0 nor 1"},
      {"a typed text without its end", "data = data[:2] + b'\\x41\\x00' * 1025 + data[2052:]", 0,
       "stopped after 0 records: the typed text has no end"},
      {"a current key of 300",
       "data = data[:3034 + 2056] + struct.pack('<i', 300) + data[3034 + "
       "2060:]",
       2, "stopped after 1 records: the current key is not a key"},
      {"the first half of a surrogate pair as the last character in the second record",
       "data = data[:3034] + struct.pack('<H', 0xD800) + data[3034 + 2:]", 2,
       "stopped after 1 records: the last character is the first half of a pair"},
      {"a mouse x of 2147483647 in the fourth record",
       "data = data[:3 * 3034 + 3026] + struct.pack('<i', 2147483647) + data[3 * 3034 + 3030:]", 10,
       "stopped after 3 records: a mouse position is off any display"},
      {"a mouse y of -2147483648 in the first record",
       "data = data[:3030] + struct.pack('<i', -2147483648) + data[3034:]", 0,
       "stopped after 0 records: a mouse position is off any display"},
      {"a desktop cursor x beyond any display in the third record",
       "data = data[:2 * 3034 + 3018] + struct.pack('<i', 1 << 30) + data[2 * 3034 + 3022:]", 7,
       "stopped after 2 records: a mouse position is off any display"},
  };
  for (const Case &c : cases) {
    const fs::path file = root_ / "input.rec";
    WriteWithPython(file, std::string(kFiveRecords) + c.python);
    const RunResult r = Run("-game '" + BuildPackage(kEventGame).string() + "' -playback '" + file.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.stderrText;
    // Whoever ran the game sees why on standard error; the log has it too.
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.what << "\n" << r.stderrText;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    // The events before the stop, then steps that see the last whole record
    // held on and nothing pressed.
    std::vector<std::string> lines;
    for (const std::string &line : Lines(r.output))
      if (line.find("Input playback") == std::string::npos) lines.push_back(line);
    ASSERT_GE(lines.size(), c.eventLines) << c.what << "\n" << r.output;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.eventLines),
              std::vector<std::string>(kFiveRecordEvents.begin(), kFiveRecordEvents.begin() + c.eventLines))
        << c.what << "\n"
        << r.output;
    EXPECT_EQ(lines.back(), c.eventLines >= 5 ? "a" : "") << c.what << "\n" << r.output;
  }
}

// A playback with nothing to play is refused before the game loads: the run
// would otherwise wait for input that never comes.
TEST_F(InputPlaybackRunTest, APlaybackFileThatIsMissingEmptyOrUnreadableIsRefusedAtStart) {
  const fs::path empty = root_ / "empty.rec";
  std::ofstream(empty).close();
  const fs::path folder = root_ / "folder.rec";
  fs::create_directories(folder);
  const fs::path missing = root_ / "missing.rec";
  struct Case {
    std::string option;
    std::string message;
  };
  const Case cases[] = {
      {"-playback '" + missing.string() + "'",
       "Cannot play back input from \"" + missing.string() + "\": No such file or directory"},
      {"-playback '" + empty.string() + "'", "Cannot play back input from \"" + empty.string() + "\": the file is empty"},
      {"-playback '" + folder.string() + "'",
       "Cannot play back input from \"" + folder.string() + "\": Is a directory"},
      {"-playback ''", "Cannot play back input: no file was named"},
  };
  const fs::path package = BuildPackage(kEventGame);
  for (const Case& c : cases) {
    const RunResult r = Run("-game '" + package.string() + "' " + c.option);
    EXPECT_EQ(r.exitCode, 1) << c.option << "\n" << r.stderrText;
    EXPECT_EQ(r.stderrText, c.message + "\n") << c.option;
    // No step of the game ran.
    EXPECT_EQ(r.output, c.message + "\n") << c.option;
    EXPECT_EQ(r.stdoutText, "") << c.option;
  }
}

// An 8 x 8 box at (20, 20) that prints its own mouse events, and a clock
// that ends the run in step 6.
const std::string kMouseGame =
    Header("MousePasses") + R"(
texture page0 raw width=1 height=1
  pixels FF0000FF
end
tpage spr_box_0 page=page0 x=0 y=0 width=1 height=1 bounding_width=8 bounding_height=8
sprite spr_box width=8 height=8
  frames spr_box_0
end
)" + Code("start", Store("self.n", "0")) +
    Code("left_on", Print("\"left on box\"")) + Code("pressed_on", Print("\"pressed on box\"")) +
    Code("released_on", Print("\"released on box\"")) + Code("enter", Print("\"enter\"")) +
    Code("leave", Print("\"leave\"")) + Code("glob_pressed", Print("\"glob pressed\"")) +
    Code("step", CountStep() + Print("self.n") + UnlessEqual("self.n", 6, "go") + CallAndDrop("game_end") + "go:\n") +
    R"(
object obj_box sprite=0
  event mouse 0 left_on
  event mouse 4 pressed_on
  event mouse 7 released_on
  event mouse 10 enter
  event mouse 11 leave
  event mouse 12 glob_pressed
end
object obj_clock
  event create 0 start
  event step 0 step
end
room rm_first
  instance 20 20 obj_box
  instance 0 0 obj_clock
end
)";

TEST_F(InputPlaybackRunTest, MouseEventsGoToTheInstanceUnderTheMouseAndEnterAndLeaveOnce) {
  const fs::path file = root_ / "mouse.rec";
  // Away from the box; onto it; the left button pressed on it; held while
  // the mouse moves off; released off it.
  WriteWithPython(file, R"(
data = record(mouse=(0, 0))
data += record(mouse=(22, 22))
data += record(mouse=(22, 22), last_button=1, current_button=1, button_held=[1], button_pressed=[1])
data += record(mouse=(100, 100), last_button=1, current_button=1, button_held=[1])
data += record(mouse=(100, 100), last_button=1, button_released=[1])
)");
  const RunResult r = Run("-game '" + BuildPackage(kMouseGame).string() + "' -playback '" + file.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // Step 1 counts as a change: the box was never under the mouse before.
  const std::vector<std::string> expected = {
      "leave", "1", "enter", "2", "left on box", "pressed on box", "glob pressed", "3", "leave", "4", "5", "6",
  };
  EXPECT_EQ(Lines(r.output), expected) << r.output;
}

// Sets the typed text in step 2 and the last key and the mouse button in
// step 3; ends in step 5.
const std::string kSettingGame =
    Header("InputRecord") + Code("start", Store("self.n", "0")) +
    Code("step", CountStep() + UnlessEqual("self.n", 2, "not2") + Store("self.keyboard_string", "\"h\xC3\xA9\"") +
                     "not2:\n" + UnlessEqual("self.n", 3, "not3") + Store("self.keyboard_lastkey", "77") +
                     Store("self.mouse_button", "2") + "not3:\n" + UnlessEqual("self.n", 5, "go") +
                     CallAndDrop("game_end") + "go:\n") +
    R"(
object obj_set
  event create 0 start
  event step 0 step
end
room rm_first
  instance 0 0 obj_set
end
)";

TEST_F(InputPlaybackRunTest, ARecordingHoldsEachStepsFrameByteForByte) {
  const fs::path file = root_ / "made.rec";
  std::ofstream(file) << "an older file that the recording replaces";
  const RunResult r = Run("-game '" + BuildPackage(kSettingGame).string() + "' -record '" + file.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // A step's record is taken at its start: what a step set shows from the
  // next record on, as long as the next input update keeps it (the typed
  // text and last key do; the mouse button set on the frame alone does not).
  const fs::path expected = root_ / "expected.rec";
  WriteWithPython(expected, R"(
data = record() + record()
data += record(typed='h\u00e9')
data += record(typed='h\u00e9', last_key=77) * 2
)");
  const std::string made = ReadBinary(file);
  EXPECT_EQ(made.size(), 5u * 3034u);
  EXPECT_TRUE(made == ReadBinary(expected)) << "the recording differs from the packed frames";

  // Played back, the recording gives the same frames: recorded again from
  // the playback it would be the same file, so the run sees the same text.
  const RunResult again = Run("-game '" + BuildPackage(kEventGame).string() + "' -playback '" + file.string() + "'");
  EXPECT_EQ(again.exitCode, 0) << again.stderrText;
  const std::vector<std::string> seen = {"1", "",          "2", "",          "3", "h\xC3\xA9",
                                         "4", "h\xC3\xA9", "5", "h\xC3\xA9", "6", "h\xC3\xA9"};
  EXPECT_EQ(Lines(again.output), seen) << again.output;
}

TEST_F(InputPlaybackRunTest, TheLastOfRecordAndPlaybackNamesTheFileAndPlaybackWins) {
  const fs::path a = root_ / "a.rec";
  const fs::path b = root_ / "b.rec";
  WriteWithPython(a, "data = record(typed='from a') * 6");
  WriteWithPython(b, "data = record(typed='from b') * 6");
  const std::string game = "-game '" + BuildPackage(kEventGame).string() + "' ";
  struct Case {
    std::string options;
    const char *text;
  };
  const Case cases[] = {{"-record '" + a.string() + "' -playback '" + b.string() + "'", "from b"},
                        {"-playback '" + b.string() + "' -record '" + a.string() + "'", "from a"}};
  for (const Case &c : cases) {
    const RunResult r = Run(game + c.options);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    const std::vector<std::string> lines = Lines(r.output);
    ASSERT_EQ(lines.size(), 12u) << r.output;
    EXPECT_EQ(lines[11], c.text) << c.options;
    EXPECT_EQ(fs::file_size(a), 6u * 3034u) << "a playback never writes";
  }
}

}  // namespace
