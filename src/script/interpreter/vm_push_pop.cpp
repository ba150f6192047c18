// Variable push and pop handlers: constants and variable reads of every
// instance type (push, pushv and the fast forms push.l, push.g, push.b,
// push.i), variable writes, deletes and declarations (pop, popv), the stack
// shuffles dup and pop.e, popz, and the two routines preparation substitutes
// for frequent forms (pop.v.v of a local, conv.i.v).
//
// Every slot, locals object, global and string-table index that comes from
// the code or from the stack is checked where it is used: preparation cannot
// know ids taken from the stack nor the size of a locals object supplied by a
// caller.
#include <cstring>

#include "script/variable_list.h"
#include "script/variables.h"
#include "core/package_image.h"
#include "script/kv_object.h"
#include "script/script_instance.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/gc.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"

VMPropertyAccessOps g_VMPropertyAccess;

bool VM_IsRegisteredObject(const void* pointer) {
  if (pointer == nullptr || g_GlobalObjectTable == nullptr) return false;
  for (int32_t i = 0; i < g_GlobalObjectCapacity; ++i) {
    if (g_GlobalObjectTable[i] == pointer) return true;
  }
  return false;
}

KvObjectBase* VM_FrameArgumentsMarker() {
  static KvObjectBase* marker = KvObjectBase_AllocDirect(0);
  return marker;
}

namespace {

// Longest outer-scope or prototype chain followed (a cycle must not hang).
constexpr int32_t kMaxChain = 1 << 16;

// ---- cells ----

// The cell of a slot: inside the slot array's count, or a slot-map cell made
// on demand; null for a slot the object cannot hold.
RValue* CellAt(KvObjectBase* object, int32_t slot) {
  if (object == nullptr || slot < 0) return nullptr;
  if (object->slots != nullptr) {
    if (slot >= object->slotCount || (uint32_t)slot >= object->slotCapacity) return nullptr;
    return &object->slots[slot];
  }
  return object->FindOrAddMapSlot(slot);
}

// The same, limited to the object's slot count (reads that must not make cells).
RValue* CountedCellAt(KvObjectBase* object, int32_t slot) {
  if (object == nullptr || slot < 0 || slot >= object->slotCount) return nullptr;
  return CellAt(object, slot);
}

bool IsUnset(const RValue* v) { return v->Kind() == KIND_UNSET; }

bool IsAccessorObject(const RValue* v) {
  return v->Kind() == KIND_OBJECT && v->obj != nullptr && v->obj->objectKind == ObjKind_Accessor;
}

VariableNode* NamedNode(KvObjectBase* object, const char* name) {
  if (object->WaitingListLacks(name)) return nullptr;
  return object->Properties() != nullptr ? object->Properties()->FindByName(name) : nullptr;
}

VariableNode* NamedNode(KvObjectBase* object, const HashedName& name) {
  if (object->WaitingListLacks(name.text)) return nullptr;
  return object->Properties() != nullptr ? object->Properties()->FindByName(name) : nullptr;
}

// The object of a "[[Prototype]]" entry, or null.
KvObjectBase* PrototypeOf(KvObjectBase* object) {
  VariableNode* node = NamedNode(object, Hashed("[[Prototype]]"));
  if (node == nullptr || node->value.Kind() != KIND_OBJECT) return nullptr;
  return node->value.obj;
}

bool ClassIs(KvObjectBase* object, const char* name) {
  VariableNode* node = NamedNode(object, Hashed("[[Class]]"));
  if (node == nullptr || node->value.Kind() != KIND_STRING) return false;
  const char* text = RValue_GetStringPointer(&node->value);
  return text != nullptr && std::strcmp(text, name) == 0;
}

// ---- value items ----

// Takes the value item at p into v (an aligned record): an array that named
// the stack slot as its owner names v instead.
void TakeValue(uint8_t* p, RValue* v) {
  std::memcpy(v, p, 16);
  if (v->Kind() == KIND_ARRAY && v->arr && v->arr->owner == reinterpret_cast<RValue*>(p)) v->arr->owner = v;
}

// Stores v as the value item at p; the item takes over v's references.
void PutValue(uint8_t* p, RValue* v) {
  if (v->Kind() == KIND_ARRAY && v->arr && v->arr->owner == v) v->arr->owner = reinterpret_cast<RValue*>(p);
  std::memcpy(p, v, 16);
}

uint8_t* PushValueItem(uint8_t* sp, RValue* v) {
  sp -= 16;
  PutValue(sp, v);
  return sp;
}

// The array of the value item at p when that item is its owner (it must
// name the item's new place after a move), else null.
RefArray* OwnedArray(const uint8_t* p) {
  RValue v = VM_PeekValue(p);
  if (v.Kind() == KIND_ARRAY && v.arr && v.arr->owner == reinterpret_cast<const RValue*>(p)) return v.arr;
  return nullptr;
}

// The copy a dup makes of a value item: kind and flags, then the payload.
void CopyForDup(const uint8_t* from, uint8_t* to) {
  RValue src = VM_PeekValue(from);
  RValue c;
  c.v64 = 0;
  c.kind = src.kind;
  c.flags = src.flags;
  switch (src.Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
    case KIND_INT64:
      c.v64 = src.v64;
      break;
    case KIND_INT32:
      c.v32 = src.v32;
      break;
    case KIND_STRING:
      c.str = src.str;
      if (c.str) ++c.str->count;
      break;
    case KIND_ARRAY:
      c.arr = src.arr;
      if (c.arr) {
        ++c.arr->count;
        if (c.arr->owner == nullptr) c.arr->owner = reinterpret_cast<RValue*>(to);
      }
      break;
    case KIND_PTR:
    case KIND_OBJECT:
    case KIND_ACCESSOR:
    case KIND_ITERATOR:
      c.ptr = src.ptr;
      break;
    default:
      break;
  }
  std::memcpy(to, &c, 16);
}

// ---- script exceptions ----

void ThrowTypeError(CVMExec* exec, const char* message) {
  if (g_VMObjectModel.throwTypeError) {
    g_VMObjectModel.throwTypeError(message);
  } else {
    VM_Error(exec, "%s", message);
  }
}

void ThrowReferenceError(CVMExec* exec, const char* message) {
  if (g_VMObjectModel.throwReferenceError) {
    g_VMObjectModel.throwReferenceError(message);
  } else {
    VM_Error(exec, "%s", message);
  }
}

// True when the handler must stop: a fatal report ended the execution or a
// script exception is unwinding.
bool Stopped(const CVMExec* exec) { return exec->aborted || g_JSUnwinding; }

// ---- references ----

struct Reference {
  int32_t instance = 0;
  int32_t id = -1;
  int32_t index = ARRAY_INDEX_NONE;
  uint32_t word = 0;  // the reference word; 0 without one (pushv, popv)
  bool hasObject = false;
  bool hasKey = false;
  RValue object{};  // O of instances -9 and -10
  RValue key{};     // K of instance -10

