// The "DS.." group: its size, order and flags, and the general built-ins.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script/function_registry.h"
#include "data/ds_builtins.h"
#include "data/ds_services.h"

namespace {

// Runs the DS registration against the shared builtin table, then checks how the global precision
// steers value comparison. The table may already hold entries, so the group is measured from the
// count taken before registering, and indexes are relative to it.
TEST(DsRegistration, TheGroupRegistersAllItsBuiltinsInOrder) {
  int32_t before = g_BuiltinFunctionCount;
  DS_RegisterFunctions();
  int32_t count = g_BuiltinFunctionCount - before;
  EXPECT_EQ(count, 130);
  std::set<std::string> names;
  for (int32_t i = before; i < g_BuiltinFunctionCount; ++i) {
    const BuiltinFunction& f = g_BuiltinFunctions[i];
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(f.name).rfind("ds_", 0), 0u) << f.name;
    EXPECT_EQ(f.flag, 1) << f.name;
    // insert gives false in second when the set already holds the name, so a duplicate is reported
    // by name.
    EXPECT_TRUE(names.insert(f.name).second) << f.name << " twice";
  }
  EXPECT_STREQ(g_BuiltinFunctions[before].name, "ds_set_precision");
  EXPECT_STREQ(g_BuiltinFunctions[before + 1].name, "ds_exists");
  EXPECT_STREQ(g_BuiltinFunctions[g_BuiltinFunctionCount - 1].name, "ds_grid_read");
  // Families follow each other: stacks, queues, priorities, lists, maps, grids.
  int32_t stack = -1, queue = -1, priority = -1, list = -1, map = -1, grid = -1;
  Function_Find("ds_stack_create", &stack);
  Function_Find("ds_queue_create", &queue);
  Function_Find("ds_priority_create", &priority);
  Function_Find("ds_list_create", &list);
  Function_Find("ds_map_create", &map);
  Function_Find("ds_grid_create", &grid);
  EXPECT_LT(stack, queue);
  EXPECT_LT(queue, priority);
  EXPECT_LT(priority, list);
  EXPECT_LT(list, map);
  EXPECT_LT(map, grid);
  Function_FreeAll();
}

TEST(DsRegistration, PrecisionIsStoredAsItsAbsoluteValue) {
  // Taking the absolute value only flips the sign, so the exact comparison with 0.001 holds.
  DS_SetPrecision(-0.001);
  EXPECT_EQ(g_DsPrecision, 0.001);
  DS_SetPrecision(0);
  // The gap of 5e-9 lies between the two tolerances used: at 0 the smaller a gives -1, at 1e-8
  // both count as equal.
  RValue a = RValue_MakeReal(1), b = RValue_MakeReal(1 + 5e-9);
  EXPECT_EQ(DS_CompareValues(&a, &b, g_DsPrecision), -1);
  DS_SetPrecision(1e-8);
  EXPECT_EQ(DS_CompareValues(&a, &b, g_DsPrecision), 0);
}

}  // namespace
