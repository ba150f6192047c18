// Function objects: calls of script and native functions, the Arguments
// object of a call, instanceof's default test, the makers of plain,
// function and accessor objects, and the accessor properties through which
// built-in variables appear on instances.
#include <algorithm>
#include <cstring>

#include "script/variables.h"
#include "script/variable_list.h"
#include "core/package_image.h"
#include "script/builtin_table.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_calls.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_exec.h"

KvObjectBase* g_JSObjectPrototype = nullptr;
KvObjectBase* g_JSFunctionPrototype = nullptr;
RValue g_NaNValue = {};

namespace {

bool Profiling() { return g_ProfilerEnabled && g_ProfilerPushHook && g_ProfilerPopHook; }

KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

// A function made inside a call that reads its arguments from its frame may
// read them later through its scope, after the frame is gone: they move into
// an Arguments object of their own now (one the code never sees by name, so
// it needs no callee).
void KeepFrameArguments(KvObjectBase* locals) {
  if (locals->slotCount < 1) return;
  RValue* slot0 = locals->GetSlotRef(0);
  if (slot0->Kind() != KIND_OBJECT || slot0->obj != VM_FrameArgumentsMarker()) return;
  RValue arguments = RValue_MakeUndefined();
  JS_CreateArgumentsObject(&arguments, nullptr, g_ArgumentCount, g_Arguments, true);
  slot0->obj = arguments.obj;
}

}  // namespace

// ---- calls ----

bool JS_HasCallProperty(KvObjectBase* object) {
  if (object == nullptr || object->properties == nullptr) return false;
  return object->properties->FindByName(Hashed("[[Call_Script]]")) != nullptr ||
         object->properties->FindByName(Hashed("[[Call_Cpp]]")) != nullptr;
}

JS_Callee::JS_Callee(KvObjectBase* f) : function(f) {
  if (f == nullptr) return;
  RValue* callScript = JS_OwnNamed(f, Hashed("[[Call_Script]]"));
  if (callScript != nullptr && callScript->Kind() == KIND_PTR) {
    kind = kScript;
    CScript* script = reinterpret_cast<CScript*>(callScript->ptr);
    // The locals object is large enough for every local the script's code names.
    localSlots = g_LocalVarCount;
    if (script != nullptr && script->code != nullptr) {
      entry = script->code;
      localSlots = std::max(localSlots, VM_CallLocalsCount(entry));
    }
    RValue* s = JS_OwnNamed(f, Hashed("[[Scope]]"));
    if (s != nullptr && s->Kind() == KIND_OBJECT) scope = s->obj;
    // A callee that never sees its Arguments object reads its arguments from
    // its frame: the call makes no object for them.
    namesArguments = entry == nullptr || VM_CodeNamesArguments(entry);
  } else if (RValue* callCpp = JS_OwnNamed(f, Hashed("[[Call_Cpp]]"));
             callCpp != nullptr && callCpp->Kind() == KIND_PTR) {
    kind = kNative;
    routine = reinterpret_cast<BuiltinRoutine>(callCpp->ptr);
    RValue* index = JS_OwnNamed(f, Hashed("[[BuiltinIndex]]"));
    // Checked against the table at each call: the table may grow meanwhile.
    if (index != nullptr && index->Kind() == KIND_NUMBER && index->val >= 0 && index->val < 2147483647.0)
      builtinIndex = (int32_t)index->val;
  }
}

