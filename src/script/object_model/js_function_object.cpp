// The Function and Object members of the standard library: their prototypes
// and constructors, Function.prototype's call and apply, the Object
// constructor's statics (descriptors, key lists, create, freeze, seal ...)
// and Object.prototype's methods.
#include <cmath>
#include <string>
#include <vector>

#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"

namespace {

// Builds the script-visible Function and Object constructors with their prototypes, and implements
// the native methods installed on them. Function_Init and Object_Init create each pair, fill it
// from the method tables and publish the constructor on g_GlobalObject. Function_Init has to run
// first: it clears the shared s_lib, and Object_Init then relinks the function prototype left in
// g_JSFunctionPrototype. The natives share one signature, leave their answer in result, and on bad
// input raise an error and return at once. Property work goes through own-name snapshots and
// descriptors, which the define, seal, freeze and query methods have in common. The constructors
// kept in s_lib are handed to the collector by FunctionObject_MarkLibrary.
struct FunctionObjectLibrary {
  KvObjectBase* functionConstructor = nullptr;
  KvObjectBase* objectConstructor = nullptr;
};
// Plain pointers, so holding an object here does not by itself keep it alive:
// FunctionObject_MarkLibrary has to mark both during a collection.
FunctionObjectLibrary s_lib;

constexpr uint32_t kMethodFlags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
// More arguments than any call can sensibly pass: apply refuses them instead
// of trying to allocate an argument block for any "length" a script sets.
constexpr double kMaxApplyArguments = 1 << 20;

// Reinterprets the pointer without a check or an adjustment, so it holds only where the native's
// self really points at a KvObjectBase.
KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

// A KIND_OBJECT value can carry a null pointer, as the prototype link written by Create for a null
// argument does. Testing both parts lets callers dereference obj right after a true answer.
bool IsObject(const RValue& v) { return v.Kind() == KIND_OBJECT && v.obj != nullptr; }

// ---- Function ----

void ResultUndefined(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue_Free(&result);
  result = RValue_MakeUndefined();
}

// Leaves result as the caller set it up, unlike ResultUndefined, which frees the old value and
// overwrites it.
void DoNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Accepts self by its own [[Class]] text, not by whether it can be called. The text is the same
// for each function; no source is reproduced.
void FunctionToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  RValue* cls = JS_OwnNamed(AsObject(self), Hashed("[[Class]]"));
  const char* text = cls != nullptr && cls->Kind() == KIND_STRING ? RValue_GetStringPointer(cls) : nullptr;
  if (text == nullptr || std::string(text) != "Function") {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  JS_SetResultText(result, "function () {}");
}

// The this value of call and apply: the global scope unless thisArg is an
// object or a primitive that converts to one. The wrapper made for a
// primitive is a collected object; nothing to release.
KvObjectBase* ThisValueOf(int argc, RValue* args) {
  if (argc < 1) return g_GlobalScope;
  if (IsObject(args[0])) return args[0].obj;
  // Reached for values that are not usable objects. If the conversion fails or yields no object,
  // control falls through to the global scope and no error is raised here.
  if (JS_IsPrimitive(&args[0])) {
    RValue wrapper = RValue_MakeUndefined();
    if (F_JS_ToObject(&wrapper, &args[0]) == 0 && IsObject(wrapper)) return wrapper.obj;
  }
  return g_GlobalScope;
}

// Spreads an array-like second argument into a contiguous argument block and calls self with it.
// Any object with a numeric "length" will do, since elements are read by property name rather than
// from an array store.
void FunctionApply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* f = AsObject(self);
  if (!JS_HasCallProperty(f)) {
    JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
    return;
  }
  KvObjectBase* thisObject = ThisValueOf(argc, args);
  // A missing, null or undefined list means a call without arguments. This must come before the
  // object test below, which would turn those cases into a TypeError.
  if (argc < 2 || args[1].Kind() == KIND_NULL || args[1].Kind() == KIND_UNDEFINED) {
    JS_Call(thisObject, &result, f, 0, nullptr);
    return;
  }
  if (!IsObject(args[1])) {
    JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
    return;
  }
  RValue length;
  JS_GetValue(args[1].obj, &length, "length");
  // Fractions are dropped and anything not a positive KIND_NUMBER counts as 0: 2.7 gives 2
  // arguments, while -1 and NaN give 0, because NaN > 0 is false. Infinity passes through here and
  // is stopped by the limit check, which therefore has to precede the cast to size_t.
  double n = length.Kind() == KIND_NUMBER && length.val > 0 ? std::trunc(length.val) : 0.0;
  if (n > kMaxApplyArguments) {
    JS_ThrowRangeError("Too many arguments for Function.prototype.apply");
    return;
  }
  // Each entry starts unset, so RValue_Copy below writes over a well-defined value.
  std::vector<RValue> block((size_t)n, RValue_MakeUnset());
  for (size_t i = 0; i < block.size(); ++i) {
    RValue v;
    JS_GetValue(args[1].obj, &v, std::to_string(i).c_str());
    // The block holds its own copies, which stay in place for the whole call and are released one
    // by one after it.
    RValue_Copy(&block[i], &v);
  }
  JS_Call(thisObject, &result, f, (int32_t)block.size(), block.empty() ? nullptr : block.data());
  for (RValue& v : block) RValue_Free(&v);
}

