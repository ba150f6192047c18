// The plain loop's inline forms and fused sequences against the routines
// they stand for: each program runs once through the plain loop and once
// through the debugger loop (which runs every instruction by its routine),
// and both must leave the same locals, result, errors, branch count, pump
// calls and arguments; an error names the same instruction. Cases cover the
// plain-number paths (reals and int32 values), their fallbacks (strings,
// undefined, arrays, int64 values, marked kinds, a missing local, an argument
// past the count), jumps into the middle of a fused sequence, and stack
// growth up to its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "core/package_image.h"
#include "core/run_settings.h"
#include "game/instance.h"
#include "script/builtin_table.h"
#include "game/argument_variables.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/function_registry.h"
#include "script/value_compare.h"
#include "script/variable_list.h"
#include "script/variables.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_decode.h"
#include "script/interpreter/vm_exec.h"
#include "vm_operator_harness.h"
#include "vm_program.h"

using vmtest::Program;

namespace {

constexpr int32_t kSlots = 4;  // locals a, b, c, d: ids 100000 .. 100003

// Initial contents of a local.
struct Init {
  enum Kind { Unset, Number, Text, Undefined, Array, Int32, Marked, Bool, Int64, Flagged, Grid, LooseGrid } kind = Unset;
  double number = 0.0;
  const char* text = "";
};
Init N(double v) { return {Init::Number, v, ""}; }
Init S(const char* t) { return {Init::Text, 0.0, t}; }
Init U() { return {Init::Undefined, 0.0, ""}; }
Init A() { return {Init::Array, 0.0, ""}; }
Init I32(double v) { return {Init::Int32, v, ""}; }
Init M(double v) { return {Init::Marked, v, ""}; }
Init B(double v) { return {Init::Bool, v, ""}; }
Init I64(double v) { return {Init::Int64, v, ""}; }
// A real whose flags word is set: still a plain number, but a result must
// not carry its flags over.
Init F(double v) { return {Init::Flagged, v, ""}; }
// A 3 x 3 array (element r, c: r * 10 + c, but a string "e" at 0, 0 and an
// int32 at 1, 1) owned by the variable that holds it, or by nobody.
Init G() { return {Init::Grid, 0.0, ""}; }
Init GU() { return {Init::LooseGrid, 0.0, ""}; }

int s_pumps = 0;
void CountPump() { ++s_pumps; }

// A built-in that notes the branch count it finds and then counts five
// branches, as a nested run of script would; it changes the count through
// the state of the test running now.
std::vector<uint32_t> s_countsSeen;
harness::FakeState* s_state = nullptr;
void SeeBranchCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
  s_countsSeen.push_back(g_BranchCount);
  s_state->BranchCount(g_BranchCount + 5);
  result = RValue_MakeReal(1.0);
}
// "call.i #<id>, 0" of that built-in.
std::string CallSeeBranchCount() {
  int32_t id;
  if (!Function_Find("fast_paths_see_branch_count", &id)) {
    id = Function_Add("fast_paths_see_branch_count", SeeBranchCount, 0, 0) - 1;
  }
  return "call.i #" + std::to_string(id) + ", 0\n";
}

// What a run leaves behind, comparable between the two loops.
struct Outcome {
  std::vector<std::string> locals;  // one description per slot
  std::string result;
  std::vector<std::string> errors;  // each with the position of the instruction that ran
  uint32_t branches = 0;
  int pumps = 0;
  std::vector<std::string> args;  // the passed arguments afterwards
  std::vector<uint32_t> countsSeen;  // by SeeBranchCount
  std::string reports;  // the run-time reports shown (errors that do not end the run), with their positions
};

std::string Describe(const RValue& v) {
  char bits[80];
  uint64_t raw;
  std::memcpy(&raw, &v, 8);
  switch (v.Kind()) {
    case KIND_STRING:
      return std::string("string ") + (v.str && v.str->text ? v.str->text : "<null>") + " flags " +
             std::to_string(v.flags) + " kind " + std::to_string(v.kind) + " refs " +
             std::to_string(v.str ? v.str->count : 0);
    case KIND_ARRAY: {
      std::string text = "array flags " + std::to_string(v.flags);
      for (int32_t r = 0; v.arr != nullptr && r < v.arr->rowCount; ++r) {
        text += " [";
        for (int32_t c = 0; c < v.arr->rows[r].length; ++c) text += " " + Describe(v.arr->rows[r].elements[c]);
        text += " ]";
      }
      return text;
    }
    case KIND_UNSET:
      return "unset";  // an unset slot's payload means nothing
    default:
      std::snprintf(bits, sizeof bits, "kind %08x flags %u payload %016llx", v.kind, v.flags,
                    (unsigned long long)raw);
      return bits;
  }
}

class FastPaths : public vmtest::ErrorCapture {
 protected:
  void SetUp() override {
    ErrorCapture::SetUp();
    s_state = &state_;
    settings_.Collector(false).MathEpsilon(1e-5);
    counts_.Locals(kSlots);
    previousPump_ = VM_SetBranchPumpHook(CountPump);
  }
  void TearDown() override {
    VM_SetBranchPumpHook(previousPump_);
    ErrorCapture::TearDown();
  }
  harness::VariableCounts counts_;
  uint32_t startBranches_ = 0;  // the branch count a run starts at
  KvObjectBase* self_ = nullptr;  // self of the runs

  static RValue Make(const Init& init) {
    RValue v = RValue_MakeUnset();
    switch (init.kind) {
      case Init::Unset: break;
      case Init::Number: v = RValue_MakeReal(init.number); break;
      case Init::Text:
        v.v64 = 0;
        v.str = RefString_Create(init.text);
        v.flags = 0;
        v.kind = KIND_STRING;
        break;
      case Init::Undefined: v = RValue_MakeUndefined(); break;
      case Init::Array:
        v.v64 = 0;
        v.arr = RefArray_Create(nullptr);
        v.flags = 0;
        v.kind = KIND_ARRAY;
        break;
      case Init::Int32: v = RValue_MakeInt32((int32_t)init.number); break;
      case Init::Marked:
        v = RValue_MakeReal(init.number);
        v.kind |= 0x40000000u;
        break;
      case Init::Bool: v = RValue_MakeBool(init.number != 0.0); break;
      case Init::Int64: v = RValue_MakeInt64((int64_t)init.number); break;
      case Init::Flagged:
        v = RValue_MakeReal(init.number);
        v.flags = 0x5u;
        break;
      case Init::Grid:
      case Init::LooseGrid:
        for (int32_t r = 0; r < 3; ++r) {
          for (int32_t c = 0; c < 3; ++c) {
            RValue element = RValue_MakeReal(r * 10 + c);
            if (r == 0 && c == 0) element = Make(S("e"));
            if (r == 1 && c == 1) element = RValue_MakeInt32(11);
            RValue_SetIndexed(&v, &element, r * ARRAY_ROW_STRIDE + c);
            RValue_Free(&element);
          }
        }
        v.arr->owner = nullptr;  // the cell it is copied into owns it (Fill), or nobody
        break;
    }
    return v;
  }

  static void Fill(KvObjectBase* locals, const std::vector<Init>& init) {
    for (size_t i = 0; i < init.size(); ++i) {
      RValue* cell = locals->GetSlotRef((int32_t)i);
      RValue v = Make(init[i]);
      RValue_Free(cell);
      std::memcpy(cell, &v, 16);
      if (init[i].kind == Init::Grid) cell->arr->owner = cell;
    }
  }

  // Runs text over fresh locals (slotCount slots) and the arguments args in
  // the plain loop or the debugger loop.
  Outcome RunIn(bool debugLoop, const std::string& text, const std::vector<Init>& init, int32_t slotCount,
                const std::vector<Init>& args = {}) {
    Program p(text);
    return RunProgram(debugLoop, p, init, slotCount, args);
  }

  // The same with a program that may have run before (its block prepared),
  // started at startPc.
  Outcome RunProgram(bool debugLoop, Program& p, const std::vector<Init>& init, int32_t slotCount,
                     const std::vector<Init>& args, int32_t startPc = 0) {
    std::vector<RValue> passed;
    for (const Init& a : args) passed.push_back(Make(a));
    KvObjectBase* locals = KvObjectBase_Alloc(slotCount, KIND_UNSET, true);
    locals->outerScope = nullptr;
    Fill(locals, init);
    errors.clear();
    s_pumps = 0;
    s_countsSeen.clear();
    state_.BranchCount(startBranches_);  // both loops start the pump period at the same place
    settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
    RValue result = RValue_MakeReal(-999.0);
    const size_t reportsBefore = capture_.Reports().size();
    VMFatalErrorHandler previous = VM_SetFatalErrorHandler([this](const std::string& message) {
      errors.push_back(message + " at " + std::to_string(g_CurrentVMExec ? g_CurrentVMExec->current : -1));
    });
    VM_ExecuteBuffer(p.buffer.get(), "t", startPc, self_, nullptr, &result, locals, (int32_t)passed.size(),
                     passed.empty() ? nullptr : passed.data(), nullptr);
    VM_SetFatalErrorHandler(previous);
    settings_.DebugServer(nullptr);
    Outcome o;
    for (RValue& a : passed) {
      o.args.push_back(Describe(a));
      RValue_Free(&a);
    }
    o.branches = g_BranchCount;
    o.pumps = s_pumps;
    o.countsSeen = s_countsSeen;
    o.errors = errors;
    o.reports = capture_.Reports().substr(reportsBefore);
    o.result = Describe(result);
    RValue_Free(&result);
    for (int32_t i = 0; i < slotCount; ++i) o.locals.push_back(Describe(*locals->GetSlotRef(i)));
    KvObjectBase_Free(locals);
    return o;
  }

  // Runs both ways and expects the same outcome; returns the plain loop's.
  Outcome Same(const std::string& text, const std::vector<Init>& init, int32_t slotCount = kSlots,
               const std::vector<Init>& args = {}) {
    Outcome fast = RunIn(false, text, init, slotCount, args);
    Outcome slow = RunIn(true, text, init, slotCount, args);
    ExpectSame(fast, slow, text);
    return fast;
  }

  // The same for a program run many times (assembled and prepared once).
  Outcome SameProgram(Program& p, const std::string& text, const std::vector<Init>& init, int32_t slotCount = kSlots) {
    Outcome fast = RunProgram(false, p, init, slotCount, {});
    Outcome slow = RunProgram(true, p, init, slotCount, {});
    ExpectSame(fast, slow, text);
    return fast;
  }

  static void ExpectSame(const Outcome& fast, const Outcome& slow, const std::string& text) {
    EXPECT_EQ(fast.locals, slow.locals) << text;
    EXPECT_EQ(fast.result, slow.result) << text;
    EXPECT_EQ(fast.errors, slow.errors) << text;
    EXPECT_EQ(fast.branches, slow.branches) << text;
    EXPECT_EQ(fast.pumps, slow.pumps) << text;
    EXPECT_EQ(fast.args, slow.args) << text;
    EXPECT_EQ(fast.countsSeen, slow.countsSeen) << text;
    EXPECT_EQ(fast.reports, slow.reports) << text;
  }

  static std::string NumberText(double v) { return Describe(RValue_MakeReal(v)); }

 private:
  VMPumpFn previousPump_ = nullptr;
};

// ---- fused load, operate, store ----

const char kLocalsAdd[] = R"(
    push.l.v #100000
    push.l.v #100001
    add.v.v
    pop.v.v local.#100002
    push.l.v #100002
    ret.v
)";

TEST_F(FastPaths, LoadOperateStoreOnPlainNumbersAndEveryFallback) {
  struct Case {
    const char* op;
    std::vector<Init> init;
    bool fails;  // an error is reported
  };
  const Case cases[] = {
      {"add.v.v", {N(2.5), N(4.0), N(0)}, false},
      {"sub.v.v", {N(2.5), N(4.0), N(0)}, false},
      {"mul.v.v", {N(2.5), N(4.0), N(0)}, false},
      {"add.v.v", {N(1), N(2), U()}, false},            // target holds nothing to release
      {"add.v.v", {N(1), N(2), S("old")}, false},       // target string released by the routine
      {"add.v.v", {N(1), N(2), A()}, false},            // target array released by the routine
      {"add.v.v", {N(1), N(2)}, false},                 // target unset
      {"add.v.v", {S("ab"), S("cd"), N(0)}, false},     // strings concatenate
      {"add.v.v", {S("ab"), N(1), N(0)}, true},
      {"sub.v.v", {S("ab"), S("cd"), N(0)}, true},
      {"add.v.v", {U(), N(1), N(0)}, true},
      {"add.v.v", {N(1), U(), N(0)}, true},
      {"add.v.v", {A(), N(1), N(0)}, true},
      {"add.v.v", {I32(7), N(1), N(0)}, false},         // int32 values: the routine's rule
      {"mul.v.v", {I32(7), I32(6), N(0)}, false},
      {"add.v.v", {M(3), N(1), N(0)}, true},            // a marked kind word is no plain number
      {"add.v.v", {B(1), N(1), N(0)}, false},
      {"add.v.v", {N(1), N(2), N(0)}, false},
      {"add.v.v", {F(2.5), F(4.0), F(1)}, false},       // flags of operands and target are not kept
      {"sub.v.v", {F(2.5), N(4.0), N(0)}, false},
      {"mul.v.v", {N(2.5), F(4.0), F(0)}, false},
  };
  for (const Case& c : cases) {
    std::string text = kLocalsAdd;
    text.replace(text.find("add.v.v"), 7, c.op);
    SCOPED_TRACE(text + " case " + std::to_string(&c - cases));
    Outcome o = Same(text, c.init);
    EXPECT_EQ(!o.errors.empty(), c.fails) << (o.errors.empty() ? "" : o.errors[0]);
  }
  // The plain result itself.
  Outcome o = Same(kLocalsAdd, {N(2.5), N(4.0), S("x")});
  EXPECT_EQ(o.locals[2], NumberText(6.5));
  EXPECT_EQ(o.result, NumberText(6.5));
  EXPECT_EQ(Same(kLocalsAdd, {F(2.5), F(4.0), F(0)}).locals[2], NumberText(6.5));
}

// x = x + y: the stored-into local is also the left operand, so its kind is
// read once for both.
std::string LocalsAccumulate() {
  std::string text = kLocalsAdd;
  for (size_t at; (at = text.find("#100002")) != std::string::npos;) text.replace(at, 7, "#100000");
  return text;
}

TEST_F(FastPaths, AddingIntoTheLeftLocalOnPlainNumbersAndEveryFallback) {
  struct Case {
    std::vector<Init> init;
    bool fails;  // an error is reported
  };
  const Case cases[] = {
      {{N(2.5), N(4.0)}, false},
      {{N(-0.0), N(0.0)}, false},
      {{F(2.5), F(4.0)}, false},   // flags are not kept
      {{S("ab"), S("cd")}, false}, // the string held is released by the routine
      {{S("ab"), N(1)}, true},
      {{N(1), S("cd")}, true},
      {{U(), N(1)}, true},
      {{N(1), U()}, true},
      {{A(), N(1)}, true},
      {{I32(7), N(1)}, false},
      {{I32(7), I32(6)}, false},
      {{N(1), I32(6)}, false},
      {{M(3), N(1)}, true},        // a marked kind word is no plain number
      {{B(1), N(1)}, false},
      {{N(1)}, true},              // the right local unset
  };
  const std::string text = LocalsAccumulate();
  for (const Case& c : cases) {
    SCOPED_TRACE(text + " case " + std::to_string(&c - cases));
    Outcome o = Same(text, c.init);
    EXPECT_EQ(!o.errors.empty(), c.fails) << (o.errors.empty() ? "" : o.errors[0]);
  }
  Outcome o = Same(text, {N(2.5), N(4.0)});
  EXPECT_EQ(o.locals[0], NumberText(6.5));
  EXPECT_EQ(o.result, NumberText(6.5));
  // The right local outside the locals: reported as the routine reports it.
  o = Same("push.l.v #100000\npush.l.v #100003\nadd.v.v\npop.v.v local.#100000\n", {N(1), N(2)}, 2);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find("Variable Get"), std::string::npos) << o.errors[0];
}

TEST_F(FastPaths, AMissingLocalReportsAsTheRoutineDoes) {
  // Two slots only: the sum's target (and then its sources) lie outside.
  for (const char* text : {kLocalsAdd, "push.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100000\n",
                           "push.l.v #100003\npush.i 3\nset.i.v lt\nbf end\npush.i.e 1\npopz.i\nend:\n"}) {
    Outcome o = Same(text, {N(1), N(2)}, 2);
    EXPECT_FALSE(o.errors.empty()) << text;
  }
  Outcome o = Same("push.l.v #100003\npush.l.v #100001\nadd.v.v\npop.v.v local.#100000\n", {N(1), N(2)}, 2);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find("Variable Get"), std::string::npos) << o.errors[0];
}

// ---- fused operations with a constant ----

TEST_F(FastPaths, OperationsWithAConstant) {
  struct Case {
    const char* push;
    const char* op;
    std::vector<Init> init;
    double expected;  // NaN: not checked (a fallback)
  };
  const double kSkip = std::nan("");
  const Case cases[] = {
      {"push.i.e 1", "add.i.v", {N(41)}, 42},
      {"push.i.e -3", "sub.i.v", {N(10)}, 13},
      {"push.i 100000", "mul.i.v", {N(0.5)}, 50000},
      {"push.d 0.25", "add.d.v", {N(1)}, 1.25},
      {"push.d 2", "mul.d.v", {N(-4)}, -8},
      // subtractions and the sign of a zero result
      {"push.d 0.5", "sub.d.v", {N(0.5)}, 0.0},
      {"push.d 0", "sub.d.v", {N(-0.0)}, -0.0},
      {"push.d -1e308", "sub.d.v", {N(1e308)}, HUGE_VAL},
      {"push.i.e 1", "add.i.v", {S("x")}, kSkip},
      {"push.i.e 1", "add.i.v", {U()}, kSkip},
      {"push.i.e 1", "add.i.v", {I32(5)}, kSkip},
      {"push.i.e 1", "add.i.v", {M(5)}, kSkip},
      {"push.i.e 1", "add.i.v", {}, kSkip},
      // a flagged real gives a plain one
      {"push.i.e 1", "add.i.v", {F(41)}, 42},
      {"push.d 0.5", "sub.d.v", {F(2)}, 1.5},
      {"push.d 2", "mul.d.v", {F(-4)}, -8},
  };
  for (const Case& c : cases) {
    // Stored back into the local, and left on the stack (as an argument of a
    // call is) and returned.
    for (bool stored : {true, false}) {
      std::string text = std::string("push.l.v #100000\n") + c.push + "\n" + c.op + "\n" +
                         (stored ? "pop.v.v local.#100000\n" : "ret.v\n");
      SCOPED_TRACE(text);
      Outcome o = Same(text, c.init);
      if (!std::isnan(c.expected)) {
        EXPECT_TRUE(o.errors.empty());
        EXPECT_EQ(stored ? o.locals[0] : o.result, NumberText(c.expected));
      }
    }
  }
}

// ---- fused compare and branch ----

TEST_F(FastPaths, CompareWithAConstantAndBranch) {
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  // Values around the constant 10, inside and outside the epsilon.
  const double values[] = {9.0, 10.0 - 1e-6, 10.0, 10.0 + 1e-6, 11.0, -1e300};
  int checked = 0;
  for (const char* kind : kinds) {
    for (const char* branch : {"bf", "bt"}) {
      for (const char* constant : {"push.i 10", "push.i.e 10", "push.d 10"}) {
        std::string set = std::string("set.") + (constant[5] == 'd' ? "d" : "i") + ".v " + kind;
        std::string text = std::string("push.l.v #100000\n") + constant + "\n" + set + "\n" + branch +
                           " skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100001\nskip:\n";
        for (double v : values) {
          SCOPED_TRACE(text + " a=" + std::to_string(v));
          Same(text, {N(v), N(0)});
          ++checked;
        }
        // The fallbacks: a string, undefined, an int32 value.
        Same(text, {S("10"), N(0)});
        Same(text, {U(), N(0)});
        Same(text, {I32(10), N(0)});
      }
    }
  }
  EXPECT_EQ(checked, 6 * 2 * 3 * 6);
  // The answer itself: 10 - 1e-6 equals 10 within the epsilon.
  Outcome o = Same("push.l.v #100000\npush.i 10\nset.i.v eq\nbf skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100001\n"
                   "skip:\n",
                   {N(10.0 - 1e-6), N(0)});
  EXPECT_EQ(o.locals[1], NumberText(1));
}

TEST_F(FastPaths, CompareTwoLocalsAndBranch) {
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const double rights[] = {10.0, 10.0 + 1e-6, 9.0, std::nan("")};
  for (const char* kind : kinds) {
    for (const char* branch : {"bf", "bt"}) {
      std::string text = std::string("push.l.v #100000\npush.l.v #100001\nset.v.v ") + kind + "\n" + branch +
                         " skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100002\nskip:\n";
      for (double right : rights) {
        SCOPED_TRACE(text + " b=" + std::to_string(right));
        Same(text, {N(10.0), N(right), N(0)});
      }
      // The fallbacks: strings, undefined, an int32 value, a missing right-hand local.
      Same(text, {S("10"), S("9"), N(0)});
      Same(text, {N(1), U(), N(0)});
      Same(text, {N(1), I32(10), N(0)});
      Same(text, {N(1)}, 1);
    }
  }
  Outcome o = Same("push.l.v #100000\npush.l.v #100001\nset.v.v gt\nbt skip\npush.i.e 1\nconv.i.v\n"
                   "pop.v.v local.#100002\nskip:\n",
                   {N(3), N(2), N(0)});
  EXPECT_EQ(o.locals[2], NumberText(0));  // 3 > 2: the store was skipped
}

// The compiler's counting loop over local a (compare and branch, the body,
// an increment and the jump back), rounds times from a and b set to 0 (or,
// with zeroed false, from the locals as they are), then local b returned.
std::string CountingLoop(const std::string& body, int rounds = 10000, bool zeroed = true) {
  const std::string zero = R"(
      push.i.e 0
      conv.i.v
      pop.v.v local.#100000
      push.i.e 0
      conv.i.v
      pop.v.v local.#100001
)";
  return (zeroed ? zero : "") + R"(
    loop:
      push.l.v #100000
      push.i )" + std::to_string(rounds) + R"(
      set.i.v lt
      bf done
)" + body + R"(
      push.l.v #100000
      push.i.e 1
      add.i.v
      pop.v.v local.#100000
      b loop
    done:
      push.l.v #100001
      ret.v
  )";
}

// && and || as compilers write them: each side's compare pushes its answer
// and branches on it, or jumps to the branch that a decided side's constant
// meets. The compares and constants take their branches at once; with jumps
// landing on those branches, every kind of operand (the routines' strings,
// undefined, int32 values), NaNs, the epsilon, a chain of decided answers
// longer than one record takes, and every pump position inside them.
const char kShortCircuits[] = R"(
    ; if (a < b + c || a > d) e += 1
    push.l.v #100000
    push.l.v #100001
    push.l.v #100002
    add.v.v
    set.v.v lt
    bt yes
    push.l.v #100000
    push.l.v #100003
    set.v.v gt
    b test
  yes:
    push.e 1
  test:
    bf no
    push.l.v #100004
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.#100004
  no:
    ; if (a >= b + c && a <= d && c != 0) e += 10
    push.l.v #100000
    push.l.v #100001
    push.l.v #100002
    add.v.v
    set.v.v ge
    bf no1
    push.l.v #100000
    push.l.v #100003
    set.v.v le
    b and1
  no1:
    push.e 0
  and1:
    bf no2
    push.l.v #100002
    push.i.e 0
    conv.i.v
    push.l.v #100001
    pop.v.v local.#100001
    set.v.v ne
    b and2
  no2:
    push.e 0
  and2:
    bf no3
    push.l.v #100004
    push.i.e 10
    conv.i.v
    add.v.v
    pop.v.v local.#100004
  no3:
)";

// Decided answers met by branch after branch: nine, one more than a record
// takes at once, the last falling through.
const char kDecidedChain[] = R"(
    push.e 0
    bf c1
    push.l.v #100004
    ret.v
  c1: push.e 1
    bt c2
  c2: push.e 0
    bf c3
  c3: push.e 0
    bf c4
  c4: push.e 7
    bt c5
  c5: push.e 0
    bf c6
  c6: push.e 0
    bf c7
  c7: push.e 0
    bf c8
  c8: push.e 0
    bt c9
    push.l.v #100004
    push.i.e 100
    conv.i.v
    add.v.v
    pop.v.v local.#100004
  c9:
)";

TEST_F(FastPaths, ShortCircuitBranchesMatchTheRoutines) {
  const std::vector<Init> inits[] = {
      {N(5), N(2), N(2), N(9), N(0)},     {N(5), N(2), N(3), N(9), N(0)},  {N(5), N(2), N(4), N(9), N(0)},
      {N(10), N(2), N(3), N(9), N(0)},    {N(5), N(2), N(3 + 1e-6), N(9), N(0)},
      {N(std::nan("")), N(1), N(1), N(9), N(0)}, {N(5), N(2), N(0), N(9), N(0)},
      {I32(5), I32(2), I32(3), I32(9), N(0)},    {N(5), S("2"), N(3), N(9), N(0)},
      {S("b"), S("a"), S("a"), S("c"), N(0)},    {N(5), N(2), N(3), U(), N(0)},
      {N(5), N(2), N(3), B(1), N(0)},
  };
  const std::string programs[] = {
      kShortCircuits,
      kDecidedChain,
      CountingLoop(kShortCircuits + std::string(kDecidedChain), 3000, false),
  };
  for (const std::string& text : programs) {
    for (const std::vector<Init>& init : inits) {
      for (uint32_t start : {0u, 4094u, 4095u}) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits) + " from " + std::to_string(start));
        startBranches_ = start;
        Same(text, init, 5);
      }
    }
  }
  startBranches_ = 0;
  // The answers, worked by hand: 5 < 2 + 2 and 5 > 9 fail, 5 >= 2 + 2,
  // 5 <= 9 and 2 != 0 hold; 5 < 2 + 4 holds, 5 >= 2 + 4 fails; 10 > 9 holds,
  // 10 <= 9 fails; c = 0 fails the last side; the chain falls through to its
  // end, adding 100.
  EXPECT_EQ(Same(kShortCircuits, inits[0], 5).locals[4], NumberText(10));
  EXPECT_EQ(Same(kShortCircuits, inits[2], 5).locals[4], NumberText(1));
  EXPECT_EQ(Same(kShortCircuits, inits[3], 5).locals[4], NumberText(1));
  EXPECT_EQ(Same(kShortCircuits, inits[6], 5).locals[4], NumberText(0));
  EXPECT_EQ(Same(kDecidedChain, inits[0], 5).locals[4], NumberText(100));
  // The records that take their branches at once.
  Program p(kShortCircuits);
  RunProgram(false, p, inits[0], 5, {});
  std::vector<uint8_t> kinds;
  for (const VMDecodedOp* op = p.buffer->decoded; op->kind != VMF_END; ++op) kinds.push_back(op->kind);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), VMF_SET_BRANCH), 2);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), VMF_SET_JUMP), 3);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), VMF_CONST_BRANCH), 3);
  Program chain(kDecidedChain);
  RunProgram(false, chain, inits[0], 5, {});
  EXPECT_EQ(chain.buffer->decoded[0].kind, VMF_CONST_BRANCH);
  EXPECT_EQ(chain.buffer->decoded[0].t2, 8);
}

TEST_F(FastPaths, LoopsCountBranchesAndPumpAsTheRoutines) {
  // The body sums a into b; the pump runs every 4096th branch.
  std::string text = CountingLoop(R"(
      push.l.v #100001
      push.l.v #100000
      add.v.v
      pop.v.v local.#100001
  )");
  Outcome o = Same(text, {});
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.result, NumberText(49995000.0));
  EXPECT_EQ(o.branches, 20001u);
  EXPECT_EQ(o.pumps, 4);
}

