// Variable push and pop: assembled programs run through the interpreter that
// read and write every variable scope, array elements, constants of every
// type, the dup and pop.e shuffles, popz, deletes, and the checks that keep
// ids taken from the stack or supplied locals inside their objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "script/variables.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"
#include "vm_program.h"
#include "world/room_services.h"

using vmtest::Program;

namespace {

// Programs name user variables as #100000 plus a slot number, and this constant is the same base
// on the C++ side. ReadsOfEveryScope declares kUser + 1 and then reads it as #100001, which is
// slot 1 of whichever object the scope selects.
constexpr int32_t kUser = VARIABLE_ID_USER_BASE;

// The return value decides the outcome of the read: false makes it fail, and the result is then
// left unwritten. With an instance the position is widened to a real, so x = 5 reads back as 5.0.
bool GetX(CInstance* self, int32_t, RValue* result) {
  if (self == nullptr) return false;
  *result = RValue_MakeReal(self->i_x);
  return true;
}
bool SetX(CInstance* self, int32_t, RValue* value) {
  self->i_x = (float)RValue_ToReal(value);
  return true;
}
// A built-in that needs no instance (read by push.b).
bool GetSpeed(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeReal(60.0);
  return true;
}
// Fails on purpose, even for a valid instance, so that ReadErrors can reach the message for a
// getter that reports failure.
bool GetBroken(CInstance*, int32_t, RValue*) { return false; }

// Filled by the two recorders below once a test installs them through model_, and emptied in
// SetUp. Entries stay in the order raised, and the prefix tells which kind of error the
// interpreter chose, so one comparison checks both the kind and the text.
std::vector<std::string> s_thrown;  // messages of raised script exceptions
void RecordTypeError(const char* message) { s_thrown.push_back(std::string("TypeError: ") + message); }
void RecordReferenceError(const char* message) { s_thrown.push_back(std::string("ReferenceError: ") + message); }

// Reads the number field without looking at the kind. Tests therefore check Kind() separately
// where the kind matters, and the int64 slot in ConstantsStoredThroughPop is read through v64
// instead.
double Num(const RValue* v) { return v->val; }

// Names, a global object, objects and instances in a room, a string table.
class PushPop : public ::testing::Test {
 protected:
  // Names and built-ins are dropped before the new ones are registered, because the programs rely
  // on the resulting ids: x is 0, speed is 1 and broken is 2. Changing the order of the
  // Variable_AddBuiltIn calls, or adding one, changes what self.#0, push.b.v #1 and the
  // out-of-range limit in ReadErrors refer to.
  void SetUp() override {
    CRC32_Init();
    settings_.HeadlessNoDialogs().BytecodeV15().UninitialisedVariableErrors(false).Collector(false);
    settings_.DebuggerEvaluating(false);
    counts_.Instances(8).Locals(4);
    Variable_FreeNames();
    Variable_FreeBuiltIns();
    Variable_AddBuiltIn("x", GetX, SetX);
    Variable_AddBuiltIn("speed", GetSpeed, nullptr);
    Variable_AddBuiltIn("broken", GetBroken, nullptr);
    // The same id gets a different name in each scope: 100001 is glob1 as a global and inst1 on an
    // instance. Error texts depend on this, since a lookup in the wrong scope would print the
    // other name. The global object has 8 slots but only slots 0 to 5 are named here.
    for (int32_t i = 0; i < 6; ++i) Variable_DefineFromPackage(("glob" + std::to_string(i)).c_str(), VARSCOPE_GLOBAL, i);
    for (int32_t i = 0; i < 8; ++i) Variable_DefineFromPackage(("inst" + std::to_string(i)).c_str(), VARSCOPE_SELF, i);
    global_.emplace(KvObjectBase_Alloc(8, KIND_UNSET, true));
    g_GlobalObject->outerScope = nullptr;
    Variable_InitGlobalVarFlags();
    harness::ClearErrors();
    Object_InitTable();
    SetStrings({"hello", "world", ""});
    s_thrown.clear();
  }

  // The global object's pointer is taken before global_ is reset, and the object is freed only
  // after that, so the object is still alive while global_ lets go of it. The current room is
  // cleared here too, ahead of the destruction of the room member.
  void TearDown() override {
    for (CInstance* instance : instances) delete instance;
    g_InstanceIdMap.Clear();
    Object_FreeTable();
    inRoom_.Set(nullptr);
    KvObjectBase* global = g_GlobalObject;
    global_.reset();
    KvObjectBase_Free(global);
    for (KvObjectBase* o : objects) KvObjectBase_Free(o);
    Variable_FreeBuiltIns();
    Variable_FreeNames();
    harness::ClearScriptException();
    Package_ClearGlobals();
  }

  // Builds a package image in memory. A string becomes a 4-byte little-endian length, its bytes
  // and a closing zero, and the table holds the offset of the length. "hello" starts at 0 and
  // takes 4 + 5 + 1 = 10 bytes, so "world" starts at 10. A later call replaces the earlier
  // strings, and push.s indices count from 0 in the order of the list.
  void SetStrings(const std::vector<std::string>& texts) {
    image_.clear();
    table_.clear();
    for (const std::string& t : texts) {
      table_.push_back((uint32_t)image_.size());
      uint32_t n = (uint32_t)t.size();
      for (int i = 0; i < 4; ++i) image_.push_back((uint8_t)(n >> (8 * i)));
      image_.insert(image_.end(), t.begin(), t.end());
      image_.push_back(0);
    }
    // The pointers are handed over only when both vectors have stopped growing, because a
    // push_back could move their storage.
    Package_SetImage(PackageImage{image_.data(), image_.size()});
    strings_.emplace(table_.data(), (int32_t)table_.size());
  }

  // The table holds the object from here on. The fixture keeps no pointer of its own and ends with
  // Object_FreeTable in TearDown.
  CObject* AddObject(int32_t index, const char* name) {
    auto* object = new CObject(index);
    object->SetName(name);
    Object_Insert(object);
    return object;
  }

  // The instance is registered in three places: the id map for lookups such as 100003.#100001, the
  // room's active chain for lookups by object index or through all, and the instances vector for
  // deletion in TearDown. Chain order is creation order, which is why a read through all finds the
  // instance added first. The object index is just a number here, and most tests create no object
  // for it.
  CInstance* AddInstance(int32_t id, int32_t objectIndex) {
    auto* instance = new CInstance((float)id, 0.0f, id, objectIndex, true);
    g_InstanceIdMap.Insert(id, instance);
    InstanceChain_Append(&room.activeInstances, instance);
    instances.push_back(instance);
    return instance;
  }

  // The object is recorded so that TearDown frees it. A test that calls KvObjectBase_Alloc itself
  // must add the pointer to objects, as the accessor in StackObjectReadsFollowThePrototypeChain
  // does.
  KvObjectBase* NewObject(int32_t slots) {
    KvObjectBase* o = KvObjectBase_Alloc(slots, KIND_UNSET, true);
    objects.push_back(o);
    return o;
  }

