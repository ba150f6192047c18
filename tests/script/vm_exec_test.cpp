// The interpreter core with small stand-in handlers installed in the dispatch
// table: the run loops, results, branches and instruction numbers, stack
// growth and its limits, errors, arguments, nesting, exceptions, the debugger
// loop, and the preparation of code buffers with its checks.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/memory_manager.h"
#include "script/function_registry.h"
#include "core/package_image.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_handlers.h"
#include "vm_program.h"

using vmtest::Program;
using vmtest::Words;

namespace {

// ---- stand-in handlers ----

std::function<void(CVMExec*)> s_callHook;   // run by call.v
std::function<void(CVMExec*)> s_mulHook;    // run by mul (errors, throws)
std::vector<uint32_t> s_breakWords;         // words seen by the break routine
std::vector<int32_t> s_breakPositions;

void Jump(uint32_t word, CVMExec* e) {
  e->pc = VM_BranchTarget(word, e->current);
  e->next = e->pcToIndex[e->pc / 4];
}

uint8_t* TPush(uint32_t w, uint8_t* sp, const uint8_t* op, CVMExec*) {
  switch (VM_WordT1(w)) {
    case VM_TYPE_DOUBLE: {
      double d;
      std::memcpy(&d, op, 8);
      return VM_PushF64(sp, d);
    }
    case VM_TYPE_INT:
      return VM_PushI32(sp, (int32_t)VM_ReadWord(op));
    case VM_TYPE_IMMEDIATE:
      return VM_PushI32(sp, VM_WordImmediate(w));
    case VM_TYPE_STRING: {
      std::string text = "s" + std::to_string(VM_ReadWord(op));
      return VM_PushString(sp, RefString_Create(text.c_str()));
    }
    default:
      ADD_FAILURE() << "push type " << VM_WordT1(w);
      return sp;
  }
}

uint8_t* TPushI(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec*) { return VM_PushI32(sp, VM_WordImmediate(w)); }

uint8_t* TConv(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec*) {
  RValue v = RValue_MakeUndefined();
  int32_t t1 = VM_WordT1(w);
  if (t1 == VM_TYPE_STRING) {
    RefString* s = nullptr;
    sp = VM_PopString(sp, &s);
    v.str = s;
    v.kind = KIND_STRING;
  } else {
    sp = VM_OperandToValue(&v, t1, sp);
  }
  return VM_PushValue(sp, v);
}

uint8_t* TAdd(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec*) {
  if (VM_WordT1(w) == VM_TYPE_DOUBLE) {
    double r = VM_PeekF64(sp), l = VM_PeekF64(sp + 8);
    return VM_PushF64(sp + 16, l + r);
  }
  int32_t r = VM_PeekI32(sp), l = VM_PeekI32(sp + 4);
  return VM_PushI32(sp + 8, l + r);
}

uint8_t* TSetLess(uint32_t, uint8_t* sp, const uint8_t*, CVMExec*) {
  int32_t r = VM_PeekI32(sp), l = VM_PeekI32(sp + 4);
  return VM_PushI32(sp + 8, l < r ? 1 : 0);
}

uint8_t* TDup(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec*) {
  int32_t bytes = 4 * ((int32_t)(w & 0xFF) + 1);
  std::memmove(sp - bytes, sp, (size_t)bytes);
  return sp - bytes;
}

uint8_t* TB(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec* e) {
  Jump(w, e);
  return sp;
}
uint8_t* TBT(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec* e) {
  if (VM_PeekI32(sp) != 0) Jump(w, e);
  return sp + 4;
}
uint8_t* TBF(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec* e) {
  if (VM_PeekI32(sp) == 0) Jump(w, e);
  return sp + 4;
}

// Drops the item without checking that it is there: the loop must notice.
uint8_t* TPopz(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec*) {
  switch (VM_WordT1(w)) {
    case VM_TYPE_STRING:
      return VM_PopString(sp, nullptr);
    case VM_TYPE_VAR:
      VM_ReleaseValueAt(sp);
      return sp + 16;
    default:
      return sp + VM_StackItemSize(VM_WordT1(w));
  }
}

// Records the break word; a step break runs the instruction it stands for.
uint8_t* TBreak(uint32_t w, uint8_t* sp, const uint8_t*, CVMExec* e) {
  s_breakWords.push_back(w);
  s_breakPositions.push_back(e->current);
  if (w != VM_STEP_BREAK_WORD) return sp;
  e->pc -= 4;
  int32_t pos = e->pc;
  uint32_t word = VM_ReadWord(e->code + pos);
  e->pc += VM_InstructionLength(word);
  return g_VMDispatch[VM_WordHandler(word)](word, sp, e->code + pos + 4, e);
}

uint8_t* TCall(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* e) {
  if (s_callHook) s_callHook(e);
  return sp;
}
uint8_t* TMul(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* e) {
  if (s_mulHook) s_mulHook(e);
  return sp;
}
uint8_t* TEnd(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* e) {
  e->pc = e->size;
  return sp;
}

void TestBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) {}

class VmExec : public vmtest::ErrorCapture {
 protected:
  void SetUp() override {
    ErrorCapture::SetUp();
    ownExit_ = g_VMDispatch[VMH_EXIT];
    settings_.Dispatch(VMH_PUSH, TPush).Dispatch(VMH_PUSHI, TPushI).Dispatch(VMH_CONV, TConv);
    settings_.Dispatch(VMH_ADD, TAdd).Dispatch(VMH_SET, TSetLess).Dispatch(VMH_DUP, TDup);
    settings_.Dispatch(VMH_B, TB).Dispatch(VMH_BT, TBT).Dispatch(VMH_BF, TBF).Dispatch(VMH_POPZ, TPopz);
    settings_.Dispatch(VMH_BREAK, TBreak).Dispatch(VMH_CALL, TCall).Dispatch(VMH_MUL, TMul);
    settings_.Dispatch(VMH_RET, TEnd).Dispatch(VMH_EXIT, TEnd);
    strings_.emplace(g_StringTable, 100);
    s_callHook = nullptr;
    s_mulHook = nullptr;
    s_breakWords.clear();
    s_breakPositions.clear();
    if (g_BuiltinFunctionCount == 0) Function_Add("vmexec_test_builtin", TestBuiltin, 0, 0);
  }
  void TearDown() override {
    s_callHook = nullptr;
    s_mulHook = nullptr;
    ErrorCapture::TearDown();
  }

