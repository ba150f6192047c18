// Property access of script objects: own and inherited lookup through the
// internal methods, [[Put]], definition with descriptors, deletion, getters
// and setters, keyed reads and the element access of Arguments objects.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "script/variable_list.h"
#include "script/variables.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"

namespace {

// Prototype chains are walked at most this far: a chain that loops (a
// prototype that reaches itself) ends here instead of hanging the game.
constexpr int32_t kMaxChain = 100000;

// A missing or non-object entry gives null, which is what ends the chain walks in FindInternal and
// JS_GetProperty.
KvObjectBase* OwnPrototype(KvObjectBase* o) {
  RValue* p = JS_OwnNamed(o, Hashed("[[Prototype]]"));
  if (p == nullptr || p->Kind() != KIND_OBJECT) return nullptr;
  return p->obj;
}

// The nearest entry of that internal name along the chain, or null.
RValue* FindInternal(KvObjectBase* o, const HashedName& name) {
  // The object's own entry is tried first, so an object can override an internal method of its
  // prototype. The entry is returned whatever its kind; callers check for KIND_PTR before calling
  // through it.
  for (int32_t n = 0; o != nullptr && n < kMaxChain; ++n, o = OwnPrototype(o)) {
    if (RValue* cell = JS_OwnNamed(o, name)) return cell;
  }
  return nullptr;
}

// The object a read along the prototype chain started from: an inherited
// getter runs with it as its receiver, not with the prototype that holds it.
KvObjectBase* s_readReceiver = nullptr;

// Unset means there is no such property; undefined means it may exist with that value. Reads tell
// the two apart, while the write paths that use this helper treat them alike.
bool IsUnsetOrUndefined(const RValue* v) { return v->Kind() == KIND_UNSET || v->Kind() == KIND_UNDEFINED; }

// Digits only, so "-1" and "1.5" fail. Leading zeros pass: "007" is accepted and later read by
// atol as 7.
bool IsIndexName(const char* p) {
  if (p == nullptr || *p == '\0') return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool IsEmptyOrIndexName(const char* p) { return p != nullptr && (*p == '\0' || IsIndexName(p)); }

// The variable slot cell of the name in the object, or null.
RValue* VariableCell(KvObjectBase* o, const char* name) {
  int32_t slot = Variable_FindSlot(o, name);
  // A slot number at or beyond slotCount means this object has no cell for the name yet, so it
  // counts as absent and GetSlotRef is not reached.
  if (slot < 0 || slot >= o->slotCount) return nullptr;
  return o->GetSlotRef(slot);
}

// Refusal codes of a definition: 2 when the caller asked for an exception, 0 when not. Nothing is
// raised here; an accepted definition returns 1.
int32_t Reject(bool throwFlag) { return throwFlag ? 2 : 0; }

// A function object's kind of call, as the accessor calls use it.
struct Callee {
  enum Kind { None, Script, Cpp, Builtin } kind = None;
  void* routine = nullptr;
};

// Only the function object's own entries count, tried in the order script, native, builtin.
// KIND_ACCESSOR is accepted beside KIND_OBJECT because JS_ToPropertyDescriptor stores getters and
// setters under that kind. Anything else yields kind None, which the accessor calls treat as
// nothing to run.
Callee CalleeOf(const RValue* fn) {
  Callee c;
  if ((fn->Kind() != KIND_OBJECT && fn->Kind() != KIND_ACCESSOR) || fn->obj == nullptr) return c;
  KvObjectBase* f = fn->obj;
  if (RValue* s = JS_OwnNamed(f, Hashed("[[Call_Script]]")); s && s->Kind() == KIND_PTR) {
    c.kind = Callee::Script;
    c.routine = s->ptr;
  } else if (RValue* n = JS_OwnNamed(f, Hashed("[[Call_Cpp]]")); n && n->Kind() == KIND_PTR) {
    c.kind = Callee::Cpp;
    c.routine = n->ptr;
  } else if (RValue* b = JS_OwnNamed(f, Hashed("[[Call_Cpp_Builtin]]")); b && b->Kind() == KIND_PTR) {
    c.kind = Callee::Builtin;
    c.routine = b->ptr;
  }
  return c;
}

}  // namespace

// Arrays and Arguments objects keep their elements in a separate object held in slot 1. An object
// with fewer than two slots, or with another kind of value there, has no store and gives null.
KvObjectBase* JS_ElementStoreOf(KvObjectBase* o) {
  if (o->slotCount < 2) return nullptr;
  RValue* cell = o->GetSlotRef(1);
  if (cell->Kind() != KIND_OBJECT) return nullptr;
  return cell->obj;
}

// Returns a pointer into the property list itself, so a write through it changes the property and
// it must not be used after the node is removed. No getter runs, which lets callers see an
// accessor object as stored.
RValue* JS_OwnNamed(KvObjectBase* object, const char* name) {
  if (object == nullptr || object->Properties() == nullptr || object->Properties()->count == 0) return nullptr;
  VariableNode* node = object->Properties()->FindByName(name);
  return node ? &node->value : nullptr;
}

RValue* JS_OwnNamed(KvObjectBase* object, const HashedName& name) {
  if (object == nullptr || object->Properties() == nullptr || object->Properties()->count == 0) return nullptr;
  VariableNode* node = object->Properties()->FindByName(name);
  return node ? &node->value : nullptr;
}

// The named list wins over a variable slot of the same name, the same order in which
// JS_DefaultGetOwnProperty reads.
RValue* JS_OwnCell(KvObjectBase* object, const HashedName& name) {
  if (RValue* cell = JS_OwnNamed(object, name)) return cell;
  return VariableCell(object, name.text);
}

// The class is read along the prototype chain, so an object without a "[[Class]]" of its own
// answers with the inherited one.
bool JS_HasClass(KvObjectBase* object, const char* className) {
  RValue cls = RValue_MakeUnset();
  JS_GetProperty(object, &cls, "[[Class]]");
  if (cls.Kind() != KIND_STRING) return false;
  const char* text = RValue_GetStringPointer(&cls);
  return text != nullptr && std::strcmp(text, className) == 0;
}

// The pair of getter and setter is an object of its own, marked by objectKind and stored in the
// property as KIND_OBJECT. KIND_ACCESSOR is something else: it marks the function cells inside
// that pair.
bool JS_IsAccessorObject(const RValue* value) {
  return value->Kind() == KIND_OBJECT && value->obj != nullptr && value->obj->objectKind == ObjKind_Accessor;
}

// An undefined value is neither data, accessor nor generic by these three tests; only an unset one
// is generic.
bool JS_IsDataDescriptor(const RValue* d) {
  return d->Kind() != KIND_UNDEFINED && d->Kind() != KIND_UNSET && !JS_IsAccessorObject(d);
}
bool JS_IsAccessorDescriptor(const RValue* d) { return JS_IsAccessorObject(d); }
bool JS_IsGenericDescriptor(const RValue* d) { return d->Kind() == KIND_UNSET; }

// ---- reads ----

void JS_GetOwnProperty(KvObjectBase* object, RValue* result, const char* name) {
  RValue* method = FindInternal(object, Hashed("[[GetOwnProperty]]"));
  if (method == nullptr) {
    *result = RValue_MakeUnset();
    return;
  }
  // An entry that is no usable pointer leaves result as it was. JS_GetProperty has set it to unset
  // beforehand, so its walk then goes on to the prototype.
  if (method->Kind() != KIND_PTR || method->ptr == nullptr) return;
  reinterpret_cast<JS_GetOwnPropertyFn>(method->ptr)(object, result, name);
}

void JS_DefaultGetOwnProperty(KvObjectBase* object, RValue* result, const char* name) {
  *result = RValue_MakeUnset();
  if (RValue* cell = JS_OwnNamed(object, name)) {
    *result = *cell;
  } else if (RValue* slot = VariableCell(object, name)) {
    *result = *slot;
  }
  // An accessor is resolved here, so the caller gets the getter's value and not the accessor
  // object. Code that needs the accessor itself, as JS_Put does, has to look at the cell through
  // JS_OwnNamed.
  if (JS_IsAccessorObject(result)) {
    RValue accessor = *result;
    // Set only when the read came through JS_GetProperty. If o inherits a getter x from p, the
    // walk reaches p with the receiver still o, so the getter sees o. A direct own read has no
    // receiver and uses the object itself.
    KvObjectBase* receiver = s_readReceiver ? s_readReceiver : object;
    s_readReceiver = nullptr;  // the getter's own reads start afresh
    JS_CallGetter(receiver, result, &accessor);
  }
}

void JS_GetProperty(KvObjectBase* object, RValue* result, const char* name) {
  *result = RValue_MakeUnset();
  // Reads nest, since a getter may read other properties. Both exits put the outer read's receiver
  // back.
  KvObjectBase* saved = s_readReceiver;
  KvObjectBase* start = object;
  for (int32_t n = 0; object != nullptr && n < kMaxChain; ++n, object = OwnPrototype(object)) {
    // Set again on each step, because an own read that runs a getter clears it.
    s_readReceiver = start;
    JS_GetOwnProperty(object, result, name);
    // Only unset continues the walk. A property that holds undefined ends it and hides one of the
    // same name further up.
    if (result->Kind() != KIND_UNSET) {
      s_readReceiver = saved;
      return;
    }
  }
  s_readReceiver = saved;
  *result = RValue_MakeUnset();
}

// This is a full read, so a getter runs. A getter that returns nothing still counts as present,
// because JS_CallGetter starts from undefined, not unset.
bool JS_HasProperty(KvObjectBase* object, const char* name) {
  RValue r;
  JS_GetProperty(object, &r, name);
  return r.Kind() != KIND_UNSET;
}

void JS_GetValue(KvObjectBase* object, RValue* result, const char* name) {
  JS_GetProperty(object, result, name);
  // The default own read has already run the getter. An accessor object still arrives here when an
  // object's own "[[GetOwnProperty]]" hands out the stored value as it is, as the Arguments and
  // String versions can.
  if (JS_IsAccessorObject(result)) {
    RValue accessor = *result;
    JS_CallGetter(object, result, &accessor);
  }
}

// ---- writes ----

bool JS_CanPut(KvObjectBase* object, const char* name) {
  RValue desc;
  JS_GetOwnProperty(object, &desc, name);
  if (JS_IsAccessorObject(&desc)) {
    // Slot 1 of an accessor object is the setter, slot 0 the getter. Without a setter the property
    // cannot be written.
    RValue* setter = desc.obj->GetSlotRef(1);
    return !IsUnsetOrUndefined(setter);
  }
  // An own value other than undefined decides by its writable flag alone. Otherwise an inherited
  // data property decides by its own flag, so a read-only one on the prototype blocks the write;
  // only after that does extensibility count.
  if (desc.Kind() != KIND_UNSET && desc.Kind() != KIND_UNDEFINED) return (desc.flags & FLAG_WRITABLE) != 0;
  if (OwnPrototype(object) != nullptr) {
    RValue inherited;
    JS_GetProperty(object, &inherited, name);
    if (!IsUnsetOrUndefined(&inherited) && !JS_IsAccessorObject(&inherited))
      return (inherited.flags & FLAG_WRITABLE) != 0;
  }
  return object->IsExtensible();
}

void JS_Put(KvObjectBase* object, RValue* value, const char* name, bool throwFlag) {
  // A property stored as an accessor object (an Array's "length") takes the
  // write through its setter: the own-property read hands back the getter's
  // result, and the writes below would replace the accessor with it.
  if (RValue* own = JS_OwnNamed(object, name); own != nullptr && JS_IsAccessorObject(own)) {
    // JS_CallSetter marks the cell it is given as undefined when there is no setter. Passing a
    // copy keeps the stored accessor intact.
    RValue local = *own;
    JS_CallSetter(object, value, &local);
    return;
  }
  if (!JS_CanPut(object, name)) {
    if (throwFlag) JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue own;
  JS_GetOwnProperty(object, &own, name);
  // With no own value to replace, an inherited setter takes the write; failing that, a new own
  // property is defined on this object and the prototype stays unchanged.
  if (IsUnsetOrUndefined(&own) || JS_IsAccessorObject(&own)) {
    RValue inherited;
    JS_GetProperty(object, &inherited, name);
    if (JS_IsAccessorObject(&inherited)) {
      RValue local = inherited;
      JS_CallSetter(object, value, &local);
      return;
    }
    RValue desc = *value;
    // The flags that came with the value belong to wherever it was read from, so a new property
    // gets the standard ones instead.
    desc.flags = FLAGS_NEW_VARIABLE;
    JS_DefineOwnProperty(object, name, &desc, throwFlag);
    return;
  }
  RValue desc = *value;
  // An assignment changes the value and keeps the attributes. With the value's own flags,
  // JS_DefaultDefineOwnProperty could refuse the write to a non-configurable property or alter its
  // attributes.
  desc.flags = own.flags;
  if (JS_HasClass(object, "Array")) {
    Array_PutByName(object, &desc, name);
  } else if (JS_HasClass(object, "Arguments")) {
    JS_ArgumentsPutIndex(object, &desc, name);
  } else {
    JS_DefineOwnProperty(object, name, &desc, throwFlag);
  }
}

// Returns 1 when the definition is accepted and a Reject code when it is not, as far as the
// default version goes; an object's own method returns its own result.
int32_t JS_DefineOwnProperty(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag) {
  RValue* method = FindInternal(object, Hashed("[[DefineOwnProperty]]"));
  if (method != nullptr && method->Kind() == KIND_PTR && method->ptr != nullptr) {
    return reinterpret_cast<JS_DefineOwnPropertyFn>(method->ptr)(object, name, desc, throwFlag);
  }
  return JS_DefaultDefineOwnProperty(object, name, desc, throwFlag);
}

int32_t JS_DefineOwnPropertyIndirect(KvObjectBase* object, RefString* name, RValue* desc, bool throwFlag) {
  return JS_DefineOwnProperty(object, name && name->text ? name->text : "", desc, throwFlag);
}

namespace {

// Writes the descriptor into the property: a variable slot of the object's
// scope, else the named-property list.
void StoreDescriptor(KvObjectBase* object, const char* name, RValue* desc) {
  if (RValue* slot = VariableCell(object, name)) {
    RValue copy;
    // Copied before the old content is freed: desc may refer to the same string or array as the
    // cell, and freeing first could release it.
    RValue_Copy(&copy, desc);
    RValue_Free(slot);
    *slot = copy;
    slot->flags = desc->flags;
    // The array's owner is the address of the cell that holds it. If the copy made the local
    // variable the owner, that address would dangle after the return, so it is moved to the slot.
    if (slot->Kind() == KIND_ARRAY && slot->arr != nullptr && slot->arr->owner == &copy) slot->arr->owner = slot;
    return;
  }
  // An existing property is rewritten in place: the typed setters refuse
  // every write to an object that is not extensible, which would drop an
  // allowed change of a sealed object's property.
  if (RValue* cell = JS_OwnNamed(object, name)) {
    RValue copy;
    RValue_Copy(&copy, desc);
    RValue_Free(cell);
    *cell = copy;
    cell->flags = desc->flags;
    return;
  }
  object->AddValue(name, desc, desc->flags);
}

// Both arguments must be accessor objects, since their slots are read without a check. Functions
// compare by identity, and a part that is unset matches one that is undefined.
bool SameAccessors(const RValue* a, const RValue* b) {
  for (int32_t i = 0; i < 2; ++i) {
    RValue* x = a->obj->GetSlotRef(i);
    RValue* y = b->obj->GetSlotRef(i);
    bool xs = IsUnsetOrUndefined(x), ys = IsUnsetOrUndefined(y);
    if (xs != ys) return false;
    if (!xs && x->obj != y->obj) return false;
  }
  return true;
}

}  // namespace

int32_t JS_DefaultDefineOwnProperty(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag) {
  RValue current;
  JS_GetOwnProperty(object, &current, name);
  RValue ext = RValue_MakeUnset();
  ext.v64 = 0;
  JS_GetProperty(object, &ext, "[[Extensible]]");
  // The flag is looked up along the chain; if none is found, the object counts as not extensible.
  bool extensible = ext.Kind() != KIND_UNSET && ext.val > 0.5;

  if (IsUnsetOrUndefined(&current)) {
    if (!extensible) return Reject(throwFlag);
    StoreDescriptor(object, name, desc);
    return 1;
  }
  // An unset descriptor asks for no change to an existing property, so it is accepted and nothing
  // is written.
  if (JS_IsGenericDescriptor(desc)) return 1;
  // This comes before the refusals, so repeating the present state succeeds even on a frozen
  // property. With a stored 5 and no flags, defining 5 with no flags returns 1; defining 6 fails
  // the read-only check below and is refused.
  if (JS_SameValue(&current, desc) && current.flags == desc->flags) return 1;
  bool configurable = (current.flags & FLAG_CONFIGURABLE) != 0;
  if (!configurable) {
    // Once configurable is gone it cannot be given back, and a hidden property cannot be made
    // enumerable.
    if (desc->flags & FLAG_CONFIGURABLE) return Reject(throwFlag);
    if ((desc->flags & FLAG_ENUMERABLE) && !(current.flags & FLAG_ENUMERABLE)) return Reject(throwFlag);
  }
  bool currentData = JS_IsDataDescriptor(&current);
  bool descData = JS_IsDataDescriptor(desc);
  if (currentData != descData) {
    // A configurable property may change between data and accessor.
    if (!configurable) return Reject(throwFlag);
  } else if (!currentData) {
    if (!configurable && !SameAccessors(&current, desc)) return Reject(throwFlag);
  } else if (!configurable && !(current.flags & FLAG_WRITABLE)) {
    // A read-only, non-configurable value can neither become writable again nor change.
    if ((desc->flags & FLAG_WRITABLE) || !JS_SameValue(&current, desc)) return Reject(throwFlag);
  }
  StoreDescriptor(object, name, desc);
  return 1;
}

// ---- descriptors ----

bool JS_SameValue(const RValue* a, const RValue* b) {
  uint32_t kind = a->Kind();
  // Kinds must match exactly, so an int32 1 and a real 1 are different here. Strings compare by
  // text, with a null pointer read as empty, and objects by identity.
  if (kind != b->Kind() || kind > KIND_NULL) return false;
  switch (kind) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64: {
      double x, y;
      std::memcpy(&x, &a->v64, 8);
      std::memcpy(&y, &b->v64, 8);
      return x == y;
    }
    case KIND_STRING: {
      const char* x = RValue_GetStringPointer(a);
      const char* y = RValue_GetStringPointer(b);
      return std::strcmp(x ? x : "", y ? y : "") == 0;
    }
    case KIND_OBJECT: return a->obj == b->obj;
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    default: return false;
  }
}

// Returns 0 with the descriptor in result, or 1 when the source is no object or its fields do not
// fit together. No exception is raised for that here, and result may already be overwritten on
// failure, so use it only after 0. Fields are read with JS_GetProperty, so inherited ones count.
int32_t JS_ToPropertyDescriptor(RValue* result, RValue* source) {
  if (source->Kind() != KIND_OBJECT || source->obj == nullptr) return 1;
  KvObjectBase* o = source->obj;
  *result = RValue_MakeUndefined();
  bool data = false;
  RValue v;
  JS_GetProperty(o, &v, "value");
  if (v.Kind() != KIND_UNSET) {
    *result = v;
    result->flags = 0;
    data = true;
  }
  uint32_t flags = 0;
  static const struct {
    const char* name;
    uint32_t flag;
  } kFlags[] = {{"enumerable", FLAG_ENUMERABLE}, {"configurable", FLAG_CONFIGURABLE}, {"writable", FLAG_WRITABLE}};
  for (const auto& f : kFlags) {
    JS_GetProperty(o, &v, f.name);
    if (v.Kind() == KIND_UNSET) continue;
    if (JS_ToBoolean(&v)) flags |= f.flag;
    // The mere presence of "writable", even when false, makes this a data descriptor, which then
    // excludes "get" and "set".
    if (f.flag == FLAG_WRITABLE) data = true;
  }
  KvObjectBase* accessor = nullptr;
  static const char* const kParts[] = {"get", "set"};
  for (int32_t i = 0; i < 2; ++i) {
    JS_GetProperty(o, &v, kParts[i]);
    if (v.Kind() == KIND_UNSET) continue;
    // A part must be callable or explicitly undefined, and may not appear beside "value" or
    // "writable".
    if ((v.Kind() != KIND_UNDEFINED && !JS_IsCallable(&v)) || data) return 1;
    if (accessor == nullptr) {
      accessor = KvObjectBase_Alloc(2, KIND_UNSET, false);
      accessor->objectKind = ObjKind_Accessor;
    }
    // The index into kParts is also the slot number: 0 for get, 1 for set. For {get: f,
    // enumerable: true}, slot 0 receives f, slot 1 is left as allocated, and result becomes the
    // accessor object with only FLAG_ENUMERABLE.
    RValue* cell = accessor->GetSlotRef(i);
    cell->v64 = 0;
    cell->flags = 0;
    if (v.Kind() == KIND_OBJECT) {
      cell->obj = v.obj;
      cell->kind = KIND_ACCESSOR;
    } else {
      // An undefined part is stored as unset, the kind JS_CallGetter and JS_CallSetter test for.
      cell->kind = KIND_UNSET;
    }
  }
  if (accessor != nullptr) *result = RValue_MakeObject(accessor);
  result->flags = flags;
  return 0;
}

// ---- deletion ----

void JS_Delete(KvObjectBase* object, RValue* result, const char* name, bool strict) {
  RValue* method = FindInternal(object, Hashed("[[Delete]]"));
  if (method != nullptr && method->Kind() == KIND_PTR && method->ptr != nullptr) {
    reinterpret_cast<JS_DeleteFn>(method->ptr)(object, result, name, strict);
  } else {
    JS_DefaultDelete(object, result, name, strict);
  }
}

bool JS_ElementDeletable(KvObjectBase* object, const RValue* cell) {
  // Elements that lack configurable stay deletable while the object is
  // extensible: the one-argument Array constructor and unshift give elements
  // the flags of their arguments, which need not include it.
  return cell->Kind() == KIND_UNSET || (cell->flags & FLAG_CONFIGURABLE) || object->IsExtensible();
}

void JS_DefaultDelete(KvObjectBase* object, RValue* result, const char* name, bool strict) {
  *result = RValue_MakeBool(false);
  if (IsIndexName(name) && (JS_HasClass(object, "Array") || JS_HasClass(object, "Arguments"))) {
    KvObjectBase* store = JS_ElementStoreOf(object);
    long n = std::atol(name);
    if (store == nullptr || n < 0 || n >= store->slotCount) return;
    RValue* cell = store->GetSlotRef((int32_t)n);
    if (!JS_ElementDeletable(object, cell)) {
      if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
      return;
    }
    // The element becomes undefined; what it held is released. It keeps its
    // attributes: sealing, say, still finds it configurable.
    uint32_t flags = cell->flags;
    RValue_Release(cell);
    cell->flags = flags;
    *result = RValue_MakeBool(true);
    return;
  }
  VariableNode* node = object->Properties() ? object->Properties()->FindByName(name) : nullptr;
  RValue* cell = node ? &node->value : VariableCell(object, name);
  // Deleting something that does not exist succeeds.
  if (cell == nullptr || cell->Kind() == KIND_UNSET) {
    *result = RValue_MakeBool(true);
    return;
  }
  if (!(cell->flags & FLAG_CONFIGURABLE)) {
    if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
    return;
  }
  // A named property is unlinked from the list. A variable slot cannot be taken out, so it is
  // emptied instead; its unset kind makes later reads treat it as absent.
  if (node != nullptr) {
    object->Properties()->Remove(node);
  } else {
    RValue_Free(cell);
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = KIND_UNSET;
  }
  *result = RValue_MakeBool(true);
}

// ---- accessors ----

void JS_CallGetter(KvObjectBase* receiver, RValue* result, RValue* accessor) {
  if (!JS_IsAccessorObject(accessor)) return;
  // Taken by value before result is written, so result and accessor may be the same cell.
  RValue getter = *accessor->obj->GetSlotRef(0);
  Callee c = CalleeOf(&getter);
  *result = RValue_MakeUndefined();
  if (getter.Kind() == KIND_UNSET || c.kind == Callee::None) return;
  switch (c.kind) {
    case Callee::Script:
    case Callee::Cpp:
      // A getter runs like any call: its own locals object, whose outer scope
      // is the closure's scope (its locals never land in the captured ones).
      JS_Call(receiver, result, getter.obj, 0, nullptr);
      break;
    case Callee::Builtin:
      if (c.routine)
        reinterpret_cast<BuiltinVarGetter>(c.routine)(reinterpret_cast<CInstance*>(receiver), 0, result);
      break;
    default: break;
  }
}

void JS_CallSetter(KvObjectBase* receiver, RValue* value, RValue* accessorCell) {
  if (!JS_IsAccessorObject(accessorCell)) return;
  RValue setter = *accessorCell->obj->GetSlotRef(1);
  // Without a setter the write is dropped. The mark goes into the caller's cell, which is why
  // JS_Put hands over a local copy.
  if (setter.Kind() == KIND_UNSET) {
    accessorCell->kind = KIND_UNDEFINED;
    return;
  }
  Callee c = CalleeOf(&setter);
  switch (c.kind) {
    case Callee::Script:
    case Callee::Cpp: {
      // The setter's return value has no use, but it may own something, so it is caught here and
      // freed. The argument is a plain copy that is not freed; the caller keeps ownership of
      // value.
      RValue scratch = RValue_MakeUndefined();
      RValue arg = *value;
      JS_Call(receiver, &scratch, setter.obj, 1, &arg);
      RValue_Free(&scratch);
      break;
    }
    case Callee::Builtin:
      if (c.routine)
        reinterpret_cast<BuiltinVarSetter>(c.routine)(reinterpret_cast<CInstance*>(receiver), 0, value);
      break;
    default: break;
  }
}

// ---- keyed reads and Arguments objects ----

bool JS_ObjectGetIndexed(RValue* object, RValue* key, RValue* result) {
  // False means the key was not handled and result is untouched. True means result was replaced,
  // even for an index outside the array.
  if (object->Kind() != KIND_OBJECT || object->obj == nullptr) return false;
  KvObjectBase* o = object->obj;
  RValue clsValue;
  JS_GetProperty(o, &clsValue, "[[Class]]");
  const char* clsText = clsValue.Kind() == KIND_STRING ? RValue_GetStringPointer(&clsValue) : nullptr;
  if (clsText != nullptr && std::strcmp(clsText, "Array") == 0) {
    int32_t n;
    if (key->Kind() == KIND_NUMBER) {
      double d = key->val;
      // Converting NaN or a double outside the int64 range to an integer is undefined in C++, so
      // these become INT32_MIN and fail the range test below. The bounds lie just inside 2^63,
      // about 9.22e18. Other keys truncate toward zero: 2.9 reads element 2.
      n = (d != d || d >= 9.2e18 || d <= -9.2e18) ? INT32_MIN : (int32_t)(int64_t)d;
    } else {
      n = KvGI32(key, 0);
    }
    KvObjectBase* store = JS_ElementStoreOf(o);
    if (store == nullptr || n < 0 || n >= store->slotCount) {
      RValue_Free(result);
      RValue_SetReleased(result);
      return true;
    }
    RValue copy;
    // The element is copied before result is freed, as result could hold the last reference to
    // what is being read. The caller owns this copy, unlike the borrowed ones of the own-property
    // reads.
    RValue_Copy(&copy, store->GetSlotRef(n));
    RValue_Free(result);
    *result = copy;
    return true;
  }
  // Objects of other classes are searched only in their own named list: no prototype, no variable
  // slots, and no getter is run.
  if (o->Properties() == nullptr) return false;
  VariableNode* node = o->Properties()->FindByKey(key);
  if (node == nullptr) return false;
  RValue copy;
  RValue_Copy(&copy, &node->value);
  RValue_Free(result);
  *result = copy;
  return true;
}

void JS_ArgumentsGetOwnProperty(KvObjectBase* object, RValue* result, const char* name) {
  KvObjectBase* store = JS_ElementStoreOf(object);
  if (store != nullptr && IsEmptyOrIndexName(name)) {
    long n = std::atol(name);
    // An index past the stored elements is not an error; it goes on to the default lookup, where a
    // named property may answer.
    if (n >= 0 && n < store->slotCount) {
      // A borrowed copy, like every own-property read.
      *result = *store->GetSlotRef((int32_t)n);
      return;
    }
  }
  JS_DefaultGetOwnProperty(object, result, name);
}

// Writes the element without looking at its attributes, so the check belongs to the caller: JS_Put
// comes here only after JS_CanPut has agreed. Names that are no index take the normal definition,
// where a refusal is silent.
void JS_ArgumentsPutIndex(KvObjectBase* object, RValue* desc, const char* name) {
  KvObjectBase* store = JS_ElementStoreOf(object);
  if (store != nullptr && IsEmptyOrIndexName(name)) {
    long n = std::atol(name);
    // The store keeps its cells in its slot map: any index gets one.
    if (n < 0 || n > INT32_MAX) return;
    RValue* cell = store->GetSlotRef((int32_t)n);
    RValue copy;
    RValue_Copy(&copy, desc);
    RValue_Free(cell);
    *cell = copy;
    cell->flags = desc->flags;
    return;
  }
  JS_DefineOwnProperty(object, name, desc, false);
}
