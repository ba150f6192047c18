// Array objects of the script-object model: the element store in value slot
// 1, the "length" accessor, the index hooks that route numeric names to the
// store, the Array constructor and the prototype's methods other than the
// iteration methods (js_array_iteration.cpp).
//
// Generic methods (join, pop, push, reverse, shift, slice, splice ...) work
// through the receiver's properties, so they serve other objects too; store
// methods (sort, unshift, indexOf, lastIndexOf) read the element store and
// need an Array receiver.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/text_buffer.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/variable_list.h"

namespace {

struct ArrayLibrary {
  KvObjectBase* prototype = nullptr;
  KvObjectBase* constructor = nullptr;
};
ArrayLibrary s_array;

KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

bool IsArrayObject(KvObjectBase* o) {
  if (o == nullptr) return false;
  RValue* cls = JS_OwnNamed(o, Hashed("[[Class]]"));
  if (cls == nullptr || cls->Kind() != KIND_STRING) return false;
  const char* t = RValue_GetStringPointer(cls);
  return t != nullptr && std::strcmp(t, "Array") == 0;
}

// A name all of whose characters are decimal digits; the empty name counts.
bool IsIndexName(const char* p) {
  if (p == nullptr) return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// The decimal value of an index name, saturated far above any element count.
uint64_t IndexOfName(const char* p) {
  uint64_t n = 0;
  for (; *p; ++p) {
    n = n * 10 + (uint64_t)(*p - '0');
    if (n > 0xFFFFFFFFFFull) return 0xFFFFFFFFFFull;
  }
  return n;
}

// A value owned by the method: copies taken from properties survive the
// writes that replace the property they came from.
struct Owned {
  RValue v = RValue_MakeUnset();
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { RValue_Free(&v); }
  void Take(const RValue* from) {
    RValue_Free(&v);
    RValue_Copy(&v, from);
  }
  bool Present() const { return v.Kind() != KIND_UNSET; }
};

struct IndexName {
  char text[24];
  explicit IndexName(uint64_t k) { std::snprintf(text, sizeof text, "%" PRIu64, k); }
};

// ---- property access of the generic methods ----

void GetAt(KvObjectBase* o, uint64_t k, Owned* out) {
  RValue r;
  JS_GetValue(o, &r, IndexName(k).text);
  out->Take(&r);
}

bool HasAt(KvObjectBase* o, uint64_t k) { return JS_HasProperty(o, IndexName(k).text); }

void PutAt(KvObjectBase* o, uint64_t k, RValue* value) { JS_Put(o, value, IndexName(k).text, false); }

// False when the element stays: a sealed or frozen receiver keeps it, and
// the strict delete has raised a TypeError that ends the method.
bool DeleteAt(KvObjectBase* o, uint64_t k) {
  RValue r;
  JS_DefaultDelete(o, &r, IndexName(k).text, true);
  return r.val != 0.0 || !HasAt(o, k);
}

void PutLength(KvObjectBase* o, double n) {
  RValue v = RValue_MakeReal(n);
  JS_Put(o, &v, "length", false);
}

// The receiver's "length" read with the unsigned getter, which reports the
// kinds it does not take.
uint32_t LengthOf(KvObjectBase* o) {
  RValue v;
  JS_GetValue(o, &v, "length");
  return KvGU32(&v, 0);
}

// Whether an element store may hold n cells: their bytes fit in 32 bits.
// Otherwise a RangeError is raised. Every growth of a store and the
// constructor's count follow this one rule.
bool StoreSizeAllowed(uint64_t n) {
  if (n * sizeof(RValue) > 0xFFFFFFFFull) {
    JS_ThrowRangeError("Unable to resize array");
    return false;
  }
  return true;
}

// Clears cells [from, to) of a slot array to unset without releasing them.
void MarkUnset(RValue* cells, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    cells[i].v64 = 0;
    cells[i].flags = 0;
    cells[i].kind = KIND_UNSET;
  }
}

// Ends the store's cells at n (below its capacity): the cells past it are
// released and left unset.
void CutStore(KvObjectBase* store, uint32_t n) {
  uint32_t c = store->slotCapacity;
  for (uint32_t i = n; i < c; ++i) RValue_Free(&store->slots[i]);
  MarkUnset(store->slots, n, c);
  store->slotCapacity = n;
  if ((uint32_t)store->slotCount > n) store->slotCount = (int32_t)n;
}

// ---- the "length" accessor ----

void LengthGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* store = Array_ElementStore(AsObject(self));
  JS_SetResultNumber(result, store != nullptr ? (double)store->slotCount : 0.0);
}

