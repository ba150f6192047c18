// The debugger's control at function level: stepping and breakpoints over
// packages with debug information written by the package tools, the pause
// loop (which waits instead of spinning), picking instances with the mouse,
// the breakpoint command, watches and their fix-ups, and the keep-alive
// around a modal dialog. The debugger is served through the poll seam, which
// stands for the link: each pass of the pause loop calls it once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assembler.h"
#include "core/buffer.h"
#include "game/instance.h"
#include "game/instance_variables.h"
#include "package_writer.h"
#include "profiler_session.h"
#include "platform/dialog_keep_alive.h"
#include "platform/dialog_window.h"
#include "platform/event_pump.h"
#include "runner/debugger/debug_control.h"
#include "runner/debugger/debug_link.h"
#include "script/debug_wire.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_diagnostics.h"
#include "script/interpreter/vm_format.h"
#include "script/interpreter/vm_handlers.h"
#include "script/kv_object.h"
#include "script_fixture.h"
#include "step_world.h"
#include "string_console.h"
#include "x_server.h"

namespace {

using scripttest::Log;
using scripttest::Num;
using scripttest::WithProbes;

// ---- request bytes ----

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Bytes& U64(uint64_t v) {
    U32((uint32_t)v);
    return U32((uint32_t)(v >> 32));
  }
  // A text as the wire sends it: length + 1, the bytes, a zero.
  Bytes& Str(const std::string& s) {
    U32((uint32_t)s.size() + 1);
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& raw) {
    b.insert(b.end(), raw.begin(), raw.end());
    return *this;
  }
  DebugReader Reader() const { return DebugReader(b.data(), (int32_t)b.size()); }
};

// ---- the debug-information file read the way the loader keeps it ----

// The offset table of a chunk of the debug file (its count word first).
const uint32_t* DebugTable(const std::vector<uint8_t>& file, const char* tag, int32_t* count) {
  for (size_t pos = 8; pos + 8 <= file.size();) {
    uint32_t size;
    std::memcpy(&size, &file[pos + 4], 4);
    if (std::memcmp(&file[pos], tag, 4) == 0) {
      std::memcpy(count, &file[pos + 8], 4);
      return reinterpret_cast<const uint32_t*>(&file[pos + 12]);
    }
    pos += 8 + size;
  }
  *count = 0;
  return nullptr;
}

// The debug file of a builder, installed for the code entries made from now on.
struct InstalledDebugInfo {
  std::vector<uint8_t> file;
  std::optional<harness::DebugInfo> info;
  explicit InstalledDebugInfo(const tools::GamePackageBuilder& b) : file(b.build_debug_info()) {
    int32_t scptCount = 0, dbgiCount = 0;
    const uint32_t* scpt = DebugTable(file, "SCPT", &scptCount);
    const uint32_t* dbgi = DebugTable(file, "DBGI", &dbgiCount);
    info.emplace(file.data(), file.size(), scpt, scptCount, dbgi, dbgiCount);
  }
};

// ---- the debugger's side, through the seams ----

// Where the running code stands: "<code name>:<source line>".
std::string Where() {
  CVMExec* exec = g_CurrentVMExec;
  if (exec == nullptr) return "<none>";
  const int32_t* pair = VM_FindLineEntry(exec->lines, exec->current + 4);
  return std::string(exec->name ? exec->name : "?") + ":" + std::to_string(VM_GetSourceLine(pair, exec->source, nullptr));
}

// Handles the test hands out for code words.
std::vector<std::pair<uint64_t, uint8_t*>>& Handles() {
  static std::vector<std::pair<uint64_t, uint8_t*>> handles;
  return handles;
}
uint8_t* ResolveHandle(uint64_t handle) {
  for (const auto& [h, word] : Handles())
    if (h == handle) return word;
  return nullptr;
}

// A handle for a word, as the structure reply would hand it out.
uint64_t HandleFor(uint8_t* word) {
  const uint64_t h = ((uint64_t)(Handles().size() + 1) << 32) | 0x40u;
  Handles().push_back({h, word});
  return h;
}

// What the pause loop did: each stop's place, and what the debugger answers
// at each stop (a step mode, or -1 to resume; resume when none is left).
struct PauseScript {
  std::vector<std::string> stops;
  std::vector<int32_t> answers;
  std::function<void()> atStop;  // runs first at every stop
  harness::RunSettings* settings = nullptr;
  int passes = 0;
};
PauseScript* s_script = nullptr;

void OnPoll() {
  if (s_script == nullptr || !g_GamePaused) return;
  PauseScript& s = *s_script;
  ++s.passes;
  s.stops.push_back(Where());
  if (s.atStop) s.atStop();
  const bool more = !s.answers.empty() && s.stops.size() < 32;
  const int32_t answer = more ? s.answers.front() : -1;
  if (more) s.answers.erase(s.answers.begin());
  if (answer >= 0) {
    Debug_SetStep(answer);
  } else {
    s.settings->GamePaused(false);
  }
}

// Bytes of a code record call: record(n), result dropped.
std::string Record(int n) {
  return "    push.i.e " + std::to_string(n) + "\n    conv.i.v\n    call.i {record}, 1\n    popz.v\n";
}

// The record probe's first arguments, in call order.
std::vector<double> Recorded() {
  std::vector<double> out;
  for (const scripttest::Seen& s : Log())
    if (!s.args.empty()) out.push_back(Num(s.args[0]));
  return out;
}