  // Runs the program; the value left on top (if any) is the result.
  RValue Run(const std::string& text, KvObjectBase* self = nullptr, KvObjectBase* other = nullptr,
             KvObjectBase* locals = nullptr, KvObjectBase* argumentsObject = nullptr) {
    Program p(text);
    // A preset that no program here computes, so that a result left unwritten stands out when a
    // test compares the value.
    RValue result = RValue_MakeReal(-999.0);
    // The name "t" is what the stack underflow messages print, as in "Stack underflow in t at 8".
    VM_ExecuteBuffer(p.buffer.get(), "t", 0, self, other, &result, locals, 0, nullptr, argumentsObject);
    return result;
  }
  // Runs and expects a number on top and no error.
  double RunNumber(const std::string& text, KvObjectBase* self = nullptr, KvObjectBase* other = nullptr,
                   KvObjectBase* locals = nullptr) {
    // A program that only stores something must still leave a number for the kind check, which is
    // why so many of them end in push.i.e 0 and conv.i.v. Errors are not cleared first, so one
    // left over from an earlier Run in the same test fails the check as well.
    RValue r = Run(text, self, other, locals);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(r.Kind(), KIND_NUMBER) << text;
    double v = r.val;
    RValue_Free(&r);
    return v;
  }
  // Runs and expects exactly this error.
  void RunError(const std::string& text, const std::string& message, KvObjectBase* self = nullptr,
                KvObjectBase* locals = nullptr) {
    // Cleared before the run so that exactly one error can be expected, and again at the end so
    // that a RunNumber may follow in the same test. ASSERT_EQ returns from the function on
    // failure, which skips the last clear and also requires the function to return void.
    errors.clear();
    RValue r = Run(text, self, nullptr, locals);
    RValue_Free(&r);
    ASSERT_EQ(errors.size(), 1u) << text;
    EXPECT_EQ(errors[0], message) << text;
    errors.clear();
  }

  static RValue* Slot(KvObjectBase* o, int32_t slot) { return o->GetSlotRef(slot); }
  static void SetSlot(KvObjectBase* o, int32_t slot, const RValue& v) {
    RValue copy = v;
    RValue_Assign(Slot(o, slot), &copy);
  }
  // Adds a property found by name, whereas SetSlot addresses a numbered slot. Tests of stackobj
  // and stackkey use it because those reads go through the property names.
  static void SetNamed(KvObjectBase* o, const char* name, const RValue& v, uint32_t flags = FLAGS_NEW_VARIABLE) {
    o->AddValue(name, &v, flags);
  }

  CRoom room;
  std::vector<CInstance*> instances;
  std::vector<KvObjectBase*> objects;
  harness::ErrorCapture capture_;
  // Bound to the list inside capture_, so capture_ has to be declared first: members are
  // initialised in declaration order.
  std::vector<std::string>& errors = capture_.Fatal();
  harness::RunSettings settings_;
  harness::FakeObjectModel model_;
  harness::FakeDebugger debugger_;

 private:
  harness::VariableCounts counts_;
  // Takes the address of room, which is declared further up and so is constructed earlier and
  // destroyed later than this member.
  harness::CurrentRoom inRoom_{&room};
  // Optional so that SetUp can create it after the variable names exist, and TearDown can end it
  // before the object itself is freed.
  std::optional<harness::GlobalObject> global_;
  std::vector<uint8_t> image_;
  std::vector<uint32_t> table_;
  std::optional<harness::PackageStrings> strings_;
};

// ---- constants ----

// A bare exec over a small stack for calling one handler directly.
struct Bench {
  std::vector<uint8_t> stack = std::vector<uint8_t>(1024, 0);
  CVMExec exec{};
  uint8_t* sp;
  Bench() {
    exec.stackBase = stack.data();
    exec.stackSize = (int32_t)stack.size();
    // The stack grows downwards: frame points just past the buffer, sp starts there and a push
    // lowers it. Depth() is the distance between them, so a push.d from an empty bench gives 8.
    // The pointers refer to this bench's own vector, so a copied Bench would still point into the
    // source's buffer.
    exec.frame = stack.data() + stack.size();
    sp = exec.frame;
  }
  int32_t Depth() const { return (int32_t)(exec.frame - sp); }
};

// Calls one handler directly instead of using Run, because the raw size and bytes of the pushed
// item are the subject here and Run returns only a finished value.
TEST_F(PushPop, ConstantsOfEveryTypeAreItemsOfTheirSize) {
  struct Case {
    const char* text;
    int32_t bytes;
    uint64_t payload;  // the item's bytes, little-endian
  };
  double d = 2.5;
  float f = 1.5f;
  // fBits starts at zero because the float fills just its low 4 bytes. The upper half must be zero
  // to match got, which is cleared the same way before a partial copy.
  uint64_t dBits, fBits = 0;
  std::memcpy(&dBits, &d, 8);
  std::memcpy(&fBits, &f, 4);
  // Four-byte items are compared zero-extended: -7 is expected as 0xFFFFFFF9 and not as a
  // sign-extended 64-bit value. A boolean takes a full 4-byte item.
  const Case cases[] = {
      {"push.d 2.5", 8, dBits},
      {"push.f 1.5", 4, fBits},
      {"push.i -7", 4, 0xFFFFFFF9u},
      {"push.l 0x123456789", 8, 0x123456789ull},
      {"push.b true", 4, 1},
      {"push.e -2", 4, 0xFFFFFFFEu},
      {"push.i.e -3", 4, 0xFFFFFFFDu},
  };
  for (const Case& c : cases) {
    Program p(c.text);
    Bench b;
    uint32_t word = VM_ReadWord(p.bytes.data());
    // The instruction word selects the handler from the dispatch table. The handler gets the word,
    // the stack pointer and the address of the operand, 4 bytes after the word, and returns the
    // new stack pointer. Without storing that return value Depth() would stay 0.
    b.sp = g_VMDispatch[VM_WordHandler(word)](word, b.sp, p.bytes.data() + 4, &b.exec);
    ASSERT_EQ(b.Depth(), c.bytes) << c.text;
    uint64_t got = 0;
    std::memcpy(&got, b.sp, (size_t)c.bytes);
    EXPECT_EQ(got, c.payload) << c.text;
  }
}

TEST_F(PushPop, ConstantsStoredThroughPop) {
  RunNumber(R"(
    push.d 2.5
    pop.v.d global.#100000
    push.i 40000
    pop.v.i global.#100001
    push.l 5000000000
    pop.v.l global.#100002
    push.b true
    pop.v.b global.#100003
    push.e -4
    pop.v.i global.#100004
    push.s 0
    pop.v.s global.#100005
    push.i.e 0
    conv.i.v
  )");
  EXPECT_EQ(Num(Slot(g_GlobalObject, 0)), 2.5);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 1)), 40000.0);
  ASSERT_EQ(Slot(g_GlobalObject, 2)->Kind(), KIND_INT64);  // l below the reference stays an int64
  // 5000000000 does not fit in 32 bits, so a store that cut the value down would be noticed.
  EXPECT_EQ(Slot(g_GlobalObject, 2)->v64, 5000000000ll);
  EXPECT_EQ(Slot(g_GlobalObject, 3)->Kind(), KIND_BOOL);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 3)), 1.0);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 4)), -4.0);
  ASSERT_EQ(Slot(g_GlobalObject, 5)->Kind(), KIND_STRING);
  EXPECT_STREQ(RValue_GetStringPointer(Slot(g_GlobalObject, 5)), "hello");
  EXPECT_EQ(Slot(g_GlobalObject, 5)->str->count, 1);  // the stack's reference went with the pop
}