// The plain loop keeps the branch count to itself while its inline forms
// run: a routine (here a built-in that reads the count and adds to it, as a
// nested run would), an exit and the loop's end must each see it as the
// routines leave it, from any start (the pump's period, the count's wrap).
TEST_F(FastPaths, BranchCountsReachRoutinesExitsAndTheEnd) {
  const std::string sum = "push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100001\n";
  const std::string exitAt2500 =
      "push.l.v #100000\npush.i 2500\nset.i.v eq\nbf go\npush.l.v #100001\npop.v.v local.#100003\nexit.i\ngo:\n";
  const std::string programs[] = {
      CountingLoop(sum, 3000),
      CountingLoop(CallSeeBranchCount() + "popz.v\n" + sum, 3000),
      CountingLoop(sum + exitAt2500, 3000),
      CountingLoop(sum + CallSeeBranchCount() + "popz.v\n" + exitAt2500, 3000),
  };
  for (uint32_t start : {0u, 4093u, 4095u, 3u * 4096u - 2u, 0xFFFFFFF0u}) {
    startBranches_ = start;
    for (const std::string& text : programs) {
      SCOPED_TRACE(text + " from " + std::to_string(start));
      Outcome o = Same(text, {});
      EXPECT_TRUE(o.errors.empty());
    }
  }
  // The counts themselves: each round's compare, then the routine's five,
  // then the jump back.
  startBranches_ = 0;
  Outcome o = Same(programs[1], {});
  ASSERT_EQ(o.countsSeen.size(), 3000u);
  EXPECT_EQ(o.countsSeen[0], 1u);
  EXPECT_EQ(o.countsSeen[2999], 1u + 7u * 2999u);
  EXPECT_EQ(o.branches, 7u * 3000u + 1u);
  o = Same(programs[2], {});
  EXPECT_EQ(o.branches, 3u * 2500u + 2u);  // three a round before, then the compare and the exit's test
}

// A failed element access leaves its flag set for whoever reports it, which
// clears it before the access it checks: inline stores in between (which
// leave the flag as it is) must not turn it into a report, and a later
// failure reports as the routine does.
TEST_F(FastPaths, AnArrayIndexErrorLeftPendingIsNoReport) {
  const std::string stores =
      "push.l.v #100001\npush.i.e 1\nadd.i.v\npop.v.v local.#100001\n"
      "push.l.v #100001\npush.i.e 0\npop.v.v local.#100000[]\n";
  const std::string programs[] = {
      stores,
      stores + "push.l.v #100001\npush.i.e -1\npop.v.v local.#100000[]\n",  // a failure of its own
      stores + "push.i.e 0\npush.v local.#100000[]\npop.v.v local.#100002\n",
  };
  for (const std::string& text : programs) {
    for (bool pending : {false, true}) {
      SCOPED_TRACE(text + (pending ? " pending" : ""));
      state_.ArrayIndexError(pending);
      Outcome o = Same(text, {A(), N(1), N(0)});
      EXPECT_EQ(o.errors.size(), &text == &programs[1] ? 1u : 0u);
    }
  }
}

// ---- the fused forms on every kind of number ----

// The operand pairs (locals a and b; c the target) the fused forms compute
// on or leave to the routines: int32 values (wrapping at their ends), reals,
// the two mixed, and int64, strings, bools, undefined that take the routine.
const std::vector<Init> kNumberKinds[] = {
    {I32(7), I32(-3), N(0)},          {I32(2147483647), I32(1), N(0)}, {I32(-2147483647 - 1), I32(-1), U()},
    {I32(10), N(10.5), N(0)},         {N(2.5), I32(10), N(0)},         {N(1e10), I32(1), N(0)},
    {I32(-65536), I32(65536), N(0)},  {I64(10), I32(3), N(0)},         {I32(3), I64(10), N(0)},
    {I64(5), I64(6), N(0)},           {S("ab"), I32(1), N(0)},         {I32(1), S("ab"), N(0)},
    {S("ab"), S("cd"), N(0)},         {B(1), I32(2), N(0)},            {U(), I32(1), N(0)},
    {I32(1), I32(2), S("old")},       {I32(9), I32(9)},                {I32(10), I32(10), N(0)},
};

TEST_F(FastPaths, FusedFormsOnInt32RealAndMixedOperands) {
  std::vector<std::string> programs;
  for (const char* op : {"add", "sub", "mul"}) {
    // two locals into a third, and into the left one
    programs.push_back(std::string("push.l.v #100000\npush.l.v #100001\n") + op + ".v.v\npop.v.v local.#100002\n");
    programs.push_back(std::string("push.l.v #100000\npush.l.v #100001\n") + op + ".v.v\npop.v.v local.#100000\n");
    // a local and a constant: ints at their ends, reals, a negative zero
    for (const char* constant : {"push.i.e 1", "push.i -2147483648", "push.i 2147483647", "push.i.e -3"}) {
      programs.push_back(std::string("push.l.v #100000\n") + constant + "\n" + op + ".i.v\npop.v.v local.#100002\n");
    }
    for (const char* constant : {"push.d 0.5", "push.d -0", "push.d 3"}) {
      programs.push_back(std::string("push.l.v #100001\n") + constant + "\n" + op + ".d.v\npop.v.v local.#100001\n");
    }
  }
  for (const char* kind : {"lt", "le", "eq", "ne", "ge", "gt"}) {
    const std::string tail = " skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100002\nskip:\n";
    for (const char* branch : {"bf", "bt"}) {
      programs.push_back(std::string("push.l.v #100000\npush.i 10\nset.i.v ") + kind + "\n" + branch + tail);
      programs.push_back(std::string("push.l.v #100000\npush.d 10\nset.d.v ") + kind + "\n" + branch + tail);
      programs.push_back(std::string("push.l.v #100000\npush.l.v #100001\nset.v.v ") + kind + "\n" + branch + tail);
    }
  }
  for (const std::string& text : programs) {
    for (const auto& init : kNumberKinds) {
      SCOPED_TRACE(text + " case " + std::to_string(&init - kNumberKinds));
      Same(text, init);
    }
  }
  // The results themselves: an int32 sum wraps and stays an int32; with a
  // real it is a real; an int constant subtracted at its end wraps too.
  const std::string sum = "push.l.v #100000\npush.l.v #100001\nadd.v.v\npop.v.v local.#100002\n";
  EXPECT_EQ(Same(sum, kNumberKinds[1]).locals[2], Describe(RValue_MakeInt32(-2147483647 - 1)));
  EXPECT_EQ(Same(sum, kNumberKinds[3]).locals[2], NumberText(20.5));
  EXPECT_EQ(Same("push.l.v #100000\npush.i -2147483648\nsub.i.v\npop.v.v local.#100002\n", {I32(1), N(0), N(0)})
                .locals[2],
            Describe(RValue_MakeInt32(-2147483647)));
}

TEST_F(FastPaths, LocalStoredAtALocalIndexOfALocalArray) {
  // a the value, b the index, c the array: conv.v.i between the pushes and
  // the element store.
  const std::string store = "push.l.v #100000\npush.l.v #100001\nconv.v.i\npop.v.v local.#100002[]\n";
  // The element at the index exists first (so the inline store can write it),
  // or the index is the row's next one, or neither.
  const std::string programs[] = {
      store,
      "push.i.e 0\nconv.i.v\npush.i.e 0\npop.v.v local.#100002[]\n" + store,
      "push.i.e 0\nconv.i.v\npush.i.e 0\npop.v.v local.#100002[]\npush.i.e 0\nconv.i.v\npush.i.e 1\n"
      "pop.v.v local.#100002[]\n" + store,
  };
  const Init values[] = {I32(7), N(2.5), I64(3), S("s"), B(1), U(), A()};
  const Init indices[] = {I32(0), I32(1), I32(2), N(0.9), N(1.5), N(-1), I32(-1), I64(1), S("1"), U(), A()};
  for (const std::string& text : programs) {
    for (const Init& value : values) {
      for (const Init& index : indices) {
        SCOPED_TRACE(text + " value " + std::to_string(&value - values) + " index " + std::to_string(&index - indices));
        Same(text, {value, index, A()});
      }
    }
    SCOPED_TRACE(text);
    Same(text, {I32(1), I32(0), N(3)});  // no array there
    Same(text, {I32(1), I32(0), U()});
    Same(text, {I32(1), I32(0)});
    Same(text, {I32(1), I32(0)}, 2);     // the array's slot missing
  }
  EXPECT_EQ(Same(programs[1], {I32(7), I32(1), A()}).locals[2],
            "array flags 0 [ " + NumberText(0) + " " + Describe(RValue_MakeInt32(7)) + " ]");
}

// The compilers' loops over int32 and real locals: a sum, and an array filled
// with its indices (each with a compare and branch, an increment and the
// jump back).
TEST_F(FastPaths, LoopsOverInt32AndRealLocals) {
  const std::string sum =
      CountingLoop("push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100001\n", 3000, false);
  const std::string fill =
      CountingLoop("push.l.v #100000\npush.l.v #100000\nconv.v.i\npop.v.v local.#100002[]\n", 3000, false);
  // The same sum tested at the bottom: the step runs straight into the
  // compare, which the first jump enters.
  const std::string bottom = R"(
      b test
    body:
      push.l.v #100001
      push.l.v #100000
      add.v.v
      pop.v.v local.#100001
      push.l.v #100000
      push.i.e 1
      add.i.v
      pop.v.v local.#100000
    test:
      push.l.v #100000
      push.i 3000
      set.i.v lt
      bt body
      push.l.v #100001
      ret.v
  )";
  struct Case {
    std::vector<Init> init;  // the counter, the sum, the array
    std::string total;
    std::string element;  // the last element filled
  };
  const Case cases[] = {
      {{I32(0), I32(0), A()}, Describe(RValue_MakeInt32(4498500)), Describe(RValue_MakeInt32(2999))},
      {{N(0), N(0), A()}, NumberText(4498500), NumberText(2999)},
      {{I32(0), N(0.5), A()}, NumberText(4498500.5), Describe(RValue_MakeInt32(2999))},
      // the sum wraps as an int32: 2147483000 + 0 + 1 + ... + 2999
      {{I32(0), I32(2147483000), A()}, Describe(RValue_MakeInt32((int32_t)(2147483000u + 4498500u))), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Outcome o = Same(sum, c.init);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.result, c.total);
    EXPECT_EQ(o.branches, 6001u);
    EXPECT_EQ(o.pumps, 1);
    o = Same(bottom, c.init);
    EXPECT_EQ(o.result, c.total);
    EXPECT_EQ(o.branches, 3002u);
    if (c.element.empty()) continue;
    o = Same(fill, c.init);
    EXPECT_TRUE(o.errors.empty());
    ASSERT_EQ(o.locals[2].rfind("array flags 0 [ ", 0), 0u) << o.locals[2];
    EXPECT_EQ(o.locals[2].substr(o.locals[2].size() - c.element.size() - 2), c.element + " ]");
  }
}

// Counting loops whose counter a steps down, multiplies, steps by a real or
// steps up under each comparison (the fused step with each operator), b
// counting the passes; a returned.
TEST_F(FastPaths, LoopStepsOfEveryOperator) {
  struct Case {
    const char* step;     // the constant and the operator
    const char* compare;  // the loop runs while a <compare> limit
    int limit;
    Init start;
    std::string last;  // a at the end
  };
  const RValue zero = RValue_MakeInt32(0), power = RValue_MakeInt32(1024), ten = RValue_MakeInt32(10);
  double tenths = 0.0;  // 0.1 added ten times: below 1 by less than the epsilon
  for (int i = 0; i < 10; ++i) tenths += 0.1;
  const Case cases[] = {
      {"push.i.e 1\nsub.i.v", "gt", 0, N(10), NumberText(0)},
      {"push.i.e 1\nsub.i.v", "gt", 0, I32(10), Describe(zero)},
      {"push.i.e 1\nsub.i.v", "gt", 0, F(10), NumberText(0)},
      {"push.i.e 2\nmul.i.v", "lt", 1000, N(1), NumberText(1024)},
      {"push.i.e 2\nmul.i.v", "lt", 1000, I32(1), Describe(power)},
      {"push.i.e 2\nmul.i.v", "lt", 1000, F(1), NumberText(1024)},
      {"push.d 0.5\nadd.d.v", "lt", 5, N(0), NumberText(5)},
      {"push.d 0.5\nadd.d.v", "lt", 5, I32(0), NumberText(5)},
      {"push.d 0.5\nsub.d.v", "ge", 0, F(4.75), NumberText(-0.25)},
      // Adding steps under each comparison, "<" within the epsilon of its limit.
      {"push.i.e 1\nadd.i.v", "le", 9, N(0), NumberText(10)},
      {"push.i.e 1\nadd.i.v", "le", 9, I32(0), Describe(ten)},
      {"push.i.e 1\nadd.i.v", "ne", 10, N(0), NumberText(10)},
      {"push.d 0.1\nadd.d.v", "lt", 1, N(0), NumberText(tenths)},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"(
      loop:
        push.l.v #100000
        push.i )") + std::to_string(c.limit) + "\nset.i.v " + c.compare + R"(
        bf done
        push.l.v #100001
        push.i.e 1
        add.i.v
        pop.v.v local.#100001
        push.l.v #100000
        )" + c.step + R"(
        pop.v.v local.#100000
        b loop
      done:
        push.l.v #100000
        ret.v
    )";
    SCOPED_TRACE(text);
    Outcome o = Same(text, {c.start, N(0)});
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.result, c.last);
    EXPECT_EQ(o.locals[1], NumberText(10));
  }
}

// A loop tested at its bottom: the step, then at once the compare and a
// branch back on true (bt) or out on false (bf, then the jump back), each
// comparison, counting past the pump's period; the counter a real, an int32
// or a flagged real.
TEST_F(FastPaths, BottomTestedLoopsOfEachBranchMatchTheRoutines) {
  const char* exits[] = {"bt loop\n", "bf done\nb loop\n"};
  struct Case {
    const char* compare;  // the loop runs again while a <compare> 5000
    int runs;             // body runs: a counts 0, 1, ... (one run before the first test)
  };
  const Case cases[] = {{"lt", 5000}, {"le", 5001}, {"ne", 5000}, {"gt", 1}};
  const Init starts[] = {N(0), I32(0), F(0)};
  for (const char* exit : exits) {
    for (const Case& c : cases) {
      for (const Init& start : starts) {
        const std::string text = std::string(R"(
          loop:
            push.l.v #100001
            push.i.e 1
            add.i.v
            pop.v.v local.#100001
            push.l.v #100000
            push.i.e 1
            add.i.v
            pop.v.v local.#100000
            push.l.v #100000
            push.i 5000
            set.i.v )") + c.compare + "\n" + exit + R"(
          done:
            push.l.v #100000
            ret.v
        )";
        SCOPED_TRACE(text + " start " + Describe(FastPaths::Make(start)));
        Outcome o = Same(text, {start, N(0)});
        EXPECT_TRUE(o.errors.empty());
        EXPECT_EQ(o.locals[1], NumberText(c.runs));
        EXPECT_EQ(o.result, start.kind == Init::Int32 ? Describe(RValue_MakeInt32(c.runs)) : NumberText(c.runs));
      }
    }
  }
}

// ---- constants made values, as compilers push them ----

// An int or a double constant pushed and made a value at once (conv.i.v,
// conv.d.v), then operated with a local into a local, or compared with it
// and branched on, folds into the local's record; every kind of local and
// every constant kind matches the routines.
TEST_F(FastPaths, ConstantsMadeValuesFoldIntoTheOperationsAndComparesAfterThem) {
  struct Constant {
    const char* push;
    const char* conv;
  };
  const Constant constants[] = {
      {"push.i.e 3", "conv.i.v"},   {"push.i -7", "conv.i.v"},     {"push.i 100000", "conv.i.v"},
      {"push.d 0.5", "conv.d.v"},   {"push.d -0.0", "conv.d.v"},   {"push.d 1e308", "conv.d.v"},
      {"push.d 3.000001", "conv.d.v"},
      // an 8-byte int item made a value: its bits read as a double, as the routine reads them
      {"push.l 5", "conv.d.v"},
  };
  const std::vector<Init> inits[] = {
      {N(9)},   {N(3)},           {N(-0.0)}, {N(1e308)}, {I32(3)},  {I32(2147483647)}, {F(3)},
      {B(1)},   {I64(5)},         {M(3)},    {S("x")},   {U()},     {A()},              {},
  };
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  for (const Constant& k : constants) {
    const std::string constant = std::string(k.push) + "\n" + k.conv + "\n";
    std::vector<std::pair<std::string, VMFastKind>> programs;
    for (const char* op : {"add", "sub", "mul"}) {
      programs.push_back({"push.l.v #100000\n" + constant + op + ".v.v\npop.v.v local.#100001\n",
                          VMF_LOCAL_CONST_ARITH});
    }
    for (const char* kind : kinds) {
      for (const char* branch : {"bf", "bt"}) {
        programs.push_back({"push.l.v #100000\n" + constant + "set.v.v " + kind + "\n" + branch +
                                " skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100001\nskip:\n",
                            VMF_COMPARE_BRANCH});
      }
    }
    for (const auto& [text, kind] : programs) {
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
        Same(text, init);
      }
      Program p(text);
      RunProgram(false, p, inits[0], kSlots, {});
      EXPECT_EQ(p.buffer->decoded[0].kind, kind) << text;
    }
  }
  // The answers, worked by hand: 9 - 0.5; 3 within the epsilon of 3.000001.
  EXPECT_EQ(Same("push.l.v #100000\npush.d 0.5\nconv.d.v\nsub.v.v\npop.v.v local.#100001\n", {N(9)}).locals[1],
            NumberText(8.5));
  EXPECT_EQ(Same("push.l.v #100000\npush.d 3.000001\nconv.d.v\nset.v.v eq\nbf skip\npush.i.e 1\nconv.i.v\n"
                 "pop.v.v local.#100001\nskip:\n",
                 {I32(3)})
                .locals[1],
            NumberText(1));
}

// Counting loops as compilers write them (the limit and the step constants
// made values): the step folds with its conversion, its jump and the
// compare, past the pump's period; tested at the top and at the bottom.
TEST_F(FastPaths, LoopsWithConstantsMadeValuesMatchTheRoutines) {
  struct Case {
    const char* step;
    const char* compare;  // the loop runs while a <compare> 5000
    double last;          // a at the end (from 0)
  };
  const Case cases[] = {
      {"push.i.e 1\nconv.i.v\nadd.v.v", "lt", 5000}, {"push.i.e 1\nconv.i.v\nadd.v.v", "ne", 5000},
      {"push.d 0.5\nconv.d.v\nadd.v.v", "le", 5000.5}, {"push.i.e -1\nconv.i.v\nsub.v.v", "lt", 5000},
  };
  const Init starts[] = {N(0), I32(0), F(0)};
  for (const Case& c : cases) {
    const std::string step = std::string("push.l.v #100000\n") + c.step + "\npop.v.v local.#100000\n";
    const std::string count = "push.l.v #100001\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.#100001\n";
    const std::string test = std::string("push.l.v #100000\npush.i 5000\nconv.i.v\nset.v.v ") + c.compare + "\n";
    const std::string top = "loop:\n" + test + "bf done\n" + count + step + "b loop\ndone:\npush.l.v #100000\nret.v\n";
    const std::string bottom = "loop:\n" + count + step + test + "bt loop\npush.l.v #100000\nret.v\n";
    // The step's record: after the compare's five and the count's five at
    // the top, after the count's five at the bottom.
    for (const auto& [text, at] : {std::pair{top, 10}, std::pair{bottom, 5}}) {
      for (const Init& start : starts) {
        SCOPED_TRACE(text + " start " + Describe(FastPaths::Make(start)));
        Outcome o = Same(text, {start, N(0)});
        EXPECT_TRUE(o.errors.empty());
        EXPECT_EQ(o.result, NumberText(c.last));
        EXPECT_GT(o.pumps, 0);
      }
      Program p(text);
      RunProgram(false, p, {N(0), N(0)}, kSlots, {});
      EXPECT_EQ(p.buffer->decoded[at].kind, VMF_LOOP_STEP) << text;
    }
  }
}

// Loops bounded by a local, as compilers write them: the counter stepped
// by a local (j = j - gap) or by a constant made a value, then the jump back
// to the compare of the counter with the bound and its branch, in one form
// past the pump's period; the counter, the step and the bound reals, int32s,
// flagged reals or a text (the routines then compare), tested both ways.
TEST_F(FastPaths, LoopsBoundedByALocalMatchTheRoutines) {
  struct Case {
    const char* compare;  // the loop runs while a <compare> c
    const char* step;     // the step's operand and operator
    Init start, bound, by;
    double runs;          // b at the end
  };
  const std::string byLocal = "push.l.v #100003\nsub.v.v";
  const std::string byOne = "push.i.e 1\nconv.i.v\nadd.v.v";
  const Case cases[] = {
      {"ge", byLocal.c_str(), N(9000), N(0), N(1), 9001},
      {"ge", byLocal.c_str(), I32(9000), I32(0), I32(3), 3001},
      {"gt", byLocal.c_str(), F(9000), N(0.5), N(2.5), 3600},
      {"ge", byLocal.c_str(), N(9000), N(0), I32(2), 4501},
      {"lt", byOne.c_str(), N(0), N(5000), N(0), 5000},
      {"lt", byOne.c_str(), I32(0), I32(5000), N(0), 5000},
      {"ne", byOne.c_str(), N(0), N(4097), N(0), 4097},
      {"le", byOne.c_str(), F(0.5), N(6000), N(0), 6000},
      // a bound that is no number: the compare's routine answers
      {"lt", byOne.c_str(), N(0), S("x"), N(0), 0},
      {"lt", byOne.c_str(), N(0), U(), N(0), 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("loop:\npush.l.v #100000\npush.l.v #100002\nset.v.v ") + c.compare +
                             "\nbf done\npush.l.v #100001\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.#100001\n"
                             "push.l.v #100000\n" + c.step + "\npop.v.v local.#100000\nb loop\n"
                             "done:\npush.l.v #100001\nret.v\n";
    SCOPED_TRACE(text + " start " + Describe(FastPaths::Make(c.start)) + " bound " + Describe(FastPaths::Make(c.bound)));
    Outcome o = Same(text, {c.start, N(0), c.bound, c.by});
    EXPECT_EQ(o.result, NumberText(c.runs));
    if (c.runs > 4096) EXPECT_GT(o.pumps, 0);
    // The step's record, after the compare's four and the count's five.
    Program p(text);
    RunProgram(false, p, {c.start, N(0), c.bound, c.by}, kSlots, {});
    const VMDecodedOp& step = p.buffer->decoded[9];
    EXPECT_EQ(step.target, VM_LocalsStepTarget((VMFastKind)step.kind));
    EXPECT_NE(step.target, nullptr);
  }
}

// Counting loops whose body is one operation of locals into a local other
// than the counter (b = b + a, b = c - a, b = b * 0.5, ...): their passes
// run at once while the locals hold reals, and must leave what the records
// leave, one by one, for every source of the operands (the counter, the
// target, a local the loop does not write, a constant), every kind of
// local (int32s, an int32 sum at its end, int64s, texts, undefined, NaNs
// whose payloads tell left from right, flagged reals, a target that turns
// real on its first pass), each step and compare, tested at the top and at
// the bottom, from pump positions inside the loop.
TEST_F(FastPaths, CountedLoopsOfOneOperationMatchTheRoutines) {
  const char* bodies[] = {
      "push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100001\n",
      "push.l.v #100000\npush.l.v #100001\nsub.v.v\npop.v.v local.#100001\n",
      "push.l.v #100001\npush.l.v #100002\nmul.v.v\npop.v.v local.#100001\n",
      "push.l.v #100002\npush.l.v #100000\nsub.v.v\npop.v.v local.#100001\n",
      "push.l.v #100000\npush.l.v #100000\nmul.v.v\npop.v.v local.#100001\n",
      "push.l.v #100001\npush.l.v #100001\nsub.v.v\npop.v.v local.#100001\n",
      "push.l.v #100002\npush.l.v #100003\nsub.v.v\npop.v.v local.#100001\n",
      "push.l.v #100003\npush.l.v #100002\nadd.v.v\npop.v.v local.#100001\n",
      "push.l.v #100001\npush.i.e 3\nsub.i.v\npop.v.v local.#100001\n",
      "push.l.v #100000\npush.d 0.5\nconv.d.v\nmul.v.v\npop.v.v local.#100001\n",
      "push.l.v #100002\npush.d 0.25\nadd.d.v\npop.v.v local.#100001\n",
  };
  struct Step {
    const char* step;     // the constant and the operator
    const char* compare;  // the loop runs while a <compare> limit
    int limit;
  };
  const Step steps[] = {
      {"push.i.e 1\nadd.i.v", "lt", 300},
      {"push.i.e 1\nconv.i.v\nadd.v.v", "ne", 301},
      {"push.d 0.5\nadd.d.v", "le", 150},
      {"push.i.e 1\nsub.i.v", "gt", -300},
  };
  const double nanLeft = std::bit_cast<double>(0x7FF8000000000ABCull);
  const double nanRight = std::bit_cast<double>(0xFFF8000000000DEFull);
  // The counter, the target and two locals the loop reads.
  const std::vector<Init> inits[] = {
      {N(0), N(0.5), N(1.5), N(-2)},
      {F(0), F(1), F(0.75), N(3)},
      {N(0), N(nanLeft), N(nanRight), N(nanRight)},
      {N(0), N(1), N(nanRight), N(nanLeft)},
      {N(0), I32(5), N(1), N(2)},
      {I32(0), N(0), N(1), N(2)},
      {I32(0), I32(2147483000), I32(3), I32(-4)},
      {N(0), I64(9223372036854775000.0), N(1), N(2)},
      {N(0), N(1), I64(4611686018427387904.0), N(2)},
      {N(0), N(0.5), I32(3), I32(-4)},
      {N(0), I32(2), I32(7), N(2)},
      {N(0), S("x"), N(1), N(2)},
      {N(0), N(1), S("y"), S("z")},
      {N(0), U(), N(1), N(2)},
      {N(0), M(1), N(1), N(1)},
      {N(0), N(1), A(), N(1)},
      {N(std::nan("")), N(0), N(1), N(2)},
  };
  for (const Step& st : steps) {
    const std::string step = "push.l.v #100000\n" + std::string(st.step) + "\npop.v.v local.#100000\n";
    const std::string test =
        "push.l.v #100000\npush.i " + std::to_string(st.limit) + "\nset.i.v " + st.compare + "\n";
    const std::string end = "push.l.v #100001\nret.v\n";
    for (const char* body : bodies) {
      const std::string layouts[] = {
          "loop:\n" + test + "bf done\n" + body + step + "b loop\ndone:\n" + end,
          "b test\nloop:\n" + std::string(body) + step + "test:\n" + test + "bt loop\n" + end,
      };
      for (const std::string& text : layouts) {
        for (uint32_t start : {0u, 4000u}) {
          startBranches_ = start;
          for (const std::vector<Init>& init : inits) {
            SCOPED_TRACE(text + " case " + std::to_string(&init - inits) + " from " + std::to_string(start));
            Same(text, init);
          }
        }
        // The step's record takes the loop's passes at once.
        Program p(text);
        RunProgram(false, p, inits[0], kSlots, {});
        const VMDecodedOp* ops = p.buffer->decoded;
        const VMDecodedOp* stepRecord = nullptr;
        for (const VMDecodedOp* op = ops; op->kind != VMF_END; ++op) {
          if (op->kind == VMF_LOOP_STEP) stepRecord = op;
        }
        ASSERT_NE(stepRecord, nullptr) << text;
        EXPECT_NE(VM_CountedLoopBody(ops, stepRecord), nullptr) << text;
        EXPECT_EQ(stepRecord->target, VM_CountedLoopTarget()) << text;
        EXPECT_NE(stepRecord->target, nullptr) << text;
      }
    }
  }
  startBranches_ = 0;
  // Across several pump periods, worked by hand: 0 + 1 + ... + 9999 and 10000 passes.
  Outcome o = Same(CountingLoop("push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100001\n"), {});
  EXPECT_EQ(o.result, NumberText(49995000.0));
  EXPECT_EQ(o.branches, 20001u);
  EXPECT_EQ(o.pumps, 4);
  // Where a local the body reads holds what no pass makes a real (a text
  // built by s = s + t), the step's record takes the one-by-one entry for
  // good, and a later run over reals still gives the records' answers; a
  // text only in the target, which the first pass overwrites, or an int32
  // that turns real, leaves the counting entry in place.
  struct Demotion {
    std::string body;
    std::vector<Init> first;
    bool demoted;
    std::string built;  // the text the first run ends with, if it builds one
  };
  const std::string run(5000, 'c');
  const Demotion demotions[] = {
      {"push.l.v #100001\npush.l.v #100002\nadd.v.v\npop.v.v local.#100001\n", {N(0), S("ab"), S("c")}, true,
       "ab" + run},
      {"push.l.v #100002\npush.l.v #100001\nadd.v.v\npop.v.v local.#100001\n", {N(0), S("ab"), S("c")}, true,
       run + "ab"},
      {"push.l.v #100002\npush.l.v #100002\nadd.v.v\npop.v.v local.#100001\n", {N(0), N(1), S("c")}, true, ""},
      {"push.l.v #100000\npush.l.v #100000\nmul.v.v\npop.v.v local.#100001\n", {N(0), S("ab"), N(1)}, false, ""},
      {"push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100001\n", {N(0), I32(5), N(1)}, false, ""},
  };
  for (const Demotion& d : demotions) {
    const std::string text = CountingLoop(d.body, 5000, false);
    SCOPED_TRACE(text);
    Program p(text);
    Outcome first = SameProgram(p, text, d.first);
    if (!d.built.empty()) {
      EXPECT_NE(first.result.find(d.built), std::string::npos);
      EXPECT_EQ(first.result.find(d.built + "c"), std::string::npos);
    }
    const VMDecodedOp* ops = p.buffer->decoded;
    const VMDecodedOp* stepRecord = ops;
    while (stepRecord->kind != VMF_LOOP_STEP) ++stepRecord;
    EXPECT_EQ(stepRecord->target, d.demoted ? VM_LoopStepTarget(*stepRecord) : VM_CountedLoopTarget());
    EXPECT_NE(VM_LoopStepTarget(*stepRecord), VM_CountedLoopTarget());
    SameProgram(p, text, {N(0), N(0.5), N(2)});
  }
  // Loops whose body is anything else run as before: the body writes the
  // counter, or is two operations.
  const std::string others[] = {
      CountingLoop("push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100000\n", 300),
      CountingLoop("push.l.v #100001\npush.l.v #100000\nadd.v.v\npop.v.v local.#100001\n"
                   "push.l.v #100001\npush.i.e 1\nadd.i.v\npop.v.v local.#100001\n",
                   300),
  };
  for (const std::string& text : others) {
    Same(text, {});
    Program p(text);
    RunProgram(false, p, {}, kSlots, {});
    for (const VMDecodedOp* op = p.buffer->decoded; op->kind != VMF_END; ++op) {
      if (op->kind == VMF_LOOP_STEP) EXPECT_EQ(VM_CountedLoopBody(p.buffer->decoded, op), nullptr) << text;
    }
  }
}

// A constant text made a value and compared with the value below it at once
// folds into the text's push; a string value compares as texts, anything
// else takes the routines.
TEST_F(FastPaths, ConstantTextsMadeValuesAndComparedMatchTheRoutine) {
  vmtest::PackageTexts texts({"", "abc"});
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const std::vector<Init> inits[] = {{S("abc")}, {S("abd")}, {S("ab")}, {S("")}, {N(1)},
                                     {U()},      {I32(0)},   {A()},     {}};
  for (const char* kind : kinds) {
    for (const char* index : {"0", "1"}) {
      const std::string text = std::string("push.l.v #100000\npush.s ") + index + "\nconv.s.v\nset.v.v " + kind +
                               "\nbf skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100001\nskip:\n";
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
        Same(text, init);
      }
      Program p(text);
      RunProgram(false, p, inits[0], kSlots, {});
      EXPECT_EQ(p.buffer->decoded[1].kind, VMF_TEXT_COMPARE) << text;
    }
  }
  EXPECT_EQ(Same("push.l.v #100000\npush.s 1\nconv.s.v\nset.v.v eq\nbf skip\npush.i.e 1\nconv.i.v\n"
                 "pop.v.v local.#100001\nskip:\n",
                 {S("abc")})
                .locals[1],
            NumberText(1));
}

