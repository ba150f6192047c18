// With-blocks over every kind of target, leaving them early, nesting them;
// branches and the message pump they drive; the array index check and the
// debugger's breakpoints, all as assembled code run by the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "script/function_registry.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_decode.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_exec.h"
#include "script_fixture.h"
#include "world/room_services.h"

using scripttest::Log;
using scripttest::Num;
using scripttest::WithProbes;
using vmtest::Program;

namespace {

std::vector<CInstance*>* s_spawned = nullptr;
CRoom* s_room = nullptr;

// spawn(): a new eligible instance of object 1 in the room.
void Spawn(RValue& result, CInstance*, CInstance*, int, RValue*) {
  auto* inst = new CInstance(0, 0, 199999 - (int32_t)s_spawned->size(), 1, true);
  InstanceChain_Append(&s_room->activeInstances, inst);
  s_spawned->push_back(inst);
  result = RValue_MakeReal(0);
}
// mark_all(): marks every instance of the room for destruction.
void MarkAll(RValue& result, CInstance*, CInstance*, int, RValue*) {
  for (CInstance* i = s_room->activeInstances.head; i; i = i->roomListNext) i->i_marked = 1;
  result = RValue_MakeReal(0);
}

class VmWith : public scripttest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    static const BuiltinDef kRoomFunctions[] = {{"test_spawn", Spawn, 0, 0}, {"test_mark_all", MarkAll, 0, 0}};
    const auto ids = scripttest::RegisteredIds(kRoomFunctions);
    spawnId = ids[0];
    markAllId = ids[1];
    s_spawned = &spawned;
    s_room = &room;
    Object_InitTable();
    inRoom_.emplace(&room);
    self = Add(100900, 0);  // the code's self: in no object list that the tests use
    InstanceChain_Unlink(&room.activeInstances, self);
  }
  void TearDown() override {
    for (CInstance* i : instances) delete i;
    for (CInstance* i : spawned) delete i;
    g_InstanceIdMap.Clear();
    g_ObjectChangedInstances.Clear();
    g_ActivationChanges.Clear();
    Object_FreeTable();
    inRoom_.reset();
    PackageTest::TearDown();
  }

  CObject* AddObject(int32_t index, int32_t parent = -1) {
    auto* o = new CObject(index);
    o->parentIndex = parent;
    Object_Insert(o);
    Object_LinkParents();
    return o;
  }
  CInstance* Add(int32_t id, int32_t objectIndex) {
    auto* inst = new CInstance(0, 0, id, objectIndex, true);
    g_InstanceIdMap.Insert(id, inst);
    InstanceChain_Append(&room.activeInstances, inst);
    instances.push_back(inst);
    return inst;
  }

  // Runs code with `self` as self and `otherInst` as other.
  RValue Run(const std::string& text, KvObjectBase* other = nullptr) {
    std::string code = WithProbes(text);
    for (auto [name, id] : {std::pair<const char*, int32_t>{"{spawn}", spawnId}, {"{mark_all}", markAllId}}) {
      for (size_t at = code.find(name); at != std::string::npos; at = code.find(name)) {
        code.replace(at, std::strlen(name), "#" + std::to_string(id));
      }
    }
    Program p(code);
    RValue result = RValue_MakeUndefined();
    VM_ExecuteBuffer(p.buffer.get(), "with_test", 0, self, other, &result, nullptr, 0, nullptr, nullptr);
    return result;
  }

  // The selves the body saw, in order.
  std::vector<KvObjectBase*> Selves() const {
    std::vector<KvObjectBase*> out;
    for (const auto& s : Log()) out.push_back(s.self);
    return out;
  }

  // A with-block over the target pushed by `push` whose body records self
  // and other, followed by one more record after the block.
  static std::string WithRecord(const std::string& push) {
    return push + R"(
      pushenv end
    body:
      call.i {record}, 0
      popz.v
    end:
      popenv body
      call.i {record}, 0
      popz.v
    )";
  }

  CRoom room;
  std::vector<CInstance*> instances;
  std::vector<CInstance*> spawned;
  CInstance* self = nullptr;
  int32_t spawnId = 0, markAllId = 0;
  std::optional<harness::CurrentRoom> inRoom_;
};

