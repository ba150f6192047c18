// The support built-ins that compiled code of the object model calls
// (receivers, literals, new, typeof, instanceof, delete, for-in, try and
// throw, script references), their registration, the per-package set-up of
// the base prototypes, and the start-up call that connects the interpreter,
// the conversions and the variable access to the object model.
#include <cmath>
#include <cstring>

#include "script/variable_list.h"
#include "script/variables.h"
#include "core/package_image.h"
#include "script/builtin_table.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"

// The exception built-ins (js_exceptions.cpp).
void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Throw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_MarkErrorPrototypes(uint8_t* marks, int32_t length);

namespace {

// The cast changes only the static type, so a null instance stays null and F_This or F_Other then
// yields an object value with a null payload. That is why readers such as F_New and F_TypeOf test
// obj as well as the kind.
KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

void SetObjectResult(RValue& result, KvObjectBase* o) {
  // Receivers set the kind and the payload only; the flags stay.
  result.v64 = 0;
  result.obj = o;
  result.kind = KIND_OBJECT;
}

// The old value is released before the string is built in the same cell, and the flags are cleared
// last so that none of the previous value's flags stay on the new text.
void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
  result.flags = 0;
}

const char* ForInStackMessage() {
  return "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";
}

// ---- receivers and literals ----

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*) { SetObjectResult(result, AsObject(self)); }
void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { SetObjectResult(result, AsObject(other)); }
void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result.v64 = 0;
  result.kind = KIND_NULL;
}
void F_GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, g_GlobalScope); }

// The cell is turned into an array value before any element is stored, because RValue_ArraySet
// works on result itself. Argument i becomes element i, and a call without arguments leaves the
// new array with no elements stored.
void F_NewTSLArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue_Free(&result);
  result.v64 = 0;
  result.flags = 0;
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  for (int i = 0; i < argc; ++i) RValue_ArraySet(&result, &args[i], i);
}

// Arguments come as name and value pairs: with argc 4, args[0] names args[1] and args[2] names
// args[3]. An odd last argument is ignored, since i + 1 < argc fails for it, and a pair whose name
// isn't a string is skipped without an error.
void F_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
  KvObjectBase* o = result.obj;
  for (int i = 0; i + 1 < argc; i += 2) {
    const char* name = args[i].Kind() == KIND_STRING ? RValue_GetStringPointer(&args[i]) : nullptr;
    if (name == nullptr) continue;
    // A name that has a slot in the object is written to that slot. Only the other names get a
    // node in the property list, so one name does not end up in both places.
    int32_t slot = Variable_FindSlotOfText(o, args[i].str, name);
    if (slot >= 0 && slot < o->slotCount) {
      RValue* cell = o->GetSlotRef(slot);
      // The new value is copied before the old cell is freed, so releasing the old contents can't
      // take away something the new value still refers to.
      RValue copy;
      RValue_Copy(&copy, &args[i + 1]);
      RValue_Free(cell);
      *cell = copy;
      cell->flags = FLAGS_NEW_VARIABLE;
      continue;
    }
    // A name given twice gets a second node: the later one is found first.
    VariableNode* node = VariableNode_CreateNamed(name);
    // The flags are set after the copy, because the copy may bring the argument's own flags with
    // it. The node is linked only once its value is complete.
    RValue_Copy(&node->value, &args[i + 1]);
    node->value.flags = FLAGS_NEW_VARIABLE;
    o->Properties()->Link(node);
  }
}

// Packs a setter (args[0]) and a getter (args[1]) into a two-slot accessor object. Only the raw
// 64-bit payload is taken and the cell is stamped KIND_ACCESSOR whatever kind the argument had. A
// missing argument leaves a zero payload: with argc 1, slot 0 looks for args[1] and gets 0, while
// slot 1 gets args[0].
void F_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* pair = KvObjectBase_Alloc(2, KIND_UNSET, false);
  pair->objectKind = ObjKind_Accessor;
  for (int32_t slot = 0; slot < 2; ++slot) {
    // Getter (second argument) in slot 0, setter (first) in slot 1.
    int32_t from = slot == 0 ? 1 : 0;
    RValue* cell = pair->GetSlotRef(slot);
    cell->v64 = from < argc ? args[from].v64 : 0;
    cell->flags = 0;
    cell->kind = KIND_ACCESSOR;
  }
  RValue_Free(&result);
  result = RValue_MakeObject(pair);
}

