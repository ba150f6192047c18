// The debugger's game-structure reply, read back whole by a parser of its own
// in Python and checked against the package source it was built from; and
// the code handles under which the debugger names instruction words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "game/timeline.h"
#include "package_fixture.h"
#include "package_source.h"
#include "python_oracle.h"
#include "runner/chunk_pass.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_vm_state.h"
#include "runner/package_reader.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_handlers.h"
#include "script/variables.h"

namespace {

// Code entries of the source below, by index (the order of its code blocks).
enum : int32_t {
  kObjACreate = 0,
  kObjAStep = 1,
  kObjBDraw = 2,
  kScrAdd = 3,
  kRoomFirst = 4,
  kInstOne = 5,
  kInstTwo = 6,
  kInstThree = 7,
  kTlStart = 8,
  kTlWave = 9,
  kUnused = 10,
  kNoSuchEntry = 99,  // named by an event, but the package has no such entry
};

// obj_a_create: push.i (8 bytes) at 0, conv at 8, pop.v.v (8 bytes) at 12,
// exit at 20; 24 bytes.
const char* const kGameSource = R"(format 15
general
  rooms 0 1
end
global score 0
global lives 2
instance hp
code obj_a_create
    push.i 70000
    conv.i.v
    pop.v.v self.hp
    exit.i
end
code obj_a_step
    .local counter
    push.i.e 1
    conv.i.v
    pop.v.v local.counter
    exit.i
end
code obj_b_draw
    exit.i
end
code scr_add_code
    push.g.v global.score
    push.g.v global.lives
    add.v.v
    ret.v
end
code room_first_create
    exit.i
end
code inst_one_create
    exit.i
end
code inst_two_create
    push.i.e 2
    popz.i
    exit.i
end
code inst_three_create
    exit.i
end
code tl_start
    exit.i
end
code tl_wave
    exit.i
end
code unused_code
    exit.i
end
script scr_add scr_add_code
script -
object obj_a solid=1 visible=1 persistent=1 depth=-5 sprite=2 mask=4
  event create 0 obj_a_create
  event step 0 obj_a_step
  event step 2 obj_a_step
  event alarm 3 obj_a_step
end
object obj_b visible=0 depth=100 parent=obj_a
  event draw 0 obj_b_draw
  event create 0 -1
  event other 10 99
end
room rm_first code=room_first_create
  instance 0 0 obj_a code=inst_one_create
  instance 10 0 obj_b
  instance 20 0 obj_a code=inst_two_create
end
room rm_second
  instance 5 5 obj_b code=inst_three_create
  instance 7 7 -1 code=inst_two_create
  instance 6 6 obj_a code=inst_one_create
end
room -
timeline tl_intro
  moment 0 tl_start
  moment 10 tl_wave
end
timeline -
)";

// Parses a reply (after the package it describes, given so that code bytes
// and strings can be compared with the package's own) field by field and
// prints one line per item. Every count is followed by exactly that many
// entries: a wrong count throws the parse off the next tag.
const char* const kParser = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
plen = struct.unpack_from('<I', data, 0)[0]
pkg = data[4:4 + plen]
rep = data[4 + plen:]

def cstr(img, off):
    return img[off:img.index(b'\0', off)].decode()

chunks = {}
pos = 8
while pos + 8 <= len(pkg):
    tag = pkg[pos:pos + 4].decode('latin-1')
    n = struct.unpack_from('<I', pkg, pos + 4)[0]
    chunks.setdefault(tag, (pos + 8, n))
    pos += 8 + n
blocks = {}
if 'CODE' in chunks:
    base = chunks['CODE'][0]
    for i in range(struct.unpack_from('<I', pkg, base)[0]):
        off = struct.unpack_from('<I', pkg, base + 4 + 4 * i)[0]
        name_off, length, _, _, rel, _ = struct.unpack_from('<IIHHiI', pkg, off)
        start = off + 12 + rel
        blocks[i] = (cstr(pkg, name_off), pkg[start:start + length])
