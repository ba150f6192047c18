// Whole headless runs with -profiledump: the game's frames are profiled from
// the first one and the dump file is written at the end of the run, read
// here with Python: the header, the columns, the order, and the engine
// sections, code entries and built-ins the run went through.
#include <filesystem>
#include <string>

#include "headless_process.h"
#include "python_oracle.h"

namespace fs = std::filesystem;

namespace {

// Two objects whose step events both call the script "work" (which calls the
// built-in abs); the first counts the steps, prints the count and ends the
// game at the 30th. The room runs fast so the run is short.
const char kGame[] = R"(
format 15
general
  name "ProfiledGame"
  rooms 0
end
builtins auto
code code_Script_work
    push.i.e -3
    conv.i.v
    call.i abs, 1
    ret.v
end
script work code_Script_work
code counter_create
    push.i.e 0
    conv.i.v
    pop.v.v self.steps
    exit.i
end
code counter_step
    call.i work, 0
    popz.v
    push.v self.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.steps
    push.v self.steps
    push.i.e 30
    conv.i.v
    set.v.v lt
    bt more
    push.v self.steps
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
more:
    exit.i
end
code helper_step
    call.i work, 0
    popz.v
    exit.i
end
object obj_counter
  event create 0 counter_create
  event step 0 counter_step
end
object obj_helper
  event step 0 helper_step
end
room rm_first speed=1000
  instance 0 0 obj_counter
  instance 0 0 obj_helper
end
)";

// Reads the dump (its path the first line of the input, the package's path
// the second, the steps the game counted the third) and prints what is wrong
// with it, or OK.
const char kCheck[] = R"PY(
import re, sys
path, package, steps = sys.stdin.read().split("\n")[:3]
steps = int(steps)
text = open(path).read()
lines = text.split("\n")
bad = []
def want(cond, what):
    if not cond: bad.append(what)

want(lines[0] == "%s (Linux)" % package, "header %r" % lines[0])
want(lines[1] == "", "no empty line after the header")
fields = {}
for line in lines[2:6]:
    m = re.fullmatch(r"(.{30}) (\S+)", line)
    want(m is not None, "summary line %r" % line)
    if m: fields[m.group(1).rstrip()] = m.group(2)
frames = int(fields.get("Frame Count:", "0"))
# The last step ends the game before its frame ends.
want(steps - 1 <= frames <= steps, "frames %d for %d steps" % (frames, steps))
want(int(fields.get("Frame total ms:", "-1")) >= 0, "frame total")
want(re.fullmatch(r"\d+\.\d\d", fields.get("Average frame time(ms):", "")), "average frame")
want(re.fullmatch(r"\d+\.\d\d", fields.get("Average step time(ms):", "")), "average step")
want(lines[6] == "", "no empty line after the summary")
want(lines[7] == "%-50s %-12s %-12s %s" % ("CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME"), "column titles %r" % lines[7])
want(lines[-1] == "", "the last line does not end")
entries = {}
per_frame = []
for line in lines[8:-1]:
    m = re.fullmatch(r"(.{50}) (\d+\.\d{3}) {0,12}(\d+\.\d{3}) {0,12}(\d+\.\d{3})", line)
    want(m is not None, "entry %r" % line)
    if not m: continue
    name = m.group(1).rstrip()
    want(name not in entries, "%s twice" % name)
    entries[name] = (float(m.group(2)), float(m.group(3)), float(m.group(4)))
    per_frame.append(float(m.group(2)))
want(per_frame == sorted(per_frame, reverse=True), "entries not sorted by time")
def calls(name):
    return round(entries[name][2] * frames) if name in entries else None
# Both objects' step events call the script: one merged line holding the
# calls of both (the game's end stops the helper's last step).
want(calls("counter_step") == steps, "counter steps %r" % calls("counter_step"))
want(calls("helper_step") in (steps - 1, steps), "helper steps %r" % calls("helper_step"))
want(calls("code_Script_work") == calls("counter_step") + calls("helper_step"),
     "script calls %r" % calls("code_Script_work"))