namespace {

// A call of the resolved callee. A script function's locals object comes
// from takeLocals() (unset slots, no outer scope), and enter(call) runs its
// code.
template <typename TakeLocals, typename Enter>
[[gnu::always_inline]] inline int32_t CallCallee(const JS_Callee& c, KvObjectBase* self, RValue* result, int32_t argc,
                                                 RValue* args, TakeLocals takeLocals, Enter enter) {
  if (c.kind == JS_Callee::kScript) {
    KvObjectBase* locals = takeLocals();
    if (c.scope != nullptr) locals->outerScope = c.scope;
    KvObjectBase* argumentsObject = VM_FrameArgumentsMarker();
    if (c.namesArguments) {
      RValue arguments = RValue_MakeUndefined();
      JS_CreateArgumentsObject(&arguments, c.function, argc, args, false);
      argumentsObject = arguments.obj;
    }
    CCode* entry = c.entry;
    bool profile = Profiling() && entry != nullptr;
    if (profile) g_ProfilerPushHook(1, entry->index);
    if (entry != nullptr) {
      // The locals are the call's own: freed at its end unless captured.
      enter(VMCall{.self = self, .other = self, .code = entry, .result = result, .locals = locals, .argCount = argc,
                   .args = args, .argumentsObject = argumentsObject, .ownLocals = true});
    } else {
      KvObjectBase_Free(locals);
    }
    if (profile) g_ProfilerPopHook();
  } else if (c.kind == JS_Callee::kNative) {
    CInstance* s = reinterpret_cast<CInstance*>(self);
    // A registered built-in goes through the registry's call, which checks
    // the argument count before the routine reads its arguments.
    if (c.builtinIndex >= 0 && c.builtinIndex < g_BuiltinFunctionCount &&
        g_BuiltinFunctions[c.builtinIndex].routine == c.routine) {
      Builtin_Invoke(&g_BuiltinFunctions[c.builtinIndex], *result, s, s, argc, args);
    } else if (c.routine != nullptr) {
      c.routine(*result, s, s, argc, args);
    }
  }
  return g_JSUnwinding ? 2 : 0;
}

}  // namespace

int32_t JS_Call(KvObjectBase* self, RValue* result, KvObjectBase* function, int32_t argc, RValue* args) {
  if (function == nullptr) return g_JSUnwinding ? 2 : 0;
  JS_Callee callee(function);
  return CallCallee(
      callee, self, result, argc, args, [&callee] { return VM_NewLocals(callee.localSlots); },
      [](const VMCall& call) { VM_Enter(call); });
}

JS_RepeatedCall::JS_RepeatedCall(KvObjectBase* function) : callee_(function), run_(callee_.entry) {}

JS_RepeatedCall::~JS_RepeatedCall() {
  if (kept_.Kind() == KIND_OBJECT) KvObjectBase_FreeLocals(kept_.obj);
}

void JS_RepeatedCall::HoldIn(GcCallbackRoots& roots) { roots.HoldValue(&kept_); }

int32_t JS_RepeatedCall::Call(KvObjectBase* self, RValue* result, int32_t argc, RValue* args) {
  if (callee_.function == nullptr) return g_JSUnwinding ? 2 : 0;
  auto takeLocals = [this] {
    if (kept_.Kind() != KIND_OBJECT) return VM_NewLocals(callee_.localSlots);
    // While the call runs its execution holds the object.
    KvObjectBase* locals = kept_.obj;
    kept_ = RValue_MakeUndefined();
    return locals;
  };
  auto enter = [this](const VMCall& call) {
    if (!run_.Call(call.self, call.result, call.locals, call.argCount, call.args, call.argumentsObject)) return;
    // Nothing captured the locals object: emptied as freeing it and making
    // it again would leave it (the same record, index and count), it serves
    // the next call. One that code gave named properties or a slot map is
    // freed as the end of a call frees it.
    KvObjectBase* locals = call.locals;
    if (locals->slots == nullptr || locals->slotMap != nullptr ||
        (locals->properties != nullptr && locals->properties->count > 0) || locals->tableIndex < 0 ||
        locals->objectKind != ObjKind_Plain || locals->newSlotKind != KIND_UNSET ||
        locals->slotCount != callee_.localSlots) {
      KvObjectBase_FreeLocals(locals);
      return;
    }
    KvObjectBase_ReleaseSlots(locals->slots, locals->slotCount);
    locals->outerScope = nullptr;
    kept_ = RValue_MakeObject(locals);
  };
  return CallCallee(callee_, self, result, argc, args, takeLocals, enter);
}

int32_t JS_CallValue(KvObjectBase* self, RValue* result, RValue* value, int32_t argc, RValue* args) {
  if (value->Kind() != KIND_OBJECT || value->obj == nullptr) return 1;
  return JS_Call(self, result, value->obj, argc, args);
}