void FunctionCall(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* f = AsObject(self);
  if (!JS_HasCallProperty(f)) {
    JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
    return;
  }
  KvObjectBase* thisObject = ThisValueOf(argc, args);
  // Drops thisArg by passing args + 1. With call(t, 1, 2), argc is 3, so the callee gets 2
  // arguments starting at the 1; with no argument or just thisArg it gets 0 and a null block.
  JS_Call(thisObject, &result, f, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

const JS_MethodDef kFunctionPrototypeMethods[] = {
    {"toString", FunctionToString, 0},
    {"apply", FunctionApply, 1},
    {"call", FunctionCall, 1},
    {"bind", JS_Unimplemented, 0},
};

// ---- Object called and constructed ----

void ObjectCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc >= 1 && args[0].Kind() != KIND_UNDEFINED && args[0].Kind() != KIND_NULL) {
    RValue out = RValue_MakeUndefined();
    if (Object_ToObject(&out, &args[0], argc) != 0) {
      JS_ThrowTypeError("NoMessage");
      return;
    }
    JS_SetResultObject(result, out.obj);
    return;
  }
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
}

// new Object(x) wraps numbers, strings and booleans, and hands an object back as the same
// reference, not a copy. Null, undefined and kinds not listed in the switch end in a new empty
// object.
void ObjectConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc >= 1) {
    switch (args[0].Kind()) {
      case KIND_NUMBER:
      case KIND_STRING:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_BOOL: {
        RValue out = RValue_MakeUndefined();
        if (F_JS_ToObject(&out, &args[0]) != 0) {
          JS_ThrowTypeError("Could not convert argument to new Object");
          return;
        }
        JS_SetResultObject(result, out.obj);
        return;
      }
      case KIND_OBJECT:
        if (args[0].obj != nullptr) {
          JS_SetResultObject(result, args[0].obj);
          return;
        }
        break;
      default: break;
    }
  }
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
}

// ---- the Object constructor's statics ----

// The common start: an object first argument, else a TypeError.
KvObjectBase* TargetOrThrow(int argc, RValue* args) {
  if (argc < 1 || !IsObject(args[0])) {
    JS_ThrowTypeError("NoMessage");
    return nullptr;
  }
  return args[0].obj;
}