TEST_F(VmWith, AllVisitsTheEligibleInstancesOfTheRoom) {
  AddObject(0);
  CInstance* a = Add(100001, 0);
  CInstance* marked = Add(100002, 0);
  CInstance* b = Add(100003, 0);
  CInstance* off = Add(100004, 0);
  marked->i_marked = 1;
  off->i_deactivated = 1;
  CInstance other(0, 0, 100950, -1, false);
  Run(WithRecord("push.i.e -3"), &other);
  EXPECT_TRUE(errors.empty()) << Errs();
  // Two instances: in list order. Then self and other are back.
  ASSERT_EQ(Selves(), (std::vector<KvObjectBase*>{a, b, self}));
  EXPECT_EQ(Log()[0].other, self);
  EXPECT_EQ(Log()[1].other, self);
  EXPECT_EQ(Log()[2].other, &other);
}

TEST_F(VmWith, OrderOfVisitsByCount) {
  // Over all instances and over an object's, one marked and one deactivated
  // instance among them (not visited).
  AddObject(0);
  int32_t id = 101000;
  for (const char* target : {"push.i.e -3", "push.i.e 0"}) {
    for (int n = 0; n <= 5; ++n) {
      SCOPED_TRACE(std::string(target) + " " + std::to_string(n));
      for (CInstance* i : instances) {
        if (i == self) continue;
        InstanceChain_Unlink(&room.activeInstances, i);
        if (i->object != nullptr) i->object->RemoveInstance(i);
      }
      std::vector<CInstance*> in;
      for (int k = 0; k < n; ++k) in.push_back(Add(++id, 0));
      Add(++id, 0)->i_marked = 1;
      Add(++id, 0)->i_deactivated = 1;
      scripttest::ClearLog();
      Run(WithRecord(target));
      EXPECT_TRUE(errors.empty()) << Errs();
      std::vector<KvObjectBase*> expect;
      // Up to two in list order; from three on the last comes first and the
      // rest follow from the back.
      if (n <= 2) {
        for (CInstance* i : in) expect.push_back(i);
      } else {
        for (int k = n - 1; k >= 0; --k) expect.push_back(in[k]);
      }
      expect.push_back(self);
      EXPECT_EQ(Selves(), expect);
    }
  }
}

TEST_F(VmWith, ThePlainLoopGoesOnToTheNextInstanceItself) {
  // The popenv of a block over four instances is the loop's own record; it
  // visits them as the routine does (last first, then from the back).
  AddObject(0);
  std::vector<CInstance*> in;
  for (int k = 0; k < 4; ++k) in.push_back(Add(102000 + k, 0));
  scripttest::ClearLog();
  Program p(WithProbes(WithRecord("push.i.e 0")));
  RValue result = RValue_MakeUndefined();
  VM_ExecuteBuffer(p.buffer.get(), "with_test", 0, self, nullptr, &result, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Selves(), (std::vector<KvObjectBase*>{in[3], in[2], in[1], in[0], self}));
  bool loopsOwn = false;
  for (const VMDecodedOp* op = p.buffer->decoded; op != nullptr && op->kind != VMF_END; ++op) {
    loopsOwn = loopsOwn || op->kind == VMF_POPENV;
  }
  EXPECT_TRUE(loopsOwn);
}

