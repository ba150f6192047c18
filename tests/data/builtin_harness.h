// Calls registered built-ins by name the way the interpreter does (through
// Builtin_Invoke), collects fatal and non-fatal error texts, and runs oracle
// programs of other languages as subprocesses.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "script/function_registry.h"
#include "core/rvalue.h"
#include "script/variables.h"
#include "data/math_builtins.h"
#include "data/misc_builtins.h"
#include "core/run_settings.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "run_harness.h"

namespace harness {

// A value that owns what it holds.
struct Value {
  RValue v;
  Value() : v(RValue_MakeReal(0.0)) {}
  Value(double d) : v(RValue_MakeReal(d)) {}  // NOLINT: literals read naturally in tables
  Value(int d) : v(RValue_MakeReal(d)) {}      // NOLINT
  Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
  Value(const std::string& text) { RValue_InitString(&v, text.c_str()); }  // NOLINT
  static Value Of(const RValue& raw) {
    Value out;
    RValue_Copy(&out.v, &raw);
    return out;
  }
  static Value Raw(RValue raw) {  // takes ownership
    Value out;
    out.v = raw;
    return out;
  }
  Value(const Value& o) : v(RValue_MakeReal(0.0)) { RValue_Copy(&v, &o.v); }
  Value& operator=(const Value& o) {
    if (this != &o) RValue_Assign(&v, &o.v);
    return *this;
  }
  ~Value() { RValue_Free(&v); }

  double Real() const { return v.val; }
  std::string Text() const {
    return v.Kind() == KIND_STRING && v.str && v.str->text ? std::string(v.str->text, v.str->length) : "";
  }
  bool HasText() const { return v.Kind() == KIND_STRING && v.str && v.str->text; }
  uint32_t Kind() const { return v.Kind(); }
};

// Registers the math and misc groups once per test program.
inline void EnsureRegistered() {
  int32_t id;
  if (Function_Find("abs", &id)) return;
  Math_RegisterFunctions();
  Misc_RegisterFunctions();
}

// Collects every reported error: fatal ones through the handler, non-fatal
// ones through the error text the report leaves behind.
class Errors {
 public:
  Errors() { settings_.Headless(); }
  // The non-fatal report's text since the last call ("" when none).
  std::string TakeReport() { return TakeLastError(); }

 private:
  RunSettings settings_;
  ErrorCapture capture_;

 public:
  std::vector<std::string>& fatal = capture_.Fatal();
};

// Calls the built-in of that name with the arguments as given (the arguments
// are copies: writes through array arguments reach the shared record).
inline Value CallWith(const char* name, std::vector<Value>& args, CInstance* self = nullptr) {
  EnsureRegistered();
  int32_t id = -1;
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  Value result;
  if (id < 0) return result;
  std::vector<RValue> raw;
  for (Value& a : args) raw.push_back(a.v);
  Builtin_Invoke(&g_BuiltinFunctions[id], result.v, self, nullptr, (int)raw.size(), raw.data());
  return result;
}

inline Value Call(const char* name, std::initializer_list<Value> args = {}) {
  std::vector<Value> list(args);
  return CallWith(name, list);
}

// A new array value holding the numbers, one row.
inline Value Array(std::initializer_list<Value> elements) {
  Value a = Call("array_create", {0});
  int32_t i = 0;
  for (const Value& e : elements) RValue_ArraySet(&a.v, &e.v, i++);
  return a;
}

}  // namespace harness
