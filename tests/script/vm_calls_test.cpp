// Calls and returns: built-ins, scripts, script_execute, extension functions
// and function values called from assembled code, with their arguments,
// results, the return forms, recursion and its limit, and the checks of the
// argument items.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/run_settings.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "game/instance.h"
#include "game/instance_variables.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/object_model/js_object_model.h"
#include "script/scripts.h"
#include "script/variables.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_exec.h"
#include "script_fixture.h"

using scripttest::Log;
using scripttest::Num;
using scripttest::WithProbes;

namespace {

// push.b.v NAME of the argument variables written with the variable's index
// (the built-in variables must be set up).
std::string ArgumentRefs(std::string text) {
  for (const char* name : {"argument_count", "argument15", "argument0", "argument1", "argument2", "argument3"}) {
    std::string from = std::string("push.b.v ") + name;
    std::string to = "push.b.v builtin.#" + std::to_string(Variable_FindBuiltIn(name));
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      if (std::isalnum((unsigned char)text[at + from.size()])) continue;
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

class VmCalls : public scripttest::PackageTest {
 protected:
  // Adds a script whose code entry is "code_Script_<name>".
  void Script(const std::string& name, const std::string& assembly) {
    b->add_code("code_Script_" + name, WithProbes(assembly));
    b->add_script(name, "code_Script_" + name);
  }
  void Code(const std::string& name, const std::string& assembly) { b->add_code(name, WithProbes(assembly)); }

  // Starts a new package (for the next case of a table).
  void Reset() {
    package.reset();
    b = std::make_unique<tools::GamePackageBuilder>(15);
    scripttest::ClearLog();
    errors.clear();
  }

  // Installs the package and prepares its scripts.
  void Load() {
    package = std::make_unique<scripttest::InstalledPackage>(*b);
    ASSERT_TRUE(package->loaded);
    ASSERT_TRUE(Script_Prepare());
  }
  RValue Run(const std::string& name, KvObjectBase* self = nullptr, KvObjectBase* other = nullptr,
             std::vector<RValue> args = {}) {
    return RunEntry(*b, name, self, other, std::move(args));
  }

  void TearDown() override {
    package.reset();
    PackageTest::TearDown();
  }

  std::unique_ptr<tools::GamePackageBuilder> b = std::make_unique<tools::GamePackageBuilder>(15);
  std::unique_ptr<scripttest::InstalledPackage> package;
};

// ---- built-ins ----

// A game built-in reads instance fields through self and other: it gets an
// instance, or null for a plain object, never the object posing as one.
TEST_F(VmCalls, BuiltinGetsInstancesAndNullForPlainObjects) {
  Code("main", R"(
    call.i {record}, 0
    ret.v
  )");
  Load();
  CInstance instance(0, 0, 100001, -1, false);
  KvObjectBase* plain = KvObjectBase_Alloc(0, KIND_UNSET, false);
  struct Case {
    KvObjectBase* self;
    KvObjectBase* other;
    CInstance* selfSeen;
    CInstance* otherSeen;
  } cases[] = {
      {&instance, plain, &instance, nullptr},
      {plain, &instance, nullptr, &instance},
  };
  for (const Case& c : cases) {
    scripttest::ClearLog();
    Run("main", c.self, c.other);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].selfInstance, c.selfSeen);
    EXPECT_EQ(Log()[0].otherInstance, c.otherSeen);
    EXPECT_EQ(Log()[0].self, c.self);  // the running code's self all the same
    EXPECT_EQ(Log()[0].other, c.other);
  }
  KvObjectBase_Free(plain);
}

TEST_F(VmCalls, BuiltinSeesItsArgumentsInOrderAndItsResultReplacesThem) {
  Code("main", R"(
    push.i.e 99
    conv.i.v                ; a value below the arguments
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v                ; argument 0 is pushed last
    call.i {record}, 3
    call.i {sum}, 2         ; the record's 7 and the 99 below it
    ret.v
  )");
  Load();
  CInstance self(0, 0, 100001, -1, false), other(0, 0, 100002, -1, false);
  RValue r = Run("main", &self, &other);
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 106.0);
  ASSERT_EQ(Log().size(), 1u);
  const scripttest::Seen& seen = Log()[0];
  ASSERT_EQ(seen.args.size(), 3u);
  EXPECT_EQ(Num(seen.args[0]), 1.0);
  EXPECT_EQ(Num(seen.args[1]), 2.0);
  EXPECT_EQ(Num(seen.args[2]), 3.0);
  EXPECT_EQ(seen.self, &self);
  EXPECT_EQ(seen.other, &other);
  EXPECT_EQ(seen.builtinName, "probe_record");
  EXPECT_EQ(g_CurrentBuiltin, nullptr);
  EXPECT_EQ(g_CurrentVMExec, nullptr);
}

TEST_F(VmCalls, BuiltinArgumentsBelowFourByteItemsAreReadWhole) {
  // A raw int below the arguments leaves them off the 8-byte grid.
  Code("main", R"(
    push.i.e 5              ; 4-byte item
    call.i {text}, 0
    push.i.e 8
    conv.i.v
    call.i {record}, 2
    popz.v
    popz.i
    call.i {argc}, 0
    ret.v
  )");
  Load();
  RValue r = Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 0.0);
  ASSERT_EQ(Log().size(), 1u);
  ASSERT_EQ(Log()[0].args.size(), 2u);
  EXPECT_EQ(Num(Log()[0].args[0]), 8.0);
  ASSERT_EQ(Log()[0].args[1].Kind(), KIND_STRING);
  EXPECT_STREQ(Log()[0].args[1].str->text, "probe");
  EXPECT_EQ(Log()[0].args[1].str->count, 1);  // the call released its argument; the log holds the last reference
}

// ---- scripts ----

TEST_F(VmCalls, ScriptSeesItsOwnArgumentsAndTheCallerGetsItsBack) {
  Script("twice", R"(
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {sum}, 2
    call.i {argc}, 0
    call.i {record}, 1
    popz.v
    ret.v
  )");
  Code("main", R"(
    push.i.e 21
    conv.i.v
    call.i #100000, 1
    push.i.e 1
    conv.i.v
    call.i {arg}, 1         ; the caller's argument 1 after the call
    call.i {argc}, 0
    call.i {record}, 3
    ret.v
  )");
  Load();
  std::vector<RValue> args = {RValue_MakeReal(10), RValue_MakeReal(20)};
  RValue r = Run("main", nullptr, nullptr, args);
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Num(Log()[0].args[0]), 1.0);  // argument_count inside the script
  EXPECT_EQ(Log()[0].scriptArgCount, 1);
  // Back in the caller: its argument count, its argument 1, the script's result.
  EXPECT_EQ(Num(Log()[1].args[0]), 2.0);
  EXPECT_EQ(Num(Log()[1].args[1]), 20.0);
  EXPECT_EQ(Num(Log()[1].args[2]), 42.0);
  EXPECT_EQ(Log()[1].scriptArgCount, 2);
  EXPECT_EQ(Num(r), 7.0);
  EXPECT_EQ(g_ArgumentCount, 0);
}

// Every way of leaving a script called with three arguments leaves exactly
// one value where the arguments were.
TEST_F(VmCalls, ReturnFormsLeaveOneValueInPlaceOfTheArguments) {
  struct Case {
    const char* body;
    uint32_t kind;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"push.i.e 5\n conv.i.v\n ret.v", KIND_NUMBER, 5.0, nullptr},
      {"call.i {argc}, 0\n popz.v", KIND_NUMBER, 0.0, nullptr},  // runs off its end
      {"exit.i\n call.i {record}, 0", KIND_NUMBER, 0.0, nullptr},
      {"ret.e", KIND_UNDEFINED, 0.0, nullptr},
      {"push.i.e 9\n ret.i", KIND_NUMBER, 9.0, nullptr},
      {"push.d 2.5\n ret.d", KIND_NUMBER, 2.5, nullptr},
      {"push.s \"hi\"\n ret.s", KIND_STRING, 0.0, "hi"},
      {"call.i {text}, 0\n ret.v", KIND_STRING, 0.0, "probe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Reset();
    Script("three", c.body);
    Code("main", R"(
      push.i.e 99
      conv.i.v
      push.i.e 3
      conv.i.v
      push.i.e 2
      conv.i.v
      push.i.e 1
      conv.i.v
      call.i #100000, 3
      call.i {record}, 2
      popz.v
    )");
    Load();
    Run("main");
    EXPECT_TRUE(errors.empty()) << Errs();
    ASSERT_EQ(Log().size(), 1u);
    const auto& seen = Log()[0].args;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Kind(), c.kind);
    if (c.text) {
      ASSERT_EQ(seen[0].Kind(), KIND_STRING);
      EXPECT_STREQ(seen[0].str->text, c.text);
    } else if (c.kind == KIND_NUMBER) {
      EXPECT_EQ(Num(seen[0]), c.value);
    }
    EXPECT_EQ(Num(seen[1]), 99.0);
  }
}

TEST_F(VmCalls, ExitInTopLevelCodeEndsTheExecution) {
  Code("main", R"(
    call.i {record}, 0
    popz.v
    exit.i
    call.i {record}, 0
    ret.v
  )");
  Load();
  RValue r = Run("main");
  EXPECT_EQ(Log().size(), 1u);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);  // nothing was left: the result stays as it was
}

TEST_F(VmCalls, RecursionMovesTheStackAndEveryFrameKeepsItsArguments) {
  // sum(n) = n == 0 ? 0 : sum(n - 1) + n, with n read again after the call.
  Script("sum", R"(
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    conv.v.b
    bt recurse
    push.i.e 0
    conv.i.v
    ret.v
  recurse:
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {dec}, 1
    call.i #100000, 1
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {sum}, 2
    ret.v
  )");
  Code("main", R"(
    push.i 3000
    conv.i.v
    call.i #100000, 1
    ret.v
  )");
  Load();
  RValue r = Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 3000.0 * 3001.0 / 2.0);
}

