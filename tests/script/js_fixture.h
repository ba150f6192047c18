// A fixture for the script-object model tests: the model switched on and
// connected, the base prototypes and error kinds built, a global object, and
// fatal errors captured instead of ending the process.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/package_image.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"

namespace jstest {

class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRC32_Init();
    g_GcEnabled = true;
    savedInstanceVars_ = g_InstanceVarCount;
    g_InstanceVarCount = 4;
    previous_ = VM_SetFatalErrorHandler([this](const std::string& m) { errors_.push_back(m); });
    JS_InstallObjectModel();
    g_GlobalObject = KvObjectBase_Alloc(4, KIND_UNSET, true);
    g_GlobalScope = g_GlobalObject;
    JS_InitStandardLibrary();
  }
  void TearDown() override {
    g_GlobalObject = nullptr;
    g_GlobalScope = nullptr;
    g_JSObjectPrototype = nullptr;
    g_JSFunctionPrototype = nullptr;
    RValue_Release(&g_JSException);
    g_JSUnwinding = false;
    g_JSExceptionPending = false;
    VM_CollectGarbage(nullptr);
    g_GcEnabled = false;
    g_InstanceVarCount = savedInstanceVars_;
    VM_SetFatalErrorHandler(previous_);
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

  std::vector<std::string> errors_;
  VMFatalErrorHandler previous_;
  int32_t savedInstanceVars_ = 0;
};

}  // namespace jstest
