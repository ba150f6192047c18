// A throw-away save area and game folder with the buffer, file, JSON and
// secure-map built-ins registered; calls built-ins by name and collects the
// run-time errors they report. Python is the oracle for byte layouts, digests,
// path splitting, JSON and zip archives.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "script/function_registry.h"
#include "save_area_fixture.h"
#include "io/async_requests.h"
#include "io/buffer_builtins.h"
#include "io/ds_secure.h"
#include "io/file_builtins.h"
#include "data/ds_builtins.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "run_harness.h"

class IoBuiltinTest : public SaveAreaFixture {
 protected:
  harness::ErrorCapture capture_;
  std::vector<std::string>& fatal = capture_.Fatal();

  // Each test starts from the run state of a fresh process (no buffers, data
  // structures, open files or requests, whatever ran before) and leaves it so:
  // the run reset empties the registry too, so the built-ins are registered
  // again for every test.
  void SetUp() override {
    harness::ResetRun();
    Buffer_RegisterFunctions();
    File_RegisterFunctions();
    DS_RegisterFunctions();
    DsSecure_InstallFunctions();
    SaveAreaFixture::SetUp();
    previousPlatform_ = Error_SetDialogPlatform({[] { return false; }, {}, {}, [] {}, {}});
    harness::ClearErrors();
  }

  // The files a test left open are written and closed before the folders go.
  void TearDown() override {
    harness::ResetRun();
    Error_SetDialogPlatform(previousPlatform_);
    SaveAreaFixture::TearDown();
  }

  static RValue Num(double d) { return RValue_MakeReal(d); }
  static RValue Str(const char* text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
  }

  // Calls a registered built-in; the arguments are released afterwards.
  static RValue Call(const char* name, std::initializer_list<RValue> list = {}) {
    std::vector<RValue> args(list);
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = RValue_MakeReal(0);
    if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
  }
  static double CallReal(const char* name, std::initializer_list<RValue> list = {}) {
    RValue r = Call(name, list);
    double d = r.Kind() == KIND_INT64 ? (double)r.v64 : r.val;
    RValue_Release(&r);
    return d;
  }
  static std::string CallText(const char* name, std::initializer_list<RValue> list = {}) {
    RValue r = Call(name, list);
    std::string text = r.Kind() == KIND_STRING && r.str && r.str->text ? std::string(r.str->text, r.str->length)
                                                                        : std::string("<not a string>");
    RValue_Release(&r);
    return text;
  }

  // The text of the last run-time error, then forgotten.
  static std::string TakeError() { return harness::TakeLastError(); }
  static bool ErrorSays(const char* message) { return TakeError().find(message) != std::string::npos; }

  // Runs a Python 3 program and returns what it printed, the line ends at its
  // end taken off.
  static std::string Python(const std::string& program) {
    std::string out = oracle::RunPythonText(program);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  static std::string Hex(const uint8_t* bytes, size_t n) { return oracle::Hex(bytes, n); }

 private:
  ErrorDialogPlatform previousPlatform_;
};
