// Whole runs with -memlog: the file the runner writes is read back by a
// Python reader of the record format (struct), which checks that it parses to
// its end, that every name index is defined before it is used, and reports
// what the test asks about.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_process.h"
#include "python_oracle.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::ReadFile;
using headless::RunResult;

class MemoryLogRunTest : public headless::HeadlessProcessTest {};

// The first room's instance makes a text through a script, marks an event
// and moves to the second room, whose instance ends the game.
const char kGameSource[] = R"(
format 15
general
  name "MemlogRun"
  rooms 0 1
end
code gml_Script_make
    push.i.e 12345
    conv.i.v
    call.i string, 1
    ret.v
end
script make gml_Script_make
code gml_Object_obj_first_Create_0
    push.s "x"
    conv.s.v
    call.i debug_event, 1
    popz.v
    call.i make, 0
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i room_goto, 1
    popz.v
    exit.i
end
code gml_Object_obj_last_Create_0
    push.s "last"
    conv.s.v
    call.i debug_event, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_first
  event create 0 gml_Object_obj_first_Create_0
end
object obj_last
  event create 0 gml_Object_obj_last_Create_0
end
room rm_first
  instance 10 10 obj_first
end
room rm_second
  instance 10 10 obj_last
end
)";

// The same game ended by the first room's creation code (the headless end,
// which leaves the process without exit handlers).
const char kCreationCodeEnd[] = R"(
format 15
general
  name "MemlogEnd"
  rooms 0
end
code room_create
    push.s "only"
    conv.s.v
    call.i debug_event, 1
    popz.v
    exit.i
end
room rm_only code=room_create
end
)";

// Reads the log (argv[1]) record by record. Prints:
//   complete 0|1         the bytes ended on a record's end
//   undefined N          name indexes used before their NAME record
//   badsize N            ALLC / FREE / EVNT payloads of a wrong length
//   event TEXT           each EVNT in order
//   name TEXT            each NAME in order
//   untagged N           ALLC without tag and depth (24 bytes)
//   script TAG DEPTH N0 L0 N1 L1   the first ALLC made from script code
const char kReader[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 0
names = []
undefined = 0
badsize = 0
untagged = 0
script = None
out = []
def name_ok(i):
    return 0 <= i < len(names)
while at + 8 <= len(data):
    tag = data[at:at+4].decode('ascii', 'replace')
    (length,) = struct.unpack_from('<I', data, at + 4)
    if at + 8 + length > len(data):
        break
    payload = data[at+8:at+8+length]
    at += 8 + length
    if tag == 'NAME':
        names.append(payload.decode('utf-8', 'replace'))
        out.append('name ' + names[-1])
    elif tag == 'EVNT':
        if length > 511: badsize += 1
        out.append('event ' + payload.decode('utf-8', 'replace'))
    elif tag == 'FREE':
        if length != 8: badsize += 1
    elif tag == 'ALLC':
        hi, lo, size, zero, tagi, depth = struct.unpack_from('<IIIIiI', payload, 0)
        pairs = (length - 24) // 8
        if zero != 0 or (length != 24 + 8 * depth and length != 16384) or pairs > depth:
            badsize += 1
        if tagi != -1 and not name_ok(tagi): undefined += 1
        pos = [struct.unpack_from('<ii', payload, 24 + 8 * k) for k in range(pairs)]
        for n, _ in pos:
            if not name_ok(n): undefined += 1
        if tagi == -1 and depth == 0 and length == 24: untagged += 1
        if script is None and depth >= 2 and all(name_ok(n) for n, _ in pos[:2]) and name_ok(tagi):
            script = '%s %d %s %d %s %d' % (names[tagi], depth, names[pos[0][0]], pos[0][1], names[pos[1][0]], pos[1][1])
    else:
        badsize += 1
print('complete %d' % (1 if at == len(data) else 0))
print('undefined %d' % undefined)
print('badsize %d' % badsize)
for line in out: print(line)
print('untagged %d' % untagged)
print('script %s' % (script or 'none'))
)";

