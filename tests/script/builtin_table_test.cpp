// Built-in tables: a family's table lands in the registry in table order with
// its argument ranges, and every call is checked against the range once, in
// Builtin_Invoke: a call with a wrong count never reaches the routine and is
// reported as a run-time error that names the built-in.
#include "script/builtin_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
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

// A table's rows of every shape land as the general rules file them: the
// registered count is the table's own count, else the one number of a fixed
// range, else -1; the lower bound is never below 0. The record keeps the
// table's own name text; a name longer than 63 characters is cut to 63 and
// found only by its cut form. A name filed first by either path keeps its id
// when the other path repeats it.
TEST_F(BuiltinTableTest, RowsOfEveryShapeAreFiledByTheGeneralRules) {
  static const std::string kLong(70, 'w');
  static const BuiltinDef kShapes[] = {
      {"s_fixed", Counted, 2, 2},
      {"s_range", Counted, 1, 4, BUILTIN_FLAG_1},
      {"s_open", Counted, 0, BUILTIN_ARGS_ANY},
      {"s_below_zero", Counted, -3, 5},
      SelfChecked("s_own_count", Counted, 3),
      SelfChecked("s_own_any", Counted, -1, BUILTIN_FLAG_1),
      {"s_fixed_counted", Counted, 1, 1, BUILTIN_FLAG_NONE, 7},
      {kLong.c_str(), Counted, 0, 0},
  };
  struct Expected {
    std::string name;
    int32_t argCount;
    int16_t minArgs, maxArgs;
    uint8_t flag;
  };
  const Expected expected[] = {
      {"s_fixed", 2, 2, 2, 0},          {"s_range", -1, 1, 4, 1},         {"s_open", -1, 0, -1, 0},
      {"s_below_zero", -1, 0, 5, 0},    {"s_own_count", 3, 0, -1, 0},     {"s_own_any", -1, 0, -1, 1},
      {"s_fixed_counted", 7, 1, 1, 0},  {std::string(63, 'w'), 0, 0, 0, 0},
  };
  Function_FreeAll();
  Builtins_Register(kShapes);
  ASSERT_EQ(g_BuiltinFunctionCount, (int32_t)std::size(expected));
  for (int32_t id = 0; id < g_BuiltinFunctionCount; ++id) {
    const Expected& e = expected[id];
    SCOPED_TRACE(e.name);
    const BuiltinFunction& f = g_BuiltinFunctions[id];
    EXPECT_EQ(std::string(f.name), e.name);
    EXPECT_EQ(f.routine, Counted);
    EXPECT_EQ(f.argCount, e.argCount);
    EXPECT_EQ(f.minArgs, e.minArgs);
    EXPECT_EQ(f.maxArgs, e.maxArgs);
    EXPECT_EQ(f.flag, e.flag);
    int32_t found = -1;
    ASSERT_TRUE(Function_Find(e.name.c_str(), &found));
    EXPECT_EQ(found, id);
  }
  // The static names are the table's own; the overlong one is a copy.
  for (int32_t id = 0; id + 1 < g_BuiltinFunctionCount; ++id) EXPECT_EQ(g_BuiltinFunctions[id].name, kShapes[id].name);
  int32_t id = -1;
  EXPECT_FALSE(Function_Find(kLong.c_str(), &id));

  // Either path first: the later one does not take the name over.
  EXPECT_EQ(Function_Add("s_range", Counted, 0, 0), 9);
  EXPECT_EQ(Function_Add("s_added_first", Counted, 0, 0), 10);
  const BuiltinDef kRepeat[] = {{"s_added_first", Counted, 1, 1}, {"s_fixed", Counted, 1, 1}};
  Builtins_Register(kRepeat);
  const struct {
    const char* name;
    int32_t first;
  } kFirst[] = {{"s_range", 1}, {"s_added_first", 9}, {"s_fixed", 0}};
  for (const auto& c : kFirst) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Function_Find(c.name, &id));
    EXPECT_EQ(id, c.first);
  }
  EXPECT_EQ(g_BuiltinFunctionCount, 12);
}

}  // namespace