TEST_F(VmWith, ObjectIndexTakesDescendantsAndPendingChangesOnce) {
  AddObject(1);
  AddObject(2, 1);  // a child of 1
  AddObject(3);
  CInstance* p1 = Add(100001, 1);
  CInstance* c1 = Add(100002, 2);
  CInstance* p2 = Add(100003, 1);
  Add(100004, 3);
  CInstance* gone = Add(100005, 1);
  gone->i_marked = 1;
  // Changed to object 1 this step, not yet in its lists.
  auto* changed = new CInstance(0, 0, 100006, 1, false);
  instances.push_back(changed);
  g_ObjectChangedInstances.AddUnique(changed);
  g_ObjectChangedInstances.AddUnique(p2);       // already listed: visited once
  g_ActivationChanges.AddUnique(c1);            // object 2, not exactly 1: no second visit
  Run(WithRecord("push.i.e 1"));
  EXPECT_TRUE(errors.empty()) << Errs();
  // The with-list: p1, c1, p2 from the object's lists; then changed, and p2
  // again, which moves to the tail but is not counted twice. Four instances
  // are visited from the last.
  EXPECT_EQ(Selves(), (std::vector<KvObjectBase*>{p2, changed, c1, p1, self}));
  EXPECT_EQ(VM_WithListCount(), 0);
  // The nodes are reset for the next with-block.
  for (CInstance* i : {p1, c1, p2, changed}) EXPECT_EQ(i->withNode.owner, nullptr);
}

TEST_F(VmWith, AnInstanceListedTwiceIsVisitedOnceAtItsLastPlace) {
  // Objects that are each other's parent (a damaged package): their
  // instances stand in each one's descendant list more than once. A
  // with-block visits each once, in the order of their last places.
  AddObject(1, 2);
  AddObject(2, 1);
  std::vector<CInstance*> in = {Add(100001, 1), Add(100002, 2), Add(100003, 1), Add(100004, 2)};
  CObject* object = Object_Get(1);
  ASSERT_GT(object->descendantInstances.Count(), 4);
  std::vector<KvObjectBase*> order;  // each instance at its last place in the list
  for (auto* node = object->descendantInstances.head; node != nullptr; node = node->next) {
    order.erase(std::remove(order.begin(), order.end(), node->value), order.end());
    order.push_back(node->value);
  }
  ASSERT_EQ(order.size(), 4u);
  Run(WithRecord("push.i.e 1"));
  EXPECT_TRUE(errors.empty()) << Errs();
  // Four: the last first, then from the back.
  EXPECT_EQ(Selves(), (std::vector<KvObjectBase*>{order[3], order[2], order[1], order[0], self}));
}