void LengthSet(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
  if (argc < 1) return;
  uint32_t n = KvGU32(args, 0);
  KvObjectBase* array = AsObject(self);
  KvObjectBase* store = Array_ElementStore(array);
  if (store == nullptr) return;
  // A frozen array's "length" is read-only.
  RValue* length = JS_OwnNamed(array, Hashed("length"));
  if (length != nullptr && !(length->flags & FLAG_WRITABLE)) return;
  bool extensible = array->IsExtensible();
  uint32_t c = store->slotCapacity;
  if (n == c) return;
  if (n > c) {
    // The new cells are elements that concat sees: an array that takes no
    // new properties (sealed, frozen) does not grow.
    if (!extensible || !StoreSizeAllowed(n)) return;
    store->slots = (RValue*)MM_Realloc(store->slots, sizeof(RValue) * (size_t)n);
    for (uint32_t i = c; i < n; ++i) RValue_SetReleased(&store->slots[i]);
    store->slotCapacity = n;
    return;
  }
  // A sealed array keeps its elements: the cut stops above the last one that
  // cannot be deleted.
  for (uint32_t i = (uint32_t)store->slotCount < c ? (uint32_t)store->slotCount : c; i > n; --i) {
    if (!JS_ElementDeletable(array, &store->slots[i - 1])) {
      n = i;
      if (n == c) return;
      break;
    }
  }
  CutStore(store, n);
}

KvObjectBase* NewAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter) {
  KvObjectBase* pair = KvObjectBase_Alloc(2, KIND_UNSET, false);
  pair->objectKind = ObjKind_Accessor;
  BuiltinRoutine routines[2] = {getter, setter};
  for (int32_t i = 0; i < 2; ++i) {
    RValue* cell = pair->GetSlotRef(i);
    cell->v64 = 0;
    cell->obj = JS_NewNativeFunction(routines[i], 0, false);
    cell->flags = 0;
    cell->kind = KIND_ACCESSOR;
  }
  return pair;
}

// Writes a copy of a value into a store cell with the flags.
void SetCell(RValue* cell, const RValue* value, uint32_t flags) {
  RValue copy;
  RValue_Copy(&copy, value);
  RValue_Free(cell);
  *cell = copy;
  cell->flags = flags;
}

// ---- the constructor ----

// A new Array whose elements are copies of the values.
void NewArrayOf(RValue& result, int argc, RValue* args, bool keepFlags) {
  Array_Create(result, nullptr, nullptr, argc, nullptr);
  KvObjectBase* store = Array_ElementStore(result.obj);
  for (int i = 0; i < argc; ++i) {
    SetCell(&store->slots[i], &args[i], keepFlags ? args[i].flags : (FLAG_CONFIGURABLE | FLAG_WRITABLE));
  }
}

void Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc == 1 && args[0].Kind() == KIND_NUMBER) {
    double d = args[0].val;
    if (!(d >= 0 && d <= 4294967295.0) || d != (double)(uint64_t)d) {
      JS_ThrowRangeError("NoMessage");
      return;
    }
    if (StoreSizeAllowed((uint64_t)d)) Array_Create(result, nullptr, nullptr, (int)(uint32_t)d, nullptr);
    return;
  }
  if (argc == 1 && (args[0].Kind() == KIND_INT32 || args[0].Kind() == KIND_INT64)) {
    int64_t n = KvGI64(args, 0);
    if (n < 0 || n > 4294967295LL) {
      JS_ThrowRangeError("NoMessage");
      return;
    }
    if (StoreSizeAllowed((uint64_t)n)) Array_Create(result, nullptr, nullptr, (int)(uint32_t)n, nullptr);
    return;
  }
  NewArrayOf(result, argc, args, argc == 1);
}

void IsArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  JS_SetResultBool(result, argc >= 1 && args[0].Kind() == KIND_OBJECT && IsArrayObject(args[0].obj));
}

// ---- generic methods ----

void ToStringMethod(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  RValue f;
  JS_GetValue(o, &f, "join");
  if (f.Kind() == KIND_OBJECT && JS_IsCallable(&f)) {
    JS_Call(o, &result, f.obj, 0, nullptr);
    return;
  }
  JS_ObjectClassText(result, o);
}

// The text of a value, or false when the conversion failed (a TypeError with
// the message raised) or left an exception pending.
bool AppendText(CStringBuffer& out, RValue* v, const char* failure) {
  RValue text = RValue_MakeUndefined();
  int32_t rc = JS_ToString(&text, v);
  if (rc != 0) {
    if (rc == 1) JS_ThrowTypeError(failure);
    return false;
  }
  const char* t = RValue_GetStringPointer(&text);
  out.Append(t ? t : "");
  RValue_Free(&text);
  return true;
}

void Join(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = AsObject(self);
  CStringBuffer separator;
  if (argc < 1) {
    separator.Append(",");
  } else if (!AppendText(separator, &args[0], "Array.join : toString on seperator caused exception")) {
    return;
  }
  uint32_t len = LengthOf(o);
  CStringBuffer out;
  out.Append("");
  bool previousAbsent = false;
  for (uint32_t k = 0; k < len; ++k) {
    if (k > 0 && !previousAbsent) out.Append(separator.text ? separator.text : "");
    Owned v;
    GetAt(o, k, &v);
    previousAbsent = !v.Present();
    uint32_t kind = v.v.Kind();
    if (kind == KIND_UNSET || kind == KIND_UNDEFINED || kind == KIND_NULL) continue;
    if (!AppendText(out, &v.v, "Array.join : toString on element caused exception")) return;
  }
  JS_SetResultText(result, out.text ? out.text : "");
}

