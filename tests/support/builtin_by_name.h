// Calls a registered built-in by name, as the interpreter does, with number
// and text arguments; the built-in must be registered first.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/rvalue.h"
#include "script/builtin_table.h"

namespace builtincall {

using Arg = std::variant<double, std::string>;

// The built-in's result (the caller frees a string or array result).
inline RValue Call(const char* name, const std::vector<Arg>& args = {}) {
  int32_t id = -1;
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0.0);
  if (id < 0) return result;
  std::vector<RValue> values(args.size());
  for (size_t i = 0; i < args.size(); i++) {
    if (const double* number = std::get_if<double>(&args[i])) {
      values[i] = RValue_MakeReal(*number);
    } else {
      RValue_InitString(&values[i], std::get<std::string>(args[i]).c_str());
    }
  }
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)values.size(), values.data());
  for (RValue& value : values) RValue_Free(&value);
  return result;
}

}  // namespace builtincall