// Jumps onto the conversion or the operator of those folded sequences run
// the rest one by one.
TEST_F(FastPaths, AJumpIntoAFoldedConversionRunsTheRestOneByOne) {
  vmtest::PackageTexts texts({"", "abc"});
  struct Case {
    const char* text;
    std::string expected;  // local c
  };
  const Case cases[] = {
      // onto the conversion: the int pushed before the jump, b + 7
      {"push.l.v #100001\npush.i.e 7\nb mid\npush.l.v #100000\npush.i.e 1\nmid:\nconv.i.v\nadd.v.v\n"
       "pop.v.v local.#100002\n",
       NumberText(11)},
      // onto the operator: b - 0.5
      {"push.l.v #100001\npush.d 0.5\nconv.d.v\nb mid\npush.l.v #100000\npush.d 2\nconv.d.v\nmid:\nsub.v.v\n"
       "pop.v.v local.#100002\n",
       NumberText(3.5)},
      // onto the compare: b < 7
      {"push.l.v #100001\npush.i.e 7\nconv.i.v\nb mid\npush.l.v #100000\npush.i 10\nconv.i.v\nmid:\nset.v.v lt\n"
       "bf skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100002\nskip:\n",
       NumberText(1)},
      // onto the conversion of a compared text: d, "abc", is "abc"
      {"push.l.v #100003\npush.s 1\nb mid\npush.l.v #100000\npush.s 0\nmid:\nconv.s.v\nset.v.v eq\n"
       "bf skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100002\nskip:\n",
       NumberText(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = Same(c.text, {N(100), N(4), N(0), S("abc")});
    EXPECT_TRUE(o.errors.empty()) << o.errors[0];
    EXPECT_EQ(o.locals[2], c.expected);
  }
}

TEST_F(FastPaths, AnErrorInsideAFusedSequenceNamesTheInstructionThatFailed) {
  struct Case {
    const char* text;  // "at" labels the failing instruction
    std::vector<Init> init;
    int32_t slots;
    const char* message;
  };
  const Case cases[] = {
      {"push.l.v #100000\npush.l.v #100001\nat:\nsub.v.v\npop.v.v local.#100002\n", {S("a"), I32(1), N(0)}, kSlots,
       "DoSub"},
      {"push.l.v #100000\npush.l.v #100001\nat:\nadd.v.v\npop.v.v local.#100002\n", {I32(1), U(), N(0)}, kSlots,
       "undefined value"},
      {"push.l.v #100000\npush.i.e 1\nat:\nadd.i.v\npop.v.v local.#100000\n", {U()}, kSlots, "undefined value"},
      {"push.l.v #100000\npush.d 2\nat:\nmul.d.v\npop.v.v local.#100001\n", {A(), N(0)}, kSlots, "malformed"},
      {"push.l.v #100000\nat:\npush.l.v #100003\nset.v.v lt\nbf end\nend:\n", {I32(1)}, 2, "Variable Get"},
      {"push.l.v #100000\npush.l.v #100001\nat:\nconv.v.i\npop.v.v local.#100002[]\n", {I32(1), A(), A()}, kSlots,
       "DoConv"},
      {"push.l.v #100000\nat:\npush.l.v #100003\nconv.v.i\npop.v.v local.#100001[]\n", {I32(1), A()}, 2,
       "Variable Get"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = Same(c.text, c.init, c.slots);
    ASSERT_FALSE(o.errors.empty());
    EXPECT_NE(o.errors[0].find(c.message), std::string::npos) << o.errors[0];
    Program p(c.text);
    const std::string at = " at " + std::to_string(p.labels.at("at"));
    EXPECT_EQ(o.errors[0].substr(o.errors[0].size() - at.size()), at) << o.errors[0];
  }
}

// ---- jumps into a fused sequence ----

TEST_F(FastPaths, AJumpIntoTheMiddleRunsTheRestOneByOne) {
  struct Case {
    const char* text;
    std::vector<Init> init;
    std::string expected;  // description of local c, or the result
  };
  const Case cases[] = {
      // Into the second push of load-add-store: the pushed 3 is the left operand.
      {R"(
          push.i.e 3
          conv.i.v
          b mid
          push.l.v #100000
        mid:
          push.l.v #100001
          add.v.v
          pop.v.v local.#100002
       )",
       {N(100), N(4), N(0)}, NumberText(7)},
      // Into the add: both operands came from elsewhere.
      {R"(
          push.i.e 5
          conv.i.v
          push.i.e 6
          conv.i.v
          b mid
          push.l.v #100000
          push.l.v #100001
        mid:
          add.v.v
          pop.v.v local.#100002
       )",
       {N(100), N(100), N(0)}, NumberText(11)},
      // Into the compare of compare-and-branch.
      {R"(
          push.i.e 20
          conv.i.v
          push.i 10
          b mid
          push.l.v #100000
          push.i 10
        mid:
          set.i.v gt
          bf skip
          push.i.e 1
          conv.i.v
          pop.v.v local.#100002
        skip:
       )",
       {N(0), N(0), N(0)}, NumberText(1)},
      // Into the second of two pushes of locals: 3 - b.
      {"push.i.e 3\nconv.i.v\nb mid\npush.l.v #100000\nmid:\npush.l.v #100001\nsub.v.v\nconv.v.i\nconv.i.v\n"
       "pop.v.v local.#100002\n",
       {N(100), N(4), N(0)}, NumberText(-1)},
      // Into the index of a local stored at a local index: 5 at b.
      {"push.i.e 5\nconv.i.v\nb mid\npush.l.v #100000\nmid:\npush.l.v #100001\nconv.v.i\npop.v.v local.#100002[]\n",
       {N(100), I32(0), A()}, "array flags 0 [ " + NumberText(5) + " ]"},
      // Into the store of a constant add.
      {R"(
          push.i.e 9
          conv.i.v
          b mid
          push.l.v #100000
          push.i.e 1
          add.i.v
        mid:
          pop.v.v local.#100002
       )",
       {N(0), N(0), N(0)}, NumberText(9)},
      // Into the operator of a constant subtraction left on the stack: 9 - 4.
      {"push.i.e 9\nconv.i.v\npush.i.e 4\nb mid\npush.l.v #100000\npush.i.e 1\nmid:\nsub.i.v\n"
       "pop.v.v local.#100002\n",
       {N(100), N(0), N(0)}, NumberText(5)},
      // Into the conversion of an int constant: the int pushed before the jump.
      {"push.i.e 7\nb mid\npush.i.e 3\nmid:\nconv.i.v\npop.v.v local.#100002\n", {N(0), N(0), N(0)},
       NumberText(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = Same(c.text, c.init);
    EXPECT_TRUE(o.errors.empty()) << o.errors[0];
    EXPECT_EQ(o.locals[2], c.expected);
  }
}

// ---- single inline forms ----

TEST_F(FastPaths, SingleFormsAndTheirFallbacks) {
  const char* programs[] = {
      // typed operators on raw items
      "push.i 7\npush.i -3\nadd.i.i\nconv.i.v\nret.v\n",
      "push.i 2147483647\npush.i 1\nadd.i.i\nconv.i.v\nret.v\n",  // wraps
      "push.d 1.5\npush.i 2\nmul.i.d\nret.v\n",
      "push.d 1.5\npush.d 2\nsub.d.d\nconv.d.v\nret.v\n",
      "push.l.v #100000\npush.l.v #100001\nset.v.v ge\nconv.b.v\nret.v\n",
      "push.i 3\npush.i 3\nset.i.i eq\nconv.b.v\nret.v\n",
      "push.l.v #100000\npush.i.e 2\nmul.i.v\nret.v\n",
      // a local returned, and a jump to the return of that pair
      "push.l.v #100000\nret.v\n",
      "push.l.v #100001\nret.v\n",
      "push.i.e 4\nconv.i.v\nb mid\npush.l.v #100000\nmid:\nret.v\n",
      // conversions between int items and values
      "push.l.v #100000\nconv.v.i\nconv.i.v\nret.v\n",
      "push.i -7\nconv.i.v\nconv.v.i\nconv.i.v\nret.v\n",
      // a value item dropped: plain, string, array, bool, object
      "push.l.v #100000\npopz.v\npush.l.v #100001\npopz.v\npush.l.v #100002\npopz.v\n",
      "push.l.v #100003\npopz.v\n",
      // a value stored over every kind of target
      "push.l.v #100000\npop.v.v local.#100001\npush.l.v #100000\npop.v.v local.#100002\n",
      // the branch on a raw value
      "push.i.e 0\nbt skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100000\nskip:\n",
      "push.i.e 5\nbf skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100000\nskip:\n",
      // exit ends the run where it stands, whatever lies on the stack
      "push.l.v #100000\nexit.i\npush.i.e 1\nconv.i.v\npop.v.v local.#100000\n",
      "push.i.e 3\nexit.i\n",
      "push.i.e 0\nbt out\npush.l.v #100001\nexit.i\nout:\npush.l.v #100002\npop.v.v local.#100003\n",
  };
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Same(text, {N(4), S("s"), A(), B(1)});
    Same(text, {I32(4), N(2), N(1), U()});
    Same(text, {S("x"), S("y"), N(1), N(2)});
  }
}

TEST_F(FastPaths, ArithmeticOfTwoValues) {
  const std::vector<Init> pairs[] = {
      {N(6), N(1.5)}, {N(-0.0), N(0)}, {N(1e308), N(1e308)}, {I32(6), N(2)}, {N(6), I32(2)},
      {I32(6), I32(-2)}, {S("ab"), S("cd")}, {S("ab"), N(1)}, {N(1), S("cd")}, {U(), N(1)}, {N(1), U()},
      {A(), N(1)}, {N(1), A()}, {M(6), N(1)}, {N(6), M(1)}, {B(1), N(2)}, {N(2), B(0)}, {N(1)},
  };
  for (const char* op : {"add.v.v", "sub.v.v", "mul.v.v"}) {
    // No store follows: two pushes of locals, then the operator on its own.
    std::string text = std::string("push.l.v #100000\npush.l.v #100001\n") + op + "\nret.v\n";
    for (const auto& pair : pairs) {
      SCOPED_TRACE(text + " case " + std::to_string(&pair - pairs));
      Same(text, pair);
    }
  }
  EXPECT_EQ(Same("push.l.v #100000\npush.l.v #100001\nsub.v.v\nret.v\n", {N(6), N(1.5)}).result, NumberText(4.5));
}

TEST_F(FastPaths, DivisionAndRemainderMatchTheRoutines) {
  // Two values: reals, ints among them, zero and near-zero divisors (a
  // remainder by one is an error, a real quotient an infinity), and kinds
  // the routine refuses.
  const std::vector<Init> pairs[] = {
      {N(7), N(2)},      {N(-7.5), N(2)},  {N(7), N(-0.5)},  {N(7), N(0)},    {N(-7), N(-0.0)},
      {N(7), N(1e-11)},  {N(7), N(1e-9)},  {I32(7), I32(2)}, {I32(7), I32(0)}, {I32(-7), N(2)},
      {N(7.5), I32(2)},  {N(7.5), I32(0)}, {I32(7), N(0)},   {F(7), F(2)},     {S("ab"), N(1)},
      {N(1), S("cd")},   {U(), N(1)},      {A(), N(1)},      {M(6), N(1)},     {B(1), N(2)},
      {N(1)},
  };
  for (const char* op : {"div.v.v", "mod.v.v"}) {
    std::string text = std::string("push.l.v #100000\npush.l.v #100001\n") + op + "\nret.v\n";
    for (const auto& pair : pairs) {
      SCOPED_TRACE(text + " case " + std::to_string(&pair - pairs));
      Same(text, pair);
    }
  }
  // Typed items and a value with a constant, stored back as a loop does.
  const char* programs[] = {
      "push.d 7.5\npush.i 2\nmod.i.d\nconv.d.v\nret.v\n",
      "push.d 7.5\npush.i 0\nmod.i.d\nconv.d.v\nret.v\n",
      "push.d 7.5\npush.d 0\ndiv.d.d\nconv.d.v\nret.v\n",
      "push.i 7\npush.i 2\ndiv.i.i\nconv.i.v\nret.v\n",
      "push.i 7\npush.i 0\nmod.i.i\nconv.i.v\nret.v\n",
      "push.l.v #100000\npush.d 16807\nmul.d.v\npush.d 2147483647\nmod.d.v\npop.v.v local.#100000\n",
      "push.l.v #100000\npush.i.e 3\ndiv.i.v\npop.v.v local.#100001\n",
      "push.l.v #100000\npush.i.e 0\nmod.i.v\npop.v.v local.#100001\n",
  };
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Same(text, {N(12345), N(1)});
    Same(text, {I32(7), N(1)});
    Same(text, {S("x"), N(1)});
  }
  EXPECT_EQ(Same("push.l.v #100000\npush.l.v #100001\nmod.v.v\nret.v\n", {N(-7.5), N(2)}).result, NumberText(-1.5));
  EXPECT_EQ(Same("push.l.v #100000\npush.l.v #100001\ndiv.v.v\nret.v\n", {N(7), I32(2)}).result, NumberText(3.5));
  EXPECT_FALSE(Same("push.l.v #100000\npush.l.v #100001\nmod.v.v\nret.v\n", {N(7), N(0)}).errors.empty());
  EXPECT_EQ(Same(programs[5], {N(12345), N(1)}).locals[0], NumberText(207482415));
}

TEST_F(FastPaths, WholeNumberOperatorsMatchTheRoutines) {
  // div (the integer quotient), and, or, shl, shr and mod run inline on reals
  // within 53 bits; every pair below, in both loops, must give the routine's
  // result to the bit: negatives, both zeros, non-whole reals, the edges of
  // 31, 32 and 53 bits, reals beyond them, the infinities and NaN, int32s
  // (zero divisors and the smallest int32 among them), and kinds the
  // routine refuses.
  const double inf = std::numeric_limits<double>::infinity();
  const Init values[] = {
      N(7),           N(-7),          N(0),           N(-0.0),        N(2.5),          N(-2.5),
      N(0.75),        N(-1),          N(3),           N(31),          N(33),           N(64),
      N(2147483647),  N(-2147483648), N(4294967296),  N(4294967297),  N(9007199254740991),
      N(-9007199254740992),           N(9007199254740994),            N(1e300),        N(-1e300),
      N(inf),         N(-inf),        N(std::nan("")), N(-std::nan("")), I32(7),       I32(-7),
      I32(0),         I32(-1),        I32(-2147483647 - 1),           I32(33),         F(12),
      S("ab"),        U(),            B(1),           I64(5),
  };
  for (const char* op : {"rem.v.v", "and.v.v", "or.v.v", "shl.v.v", "shr.v.v", "shr.v.v unsigned", "mod.v.v"}) {
    std::string text = std::string("push.l.v #100000\npush.l.v #100001\n") + op + "\nret.v\n";
    Program p(text);
    for (const Init& left : values) {
      for (const Init& right : values) {
        SCOPED_TRACE(text + " left " + std::to_string(&left - values) + " right " + std::to_string(&right - values));
        SameProgram(p, text, {left, right});
      }
    }
  }
  // Typed items and a value with a constant (j mod 4, i div 3, x & 255, n << 2).
  const char* programs[] = {
      "push.d 7.5\npush.i 2\nrem.i.d\nconv.d.v\nret.v\n",
      "push.d -7.5\npush.d 0.5\nrem.d.d\nconv.d.v\nret.v\n",
      "push.i -7\npush.d 2.9\nrem.d.i\nconv.d.v\nret.v\n",
      "push.i -7\npush.i 2\nrem.i.i\nconv.i.v\nret.v\n",
      "push.i -2147483648\npush.i -1\nrem.i.i\nconv.i.v\nret.v\n",
      "push.i 12\npush.d 10.7\nand.d.i\nconv.d.v\nret.v\n",
      "push.i -8\npush.d 1\nshr.d.i unsigned\nconv.d.v\nret.v\n",
      "push.i -8\npush.i 1\nshr.i.i unsigned\nconv.i.v\nret.v\n",
      "push.l.v #100000\npush.i.e 4\nmod.i.v\nret.v\n",
      "push.l.v #100000\npush.i.e -4\nmod.i.v\nret.v\n",
      "push.l.v #100000\npush.i.e 0\nmod.i.v\nret.v\n",
      "push.l.v #100000\npush.d 2.5\nmod.d.v\nret.v\n",
      "push.l.v #100000\npush.d 1e-11\nmod.d.v\nret.v\n",
      "push.l.v #100000\npush.d -0.0\nmod.d.v\nret.v\n",
      "push.l.v #100000\npush.i.e 4\nmod.i.v\nconv.v.i\nbreak -1\npush.v local.#100001[]\nret.v\n",
      "push.l.v #100000\npush.i.e 3\nrem.i.v\nret.v\n",
      "push.l.v #100000\npush.i 255\nand.i.v\nret.v\n",
      "push.l.v #100000\npush.i.e 2\nshl.i.v\nret.v\n",
      "push.l.v #100000\npush.l.v #100001\nmul.v.v\npush.i.e 7\nmod.i.v\npop.v.v local.#100002\n",
  };
  for (const char* text : programs) {
    Program p(text);
    for (const Init& left : values) {
      SCOPED_TRACE(std::string(text) + " left " + std::to_string(&left - values));
      SameProgram(p, text, {left, N(3)});
    }
  }
  // The results themselves, worked by hand.
  const std::string two = "push.l.v #100000\npush.l.v #100001\n";
  EXPECT_EQ(Same(two + "rem.v.v\nret.v\n", {N(-7), N(2)}).result, NumberText(-3));
  EXPECT_EQ(Same(two + "mod.v.v\nret.v\n", {N(-8), N(4)}).result, NumberText(-0.0));
  EXPECT_EQ(Same(two + "mod.v.v\nret.v\n", {N(-7), N(-4)}).result, NumberText(-3));
  EXPECT_EQ(Same(two + "and.v.v\nret.v\n", {N(-1), N(4294967297)}).result, NumberText(4294967297));
  EXPECT_EQ(Same(two + "shl.v.v\nret.v\n", {N(1), N(40)}).result, NumberText(1099511627776));
  EXPECT_EQ(Same(two + "shr.v.v unsigned\nret.v\n", {N(-8), N(1)}).result, NumberText(9223372036854775804.0));
  EXPECT_FALSE(Same(two + "rem.v.v\nret.v\n", {N(7), N(0.5)}).errors.empty());
}

TEST_F(FastPaths, IndexChecksAndTextsStoredInLocalsMatchTheRoutines) {
  // The index check passes 0..31999 and reports the rest (and an empty
  // stack) as its routine does.
  const std::string check = "push.l.v #100000\nconv.v.i\nbreak -1\nconv.i.v\nret.v\n";
  int which = 0;
  for (const Init& v : {N(0), N(31999), N(32000), N(-1), N(-0.5), N(1e10), N(std::nan("")), I32(7), S("x")}) {
    SCOPED_TRACE(which++);
    Same(check, {v});
  }
  Same("break -1\nret.v\n", {});
  // A string stored into a local over every kind of value (a string held
  // once, a string held twice, the same string): the references each
  // record is left with are the routine's.
  const std::string store = "push.l.v #100001\npop.v.v local.#100000\npush.l.v #100000\nret.v\n";
  const std::string twice = "push.l.v #100002\npop.v.v local.#100003\n" + store;
  which = 0;
  for (const Init& target : {N(1), S("old"), A(), U(), Init{}, I32(3), F(2), M(1)}) {
    SCOPED_TRACE(which++);
    Same(store, {target, S("new"), N(0)});
    Same(twice, {target, S("new"), S("held"), N(0)});
    Outcome o = Same(store, {target, S("new"), N(0)});
    EXPECT_EQ(o.locals[0], o.locals[1]) << "one record, held by both locals";
  }
  // The same string stored over itself, and a string over the string it
  // came from.
  Same("push.l.v #100000\npop.v.v local.#100000\npush.l.v #100000\nret.v\n", {S("self")});
  Same("push.l.v #100001\npop.v.v local.#100000\npush.l.v #100000\npop.v.v local.#100001\n", {S("a"), S("b")});
}

TEST_F(FastPaths, GlobalPushesAndPopsMatchTheRoutines) {
  // Both forms of a global's push, the globals kept in a slot array and in a
  // slot map (pops below): a number, a string (its copy counted), an array,
  // an int32, an undefined global, an unset one (an error), and a slot past
  // the array's slots or without a cell in the map.
  const char* programs[] = {
      "push.v global.#100000\npop.v.v local.#100000\npush.v global.#100001\npop.v.v local.#100001\n"
      "push.v global.#100002\npop.v.v local.#100002\npush.v global.#100003\nret.v\n",
      "push.g.v #100000\npop.v.v local.#100000\npush.g.v #100001\npop.v.v local.#100001\n"
      "push.g.v #100002\npop.v.v local.#100002\npush.g.v #100003\nret.v\n",
      "push.v global.#100004\nret.v\n",
      "push.g.v #100004\nret.v\n",
      "push.v global.#100005\nret.v\n",
      "push.g.v #100005\nret.v\n",
      "push.v global.#100009\nret.v\n",
      "push.g.v #100009\nret.v\n",
  };
  counts_.Globals(10);
  for (bool slotArray : {true, false}) {
    // (A fresh object for the map: one from the free list may keep a slot array.)
    KvObjectBase* global = slotArray ? KvObjectBase_Alloc(6, KIND_UNSET, true) : new KvObjectBase(0, KIND_UNSET);
    ASSERT_EQ(global->slots == nullptr, !slotArray);
    global->outerScope = nullptr;
    {
      harness::GlobalObject installed(global);
      Fill(global, {N(2.5), S("g"), A(), I32(-7), U(), Init{}});
      for (const char* text : programs) {
        SCOPED_TRACE(std::string(slotArray ? "slot array: " : "slot map: ") + text);
        Same(text, {N(0), N(0), N(0)});
        // The copies went with the locals: the global's string holds its own reference only.
        EXPECT_EQ(global->GetSlotRef(1)->str->count, 1);
      }
      Outcome o = Same(programs[1], {N(0), N(0), N(0)});
      EXPECT_TRUE(o.errors.empty()) << (o.errors.empty() ? "" : o.errors[0]);
      EXPECT_EQ(o.locals[0], NumberText(2.5));
      EXPECT_EQ(o.result, Describe(RValue_MakeInt32(-7)));
      // push.v clears a pending index error as its routine does; the global
      // push form leaves it.
      for (int form = 0; form < 2; ++form) {
        uint8_t left[2];
        for (bool debugLoop : {false, true}) {
          state_.ArrayIndexError(true);
          RunIn(debugLoop, form == 0 ? "push.v global.#100000\npopz.v\n" : "push.g.v #100000\npopz.v\n", {}, kSlots);
          left[debugLoop] = g_ArrayIndexError;
        }
        EXPECT_EQ(left[0], left[1]) << form;
        EXPECT_EQ(left[0], form == 0 ? 0 : 1) << form;
      }
      state_.ArrayIndexError(false);
      // Pops into a global: every kind of value over every kind of variable
      // (a flagged one keeps its flags, an unset one gets a new variable's).
      const Init values[] = {N(3), I32(-4), B(1), S("s"), A(), U(), M(2), F(6)};
      const Init targets[] = {N(1), F(1), S("old"), A(), U(), Init{}, I32(9)};
      for (const Init& value : values) {
        for (const Init& target : targets) {
          std::string seen[2];
          for (bool debugLoop : {false, true}) {
            Fill(global, {target});
            Outcome o = RunIn(debugLoop, "push.l.v #100000\npop.v.v global.#100000\n", {value}, kSlots);
            seen[debugLoop] = Describe(*global->GetSlotRef(0)) + (o.errors.empty() ? "" : " " + o.errors[0]);
          }
          EXPECT_EQ(seen[0], seen[1]) << "value " << &value - values << " over " << &target - targets;
        }
      }
      Fill(global, {F(1)});
      RunIn(false, "push.l.v #100000\npop.v.v global.#100000\n", {N(3)}, kSlots);
      RValue expected = RValue_MakeReal(3);
      expected.flags = 0x5u;
      EXPECT_EQ(Describe(*global->GetSlotRef(0)), Describe(expected));
    }
    if (slotArray) {
      KvObjectBase_Free(global);
    } else {
      delete global;
    }
  }
}

