// A test world for the data structures: the "DS.." group registered once,
// every built-in reachable by name through the registry (so argument counts
// are checked as in a game), run-time errors captured without dialogs, the
// release and debug consoles captured, and every table emptied after a test.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/console.h"
#include "script/function_registry.h"
#include "core/hash.h"
#include "core/rvalue.h"
#include "data/ds_builtins.h"
#include "data/ds_services.h"
#include "core/run_settings.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "run_harness.h"
#include "string_console.h"

namespace dstest {

// Collects what a console prints.
using CaptureConsole = testsupport::StringConsole;

inline RValue Str(const char* text) {
  RValue v = RValue_MakeUndefined();
  RValue_InitString(&v, text);
  return v;
}
inline RValue Num(double d) { return RValue_MakeReal(d); }

// The text of a string value, "<kind>" for other kinds.
inline std::string TextOf(const RValue& v) {
  if (v.Kind() != KIND_STRING) return std::string("<") + RValue_KindNameOf(v.Kind()) + ">";
  const char* t = RValue_GetStringPointer(&v);
  return t ? t : "";
}

inline int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DsWorld : public testing::Test {
 protected:
  CaptureConsole release;
  CaptureConsole debug;

  void SetUp() override {
    CRC32_Init();
    if (g_BuiltinFunctionCount == 0 || !Function_Find("ds_exists", &scratchId_)) DS_RegisterFunctions();
    settings_.ReleaseConsole(&release).DebugConsole(&debug).HeadlessNoDialogs();
    ResetErrors();
    DsGrid_BindAccessors(true);
    settings_.DsPrecision(1e-8);
  }

  void TearDown() override {
    EmptyTables();
    DsGrid_BindAccessors(true);
    ResetErrors();
  }

  // No error reported, and no room change an error asked for.
  void ResetErrors() {
    harness::ClearErrors();
    settings_.RoomRequest(RoomRequest_None);
  }

  harness::RunSettings settings_;

  static void EmptyTables() { DS_FreeAll(); }

  // Calls a built-in by name with the arguments (released afterwards) and
  // returns its result (the caller releases it).
  RValue Call(const char* name, std::initializer_list<RValue> args = {}) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue argv[16];
    int argc = 0;
    for (const RValue& a : args) argv[argc++] = a;
    RValue result = RValue_MakeReal(0);
    if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, argc, argv);
    for (int i = 0; i < argc; ++i) RValue_Release(&argv[i]);
    return result;
  }

  // A call whose result is a number.
  double Real(const char* name, std::initializer_list<RValue> args = {}) {
    RValue r = Call(name, args);
    EXPECT_TRUE(r.Kind() == KIND_NUMBER) << name << " gave " << RValue_KindNameOf(r.Kind());
    double d = r.Kind() == KIND_NUMBER ? r.val : -12345;
    RValue_Release(&r);
    return d;
  }

  // A call whose result is a string (its text), or "<kind>".
  std::string Text(const char* name, std::initializer_list<RValue> args = {}) {
    RValue r = Call(name, args);
    std::string t = TextOf(r);
    RValue_Release(&r);
    return t;
  }

  // The kind of a call's result.
  uint32_t KindOf(const char* name, std::initializer_list<RValue> args = {}) {
    RValue r = Call(name, args);
    uint32_t k = r.Kind();
    RValue_Release(&r);
    return k;
  }

  int Errors() const { return Occurrences(release.text, "ERROR!!! :: "); }
  int BadIndexErrors() const { return Occurrences(release.text, "Data structure with index does not exist."); }

 private:
  int32_t scratchId_ = -1;
};

}  // namespace dstest