  int32_t Slot() const { return id - VM_VARIABLE_ID_BASE; }
  void Release() {
    if (hasObject) RValue_Free(&object);
    if (hasKey) RValue_Free(&key);
    hasObject = hasKey = false;
  }
};

// Decodes the reference of word and pops what it takes from the stack (the
// array index, the instance, then O and K). False when the stack does not
// hold them (nothing is then kept).
bool DecodeReference(uint32_t word, const uint8_t* operand, uint8_t** spInOut, CVMExec* exec, Reference* r) {
  uint8_t* sp = *spInOut;
  r->instance = VM_WordImmediate(word);
  r->id = -1;
  r->index = ARRAY_INDEX_NONE;
  r->word = 0;
  if (VM_WordHasOperand(word)) {
    uint32_t w = VM_ReadWord(operand);
    r->word = w;
    int32_t need = ((w & VM_REF_PLAIN) ? 0 : 4) + ((w & VM_REF_IMMEDIATE) ? 0 : 4);
    if (!VM_StackHas(sp, exec, need)) return false;
    if ((w & VM_REF_PLAIN) == 0) {
      r->index = VM_PeekI32(sp);
      sp += 4;
    }
    if ((w & VM_REF_IMMEDIATE) == 0) {
      r->instance = VM_PeekI32(sp);
      sp += 4;
    }
    if (w & VM_REF_PLUS100000) r->instance = (int32_t)((uint32_t)r->instance + 100000u);
    r->id = (int32_t)(w & VM_REF_ID_MASK);
    if ((w & VM_REF_IMMEDIATE) == 0 &&
        (r->instance == VM_INST_STACKTOP || r->instance == VM_INST_STACKTOP_KEY)) {
      // Which values such a reference takes from the stack is known only
      // now: the code was checked for the items its immediate names.
      VM_Error(exec, "Damaged bytecode in %s: stack object instance taken from the stack at %d",
               exec->name ? exec->name : "<unknown>", exec->current);
      return false;
    }
  }
  if (r->instance == VM_INST_STACKTOP) {
    if (!VM_StackHas(sp, exec, 16)) return false;
    TakeValue(sp, &r->object);
    r->hasObject = true;
    sp += 16;
  } else if (r->instance == VM_INST_STACKTOP_KEY) {
    if (!VM_StackHas(sp, exec, 32)) return false;
    TakeValue(sp, &r->object);
    TakeValue(sp + 16, &r->key);
    r->hasObject = r->hasKey = true;
    sp += 32;
  }
  *spInOut = sp;
  return true;
}

const char* VariableName(const CVMExec* exec, const Reference& r) {
  return Variable_GetName(exec->name, r.instance, r.id);
}

// True for the instances whose variables live in (or are reached through)
// the running code's locals object.
bool ReachesLocals(int32_t instance) {
  return instance == VM_INST_ARGUMENT || instance == VM_INST_CLOSURE || instance == VM_INST_LOCAL_OR_SELF ||
         instance == VM_INST_LOCAL;
}

// The cell of argument `position` of an enclosing call: climb from the locals
// object through `climb` outer scopes (stopping at a null link), take its
// Arguments object (slot 0) and that object's element store (slot 1).
RValue* ArgumentCell(KvObjectBase* locals, int32_t climb, int32_t position, bool write) {
  KvObjectBase* o = locals;
  if (o == nullptr) return nullptr;
  for (int32_t i = 0; i < climb && o->outerScope != nullptr; ++i) o = o->outerScope;
  RValue* arguments = CountedCellAt(o, 0);
  if (arguments == nullptr || arguments->Kind() != KIND_OBJECT || arguments->obj == nullptr) return nullptr;
  if (arguments->obj == VM_FrameArgumentsMarker()) {
    // The running call's own arguments, read only (a block that writes one
    // always gets its Arguments object).
    static const RValue undefinedCell = RValue_MakeUndefined();
    if (write || climb != 0 || position < 0) return nullptr;
    if (position < g_ArgumentCount && g_Arguments != nullptr) return &g_Arguments[position];
    return const_cast<RValue*>(&undefinedCell);
  }
  RValue* store = CountedCellAt(arguments->obj, 1);
  if (store == nullptr || store->Kind() != KIND_OBJECT || store->obj == nullptr) return nullptr;
  return CellAt(store->obj, position);
}

// Resolves the object value O of instances -9 and -10 for a read. Returns
// the object, or null after a raised exception (result then holds what the
// read leaves).
KvObjectBase* ResolveObject(CVMExec* exec, Reference* r, RValue* result) {
  RValue* o = &r->object;
  char message[512];
  switch (o->Kind()) {
    case KIND_OBJECT:
      if (o->obj != nullptr) return o->obj;
      break;
    case KIND_PTR:
      if (VM_IsRegisteredObject(o->ptr)) return static_cast<KvObjectBase*>(o->ptr);
      break;
    case KIND_UNDEFINED:
      std::snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.",
                    Variable_TargetName(r->instance), VariableName(exec, *r), r->id, r->index);
      ThrowTypeError(exec, message);
      return nullptr;
    case KIND_UNSET:
      RValue_Free(result);
      RValue_SetReleased(result);
      std::snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.",
                    Variable_TargetName(r->instance), VariableName(exec, *r), r->id, r->index);
      ThrowReferenceError(exec, message);
      return nullptr;
    default:
      break;
  }
  RValue converted = RValue_MakeUndefined();
  int32_t rc = g_VMPropertyAccess.toObject ? g_VMPropertyAccess.toObject(&converted, o) : 1;
  if (rc == 0 && converted.Kind() == KIND_OBJECT && converted.obj != nullptr) {
    // The object value replaces O (the collector owns the new object).
    RValue_Free(o);
    *o = converted;
    return converted.obj;
  }
  RValue_Free(&converted);
  if (rc != 2) ThrowTypeError(exec, "unable to convert to object");
  return nullptr;
}

// The text of a key (a string value with its own reference in out). False
// after a raised exception.
bool KeyText(CVMExec* exec, RValue* key, RValue* out) {
  *out = RValue_MakeUndefined();
  if (key->Kind() == KIND_STRING) {
    RValue_Copy(out, key);
    return true;
  }
  int32_t rc = g_VMObjectModel.toString ? g_VMObjectModel.toString(out, key) : 1;
  if (rc == 0 && out->Kind() == KIND_STRING) return true;
  RValue_Free(out);
  *out = RValue_MakeUndefined();
  if (rc != 2) ThrowTypeError(exec, "could not convert array-style access key to a string");
  return false;
}

