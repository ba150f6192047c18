#include "game/instance_lists.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/memory_manager.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "world/room_services.h"

InstanceRunState g_InstanceRunState;

// Takes the instance's own node out of the id map (another instance may carry
// the same id).
void InstanceIdMap_Remove(CInstance* instance) {
  if (g_InstanceIdMap.buckets == nullptr) return;
  for (auto* node = g_InstanceIdMap.buckets[instance->i_id & g_InstanceIdMap.mask].head; node != nullptr;
       node = node->next) {
    if (node->value == instance) {
      g_InstanceIdMap.DeleteNode(node);
      return;
    }
  }
}

void InstanceLists_ForgetPending(const CInstance* instance) {
  g_ObjectChangedInstances.Remove(instance);
  g_ActivationChanges.Remove(instance);
  // An instance that never queued a depth change is not searched for.
  if (instance->onDepthList) g_DepthChangedInstances.Remove(instance);
}

void InstanceLists_ClearPending() {
  g_ObjectChangedInstances.Clear();
  g_ActivationChanges.Clear();
  g_DepthChangedInstances.Clear();
}

void DepthChange_Add(CInstance* instance) {
  if (instance->onDepthList) {
    // The flag is only trusted while the queue is not empty: the room code
    // may drop entries of instances it deletes.
    if (g_DepthChangedInstances.count > 0) return;
  }
  instance->onDepthList = 1;
  g_DepthChangedInstances.Append(instance);
}