// Each call has locals of its own: a local written before a recursive call
// holds its value after it, and a call finds its locals unset even when an
// earlier call (of another script) left values in the same slots.
TEST_F(VmCalls, EveryCallGetsLocalsOfItsOwnAndFindsThemUnset) {
  // keep(n) = n == 0 ? 0 : keep(n - 1) + n, with n kept in a local across the call.
  Script("keep", R"(
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    pop.v.v local.#100000
    push.s "held across the call"
    pop.v.s local.#100001
    push.l.v #100000
    conv.v.b
    bt recurse
    push.i.e 0
    conv.i.v
    ret.v
  recurse:
    push.l.v #100000
    call.i {dec}, 1
    call.i #100000, 1
    push.l.v #100000
    add.v.v
    ret.v
  )");
  Script("setter", R"(
    push.i.e 7
    conv.i.v
    pop.v.v local.#100002
    push.i.e 0
    conv.i.v
    ret.v
  )");
  Script("reader", R"(
    push.l.v #100002
    ret.v
  )");
  Code("main", R"(
    push.i 200
    conv.i.v
    call.i #100000, 1
    call.i {record}, 1
    popz.v
    call.i #100001, 0
    popz.v
    call.i #100002, 0
    ret.v
  )");
  Load();
  Run("main");
  ASSERT_EQ(Log().size(), 1u);
  ASSERT_EQ(Log()[0].args.size(), 1u);
  EXPECT_EQ(Num(Log()[0].args[0]), 200.0 * 201.0 / 2.0);
  ASSERT_EQ(errors.size(), 1u) << Errs();
  EXPECT_NE(errors[0].find("not set before reading it"), std::string::npos) << errors[0];
}

// A constant text pushed many times: appending to a local that holds it
// leaves the constant as it was for the next push, in both loops, and every
// string item is given back.
TEST_F(VmCalls, PushedConstantTextsStayAsTheyAre) {
  Code("main", R"(
    push.s "ab"
    pop.v.s local.#100001
    push.l.v #100001
    push.s "x"
    add.s.v
    pop.v.v local.#100001
    push.l.v #100001
    push.s "abx"
    set.s.v eq
    conv.b.v
    call.i {record}, 1
    popz.v
    push.l.v #100001
    ret.v
  )");
  Load();
  for (bool debugLoop : {false, true, false}) {
    SCOPED_TRACE(debugLoop);
    scripttest::ClearLog();
    settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
    RValue r = Run("main");
    settings_.DebugServer(nullptr);
    EXPECT_TRUE(errors.empty()) << Errs();
    ASSERT_EQ(r.Kind(), KIND_STRING);
    EXPECT_STREQ(r.str->text, "abx");
    RValue_Free(&r);
    ASSERT_EQ(Log().size(), 1u);
    ASSERT_EQ(Log()[0].args.size(), 1u);
    EXPECT_EQ(Num(Log()[0].args[0]), 1.0);
    EXPECT_EQ(VM_StringHandleLiveCount(), 0);
  }
}

TEST_F(VmCalls, RunawayRecursionIsARuntimeError) {
  Script("forever", R"(
    push.i.e 1
    conv.i.v
    call.i #100000, 1
    ret.v
  )");
  Code("main", R"(
    call.i #100000, 0
    call.i {record}, 1
    ret.v
  )");
  Load();
  harness::Arguments outer(g_Arguments, 5);
  Run("main");
  ASSERT_EQ(errors.size(), 1u) << Errs();
  EXPECT_EQ(errors[0].rfind("Stack overflow...", 0), 0u) << errors[0];
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(g_CurrentVMExec, nullptr);
  EXPECT_EQ(g_ArgumentCount, 5);
}

// argumentN read through push.b: a passed argument is the callee's own,
// strings keep their count, an array keeps its owner, past the count reads
// undefined without an error, and the caller reads its own again after the
// call.
TEST_F(VmCalls, ArgumentVariablesReadTheRunningScriptsArguments) {
  Variable_InitBuiltIns();
  auto refs = ArgumentRefs;
  Script("show", refs(R"(
    push.b.v argument0
    push.b.v argument1
    push.b.v argument1      ; a string argument read twice
    push.b.v argument2
    push.b.v argument15
    push.b.v argument_count
    call.i {record}, 6
    popz.v
    push.b.v argument1
    ret.v
  )"));
  Code("main", refs(R"(
    call.i {text}, 0
    push.b.v argument0      ; the caller's own 7
    call.i #100000, 2
    push.b.v argument0      ; again after the call
    push.b.v argument1      ; the caller's array, read through the getter
    call.i {record}, 3
    ret.v
  )"));
  Load();
  RValue array = RValue_MakeUndefined();
  RValue element = RValue_MakeReal(4);
  RValue_SetIndexed(&array, &element, 0);
  std::vector<RValue> args = {RValue_MakeReal(7), array};
  RValue r = Run("main", nullptr, nullptr, args);
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 2u);
  // The record sees the last pushed first.
  const auto& inner = Log()[0].args;
  ASSERT_EQ(inner.size(), 6u);
  EXPECT_EQ(Num(inner[0]), 2.0);  // argument_count
  EXPECT_EQ(inner[1].Kind(), KIND_UNDEFINED);
  EXPECT_EQ(inner[2].Kind(), KIND_UNDEFINED);
  ASSERT_EQ(inner[3].Kind(), KIND_STRING);
  EXPECT_STREQ(inner[3].str->text, "probe");
  EXPECT_EQ(inner[3].str, inner[4].str);
  EXPECT_EQ(Num(inner[5]), 7.0);
  const auto& outer = Log()[1].args;
  ASSERT_EQ(outer.size(), 3u);
  ASSERT_EQ(outer[0].Kind(), KIND_ARRAY);
  EXPECT_EQ(outer[0].arr, array.arr);
  EXPECT_EQ(Num(outer[1]), 7.0);
  ASSERT_EQ(outer[2].Kind(), KIND_STRING);  // the script's result
  EXPECT_STREQ(outer[2].str->text, "probe");
  EXPECT_EQ(Num(r), 7.0);
  EXPECT_EQ(VM_StringHandleLiveCount(), 0);
  RValue_Free(&r);
  RValue_Free(&args[1]);
  Variable_FreeBuiltIns();
}

// Two scripts whose entries share one block at different starts, called in
// turn from another block: each call switches to its own start and each
// return back to the caller's block, also once the entries are known.
TEST_F(VmCalls, CallsAndReturnsAcrossBlocksAndEntriesOfOneBlock) {
  b->add_code("code_Script_first", WithProbes(R"(
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {sum}, 2
    ret.v
  .entry code_Script_second
    push.i.e 10
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {sum}, 2
    ret.v
  )"));
  b->add_script("first", "code_Script_first");
  b->add_script("second", "code_Script_second");
  Code("main", R"(
    push.i.e 0
    conv.i.v
    call.i #100000, 1       ; 1
    call.i #100001, 1       ; 11
    call.i #100000, 1       ; 12
    call.i #100001, 1       ; 22
    call.i {record}, 1
    ret.v
  )");
  Load();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    scripttest::ClearLog();
    RValue r = Run("main");
    EXPECT_TRUE(errors.empty()) << Errs();
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Num(Log()[0].args[0]), 22.0);
    EXPECT_EQ(Num(r), 7.0);
  }
}

// An entry refused by the checks is reported under the callee's name at
// every call (a refusal is never remembered as accepted); the block's other
// entry still runs, and the caller stops at the refused call.
TEST_F(VmCalls, RefusedEntryIsReportedAtEveryCall) {
  b->add_code("code_Script_good", WithProbes(R"(
    push.i.e 3
    conv.i.v
    ret.v
  .entry code_Script_bad
    push.d 1
    push.d 2
    ret.v                   ; two raw numbers returned as a value
  )"));
  b->add_script("good", "code_Script_good");
  b->add_script("bad", "code_Script_bad");
  Code("main", R"(
    call.i #100000, 0
    call.i {record}, 1
    popz.v
    call.i #100001, 0
    call.i {record}, 1
    ret.v
  )");
  Load();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    scripttest::ClearLog();
    errors.clear();
    Run("main");
    ASSERT_EQ(errors.size(), 1u) << Errs();
    EXPECT_EQ(errors[0].rfind("Damaged bytecode in code_Script_bad: ", 0), 0u) << errors[0];
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Num(Log()[0].args[0]), 3.0);
  }
}

// A call switches to a callee at once only for the block it accepted: an
// entry given another block after calls of it ran (here the blocks of two
// scripts trade places) runs the block it has now, checked at its first call
// and reported under the entry's name when refused.
TEST_F(VmCalls, EntryGivenAnotherBlockRunsThatBlock) {
  struct Case {
    const char* name;
    const char* other;   // the block "one" is given
    double secondRun;    // what main records after the trade (0: nothing)
    size_t errorCount;
  } cases[] = {
      {"sound block", "push.i.e 2\n conv.i.v\n ret.v\n", 2.0, 0},
      {"refused block", "push.d 1\n push.d 2\n ret.v\n", 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Script("one", "push.i.e 1\n conv.i.v\n ret.v\n");
    Script("other", c.other);
    // The second call of each run is the one the loop may switch at once.
    Code("main", R"(
      call.i #100000, 0
      popz.v
      call.i #100000, 0
      call.i {record}, 1
      ret.v
    )");
    Load();
    Run("main");
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Num(Log()[0].args[0]), 1.0);

    CCode* one = Script_Get(0)->code;
    CCode* other = Script_Get(1)->code;
    std::swap(one->code, other->code);
    std::swap(one->startOffset, other->startOffset);
    scripttest::ClearLog();
    errors.clear();
    Run("main");
    std::swap(one->code, other->code);
    std::swap(one->startOffset, other->startOffset);
    ASSERT_EQ(errors.size(), c.errorCount) << Errs();
    if (c.errorCount > 0) {
      EXPECT_EQ(errors[0].rfind("Damaged bytecode in code_Script_one: ", 0), 0u) << errors[0];
      EXPECT_TRUE(Log().empty());
    } else {
      ASSERT_EQ(Log().size(), 1u);
      EXPECT_EQ(Num(Log()[0].args[0]), c.secondRun);
    }
  }
}

