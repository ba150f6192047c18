// The handles under which script objects and arrays travel to the debugger.
// A handle the debugger sends back is never followed as an address: an
// object handle names a slot of the global object table and carries bits of
// the object's address, both checked against the table; an array handle is
// looked for among the arrays alive now. Holding nothing, a handle keeps no
// object or array alive and changes nothing for the game.
#include <unordered_set>

#include "runner/debugger/debug_state_parts.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/kv_object.h"

namespace {

// The address bits an object handle carries beside its table slot.
uint32_t AddressBits(const KvObjectBase* object) { return (uint32_t)((uintptr_t)object >> 4); }

}  // namespace

uint64_t Debug_ObjectHandle(KvObjectBase* object) {
  if (object == nullptr || object->tableIndex < 0) return 0;
  return ((uint64_t)(uint32_t)(object->tableIndex + 1) << 32) | AddressBits(object);
}

KvObjectBase* Debug_ObjectFromHandle(uint64_t handle) {
  const int64_t slot = (int64_t)(handle >> 32) - 1;
  if (slot < 0 || slot >= g_GlobalObjectCapacity || g_GlobalObjectTable == nullptr) return nullptr;
  KvObjectBase* object = g_GlobalObjectTable[slot];
  if (object == nullptr || AddressBits(object) != (uint32_t)handle) return nullptr;
  return object;
}

uint64_t Debug_ArrayHandle(RefArray* array) { return (uint64_t)(uintptr_t)array; }

std::unordered_set<const RefArray*> Debug_LiveArrays() {
  std::unordered_set<const RefArray*> live;
  RefArray_ForEachLive([](RefArray* array, void* context) {
    static_cast<std::unordered_set<const RefArray*>*>(context)->insert(array);
  }, &live);
  return live;
}

RefArray* Debug_ArrayFromHandleIn(uint64_t handle, const std::unordered_set<const RefArray*>& live) {
  if (handle == 0) return nullptr;
  auto it = live.find(reinterpret_cast<const RefArray*>((uintptr_t)handle));
  return it != live.end() ? const_cast<RefArray*>(*it) : nullptr;
}

RefArray* Debug_ArrayFromHandle(uint64_t handle) {
  if (handle == 0) return nullptr;
  struct Search {
    const RefArray* wanted;
    RefArray* found;
  } search{reinterpret_cast<const RefArray*>((uintptr_t)handle), nullptr};
  RefArray_ForEachLive([](RefArray* array, void* context) {
    auto* s = static_cast<Search*>(context);
    if (array == s->wanted) s->found = array;
  }, &search);
  return search.found;
}

// Handles hold nothing, so there is nothing to give back.
void Debug_ReleaseHandles() {}