void ToLocaleStringMethod(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  uint32_t len = LengthOf(o);
  CStringBuffer out;
  out.Append("");
  bool previousAbsent = false;
  for (uint32_t k = 0; k < len; ++k) {
    if (k > 0 && !previousAbsent) out.Append(",");
    Owned v;
    GetAt(o, k, &v);
    previousAbsent = !v.Present();
    uint32_t kind = v.v.Kind();
    if (kind == KIND_UNSET || kind == KIND_UNDEFINED || kind == KIND_NULL) continue;
    RValue object = RValue_MakeUndefined();
    if (F_JS_ToObject(&object, &v.v) != 0) {
      JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
      return;
    }
    RValue f;
    JS_GetValue(object.obj, &f, "toLocaleString");
    if (f.Kind() != KIND_OBJECT || !JS_IsCallable(&f)) continue;
    RValue text = RValue_MakeUndefined();
    if (JS_Call(object.obj, &text, f.obj, 0, nullptr) == 2) {
      RValue_Free(&text);
      return;
    }
    const char* t = text.Kind() == KIND_STRING ? RValue_GetStringPointer(&text) : KvGS(&text, 0);
    out.Append(t ? t : "");
    RValue_Free(&text);
  }
  JS_SetResultText(result, out.text ? out.text : "");
}

void Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue a = RValue_MakeUndefined();
  Array_Create(a, nullptr, nullptr, 0, nullptr);
  KvObjectBase* target = Array_ElementStore(a.obj);
  uint32_t n = 0;
  for (int item = -1; item < argc; ++item) {
    RValue v = item < 0 ? RValue_MakeObject(AsObject(self)) : args[item];
    KvObjectBase* store = v.Kind() == KIND_OBJECT && IsArrayObject(v.obj) ? JS_ElementStoreOf(v.obj) : nullptr;
    if (store != nullptr) {
      for (uint32_t i = 0; i < store->slotCapacity; ++i) {
        if (store->slots[i].Kind() == KIND_UNSET) continue;
        if (!Array_StorePut(target, n++, &store->slots[i])) break;
      }
      continue;
    }
    RValue text = RValue_MakeUndefined();
    if (JS_ToString(&text, &v) != 0) {
      JS_ThrowTypeError("Array.concat : toString on element caused exception");
      break;
    }
    Array_StorePut(target, n++, &text);
    RValue_Free(&text);
  }
  JS_SetResultObject(result, a.obj);
}

void Pop(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  uint32_t len = LengthOf(o);
  if (len == 0) {
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    return;
  }
  Owned v;
  GetAt(o, len - 1, &v);
  if (!DeleteAt(o, len - 1)) return;
  PutLength(o, (double)(len - 1));
  RValue_Free(&result);
  RValue_Copy(&result, &v.v);
}

// The routine of a native function object held in an accessor pair's cell,
// or null when the cell holds anything else.
BuiltinRoutine AccessorRoutine(const RValue* cell) {
  if (cell->Kind() != KIND_ACCESSOR || cell->obj == nullptr) return nullptr;
  if (JS_OwnNamed(cell->obj, Hashed("[[Call_Script]]")) != nullptr) return nullptr;
  RValue* routine = JS_OwnNamed(cell->obj, Hashed("[[Call_Cpp]]"));
  return routine != nullptr && routine->Kind() == KIND_PTR ? reinterpret_cast<BuiltinRoutine>(routine->ptr) : nullptr;
}

// The element store of an Array whose element writes and "length" still work
// as every Array is made: its own element hooks, its own "length" accessor of
// the library's getter and setter, and still extensible. Null for any other
// object; the generic property path then serves it. *lengthWritable tells
// whether a "length" write reaches the setter: it does for a writable
// named property; a "length" held in a variable slot reads through the
// getter, whose number is not writable, so the write is refused.
KvObjectBase* PlainArrayStore(KvObjectBase* o, bool* lengthWritable) {
  if (!IsArrayObject(o)) return nullptr;
  RValue* get = JS_OwnNamed(o, Hashed("[[GetOwnProperty]]"));
  RValue* define = JS_OwnNamed(o, Hashed("[[DefineOwnProperty]]"));
  if (get == nullptr || get->Kind() != KIND_PTR || get->ptr != reinterpret_cast<void*>(&Array_GetOwnProperty) ||
      define == nullptr || define->Kind() != KIND_PTR ||
      define->ptr != reinterpret_cast<void*>(&Array_DefineOwnProperty))
    return nullptr;
  RValue* extensible = JS_OwnNamed(o, Hashed("[[Extensible]]"));
  if (extensible == nullptr || (extensible->Kind() != KIND_BOOL && extensible->Kind() != KIND_NUMBER) ||
      extensible->val == 0.0)
    return nullptr;
  RValue* length = JS_OwnNamed(o, Hashed("length"));
  *lengthWritable = length != nullptr;
  if (length == nullptr) length = JS_OwnCell(o, Hashed("length"));
  if (length == nullptr || !JS_IsAccessorObject(length) || AccessorRoutine(length->obj->GetSlotRef(0)) != LengthGet)
    return nullptr;
  if (*lengthWritable &&
      (!(length->flags & FLAG_WRITABLE) || AccessorRoutine(length->obj->GetSlotRef(1)) != LengthSet))
    return nullptr;
  KvObjectBase* store = JS_ElementStoreOf(o);
  if (store == nullptr || store->slotMap != nullptr || (store->slots == nullptr && store->slotCapacity != 0))
    return nullptr;
  return store;
}

