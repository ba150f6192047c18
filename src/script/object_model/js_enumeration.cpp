// The property iterator behind for-in, the key lists and the object views:
// variable slots, then the elements of an element store, then the named
// properties, optionally going on along the prototype chain.
#include <cstdio>
#include <cstring>

#include "core/containers.h"
#include "script/variables.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

namespace {

enum : int32_t { StateSlots = 0, StateElements = 1, StateNamed = 2, StateDone = 3 };

// How deep a prototype walk may go: a chain that loops stops here.
constexpr int32_t kMaxPrototypeDepth = 10000;

void MakeName(RValue* out, const char* text) {
  out->v64 = 0;
  out->str = RefString_Create(text);
  out->flags = 0;
  out->kind = KIND_STRING;
}

bool IsInternalName(const RValue* name) {
  if (name->Kind() != KIND_STRING) return false;
  const char* t = RValue_GetStringPointer(name);
  return t != nullptr && std::strlen(t) > 2 && t[0] == '[' && t[1] == '[';
}

bool SameRead(const RValue& a, const RValue& b) { return a.Kind() == b.Kind() && a.v64 == b.v64; }

// A slot's cell without making a slot-map cell for a slot never written.
RValue SlotValue(KvObjectBase* o, int32_t index) {
  o->PrepareSlots();
  if (o->slots != nullptr) return o->slots[index];
  if (o->slotMap != nullptr) {
    if (RValue** found = o->slotMap->Find(index)) return **found;
  }
  return RValue_MakeUnset();
}

}  // namespace

JS_PropertyIterator::JS_PropertyIterator(KvObjectBase* o, uint32_t mask)
    : object(o), flagMask(mask), position(o ? o->Properties() : nullptr) {
  if (o != nullptr) o->PrepareSlots();
  // Slots live in a slot array or a slot map: an object taken from the free
  // list may keep the slot array of an earlier use where a new one has a map.
  if (o == nullptr || o->slotCount == 0 || (o->slots == nullptr && o->slotMap == nullptr)) state = StateNamed;
  if (o != nullptr && o->Properties() == nullptr && state == StateNamed) state = StateDone;
}

JS_PropertyIterator::~JS_PropertyIterator() {
  // A prototype iterator still in progress goes with the iterator that made it.
  delete prototypeIterator;
}

JS_PropertyIterator* JS_PropertyIteratorInit(KvObjectBase* object) { return new JS_PropertyIterator(object, 1); }

bool JS_PropertyIterator::Step(RValue* name, RValue* value) {
  switch (state) {
    case StateSlots: {
      // Past the variable slots come the elements, or the named properties
      // when there is no slot beyond the first two.
      auto leaveSlots = [this] {
        if (object->slotCount < 2) {
          state = StateNamed;
        } else {
          cursor = 0;
          state = StateElements;
        }
      };
      if (cursor >= object->slotCount) {
        leaveSlots();
        return Step(name, value);
      }
      MakeName(name, Variable_GetName("", VARSCOPE_STACKTOP, VARIABLE_ID_USER_BASE + cursor));
      *value = SlotValue(object, cursor);
      ++cursor;
      if (cursor >= object->slotCount) leaveSlots();
      return true;
    }
    case StateElements: {
      KvObjectBase* store = nullptr;
      if (object->slotCount >= 2) {
        RValue* cell = object->GetSlotRef(1);
        if (cell->Kind() == KIND_OBJECT) store = cell->obj;
      }
      if (store == nullptr || store->slotCount <= 0 || cursor >= store->slotCount) {
        MakeName(name, "");
        state = StateNamed;
        return true;
      }
      char text[16];
      std::snprintf(text, sizeof text, "%d", cursor);
      MakeName(name, text);
      *value = SlotValue(store, cursor);
      ++cursor;
      if (cursor >= store->slotCount) state = StateNamed;
      return true;
    }
    case StateNamed: {
      VariableNode* node = position.Current();
      if (node == nullptr) {
        state = StateDone;
        return false;
      }
      RValue_Copy(name, &node->key);
      *value = node->value;
      if (position.Next() == nullptr) state = StateDone;
      return true;
    }
    default:
      return false;
  }
}

bool JS_PropertyIterator::Next(RValue* name) {
  while (state != StateDone) {
    RValue value = RValue_MakeUnset();
    RValue n = RValue_MakeUndefined();
    if (!Step(&n, &value)) break;
    bool skip = (!includeInternal && IsInternalName(&n)) || ((flagMask & 1) && !(value.flags & flagMask)) ||
                value.Kind() == KIND_UNSET;
    if (!skip && receiver != nullptr) {
      const char* text = n.Kind() == KIND_STRING ? RValue_GetStringPointer(&n) : nullptr;
      RValue fromReceiver, fromHere;
      JS_GetProperty(receiver, &fromReceiver, text ? text : "");
      JS_GetProperty(object, &fromHere, text ? text : "");
      skip = !SameRead(fromReceiver, fromHere);
    }
    if (skip) {
      RValue_Free(&n);
      continue;
    }
    RValue_Free(name);
    *name = n;
    return true;
  }
  if (!walkPrototypes) return false;
  if (prototypeIterator == nullptr) {
    RValue* proto = JS_OwnNamed(object, Hashed("[[Prototype]]"));
    if (proto == nullptr || proto->Kind() != KIND_OBJECT || proto->obj == nullptr) return false;
    if (depth >= kMaxPrototypeDepth) return false;
    prototypeIterator = new JS_PropertyIterator(proto->obj, flagMask);
    prototypeIterator->walkPrototypes = 1;
    prototypeIterator->includeInternal = 0;
    prototypeIterator->receiver = receiver ? receiver : object;
    prototypeIterator->depth = depth + 1;
  }
  if (prototypeIterator->Next(name)) return true;
  delete prototypeIterator;
  prototypeIterator = nullptr;
  // Exhausted for good: a further call must not start the walk again.
  walkPrototypes = 0;
  return false;
}