// ---- typeof, delete, new, instanceof ----

void F_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // A call without an argument is treated as undefined and so answers "undefined".
  RValue v = argc > 0 ? args[0] : RValue_MakeUndefined();
  const char* name;
  switch (v.Kind()) {
    case KIND_NUMBER: case KIND_INT32: case KIND_INT64: name = "number"; break;
    case KIND_STRING: name = "string"; break;
    // An unset value answers "undefined" here instead of raising an error, unlike F_InstanceOf,
    // which throws a reference error for it.
    case KIND_UNDEFINED: case KIND_UNSET: name = "undefined"; break;
    // Functions are objects too, so they are told apart by whether the object has a call property.
    // The null test comes first because JS_HasCallProperty is handed the pointer itself.
    case KIND_OBJECT: name = v.obj != nullptr && JS_HasCallProperty(v.obj) ? "function" : "object"; break;
    case KIND_NULL: name = "object"; break;
    case KIND_BOOL: name = "boolean"; break;
    default: name = "[[unknown]]"; break;
  }
  SetText(result, name);
}

// Releases the value in the argument cell itself, not in a copy. The result is undefined in every
// case, so a caller gets no success flag from it.
void F_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc > 0) RValue_Release(&args[0]);
  RValue_Free(&result);
  result = RValue_MakeUndefined();
}

// args[0] is the constructor and the rest are its arguments. Each throw is followed by a return,
// so the code below can rely on a non-null object and later on a non-null routine pointer.
void F_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args) {
  if (argc < 1) return;
  if (args[0].Kind() != KIND_OBJECT || args[0].obj == nullptr) {
    // An unset value means the name had no value at all, which is a reference error; any other
    // unsuitable value is a type error.
    if (args[0].Kind() == KIND_UNSET) {
      JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    } else {
      JS_ThrowTypeError("Trying to construct something which isn't an object");
    }
    return;
  }
  KvObjectBase* ctor = args[0].obj;
  // The routine is stored in the property as a raw native pointer of KIND_PTR, so both the kind
  // and the pointer are checked before it is cast to a function and called.
  RValue* construct = JS_OwnNamed(ctor, Hashed("[[Construct]]"));
  if (construct == nullptr || construct->Kind() != KIND_PTR || construct->ptr == nullptr) {
    JS_ThrowTypeError("Trying to construct something that isn't a function");
    return;
  }
  auto routine = reinterpret_cast<JS_ConstructFn>(construct->ptr);
  // The constructor object travels in the self position so the routine can tell which function is
  // being constructed. The argument window moves by one: argc 3 here means the routine sees 2
  // arguments, starting at args[1].
  routine(result, reinterpret_cast<CInstance*>(ctor), other, argc - 1, args + 1);
}

// The operands arrive in reverse: args[0] is the right-hand side (the constructor) and args[1] the
// left-hand side (the value tested). The left side is checked first, so when both are unset the
// error names the left one.
void F_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue ctor = argc > 0 ? args[0] : RValue_MakeUnset();
  RValue value = argc > 1 ? args[1] : RValue_MakeUnset();
  if (value.Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("lhs of instanceof does not exist");
    return;
  }
  if (ctor.Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("rhs of instanceof does not exist");
    return;
  }
  RValue_Free(&result);
  // False is stored before the remaining checks, so the error paths below leave a defined result.
  result = RValue_MakeBool(false);
  if (ctor.Kind() != KIND_OBJECT || ctor.obj == nullptr) {
    JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    return;
  }
  RValue method;
  JS_GetProperty(ctor.obj, &method, "[[HasInstance]]");
  if (method.Kind() != KIND_PTR) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    return;
  }
  if (method.ptr == nullptr) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    return;
  }
  // The routine has three outcomes: 1 means an instance, 2 means the left side was not an object
  // and becomes a type error, and any other number counts as false.
  int32_t answer = reinterpret_cast<JS_HasInstanceFn>(method.ptr)(ctor.obj, &value);
  if (answer == 2) {
    JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    return;
  }
  result = RValue_MakeBool(answer == 1);
}