// The place of the value decides its kind. Here pop.i.l has the l on top of the stack and stores a
// number, while pop.v.l in the test above keeps an int64. The second half stores slot 2 twice:
// slot 3 through noconfig, which leaves just the enumerable and writable flags, and slot 5 without
// it, which keeps the source's flags.
TEST_F(PushPop, ValueOnTopStoresAsANumberAndNoConfigClearsTheFlag) {
  CInstance* self = AddInstance(100001, 0);
  SetSlot(self, 2, RValue_MakeReal(3.0));
  Slot(self, 2)->flags = FLAGS_NEW_VARIABLE;
  RunNumber(R"(
    push.l 9
    pop.i.l self.#100004
    push.v self.#100002
    pop.i.v self.#100003 noconfig
    push.v self.#100002
    pop.i.v self.#100005
    push.i.e 1
    conv.i.v
  )", self);
  EXPECT_EQ(Slot(self, 4)->Kind(), KIND_NUMBER);  // l on top becomes a number
  EXPECT_EQ(Num(Slot(self, 4)), 9.0);
  EXPECT_EQ(Slot(self, 3)->flags, FLAG_ENUMERABLE | FLAG_WRITABLE);
  EXPECT_EQ(Slot(self, 5)->flags, FLAGS_NEW_VARIABLE);
}

TEST_F(PushPop, StringConstantsAndWatchStrings) {
  RunNumber("push.s 1\npop.v.s global.#100000\npush.s 2\npop.v.s global.#100001\npush.i.e 0\nconv.i.v");
  EXPECT_STREQ(RValue_GetStringPointer(Slot(g_GlobalObject, 0)), "world");
  EXPECT_STREQ(RValue_GetStringPointer(Slot(g_GlobalObject, 1)), "");

  // Two entries, the second one null. Index 1 is therefore in range and yields a string value
  // without a record, while index 2 lies past the count and is an error.
  const char* watch[] = {"w0", nullptr};
  debugger_.WatchStrings(watch, 2);
  RunNumber("push.ds 0\npop.v.s global.#100002\npush.ds 1\npop.v.s global.#100003\npush.i.e 0\nconv.i.v");
  EXPECT_STREQ(RValue_GetStringPointer(Slot(g_GlobalObject, 2)), "w0");
  EXPECT_EQ(Slot(g_GlobalObject, 3)->Kind(), KIND_STRING);
  EXPECT_EQ(Slot(g_GlobalObject, 3)->str, nullptr);
  RunError("push.ds 2", "Push :: Execution Error - watch string index 2 out of range");
  // The list is a local array of this test, so the debugger must let go of it before the function
  // returns.
  debugger_.WatchStrings(nullptr, 0);
}

// ---- reads of every scope ----

TEST_F(PushPop, ReadsOfEveryScope) {
  AddObject(3, "obj_three");
  CInstance* self = AddInstance(100001, 0);
  CInstance* other = AddInstance(100002, 1);
  CInstance* three = AddInstance(100003, 3);
  // The same variable holds a different number in each instance, so the number read tells which
  // instance a scope resolved to.
  SetSlot(self, 1, RValue_MakeReal(11));
  SetSlot(other, 1, RValue_MakeReal(22));
  SetSlot(three, 1, RValue_MakeReal(33));
  SetSlot(g_GlobalObject, 2, RValue_MakeReal(55));
  KvObjectBase* locals = NewObject(4);
  SetSlot(locals, 0, RValue_MakeReal(77));
  self->i_x = 5;

  struct Case {
    const char* text;
    double expected;
  };
  // The scope may come from the immediate or from the stack. In stack+100000 the offset is added
  // to the popped number, so 2 selects id 100002, which is other. A popped -2 also means other.
  // For localself, local slot 0 is set and wins with 77, while slot 1 is unset and the read goes
  // on to self.
  const Case cases[] = {
      {"push.v self.#100001", 11},
      {"push.v other.#100001", 22},
      {"push.v all.#100001", 11},  // the first instance of the room
      {"push.v 3.#100001", 33},    // object index
      {"push.v 100003.#100001", 33},  // instance id in the immediate
      {"push.i 100002\npush.v stack.#100001", 22},  // instance id from the stack
      {"push.i.e 2\npush.v stack+100000.#100001", 22},
      {"push.i -2\npush.v stack.#100001", 22},
      {"push.v global.#100002", 55},
      {"push.g.v #100002", 55},
      {"push.v builtin.#100001", 11},  // not declared global: self
      {"push.v builtin.#0", 5},        // built-in variable x of self
      {"push.v local.#100000", 77},
      {"push.l.v #100000", 77},
      {"push.v localself.#100000", 77},
      {"push.v localself.#100001", 11},  // local unset: self
      {"push.b.v #1", 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunNumber(c.text, self, other, locals), c.expected) << c.text;
  }
  // Declaring the id as global redirects builtin.#100001 from self (11) to the global object (66).
  // It has to come after the loop, because the table expects the same operand to read 11.
  Variable_DeclareGlobalVar(kUser + 1);
  SetSlot(g_GlobalObject, 1, RValue_MakeReal(66));
  EXPECT_EQ(RunNumber("push.v builtin.#100001", self, other, locals), 66);
  EXPECT_EQ(RunNumber("push.v localself.#100001", self, other, locals), 11);  // a read of -8 ends at self
}