TEST_F(FastPaths, ElementStoresIntoALocalArray) {
  // a (#100000) is the target, b and c the values, d a counter.
  const std::string store = "pop.v.v local.#100000[]\n";
  const std::string programs[] = {
      "push.l.v #100001\npush.i.e 0\n" + store,
      "push.l.v #100001\npush.i.e 1\n" + store,  // past the row's end
      "push.l.v #100001\npush.i.e -1\n" + store,
      "push.l.v #100001\npush.i 32001\n" + store,  // a second row
      // an element written twice: the second store goes over the first value
      "push.l.v #100001\npush.i.e 0\n" + store + "push.l.v #100002\npush.i.e 0\n" + store,
      // appends, as a filling loop does
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\npush.l.v #100003\npush.l.v #100003\nconv.v.i\n" +
          store +
          "push.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\npush.l.v #100003\npush.i.e 3\n"
          "set.i.v lt\nbt loop\npush.l.v #100002\npush.i.e 1\n" + store,
      // a copy shares the array until one of them is written
      "push.l.v #100001\npush.i.e 0\n" + store +
          "push.l.v #100000\npop.v.v local.#100003\npush.l.v #100002\npush.i.e 0\n" + store,
      // too few items for the index and the value
      "push.i.e 0\n" + store,
  };
  const std::vector<Init> inits[] = {
      {A(), N(7), N(-2), U()}, {A(), S("s"), N(1), U()}, {A(), N(1), S("t"), U()}, {A(), I32(5), B(1), U()},
      {A(), U(), M(3), U()},   {A(), A(), N(1), U()},    {N(3), N(7), N(1), U()}, {U(), N(7), N(1), U()},
  };
  for (const std::string& text : programs) {
    for (const auto& init : inits) {
      SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
      Same(text, init);
    }
  }
  Outcome filled = Same(programs[5], inits[0]);
  EXPECT_EQ(filled.locals[0], "array flags 0 [ " + NumberText(0) + " " + NumberText(-2) + " " + NumberText(2) + " ]");
}

// The variables of self: a slot array, a slot map with and without a cell
// index, a map of no slots (the named list), and no self at all.
class SelfVariables : public FastPaths {
 protected:
  enum Holder { SlotArray, MapWithIndex, MapAlone, NamedList, NoSelf };
  static constexpr Holder kHolders[] = {SlotArray, MapWithIndex, MapAlone, NamedList, NoSelf};

  static KvObjectBase* MakeSelf(Holder holder) {
    switch (holder) {
      case SlotArray: {
        KvObjectBase* o = KvObjectBase_Alloc(6, KIND_UNSET, true);
        o->outerScope = nullptr;
        return o;
      }
      case MapWithIndex: {
        auto* o = new KvObjectBase(6, KIND_UNSET);
        o->slotLayout = SlotLayout_For(7001);
        return o;
      }
      case MapAlone:
        return new KvObjectBase(6, KIND_UNSET);
      case NamedList: {
        auto* o = new KvObjectBase(0, KIND_UNSET);
        if (o->Properties() == nullptr) o->Properties() = new CVariableList();
        return o;
      }
      case NoSelf:
        break;
    }
    return nullptr;
  }
  static void FreeSelf(Holder holder, KvObjectBase* o) {
    if (holder == SlotArray) {
      KvObjectBase_Free(o);
    } else {
      delete o;
    }
  }

  // What a run left in self's first six variables (read without making cells).
  static std::string SelfText(KvObjectBase* o) {
    if (o == nullptr) return "no self";
    std::string text;
    for (int32_t slot = 0; slot < 6; ++slot) {
      const RValue* cell = nullptr;
      if (o->slots != nullptr) {
        cell = &o->slots[slot];
      } else if (o->slotMap != nullptr) {
        RValue** found = o->slotMap->Find(slot);
        cell = found != nullptr ? *found : nullptr;
      } else if (o->Properties() != nullptr) {
        VariableNode* node = o->Properties()->FindById(VM_VARIABLE_ID_BASE + slot);
        cell = node != nullptr ? &node->value : nullptr;
      }
      text += "[" + (cell != nullptr ? Describe(*cell) : std::string("none")) + "] ";
    }
    return text;
  }

  // Runs text in both loops over a fresh self of the holder filled with
  // selfInit, and expects the same outcome and the same variables of self
  // afterwards; returns the plain loop's outcome with them.
  std::pair<Outcome, std::string> SameWithSelf(Holder holder, const std::string& text,
                                               const std::vector<Init>& selfInit,
                                               const std::vector<Init>& localsInit) {
    Outcome outcomes[2];
    std::string selves[2];
    for (bool debugLoop : {false, true}) {
      KvObjectBase* o = MakeSelf(holder);
      if (o != nullptr && holder != NamedList) Fill(o, selfInit);
      if (holder == NamedList) {
        for (size_t i = 0; i < selfInit.size(); ++i) {
          RValue v = Make(selfInit[i]);
          o->Properties()->SetValue(VM_VARIABLE_ID_BASE + (int32_t)i, ARRAY_INDEX_NONE, &v);
          RValue_Free(&v);
        }
      }
      self_ = o;
      outcomes[debugLoop] = RunIn(debugLoop, text, localsInit, kSlots);
      selves[debugLoop] = SelfText(o);
      self_ = nullptr;
      if (o != nullptr) FreeSelf(holder, o);
    }
    ExpectSame(outcomes[0], outcomes[1], text);
    EXPECT_EQ(selves[0], selves[1]) << text;
    return {outcomes[0], selves[0]};
  }

  void SetUp() override {
    FastPaths::SetUp();
    counts_.Instances(10);
  }
};

TEST_F(SelfVariables, PushesAndPopsOfSelfMatchTheRoutines) {
  // Self holds a number, a string, an array, an int32, undefined and an
  // unset variable; slot 9 lies past the slot array and has no map cell.
  const std::vector<Init> selfInit = {N(2.5), S("g"), A(), I32(-7), U(), Init{}};
  const char* programs[] = {
      "push.v self.#100000\npop.v.v local.#100000\npush.v self.#100001\npop.v.v local.#100001\n"
      "push.v self.#100002\npop.v.v local.#100002\npush.v self.#100003\nret.v\n",
      "push.v self.#100004\nret.v\n",
      "push.v self.#100005\nret.v\n",  // unset: an error
      "push.v self.#100009\nret.v\n",
      // arithmetic on two variables of self stored back into one of them
      "push.v self.#100000\npush.v self.#100000\nadd.v.v\npush.d 0.5\nmul.d.v\npop.v.v self.#100000\n"
      "push.v self.#100000\nret.v\n",
      // a write makes the variable that a read then finds
      "push.l.v #100000\npop.v.v self.#100005\npush.v self.#100005\nret.v\n",
      "push.l.v #100000\npop.v.v self.#100009\npush.v self.#100009\nret.v\n",
      // a built-in variable of the instance is never a slot of self
      "push.v self.#5\nret.v\n",
      "push.l.v #100000\npop.v.v self.#5\n",
  };
  for (Holder holder : kHolders) {
    for (const char* text : programs) {
      SCOPED_TRACE(std::string(text) + " holder " + std::to_string(holder));
      SameWithSelf(holder, text, selfInit, {N(41), N(0), N(0)});
    }
  }
  for (Holder holder : {SlotArray, MapWithIndex, MapAlone}) {
    auto [o, self] = SameWithSelf(holder, programs[0], selfInit, {N(0), N(0), N(0)});
    EXPECT_TRUE(o.errors.empty()) << (o.errors.empty() ? "" : o.errors[0]);
    EXPECT_EQ(o.locals[0], NumberText(2.5));
    EXPECT_EQ(o.result, Describe(RValue_MakeInt32(-7)));
    // The copy the local holds counts one more reference of the string, held
    // by self and the local.
    EXPECT_NE(o.locals[1].find("refs 2"), std::string::npos) << o.locals[1];
    EXPECT_EQ(SameWithSelf(holder, programs[4], selfInit, {}).first.result, NumberText(2.5));
    // Slot 9: a new cell of a map (past a slot array's six slots, or within
    // the room a record from the pool kept, as the routine decides).
    Outcome past = SameWithSelf(holder, programs[6], selfInit, {N(41)}).first;
    if (holder != SlotArray) {
      EXPECT_TRUE(past.errors.empty());
      EXPECT_EQ(past.result, NumberText(41));
    }
  }
}

TEST_F(SelfVariables, PopsOfEveryValueOverEveryVariable) {
  // A flagged value keeps its flags (the copy's), an int32 its own half of
  // the payload, a string or an array over a variable releases it by the
  // routine.
  const Init values[] = {N(3), I32(-4), B(1), S("s"), A(), U(), M(2), F(6)};
  const Init targets[] = {N(1), F(1), S("old"), A(), U(), Init{}, I32(9)};
  for (Holder holder : kHolders) {
    for (const Init& value : values) {
      for (const Init& target : targets) {
        SCOPED_TRACE("holder " + std::to_string(holder) + " value " + std::to_string(&value - values) + " over " +
                     std::to_string(&target - targets));
        SameWithSelf(holder, "push.l.v #100000\npop.v.v self.#100000\n", {target}, {value});
      }
    }
  }
  auto [o, self] = SameWithSelf(MapWithIndex, "push.l.v #100000\npop.v.v self.#100000\n", {N(1)}, {F(6)});
  RValue expected = RValue_MakeReal(6);
  expected.flags = 0x5u;
  EXPECT_EQ(self.substr(0, self.find("] ") + 2), "[" + Describe(expected) + "] ");
}

TEST_F(SelfVariables, ElementsOfAnArrayHeldBySelf) {
  // self.a (#100002) holds the array; locals: a, b the values, c a counter, d
  // a second holder of the array.
  const std::string store = "pop.v.v self.#100002[]\n";
  const std::string read = "push.v self.#100002[]\n";
  const std::string programs[] = {
      // a fill of three elements, then a read of each and one past the end
      "push.i.e 0\nconv.i.v\npop.v.v local.#100002\nloop:\npush.l.v #100002\npush.l.v #100002\nconv.v.i\n" +
          store +
          "push.l.v #100002\npush.i.e 1\nadd.i.v\npop.v.v local.#100002\npush.l.v #100002\npush.i.e 3\n"
          "set.i.v lt\nbt loop\npush.i.e 0\n" + read + "push.i.e 2\n" + read + "add.v.v\npop.v.v local.#100000\n"
          "push.i.e 3\n" + read + "ret.v\n",
      // a particle step: element 0 += element 1, twice
      "push.l.v #100000\npush.i.e 0\n" + store + "push.l.v #100001\npush.i.e 1\n" + store + "push.i.e 0\n" + read +
          "push.i.e 1\n" + read + "add.v.v\npush.i.e 0\n" + store + "push.i.e 0\n" + read + "push.i.e 1\n" + read +
          "add.v.v\npush.i.e 0\n" + store + "push.i.e 0\n" + read + "ret.v\n",
      // a string element read and written over
      "push.l.v #100001\npush.i.e 0\n" + store + "push.i.e 0\n" + read + "pop.v.v local.#100000\n"
          "push.l.v #100000\npush.i.e 0\n" + store,
      // a second row, a negative index, a read of a row not there
      "push.l.v #100000\npush.i 32001\n" + store + "push.i 32001\n" + read + "ret.v\n",
      "push.l.v #100000\npush.i.e -1\n" + store,
      "push.i.e -1\n" + read + "ret.v\n",
      "push.i 64000\n" + read + "ret.v\n",
      // a copy shares the array until one of them is written: the holder
      // written gets its own, the other keeps the old elements
      "push.l.v #100000\npush.i.e 0\n" + store + "push.v self.#100002\npop.v.v local.#100003\n"
          "push.l.v #100001\npush.i.e 0\n" + store + "push.i.e 0\n" + read + "ret.v\n",
      "push.l.v #100000\npush.i.e 0\n" + store + "push.v self.#100002\npop.v.v local.#100003\n"
          "push.l.v #100001\npush.i.e 0\npop.v.v local.#100003[]\npush.i.e 0\n" + read + "ret.v\n",
      // the same array in two variables of self
      "push.l.v #100000\npush.i.e 0\n" + store + "push.v self.#100002\npop.v.v self.#100004\n"
          "push.l.v #100001\npush.i.e 0\n" + store + "push.i.e 0\npush.v self.#100004[]\nret.v\n",
      // an array whose owner let it go, held by self and read through it
      "push.l.v #100000\npush.i.e 0\npop.v.v local.#100003[]\npush.l.v #100003\npop.v.v self.#100002\n"
          "push.i.e 0\nconv.i.v\npop.v.v local.#100003\npush.i.e 0\n" + read + "pop.v.v local.#100000\n"
          "push.l.v #100001\npush.i.e 0\n" + store + "push.i.e 0\n" + read + "ret.v\n",
      // too few items for the index and the value
      "push.i.e 0\n" + store,
  };
  const std::vector<Init> selfInits[] = {
      {N(0), N(0), A()}, {N(0), N(0), N(3)}, {N(0), N(0), U()}, {N(0), N(0), Init{}}, {N(0), N(0), S("x")},
  };
  const std::vector<Init> localInits[] = {{N(7), N(-2), N(0), U()}, {N(1), S("t"), N(0), U()},
                                          {I32(5), B(1), N(0), U()}, {M(3), N(1), N(0), U()}};
  for (Holder holder : kHolders) {
    for (const std::string& text : programs) {
      for (const auto& selfInit : selfInits) {
        for (const auto& localInit : localInits) {
          SCOPED_TRACE(text + " holder " + std::to_string(holder) + " self " +
                       std::to_string(&selfInit - selfInits) + " locals " + std::to_string(&localInit - localInits));
          SameWithSelf(holder, text, selfInit, localInit);
        }
      }
    }
  }
  for (Holder holder : {SlotArray, MapWithIndex, MapAlone}) {
    SCOPED_TRACE(holder);
    auto [filled, self] = SameWithSelf(holder, programs[0], selfInits[0], localInits[0]);
    EXPECT_EQ(filled.locals[0], NumberText(2));
    ASSERT_EQ(filled.errors.size(), 1u);  // the read past the end
    EXPECT_NE(filled.errors[0].find("out of range"), std::string::npos) << filled.errors[0];
    EXPECT_EQ(SameWithSelf(holder, programs[1], selfInits[0], localInits[0]).first.result, NumberText(3));
    // The write through self left the local's copy as it was, and the other way round.
    auto [shared, sharedSelf] = SameWithSelf(holder, programs[7], selfInits[0], localInits[0]);
    EXPECT_EQ(shared.result, NumberText(-2));
    EXPECT_EQ(shared.locals[3], "array flags 0 [ " + NumberText(7) + " ]");
    EXPECT_EQ(SameWithSelf(holder, programs[8], selfInits[0], localInits[0]).first.result, NumberText(7));
    EXPECT_EQ(SameWithSelf(holder, programs[9], selfInits[0], localInits[0]).first.result, NumberText(7));
  }
}

// Element forms: the index of an element (one, or a row times 32000 plus a
// column; from locals made ints or from ints; with the index checks or
// without) and its read or store in one record, for an array held by a
// local, a variable of self or a global.
class ElementForms : public SelfVariables {
 protected:
  static constexpr int32_t kElementSlots = 6;  // a holder (local), b value, c row, d column, e result, f a copy
  enum Family { Local, Self, Global };

  // An element index: 2-D or 1-D, from the locals c and d or the ints given.
  struct Index {
    bool twoD = true;
    bool checked = true;
    const char* row = nullptr;  // an int pushed instead of local c
    const char* column = nullptr;  // likewise for d
  };
  static std::string IndexText(const Index& x) {
    std::string check = x.checked ? "break -1\n" : "";
    std::string row = x.row ? std::string("push.i ") + x.row + "\n" : "push.l.v #100002\nconv.v.i\n";
    if (!x.twoD) return row + check;
    std::string column = x.column ? std::string("push.i ") + x.column + "\n" : "push.l.v #100003\nconv.v.i\n";
    return row + check + "push.i 32000\nmul.i.i\n" + column + check + "add.i.i\n";
  }

  // Runs text (REF standing for the holder's reference) in both loops with
  // the holder filled with holderInit and the locals b..f with the rest;
  // expects the same outcome and the same holder afterwards.
  Outcome SameEverywhere(Family family, Holder holder, bool globalSlots, std::string text, const Init& holderInit,
                         std::vector<Init> locals) {
    const char* ref = family == Local ? "local.#100000" : family == Self ? "self.#100000" : "global.#100000";
    for (size_t at; (at = text.find("REF")) != std::string::npos;) text.replace(at, 3, ref);
    locals.insert(locals.begin(), family == Local ? holderInit : N(0));
    // Each text is assembled and prepared once for all its runs.
    std::unique_ptr<Program>& program = programs_[text];
    if (program == nullptr) program = std::make_unique<Program>(text);
    Program& p = *program;
    if (family == Self) {
      // (SameWithSelf runs with kSlots locals: the element programs need six.)
      Outcome outcomes[2];
      std::string selves[2];
      for (bool debugLoop : {false, true}) {
        KvObjectBase* o = MakeSelf(holder);
        if (holder == NamedList) {
          RValue v = Make(holderInit);
          o->Properties()->SetValue(VM_VARIABLE_ID_BASE, ARRAY_INDEX_NONE, &v);
          RValue_Free(&v);
        } else if (o != nullptr) {
          Fill(o, {holderInit});
        }
        self_ = o;
        outcomes[debugLoop] = RunProgram(debugLoop, p, locals, kElementSlots, {});
        selves[debugLoop] = SelfText(o);
        self_ = nullptr;
        if (o != nullptr) FreeSelf(holder, o);
      }
      ExpectSame(outcomes[0], outcomes[1], text);
      EXPECT_EQ(selves[0], selves[1]) << text;
      return outcomes[0];
    }
    if (family == Local) {
      Outcome fast = RunProgram(false, p, locals, kElementSlots, {});
      ExpectSame(fast, RunProgram(true, p, locals, kElementSlots, {}), text);
      return fast;
    }
    Outcome outcomes[2];
    std::string globals[2];
    for (bool debugLoop : {false, true}) {
      KvObjectBase* global = globalSlots ? KvObjectBase_Alloc(6, KIND_UNSET, true) : new KvObjectBase(0, KIND_UNSET);
      global->outerScope = nullptr;
      {
        harness::GlobalObject installed(global);
        Fill(global, {holderInit});
        outcomes[debugLoop] = RunProgram(debugLoop, p, locals, kElementSlots, {});
        globals[debugLoop] = Describe(*global->GetSlotRef(0));
      }
      if (globalSlots) {
        KvObjectBase_Free(global);
      } else {
        delete global;
      }
    }
    ExpectSame(outcomes[0], outcomes[1], text);
    EXPECT_EQ(globals[0], globals[1]) << text;
    return outcomes[0];
  }

  // A holder of the array: its family, the kind of holder, and (globals)
  // whether the global object has a slot array.
  struct Where {
    Family family;
    Holder holder;
    bool globalSlots;
  };
  // Runs each(where, the holder's first value) for every pair, traced.
  template <size_t W, size_t H, typename Each>
  static void ForEachHolder(const Where (&wheres)[W], const Init (&holders)[H], Each each) {
    for (const Where& w : wheres) {
      for (const Init& h : holders) {
        SCOPED_TRACE("family " + std::to_string(w.family) + " holder " + std::to_string(w.holder) + " init " +
                     std::to_string(&h - holders));
        each(w, h);
      }
    }
  }

  void SetUp() override {
    SelfVariables::SetUp();
    counts_.Globals(6);
  }
  std::map<std::string, std::unique_ptr<Program>> programs_;
};

TEST_F(ElementForms, ReadsAndStoresOfEveryHolderMatchTheRoutines) {
  const Where wheres[] = {{Local, SlotArray, false},       {Self, SlotArray, false}, {Self, MapWithIndex, false},
                          {Self, NamedList, false},        {Self, NoSelf, false},    {Global, SlotArray, true},
                          {Global, SlotArray, false}};
  // The holder: an owned array, one nobody owns, an empty one, and no array.
  const Init holders[] = {G(), GU(), A(), N(3), S("s"), U(), Init{}};
  // Row and column: inside, over the string and the int32 element, at the
  // row's end (a store appends), past the rows, negative, non-whole, past
  // the checks' limit (at it below: a store there would grow the array to
  // 32000 rows or columns), huge, int32s, and no numbers at all.
  const std::pair<Init, Init> indices[] = {
      {N(1), N(2)},  {N(0), N(0)},     {N(1), N(1)},     {N(2), N(3)},   {N(3), N(0)},
      {N(-1), N(0)}, {N(0), N(-1)},    {N(1.5), N(2.7)}, {N(-0.5), N(0)}, {N(4), N(0)},
      {N(0), N(32000)}, {N(1e10), N(0)}, {I32(2), I32(1)}, {S("x"), N(0)},
      {U(), N(0)},
  };
  const Index checked2D{}, plain2D{true, false}, checked1D{false, true}, plain1D{false, false};
  auto write = [](const Index& x) { return "push.l.v #100001\n" + IndexText(x) + "pop.v.v REF[]\n"; };
  auto read = [](const Index& x) { return IndexText(x) + "push.v REF[]\n"; };
  ForEachHolder(wheres, holders, [&](const Where& w, const Init& h) {
    for (const auto& [row, column] : indices) {
      SCOPED_TRACE("index " + std::to_string(&row - &indices[0].first));
      for (const Index& x : {checked2D, plain2D, checked1D, plain1D}) {
        SameEverywhere(w.family, w.holder, w.globalSlots, read(x) + "ret.v\n", h, {N(7.5), row, column, N(0), N(0)});
        SameEverywhere(w.family, w.holder, w.globalSlots, write(x) + read(x) + "ret.v\n", h,
                       {N(7.5), row, column, N(0), N(0)});
      }
    }
    // Every kind of value stored (plain ones in place, the rest by the routine).
    for (const Init& value : {S("v"), I32(4), A(), U(), B(1), M(2), F(6)}) {
      SameEverywhere(w.family, w.holder, w.globalSlots, write(checked2D) + read(checked2D) + "ret.v\n", h,
                     {value, N(1), N(2), N(0), N(0)});
      SameEverywhere(w.family, w.holder, w.globalSlots, write(plain1D) + read(plain1D) + "ret.v\n", h,
                     {value, N(2), N(0), N(0), N(0)});
    }
    const std::string programs[] = {
        // An array shared by two holders: each store after the copy goes to
        // the holder's own array (copy on write), the reads see each one's.
        "push.v REF\npop.v.v local.#100005\n" + write(checked2D) +
            "push.l.v #100001\npush.l.v #100002\nconv.v.i\npop.v.v local.#100005[]\n" + read(checked2D) +
            "pop.v.v local.#100004\npush.l.v #100002\nconv.v.i\npush.v local.#100005[]\nret.v\n",
        // Ints as indices, with and without checks, one and two of them.
        read({true, true, "1", "2"}) + "pop.v.v local.#100004\n" + write({true, false, "2", "3"}) +
            read({true, false, "2", "3"}) + "ret.v\n",
        write({false, true, "32002"}) + read({false, false, "32002"}) + "ret.v\n",
        read({true, true, "-1", "0"}) + "ret.v\n",
        read({true, true, "0", "32000"}) + "ret.v\n",
        read({true, true, "31999", "0"}) + "ret.v\n",
        read({true, true, "0", "31999"}) + "ret.v\n",
        read({true, false, nullptr, "1"}) + "ret.v\n",
        // An index computed (c + d): the read and the store alone take it.
        "push.l.v #100001\npush.l.v #100002\npush.l.v #100003\nadd.v.v\nconv.v.i\npop.v.v REF[]\n"
        "push.l.v #100002\npush.l.v #100003\nadd.v.v\nconv.v.i\npush.v REF[]\nret.v\n",
        "push.l.v #100002\npush.l.v #100003\nsub.v.v\nconv.v.i\npush.v REF[]\nret.v\n",
        // A jump into the middle of a read: the index pushed before it.
        "push.l.v #100002\nb mid\npush.l.v #100003\nmid:\nconv.v.i\npush.v REF[]\nret.v\n",
        // Too few items for the value of a store.
        IndexText(checked2D) + "pop.v.v REF[]\n",
    };
    for (const std::string& text : programs) SameEverywhere(w.family, w.holder, w.globalSlots, text, h,
                                                            {N(7.5), N(1), N(2), N(0), N(0)});
  });
}

TEST_F(ElementForms, AnElementUsedAtOnceMatchesTheRoutines) {
  // An element read, then a constant made a value and an operator: the
  // value pushed, stored back into the same element, or compared and
  // branched on; by every holder, over every element of the grid (a string
  // and an int32 among them), past its bounds, and shared with a second
  // holder (the store then copies first).
  const Where wheres[] = {{Local, SlotArray, false}, {Self, SlotArray, false}, {Self, MapWithIndex, false},
                          {Self, NoSelf, false},     {Global, SlotArray, true}};
  const Init holders[] = {G(), GU(), A(), N(3)};
  const std::pair<Init, Init> indices[] = {{N(1), N(2)}, {N(0), N(0)}, {N(1), N(1)}, {N(2), N(3)},
                                           {N(3), N(0)}, {N(-1), N(0)}, {N(1.5), N(2.7)}};
  const Index checked2D{}, plain1D{false, false};
  const std::string half = "push.d 0.5\nconv.d.v\n", three = "push.i.e 3\nconv.i.v\n";
  auto read = [](const Index& x) { return IndexText(x) + "push.v REF[]\n"; };
  auto branch = [](const char* compare, const char* on) {
    return std::string("set.v.v ") + compare + "\n" + on + " yes\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 1\nconv.i.v\nret.v\n";
  };
  ForEachHolder(wheres, holders, [&](const Where& w, const Init& h) {
    for (const auto& [row, column] : indices) {
      SCOPED_TRACE("index " + std::to_string(&row - &indices[0].first));
      for (const Index& x : {checked2D, plain1D}) {
        const std::string update = read(x) + half + "add.v.v\n" + IndexText(x) + "pop.v.v REF[]\n";
        const std::string programs[] = {
            update + read(x) + "ret.v\n",
            read(x) + three + "mul.v.v\nret.v\n",
            read(x) + three + "sub.v.v\n" + three + "add.v.v\nret.v\n",
            read(x) + three + branch("gt", "bt"),
            read(x) + three + branch("lt", "bf"),
            read(x) + half + branch("eq", "bt"),
            // the array shared with local f first: the update copies it
            "push.v REF\npop.v.v local.#100005\n" + update + "push.l.v #100002\nconv.v.i\n"
                "push.v local.#100005[]\nret.v\n",
        };
        for (const std::string& text : programs) {
          SameEverywhere(w.family, w.holder, w.globalSlots, text, h, {N(7.5), row, column, N(0), N(0)});
        }
      }
    }
  });
  // An index computed from locals (c - 1, c * 2, c mod 4, c - d) and read at
  // once, and an element compared with a local (b) and branched on.
  const std::string computed[] = {
      "push.l.v #100002\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.i.e 2\nmul.i.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.i.e 4\nmod.i.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.l.v #100003\nsub.v.v\nconv.v.i\npush.v REF[]\nret.v\n",
      // (by divisors the record keeps as an int, c mod -3, or not: 2.5, 2^32)
      "push.l.v #100002\npush.i.e -3\nmod.i.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.d 2.5\nmod.d.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.d 4294967296\nmod.d.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.i.e 1\nconv.i.v\nsub.v.v\nret.v\n",
      read(plain1D) + "push.l.v #100001\n" + branch("gt", "bt"),
      read(plain1D) + "push.l.v #100001\n" + branch("le", "bf"),
      // the element read stored at once (d its index), into the same array or a local's
      "push.l.v #100002\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\npush.v REF[]\npush.l.v #100003\nconv.v.i\n"
      "pop.v.v REF[]\npush.l.v #100003\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.l.v #100003\nsub.v.v\nconv.v.i\npush.v REF[]\npush.l.v #100003\nconv.v.i\n"
      "pop.v.v local.#100005[]\npush.l.v #100003\nconv.v.i\npush.v local.#100005[]\nret.v\n",
      // a row times the width plus a column (c * 32000 + d, (c - 3) * d), read
      "push.l.v #100002\npush.i 32000\nmul.i.v\npush.l.v #100003\nadd.v.v\nconv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100002\npush.i.e 3\nsub.i.v\npush.l.v #100003\nmul.v.v\nconv.v.i\npush.v REF[]\nret.v\n",
      // and written (with b + 0.5, with b pushed right before it), then read back
      "push.l.v #100001\npush.d 0.5\nconv.d.v\nadd.v.v\npush.l.v #100002\npush.i 32000\nmul.i.v\npush.l.v #100003\n"
      "add.v.v\nconv.v.i\npop.v.v REF[]\npush.l.v #100002\npush.i 32000\nmul.i.v\npush.l.v #100003\nadd.v.v\n"
      "conv.v.i\npush.v REF[]\nret.v\n",
      "push.l.v #100001\npush.l.v #100002\npush.i 32000\nmul.i.v\npush.l.v #100003\nadd.v.v\nconv.v.i\n"
      "pop.v.v REF[]\npush.l.v #100002\npush.i 32000\nmul.i.v\npush.l.v #100003\nadd.v.v\nconv.v.i\n"
      "push.v REF[]\nret.v\n",
  };
  ForEachHolder(wheres, holders, [&](const Where& w, const Init& h) {
    // (Not an index that wraps to the one meaning "no index": the whole
    // array read would then be stored into itself.)
    for (const Init& c : {N(1), N(2), N(0.5), N(-1), N(3), N(40000), I32(2), S("x"), U()}) {
      for (const Init& b : {N(11), N(0), I32(12), S("x")}) {
        for (const std::string& text : computed) {
          SameEverywhere(w.family, w.holder, w.globalSlots, text, h, {b, c, N(2), N(0), N(0)});
        }
      }
    }
  });
  for (const std::string& text : {computed[0], computed[1], computed[2], computed[3], computed[12], computed[13]}) {
    std::string t = text;
    for (size_t at; (at = t.find("REF")) != std::string::npos;) t.replace(at, 3, "self.#100000");
    Program p(t);
    RunProgram(false, p, {G(), N(1), N(2), N(2), N(0), N(0)}, kElementSlots, {});  // (decoded as it first runs)
    EXPECT_EQ(p.buffer->decoded[0].target, VM_ComputedIndexTarget((VMFastKind)p.buffer->decoded[0].kind)) << t;
    EXPECT_NE(p.buffer->decoded[0].target, nullptr) << t;
  }
  // The forms the records take: a store into another element leaves the
  // value pushed, and a jump between the read and the constant leaves the
  // read alone.
  const std::pair<std::string, uint8_t> shapes[] = {
      {read(checked2D) + half + "add.v.v\n" + IndexText(checked2D) + "pop.v.v REF[]\n", VMF_ELEMENT_CONST_UPDATE},
      {read(plain1D) + three + "mul.v.v\nret.v\n", VMF_ELEMENT_CONST_VALUE},
      {read(plain1D) + three + "add.v.v\npush.l.v #100003\nconv.v.i\npop.v.v REF[]\n", VMF_ELEMENT_CONST_VALUE},
      {read(checked2D) + three + branch("ge", "bf"), VMF_ELEMENT_COMPARE_BRANCH},
      {read(plain1D) + "b mid\nmid:\n" + three + "add.v.v\nret.v\n", VMF_ELEMENT_READ},
      {"push.l.v #100001\n" + branch("gt", "bt"), VMF_BELOW_COMPARE_BRANCH},
  };
  for (const auto& [text, kind] : shapes) {
    for (const char* ref : {"local.#100000", "self.#100000"}) {
      std::string t = text;
      for (size_t at; (at = t.find("REF")) != std::string::npos;) t.replace(at, 3, ref);
      Program p(t);
      RunProgram(false, p, {G(), N(1), N(2), N(2), N(0), N(0)}, kElementSlots, {});
      EXPECT_EQ(p.buffer->decoded[0].kind, kind) << t;
    }
  }
}

