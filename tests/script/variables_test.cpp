/*
 * Tests the functions that turn names into variable ids and ids into values. The registries of
 * built-in, global, instance and local names come first; the access tests then read and write
 * through one object, the global object, the scope chain and dotted targets, and the last ones
 * save and load globals and keep string variables. Ids below the user base index the built-in
 * table and ids from the base up stand for slots, and most tests depend on that split. The tables
 * are shared by the whole process, so the fixture empties and refills them before each test and
 * takes everything down afterwards.
 */
#include "script/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "core/hash.h"
#include "script/variable_list.h"
#include "core/buffer.h"
#include "core/memory_manager.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/script_names.h"
#include "script/interpreter/vm_error.h"
#include "world/room_services.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "run_tables.h"

namespace {

// kUser + n is the variable at slot n; which table names it depends on the scope or object. Lower
// ids are positions in the built-in table, here 0 for "x" and 1 for "id".
constexpr int32_t kUser = VARIABLE_ID_USER_BASE;

// A variable of the instance: without one (self null) it fails.
bool GetX(CInstance* self, int32_t, RValue* result) {
  if (self == nullptr) return false;
  *result = RValue_MakeReal(self->i_x);
  return true;
}
// The value is narrowed to float, so the tests write numbers such as 12 that a float holds
// exactly.
bool SetX(CInstance* self, int32_t, RValue* value) {
  if (self == nullptr) return false;
  self->i_x = (float)RValue_ToReal(value);
  return true;
}
// Only the address of this routine matters: the function-object test checks that the record found
// carries it.
void DrawText(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(0.0); }

// Stands in for the object model: marks the result with the built-in's record.
const BuiltinFunction* s_FunctionObjectMadeFor = nullptr;
// Leaves two traces: the pointer tells which built-in was asked for, and 777 tells that the result
// came from here.
void FakeFunctionObject(RValue* result, const BuiltinFunction* builtin) {
  s_FunctionObjectMadeFor = builtin;
  *result = RValue_MakeReal(777.0);
}

// Takes the number field as it is, without conversion, so it fits only values already known to be
// numbers.
double Number(const RValue& v) { return v.val; }

// A package with global, instance and built-in names, a global object, the
// object table and a room.
class VariablesTest : public ::testing::Test {
 protected:
  // Order matters: the shared tables are emptied before the names go in, so ids and slots start
  // from zero each time. "x" gets id 0 and can be written; "id" gets id 1 and is read-only because
  // its setter is null.
  void SetUp() override {
    CRC32_Init();
    settings_.HeadlessNoDialogs().BytecodeV15().UninitialisedVariableErrors(false).Collector(true);
    counts_.Instances(8);
    Variable_FreeNames();
    Variable_FreeBuiltIns();
    Function_FreeAll();
    Variable_AddBuiltIn("x", GetX, SetX);
    Variable_AddBuiltIn("id", GetX, nullptr);
    // Six global names but eight instance names: slots 6 and 7 have a name only in the instance
    // table, which lets the tests tell the two tables apart.
    for (int32_t i = 0; i < 6; ++i) Variable_DefineFromPackage(("glob" + std::to_string(i)).c_str(), VARSCOPE_GLOBAL, i);
    for (int32_t i = 0; i < 8; ++i) Variable_DefineFromPackage(("inst" + std::to_string(i)).c_str(), VARSCOPE_SELF, i);
    global_.emplace(KvObjectBase_Alloc(8, KIND_UNSET, false));
    // Ends the scope chain at the global object; the scope chain test hangs an outer scope here
    // and takes it off again.
    g_GlobalObject->outerScope = nullptr;
    Variable_InitGlobalVarFlags();
    Object_InitTable();
  }

  void TearDown() override {
    for (CInstance* instance : instances) delete instance;
    // The id map and the list of changed instances may still hold the pointers just deleted, so
    // they are emptied before anything can follow them.
    g_InstanceIdMap.Clear();
    g_ObjectChangedInstances.Clear();
    g_ActivationChanges.Clear();
    Object_FreeTable();
    inRoom_.Set(nullptr);
    // The pointer is kept because global_.reset() ends the object's time as g_GlobalObject; the
    // object itself is freed only after that.
    KvObjectBase* global = g_GlobalObject;
    global_.reset();
    KvObjectBase_Free(global);
    Variable_FreeBuiltIns();
    Variable_FreeNames();
    Function_FreeAll();
  }

  // A parent of -1 means none. The links are rebuilt after each insertion, so a child added after
  // its parent is joined to it at once. The fixture keeps no pointer of its own: the object stays
  // in the table until Object_FreeTable.
  CObject* AddObject(int32_t index, const char* name, int32_t parent = -1) {
    auto* object = new CObject(index);
    object->SetName(name);
    object->parentIndex = parent;
    Object_Insert(object);
    Object_LinkParents();
    return object;
  }

  // Puts the instance where lookups expect it: in the id map and in one of the room's two chains.
  // The deactivated flag and the chain must agree. The order of calls is the order in the chain,
  // which decides the first active instance. TearDown deletes what is in instances, so callers
  // must not.
  CInstance* AddInstance(int32_t id, int32_t objectIndex, bool deactivated = false) {
    auto* instance = new CInstance((float)id, 0.0f, id, objectIndex, true);
    instance->i_deactivated = deactivated ? 1 : 0;
    g_InstanceIdMap.Insert(id, instance);
    InstanceChain_Append(deactivated ? &room.deactivatedInstances : &room.activeInstances, instance);
    instances.push_back(instance);
    return instance;
  }

