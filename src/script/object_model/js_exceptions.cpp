// Script exceptions: try records on call frames, throwing, the search for a
// handler across nested executions, the raise routines of native code and
// the seven error kinds.
#include <cstring>
#include <string>

#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "core/package_image.h"
#include "script/gc.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_handlers.h"

namespace {

// One try block of a frame: where its catch and its finally code start
// (positions in the frame's code, -1 for none).
struct JS_TryRecord {
  // The record hooked before this one in the same frame, so the list runs from the innermost try
  // block outwards.
  JS_TryRecord* next;
  int32_t catchTarget;
  int32_t finallyTarget;
};

JS_TryRecord* TryHead(const CVMExec* exec) {
  if (exec->frame == nullptr) return nullptr;
  return static_cast<JS_TryRecord*>(VM_ReadFrame(exec->frame).tryRecords);
}

// The frame is read into a local copy, so the new head takes effect through the write back.
void SetTryHead(CVMExec* exec, JS_TryRecord* head) {
  CVMCallFrame f = VM_ReadFrame(exec->frame);
  f.tryRecords = head;
  VM_WriteFrame(exec->frame, f);
}

// Indexed by JSErrorKind, like s_errorPrototypes and kErrorConstructors; the three must keep the
// same order, with the base Error at 0.
const char* const kErrorNames[JS_ERROR_KIND_COUNT] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                                      "SyntaxError", "TypeError", "URIError"};
KvObjectBase* s_errorPrototypes[JS_ERROR_KIND_COUNT] = {};

// A BuiltinRoutine has no parameter for the kind, so each kind gets its own instance with the
// number built in.
template <int K>
void ErrorConstructor(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  Error_Construct((JSErrorKind)K, &result, argc, args);
}
const BuiltinRoutine kErrorConstructors[JS_ERROR_KIND_COUNT] = {
    ErrorConstructor<0>, ErrorConstructor<1>, ErrorConstructor<2>, ErrorConstructor<3>,
    ErrorConstructor<4>, ErrorConstructor<5>, ErrorConstructor<6>};

void ErrorToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = reinterpret_cast<KvObjectBase*>(self);
  if (o == nullptr || !JS_HasClass(o, "Error")) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue name, message, nameText, messageText;
  JS_GetValue(o, &name, "name");
  if (name.Kind() == KIND_UNSET) name = RValue_MakeUndefined();
  JS_GetValue(o, &message, "message");
  if (message.Kind() == KIND_UNSET) message = RValue_MakeUndefined();
  if (JS_ToString(&nameText, &name) != 0) return;
  if (JS_ToString(&messageText, &message) != 0) {
    RValue_Free(&nameText);
    return;
  }
  const char* n = RValue_GetStringPointer(&nameText);
  const char* m = RValue_GetStringPointer(&messageText);
  n = n ? n : "";
  m = m ? m : "";
  // The separator appears when both parts have text, as in "RangeError: Invalid time value";
  // otherwise the part that is not empty stands alone.
  std::string text = *n == '\0' ? m : *m == '\0' ? n : std::string(n) + ": " + m;
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
  RValue_Free(&nameText);
  RValue_Free(&messageText);
}

// Raising is no C++ throw: once a handler is found, control comes back here and then to the native
// caller, which must return by itself, as ErrorToString does after its type error.
void Raise(JSErrorKind kind, const char* message) {
  RValue text;
  RValue_InitString(&text, message ? message : "");
  RValue error = RValue_MakeUndefined();
  Error_Construct(kind, &error, 1, &text);
  JS_Throw(&error);
  RValue_Free(&text);
}

}  // namespace

// ---- support built-ins ----

void F_JS_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  CVMExec* exec = g_CurrentVMExec;
  if (exec == nullptr || exec->frame == nullptr) return;
  auto* record = new JS_TryRecord;
  // Put in front of the list, so the innermost try block is the first one a search sees.
  record->next = TryHead(exec);
  record->catchTarget = argc > 0 ? KvGI32(args, 0) : -1;
  record->finallyTarget = argc > 1 ? KvGI32(args, 1) : -1;
  SetTryHead(exec, record);
}

void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*) {
  CVMExec* exec = g_CurrentVMExec;
  if (exec == nullptr || exec->frame == nullptr) return;
  JS_TryRecord* head = TryHead(exec);
  if (head == nullptr) return;
  // The list is moved on before the record is deleted, so the frame does not point at freed
  // memory.
  SetTryHead(exec, head->next);
  delete head;
}

void F_JS_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  RValue v = argc > 0 ? args[0] : RValue_MakeUndefined();
  JS_Throw(&v);
}

void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*) {
  // Ends the exception for the code that follows. The thrown value itself stays in g_JSException
  // until the next JS_Throw releases it.
  g_JSExceptionPending = false;
  g_JSHandlerExec = nullptr;
}

void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // With nothing pending the finally code was reached without an exception, and execution simply
  // goes on after it.
  if (!g_JSExceptionPending) return;
  // Resumes the search for the pending exception. The search does not remove the record it picks,
  // so a record still hooked at this point would be found again.
  JS_FindExceptionHandler();
  RValue copy;
  RValue_Copy(&copy, &g_JSException);
  RValue_Free(&result);
  result = copy;
}