  RValue Run(Program& p, int32_t start = 0, std::vector<RValue> args = {}) {
    RValue result = RValue_MakeReal(-12345.0);
    VM_ExecuteBuffer(p.buffer.get(), "t", start, nullptr, nullptr, &result, nullptr, (int32_t)args.size(),
                     args.empty() ? nullptr : args.data(), nullptr);
    return result;
  }
  // Exits prepared from now on run the interpreter's own routine, whose
  // record the plain loop runs inline.
  void UseOwnExit() { settings_.Dispatch(VMH_EXIT, ownExit_); }

  harness::VariableCounts counts_;
  harness::FakeDebugger debugger_;

 private:
  VMHandler ownExit_ = nullptr;  // the interpreter's own exit routine
  std::optional<harness::PackageStrings> strings_;
};

constexpr const char* kCountTo = R"(
        push.i 0
loop:   push.e 1
        add.i.i
        dup.i 0
        push.i %d
        set.i.i lt
        bt loop
        conv.i.v 1
)";

std::string CountTo(int n) {
  char text[256];
  std::snprintf(text, sizeof text, kCountTo, n);
  return text;
}

// ---- results and control flow ----

TEST_F(VmExec, CodeThatEndsWithoutRetLeavesItsTopValue) {
  Program p("push.d 2.5\nconv.d.v");
  RValue r = Run(p);
  EXPECT_EQ(r.Kind(), KIND_NUMBER);
  EXPECT_EQ(r.val, 2.5);

  Program nothing("push.i 1\npopz.i");
  RValue untouched = Run(nothing);
  EXPECT_EQ(untouched.val, -12345.0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(VmExec, StartOffsetSelectsWhereTheEntryBegins) {
  Program p(R"(
        push.d 1
        conv.d.v
        exit.i
second: push.d 2
        conv.d.v
)");
  EXPECT_EQ(Run(p).val, 1.0);
  EXPECT_EQ(Run(p, (int32_t)p.labels.at("second")).val, 2.0);
}

TEST_F(VmExec, BranchesKeepTheInstructionNumbersInStep) {
  Program p(CountTo(1000));
  RValue r = Run(p);
  EXPECT_EQ(r.val, 1000.0);
  EXPECT_TRUE(errors.empty());
}

// ---- the value stack ----

TEST_F(VmExec, LongRunsOfPushesGrowTheStack) {
  std::string text;
  const int n = 3000;  // 24000 bytes of doubles: more than the first block
  for (int i = 0; i < n; ++i) text += "push.d 1.0\n";
  for (int i = 1; i < n; ++i) text += "add.d.d\n";
  text += "conv.d.v\n";
  Program p(text);
  EXPECT_EQ(Run(p).val, (double)n);
  EXPECT_TRUE(errors.empty());
}

// Grows the stack far beyond its size and checks that every position moved.
uint8_t* TGrow(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* e) {
  uint8_t* oldTop = VM_StackTop(e);
  ptrdiff_t spFromTop = oldTop - sp;
  ptrdiff_t frameFromTop = oldTop - e->frame;
  ptrdiff_t argsFromTop = oldTop - reinterpret_cast<uint8_t*>(g_Arguments);
  int32_t oldSize = e->stackSize;
  uint8_t* moved = VM_GrowStack(sp, e, oldSize + 1000);
  EXPECT_GE(moved - e->stackBase, oldSize + 1000);
  EXPECT_EQ(e->stackSize % VM_STACK_GROWTH, 0);
  EXPECT_EQ(VM_StackTop(e) - moved, spFromTop);
  EXPECT_EQ(VM_StackTop(e) - e->frame, frameFromTop);
  EXPECT_EQ(VM_StackTop(e) - reinterpret_cast<uint8_t*>(g_Arguments), argsFromTop);
  EXPECT_EQ(g_Arguments[1].val, 20.0);
  EXPECT_EQ(VM_GrowStack(moved, e, 16), moved);  // enough room already: nothing moves
  return moved;
}

TEST_F(VmExec, GrowingTheStackMovesEveryPositionIntoIt) {
  settings_.Dispatch(VMH_MUL, TGrow);
  Program p("push.d 8.5\nmul.d.d\nconv.d.v");
  RValue r = Run(p, 0, {RValue_MakeReal(10), RValue_MakeReal(20)});
  EXPECT_EQ(r.val, 8.5);  // the item pushed before the move is still there
  EXPECT_TRUE(errors.empty());
}

TEST_F(VmExec, EndlessPushingEndsInTheRunTimeError) {
  Program p("top: push.d 1.0\nb top");
  RValue r = Run(p);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Stack overflow...\nt");
  EXPECT_EQ(r.val, -12345.0);
  EXPECT_EQ(g_CodeErrorPending, 1);
}

TEST_F(VmExec, PoppingPastTheFrameIsStopped) {
  // Three arguments lie above the frame; the pops must not reach them.
  Program p("popz.d\npopz.d\npush.d 1.0\nconv.d.v");
  std::vector<RValue> args = {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)};
  RValue r = Run(p, 0, args);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Stack underflow in t at 0");
  EXPECT_EQ(r.val, -12345.0);
}

TEST_F(VmExec, StringItemsLeftOnTheStackAreReleased) {
  int32_t before = VM_StringHandleLiveCount();
  Program p("push.s 3\npush.s 4\npush.s 5\npopz.s\nconv.s.v");
  RValue r = Run(p);
  ASSERT_EQ(r.Kind(), KIND_STRING);
  EXPECT_STREQ(r.str->text, "s4");
  RValue_Free(&r);
  EXPECT_EQ(VM_StringHandleLiveCount(), before);
}

TEST(VmStringHandles, HandlesNameTheirRecordUntilTaken) {
  RefString* s = RefString_Create("abc");
  uint32_t h = VM_StringHandleNew(s);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(VM_StringHandleGet(h), s);
  EXPECT_EQ(VM_StringHandleTake(h), s);
  EXPECT_EQ(VM_StringHandleGet(h), nullptr);  // freed
  EXPECT_EQ(VM_StringHandleTake(h), nullptr);
  EXPECT_EQ(VM_StringHandleGet(0), nullptr);
  EXPECT_EQ(VM_StringHandleGet(0xFFFFFFF0u), nullptr);  // never made
  EXPECT_EQ(VM_StringHandleNew(nullptr), 0u);
  s->Release();
}

TEST(VmItems, OperandToValueReadsEveryItemType) {
  uint8_t stack[32] = {0};
  RValue v;
  auto fresh = [&] {
    v.v64 = 0x1111111111111111ll;
    v.flags = 0xABCD;
    v.kind = 0x77;
  };

  fresh();
  VM_PokeF64(stack, 1.5);
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_DOUBLE, stack), stack + 8);
  EXPECT_EQ(v.kind, KIND_NUMBER);
  EXPECT_EQ(v.val, 1.5);
  EXPECT_EQ(v.flags, 0xABCDu);  // only the kind and the payload are written

  fresh();
  float f = 0.25f;
  std::memcpy(stack, &f, 4);
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_FLOAT, stack), stack + 4);
  EXPECT_EQ(v.val, 0.25);

  fresh();
  VM_PokeI32(stack, -7);
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_INT, stack), stack + 4);
  EXPECT_EQ(v.val, -7.0);

  fresh();
  VM_PokeI64(stack, (1ll << 53) + 1);  // rounds to the nearest double
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_LONG, stack), stack + 8);
  EXPECT_EQ(v.val, 9007199254740992.0);

  fresh();
  VM_PokeI32(stack, 1);
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_BOOL, stack), stack + 4);
  EXPECT_EQ(v.kind, KIND_BOOL);
  EXPECT_EQ(v.val, 1.0);

  fresh();
  RValue stored = RValue_MakeInt32(9);
  stored.flags = 3;
  VM_PokeValue(stack + 1, stored);  // items are only 4-byte aligned; any position works
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_VAR, stack + 1), stack + 17);
  EXPECT_EQ(v.kind, KIND_INT32);
  EXPECT_EQ(v.flags, 3u);

  fresh();
  RefString* s = RefString_Create("x");
  uint8_t* item = VM_PushString(stack + 32, s);
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_STRING, item), stack + 32);
  EXPECT_EQ(v.kind, KIND_STRING);
  EXPECT_EQ(v.str, s);
  EXPECT_EQ(s->count, 1);  // no change of count
  VM_PopString(item, nullptr);

  fresh();
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_UNDEFINED, stack), stack);
  EXPECT_EQ(v.kind, KIND_UNDEFINED);
  EXPECT_EQ(v.v64, 0);

  fresh();
  EXPECT_EQ(VM_OperandToValue(&v, VM_TYPE_IMMEDIATE, stack), stack);
  EXPECT_EQ(v.kind, 0x77u);
  EXPECT_EQ(v.v64, 0x1111111111111111ll);
}