// ToString of a property name argument; false when the call must end.
bool PropertyName(int argc, RValue* args, int index, std::string* out) {
  // A missing argument is converted as undefined rather than rejected.
  RValue v = index < argc ? args[index] : RValue_MakeUndefined();
  RValue text = RValue_MakeUndefined();
  int32_t rc = JS_ToString(&text, &v);
  // The two failure codes differ: on 2 the call ends without a further error being raised here,
  // while 1 needs the TypeError raised below.
  if (rc == 2) return false;
  if (rc == 1) {
    JS_ThrowTypeError("Could not convert property name to a string");
    return false;
  }
  const char* t = RValue_GetStringPointer(&text);
  *out = t ? t : "";
  RValue_Free(&text);
  return true;
}

// The names an own-property walk with the flag mask yields, in its order.
std::vector<std::string> OwnNames(KvObjectBase* o, uint32_t mask) {
  std::vector<std::string> names;
  JS_PropertyIterator it(o, mask);
  RValue name = RValue_MakeUndefined();
  while (it.Next(&name)) {
    const char* t = name.Kind() == KIND_STRING ? RValue_GetStringPointer(&name) : nullptr;
    names.emplace_back(t ? t : "");
  }
  RValue_Free(&name);
  return names;
}

// Builds a script array from the names, in order, and stores it in result. An empty list gives an
// empty array.
void NameArray(RValue& result, const std::vector<std::string>& names) {
  RValue a = RValue_MakeUndefined();
  Array_Create(a, nullptr, nullptr, 0, nullptr);
  KvObjectBase* store = Array_ElementStore(a.obj);
  for (size_t i = 0; i < names.size(); ++i) {
    RValue text;
    RValue_InitString(&text, names[i].c_str());
    Array_StorePut(store, (uint32_t)i, &text);
    // Set after Array_StorePut, since the put has to fill the cell before its flags can be given
    // their final value.
    store->slots[i].flags = FLAGS_NEW_VARIABLE;
    RValue_Free(&text);
  }
  JS_SetResultObject(result, a.obj);
}

void GetPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o == nullptr) return;
  // Reads the internal link straight from the object's own slots, so a missing link can be told
  // apart (undefined) from one that is present but null.
  RValue* proto = JS_OwnNamed(o, Hashed("[[Prototype]]"));
  RValue_Free(&result);
  if (proto == nullptr) {
    result = RValue_MakeUndefined();
  } else if (proto->Kind() == KIND_OBJECT && proto->obj == nullptr) {
    // Object.create(null) keeps a null object reference: it reads as null.
    result = RValue_MakeUndefined();
    result.kind = KIND_NULL;
  } else {
    RValue_Copy(&result, proto);
    // The copy comes from a property slot; the slot's attribute flags say nothing about the
    // returned value and are cleared.
    result.flags = 0;
  }
}

void GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o == nullptr) return;
  std::string name;
  if (!PropertyName(argc, args, 1, &name)) return;
  // Starts unset so that an absent property is recognisable: JS_FromPropertyDescriptor turns an
  // unset descriptor into undefined.
  RValue desc = RValue_MakeUnset();
  JS_GetOwnProperty(o, &desc, name.c_str());
  RValue out = RValue_MakeUndefined();
  JS_FromPropertyDescriptor(&out, &desc);
  RValue_Free(&result);
  // The struct is moved over by plain assignment, so out must not be freed afterwards; result was
  // released just before to make room.
  result = out;
}

void GetOwnPropertyNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o != nullptr) NameArray(result, OwnNames(o, 0));
}

void Keys(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o != nullptr) NameArray(result, OwnNames(o, FLAG_ENUMERABLE));
}

// A property to define: its name and its descriptor value.
struct PendingDefinition {
  std::string name;
  RValue descriptor;
};