// The script reference carries an offset of 100000 that is removed before the function object is
// made, so 100012 becomes index 12. Without an argument the result is left as it was.
void F_ScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) return;
  int32_t id = KvGI32(args, 0);
  JS_NewScriptFunction(&result, id - 100000);
}

// ---- for-in ----

void F_ForInIterator(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue v = argc > 0 ? args[0] : RValue_MakeUndefined();
  RValue_Free(&result);
  result = RValue_MakeUndefined();
  // Looping over undefined or null is not an error: the result stays undefined and no iterator is
  // made. F_ForInIteratorGetNext accepts only a real iterator, so the caller has to test for
  // undefined before asking for a name.
  if (v.Kind() == KIND_UNDEFINED || v.Kind() == KIND_NULL) return;
  RValue object = RValue_MakeUndefined();
  if (F_JS_ToObject(&object, &v) != 0 || object.Kind() != KIND_OBJECT || object.obj == nullptr) {
    JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
    return;
  }
  // The iterator is allocated with new and held as a bare pointer in the result.
  // F_ForInIteratorDelete has to be called on that value to free it, also when the loop is left
  // early.
  auto* it = new JS_PropertyIterator(object.obj, 1);
  it->walkPrototypes = 1;
  result.v64 = 0;
  result.ptr = it;
  result.flags = 0;
  result.kind = KIND_ITERATOR;
}

// Returns the next property name, or undefined once the names have run out, which is the signal to
// end the loop. The iterator stays in args[0] and is not freed at the end.
void F_ForInIteratorGetNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1 || args[0].Kind() != KIND_ITERATOR || args[0].ptr == nullptr) {
    VM_FatalError("%s", ForInStackMessage());
    return;
  }
  auto* it = static_cast<JS_PropertyIterator*>(args[0].ptr);
  RValue name = RValue_MakeUndefined();
  if (it->Next(&name)) {
    RValue_Free(&result);
    result = name;
  } else {
    RValue_Free(&result);
    result = RValue_MakeUndefined();
  }
}

// Undefined is accepted because F_ForInIterator gives that for undefined and null, and because
// this function leaves it behind, so a second call on the same cell does nothing. Any other kind
// that isn't an iterator means the stack is out of step and is fatal.
void F_ForInIteratorDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1 || args[0].Kind() == KIND_UNDEFINED) return;
  if (args[0].Kind() != KIND_ITERATOR) {
    VM_FatalError("%s", ForInStackMessage());
    return;
  }
  delete static_cast<JS_PropertyIterator*>(args[0].ptr);
  // The stack item no longer points at a live iterator.
  args[0] = RValue_MakeUndefined();
}

void F_ReportFailure(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  const char* text = argc > 0 ? KvGS(args, 0) : nullptr;
  // The text is passed as an argument to "%s" and not as the format, so a percent sign in a
  // script's message is printed as it stands.
  VM_FatalError("%s", text ? text : "");
}