// A package whose code carries line marks: the script scr (script 0) and
// the entry ev that calls it on its line 2.
const char kScript[] =
    ".line 1\n"
    "RECORD11\n"
    ".line 2\n"
    "l2:\n"
    "RECORD12\n"
    ".line 3\n"
    "    push.i.e 13\n    conv.i.v\n    ret.v\n";
const char kEvent[] =
    ".line 1\n"
    "RECORD1\n"
    ".line 2\n"
    "    call.i #100000, 0\n    popz.v\n"
    ".line 3\n"
    "l3:\n"
    "RECORD3\n"
    ".line 4\n"
    "RECORD4\n"
    "    exit.i\n";

std::string Expand(std::string text) {
  for (int n : {11, 12, 1, 3, 4}) {
    const std::string key = "RECORD" + std::to_string(n) + "\n";
    const size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), Record(n));
  }
  return WithProbes(text);
}

class DebugControlTest : public scripttest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    settings_.Collector(false);
    Debug_InstallHooks();
    previousPoll_ = Debug_SetPollHook(OnPoll);
    previousResolver_ = Debug_SetCodeWordResolver(ResolveHandle);
    Handles().clear();
    script_.settings = &settings_;
    s_script = &script_;
    settings_.DebugServer(reinterpret_cast<void*>(1)).GamePaused(false);
    debugger_.Step(-1).BreakPending(false);
  }
  void TearDown() override {
    Debug_ClearBreakpoints();
    s_script = nullptr;
    Debug_SetPollHook(previousPoll_);
    Debug_SetCodeWordResolver(previousResolver_);
    package_.reset();
    debugInfo_.reset();
    // The variable names the package filed go with it.
    harness::ResetRun();
    PackageTest::TearDown();
  }

  // Builds and installs the package: the debug information first (the code
  // entries read it as they are made), then the code and the script.
  void Load(tools::GamePackageBuilder& b) {
    debugInfo_.emplace(b);
    package_.emplace(b);
    ASSERT_TRUE(package_->loaded);
    ASSERT_TRUE(Script_Prepare());
  }
  void LoadStepPackage() {
    b_.add_code("scr", Expand(kScript));
    b_.add_script("scr", "scr");
    b_.add_code("ev", Expand(kEvent));
    b_.add_code("plain", Expand("RECORD1\n    exit.i\n"));
    Load(b_);
  }
  // The code word at the label of an entry's block.
  uint8_t* WordAt(const std::string& entry, const char* text, const char* label) {
    const uint32_t at = tools::assemble(Expand(text)).labels.at(label);
    // Every code entry of the package runs the same bytes in its image.
    CCode code(b_.code_entry_index(entry), 0);
    return code.code != nullptr ? code.code->code + at : nullptr;
  }

  tools::GamePackageBuilder b_{15};
  std::optional<InstalledDebugInfo> debugInfo_;
  std::optional<scripttest::InstalledPackage> package_;
  harness::FakeDebugger debugger_;
  PauseScript script_;
  DebugPollFn previousPoll_ = nullptr;
  DebugCodeWordFn previousResolver_ = nullptr;
};

// ---- stepping ----

struct StepCase {
  const char* name;
  std::vector<int32_t> answers;     // at each stop: a step mode, -1 resume
  std::vector<std::string> stops;   // where the code stopped
};

class StepModes : public DebugControlTest, public testing::WithParamInterface<StepCase> {};

// Every case starts with a step asked while no code runs: it stops at the
// first line of ev. ev's line 2 calls the script.
TEST_P(StepModes, StopWhereTheStepRuleSays) {
  const StepCase& c = GetParam();
  LoadStepPackage();
  script_.answers = c.answers;
  Debug_SetStep(1);
  EXPECT_EQ(g_GamePaused, 0);
  RValue result = RunEntry(b_, "ev");
  EXPECT_EQ(script_.stops, c.stops);
  // Every instruction ran once, stops or not.
  EXPECT_EQ(Recorded(), (std::vector<double>{1, 11, 12, 3, 4}));
  EXPECT_TRUE(errors.empty()) << Errs();
  RValue_Free(&result);
}