TEST_F(ElementForms, ElementsMovedComparedAndStoredIntoLocalsMatchTheRoutines) {
  // The Shell sort's shapes: an element at a computed index (c - 1, c - d)
  // stored at once into the same array at a local (b, d), or compared with a
  // local (b) and branched on; an element or a local stored into a local at
  // once (tmp = a[i], j = i). The grid's: an element at a computed index
  // stored into a local (key = names[j mod 4]), an element operated with the
  // value below (s + a[i, j]). By every holder (only a local's array takes
  // the moving and comparing forms), every element of the grid (a string and
  // an int32 among them, and past its end), into a local holding a string,
  // and shared with a second holder (the store then copies first).
  const Where wheres[] = {{Local, SlotArray, false}, {Self, SlotArray, false}, {Global, SlotArray, true}};
  const Init holders[] = {G(), GU(), A(), N(3)};
  auto branch = [](const char* compare, const char* on) {
    return std::string("set.v.v ") + compare + "\n" + on + " yes\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 1\nconv.i.v\nret.v\n";
  };
  const std::string less = "push.l.v #100002\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\npush.v REF[]\n";
  const std::string apart = "push.l.v #100002\npush.l.v #100003\nsub.v.v\nconv.v.i\npush.v REF[]\n";
  const std::string scaledIndex = "push.l.v #100002\npush.i 32000\nmul.i.v\npush.l.v #100003\nadd.v.v\nconv.v.i\n";
  const std::string scaled = scaledIndex + "push.v REF[]\n";
  const std::string programs[] = {
      less + "push.l.v #100001\nconv.v.i\npop.v.v REF[]\npush.l.v #100001\nconv.v.i\npush.v REF[]\nret.v\n",
      apart + "push.l.v #100003\nconv.v.i\npop.v.v REF[]\npush.l.v #100003\nconv.v.i\npush.v REF[]\nret.v\n",
      // the array shared with local f first: the move copies it, f keeps its element
      "push.v REF\npop.v.v local.#100005\n" + less +
          "push.l.v #100003\nconv.v.i\npop.v.v REF[]\npush.l.v #100003\nconv.v.i\npush.v local.#100005[]\nret.v\n",
      less + "push.l.v #100001\n" + branch("gt", "bt"),
      less + "push.l.v #100001\n" + branch("gt", "bf"),
      apart + "push.l.v #100001\n" + branch("le", "bf"),
      apart + "push.l.v #100001\n" + branch("eq", "bt"),
      "push.l.v #100002\nconv.v.i\npush.v REF[]\npop.v.v local.#100004\npush.l.v #100004\nret.v\n",
      "push.l.v #100002\nconv.v.i\npush.v REF[]\npop.v.v local.#100001\npush.l.v #100001\nret.v\n",
      "push.l.v #100001\npop.v.v local.#100004\npush.l.v #100002\npop.v.v local.#100001\npush.l.v #100004\nret.v\n",
      // over a string held twice (e keeps it): the store gives one reference back
      "push.i.e 0\npush.v REF[]\npop.v.v local.#100004\n" + less +
          "push.l.v #100001\nconv.v.i\npop.v.v REF[]\npush.l.v #100004\nret.v\n",
      "push.l.v #100001\npop.v.v local.#100004\npush.l.v #100002\nconv.v.i\npush.v REF[]\npop.v.v local.#100001\n"
      "push.l.v #100004\nret.v\n",
      // the element at a computed index stored into a local (e = REF[c - 1],
      // b = REF[c mod 4] over b held twice)
      less + "pop.v.v local.#100004\npush.l.v #100004\nret.v\n",
      "push.l.v #100001\npop.v.v local.#100004\npush.l.v #100002\npush.i.e 4\nmod.i.v\nconv.v.i\npush.v REF[]\n"
      "pop.v.v local.#100001\npush.l.v #100004\nret.v\n",
      // the element operated with the value below at once (b - REF[c], b * REF[c, d])
      "push.l.v #100001\npush.l.v #100002\nconv.v.i\npush.v REF[]\nsub.v.v\nret.v\n",
      "push.l.v #100001\n" + IndexText({}) + "push.v REF[]\nmul.v.v\nret.v\n",
      "push.l.v #100001\n" + IndexText({true, false}) + "push.v REF[]\nadd.v.v\nret.v\n",
      // an element at a row times the width plus a column (c * 32000 + d)
      // moved to REF[d], compared with b, stored into e; and REF[c, d]
      // written with b + 0.5, and with b pushed right before the index
      scaled + "push.l.v #100003\nconv.v.i\npop.v.v REF[]\npush.l.v #100003\nconv.v.i\npush.v REF[]\nret.v\n",
      scaled + "push.l.v #100001\n" + branch("gt", "bt"),
      scaled + "pop.v.v local.#100004\npush.l.v #100004\nret.v\n",
      "push.l.v #100001\npush.d 0.5\nconv.d.v\nadd.v.v\n" + scaledIndex + "pop.v.v REF[]\n" + scaled + "ret.v\n",
      "push.l.v #100001\n" + scaledIndex + "pop.v.v REF[]\n" + scaled + "ret.v\n",
  };
  ForEachHolder(wheres, holders, [&](const Where& w, const Init& h) {
    for (const Init& c : {N(1), N(2), N(3), N(2.5), N(-1), N(40000), I32(2), S("x"), U()}) {
      for (const Init& b : {N(1), N(0), N(2), N(11), I32(12), S("x")}) {
        for (const std::string& text : programs) {
          SameEverywhere(w.family, w.holder, w.globalSlots, text, h, {b, c, N(1), N(0), N(0)});
        }
      }
    }
  });
  // The forms a local's array takes (a moved element, a compared one, an
  // element and a local stored into a local), so that the runs above run them.
  const std::pair<std::string, const void*> shapes[] = {
      {programs[0], VM_ComputedIndexTarget(VMF_LOCAL_CONST_VALUE, VMI_MOVE)},
      {programs[1], VM_ComputedIndexTarget(VMF_LOCALS_VALUE, VMI_MOVE)},
      {programs[3], VM_ComputedIndexTarget(VMF_LOCAL_CONST_VALUE, VMI_COMPARE)},
      {programs[5], VM_ComputedIndexTarget(VMF_LOCALS_VALUE, VMI_COMPARE)},
      {programs[7], VM_StoredTarget(VMF_ELEMENT_READ)},
      {programs[9], VM_StoredTarget(VMF_PUSH_LOCAL)},
      {programs[12], VM_ComputedIndexTarget(VMF_LOCAL_CONST_VALUE, VMI_STORE)},
      {programs[17], VM_ComputedIndexTarget(VMF_SCALED_VALUE, VMI_MOVE)},
      {programs[18], VM_ComputedIndexTarget(VMF_SCALED_VALUE, VMI_COMPARE)},
      {programs[19], VM_ComputedIndexTarget(VMF_SCALED_VALUE, VMI_STORE)},
  };
  for (const auto& [text, target] : shapes) {
    std::string t = text;
    for (size_t at; (at = t.find("REF")) != std::string::npos;) t.replace(at, 3, "local.#100000");
    Program p(t);
    RunProgram(false, p, {G(), N(1), N(2), N(1), N(0), N(0)}, kElementSlots, {});
    EXPECT_NE(target, nullptr) << t;
    EXPECT_EQ(p.buffer->decoded[0].target, target) << t;
  }
  // (The written element's form is the index's record, after the value's
  // instructions: b + 0.5 four, b's push one.)
  for (int at : {20, 21}) {
    std::string t = programs[at];
    for (size_t where; (where = t.find("REF")) != std::string::npos;) t.replace(where, 3, "local.#100000");
    Program p(t);
    RunProgram(false, p, {G(), N(1), N(2), N(1), N(0), N(0)}, kElementSlots, {});
    const VMDecodedOp* index = &p.buffer->decoded[at == 20 ? 4 : 1];
    EXPECT_EQ(index->target, VM_ComputedIndexTarget(VMF_SCALED_VALUE, VMI_WRITE)) << t;
    EXPECT_NE(index->target, nullptr) << t;
  }
  // (The operated element's form is the read's record, after the push of b.)
  for (int at : {14, 15, 16}) {
    std::string t = programs[at];
    for (size_t where; (where = t.find("REF")) != std::string::npos;) t.replace(where, 3, "local.#100000");
    Program p(t);
    RunProgram(false, p, {G(), N(1), N(2), N(1), N(0), N(0)}, kElementSlots, {});
    EXPECT_EQ(p.buffer->decoded[1].target, VM_ElementOperateTarget(p.buffer->decoded[1])) << t;
    EXPECT_NE(p.buffer->decoded[1].target, nullptr) << t;
  }
  // Into another array the element is pushed as before.
  Program other("push.l.v #100002\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\npush.v local.#100000[]\n"
                "push.l.v #100003\nconv.v.i\npop.v.v local.#100005[]\n");
  RunProgram(false, other, {G(), N(1), N(2), N(1), N(0), A()}, kElementSlots, {});
  EXPECT_EQ(other.buffer->decoded[0].target, VM_ComputedIndexTarget(VMF_LOCAL_CONST_VALUE));
}

TEST_F(ElementForms, AGridLoopSumsAsTheRoutines) {
  // The grid of a 2-D array filled and summed in a nested loop, the array
  // held by each kind of holder: the sum and the array match the routines'.
  const std::string body =
      // c = 0; while (c < 3) { d = 0; while (d < 4) { REF[c][d] = c * d; d += 1 } c += 1 }
      "push.i.e 0\nconv.i.v\npop.v.v local.#100002\nrows:\npush.l.v #100002\npush.i.e 3\nset.i.v lt\nbf sum\n"
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\ncells:\npush.l.v #100003\npush.i.e 4\nset.i.v lt\nbf next\n"
      "push.l.v #100002\npush.l.v #100003\nmul.v.v\n" +
      IndexText({}) +
      "pop.v.v REF[]\npush.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\nb cells\n"
      "next:\npush.l.v #100002\npush.i.e 1\nadd.i.v\npop.v.v local.#100002\nb rows\n"
      // e = sum of REF[c][d] over the same cells
      "sum:\npush.i.e 0\nconv.i.v\npop.v.v local.#100002\nrows2:\npush.l.v #100002\npush.i.e 3\nset.i.v lt\nbf done\n"
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\ncells2:\npush.l.v #100003\npush.i.e 4\nset.i.v lt\nbf next2\n"
      "push.l.v #100004\n" +
      IndexText({}) +
      "push.v REF[]\nadd.v.v\npop.v.v local.#100004\npush.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\n"
      "b cells2\nnext2:\npush.l.v #100002\npush.i.e 1\nadd.i.v\npop.v.v local.#100002\nb rows2\ndone:\n"
      "push.l.v #100004\nret.v\n";
  for (Family family : {Local, Self, Global}) {
    // 0+0+0+0 + 0+1+2+3 + 0+2+4+6 = 18, worked by hand.
    Outcome o = SameEverywhere(family, SlotArray, true, body, G(), {N(0), N(0), N(0), N(0), N(0)});
    EXPECT_EQ(o.result, NumberText(18)) << family;
    EXPECT_TRUE(o.errors.empty()) << family;
  }
}

TEST_F(ElementForms, ReadsAfterEachAppendToRowZeroMatchTheRoutines) {
  // c = 0; while (c < 40) { REF[c] = c; b = b + REF[c]; c += 1 } d = REF[c - 1]; return b * 100 + d:
  // every append grows row 0 (within its block, into a new one), and the
  // reads after it take the in-place forms, which follow the record's own
  // copy of row 0; a stale copy reads freed storage or misses the new
  // element.
  const std::string body =
      "push.i.e 0\nconv.i.v\npop.v.v local.#100002\nfill:\npush.l.v #100002\npush.i.e 40\nset.i.v lt\nbf done\n"
      "push.l.v #100002\npush.l.v #100002\nconv.v.i\npop.v.v REF[]\n"
      "push.l.v #100001\npush.l.v #100002\nconv.v.i\npush.v REF[]\nadd.v.v\npop.v.v local.#100001\n"
      "push.l.v #100002\npush.i.e 1\nadd.i.v\npop.v.v local.#100002\nb fill\n"
      "done:\npush.l.v #100002\npush.i.e 1\nconv.i.v\nsub.v.v\nconv.v.i\npush.v REF[]\npop.v.v local.#100003\n"
      "push.l.v #100001\npush.i.e 100\nmul.i.v\npush.l.v #100003\nadd.v.v\nret.v\n";
  const Where wheres[] = {{Local, SlotArray, false}, {Self, SlotArray, false}, {Global, SlotArray, true}};
  const Init holders[] = {A(), G(), GU()};
  ForEachHolder(wheres, holders, [&](const Where& w, const Init& h) {
    Outcome o = SameEverywhere(w.family, w.holder, w.globalSlots, body, h, {N(0), N(0), N(0), N(0), N(0)});
    // 0 + 1 + ... + 39 = 780, and the last element 39.
    EXPECT_EQ(o.result, NumberText(78039));
    EXPECT_TRUE(o.errors.empty());
  });
}

TEST_F(ElementForms, LoopsOverElementsAtTheSteppedIndexMatchTheRoutines) {
  // Loops whose body is one or two elements of a local's array moved
  // (a[k] = a[k - 1]) or compared and branched on (a[k - 1] > x) at an index
  // from the stepped local, as a shift, a Shell sort's pass and a search
  // write them; the step's record runs their passes at once. The array: 60
  // reals (a[i] = i * 37 mod 101) built by the program, then b stored at d
  // (a string, an int32 or undefined stops the passes before that element's
  // record; a number replaces a real). Against the routines from two branch
  // counts (the pump's branch falls inside the loops from the second).
  const std::string fill =
      "push.i.e 0\nconv.i.v\npop.v.v local.#100004\nfill:\npush.l.v #100004\npush.i.e 60\nconv.i.v\nset.v.v lt\n"
      "bf filled\npush.l.v #100004\npush.i.e 37\nconv.i.v\nmul.v.v\npush.i.e 101\nconv.i.v\nmod.v.v\n"
      "push.l.v #100004\nconv.v.i\npop.v.v local.#100000[]\npush.l.v #100004\npush.i.e 1\nconv.i.v\nadd.v.v\n"
      "pop.v.v local.#100004\nb fill\nfilled:\npush.l.v #100001\npush.l.v #100003\nconv.v.i\npop.v.v local.#100000[]\n";
  // k (e) from 59 down while it stays above pos (f, 20): the compare of k
  // with pos, the body, the step of k.
  const std::string k = "push.l.v #100004\n";
  const std::string start = "push.i.e 59\nconv.i.v\npop.v.v local.#100004\npush.i.e 20\nconv.i.v\npop.v.v local.#100005\n";
  auto element = [](const std::string& index) { return index + "conv.v.i\npush.v local.#100000[]\n"; };
  const std::string less1 = k + "push.i.e 1\nconv.i.v\nsub.v.v\n", less2 = k + "push.i.e 2\nconv.i.v\nsub.v.v\n";
  const std::string moveTo = k + "conv.v.i\npop.v.v local.#100000[]\n";
  const std::string above = "push.l.v #100001\nset.v.v gt\nbf done\n";  // the element > b, else out
  const std::string stepBy1 = k + "push.i.e 1\nconv.i.v\nsub.v.v\npop.v.v local.#100004\n";
  const std::string stepByC = k + "push.l.v #100002\nadd.v.v\npop.v.v local.#100004\n";  // k = k + c (c < 0)
  const std::string kAbovePos = k + "push.l.v #100005\nset.v.v gt\nbf done\n";
  auto loop = [&](const std::string& test, const std::string& body, const std::string& step) {
    return fill + start + "loop:\n" + test + body + step + "b loop\ndone:\n" + k + "ret.v\n";
  };
  struct Case {
    std::string text;
    bool indexed;  // the step's record takes the loop's passes at once
  };
  const std::vector<Case> cases = {
      // the shift of a[pos..] up by one, by each form of the compare, the
      // index and the step
      {loop(kAbovePos, element(less1) + moveTo, stepBy1), true},
      {loop("push.l.v #100005\n" + k + "set.v.v lt\nbf done\n", element(less1) + moveTo, stepBy1), true},
      {loop(k + "push.l.v #100005\nset.v.v ge\nbf done\n", element(less1) + moveTo, stepBy1), true},
      {loop("push.l.v #100005\n" + k + "set.v.v le\nbt more\nb done\nmore:\n", element(less1) + moveTo, stepBy1),
       false},
      {loop(k + "push.l.v #100005\nset.v.v eq\nbt done\n", element(less1) + moveTo, stepBy1), true},
      {loop(k + "push.l.v #100005\nset.v.v ne\nbf done\n", element(less1) + moveTo, stepBy1), false},
      {loop(kAbovePos, element(k + "push.l.v #100002\nadd.v.v\n") + moveTo, stepByC), true},
      {loop(kAbovePos, element("push.l.v #100002\n" + k + "add.v.v\n") + moveTo, stepBy1), true},
      {loop(kAbovePos, element(k + "push.l.v #100002\nsub.v.v\n") + moveTo, stepBy1), true},
      {loop(kAbovePos, element("push.l.v #100002\n" + k + "sub.v.v\n") + moveTo, stepBy1), false},
      {loop(kAbovePos, element(k + "push.d 0.5\nconv.d.v\nsub.v.v\n") + moveTo,
            k + "push.d 0.75\nconv.d.v\nsub.v.v\npop.v.v local.#100004\n"),
       true},
      {loop(kAbovePos, element(less1) + moveTo, k + "push.d 0.5\nconv.d.v\nmul.v.v\npop.v.v local.#100004\n"),
       false},
      // a search, and the other pairs of forms
      {loop(kAbovePos, element(less1) + above, stepBy1), true},
      {loop(kAbovePos, element(less1) + "push.l.v #100001\nset.v.v gt\nbt done\n", stepBy1), true},
      {loop(kAbovePos, element(less1) + above + element(less1) + moveTo, stepBy1), true},
      {loop(kAbovePos, element(less1) + moveTo + element(less2) + above, stepBy1), true},
      {loop(kAbovePos, element(less1) + above + element(less2) + above, stepBy1), true},
      {loop(kAbovePos, element(less1) + moveTo + element(less2) + moveTo, stepBy1), true},
  };
  // A Shell sort's pass by gap c (d its i, e its j, b its tmp): i from c to
  // 59, tmp = a[i], j = i; while (j >= c && a[j - c] > tmp) { a[j] = a[j - c];
  // j = j - c } a[j] = tmp; by each order of the compare and each element
  // compare (an ascending sort, a descending one, and the rest).
  auto pass = [&](const std::string& test, const char* compare) {
    const std::string shifted = element("push.l.v #100004\npush.l.v #100002\nsub.v.v\n");
    return fill +
           "push.l.v #100002\npop.v.v local.#100003\npass:\npush.l.v #100003\npush.i.e 60\nconv.i.v\nset.v.v lt\n"
           "bf sorted\npush.l.v #100003\nconv.v.i\npush.v local.#100000[]\npop.v.v local.#100001\n"
           "push.l.v #100003\npop.v.v local.#100004\nshift:\n" +
           test + shifted + "push.l.v #100001\nset.v.v " + compare + "\nbf placed\n" + shifted +
           "push.l.v #100004\nconv.v.i\npop.v.v local.#100000[]\n"
           "push.l.v #100004\npush.l.v #100002\nsub.v.v\npop.v.v local.#100004\nb shift\n"
           "placed:\npush.l.v #100001\npush.l.v #100004\nconv.v.i\npop.v.v local.#100000[]\n"
           "push.l.v #100003\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.#100003\nb pass\n"
           "sorted:\npush.l.v #100004\nret.v\n";
  };
  std::vector<Case> passes;
  for (const char* compare : {"gt", "lt", "ge", "le", "eq"}) {
    passes.push_back({pass("push.l.v #100004\npush.l.v #100002\nset.v.v ge\nbf placed\n", compare), true});
    passes.push_back({pass("push.l.v #100002\npush.l.v #100004\nset.v.v le\nbf placed\n", compare), true});
  }
  passes.push_back({pass("push.l.v #100004\npush.l.v #100002\nset.v.v ge\nbf placed\n", "ne"), false});
  // b stored at d, then c: the shift's and the search's (c the step or the
  // index's offset, b the value compared).
  const std::vector<Init> shiftLocals[] = {
      {N(50), N(-1), N(10)},   {S("x"), N(-1), N(30)}, {I32(7), N(-1), N(30)}, {U(), N(-1), N(50)},
      {N(70), N(-2), N(40)},   {N(3), N(-0.5), N(45)}, {N(30), I32(-1), N(0)}, {N(30), S("c"), N(0)},
  };
  // b stored at d, then the gap c.
  const std::vector<Init> passLocals[] = {
      {N(50), N(1), N(10)}, {N(-5), N(4), N(33)}, {S("x"), N(1), N(30)}, {U(), N(3), N(20)},
      {N(7), N(2.5), N(0)}, {I32(9), N(1), N(12)}, {N(8), N(60), N(1)},
  };
  // Each from two branch counts, and with the epsilon 1 too (the
  // elements are whole: their differences then fall on the compares'
  // bounds); the array owned by the local (the passes run at once), and
  // once also owned by nobody or held once but owned by a value gone (the
  // records run).
  struct Run {
    uint32_t begin;
    double epsilon;
    std::vector<Init> holders;
  };
  for (const Run& r : {Run{0, 1e-5, {G(), GU(), A()}}, Run{4000, 1e-5, {G()}}, Run{0, 1.0, {G()}}}) {
    startBranches_ = r.begin;
    settings_.MathEpsilon(r.epsilon);
    for (const Init& holder : r.holders) {
      const std::string trace = "from " + std::to_string(r.begin) + " epsilon " + std::to_string(r.epsilon) +
                                " holder " + std::to_string(&holder - r.holders.data());
      for (const Case& c : cases) {
        for (const std::vector<Init>& l : shiftLocals) {
          SCOPED_TRACE(trace + " locals " + std::to_string(&l - shiftLocals));
          SameEverywhere(Local, SlotArray, false, c.text, holder, {l[0], l[1], l[2], N(0), N(0)});
        }
      }
      for (const Case& c : passes) {
        for (const std::vector<Init>& l : passLocals) {
          SCOPED_TRACE(trace + " locals " + std::to_string(&l - passLocals));
          SameEverywhere(Local, SlotArray, false, c.text, holder, {l[0], l[1], l[2], N(0), N(0)});
        }
      }
    }
  }
  // The pump's branch at each place in the loops' last passes.
  for (uint32_t begin = 3780; begin < 3920; ++begin) {
    startBranches_ = begin;
    SCOPED_TRACE("from " + std::to_string(begin));
    for (const std::string* text : std::vector<const std::string*>{&cases[0].text, &cases[14].text, &passes[0].text}) {
      SameEverywhere(Local, SlotArray, false, *text, G(), {N(50), N(1), N(10), N(0), N(0)});
    }
  }
  startBranches_ = 0;
  settings_.MathEpsilon(1e-5);
  // A step by a NaN or an infinity (the index a real; a NaN index, made the
  // int that stands for no index, would read the whole array).
  const std::string stepLessC = k + "push.l.v #100002\nsub.v.v\npop.v.v local.#100004\n";
  const double inf = std::numeric_limits<double>::infinity();
  for (double by : {std::nan(""), -std::nan(""), inf}) {
    for (const std::string* step : {&stepByC, &stepLessC}) {
      // (k then leaves the loop at once: k + inf the same way as k - (-inf).)
      SameEverywhere(Local, SlotArray, false, loop(kAbovePos, element(less1) + moveTo, *step), G(),
                     {N(30), N(step == &stepByC ? -by : by), N(10), N(0), N(0)});
    }
  }
  // An ascending pass by gap 1 sorts the array, worked by hand: the 60
  // values i * 37 mod 101 are distinct, the least 0, the greatest 100.
  {
    Outcome o = SameEverywhere(Local, SlotArray, false, passes[0].text, G(), {N(0), N(1), N(0), N(0), N(0)});
    EXPECT_TRUE(o.errors.empty());
    std::vector<double> values;
    for (int i = 0; i < 60; ++i) values.push_back(std::fmod(i * 37.0, 101.0));
    std::sort(values.begin(), values.end());
    std::string sorted = "array flags 0 [";
    for (double v : values) sorted += " " + NumberText(v);
    sorted += " ]";  // (then the grid's rows 1 and 2)
    EXPECT_EQ(o.locals[0].substr(0, sorted.size()), sorted);
  }
  // Which step records take the loop's passes at once (the step of a local
  // before the jump back to the loop's compare of two locals).
  auto stepOf = [](const Program& p) {
    const VMDecodedOp* ops = p.buffer->decoded;
    const VMDecodedOp* step = nullptr;
    for (const VMDecodedOp* op = ops; op->kind != VMF_END; ++op) {
      const VMDecodedOp* jump = op + 4 + (op->kind == VMF_LOCAL_CONST_ARITH ? op->t2 : 0);
      if ((op->kind == VMF_LOCALS_ARITH || op->kind == VMF_LOCAL_CONST_ARITH) && jump->kind == VMF_B &&
          ops[jump->a].kind == VMF_COMPARE_LOCALS_BRANCH) {
        step = op;
      }
    }
    return step;
  };
  for (const std::vector<Case>* group : {&cases, static_cast<const std::vector<Case>*>(&passes)}) {
    for (const Case& c : *group) {
      Program p(c.text);
      RunProgram(false, p, {A(), N(30), N(-1), N(10), N(0), N(0)}, kElementSlots, {});
      const VMDecodedOp* step = stepOf(p);
      ASSERT_NE(step, nullptr) << c.text;
      EXPECT_NE(VM_IndexedLoopTarget((VMFastKind)step->kind), nullptr);
      EXPECT_EQ(step->target == VM_IndexedLoopTarget((VMFastKind)step->kind), c.indexed) << c.text;
    }
  }
  // One whose element is compared with a text (the compare false, the body
  // goes on) takes the step's own entry for good once it is reached.
  Program textCompared(cases[13].text);
  RunProgram(false, textCompared, {G(), S("x"), N(-1), N(10), N(0), N(0)}, kElementSlots, {});
  const VMDecodedOp* step = stepOf(textCompared);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->target, VM_LocalsStepTarget((VMFastKind)step->kind));
}