TEST_F(PushPop, ReadsOfScopeChainClosureArgumentsAndUnset) {
  settings_.Collector(true);
  KvObjectBase* outer = NewObject(4);
  KvObjectBase* inner = NewObject(4);
  // The chain is inner, then outer. Variable 2 exists in outer alone, so 12 proves one step up.
  // Variable 3 exists in neither, so 13 proves that scope goes on to the global object.
  inner->outerScope = outer;
  SetSlot(outer, 2, RValue_MakeReal(12));
  SetSlot(g_GlobalObject, 3, RValue_MakeReal(13));

  // Arguments of an enclosing call: slot 0 of a scope is its Arguments
  // object, whose slot 1 is the element store.
  KvObjectBase* store = NewObject(3);
  SetSlot(store, 1, RValue_MakeReal(41));
  KvObjectBase* arguments = NewObject(2);
  SetSlot(arguments, 1, RValue_MakeObject(store));
  SetSlot(outer, 0, RValue_MakeObject(arguments));

  EXPECT_EQ(RunNumber("push.v closure.#100002", nullptr, nullptr, inner), 12);
  EXPECT_EQ(RunNumber("push.v scope.#100003", nullptr, nullptr, inner), 13);
  // The high byte of the operand is the number of scopes to climb and the low byte is the element.
  // 0x0101 goes one scope up, from inner to outer, and takes element 1 of its store, which is 41.
  // 0x0501 asks for five steps, but only one is possible, so it ends at outer too.
  EXPECT_EQ(RunNumber("push.v argscope.#0x0101", nullptr, nullptr, inner), 41);
  // The climb stops at the last scope.
  EXPECT_EQ(RunNumber("push.v argscope.#0x0501", nullptr, nullptr, inner), 41);

  RValue r = Run("push.v unset.#100000");
  EXPECT_EQ(r.Kind(), KIND_UNSET);  // silent with the object model on
  EXPECT_TRUE(errors.empty());
  // With the collector setting off, the same kind of read that was silent above reports an error.
  settings_.Collector(false);
  RunError("push.v unset.#100001", "Variable <unknown_object>.<unknown variable>(100001, -2147483648) not set before reading it.");
}

TEST_F(PushPop, ReadErrors) {
  AddObject(7, "obj_seven");
  CInstance* self = AddInstance(100001, 0);
  // Names are looked up by the instance type: only self, stack objects, the
  // scope chain and instance ids name instance variables.
  RunError("push.v noone.#100001",
           "Variable <unknown_object>.<unknown variable>(100001, -2147483648) not set before reading it.", self);
  RunError("push.v 7.#100001", "Unable to find any instance for object index '7' name 'obj_seven'", self);
  // Three built-ins are registered, so ids 0 to 2 are valid and 3 is the first one refused.
  RunError("push.b.v #3", "DoPushBuiltin :: variable index is out of range 3 max is 3");
  // Slot 1 exists here but was never set. IdsFromTheStackAndSuppliedLocalsStayInside covers the
  // other case, a slot beyond the end of the locals, which gives a different message.
  KvObjectBase* locals = NewObject(2);
  RunError("push.l.v #100001", "local variable <unknown variable>(100001, -2147483648) not set before reading it.",
           nullptr, locals);
  RunError("push.g.v #100004", "global variable name 'glob4' index (100004) not set before reading it.");
  // The setting changes the path a failed read takes: the noone read that was reported above as a
  // variable not set is now reported as an instance that cannot be found.
  settings_.Collector(true);
  RunError("push.v noone.#100001", "Unable to find any instance for object index '-4' name '<undefined>'", self);
  RunError("push.v self.#2", "Push :: Execution Error - Variable Get 100001.broken(2, -2147483648)", self);
  // RunError passes no other, so the scope has nothing to resolve to and the message shows the
  // bare scope number -2.
  RunError("push.v other.#100001", "Push :: Execution Error - Variable Get -2.<unknown variable>(100001, -2147483648)", self);
}

// ---- writes of every scope ----

TEST_F(PushPop, WritesOfEveryScope) {
  AddObject(3, "obj_three");
  CInstance* self = AddInstance(100001, 0);
  CInstance* other = AddInstance(100002, 1);
  CInstance* a = AddInstance(100003, 3);
  CInstance* b = AddInstance(100004, 3);
  KvObjectBase* locals = NewObject(4);

  struct Case {
    const char* text;
    RValue* cell;
  };
  // The cells are looked up before any program runs. builtin.#100003 lands in self because nothing
  // declared that id global in this test. localself.#100004 lands in self because the locals have
  // only slots 0 to 3.
  const Case cases[] = {
      {"pop.v.d self.#100001", Slot(self, 1)},
      {"pop.v.d other.#100001", Slot(other, 1)},
      {"pop.v.d 100003.#100002", Slot(a, 2)},
      {"pop.v.d global.#100002", Slot(g_GlobalObject, 2)},
      {"pop.v.d builtin.#100003", Slot(self, 3)},
      {"pop.v.d local.#100001", Slot(locals, 1)},
      {"pop.v.d localself.#100004", Slot(self, 4)},
  };
  // Each case stores a different number, 1 to 7, so a cell cannot pass by holding what another
  // case wrote.
  double value = 1;
  for (const Case& c : cases) {
    std::string text = "push.d " + std::to_string(value) + "\n" + c.text + "\npush.i.e 0\nconv.i.v";
    RunNumber(text, self, other, locals);
    EXPECT_EQ(c.cell->Kind(), KIND_NUMBER) << c.text;
    EXPECT_EQ(Num(c.cell), value) << c.text;
    value += 1;
  }
  // An object index writes every instance of the object; a stack instance too.
  RunNumber("push.d 8\npop.v.d 3.#100005\npush.d 9\npush.i 100004\npop.v.d stack.#100006\npush.i.e 0\nconv.i.v",
            self, other, locals);
  EXPECT_EQ(Num(Slot(a, 5)), 8);
  EXPECT_EQ(Num(Slot(b, 5)), 8);
  // The id 100004 is b, so a stays unset although it belongs to the same object: an id selects one
  // instance, an object index all of them.
  EXPECT_EQ(Num(Slot(b, 6)), 9);
  EXPECT_EQ(Slot(a, 6)->Kind(), KIND_UNSET);
  // A built-in variable through its setter.
  RunNumber("push.d 4\npop.v.d self.#0\npush.i.e 0\nconv.i.v", self);
  EXPECT_EQ(self->i_x, 4.0f);
}

TEST_F(PushPop, WritesOfScopeChainClosureAndArguments) {
  settings_.Collector(true);
  KvObjectBase* outer = NewObject(4);
  KvObjectBase* inner = NewObject(4);
  inner->outerScope = outer;
  // Gives the variable a value in outer so that the closure write has a scope to find. Variable 3
  // is left unset in both scopes, which makes the closure write below fail, while a scope write of
  // the same variable falls back to the global object.
  SetSlot(outer, 2, RValue_MakeReal(1));
  KvObjectBase* store = NewObject(3);
  KvObjectBase* arguments = NewObject(2);
  SetSlot(arguments, 1, RValue_MakeObject(store));
  SetSlot(outer, 0, RValue_MakeObject(arguments));

  RunNumber(R"(
    push.d 5
    pop.v.d closure.#100002
    push.d 6
    pop.v.d scope.#100003
    push.d 7
    pop.v.d argscope.#0x0102
    push.i.e 0
    conv.i.v
  )", nullptr, nullptr, inner);
  EXPECT_EQ(Num(Slot(outer, 2)), 5);  // the first scope that has it
  EXPECT_EQ(Num(Slot(g_GlobalObject, 3)), 6);
  EXPECT_EQ(Num(Slot(store, 2)), 7);

  // A closure write that no scope holds fails; an argument scope without
  // arguments reports.
  RunError("push.d 1\npop.v.d closure.#100003", "Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?",
           nullptr, inner);
  // 0x0001 means element 1 with no climb, so it looks at inner itself, whose slot 0 holds no
  // Arguments object. The message prints the element first and the climb second.
  RunError("push.d 1\npop.v.d argscope.#0x0001",
           "Unable to find any instance for argument scope '1 / 0'", nullptr, inner);

  // Declaration (T2 = 9) makes the local undefined.
  SetSlot(inner, 1, RValue_MakeReal(3));
  RunNumber("pop.v.9 closure.#100001\npush.i.e 0\nconv.i.v", nullptr, nullptr, inner);
  EXPECT_EQ(Slot(inner, 1)->Kind(), KIND_UNDEFINED);

  // An unset value is refused with the object model on.
  model_.ThrowReferenceError(RecordReferenceError);
  Run("push.v unset.#0\npop.v.v global.#100001");
  ASSERT_EQ(s_thrown.size(), 1u);
  EXPECT_EQ(s_thrown[0], "ReferenceError: Attempting to set variable glob1 to an invalid value");
  EXPECT_EQ(Slot(g_GlobalObject, 1)->Kind(), KIND_UNSET);
}