// The most elements the direct append makes: far below the count at which a
// store cannot grow (a RangeError) or an index leaves the store.
constexpr uint32_t kDirectAppendLimit = 1u << 26;

// push on a plain Array: the values go straight into the cells from the
// count on, leaving the store as the generic way leaves it (each value put
// at the index "length" names, then "length" written). A "length" write that
// reaches the setter ends the capacity at the count; the slot array then
// grows to powers of two, so that appending does not copy the cells each
// time. False (nothing done) when the array is not plain.
bool PushDirect(KvObjectBase* o, int argc, RValue* args, uint32_t* length) {
  bool lengthWritable = false;
  KvObjectBase* store = PlainArrayStore(o, &lengthWritable);
  if (store == nullptr || argc < 0) return false;
  uint32_t n = (uint32_t)store->slotCount;
  uint64_t count = (uint64_t)n + (uint64_t)argc;
  if (count > kDirectAppendLimit || store->slotCapacity > kDirectAppendLimit) return false;
  *length = (uint32_t)count;
  if (!lengthWritable) {
    for (int i = 0; i < argc; ++i) Array_StorePut(store, n + (uint32_t)i, &args[i]);
    return true;
  }
  uint32_t capacity = store->slotCapacity;
  if (count > capacity)
    store->slots = (RValue*)MM_Realloc(store->slots, sizeof(RValue) * (size_t)std::bit_ceil((uint32_t)count));
  for (int i = 0; i < argc; ++i) {
    RValue* cell = &store->slots[n + (uint32_t)i];
    RValue copy;
    RValue_Copy(&copy, &args[i]);
    // Cells past the capacity hold nothing to release.
    if (n + (uint32_t)i < capacity) RValue_Free(cell);
    *cell = copy;
    cell->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
  }
  store->slotCount = (int32_t)count;
  if (capacity > count) {
    CutStore(store, (uint32_t)count);
  } else {
    store->slotCapacity = (uint32_t)count;
  }
  return true;
}

void Push(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = AsObject(self);
  if (uint32_t length; PushDirect(o, argc, args, &length)) {
    JS_SetResultNumber(result, (double)length);
    return;
  }
  uint64_t n = LengthOf(o);
  for (int i = 0; i < argc; ++i) PutAt(o, n++, &args[i]);
  PutLength(o, (double)n);
  JS_SetResultNumber(result, (double)n);
}

void Reverse(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  uint32_t len = LengthOf(o);
  uint32_t middle = len / 2;
  for (uint32_t lower = 0; len > 1 && lower != middle; ++lower) {
    uint32_t upper = len - lower - 1;
    Owned lowerValue, upperValue;
    GetAt(o, lower, &lowerValue);
    GetAt(o, upper, &upperValue);
    bool lowerExists = HasAt(o, lower);
    bool upperExists = HasAt(o, upper);
    if (lowerExists) {
      PutAt(o, upper, &lowerValue.v);
      if (!upperExists) {
        if (!DeleteAt(o, lower)) return;
      } else {
        PutAt(o, lower, &upperValue.v);
      }
    } else if (upperExists) {
      PutAt(o, lower, &upperValue.v);
      if (!DeleteAt(o, upper)) return;
    }
  }
  JS_SetResultObject(result, o);
}

void Shift(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  uint32_t len = LengthOf(o);
  if (len == 0) {
    PutLength(o, 0);
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    return;
  }
  Owned first;
  GetAt(o, 0, &first);
  for (uint32_t k = 1; k < len; ++k) {
    if (HasAt(o, k)) {
      Owned v;
      GetAt(o, k, &v);
      PutAt(o, k - 1, &v.v);
    } else if (!DeleteAt(o, k - 1)) {
      return;
    }
  }
  if (!DeleteAt(o, len - 1)) return;
  PutLength(o, (double)(len - 1));
  RValue_Free(&result);
  RValue_Copy(&result, &first.v);
}

// A relative position: negative counts from the end.
uint32_t Relative(int32_t v, uint32_t len) {
  if (v < 0) {
    int64_t r = (int64_t)len + v;
    return r < 0 ? 0 : (uint32_t)r;
  }
  return (uint32_t)v < len ? (uint32_t)v : len;
}

// Defines a copy of element k of o under index n of the new Array a.
void CopyElementTo(KvObjectBase* o, uint64_t k, KvObjectBase* a, uint64_t n) {
  if (!HasAt(o, k)) return;
  Owned v;
  GetAt(o, k, &v);
  RValue desc = v.v;
  desc.flags |= FLAGS_NEW_VARIABLE;
  JS_DefineOwnProperty(a, IndexName(n).text, &desc, false);
}

void Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = AsObject(self);
  Array_NewResult(result);
  KvObjectBase* a = result.obj;  // the elements are defined on the Array itself
  uint32_t len = LengthOf(o);
  uint32_t start = argc >= 1 ? Relative(KvGI32(args, 0), len) : 0;
  uint32_t end = argc >= 2 ? Relative(KvGI32(args, 1), len) : len;
  for (uint32_t k = start; k < end; ++k) CopyElementTo(o, k, a, k - start);
}

// Moves element from to index to: a present one is put, an absent one
// deletes the target. False when the target could not be deleted.
bool MoveElement(KvObjectBase* o, uint64_t from, uint64_t to) {
  if (HasAt(o, from)) {
    Owned v;
    GetAt(o, from, &v);
    PutAt(o, to, &v.v);
    return true;
  }
  return DeleteAt(o, to);
}

void Splice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = AsObject(self);
  Array_NewResult(result);
  KvObjectBase* a = result.obj;  // the elements are defined on the Array itself
  uint32_t len = LengthOf(o);
  // With fewer than two arguments the missing ones count as 0: nothing is
  // removed and nothing inserted.
  uint32_t start = argc >= 1 ? Relative(KvGI32(args, 0), len) : 0;
  int64_t dcWanted = argc >= 2 ? KvGI32(args, 1) : 0;
  uint32_t dc = (uint32_t)(dcWanted < 0 ? 0 : (dcWanted > (int64_t)(len - start) ? len - start : dcWanted));
  uint32_t m = argc > 2 ? (uint32_t)(argc - 2) : 0;
  for (uint32_t i = 0; i < dc; ++i) CopyElementTo(o, (uint64_t)start + i, a, i);
  if (m < dc) {
    for (uint64_t k = start; k < (uint64_t)len - dc; ++k)
      if (!MoveElement(o, k + dc, k + m)) return;
    for (uint64_t k = len; k > (uint64_t)len - dc + m; --k)
      if (!DeleteAt(o, k - 1)) return;
  } else if (m > dc) {
    for (uint64_t k = (uint64_t)len - dc; k > start; --k)
      if (!MoveElement(o, k + dc - 1, k + m - 1)) return;
  }
  for (uint32_t i = 0; i < m; ++i) PutAt(o, (uint64_t)start + i, &args[2 + i]);
  PutLength(o, (double)((uint64_t)len - dc + m));
}

// ---- store methods ----

void Unshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* store = Array_StoreOrThrow(AsObject(self), "unshift");
  if (store == nullptr) return;
  uint32_t c = (uint32_t)store->slotCount;
  uint32_t m = (uint32_t)argc;
  if (m > 0) {
    // A sealed or frozen array takes no new element.
    if (!AsObject(self)->IsExtensible()) {
      JS_SetResultNumber(result, (double)c);
      return;
    }
    uint64_t total = (uint64_t)c + m;
    if (!StoreSizeAllowed(total)) return;
    // Cells beyond the count hold nothing to release: unset or undefined.
    store->slots = (RValue*)MM_Realloc(store->slots, sizeof(RValue) * (size_t)total);
    std::memmove(store->slots + m, store->slots, sizeof(RValue) * c);
    for (uint32_t i = 0; i < m; ++i) {
      RValue_Copy(&store->slots[i], &args[i]);
      store->slots[i].flags = args[i].flags;
    }
    store->slotCapacity = (uint32_t)total;
    store->slotCount = (int32_t)total;
  }
  JS_SetResultNumber(result, (double)c + m);
}

// The first present element from k on, stepping by step, that is strictly
// equal to the search value; -1 when none.
double FindElement(KvObjectBase* store, RValue* search, int64_t k, int64_t step) {
  for (; k >= 0 && k < store->slotCount; k += step) {
    RValue* cell = &store->slots[k];
    if (cell->Kind() != KIND_UNSET && JS_StrictEquals(search, cell)) return (double)k;
  }
  return -1;
}

void IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* store = Array_StoreOrThrow(AsObject(self), "indexOf");
  if (store == nullptr) return;
  RValue search = argc >= 1 ? args[0] : RValue_MakeUndefined();
  // The start is read unsigned: a negative one searches nothing.
  int64_t k = argc >= 2 ? (int64_t)(uint32_t)KvGI32(args, 1) : 0;
  JS_SetResultNumber(result, FindElement(store, &search, k, 1));
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* store = Array_StoreOrThrow(AsObject(self), "lastIndexOf");
  if (store == nullptr) return;
  RValue search = argc >= 1 ? args[0] : RValue_MakeUndefined();
  int64_t last = (int64_t)store->slotCount - 1;
  int64_t k = argc >= 2 ? KvGI32(args, 1) : last;
  JS_SetResultNumber(result, FindElement(store, &search, k > last ? last : k, -1));
}

// ---- sort ----

constexpr int32_t kComparePending = -4;
constexpr int32_t kCompareFailed = -5;

