// A throw-away save area and game folder with the data-structure built-ins
// and the whole service family registered as start-up registers them (the
// push names, the family, the desktop-tile names); calls built-ins by name
// and collects what they report. Python is the oracle for digests, byte
// layouts and JSON.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "data/ds_builtins.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "save_area_fixture.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/function_registry.h"
#include "services/achievement_cache.h"
#include "services/iap_layer.h"
#include "services/script_callbacks.h"
#include "services/service_registrar.h"
#include "services/unsupported_builtins.h"

class ServiceTest : public SaveAreaFixture {
 protected:
  harness::ErrorCapture capture_;

  void SetUp() override {
    harness::ResetRun();
    SaveAreaFixture::SetUp();
    AchievementCache_Reset();
    IAP_Reset();
    PauseEvent_Reset();
    DS_RegisterFunctions();
    InitPushFunctions();
    Services_InitFunctions();
    Win8_InitFunctions();
    previousPlatform_ = Error_SetDialogPlatform({[] { return false; }, {}, {}, [] {}, {}});
    harness::ClearErrors();
  }

  void TearDown() override {
    IAP_Reset();
    IAP_SetStore(IAP_NoStore());
    AchievementCache_Reset();
    AchievementCache_SetService({[](int32_t, const char*, int32_t) { return false; },
                                 [](int32_t, const char*, float) { return false; }});
    harness::ResetRun();
    Error_SetDialogPlatform(previousPlatform_);
    SaveAreaFixture::TearDown();
  }

  static RValue Num(double d) { return RValue_MakeReal(d); }
  static RValue Str(const std::string& text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text.c_str());
    return v;
  }

  // Calls a registered built-in; the arguments are released afterwards.
  static RValue Call(const char* name, std::vector<RValue> args = {}) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = RValue_MakeReal(0);
    if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
  }
  static double CallReal(const char* name, std::vector<RValue> args = {}) {
    RValue r = Call(name, std::move(args));
    const double d = r.val;
    RValue_Release(&r);
    return d;
  }
  static std::string CallText(const char* name, std::vector<RValue> args = {}) {
    RValue r = Call(name, std::move(args));
    std::string text = r.Kind() == KIND_STRING && r.str && r.str->text ? std::string(r.str->text, r.str->length)
                                                                        : std::string("<not a string>");
    RValue_Release(&r);
    return text;
  }

  // What the consoles wrote since the last call (lines and reports).
  std::string TakeOutput() {
    const std::string all = capture_.Reports();
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

  static std::string Python(const std::string& program, const std::string& input = "") {
    std::string out = oracle::RunPythonText(program, input);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

 private:
  ErrorDialogPlatform previousPlatform_;
  size_t seen_ = 0;
};