  // The answer of Variable_GetValue is dropped, so this suits only variables known to be set; the
  // target test looks at the slot's kind before calling it.
  static double ReadOn(CInstance* instance, int32_t id) {
    RValue result = RValue_MakeUnset();
    Variable_GetValue(instance, id, ARRAY_INDEX_NONE, &result);
    double value = RValue_ToReal(&result);
    RValue_Free(&result);
    return value;
  }

  // Must be declared before inRoom_, which takes its address: members are built in the order
  // declared and destroyed in reverse.
  CRoom room;
  std::vector<CInstance*> instances;
  harness::ErrorCapture capture_;
  // Refers into capture_, so it has to come after it.
  std::vector<std::string>& errors = capture_.Fatal();
  harness::RunSettings settings_;
  harness::FakeObjectModel model_;
  harness::FakeState state_;

 private:
  harness::VariableCounts counts_;
  harness::CurrentRoom inRoom_{&room};
  // Optional because the global object can be allocated only in SetUp, once the tables have been
  // reset.
  std::optional<harness::GlobalObject> global_;
};

// ---- registries ----

TEST_F(VariablesTest, BuiltinTableStopsAt500) {
  // Starts from the two names of SetUp and names each entry after its index, so "v499" must end up
  // at id 499.
  for (int32_t i = g_BuiltinVarCount; i < MAX_BUILTIN_VARIABLES; ++i)
    Variable_AddBuiltIn(("v" + std::to_string(i)).c_str(), GetX, nullptr);
  ASSERT_EQ(g_BuiltinVarCount, 500);
  // With the table full the call must leave it untouched: the count stays at 500 and the name is
  // not found.
  Variable_AddBuiltIn("one_too_many", GetX, SetX);
  EXPECT_EQ(g_BuiltinVarCount, 500);
  EXPECT_EQ(Variable_FindBuiltIn("one_too_many"), -1);
  EXPECT_EQ(Variable_FindBuiltIn("v499"), 499);
  // Built-in names are matched with case: "x" exists, "X" does not.
  EXPECT_EQ(Variable_FindBuiltIn("X"), -1);
  EXPECT_STREQ(Variable_BuiltInName(500), "<unknown built-in variable>");
  EXPECT_STREQ(Variable_BuiltInName(-1), "<unknown built-in variable>");
  // Whether a variable can be written follows from its setter: "id" was added with none.
  EXPECT_EQ(g_BuiltinVars[1].canSet, 0);
  EXPECT_EQ(g_BuiltinVars[0].canSet, 1);
}

// A table's variables keep the table's name text; one added by name alone
// keeps a copy that outlives its source. Emptying the table gives back the
// copies only (the memory manager ends where it began) and clears the
// entries, and a table registered again lands at the same ids.
TEST_F(VariablesTest, TableNamesAreKeptAndAddedNamesCopied) {
  // Static, because the registered entries go on pointing at these name texts.
  static const BuiltinVarDef kTable[] = {{"tv_first", GetX, SetX}, {"tv_second", GetX, nullptr}};
  Variable_FreeBuiltIns();
  // The second round repeats the first on the emptied table, which shows that ids start at 0 again
  // and that no memory is lost.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Taken after the trace is pushed: the test framework's own records of
    // it are made through the same memory manager.
    const int64_t bytesBefore = MemoryManager_BytesInUse();
    Builtins_RegisterVariables(kTable);
    {
      std::string source = "tv_added";
      Variable_AddBuiltIn(source.c_str(), GetX, nullptr);
      // Overwrites the source text, so an entry that had kept only the pointer would no longer be
      // found as "tv_added".
      source.assign("xx_other");
    }
    ASSERT_EQ(g_BuiltinVarCount, 3);
    // Compares addresses, not text: the entry must point at the table's own string.
    EXPECT_EQ(g_BuiltinVars[0].name, kTable[0].name);
    EXPECT_EQ(g_BuiltinVars[1].name, kTable[1].name);
    EXPECT_EQ(Variable_FindBuiltIn("tv_first"), 0);
    EXPECT_EQ(Variable_FindBuiltIn("tv_second"), 1);
    EXPECT_EQ(Variable_FindBuiltIn("tv_added"), 2);
    EXPECT_EQ(Variable_FindBuiltIn("TV_FIRST"), -1);
    EXPECT_EQ(g_BuiltinVars[0].canSet, 1);
    EXPECT_EQ(g_BuiltinVars[1].canSet, 0);
    Variable_FreeBuiltIns();
    EXPECT_EQ(g_BuiltinVarCount, 0);
    EXPECT_EQ(g_BuiltinVars[0].name, nullptr);
    EXPECT_EQ(g_BuiltinVars[2].name, nullptr);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytesBefore);
  }
}