// Defines the own enumerable properties of `properties` on o, each from the
// descriptor its value describes. False after a TypeError.
bool DefineFrom(KvObjectBase* o, RValue* properties) {
  RValue list = RValue_MakeUndefined();
  if (JS_ToObjectNoWrap(&list, properties) != 0) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  // Descriptors are all read before any is defined: a bad one leaves o as
  // it was.
  std::vector<PendingDefinition> pending;
  for (const std::string& name : OwnNames(list.obj, FLAG_ENUMERABLE)) {
    RValue value;
    JS_GetValue(list.obj, &value, name.c_str());
    // A listed name whose value reads back as unset is skipped instead of being treated as a bad
    // descriptor.
    if (value.Kind() == KIND_UNSET) continue;
    PendingDefinition d{name, RValue_MakeUndefined()};
    if (JS_ToPropertyDescriptor(&d.descriptor, &value) != 0) {
      JS_ThrowTypeError("NoMessage");
      return false;
    }
    pending.push_back(d);
  }
  for (PendingDefinition& d : pending) {
    // Code 2 is the refusal. Definitions made earlier in this loop stay in place, because the
    // all-or-nothing promise covers descriptor conversion and not this pass.
    if (JS_DefineOwnProperty(o, d.name.c_str(), &d.descriptor, true) == 2) {
      JS_ThrowTypeError("NoMessage");
      return false;
    }
  }
  return true;
}

// Makes an ordinary object, then replaces its prototype link. Null is accepted as a prototype, but
// undefined or a primitive is a TypeError.
void Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1 || !(IsObject(args[0]) || args[0].Kind() == KIND_NULL)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue made = RValue_MakeUndefined();
  JS_NewObject(made, nullptr, nullptr, 0, nullptr);
  // For a null argument this stores an object reference with a null pointer. GetPrototypeOf maps
  // that form back to null, and IsPrototypeOf ends its walk on it, so the three must agree.
  made.obj->AddObject("[[Prototype]]", args[0].Kind() == KIND_OBJECT ? args[0].obj : nullptr, 0);
  JS_SetResultObject(result, made.obj);
  if (argc >= 2) DefineFrom(made.obj, &args[1]);
}

// Converts the name first and the attributes second, so a name that cannot be converted ends the
// call before the descriptor is looked at. On success the target itself is returned, which lets
// scripts chain calls.
void DefineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o == nullptr) return;
  std::string name;
  if (!PropertyName(argc, args, 1, &name)) return;
  RValue attributes = argc >= 3 ? args[2] : RValue_MakeUndefined();
  RValue desc = RValue_MakeUndefined();
  // The short circuit matters: desc is used for the definition only once its conversion has
  // returned 0.
  if (JS_ToPropertyDescriptor(&desc, &attributes) != 0 || JS_DefineOwnProperty(o, name.c_str(), &desc, true) == 2) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  JS_SetResultObject(result, o);
}

// Returns the target when all definitions succeed; DefineFrom has raised the error otherwise, and
// result is left alone.
void DefineProperties(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o == nullptr) return;
  RValue properties = argc >= 2 ? args[1] : RValue_MakeUndefined();
  if (DefineFrom(o, &properties)) JS_SetResultObject(result, o);
}

// Stores the state as the number 1 or 0 in the internal cell. An object without that cell is left
// unchanged, and the cell is not created.
void SetExtensible(KvObjectBase* o, bool on) {
  RValue* cell = JS_OwnNamed(o, Hashed("[[Extensible]]"));
  if (cell != nullptr) {
    cell->val = on ? 1.0 : 0.0;
    cell->kind = KIND_NUMBER;
  }
}

