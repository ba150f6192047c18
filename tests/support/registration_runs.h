// Checks that a family of built-ins was registered as runs of names in a
// fixed order: each run's names at consecutive ids with their argument
// counts (and flags, where given), each run right after the one before it.
// The order fixes every later function id, so a name moved, dropped or added
// shows up.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/function_registry.h"

namespace registration {

struct Entry {
  std::string name;
  int32_t count;
  int32_t flag = -1;  // -1: not checked
};

struct Run {
  std::string registeredBy;
  std::vector<Entry> names;
};

// The id of the first built-in of that name, or -1.
inline int32_t IdOf(const std::string& name) {
  for (int32_t id = 0; id < g_BuiltinFunctionCount; id++) {
    if (name == g_BuiltinFunctions[id].name) return id;
  }
  return -1;
}

// Expects the runs in the registry as they are now. A run this build does
// not register in full yet is left out of the check; the runs around it must
// still come in order. Answers the lines naming the runs left out ("" when
// none was).
inline std::string ExpectRunsInOrder(const std::vector<Run>& runs) {
  std::string missing;
  int32_t previousEnd = -1;
  bool previousPresent = false;
  for (size_t r = 0; r < runs.size(); r++) {
    const Run& run = runs[r];
    size_t registered = 0;
    for (const Entry& n : run.names) registered += IdOf(n.name) >= 0;
    if (registered < run.names.size()) {
      missing += "\n  run " + std::to_string(r + 1) + " (" + run.registeredBy + "): " +
                 std::to_string(run.names.size() - registered) + " of " + std::to_string(run.names.size()) +
                 " names not registered";
      previousPresent = false;
      continue;
    }
    SCOPED_TRACE(testing::Message() << "run " << r + 1);
    const int32_t first = IdOf(run.names[0].name);
    for (size_t i = 0; i < run.names.size(); i++) {
      if (first + (int32_t)i >= g_BuiltinFunctionCount) {
        ADD_FAILURE() << "the registry ends inside the run";
        return missing;
      }
      const BuiltinFunction& f = g_BuiltinFunctions[first + (int32_t)i];
      EXPECT_EQ(f.name, run.names[i].name) << "at place " << i;
      EXPECT_EQ(f.argCount, run.names[i].count) << run.names[i].name;
      if (run.names[i].flag >= 0) {
        EXPECT_EQ(f.flag, run.names[i].flag) << run.names[i].name;
      }
    }
    if (previousPresent) {
      EXPECT_EQ(first, previousEnd + 1) << "run " << r + 1 << " does not follow run " << r;
    } else {
      EXPECT_GT(first, previousEnd) << "run " << r + 1 << " comes before an earlier run";
    }
    previousEnd = first + (int32_t)run.names.size() - 1;
    previousPresent = true;
  }
  return missing;
}

}  // namespace registration
