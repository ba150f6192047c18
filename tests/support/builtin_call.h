// Calls built-ins by name as the interpreter does, with numbers, texts and
// other values as arguments, and checks that a registered run of built-ins
// holds its names in the expected order with their argument counts.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/rvalue.h"
#include "graphics/graphics_builtin_args.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"

namespace builtincall {

// A number, a text, a value as it is (a pointer-kind texture value), or an
// array of one row of numbers.
using Arg = std::variant<double, std::string, RValue, std::vector<double>>;

// The built-in's result; the caller frees what it holds (RValue_Free).
inline RValue Call(const char* name, const std::vector<Arg>& args = {}, CInstance* self = nullptr) {
  int32_t id = -1;
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0.0);
  if (id < 0) return result;
  std::vector<RValue> values(args.size());
  for (size_t i = 0; i < args.size(); i++) {
    if (const double* number = std::get_if<double>(&args[i])) {
      values[i] = RValue_MakeReal(*number);
    } else if (const std::string* text = std::get_if<std::string>(&args[i])) {
      RValue_InitString(&values[i], text->c_str());
    } else if (const std::vector<double>* row = std::get_if<std::vector<double>>(&args[i])) {
      values[i] = RValue_MakeReal(0.0);
      graphics_args::SetRealRow(values[i], row->data(), (int32_t)row->size());
    } else {
      values[i] = std::get<RValue>(args[i]);
    }
  }
  Builtin_Invoke(&g_BuiltinFunctions[id], result, self, nullptr, (int)values.size(), values.data());
  for (size_t i = 0; i < args.size(); i++) {
    if (!std::holds_alternative<RValue>(args[i])) RValue_Free(&values[i]);
  }
  return result;
}

inline double Number(const char* name, const std::vector<Arg>& args, CInstance* self = nullptr) {
  RValue result = Call(name, args, self);
  const double value = result.val;
  RValue_Free(&result);
  return value;
}

// The reals of a one-row array result.
inline std::vector<double> Reals(const char* name, const std::vector<Arg>& args, CInstance* self = nullptr) {
  RValue result = Call(name, args, self);
  std::vector<double> reals;
  if (result.Kind() == KIND_ARRAY && result.arr != nullptr && result.arr->rowCount > 0) {
    const ArrayRow& row = result.arr->rows[0];
    for (int32_t i = 0; i < row.length; i++) reals.push_back(row.elements[i].val);
  }
  RValue_Free(&result);
  return reals;
}

// Registers the run unless its first name is known already, then expects
// the names at consecutive ids in the given order, each with its count.
template <typename Register>
void ExpectRun(Register registerRun, const std::vector<std::pair<const char*, int>>& names) {
  int32_t first = -1;
  if (!Function_Find(names.front().first, &first)) registerRun();
  ASSERT_TRUE(Function_Find(names.front().first, &first));
  for (size_t i = 0; i < names.size(); i++) {
    SCOPED_TRACE(names[i].first);
    const BuiltinFunction& f = g_BuiltinFunctions[first + (int32_t)i];
    EXPECT_STREQ(f.name, names[i].first);
    EXPECT_EQ(f.minArgs, names[i].second);
    EXPECT_EQ(f.maxArgs, names[i].second);
  }
}

}  // namespace builtincall