struct Comparison {
  JS_RepeatedCall* function = nullptr;  // null: the default text order
  GcCallbackRoots* roots = nullptr;     // what the sort holds, around each call of the function
};

int32_t CompareDefault(RValue* x, RValue* y) {
  if (x->Kind() == KIND_UNDEFINED) return 1;
  if (y->Kind() == KIND_UNDEFINED) return -1;
  RValue tx = RValue_MakeUndefined(), ty = RValue_MakeUndefined();
  int32_t rc = JS_ToString(&tx, x);
  if (rc == 0) rc = JS_ToString(&ty, y);
  int32_t answer;
  if (rc != 0) {
    answer = rc == 2 ? kComparePending : kCompareFailed;
  } else {
    const char* a = RValue_GetStringPointer(&tx);
    const char* b = RValue_GetStringPointer(&ty);
    int c = std::strcmp(a ? a : "", b ? b : "");  // unsigned byte order
    answer = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  RValue_Free(&tx);
  RValue_Free(&ty);
  return answer;
}

int32_t CompareWithFunction(const Comparison& c, RValue* x, RValue* y) {
  RValue pair[2] = {*x, *y};
  RValue r = RValue_MakeUndefined();
  c.roots->BeginCall();
  int32_t rc = c.function->Call(nullptr, &r, 2, pair);
  c.roots->EndCall();
  if (rc == 2) {
    RValue_Free(&r);
    return kComparePending;
  }
  double d;
  std::memcpy(&d, &r.v64, sizeof d);
  RValue_Free(&r);
  int32_t t = (d == d && d > -2147483649.0 && d < 2147483648.0) ? (int32_t)d : INT32_MIN;
  return t < 0 ? -1 : (t > 0 ? 1 : 0);
}

int32_t Compare(const Comparison& c, RValue* x, RValue* y) {
  return c.function != nullptr ? CompareWithFunction(c, x, y) : CompareDefault(x, y);
}

// Partition around the middle element moved to the front; compare(x, y)
// answers -1, 0, 1 or a failure code, which ends the sort. The recursion goes
// into the smaller side and loops on the larger, so the depth stays
// logarithmic whatever the comparison answers.
template <typename T, typename Compare>
int32_t Quicksort(T* a, int32_t lo, int32_t hi, Compare& compare) {
  while (lo < hi) {
    std::swap(a[lo], a[(int32_t)(((int64_t)lo + hi) / 2)]);
    int32_t last = lo;
    for (int32_t i = lo + 1; i <= hi; ++i) {
      int32_t r = compare(a[i], a[lo]);
      if (r == kComparePending || r == kCompareFailed) return r;
      if (r < 0) std::swap(a[++last], a[i]);
    }
    std::swap(a[lo], a[last]);
    if (last - lo < hi - last) {
      if (int32_t r = Quicksort(a, lo, last - 1, compare)) return r;
      lo = last + 1;
    } else {
      if (int32_t r = Quicksort(a, last + 1, hi, compare)) return r;
      hi = last - 1;
    }
  }
  return 0;
}

// A cell with the text the default order compares, made once.
struct TextKeyed {
  RValue value;
  std::string text;
};

// The default order over cells none of which is an object: their texts come
// from no script, so each is made once instead of at every comparison; the
// comparisons and so the order are those of CompareDefault. False when a
// text cannot be made (the caller sorts the general way).
bool SortByTexts(std::vector<RValue>& run) {
  std::vector<TextKeyed> keyed;
  keyed.reserve(run.size());
  for (const RValue& v : run) {
    if (v.Kind() == KIND_OBJECT) return false;
    TextKeyed k{v, std::string()};
    if (v.Kind() != KIND_UNDEFINED) {
      RValue text = RValue_MakeUndefined();
      RValue copy = v;
      int32_t rc = JS_ToString(&text, &copy);
      const char* t = rc == 0 ? RValue_GetStringPointer(&text) : nullptr;
      if (t != nullptr) k.text = t;
      RValue_Free(&text);
      if (rc != 0) return false;
    }
    keyed.push_back(std::move(k));
  }
  auto compare = [](const TextKeyed& x, const TextKeyed& y) -> int32_t {
    if (x.value.Kind() == KIND_UNDEFINED) return 1;
    if (y.value.Kind() == KIND_UNDEFINED) return -1;
    int c = std::strcmp(x.text.c_str(), y.text.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  Quicksort(keyed.data(), 0, (int32_t)keyed.size() - 1, compare);
  for (size_t i = 0; i < run.size(); ++i) run[i] = keyed[i].value;
  return true;
}

void Sort(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  KvObjectBase* o = AsObject(self);
  KvObjectBase* function = nullptr;
  if (argc >= 1) {
    if (args[0].Kind() != KIND_OBJECT || !JS_IsCallable(&args[0])) {
      JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
      return;
    }
    function = args[0].obj;
  }
  KvObjectBase* store = Array_StoreOrThrow(o, "sort");
  if (store == nullptr) return;
  if (!o->IsExtensible()) {
    // Sorting a sealed array may only move values between its elements: it
    // may not fill a hole; a frozen one's values stay where they are.
    for (int32_t i = 0; i < store->slotCount; ++i) {
      if (store->slots[i].Kind() == KIND_UNSET || !(store->slots[i].flags & FLAG_WRITABLE)) {
        JS_SetResultObject(result, o);
        return;
      }
    }
  }
  // The comparisons may run script that changes the array (or grows its slot
  // array elsewhere): the cells are moved out into a private run, sorted
  // there and moved back, the store's cells absent meanwhile.
  int32_t count = store->slotCount;
  int32_t r = 0;
  if (count > 1) {
    std::vector<RValue> run(store->slots, store->slots + count);
    MarkUnset(store->slots, 0, (uint32_t)count);
    // While the comparisons run, the values live in the run alone.
    GcCallbackRoots roots;
    roots.Hold(o);
    roots.Hold(function);
    roots.HoldValues(run.data(), run.size());
    Comparison c;
    c.roots = &roots;
    std::optional<JS_RepeatedCall> comparison;
    if (function != nullptr) {
      comparison.emplace(function);
      comparison->HoldIn(roots);
      c.function = &*comparison;
    }
    if (c.function != nullptr || !SortByTexts(run)) {
      auto compare = [&c](RValue& x, RValue& y) { return Compare(c, &x, &y); };
      r = Quicksort(run.data(), 0, count - 1, compare);
    }
    store = Array_ElementStore(o);
    for (int32_t i = 0; i < count; ++i) {
      if (store != nullptr && (uint32_t)i < store->slotCapacity) {
        RValue_Free(&store->slots[i]);
        store->slots[i] = run[(size_t)i];
        if (i >= store->slotCount) store->slotCount = i + 1;
      } else {
        RValue_Free(&run[(size_t)i]);  // the comparison shortened the array
      }
    }
  }
  if (r == kComparePending) return;
  if (r == kCompareFailed) {
    JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    return;
  }
  JS_SetResultObject(result, o);
}

const JS_MethodDef kPrototypeMethods[] = {
    {"toString", ToStringMethod, 0}, {"toLocaleString", ToLocaleStringMethod, 0},
    {"concat", Concat, 1},           {"join", Join, 0},
    {"pop", Pop, 0},                 {"push", Push, 1},
    {"reverse", Reverse, 0},         {"shift", Shift, 0},
    {"slice", Slice, 2},             {"sort", Sort, 1},
    {"splice", Splice, 2},           {"unshift", Unshift, 1},
    {"indexOf", IndexOf, 1},         {"lastIndexOf", LastIndexOf, 1},
};

}  // namespace

KvObjectBase* Array_ElementStore(KvObjectBase* array) {
  return IsArrayObject(array) ? JS_ElementStoreOf(array) : nullptr;
}

KvObjectBase* Array_NewResult(RValue& result) {
  RValue a = RValue_MakeUndefined();
  Array_Create(a, nullptr, nullptr, 0, nullptr);
  JS_SetResultObject(result, a.obj);
  return Array_ElementStore(a.obj);
}

KvObjectBase* Array_StoreOrThrow(KvObjectBase* array, const char* method) {
  KvObjectBase* store = Array_ElementStore(array);
  if (store == nullptr) {
    std::string text = std::string("Array.prototype.") + method + " called on an object which is not an Array";
    JS_ThrowTypeError(text.c_str());
  }
  return store;
}

void Array_Create(RValue& result, CInstance*, CInstance*, int n, RValue*) {
  if (n < 0) n = 0;
  KvObjectBase* a =
      JS_NewObjectOfClass(result, "Array", s_array.prototype != nullptr ? s_array.prototype : g_JSObjectPrototype);
  a->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&Array_GetOwnProperty), 0);
  a->AddPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&Array_DefineOwnProperty), 0);
  a->AddObject("length", NewAccessorPair(LengthGet, LengthSet), FLAG_CONFIGURABLE | FLAG_WRITABLE);

  JS_AddInstancePrototype(a, FLAG_CONFIGURABLE | FLAG_WRITABLE, 0);

  // Every cell of the store comes unset, those beyond the count too: absent
  // elements.
  KvObjectBase* store = KvObjectBase_Alloc(n, KIND_UNSET, true);
  // A store reused from the free list may come without a slot array, or with
  // the capacity of its last use: the new one holds n cells, whatever the
  // store held before (a "length" write or concat would see the rest).
  store->slotCapacity = store->slots == nullptr ? 0 : (uint32_t)n;
  JS_SetSlotObject(a, 1, store, 0);
}