TEST_F(PushPop, WriteErrors) {
  CInstance* self = AddInstance(100001, 0);
  RunError("push.d 1\npop.v.d all.#100001", "Pop :: Execution Error - Variable references invalid object (-3).<unknown variable>",
           self);
  RunError("push.d 1\npop.v.d noone.#100001",
           "Pop :: Execution Error - Variable references invalid object (-4).<unknown variable>", self);
  RunError("push.d 1\npop.v.d unset.#100001",
           "Pop :: Execution Error - Variable references invalid object (-14).<unknown variable>", self);
  // Built-in 1 is speed, which SetUp registers with no setter.
  RunError("push.d 1\npop.v.d self.#1", "Pop :: Execution Error - Variable set failed speed - read only variable?",
           self);
  RunError("push.d 1\npop.v.d 9.#100001", "Unable to find any instance for object index '9' name '(null)'", self);
  RunError("push.d 1\npop.v.f self.#100001", "Pop :: Execution Engine", self);
  RunError("push.d 1\npopv.d.d self", "Pop :: Execution Error - Instruction malformed", self);
}

// ---- arrays ----

TEST_F(PushPop, ArrayElementsOneAndTwoDimensional) {
  CInstance* self = AddInstance(100001, 0);
  // A store expects the value below and the index on top, while a read takes just the index. An
  // index is split by the row stride of 32000: 32001 is row 1, column 1. A row grows to hold its
  // highest index, so storing at 2 gives row 0 a length of 3 and storing at 32001 gives row 1 a
  // length of 2.
  double v = RunNumber(R"(
    push.d 10
    push.i 2
    pop.v.d self.#100001[]
    push.d 20
    push.i 32001
    pop.v.d self.#100001[]
    push.i 32001
    push.v self.#100001[]
    pop.v.v global.#100000
    push.i 2
    push.v self.#100001[]
  )", self);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 0)), 20);
  ASSERT_EQ(Slot(self, 1)->Kind(), KIND_ARRAY);
  EXPECT_EQ(Slot(self, 1)->arr->rowCount, 2);
  EXPECT_EQ(Slot(self, 1)->arr->rows[0].length, 3);
  EXPECT_EQ(Slot(self, 1)->arr->rows[1].length, 2);

  // Elements of locals, globals and a stack instance.
  KvObjectBase* locals = NewObject(2);
  // A store through stack[] takes three items: the value deepest, then the instance id, then the
  // index on top. Here 5 goes to element 4 of variable 3 in instance 100001.
  EXPECT_EQ(RunNumber(R"(
    push.i.e 3
    conv.i.v
    push.i 1
    pop.v.v local.#100001[]
    push.d 4
    push.i 0
    pop.v.d global.#100002[]
    push.d 5
    push.i 100001
    push.i 4
    pop.v.d stack.#100003[]
    push.i 1
    push.v local.#100001[]
  )", self, nullptr, locals), 3);
  EXPECT_EQ(Num(&Slot(g_GlobalObject, 2)->arr->rows[0].elements[0]), 4);
  EXPECT_EQ(Num(&Slot(self, 3)->arr->rows[0].elements[4]), 5);
}

// Local array stores through the interpreter: a fill with gaps, the gaps read
// as 0, a sharer's write copies, and the largest index stores and reads back.
TEST_F(PushPop, LocalArrayFillGapsSharingAndLargestIndex) {
  KvObjectBase* locals = NewObject(4);
  // a (#100000)[3 * i] = i for i < 50; then b (#100001) = a; b[3] = 99.
  const std::string fill = R"(
    push.i.e 0
    pop.v.i local.#100002
  loop:
    push.l.v local.#100002
    push.i 50
    set.i.v lt
    bf done
    push.l.v local.#100002
    push.l.v local.#100002
    push.i.e 3
    mul.i.v
    conv.v.i
    pop.v.v local.#100000[]
    push.l.v local.#100002
    push.i.e 1
    add.i.v
    pop.v.v local.#100002
    b loop
  done:
    push.l.v local.#100000
    pop.v.v local.#100001
    push.i.e 99
    conv.i.v
    push.i 3
    pop.v.v local.#100001[]
  )";
  // Index 6 is 3 * 2 and reads 2, while 4 and 146 fall in gaps. The last store is i = 49 at index
  // 147. After b[3] = 99, a[3] still reads 1 and b[3] reads 99, which shows that the write went to
  // a copy.
  struct Case {
    const char* read;
    double want;
  } cases[] = {
      {"push.i 6\npush.v local.#100000[]", 2},   {"push.i 4\npush.v local.#100000[]", 0},
      {"push.i 146\npush.v local.#100000[]", 0}, {"push.i 147\npush.v local.#100000[]", 49},
      {"push.i 3\npush.v local.#100000[]", 1},   {"push.i 3\npush.v local.#100001[]", 99},
      {"push.i 0\npush.v local.#100001[]", 0},
  };
  for (const Case& c : cases) {
    // The read has to be the last step of its program, so the whole fill runs again for each case
    // and needs locals that hold no earlier array.
    KvObjectBase* fresh = NewObject(4);
    EXPECT_EQ(RunNumber(fill + c.read, nullptr, nullptr, fresh), c.want) << c.read;
    // The highest index written is 147, so the row is 148 long. Reads of gaps do not change that.
    EXPECT_EQ(Slot(fresh, 0)->arr->rows[0].length, 148) << c.read;
  }
  EXPECT_EQ(RunNumber(R"(
    push.i.e 5
    conv.i.v
    push.i 2147483647
    pop.v.v local.#100000[]
    push.i 2147483647
    push.v local.#100000[]
  )", nullptr, nullptr, locals), 5);
  // 2147483647 / 32000 is 67108 with 27647 left over, so the element sits in row 67108 and the
  // array needs 67109 rows.
  EXPECT_EQ(Slot(locals, 0)->arr->rowCount, 2147483647 / ARRAY_ROW_STRIDE + 1);
}

TEST_F(PushPop, ArrayIndexOutOfRangeMessages) {
  CInstance* self = AddInstance(100001, 0);
  // Creates one row of length 3 for the cases below. Unwritten elements 0 and 1 lie inside that
  // length, so they would not be out of range; index 5 is.
  RunNumber("push.d 1\npush.i 2\npop.v.d self.#100001[]\npush.i.e 0\nconv.i.v", self);
  struct Case {
    const char* text;
    const char* message;
  };
  // The first pair is the requested row and column, the second the number of rows and the length
  // of that row. 64000 becomes [2,0], and since row 2 does not exist its length is given as -1. A
  // negative index is not split: -3 is shown as [0,-3].
  const Case cases[] = {
      {"push.i 5\npush.v self.#100001[]",
       "Push :: Execution Error - Variable Index [0,5] out of range [1,3] - -1.inst1(100001,5)"},
      {"push.i 64000\npush.v self.#100001[]",
       "Push :: Execution Error - Variable Index [2,0] out of range [1,-1] - -1.inst1(100001,64000)"},
      {"push.i -1\npush.i 7\npush.v stack.#100001[]",
       "Push :: Execution Error - Variable Index [0,7] out of range [1,3] - -1.inst1(100001,7)"},
      {"push.d 1\npush.i -3\npop.v.d self.#100001[]",
       "Pop :: Execution Error - Variable Index [0,-3] out of range [1,3] - -1.inst1(100001,-3)"},
  };
  for (const Case& c : cases) RunError(c.text, c.message, self);
  // The local fast path reports the same way.
  KvObjectBase* locals = NewObject(2);
  // The local is unset beforehand, and the message reports one row of length 0.
  RunError("push.i.e 1\nconv.i.v\npush.i -2\npop.v.v local.#100000[]",
           "Pop :: Execution Error - Variable Index [0,-2] out of range [1,0] - -7.<unknown variable>(100000,-2)",
           self, locals);
}

// ---- objects on the stack ----

TEST_F(PushPop, StackObjectReadsFollowThePrototypeChain) {
  settings_.Collector(true);
  // Both objects have no numbered slots, so a value can only be found under its name. Variable id
  // 100001 is turned into inst1 and 100002 into inst2, which exists on the prototype alone.
  KvObjectBase* proto = NewObject(0);
  KvObjectBase* object = NewObject(0);
  SetNamed(proto, "inst2", RValue_MakeReal(8));
  SetNamed(object, "inst1", RValue_MakeReal(7));
  SetNamed(object, "[[Prototype]]", RValue_MakeObject(proto), 0);
  SetSlot(g_GlobalObject, 0, RValue_MakeObject(object));

  EXPECT_EQ(RunNumber("push.v global.#100000\npush.v stackobj.#100001"), 7);
  EXPECT_EQ(RunNumber("push.v global.#100000\npush.v stackobj.#100002"), 8);
  RValue r = Run("push.v global.#100000\npush.v stackobj.#100003");
  // A name missing from the whole chain gives undefined without raising an error, unlike the unset
  // object further down.
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);

  // Keyed read by a string key.
  SetSlot(g_GlobalObject, 1, RValue_MakeReal(0));
  RValue_SetString(Slot(g_GlobalObject, 1), "inst2");
  // The key is pushed first and the object last, so the object is on top when stackkey takes them.
  EXPECT_EQ(RunNumber("push.v global.#100001\npush.v global.#100000\npushv.v stackkey"), 8);

  // An accessor calls its getter with the object.
  KvObjectBase* accessor = KvObjectBase_Alloc(2, KIND_UNSET, true);
  accessor->objectKind = ObjKind_Accessor;
  objects.push_back(accessor);
  SetNamed(object, "inst4", RValue_MakeObject(accessor));
  // Static because the lambda captures nothing and so cannot reach an ordinary local. It is reset
  // just below so that a pointer from an earlier run of the test cannot satisfy the check.
  static KvObjectBase* s_receiver;
  s_receiver = nullptr;
  model_.AccessorGet([](KvObjectBase*, KvObjectBase* self, RValue* result) {
    s_receiver = self;
    *result = RValue_MakeReal(99);
    return true;
  });
  EXPECT_EQ(RunNumber("push.v global.#100000\npush.v stackobj.#100004"), 99);
  // The getter must see the object that was read and not the accessor object that holds it.
  EXPECT_EQ(s_receiver, object);

  // Undefined and unset objects raise.
  model_.ThrowTypeError(RecordTypeError).ThrowReferenceError(RecordReferenceError);
  Run("push.v global.#100005\npush.v stackobj.#100001");  // glob5 unset
  Run("push.v unset.#0\npop.v.v global.#100004");
  // Written directly because the program on the line before is refused: storing an unset value
  // raises an exception and leaves no undefined in the slot.
  SetSlot(g_GlobalObject, 4, RValue_MakeUndefined());
  Run("push.v global.#100004\npush.v stackobj.#100001");
  SetSlot(g_GlobalObject, 3, RValue_MakeReal(3));
  Run("push.v global.#100003\npush.v stackobj.#100001");
  // The four runs raise one exception each. Entry 1 comes from the refused store and is only
  // counted here. An unset object gives a ReferenceError, while an undefined one and a plain
  // number give a TypeError.
  ASSERT_EQ(s_thrown.size(), 4u);
  EXPECT_EQ(s_thrown[0], "ReferenceError: Variable <unknown_object>.inst1(100001, -2147483648) cannot be resolved.");
  EXPECT_EQ(s_thrown[2], "TypeError: Variable <unknown_object>.inst1(100001, -2147483648) cannot be resolved.");
  EXPECT_EQ(s_thrown[3], "TypeError: unable to convert to object");
}