// Code that makes 3072 copies of the value on top (doubling it up to 512,
// then 256 at a time): 48 KB, more than the first stack block holds.
std::string GrowStack() {
  std::string code;
  for (int n = 1; n <= 256; n *= 2) code += "dup.v " + std::to_string(n - 1) + "\n";
  for (int k = 0; k < 10; ++k) code += "dup.v 255\n";
  return code;
}

// A callee that pushes far more than the first stack block holds moves the
// stack while its caller's items, its frame and its arguments are in it:
// the return still finds them all.
TEST_F(VmCalls, CalleeThatGrowsTheStackReturnsToItsCaller) {
  Script("grow", "push.i.e 0\n conv.i.v\n call.i {arg}, 1\n" + GrowStack() + "ret.v\n");
  Code("main", R"(
    push.i.e 99
    conv.i.v
    push.i.e 5
    conv.i.v
    call.i #100000, 1
    push.i.e 6
    conv.i.v
    call.i #100000, 1
    call.i {record}, 3
    ret.v
  )");
  Load();
  Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 1u);
  const auto& seen = Log()[0].args;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Num(seen[0]), 6.0);
  EXPECT_EQ(Num(seen[1]), 5.0);
  EXPECT_EQ(Num(seen[2]), 99.0);
}

// What an error report would show of the running code and its callers, as
// a probe sees it (code names, innermost first).
std::vector<std::string>& SeenCallStack() {
  static std::vector<std::string> names;
  return names;
}
void ProbeCallStack(RValue& result, CInstance*, CInstance*, int, RValue*) {
  const ErrorContext context = Error_GatherContext();
  SeenCallStack().clear();
  SeenCallStack().push_back(context.current.codeName);
  for (const ErrorStackFrame& frame : context.callers) SeenCallStack().push_back(frame.codeName);
  result = RValue_MakeReal((double)context.depth);
}

// The frames the calls write are the ones the error report walks: each
// caller by name, innermost first, also after a callee moved the stack.
TEST_F(VmCalls, ErrorReportSeesEveryCallerAfterTheStackMoved) {
  static const BuiltinDef kProbeCallStack[] = {{"probe_call_stack", ProbeCallStack, 0, 0}};
  const int32_t probe = scripttest::RegisteredIds(kProbeCallStack)[0];
  const std::string stack = "call.i #" + std::to_string(probe) + ", 0\n";
  Script("inner", stack + "ret.v\n");
  Script("middle", "push.i.e 1\n conv.i.v\n" + GrowStack() + "call.i #100000, 0\n ret.v\n");
  Code("main", R"(
    call.i #100001, 0
    ret.v
  )");
  Load();
  SeenCallStack().clear();
  RValue r = Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 2.0);  // the depth the probe saw
  EXPECT_EQ(SeenCallStack(), (std::vector<std::string>{"code_Script_inner", "code_Script_middle", "main"}));
}

// A call made inside a with-block runs with the block's self; the return
// gives the block its self back, and the end of the block the code's own.
TEST_F(VmCalls, CallFromInsideAWithBlockKeepsTheBlocksSelf) {
  Script("who", R"(
    call.i {record}, 0
    ret.v
  )");
  Code("main", R"(
    call.i {object}, 0
    pushenv end object
  body:
    call.i #100000, 0
    popz.v
    call.i {record}, 0
    popz.v
  end:
    popenv body
    call.i {record}, 0
    ret.v
  )");
  Load();
  KvObjectBase* object = KvObjectBase_Alloc(0, KIND_UNSET, false);
  scripttest::ProbeObject() = object;
  CInstance self(0, 0, 100001, -1, false);
  Run("main", &self);
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 3u);
  EXPECT_EQ(Log()[0].self, object);  // inside the script
  EXPECT_EQ(Log()[1].self, object);  // back in the block
  EXPECT_EQ(Log()[2].self, &self);   // after the block
  scripttest::ProbeObject() = nullptr;
  KvObjectBase_Free(object);
}

// ---- script_execute ----

TEST_F(VmCalls, ScriptExecuteRunsTheNamedScriptWithTheOtherArguments) {
  Script("unused", "ret.e");
  Script("probe", R"(
    push.i.e 1
    conv.i.v
    call.i {arg}, 1
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {record}, 2
    popz.v
    call.i {argc}, 0
    ret.v
  )");
  Code("main", R"(
    push.i.e 30
    conv.i.v
    push.i.e 20
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i #499999, 3
    ret.v
  )");
  Load();
  RValue r = Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 2.0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].scriptArgCount, 2);
  EXPECT_EQ(Num(Log()[0].args[0]), 20.0);
  EXPECT_EQ(Num(Log()[0].args[1]), 30.0);
}

TEST_F(VmCalls, CallErrorsAreReportedNotCrashed) {
  struct Case {
    const char* code;
    const char* message;  // the start of the one report
  };
  const Case cases[] = {
      {"call.i #499999, 0", "script_execute() - wrong number of arguments"},
      {"push.i 57\n conv.i.v\n call.i #499999, 1", "call to non-existent script\n"},
      {"call.i {unset}, 0\n call.i #499999, 1", "script_execute argument 1 incorrect type"},
      {"call.i #100057, 0", "call to non-existent script\n"},
      {"push.i.e 1\n conv.i.v\n call.i #100057, 1", "call to non-existent script\n"},
      // Argument items that are not there.
      {"push.i.e 1\n conv.i.v\n call.i {sum}, 3", "Stack underflow"},
      {"push.i.e 1\n conv.i.v\n call.i #100000, 2", "Stack underflow"},
      {"push.i.e 1\n conv.i.v\n call.i #499999, 2", "Stack underflow"},
      {"push.i.e 1\n conv.i.v\n call.i #500002, 2", "Stack underflow"},
      // A callee cannot take its caller's items as arguments.
      {"push.i.e 1\n conv.i.v\n push.i.e 1\n conv.i.v\n call.i #100001, 1", "Stack underflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Reset();
    Script("ok", "push.i.e 1\n conv.i.v\n ret.v");
    Script("greedy", "push.i.e 1\n conv.i.v\n call.i {sum}, 2\n ret.v");
    Code("main", std::string(c.code) + "\n call.i {record}, 0\n ret.v");
    Load();
    Run("main");
    ASSERT_EQ(errors.size(), 1u) << Errs();
    EXPECT_EQ(errors[0].rfind(c.message, 0), 0u) << errors[0];
    EXPECT_EQ(g_CurrentVMExec, nullptr);
    EXPECT_EQ(g_ArgumentCount, 0);
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(VmCalls, ExtensionCallReleasesItsArgumentsAndLeavesItsResult) {
  Code("main", R"(
    push.i.e 4
    conv.i.v
    call.i {text}, 0
    call.i #500003, 1
    call.i {record}, 2
    popz.v
  )");
  Load();
  Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].args[0].Kind(), KIND_NUMBER);  // nothing ran: the cleared result
  EXPECT_EQ(Num(Log()[0].args[0]), 0.0);
  EXPECT_EQ(Num(Log()[0].args[1]), 4.0);
}

// ---- function values ----

void NativeMethod(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  scripttest::ProbeRecord(result, self, nullptr, argc, args);
  result = RValue_MakeReal(100.0 + argc);
}

TEST_F(VmCalls, CallOfAFunctionValue) {
  KvObjectBase* native = KvObjectBase_Alloc(0, KIND_UNSET, false);
  KvObjectBase* method = KvObjectBase_Alloc(0, KIND_UNSET, false);
  KvObjectBase* plain = KvObjectBase_Alloc(0, KIND_UNSET, false);
  native->AddPointer("[[Call_Cpp]]", reinterpret_cast<void*>(&NativeMethod), 0);

  Script("method", R"(
    push.i.e 0
    conv.i.v
    call.i {arg}, 1
    call.i {record}, 1
    ret.v
  )");
  // this = probe_object's object, then the function value on top.
  Code("main", R"(
    push.i.e 5
    conv.i.v
    call.i {object}, 0      ; this
    call.i {object}, 0      ; the function value (swapped below)
    call.v 1
    ret.v
  )");
  Load();
  method->AddPointer("[[Call_Script]]", Script_Get(0), 0);

  // Both call values are the same object here: it is this and the function.
  scripttest::ProbeObject() = native;
  RValue r = Run("main");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 101.0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].self, native);
  EXPECT_EQ(Num(Log()[0].args[0]), 5.0);

  scripttest::ClearLog();
  scripttest::ProbeObject() = method;
  CInstance caller(0, 0, 100001, -1, false);
  r = Run("main", &caller);
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Num(r), 7.0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].self, method);  // the script runs with this as self
  EXPECT_EQ(Num(Log()[0].args[0]), 5.0);

  scripttest::ProbeObject() = plain;
  Run("main");
  ASSERT_EQ(errors.size(), 1u) << Errs();
  EXPECT_EQ(errors[0], "Invalid callv target #1");

  KvObjectBase_Free(native);
  KvObjectBase_Free(method);
  KvObjectBase_Free(plain);
  scripttest::ProbeObject() = nullptr;
}

TEST_F(VmCalls, CallOfAValueThatIsNoObject) {
  Code("unset", "call.i {object}, 0\n call.i {unset}, 0\n call.v 0\n ret.v");
  Code("number", "call.i {object}, 0\n push.i.e 3\n conv.i.v\n call.v 0\n ret.v");
  Load();
  Run("unset");
  Run("number");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Invalid callv target");
  EXPECT_EQ(errors[1], "Invalid callv target #2");
}

// ---- exceptions across executions ----