const char* TextOf(const RValue* v) {
  const char* text = RValue_GetStringPointer(v);
  return text ? text : "";
}

// A property read along the prototype chain without getters (the stand-in
// while the object model has not installed its own).
void PlainGetValue(KvObjectBase* object, RValue* result, const char* name) {
  for (int32_t hops = 0; object != nullptr && hops < kMaxChain; ++hops, object = PrototypeOf(object)) {
    VariableNode* node = NamedNode(object, name);
    if (node != nullptr && !IsUnset(&node->value)) {
      RValue_Assign(result, &node->value);
      return;
    }
  }
}

void PlainPut(KvObjectBase* object, RValue* value, const char* name) {
  if (object->Properties() == nullptr) object->Properties() = new CVariableList();
  VariableNode* node = object->Properties()->FindByName(name);
  if (node == nullptr) {
    node = VariableNode_CreateNamed(name);
    node->value = RValue_MakeUnset();
    object->Properties()->Link(node);
  }
  uint32_t flags = IsUnset(&node->value) ? FLAGS_NEW_VARIABLE : node->value.flags;
  RValue_Assign(&node->value, value);
  node->value.flags = flags;
}

void PlainDelete(KvObjectBase* object, RValue* result, const char* name) {
  bool done = true;
  VariableNode* node = NamedNode(object, name);
  if (node != nullptr) {
    if (node->value.flags & FLAG_CONFIGURABLE) {
      object->Properties()->Remove(node);
    } else {
      done = false;
    }
  }
  *result = RValue_MakeBool(done);
}

void DeleteProperty(KvObjectBase* object, RValue* result, const char* name) {
  *result = RValue_MakeBool(false);
  if (g_VMPropertyAccess.deleteProperty) {
    g_VMPropertyAccess.deleteProperty(object, result, name, false);
  } else {
    PlainDelete(object, result, name);
  }
}

// ---- reads ----

// Instance -9: a property of the object, along its prototype chain.
void ReadStackObject(CVMExec* exec, Reference* r, RValue* result) {
  KvObjectBase* receiver = ResolveObject(exec, r, result);
  if (receiver == nullptr) return;
  const char* name = VariableName(exec, *r);
  int32_t slot = r->Slot();
  KvObjectBase* x = receiver;
  for (int32_t hops = 0; x != nullptr && hops < kMaxChain && IsUnset(result); ++hops) {
    RValue* start = nullptr;
    if (VariableNode* node = NamedNode(x, name)) {
      start = &node->value;
    } else {
      start = CountedCellAt(x, slot);
    }
    if (start != nullptr && !IsUnset(start)) {
      RValue_GetIndexed(result, start, r->index);
      if (exec->aborted) return;
    }
    if (IsUnset(result)) x = PrototypeOf(x);
  }
  if (IsAccessorObject(result)) {
    KvObjectBase* accessor = result->obj;
    *result = RValue_MakeUnset();
    if (g_AccessorGetHook) g_AccessorGetHook(accessor, receiver, result);
    if (Stopped(exec)) return;
  }
  if (IsUnset(result)) RValue_SetReleased(result);
}

// Instance -10: a keyed read of the object.
bool ReadStackObjectKey(CVMExec* exec, Reference* r, RValue* result) {
  KvObjectBase* x = ResolveObject(exec, r, result);
  if (x == nullptr) return true;
  bool found = true;
  if (ClassIs(x, "Array")) {
    RValue object = RValue_MakeObject(x);
    found = g_VMPropertyAccess.objectGetIndexed ? g_VMPropertyAccess.objectGetIndexed(&object, &r->key, result)
                                                : false;
  } else {
    RValue text;
    if (!KeyText(exec, &r->key, &text)) return true;
    if (g_VMPropertyAccess.getValue) {
      g_VMPropertyAccess.getValue(x, result, TextOf(&text));
    } else {
      PlainGetValue(x, result, TextOf(&text));
    }
    RValue_Free(&text);
  }
  if (Stopped(exec)) return true;
  if (IsUnset(result)) RValue_SetReleased(result);
  return found;
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  Reference r;
  if (!DecodeReference(word, operand, &sp, exec, &r)) return exec->aborted ? sp : VM_StackUnderflow(sp, exec);
  RValue result = RValue_MakeUnset();
  g_NoInstanceFound = 0;
  g_ArrayIndexError = 0;
  bool found = false;
  int32_t slot = r.Slot();
  int32_t instance = r.instance;
  if (instance == VM_INST_BUILTIN) instance = Variable_IsGlobalVarDeclared(r.id) ? VM_INST_GLOBAL : VM_INST_SELF;
  KvObjectBase* locals = ReachesLocals(instance) ? VM_Locals(exec) : nullptr;

  switch (instance) {
    case VM_INST_UNSET:
      found = true;
      break;
    case VM_INST_ARGUMENT: {
      RValue* cell = ArgumentCell(locals, (int32_t)((r.word >> 8) & 0xFF), r.id & 0xFF, false);
      if (cell != nullptr) RValue_Assign(&result, cell);
      found = true;
      break;
    }
    case VM_INST_CLOSURE: {
      KvObjectBase* o = locals;
      for (int32_t hops = 0; o != nullptr && hops < kMaxChain && IsUnset(&result); ++hops, o = o->outerScope) {
        RValue* cell = CountedCellAt(o, slot);
        if (cell != nullptr && !IsUnset(cell)) {
          found = RValue_GetIndexed(&result, cell, r.index);
          if (exec->aborted) break;
        }
        if (IsUnset(&result) && o->Properties() != nullptr && o->Properties()->HasId(r.id)) {
          found = o->Properties()->GetValue(r.id, r.index, &result);
        }
      }
      break;
    }
    case VM_INST_SCOPECHAIN:
      found = Variable_ScopeGet(r.id, r.index, &result);
      break;
    case VM_INST_STACKTOP_KEY:
      found = ReadStackObjectKey(exec, &r, &result);
      break;
    case VM_INST_STACKTOP:
      ReadStackObject(exec, &r, &result);
      found = true;
      break;
    case VM_INST_LOCAL_OR_SELF: {
      RValue* cell = CountedCellAt(locals, slot);
      if (cell != nullptr && !IsUnset(cell)) {
        found = RValue_GetIndexed(&result, cell, r.index);
      } else {
        found = Variable_GetValue(exec->self, r.id, r.index, &result);
      }
      break;
    }
    case VM_INST_LOCAL:
      if (locals != nullptr) {
        if (locals->slotCount > 0 || locals->Properties() == nullptr) {
          RValue* cell = CellAt(locals, slot);
          if (cell != nullptr) found = RValue_GetIndexed(&result, cell, r.index);
        } else {
          found = locals->Properties()->GetValue(r.id, r.index, &result);
        }
      }
      break;
    case VM_INST_GLOBAL:
      found = Variable_GlobalGet(r.id, r.index, &result);
      break;
    case VM_INST_NOONE:
      g_NoInstanceFound = 1;
      break;
    case VM_INST_OTHER:
      found = Variable_GetValue(exec->other, r.id, r.index, &result);
      break;
    case VM_INST_SELF:
      found = Variable_GetValue(exec->self, r.id, r.index, &result);
      break;
    default:
      found = Variable_GetOnTarget(instance, r.id, r.index, &result);
      if (!found && !g_ArrayIndexError && g_NoInstanceFound && !exec->aborted) {
        VM_Error(exec, "Unable to find any instance for object index '%d' name '%s'", instance,
                 Instance_ObjectName(instance));
      }
      break;
  }

  if (Stopped(exec)) {
    // A raise leaves the result slot reserved; a fatal report has ended the run.
    r.Release();
    if (g_JSUnwinding && !exec->aborted) return PushValueItem(sp, &result);
    RValue_Free(&result);
    return sp;
  }
  if (IsUnset(&result) && !g_GcEnabled) {
    VM_Error(exec, "Variable %s.%s(%d, %d) not set before reading it.", Variable_TargetName(r.instance),
             VariableName(exec, r), r.id, r.index);
  } else if (!found) {
    if (g_ArrayIndexError) {
      VM_Error(exec, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
               g_ArrayIndexErrorIndex[0], g_ArrayIndexErrorIndex[1], g_ArrayIndexErrorBounds[0],
               g_ArrayIndexErrorBounds[1], r.instance, VariableName(exec, r), r.id, r.index);
    } else if (g_NoInstanceFound) {
      VM_Error(exec, "Unable to find any instance for object index '%d' name '%s'", r.instance,
               Instance_ObjectName(r.instance));
    } else {
      int32_t shown = r.instance;
      if (shown == VM_INST_SELF && AsScriptInstance(exec->self) != nullptr) {
        shown = AsScriptInstance(exec->self)->i_id;
      }
      VM_Error(exec, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, VariableName(exec, r), r.id,
               r.index);
    }
  }
  r.Release();
  if (exec->aborted) {
    RValue_Free(&result);
    return sp;
  }
  return PushValueItem(sp, &result);
}

