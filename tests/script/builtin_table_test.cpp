// Built-in tables: a family's table lands in the registry in table order with
// its argument ranges, and every call is checked against the range once, in
// Builtin_Invoke: a call with a wrong count never reaches the routine and is
// reported as a run-time error that names the built-in.
#include "script/builtin_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.h"

namespace {

int s_runs = 0;
void Counted(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
  ++s_runs;
  result = RValue_MakeReal(argc);
}

const BuiltinDef kFamily[] = {
    {"t_none", Counted, 0, 0},
    {"t_two", Counted, 2, 2, BUILTIN_FLAG_1},
    {"t_some", Counted, 1, 3},
    {"t_many", Counted, 1, BUILTIN_ARGS_ANY},
};

class BuiltinTableTest : public testing::Test {
 protected:
  void SetUp() override {
    Function_FreeAll();
    harness::RegisterFunctions(kFamily);
    s_runs = 0;
  }
  void TearDown() override { Function_FreeAll(); }

  BuiltinFunction* Record(const char* name) {
    int32_t id = -1;
    return Function_Find(name, &id) ? &g_BuiltinFunctions[id] : nullptr;
  }
};

TEST_F(BuiltinTableTest, ATableLandsInOrderWithItsRangesAndFlags) {
  struct Expected {
    const char* name;
    int32_t argCount;  // the registered count: -1 for a range
    int16_t minArgs, maxArgs;
    uint8_t flag;
  };
  const Expected expected[] = {
      {"t_none", 0, 0, 0, 0}, {"t_two", 2, 2, 2, 1}, {"t_some", -1, 1, 3, 0}, {"t_many", -1, 1, -1, 0}};
  ASSERT_EQ(g_BuiltinFunctionCount, 4);
  for (int32_t id = 0; id < 4; ++id) {
    const Expected& e = expected[id];
    SCOPED_TRACE(e.name);
    int32_t found = -1;
    ASSERT_TRUE(Function_Find(e.name, &found));
    EXPECT_EQ(found, id);
    const BuiltinFunction& f = g_BuiltinFunctions[id];
    EXPECT_EQ(f.argCount, e.argCount);
    EXPECT_EQ(f.minArgs, e.minArgs);
    EXPECT_EQ(f.maxArgs, e.maxArgs);
    EXPECT_EQ(f.flag, e.flag);
  }
  // Registering the table again is refused by the harness; a second family
  // that repeats a name keeps the first id for it.
  harness::RegisterFunctions(kFamily);
  const BuiltinDef kLater[] = {{"t_later", Counted, 0, 0}, {"t_two", Counted, 0, 0}};
  Builtins_Register(kLater);
  int32_t id = -1;
  ASSERT_TRUE(Function_Find("t_two", &id));
  EXPECT_EQ(id, 1);
  ASSERT_TRUE(Function_Find("t_later", &id));
  EXPECT_EQ(id, 4);
}

TEST_F(BuiltinTableTest, ACountOutsideTheRangeNeverRunsTheRoutineAndIsReported) {
  struct Case {
    const char* name;
    int argc;
    bool runs;
  };
  const Case cases[] = {
      {"t_none", 0, true},  {"t_none", 1, false}, {"t_two", 1, false}, {"t_two", 2, true},
      {"t_two", 3, false},  {"t_some", 0, false}, {"t_some", 1, true}, {"t_some", 3, true},
      {"t_some", 4, false}, {"t_many", 0, false}, {"t_many", 1, true}, {"t_many", 9, true},
  };
  RValue args[9];
  for (RValue& a : args) a = RValue_MakeReal(1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.argc));
    harness::ErrorCapture errors;
    s_runs = 0;
    RValue result = RValue_MakeReal(0.0);
    Builtin_Invoke(Record(c.name), result, nullptr, nullptr, c.argc, args);
    EXPECT_EQ(s_runs, c.runs ? 1 : 0);
    EXPECT_EQ(RValue_ToReal(&result), c.runs ? (double)c.argc : 0.0);
    const std::string message = std::string(c.name) + "() - wrong number of arguments";
    if (c.runs) {
      EXPECT_TRUE(errors.Empty()) << errors.Reports();
    } else {
      EXPECT_NE(errors.Reports().find("ERROR!!! :: "), std::string::npos) << errors.Reports();
      EXPECT_NE(errors.Reports().find(message), std::string::npos) << errors.Reports();
      EXPECT_TRUE(errors.Fatal().empty());  // the game goes on
      EXPECT_EQ(g_ErrorShown, 0);
    }
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
  }
}

}  // namespace