// Native code that runs script 0 (the thrower) in a nested execution with
// NestedArgCount() number arguments.
int32_t& NestedArgCount() {
  static int32_t n = 0;
  return n;
}
void ProbeNested(RValue& result, CInstance*, CInstance*, int, RValue*) {
  std::vector<RValue> args((size_t)NestedArgCount(), RValue_MakeReal(9));
  RValue inner = RValue_MakeUndefined();
  Script_Perform(0, nullptr, nullptr, NestedArgCount(), &inner, args.empty() ? nullptr : args.data());
  RValue_Free(&inner);
  result = RValue_MakeReal(0);
}

}  // namespace

void F_JS_TryHook(RValue&, CInstance*, CInstance*, int, RValue*);
void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*);
void F_JS_Throw(RValue&, CInstance*, CInstance*, int, RValue*);
void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*);

namespace {

// An exception thrown in a nested execution and caught in the outer one
// leaves the frames between on the way: each frame releases exactly its own
// arguments (however many the nested execution had, fewer, as many or more),
// and the catching code reads its own arguments again afterwards, not those
// of the frame that was current when the nested execution started.
TEST_F(VmCalls, ExceptionCaughtAcrossExecutionsLeavesEveryFrameWithItsOwnArguments) {
  static const BuiltinDef kCalls[] = {{"probe_nested", ProbeNested, 0, BUILTIN_ARGS_ANY},
                                      {"probe_try_hook", F_JS_TryHook, 0, BUILTIN_ARGS_ANY},
                                      {"probe_try_unhook", F_JS_TryUnhook, 0, BUILTIN_ARGS_ANY},
                                      {"probe_throw", F_JS_Throw, 0, BUILTIN_ARGS_ANY},
                                      {"probe_finish_catch", F_JS_FinishCatch, 0, BUILTIN_ARGS_ANY}};
  const auto registered = scripttest::RegisteredIds(kCalls);
  const char* const marks[] = {"{nested}", "{try_hook}", "{try_unhook}", "{throw}", "{finish_catch}"};
  std::vector<std::pair<std::string, std::string>> ids;
  for (size_t i = 0; i < registered.size(); ++i) ids.emplace_back(marks[i], "#" + std::to_string(registered[i]));
  auto with = [&ids](std::string text) {
    for (const auto& [name, id] : ids) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, name.size(), id);
      }
    }
    return ArgumentRefs(text);
  };
  Variable_InitBuiltIns();
  for (int32_t nestedArgs : {0, 2, 3}) {
    SCOPED_TRACE(nestedArgs);
    Reset();
    NestedArgCount() = nestedArgs;
    Script("thrower", with(R"(
      push.i.e 5
      conv.i.v
      call.i {throw}, 1
      popz.v
      push.i.e 0
      conv.i.v
      ret.v
    )"));
    // Called with two strings; never returns.
    Script("middle", with(R"(
      call.i {nested}, 0
      popz.v
      push.i.e 0
      conv.i.v
      ret.v
    )"));
    Code("main", with(R"(
      push.i -1
      conv.i.v
      push.i @caught
      conv.i.v
      call.i {try_hook}, 2
      popz.v
      push.b.v argument1
      push.b.v argument1
      call.i #100001, 2
      popz.v
      push.i.e 0
      conv.i.v
      ret.v
    caught:
      popz.v
      call.i {try_unhook}, 0
      popz.v
      call.i {finish_catch}, 0
      popz.v
      push.b.v argument1
      push.b.v argument0
      push.b.v argument_count
      call.i {record}, 3
      popz.v
      push.i.e 1
      conv.i.v
      ret.v
    )"));
    Load();
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "held");
    RefString* record = text.str;
    RValue r = Run("main", nullptr, nullptr, {RValue_MakeReal(10), text});
    EXPECT_TRUE(errors.empty()) << Errs();
    EXPECT_EQ(Num(r), 1.0);
    ASSERT_EQ(Log().size(), 1u);
    const auto& seen = Log()[0].args;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(Num(seen[0]), 2.0);
    EXPECT_EQ(Num(seen[1]), 10.0);
    ASSERT_EQ(seen[2].Kind(), KIND_STRING);
    EXPECT_EQ(seen[2].str, record);
    EXPECT_EQ(Log()[0].scriptArgCount, 2);
    scripttest::ClearLog();
    // Only the test's own reference is left: middle released both of its
    // arguments, and nothing else.
    EXPECT_EQ(record->count, 1);
    EXPECT_EQ(g_CurrentVMExec, nullptr);
    EXPECT_EQ(g_ArgumentCount, 0);
    RValue_Free(&text);
  }
  Variable_FreeBuiltIns();
}

// ---- the plain loop's call, return and argument forms ----

// fib(n) by script 0 calling itself, n in argument0.
const char* const kFib = R"(
    push.b.v argument0
    push.i.e 2
    set.i.v lt
    bf recurse
    push.b.v argument0
    ret.v
  recurse:
    push.b.v argument0
    push.i.e 1
    sub.i.v
    call.i #100000, 1
    push.b.v argument0
    push.i.e 2
    sub.i.v
    call.i #100000, 1
    add.v.v
    ret.v
  )";

// The test a recursion makes of the number just pushed: 0 at 0, else on at
// the label deeper.
const char* const kZeroAtZero = R"(
    push.i.e 0
    set.i.v eq
    bf deeper
    push.i.e 0
    conv.i.v
    ret.v
  deeper:
)";

// A value as the comparisons below see it.
std::string DescribeValue(const RValue& v) {
  switch (v.Kind()) {
    case KIND_NUMBER: return "number " + std::to_string(v.val);
    case KIND_BOOL: return "bool " + std::to_string(v.val);
    case KIND_STRING: return std::string("string ") + (v.str && v.str->text ? v.str->text : "");
    case KIND_ARRAY: return "array";
    case KIND_UNDEFINED: return "undefined";
    default: return "kind " + std::to_string(v.Kind());
  }
}