TEST_F(SelfVariables, ReadsClearTheInstanceAndIndexErrorsAsTheRoutineDoes) {
  for (const char* text : {"push.v self.#100000\npopz.v\n", "push.i.e 0\npush.v self.#100001[]\npopz.v\n"}) {
    uint8_t index[2], instance[2];
    for (bool debugLoop : {false, true}) {
      KvObjectBase* o = MakeSelf(MapWithIndex);
      Fill(o, {N(1), A()});
      RValue four = RValue_MakeReal(4);
      RValue_ArraySet(o->GetSlotRef(1), &four, 0);
      self_ = o;
      state_.ArrayIndexError(true).NoInstanceFound(true);
      RunIn(debugLoop, text, {}, kSlots);
      index[debugLoop] = g_ArrayIndexError;
      instance[debugLoop] = g_NoInstanceFound;
      self_ = nullptr;
      delete o;
    }
    EXPECT_EQ(index[0], index[1]) << text;
    EXPECT_EQ(instance[0], instance[1]) << text;
    EXPECT_EQ(index[0], 0) << text;
  }
  state_.ArrayIndexError(false).NoInstanceFound(false);
}

TEST_F(FastPaths, StackErrorsAndGrowthMatchTheRoutines) {
  const char* programs[] = {
      // pops without items: the routines' underflow reports
      "add.v.v\n",
      "push.l.v #100000\nadd.v.v\n",
      "popz.v\n",
      "pop.v.v local.#100000\n",
      "bf end\nend:\n",
      // pushes until the stack reaches its limit
      "loop:\npush.i.e 1\nb loop\n",
      "loop:\npush.l.v #100000\nb loop\n",
      "loop:\npush.d 2\nb loop\n",
      "loop:\npush.l.v #100000\npush.l.v #100000\nb loop\n",
      "loop:\npush.i.e 1\nconv.i.v\nb loop\n",
      "loop:\npush.l.v #100000\npush.i.e 1\nsub.i.v\nb loop\n",
  };
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Outcome o = Same(text, {N(1)});
    ASSERT_EQ(o.errors.size(), 1u);
  }
}

// Preparation proves how many bytes the stack holds at least where each
// instruction starts, and the inline forms those cover skip their depth
// check. An entry added later that starts lower (at "here", with an empty
// stack) takes the proof back: the instruction then reports the underflow as
// its routine does instead of taking the frame below for items.
TEST_F(FastPaths, AnEntryBelowAProvenDepthBringsTheDepthCheckBack) {
  const char* programs[] = {
      "push.i.e 7\nconv.i.v\nhere:\npop.v.v local.#100000\n",
      "push.i.e 7\nconv.i.v\nhere:\npopz.v\n",
      "push.l.v #100001\npush.i.e 7\nconv.i.v\nhere:\nadd.v.v\npop.v.v local.#100000\n",
      "push.l.v #100001\npush.i.e 2\nhere:\nadd.i.v\npop.v.v local.#100000\n",
      "push.l.v #100001\npush.i.e 2\nhere:\nset.i.v lt\nbf end\nend:\n",
      "push.i.e 1\nhere:\nbt end\nend:\n",
      "push.i.e 7\nhere:\nconv.i.v\npop.v.v local.#100000\n",
      "push.i.e 7\nconv.i.v\nhere:\nconv.v.i\npopz.i\n",
  };
  const std::vector<Init> init = {N(1), N(2)};
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Program fast(text), slow(text);
    ExpectSame(RunProgram(false, fast, init, kSlots, {}), RunProgram(true, slow, init, kSlots, {}), text);
    const int32_t here = (int32_t)fast.labels.at("here");
    const VMDecodedOp& op = fast.buffer->decoded[fast.buffer->pcToIndex[here / 4]];
    EXPECT_EQ(op.target, VM_ProvenTarget((VMFastKind)op.kind)) << "proven from the start";
    Outcome f = RunProgram(false, fast, init, kSlots, {}, here);
    Outcome s = RunProgram(true, slow, init, kSlots, {}, here);
    ExpectSame(f, s, text);
    EXPECT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(op.target, VM_DispatchTarget((VMFastKind)op.kind)) << "checked again";
  }
}

// The same for an addition of two values, which runs past its depth check
// from an entry of its own: an entry added below its proven depth brings
// the check back there too, and the sum otherwise matches the routine's.
TEST_F(FastPaths, AnEntryBelowTheProvenDepthOfAnAdditionBringsTheDepthCheckBack) {
  const char* text = "push.l.v #100001\npush.i.e 7\nconv.i.v\nhere:\nadd.v.v\nret.v\n";
  const std::vector<Init> init = {N(1), N(2.5)};
  Program fast(text), slow(text);
  Outcome first = RunProgram(false, fast, init, kSlots, {});
  ExpectSame(first, RunProgram(true, slow, init, kSlots, {}), text);
  EXPECT_EQ(first.result, NumberText(9.5));
  const int32_t here = (int32_t)fast.labels.at("here");
  const VMDecodedOp& op = fast.buffer->decoded[fast.buffer->pcToIndex[here / 4]];
  ASSERT_EQ(op.kind, VMF_ARITH_VV);
  EXPECT_NE(op.target, VM_DispatchTarget(VMF_ARITH_VV)) << "proven from the start";
  Outcome f = RunProgram(false, fast, init, kSlots, {}, here);
  Outcome s = RunProgram(true, slow, init, kSlots, {}, here);
  ExpectSame(f, s, text);
  EXPECT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(op.target, VM_DispatchTarget(VMF_ARITH_VV)) << "checked again";
}

// ---- string additions ----

// A constant text added to the string value below it, and two string values
// added, run inline where the code around has no say (the left text held by
// nobody else grows in place; one held by three or more gives a new text) and
// by the routine otherwise: texts, lengths and every count come out alike,
// and what is no string reports as the routine does.
TEST_F(FastPaths, StringAdditionsMatchTheRoutine) {
  const std::string longText(5000, 'x');
  vmtest::PackageTexts texts({"", ",", longText});
  const char* programs[] = {
      // a's text is held by a too: the routine decides (and makes a new one)
      "push.l.v #100000\npush.s 1\nadd.s.v\npop.v.v local.#100002\n",
      // the first sum is held by nobody else: the second grows it in place
      "push.l.v #100000\npush.s 1\nadd.s.v\npush.s 2\nadd.s.v\npop.v.v local.#100002\n",
      // a sum plus b's text, which b keeps holding
      "push.l.v #100000\npush.s 1\nadd.s.v\npush.l.v #100001\nadd.v.v\npop.v.v local.#100002\n",
      // the same with the empty text on both ways
      "push.l.v #100000\npush.s 0\nadd.s.v\npush.l.v #100001\nadd.v.v\npush.s 0\nadd.s.v\npop.v.v local.#100002\n",
      // a text held three times: the sum is a new text
      "push.l.v #100000\npush.l.v #100000\npush.l.v #100000\npush.s 1\nadd.s.v\npop.v.v local.#100002\n"
      "popz.v\npopz.v\n",
      // one record on both sides
      "push.l.v #100000\npush.s 1\nadd.s.v\npop.v.v local.#100002\npush.l.v #100002\npush.l.v #100002\nadd.v.v\n"
      "pop.v.v local.#100003\n",
      // s = s + t: the local's own text may grow (the routine looks at the store)
      "push.l.v #100000\npush.s 1\nadd.s.v\npop.v.v local.#100000\n",
      // growing a text in a loop
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\npush.l.v #100000\npush.s 2\nadd.s.v\n"
      "pop.v.v local.#100000\npush.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\n"
      "push.l.v #100003\npush.i 20\nset.i.v lt\nbt loop\n",
  };
  const std::vector<Init> inits[] = {
      {S("ab"), S("cd"), N(0), N(0)},
      {S(""), S(""), N(0), N(0)},
      {S(longText.c_str()), S("cd"), N(0), N(0)},
      // what is no string: the routine's reports
      {N(1), S("cd"), N(0), N(0)},
      {S("ab"), N(2), N(0), N(0)},
      {U(), S("cd"), N(0), N(0)},
  };
  for (const char* text : programs) {
    for (const std::vector<Init>& init : inits) {
      SCOPED_TRACE(std::string(text) + " over " + init[0].text + "/" + init[1].text);
      Same(text, init);
    }
  }
  // The sum of a sum and b's text: a new text held by c alone, a's and b's
  // given back.
  Outcome o = Same(programs[2], inits[0]);
  EXPECT_NE(o.locals[2].find("string ab,cd flags 0 kind 1 refs 1"), std::string::npos) << o.locals[2];
  EXPECT_NE(o.locals[0].find("refs 1"), std::string::npos) << o.locals[0];
  EXPECT_NE(o.locals[1].find("refs 1"), std::string::npos) << o.locals[1];
  // A number and a text: the routine's report.
  o = Same(programs[2], inits[4]);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find("DoAdd :: Execution Error"), std::string::npos) << o.errors[0];
}

// ---- built-in calls ----

// Built-ins of the call tests, registered on first use (found by name after).
int32_t TestBuiltin(const char* name, BuiltinRoutine routine, int16_t minArgs, int16_t maxArgs) {
  int32_t id;
  if (!Function_Find(name, &id)) id = Function_AddRange(name, routine, minArgs, maxArgs, 0) - 1;
  return id;
}
// A copy of its last argument (one to three of them).
void LastArgument(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue_Copy(&result, &args[argc - 1]);
}
// Half of its argument read as a number: a kind that reads as none is
// reported, naming the built-in.
void Half(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(Arg_Real(args, 0) / 2);
}
// A text of its own, made for the result.
void MadeText(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeString(RefString_Create("made"));
}
// Runs a second program with its arguments, as a built-in that calls back
// into script does, and answers what it returns.
Program* s_nested = nullptr;
void RunNested(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  VM_ExecuteBuffer(s_nested->buffer.get(), "nested", 0, nullptr, nullptr, &result, nullptr, argc, args, nullptr);
}

// "call.i #<id>, n" of a test built-in.
std::string Call(int32_t id, int n) { return "call.i #" + std::to_string(id) + ", " + std::to_string(n) + "\n"; }
// The program that pushes local a n times, calls the built-in with them and
// keeps its result in local c (and returns it).
std::string CallWithCopiesOfA(int32_t id, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "push.l.v #100000\n";
  return text + Call(id, n) + "pop.v.v local.#100002\npush.l.v #100002\nret.v\n";
}

// The inline call form runs a registered built-in whose range takes the count
// on the arguments where they lie; every other call takes the routine, which
// reports. Both loops must leave the same locals (string counts included),
// result, errors and reports.
TEST_F(FastPaths, BuiltinCallsMatchTheRoutine) {
  const int32_t last = TestBuiltin("fast_paths_last", LastArgument, 1, 3);
  const int32_t half = TestBuiltin("fast_paths_half", Half, 1, 1);
  const int32_t made = TestBuiltin("fast_paths_made", MadeText, 0, 0);
  // Argument counts below, at and above the range, on a number and on a text
  // that local a keeps holding.
  for (int n = 0; n <= 4; ++n) {
    for (const Init& a : {N(2.5), S("held")}) {
      std::string text = CallWithCopiesOfA(last, n);
      SCOPED_TRACE(text + a.text);
      Outcome o = Same(text, {a, N(0), N(0)});
      if (n == 0 || n == 4) {
        EXPECT_NE(o.reports.find("fast_paths_last() - wrong number of arguments"), std::string::npos) << o.reports;
        EXPECT_EQ(o.locals[2], NumberText(0));  // the result of a refused call
        continue;
      }
      EXPECT_TRUE(o.errors.empty() && o.reports.empty()) << o.reports;
      EXPECT_EQ(o.locals[2], o.locals[0]);
      if (a.kind == Init::Text) {
        // Local a and local c hold the text; the arguments gave theirs back.
        EXPECT_NE(o.locals[0].find("string held flags 0 kind 1 refs 2"), std::string::npos) << o.locals[0];
      }
    }
  }
  // A wrong kind of argument is reported by the built-in under its own name
  // at the call, and the run goes on with its result.
  {
    Outcome o = Same(CallWithCopiesOfA(half, 1), {U(), N(0), N(0)});
    std::string reported = o.errors.empty() ? o.reports : o.errors[0];
    EXPECT_NE(reported.find("fast_paths_half"), std::string::npos) << reported;
    EXPECT_EQ(Same(CallWithCopiesOfA(half, 1), {N(5), N(0), N(0)}).locals[2], NumberText(2.5));
  }
  const char* programs[] = {
      // no argument: the result takes a new item, made text and all
      "#made, 0\npop.v.v local.#100002\n",
      // arguments below a 4-byte item lie out of alignment for values: the
      // routine copies them for the call
      "push.i.e 1\npush.l.v #100000\npush.l.v #100001\n#last, 2\npop.v.v local.#100002\npopz.i\n",
      // the arguments of a call on an operand stack holding other values
      "push.l.v #100001\npush.l.v #100000\n#last, 1\nadd.v.v\npop.v.v local.#100002\n",
      // a call without its arguments on the stack: the routine reports
      "#last, 1\npop.v.v local.#100002\n",
      // results of calls in a loop, the pump period counted across them
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\npush.l.v #100000\n#last, 1\n"
      "pop.v.v local.#100002\npush.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\n"
      "push.l.v #100003\npush.i 5000\nset.i.v lt\nbt loop\n",
  };
  for (std::string text : programs) {
    for (auto [name, id] : {std::pair<std::string, int32_t>{"#made", made}, {"#last", last}}) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, name.size(), "call.i #" + std::to_string(id));
      }
    }
    SCOPED_TRACE(text);
    Same(text, {S("x"), S("y"), N(0), N(0)});
    Same(text, {N(1), N(2), N(0), N(0)});
  }
}

// A constant text made a value (the compiler's form of a text argument) is
// one inline push of the shared record: the value holds a reference of it,
// which the store, the call and the routine's conversion count alike.
TEST_F(FastPaths, ConstantTextsMadeValuesMatchTheRoutine) {
  vmtest::PackageTexts texts({"", "abc"});
  const int32_t last = TestBuiltin("fast_paths_last", LastArgument, 1, 3);
  const std::string call = Call(last, 1);
  const std::string programs[] = {
      // stored over every kind a local may hold
      "push.s 1\nconv.s.v\npop.v.v local.#100000\n",
      "push.s 0\nconv.s.v\npop.v.v local.#100000\n",
      // handed to a built-in, whose copy of it is kept
      "push.s 1\nconv.s.v\n" + call + "pop.v.v local.#100002\n",
      // stored twice over in a loop: the counts of the one record come out alike
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\npush.s 1\nconv.s.v\npop.v.v local.#100000\n"
      "push.s 1\nconv.s.v\npop.v.v local.#100001\npush.l.v #100003\npush.i.e 1\nadd.i.v\n"
      "pop.v.v local.#100003\npush.l.v #100003\npush.i.e 5\nset.i.v lt\nbt loop\n",
      // a jump onto the conversion: the text pushed before it alone is made a value
      "push.s 0\nb mid\npush.s 1\nmid:\nconv.s.v\npop.v.v local.#100000\n",
      // returned
      "push.s 1\nconv.s.v\nret.v\n",
  };
  // The routine's push makes a record of the text each time, the plain
  // loop's shares the decoded one: the counts of a constant's record differ
  // by that holder, everything else must not.
  auto withoutCounts = [](Outcome o) {
    auto strip = [](std::string& d) {
      size_t at = d.find(" refs ");
      if (at != std::string::npos && d.compare(0, 7, "string ") == 0) d.erase(at);
    };
    for (std::string& d : o.locals) strip(d);
    strip(o.result);
    return o;
  };
  auto same = [&](const std::string& text, const std::vector<Init>& init) {
    Outcome fast = RunIn(false, text, init, kSlots);
    ExpectSame(withoutCounts(fast), withoutCounts(RunIn(true, text, init, kSlots)), text);
    return fast;
  };
  const std::vector<Init> inits[] = {
      {N(1), N(2), N(0), N(0)}, {S("old"), S("abc"), U(), N(0)}, {A(), U(), S("x"), N(0)}, {}};
  for (const std::string& text : programs) {
    for (const std::vector<Init>& init : inits) {
      SCOPED_TRACE(text + " init " + std::to_string(&init - inits));
      Outcome o = same(text, init);
      EXPECT_TRUE(o.errors.empty()) << o.errors[0];
    }
  }
  // The value itself: the text, plain kind and flags, held by the local and
  // by the decoded record; the built-in's copy is held by local c alone once
  // the argument gave its reference back.
  Outcome o = same(programs[0], {N(0)});
  EXPECT_EQ(o.locals[0], "string abc flags 0 kind 1 refs 2");
  o = same(programs[2], {N(0), N(0), N(0)});
  EXPECT_EQ(o.locals[2], "string abc flags 0 kind 1 refs 2");
  EXPECT_EQ(same(programs[4], {N(0)}).locals[0], "string  flags 0 kind 1 refs 2");
  // With the stack at its limit the push grows it (or reports) as the routine.
  Outcome full = same("loop:\npush.s 1\nconv.s.v\nb loop\n", {});
  EXPECT_EQ(full.errors.size(), 1u);
}

// A built-in that runs script itself: the nested run's branches, result and
// errors come out alike from both loops, and the outer run goes on after it.
TEST_F(FastPaths, BuiltinThatRunsScriptMatchesTheRoutine) {
  const int32_t nested = TestBuiltin("fast_paths_nested", RunNested, 0, 2);
  struct Case {
    const char* inner;
    bool fails;
  };
  const Case cases[] = {
      {"b next\nnext:\npush.d 40.5\nret.d\n", false},
      {"push.l.v #100000\nret.v\n", true},  // a nested error ends every running execution
  };
  for (const Case& c : cases) {
    Program inner(c.inner);
    s_nested = &inner;
    std::string text = "push.l.v #100000\n" + Call(nested, 1) +
                       "pop.v.v local.#100002\nb after\nafter:\npush.d 1\npop.v.d local.#100003\n";
    SCOPED_TRACE(std::string(c.inner));
    Outcome o = Same(text, {S("passed"), N(0), N(0), N(0)});
    EXPECT_EQ(!o.errors.empty(), c.fails);
    if (!c.fails) {
      EXPECT_EQ(o.locals[2], NumberText(40.5));
      EXPECT_EQ(o.locals[3], NumberText(1));
    }
    s_nested = nullptr;
  }
}

// With the profiler on, every built-in call is seen by its hooks in both
// loops (the inline form leaves those calls to the routine).
std::vector<std::string> s_profiled;
void ProfiledPush(int32_t type, int32_t id) { s_profiled.push_back(std::to_string(type) + ":" + std::to_string(id)); }
void ProfiledPop() { s_profiled.push_back("pop"); }

TEST_F(FastPaths, ProfiledBuiltinCallsAreSeenByTheHooks) {
  const int32_t last = TestBuiltin("fast_paths_last", LastArgument, 1, 3);
  std::string text = "push.l.v #100000\n" + Call(last, 1) + "pop.v.v local.#100002\n";
  text += text;
  std::vector<std::string> seen[2];
  for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
    harness::RunSettings profiling;
    profiling.Profiler(true);
    harness::FakeDebugger profiler;
    profiler.ProfilerHooks(ProfiledPush, ProfiledPop);
    s_profiled.clear();
    RunIn(debugLoop != 0, text, {N(3), N(0), N(0)}, kSlots);
    seen[debugLoop] = s_profiled;
  }
  const std::string call = "0:" + std::to_string(last);
  EXPECT_EQ(seen[0], (std::vector<std::string>{call, "pop", call, "pop"}));
  EXPECT_EQ(seen[0], seen[1]);
}

// ---- operations of values with locals, calls with a local argument ----

// The text with every "{op}" made op.
std::string WithOperator(std::string text, const std::string& op) {
  for (size_t at = text.find("{op}"); at != std::string::npos; at = text.find("{op}")) text.replace(at, 4, op);
  return text;
}

// An operation of two locals left on the stack, a value below operated with
// a local in its place, and an operation of two values stored in a local:
// each on reals inline, everything else (ints, texts, arrays, marks, a
// target holding something to release, a missing local) as the routines.
TEST_F(FastPaths, OperationsOfValuesWithLocalsMatchTheRoutines) {
  const char* programs[] = {
      // a + b, then that plus c, returned
      "push.l.v #100000\npush.l.v #100001\n{op}\npush.l.v #100002\n{op}\nret.v\n",
      // a * 2 <op> b stored in c
      "push.l.v #100000\npush.i.e 2\nmul.i.v\npush.l.v #100001\n{op}\npop.v.v local.#100002\n",
      // (a * 2) <op> (b + 1) stored in c
      ("push.l.v #100000\npush.i.e 2\nmul.i.v\npush.l.v #100001\npush.i.e 1\nadd.i.v\n{op}\n"
       "pop.v.v local.#100002\n"),
      // jumps onto the second push and onto the operator: the rest runs one by one
      "push.l.v #100000\nb mid\nmid:\npush.l.v #100001\n{op}\npop.v.v local.#100002\n",
      "push.l.v #100000\npush.l.v #100001\nb mid\nmid:\n{op}\npop.v.v local.#100002\n",
      "push.l.v #100002\npush.l.v #100000\npush.l.v #100001\n{op}\n{op}\npop.v.v local.#100003\n",
  };
  const std::vector<Init> inits[] = {
      {N(3), N(0.5), N(-2), N(0)},   {N(-0.0), N(0), N(-0.0), N(1)}, {N(1e308), N(1e308), N(1), N(1)},
      {F(3), F(0.5), F(1), F(2)},    {N(3), N(0.5), S("old"), U()},  {N(3), N(0.5), A(), A()},
      {N(3), N(0.5), U(), S("x")},   {N(3), N(0.5)},                 {I32(3), N(0.5), N(1), N(0)},
      {N(3), I32(7), I32(1), N(0)},  {S("ab"), S("cd"), S("e"), N(0)}, {S("ab"), N(1), N(1), N(0)},
      {N(1), U(), N(1), N(0)},       {U(), N(1), N(1), N(0)},        {A(), N(1), N(1), N(0)},
      {M(3), N(1), N(1), N(0)},      {N(3), M(1), N(1), N(0)},       {B(1), N(2), N(1), N(0)},
      {N(2), I64(5), N(1), N(0)},
  };
  for (const char* program : programs) {
    for (const char* op : {"add.v.v", "sub.v.v", "mul.v.v"}) {
      const std::string text = WithOperator(program, op);
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
        Same(text, init);
        // The target and a source outside the locals (two slots only).
        Same(text, std::vector<Init>(init.begin(), init.begin() + std::min<size_t>(init.size(), 2)), 2);
      }
    }
  }
  // The plain results, worked by hand: 3 + 0.5 + -2, 3 * 2 - 0.5,
  // 3 * 2 * (0.5 + 1), and a sign of zero kept: -0 + 0 is 0, -0 - 0 is -0.
  const std::vector<Init> init = inits[0];
  EXPECT_EQ(Same(WithOperator(programs[0], "add.v.v"), init).result, NumberText(1.5));
  EXPECT_EQ(Same(WithOperator(programs[1], "sub.v.v"), init).locals[2], NumberText(5.5));
  EXPECT_EQ(Same(WithOperator(programs[2], "mul.v.v"), init).locals[2], NumberText(9));
  EXPECT_EQ(Same(WithOperator(programs[4], "sub.v.v"), inits[1]).locals[2], NumberText(-0.0));
  EXPECT_EQ(Same(WithOperator(programs[4], "add.v.v"), inits[1]).locals[2], NumberText(0.0));
  EXPECT_EQ(Same(WithOperator(programs[2], "add.v.v"), inits[2]).locals[2], NumberText(HUGE_VAL));
  // Texts concatenate through the routine: "e" + "ab" + "cd".
  Outcome texts = Same(WithOperator(programs[5], "add.v.v"), inits[10]);
  EXPECT_EQ(texts.locals[3].rfind("string eabcd ", 0), 0u) << texts.locals[3];
  // Stacks that reach their limit through the forms grow or report as the routines.
  for (const char* text : {"loop:\npush.l.v #100000\npush.l.v #100001\nadd.v.v\nb loop\n",
                           "loop:\npush.l.v #100000\npush.l.v #100000\npush.l.v #100001\nmul.v.v\nb loop\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Same(text, {N(1), N(2)}).errors.size(), 1u);
  }
}

// A row times its width plus a column, pushed as a value (a local, a
// constant, an operator, a local, an operator of two values), alone and
// with a local or an operation of two locals pushed right before it: on
// reals in one step, everything else (each operand of every other kind,
// int32s, a local outside the locals, a stack at its limit, a jump into the
// middle) as the routines, and the value read by what follows.
TEST_F(FastPaths, ScaledValuesAndTheValuesPushedBeforeThemMatchTheRoutines) {
  // {scaled}: a <op1> constant, <op2> b.
  const char* scaled = "push.l.v #100000\n{k}\n{op1}\npush.l.v #100001\n{op2}\n";
  struct Shape {
    std::string text;
    VMFastKind first;  // the record of the first instruction
  };
  const Shape shapes[] = {
      // alone, stored and returned
      {"{scaled}pop.v.v local.#100003\npush.l.v #100003\nret.v\n", VMF_SCALED_VALUE},
      {"{scaled}ret.v\n", VMF_SCALED_VALUE},
      // a local before it: c - scaled, stored
      {"push.l.v #100002\n{scaled}sub.v.v\npop.v.v local.#100003\n", VMF_LOCAL_BEFORE_SCALED},
      // an operation of two locals before it: (a + c) - scaled, returned
      {"push.l.v #100000\npush.l.v #100002\nadd.v.v\n{scaled}sub.v.v\nret.v\n", VMF_LOCALS_BEFORE_SCALED},
  };
  struct Ops {
    const char* k;
    const char* op1;
    const char* op2;
  };
  const Ops ops[] = {
      {"push.i.e 100", "mul.i.v", "add.v.v"}, {"push.i.e 100", "mul.i.v", "sub.v.v"},
      {"push.i.e 7", "add.i.v", "mul.v.v"},   {"push.i.e 7", "sub.i.v", "add.v.v"},
      {"push.d 2.5", "mul.d.v", "add.v.v"},   {"push.d 0", "sub.d.v", "sub.v.v"},
      {"push.i 100000", "mul.i.v", "mul.v.v"},
  };
  const std::vector<Init> inits[] = {
      {N(3), N(0.5), N(-2), N(0)},       {N(-0.0), N(-0.0), N(0), S("old")}, {N(1e308), N(1e308), N(1), U()},
      {F(3), F(0.5), F(1), F(2)},        {I32(3), N(0.5), N(1), N(0)},        {N(3), I32(7), N(1), N(0)},
      {N(3), N(0.5), I32(1), N(0)},      {S("ab"), N(1), N(1), N(0)},         {N(1), S("cd"), N(1), N(0)},
      {N(1), N(1), S("e"), N(0)},        {U(), N(1), N(1), N(0)},             {N(1), U(), N(1), N(0)},
      {N(1), N(1), U(), N(0)},           {A(), N(1), N(1), N(0)},             {N(1), A(), N(1), N(0)},
      {N(1), N(1), A(), N(0)},           {M(3), N(1), N(1), N(0)},            {N(3), M(1), N(1), N(0)},
      {N(3), N(1), M(1), N(0)},          {B(1), N(2), N(1), N(0)},            {N(2), I64(5), N(1), N(0)},
      {N(2), N(5), I64(1), N(0)},
  };
  for (const Shape& shape : shapes) {
    for (const Ops& o : ops) {
      std::string text = shape.text;
      text.replace(text.find("{scaled}"), 8, scaled);
      text.replace(text.find("{k}"), 3, o.k);
      text.replace(text.find("{op1}"), 5, o.op1);
      text.replace(text.find("{op2}"), 5, o.op2);
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
        Same(text, init);
        // Slots beyond the first, the first two or the first three outside
        // the locals.
        for (int32_t count : {1, 2, 3}) Same(text, std::vector<Init>(init.begin(), init.begin() + count), count);
      }
      Program p(text);
      RunProgram(false, p, inits[0], kSlots, {});
      EXPECT_EQ(p.buffer->decoded[0].kind, shape.first) << text;
    }
  }
  // The plain results, worked by hand: 3 * 100 + 0.5; -2 - (3 * 100 - 0.5);
  // (3 + -2) - (3 * 2.5 + 0.5); a zero's sign kept: -0 * 100 + -0 is -0;
  // an overflow: 1e308 * 100 + 1e308 is infinite.
  auto with = [&](const Shape& shape, const Ops& o) {
    std::string text = shape.text;
    text.replace(text.find("{scaled}"), 8, scaled);
    text.replace(text.find("{k}"), 3, o.k);
    text.replace(text.find("{op1}"), 5, o.op1);
    return text.replace(text.find("{op2}"), 5, o.op2);
  };
  EXPECT_EQ(Same(with(shapes[0], ops[0]), inits[0]).locals[3], NumberText(300.5));
  EXPECT_EQ(Same(with(shapes[2], ops[1]), inits[0]).locals[3], NumberText(-301.5));
  EXPECT_EQ(Same(with(shapes[3], ops[4]), inits[0]).result, NumberText(-7));
  EXPECT_EQ(Same(with(shapes[1], ops[0]), inits[1]).result, NumberText(-0.0));
  EXPECT_EQ(Same(with(shapes[1], ops[0]), inits[2]).result, NumberText(HUGE_VAL));
  // Other operators: (3 + 7) * 0.5 is 5; 3 - 7 + 0.5 is -3.5.
  EXPECT_EQ(Same(with(shapes[1], ops[2]), inits[0]).result, NumberText(5));
  EXPECT_EQ(Same(with(shapes[1], ops[3]), inits[0]).result, NumberText(-3.5));
  // A text before the scaled value is pushed by its own record: "e" stays
  // below the number, which the subtraction then reports.
  EXPECT_EQ(Same(with(shapes[2], ops[0]), inits[9]).errors.size(), 1u);
}