void JS_CreateArgumentsObject(RValue* result, KvObjectBase* function, int32_t argc, RValue* args, bool strict) {
  if (argc < 0) argc = 0;
  KvObjectBase* o = JS_NewObjectOfClass(*result, "Arguments", g_JSObjectPrototype);
  o->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_ArgumentsGetOwnProperty), 0);
  o->AddInt("length", argc, FLAG_CONFIGURABLE | FLAG_WRITABLE);

  RValue length = RValue_MakeUndefined();
  if (function != nullptr) JS_GetProperty(function, &length, "length");
  double l = length.Kind() == KIND_NUMBER ? length.val : 0.0;
  int32_t count = argc;
  // Declared counts beyond what a code entry can have are not believed.
  if (l > argc && l < 65536.0) count = (int32_t)l;
  KvObjectBase* store = KvObjectBase_Alloc(count, KIND_UNDEFINED, false);
  if (o->slotCount >= 2) {
    RValue* cell = o->GetSlotRef(1);
    RValue_Free(cell);
    *cell = RValue_MakeObject(store);
  }
  for (int32_t i = argc - 1; i >= 0; --i) {
    RValue* cell = store->GetSlotRef(i);
    RValue copy;
    RValue_Copy(&copy, &args[i]);
    RValue_Free(cell);
    *cell = copy;
    cell->flags = FLAGS_NEW_VARIABLE;
  }
  if (!strict && function != nullptr) {
    RValue callee = RValue_MakeObject(function);
    callee.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
    JS_DefineOwnProperty(o, "callee", &callee, false);
  }
}

int32_t JS_DefaultHasInstance(KvObjectBase* function, RValue* value) {
  if (value->Kind() != KIND_OBJECT || value->obj == nullptr) return 0;
  if (function->slotCount < 1) return 2;
  RValue* proto = function->GetSlotRef(0);
  if (proto->Kind() != KIND_OBJECT) return 2;
  KvObjectBase* target = proto->obj;
  RValue* link = JS_OwnNamed(value->obj, Hashed("[[Prototype]]"));
  // Bounded: a prototype chain that loops ends the search.
  for (int32_t n = 0; n < 100000; ++n) {
    if (link == nullptr || link->Kind() != KIND_OBJECT || link->obj == nullptr) return 0;
    if (link->obj == target) return 1;
    link = JS_OwnNamed(link->obj, Hashed("[[Prototype]]"));
  }
  return 0;
}

void JS_AddBuiltinAccessors(KvObjectBase* instance) {
  if (!g_GcEnabled || instance == nullptr) return;
  for (int32_t i = 0; i < g_BuiltinVarCount; ++i) {
    const BuiltinVariable& v = g_BuiltinVars[i];
    if (v.name == nullptr || Variable_IsBuiltinGlobalName(v.name)) continue;
    instance->AddObject(v.name, JS_NewAccessorPair(v.getter, v.setter), FLAG_ENUMERABLE);
  }
}

// ---- makers ----

void JS_NewObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
  KvObjectBase* o = VM_CreateObject(&result);
  result.flags = 0;
  JS_InitObjectBasics(o, "Object", g_JSObjectPrototype);
  o->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
  o->AddPointer("[[Delete]]", reinterpret_cast<void*>(&JS_DefaultDelete), 0);
  o->AddPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultDefineOwnProperty), 0);
}

void JS_InitObjectBasics(KvObjectBase* object, const char* className, KvObjectBase* prototype) {
  object->AddObject("[[Prototype]]", prototype, 0);
  object->AddString("[[Class]]", className, 0);
  object->AddBool("[[Extensible]]", true, 0);
}

KvObjectBase* JS_NewObjectOfClass(RValue& result, const char* className, KvObjectBase* prototype) {
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
  JS_InitObjectBasics(result.obj, className, prototype);
  return result.obj;
}