// Calls, returns and argumentN reads run by the plain loop's own forms give
// what the routines give in the debugger loop (which runs every instruction
// by its routine): results, what the probes saw, errors and the arguments
// left afterwards, for the plain cases and for each case the forms leave to
// the routines (strings and arrays, reads past the count, other built-in
// variables, an entry not yet accepted or refused, the depth limit, too
// little stack room, a callee with locals, a return at the top level), and
// callees whose call leaves their locals object to the first touch of a
// local (code that starts with a guard on its arguments).
TEST_F(VmCalls, InlineCallsReturnsAndArgumentReadsMatchTheRoutines) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> scripts;  // index order
    const char* main;
    std::vector<RValue> args;  // main's (numbers, bools; a string and an array added below)
    const char* result;        // the expected result
    size_t errorCount;
  };
  const char* fib = kFib;
  const char* show = R"(
    push.b.v argument0
    push.b.v argument1
    push.b.v argument2
    push.b.v argument15
    push.b.v argument_count
    call.i {record}, 5
    popz.v
    push.b.v argument1
    ret.v
  )";
  // depth(n): n == 0 ? 0 : depth(n - 1) + 1, with 8 values on its stack at
  // each call, so that calls run short of stack room on the way down.
  std::string depthText = std::string("push.b.v argument0\n") + kZeroAtZero;
  for (int i = 0; i < 8; ++i) depthText += "push.b.v argument0\n";
  for (int i = 0; i < 7; ++i) depthText += "popz.v\n";
  depthText += "push.i.e 1\n sub.i.v\n call.i #100000, 1\n push.i.e 1\n add.i.v\n ret.v\n";
  const char* depth = depthText.c_str();
  // down(n, text) of the case below.
  const std::string downText = std::string(R"(
        push.b.v argument1
        pop.v.v local.#100000
        push.b.v argument0
        pop.v.v local.#100001
        push.l.v #100001
      )") + kZeroAtZero + R"(
        push.l.v #100000
        push.l.v #100001
        push.i.e 1
        sub.i.v
        call.i #100000, 2
        push.l.v #100001
        add.v.v
        ret.v
      )";
  // after(n) of the case below.
  const std::string afterText = std::string("push.b.v argument0\n") + kZeroAtZero + R"(
        push.b.v argument0
        push.i.e 1
        sub.i.v
        call.i #100000, 1
        pop.v.v local.#100000
        push.l.v #100000
        push.b.v argument0
        add.v.v
        ret.v
      )";
  std::vector<Case> cases = {
      {"recursion", {{"fib", fib}}, "push.i.e 15\n conv.i.v\n call.i #100000, 1\n ret.v\n", {}, "number 610.000000",
       0},
      {"argument kinds",
       {{"show", show}},
       R"(
        push.b.v argument2      ; an array
        push.b.v argument1      ; a string
        push.b.v argument0      ; a number
        call.i #100000, 3
        push.b.v argument3
        push.b.v argument0
        call.i #100000, 2       ; a bool and a number, argument2 past the count
        call.i {record}, 2
        popz.v
        call.i #100000, 0
        ret.v
      )",
       {RValue_MakeReal(4), RValue_MakeUndefined(), RValue_MakeUndefined(), RValue_MakeBool(true)},
       "undefined",
       0},
      {"refused entry",
       {{"good", "push.b.v argument0\n ret.v\n"}, {"bad", "push.d 1\n push.d 2\n ret.v\n"}},
       "push.i.e 3\n conv.i.v\n call.i #100000, 1\n call.i #100000, 1\n call.i #100001, 0\n ret.v\n",
       {},
       "undefined",
       1},
      {"depth limit", {{"forever", "push.b.v argument0\n call.i #100000, 1\n ret.v\n"}},
       "push.i.e 1\n conv.i.v\n call.i #100000, 1\n ret.v\n", {}, "undefined", 1},
      {"stack room", {{"depth", depth}}, "push.i 2000\n conv.i.v\n call.i #100000, 1\n ret.v\n", {},
       "number 2000.000000", 0},
      {"callee with locals",
       {{"twice", "push.b.v argument0\n pop.v.v local.#100000\n push.l.v #100000\n push.l.v #100000\n add.v.v\n "
                  "ret.v\n"}},
       "push.b.v argument0\n call.i #100000, 1\n push.b.v argument0\n add.v.v\n ret.v\n",
       {RValue_MakeReal(5)},
       "number 15.000000",
       0},
      {"top-level return", {}, "push.b.v argument0\n ret.v\n", {RValue_MakeReal(8)}, "number 8.000000", 0},
      // A string and an array between numbers in the callee's locals: each is
      // released at the return (the string's count is checked afterwards).
      {"locals holding references",
       {{"keep", R"(
        push.b.v argument0
        pop.v.v local.#100000
        push.b.v argument1
        pop.v.v local.#100001
        push.b.v argument0
        pop.v.v local.#100002
        push.b.v argument2
        pop.v.v local.#100003
        push.l.v #100000
        ret.v
      )"}},
       "push.b.v argument2\n push.b.v argument1\n push.b.v argument0\n call.i #100000, 3\n"
       "push.b.v argument2\n push.b.v argument1\n push.b.v argument0\n call.i #100000, 3\n add.v.v\n ret.v\n",
       {RValue_MakeReal(4), RValue_MakeUndefined(), RValue_MakeUndefined()},
       "number 8.000000",
       0},
      // down(n, text) keeps text and n in locals, calls itself 3000 deep (past
      // the locals pool, growing the stack) and reads its own local after
      // each return: n + (n - 1) + ... + 1.
      {"deep recursion with locals",
       {{"down", downText.c_str()}},
       "push.b.v argument1\n push.i 3000\n conv.i.v\n call.i #100000, 2\n ret.v\n",
       {RValue_MakeReal(0), RValue_MakeUndefined(), RValue_MakeUndefined()},
       "number 4501500.000000",
       0},
      // A callee holding the string in a local, two calls deep, fails on an
      // unset local: the run ends and every frame's locals are released.
      {"error in a callee with locals",
       {{"outer", "push.b.v argument0\n pop.v.v local.#100000\n push.b.v argument0\n call.i #100001, 1\n ret.v\n"},
        {"inner", "push.b.v argument0\n pop.v.v local.#100000\n push.l.v #100001\n ret.v\n"}},
       "push.b.v argument1\n call.i #100000, 1\n ret.v\n",
       {RValue_MakeReal(0), RValue_MakeUndefined(), RValue_MakeUndefined()},
       "undefined",
       1},
      // rec(n, a, b): m = n - 1, s = a + b; n < 2 ? s : rec(m, b, 1) + rec(m - 1, a, 2),
      // arguments and locals read, operated on and passed on in one record.
      {"recursion with arguments and locals",
       {{"rec", R"(
        push.b.v argument0
        push.i.e 1
        sub.i.v
        pop.v.v local.#100000
        push.b.v argument1
        push.b.v argument2
        add.v.v
        pop.v.v local.#100001
        push.b.v argument0
        push.i.e 2
        set.i.v lt
        bf recurse
        push.l.v #100001
        ret.v
      recurse:
        push.i.e 1
        conv.i.v
        push.b.v argument2
        push.l.v #100000
        call.i #100000, 3
        push.i.e 2
        conv.i.v
        push.b.v argument1
        push.l.v #100000
        push.i.e 1
        sub.i.v
        call.i #100000, 3
        add.v.v
        ret.v
      )"}},
       "push.i.e 2\n conv.i.v\n push.i.e 1\n conv.i.v\n push.i.e 10\n conv.i.v\n call.i #100000, 3\n ret.v\n",
       {},
       "number 267.000000",
       0},
      // exit inside a nested call leaves only that call (its locals released);
      // its caller runs on with 0 as the value and reads its own local.
      {"exit from a nested call",
       {{"outer", "push.b.v argument0\n pop.v.v local.#100000\n push.b.v argument0\n call.i #100001, 1\n popz.v\n"
                  "push.l.v #100000\n ret.v\n"},
        {"inner", "push.b.v argument0\n pop.v.v local.#100000\n exit.i\n"}},
       "push.b.v argument1\n call.i #100000, 1\n ret.v\n",
       {RValue_MakeReal(0), RValue_MakeUndefined(), RValue_MakeUndefined()},
       "string words",
       0},
      // Callees whose first touch of a local comes late: tak(12, 8, 4) = 5
      // (tak(x, y, z) = y >= x ? z : tak(tak(x-1, y, z), tak(y-1, z, x),
      // tak(z-1, x, y))) stores its locals only after a call returns, and
      // most calls return before touching one.
      {"locals first touched after a call",
       {{"tak", R"(
        push.b.v argument1
        push.b.v argument0
        set.v.v ge
        bf recurse
        push.b.v argument2
        ret.v
      recurse:
        push.b.v argument2
        push.b.v argument1
        push.b.v argument0
        push.i.e 1
        sub.i.v
        call.i #100000, 3
        pop.v.v local.#100000
        push.b.v argument0
        push.b.v argument2
        push.b.v argument1
        push.i.e 1
        sub.i.v
        call.i #100000, 3
        pop.v.v local.#100001
        push.b.v argument1
        push.b.v argument0
        push.b.v argument2
        push.i.e 1
        sub.i.v
        call.i #100000, 3
        pop.v.v local.#100002
        push.l.v #100002
        push.l.v #100001
        push.l.v #100000
        call.i #100000, 3
        ret.v
      )"}},
       "push.i.e 4\n conv.i.v\n push.i.e 8\n conv.i.v\n push.i.e 12\n conv.i.v\n call.i #100000, 3\n ret.v\n",
       {},
       "number 5.000000",
       0},
      // after(n) = n == 0 ? 0 : (local = after(n - 1)) + n, 200 deep: every
      // call of the descent is still without locals when the next starts,
      // and the returns take them past the size of the locals pool.
      {"locals first stored after a call, deeper than the pool",
       {{"after", afterText.c_str()}},
       "push.i 200\n conv.i.v\n call.i #100000, 1\n ret.v\n",
       {},
       "number 20100.000000",
       0},
      // A built-in runs before the callee's first local: twice(n) = n + n
      // through a local (0 for a negative n, a guard its call may leave the
      // locals to), its argument logged first; twice(twice(3)).
      {"locals first touched after a built-in",
       {{"twice", R"(
        push.b.v argument0
        push.i.e 0
        set.i.v lt
        bf go
        push.i.e 0
        conv.i.v
        ret.v
      go:
        push.b.v argument0
        call.i {record}, 1
        popz.v
        push.b.v argument0
        pop.v.v local.#100000
        push.l.v #100000
        push.l.v #100000
        add.v.v
        ret.v
      )"}},
       "push.b.v argument0\n call.i #100000, 1\n call.i #100000, 1\n ret.v\n",
       {RValue_MakeReal(3)},
       "number 12.000000",
       0},
      // The first touch of a local, past a guard, is a read of one never
      // set: reported as the routine reports it, in both loops.
      {"first local read unset",
       {{"unset", R"(
        push.b.v argument0
        push.i.e 0
        set.i.v lt
        bf read
        push.i.e 0
        conv.i.v
        ret.v
      read:
        push.l.v #100001
        ret.v
      )"}},
       "push.i.e 1\n conv.i.v\n call.i #100000, 1\n ret.v\n",
       {},
       "undefined",
       1},
      // sum(n) = n < 1 ? 0 : n + sum(local = n - 1), 100 deep: past the guard
      // the first touch of a local is an operation on the argument stored at
      // once, and the calls deeper than the locals pool find it empty.
      {"first local stored by a fused operation, deeper than the pool",
       {{"sum", R"(
        push.b.v argument0
        push.i.e 1
        set.i.v lt
        bf go
        push.i.e 0
        conv.i.v
        ret.v
      go:
        push.b.v argument0
        push.i.e 1
        sub.i.v
        pop.v.v local.#100000
        push.l.v #100000
        call.i #100000, 1
        push.b.v argument0
        add.v.v
        ret.v
      )"}},
       "push.i 100\n conv.i.v\n call.i #100000, 1\n ret.v\n",
       {},
       "number 5050.000000",
       0},
  };
  Variable_InitBuiltIns();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> outcomes[2];
    for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
      Reset();
      for (const auto& [name, text] : c.scripts) Script(name, ArgumentRefs(text));
      Code("main", ArgumentRefs(c.main));
      // Fresh entries: the first call of each accepts it (the routine).
      Load();
      std::vector<RValue> args = c.args;
      RValue text = RValue_MakeUndefined(), array = RValue_MakeUndefined(), element = RValue_MakeReal(1);
      if (args.size() > 2) {
        RValue_InitString(&text, "words");
        RValue_SetIndexed(&array, &element, 0);
        args[1] = text;
        args[2] = array;
      }
      settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
      RValue r = Run("main", nullptr, nullptr, args);
      settings_.DebugServer(nullptr);
      std::vector<std::string>& o = outcomes[debugLoop];
      o.push_back("result " + DescribeValue(r));
      for (const auto& seen : Log()) {
        std::string line = "record argc " + std::to_string(seen.scriptArgCount) + ":";
        for (const RValue& v : seen.args) line += " " + DescribeValue(v);
        o.push_back(line);
      }
      for (const std::string& e : errors) o.push_back("error " + e.substr(0, e.find('\n')));
      o.push_back("argument count after " + std::to_string(g_ArgumentCount));
      EXPECT_EQ(DescribeValue(r), c.result);
      EXPECT_EQ(errors.size(), c.errorCount) << Errs();
      RValue_Free(&r);
      scripttest::ClearLog();
      if (text.Kind() == KIND_STRING) {
        EXPECT_EQ(text.str->count, 1);
      }
      RValue_Free(&text);
      RValue_Free(&array);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
  }
  Variable_FreeBuiltIns();
}

// The inline return of a call whose locals object came from the pool files
// it back only where the pool has room, and a call that found the pool
// empty made an object of its own that the pool does not take as it is:
// down(100) twice, the second time with the pool emptied by the first
// calls' descent and filled by the deeper calls' returns before the calls
// that took from it return. The pool ends full of unregistered objects, and
// both loops give the same answers.
TEST_F(VmCalls, ReturnsIntoAFullLocalsPoolFreeTheCallsLocals) {
  // down(n) = n == 0 ? 0 : down(n - 1) + n, with n kept in a local across the call.
  const std::string down = std::string("push.b.v argument0\n pop.v.v local.#100000\n push.b.v argument0\n") + kZeroAtZero + R"(
    push.b.v argument0
    push.i.e 1
    sub.i.v
    call.i #100000, 1
    push.l.v #100000
    add.v.v
    ret.v
  )";
  Variable_InitBuiltIns();
  std::string outcomes[2];
  for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
    Reset();
    Script("down", ArgumentRefs(down));
    Code("main", "push.i 100\n conv.i.v\n call.i #100000, 1\n push.i 100\n conv.i.v\n call.i #100000, 1\n"
                 "add.v.v\n ret.v\n");
    Load();
    KvObjectBase_FreePool();
    settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
    RValue r = Run("main");
    settings_.DebugServer(nullptr);
    EXPECT_TRUE(errors.empty()) << Errs();
    outcomes[debugLoop] = DescribeValue(r);
    EXPECT_EQ(Num(r), 2 * 5050.0);
    EXPECT_EQ(g_LocalsPooled, LOCALS_POOL_SIZE);
    for (int32_t i = 0; i < g_LocalsPooled && i < LOCALS_POOL_SIZE; ++i) EXPECT_LT(g_LocalsPool[i]->tableIndex, 0);
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
  Variable_FreeBuiltIns();
}

// Makes a function value of script 0 as the script-reference built-in does,
// which keeps the running code's locals object as its scope, and notes that
// object; the value itself is given back at once.
std::vector<KvObjectBase*>& CapturedLocals() {
  static std::vector<KvObjectBase*> captured;
  return captured;
}
void ProbeCaptureLocals(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue function = RValue_MakeUndefined();
  JS_NewScriptFunction(&function, 0);
  CapturedLocals().push_back(g_CurrentVMExec->locals);
  if (function.Kind() == KIND_OBJECT) KvObjectBase_Free(function.obj);
  result = RValue_MakeReal(0);
}

// A built-in run inline by the plain loop may capture the calling script's
// locals object: the inline return of that call leaves it alone, with the
// values the script stored in it, and gives nothing of it to the pool. The script is called twice, so that its second call is
// the plain loop's own, with a pooled locals object.
TEST_F(VmCalls, LocalsCapturedByABuiltinOutliveTheInlineReturn) {
  static const BuiltinDef kProbeCaptureLocals[] = {{"probe_capture_locals", ProbeCaptureLocals, 0, 0}};
  const int32_t capture = scripttest::RegisteredIds(kProbeCaptureLocals)[0];
  Script("keep", "call.i #" + std::to_string(capture) + ", 0\n popz.v\n push.i.e 5\n conv.i.v\n"
                 "pop.v.v local.#100000\n push.i.e 0\n conv.i.v\n ret.v\n");
  Code("main", "call.i #100000, 0\n popz.v\n call.i #100000, 0\n ret.v\n");
  Load();
  for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
    SCOPED_TRACE(debugLoop ? "debugger loop" : "plain loop");
    settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
    RValue r = Run("main");
    settings_.DebugServer(nullptr);
    EXPECT_TRUE(errors.empty()) << Errs();
    EXPECT_EQ(Num(r), 0.0);
    ASSERT_EQ(CapturedLocals().size(), 2u);
    for (KvObjectBase* locals : CapturedLocals()) {
      for (int32_t i = 0; i < g_LocalsPooled && i < LOCALS_POOL_SIZE; ++i) EXPECT_NE(g_LocalsPool[i], locals);
      ASSERT_GE(locals->slotCount, 1);
      EXPECT_EQ(locals->slots[0].Kind(), KIND_NUMBER);
      EXPECT_EQ(locals->slots[0].val, 5.0);
    }
    for (KvObjectBase* locals : CapturedLocals()) KvObjectBase_FreeLocals(locals);
    CapturedLocals().clear();
  }
}

// A function value called by call.v gets an Arguments object only when its
// code names one, and its locals object ends with the call unless a function
// made during the call keeps it as its scope: calls of a method that reads
// its arguments from its frame leave no object behind, those of one that
// names its Arguments object leave that object and its element store, and
// one that makes a function leaves its locals object, still registered,
// with the arguments moved into an Arguments object of their own (the new
// function makes its prototype object only when its slots are looked at).
TEST_F(VmCalls, FunctionValueCallsLeaveOnlyTheObjectsTheirCodeKeeps) {
  static const BuiltinDef kProbeCaptureLocals[] = {{"probe_capture_locals", ProbeCaptureLocals, 0, 0}};
  const int32_t capture = scripttest::RegisteredIds(kProbeCaptureLocals)[0];
  JS_InstallObjectModel();
  settings_.Collector(true);
  harness::VariableCounts counts;
  // Slot 0 of a locals object holds the Arguments object, slot 1 of that the elements.
  counts.Locals(2).Instances(2);
  const std::string sum = "push.v argscope.#0\n push.v argscope.#1\n add.v.v\n ret.v\n";
  Script("sum", sum);
  Script("named", "push.v local.#100000\n popz.v\n" + sum);
  Script("keeps", "call.i #" + std::to_string(capture) + ", 0\n popz.v\n" + sum);
  Code("main", R"(
    push.i.e 2
    conv.i.v
    push.i.e 3
    conv.i.v
    call.i {object}, 0
    call.i {object}, 0
    call.v 2
    ret.v
  )");
  Load();
  struct Case {
    int32_t script;
    int32_t objectsLeft;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 3}}) {
    SCOPED_TRACE(c.script);
    KvObjectBase* method = KvObjectBase_Alloc(0, KIND_UNSET, false);
    method->AddPointer("[[Call_Script]]", Script_Get(c.script), 0);
    scripttest::ProbeObject() = method;
    const int32_t before = g_GlobalObjectCount;
    errors.clear();
    RValue r = Run("main");
    EXPECT_TRUE(errors.empty()) << Errs();
    EXPECT_EQ(Num(r), 5.0);
    EXPECT_EQ(g_GlobalObjectCount - before, c.objectsLeft);
    for (KvObjectBase* locals : CapturedLocals()) {
      EXPECT_GE(locals->tableIndex, 0);
      ASSERT_GE(locals->slotCount, 1);
      EXPECT_EQ(locals->slots[0].Kind(), KIND_OBJECT);
      EXPECT_NE(locals->slots[0].obj, VM_FrameArgumentsMarker());
      KvObjectBase_FreeLocals(locals);
    }
    CapturedLocals().clear();
    KvObjectBase_Free(method);
  }
  // A script function the object model makes is called from what it keeps
  // for its internal properties, which are written when its list is read.
  RValue made = RValue_MakeUndefined();
  JS_NewScriptFunction(&made, 0);
  ASSERT_EQ(made.obj->lazyProperties, LazyFill_ScriptFunction);
  scripttest::ProbeObject() = made.obj;
  errors.clear();
  EXPECT_EQ(Num(Run("main")), 5.0);
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(made.obj->lazyProperties, LazyFill_ScriptFunction);
  RValue* script = JS_OwnNamed(made.obj, "[[Call_Script]]");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->ptr, Script_Get(0));
  EXPECT_EQ(made.obj->lazyProperties, LazyFill_None);
  scripttest::ProbeObject() = nullptr;
  VM_CollectGarbage(nullptr);
}

