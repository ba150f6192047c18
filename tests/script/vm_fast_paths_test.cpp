// The plain loop's inline forms and fused sequences against the routines
// they stand for: each program runs once through the plain loop and once
// through the debugger loop (which runs every instruction by its routine),
// and both must leave the same locals, result, errors, branch count and
// pump calls. Cases cover the plain-number paths, their fallbacks (strings,
// undefined, arrays, int32 values, marked kinds, a missing local), jumps
// into the middle of a fused sequence, and stack growth up to its limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/value_compare.h"
#include "script/vm_branch_with.h"
#include "script/vm_buffer.h"
#include "script/vm_debug_hooks.h"
#include "script/vm_exec.h"
#include "vm_program.h"

using vmtest::Program;

namespace {

constexpr int32_t kSlots = 4;  // locals a, b, c, d: ids 100000 .. 100003

// Initial contents of a local.
struct Init {
  enum Kind { Unset, Number, Text, Undefined, Array, Int32, Marked, Bool } kind = Unset;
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

int s_pumps = 0;
void CountPump() { ++s_pumps; }

// What a run leaves behind, comparable between the two loops.
struct Outcome {
  std::vector<std::string> locals;  // one description per slot
  std::string result;
  std::vector<std::string> errors;
  uint32_t branches = 0;
  int pumps = 0;
};

std::string Describe(const RValue& v) {
  char bits[80];
  uint64_t raw;
  std::memcpy(&raw, &v, 8);
  switch (v.Kind()) {
    case KIND_STRING:
      return std::string("string ") + (v.str && v.str->text ? v.str->text : "<null>") + " flags " +
             std::to_string(v.flags) + " kind " + std::to_string(v.kind);
    case KIND_ARRAY:
      return "array flags " + std::to_string(v.flags);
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
    g_GcEnabled = false;
    g_LocalVarCount = kSlots;
    g_MathEpsilon = 1e-5;
    previousPump_ = VM_SetBranchPumpHook(CountPump);
  }
  void TearDown() override {
    VM_SetBranchPumpHook(previousPump_);
    g_DebugServer = nullptr;
    ErrorCapture::TearDown();
  }

  static void Fill(KvObjectBase* locals, const std::vector<Init>& init) {
    for (size_t i = 0; i < init.size(); ++i) {
      RValue* cell = locals->GetSlotRef((int32_t)i);
      RValue v = RValue_MakeUnset();
      switch (init[i].kind) {
        case Init::Unset: break;
        case Init::Number: v = RValue_MakeReal(init[i].number); break;
        case Init::Text:
          v.v64 = 0;
          v.str = RefString_Create(init[i].text);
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
        case Init::Int32: v = RValue_MakeInt32((int32_t)init[i].number); break;
        case Init::Marked:
          v = RValue_MakeReal(init[i].number);
          v.kind |= 0x40000000u;
          break;
        case Init::Bool: v = RValue_MakeBool(init[i].number != 0.0); break;
      }
      RValue_Free(cell);
      std::memcpy(cell, &v, 16);
    }
  }

  // Runs text over fresh locals (slotCount slots) in the plain loop or the
  // debugger loop.
  Outcome RunIn(bool debugLoop, const std::string& text, const std::vector<Init>& init, int32_t slotCount) {
    Program p(text);
    KvObjectBase* locals = KvObjectBase_Alloc(slotCount, KIND_UNSET, true);
    locals->outerScope = nullptr;
    Fill(locals, init);
    errors.clear();
    s_pumps = 0;
    g_BranchCount = 0;  // both loops start the pump period at the same place
    g_DebugServer = debugLoop ? reinterpret_cast<void*>(1) : nullptr;
    RValue result = RValue_MakeReal(-999.0);
    VM_ExecuteBuffer(p.buffer.get(), "t", 0, nullptr, nullptr, &result, locals, 0, nullptr, nullptr);
    g_DebugServer = nullptr;
    Outcome o;
    o.branches = g_BranchCount;
    o.pumps = s_pumps;
    o.errors = errors;
    o.result = Describe(result);
    RValue_Free(&result);
    for (int32_t i = 0; i < slotCount; ++i) o.locals.push_back(Describe(*locals->GetSlotRef(i)));
    KvObjectBase_Free(locals);
    return o;
  }

  // Runs both ways and expects the same outcome; returns the plain loop's.
  Outcome Same(const std::string& text, const std::vector<Init>& init, int32_t slotCount = kSlots) {
    Outcome fast = RunIn(false, text, init, slotCount);
    Outcome slow = RunIn(true, text, init, slotCount);
    EXPECT_EQ(fast.locals, slow.locals) << text;
    EXPECT_EQ(fast.result, slow.result) << text;
    EXPECT_EQ(fast.errors, slow.errors) << text;
    EXPECT_EQ(fast.branches, slow.branches) << text;
    EXPECT_EQ(fast.pumps, slow.pumps) << text;
    return fast;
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
      {"push.i.e 1", "add.i.v", {S("x")}, kSkip},
      {"push.i.e 1", "add.i.v", {U()}, kSkip},
      {"push.i.e 1", "add.i.v", {I32(5)}, kSkip},
      {"push.i.e 1", "add.i.v", {M(5)}, kSkip},
      {"push.i.e 1", "add.i.v", {}, kSkip},
  };
  for (const Case& c : cases) {
    std::string text = std::string("push.l.v #100000\n") + c.push + "\n" + c.op + "\npop.v.v local.#100000\n";
    SCOPED_TRACE(text);
    Outcome o = Same(text, c.init);
    if (!std::isnan(c.expected)) {
      EXPECT_TRUE(o.errors.empty());
      EXPECT_EQ(o.locals[0], NumberText(c.expected));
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

TEST_F(FastPaths, LoopsCountBranchesAndPumpAsTheRoutines) {
  // 10000 rounds of the compiler's counting loop: compare and branch, a sum,
  // an increment and the jump back; the pump runs every 4096th branch.
  const char* text = R"(
      push.i.e 0
      conv.i.v
      pop.v.v local.#100000
      push.i.e 0
      conv.i.v
      pop.v.v local.#100001
    loop:
      push.l.v #100000
      push.i 10000
      set.i.v lt
      bf done
      push.l.v #100001
      push.l.v #100000
      add.v.v
      pop.v.v local.#100001
      push.l.v #100000
      push.i.e 1
      add.i.v
      pop.v.v local.#100000
      b loop
    done:
      push.l.v #100001
      ret.v
  )";
  Outcome o = Same(text, {});
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.result, NumberText(49995000.0));
  EXPECT_EQ(o.branches, 20001u);
  EXPECT_EQ(o.pumps, 4);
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

TEST_F(FastPaths, StackErrorsAndGrowthMatchTheRoutines) {
  const char* programs[] = {
      // pops without items: the routines' underflow reports
      "add.v.v\n",
      "popz.v\n",
      "pop.v.v local.#100000\n",
      "bf end\nend:\n",
      // pushes until the stack reaches its limit
      "loop:\npush.i.e 1\nb loop\n",
      "loop:\npush.l.v #100000\nb loop\n",
      "loop:\npush.d 2\nb loop\n",
  };
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Outcome o = Same(text, {N(1)});
    ASSERT_EQ(o.errors.size(), 1u);
  }
}

}  // namespace