// The reader's lines that begin with `prefix`, without it.
std::vector<std::string> Field(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& each : v)
    if (each == s) return true;
  return false;
}

TEST_F(MemoryLogRunTest, AWholeRunsLogParsesWithEveryNameDefinedBeforeUse) {
  const fs::path package = BuildPackage(kGameSource);
  const fs::path log = root_ / "memory.log";
  // The name ends at the blank: the option after it is read as one.
  const RunResult r = Run("-memlog " + log.string() + " -game '" + package.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Lines(r.output), std::vector<std::string>{"12345"});
  ASSERT_TRUE(fs::exists(log));
  const std::vector<std::string> lines = oracle::Lines(oracle::RunPythonText(kReader, ReadFile(log)));
  EXPECT_EQ(Field(lines, "complete "), std::vector<std::string>{"1"});
  EXPECT_EQ(Field(lines, "undefined "), std::vector<std::string>{"0"});
  EXPECT_EQ(Field(lines, "badsize "), std::vector<std::string>{"0"});
  // The events in the order the game made them; "last" is made just before
  // the end, so it is in the file only when the buffered tail is written.
  EXPECT_EQ(Field(lines, "event "), (std::vector<std::string>{"x", "SwitchRoom to rm_second", "last"}));
  const std::vector<std::string> names = Field(lines, "name ");
  for (const char* expected : {"WAD file", "CODE", "ROOM", "string", "gml_Script_make", "gml_Object_obj_first_Create_0"})
    EXPECT_TRUE(Has(names, expected)) << expected;
  // The start-up allocates outside script code and any tag.
  const std::vector<std::string> untagged = Field(lines, "untagged ");
  ASSERT_EQ(untagged.size(), 1u);
  EXPECT_GT(std::stoi(untagged[0]), 0);
  // The text made by `string` inside the script, called from the create
  // event: the built-in names it, the script is the innermost position and
  // the event's code the next; no debug information: no lines.
  EXPECT_EQ(Field(lines, "script "),
            std::vector<std::string>{"string 2 gml_Script_make -1 gml_Object_obj_first_Create_0 -1"});
  // No file of the following option's words.
  EXPECT_FALSE(fs::exists(root_ / (log.filename().string() + " -game")));
}

// A run that ends in the first room's creation code leaves the process
// without exit handlers, and allocates far less than the megabyte that would
// make the log reach its file on its own.
TEST_F(MemoryLogRunTest, TheRecordsOfARunEndingEarlyReachTheFile) {
  const fs::path package = BuildPackage(kCreationCodeEnd);
  const fs::path log = root_ / "early.log";
  // A name without a folder: the run's working folder, the test's own.
  const RunResult r = Run("-memlog early.log -game '" + package.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ASSERT_TRUE(fs::exists(log));
  EXPECT_LT(fs::file_size(log), 0x100000u);
  const std::vector<std::string> lines = oracle::Lines(oracle::RunPythonText(kReader, ReadFile(log)));
  EXPECT_EQ(Field(lines, "complete "), std::vector<std::string>{"1"});
  EXPECT_EQ(Field(lines, "undefined "), std::vector<std::string>{"0"});
  EXPECT_EQ(Field(lines, "event "), std::vector<std::string>{"only"});
}

TEST_F(MemoryLogRunTest, WithoutTheOptionNoLogIsWritten) {
  const fs::path package = BuildPackage(kCreationCodeEnd);
  const std::vector<std::string> before = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    return names;
  }();
  const RunResult r = Run("-game '" + package.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // Only the run's own output files are new.
  for (const auto& e : fs::directory_iterator(root_)) {
    const std::string name = e.path().filename().string();
    if (Has(before, name)) continue;
    EXPECT_TRUE(name == "out.txt" || name == "stdout.txt" || name == "stderr.txt") << name;
  }
}

}  // namespace