// An object's named properties in the list's order (name, kind, payload,
// flags) and its slots that hold something: what a script can find on it.
// Objects are named by the role they have in `known`, else "object".
std::string DescribeObject(KvObjectBase* o, const std::vector<std::pair<KvObjectBase*, std::string>>& known) {
  auto value = [&](const RValue& v) {
    std::string text = std::to_string((int)v.Kind()) + ":";
    if (v.Kind() == KIND_OBJECT) {
      std::string name = v.obj == nullptr ? "null" : "object";
      for (const auto& [object, role] : known)
        if (object == v.obj && v.obj != nullptr) name = role;
      text += name;
    } else if (v.Kind() == KIND_STRING) {
      text += RValue_GetStringPointer(&v);
    } else if (v.Kind() == KIND_NUMBER) {
      text += std::to_string(v.val);
    } else {
      text += std::to_string((unsigned long long)v.v64);
    }
    return text + "/" + std::to_string(v.flags);
  };
  std::string text;
  CVariableListIterator it(o->Properties());
  for (VariableNode* n = it.Current(); n != nullptr; n = it.Next())
    text += std::string(RValue_GetStringPointer(&n->key)) + "=" + value(n->value) + " ";
  for (int32_t i = 0; i < o->slotCount; ++i) {
    RValue* cell = o->slots != nullptr ? &o->slots[i] : o->FindMapSlot(i);
    if (cell != nullptr && cell->Kind() != KIND_UNSET) text += "slot" + std::to_string(i) + "=" + value(*cell) + " ";
  }
  return text;
}