// Every support built-in takes any number of arguments (compiled code passes
// the actual count) and checks what it reads.
constexpr int16_t kAny = BUILTIN_ARGS_ANY;
const BuiltinDef kSupportBuiltins[] = {
    {"$ERROR", F_ReportFailure, 0, kAny, BUILTIN_FLAG_1},
    {"ERROR", F_ReportFailure, 0, kAny, BUILTIN_FLAG_1},
    {"testFailed", F_ReportFailure, 0, kAny, BUILTIN_FLAG_1},
    {"@@typeof@@", F_TypeOf, 0, kAny, BUILTIN_FLAG_1},
    {"@@new@@", F_New, 0, kAny, BUILTIN_FLAG_1},
    {"@@delete@@", F_Delete, 0, kAny, BUILTIN_FLAG_1},
    {"@@try_hook@@", F_JS_TryHook, 0, kAny, BUILTIN_FLAG_1},
    {"@@try_unhook@@", F_JS_TryUnhook, 0, kAny, BUILTIN_FLAG_1},
    {"@@throw@@", F_JS_Throw, 0, kAny, BUILTIN_FLAG_1},
    {"@@finish_catch@@", F_JS_FinishCatch, 0, kAny, BUILTIN_FLAG_1},
    {"@@finish_finally@@", F_JS_FinishFinally, 0, kAny, BUILTIN_FLAG_1},
    {"@@script_ref@@", F_ScriptRef, 0, kAny, BUILTIN_FLAG_1},
    {"@@instanceof@@", F_InstanceOf, 0, kAny, BUILTIN_FLAG_1},
    {"@@This@@", F_This, 0, kAny, BUILTIN_FLAG_1},
    {"@@Null@@", F_Null, 0, kAny, BUILTIN_FLAG_1},
    {"@@Other@@", F_Other, 0, kAny, BUILTIN_FLAG_1},
    {"@@GlobalScope@@", F_GlobalScope, 0, kAny, BUILTIN_FLAG_1},
    {"@@NewTSLArray@@", F_NewTSLArray, 0, kAny, BUILTIN_FLAG_1},
    {"@@NewArray@@", Array_NewLiteral, 0, kAny, BUILTIN_FLAG_1},
    {"@@NewObject@@", F_NewObject, 0, kAny, BUILTIN_FLAG_1},
    {"@@NewProperty@@", F_NewProperty, 0, kAny, BUILTIN_FLAG_1},
    {"@@ForInIterator@@", F_ForInIterator, 0, kAny, BUILTIN_FLAG_1},
    {"@@ForInIteratorGetNext@@", F_ForInIteratorGetNext, 0, kAny, BUILTIN_FLAG_1},
    {"@@ForInIteratorDelete@@", F_ForInIteratorDelete, 0, kAny, BUILTIN_FLAG_1},
};

// ---- the base prototypes ----

void MarkBasePrototypes(uint8_t* marks, int32_t length, void*) {
  // The null tests matter because JS_InitStandardLibrary clears both pointers and fills them again
  // step by step, while this root stays registered.
  if (g_JSObjectPrototype) g_JSObjectPrototype->Mark(marks, length);
  if (g_JSFunctionPrototype) g_JSFunctionPrototype->Mark(marks, length);
  JS_MarkErrorPrototypes(marks, length);
  JS_MarkLibraryPrototypes(marks, length);
}

// ---- hooks ----

double HookToNumber(RValue* v) {
  // Packages without the object model keep the standard conversion.
  if (!g_GcEnabled) return RValue_StandardToNumber(v);
  RValue n = RValue_MakeReal(NAN);
  // A non-zero return means the conversion failed, and NaN is then the answer whatever was left in
  // n.
  if (JS_ToNumber(&n, v) != 0) return NAN;
  return n.val;
}

// Calls the object's own or inherited toString without arguments. When it isn't callable, result
// is not touched, so the caller must have put a usable value there beforehand.
void HookObjectToString(KvObjectBase* object, RValue* result) {
  RValue method;
  JS_GetValue(object, &method, "toString");
  if (!JS_IsCallable(&method)) return;
  JS_Call(object, result, method.obj, 0, nullptr);
}

void HookBuiltinFunctionObject(RValue* result, const BuiltinFunction* builtin) {
  // A negative argCount can't serve as a parameter count, so it is passed on as 0.
  KvObjectBase* f = JS_NewNativeFunction(builtin->routine, builtin->argCount < 0 ? 0 : builtin->argCount, false);
  *result = RValue_MakeObject(f);
}

// The accessor is wrapped in a value because JS_CallGetter takes one, while self is the object the
// property was read from. True is returned whatever the getter did.
bool HookAccessorGet(KvObjectBase* accessor, KvObjectBase* self, RValue* result) {
  RValue a = RValue_MakeObject(accessor);
  JS_CallGetter(self, result, &a);
  return true;
}