// Jumps into the middle of the scaled forms run the rest one by one, and
// stacks that reach their limit through them grow or report as the routines.
TEST_F(FastPaths, ScaledValuesEnteredInTheMiddleOrAtTheStackLimit) {
  struct Case {
    const char* text;
    double expected;  // local d, worked by hand from a = 3, b = 0.5, c = -2
  };
  const Case cases[] = {
      // Onto the constant: 10 (pushed before) * 100 + 0.5.
      {"push.i.e 10\nconv.i.v\nb mid\npush.l.v #100000\nmid:\npush.i.e 100\nmul.i.v\npush.l.v #100001\n"
       "add.v.v\npop.v.v local.#100003\n",
       1000.5},
      // Onto the operator: 10 * 4 + 0.5.
      {"push.i.e 10\nconv.i.v\npush.i.e 4\nb mid\npush.l.v #100000\npush.i.e 100\nmid:\nmul.i.v\n"
       "push.l.v #100001\nadd.v.v\npop.v.v local.#100003\n",
       40.5},
      // Onto the push of the column: 10 + 0.5.
      {"push.i.e 10\nconv.i.v\nb mid\npush.l.v #100000\npush.i.e 100\nmul.i.v\nmid:\npush.l.v #100001\n"
       "add.v.v\npop.v.v local.#100003\n",
       10.5},
      // Onto the last operator: 10 - 6.
      {"push.i.e 10\nconv.i.v\npush.i.e 6\nconv.i.v\nb mid\npush.l.v #100000\npush.i.e 100\nmul.i.v\n"
       "push.l.v #100001\nmid:\nsub.v.v\npop.v.v local.#100003\n",
       4},
      // Onto the scaled value after a local: 10 - (3 * 100 + 0.5).
      {"push.i.e 10\nconv.i.v\nb mid\npush.l.v #100002\nmid:\npush.l.v #100000\npush.i.e 100\nmul.i.v\n"
       "push.l.v #100001\nadd.v.v\nsub.v.v\npop.v.v local.#100003\n",
       -290.5},
      // Onto the second push of the two locals: (10 + -2) - (3 * 100 + 0.5).
      {"push.i.e 10\nconv.i.v\nb mid\npush.l.v #100000\nmid:\npush.l.v #100002\nadd.v.v\n"
       "push.l.v #100000\npush.i.e 100\nmul.i.v\npush.l.v #100001\nadd.v.v\nsub.v.v\npop.v.v local.#100003\n",
       -292.5},
      // Onto the scaled value after the two locals: 10 - (3 * 100 + 0.5).
      {"push.i.e 10\nconv.i.v\nb mid\npush.l.v #100000\npush.l.v #100002\nadd.v.v\nmid:\n"
       "push.l.v #100000\npush.i.e 100\nmul.i.v\npush.l.v #100001\nadd.v.v\nsub.v.v\npop.v.v local.#100003\n",
       -290.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = Same(c.text, {N(3), N(0.5), N(-2), N(0)});
    EXPECT_TRUE(o.errors.empty()) << o.errors[0];
    EXPECT_EQ(o.locals[3], NumberText(c.expected));
  }
  // Each form left on the stack in a loop until the stack reaches its limit.
  for (const char* text :
       {"loop:\npush.l.v #100000\npush.i.e 100\nmul.i.v\npush.l.v #100001\nadd.v.v\nb loop\n",
        "loop:\npush.l.v #100002\npush.l.v #100000\npush.i.e 100\nmul.i.v\npush.l.v #100001\nadd.v.v\nb loop\n",
        "loop:\npush.l.v #100000\npush.l.v #100002\nadd.v.v\npush.l.v #100000\npush.i.e 100\nmul.i.v\n"
        "push.l.v #100001\nadd.v.v\nb loop\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Same(text, {N(3), N(0.5), N(-2), N(0)}).errors.size(), 1u);
  }
}

// A built-in called with a local pushed last (its first argument) runs the
// push and the call inline, and a discarded result is dropped inline where
// the discard's own form drops it; wrong counts, missing arguments, results
// that hold something and built-ins that run script take the routines, with
// the same reports, counts and results.
TEST_F(FastPaths, CallsWithALocalArgumentAndDiscardedResultsMatchTheRoutines) {
  const int32_t last = TestBuiltin("fast_paths_last", LastArgument, 1, 3);
  const int32_t made = TestBuiltin("fast_paths_made", MadeText, 0, 0);
  const int32_t nested = TestBuiltin("fast_paths_nested", RunNested, 0, 2);
  Program inner("push.l.v #100000\nret.v\n");  // the nested run's own locals: none, an error
  Program plain("push.d 40.5\nret.d\n");
  auto call = [](int32_t id, int n) { return Call(id, n); };
  const std::string programs[] = {
      // one argument, the result kept and discarded
      "push.l.v #100000\n" + call(last, 1) + "pop.v.v local.#100002\n",
      "push.l.v #100000\n" + call(last, 1) + "popz.v\n",
      // two and three arguments, the local pushed last
      "push.l.v #100001\npush.l.v #100000\n" + call(last, 2) + "popz.v\n",
      "push.i.e 4\nconv.i.v\npush.l.v #100001\npush.l.v #100000\n" + call(last, 3) + "pop.v.v local.#100003\n",
      // the sum of two calls' results, stored
      "push.l.v #100000\n" + call(last, 1) + "push.l.v #100001\n" + call(last, 1) + "add.v.v\npop.v.v local.#100002\n",
      // counts outside the range, and more arguments than the stack holds
      "push.l.v #100000\n" + call(last, 0) + "popz.v\npopz.v\n",
      "push.l.v #100001\npush.l.v #100000\npush.l.v #100000\npush.l.v #100000\n" + call(last, 4) + "popz.v\n",
      "push.l.v #100000\n" + call(last, 2) + "popz.v\n",
      // a result that is a text of its own, discarded; a call with no
      // argument after a push (the local stays below the result)
      "push.l.v #100000\n" + call(made, 0) + "popz.v\npop.v.v local.#100002\n",
      // a built-in that runs script, its result discarded
      "push.l.v #100000\n" + call(nested, 1) + "popz.v\npush.l.v #100001\npop.v.v local.#100003\n",
      // a jump onto the call: the call alone
      "push.l.v #100000\nb mid\nmid:\n" + call(last, 1) + "popz.v\n",
      // calls in a loop up to the stack's limit
      "loop:\npush.l.v #100000\n" + call(last, 1) + "b loop\n",
  };
  const std::vector<Init> inits[] = {
      {N(2.5), N(1), N(0), N(0)}, {S("held"), S("other"), N(0), N(0)}, {U(), N(1), S("x"), A()},
      {A(), B(1), N(0), N(0)},    {I32(7), I64(9), N(0), N(0)},        {M(3), F(2), N(0), N(0)},
      {},
  };
  const std::string nestedCall = call(nested, 1);
  for (Program* run : {&plain, &inner}) {
    s_nested = run;
    for (const std::string& text : programs) {
      // The nested program matters only to the text that calls the built-in
      // running it; the others (the loop up to the stack's limit among them,
      // a million calls) run once.
      if (run == &inner && text.find(nestedCall) == std::string::npos) continue;
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
        Same(text, init);
      }
    }
  }
  s_nested = nullptr;
  // A text handed to the built-in and its result discarded: the local's
  // record is held by the local alone again.
  Outcome o = Same(programs[1], inits[1]);
  EXPECT_EQ(o.locals[0], "string held flags 0 kind 1 refs 1");
  EXPECT_TRUE(o.errors.empty() && o.reports.empty()) << o.reports;
  // The last of three arguments (the first pushed), and two calls added.
  EXPECT_EQ(Same(programs[3], inits[0]).locals[3], NumberText(4));
  EXPECT_EQ(Same(programs[4], inits[0]).locals[2], NumberText(3.5));
  // Counts outside the range are reported as the routine reports them.
  for (int i : {5, 6}) {
    Outcome refused = Same(programs[i], inits[0]);
    std::string said = refused.reports + (refused.errors.empty() ? "" : refused.errors[0]);
    EXPECT_NE(said.find("fast_paths_last"), std::string::npos) << programs[i] << said;
  }
}

// A block prepared before a built-in is given another routine runs that
// routine, in both loops: none at all (the number 0), then another one.
TEST_F(FastPaths, CallsPreparedBeforeARoutineChangesRunTheRoutineGivenSince) {
  const int32_t swapped = TestBuiltin("fast_paths_swapped", Half, 1, 1);
  const std::string programs[] = {
      "push.d 9\nconv.d.v\n" + Call(swapped, 1) + "pop.v.v local.#100002\n",
      "push.l.v #100000\n" + Call(swapped, 1) + "pop.v.v local.#100002\n",
  };
  auto third = [](RValue& result, CInstance*, CInstance*, int, RValue* args) {
    result = RValue_MakeReal(Arg_Real(args, 0) / 3);
  };
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    Program before(text);
    EXPECT_EQ(RunProgram(false, before, {N(9), N(0), N(0)}, kSlots, {}).locals[2], NumberText(4.5));
    const std::pair<BuiltinRoutine, double> given[] = {{nullptr, 0}, {third, 3}, {Half, 4.5}};
    for (const auto& [routine, expected] : given) {
      Function_Replace("fast_paths_swapped", routine);
      for (bool debugLoop : {false, true}) {
        Outcome o = RunProgram(debugLoop, before, {N(9), N(0), N(0)}, kSlots, {});
        EXPECT_EQ(o.locals[2], NumberText(expected)) << debugLoop;
        EXPECT_TRUE(o.errors.empty() && o.reports.empty()) << o.reports;
      }
    }
  }
}

// ---- built-ins with a lean entry ----

// What the lean entries below did, counted so a test can tell which route a
// call took.
int s_leanRuns = 0;
int s_leanDeclines = 0;
// LastArgument's lean entry: the same copy, but an undefined last argument
// is declined (left to the routine).
bool LeanLastArgument(RValue* args, int32_t n, RValue* result) {
  if (args[n - 1].Kind() == KIND_UNDEFINED) {
    ++s_leanDeclines;
    return false;
  }
  ++s_leanRuns;
  RValue_Copy(result, &args[n - 1]);
  return true;
}
// Half's lean entry: a number only; every other kind goes to the routine,
// which reports it.
bool LeanHalf(RValue* args, int32_t, RValue* result) {
  if (args[0].Kind() != KIND_NUMBER) {
    ++s_leanDeclines;
    return false;
  }
  ++s_leanRuns;
  *result = RValue_MakeReal(args[0].val / 2);
  return true;
}
// A second lean entry for Half, counted apart, that a test gives in place of
// the first after a block was prepared.
int s_otherLeanRuns = 0;
bool OtherLeanHalf(RValue* args, int32_t, RValue* result) {
  if (args[0].Kind() != KIND_NUMBER) return false;
  ++s_otherLeanRuns;
  *result = RValue_MakeReal(args[0].val / 2);
  return true;
}
// A routine that stands in for another.
void Third(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(Arg_Real(args, 0) / 3);
}

// A routine that sets locals a and b to numbers (giving back what they
// held) before it answers a copy of its last argument, as a built-in that
// runs script changing them would; its lean entry always declines.
void OverwriteLocals(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  for (int32_t slot : {0, 1}) {
    RValue* cell = g_CurrentVMExec->locals->GetSlotRef(slot);
    RValue_Free(cell);
    *cell = RValue_MakeReal(70 + slot);
  }
  RValue_Copy(&result, &args[argc - 1]);
}
bool LeanDecline(RValue*, int32_t, RValue*) {
  ++s_leanDeclines;
  return false;
}

// Two rows share Half and its lean entry.
const BuiltinDef kLeanBuiltins[] = {
    {"fast_paths_lean_last", LastArgument, 1, 3},
    {"fast_paths_lean_half", Half, 1, 1},
    {"fast_paths_lean_replaced", Half, 1, 1},
    {"fast_paths_lean_overwrite", OverwriteLocals, 1, 3},
};
const BuiltinLeanDef kLeanEntries[] = {
    {LastArgument, LeanLastArgument}, {Half, LeanHalf}, {OverwriteLocals, LeanDecline}};
// The id of one of them, the table registered on first use.
int32_t LeanBuiltin(const char* name) {
  int32_t id;
  if (!Function_Find(kLeanBuiltins[0].name, &id)) Builtins_Register(kLeanBuiltins, kLeanEntries);
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  return id;
}

// The lean runs and declines of one run.
struct LeanCount {
  int runs, declines;
};

class LeanCalls : public FastPaths {
 protected:
  Outcome Counted(bool debugLoop, const std::string& text, const std::vector<Init>& init, LeanCount* count) {
    s_leanRuns = s_leanDeclines = 0;
    Outcome o = RunIn(debugLoop, text, init, kSlots);
    *count = {s_leanRuns, s_leanDeclines};
    return o;
  }
};

// Built-ins offering a lean entry give the routine's results, counts,
// reports and errors from the plain loop's inline call forms; the debugger
// loop never tries the entry, and a declined call runs the routine.
TEST_F(LeanCalls, LeanEntriesMatchTheRoutineAndRunOnlyInThePlainLoop) {
  const int32_t last = LeanBuiltin("fast_paths_lean_last");
  const int32_t half = LeanBuiltin("fast_paths_lean_half");
  const std::string programs[] = {
      // the result kept, discarded, used in a sum
      "push.l.v #100000\n" + Call(last, 1) + "pop.v.v local.#100002\n",
      "push.l.v #100000\n" + Call(last, 1) + "popz.v\n",
      "push.l.v #100001\npush.l.v #100000\n" + Call(half, 1) + "add.v.v\npop.v.v local.#100002\n",
      "push.l.v #100000\n" + Call(half, 1) + "popz.v\npush.l.v #100000\n" + Call(half, 1) + "ret.v\n",
      // a constant pushed before the call (the call record alone) and the
      // local pushed last (the push and the call together)
      "push.l.v #100001\npush.l.v #100000\n" + Call(last, 2) + "pop.v.v local.#100002\n",
      "push.i.e 4\nconv.i.v\n" + Call(last, 1) + "pop.v.v local.#100002\n",
      // arguments out of alignment for values: the routine copies them
      "push.i.e 1\npush.l.v #100000\npush.l.v #100001\n" + Call(last, 2) + "pop.v.v local.#100002\npopz.i\n",
      // counts outside the range, and more arguments than the stack holds
      Call(last, 0) + "popz.v\n",
      "push.l.v #100000\npush.l.v #100000\npush.l.v #100000\npush.l.v #100000\n" + Call(last, 4) + "popz.v\n",
      "push.l.v #100000\n" + Call(last, 2) + "popz.v\n",
      // a jump onto the call
      "push.l.v #100000\nb mid\nmid:\n" + Call(half, 1) + "pop.v.v local.#100002\n",
      // calls in a loop, the pump period counted across them
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\npush.l.v #100000\n" + Call(last, 1) +
          "pop.v.v local.#100002\npush.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\n"
          "push.l.v #100003\npush.i 5000\nset.i.v lt\nbt loop\n",
      // calls in a loop up to the stack's limit
      "loop:\npush.l.v #100000\n" + Call(last, 1) + "b loop\n",
  };
  const std::vector<Init> inits[] = {
      {N(2.5), N(1), N(0), N(0)}, {S("held"), S("other"), N(0), N(0)}, {A(), N(1), S("x"), A()},
      {U(), N(1), S("x"), N(0)},  {I32(7), I64(9), N(0), N(0)},        {M(3), F(2), N(0), N(0)},
      {B(1), N(2), N(0), N(0)},   {},
  };
  for (const std::string& text : programs) {
    for (const std::vector<Init>& init : inits) {
      SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
      LeanCount plain, debug;
      Outcome fast = Counted(false, text, init, &plain);
      Outcome slow = Counted(true, text, init, &debug);
      ExpectSame(fast, slow, text);
      EXPECT_EQ(debug.runs + debug.declines, 0);
    }
  }
  // The lean route is taken: a number halved, a text copied, each call once.
  LeanCount count;
  Outcome o = Counted(false, programs[3], {N(9), N(0), N(0), N(0)}, &count);
  EXPECT_EQ(o.result, NumberText(4.5));
  EXPECT_EQ(count.runs, 2);
  EXPECT_EQ(count.declines, 0);
  o = Counted(false, programs[0], {S("held"), N(0), N(0), N(0)}, &count);
  EXPECT_EQ(o.locals[2], "string held flags 0 kind 1 refs 2");
  EXPECT_EQ(count.runs, 1);
  // The local pushed last and the call together: 5000 lean calls.
  Counted(false, programs[11], {N(1), N(0), N(0), N(0)}, &count);
  EXPECT_EQ(count.runs, 5000);
  // An undefined argument is declined by half: the routine's error names
  // the built-in and ends the run at the first call, in both loops alike
  // (checked above).
  o = Counted(false, programs[3], {U(), N(0), N(0), N(0)}, &count);
  EXPECT_EQ(count.runs, 0);
  EXPECT_EQ(count.declines, 1);
  std::string reported = o.errors.empty() ? o.reports : o.errors[0];
  EXPECT_NE(reported.find("fast_paths_lean_half"), std::string::npos) << reported;
  // Wrong counts never reach the entry; the routine's report names the built-in.
  o = Counted(false, programs[7], {N(1), N(0), N(0), N(0)}, &count);
  EXPECT_EQ(count.runs + count.declines, 0);
  EXPECT_NE(o.reports.find("fast_paths_lean_last() - wrong number of arguments"), std::string::npos) << o.reports;
}

// Where the call must be seen or the routine has been replaced, the lean
// entry never runs: with the profiler on the hooks see every call, and a
// built-in given another routine runs that routine.
TEST_F(LeanCalls, LeanEntriesNeverRunWhereTheRoutineMust) {
  const int32_t last = LeanBuiltin("fast_paths_lean_last");
  std::string text = "push.l.v #100000\n" + Call(last, 1) + "pop.v.v local.#100002\n";
  text += text;
  {
    harness::RunSettings profiling;
    profiling.Profiler(true);
    harness::FakeDebugger profiler;
    profiler.ProfilerHooks(ProfiledPush, ProfiledPop);
    s_profiled.clear();
    LeanCount count;
    Outcome o = Counted(false, text, {N(3), N(0), N(0)}, &count);
    EXPECT_EQ(count.runs + count.declines, 0);
    EXPECT_EQ(o.locals[2], NumberText(3));
    const std::string call = "0:" + std::to_string(last);
    EXPECT_EQ(s_profiled, (std::vector<std::string>{call, "pop", call, "pop"}));
  }
  // A block prepared while the built-in had its lean entry, run before and
  // after the built-in is given another routine (the entry goes with the
  // old routine), and a block prepared afterwards; a constant pushed before
  // the call and a local pushed last.
  const int32_t replaced = LeanBuiltin("fast_paths_lean_replaced");
  const std::string programs[] = {
      "push.d 9\nconv.d.v\n" + Call(replaced, 1) + "pop.v.v local.#100002\n",
      "push.l.v #100000\n" + Call(replaced, 1) + "pop.v.v local.#100002\n",
  };
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    Program before(text);
    s_leanRuns = s_leanDeclines = 0;
    Outcome o = RunProgram(false, before, {N(9), N(0), N(0)}, kSlots, {});
    EXPECT_EQ(o.locals[2], NumberText(4.5));
    EXPECT_EQ(s_leanRuns, 1);
    Function_Replace("fast_paths_lean_replaced", Third);
    for (bool debugLoop : {false, true}) {
      s_leanRuns = s_leanDeclines = 0;
      EXPECT_EQ(RunProgram(debugLoop, before, {N(9), N(0), N(0)}, kSlots, {}).locals[2], NumberText(3));
      LeanCount count;
      EXPECT_EQ(Counted(debugLoop, text, {N(9), N(0), N(0)}, &count).locals[2], NumberText(3));
      EXPECT_EQ(s_leanRuns + s_leanDeclines + count.runs + count.declines, 0);
    }
    Function_Replace("fast_paths_lean_replaced", Half);  // the routine back, without its entry
    harness::GiveLean(replaced, LeanHalf);
  }
}

// Arguments that hold something (texts, arrays, marked and flagged numbers)
// at any position of a lean call are released as the routine releases them,
// the result kept or discarded, through the call record alone and with the
// local pushed last; calls in a loop up to the stack's limit alike.
TEST_F(LeanCalls, LeanCallsReleaseWhatTheirArgumentsHold) {
  const int32_t last = LeanBuiltin("fast_paths_lean_last");
  const int32_t half = LeanBuiltin("fast_paths_lean_half");
  const std::string three = "push.l.v #100002\npush.l.v #100001\npush.l.v #100000\n";
  const std::string programs[] = {
      three + Call(last, 3) + "pop.v.v local.#100003\n",
      three + Call(last, 3) + "popz.v\n",
      "push.l.v #100002\npush.l.v #100001\n" + Call(last, 2) + "pop.v.v local.#100003\n",
      "push.l.v #100002\npush.l.v #100001\n" + Call(last, 2) + "popz.v\n",
      "push.l.v #100002\npush.l.v #100001\npush.d 2\nconv.d.v\n" + Call(last, 3) + "popz.v\n",
      "push.l.v #100002\npush.l.v #100001\npush.d 2\nconv.d.v\n" + Call(last, 3) + "pop.v.v local.#100003\n",
      "loop:\npush.d 9\nconv.d.v\n" + Call(half, 1) + "b loop\n",
      "loop:\npush.d 9\nconv.d.v\npush.l.v #100000\n" + Call(last, 2) + "b loop\n",
  };
  const std::vector<Init> inits[] = {
      {N(1), N(2), N(3), N(0)},       {N(1), S("mid"), N(3), N(0)},  {N(1), N(2), S("far"), N(0)},
      {S("near"), N(2), A(), N(0)},   {M(1), F(2), I32(3), N(0)},    {N(1), A(), S("far"), N(0)},
  };
  for (const std::string& text : programs) {
    const bool loop = text.rfind("loop:", 0) == 0;
    const bool readsA = text.find("#100000") != std::string::npos;
    for (const std::vector<Init>& init : inits) {
      const size_t c = (size_t)(&init - inits);
      // A loop makes a million calls before the stack's limit: it runs once
      // for each value it reads, not again for locals it never touches (the
      // first reads none; the second reads a: a number, a text, a marked
      // number).
      if (loop && !(c == 0 || (readsA && (c == 3 || c == 4)))) continue;
      SCOPED_TRACE(text + " case " + std::to_string(c));
      LeanCount plain, debug;
      ExpectSame(Counted(false, text, init, &plain), Counted(true, text, init, &debug), text);
      EXPECT_EQ(debug.runs + debug.declines, 0);
    }
  }
  // Each text is held by its local alone again, and once more by the local
  // the result was stored in; the lean entry ran for each call.
  LeanCount count;
  Outcome kept = Counted(false, programs[0], inits[2], &count);
  EXPECT_EQ(count.runs, 1);
  EXPECT_EQ(kept.locals[2], "string far flags 0 kind 1 refs 2");
  EXPECT_EQ(kept.locals[3], "string far flags 0 kind 1 refs 2");
  for (int i : {1, 3, 4}) {
    Outcome dropped = Counted(false, programs[i], inits[1], &count);
    EXPECT_EQ(count.runs, 1);
    EXPECT_EQ(dropped.locals[1], "string mid flags 0 kind 1 refs 1") << programs[i];
    dropped = Counted(false, programs[i], inits[2], &count);
    EXPECT_EQ(dropped.locals[2], "string far flags 0 kind 1 refs 1") << programs[i];
  }
  // A number result kept is the plain number.
  EXPECT_EQ(Counted(false, programs[2], inits[0], &count).locals[3], NumberText(3));
}

// Two locals pushed as the first two arguments of a lean call, of every
// kind: texts (one record held by both, or held by one local alone) are lent
// to the entry and every copy comes out as the routine leaves it, whether
// the entry runs, declines (the record then runs with references of their
// own), or the routine changes the locals that held the texts before it
// reads its arguments; a local the inline push cannot copy pushes the first
// alone. A call of one argument after two locals leaves the first pushed
// where it was, with its own reference.
TEST_F(LeanCalls, TwoLocalsPushedBeforeALeanCallLendTheirTexts) {
  const int32_t last = LeanBuiltin("fast_paths_lean_last");
  const int32_t overwrite = LeanBuiltin("fast_paths_lean_overwrite");
  const std::string two = "here:\npush.l.v #100001\npush.l.v #100000\n";
  const std::string programs[] = {
      two + Call(last, 2) + "pop.v.v local.#100002\n",
      two + Call(last, 2) + "popz.v\n",
      "push.l.v #100003\n" + two + Call(last, 3) + "pop.v.v local.#100002\n",
      "push.d 5\nconv.d.v\n" + two + Call(last, 3) + "popz.v\n",
      two + Call(overwrite, 2) + "pop.v.v local.#100002\n",
      "push.l.v #100003\n" + two + Call(overwrite, 3) + "pop.v.v local.#100002\n",
      "here:\npush.l.v #100000\npush.l.v #100000\n" + Call(last, 2) + "pop.v.v local.#100002\n",
      two + Call(last, 1) + "pop.v.v local.#100002\npop.v.v local.#100003\n",
      // in a loop: the texts' counts stay put call after call
      "push.i.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\n" + two + Call(last, 2) +
          "pop.v.v local.#100002\npush.l.v #100003\npush.i.e 1\nadd.i.v\npop.v.v local.#100003\n"
          "push.l.v #100003\npush.i 300\nset.i.v lt\nbt loop\n",
  };
  const std::vector<Init> inits[] = {
      {S("near"), S("far"), N(0), S("third")},  // a text in each
      {S("near"), N(2), N(0), N(3)},            // the text pushed last
      {N(1), S("far"), N(0), N(3)},             // the text pushed first
      {N(1), N(2), N(0), N(3)},                 // numbers
      {U(), S("far"), N(0), N(3)},              // an undefined local (the inline push takes no such copy)
      {S("near"), U(), N(0), N(3)},             // the entry declines an undefined last argument
      {A(), S("far"), N(0), N(3)},              // an array
      {S("near"), A(), N(0), N(3)},
      {I32(7), S("far"), N(0), N(3)},           // copies that hold nothing
      {S("near"), B(1), N(0), I64(9)},
      {M(3), F(2), N(0), N(3)},
  };
  for (const std::string& text : programs) {
    for (const std::vector<Init>& init : inits) {
      SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
      LeanCount plain, debug;
      ExpectSame(Counted(false, text, init, &plain), Counted(true, text, init, &debug), text);
      EXPECT_EQ(debug.runs + debug.declines, 0);
    }
  }
  // The calls of two and three arguments start at the first push; a call of
  // one leaves it to its own record.
  for (int i : {0, 3, 7}) {
    Program p(programs[i]);
    RunProgram(false, p, inits[0], kSlots, {});
    const VMDecodedOp* first = &p.buffer->decoded[p.buffer->pcToIndex[p.labels.at("here") / 4]];
    ASSERT_EQ(first->kind, VMF_PUSH_LOCAL);
    EXPECT_EQ(first->target == VM_LeanTwoLocalsTarget(first[2].b), i != 7) << programs[i];
  }
  // The entry ran on the lent texts; each is held by its local, and once
  // more by the local the result was stored in.
  LeanCount count;
  Outcome o = Counted(false, programs[0], inits[0], &count);
  EXPECT_EQ(count.runs, 1);
  EXPECT_EQ(o.locals[0], "string near flags 0 kind 1 refs 1");
  EXPECT_EQ(o.locals[1], "string far flags 0 kind 1 refs 2");
  EXPECT_EQ(o.locals[2], "string far flags 0 kind 1 refs 2");
  o = Counted(false, programs[8], inits[0], &count);
  EXPECT_EQ(count.runs, 300);
  EXPECT_EQ(o.locals[0], "string near flags 0 kind 1 refs 1");
  EXPECT_EQ(o.locals[1], "string far flags 0 kind 1 refs 2");
  // One record held by both locals: lent twice, given back whole.
  o = Counted(false, programs[6], inits[1], &count);
  EXPECT_EQ(count.runs, 1);
  EXPECT_EQ(o.locals[0], "string near flags 0 kind 1 refs 2");
  EXPECT_EQ(o.locals[2], "string near flags 0 kind 1 refs 2");
  // Declined: the routine's answer, the texts' counts as before the call.
  o = Counted(false, programs[0], inits[5], &count);
  EXPECT_EQ(count.declines, 1);
  EXPECT_EQ(o.locals[0], "string near flags 0 kind 1 refs 1");
  // The routine gives back the locals' texts before it reads its
  // arguments: the texts it answers still stand, held by local c alone.
  for (int i : {4, 5}) {
    o = Counted(false, programs[i], inits[0], &count);
    EXPECT_EQ(count.declines, 1);
    EXPECT_EQ(o.locals[0], NumberText(70)) << programs[i];
    EXPECT_EQ(o.locals[1], NumberText(71)) << programs[i];
    EXPECT_EQ(o.locals[2], i == 4 ? "string far flags 0 kind 1 refs 1" : "string third flags 0 kind 1 refs 2")
        << programs[i];
  }
}