void JS_AddInstancePrototype(KvObjectBase* owner, uint32_t constructorFlags, uint32_t slotFlags) {
  if (owner->slotCount < 1) return;
  KvObjectBase* proto = KvObjectBase_Alloc(g_InstanceVarCount, KIND_UNSET, false);
  proto->AddObject("constructor", owner, constructorFlags);
  proto->AddObject("[[Prototype]]", g_JSObjectPrototype, 0);
  JS_SetSlotObject(owner, 0, proto, slotFlags);
}

KvObjectBase* JS_NewNativeFunction(BuiltinRoutine routine, int32_t length, bool constructible) {
  RValue v;
  KvObjectBase* f = VM_CreateObject(&v);
  JS_InitObjectBasics(f, "Function", g_JSFunctionPrototype);
  f->AddPointer("[[Call_Cpp]]", reinterpret_cast<void*>(routine), 0);
  f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  if (constructible) f->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_NewObject), 0);
  f->AddInt("length", length, 0);
  return f;
}

KvObjectBase* JS_NewBuiltinFunctionObject(void* routine, int32_t length) {
  RValue v;
  KvObjectBase* f = VM_CreateObject(&v);
  JS_InitObjectBasics(f, "Function", g_JSFunctionPrototype);
  f->AddPointer("[[Call_Cpp_Builtin]]", routine, 0);
  f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  f->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_NewObject), 0);
  f->AddInt("length", length, 0);
  return f;
}

KvObjectBase* JS_NewAccessorPair(BuiltinVarGetter getter, BuiltinVarSetter setter) {
  KvObjectBase* pair = KvObjectBase_Alloc(2, KIND_UNSET, false);
  pair->objectKind = ObjKind_Accessor;
  void* routines[2] = {reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
  for (int32_t i = 0; i < 2; ++i) {
    if (routines[i] == nullptr) continue;
    RValue* cell = pair->GetSlotRef(i);
    cell->v64 = 0;
    cell->obj = JS_NewBuiltinFunctionObject(routines[i], i);
    cell->flags = 0;
    cell->kind = KIND_ACCESSOR;
  }
  return pair;
}

void JS_NewScriptFunction(RValue* result, int32_t scriptIndex) {
  CScript* script = Script_Get(scriptIndex);
  if (script == nullptr) return;
  KvObjectBase* f = JS_NewObjectOfClass(*result, "Function", g_JSFunctionPrototype);
  f->AddPointer("[[Call_Cpp]]", nullptr, 0);
  f->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  CVMExec* exec = g_CurrentVMExec;
  if (exec != nullptr && VM_Locals(exec) != nullptr) {
    KeepFrameArguments(exec->locals);
    f->AddObject("[[Scope]]", exec->locals, 0);
    // The creating call's locals now outlive it: the collector reclaims them.
    exec->captureCount += 1;
  } else {
    f->AddObject("[[Scope]]", nullptr, 0);
  }
  f->AddPointer("[[FormalParameters]]", nullptr, 0);
  f->AddPointer("[[Code]]", script->code, 0);
  f->AddPointer("[[Call_Script]]", script, 0);
  f->AddInt("length", script->code ? script->code->argCount : 0, 0);
  f->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_ConstructScriptFunction), 0);
  JS_AddInstancePrototype(f, FLAG_CONFIGURABLE | FLAG_WRITABLE, FLAG_CONFIGURABLE | FLAG_WRITABLE);
}

void JS_ConstructScriptFunction(RValue& result, CInstance* function, CInstance*, int argc, RValue* args) {
  KvObjectBase* f = AsObject(function);
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
  KvObjectBase* o = result.obj;
  RValue* proto = f->slotCount >= 1 ? f->GetSlotRef(0) : nullptr;
  if (proto != nullptr && proto->Kind() == KIND_OBJECT) {
    o->AddObject("[[Prototype]]", proto->obj, 0);
  } else {
    o->AddNull("[[Prototype]]", 0);
  }
  if (JS_OwnNamed(f, Hashed("[[Call_Script]]")) != nullptr) {
    RValue dropped = RValue_MakeUndefined();
    JS_Call(o, &dropped, f, argc, args);
    RValue_Free(&dropped);
  }
}