bool HookAccessorSet(KvObjectBase* accessor, KvObjectBase* self, RValue* value) {
  RValue a = RValue_MakeObject(accessor);
  JS_CallSetter(self, value, &a);
  return true;
}

}  // namespace

void JS_RegisterSupportBuiltins() { Builtins_Register(kSupportBuiltins); }


// Can run once for each package, so everything except the collector root is set up afresh on each
// call.
void JS_InitStandardLibrary() {
  JS_PrepareMadeTexts();
  // The static flag outlives the call. Without it, every further run would add the same root again
  // and the prototypes would be marked several times over.
  static bool rootAdded = false;
  if (!rootAdded) {
    VM_AddGcRoot(MarkBasePrototypes, nullptr);
    rootAdded = true;
  }
  // All exponent bits are set and the fraction is not zero, which makes this a NaN in IEEE 754
  // doubles. Writing the bits through v64 fixes the exact pattern, which a computed NaN would not
  // guarantee.
  uint64_t nanBits = 0x7FFFFFFFFFFFFFFFull;
  g_NaNValue.v64 = (int64_t)nanBits;
  g_NaNValue.flags = 0;
  g_NaNValue.kind = KIND_NUMBER;

  // Prototypes left by an earlier run are dropped first, so nothing built below can attach itself
  // to an object of the previous set-up.
  g_JSObjectPrototype = nullptr;
  g_JSFunctionPrototype = nullptr;
  // The members in their fixed order: each reads the prototypes the earlier
  // ones left. Everything made before Object_Init has no Object prototype
  // yet; Object_Init links the Function prototype to it.
  Function_Init();
  JS_InitGlobalObject();
  Object_Init();
  Array_Init();
  String_Init();
  Math_Init();
  Boolean_Init();
  Error_Init();
  Number_Init();
  Date_Init();
  RegExp_Init();
  JSON_Init();
}

// Only fills in function pointers and makes no objects, so it doesn't depend on
// JS_InitStandardLibrary having run, and calling it again changes nothing.
void JS_InstallObjectModel() {
  g_VMObjectModel.toPrimitive = F_JS_ToPrimitive;
  g_VMObjectModel.toString = JS_ToString;
  g_VMObjectModel.toNumber = JS_ToNumber;
  g_VMObjectModel.toInt32 = JS_ToInt32;
  g_VMObjectModel.toUint32 = JS_ToUint32;
  g_VMObjectModel.toBoolean = JS_ToBoolean;
  g_VMObjectModel.relationalCompare = JS_RelationalCompare;
  g_VMObjectModel.abstractEquals = JS_AbstractEquals;
  g_VMObjectModel.strictEquals = JS_StrictEquals;
  g_VMObjectModel.getProperty = JS_GetProperty;
  g_VMObjectModel.throwTypeError = JS_ThrowTypeError;
  g_VMObjectModel.throwReferenceError = JS_ThrowReferenceError;

  g_VMPropertyAccess.toObject = F_JS_ToObject;
  g_VMPropertyAccess.objectGetIndexed = JS_ObjectGetIndexed;
  g_VMPropertyAccess.getValue = JS_GetValue;
  g_VMPropertyAccess.put = JS_Put;
  g_VMPropertyAccess.canPut = JS_CanPut;
  g_VMPropertyAccess.deleteProperty = JS_Delete;
  g_VMPropertyAccess.createArguments = JS_CreateArgumentsObject;

  // These hooks stay in place whichever package is loaded, which is why HookToNumber tests
  // g_GcEnabled on each call instead of relying on when it was installed.
  g_ValueToNumberHook = HookToNumber;
  g_ObjectToStringHook = HookObjectToString;
  g_BuiltinFunctionObjectHook = HookBuiltinFunctionObject;
  g_AccessorGetHook = HookAccessorGet;
  g_AccessorSetHook = HookAccessorSet;
}