// A lean call whose arguments preparation proved present skips testing for
// them; an entry added later that starts at the call with an empty stack
// takes the proof back: the call then reports the underflow as its routine
// does, and the entry never runs.
TEST_F(LeanCalls, AnEntryBelowTheProvenArgumentsBringsTheirCheckBack) {
  const int32_t last = LeanBuiltin("fast_paths_lean_last");
  const std::string programs[] = {
      "push.d 9\nconv.d.v\npush.d 8\nconv.d.v\nhere:\n" + Call(last, 2) + "pop.v.v local.#100000\n",
      "push.l.v #100001\npush.d 9\nconv.d.v\npush.d 8\nconv.d.v\nhere:\n" + Call(last, 3) + "popz.v\n",
  };
  const std::vector<Init> init = {N(1), N(2)};
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    Program fast(text), slow(text);
    LeanCount count;
    s_leanRuns = 0;
    ExpectSame(RunProgram(false, fast, init, kSlots, {}), RunProgram(true, slow, init, kSlots, {}), text);
    EXPECT_EQ(s_leanRuns, 1);
    const int32_t here = (int32_t)fast.labels.at("here");
    const VMDecodedOp& op = fast.buffer->decoded[fast.buffer->pcToIndex[here / 4]];
    ASSERT_EQ(op.kind, VMF_CALL_BUILTIN);
    EXPECT_EQ(op.target, VM_LeanCallTarget(VMF_CALL_BUILTIN, op.b, true)) << "proven from the start";
    EXPECT_NE(op.target, VM_LeanCallTarget(VMF_CALL_BUILTIN, op.b, false));
    s_leanRuns = s_leanDeclines = 0;
    Outcome f = RunProgram(false, fast, init, kSlots, {}, here);
    count = {s_leanRuns, s_leanDeclines};
    Outcome s = RunProgram(true, slow, init, kSlots, {}, here);
    ExpectSame(f, s, text);
    EXPECT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(count.runs + count.declines, 0);
    EXPECT_EQ(op.target, VM_LeanCallTarget(VMF_CALL_BUILTIN, op.b, false)) << "checked again";
  }
}

// A block keeps the lean entry it found when prepared only while it still
// stands for the callee: records changed elsewhere leave it in use, and an
// entry given in its place is the one that runs.
TEST_F(LeanCalls, LeanEntriesFoundAtPreparationFollowTheRecords) {
  const int32_t last = LeanBuiltin("fast_paths_lean_last");
  const int32_t replaced = LeanBuiltin("fast_paths_lean_replaced");
  const std::string programs[] = {
      "push.d 9\nconv.d.v\n" + Call(replaced, 1) + "pop.v.v local.#100002\n",
      "push.l.v #100000\n" + Call(replaced, 1) + "pop.v.v local.#100002\n",
      "push.l.v #100000\n" + Call(replaced, 1) + "popz.v\npush.l.v #100000\n" + Call(replaced, 1) +
          "pop.v.v local.#100002\n",
  };
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    Program before(text);
    s_leanRuns = s_otherLeanRuns = 0;
    EXPECT_EQ(RunProgram(false, before, {N(9), N(0), N(0)}, kSlots, {}).locals[2], NumberText(4.5));
    const int calls = s_leanRuns;
    EXPECT_GE(calls, 1);
    // Another built-in's record changed: the prepared block still runs the entry.
    Function_Replace("fast_paths_lean_last", LastArgument);
    s_leanRuns = 0;
    EXPECT_EQ(RunProgram(false, before, {N(9), N(0), N(0)}, kSlots, {}).locals[2], NumberText(4.5));
    EXPECT_EQ(s_leanRuns, calls);
    harness::GiveLean(last, LeanLastArgument);
    // Another entry given to the callee: that one runs, in the plain loop
    // only, with the same results.
    harness::GiveLean(replaced, OtherLeanHalf);
    for (bool debugLoop : {false, true}) {
      s_leanRuns = s_otherLeanRuns = 0;
      EXPECT_EQ(RunProgram(debugLoop, before, {N(9), N(0), N(0)}, kSlots, {}).locals[2], NumberText(4.5));
      EXPECT_EQ(s_leanRuns, 0);
      EXPECT_EQ(s_otherLeanRuns, debugLoop ? 0 : calls);
    }
    harness::GiveLean(replaced, LeanHalf);
  }
}

// ---- argumentN reads and the sequences that start with them ----

bool ProbeGetter(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeReal(77);
  return true;
}

class ArgumentForms : public FastPaths {
 protected:
  void SetUp() override {
    FastPaths::SetUp();
    Variable_FreeBuiltIns();
    Variable_RegisterArgumentVars();
  }
  void TearDown() override {
    Variable_FreeBuiltIns();
    FastPaths::TearDown();
  }

  // The text with every "push.b.v NAME" of a built-in made a reference to
  // its index in the table of now.
  static std::string Refs(std::string text) {
    const std::string push = "push.b.v ";
    for (size_t at = text.find(push); at != std::string::npos; at = text.find(push, at + 1)) {
      size_t from = at + push.size();
      size_t end = from;
      while (end < text.size() && (std::isalnum((unsigned char)text[end]) || text[end] == '_')) ++end;
      int32_t index = Variable_FindBuiltIn(text.substr(from, end - from).c_str());
      if (index >= 0) text.replace(from, end - from, "builtin.#" + std::to_string(index));
    }
    return text;
  }
};

TEST_F(ArgumentForms, ReadsAndOperationsMatchTheRoutines) {
  const char* programs[] = {
      "push.b.v argument0\nret.v\n",
      "push.b.v argument1\nret.v\n",
      "push.b.v argument_count\nret.v\n",  // another built-in: its getter
      "push.b.v argument0\npush.i.e 3\nsub.i.v\nret.v\n",
      "push.b.v argument0\npush.i 100000\nadd.i.v\nret.v\n",
      "push.b.v argument1\npush.d 0.5\nmul.d.v\nret.v\n",
      "push.b.v argument0\npush.b.v argument1\nadd.v.v\nret.v\n",
      "push.b.v argument1\npush.b.v argument0\nsub.v.v\nret.v\n",
      "push.b.v argument0\npush.b.v argument0\nmul.v.v\nret.v\n",
      "push.b.v argument0\npush.i.e 1\nadd.i.v\npop.v.v local.#100000\npush.b.v argument1\nret.v\n",
      // an argument pushed before a local (a string local takes the plain pushes)
      "push.b.v argument1\npush.l.v #100000\nsub.v.v\nret.v\n",
      "push.i.e 1\nconv.i.v\npop.v.v local.#100000\npush.b.v argument0\npush.l.v #100000\nadd.v.v\nret.v\n",
      "push.b.v argument0\npop.v.v local.#100000\npush.b.v argument0\npush.l.v #100000\nadd.v.v\nret.v\n",
      // two arguments pushed as one record (the second starts no fused form)
      "push.b.v argument1\npush.b.v argument0\npush.i.e 3\nconv.i.v\nadd.v.v\nsub.v.v\nret.v\n",
  };
  const std::vector<Init> argumentSets[] = {
      {N(5), N(2.5)}, {N(-0.0), N(1e308)}, {I32(5), N(2)}, {N(5), I32(2)}, {S("ab"), N(1)}, {N(1), S("cd")},
      {S("ab"), S("cd")}, {U(), N(1)}, {N(1), U()}, {A(), N(1)}, {N(1), A()}, {M(5), N(1)}, {N(1), M(5)},
      {B(1), N(2)}, {N(2), B(0)},
      {N(7)},  // argument1 past the count
      {},
  };
  for (const char* text : programs) {
    for (const auto& args : argumentSets) {
      SCOPED_TRACE(std::string(text) + " arguments " + std::to_string(&args - argumentSets));
      Same(Refs(text), {}, kSlots, args);
    }
  }
  EXPECT_EQ(Same(Refs(programs[3]), {}, kSlots, {N(5)}).result, NumberText(2));
  EXPECT_EQ(Same(Refs(programs[6]), {}, kSlots, {N(5), N(2.5)}).result, NumberText(7.5));
  EXPECT_EQ(Same(Refs(programs[0]), {}, kSlots, {B(1)}).result, Describe(RValue_MakeBool(true)));
  // 2.5 - (5 + 3)
  EXPECT_EQ(Same(Refs(programs[13]), {}, kSlots, {N(5), N(2.5)}).result, NumberText(-5.5));
}

// An operation on arguments stored in a local at once, over every kind the
// local may hold and a local outside the slots: where the plain pop would
// take its routine, the whole sequence runs one by one.
TEST_F(ArgumentForms, OperationsStoredInALocalMatchTheRoutines) {
  const char* programs[] = {
      "push.b.v argument0\npush.i.e 1\nsub.i.v\npop.v.v local.#100001\n",
      "push.b.v argument0\npush.b.v argument1\nadd.v.v\npop.v.v local.#100001\n",
      "push.b.v argument0\npush.d 0.5\nmul.d.v\npop.v.v local.#100005\n",
      "push.b.v argument1\npush.b.v argument0\nsub.v.v\npop.v.v local.#100001\n",
      "push.b.v argument1\npush.b.v argument0\nsub.v.v\npop.v.v local.#100005\n",
  };
  const std::vector<Init> targets[] = {{N(0), N(3)}, {N(0), U()}, {N(0), S("old")}, {N(0), A()}, {N(0)},
                                       {N(0), I32(4)}, {N(0), M(2)}};
  const std::vector<Init> argumentSets[] = {{N(5), N(2.5)}, {S("ab"), N(1)}, {N(1), U()}, {I32(5), N(2)}, {N(7)}};
  for (const char* text : programs) {
    for (const auto& target : targets) {
      for (const auto& args : argumentSets) {
        SCOPED_TRACE(std::string(text) + " target " + std::to_string(&target - targets) + " arguments " +
                     std::to_string(&args - argumentSets));
        Same(Refs(text), target, kSlots, args);
      }
    }
  }
  EXPECT_EQ(Same(Refs(programs[0]), {N(0), S("old")}, kSlots, {N(5)}).locals[1], NumberText(4));
  EXPECT_EQ(Same(Refs(programs[1]), {N(0), N(1)}, kSlots, {N(5), N(2.5)}).locals[1], NumberText(7.5));
  EXPECT_EQ(Same(Refs(programs[3]), {N(0), U()}, kSlots, {N(5), N(2.5)}).locals[1], NumberText(-2.5));
}

TEST_F(ArgumentForms, ArgumentComparedWithAConstantAndBranch) {
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const double values[] = {1.0, 2.0 - 1e-6, 2.0, 2.0 + 1e-6, 3.0, std::nan("")};
  for (const char* kind : kinds) {
    for (const char* branch : {"bf", "bt"}) {
      for (const char* constant : {"push.i 2", "push.i.e 2", "push.d 2"}) {
        std::string set = std::string("set.") + (constant[5] == 'd' ? "d" : "i") + ".v " + kind;
        std::string text = Refs(std::string("push.b.v argument0\n") + constant + "\n" + set + "\n" + branch +
                                " skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100000\nskip:\n");
        for (double v : values) {
          SCOPED_TRACE(text + " argument0=" + std::to_string(v));
          Same(text, {N(0)}, kSlots, {N(v)});
        }
        SCOPED_TRACE(text);
        for (const auto& args : {std::vector<Init>{S("2")}, {U()}, {I32(2)}, {M(2)}, {B(1)}, {}}) Same(text, {N(0)}, kSlots, args);
      }
    }
  }
  // 2 - 1e-6 equals 2 within the epsilon: the store runs.
  Outcome o = Same(Refs("push.b.v argument0\npush.i.e 2\nset.i.v eq\nbf skip\npush.i.e 1\nconv.i.v\n"
                        "pop.v.v local.#100000\nskip:\n"),
                   {N(0)}, kSlots, {N(2.0 - 1e-6)});
  EXPECT_EQ(o.locals[0], NumberText(1));
}

// Two arguments compared and a branch on the answer, as one fused form for
// plain numbers (reals and int32s); anything else runs the pushes, the
// compare and the branch by their routines.
TEST_F(ArgumentForms, TwoArgumentsComparedAndBranch) {
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const std::vector<Init> argumentSets[] = {
      {N(2), N(2)}, {N(2), N(2 + 1e-6)}, {N(2 + 1e-6), N(2)}, {N(1), N(2)}, {N(3), N(2)},
      {N(std::nan("")), N(2)}, {N(2), N(std::nan(""))}, {N(-1e300), N(1e300)},
      {I32(2), I32(3)}, {I32(3), N(2.5)}, {N(2.5), I32(2)}, {I32(-5), I32(-5)},
      // the fallbacks
      {S("2"), N(2)}, {N(2), S("2")}, {U(), N(1)}, {N(1), U()}, {M(2), N(2)}, {N(2), B(1)}, {A(), N(1)},
      {N(1)},  // argument1 past the count
      {},
  };
  for (const char* kind : kinds) {
    for (const char* branch : {"bf", "bt"}) {
      // argument1 against argument0: the second push names the lower one
      std::string text = Refs(std::string("push.b.v argument1\npush.b.v argument0\nset.v.v ") + kind + "\n" +
                              branch + " skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100000\nskip:\n");
      for (const auto& args : argumentSets) {
        SCOPED_TRACE(text + " arguments " + std::to_string(&args - argumentSets));
        Same(text, {N(0)}, kSlots, args);
      }
    }
  }
  // The answers: argument1 >= argument0 within the epsilon, and not.
  const std::string ge = Refs("push.b.v argument1\npush.b.v argument0\nset.v.v ge\nbf skip\npush.i.e 1\nconv.i.v\n"
                              "pop.v.v local.#100000\nskip:\n");
  EXPECT_EQ(Same(ge, {N(0)}, kSlots, {N(2), N(2 - 1e-6)}).locals[0], NumberText(1));
  EXPECT_EQ(Same(ge, {N(0)}, kSlots, {N(2), N(1.5)}).locals[0], NumberText(0));
  EXPECT_EQ(Same(ge, {N(0)}, kSlots, {I32(2), I32(7)}).locals[0], NumberText(1));
  // A jump onto the second push runs the rest one by one: 9 > argument0.
  Outcome o = Same(Refs("push.i.e 9\nconv.i.v\nb mid\npush.b.v argument1\nmid:\npush.b.v argument0\nset.v.v gt\n"
                        "bf skip\npush.i.e 1\nconv.i.v\npop.v.v local.#100000\nskip:\n"),
                   {N(0)}, kSlots, {N(2), N(100)});
  EXPECT_EQ(o.locals[0], NumberText(1));
  // At the stack's limit the pushes grow it (or report) as the routines.
  Outcome full = Same(Refs("loop:\npush.b.v argument0\npush.b.v argument1\npush.b.v argument0\nset.v.v gt\n"
                           "bt loop\nb loop\n"),
                      {}, kSlots, {N(1), N(2)});
  EXPECT_EQ(full.errors.size(), 1u);
}

// A block prepared before the argument table was emptied and filled again
// (one variable more in front) reads the arguments the table names now, in
// its compare of two arguments and its return of one.
TEST_F(ArgumentForms, ComparedAndReturnedArgumentsFollowTheTableOfNow) {
  const std::string text = Refs("push.b.v argument1\npush.b.v argument2\nset.v.v gt\nbf other\n"
                                "push.b.v argument2\nret.v\nother:\npush.b.v argument1\nret.v\n");
  const std::vector<Init> args = {N(5), N(7), N(6)};
  Program p(text);
  // 7 > 6: argument2 is returned.
  EXPECT_EQ(RunProgram(false, p, {}, kSlots, args).result, NumberText(6));
  Variable_FreeBuiltIns();
  Variable_AddBuiltIn("probe", ProbeGetter, nullptr);
  Variable_RegisterArgumentVars();
  // The same indices now name argument0 and argument1: 5 > 7 fails, and the
  // index of the old argument1 is returned: argument0.
  Outcome again = RunProgram(false, p, {}, kSlots, args);
  ExpectSame(again, RunIn(true, text, {}, kSlots, args), text);
  EXPECT_EQ(again.result, NumberText(5));
  Variable_FreeBuiltIns();
  Variable_RegisterArgumentVars();
}

TEST_F(ArgumentForms, AJumpIntoTheMiddleRunsTheRestOneByOne) {
  struct Case {
    const char* text;
    std::string expected;  // local a afterwards
  };
  const Case cases[] = {
      // Into the constant of an operation with a constant: 9 - 1.
      {"push.i.e 9\nconv.i.v\nb mid\npush.b.v argument0\nmid:\npush.i.e 1\nsub.i.v\npop.v.v local.#100000\n",
       NumberText(8)},
      // Into the operator.
      {"push.i.e 9\nconv.i.v\npush.i.e 4\nb mid\npush.b.v argument0\npush.i.e 1\nmid:\nsub.i.v\n"
       "pop.v.v local.#100000\n",
       NumberText(5)},
      // Into the local pushed after an argument: 9 - a.
      {"push.i.e 9\nconv.i.v\nb mid\npush.b.v argument0\nmid:\npush.l.v #100000\nsub.v.v\npop.v.v local.#100000\n",
       NumberText(9)},
      // Into the second argument of an operation on two: 3 + argument1.
      {"push.i.e 3\nconv.i.v\nb mid\npush.b.v argument0\nmid:\npush.b.v argument1\nadd.v.v\n"
       "pop.v.v local.#100000\n",
       NumberText(5)},
      // Into the compare of compare-and-branch: 9 > 2.
      {"push.i.e 9\nconv.i.v\npush.i.e 2\nb mid\npush.b.v argument0\npush.i.e 2\nmid:\nset.i.v gt\nbf skip\n"
       "push.i.e 1\nconv.i.v\npop.v.v local.#100000\nskip:\n",
       NumberText(1)},
      // Into its branch.
      {"push.i.e 0\nb mid\npush.b.v argument0\npush.i.e 2\nset.i.v lt\nmid:\nbf skip\npush.i.e 1\nconv.i.v\n"
       "pop.v.v local.#100000\nskip:\n",
       NumberText(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = Same(Refs(c.text), {N(0)}, kSlots, {N(100), N(2)});
    EXPECT_TRUE(o.errors.empty()) << o.errors[0];
    EXPECT_EQ(o.locals[0], c.expected);
  }
}

TEST_F(ArgumentForms, LoopsCountBranchesAndPumpAsTheRoutines) {
  // Each round compares and adds arguments: three branches a round, the
  // pump every 4096th.
  std::string text = CountingLoop(R"(
      push.b.v argument0
      push.i.e 2
      set.i.v gt
      bt skip
      push.b.v argument0
      push.b.v argument1
      mul.v.v
      push.b.v argument1
      push.i.e 1
      sub.i.v
      add.v.v
      push.l.v #100001
      add.v.v
      pop.v.v local.#100001
    skip:
  )");
  Outcome o = Same(Refs(text), {}, kSlots, {N(2), N(3)});
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.result, NumberText(80000.0));
  EXPECT_EQ(o.branches, 30001u);
  EXPECT_EQ(o.pumps, 7);
}

TEST_F(ArgumentForms, PushesGrowTheStackAsTheRoutines) {
  const char* programs[] = {
      "loop:\npush.b.v argument0\nb loop\n",
      "loop:\npush.b.v argument0\npush.i.e 1\nadd.i.v\nb loop\n",
      "loop:\npush.b.v argument0\npush.b.v argument1\nadd.v.v\nb loop\n",
      // a compare and branch at every depth on the way
      "loop:\npush.b.v argument0\npush.b.v argument0\npush.i.e 0\nset.i.v gt\nbt loop\n",
  };
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Outcome o = Same(Refs(text), {}, kSlots, {N(1), N(2)});
    ASSERT_EQ(o.errors.size(), 1u);
  }
}

TEST_F(ArgumentForms, ABlockPreparedBeforeTheTableWasFilledAgainReadsTheTableOfNow) {
  // Prepared while argument1 has its index; the table is then emptied and
  // filled again with one variable more in front, so that the same index
  // names argument0.
  const char* programs[] = {
      "push.b.v argument1\nret.v\n",
      "push.b.v argument1\npush.i.e 1\nadd.i.v\nret.v\n",
      "push.b.v argument1\npush.b.v argument1\nadd.v.v\nret.v\n",
      ("push.b.v argument1\npush.i.e 6\nset.i.v lt\nbf big\npush.i.e 0\nconv.i.v\nret.v\nbig:\npush.i.e 1\n"
       "conv.i.v\nret.v\n"),
  };
  const char* before[] = {"7", "8", "14", "1"};
  const char* after[] = {"5", "6", "10", "0"};
  const std::vector<Init> args = {N(5), N(7)};
  for (size_t i = 0; i < std::size(programs); ++i) {
    SCOPED_TRACE(programs[i]);
    std::string text = Refs(programs[i]);
    Program p(text);
    Outcome first = RunProgram(false, p, {}, kSlots, args);
    EXPECT_EQ(first.result, NumberText(std::stod(before[i])));
    int32_t index = Variable_FindBuiltIn("argument1");
    Variable_FreeBuiltIns();
    Variable_AddBuiltIn("probe", ProbeGetter, nullptr);
    Variable_RegisterArgumentVars();
    ASSERT_EQ(Variable_FindBuiltIn("argument0"), index);
    Outcome again = RunProgram(false, p, {}, kSlots, args);
    Outcome routine = RunIn(true, text, {}, kSlots, args);
    ExpectSame(again, routine, text);
    EXPECT_EQ(again.result, NumberText(std::stod(after[i])));
    Variable_FreeBuiltIns();
    Variable_RegisterArgumentVars();
  }
}


// ---- built-in variables of an instance self ----

// Built-in variables the loop may call itself (BUILTIN_VAR_PLAIN): a number
// field, one whose read and store fail, one that reads unset; and the field
// again without the mark. Their calls are counted.
double s_plainField = 0.0;
int s_plainCalls = 0;
bool GetPlainField(CInstance* self, int32_t, RValue* result) {
  ++s_plainCalls;
  if (self == nullptr) return false;
  *result = RValue_MakeReal(s_plainField);
  return true;
}
bool SetPlainField(CInstance* self, int32_t, RValue* value) {
  ++s_plainCalls;
  if (self == nullptr) return false;
  s_plainField = RValue_ToReal(value);
  return true;
}
bool FailPlain(CInstance*, int32_t, RValue*) { return false; }
bool UnsetPlain(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeUnset();
  return true;
}
const BuiltinVarDef kPlainVariables[] = {
    {"fast_paths_plain", GetPlainField, SetPlainField, 0, BUILTIN_VAR_PLAIN},
    {"fast_paths_plain_fails", FailPlain, FailPlain, 0, BUILTIN_VAR_PLAIN},
    {"fast_paths_plain_unset", UnsetPlain, nullptr, 0, BUILTIN_VAR_PLAIN},
    {"fast_paths_not_plain", GetPlainField, SetPlainField},
};

class BuiltinsOfSelf : public FastPaths {
 protected:
  void SetUp() override {
    FastPaths::SetUp();
    harness::RegisterVariables(kPlainVariables);
  }
  static std::string Ref(const char* name) { return "self.#" + std::to_string(Variable_FindBuiltIn(name)); }

  // Runs text in both loops with self, the field starting at 2; expects the
  // same outcome and field. Returns the plain loop's outcome and its block.
  Outcome Same(KvObjectBase* self, const std::string& text, Program* plain) {
    Outcome outcomes[2];
    double fields[2];
    for (bool debugLoop : {false, true}) {
      s_plainField = 2.0;
      self_ = self;
      Program p(text);
      outcomes[debugLoop] = RunProgram(debugLoop, debugLoop ? p : *plain, {N(0.25), N(0)}, kSlots, {});
      self_ = nullptr;
      fields[debugLoop] = s_plainField;
    }
    ExpectSame(outcomes[0], outcomes[1], text);
    EXPECT_EQ(fields[0], fields[1]) << text;
    return outcomes[0];
  }
};

TEST_F(BuiltinsOfSelf, ReadsAndStoresMatchTheRoutinesAndTheMarkedOnesRunInTheLoop) {
  CInstance instance(0, 0, 100950, -1, false);
  const std::string plain = Ref("fast_paths_plain");
  // field += 0.25 (the local), read back.
  const std::string update = "push.v " + plain + "\npush.l.v #100000\nadd.v.v\npop.v.v " + plain + "\npush.v " +
                             plain + "\nret.v\n";
  Program program(update);
  s_plainCalls = 0;
  Outcome o = Same(&instance, update, &program);
  EXPECT_TRUE(o.errors.empty()) << (o.errors.empty() ? "" : o.errors[0]);
  EXPECT_EQ(o.result, NumberText(2.25));
  EXPECT_EQ(s_plainCalls, 6);  // three calls in each loop: none twice
  // In the plain loop the reads and the store are the loop's own records.
  const VMDecodedOp* ops = program.buffer->decoded;
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(ops[0].kind, VMF_PUSH_SELF_BUILTIN);
  EXPECT_EQ(ops[3].kind, VMF_POP_SELF_BUILTIN);
  EXPECT_EQ(ops[4].kind, VMF_PUSH_SELF_BUILTIN);

  // What the loop leaves to the routines: a failed read or store, an unset
  // read, a value that is no number, a variable without the mark, and a self
  // that is no instance. Each reports (or not) as the routine does.
  const std::string fails = Ref("fast_paths_plain_fails");
  const std::string programs[] = {
      "push.v " + fails + "\nret.v\n",
      "push.l.v #100000\npop.v.v " + fails + "\n",
      "push.v " + Ref("fast_paths_plain_unset") + "\nret.v\n",
      "push.s \"7\"\nconv.s.v\npop.v.v " + plain + "\npush.v " + plain + "\nret.v\n",
  };
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    Program p(text);
    Same(&instance, text, &p);
  }
  const std::string notMarked = Ref("fast_paths_not_plain");
  std::string unmarked = update;
  for (size_t at = unmarked.find(plain); at != std::string::npos; at = unmarked.find(plain, at + 1)) {
    unmarked.replace(at, plain.size(), notMarked);
  }
  Program routine(unmarked);
  EXPECT_EQ(Same(&instance, unmarked, &routine).result, NumberText(2.25));
  KvObjectBase notAnInstance(4, KIND_UNSET);
  Program noInstance(update);
  Outcome none = Same(&notAnInstance, update, &noInstance);
  EXPECT_FALSE(none.errors.empty());
}

}  // namespace