TEST_F(VariablesTest, NamesOfIds) {
  // Local names of the code entry "code_Script_move": local 1 is "dx".
  std::vector<uint8_t> package(64, 0);
  strcpy((char*)&package[16], "code_Script_move");
  strcpy((char*)&package[40], "dx");
  // One code entry with one local: the entry's name is at offset 16 of the package, and local
  // number 1 has its name at offset 40.
  const uint32_t table[] = {1, 1, 16, 1, 40};
  ASSERT_TRUE(Variable_LoadLocalNames((const uint8_t*)table, sizeof(table), package.data(), package.size()));

  struct Case {
    const char* code;
    int32_t scope;
    int32_t id;
    const char* name;
  };
  // An id below the user base is named from the built-in table, here under the global and self
  // scopes alike. Above it the global scope uses the global names, while self, stacktop, scope
  // chain and a scope that is itself a large number use the instance names. Local and closure
  // names depend on the code entry, so the same id under another entry is unknown. Global slot 6
  // is unknown too, as the globals end at glob5.
  const Case cases[] = {
      {nullptr, VARSCOPE_GLOBAL, 1, "id"},
      {nullptr, VARSCOPE_SELF, 7, "<unknown built-in variable>"},
      {nullptr, VARSCOPE_GLOBAL, kUser + 2, "glob2"},
      {nullptr, VARSCOPE_SELF, kUser + 2, "inst2"},
      {nullptr, VARSCOPE_STACKTOP, kUser + 3, "inst3"},
      {nullptr, VARSCOPE_SCOPECHAIN, kUser + 4, "inst4"},
      {nullptr, kUser + 5, kUser + 5, "inst5"},
      {"code_Script_move", VARSCOPE_LOCAL, kUser + 1, "dx"},
      {"code_Script_move", VARSCOPE_CLOSURE, kUser + 1, "dx"},
      {"code_Script_move", VARSCOPE_LOCAL, kUser + 0, "<unknown variable>"},
      {"code_Script_other", VARSCOPE_LOCAL, kUser + 1, "<unknown variable>"},
      {nullptr, VARSCOPE_GLOBAL, kUser + 6, "<unknown variable>"},
      {nullptr, VARSCOPE_BUILTIN, kUser + 1, "<unknown variable>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(Variable_GetName(c.code, c.scope, c.id), c.name);
  }

  // The older layout names every user variable from the package's table.
  settings_.BytecodeV15(false);
  // In this layout ids are given out in the order names are first added, and adding a name again
  // returns the id it has.
  EXPECT_EQ(Variable_AddName("score"), kUser + 0);
  EXPECT_EQ(Variable_AddName("lives"), kUser + 1);
  EXPECT_EQ(Variable_AddName("score"), kUser + 0);
  // Variable_FindOrAdd finds the built-in "x" and returns its id, 0, instead of making a user
  // variable of that name.
  EXPECT_EQ(Variable_FindOrAdd("x"), 0);
  EXPECT_EQ(Variable_FindName("lives"), kUser + 1);
  EXPECT_STREQ(Variable_GetName(nullptr, VARSCOPE_GLOBAL, kUser + 1), "lives");
  EXPECT_STREQ(Variable_GetName(nullptr, VARSCOPE_SELF, kUser + 2), "<unknown variable>");
}

TEST_F(VariablesTest, DamagedLocalNameTableIsRefused) {
  std::vector<uint8_t> package(32, 'a');  // no terminating zero anywhere
  package[8] = 0;
  const uint32_t badOffset[] = {1, 1, 4000, 0, 0};
  // The only zero is at offset 8, so a name starting at 12 runs to the end of the 32 bytes without
  // being closed.
  const uint32_t unterminated[] = {1, 0, 12};
  // 0x40000000 entries of four bytes come to 2^32, which wraps to 0 in 32-bit arithmetic, so a
  // size check done in that width would pass.
  const uint32_t hugeCount[] = {0x40000000, 0, 0};
  const uint32_t hugeLocals[] = {1, 0x40000000, 0};
  // In this list the arrays decay to pointers and lose their size, so the length is given as three
  // words, which is within each of them.
  for (const auto& table : {badOffset, unterminated, hugeCount, hugeLocals}) {
    EXPECT_FALSE(Variable_LoadLocalNames((const uint8_t*)table, sizeof(uint32_t) * 3, package.data(), package.size()));
  }
  // Passes all five words, so the refusal comes from the offset 4000 in a package of 32 bytes and
  // not from a table cut short.
  EXPECT_FALSE(Variable_LoadLocalNames((const uint8_t*)badOffset, sizeof(badOffset), package.data(), package.size()));
}

TEST_F(VariablesTest, SlotsAreFoundAndAdded) {
  // In the built-in scope a definition only looks the name up: a known one gives its id, an
  // unknown one gives -1 and adds nothing.
  EXPECT_EQ(Variable_DefineFromPackage("x", VARSCOPE_BUILTIN, 0), 0);
  EXPECT_EQ(Variable_DefineFromPackage("nope", VARSCOPE_BUILTIN, 0), -1);
  EXPECT_EQ(Variable_DefineFromPackage("glob9", VARSCOPE_GLOBAL, 9), kUser + 9);
  // Defining slot 9 stretches the count to 10 and leaves slots 6 to 8 without a name.
  EXPECT_EQ(g_GlobalVarNameCount, 10);
  EXPECT_EQ(Variable_FindGlobalSlot("glob9"), 9);

  // With the object model on, the global object files names in the instance table.
  EXPECT_EQ(Variable_FindSlot(g_GlobalObject, "glob2"), -1);
  EXPECT_EQ(Variable_FindSlot(g_GlobalObject, "inst2"), 2);
  settings_.Collector(false);
  EXPECT_EQ(Variable_FindSlot(g_GlobalObject, "glob2"), 2);
  // Slots 0 to 5 are taken, so the new name goes into the gap at 6 and not after glob9. Asking
  // again finds it there.
  EXPECT_EQ(Variable_FindOrAddSlot(g_GlobalObject, "glob_new"), 6);  // first free slot
  EXPECT_EQ(Variable_FindOrAddSlot(g_GlobalObject, "glob_new"), 6);
  // Without an object the instance table is used; its eight slots are full, so the name is
  // appended at 8.
  EXPECT_EQ(Variable_FindOrAddSlot(nullptr, "inst_new"), 8);
  EXPECT_EQ(g_InstanceVarNameCount, 9);

  // The form of the answer depends on the table: the built-in id for "x", the bare slot 3 for an
  // instance name, and the slot plus the user base for a global.
  EXPECT_EQ(Variable_FindAnyId("x"), 0);
  EXPECT_EQ(Variable_FindAnyId("inst3"), 3);
  EXPECT_EQ(Variable_FindAnyId("glob9"), kUser + 9);
  EXPECT_EQ(Variable_FindAnyId("nothing"), -1);
}

// Lookups by name go through an index of each table: it must answer as a walk
// of the table would (the lowest slot of a name) while names are put into
// empty slots, replaced, repeated and freed.
TEST_F(VariablesTest, SlotLookupFollowsEveryChangeOfTheTable) {
  EXPECT_EQ(Variable_FindInstanceSlot("inst3"), 3);
  EXPECT_EQ(Variable_FindInstanceSlot("twin"), -1);
  // Slots 0 to 7 hold inst0 to inst7 from SetUp, so this replaces inst7.
  Variable_DefineFromPackage("twin", VARSCOPE_SELF, 7);
  EXPECT_EQ(Variable_FindInstanceSlot("twin"), 7);
  Variable_DefineFromPackage("twin", VARSCOPE_SELF, 5);  // an empty slot below
  EXPECT_EQ(Variable_FindInstanceSlot("twin"), 5);
  Variable_DefineFromPackage("other", VARSCOPE_SELF, 5);  // replaced: slot 7 has it still
  // The index must not simply drop the name with slot 5: the second holder, slot 7, becomes the
  // answer again.
  EXPECT_EQ(Variable_FindInstanceSlot("twin"), 7);
  EXPECT_EQ(Variable_FindInstanceSlot("other"), 5);
  Variable_DefineFromPackage("inst3x", VARSCOPE_SELF, 3);
  EXPECT_EQ(Variable_FindInstanceSlot("inst3"), -1);
  EXPECT_EQ(Variable_FindInstanceSlot("inst3x"), 3);
  // The tables do not mix: the global one has its own names.
  EXPECT_EQ(Variable_FindGlobalSlot("twin"), -1);
  Variable_DefineFromPackage("twin", VARSCOPE_GLOBAL, 1);
  EXPECT_EQ(Variable_FindGlobalSlot("twin"), 1);
  EXPECT_EQ(Variable_FindInstanceSlot("twin"), 7);
  // A table grown far past its size moves: what it held is still found.
  Variable_DefineFromPackage("far", VARSCOPE_SELF, 5000);
  EXPECT_EQ(Variable_FindInstanceSlot("far"), 5000);
  EXPECT_EQ(Variable_FindInstanceSlot("other"), 5);
  Variable_FreeNames();
  EXPECT_EQ(Variable_FindInstanceSlot("twin"), -1);
  EXPECT_EQ(Variable_FindGlobalSlot("twin"), -1);
  // The same name at a new slot: an index entry left over from before the names were freed would
  // still answer 5000.
  Variable_DefineFromPackage("far", VARSCOPE_SELF, 2);
  EXPECT_EQ(Variable_FindInstanceSlot("far"), 2);
}

// An object literal's member names are found by their text records: the
// answer is the table's for that text through changes of the table, and a
// record given back and made again (often at the same address) for another
// text is not taken for the first.
TEST_F(VariablesTest, SlotsFoundByTextRecordAnswerAsTheTableDoes) {
  KvObjectBase* scope = KvObjectBase_Alloc(1, KIND_UNSET, false);
  RefString* twin = RefString_Create("twin");
  // A miss must not be remembered past the next definition: the same record has to find slot 7
  // right after it.
  EXPECT_EQ(Variable_FindSlotOfText(scope, twin, twin->text), -1);
  Variable_DefineFromPackage("twin", VARSCOPE_SELF, 7);
  EXPECT_EQ(Variable_FindSlotOfText(scope, twin, twin->text), 7);
  Variable_DefineFromPackage("twin", VARSCOPE_SELF, 5);  // a lower slot of the same name
  EXPECT_EQ(Variable_FindSlotOfText(scope, twin, twin->text), 5);
  // Gives the record back so that its memory can serve the records made in the loop.
  twin->Release();
  const char* names[] = {"inst1", "inst6", "twin", "none", "inst3"};
  // Neighbouring rounds use different names, so a record that lands at the address of the last one
  // has different text. The plain lookup by name gives the expected slot, or -1 for "none".
  for (int32_t i = 0; i < 200; ++i) {
    RefString* record = RefString_Create(names[i % 5]);
    EXPECT_EQ(Variable_FindSlotOfText(scope, record, record->text), Variable_FindInstanceSlot(names[i % 5])) << i;
    record->Release();
  }
  Variable_FreeNames();
  RefString* again = RefString_Create("inst1");
  // inst1 was found many times in the loop, but with the names freed nothing remembered may answer
  // for it.
  EXPECT_EQ(Variable_FindSlotOfText(scope, again, again->text), -1);
  again->Release();
  KvObjectBase_Free(scope);
}

// ---- one instance ----

TEST_F(VariablesTest, InstanceAccessUsesBuiltinsSlotsOrTheList) {
  CInstance* self = AddInstance(100001, 0);
  RValue v = RValue_MakeReal(12.0);
  // Id 0 is "x", so the write goes through SetX into i_x.
  EXPECT_TRUE(Variable_SetValue(self, 0, ARRAY_INDEX_NONE, &v));
  EXPECT_EQ(self->i_x, 12.0f);
  EXPECT_FALSE(Variable_SetValue(self, 1, ARRAY_INDEX_NONE, &v));  // read-only
  EXPECT_FALSE(Variable_SetValue(self, 400, ARRAY_INDEX_NONE, &v));  // not registered
  // "id" was registered with GetX, so it reads i_x: 12 is the value written through id 0, and the
  // refused writes changed nothing.
  EXPECT_EQ(ReadOn(self, 1), 12.0);

  RValue five = RValue_MakeReal(5.0);
  EXPECT_TRUE(Variable_SetValue(self, kUser + 3, ARRAY_INDEX_NONE, &five));
  EXPECT_EQ(ReadOn(self, kUser + 3), 5.0);
  // The instance has slots, so kUser + 3 is kept in slot 3.
  EXPECT_EQ(self->GetSlotRef(3)->val, 5.0);

  // An object without slots keeps its user variables in its list.
  KvObjectBase* plain = KvObjectBase_Alloc(0, KIND_UNSET, false);
  // Allocated with 0 slots, so the property list is the only place left for user variables.
  ASSERT_NE(plain->Properties(), nullptr);
  EXPECT_TRUE(Variable_SetValue(plain, kUser + 3, ARRAY_INDEX_NONE, &five));
  EXPECT_TRUE(plain->Properties()->HasId(kUser + 3));
  // A variable of the instance fails on an object that is no instance.
  RValue result = RValue_MakeUnset();
  EXPECT_FALSE(Variable_GetValue(plain, 0, ARRAY_INDEX_NONE, &result));
  EXPECT_FALSE(Variable_SetValue(plain, 0, ARRAY_INDEX_NONE, &five));
  KvObjectBase_Free(plain);
}

// ---- globals ----

TEST_F(VariablesTest, GlobalWriteKeepsFlags) {
  // The value arrives with flags 0, yet the cell must get the flags of a new variable, since this
  // is the first write to it.
  RValue v = RValue_MakeReal(3.0);
  v.flags = 0;
  ASSERT_TRUE(Variable_GlobalSet(kUser + 1, ARRAY_INDEX_NONE, &v));
  RValue* cell = g_GlobalObject->GetSlotRef(1);
  EXPECT_EQ(cell->flags, FLAGS_NEW_VARIABLE);
  // From now on the cell is an existing variable with flags of its own; the next write brings
  // different flags and must change only the value.
  cell->flags = FLAG_ENUMERABLE;
  v.flags = FLAGS_NEW_VARIABLE;
  Variable_GlobalSet(kUser + 1, ARRAY_INDEX_NONE, &v);
  EXPECT_EQ(cell->flags, FLAG_ENUMERABLE);
  RValue result = RValue_MakeUnset();
  EXPECT_TRUE(Variable_GlobalGet(kUser + 1, ARRAY_INDEX_NONE, &result));
  EXPECT_EQ(Number(result), 3.0);
}

TEST_F(VariablesTest, UnsetGlobalFallsBackToListThenBuiltinFunction) {
  // Defining the names sets no values: slots 4 and 5 of the global object stay unset, which sends
  // the reads on to the list and then to the built-in functions.
  Variable_DefineFromPackage("draw_text", VARSCOPE_GLOBAL, 4);
  Variable_DefineFromPackage("listed", VARSCOPE_GLOBAL, 5);
  // "abs" is registered first with the same routine, so taking the first entry or matching by
  // routine would give the wrong name.
  Function_Add("abs", DrawText, 1, 0);
  Function_Add("draw_text", DrawText, 3, 0);
  VariableNode* node = VariableNode_CreateNamed("listed");
  node->value = RValue_MakeReal(8.0);
  g_GlobalObject->Properties()->Link(node);

  RValue result = RValue_MakeUnset();
  EXPECT_TRUE(Variable_GlobalGet(kUser + 5, ARRAY_INDEX_NONE, &result));
  EXPECT_EQ(Number(result), 8.0);

  // Until the object model supplies function objects the read stays unset.
  result = RValue_MakeUnset();
  Variable_GlobalGet(kUser + 4, ARRAY_INDEX_NONE, &result);
  EXPECT_EQ(result.Kind(), KIND_UNSET);

  // With the hook in place, the same read that stayed unset above now produces a function object
  // for "draw_text".
  model_.BuiltinFunctionObject(FakeFunctionObject);
  s_FunctionObjectMadeFor = nullptr;
  EXPECT_TRUE(Variable_GlobalGet(kUser + 4, ARRAY_INDEX_NONE, &result));
  EXPECT_EQ(Number(result), 777.0);
  ASSERT_NE(s_FunctionObjectMadeFor, nullptr);
  EXPECT_EQ(s_FunctionObjectMadeFor->routine, DrawText);
  EXPECT_STREQ(s_FunctionObjectMadeFor->name, "draw_text");

  // A script of that name is no built-in: no function object.
  ScriptNames_Resize(1);
  // A script now carries the name, so the function object must not be made although the hook and
  // the built-in are both still there.
  ScriptNames_Set(0, "draw_text");
  s_FunctionObjectMadeFor = nullptr;
  result = RValue_MakeUnset();
  Variable_GlobalGet(kUser + 4, ARRAY_INDEX_NONE, &result);
  EXPECT_EQ(s_FunctionObjectMadeFor, nullptr);
  // TearDown does not touch the script names, so they are freed here.
  ScriptNames_FreeAll();
}

// ---- scope chain ----

TEST_F(VariablesTest, ScopeChainFindsTheFirstScopeThatHasTheVariable) {
  KvObjectBase* outer = KvObjectBase_Alloc(8, KIND_UNSET, true);
  // The chain is now the global object first, then outer.
  g_GlobalObject->outerScope = outer;
  RValue v = RValue_MakeReal(4.0);
  RValue_SetIndexed(outer->GetSlotRef(2), &v, ARRAY_INDEX_NONE);
  outer->GetSlotRef(2)->flags = FLAG_ENUMERABLE;  // not configurable

  RValue result = RValue_MakeUnset();
  // Slot 2 of the global object is unset, so the search passes it and finds the 4 in outer.
  EXPECT_TRUE(Variable_ScopeGet(kUser + 2, ARRAY_INDEX_NONE, &result));
  EXPECT_EQ(Number(result), 4.0);

  RValue nine = RValue_MakeReal(9.0);
  // The write goes where the variable was found. Outer's cell takes the 9 and keeps its own flags,
  // and the global object gains no variable that would hide it.
  EXPECT_TRUE(Variable_ScopeSet(kUser + 2, ARRAY_INDEX_NONE, &nine));
  EXPECT_EQ(outer->GetSlotRef(2)->val, 9.0);
  EXPECT_EQ(outer->GetSlotRef(2)->flags, FLAG_ENUMERABLE);
  EXPECT_EQ(g_GlobalObject->GetSlotRef(2)->Kind(), KIND_UNSET);

  // A variable no scope has goes to the head of the chain.
  EXPECT_TRUE(Variable_ScopeSet(kUser + 3, ARRAY_INDEX_NONE, &nine));
  EXPECT_EQ(g_GlobalObject->GetSlotRef(3)->val, 9.0);
  EXPECT_EQ(g_GlobalObject->GetSlotRef(3)->flags, FLAGS_NEW_VARIABLE);

  // Deleting: refused without FLAG_CONFIGURABLE, done with it.
  EXPECT_FALSE(Variable_ScopeDelete(kUser + 2, ARRAY_INDEX_NONE));
  // Slot 2 was left enumerable only, so the refused delete must not have touched its value. Slot 3
  // got the flags of a new variable from Variable_ScopeSet, which allow deletion.
  EXPECT_EQ(outer->GetSlotRef(2)->val, 9.0);
  EXPECT_TRUE(Variable_ScopeDelete(kUser + 3, ARRAY_INDEX_NONE));
  EXPECT_EQ(g_GlobalObject->GetSlotRef(3)->Kind(), KIND_UNSET);

  // A named node in a scope's list counts as the variable.
  VariableNode* node = VariableNode_CreateNamed("inst5");
  // Scope chain ids are named from the instance table, so kUser + 5 matches a node called "inst5".
  // It needs the new-variable flags, or the delete below would be refused.
  node->value = RValue_MakeReal(6.0);
  node->value.flags = FLAGS_NEW_VARIABLE;
  outer->Properties()->Link(node);
  EXPECT_TRUE(Variable_ScopeGet(kUser + 5, ARRAY_INDEX_NONE, &result));
  EXPECT_EQ(Number(result), 6.0);
  EXPECT_TRUE(Variable_ScopeDelete(kUser + 5, ARRAY_INDEX_NONE));
  EXPECT_EQ(outer->Properties()->FindByName("inst5"), nullptr);

  // Reset first, as the result still holds the 6 from before; a failed read must leave it unset.
  result = RValue_MakeUnset();
  EXPECT_FALSE(Variable_ScopeGet(kUser + 6, ARRAY_INDEX_NONE, &result));
  EXPECT_EQ(result.Kind(), KIND_UNSET);

  // Outer is taken off the chain before it is freed, so the global object never points at freed
  // memory.
  g_GlobalObject->outerScope = nullptr;
  KvObjectBase_Free(outer);
}

// ---- dotted targets ----

TEST_F(VariablesTest, TargetsChooseTheirInstances) {
  AddObject(3, "obj_enemy");
  AddObject(4, "obj_empty");
  AddObject(5, "obj_other");
  AddObject(6, "obj_child", 3);
  CInstance* other = AddInstance(100001, 5);
  CInstance* a = AddInstance(100002, 3);
  CInstance* b = AddInstance(100003, 3, /*deactivated=*/true);
  CInstance* c = AddInstance(100004, 3);
  CInstance* child = AddInstance(100005, 6);
  CInstance* changed = AddInstance(100006, 5);
  // The instance was created as object 5 and stands among that object's instances, so a write to
  // object 3 reaches it only through the list of changed instances.
  changed->i_objindex = 3;  // instance_change this step; its lists are updated later
  g_ObjectChangedInstances.AddUnique(changed);
  CInstance* marked = AddInstance(100007, 3);
  marked->i_marked = 1;

  const int32_t id = kUser + 1;
  RValue v = RValue_MakeReal(5.0);
  // Object 3 covers its own instances, those of its child object 6 and the changed one. The
  // deactivated and the marked instance are passed over, as is the instance of object 5.
  EXPECT_TRUE(Variable_SetOnTarget(3, id, ARRAY_INDEX_NONE, &v));
  struct Expect {
    CInstance* instance;
    double value;
  };
  for (const Expect& e : {Expect{a, 5.0}, Expect{b, 0.0}, Expect{c, 5.0}, Expect{child, 5.0},
                          Expect{changed, 5.0}, Expect{other, 0.0}, Expect{marked, 0.0}}) {
    SCOPED_TRACE(e.instance->i_id);
    // An unset slot counts as 0 here, which keeps ReadOn away from variables that were never
    // written.
    EXPECT_EQ(e.instance->GetSlotRef(1)->Kind() == KIND_UNSET ? 0.0 : ReadOn(e.instance, id), e.value);
  }
  EXPECT_TRUE(errors.empty());

  // For each target, found is both the answer of the read and the opposite of the
  // g_NoInstanceFound flag; name is what Variable_TargetName gives.
  struct ReadCase {
    int32_t target;
    bool found;
    const char* name;
  };
  RValue seven = RValue_MakeReal(7.0);
  // Gives the room's first active instance a value no other has, so that the read of TARGET_ALL at
  // the end can be traced to it.
  Variable_SetValue(other, id, ARRAY_INDEX_NONE, &seven);
  const ReadCase reads[] = {
      {TARGET_ALL, true, "obj_other"},  // the first active instance of the room
      {3, true, "obj_enemy"},
      {100004, true, "obj_enemy"},
      {100003, false, "<unknown_object>"},  // deactivated
      {100099, false, "<unknown_object>"},
      {4, false, "obj_empty"},
      {-4, false, "<unknown_object>"},
  };
  for (const ReadCase& r : reads) {
    SCOPED_TRACE(r.target);
    RValue result = RValue_MakeUnset();
    // The flag starts as the opposite of what is expected, so a read that left it alone would fail
    // the check.
    state_.NoInstanceFound(r.found);  // cleared or set by the read
    EXPECT_EQ(Variable_GetOnTarget(r.target, id, ARRAY_INDEX_NONE, &result), r.found);
    EXPECT_EQ(g_NoInstanceFound, r.found ? 0 : 1);
    EXPECT_STREQ(Variable_TargetName(r.target), r.name);
  }
  RValue result = RValue_MakeUnset();
  Variable_GetOnTarget(TARGET_ALL, id, ARRAY_INDEX_NONE, &result);
  EXPECT_EQ(Number(result), 7.0);
}

TEST_F(VariablesTest, WritesWithoutAnInstanceReportTheTarget) {
  AddObject(4, "obj_empty");
  // The only instance in the room is deactivated, so it counts neither for its object, nor for its
  // own id, nor for TARGET_ALL.
  AddInstance(100010, 4, /*deactivated=*/true);
  struct Case {
    int32_t target;
    const char* message;
  };
  // Object indexes are reported with the object's name, or "(null)" where no such object exists;
  // instance ids and TARGET_ALL, which is -3, are reported by number alone.
  const Case cases[] = {
      {4, "Unable to find any instance for object index '4' name 'obj_empty'"},
      {9, "Unable to find any instance for object index '9' name '(null)'"},
      {100010, "Unable to find any instance for object index '100010'"},
      {100099, "Unable to find any instance for object index '100099'"},
      {TARGET_ALL, "Unable to find any instance for object index '-3'"},
  };
  RValue v = RValue_MakeReal(1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The capture gathers errors across calls, so it is emptied to count just the one for this
    // target.
    errors.clear();
    EXPECT_FALSE(Variable_SetOnTarget(c.target, kUser, ARRAY_INDEX_NONE, &v));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.message);
  }
  errors.clear();
  // Writing to noone still answers false but, unlike the other targets, reports nothing.
  EXPECT_FALSE(Variable_SetOnTarget(-4, kUser, ARRAY_INDEX_NONE, &v));  // noone
  EXPECT_TRUE(errors.empty());
}