// The function object of "@@script_ref@@" and a plain object hold what the
// typed setters write in the order the object model states (the plain
// object's properties, then the function's, its prototype object in slot
// 0), whether "length" and "constructor" are variables (kept in slots) or
// not; every node of one of those names shares one key text. When
// Object.prototype is not extensible, the setters refuse all but the first
// property and the makers leave that too.
TEST_F(VmCalls, MadeObjectsHoldWhatTheTypedSettersWrite) {
  JS_InstallObjectModel();
  settings_.Collector(true);
  Script("f", "push.v argscope.#0\n ret.v\n");
  Load();
  KvObjectBase* objectPrototype = KvObjectBase_Alloc(0, KIND_UNSET, false);
  KvObjectBase* functionPrototype = KvObjectBase_Alloc(0, KIND_UNSET, false);
  // The plain object and the function as the setters make them.
  auto setterObject = [](RValue& v) {
    KvObjectBase* o = VM_CreateObject(&v);
    JS_InitObjectBasics(o, "Object", g_JSObjectPrototype);
    o->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
    o->AddPointer("[[Delete]]", reinterpret_cast<void*>(&JS_DefaultDelete), 0);
    o->AddPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultDefineOwnProperty), 0);
    return o;
  };
  auto setterFunction = [&](RValue& v) {
    KvObjectBase* f = setterObject(v);
    JS_InitObjectBasics(f, "Function", g_JSFunctionPrototype);
    f->AddPointer("[[Call_Cpp]]", nullptr, 0);
    f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
    f->AddObject("[[Scope]]", nullptr, 0);
    f->AddPointer("[[FormalParameters]]", nullptr, 0);
    f->AddPointer("[[Code]]", Script_Get(0)->code, 0);
    f->AddPointer("[[Call_Script]]", Script_Get(0), 0);
    f->AddInt("length", Script_Get(0)->code->argCount, 0);
    f->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_ConstructScriptFunction), 0);
    if (f->slotCount >= 1) {
      KvObjectBase* proto = KvObjectBase_Alloc(g_InstanceVarCount, KIND_UNSET, false);
      proto->AddObject("constructor", f, FLAG_CONFIGURABLE | FLAG_WRITABLE);
      proto->AddObject("[[Prototype]]", g_JSObjectPrototype, 0);
      JS_SetSlotObject(f, 0, proto, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    }
    return f;
  };
  auto prototypeOf = [](KvObjectBase* f) { return f->slotCount >= 1 ? f->GetSlotRef(0)->obj : nullptr; };
  for (int variables = 0; variables < 3; ++variables) {
    SCOPED_TRACE(variables);
    // 0: no variables; 1: "length" and "constructor" are variables 1 and 2;
    // 2: as 1, with Object.prototype not extensible.
    Variable_FreeNames();
    if (variables > 0) {
      Variable_DefineFromPackage("x", -1, 0);
      Variable_DefineFromPackage("length", -1, 1);
      Variable_DefineFromPackage("constructor", -1, 2);
    }
    harness::VariableCounts counts;
    counts.Instances(variables > 0 ? 3 : 0);
    objectPrototype->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
    objectPrototype->AddBool("[[Extensible]]", variables < 2, 0);
    functionPrototype->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
    functionPrototype->AddBool("[[Extensible]]", true, 0);
    harness::BasePrototypes prototypes(objectPrototype, functionPrototype);
    const std::vector<std::pair<KvObjectBase*, std::string>> known = {
        {objectPrototype, "Object.prototype"}, {functionPrototype, "Function.prototype"}};

    RValue expected = RValue_MakeUndefined(), made = RValue_MakeUndefined();
    setterObject(expected);
    JS_NewObject(made, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(DescribeObject(made.obj, known), DescribeObject(expected.obj, known));
    EXPECT_EQ(made.flags, 0u);

    setterFunction(expected);
    JS_NewScriptFunction(&made, 0);
    // Its list is written on this first read (but for slots, written now).
    EXPECT_EQ(made.obj->lazyProperties, variables < 2 ? LazyFill_ScriptFunction : LazyFill_None);
    auto withSelf = [&](KvObjectBase* f) {
      auto k = known;
      k.emplace_back(f, "the function");
      return k;
    };
    EXPECT_EQ(DescribeObject(made.obj, withSelf(made.obj)), DescribeObject(expected.obj, withSelf(expected.obj)));
    KvObjectBase* madeProto = prototypeOf(made.obj);
    KvObjectBase* expectedProto = prototypeOf(expected.obj);
    ASSERT_EQ(madeProto != nullptr, expectedProto != nullptr);
    if (madeProto != nullptr) {
      EXPECT_EQ(DescribeObject(madeProto, withSelf(made.obj)), DescribeObject(expectedProto, withSelf(expected.obj)));
    }
    if (variables < 2) {
      // A second function shares the first one's key texts.
      RValue second = RValue_MakeUndefined();
      JS_NewScriptFunction(&second, 0);
      VariableNode* a = made.obj->Properties()->FindByName(Hashed("[[Call_Script]]"));
      VariableNode* b = second.obj->Properties()->FindByName(Hashed("[[Call_Script]]"));
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(a->key.str, b->key.str);
    }
  }
  Variable_FreeNames();
  KvObjectBase_Free(objectPrototype);
  KvObjectBase_Free(functionPrototype);
  VM_CollectGarbage(nullptr);
}

// A method value writes its slots (its prototype object in slot 0, "length"
// where that is a variable) on the first look at its slot map, and its list
// on the first read of the list, in either order; being made and called
// needs neither, so it is one object until then.
TEST_F(VmCalls, AMethodValueWritesItsSlotsAndListOnlyWhenLookedAt) {
  JS_InstallObjectModel();
  settings_.Collector(true);
  Script("f", "push.v argscope.#0\n ret.v\n");
  Code("main", R"(
    push.i.e 7
    conv.i.v
    call.i {object}, 0
    call.i {object}, 0
    call.v 1
    ret.v
  )");
  Load();
  Variable_FreeNames();
  Variable_DefineFromPackage("prototype", -1, 0);
  Variable_DefineFromPackage("length", -1, 1);
  harness::VariableCounts counts;
  counts.Locals(2).Instances(2);
  for (bool listFirst : {false, true}) {
    SCOPED_TRACE(listFirst ? "list first" : "slots first");
    const int32_t before = g_GlobalObjectCount;
    RValue made = RValue_MakeUndefined();
    JS_NewScriptFunction(&made, 0);
    KvObjectBase* f = made.obj;
    scripttest::ProbeObject() = f;
    errors.clear();
    EXPECT_EQ(Num(Run("main")), 7.0);
    EXPECT_TRUE(errors.empty()) << Errs();
    EXPECT_EQ(g_GlobalObjectCount - before, 1);
    EXPECT_EQ(f->slotMap, nullptr);
    EXPECT_EQ(f->lazyProperties, LazyFill_ScriptFunction);
    EXPECT_TRUE(f->propertyList == nullptr || f->propertyList->count == 0);
    auto checkList = [&] {
      RValue* script = JS_OwnNamed(f, "[[Call_Script]]");
      ASSERT_NE(script, nullptr);
      EXPECT_EQ(script->ptr, Script_Get(0));
    };
    if (listFirst) checkList();
    RValue* prototype = f->GetSlotRef(0);
    ASSERT_EQ(prototype->Kind(), KIND_OBJECT);
    EXPECT_EQ(g_GlobalObjectCount - before, 2);
    RValue* constructor = JS_OwnNamed(prototype->obj, "constructor");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->obj, f);
    RValue* length = f->FindMapSlot(1);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(RValue_ToReal(length), Script_Get(0)->code->argCount);
    // A second look finds what the first made.
    EXPECT_EQ(f->GetSlotRef(0)->obj, prototype->obj);
    if (!listFirst) checkList();
    EXPECT_EQ(g_GlobalObjectCount - before, 2);
  }
  scripttest::ProbeObject() = nullptr;
  Variable_FreeNames();
  VM_CollectGarbage(nullptr);
}

// A plain object the object model makes writes its internal properties on
// the first touch of its list: reads of its variables leave the list
// waiting, and what it holds after the touch (a name kept in the list after
// the internal ones) is what the typed setters make.
TEST_F(VmCalls, APlainObjectWritesItsInternalPropertiesOnTheFirstTouchOfItsList) {
  JS_InstallObjectModel();
  settings_.Collector(true);
  Code("main", R"(
    call.i {object}, 0
    push.v stackobj.#100000
    call.i {object}, 0
    push.v stackobj.#100000
    add.v.v
    ret.v
  )");
  Load();
  Variable_FreeNames();
  Variable_DefineFromPackage("x", -1, 0);
  harness::VariableCounts counts;
  counts.Instances(1);
  RValue made = RValue_MakeUndefined(), expected = RValue_MakeUndefined();
  JS_NewObject(made, nullptr, nullptr, 0, nullptr);
  KvObjectBase* e = VM_CreateObject(&expected);
  JS_InitObjectBasics(e, "Object", g_JSObjectPrototype);
  e->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
  e->AddPointer("[[Delete]]", reinterpret_cast<void*>(&JS_DefaultDelete), 0);
  e->AddPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultDefineOwnProperty), 0);
  for (KvObjectBase* o : {made.obj, e}) {
    // As an object literal writes a name that is a variable.
    RValue* x = o->GetSlotRef(0);
    *x = RValue_MakeReal(2.5);
    x->flags = FLAGS_NEW_VARIABLE;
    scripttest::ProbeObject() = o;
    errors.clear();
    EXPECT_EQ(Num(Run("main")), 5.0);
    EXPECT_TRUE(errors.empty()) << Errs();
  }
  EXPECT_EQ(made.obj->lazyProperties, LazyFill_PlainObject);
  EXPECT_TRUE(made.obj->propertyList == nullptr || made.obj->propertyList->count == 0);
  for (KvObjectBase* o : {made.obj, e}) o->AddReal("extra", 2, 0);
  EXPECT_EQ(made.obj->lazyProperties, LazyFill_None);
  EXPECT_EQ(DescribeObject(made.obj, {}), DescribeObject(e, {}));

  // Reads of a waiting object give what the general read gives: a text in
  // the slot keeps its count, and once the list holds a node of the
  // variable's name, that node is read before the slot.
  RValue text = RValue_MakeUndefined(), shadowed = RValue_MakeUndefined();
  JS_NewObject(text, nullptr, nullptr, 0, nullptr);
  RValue_InitString(text.obj->GetSlotRef(0), "ab");
  scripttest::ProbeObject() = text.obj;
  RValue r = Run("main");
  ASSERT_EQ(r.Kind(), KIND_STRING);
  EXPECT_STREQ(RValue_GetStringPointer(&r), "abab");
  RValue_Free(&r);
  EXPECT_STREQ(RValue_GetStringPointer(text.obj->GetSlotRef(0)), "ab");
  JS_NewObject(shadowed, nullptr, nullptr, 0, nullptr);
  *shadowed.obj->GetSlotRef(0) = RValue_MakeReal(2.5);
  VariableNode* node = VariableNode_CreateNamed("x");
  node->value = RValue_MakeReal(4);
  shadowed.obj->Properties()->Link(node);
  scripttest::ProbeObject() = shadowed.obj;
  EXPECT_EQ(Num(Run("main")), 8.0);
  EXPECT_TRUE(errors.empty()) << Errs();
  scripttest::ProbeObject() = nullptr;
  Variable_FreeNames();
  VM_CollectGarbage(nullptr);
}