INSTANTIATE_TEST_SUITE_P(
    Debugger, StepModes,
    testing::Values(
        // Over the line that calls the script: never inside it.
        StepCase{"over", {1, 1, 1}, {"ev:1", "ev:2", "ev:3", "ev:4"}},
        // Mode 0 on the calling line: the script's first line.
        StepCase{"into", {1, 0}, {"ev:1", "ev:2", "scr:1"}},
        // Mode 2 inside the script: the caller's next line, never the
        // script's own later lines; then over to line 4.
        StepCase{"out", {1, 0, 2, 1}, {"ev:1", "ev:2", "scr:1", "ev:3", "ev:4"}},
        // Mode 0 from the script's first line goes on line by line inside it.
        StepCase{"next", {1, 0, 0, 0}, {"ev:1", "ev:2", "scr:1", "scr:2", "scr:3"}}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A step asked while no code runs passes over code without debug
// information and stops at the first line of the next code that has it.
TEST_F(DebugControlTest, StepWithoutRunningCodeStopsAtTheFirstLineWithDebugInformation) {
  LoadStepPackage();
  Debug_SetStep(1);
  EXPECT_EQ(g_StepLine, -1);
  EXPECT_EQ(g_StepCode, nullptr);
  RValue plain = RunEntry(b_, "plain");
  EXPECT_TRUE(script_.stops.empty());
  RValue ev = RunEntry(b_, "ev");
  ASSERT_FALSE(script_.stops.empty());
  EXPECT_EQ(script_.stops.front(), "ev:1");
  RValue_Free(&plain);
  RValue_Free(&ev);
}

// ---- breakpoints ----

TEST_F(DebugControlTest, BreakpointsInTheCallerAndTheScriptStopThereAndTheirInstructionsRunOnce) {
  LoadStepPackage();
  uint8_t* inScript = WordAt("scr", kScript, "l2");
  uint8_t* inEvent = WordAt("ev", kEvent, "l3");
  ASSERT_NE(inScript, nullptr);
  ASSERT_NE(inEvent, nullptr);
  const uint32_t scriptWord = VM_ReadWord(inScript), eventWord = VM_ReadWord(inEvent);
  Bytes request;
  request.U32(2).U64(HandleFor(inScript)).U32(1).U64(HandleFor(inEvent)).U32(1);
  DebugReader reader = request.Reader();
  ASSERT_TRUE(Debug_SetBreakpoints(reader));
  // As the tick leaves them: the break words in the code.
  VM_PatchBreakpoints();
  EXPECT_EQ(VM_ReadWord(inScript), VM_BREAKPOINT_WORD);

  std::vector<uint32_t> seenWords;
  script_.atStop = [&] {
    // While paused the code holds its own words.
    seenWords.push_back(VM_ReadWord(inScript));
    seenWords.push_back(VM_ReadWord(inEvent));
  };
  RValue result = RunEntry(b_, "ev");
  EXPECT_EQ(script_.stops, (std::vector<std::string>{"scr:2", "ev:3"}));
  EXPECT_EQ(seenWords, (std::vector<uint32_t>{scriptWord, eventWord, scriptWord, eventWord}));
  EXPECT_EQ(Recorded(), (std::vector<double>{1, 11, 12, 3, 4}));
  // Armed again after each stop.
  EXPECT_EQ(VM_ReadWord(inScript), VM_BREAKPOINT_WORD);
  EXPECT_EQ(VM_ReadWord(inEvent), VM_BREAKPOINT_WORD);
  Debug_ClearBreakpoints();
  EXPECT_EQ(VM_ReadWord(inScript), scriptWord);
  EXPECT_EQ(VM_ReadWord(inEvent), eventWord);
  EXPECT_EQ(VM_GetBreakpoint(0).address, nullptr);
  EXPECT_TRUE(errors.empty()) << Errs();
  RValue_Free(&result);
}

// A request that cannot be read whole fails with none of its entries
// applied; an entry whose handle names no instruction word (a stale one) is
// dropped with a line on the debug console and the others are applied.
TEST_F(DebugControlTest, AStaleBreakpointHandleIsDroppedAloneAndACutRequestWhole) {
  LoadStepPackage();
  static testsupport::StringConsole console;  // outlives the settings that name it
  settings_.DebugConsole(&console);
  uint8_t* word = WordAt("scr", kScript, "l2");
  const uint32_t real = VM_ReadWord(word);
  const uint64_t good = HandleFor(word);
  struct Case {
    const char* name;
    Bytes request;
    bool read;    // the request could be read whole
    bool set;     // the good entry took effect
    bool logged;  // a line on the debug console
  };
  std::vector<Case> cases;
  cases.push_back({"unknown handle after a good one",
                   Bytes().U32(2).U64(good).U32(1).U64(0xDEAD00000000ull).U32(1), true, true, true});
  cases.push_back({"a handle past the code's end before a good one",
                   Bytes().U32(2).U64(good + 0x100000).U32(1).U64(good).U32(1), true, true, true});
  cases.push_back({"count beyond the packet", Bytes().U32(3).U64(good).U32(1), false, false, false});
  cases.push_back({"truncated entry", Bytes().U32(1).U64(good), false, false, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.text.clear();
    DebugReader reader = c.request.Reader();
    EXPECT_EQ(Debug_SetBreakpoints(reader), c.read);
    EXPECT_EQ(VM_GetBreakpoint(0).address, c.set ? word : nullptr);
    for (int32_t i = 1; i < VM_BREAKPOINT_SLOTS; ++i) EXPECT_EQ(VM_GetBreakpoint(i).address, nullptr);
    VM_PatchBreakpoints();
    EXPECT_EQ(VM_ReadWord(word), c.set ? VM_BREAKPOINT_WORD : real);
    EXPECT_EQ(console.text.find("names no instruction: dropped") != std::string::npos, c.logged) << console.text;
    Debug_ClearBreakpoints();
    EXPECT_EQ(VM_ReadWord(word), real);
  }
}

// Removing a breakpoint, or clearing them all, while the break words are in
// the code (a request served from a dialog or a run-time error's wait)
// puts the saved words back before the slots go.
TEST_F(DebugControlTest, SlotsAreFreedOnlyWithTheirWordsBackInTheCode) {
  LoadStepPackage();
  uint8_t* a = WordAt("scr", kScript, "l2");
  uint8_t* b = WordAt("ev", kEvent, "l3");
  const uint32_t realA = VM_ReadWord(a), realB = VM_ReadWord(b);
  const uint64_t ha = HandleFor(a), hb = HandleFor(b);
  Bytes set;
  set.U32(2).U64(ha).U32(1).U64(hb).U32(1);
  DebugReader setReader = set.Reader();
  ASSERT_TRUE(Debug_SetBreakpoints(setReader));
  VM_PatchBreakpoints();
  Bytes remove;
  remove.U32(1).U64(ha).U32(0);
  DebugReader removeReader = remove.Reader();
  ASSERT_TRUE(Debug_SetBreakpoints(removeReader));
  EXPECT_EQ(VM_ReadWord(a), realA);
  EXPECT_EQ(VM_ReadWord(b), VM_BREAKPOINT_WORD);
  VM_PatchBreakpoints();
  EXPECT_EQ(VM_ReadWord(a), realA);
  Debug_ClearBreakpoints();
  EXPECT_EQ(VM_ReadWord(b), realB);
  VM_PatchBreakpoints();
  EXPECT_EQ(VM_ReadWord(b), realB);
}


// ---- watches ----

// One watch record: the code, its variable and function fix-ups (name and
// offsets), its strings and the offsets that push them.
struct WatchSpec {
  std::vector<uint8_t> code;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> variables;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> functions;
  std::vector<std::string> strings;
  std::vector<uint32_t> uses;
};

Bytes& PutWatch(Bytes& out, uint32_t id, const WatchSpec& w) {
  out.U32(id).Str("w").U32((uint32_t)w.code.size()).Raw(w.code);
  for (const auto* list : {&w.variables, &w.functions}) {
    out.U32((uint32_t)list->size());
    for (const auto& [name, offsets] : *list) {
      out.Str(name).U32((uint32_t)offsets.size());
      for (uint32_t o : offsets) out.U32(o);
    }
  }
  out.U32((uint32_t)w.strings.size());
  for (const std::string& s : w.strings) out.Str(s);
  out.U32((uint32_t)w.uses.size());
  for (uint32_t o : w.uses) out.U32(o);
  return out;
}

// A watch assembled from text: every chained variable reference gets a
// fix-up at the offset the assembler gives it.
WatchSpec Assembled(const std::string& text) {
  tools::AssembledCode code = tools::assemble(WithProbes(text));
  WatchSpec w;
  w.code = code.bytes;
  for (const tools::CodeReference& r : code.references) {
    if (r.kind == tools::CodeReference::Kind::Variable && r.scope == tools::VarScope::Local) continue;
    auto& list = r.kind == tools::CodeReference::Kind::Variable ? w.variables : w.functions;
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == r.name; });
    if (found == list.end()) {
      list.push_back({r.name, {r.offset}});
    } else {
      found->second.push_back(r.offset);
    }
  }
  return w;
}

// The value of one watch ("<text>" for a text, the number otherwise; "?"
// when the record could not be read).
std::string Evaluate(const WatchSpec& w) {
  Bytes request;
  PutWatch(request, 7, w);
  DebugReader reader = request.Reader();
  uint32_t id = 0;
  RValue value = RValue_MakeUnset();
  if (!Debug_ReadAndEvaluateWatch(reader, &id, &value)) return "?";
  std::string text;
  if (value.Kind() == KIND_STRING) {
    text = "<" + std::string(value.str && value.str->text ? value.str->text : "") + ">";
  } else if (value.Kind() == KIND_UNSET) {
    text = "unset";
  } else {
    char number[64];
    std::snprintf(number, sizeof number, "%g", Num(value));
    text = number;
  }
  RValue_Free(&value);
  return id == 7 ? text : "id " + std::to_string(id);
}

const char kUnable[] = "<Unable to evaluate>";

class WatchTest : public DebugControlTest {
 protected:
  void SetUp() override {
    DebugControlTest::SetUp();
    // The built-in variables of instances (x, y, id ...).
    if (Variable_FindBuiltIn("x") < 0) Variable_RegisterInstanceVars();
    global_.emplace(KvObjectBase_Alloc(4, KIND_UNSET, false), false);
    g_GlobalObject->outerScope = nullptr;
  }
  void TearDown() override {
    delete self_;
    self_ = nullptr;
    KvObjectBase* global = g_GlobalObject;
    global_.reset();
    KvObjectBase_Free(global);
    DebugControlTest::TearDown();
  }
  // A package whose code sets a local, two globals (the first global among
  // them) and an instance variable, then reaches a breakpoint on line 2.
  void LoadWatchPackage() {
    b_.declare_variable("g_first", tools::VarScope::Global, 0);
    b_.declare_variable("g_second", tools::VarScope::Global, 1);
    b_.declare_variable("hp", tools::VarScope::Instance, 0);
    b_.add_code("ev", Expand(kWatched));
    Load(b_);
    auto [vari, size] = package_->Chunk("VARI");
    ASSERT_GT(size, 0u);
    std::string why;
    ASSERT_TRUE(Variable_LoadChunk(&package_->image()[vari], size,
                                   PackageImage{package_->image().data(), package_->image().size(), 15}, &why))
        << why;
    counts_.Instances(4).Locals(4);
    self_ = new CInstance(30.0f, 40.0f, 100001, 0, false);
  }
  // Runs ev with self_ to its breakpoint; `atStop` runs there.
  void RunToBreakpoint(std::function<void()> atStop) {
    uint8_t* word = WordAt("ev", kWatched, "w");
    ASSERT_NE(word, nullptr);
    Bytes set;
    set.U32(1).U64(HandleFor(word)).U32(1);
    DebugReader reader = set.Reader();
    ASSERT_TRUE(Debug_SetBreakpoints(reader));
    VM_PatchBreakpoints();
    script_.atStop = std::move(atStop);
    RValue result = RunEntry(b_, "ev", self_, self_);
    RValue_Free(&result);
    EXPECT_EQ(script_.stops, (std::vector<std::string>{"ev:2"}));
  }

  static constexpr char kWatched[] =
      ".local t 1\n"
      ".line 1\n"
      "    push.i.e 42\n    conv.i.v\n    pop.v.v local.t\n"
      "    push.i.e 5\n    conv.i.v\n    pop.v.v global.g_first\n"
      "    push.i.e 6\n    conv.i.v\n    pop.v.v global.g_second\n"
      "    push.i.e 12\n    conv.i.v\n    pop.v.v self.hp\n"
      ".line 2\n"
      "w:\n"
      "RECORD1\n"
      "    exit.i\n";

  std::optional<harness::GlobalObject> global_;
  harness::VariableCounts counts_;
  CInstance* self_ = nullptr;
};

// Watches evaluated while the code stands at the breakpoint read its frame:
// its local, the globals (the first global too), its instance variable and a
// built-in variable of self, each named through a fix-up.
TEST_F(WatchTest, AWatchAtABreakpointReadsThePausedFrame) {
  LoadWatchPackage();
  struct Case {
    const char* what;
    std::string text;
    std::string value;
  };
  const std::vector<Case> cases = {
      // A local's reference carries its id already (slot 1 + 100000).
      {"local", "    push.v local.#100001\n", "42"},
      {"first global", "    push.v self.g_first\n", "5"},
      {"second global", "    push.v self.g_second\n", "6"},
      {"instance variable", "    push.v self.hp\n", "12"},
      {"built-in variable", "    push.v self.x\n    push.v self.y\n    add.v.v\n", "70"},
      {"function", "    push.i.e 2\n    conv.i.v\n    push.v self.hp\n    call.i probe_sum, 2\n", "14"},
      {"string constant", "    push.ds 0\n    conv.s.v\n", "<a text>"},
      {"unknown variable", "    push.v self.nowhere\n", kUnable},
      {"unknown function", "    call.i no_such_function, 0\n", kUnable},
      {"unverifiable code", "    push.v self.hp\n    popz.i\n    push.v self.hp\n", kUnable},
      {"string past the table", "    push.ds 3\n    conv.s.v\n", kUnable},
  };
  std::vector<std::string> seen;
  RunToBreakpoint([&] {
    for (const Case& c : cases) {
      WatchSpec w = Assembled(c.text);
      if (c.text.find("push.ds") != std::string::npos) w.strings = {"a text"};
      seen.push_back(Evaluate(w));
    }
  });
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(seen[i], cases[i].value) << cases[i].what;
  EXPECT_EQ(Recorded(), (std::vector<double>{1}));
}

// With no code running a watch runs on a spare instance at 0, 0 with fresh
// locals; the game's instances are untouched.
TEST_F(WatchTest, WithoutRunningCodeAWatchRunsOnASpareInstance) {
  LoadWatchPackage();
  ASSERT_EQ(g_CurrentVMExec, nullptr);
  EXPECT_EQ(Evaluate(Assembled("    push.v self.x\n    push.i.e 7\n    conv.i.v\n    add.v.v\n")), "7");
  EXPECT_EQ(Evaluate(Assembled("    push.v self.id\n")), "0");
  EXPECT_EQ(Evaluate(Assembled("    push.i.e 5\n    conv.i.v\n    pop.v.v self.x\n    push.v self.x\n")), "5");
  EXPECT_EQ(self_->i_x, 30.0f);
}

// A watch's code that loops forever is ended after a bound on its branches
// and answers as a watch that cannot be evaluated; the game's code paused at
// the breakpoint runs on, and a loop of a few thousand rounds still answers.
TEST_F(WatchTest, AWatchThatLoopsForeverIsEndedAndTheGameGoesOn) {
  LoadWatchPackage();
  const WatchSpec forever = Assembled("top:\n    b top\n");
  const WatchSpec nested = Assembled("    push.i.e 1\n    conv.i.v\nouter:\n    b outer\n");
  const WatchSpec counted = Assembled(
      "    push.i.e 0\n    conv.i.v\n    pop.v.v local.#100003\n"
      "top:\n    push.v local.#100003\n    push.i 5000\n    set.i.v lt\n    bf done\n"
      "    push.v local.#100003\n    push.i.e 1\n    add.i.v\n    pop.v.v local.#100003\n    b top\n"
      "done:\n    push.v local.#100003\n");
  std::vector<std::string> seen;
  RunToBreakpoint([&] {
    seen.push_back(Evaluate(forever));
    seen.push_back(Evaluate(nested));
    seen.push_back(Evaluate(counted));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{kUnable, kUnable, "5000"}));
  // The paused code went on to its end after the watches.
  EXPECT_EQ(Recorded(), (std::vector<double>{1}));
  EXPECT_FALSE(g_VMRunState.branchBounded);
  // With no code running.
  EXPECT_EQ(Evaluate(forever), kUnable);
  EXPECT_EQ(Evaluate(counted), "5000");
}

// A watch whose loop is slow ends by the clock long before its branches
// run out: here every read of the clock moves it on 50 ms, so an endless
// loop is ended after about twenty checks (one each 4,096 branches), while
// a loop that ends by itself well within the second still answers.
TEST_F(WatchTest, AWatchThatLoopsSlowlyIsEndedByTheClock) {
  LoadWatchPackage();
  harness::ProfilerSession clock;
  clock.SetReadCost(50000);
  const WatchSpec forever = Assembled("top:\n    b top\n");
  const WatchSpec counted = Assembled(
      "    push.i.e 0\n    conv.i.v\n    pop.v.v local.#100003\n"
      "top:\n    push.v local.#100003\n    push.i 5000\n    set.i.v lt\n    bf done\n"
      "    push.v local.#100003\n    push.i.e 1\n    add.i.v\n    pop.v.v local.#100003\n    b top\n"
      "done:\n    push.v local.#100003\n");
  const uint32_t before = g_VMRunState.branchCount;
  EXPECT_EQ(Evaluate(forever), kUnable);
  const uint32_t taken = g_VMRunState.branchCount - before;
  EXPECT_LT(taken, 100u * 4096u);
  EXPECT_GE(taken, 10u * 4096u);
  EXPECT_EQ(Evaluate(counted), "5000");
  EXPECT_FALSE(g_VMRunState.branchBounded);
}

// Offsets and counts the request gives are checked against the code and the
// packet: a hostile fix-up refuses the watch and nothing of it runs; a count
// or length beyond the packet fails the record.
TEST_F(WatchTest, HostileFixUpsAreRefusedBeforeAnythingRuns) {
  LoadWatchPackage();
  const std::string recordThenHp = "    push.i.e 9\n    conv.i.v\n    call.i {record}, 1\n    popz.v\n    push.v self.hp\n";
  const WatchSpec base = Assembled(recordThenHp);
  ASSERT_EQ(base.variables.size(), 1u);
  const uint32_t L = (uint32_t)base.code.size();
  const uint32_t hpAt = base.variables[0].second[0];
  struct Case {
    const char* what;
    std::function<void(WatchSpec&)> change;
  };
  const std::vector<Case> cases = {
      {"variable offset not aligned", [&](WatchSpec& w) { w.variables[0].second = {hpAt + 2}; }},
      {"variable operand past the end", [&](WatchSpec& w) { w.variables[0].second = {L - 4}; }},
      {"variable offset wrapping", [&](WatchSpec& w) { w.variables[0].second = {0xFFFFFFFCu}; }},
      {"function offset past the end", [&](WatchSpec& w) { w.functions = {{"probe_sum", {L}}}; }},
      {"string use at the start", [&](WatchSpec& w) { w.strings = {"s"}, w.uses = {0}; }},
      {"string use past the end", [&](WatchSpec& w) { w.strings = {"s"}, w.uses = {L}; }},
      {"string use not aligned", [&](WatchSpec& w) { w.strings = {"s"}, w.uses = {6}; }},
  };
  std::vector<std::string> seen;
  RunToBreakpoint([&] {
    EXPECT_EQ(Evaluate(base), "12");
    for (const Case& c : cases) {
      WatchSpec w = base;
      c.change(w);
      seen.push_back(Evaluate(w));
    }
  });
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(seen[i], kUnable) << cases[i].what;
  // The breakpoint's line ran once; of the watches only the intact one
  // recorded its 9.
  EXPECT_EQ(Recorded(), (std::vector<double>{9, 1}));

  // Counts and lengths beyond the packet.
  Bytes longCode;
  longCode.U32(1).Str("w").U32(4096).U32(0);
  Bytes manyOffsets;
  manyOffsets.U32(1).Str("w").U32(L).Raw(base.code).U32(1).Str("hp").U32(1000000).U32(hpAt);
  for (Bytes* b : {&longCode, &manyOffsets}) {
    DebugReader reader = b->Reader();
    uint32_t id = 0;
    RValue value = RValue_MakeUnset();
    EXPECT_FALSE(Debug_ReadAndEvaluateWatch(reader, &id, &value));
    RValue_Free(&value);
  }
}


// The sub-command answers the count, then each watch's id before its value;
// a record that cannot be read whole fails the whole sub-command.
TEST_F(WatchTest, TheSubCommandAnswersEachWatchOrFailsWhole) {
  LoadWatchPackage();
  const WatchSpec seven = Assembled("    push.i.e 7\n    conv.i.v\n");
  Bytes two;
  two.U32(2);
  PutWatch(two, 31, seven);
  PutWatch(two, 32, seven);
  IBuffer reply(64, BUFFER_GROW, 1);
  DebugWriter writer(&reply);
  DebugReader reader = two.Reader();
  ASSERT_TRUE(DebugSub_Watches(reader, writer));
  ASSERT_GE(writer.Position(), 8);
  uint32_t words[2];
  std::memcpy(words, reply.GetData(), 8);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 31u);

  Bytes truncated = two;
  truncated.b.resize(truncated.b.size() - 2);
  Bytes tooMany;
  tooMany.U32(1000);
  PutWatch(tooMany, 31, seven);
  for (Bytes* request : {&truncated, &tooMany}) {
    IBuffer out(64, BUFFER_GROW, 1);
    DebugWriter w(&out);
    DebugReader r = request->Reader();
    EXPECT_FALSE(DebugSub_Watches(r, w));
  }
}