// ---- errors ----

TEST_F(VmExec, AnErrorEndsTheExecution) {
  int after = 0;
  s_mulHook = [](CVMExec* e) { VM_Error(e, "boom %d", 7); };
  s_callHook = [&](CVMExec*) { ++after; };
  Program p("push.d 1\nmul.d.d\ncall.v 0\npush.d 3\nconv.d.v");
  RValue r = Run(p);
  EXPECT_EQ(errors, std::vector<std::string>{"boom 7"});
  EXPECT_EQ(after, 0);
  EXPECT_EQ(r.val, -12345.0);
  EXPECT_EQ(g_CodeErrorPending, 1);
}

TEST_F(VmExec, WhileTheDebuggerEvaluatesAnErrorOnlyStopsTheCode) {
  settings_.DebuggerEvaluating(true);
  int after = 0;
  s_mulHook = [](CVMExec* e) { VM_Error(e, "boom"); };
  s_callHook = [&](CVMExec*) { ++after; };
  Program p("mul.d.d\ncall.v 0");
  Run(p);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(after, 0);
  EXPECT_EQ(g_CodeErrorPending, 1);
}

// ---- arguments, locals and nesting ----

TEST_F(VmExec, ArgumentsAreVisibleInsideAndRestoredAfter) {
  RValue outer[1] = {RValue_MakeReal(77)};
  harness::Arguments args(outer, 1);
  int32_t seenCount = -1;
  double seenSecond = 0;
  s_callHook = [&](CVMExec*) {
    seenCount = g_ArgumentCount;
    seenSecond = g_Arguments[1].val;
  };
  Program p("call.v 0");
  Run(p, 0, {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)});
  EXPECT_EQ(seenCount, 3);
  EXPECT_EQ(seenSecond, 2.0);
  EXPECT_EQ(g_ArgumentCount, 1);
  EXPECT_EQ(g_Arguments, outer);
}

TEST_F(VmExec, LocalsAreSizedForTheCodeAndFreedUnlessSupplied) {
  counts_.Locals(3);
  int32_t slots = -1;
  int32_t capture = -1;
  KvObjectBase* seen = nullptr;
  s_callHook = [&](CVMExec* e) {
    slots = e->locals ? e->locals->slotCount : -1;
    capture = e->captureCount;
    seen = e->locals;
  };
  // The push.l after the end never runs but names slot 9.
  Program p("call.v 0\nexit.i\npush.l.v #100009");
  Run(p);
  EXPECT_EQ(slots, 10);
  EXPECT_EQ(capture, 0);

  KvObjectBase* mine = VM_NewLocals(4);
  RValue result = RValue_MakeUndefined();
  VM_ExecuteBuffer(p.buffer.get(), "t", 0, nullptr, nullptr, &result, mine, 0, nullptr, nullptr);
  EXPECT_EQ(seen, mine);
  EXPECT_EQ(capture, 1);
  EXPECT_EQ(mine->slotCount, 4);  // still alive: the caller owns it
  KvObjectBase_Free(mine);
}

TEST_F(VmExec, CodeThatNamesNoLocalGetsItsLocalsObjectOnFirstUse) {
  counts_.Locals(3);
  bool marker = false;
  for (bool gc : {false, true}) {
    SCOPED_TRACE(gc ? "collector on" : "collector off");
    settings_.Collector(gc);
    KvObjectBase* atEntry = reinterpret_cast<KvObjectBase*>(&marker);
    KvObjectBase* made = nullptr;
    bool same = false;
    RValue slot0 = RValue_MakeReal(1.0);
    s_callHook = [&](CVMExec* e) {
      atEntry = e->locals;
      made = VM_Locals(e);
      same = VM_Locals(e) == made;
      slot0 = *made->GetSlotRef(0);
    };
    Program p("call.v 0");
    Run(p);
    EXPECT_EQ(atEntry, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(same);  // made once, then kept for the rest of the code
    // The same object entry would have made: every local of the package, and
    // with the collector on slot 0 names the (absent) Arguments object.
    if (gc) {
      EXPECT_EQ(slot0.Kind(), KIND_OBJECT);
      EXPECT_EQ(slot0.obj, nullptr);
    } else {
      EXPECT_EQ(slot0.Kind(), KIND_UNSET);
    }

    // A locals object made late and then captured outlives the code (the
    // sanitizer build reports a use after free otherwise).
    s_callHook = [&](CVMExec* e) {
      made = VM_Locals(e);
      e->captureCount += 1;
    };
    Run(p);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->slotCount, 3);
    KvObjectBase_Free(made);
  }
}

