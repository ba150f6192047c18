// The pieces the debugger's read replies are built from, shared by the
// files that write them (values, instances, data structures, buffers,
// graphics). Each appends its part to the reply and changes no game state,
// except that an instance record recomputes an out-of-date bounding box and
// the map range takes the data-structure lock.
#pragma once
#include <cstdint>
#include <unordered_set>

#include "core/containers.h"
#include "core/rvalue.h"
#include "script/kv_object.h"

class DebugWriter;
struct DsMapEntry;
struct KvObjectBase;

// VM-state flags (sub-command 11): what the reply carries.
enum : int32_t {
  DebugState_InstanceList = 1,
  DebugState_Graphics = 2,
  DebugState_Surfaces = 4,
  DebugState_Globals = 8,
  DebugState_Locals = 16,
  DebugState_Self = 32,
  DebugState_CallStack = 64,
};

// A script object's own properties (names and values), internal ones
// included: uint32 count, then {string name; value} each.
void Debug_WriteObjectProperties(DebugWriter& reply, KvObjectBase* object);
// The cell of a variable slot of an object when it has one; nothing is made.
const RValue* Debug_SlotCell(const KvObjectBase* object, int32_t slot);
// Calls visit(slot, cell) for every set variable of the object, in slot
// order for a slot array, in entry order for a slot map.
template <typename Visit>
void Debug_ForEachSetSlot(const KvObjectBase* object, Visit visit);

void Debug_WriteLocals(DebugWriter& reply, bool asked);
void Debug_WriteGlobals(DebugWriter& reply, bool asked);
void Debug_WriteCallStack(DebugWriter& reply, bool asked);
void Debug_WriteInstanceList(DebugWriter& reply, bool asked);
void Debug_WriteDsCounts(DebugWriter& reply);
void Debug_WriteGraphicsState(DebugWriter& reply, bool asked);
void Debug_WriteSurfaces(DebugWriter& reply, bool asked);

// The self of the running code: an instance record after uint32 1, or
// uint32 0 for no self or a self that is not an instance.
void Debug_WriteSelf(DebugWriter& reply, KvObjectBase* self);

// The arrays alive now, for checking many array handles against one walk.
std::unordered_set<const RefArray*> Debug_LiveArrays();
RefArray* Debug_ArrayFromHandleIn(uint64_t handle, const std::unordered_set<const RefArray*>& live);

// The entries of a map range: n entries after the header from the start-th
// on, each {key; value}, taken from `next` (given the entry before, null
// for the first); an entry it cannot supply ends the range early, is logged,
// and the header's count at `countAt` is set to the entries written.
// Returns the entries written.
using DebugMapWalk = const DsMapEntry* (*)(const void* map, const DsMapEntry* previous);
int32_t Debug_WriteMapEntries(DebugWriter& reply, const void* map, DebugMapWalk next, int32_t size, int32_t start,
                              int32_t n, int32_t countAt);

// Element edits of sub-command 17: false when the index names no structure
// of the kind or the position lies outside it.
bool Debug_SetListValue(int32_t index, int32_t position, const RValue* value);
bool Debug_SetMapValue(int32_t index, int32_t position, const RValue* value);
bool Debug_SetStackValue(int32_t index, int32_t position, const RValue* value);
bool Debug_SetQueueValue(int32_t index, int32_t position, const RValue* value);
bool Debug_SetPriorityValue(int32_t index, int32_t position, const RValue* value);
bool Debug_SetGridValue(int32_t index, int32_t x, int32_t y, const RValue* value);

// ---- template bodies ----

template <typename Visit>
void Debug_ForEachSetSlot(const KvObjectBase* object, Visit visit) {
  if (object == nullptr) return;
  if (object->slots != nullptr) {
    const int32_t n = object->slotCount < (int32_t)object->slotCapacity ? object->slotCount : (int32_t)object->slotCapacity;
    for (int32_t i = 0; i < n; ++i)
      if (object->slots[i].Kind() != KIND_UNSET) visit(i, &object->slots[i]);
    return;
  }
  const_cast<KvObjectBase*>(object)->PrepareSlots();
  if (object->slotMap == nullptr) return;
  int32_t position = -1;
  int32_t key = 0;
  while (RValue** cell = object->slotMap->Next(position, &key))
    if (*cell != nullptr && (*cell)->Kind() != KIND_UNSET) visit(key, *cell);
}
