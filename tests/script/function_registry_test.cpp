/*
 * Exercises the process-wide table of built-in functions: adding records, reading them back by
 * index, finding ids by name, replacing a routine, growing the storage and freeing it. A record's
 * id is its index in the table, so the order of the Function_Add calls in a test fixes the ids it
 * expects. Lookup also consults the script names, which is why the fixture clears both tables
 * around each test.
 */
#include "script/function_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rvalue.h"
#include "script/script_names.h"
#include "interpreter_fakes.h"

namespace {

// The tests compare only the addresses of the two routines. Their differing results also keep a
// linker that folds identical functions from giving both the same address.
void RoutineA(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(1.0); }
void RoutineB(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(2.0); }

class FunctionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Runs before and after each test, so ids start at 0 and no record or script name leaks into the
  // next one. It also means Function_FreeAll gets called on a table that is already empty.
  static void Reset() {
    Function_FreeAll();
    ScriptNames_FreeAll();
  }
};

TEST_F(FunctionRegistryTest, AddReturnsTheNewCountAndKeepsTheRecord) {
  EXPECT_EQ(Function_Add("draw_text", RoutineA, 3, 1), 1);
  EXPECT_EQ(Function_Add("abs", RoutineB, -1, 0), 2);
  const char* name = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = 0;
  // Starts at a value neither record uses, so the checks below can't pass unless the call writes
  // it.
  uint8_t flag = 9;
  Function_GetInfo(0, &name, &routine, &argc, &flag);
  EXPECT_STREQ(name, "draw_text");
  EXPECT_EQ(routine, RoutineA);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(flag, 1);
  Function_GetInfo(1, &name, &routine, &argc, &flag);
  EXPECT_EQ(argc, -1);
  EXPECT_EQ(flag, 0);
}

TEST_F(FunctionRegistryTest, GetInfoOutsideTheTableLeavesTheOutputs) {
  Function_Add("abs", RoutineA, 1, 1);
  // With one record only index 0 is valid: -1 lies below the table, 1 equals the count and 500 is
  // far beyond it.
  for (int32_t index : {-1, 1, 500}) {
    const char* name = "untouched";
    BuiltinRoutine routine = RoutineB;
    int32_t argc = 42;
    uint8_t flag = 7;
    Function_GetInfo(index, &name, &routine, &argc, &flag);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(routine, RoutineB);
    EXPECT_EQ(argc, 42);
    EXPECT_EQ(flag, 7);
  }
}