// ---- globals in game save ----

TEST_F(VariablesTest, GlobalsSaveAndLoad) {
  RValue v = RValue_MakeReal(2.5);
  Variable_GlobalSet(kUser + 0, ARRAY_INDEX_NONE, &v);
  RValue text;
  RValue_InitString(&text, "saved");
  Variable_GlobalSet(kUser + 5, ARRAY_INDEX_NONE, &text);
  RValue_Free(&text);
  Variable_DeclareGlobalVar(kUser + 3);

  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  Variable_SaveGlobals(&buffer);

  // Overwrites the global and resets the declared flags after saving, so what is checked below can
  // only have come from the save.
  v = RValue_MakeReal(-1.0);
  Variable_GlobalSet(kUser + 0, ARRAY_INDEX_NONE, &v);
  Variable_InitGlobalVarFlags();
  buffer.Seek(0, 0);
  ASSERT_TRUE(Variable_LoadGlobals(&buffer));
  EXPECT_TRUE(errors.empty());
  RValue result = RValue_MakeUnset();
  Variable_GlobalGet(kUser + 0, ARRAY_INDEX_NONE, &result);
  EXPECT_EQ(Number(result), 2.5);
  Variable_GlobalGet(kUser + 5, ARRAY_INDEX_NONE, &result);
  EXPECT_STREQ(RValue_GetStringPointer(&result), "saved");
  RValue_Free(&result);
  EXPECT_TRUE(Variable_IsGlobalVarDeclared(kUser + 3));
  EXPECT_FALSE(Variable_IsGlobalVarDeclared(kUser + 2));
  // This id lies just past the flags held. Asking about it answers false and must not enlarge the
  // table, as the next check confirms.
  EXPECT_FALSE(Variable_IsGlobalVarDeclared(kUser + GLOBALVAR_FLAG_INITIAL));
  EXPECT_EQ(g_GlobalVarFlagCount, GLOBALVAR_FLAG_INITIAL);

  // A package with one more global cannot take the save.
  Variable_DefineFromPackage("glob6", VARSCOPE_GLOBAL, 6);
  // Now there are seven global names against the six of the save, so the load must refuse it and
  // report the reason.
  buffer.Seek(0, 0);
  EXPECT_FALSE(Variable_LoadGlobals(&buffer));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Save game format has changed");
}