strings = []
if 'STRG' in chunks:
    base = chunks['STRG'][0]
    for i in range(struct.unpack_from('<I', pkg, base)[0]):
        off = struct.unpack_from('<I', pkg, base + 4 + 4 * i)[0]
        n = struct.unpack_from('<I', pkg, off)[0]
        strings.append(pkg[off + 4:off + 4 + n].decode())

p = 0
def take(fmt):
    global p
    v = struct.unpack_from('<' + fmt, rep, p)[0]
    p += struct.calcsize(fmt)
    return v
def text():
    global p
    n = take('I')
    raw = rep[p:p + n]
    assert n >= 1 and len(raw) == n and raw[-1] == 0 and b'\0' not in raw[:-1], 'bad string at %d' % p
    p += n
    return raw[:-1].decode()
def block():
    global p
    n = take('I')
    raw = rep[p:p + n]
    pad = (4 - n % 4) % 4
    assert len(raw) == n and rep[p + n:p + n + pad] == b'\0' * pad, 'bad block at %d' % p
    p += n + pad
    return raw
def tag():
    global p
    raw = rep[p:p + 4]
    p += 4
    name = raw[::-1].decode('latin-1')  # little-endian value whose high byte is the first letter
    print('tag', name)
def handle(h):
    return '%x' % h

marker, total, command = take('I'), take('I'), take('I')
print('header %08x %s %d' % (marker, 'length-ok' if total == len(rep) else 'length-bad', command))
tag()
print('ver', take('I'), take('I'))
tag()
for _ in range(take('I')):
    idx = take('I')
    name = text()
    raw = block()
    if not raw:
        state = 'empty'
    elif idx in blocks and blocks[idx] == (name, raw):
        state = 'same'
    elif idx in blocks and len(blocks[idx][1]) == len(raw):
        # The words that differ from the package's, as offset:word.
        state = 'differs ' + ' '.join('%d:%08x' % (o, struct.unpack_from('<I', raw, o)[0])
                                      for o in range(0, len(raw) - 3, 4) if raw[o:o + 4] != blocks[idx][1][o:o + 4])
    else:
        state = 'differs'
    print('code', idx, name, state)
tag()
for _ in range(take('I')):
    idx, flags, sprite, mask, depth, parent = take('I'), take('I'), take('i'), take('i'), take('i'), take('i')
    print('obj', idx, flags, sprite, mask, depth, parent, text())
    for t in range(14):
        m = take('I')
        print('evcount', idx, t, m)
        for _ in range(m):
            number, code, h = take('I'), take('I'), take('Q')
            print('ev', idx, t, number, code, handle(h), text())
tag()
for i in range(take('I')):
    code = take('i')
    h = handle(take('Q')) if code >= 0 else '-'
    print('scr', i, code, h, text())
tag()
for _ in range(take('I')):
    print('fn', text())
for _ in range(take('I')):
    print('bv', text())
for _ in range(take('I')):
    print('glob', take('i'), text())
for _ in range(take('I')):
    print('inst', take('i'), text())
for _ in range(take('I')):
    name = text()
    count = take('I')
    print('locs', name, count)
    for _ in range(count):
        print('loc', name, take('i'), text())
print('strtab', take('Q'))
got = [text() for _ in range(take('I'))]
print('strings', 'same' if got == strings else 'differs %d %d' % (len(got), len(strings)))
tag()
for _ in range(take('I')):
    name = text()
    code = take('I')
    where = '%d %s' % (code, handle(take('Q'))) if code != 0xFFFFFFFF else 'none'
    n = take('I')
    print('room', name, where, n)
    for _ in range(n):
        code, h = take('I'), take('Q')
        name = text()
        print('ri', code, handle(h), name, take('I'))