namespace {

// Depth as a total order: NaN after every number.
bool DepthBefore(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

void DepthChange_Apply(RoomInstanceChain* list) {
  List<CInstance>& changed = g_DepthChangedInstances;
  std::vector<CInstance*> moving;
  moving.reserve((size_t)changed.count);
  for (int32_t i = 0; i < changed.count; ++i) {
    CInstance* instance = changed.items[i];
    instance->onDepthList = 0;
    if (instance->i_deactivated) continue;
    InstanceChain_Unlink(list, instance);
    moving.push_back(instance);
  }
  changed.Clear();
  // A few changes: insert one by one (each insert scans from the tail).
  constexpr size_t kMergeFrom = 8;
  if (moving.size() < kMergeFrom) {
    for (CInstance* instance : moving) InstanceChain_InsertByDepth(list, instance);
    return;
  }
  // Many: one stable sort of the changed instances and one merge with the
  // rest of the list, the rest first among equal depths.
  std::stable_sort(moving.begin(), moving.end(),
                   [](const CInstance* a, const CInstance* b) { return DepthBefore(a->i_depth, b->i_depth); });
  CInstance* rest = list->head;
  RoomInstanceChain merged;
  auto append = [&merged](CInstance* instance) {
    instance->roomListPrev = merged.tail;
    instance->roomListNext = nullptr;
    if (merged.tail != nullptr) merged.tail->roomListNext = instance; else merged.head = instance;
    merged.tail = instance;
    ++merged.count;
  };
  size_t m = 0;
  while (rest != nullptr) {
    CInstance* next = rest->roomListNext;
    while (m < moving.size() && DepthBefore(moving[m]->i_depth, rest->listDepth)) {
      moving[m]->listDepth = moving[m]->i_depth;
      append(moving[m++]);
    }
    append(rest);
    rest = next;
  }
  for (; m < moving.size(); ++m) {
    moving[m]->listDepth = moving[m]->i_depth;
    append(moving[m]);
  }
  *list = merged;
}

CInstance* Instance_GetById(int32_t id) {
  if (id < 0) return nullptr;
  return g_InstanceIdMap.Find(id);
}

void InstanceList_Remove(RoomInstanceChain* list, CInstance* instance, int32_t mode) {
  InstanceChain_Unlink(list, instance);
  if (mode == 1) {
    delete instance;
  } else if (mode == 2) {
    // The record's memory goes back without its destructor running (the
    // caller has released what the instance held); the object table must
    // and the pending-change lists must not keep pointing at it.
    GlobalObjectTable_Unregister(instance);
    InstanceLists_ForgetPending(instance);
    ::operator delete(static_cast<void*>(instance), std::align_val_t{alignof(CInstance)});
  }
}

// ---- object instance lists ----

void CObject::AddInstance(CInstance* instance) {
  instances.Add(instance);
  // The step limit keeps a damaged parent cycle from looping forever.
  CObject* walk = this;
  for (int32_t steps = 0; walk != nullptr && steps <= g_ObjectCount; ++steps) {
    walk->descendantInstances.Add(instance);
    walk = walk->parent;
  }
}

void CObject::RemoveInstance(CInstance* instance) {
  instances.Remove(instance);
  CObject* walk = this;
  for (int32_t steps = 0; walk != nullptr && steps <= g_ObjectCount; ++steps) {
    walk->descendantInstances.Remove(instance);
    walk = walk->parent;
  }
}

// ---- CInstanceIterator ----

namespace {

// Whether the instance is of exactly the object, or of one below it.
bool InstanceOfOrBelow(const CInstance* instance, int32_t target) {
  if (instance->i_objindex == target) return true;
  const CObject* record = instance->object != nullptr ? instance->object : Object_Get(instance->i_objindex);
  return record != nullptr && record->HasAncestor(target);
}

}  // namespace

void CInstanceIterator::Init(int32_t targetValue, CInstance* self, CInstance* other, bool withDeactivated) {
  *this = CInstanceIterator{};
  target = targetValue;
  stage = -1;
  includeDeactivated = withDeactivated;
  if (target == INSTANCE_TARGET_SELF) {
    single = self;
  } else if (target == INSTANCE_TARGET_OTHER) {
    single = other;
  } else if (target == INSTANCE_TARGET_ALL) {
    roomCursor = g_CurrentRoom != nullptr ? g_CurrentRoom->activeInstances.head : nullptr;
    stage = -2;
  } else if (target >= INSTANCE_ID_FIRST) {
    single = Instance_GetById(target);
  } else {
    stage = 0;
    object = Object_Get(target);
    if (object != nullptr) {
      node = object->descendantInstances.head;
      if (node == nullptr || node->value == nullptr) {
        stage = 1;
        index = 0;
      }
    }
  }
}

CInstance* CInstanceIterator::Current() {
  switch (stage) {
    case -2: return roomCursor;
    case -1: return single;
    case 0: return node != nullptr ? node->value : nullptr;
    default: break;
  }
  if (object == nullptr) return nullptr;  // an object target without a record yields nothing
  if (stage == 1) {
    for (; index < g_ObjectChangedInstances.count; ++index) {
      CInstance* instance = g_ObjectChangedInstances.items[index];
      if (instance != nullptr && instance->i_objindex == target) return instance;
    }
    index = 0;
    stage = 2;
  }
  if (stage == 2) {
    for (; index < g_ActivationChanges.count; ++index) {
      CInstance* instance = g_ActivationChanges.items[index];
      if (instance != nullptr && instance->i_objindex == target) return instance;
    }
    index = 0;
    stage = 3;
    deactivatedCursor = g_CurrentRoom != nullptr ? g_CurrentRoom->deactivatedInstances.head : nullptr;
  }
  if (!includeDeactivated) return nullptr;
  for (; deactivatedCursor != nullptr; deactivatedCursor = deactivatedCursor->roomListNext) {
    if (InstanceOfOrBelow(deactivatedCursor, target)) return deactivatedCursor;
  }
  return nullptr;
}

void CInstanceIterator::Next() {
  switch (stage) {
    case -2:
      if (roomCursor != nullptr) roomCursor = roomCursor->roomListNext;
      break;
    case -1:
      single = nullptr;
      break;
    case 0:
      if (node != nullptr) node = node->next;
      if (node == nullptr || node->value == nullptr) {
        stage = 1;
        index = 0;
      }
      break;
    case 1:
      if (index < g_ObjectChangedInstances.count) {
        ++index;
      } else {
        stage = 2;
        index = 0;
      }
      break;
    case 2:
      if (index < g_ActivationChanges.count) {
        ++index;
      } else {
        stage = 3;
        index = 0;
        deactivatedCursor = g_CurrentRoom != nullptr ? g_CurrentRoom->deactivatedInstances.head : nullptr;
      }
      break;
    case 3:
      if (deactivatedCursor != nullptr) deactivatedCursor = deactivatedCursor->roomListNext;
      break;
    default:
      break;
  }
}