TEST_F(VmExec, WithTheObjectModelSlotZeroHoldsTheArgumentsObject) {
  settings_.Collector(true);
  KvObjectBase* argsObject = KvObjectBase_Alloc(0, KIND_UNSET, false);
  RValue slot0 = RValue_MakeUndefined();
  s_callHook = [&](CVMExec* e) { slot0 = *e->locals->GetSlotRef(0); };
  counts_.Locals(2);
  Program p("call.v 0");
  VM_ExecuteBuffer(p.buffer.get(), "t", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, argsObject);
  EXPECT_EQ(slot0.Kind(), KIND_OBJECT);
  EXPECT_EQ(slot0.flags, 5u);
  EXPECT_EQ(slot0.obj, argsObject);
  KvObjectBase_Free(argsObject);
}

TEST_F(VmExec, NestedExecutionsAreLinkedWhileTheyRun) {
  Program inner("call.v 0");
  Program outer("call.v 0");
  CVMExec* outerExec = nullptr;
  CVMExec* innerCaller = nullptr;
  CVMExec* outerChild = nullptr;
  s_callHook = [&](CVMExec* e) {
    if (outerExec == nullptr) {
      outerExec = e;
      VM_ExecuteBuffer(inner.buffer.get(), "inner", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
      EXPECT_EQ(e->child, nullptr);
      EXPECT_EQ(g_CurrentVMExec, e);
    } else {
      innerCaller = e->caller;
      outerChild = outerExec->child;
      EXPECT_EQ(e->nesting, outerExec->nesting + 1);
    }
  };
  VM_ExecuteBuffer(outer.buffer.get(), "outer", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(innerCaller, outerExec);
  EXPECT_NE(outerChild, nullptr);
  EXPECT_EQ(g_CurrentVMExec, nullptr);
}

// One value stack per nesting level, kept between executions: successive
// runs at a level use the same block, neither allocated nor cleared again
// (a mark left far below the items stays), a nested run its own.
TEST_F(VmExec, ExecutionsReuseTheStackOfTheirLevel) {
  Program p("call.v 0");
  std::vector<std::pair<int32_t, uint8_t*>> seen;  // nesting, block
  std::vector<uint8_t> marks;
  bool nested = false;
  s_callHook = [&](CVMExec* e) {
    seen.push_back({e->nesting, e->stackBase});
    marks.push_back(e->stackBase[0]);
    e->stackBase[0] = (uint8_t)(0xA0 + e->nesting);
    if (nested) return;
    nested = true;
    for (int i = 0; i < 2; ++i) {
      VM_ExecuteBuffer(p.buffer.get(), "inner", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    nested = false;
  };
  for (int i = 0; i < 2; ++i) {
    VM_ExecuteBuffer(p.buffer.get(), "outer", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  }
  ASSERT_EQ(seen.size(), 6u);  // outer, inner, inner, outer, inner, inner
  for (size_t i = 0; i < seen.size(); ++i) {
    const size_t firstOfLevel = i % 3 == 0 ? 0 : 1;
    EXPECT_EQ(seen[i].first, seen[firstOfLevel].first) << i;
    EXPECT_EQ(seen[i].second, seen[firstOfLevel].second) << i;
  }
  EXPECT_EQ(seen[1].first, seen[0].first + 1);
  EXPECT_NE(seen[1].second, seen[0].second);
  EXPECT_TRUE(MemoryManager_IsAllocated(seen[0].second));  // kept after its run ended
  // From the second run at a level on, the mark of the previous run is there.
  const uint8_t outer = (uint8_t)(0xA0 + seen[0].first), inner = (uint8_t)(outer + 1);
  EXPECT_EQ(std::vector<uint8_t>(marks.begin() + 2, marks.end()), (std::vector<uint8_t>{inner, outer, inner, inner}));
}

// Grows the stack past the size a level keeps between executions.
uint8_t* TGrowPastKept(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* e) {
  return VM_GrowStack(sp, e, 2 * 1024 * 1024);
}

// A block grown that big goes back to the memory manager when its execution
// ends; the next execution at the level starts on a block of the first size.
TEST_F(VmExec, AStackGrownPastTheKeptSizeIsNotKept) {
  settings_.Dispatch(VMH_MUL, TGrowPastKept);
  std::vector<std::pair<uint8_t*, int32_t>> seen;  // block, size
  s_callHook = [&](CVMExec* e) { seen.push_back({e->stackBase, e->stackSize}); };
  Program grows("call.v 0\npush.d 8.5\nmul.d.d\ncall.v 0\nconv.d.v");
  Program plain("call.v 0");
  EXPECT_EQ(Run(grows).val, 8.5);
  Run(plain);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GT(seen[1].second, 1024 * 1024);
  EXPECT_FALSE(MemoryManager_IsAllocated(seen[1].first));
  EXPECT_EQ(seen[2].second, VM_STACK_INITIAL);
  EXPECT_TRUE(errors.empty());
}

#ifndef NDEBUG
// Debug builds check at the end of every execution that nothing wrote above
// the stack top.
TEST_F(VmExec, AWriteAboveTheStackTopStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Program p("call.v 0");
  s_callHook = [](CVMExec* e) { VM_StackTop(e)[VM_STACK_GUARD / 2] = 1; };
  EXPECT_DEATH(Run(p), "GuardIsClear");
}
#endif

TEST_F(VmExec, RunawayNativeRecursionEndsInTheRunTimeError) {
  Program p("call.v 0\npush.d 1\nconv.d.v");
  int depth = 0;
  int deepest = 0;
  std::function<void(CVMExec*)> recurse = [&](CVMExec*) {
    ++depth;
    deepest = std::max(deepest, depth);
    if (depth < 100000) {
      VM_ExecuteBuffer(p.buffer.get(), "deep", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    --depth;
  };
  s_callHook = recurse;
  RValue r = Run(p);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "Stack overflow...\ndeep");
  EXPECT_LE(deepest, VM_MAX_EXEC_NESTING);
  EXPECT_EQ(r.val, -12345.0);  // every execution of the chain was ended
  EXPECT_EQ(g_CurrentVMExec, nullptr);
}

// ---- the machine stack's margin ----

#if defined(RUNNER_SANITIZE)
constexpr uintptr_t kExpectedMargin = 1024 * 1024;
#else
constexpr uintptr_t kExpectedMargin = 256 * 1024;
#endif
constexpr size_t kProbeFrame = 16 * 1024;  // stack each level of the probe takes

// The lowest address of this thread's stack as the thread library reports it.
uintptr_t ThreadStackLow() {
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  return (uintptr_t)addr;
}

// Goes down the stack a frame of kProbeFrame at a time, asking the check at
// every level, until it first answers that the stack is low (or the frame
// reaches `floor`, past where it should have); answers the frame where it did.
[[gnu::noinline]] uintptr_t DescendUntilLow(uintptr_t floor) {
  volatile char room[kProbeFrame];
  room[0] = 1;
  const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
  uintptr_t found = here;
  if (!VM_MachineStackLow() && here > floor + kProbeFrame * 2) found = DescendUntilLow(floor);
  room[kProbeFrame - 1] = room[0];  // keeps the frame (and the call) where it is
  return found;
}

// Where the check first refuses, against the margin above the stack's lowest
// address, on the thread the check is asked on.
void ExpectCheckStopsAtTheMargin(const char* thread) {
  SCOPED_TRACE(thread);
  const uintptr_t low = ThreadStackLow();
  ASSERT_NE(low, 0u);
  const uintptr_t stop = DescendUntilLow(low + kExpectedMargin / 2);
  EXPECT_LE(stop, low + kExpectedMargin + kProbeFrame * 2);
  EXPECT_GE(stop + kProbeFrame * 2, low + kExpectedMargin);
  // Frames well above the margin are never refused.
  EXPECT_FALSE(VM_MachineStackLow());
}

// The machine-stack check refuses nested executions at the margin above the
// lowest address of the stack: on the main thread (whose stack the check
// knows without asking until a frame comes near its end) and on a thread
// made with a stack of its own size.
TEST(VmMachineStack, RefusesAtTheMarginAboveTheStackEnd) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 64u * 1024 * 1024)
    GTEST_SKIP() << "the main thread's stack has no small limit to reach";
  ASSERT_EQ(getpid(), (pid_t)syscall(SYS_gettid)) << "tests run on the main thread";
  ExpectCheckStopsAtTheMargin("main thread");
  // Twice: the first descent may have asked the exact bounds, the second uses them.
  ExpectCheckStopsAtTheMargin("main thread again");

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 4 * kExpectedMargin + 1024 * 1024);
  pthread_t made;
  ASSERT_EQ(pthread_create(
                &made, &attr,
                [](void*) -> void* {
                  ExpectCheckStopsAtTheMargin("made thread");
                  return nullptr;
                },
                nullptr),
            0);
  pthread_join(made, nullptr);
  pthread_attr_destroy(&attr);
}

// ---- repeated runs ----

// A code entry over a test program (the program owns the block).
struct TestEntry {
  CCode code{-1, 0};
  TestEntry(Program& p, const char* name) {
    code.kind = CodeKind::Ordinary;
    code.code = p.buffer.get();
    code.name = name;
  }
  ~TestEntry() { code.code = nullptr; }
};

// What code sees of its execution at a call.v, and what a run leaves.
struct RunView {
  KvObjectBase* self = nullptr;
  KvObjectBase* other = nullptr;
  int32_t nesting = -1, depth = -1, argCount = -1, frameBelowTop = -1;
  bool current = false, callerLinked = false;
  const char* name = nullptr;
  double result = 0;
  std::vector<std::string> errors;
  uint8_t errorPending = 0;
  bool operator==(const RunView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RunView& v) {
  os << "{nesting " << v.nesting << " depth " << v.depth << " args " << v.argCount << " frame " << v.frameBelowTop
     << " current " << v.current << " linked " << v.callerLinked << " name " << (v.name ? v.name : "-")
     << " result " << v.result << " errors";
  for (const std::string& e : v.errors) os << " [" << e << "]";
  return os << " pending " << (int)v.errorPending << "}";
}

// Each run of a repeated run must look, from inside and after it, exactly as
// a separate execution of the entry: runs of one entry after another with
// other selves, an error in one run, another entry between, a nested
// execution and a run of the same object started from inside a run.
TEST_F(VmExec, RepeatedRunsMatchSeparateExecutions) {
  UseOwnExit();  // an entry of only an exit is known to end at once
  Program value("push.d 2.5\nconv.d.v");
  Program calls("call.v 0\npush.d 1\nmul.d.d\ncall.v 0\npush.d 3\nconv.d.v");
  Program nested("call.v 0");
  Program onlyExit("exit.i");
  TestEntry valueEntry(value, "value"), callsEntry(calls, "calls"), nestedEntry(nested, "nested");
  TestEntry exitEntry(onlyExit, "only_exit");
  KvObjectBase a(0, KIND_UNSET), b(0, KIND_UNSET);
  struct Step {
    CCode* entry;
    KvObjectBase* self;
    bool fail;        // the mul reports an error
    int innerRuns;    // runs of the same entry started from inside (through the same object)
    bool fromOuter;   // run from inside another execution
  };
  const Step steps[] = {
      {&callsEntry.code, &a, false, 0, false}, {&callsEntry.code, &b, false, 0, false},
      {&callsEntry.code, &a, true, 0, false},  {&callsEntry.code, &b, false, 0, false},
      {&valueEntry.code, &a, false, 0, false}, {&callsEntry.code, &a, false, 1, false},
      {&callsEntry.code, &b, false, 0, true},  {&callsEntry.code, &a, false, 0, true},
      {&callsEntry.code, &a, false, 0, false}, {&nestedEntry.code, &b, false, 0, false},
      {&callsEntry.code, &b, false, 0, false}, {&valueEntry.code, &b, false, 0, false},
      {&exitEntry.code, &a, false, 0, false},  {&exitEntry.code, &b, false, 0, false},
      {&exitEntry.code, &a, false, 0, true},   {&exitEntry.code, &b, false, 0, false},
      {&callsEntry.code, &a, true, 0, false},  {&exitEntry.code, &b, false, 0, false},
      {&valueEntry.code, &a, false, 0, false},
  };
  Program outer("call.v 0");

  auto runAll = [&](bool repeated) {
    std::vector<RunView> views;
    VMRepeatedRun run;
    bool fail = false;
    int innerRuns = 0;
    std::function<void()> fromOuter;
    s_mulHook = [&](CVMExec* e) {
      if (fail) VM_Error(e, "boom in %s", e->name);
    };
    s_callHook = [&](CVMExec* e) {
      RunView v;
      v.self = e->self;
      v.other = e->other;
      v.nesting = e->nesting;
      v.depth = e->depth;
      v.argCount = g_ArgumentCount;
      v.frameBelowTop = (int32_t)(VM_StackTop(e) - e->frame);
      v.current = g_CurrentVMExec == e;
      v.callerLinked = e->caller == nullptr || e->caller->child == e;
      v.name = e->name;
      views.push_back(v);
      if (e->buffer == outer.buffer.get()) {
        fromOuter();
        return;
      }
      if (e->buffer == nested.buffer.get()) {
        VM_ExecuteBuffer(value.buffer.get(), "inner", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
      }
      if (innerRuns > 0 && e->nesting == 0) {
        --innerRuns;
        RValue inner = RValue_MakeReal(-1);
        if (repeated) {
          run.Run(e->self, e->other, e->entry, &inner);
        } else {
          VM_EnterCode(e->self, e->other, e->entry, &inner);
        }
      }
    };
    for (const Step& step : steps) {
      fail = step.fail;
      innerRuns = step.innerRuns;
      errors.clear();
      harness::ClearErrors();
      RValue result = RValue_MakeReal(-12345.0);
      auto runStep = [&] {
        KvObjectBase* other = step.self == &a ? &b : &a;
        if (repeated) {
          run.Run(step.self, other, step.entry, &result);
        } else {
          VM_EnterCode(step.self, other, step.entry, &result);
        }
      };
      if (step.fromOuter) {
        fromOuter = runStep;
        VM_ExecuteBuffer(outer.buffer.get(), "outer", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
      } else {
        runStep();
      }
      RunView after;
      after.result = result.val;
      after.errors = errors;
      after.errorPending = g_CodeErrorPending;
      after.current = g_CurrentVMExec == nullptr;
      views.push_back(after);
    }
    return views;
  };
  const std::vector<RunView> separate = runAll(false);
  const std::vector<RunView> repeated = runAll(true);
  EXPECT_EQ(repeated, separate);
  // The separate runs are right themselves: 3 after a clean run, nothing
  // after the error, 2.5 from the value entry.
  std::vector<double> results;
  for (const RunView& v : separate)
    if (v.nesting < 0) results.push_back(v.result);
  EXPECT_EQ(results, (std::vector<double>{3, 3, -12345.0, 3, 2.5, 3, 3, 3, 3, -12345.0, 3, 2.5, -12345.0, -12345.0,
                                          -12345.0, -12345.0, -12345.0, -12345.0, 2.5}));
}

// The value stack of a repeated run is taken once and given back when the
// run object goes: every run of it uses the same block, a nested execution
// its own level's, and after the end the level's next execution gets the
// block back. A block grown past the size a level keeps serves the
// following runs and then goes back to the memory manager.
TEST_F(VmExec, ARepeatedRunKeepsItsStackUntilItEnds) {
  Program p("call.v 0");
  TestEntry entry(p, "p");
  std::vector<uint8_t*> blocks;
  s_callHook = [&](CVMExec* e) { blocks.push_back(e->stackBase); };
  {
    VMRepeatedRun run;
    for (int i = 0; i < 4; ++i) run.Run(nullptr, nullptr, &entry.code, nullptr);
  }
  VM_EnterCode(nullptr, nullptr, &entry.code, nullptr);
  ASSERT_EQ(blocks.size(), 5u);
  // The first run prepares the block (through the general entry); from the
  // second on, the kept block; then the level's block again.
  EXPECT_EQ(std::vector<uint8_t*>(blocks.begin() + 1, blocks.end()), std::vector<uint8_t*>(4, blocks[1]));

  settings_.Dispatch(VMH_MUL, TGrowPastKept);
  Program grows("call.v 0\npush.d 8.5\nmul.d.d\ncall.v 0\nconv.d.v");
  TestEntry growsEntry(grows, "grows");
  std::vector<std::pair<uint8_t*, int32_t>> seen;  // block, size
  s_callHook = [&](CVMExec* e) { seen.push_back({e->stackBase, e->stackSize}); };
  {
    VMRepeatedRun run;
    for (int i = 0; i < 3; ++i) {
      RValue result = RValue_MakeReal(0);
      run.Run(nullptr, nullptr, &growsEntry.code, &result);
      EXPECT_EQ(result.val, 8.5);
    }
  }
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[3].first, seen[5].first);  // the grown block serves the next run
  EXPECT_GT(seen[5].second, 1024 * 1024);
  EXPECT_FALSE(MemoryManager_IsAllocated(seen[5].first));
  EXPECT_TRUE(errors.empty());
}

// Under the debugger every run takes the debugger loop, so that a break
// request stops each of them.
TEST_F(VmExec, UnderTheDebuggerEveryRepeatedRunTakesTheDebuggerLoop) {
  Program p("push.d 4\nconv.d.v");
  TestEntry entry(p, "p");
  VMRepeatedRun run;
  RValue result = RValue_MakeReal(0);
  run.Run(nullptr, nullptr, &entry.code, &result);  // prepared and kept
  settings_.DebugServer(this);
  for (int i = 0; i < 2; ++i) {
    debugger_.BreakPending(true);
    result = RValue_MakeReal(0);
    run.Run(nullptr, nullptr, &entry.code, &result);
    EXPECT_EQ(result.val, 4.0);
  }
  EXPECT_EQ(s_breakWords, std::vector<uint32_t>(2, VM_STEP_BREAK_WORD));
}

// An entry whose code is only an exit (the interpreter's own routine) is
// known to end at once after its first kept run; what would see its runs
// still does: tracing names each, the debugger stops each, and code put in
// the entry's place, or a run from another calling execution, runs.
TEST_F(VmExec, RepeatedRunsOfAnEntryThatOnlyExitsAreSeenWhereARunIsSeen) {
  UseOwnExit();
  Program onlyExit("exit.i");
  Program calls("call.v 0\npush.d 3\nconv.d.v");
  Program outer("call.v 0");
  TestEntry entry(onlyExit, "only_exit");
  ASSERT_TRUE(onlyExit.buffer->Prepare());
  ASSERT_EQ(onlyExit.buffer->decoded[0].kind, VMF_EXIT);
  VMRepeatedRun run;
  auto runTwice = [&] {
    for (int i = 0; i < 2; ++i) {
      RValue result = RValue_MakeReal(7);
      run.Run(nullptr, nullptr, &entry.code, &result);
      EXPECT_EQ(result.val, 7.0);  // no value left: the result is untouched
      EXPECT_EQ(g_CurrentVMExec, nullptr);
    }
  };
  auto traced = [&] { return capture_.ReportCount("script = only_exit"); };
  runTwice();  // kept from the first run on
  EXPECT_EQ(traced(), 0u);
  settings_.TraceScriptCalls(true);
  runTwice();
  settings_.TraceScriptCalls(false);
  EXPECT_EQ(traced(), 2u);

  settings_.DebugServer(this);
  for (int i = 0; i < 2; ++i) {
    debugger_.BreakPending(true);
    run.Run(nullptr, nullptr, &entry.code, nullptr);
  }
  settings_.DebugServer(nullptr);
  EXPECT_EQ(s_breakWords, std::vector<uint32_t>(2, VM_STEP_BREAK_WORD));

  // Started from inside another execution: a run of its own, nested there.
  std::vector<int32_t> nestings;
  s_callHook = [&](CVMExec* e) {
    nestings.push_back(e->nesting);
    if (e->buffer == outer.buffer.get()) run.Run(nullptr, nullptr, &entry.code, nullptr);
  };
  runTwice();
  VM_ExecuteBuffer(outer.buffer.get(), "outer", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(nestings, std::vector<int32_t>{0});

  // Other code in the entry's place runs.
  entry.code.code = calls.buffer.get();
  RValue result = RValue_MakeReal(0);
  run.Run(nullptr, nullptr, &entry.code, &result);
  EXPECT_EQ(result.val, 3.0);
  EXPECT_EQ(nestings, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(errors.empty());
}

#ifndef NDEBUG
TEST_F(VmExec, AWriteAboveTheStackTopInARepeatedRunStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Program p("call.v 0");
  TestEntry entry(p, "p");
  int runs = 0;
  s_callHook = [&](CVMExec* e) {
    if (++runs == 2) VM_StackTop(e)[VM_STACK_GUARD / 2] = 1;
  };
  VMRepeatedRun run;
  EXPECT_DEATH(
      {
        run.Run(nullptr, nullptr, &entry.code, nullptr);
        run.Run(nullptr, nullptr, &entry.code, nullptr);
      },
      "GuardIsClear");
}
#endif

// ---- exceptions ----

TEST_F(VmExec, AThrownExceptionResumesAtTheHandlerWithTheValueOnTop) {
  Program p(R"(
        push.d 5.0
        push.d 6.0
        mul.d.d
        push.d 99
        conv.d.v
        exit.i
catch:  exit.i
)");
  int32_t handler = (int32_t)p.labels.at("catch");
  s_mulHook = [&](CVMExec* e) {
    harness::StartUnwinding(e, RValue_MakeReal(42));
    e->pc = handler;
  };
  RValue r = Run(p);
  EXPECT_EQ(r.val, 42.0);
  EXPECT_FALSE(g_JSUnwinding);
  EXPECT_TRUE(errors.empty());
}

TEST_F(VmExec, AnExceptionHeldByAnOuterExecutionLeavesTheInnerLoop) {
  Program inner("mul.d.d\ncall.v 0");
  Program outer(R"(
        call.v 0
        push.d 1
        conv.d.v
        exit.i
catch:  exit.i
)");
  int32_t handler = (int32_t)outer.labels.at("catch");
  CVMExec* outerExec = nullptr;
  int innerCalls = 0;
  s_callHook = [&](CVMExec* e) {
    if (outerExec) {
      ++innerCalls;  // the inner call after the throw must not run
      return;
    }
    outerExec = e;
    VM_ExecuteBuffer(inner.buffer.get(), "inner", 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  };
  s_mulHook = [&](CVMExec*) {
    harness::StartUnwinding(outerExec, RValue_MakeReal(7));
    outerExec->pc = handler;
  };
  RValue r = Run(outer);
  EXPECT_EQ(r.val, 7.0);
  EXPECT_EQ(innerCalls, 0);
  EXPECT_FALSE(g_JSUnwinding);
}

// ---- the debugger loop ----

TEST_F(VmExec, TheDebuggerLoopRunsTheSameCodeAndPollsTheDebugger) {
  settings_.DebugServer(this);
  int ticks = 0;
  static int* s_ticks;
  s_ticks = &ticks;
  debugger_.TickHook([] { ++*s_ticks; }).InstructionCount(0).LastTick(Timing_Time() - 10000000);
  // 1 + 6 per iteration + 1 instructions: 90002 for 15000 iterations.
  Program p(CountTo(15000));
  EXPECT_EQ(Run(p).val, 15000.0);
  EXPECT_EQ(ticks, 90002 / 20001);

  // A recent tick: no poll.
  ticks = 0;
  debugger_.InstructionCount(0).LastTick(Timing_Time() + 10000000);
  EXPECT_EQ(Run(p).val, 15000.0);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(VmExec, ABreakRequestRunsTheStepBreakInPlaceOfTheNextWord) {
  settings_.DebugServer(this);
  debugger_.BreakPending(true);
  Program p("push.d 4\nconv.d.v");
  EXPECT_EQ(Run(p).val, 4.0);
  ASSERT_EQ(s_breakWords.size(), 1u);
  EXPECT_EQ(s_breakWords[0], VM_STEP_BREAK_WORD);
  EXPECT_EQ(s_breakPositions[0], 0);
  EXPECT_EQ(g_StepBreakPending, 0);
  EXPECT_EQ(p.bytes, Program("push.d 4\nconv.d.v").bytes);  // the code is not written
}

TEST_F(VmExec, AStepStopsOnTheFirstInstructionOfAnotherLine) {
  // Lines: positions 0-7 line 1, 8-15 line 2, from 16 line 3.
  const char* source = "one\ntwo\nthree";
  const int32_t table[] = {0, 0, 8, 4, 16, 8};
  Program p("push.i 1\npush.i 2\npopz.i\npopz.i\npush.d 5\nconv.d.v");
  CCode* code = new CCode(-1, 0);
  code->code = p.buffer.release();
  code->lines = new VMBuffer();
  code->lines->code = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(table));
  code->lines->size = sizeof table;
  code->sourceCopy = source;
  code->name = "stepper";

  settings_.DebugServer(this);
  debugger_.Step(0, code->code, 1, 0);
  RValue result = RValue_MakeUndefined();
  VM_Execute(code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
  EXPECT_EQ(result.val, 5.0);
  ASSERT_EQ(s_breakPositions.size(), 1u);
  EXPECT_EQ(s_breakPositions[0], 8);  // the first word of line 2
  EXPECT_EQ(g_StepMode, -1);
  code->lines->code = nullptr;
  delete code;
}

// ---- preparation ----

TEST_F(VmExec, AnEmptyBlockPreparesOneNullHandlerAndOnePosition) {
  VMBuffer b;
  b.size = 0;
  ASSERT_TRUE(b.Prepare());
  EXPECT_EQ(b.handlers[0], nullptr);
  EXPECT_EQ(b.pcToIndex[0], 0);
}

TEST_F(VmExec, PositionsMapToInstructionNumbers) {
  Program p("push.d 1\npush.i 2\npush.e 3\nexit.i");  // 0 (12), 12 (8), 20, 24
  ASSERT_TRUE(p.buffer->Prepare());
  const int32_t expected[] = {0, 0, 0, 1, 0, 2, 3, 0};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.buffer->pcToIndex[i], expected[i]);
  }
  EXPECT_EQ(p.buffer->handlers[0], TPush);
  EXPECT_EQ(p.buffer->handlers[3], TEnd);
  EXPECT_EQ(p.buffer->handlers[4], nullptr);
  VMHandler* first = p.buffer->handlers;
  int32_t* firstIndex = p.buffer->pcToIndex;
  ASSERT_TRUE(p.buffer->Prepare());  // a second call keeps the tables
  EXPECT_EQ(p.buffer->handlers, first);
  EXPECT_EQ(p.buffer->pcToIndex, firstIndex);
}

TEST_F(VmExec, PreparationPicksTheSpecialisedRoutines) {
  struct Case {
    const char* text;
    VMHandler routine;
  };
  const Case cases[] = {
      {"pop.v.v local.#100000", DoPopVV},
      {"pop.v.v builtin.#100000", g_VMDispatch[VMH_POP]},
      {"popv.v.v local", g_VMDispatch[VMH_POP]},  // no operand flag
      {"pop.v.i local.#100000", g_VMDispatch[VMH_POP]},
      {"conv.i.v", DoConvIV},
      {"conv.i.v 1", TConv},
      {"conv.d.v", TConv},
      {"call.i #0, 0", DoCallBuiltin},
      {"call.i #100001, 2", DoCallScript},
      {"call.i #499998, 0", DoCallScript},
      {"call.i #499999, 1", TCall},  // script_execute
      {"call.i #500000, 0", TCall},
      {"call.i #500001, 0", TCall},  // extension function
      {"call.v 0", TCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Program p(c.text);
    ASSERT_TRUE(p.buffer->Prepare()) << p.buffer->checkError;
    EXPECT_EQ(p.buffer->handlers[0], c.routine);
  }
}

TEST_F(VmExec, DamagedBlocksAreRefusedBeforeTheyRun) {
  counts_.Locals(0);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* fragment;
  };
  const Case cases[] = {
      {Words({0xC0000000, 0}), "operand runs past the end"},                 // push.d cut short
      {{0x00, 0x00, 0x02, 0x84, 0x01, 0x00}, "instruction runs past the end"},  // two stray bytes
      {Words({0xC0060000, 100}), "string index outside the string table"},  // g_StringCount is 100
      {Words({0xB6000002, 0xC0020000, 1}), "branch target is not an instruction"},  // into an operand
      {Words({0xB6000005}), "branch target is not an instruction"},            // past the end
      {Words({0xB87FFFFF}), "branch target is not an instruction"},            // before the start
      {Words({0xBA000004, 0x9D000000}), "branch target is not an instruction"},  // pushenv
      {Words({0xC105FFF9, 0xA0000005}), "local variable id out of range"},   // push.l below 100000
      {Words({0xC105FFF9, 0xA0000000 | (100000 + 70000)}), "local variable id out of range"},
      {Words({0xC005FFF9, 0xA0000000 | 99}), "local variable id out of range"},  // push.v local.#99
      {Words({0xC10FFFF9}), "variable push without its reference"},          // push.l without operand
      {Words({0x80000000}), "push without its operand"},                    // push.d without the flag
      {Words({0x99020000}), "call without its function id"},
      {Words({0xD9020000, 0x0000FFFF}), "call of an unknown function"},
      {Words({0xD9020000, 0x80000000}), "call of an unknown function"},
  };
  int ran = 0;
  s_callHook = [&](CVMExec*) { ++ran; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    Program p(c.bytes);
    EXPECT_FALSE(p.buffer->Prepare());
    EXPECT_NE(std::string(p.buffer->checkError).find(c.fragment), std::string::npos) << p.buffer->checkError;
    EXPECT_EQ(p.buffer->handlers, nullptr);
    EXPECT_FALSE(p.buffer->Prepare());  // stays refused
    errors.clear();
    Run(p);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Damaged bytecode in t: ", 0), 0u) << errors[0];
  }
  EXPECT_EQ(ran, 0);
}

TEST_F(VmExec, AStartPositionInsideAnInstructionIsRefused) {
  Program p("push.d 1\nconv.d.v");
  Run(p, 4);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Damaged bytecode in t: start position 4 is not an instruction");
}

// Code entries (events, code run as it stands) take a shorter way in once
// their block is prepared. Each case runs twice: the first run prepares the
// block, the second finds it prepared; another start than 0 and a damaged
// block are checked (and refused) on every run.
TEST_F(VmExec, CodeEntriesRunAlikeBeforeAndAfterTheirBlockIsPrepared) {
  Program second("push.d 1\nconv.d.v\nexit.i\nsecond: push.d 2\nconv.d.v");
  struct Case {
    Program program;
    int32_t start;
    double expect;  // -12345: no result
    const char* error;
  };
  Case cases[] = {
      {Program("push.d 2.5\nconv.d.v"), 0, 2.5, nullptr},
      {Program("push.d 1\nconv.d.v\nexit.i\nsecond: push.d 2\nconv.d.v"), (int32_t)second.labels.at("second"), 2.0,
       nullptr},
      {Program("push.d 1\nconv.d.v"), 4, -12345.0, "Damaged bytecode in e: start position 4 is not an instruction"},
      {Program(Words({0xC0000000, 0})), 0, -12345.0, "Damaged bytecode in e: "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.start);
    CCode entry(-1, 0);
    entry.kind = CodeKind::Ordinary;
    entry.code = c.program.buffer.get();
    entry.name = "e";
    entry.startOffset = c.start;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      errors.clear();
      RValue result = RValue_MakeReal(-12345.0);
      EXPECT_TRUE(Code_Execute(nullptr, nullptr, &entry, &result));
      EXPECT_EQ(result.val, c.expect);
      if (c.error == nullptr) {
        EXPECT_TRUE(errors.empty());
        EXPECT_NE(c.program.buffer->handlers, nullptr);
      } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
      }
      EXPECT_EQ(g_CurrentVMExec, nullptr);
    }
    entry.code = nullptr;  // the program owns the block
  }
}

TEST_F(VmExec, BranchesToTheEndAndToThemselvesAreAccepted) {
  Program p(Words({0xB6000001, 0xB8000000}));  // b to the end; bf to itself
  EXPECT_TRUE(p.buffer->Prepare()) << p.buffer->checkError;
}

}  // namespace
