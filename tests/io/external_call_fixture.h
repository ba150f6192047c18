// A throw-away game folder holding the test library (external_library/) as
// "libextlib.so", the external_* and data-structure built-ins registered,
// and the shared-library extension form in use; calls built-ins by name.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_builtins.h"
#include "data/misc_builtins.h"
#include "io/extension_back_end.h"
#include "io/extension_services.h"
#include "io/library_calls.h"
#include "run_harness.h"
#include "save_area_fixture.h"

class ExternalCallTest : public SaveAreaFixture {
 protected:
  harness::ErrorCapture capture_;

  void SetUp() override {
    harness::ResetRun();
    Misc_RegisterFunctions();
    DS_RegisterFunctions();
    SaveAreaFixture::SetUp();
    Extension_BackEnds().Choose(false);
    library = game + "/libextlib.so";
    std::filesystem::copy_file(EXTERNAL_TEST_LIBRARY, library);
  }

  void TearDown() override {
    DLL_SetCallsSwitchedOff(false);
    harness::ResetRun();
    Extension_BackEnds().Choose(true);
    SaveAreaFixture::TearDown();
  }

  std::string library;

  using Arg = builtincall::Arg;
  static double Real(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = builtincall::Call(name, args);
    const double value = r.Kind() == KIND_NUMBER ? r.val : -12345.0;
    RValue_Free(&r);
    return value;
  }
  // The text result, "<null text>" for a text value without text and
  // "<not a text>" for any other kind.
  static std::string Text(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = builtincall::Call(name, args);
    std::string text = r.Kind() != KIND_STRING ? "<not a text>"
                       : r.str == nullptr || r.str->text == nullptr ? "<null text>"
                                                                    : std::string(r.str->text, r.str->length);
    RValue_Free(&r);
    return text;
  }
  // external_define of the test library's function with n argument kinds.
  static double Define(const std::string& lib, const char* function, bool textResult, const std::vector<int>& kinds) {
    std::vector<Arg> args = {lib, std::string(function), 0.0, textResult ? 1.0 : 0.0, (double)kinds.size()};
    for (int k : kinds) args.push_back((double)k);
    return Real("external_define", args);
  }
  // How many calls the library's shape functions have had.
  static double Calls() {
    const double index = Define("extlib.dll", "ext_count_calls", false, {});
    return index < 0 ? -1 : Real("external_call", {index});
  }
};