tag()
for _ in range(take('I')):
    name = text()
    m = take('I')
    print('tl', name, m)
    for _ in range(m):
        step, code, h = take('i'), take('I'), take('Q')
        print('mo', step, code, handle(h))
print('rest', len(rep) - p)
)PY";

// The handle of a code entry as the debugger receives it: index + 1 in the
// high word, offset 0.
std::string H(int32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", (unsigned long long)((uint64_t)(index + 1) << 32));
  return text;
}

void Capture(void* context, const uint8_t* bytes, int32_t size) {
  auto* sent = static_cast<std::vector<std::vector<uint8_t>>*>(context);
  sent->emplace_back(bytes, bytes + size);
}

// The parse of a reply, split by what the checks compare.
struct Parsed {
  std::vector<std::string> lines;          // everything but the lists below
  std::set<std::string> code;              // the CODE entries (order is the live list's)
  std::vector<std::string> functions;      // built-in function names
  std::vector<std::string> builtinVars;    // built-in variable names
};

class DebugStructure : public pkgtest::LoaderTest {
 protected:
  void TearDown() override {
    pkgtest::LoaderTest::TearDown();
    if (!folder_.empty()) {
      MM_Free(g_GameFilePath);
      settings_.GamePath(nullptr);
      SaveArea_SetWorkingDirectory(nullptr);
      SaveArea_SetGameDirectory(nullptr);
      PackageReader_Free();
      std::filesystem::remove_all(folder_);
    }
  }

  void LoadSource(const std::string& source) {
    std::vector<uint8_t> bytes = tools::build_package_from_source(source);
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    ASSERT_TRUE(PrepareGame(&error)) << error;
  }

  // The package and a debug-information file beside it, read by the
  // package reader the way a run starts.
  void ReadDebugFileBeside(const std::vector<uint8_t>& debugFile) {
    char pattern[] = "/tmp/debugstruct-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    SaveArea_SetGameDirectory(folder_.c_str());
    Write(folder_ + "/data.win", tools::build_package_from_source(kGameSource));
    Write(folder_ + "/data.kvdebug", debugFile);
    const std::string path = folder_ + "/data.win";
    char* managed = (char*)MM_Alloc(path.size() + 1);
    std::memcpy(managed, path.c_str(), path.size() + 1);
    settings_.GamePath(managed);
    std::string error;
    ASSERT_TRUE(RunnerLoadGame(&error)) << error;
    ASSERT_NE(g_DebugInfoImage, nullptr);
  }

  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }

  // Asks for the structure and parses the one reply sent; its code bytes are
  // compared with `package` (the loaded image when null).
  Parsed Structure(const std::vector<uint8_t>* package = nullptr) {
    if (package == nullptr) package = &image_;
    IBuffer reply(64, BUFFER_GROW, 1);
    std::vector<std::vector<uint8_t>> sent;
    DebugConnection connection;
    connection.reply = &reply;
    connection.send = Capture;
    connection.context = &sent;
    Debug_SendGameStructure(&connection);
    Parsed parsed;
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return parsed;
    std::string input(4, '\0');
    const uint32_t n = (uint32_t)package->size();
    std::memcpy(input.data(), &n, 4);
    input.append(package->begin(), package->end());
    input.append(sent[0].begin(), sent[0].end());
    for (const std::string& line : oracle::Lines(oracle::RunPythonText(kParser, input))) {
      if (line.rfind("code ", 0) == 0) {
        parsed.code.insert(line);
      } else if (line.rfind("fn ", 0) == 0) {
        parsed.functions.push_back(line.substr(3));
      } else if (line.rfind("bv ", 0) == 0) {
        parsed.builtinVars.push_back(line.substr(3));
      } else {
        parsed.lines.push_back(line);
      }
    }
    return parsed;
  }

  std::string folder_;
};