// ---- the keep-alive around a modal dialog ----

struct KeepAliveSeen {
  int polls = 0;
  bool closed = false;
  std::vector<uint32_t> wordsWhileServing;
  uint8_t* word = nullptr;
  uint8_t* added = nullptr;
  uint64_t addedHandle = 0;
  bool requestServed = false;
};
KeepAliveSeen* s_keepAlive = nullptr;

// The link's poll while the dialog is open: it sees the code's own words,
// serves a breakpoint request, then answers the dialog.
void KeepAlivePoll() {
  KeepAliveSeen& k = *s_keepAlive;
  ++k.polls;
  k.wordsWhileServing.push_back(VM_ReadWord(k.word));
  if (!k.requestServed) {
    Bytes request;
    request.U32(1).U64(k.addedHandle).U32(1);
    DebugReader reader = request.Reader();
    k.requestServed = Debug_SetBreakpoints(reader);
  }
  if (!k.closed) k.closed = DialogWindow_PushInput(true, {DialogInput::Key, DialogKey::Enter, "", 0, 0});
}

TEST_F(DebugControlTest, TheModalDialogsLoopServesTheDebuggerWithTheWordsRestored) {
  harness::XServer x;
  if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  if (DialogWindow_FontPath().empty()) GTEST_SKIP() << "no sans-serif font is installed";
  EventPump_Init(true);
  LoadStepPackage();
  KeepAliveSeen seen;
  seen.word = WordAt("scr", kScript, "l2");
  seen.added = WordAt("ev", kEvent, "l3");
  const uint32_t real = VM_ReadWord(seen.word), realAdded = VM_ReadWord(seen.added);
  Bytes set;
  set.U32(1).U64(HandleFor(seen.word)).U32(1);
  DebugReader reader = set.Reader();
  ASSERT_TRUE(Debug_SetBreakpoints(reader));
  VM_PatchBreakpoints();
  seen.addedHandle = HandleFor(seen.added);
  s_keepAlive = &seen;
  Debug_SetPollHook(KeepAlivePoll);

  DialogContent content;
  content.form = DialogForm::Message;
  content.message = "held";
  DialogResult result;
  const bool shown = DialogWindow_RunModal(content, &result);
  s_keepAlive = nullptr;
  DialogWindow_End();
  EventPump_Shutdown();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(seen.closed);
  ASSERT_GE(seen.polls, 1);
  EXPECT_TRUE(seen.requestServed);
  for (uint32_t w : seen.wordsWhileServing) EXPECT_EQ(w, real);
  // Both breakpoints, the one added from the dialog too, are armed again
  // and hold the real words.
  EXPECT_EQ(VM_ReadWord(seen.word), VM_BREAKPOINT_WORD);
  EXPECT_EQ(VM_ReadWord(seen.added), VM_BREAKPOINT_WORD);
  Debug_ClearBreakpoints();
  EXPECT_EQ(VM_ReadWord(seen.word), real);
  EXPECT_EQ(VM_ReadWord(seen.added), realAdded);
}