// ---- writes ----

// Room of a value item that pop stores, by T2; -1 for a type it cannot store.
int32_t StoredItemSize(int32_t type) {
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
      return 8;
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
    case VM_TYPE_STRING:
      return 4;
    case VM_TYPE_VAR:
      return 16;
    default:
      return -1;
  }
}

// Reads (and takes over) the value item of type at p. longAsInt64: an l item
// stays a 64-bit integer, else it becomes a number.
void TakeStoredItem(int32_t type, uint8_t* p, RValue* value, bool longAsInt64) {
  switch (type) {
    case VM_TYPE_DOUBLE:
      *value = RValue_MakeReal(VM_PeekF64(p));
      break;
    case VM_TYPE_INT:
      *value = RValue_MakeReal((double)VM_PeekI32(p));
      break;
    case VM_TYPE_LONG:
      *value = longAsInt64 ? RValue_MakeInt64(VM_PeekI64(p)) : RValue_MakeReal((double)VM_PeekI64(p));
      break;
    case VM_TYPE_BOOL:
      *value = RValue_MakeBool(VM_PeekI32(p) != 0);
      break;
    case VM_TYPE_VAR:
      TakeValue(p, value);
      break;
    case VM_TYPE_STRING: {
      RefString* record = nullptr;
      VM_PopString(p, &record);
      *value = RValue_MakeUndefined();
      value->str = record;
      value->kind = KIND_STRING;
      break;
    }
    default:
      *value = RValue_MakeUndefined();
      break;
  }
}

// What a write did besides storing: a delete's result to push.
struct WriteOutcome {
  bool found = true;
  bool pushResult = false;
  RValue result{};

  void Push(const RValue& v) {
    pushResult = true;
    result = v;
  }
};

// Instance -9: a property put on the object.
void WriteStackObject(CVMExec* exec, Reference* r, RValue* value, bool isDelete, WriteOutcome* out) {
  RValue* o = &r->object;
  KvObjectBase* x = nullptr;
  if (o->Kind() == KIND_OBJECT) x = o->obj;
  if (o->Kind() == KIND_PTR && VM_IsRegisteredObject(o->ptr)) x = static_cast<KvObjectBase*>(o->ptr);
  if (x == nullptr) {
    if (isDelete) out->Push(RValue_MakeReal(0.0));
    return;
  }
  const char* name = VariableName(exec, *r);
  if (!isDelete && g_VMPropertyAccess.canPut && !g_VMPropertyAccess.canPut(x, name)) return;
  if (Stopped(exec)) return;

  RValue* target = nullptr;
  RValue* cell = CountedCellAt(x, r->Slot());
  if (cell != nullptr && !IsUnset(cell)) {
    target = cell;
  } else if (VariableNode* node = NamedNode(x, name)) {
    target = &node->value;
  }
  if (isDelete) {
    RValue result;
    DeleteProperty(x, &result, name);
    out->Push(result);
    return;
  }
  if (target == nullptr) {
    if (x->Properties() == nullptr) x->Properties() = new CVariableList();
    VariableNode* node = VariableNode_CreateNamed(name);
    node->value = RValue_MakeUnset();
    x->Properties()->Link(node);
    target = &node->value;
  }
  if (IsAccessorObject(target)) {
    if (g_AccessorSetHook) g_AccessorSetHook(target->obj, x, value);
    return;
  }
  bool wasUnset = IsUnset(target);
  if (wasUnset && !x->IsExtensible()) {
    RValue_SetReleased(target);
    return;
  }
  if (!wasUnset && (target->flags & FLAG_WRITABLE) == 0) return;
  uint32_t flags = wasUnset ? FLAGS_NEW_VARIABLE : target->flags;
  RValue_SetIndexed(target, value, r->index);
  target->flags = flags;
}

// Instance -10: a keyed write of the object.
void WriteStackObjectKey(CVMExec* exec, Reference* r, RValue* value, bool isDelete, WriteOutcome* out) {
  if (r->object.Kind() != KIND_OBJECT || r->object.obj == nullptr) {
    if (isDelete) out->Push(RValue_MakeReal(0.0));
    return;
  }
  KvObjectBase* x = r->object.obj;
  RValue text;
  if (!KeyText(exec, &r->key, &text)) return;
  if (isDelete) {
    RValue result;
    DeleteProperty(x, &result, TextOf(&text));
    out->Push(result);
  } else if (g_VMPropertyAccess.put) {
    g_VMPropertyAccess.put(x, value, TextOf(&text), false);
  } else {
    PlainPut(x, value, TextOf(&text));
  }
  RValue_Free(&text);
}