want(calls("abs") == calls("code_Script_work"), "built-in calls %r" % calls("abs"))
want(calls("[DoAStep]") == steps, "step sections %r" % calls("[DoAStep]"))
# Begin step, step and end step passes.
want(3 * steps - 3 <= calls("[HandleStep]") <= 3 * steps, "step passes %r" % calls("[HandleStep]"))
for section in ["[HandleAlarm]", "[HandleOther]", "[HandleInstanceMovement]", "[UpdateActiveLists]",
                "[HandleCollision]", "[SoundTick]", "[RoomSpeedSync]", "[ProcessMessages]",
                "counter_step", "helper_step"]:
    want(section in entries, "%s missing" % section)
print("\n".join(bad) if bad else "OK")
)PY";

class ProfileDumpRunTest : public headless::HeadlessProcessTest {
 protected:
  // The dump's path as the run logged it.
  static std::string LoggedDumpPath(const std::string& log) {
    const std::string lead = "Dumping profile data to ";
    const size_t at = log.rfind(lead);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at);
    return log.substr(at + lead.size(), end - at - lead.size());
  }
};

// A path with a folder is written where it names, with an interval of 0 only
// at the end of the run.
TEST_F(ProfileDumpRunTest, DumpOfAWholeRunNamesSectionsCodeAndBuiltins) {
  const fs::path package = BuildPackage(kGame);
  const fs::path dump = root_ / "profile.txt";
  const headless::RunResult r = Run("-game '" + package.string() + "' -profiledump '" + dump.string() + "' 0", true);
  ASSERT_EQ(r.exitCode, 0) << r.output << r.stderrText;
  // Written once, at the end.
  EXPECT_EQ(r.debugOutput.find("Dumping profile data to "), r.debugOutput.rfind("Dumping profile data to "));
  EXPECT_EQ(LoggedDumpPath(r.debugOutput), dump.string()) << r.debugOutput;
  ASSERT_TRUE(fs::exists(dump)) << r.debugOutput;
  const std::vector<std::string> printed = headless::Lines(r.output);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), "30");
  EXPECT_EQ(oracle::RunPythonText(kCheck, dump.string() + "\n" + package.string() + "\n30\n"), "OK\n")
      << headless::ReadFile(dump);
}

// A bare file name is a file of the game's save area, not of the current
// folder.
TEST_F(ProfileDumpRunTest, BareDumpNameIsWrittenToTheSaveArea) {
  const fs::path package = BuildPackage(kGame);
  const headless::RunResult r = Run("-game '" + package.string() + "' -profiledump bare_profile.txt 0", true);
  ASSERT_EQ(r.exitCode, 0) << r.output << r.stderrText;
  const fs::path logged = LoggedDumpPath(r.debugOutput);
  EXPECT_EQ(logged.filename(), "bare_profile.txt");
  EXPECT_EQ(logged.string().rfind((root_ / "data").string(), 0), 0u) << logged;
  EXPECT_TRUE(fs::exists(logged));
  EXPECT_FALSE(fs::exists(root_ / "bare_profile.txt"));
  EXPECT_EQ(oracle::RunPythonText(kCheck, logged.string() + "\n" + package.string() + "\n30\n"), "OK\n")
      << headless::ReadFile(logged);
}

// The option without its file asks for no dump: the run goes on unprofiled.
TEST_F(ProfileDumpRunTest, TheOptionWithoutAFileWritesNothing) {
  const fs::path package = BuildPackage(kGame);
  const headless::RunResult r = Run("-game '" + package.string() + "' -profiledump", true);
  ASSERT_EQ(r.exitCode, 0) << r.output << r.stderrText;
  EXPECT_EQ(headless::Lines(r.output).back(), "30");
  EXPECT_EQ(r.debugOutput.find("Dumping profile data"), std::string::npos) << r.debugOutput;
}

}  // namespace