bool Array_StorePut(KvObjectBase* store, uint32_t i, const RValue* value) {
  if (i >= store->slotCapacity) {
    uint32_t old = store->slotCapacity;
    uint64_t grown = (uint64_t)old * 3 / 2;
    if (grown > 0xFFFFFFFFull) grown = 0xFFFFFFFFull;
    uint64_t capacity = grown > i ? grown : (uint64_t)i + 1;
    if (!StoreSizeAllowed(capacity)) return false;
    store->slots = (RValue*)MM_Realloc(store->slots, sizeof(RValue) * (size_t)capacity);
    MarkUnset(store->slots, old, (uint32_t)capacity);
    store->slotCapacity = (uint32_t)capacity;
  }
  uint32_t c = (uint32_t)store->slotCount;
  if (i >= c) {
    // The gap below i - 1 reads as undefined; the cell at i - 1 keeps its kind.
    for (uint32_t k = c; k + 1 < i; ++k) {
      if (store->slots[k].Kind() == KIND_UNSET) RValue_SetReleased(&store->slots[k]);
    }
    store->slotCount = (int32_t)i + 1;
  }
  SetCell(&store->slots[i], value, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  return true;
}

bool Array_PutByKey(RValue* object, RValue* key, RValue* value) {
  if (object->Kind() != KIND_OBJECT || object->obj == nullptr) return false;
  KvObjectBase* o = object->obj;
  if (IsArrayObject(o) && key->Kind() == KIND_NUMBER) {
    double d = key->val;
    KvObjectBase* store = Array_ElementStore(o);
    if (store != nullptr && d >= 0 && d <= 2147483647.0 && d == (double)(int64_t)d) {
      // An element of a sealed or frozen array keeps its attributes when its
      // value is written: it stays sealed.
      uint32_t i = (uint32_t)d;
      bool keep = i < (uint32_t)store->slotCount && store->slots[i].Kind() != KIND_UNSET && !o->IsExtensible();
      uint32_t flags = keep ? store->slots[i].flags : 0;
      if (Array_StorePut(store, i, value)) {
        if (keep) store->slots[i].flags = flags;
        return true;
      }
    }
  }
  if (o->Properties() == nullptr) o->Properties() = new CVariableList();
  VariableNode* node = VariableNode_CreateFromKey(key);
  RValue_Copy(&node->value, value);
  node->value.flags = value->flags;
  o->Properties()->Link(node);
  return false;
}

void Array_PutByName(KvObjectBase* object, RValue* value, const char* name) {
  if (IsIndexName(name)) {
    uint64_t n = IndexOfName(name);
    RValue key = RValue_MakeReal((double)n);
    RValue ov = RValue_MakeObject(object);
    if (n <= 2147483647ull) {
      Array_PutByKey(&ov, &key, value);
      return;
    }
  }
  JS_DefineOwnProperty(object, name, value, false);
}

void Array_GetOwnProperty(KvObjectBase* object, RValue* result, const char* name) {
  if (!IsIndexName(name)) {
    JS_DefaultGetOwnProperty(object, result, name);
    return;
  }
  uint64_t n = IndexOfName(name);
  KvObjectBase* store = Array_ElementStore(object);
  if (store == nullptr || n >= (uint64_t)store->slotCount) {
    *result = RValue_MakeUndefined();
    return;
  }
  // A borrowed copy, like every own-property read; an absent element stays
  // unset so that the search goes on along the prototype chain.
  *result = store->slots[n];
}

int32_t Array_DefineOwnProperty(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag) {
  if (!IsIndexName(name)) return JS_DefaultDefineOwnProperty(object, name, desc, throwFlag);
  if (!object->IsExtensible()) {
    // A sealed or frozen array takes no new element, and a read-only one
    // keeps its value.
    KvObjectBase* store = Array_ElementStore(object);
    uint64_t n = IndexOfName(name);
    const RValue* cell = store != nullptr && n < (uint64_t)store->slotCount ? &store->slots[n] : nullptr;
    if (cell == nullptr || cell->Kind() == KIND_UNSET || (!(cell->flags & FLAG_WRITABLE) && !JS_SameValue(cell, desc)))
      return throwFlag ? 2 : 0;
  }
  RValue ov = RValue_MakeObject(object);
  RValue key = RValue_MakeReal((double)IndexOfName(name));
  Array_PutByKey(&ov, &key, desc);
  return 1;
}

void Array_NewLiteral(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  Array_Create(result, nullptr, nullptr, argc, nullptr);
  KvObjectBase* store = Array_ElementStore(result.obj);
  for (int i = 0; i < argc; ++i) SetCell(&store->slots[i], &args[i], FLAGS_NEW_VARIABLE);
}

void Array_Init() {
  s_array = ArrayLibrary{};
  RValue v;
  KvObjectBase* proto = JS_NewObjectOfClass(v, "[[Array]]", g_JSObjectPrototype);
  JS_AddMethods(proto, kPrototypeMethods, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  Array_AddIterationMethods(proto);

  KvObjectBase* ctor = JS_NewNativeFunction(Construct, 0, false);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&Construct), 0);
  ctor->AddObject("isArray", JS_NewNativeFunction(IsArray, 0, false), 0);
  JS_SetSlotObject(ctor, 0, proto, 0);
  proto->AddObject("constructor", ctor, 0);
  s_array.prototype = proto;
  s_array.constructor = ctor;
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Array", ctor, 0);
}

void Array_MarkLibrary(uint8_t* marks, int32_t length) {
  if (s_array.prototype) s_array.prototype->Mark(marks, length);
  if (s_array.constructor) s_array.constructor->Mark(marks, length);
}