void WriteClosure(const Reference& r, RValue* value, bool isDelete, KvObjectBase* locals, WriteOutcome* out) {
  if (locals == nullptr) {
    if (isDelete) out->Push(RValue_MakeBool(false));
    return;
  }
  bool done = false;
  KvObjectBase* o = locals;
  for (int32_t hops = 0; !done && o != nullptr && hops < kMaxChain; ++hops, o = o->outerScope) {
    RValue* cell = CountedCellAt(o, r.Slot());
    if (cell != nullptr && !IsUnset(cell)) {
      if (isDelete) {
        bool configurable = (cell->flags & FLAG_CONFIGURABLE) != 0;
        if (configurable) RValue_Release(cell);
        out->Push(RValue_MakeBool(configurable));
        return;
      }
      RValue_SetIndexed(cell, value, r.index);
      done = true;
    } else if (o->Properties() != nullptr && o->Properties()->HasId(r.id)) {
      if (isDelete) {
        VariableNode* node = o->Properties()->FindById(r.id);
        out->Push(RValue_MakeBool(node != nullptr && node->value.Kind() == KIND_UNDEFINED));
        return;
      }
      o->Properties()->SetValue(r.id, r.index, value);
      done = true;
    }
  }
  out->found = done;
}

void WriteLocal(const Reference& r, RValue* value, bool isDelete, KvObjectBase* locals, WriteOutcome* out) {
  if (locals == nullptr) {
    if (isDelete) out->Push(RValue_MakeBool(false));
    return;
  }
  if (locals->slotCount > 0 || locals->Properties() == nullptr) {
    RValue* cell = CellAt(locals, r.Slot());
    if (isDelete) {
      out->Push(RValue_MakeBool(cell != nullptr && cell->Kind() == KIND_UNDEFINED));
    } else if (cell != nullptr) {
      RValue_SetIndexed(cell, value, r.index);
    } else {
      out->found = false;
    }
    return;
  }
  if (isDelete) {
    VariableNode* node = locals->Properties()->FindById(r.id);
    out->Push(RValue_MakeBool(node == nullptr || node->value.Kind() == KIND_UNDEFINED));
    return;
  }
  locals->Properties()->SetValue(r.id, r.index, value);
}

// Declaration of a local of a closure scope (pop with T2 = 9).
void DeclareLocal(const Reference& r, KvObjectBase* locals) {
  if (locals == nullptr || r.id == VM_VARIABLE_ID_BASE) return;
  RValue undefined = RValue_MakeUndefined();
  if (locals->slots == nullptr && locals->Properties() != nullptr) {
    locals->Properties()->SetValue(r.id, ARRAY_INDEX_NONE, &undefined);
    return;
  }
  if (RValue* cell = CellAt(locals, r.Slot())) RValue_Release(cell);
}

uint8_t* PopVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  RValue value = RValue_MakeUndefined();
  bool isDelete = false;

  if (t1 == VM_TYPE_INT) {
    int32_t size = StoredItemSize(t2);
    if (size < 0) {
      VM_Error(exec, "Pop :: Execution Engine");
      return sp;
    }
    if (!VM_StackHas(sp, exec, size)) return VM_StackUnderflow(sp, exec);
    TakeStoredItem(t2, sp, &value, false);
    sp += size;
  }
  Reference r;
  if (!DecodeReference(word, operand, &sp, exec, &r)) {
    RValue_Free(&value);
    return exec->aborted ? sp : VM_StackUnderflow(sp, exec);
  }
  if (t1 == VM_TYPE_INT && t2 == VM_TYPE_VAR && (r.word & VM_REF_NOCONFIG)) value.flags &= ~FLAG_CONFIGURABLE;
  if (t1 == VM_TYPE_VAR) {
    if (t2 == VM_TYPE_DELETE) {
      isDelete = true;
      if ((r.instance == VM_INST_STACKTOP || r.instance == VM_INST_STACKTOP_KEY) && IsUnset(&r.object)) {
        r.Release();
        ThrowReferenceError(exec, "Cannot find variable to delete");
        return sp;
      }
    } else if (t2 == VM_TYPE_UNDEFINED && r.instance == VM_INST_CLOSURE) {
      DeclareLocal(r, VM_Locals(exec));
      r.Release();
      return sp;
    } else {
      int32_t size = StoredItemSize(t2);
      if (size < 0) {
        r.Release();
        VM_Error(exec, "Pop :: Execution Engine");
        return sp;
      }
      if (!VM_StackHas(sp, exec, size)) {
        r.Release();
        return VM_StackUnderflow(sp, exec);
      }
      TakeStoredItem(t2, sp, &value, true);
      sp += size;
    }
  }

  if (g_GcEnabled && !isDelete && IsUnset(&value)) {
    char message[512];
    std::snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value",
                  VariableName(exec, r));
    r.Release();
    RValue_Free(&value);
    ThrowReferenceError(exec, message);
    return sp;
  }

  g_ArrayIndexError = 0;
  WriteOutcome out;
  int32_t instance = r.instance;
  KvObjectBase* locals = ReachesLocals(instance) ? VM_Locals(exec) : nullptr;
  bool invalid = false;
  if (instance >= 0) {
    out.found = Variable_SetOnTarget(instance, r.id, r.index, &value);
  } else {
    switch (instance) {
      case VM_INST_ARGUMENT: {
        if (isDelete) {
          out.Push(RValue_MakeBool(false));
          break;
        }
        int32_t climb = (int32_t)((r.word >> 8) & 0xFF);
        RValue* cell = ArgumentCell(locals, climb, r.id & 0xFF, true);
        if (cell == nullptr) {
          VM_Error(exec, "Unable to find any instance for argument scope '%d / %d'", r.id & 0xFF, climb);
        } else {
          RValue_Assign(cell, &value);
        }
        break;
      }
      case VM_INST_CLOSURE:
        WriteClosure(r, &value, isDelete, locals, &out);
        break;
      case VM_INST_SCOPECHAIN:
        if (isDelete) {
          out.Push(RValue_MakeBool(Variable_ScopeDelete(r.id, r.index)));
        } else {
          Variable_ScopeSet(r.id, r.index, &value);
        }
        break;
      case VM_INST_STACKTOP_KEY:
        WriteStackObjectKey(exec, &r, &value, isDelete, &out);
        break;
      case VM_INST_STACKTOP:
        WriteStackObject(exec, &r, &value, isDelete, &out);
        break;
      case VM_INST_LOCAL_OR_SELF:
      case VM_INST_BUILTIN:
        if (Variable_IsGlobalVarDeclared(r.id)) {
          out.found = Variable_GlobalSet(r.id, r.index, &value);
        } else {
          out.found = Variable_SetValue(exec->self, r.id, r.index, &value);
        }
        break;
      case VM_INST_LOCAL:
        WriteLocal(r, &value, isDelete, locals, &out);
        break;
      case VM_INST_GLOBAL:
        out.found = Variable_GlobalSet(r.id, r.index, &value);
        break;
      case VM_INST_OTHER:
        out.found = Variable_SetValue(exec->other, r.id, r.index, &value);
        break;
      case VM_INST_SELF:
        out.found = Variable_SetValue(exec->self, r.id, r.index, &value);
        break;
      default:
        invalid = true;
        break;
    }
  }

  if (invalid) {
    VM_Error(exec, "Pop :: Execution Error - Variable references invalid object (%d).%s", instance,
             VariableName(exec, r));
  } else if (!Stopped(exec) && (!out.found || g_ArrayIndexError)) {
    if (g_ArrayIndexError) {
      VM_Error(exec, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
               g_ArrayIndexErrorIndex[0], g_ArrayIndexErrorIndex[1], g_ArrayIndexErrorBounds[0],
               g_ArrayIndexErrorBounds[1], instance, VariableName(exec, r), r.id, r.index);
    } else {
      VM_Error(exec, "Pop :: Execution Error - Variable set failed %s - read only variable?",
               VariableName(exec, r));
    }
  }
  r.Release();
  RValue_Free(&value);
  if (out.pushResult) {
    if (exec->aborted) {
      RValue_Free(&out.result);
    } else {
      sp = PushValueItem(sp, &out.result);
    }
  }
  return sp;
}