TEST_F(VmWith, SingleTargets) {
  AddObject(0);
  CInstance* live = Add(100001, 0);
  CInstance* off = Add(100002, 0);
  off->i_deactivated = 1;
  CInstance other(0, 0, 100950, -1, false);
  struct Case {
    const char* push;
    std::vector<KvObjectBase*> selves;   // the body's selves, then the self after
    std::vector<KvObjectBase*> others;
  };
  const Case cases[] = {
      {"push.i.e -1", {self, self}, {self, &other}},
      {"push.i.e -6", {self, self}, {self, &other}},
      {"push.i.e -2", {&other, self}, {self, &other}},
      {"push.i.e -4", {self}, {&other}},
      {"push.i 100001", {live, self}, {self, &other}},
      {"push.i 100002", {self}, {&other}},  // deactivated
      {"push.i 100077", {self}, {&other}},  // no such instance
      {"push.i.e 44", {self}, {&other}},    // no such object
      {"push.i.e -9", {self}, {&other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    scripttest::ClearLog();
    Run(WithRecord(c.push), &other);
    EXPECT_TRUE(errors.empty()) << Errs();
    EXPECT_EQ(Selves(), c.selves);
    std::vector<KvObjectBase*> others;
    for (const auto& s : Log()) others.push_back(s.other);
    EXPECT_EQ(others, c.others);
  }
}

TEST_F(VmWith, LocalGlobalAndNonObjectValuesAreErrors) {
  Run(WithRecord("push.i.e -7"));
  Run(WithRecord("push.i.e -5"));
  std::string objectForm = WithRecord("push.i.e 3\n conv.i.v");
  objectForm.replace(objectForm.find("pushenv end"), 11, "pushenv end object");
  Run(objectForm);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Cannot use local in with statement");
  EXPECT_EQ(errors[1], "Cannot use global in with statement");
  EXPECT_EQ(errors[2], "FOo");
  EXPECT_TRUE(Log().empty());
}

TEST_F(VmWith, WithOverAnObjectValue) {
  KvObjectBase* object = KvObjectBase_Alloc(0, KIND_UNSET, false);
  scripttest::ProbeObject() = object;
  std::string code = WithRecord("call.i {object}, 0");
  code.replace(code.find("pushenv end"), 11, "pushenv end object");
  Run(code);
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Selves(), (std::vector<KvObjectBase*>{object, self}));
  EXPECT_EQ(Log()[0].other, self);
  scripttest::ProbeObject() = nullptr;
  KvObjectBase_Free(object);
}

TEST_F(VmWith, BreakAndContinueLeaveOrResumeTheIteration) {
  AddObject(0);
  for (int k = 0; k < 5; ++k) Add(100001 + k, 0);
  CInstance other(0, 0, 100950, -1, false);
  // break: the first visit leaves the block; the array is freed, self and
  // other come back.
  Run(R"(
      push.i.e -3
      pushenv end
    body:
      call.i {record}, 0
      popz.v
      popenv exit
      b after
    end:
      popenv body
    after:
      call.i {record}, 0
      popz.v
  )",
      &other);
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].self, instances.back());
  EXPECT_EQ(Log()[1].self, self);
  EXPECT_EQ(Log()[1].other, &other);

  // continue: a branch to the popenv goes on with the next instance.
  scripttest::ClearLog();
  Run(R"(
      push.i.e -3
      pushenv end
    body:
      call.i {record}, 0
      popz.v
      b end
      call.i {record}, 0
      popz.v
    end:
      popenv body
  )");
  EXPECT_EQ(Log().size(), 5u);
}

TEST_F(VmWith, TheSetIsFixedAtTheStart) {
  AddObject(1);
  Add(100001, 1);
  Add(100002, 1);
  Add(100003, 1);
  // Instances made in the body are not visited; instances marked for
  // destruction by an earlier visit still are.
  Run(R"(
      push.i.e -3
      pushenv end
    body:
      call.i {spawn}, 0
      popz.v
      call.i {mark_all}, 0
      popz.v
      call.i {record}, 0
      popz.v
    end:
      popenv body
  )");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_EQ(spawned.size(), 3u);
}

TEST_F(VmWith, NestedBlocksKeepTheirOwnFrames) {
  AddObject(1);
  AddObject(2);
  std::vector<CInstance*> outer = {Add(100001, 1), Add(100002, 1), Add(100003, 1)};
  std::vector<CInstance*> inner = {Add(100011, 2), Add(100012, 2)};
  Run(R"(
      push.i.e 1
      pushenv end1
    body1:
      push.i.e 2
      pushenv end2
    body2:
      call.i {record}, 0
      popz.v
    end2:
      popenv body2
      call.i {record}, 0
      popz.v
    end1:
      popenv body1
      call.i {record}, 0
      popz.v
  )");
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_EQ(Log().size(), 3u * 3u + 1u);
  for (int k = 0; k < 3; ++k) {
    CInstance* o = outer[2 - k];
    EXPECT_EQ(Log()[3 * k + 0].self, inner[0]);
    EXPECT_EQ(Log()[3 * k + 0].other, o);
    EXPECT_EQ(Log()[3 * k + 1].self, inner[1]);
    EXPECT_EQ(Log()[3 * k + 2].self, o);  // the inner block gave self back
    EXPECT_EQ(Log()[3 * k + 2].other, self);
  }
  EXPECT_EQ(Log().back().self, self);
}

TEST_F(VmWith, PopenvWithoutItsBlockIsReported) {
  Run(R"(
      push.i.e 0
      conv.i.v
      push.i.e 0
      conv.i.v
      push.i.e 0
      conv.i.v
    body:
      call.i {record}, 0
      popz.v
      popenv body
  )");
  ASSERT_EQ(errors.size(), 1u) << Errs();
  EXPECT_NE(errors[0].find("popenv"), std::string::npos) << errors[0];
  EXPECT_EQ(Log().size(), 1u);
}