// A desktop message box blocks without a loop of ours: a thread serves the
// passes meanwhile and is joined before the call returns.
TEST(DialogKeepAlive, AScopeWithAThreadRunsPassesUntilItEnds) {
  static std::atomic<int> passes{0}, begins{0}, ends{0};
  passes = begins = ends = 0;
  const DialogKeepAliveHooks previous =
      Dialog_SetKeepAliveHooks({[] { ++begins; }, [] { ++passes; }, [] { ++ends; }});
  {
    DialogKeepAliveScope scope(true);
    for (int i = 0; i < 200 && passes < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 0);
  }
  const int after = passes;
  EXPECT_GE(after, 3);
  EXPECT_EQ(ends, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(passes, after);  // joined: no pass after the scope
  Dialog_SetKeepAliveHooks(previous);
}

// ---- the tick ----

struct TickSeen {
  uint8_t* word = nullptr;
  std::vector<uint32_t> words;
};
TickSeen* s_tick = nullptr;
void TickPoll() { s_tick->words.push_back(VM_ReadWord(s_tick->word)); }

// The tick serves the debugger with the code's own words in place and arms
// the breakpoints again; it adds the real frame rate of each running frame,
// none of a paused one; without a debug server it does nothing.
TEST_F(DebugControlTest, TheTickServesWithRealWordsAndSumsTheFramesThatRan) {
  LoadStepPackage();
  TickSeen seen;
  seen.word = WordAt("scr", kScript, "l2");
  const uint32_t real = VM_ReadWord(seen.word);
  Bytes set;
  set.U32(1).U64(HandleFor(seen.word)).U32(1);
  DebugReader reader = set.Reader();
  ASSERT_TRUE(Debug_SetBreakpoints(reader));
  VM_PatchBreakpoints();
  s_tick = &seen;
  Debug_SetPollHook(TickPoll);
  debugger_.Control(DebugControlState{}).LastTick(0);
  settings_.KeepFrameTiming();

  struct Frame {
    bool server;
    bool paused;
    float fps;
  };
  const Frame frames[] = {{true, false, 50.0f}, {true, true, 40.0f}, {false, false, 20.0f}, {true, false, 30.0f}};
  for (const Frame& f : frames) {
    settings_.DebugServer(f.server ? reinterpret_cast<void*>(1) : nullptr).GamePaused(f.paused).RealFrameRate(f.fps);
    Debug_Tick();
    EXPECT_EQ(VM_ReadWord(seen.word), VM_BREAKPOINT_WORD);
  }
  s_tick = nullptr;
  EXPECT_EQ(seen.words, (std::vector<uint32_t>{real, real, real}));
  EXPECT_EQ(g_DebugControl.fpsFrames, 2);
  EXPECT_EQ(g_DebugControl.fpsSum, 80.0f);
  EXPECT_GT(g_DebugLastTick, 0);
}

// ---- the pause loop ----

// The loop sleeps between passes: over 200 ms it makes a few dozen passes,
// where a spinning loop makes millions.
TEST_F(DebugControlTest, ThePauseLoopWaitsBetweenPasses) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int passes = 0;
  s_script = nullptr;
  struct Counter {
    static int*& Passes() {
      static int* p = nullptr;
      return p;
    }
    static Clock::time_point& Start() {
      static Clock::time_point t;
      return t;
    }
    static harness::RunSettings*& Settings() {
      static harness::RunSettings* s = nullptr;
      return s;
    }
    static void Poll() {
      ++*Passes();
      if (Clock::now() - Start() >= std::chrono::milliseconds(200) || *Passes() > 5000000)
        Settings()->GamePaused(false);
    }
  };
  Counter::Passes() = &passes;
  Counter::Start() = start;
  Counter::Settings() = &settings_;
  Debug_SetPollHook(Counter::Poll);
  debugger_.BreakPending(true);
  Debug_WaitWhilePaused();
  EXPECT_EQ(g_StepBreakPending, 0);
  EXPECT_GE(passes, 2);
  EXPECT_LT(passes, 1000);
}