TEST_F(FunctionRegistryTest, FindResolvesScriptsExtensionsAndBuiltinsInOrder) {
  Function_Add("draw_text", RoutineA, 3, 0);      // 0
  Function_Add("script_execute", RoutineA, -1, 0);  // 1
  Function_Add("shadowed", RoutineA, 0, 0);       // 2
  Function_Add("twice", RoutineA, 0, 0);          // 3
  Function_Add("twice", RoutineB, 0, 0);          // 4
  // Slot 1 is left unset, so the search also has to cope with a gap between script names.
  ScriptNames_Resize(4);
  ScriptNames_Set(0, "scr_move");
  ScriptNames_Set(2, "shadowed");
  ScriptNames_Set(3, "scr_move");  // the higher index wins

  struct Case {
    const char* name;
    bool found;
    int32_t id;
  };
  // Built-in 1 answers with its special id instead of 1, and script 2 hides the built-in
  // "shadowed". Duplicates resolve in opposite ways: the last script wins for "scr_move" (3, not
  // 0), the first built-in for "twice" (3, not 4). Matching is case-sensitive and takes no
  // prefixes.
  const Case cases[] = {
      {"script_execute", true, FUNCTION_ID_SCRIPT_EXECUTE},
      {"shadowed", true, FUNCTION_ID_SCRIPT_BASE + 2},
      {"scr_move", true, FUNCTION_ID_SCRIPT_BASE + 3},
      {"draw_text", true, 0},
      {"twice", true, 3},
      {"Draw_Text", false, -1},
      {"draw_tex", false, -1},
      {"", false, -1},
      {nullptr, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // A miss must overwrite this with -1, unlike Function_GetInfo, which leaves its outputs alone.
    int32_t id = 12345;
    EXPECT_EQ(Function_Find(c.name, &id), c.found);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(FunctionRegistryTest, ReplaceChangesOnlyTheFirstRecordOfTheName) {
  Function_Add("twice", RoutineA, 0, 0);
  Function_Add("twice", RoutineA, 0, 0);
  Function_Replace("twice", RoutineB);
  EXPECT_EQ(g_BuiltinFunctions[0].routine, RoutineB);
  EXPECT_EQ(g_BuiltinFunctions[1].routine, RoutineA);

  // Replacing an unknown name neither adds a record nor touches an existing one.
  Function_Replace("missing", RoutineB);
  EXPECT_EQ(g_BuiltinFunctionCount, 2);
  EXPECT_EQ(g_BuiltinFunctions[1].routine, RoutineA);
}

TEST_F(FunctionRegistryTest, TableGrowsBy500AndKeepsIds) {
  for (int32_t i = 0; i < 500; ++i) Function_Add(("f" + std::to_string(i)).c_str(), RoutineA, i, 0);
  EXPECT_EQ(g_BuiltinFunctionCapacity, 500);
  {
    // The 501st record forces growth while g_CurrentBuiltin points into the table.
    harness::RunningBuiltin registering(&g_BuiltinFunctions[123]);  // a built-in that registers while it runs
    EXPECT_EQ(Function_Add("f500", RoutineB, 0, 1), 501);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 1000);
    // The address is taken again after the growth, so the pointer must have followed record 123 if
    // the storage moved; otherwise it would dangle.
    EXPECT_EQ(g_CurrentBuiltin, &g_BuiltinFunctions[123]);
  }
  for (int32_t i : {0, 123, 499, 500}) {
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(("f" + std::to_string(i)).c_str(), &id));
    EXPECT_EQ(id, i);
  }
  EXPECT_EQ(g_BuiltinFunctions[499].argCount, 499);
}

// The name index across the table's growth: names that differ only in one
// character at either side of an eight-byte step, or only in length, each
// find their own first record; a name longer than the field finds nothing.
TEST_F(FunctionRegistryTest, FindTellsApartNamesThatDifferLateOrOnlyInLength) {
  std::vector<std::string> names;
  // Twelve lengths give two names each, and the nine above 8 a third, so 33 names in all. Length 2
  // is absent, which lets "qq" and "qr" serve as misses below.
  for (size_t length : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 62, 63}) {
    names.push_back(std::string(length, 'q'));
    std::string changed(length, 'q');
    changed[length - 1] = 'r';
    names.push_back(changed);
    if (length > 8) {
      std::string early(length, 'q');
      early[7] = 'r';
      names.push_back(early);
    }
  }
  // Spread over three growths of the table, each name added twice.
  const size_t fill = 1200 - 2 * names.size();
  // These take ids 0 to 32, the 1134 fillers 33 to 1166, and the repeats 1167 to 1199. A lookup
  // that returned a repeat would give an id of at least 1167.
  for (size_t i = 0; i < names.size(); ++i) Function_Add(names[i].c_str(), RoutineA, 0, 0);
  for (size_t i = 0; i < fill; ++i) Function_Add(("g" + std::to_string(i)).c_str(), RoutineA, 0, 0);
  for (size_t i = 0; i < names.size(); ++i) Function_Add(names[i].c_str(), RoutineB, 0, 0);
  ASSERT_EQ(g_BuiltinFunctionCount, 1200);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(names[i].c_str(), &id));
    EXPECT_EQ(id, (int32_t)i);
  }
  int32_t id = 0;
  EXPECT_TRUE(Function_Find(("g" + std::to_string(fill - 1)).c_str(), &id));
  EXPECT_EQ(id, (int32_t)(names.size() + fill - 1));
  EXPECT_FALSE(Function_Find(std::string(64, 'q').c_str(), &id));
  EXPECT_FALSE(Function_Find(std::string(2, 'q').c_str(), &id));
  EXPECT_FALSE(Function_Find("qr", &id));
}

TEST_F(FunctionRegistryTest, OverlongNameIsCutToTheField) {
  std::string longName(100, 'x');
  Function_Add(longName.c_str(), RoutineA, 0, 0);
  // The field keeps 63 characters ahead of the terminator, so the other 37 are dropped.
  EXPECT_EQ(std::string(g_BuiltinFunctions[0].name), std::string(63, 'x'));
}

TEST_F(FunctionRegistryTest, FreeAllEmptiesTheTable) {
  Function_Add("abs", RoutineA, 1, 0);
  Function_FreeAll();
  EXPECT_EQ(g_BuiltinFunctionCount, 0);
  EXPECT_EQ(g_BuiltinFunctionCapacity, 0);
  int32_t id;
  EXPECT_FALSE(Function_Find("abs", &id));
}

}  // namespace