// ---- branches ----

class VmBranch : public scripttest::PackageTest {
 protected:
  RValue Run(const std::string& text) {
    Program p(WithProbes(text));
    RValue result = RValue_MakeUndefined();
    VM_ExecuteBuffer(p.buffer.get(), "branch_test", 0, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    return result;
  }
  std::vector<double> Recorded() const {
    std::vector<double> out;
    for (const auto& s : Log()) out.push_back(s.args.empty() ? -1 : Num(s.args[0]));
    return out;
  }
};

TEST_F(VmBranch, ForwardBackwardAndConditional) {
  // A countdown loop: a backward bt, a forward b over a record, bf.
  RValue r = Run(R"(
      push.i.e 3
      conv.i.v
    loop:
      call.i {dec}, 1
      dup.v 0
      call.i {record}, 1
      popz.v
      dup.v 0
      conv.v.b
      bt loop
      b skip
      push.i.e 77
      conv.i.v
      call.i {record}, 1
      popz.v
    skip:
      push.i.e 0
      bf zero
      push.i.e 78
      conv.i.v
      call.i {record}, 1
      popz.v
    zero:
      push.i.e 2
      bt two
      push.i.e 79
      conv.i.v
      call.i {record}, 1
      popz.v
    two:
      ret.v
  )");
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(Recorded(), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(Num(r), 0.0);
}

int s_pumps = 0;
void CountPump() { ++s_pumps; }

TEST_F(VmBranch, EveryBranchCountsAndThe4096thPumpsMessages) {
  VMPumpFn previous = VM_SetBranchPumpHook(CountPump);
  struct Case {
    const char* code;  // one branch instruction, taken or not
  };
  const Case cases[] = {
      {"b next\n next: push.i.e 0\n popz.i"},
      {"push.i.e 1\n bt next\n next: push.i.e 0\n popz.i"},
      {"push.i.e 1\n bf next\n next: push.i.e 0\n popz.i"},
      {"push.i.e 0\n bt next\n next: push.i.e 0\n popz.i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    s_pumps = 0;
    state_.BranchCount(4094);
    Run(c.code);  // the 4095th
    EXPECT_EQ(s_pumps, 0);
    Run(c.code);  // the 4096th
    EXPECT_EQ(s_pumps, 1);
    Run(c.code);
    EXPECT_EQ(s_pumps, 1);
    EXPECT_EQ(g_BranchCount, 4097u);
  }
  EXPECT_TRUE(errors.empty()) << Errs();
  VM_SetBranchPumpHook(previous);
}

TEST_F(VmBranch, ConditionalBranchOnAnEmptyStackIsReported) {
  Run("bt 1\n call.i {record}, 0");
  ASSERT_EQ(errors.size(), 1u) << Errs();
  EXPECT_EQ(errors[0].rfind("Stack underflow", 0), 0u);
  EXPECT_TRUE(Log().empty());
}

// ---- the index check ----

TEST_F(VmBranch, ArrayIndexCheck) {
  struct Case {
    const char* push;
    const char* error;  // null: passes
  };
  const Case cases[] = {
      {"push.i.e 0", nullptr},
      {"push.i 31999", nullptr},
      {"push.i 32000", "Array index must be < 32000"},
      {"push.i.e -1", "Array index must be positive"},
      {"push.i -2147483648", "Array index must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    errors.clear();
    scripttest::ClearLog();
    // The checked index stays on the stack for the access after it.
    Run(std::string(c.push) + "\n break -1\n conv.i.v\n call.i {record}, 1\n popz.v");
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u) << Errs();
      EXPECT_EQ(errors[0], c.error);
      EXPECT_TRUE(Log().empty());
    } else {
      EXPECT_TRUE(errors.empty()) << Errs();
      EXPECT_EQ(Log().size(), 1u);
    }
  }
  // Any other code has no effect.
  errors.clear();
  Run("break 5\n break 0\n call.i {record}, 0\n popz.v");
  EXPECT_TRUE(errors.empty()) << Errs();
}

// ---- breakpoints ----

class VmBreakpoints : public scripttest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    VM_ClearBreakpoints();
  }
  void TearDown() override {
    VM_ClearBreakpoints();
    VM_SetBreakpointHooks({});
    PackageTest::TearDown();
  }
  static int32_t UsedSlots() {
    int32_t n = 0;
    for (int32_t i = 0; i < VM_BREAKPOINT_SLOTS; ++i) n += VM_GetBreakpoint(i).address != nullptr;
    return n;
  }
};