// Makes the running frame's caller position point far outside the stack.
void ProbeDamageFrame(RValue& result, CInstance*, CInstance*, int, RValue*) {
  CVMExec* exec = g_CurrentVMExec;
  CVMCallFrame frame = VM_ReadFrame(exec->frame);
  frame.callerFrame = 1 << 30;
  VM_WriteFrame(exec->frame, frame);
  result = RValue_MakeReal(0);
}

// A return run by the plain loop's own form gives the caller back what the
// general return gives it (the debugger loop runs every return by its
// routine): its self after a callee that returned inside a with-block, the
// result and what the arguments and the callee's locals held (the counts of
// a string and an array passed through), and a frame found damaged is
// reported, not followed.
TEST_F(VmCalls, InlineReturnGivesTheCallerWhatTheGeneralReturnGives) {
  static const BuiltinDef kProbeDamageFrame[] = {{"probe_damage_frame", ProbeDamageFrame, 0, 0}};
  const int32_t damage = scripttest::RegisteredIds(kProbeDamageFrame)[0];
  struct Case {
    const char* name;
    const char* callee;
    const char* main;
    const char* result;
    const char* error;  // the start of the one error expected, or null
  };
  const std::string damageCall = "call.i #" + std::to_string(damage) + ", 0\n";
  const std::string damaged = damageCall + "popz.v\n push.i.e 1\n conv.i.v\n ret.v\n";
  const std::string damagedSecond = "push.b.v argument0\n conv.v.b\n bf whole\n" + damageCall + "popz.v\n whole:\n" +
                                    "push.i.e 1\n conv.i.v\n ret.v\n";
  const Case cases[] = {
      {"return inside a with-block", R"(
        call.i {object}, 0
        pushenv end object
      body:
        push.i.e 3
        conv.i.v
        ret.v
      end:
        popenv body
        push.i.e 0
        conv.i.v
        ret.v
      )",
       "call.i #100000, 0\n call.i {record}, 1\n ret.v\n", "number 7.000000", nullptr},
      {"array result", "push.b.v argument0\n ret.v\n", "push.b.v argument1\n call.i #100000, 1\n ret.v\n",
       "array", nullptr},
      // callee(a, again) = again ? callee(a, false) : a: the array the inner
      // call gives is returned by the outer one as it stands on its stack.
      {"array result of a call returned", R"(
        push.b.v argument1
        conv.v.b
        bf leaf
        push.i.e 0
        conv.i.v
        push.b.v argument0
        call.i #100000, 2
        ret.v
      leaf:
        push.b.v argument0
        ret.v
      )",
       "push.i.e 1\n conv.i.v\n push.b.v argument1\n call.i #100000, 2\n ret.v\n", "array", nullptr},
      {"string through the callee's locals",
       "push.b.v argument0\n pop.v.v local.#100000\n push.l.v #100000\n ret.v\n",
       "push.b.v argument0\n call.i #100000, 1\n ret.v\n", "string words", nullptr},
      {"damaged frame", damaged.c_str(), "call.i #100000, 0\n ret.v\n", "undefined", "Damaged call frame"},
      // The first call leaves its frame whole; the second, the plain loop's
      // own, has its frame damaged by a built-in.
      {"damaged frame of an inline call", damagedSecond.c_str(),
       "push.i.e 0\n conv.i.v\n call.i #100000, 1\n popz.v\n push.i.e 1\n conv.i.v\n call.i #100000, 1\n ret.v\n",
       "undefined", "Damaged call frame"},
  };
  Variable_InitBuiltIns();
  KvObjectBase* object = KvObjectBase_Alloc(0, KIND_UNSET, false);
  scripttest::ProbeObject() = object;
  CInstance self(0, 0, 100001, -1, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> outcomes[2];
    for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
      Reset();
      Script("callee", ArgumentRefs(c.callee));
      Code("main", ArgumentRefs(c.main));
      Load();
      RValue text = RValue_MakeUndefined(), array = RValue_MakeUndefined(), element = RValue_MakeReal(1);
      RValue_InitString(&text, "words");
      RValue_SetIndexed(&array, &element, 0);
      settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
      RValue r = Run("main", &self, nullptr, {text, array});
      settings_.DebugServer(nullptr);
      std::vector<std::string>& o = outcomes[debugLoop];
      o.push_back("result " + DescribeValue(r));
      for (const auto& seen : Log()) {
        o.push_back(std::string("record self ") + (seen.self == &self ? "own" : seen.self == object ? "object" : "other"));
      }
      for (const std::string& e : errors) o.push_back("error " + e.substr(0, e.find('\n')));
      EXPECT_EQ(DescribeValue(r), c.result);
      if (c.error) {
        ASSERT_EQ(errors.size(), 1u) << Errs();
        EXPECT_EQ(errors[0].find(c.error), 0u) << errors[0];
      } else {
        EXPECT_TRUE(errors.empty()) << Errs();
      }
      RValue_Free(&r);
      // Only the test's own references are left.
      o.push_back("counts " + std::to_string(text.str->count) + " " + std::to_string(array.arr->count));
      EXPECT_EQ(text.str->count, 1);
      EXPECT_EQ(array.arr->count, 1);
      EXPECT_EQ(g_CurrentVMExec, nullptr);
      scripttest::ClearLog();
      RValue_Free(&text);
      RValue_Free(&array);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
  }
  scripttest::ProbeObject() = nullptr;
  KvObjectBase_Free(object);
  Variable_FreeBuiltIns();
}

std::vector<std::string>& HookEvents() {
  static std::vector<std::string> events;
  return events;
}
void RecordPush(int32_t type, int32_t id) { HookEvents().push_back("push " + std::to_string(type) + " " + std::to_string(id)); }
void RecordPop() { HookEvents().push_back("pop"); }

// With tracing or the profiler on, every script call is traced and pushed
// and every return popped in the plain loop as in the debugger loop: the
// inline call and return leave those cases to the routines.
TEST_F(VmCalls, TracedAndProfiledCallsSeeEveryCallAndReturnInBothLoops) {
  struct Capture : tagIConsole {
    int calls = 0;
    void Output(const char* format, ...) override {
      if (std::string(format).rfind("script call", 0) == 0) ++calls;
    }
  };
  const char* fib = kFib;
  constexpr int kCalls = 15;  // of fib(5)
  Variable_InitBuiltIns();
  for (int setting = 0; setting < 2; ++setting) {
    const bool trace = setting == 0;
    SCOPED_TRACE(trace ? "tracing" : "profiling");
    std::vector<std::string> seen[2];
    for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
      Reset();
      Script("fib", ArgumentRefs(fib));
      Code("main", "push.i.e 5\n conv.i.v\n call.i #100000, 1\n ret.v\n");
      Load();
      Capture capture;
      HookEvents().clear();
      RValue r;
      {
        harness::RunSettings settings;
        settings.DebugConsole(&capture).TraceScriptCalls(trace).Profiler(!trace);
        settings.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
        harness::FakeDebugger profiler;
        profiler.ProfilerHooks(RecordPush, RecordPop);
        r = Run("main");
      }
      EXPECT_EQ(Num(r), 5.0);
      EXPECT_TRUE(errors.empty()) << Errs();
      EXPECT_EQ(capture.calls, trace ? kCalls : 0);
      if (!trace) {
        ASSERT_EQ(HookEvents().size(), 2u * kCalls);
        int depth = 0;
        for (const std::string& e : HookEvents()) {
          depth += e == "pop" ? -1 : 1;
          EXPECT_GE(depth, 0);
        }
        EXPECT_EQ(depth, 0);
      }
      seen[debugLoop] = HookEvents();
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
  Variable_FreeBuiltIns();
}

// A run error deep in called scripts leaves every frame: each marker the
// profiler was given is closed, innermost first, in both loops.
TEST_F(VmCalls, ProfiledCallsEndedByARunErrorCloseEveryMarker) {
  std::vector<std::string> seen[2];
  for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
    Reset();
    Script("outer", "call.i #100001, 0\n ret.v\n");
    Script("inner", "call.i {record}, 0\n popz.v\n push.l.v #100002\n ret.v\n");
    Code("main", "call.i #100000, 0\n ret.v\n");
    Load();
    HookEvents().clear();
    {
      harness::RunSettings settings;
      settings.Profiler(true).DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
      harness::FakeDebugger profiler;
      profiler.ProfilerHooks(RecordPush, RecordPop);
      Run("main");
    }
    ASSERT_EQ(errors.size(), 1u) << Errs();
    EXPECT_NE(errors[0].find("not set before reading it"), std::string::npos) << errors[0];
    const int32_t outer = Script_Get(0)->code->index;
    const int32_t inner = Script_Get(1)->code->index;
    const int32_t record = scripttest::GetProbes().record;
    const std::vector<std::string> expected = {"push 1 " + std::to_string(outer), "push 1 " + std::to_string(inner),
                                               "push 0 " + std::to_string(record), "pop", "pop", "pop"};
    EXPECT_EQ(HookEvents(), expected);
    seen[debugLoop] = HookEvents();
  }
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