TEST_F(PushPop, StackObjectWritesAndDeletes) {
  settings_.Collector(true);
  KvObjectBase* object = NewObject(0);
  SetSlot(g_GlobalObject, 0, RValue_MakeObject(object));
  SetSlot(g_GlobalObject, 1, RValue_MakeReal(0));
  RValue_SetString(Slot(g_GlobalObject, 1), "key");

  // For stackobj the value lies below the object. For stackkey the order is value, key, object,
  // with the object on top.
  RunNumber(R"(
    push.d 5
    push.v global.#100000
    pop.v.d stackobj.#100001
    push.d 6
    push.v global.#100001
    push.v global.#100000
    popv.v.d stackkey
    push.i.e 0
    conv.i.v
  )");
  VariableNode* inst1 = object->Properties()->FindByName("inst1");
  ASSERT_NE(inst1, nullptr);
  EXPECT_EQ(Num(&inst1->value), 5);
  EXPECT_EQ(inst1->value.flags, FLAGS_NEW_VARIABLE);
  VariableNode* key = object->Properties()->FindByName("key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Num(&key->value), 6);

  // A read-only property keeps its value; a setter receives the value.
  inst1->value.flags = FLAG_ENUMERABLE;
  RunNumber("push.d 9\npush.v global.#100000\npop.v.d stackobj.#100001\npush.i.e 0\nconv.i.v");
  EXPECT_EQ(Num(&inst1->value), 5);

  // Deletes push their result.
  RValue r = Run("push.v global.#100001\npush.v global.#100000\npopv.v.8 stackkey");
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(Num(&r), 1);
  EXPECT_EQ(object->Properties()->FindByName("key"), nullptr);
  r = Run("push.i.e 1\nconv.i.v\npop.v.8 stackobj.#100001");  // O is a number: 0
  EXPECT_EQ(r.Kind(), KIND_NUMBER);
  // When the target is no object, the delete leaves the number 0 and not a boolean false, so the
  // kind is checked as well.
  EXPECT_EQ(Num(&r), 0);
  EXPECT_TRUE(errors.empty());

  model_.ThrowReferenceError(RecordReferenceError);
  Run("push.v unset.#0\npop.v.8 stackobj.#100001");
  ASSERT_EQ(s_thrown.size(), 1u);
  EXPECT_EQ(s_thrown[0], "ReferenceError: Cannot find variable to delete");
}

// ---- deletes of locals and the scope chain ----

TEST_F(PushPop, DeletesOfLocalsAndScopes) {
  settings_.Collector(true);
  KvObjectBase* locals = NewObject(3);
  SetSlot(locals, 1, RValue_MakeUndefined());
  SetSlot(locals, 2, RValue_MakeReal(2));
  struct Case {
    const char* text;
    bool expected;
  };
  // Deleting a local does not remove it here; the answer depends on what it holds. Slot 1 was set
  // to undefined and gives true, slot 2 holds 2 and gives false.
  const Case cases[] = {
      {"pop.v.8 local.#100001", true},   // holds undefined
      {"pop.v.8 local.#100002", false},  // holds a number
      {"pop.v.8 argscope.#0", false},
  };
  for (const Case& c : cases) {
    RValue r = Run(c.text, nullptr, nullptr, locals);
    EXPECT_EQ(r.Kind(), KIND_BOOL) << c.text;
    EXPECT_EQ(Num(&r), c.expected ? 1.0 : 0.0) << c.text;
  }
  // With the configurable flag the delete goes through. The two scopes leave different traces: a
  // deleted closure variable becomes undefined, while a deleted global becomes unset.
  Slot(locals, 2)->flags = FLAG_CONFIGURABLE;
  RValue r = Run("pop.v.8 closure.#100002", nullptr, nullptr, locals);
  EXPECT_EQ(Num(&r), 1.0);
  EXPECT_EQ(Slot(locals, 2)->Kind(), KIND_UNDEFINED);
  SetSlot(g_GlobalObject, 3, RValue_MakeReal(1));
  Slot(g_GlobalObject, 3)->flags = FLAG_CONFIGURABLE;
  r = Run("pop.v.8 scope.#100003");
  EXPECT_EQ(Num(&r), 1.0);
  EXPECT_EQ(Slot(g_GlobalObject, 3)->Kind(), KIND_UNSET);
  EXPECT_TRUE(errors.empty());
}

// ---- dup, pop.e, popz ----

TEST_F(PushPop, DupDuplicatesBlocksInOrder) {
  RunNumber(R"(
    push.i 1
    push.i 2
    dup.i 1
    pop.v.i global.#100000
    pop.v.i global.#100001
    pop.v.i global.#100002
    pop.v.i global.#100003
    push.d 1.5
    dup.d
    pop.v.d global.#100004
    pop.v.d global.#100005
    push.i.e 0
    conv.i.v
  )");
  // The operand of dup counts the extra items, so dup.i 1 copies two ints as a block: 1 2 becomes
  // 1 2 1 2, and the pops give 2, 1, 2, 1. Without an operand dup.d copies a single item.
  const double expected[] = {2, 1, 2, 1, 1.5, 1.5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Num(Slot(g_GlobalObject, i)), expected[i]) << i;
}

TEST_F(PushPop, DupSwapModeMovesValuesBelow) {
  // Three values a=1 (deepest), b=2, c=3 (top): 0x0121 moves b and c below a.
  RunNumber(R"(
    push.i.e 1
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 3
    conv.i.v
    dup.v 0x0121
    pop.v.v global.#100000
    pop.v.v global.#100001
    pop.v.v global.#100002
    push.i.e 0
    conv.i.v
  )");
  // From the bottom up the stack goes from 1 2 3 to 2 3 1, so the pops give 1, then 3, then 2.
  EXPECT_EQ(Num(Slot(g_GlobalObject, 0)), 1);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 1)), 3);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 2)), 2);
  RunError("push.i.e 1\npush.i.e 2\ndup.i 0x0111", "Argument type 2 currently unhandled by DoDup swap mode");
  // A type above 6 does nothing.
  EXPECT_EQ(RunNumber("push.i.e 4\nconv.i.v\ndup.e 0x0111"), 4);
}