TEST_F(VmBreakpoints, TableSlots) {
  std::vector<uint32_t> code(300);
  for (size_t i = 0; i < code.size(); ++i) code[i] = 0x84000000u | (uint32_t)i;
  auto at = [&](size_t i) { return reinterpret_cast<uint8_t*>(&code[i]); };
  VM_AddBreakpoint(at(3));
  VM_AddBreakpoint(at(3));
  EXPECT_EQ(UsedSlots(), 1);
  EXPECT_EQ(VM_GetBreakpoint(0).savedWord, 0x84000003u);
  VM_RemoveBreakpoint(at(3));
  EXPECT_EQ(UsedSlots(), 0);
  VM_AddBreakpoint(at(4));
  EXPECT_EQ(VM_GetBreakpoint(0).address, at(4));  // the freed slot is reused

  // 255 slots take breakpoints; slot 255 stays free.
  for (size_t i = 10; i < 300; ++i) VM_AddBreakpoint(at(i));
  EXPECT_EQ(UsedSlots(), 255);
  EXPECT_EQ(VM_GetBreakpoint(255).address, nullptr);

  std::vector<uint32_t> before = code;
  VM_PatchBreakpoints();
  EXPECT_EQ(code[4], VM_BREAKPOINT_WORD);
  EXPECT_EQ(code[5], before[5]);
  VM_RestoreBreakpoints();
  EXPECT_EQ(code, before);
  VM_ClearBreakpoints();
  EXPECT_EQ(UsedSlots(), 0);
}

int s_waits = 0;
void CountWait() { ++s_waits; }

TEST_F(VmBreakpoints, AHitRunsTheReplacedInstructionAndPatchesAgain) {
  Program p(WithProbes(R"(
      push.i.e 6
      conv.i.v
    target:
      call.i {record}, 1
      ret.v
  )"));
  uint8_t* word = p.bytes.data() + p.labels.at("target");
  uint32_t original = VM_ReadWord(word);
  // The code was prepared (it ran before) when the debugger sets the breakpoint.
  ASSERT_TRUE(p.buffer->Prepare());
  VM_AddBreakpoint(word);
  VM_PatchBreakpoints();
  ASSERT_EQ(VM_ReadWord(word), VM_BREAKPOINT_WORD);

  VMBreakpointHooks hooks;
  hooks.waitWhilePaused = CountWait;
  VM_SetBreakpointHooks(hooks);
  s_waits = 0;
  // Breakpoints act in the debugger's loop.
  settings_.DebugServer(reinterpret_cast<void*>(1));
  RValue result = RValue_MakeUndefined();
  VM_ExecuteBuffer(p.buffer.get(), "bp", 0, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
  settings_.DebugServer(nullptr);
  EXPECT_TRUE(errors.empty()) << Errs();
  EXPECT_EQ(s_waits, 1);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Num(Log()[0].args[0]), 6.0);
  EXPECT_EQ(Num(result), 7.0);
  EXPECT_EQ(VM_ReadWord(word), VM_BREAKPOINT_WORD);  // in place again for the next hit
  VM_RestoreBreakpoints();
  EXPECT_EQ(VM_ReadWord(word), original);
}

}  // namespace