// seal (clearing configurable) and freeze (clearing configurable and
// writable) of every own property, then no more extensions.
bool Restrict(KvObjectBase* o, uint32_t clearedFlags) {
  KvObjectBase* store = Array_ElementStore(o);
  for (const std::string& name : OwnNames(o, 0)) {
    // Elements keep their flags in their store cells: the index hooks read
    // them there.
    if (store != nullptr && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      unsigned long k = std::stoul(name);
      // For "3" in a store of 5 slots, k is 3 and slots[3] loses its flags in place. An index
      // beyond the store or an unset cell is handled below as an ordinary named property.
      if (k < (unsigned long)store->slotCount && store->slots[k].Kind() != KIND_UNSET) {
        store->slots[k].flags &= ~clearedFlags;
        continue;
      }
    }
    RValue desc = RValue_MakeUnset();
    JS_GetOwnProperty(o, &desc, name.c_str());
    if (desc.Kind() == KIND_UNSET) continue;
    // The descriptor is the property's current one with bits removed, so defining it again keeps
    // the value and changes just the attributes.
    desc.flags &= ~clearedFlags;
    if (JS_DefaultDefineOwnProperty(o, name.c_str(), &desc, true) == 2) {
      JS_ThrowTypeError("NoMessage");
      return false;
    }
  }
  // Comes last, so the object is closed to new properties only after the whole list has gone
  // through.
  SetExtensible(o, false);
  return true;
}

void Seal(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o != nullptr && Restrict(o, FLAG_CONFIGURABLE)) JS_SetResultObject(result, o);
}

void Freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o != nullptr && Restrict(o, FLAG_CONFIGURABLE | FLAG_WRITABLE)) JS_SetResultObject(result, o);
}

void PreventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o == nullptr) return;
  SetExtensible(o, false);
  JS_SetResultObject(result, o);
}

// isSealed (frozenToo false) and isFrozen: every enumerable own property
// non-configurable (and, for frozen, data properties read-only), and the
// object not extensible.
bool IsRestricted(KvObjectBase* o, bool frozenToo) {
  for (const std::string& name : OwnNames(o, FLAG_ENUMERABLE)) {
    RValue desc = RValue_MakeUnset();
    JS_GetOwnProperty(o, &desc, name.c_str());
    if (desc.flags & FLAG_CONFIGURABLE) return false;
    // Accessor properties are excluded from the read-only test because writability is an attribute
    // of data properties; they still have to be non-configurable.
    bool data = desc.Kind() != KIND_UNDEFINED && desc.Kind() != KIND_UNSET && !JS_IsAccessorObject(&desc);
    if (frozenToo && data && (desc.flags & FLAG_WRITABLE)) return false;
  }
  return !o->IsExtensible();
}

void IsSealed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o != nullptr) JS_SetResultBool(result, IsRestricted(o, false));
}

void IsFrozen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o != nullptr) JS_SetResultBool(result, IsRestricted(o, true));
}

void IsExtensible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = TargetOrThrow(argc, args);
  if (o == nullptr) return;
  // Reads the same cell that SetExtensible writes. Its absence is treated here as a broken object
  // and reported as a fatal VM error, not as a script TypeError.
  RValue* cell = JS_OwnNamed(o, Hashed("[[Extensible]]"));
  if (cell == nullptr) {
    VM_FatalError("Object is missing [[Extensible]] this should not happen");
    return;
  }
  JS_SetResultBool(result, cell->v64 != 0);
}

const JS_MethodDef kObjectStatics[] = {
    {"getPrototypeOf", GetPrototypeOf, 1},
    {"getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2},
    {"getOwnPropertyNames", GetOwnPropertyNames, 1},
    {"create", Create, 2},
    {"defineProperty", DefineProperty, 3},
    {"defineProperties", DefineProperties, 2},
    {"seal", Seal, 1},
    {"freeze", Freeze, 1},
    {"preventExtensions", PreventExtensions, 1},
    {"isSealed", IsSealed, 1},
    {"isFrozen", IsFrozen, 1},
    {"isExtensible", IsExtensible, 1},
    {"keys", Keys, 1},
};

// ---- Object.prototype ----

void ObjectToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  JS_ObjectClassText(result, AsObject(self));
}

// Looks toString up on the object at call time instead of calling ObjectToString directly, so a
// script's own toString decides the text. The object is passed as this.
void ObjectToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  RValue fn = RValue_MakeUnset();
  JS_GetProperty(o, &fn, "toString");
  if (!JS_IsCallable(&fn)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  JS_Call(o, &result, fn.obj, 0, nullptr);
}

void ObjectValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  JS_SetResultObject(result, AsObject(self));
}

void HasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string name;
  if (!PropertyName(argc, args, 0, &name)) return;
  RValue desc = RValue_MakeUnset();
  JS_GetOwnProperty(AsObject(self), &desc, name.c_str());
  // A property that exists with the value undefined still counts, since the test is for unset and
  // not for undefined.
  JS_SetResultBool(result, desc.Kind() != KIND_UNSET);
}

// Steps to the prototype before comparing, so an object is not reported as its own prototype. With
// a linked to b and b linked to c, asking c about a compares b, then c, and answers true on the
// second step.
void IsPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  if (argc < 1 || !IsObject(args[0])) {
    JS_SetResultNumber(result, 0);
    return;
  }
  KvObjectBase* target = AsObject(self);
  KvObjectBase* o = args[0].obj;
  // Bounded like every chain walk: a looping chain ends the search.
  for (int32_t n = 0; n < 100000; ++n) {
    RValue* proto = JS_OwnNamed(o, Hashed("[[Prototype]]"));
    if (proto == nullptr || proto->Kind() != KIND_OBJECT || proto->obj == nullptr) break;
    o = proto->obj;
    if (o == target) {
      JS_SetResultBool(result, true);
      return;
    }
  }
  JS_SetResultBool(result, false);
}

void PropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string name;
  if (!PropertyName(argc, args, 0, &name)) return;
  RValue desc = RValue_MakeUnset();
  JS_GetOwnProperty(AsObject(self), &desc, name.c_str());
  bool yes = desc.Kind() != KIND_UNSET && desc.Kind() != KIND_UNDEFINED && (desc.flags & FLAG_ENUMERABLE);
  JS_SetResultNumber(result, yes ? 1 : 0);
}

const JS_MethodDef kObjectPrototypeMethods[] = {
    {"toString", ObjectToString, 0},         {"toLocaleString", ObjectToLocaleString, 0},
    {"valueOf", ObjectValueOf, 0},           {"hasOwnProperty", HasOwnProperty, 0},
    {"isPrototypeOf", IsPrototypeOf, 0},     {"propertyIsEnumerable", PropertyIsEnumerable, 0},
};

}  // namespace

// Turns an internal descriptor into a script object: get and set for an accessor, value and
// writable for data, then enumerable and configurable for both. An undefined or unset descriptor
// gives undefined.
void JS_FromPropertyDescriptor(RValue* out, RValue* desc) {
  if (desc->Kind() == KIND_UNDEFINED || desc->Kind() == KIND_UNSET) {
    *out = RValue_MakeUndefined();
    return;
  }
  RValue made = RValue_MakeUndefined();
  JS_NewObject(made, nullptr, nullptr, 0, nullptr);
  KvObjectBase* o = made.obj;
  auto define = [o](const char* name, RValue value) {
    // value is the lambda's own copy, so overwriting its flags does not disturb desc->flags, which
    // are still read below for writable, enumerable and configurable.
    value.flags = FLAGS_NEW_VARIABLE;
    JS_DefineOwnProperty(o, name, &value, false);
  };
  if (JS_IsAccessorObject(desc)) {
    for (int32_t i = 0; i < 2; ++i) {
      // Slot 0 holds the getter and slot 1 the setter. A part that is neither an accessor nor an
      // object is reported as undefined, so a getter-only property still shows a "set" member.
      RValue* part = desc->obj->GetSlotRef(i);
      RValue v = RValue_MakeUndefined();
      if (part->Kind() == KIND_ACCESSOR || part->Kind() == KIND_OBJECT) v = RValue_MakeObject(part->obj);
      define(i == 0 ? "get" : "set", v);
    }
  } else {
    define("value", *desc);
    define("writable", RValue_MakeBool((desc->flags & FLAG_WRITABLE) != 0));
  }
  define("enumerable", RValue_MakeBool((desc->flags & FLAG_ENUMERABLE) != 0));
  define("configurable", RValue_MakeBool((desc->flags & FLAG_CONFIGURABLE) != 0));
  *out = made;
}

