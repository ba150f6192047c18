// Calls an action built-in by name the way a compiled action list does: with
// the relative flag set around the call, self as both instances, and its
// arguments written as texts ("\"text\"" for a string, a number otherwise).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_settings_builder.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"

namespace actiontest {

inline RValue Argument(const std::string& text) {
  RValue v = RValue_MakeReal(0.0);
  if (!text.empty() && text[0] == '"') {
    RValue_InitString(&v, text.substr(1, text.size() - 2).c_str());
  } else {
    v = RValue_MakeReal(std::stod(text));
  }
  return v;
}

// The action's result (0 when no such built-in exists, which fails the test).
inline RValue Run(const char* name, CInstance* self, const std::vector<std::string>& args, bool relative) {
  int32_t id = -1;
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0.0);
  if (id < 0) return result;
  std::vector<RValue> raw;
  for (const std::string& a : args) raw.push_back(Argument(a));
  {
    harness::RunSettings flag;
    flag.ActionRelative(relative);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, self, self, (int)raw.size(), raw.data());
  }
  for (RValue& v : raw) RValue_Free(&v);
  return result;
}

}  // namespace actiontest