TEST_F(PushPop, DupOfValuesAndStringsTakesReferences) {
  SetSlot(g_GlobalObject, 0, RValue_MakeReal(0));
  RValue_SetString(Slot(g_GlobalObject, 0), "text");
  RefString* record = Slot(g_GlobalObject, 0)->str;
  // Copying a value shares its string record: slot 0, slot 1 and slot 2 each hold one reference,
  // hence the count of 3. The stack's own references must be gone by then.
  RunNumber("push.v global.#100000\ndup.v\npop.v.v global.#100001\npop.v.v global.#100002\npush.i.e 0\nconv.i.v");
  EXPECT_EQ(Slot(g_GlobalObject, 1)->str, record);
  EXPECT_EQ(record->count, 3);

  RunNumber("push.s 0\ndup.s\npop.v.s global.#100003\npop.v.s global.#100004\npush.i.e 0\nconv.i.v");
  RefString* a = Slot(g_GlobalObject, 3)->str;
  RefString* b = Slot(g_GlobalObject, 4)->str;
  EXPECT_NE(a, b);  // each item has its own record
  EXPECT_STREQ(a->text, "hello");
  EXPECT_STREQ(b->text, "hello");
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 1);
}

TEST_F(PushPop, PopShuffleSwapsItems) {
  // pop.e.v 4: the value on top goes below the next 16 bytes.
  RunNumber(R"(
    push.i.e 1
    conv.i.v
    push.i.e 2
    conv.i.v
    pop.e.v 4
    pop.v.v global.#100000
    pop.v.v global.#100001
    push.i 7
    push.i 5
    push.i 6
    pop.e.i 0x0101
    pop.v.i global.#100002
    pop.v.i global.#100003
    push.i.e 0
    conv.i.v
  )");
  // The values 1 2 become 2 1, so the first pop gives 1. The 4 counts words of 4 bytes, which is
  // one 16-byte value.
  EXPECT_EQ(Num(Slot(g_GlobalObject, 0)), 1);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 1)), 2);
  // 0x0101 swaps the two ints (5 on top), then drops one word.
  EXPECT_EQ(Num(Slot(g_GlobalObject, 2)), 6);
  EXPECT_EQ(Num(Slot(g_GlobalObject, 3)), 7);
}