// The 14 event lists of an object: the count of each type, then its events.
std::vector<std::string> EventLines(int32_t object, std::vector<std::pair<int32_t, std::vector<std::string>>> byType) {
  std::vector<std::string> lines;
  for (int32_t t = 0; t < 14; ++t) {
    std::vector<std::string> events;
    for (auto& [type, list] : byType)
      if (type == t) events = list;
    lines.push_back("evcount " + std::to_string(object) + " " + std::to_string(t) + " " +
                    std::to_string(events.size()));
    for (const std::string& e : events) lines.push_back("ev " + std::to_string(object) + " " + std::to_string(t) + " " + e);
  }
  return lines;
}

// Every line of the parse but the code entries and the registries' names,
// for the source above; instanceNames: the creation-code names of the four
// placed instances with creation code, in room order.
std::vector<std::string> ExpectedLines(const std::vector<std::string>& instanceNames) {
  std::vector<std::string> lines = {
      "header 47554244 length-ok 2",
      "tag VER_",
      "ver 4 6",  // 6: this runner's operating-system type, Linux
      "tag CODE",
      "tag OBJ_",
      "obj 0 7 2 4 -5 -1 obj_a",
  };
  auto add = [&lines](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  add(EventLines(0, {{0, {"0 0 " + H(kObjACreate) + " obj_a_create"}},
                     {2, {"3 1 " + H(kObjAStep) + " obj_a_step"}},
                     {3, {"0 1 " + H(kObjAStep) + " obj_a_step", "2 1 " + H(kObjAStep) + " obj_a_step"}}}));
  lines.push_back("obj 1 0 -1 -1 100 0 obj_b");
  // The create event without code is left out; the event naming an entry
  // the package lacks still names its index.
  add(EventLines(1, {{7, {"10 99 " + H(kNoSuchEntry) + " <null>"}}, {8, {"0 2 " + H(kObjBDraw) + " obj_b_draw"}}}));
  add({
      "tag SCRT",
      "scr 0 3 " + H(kScrAdd) + " scr_add",
      "scr 1 -1 - <null>",
      "tag FUNC",
      "glob 0 score",
      "glob 1 <null>",
      "glob 2 lives",
      "inst 100000 hp",
  });
  const char* const codeNames[] = {"obj_a_create",    "obj_a_step", "obj_b_draw", "scr_add_code",
                                   "room_first_create", "inst_one_create", "inst_two_create", "inst_three_create",
                                   "tl_start",        "tl_wave",    "unused_code"};
  for (const char* name : codeNames) {
    const bool withLocal = std::string(name) == "obj_a_step";
    lines.push_back(std::string("locs ") + name + (withLocal ? " 1" : " 0"));
    if (withLocal) lines.push_back("loc obj_a_step 200000 counter");
  }
  add({
      "strtab 1",
  });
  // Every package string, compared text by text with the string chunk.
  lines.push_back("strings same");
  add({
      "tag CCOD",
      "room rm_first 4 " + H(kRoomFirst) + " 2",
      "ri 5 " + H(kInstOne) + " " + instanceNames[0] + " 0",
      "ri 6 " + H(kInstTwo) + " " + instanceNames[1] + " 0",
      "room rm_second none 2",
      "ri 7 " + H(kInstThree) + " " + instanceNames[2] + " 1",
      "ri 5 " + H(kInstOne) + " " + instanceNames[3] + " 0",
      "room <null> none 0",
      "tag TMLN",
      "tl tl_intro 2",
      "mo 0 8 " + H(kTlStart),
      "mo 10 9 " + H(kTlWave),
      "tl <null> 0",
      "rest 0",
  });
  return lines;
}

std::vector<std::string> RegistryFunctionNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) names.push_back(g_BuiltinFunctions[i].name);
  return names;
}

std::vector<std::string> RegistryVariableNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < g_BuiltinVarCount; ++i)
    if (g_BuiltinVars[i].name) names.push_back(g_BuiltinVars[i].name);
  return names;
}

