// A fixture for the script-object model tests: the model switched on and
// connected, the base prototypes and error kinds built, a global object, and
// fatal errors captured instead of ending the process.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/package_image.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "interpreter_fakes.h"
#include "run_harness.h"

namespace jstest {

class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRC32_Init();
    settings_.Collector(true);
    counts_.Instances(4);
    JS_InstallObjectModel();
    global_.emplace(KvObjectBase_Alloc(4, KIND_UNSET, true));
    JS_InitStandardLibrary();
  }
  void TearDown() override {
    global_.reset();
    harness::ReleaseBasePrototypes();
    harness::ClearScriptException();
    VM_CollectGarbage(nullptr);
  }

  // A new plain object (prototype Object.prototype).
  static KvObjectBase* NewObject() {
    RValue v;
    JS_NewObject(v, nullptr, nullptr, 0, nullptr);
    return v.obj;
  }
  static RValue Str(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    v.flags = 0;
    return v;
  }
  static std::string Text(const RValue& v) {
    const char* t = v.Kind() == KIND_STRING ? RValue_GetStringPointer(&v) : nullptr;
    return t ? t : "<not a string>";
  }
  // The value of a property read with JS_GetValue.
  static RValue Get(KvObjectBase* o, const char* name) {
    RValue r;
    JS_GetValue(o, &r, name);
    return r;
  }

  // The model the process had comes back after the test.
  harness::FakeObjectModel model_;
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();
  harness::RunSettings settings_;
  harness::VariableCounts counts_;
  std::optional<harness::GlobalObject> global_;
};

}  // namespace jstest