// pop.e: moves the item on top below others, then moves sp.
uint8_t* PopShuffle(uint32_t word, uint8_t* sp, CVMExec* exec) {
  const VMShuffle shuffle = VM_ShuffleOf(word);
  const int32_t size = shuffle.itemSize, d = shuffle.d, move = shuffle.move, region = shuffle.region;
  // Every byte read or written lies between the stack base and the frame.
  if (sp + shuffle.low < exec->stackBase || exec->frame - sp < shuffle.high) return VM_StackUnderflow(sp, exec);
  uint8_t* next = sp + move;
  if (next > exec->frame || next < exec->stackBase) return VM_StackUnderflow(sp, exec);
  RefArray* owned = size == 16 ? OwnedArray(sp) : nullptr;
  uint8_t item[16];
  std::memcpy(item, sp, (size_t)size);
  if (region > 0) std::memmove(sp + d - size, sp + d, (size_t)region);
  std::memcpy(sp + d, item, (size_t)size);
  if (owned) owned->owner = reinterpret_cast<RValue*>(sp + d);
  return next;
}

// The size of one item of a dup, by the type byte; 0 for types without a rule.
int32_t DupItemSize(int32_t type) {
  switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
      return 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
    case VM_TYPE_STRING:
      return 4;
    case VM_TYPE_VAR:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

// ---- handlers ----

namespace {

// The cell push.v of an argument reads when the running call takes its
// arguments from its frame (slot 0 of its locals object holds the marker)
// and the reference takes nothing from the stack: the argument, or the
// undefined cell past them; null for every other read (the general way
// then reads it, with its reports). Most reads of a callback are these.
const RValue* FrameArgumentRead(uint32_t word, const uint8_t* operand, const CVMExec* exec) {
  uint32_t w = VM_ReadWord(operand);
  if ((w & (VM_REF_PLAIN | VM_REF_IMMEDIATE | VM_REF_PLUS100000)) != (VM_REF_PLAIN | VM_REF_IMMEDIATE) ||
      VM_WordImmediate(word) != VM_INST_ARGUMENT || ((w >> 8) & 0xFF) != 0) {
    return nullptr;
  }
  const KvObjectBase* locals = exec->locals;
  if (locals == nullptr || locals->slots == nullptr || locals->slotCount < 1 || locals->slotCapacity < 1 ||
      Stopped(exec)) {
    return nullptr;
  }
  const RValue& slot0 = locals->slots[0];
  if (slot0.Kind() != KIND_OBJECT || slot0.obj != VM_FrameArgumentsMarker()) return nullptr;
  static const RValue undefinedCell = RValue_MakeUndefined();
  int32_t position = (int32_t)(w & 0xFF);
  const RValue* cell = position < g_ArgumentCount && g_Arguments != nullptr ? &g_Arguments[position] : &undefinedCell;
  return cell->Kind() == KIND_UNSET ? nullptr : cell;
}

// The cell push.v stackobj.name (no index) reads where the general read
// would take it from the object's own slot: the object on top of the stack
// is a plain one whose list waits to be filled (so it holds no node of a
// variable's name), and the slot's cell exists and holds a value that is
// copied as its 16 bytes and is no accessor. Null otherwise.
const RValue* StackObjectSlotRead(uint32_t word, const uint8_t* operand, const uint8_t* sp, CVMExec* exec) {
  uint32_t w = VM_ReadWord(operand);
  if ((w & (VM_REF_PLAIN | VM_REF_IMMEDIATE | VM_REF_PLUS100000)) != (VM_REF_PLAIN | VM_REF_IMMEDIATE) ||
      VM_WordImmediate(word) != VM_INST_STACKTOP || !VM_StackHas(sp, exec, 16) ||
      Stopped(exec)) {
    return nullptr;
  }
  RValue o;
  std::memcpy(&o, sp, 16);
  if (o.Kind() != KIND_OBJECT || o.obj == nullptr) return nullptr;
  KvObjectBase* x = o.obj;
  if (x->lazyProperties != LazyFill_PlainObject && x->lazyProperties != LazyFill_ScriptFunction) return nullptr;
  const int32_t id = (int32_t)(w & VM_REF_ID_MASK);
  const int32_t slot = id - VM_VARIABLE_ID_BASE;
  if (slot < 0 || slot >= x->slotCount) return nullptr;
  const RValue* cell;
  if (x->slots != nullptr) {
    if ((uint32_t)slot >= x->slotCapacity) return nullptr;
    cell = &x->slots[slot];
  } else {
    cell = x->IndexedMapSlot(slot);
  }
  if (cell == nullptr || !RValue_PlainCopyKind(cell->Kind()) || IsAccessorObject(cell)) return nullptr;
  if (!x->WaitingListLacks(Variable_GetName(exec->name, VM_INST_STACKTOP, id))) return nullptr;
  return cell;
}

}  // namespace

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  int32_t t1 = VM_WordT1(word);
  bool hasOperand = VM_WordHasOperand(word);
  if (!hasOperand && t1 < 8 && t1 != VM_TYPE_VAR) {
    VM_Error(exec, "Push :: Execution Error - Instruction malformed");
    return sp;
  }
  switch (t1) {
    case VM_TYPE_DOUBLE:
      return VM_PushF64(sp, VM_PeekF64(operand));
    case VM_TYPE_LONG:
      return VM_PushI64(sp, VM_PeekI64(operand));
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
      return VM_PushI32(sp, VM_PeekI32(operand));
    case VM_TYPE_IMMEDIATE:
      return VM_PushI32(sp, VM_WordImmediate(word));
    case VM_TYPE_STRING: {
      uint32_t index = VM_ReadWord(operand);
      const char* text = index <= 0x7FFFFFFFu ? Package_GetString((int32_t)index) : nullptr;
      if (text == nullptr) {
        VM_Error(exec, "Push :: Execution Error - string index %u outside the string table", index);
        return sp;
      }
      return VM_PushString(sp, RefString_Create(text));
    }
    case VM_TYPE_DEBUGSTRING: {
      uint32_t index = VM_ReadWord(operand);
      if (g_WatchStrings == nullptr || index >= (uint32_t)(g_WatchStringCount > 0 ? g_WatchStringCount : 0)) {
        VM_Error(exec, "Push :: Execution Error - watch string index %u out of range", index);
        return sp;
      }
      const char* text = g_WatchStrings[index];
      return VM_PushString(sp, text ? RefString_Create(text) : nullptr);
    }
    case VM_TYPE_VAR:
      if (hasOperand) {
        if (const RValue* cell = FrameArgumentRead(word, operand, exec)) {
          // What the general read leaves: a copy of the cell, no instance or index error.
          g_NoInstanceFound = 0;
          g_ArrayIndexError = 0;
          if (RValue_PlainCopyKind(cell->Kind())) {
            // No reference to count: the 16 bytes are the copy.
            sp -= 16;
            std::memcpy(sp, cell, 16);
            return sp;
          }
          RValue result = RValue_MakeUnset();
          RValue_Assign(&result, cell);
          return PushValueItem(sp, &result);
        }
        if (const RValue* cell = StackObjectSlotRead(word, operand, sp, exec)) {
          // The value takes the object's place (an object value holds no reference).
          g_NoInstanceFound = 0;
          g_ArrayIndexError = 0;
          std::memcpy(sp, cell, 16);
          return sp;
        }
      }
      return PushVariable(word, sp, operand, exec);
    default:
      return sp;
  }
}

uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (!VM_WordHasOperand(word)) {
    VM_Error(exec, "Push :: Execution Error - Instruction malformed");
    return sp;
  }
  int32_t id = (int32_t)(VM_ReadWord(operand) & VM_REF_ID_MASK);
  RValue* cell = CellAt(VM_Locals(exec), id - VM_VARIABLE_ID_BASE);
  if (cell == nullptr) {
    VM_Error(exec, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", VM_INST_LOCAL,
             Variable_GetName(exec->name, VM_INST_LOCAL, id), id, ARRAY_INDEX_NONE);
    return sp;
  }
  if (RValue_PlainCopyKind(cell->Kind())) {
    // No reference to count: the 16 bytes are the copy.
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  RValue copy;
  copy.v64 = 0;
  RValue_Copy(&copy, cell);
  sp = PushValueItem(sp, &copy);
  if (IsUnset(&copy)) {
    VM_Error(exec, "local variable %s(%d, %d) not set before reading it.",
             Variable_GetName(exec->name, VM_INST_LOCAL, id), id, ARRAY_INDEX_NONE);
  }
  return sp;
}

uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (!VM_WordHasOperand(word)) {
    VM_Error(exec, "Push :: Execution Error - Instruction malformed");
    return sp;
  }
  int32_t id = (int32_t)(VM_ReadWord(operand) & VM_REF_ID_MASK);
  RValue* cell = CellAt(g_GlobalObject, id - VM_VARIABLE_ID_BASE);
  if (cell == nullptr) {
    VM_Error(exec, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", VM_INST_GLOBAL,
             Variable_GetName(exec->name, VM_INST_GLOBAL, id), id, ARRAY_INDEX_NONE);
    return sp;
  }
  RValue copy;
  copy.v64 = 0;
  RValue_Copy(&copy, cell);
  sp = PushValueItem(sp, &copy);
  if (IsUnset(&copy)) {
    VM_Error(exec, "global variable name '%s' index (%d) not set before reading it.",
             Variable_GetName(exec->name, VM_INST_GLOBAL, id), id);
  }
  return sp;
}

namespace {

// The getter's way of push.b: every variable but a passed argumentN.
__attribute__((noinline)) uint8_t* PushBuiltinByGetter(int32_t index, uint8_t* sp, CVMExec* exec) {
  RValue result;
  result.v64 = 0;
  result.flags = 0;
  result.kind = KIND_NUMBER;
  if (index < g_BuiltinVarCount && index < MAX_BUILTIN_VARIABLES) {
    if (BuiltinVarGetter getter = g_BuiltinVars[index].getter) getter(nullptr, ARRAY_INDEX_NONE, &result);
    if (exec->aborted) {
      RValue_Free(&result);
      return sp;
    }
    return PushValueItem(sp, &result);
  }
  sp = PushValueItem(sp, &result);
  VM_Error(exec, "DoPushBuiltin :: variable index is out of range %d max is %d", index, g_BuiltinVarCount);
  return sp;
}

}  // namespace

uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (!VM_WordHasOperand(word)) {
    VM_Error(exec, "Push :: Execution Error - Instruction malformed");
    return sp;
  }
  int32_t index = (int32_t)(VM_ReadWord(operand) & VM_REF_ID_MASK);
  // argumentN of a passed argument is read in place: the value is copied as
  // the getter copies it. Arrays (their owner) and arguments past the count
  // (undefined) take the getter.
  if (index < g_BuiltinVarCount && index < MAX_BUILTIN_VARIABLES) {
    int32_t argument = (int32_t)g_BuiltinVars[index].argument - 1;
    if (argument >= 0 && argument < g_ArgumentCount && g_Arguments != nullptr) {
      RValue value = VM_PeekValue(reinterpret_cast<const uint8_t*>(g_Arguments) + 16 * (size_t)argument);
      switch (value.Kind()) {
        case KIND_STRING:
          if (value.str) ++value.str->count;
          [[fallthrough]];
        case KIND_NUMBER:
        case KIND_BOOL:
        case KIND_INT64:
        case KIND_PTR:
        case KIND_OBJECT:
        case KIND_ITERATOR:
          return VM_PushValue(sp, value);
        default:
          break;
      }
    }
  }
  return PushBuiltinByGetter(index, sp, exec);
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, CVMExec*) {
  return VM_PushI32(sp, VM_WordImmediate(word));
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  switch (VM_WordT1(word)) {
    case VM_TYPE_INT:
    case VM_TYPE_VAR:
      return PopVariable(word, sp, operand, exec);
    case VM_TYPE_IMMEDIATE:
      return PopShuffle(word, sp, exec);
    default:
      VM_Error(exec, "Pop :: Execution Error - Instruction malformed");
      return sp;
  }
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, CVMExec* exec) {
  int32_t type = VM_WordTypeByte(word);
  uint32_t immediate = VM_WordImmediateU(word);
  if ((immediate >> 8) & 0xFF) {
    if (type > 6) return sp;
    if (type != VM_TYPE_VAR) {
      VM_FatalError("Argument type %d currently unhandled by DoDup swap mode", type);
      return sp;
    }
    int32_t e = (int32_t)((immediate >> 4) & 0xF);
    int32_t f = (int32_t)(immediate & 0xF);
    if (!VM_StackHas(sp, exec, 16 * (e + f))) return VM_StackUnderflow(sp, exec);
    if (e == 0 || f == 0) return sp;
    // Arrays owned by a moved slot follow it.
    RefArray* owned[30];
    for (int32_t k = 0; k < e + f; ++k) owned[k] = OwnedArray(sp + 16 * k);
    uint8_t moved[16 * 15];
    std::memcpy(moved, sp, 16 * (size_t)e);
    std::memmove(sp, sp + 16 * e, 16 * (size_t)f);
    std::memcpy(sp + 16 * f, moved, 16 * (size_t)e);
    for (int32_t k = 0; k < e; ++k) {
      if (owned[k]) owned[k]->owner = reinterpret_cast<RValue*>(sp + 16 * (f + k));
    }
    for (int32_t k = 0; k < f; ++k) {
      if (owned[e + k]) owned[e + k]->owner = reinterpret_cast<RValue*>(sp + 16 * k);
    }
    return sp;
  }
  int32_t size = type <= 6 ? DupItemSize(type) : 0;
  if (size == 0) return sp;
  int32_t n = (int32_t)(immediate & 0xFF) + 1;
  int32_t block = size * n;
  if (!VM_StackHas(sp, exec, block)) return VM_StackUnderflow(sp, exec);
  uint8_t* to = sp - block;
  switch (type) {
    case VM_TYPE_VAR:
      for (int32_t k = 0; k < n; ++k) CopyForDup(sp + 16 * k, to + 16 * k);
      break;
    case VM_TYPE_STRING:
      for (int32_t k = 0; k < n; ++k) {
        RefString* record = VM_PeekString(sp + 4 * k);
        RefString* copy = record ? RefString_Create(record->text) : nullptr;
        VM_PokeI32(to + 4 * k, (int32_t)VM_StringHandleNew(copy));
      }
      break;
    default:
      std::memcpy(to, sp, (size_t)block);
      break;
  }
  return to;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t*, CVMExec* exec) {
  if (VM_WordOpcode(word) == OP_BREAK) return DoBreak(word, sp, exec, true);
  int32_t type = VM_WordT1(word);
  int32_t size = VM_PoppedItemSize(type);
  if (size == 0) return sp;
  if (!VM_StackHas(sp, exec, size)) return VM_StackUnderflow(sp, exec);
  if (type == VM_TYPE_VAR) {
    RValue value;
    TakeValue(sp, &value);
    if (IsUnset(&value)) ThrowReferenceError(exec, "DoPopNull : Could not find variable");
    RValue_Free(&value);
  } else if (type == VM_TYPE_STRING) {
    VM_PopString(sp, nullptr);
  }
  return sp + size;
}

uint8_t* DoPopVV(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  if (!VM_WordHasOperand(word)) return DoPop(word, sp, operand, exec);
  uint32_t w = VM_ReadWord(operand);
  int32_t index = ARRAY_INDEX_NONE;
  int32_t need = 16 + ((w & VM_REF_PLAIN) ? 0 : 4) + ((w & VM_REF_IMMEDIATE) ? 0 : 4);
  if (!VM_StackHas(sp, exec, need)) return VM_StackUnderflow(sp, exec);
  if ((w & VM_REF_PLAIN) == 0) {
    index = VM_PeekI32(sp);
    sp += 4;
  }
  if ((w & VM_REF_IMMEDIATE) == 0) sp += 4;  // a stack instance is ignored
  int32_t id = (int32_t)(w & VM_REF_ID_MASK);
  RValue value;
  TakeValue(sp, &value);
  sp += 16;
  KvObjectBase* locals = VM_Locals(exec);
  if (locals != nullptr) {
    g_ArrayIndexError = 0;
    bool stored = true;
    if (locals->slotCount > 0 || locals->Properties() == nullptr) {
      RValue* cell = CellAt(locals, id - VM_VARIABLE_ID_BASE);
      if (cell != nullptr) {
        if (index == ARRAY_INDEX_NONE && RValue_PlainCopyKind(value.Kind()) && RValue_NothingToRelease(cell->Kind())) {
          // Neither side holds a reference: the store is the 16 bytes.
          std::memcpy(cell, &value, 16);
          return sp;
        }
        if (index != ARRAY_INDEX_NONE && RefArray_TryStorePlain(cell, &value, index)) return sp;
        RValue_SetIndexed(cell, &value, index);
      } else {
        stored = false;
      }
    } else {
      locals->Properties()->SetValue(id, index, &value);
    }
    if (!(g_ArrayIndexError && !exec->aborted) && stored) {
      RValue_Free(&value);
      return sp;
    }
    const char* name = Variable_GetName(exec->name, VM_INST_LOCAL, id);
    if (g_ArrayIndexError && !exec->aborted) {
      VM_Error(exec, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
               g_ArrayIndexErrorIndex[0], g_ArrayIndexErrorIndex[1], g_ArrayIndexErrorBounds[0],
               g_ArrayIndexErrorBounds[1], VM_INST_LOCAL, name, id, index);
    } else if (!stored) {
      VM_Error(exec, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
    }
  }
  RValue_Free(&value);
  return sp;
}

uint8_t* DoConvIV(uint32_t, uint8_t* sp, const uint8_t*, CVMExec* exec) {
  if (!VM_StackHas(sp, exec, 4)) return VM_StackUnderflow(sp, exec);
  int32_t v = VM_PeekI32(sp);
  uint8_t* top = sp - 12;
  VM_PokeF64(top, (double)v);
  VM_PokeI32(top + 8, 0);  // flags: a fresh number carries none
  VM_PokeI32(sp, (int32_t)KIND_NUMBER);
  return top;
}