TEST_F(VariablesTest, DamagedGlobalsSaveIsRefused) {
  Buffer_Standard full(16, BUFFER_GROW, 1);
  Variable_SaveGlobals(&full);
  // Three bytes cannot hold even one 32-bit number, and the last cut lacks a single byte; whether
  // it is cut early or late, the save must be refused.
  for (int32_t cut : {3, 8, full.GetUsedSize() / 2, full.GetUsedSize() - 1}) {
    SCOPED_TRACE(cut);
    Buffer_Standard truncated(cut, BUFFER_FIXED, 1);
    truncated.WriteBytes(full.GetData(), 1, (size_t)cut);
    truncated.Seek(0, 0);
    EXPECT_FALSE(Variable_LoadGlobals(&truncated));
  }
}

TEST_F(VariablesTest, StringVariablesKeepTheAssignedString) {
  RValue text;
  RValue_InitString(&text, "Score: ");
  ASSERT_TRUE(SV_CaptionScore(nullptr, ARRAY_INDEX_NONE, &text));
  // One reference is held by text and one by the variable: the string is shared, not duplicated.
  // Reading it into result makes a third.
  EXPECT_EQ(text.str->count, 2);
  RValue result = RValue_MakeUnset();
  Variable_GetStringVar(STRING_VAR_CAPTION_SCORE, &result);
  EXPECT_EQ(result.str, text.str);
  EXPECT_EQ(text.str->count, 3);
  RValue_Free(&result);
  // A number is kept as its text in a string of its own, never read as a
  // string record.
  RValue number = RValue_MakeReal(3.0);
  ASSERT_TRUE(SV_CaptionLives(nullptr, ARRAY_INDEX_NONE, &number));
  Variable_GetStringVar(STRING_VAR_CAPTION_LIVES, &result);
  EXPECT_STREQ(RValue_GetStringPointer(&result), "3");
  RValue_Free(&result);
  // Drops the text "3", so the later read of this variable starts from nothing and gives an empty
  // string.
  harness::ForgetStringVar(STRING_VAR_CAPTION_LIVES);
  RValue other;
  RValue_InitString(&other, "x");
  SV_CaptionScore(nullptr, ARRAY_INDEX_NONE, &other);
  // The count was 3 after the read and 2 once result was freed; assigning "x" released the
  // variable's own reference and leaves only that of text.
  EXPECT_EQ(text.str->count, 1);
  RValue_Free(&text);
  Variable_GetStringVar(STRING_VAR_CAPTION_LIVES, &result);
  EXPECT_STREQ(RValue_GetStringPointer(&result), "");
  RValue_Free(&result);
  Variable_SetStringVar(STRING_VAR_CAPTION_SCORE, &other);
  RValue_Free(&other);
  // The variable still holds "x" after other is freed, so it is cleared to leave nothing behind
  // for later tests.
  harness::ForgetStringVar(STRING_VAR_CAPTION_SCORE);
}

}  // namespace