// Creates Function.prototype and the Function constructor and links them to each other. Running it
// again after Object_Init would clear s_lib.objectConstructor, and that constructor would no
// longer be marked from here.
void Function_Init() {
  s_lib = FunctionObjectLibrary{};
  RValue v;
  // Made before the Object prototype of this package: the link is set again
  // by Object_Init.
  KvObjectBase* proto = JS_NewObjectOfClass(v, "[[Function]]", g_JSObjectPrototype);
  // Published before Object_Init runs, which needs it to correct the prototype link.
  g_JSFunctionPrototype = proto;
  JS_AddMethods(proto, kFunctionPrototypeMethods, kMethodFlags);
  // Makes the prototype itself callable; calling it gives undefined.
  proto->AddPointer("[[Call_Cpp]]", reinterpret_cast<void*>(&ResultUndefined), 0);
  proto->AddInt("length", 0, 0);

  VM_CreateObject(&v);
  KvObjectBase* ctor = v.obj;
  JS_InitObjectBasics(ctor, "Function", proto);
  ctor->AddPointer("[[Call_Cpp]]", reinterpret_cast<void*>(&DoNothing), 0);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&DoNothing), 0);
  ctor->AddPointer("[[HasInstance]]", reinterpret_cast<void*>(&JS_DefaultHasInstance), 0);
  ctor->AddInt("length", 0, 0);
  JS_SetSlotObject(ctor, 0, proto, kMethodFlags);
  proto->AddObject("constructor", ctor, 0);
  s_lib.functionConstructor = ctor;
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Function", ctor, 0);
}

// Creates Object.prototype and the Object constructor, then makes the new prototype the shared
// one.
void Object_Init() {
  RValue v;
  JS_NewObject(v, nullptr, nullptr, 0, nullptr);
  KvObjectBase* proto = v.obj;
  // Ends the chain: walks such as IsPrototypeOf stop at a link that is not an object, and
  // GetPrototypeOf reports null for this object.
  proto->AddNull("[[Prototype]]", kMethodFlags);
  JS_AddMethods(proto, kObjectPrototypeMethods, kMethodFlags);

  KvObjectBase* ctor = JS_NewNativeFunction(ObjectCall, 0, false);
  ctor->AddInt("length", 1, 0);
  // Gives new Object(x) its own entry, separate from the ObjectCall used for a plain Object(x);
  // the two treat some argument kinds differently.
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&ObjectConstruct), 0);
  JS_SetSlotObject(ctor, 0, proto, kMethodFlags);
  JS_AddMethods(ctor, kObjectStatics, kMethodFlags);
  proto->AddObject("constructor", ctor, kMethodFlags);
  s_lib.objectConstructor = ctor;

  // Replaces the link Function_Init made from the earlier g_JSObjectPrototype, so functions
  // inherit the methods installed above. It is skipped if no function prototype exists yet.
  if (g_JSFunctionPrototype != nullptr) g_JSFunctionPrototype->AddObject("[[Prototype]]", proto, 0);
  g_JSObjectPrototype = proto;
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Object", ctor, 0);
}

// Marks the two constructors as roots for a collection. The null checks allow a call before either
// init has run. The prototypes are not marked directly here; each constructor refers to its own
// through slot 0.
void FunctionObject_MarkLibrary(uint8_t* marks, int32_t length) {
  if (s_lib.functionConstructor) s_lib.functionConstructor->Mark(marks, length);
  if (s_lib.objectConstructor) s_lib.objectConstructor->Mark(marks, length);
}