TEST_F(DebugStructure, EverySectionMatchesThePackageItWasBuiltFrom) {
  LoadSource(kGameSource);
  const Parsed parsed = Structure();
  EXPECT_EQ(parsed.lines, ExpectedLines({"<null>", "<null>", "<null>", "<null>"}));
  // Every code entry something runs, with the package's bytes; the unused
  // entry has no live code entry, and the missing one has no bytes.
  std::set<std::string> code;
  const char* const names[] = {"obj_a_create",      "obj_a_step",      "obj_b_draw",       "scr_add_code",
                               "room_first_create", "inst_one_create", "inst_two_create", "inst_three_create",
                               "tl_start",          "tl_wave"};
  for (int32_t i = 0; i < 10; ++i) code.insert("code " + std::to_string(i) + " " + names[i] + " same");
  code.insert("code 99 <null> empty");
  EXPECT_EQ(parsed.code, code);
  // The names of the registries, in registry order.
  EXPECT_EQ(parsed.functions, RegistryFunctionNames());
  EXPECT_GT(parsed.functions.size(), 100u);
  EXPECT_NE(std::find(parsed.functions.begin(), parsed.functions.end(), "show_debug_message"), parsed.functions.end());
  EXPECT_EQ(parsed.builtinVars, RegistryVariableNames());
  EXPECT_NE(std::find(parsed.builtinVars.begin(), parsed.builtinVars.end(), "pkgtest_speed"), parsed.builtinVars.end());
}

TEST_F(DebugStructure, PlacedInstancesAreNamedFromTheDebugInformationFile) {
  // FORM, size, one INST chunk {count 3, record offsets}; a record's first
  // word is the offset of its name. Entry 2's record names offset 0, and the
  // fourth instance written lies past the table: both "<null>".
  const std::string make = R"PY(
import struct, sys
texts = [b'cc_first_one\0', b'cc_first_two\0']
head = 8 + 8 + 4 + 3 * 4
records_at = head
texts_at = records_at + 3 * 4
text_offsets = []
at = texts_at
for t in texts:
    text_offsets.append(at)
    at += len(t)
records = struct.pack('<III', text_offsets[0], text_offsets[1], 0)
inst = struct.pack('<I', 3) + struct.pack('<III', records_at, records_at + 4, records_at + 8) + records + b''.join(texts)
inst += b'\0' * ((4 - len(inst) % 4) % 4)
body = b'INST' + struct.pack('<I', len(inst)) + inst
sys.stdout.write((b'FORM' + struct.pack('<I', len(body)) + body).hex())
)PY";
  const std::string hex = oracle::RunPythonText(make);
  std::vector<uint8_t> debugFile;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) debugFile.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  ASSERT_FALSE(debugFile.empty());
  ReadDebugFileBeside(debugFile);
  ASSERT_EQ(g_DebugInfoINSTCount, 3);
  LoadSource(kGameSource);
  const Parsed parsed = Structure();
  // The instance without creation code in between takes no entry.
  EXPECT_EQ(parsed.lines, ExpectedLines({"cc_first_one", "cc_first_two", "<null>", "<null>"}));
}

TEST_F(DebugStructure, AGameWithNothingInItStillSendsEverySection) {
  // Another game first, reset as a restart resets it: none of its code
  // entries (its events' included) may be left to name its freed package.
  LoadSource(kGameSource);
  harness::ResetRun();
  EXPECT_EQ(g_CCodeList, nullptr);
  EXPECT_EQ(g_CCodeCount, 0);
  pkgtest::RegisterTestBuiltins();
  LoadSource("format 15\n");
  const Parsed parsed = Structure();
  const std::vector<std::string> expected = {
      "header 47554244 length-ok 2", "tag VER_", "ver 4 6", "tag CODE", "tag OBJ_", "tag SCRT", "tag FUNC",
      "strtab 1", "strings same", "tag CCOD", "tag TMLN", "rest 0"};
  EXPECT_EQ(parsed.lines, expected);
  EXPECT_TRUE(parsed.code.empty());
  EXPECT_EQ(parsed.functions, RegistryFunctionNames());
}