// ---- picking ----

class PickingTest : public steptest::StepWorld {
 protected:
  harness::FakeDebugger debugger_;
};

// A breakpoint in an object's event stops the game step there, paused, and
// the step goes on after the resume.
TEST_F(PickingTest, ABreakpointInAnEventStopsTheGameStepThere) {
  const std::string body = ".line 1\n" + steptest::Rec("before") + ".line 2\nmark:\n" + steptest::Rec("after");
  Object("obj_a", {{3, 0, body}});
  Room("rm", {"obj_a"});
  builder.general().room_order = {0};
  InstalledDebugInfo info(builder);
  Load();
  Start();
  TakeLines();
  const uint32_t at = tools::assemble(body + "exit.i\n").labels.at("mark");
  CCode event(builder.code_entry_index("obj_a_ev3_0"), 0);
  ASSERT_NE(event.code, nullptr);
  uint8_t* word = event.code->code + at;
  const uint32_t real = VM_ReadWord(word);

  Debug_InstallHooks();
  Handles().clear();
  const DebugPollFn previousPoll = Debug_SetPollHook(OnPoll);
  const DebugCodeWordFn previousResolver = Debug_SetCodeWordResolver(ResolveHandle);
  settings_.DebugServer(reinterpret_cast<void*>(1)).GamePaused(false);
  debugger_.Step(-1).BreakPending(false);
  PauseScript script;
  script.settings = &settings_;
  std::vector<std::string> linesAtStop;
  uint8_t pausedAtStop = 0;
  script.atStop = [&] {
    linesAtStop = steptest::Lines();
    pausedAtStop = g_GamePaused;
  };
  s_script = &script;
  Bytes set;
  set.U32(1).U64(HandleFor(word)).U32(1);
  DebugReader reader = set.Reader();
  ASSERT_TRUE(Debug_SetBreakpoints(reader));
  VM_PatchBreakpoints();

  Run_GameStep();
  s_script = nullptr;
  Debug_ClearBreakpoints();
  Debug_SetPollHook(previousPoll);
  Debug_SetCodeWordResolver(previousResolver);
  EXPECT_EQ(script.stops, (std::vector<std::string>{"obj_a_ev3_0:2"}));
  EXPECT_EQ(linesAtStop, (std::vector<std::string>{"before"}));
  EXPECT_EQ(pausedAtStop, 1);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(VM_ReadWord(word), real);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

TEST_F(PickingTest, APressPicksTheLowerDepthOfOverlappingInstancesAndEmptySpacePicksNone) {
  steptest::SetBoxSprite(0, 20);
  // Both boxes hold (25, 5): the deep one at x 10, the shallow one at x 20.
  Object("obj_deep", {}, false, 0, 10);
  Object("obj_shallow", {}, false, 0, -5);
  Room("rm", {"obj_deep", "obj_shallow"});
  builder.general().room_order = {0};
  Load();
  Start();
  settings_.KeepWindowGeometry().ClientSize(640, 480);
  int32_t shallowId = -1;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext)
    if (p->i_x == 20.0f) shallowId = p->i_id;
  ASSERT_GE(shallowId, 0);
  debugger_.Control(DebugControlState{});

  struct Click {
    int32_t x, y;
    bool down;
    int32_t picked;
  };
  const Click clicks[] = {
      {25, 5, true, shallowId},   // the press picks
      {25, 5, false, shallowId},  // the release changes nothing
      {300, 300, false, shallowId},
      {300, 300, true, -1},       // a press on empty space picks none
      {300, 300, false, -1},
      {25, 5, true, shallowId},
      {25, 5, true, shallowId},   // held: no new press
  };
  for (const Click& c : clicks) {
    settings_.PendingMousePosition(c.x, c.y).PendingMouseButton(0, c.down);
    Debug_PickInstance();
    EXPECT_EQ(g_DebugControl.pickedInstance, c.picked) << c.x << "," << c.y << (c.down ? " down" : " up");
  }
  EXPECT_TRUE(errors.empty());
}

// A game held at start enters its first room only once the debugger let it
// run.
TEST_F(PickingTest, AGameHeldAtStartEntersItsFirstRoomOnlyAfterTheResume) {
  Object("obj_a", {{0, 0, steptest::Rec("A create")}});
  Room("rm", {"obj_a"});
  builder.general().room_order = {0};
  Load();
  settings_.DebugServer(reinterpret_cast<void*>(1)).GamePaused(true).GameRunning(true);
  debugger_.HoldStart(true).LastTick(0);
  DebugPollFn previous = Debug_SetPollHook([] {});
  Debug_Tick();
  EXPECT_EQ(CurrentRoom(), -1);
  EXPECT_TRUE(TakeLines().empty());
  settings_.GamePaused(false);
  Debug_Tick();
  Debug_SetPollHook(previous);
  EXPECT_EQ(CurrentRoom(), 0);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"A create"}));
  EXPECT_EQ(g_DebugLink.holdStart, 0);
  EXPECT_EQ(g_GamePaused, 0);
}

}  // namespace