// ---- throwing ----

void JS_Throw(const RValue* value) {
  RValue copy;
  // Copied before the old exception is released, because value may be g_JSException itself or
  // share its contents.
  RValue_Copy(&copy, value);
  RValue_Release(&g_JSException);
  g_JSException = copy;
  g_JSExceptionPending = true;
  JS_FindExceptionHandler();
}

// Goes from the current execution out through its callers. In each it pops frames until one has a
// try record, then points pc at the catch or finally code. It returns with g_JSUnwinding still
// set, which makes JS_Call report 2 to native code in between.
void JS_FindExceptionHandler() {
  for (CVMExec* exec = g_CurrentVMExec; exec != nullptr; exec = exec->caller) {
    uint8_t* position = exec->frame;
    while (exec->depth > 0 && TryHead(exec) == nullptr) {
      int32_t before = exec->depth;
      position = VM_PopFrame(position, exec);
      // A pop that does not lower the depth would repeat forever, so it ends the loop.
      if (exec->depth >= before) break;
    }
    g_JSUnwindStack = position;
    g_JSUnwinding = true;
    JS_TryRecord* record = TryHead(exec);
    if (record == nullptr) continue;
    // A record with both targets goes to its catch code; finally is chosen when there is no catch.
    if (record->catchTarget != -1) {
      exec->pc = record->catchTarget;
    } else if (record->finallyTarget != -1) {
      exec->pc = record->finallyTarget;
    } else {
      continue;
    }
    // Names the execution that holds the handler, which may be an outer one and not the one that
    // threw.
    g_JSHandlerExec = exec;
    return;
  }
  // Cleared before the conversion below, since that may call script, and JS_Call reports 2 as long
  // as the flag is set.
  g_JSUnwinding = false;
  RValue text;
  std::string shown = "<unprintable>";
  if (JS_ToString(&text, &g_JSException) == 0 && text.Kind() == KIND_STRING) {
    const char* t = RValue_GetStringPointer(&text);
    shown = t ? t : "";
  }
  RValue_Free(&text);
  // The conversion may have thrown again; that search has reported already.
  g_JSUnwinding = false;
  VM_FatalError("Unable to find a handler for exception %s", shown.c_str());
}

void JS_ThrowTypeError(const char* message) { Raise(JS_TYPE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { Raise(JS_SYNTAX_ERROR, message); }
void JS_ThrowRangeError(const char* message) { Raise(JS_RANGE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { Raise(JS_REFERENCE_ERROR, message); }

// ---- error objects ----

KvObjectBase* Error_Prototype(JSErrorKind kind) { return s_errorPrototypes[kind]; }

void Error_Construct(JSErrorKind kind, RValue* result, int32_t argc, RValue* args) {
  std::string message;
  if (argc > 0) {
    // A string becomes the message. An object is passed over and leaves the message empty; other
    // kinds go to KvGS for its type error, and the error object is still built afterwards.
    if (args[0].Kind() == KIND_STRING) {
      const char* t = RValue_GetStringPointer(&args[0]);
      message = t ? t : "";
    } else if (args[0].Kind() != KIND_OBJECT) {
      KvGS(args, 0);  // reports the type error of the text getter
    }
  }
  KvObjectBase* o = JS_NewObjectOfClass(*result, "Error", s_errorPrototypes[kind]);
  o->AddString("message", message.c_str(), 0);
  o->AddString("name", kErrorNames[kind], 0);
  JS_AddInstancePrototype(o, FLAG_CONFIGURABLE | FLAG_WRITABLE, FLAG_CONFIGURABLE | FLAG_WRITABLE);
}

void Error_Init() {
  // Kind 0 must come first: the other six prototypes link to s_errorPrototypes[0], which is filled
  // at the end of its round. That link makes a RangeError also an instance of Error.
  for (int32_t k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
    RValue v;
    KvObjectBase* proto = JS_NewObjectOfClass(v, "Error", k == 0 ? g_JSObjectPrototype : s_errorPrototypes[0]);
    proto->AddString("name", kErrorNames[k], 0);
    proto->AddString("message", "", 0);
    proto->AddObject("toString", JS_NewNativeFunction(ErrorToString, 0, false), 0);
    KvObjectBase* ctor = JS_NewNativeFunction(kErrorConstructors[k], 0, false);
    // The same routine serves the plain call and construction, so both produce an error object.
    ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(kErrorConstructors[k]), 0);
    JS_SetSlotObject(ctor, 0, proto, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    proto->AddObject("constructor", ctor, 0);
    s_errorPrototypes[k] = proto;
    if (g_GlobalObject != nullptr) g_GlobalObject->AddObject(kErrorNames[k], ctor, 0);
  }
}

// Marks the prototypes held in the static array; entries are null until Error_Init fills them.
void JS_MarkErrorPrototypes(uint8_t* marks, int32_t length) {
  for (KvObjectBase* p : s_errorPrototypes)
    if (p != nullptr) p->Mark(marks, length);
}