TEST_F(DebugStructure, DeletedTimelinesKeepTheirSlotWithNoMoments) {
  LoadSource(kGameSource);
  ASSERT_TRUE(TimeLine_Delete(0));
  const Parsed parsed = Structure();
  const std::vector<std::string> tail(std::find(parsed.lines.begin(), parsed.lines.end(), "tag TMLN"),
                                      parsed.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"tag TMLN", "tl <null> 0", "tl <null> 0", "rest 0"}));
}

// ---- code handles ----

class DebugCodeHandles : public DebugStructure {
 protected:
  // Where the bytecode of code entry `index` lies in the loaded image, read
  // from the package's code record (current layout).
  uint8_t* Block(int32_t index) {
    const uint32_t base = pkgtest::ChunkData(image_, "CODE");
    const uint32_t record = pkgtest::U32(image_, base + 4 + 4 * (uint32_t)index);
    const int32_t rel = (int32_t)pkgtest::U32(image_, record + 12);
    return image_.data() + record + 12 + rel;
  }
};

TEST_F(DebugCodeHandles, OnlyTheStartOfAnInstructionOfALiveEntryIsAWord) {
  LoadSource(kGameSource);
  const uint64_t entry = (uint64_t)(kObjACreate + 1) << 32;
  struct Case {
    const char* what;
    uint64_t handle;
    int32_t offset;  // the word expected, or -1 for none
  } const cases[] = {
      {"first instruction", entry + 0, 0},
      {"instruction after a two-word one", entry + 8, 8},
      {"last instruction", entry + 20, 20},
      {"operand of a two-word instruction", entry + 4, -1},
      {"operand of the reference pop", entry + 16, -1},
      {"unaligned", entry + 2, -1},
      {"just past the end", entry + 24, -1},
      {"far past the end", entry + 0xFFFFFFF0u, -1},
      {"entry no code entry was made for", ((uint64_t)(kUnused + 1) << 32), -1},
      {"index past the package", ((uint64_t)(kNoSuchEntry + 1) << 32), -1},
      {"highest index", 0xFFFFFFFF00000000ull, -1},
      {"handle 0", 0, -1},
      {"offset without an entry", 8, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* word = Debug_CodeWordFromHandle(c.handle);
    if (c.offset < 0) {
      EXPECT_EQ(word, nullptr);
    } else {
      EXPECT_EQ(word, Block(kObjACreate) + c.offset);
    }
  }
  EXPECT_EQ(Debug_CodeHandle(kObjACreate), entry);
  EXPECT_EQ(Debug_CodeWordFromHandle(Debug_CodeHandle(kTlWave)), Block(kTlWave));
}

TEST_F(DebugCodeHandles, ABreakpointWordDoesNotMoveTheInstructionStarts) {
  LoadSource(kGameSource);
  const uint64_t entry = (uint64_t)(kObjACreate + 1) << 32;
  // The break word has no operand: read as it stands, the operand at 4
  // would pass for an instruction.
  const std::vector<uint8_t> unpatched = image_;
  VM_AddBreakpoint(Block(kObjACreate));
  VM_PatchBreakpoints();
  EXPECT_EQ(Debug_CodeWordFromHandle(entry + 4), nullptr);
  EXPECT_EQ(Debug_CodeWordFromHandle(entry + 8), Block(kObjACreate) + 8);
  EXPECT_EQ(Debug_CodeWordFromHandle(entry + 0), Block(kObjACreate));
  // The structure shows the code as it is in memory: with the break word
  // (compared with the loaded image as it was before the patch).
  const Parsed parsed = Structure(&unpatched);
  EXPECT_EQ(parsed.code.count("code 0 obj_a_create differs 0:ffff0000"), 1u) << ::testing::PrintToString(parsed.code);
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
}

}  // namespace