TEST_F(PushPop, PopzDropsItemsAndReleasesThem) {
  SetSlot(g_GlobalObject, 0, RValue_MakeReal(0));
  RValue_SetString(Slot(g_GlobalObject, 0), "kept");
  RefString* record = Slot(g_GlobalObject, 0)->str;
  // Taken before the program so that the push.s and popz.s pair can be shown to leave no string
  // handle behind.
  int32_t handles = VM_StringHandleLiveCount();
  // The 7 pushed first must still be on top at the end. It would be lost or misread if one of the
  // drops removed the wrong number of bytes, and popz.e has to remove nothing.
  EXPECT_EQ(RunNumber(R"(
    push.i.e 7
    conv.i.v
    push.d 1
    popz.d
    push.l 1
    popz.l
    push.i 1
    popz.i
    push.b true
    popz.b
    push.s 0
    popz.s
    push.v global.#100000
    popz.v
    popz.e
  )"), 7);
  // Pushing the global added a reference and popz.v gave it back, so slot 0 is again the one
  // holder.
  EXPECT_EQ(record->count, 1);
  EXPECT_EQ(VM_StringHandleLiveCount(), handles);
  settings_.Collector(true);
  RunError("push.v unset.#0\npopz.v", "DoPopNull : Could not find variable");
  // Until this handler is installed the failure arrives in the fatal error list, as the line above
  // expects. Afterwards the same program raises a script exception and lands in s_thrown.
  model_.ThrowReferenceError(RecordReferenceError);
  Run("push.v unset.#0\npopz.v");
  ASSERT_EQ(s_thrown.size(), 1u);
  EXPECT_EQ(s_thrown[0], "ReferenceError: DoPopNull : Could not find variable");
}

// ---- memory ----

TEST_F(PushPop, StringsAndArraysAreReleased) {
  KvObjectBase* locals = NewObject(4);
  // With pop.i.s the string is on top and the index 3 lies below it, the reverse of the order used
  // by pop.v stores. The dup.v gives the array a second reference for the global, and popz.v drops
  // the one left on the stack.
  const char* program = R"(
    push.s 0
    dup.s 0
    pop.v.s local.#100000
    pop.v.s global.#100001
    push.s 0
    popz.s
    push.i 3
    push.s 1
    pop.i.s local.#100001[]
    push.l.v #100001
    dup.v
    pop.v.v global.#100002
    popz.v
    push.i.e 0
    conv.i.v
  )";
  // Once to warm up the tables that are never shrunk, then measured.
  RValue r = Run(program, nullptr, nullptr, locals);
  RValue_Free(&r);
  // The slots are emptied before the baseline is taken. Otherwise the second run would replace
  // values counted in it, and a leak of the same size could go unnoticed.
  for (int i = 0; i < 4; ++i) RValue_Release(Slot(locals, i));
  for (int i = 0; i < 8; ++i) RValue_Release(Slot(g_GlobalObject, i));
  errors.clear();
  int64_t before = MemoryManager_BytesInUse();
  int32_t handles = VM_StringHandleLiveCount();
  r = Run(program, nullptr, nullptr, locals);
  RValue_Free(&r);
  EXPECT_STREQ(RValue_GetStringPointer(Slot(g_GlobalObject, 1)), "hello");
  ASSERT_EQ(Slot(g_GlobalObject, 2)->Kind(), KIND_ARRAY);
  // The global and the local share one array; storing it did not copy it. This has to be checked
  // before the releases below empty the slots.
  EXPECT_EQ(Slot(g_GlobalObject, 2)->arr, Slot(locals, 1)->arr);
  for (int i = 0; i < 4; ++i) RValue_Release(Slot(locals, i));
  for (int i = 0; i < 8; ++i) RValue_Release(Slot(g_GlobalObject, i));
  EXPECT_EQ(MemoryManager_BytesInUse(), before);
  EXPECT_EQ(VM_StringHandleLiveCount(), handles);
}

// ---- ids that preparation cannot check ----

TEST_F(PushPop, IdsFromTheStackAndSuppliedLocalsStayInside) {
  settings_.Collector(true);
  CInstance* self = AddInstance(100001, 0);
  KvObjectBase* small = NewObject(1);  // supplied locals smaller than the code's slots
  // The locals have slot 0 only, so id 100005 points past their end. The short form push.l and the
  // general push.v reach the locals by different instructions, and so do the two pops further
  // down; all of them must refuse the id.
  RunError("push.l.v #100005", "Push :: Execution Error - Variable Get -7.<unknown variable>(100005, -2147483648)",
           self, small);
  RunError("push.v local.#100005",
           "Push :: Execution Error - Variable Get -7.<unknown variable>(100005, -2147483648)", self, small);
  RunError("push.i.e 1\nconv.i.v\npop.v.v local.#100005",
           "Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?", self, small);
  RunError("push.d 1\npop.v.d local.#100005",
           "Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?", self, small);
  // A global id beyond the global object, its instance taken from the stack.
  RunError("push.i -5\npush.v stack.#100050",
           "Push :: Execution Error - Variable Get -5.<unknown variable>(100050, -2147483648)", self);
  RunError("push.d 1\npush.i -5\npop.v.d stack.#100050",
           "Pop :: Execution Error - Variable set failed <unknown variable> - read only variable?", self);
  // A string whose table record lies outside the package.
  SetStrings({"ok"});
  // Moves the offset of string 0 far past the few bytes of the image while its index stays in
  // range, so the index check alone cannot catch it.
  const_cast<uint32_t*>(g_StringTable)[0] = 0x7FFFFFF0u;
  RunError("push.s 0", "Push :: Execution Error - string index 0 outside the string table");
  // Items the stack does not hold.
  RunError("pop.v.d self.#100001", "Stack underflow in t at 0", self);
  // The offset 8 is that of the second instruction: push.i takes a 4-byte word and a 4-byte
  // operand. The stack then holds 4 bytes, less than the single 16-byte value these instructions
  // need at least.
  RunError("push.i 1\npop.e.v 4", "Stack underflow in t at 8");
  RunError("push.i 1\ndup.v 3", "Stack underflow in t at 8");
  RunError("push.i 1\npush.v stackkey.#100001", "Stack underflow in t at 8");
}

TEST_F(PushPop, ConvIntToValue) {
  RValue r = Run("push.i -12\nconv.i.v");
  EXPECT_EQ(r.Kind(), KIND_NUMBER);
  EXPECT_EQ(r.val, -12.0);
  // A freshly converted number carries no variable flags; those belong to stored variables.
  EXPECT_EQ(r.flags, 0u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
