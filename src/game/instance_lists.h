// The ways to reach instances: the instance-id map, the pending-change lists
// applied after each event pass, and CInstanceIterator, which walks the
// instances a script target names (self, other, all, an instance id, an
// object with its descendants). The room's depth-ordered lists are
// RoomInstanceChain (world/room_services.h), linked by InstanceChain_*
// (game/room_instances.h); the object lists are kept by
// CObject::AddInstance / RemoveInstance.
#pragma once
#include <cstdint>

#include "core/containers.h"

class CInstance;
class CObject;
struct RoomInstanceChain;

// The room's instance list.
using CInstanceList = RoomInstanceChain;

// Instance ids start here.
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// Instance targets of built-ins and with-blocks.
constexpr int32_t INSTANCE_TARGET_SELF = -1;
constexpr int32_t INSTANCE_TARGET_OTHER = -2;
constexpr int32_t INSTANCE_TARGET_ALL = -3;
constexpr int32_t INSTANCE_TARGET_NOONE = -4;

// The instances' run state: the instance-id map (a CHash of 512 buckets
// keyed by instance id); the instances whose object changed, the instances
// activated or deactivated and the instances whose depth changed during the
// current step, applied and emptied after each event pass; and the stamp of
// the event pass, which instances remember when they are made.
// Instance_FreeAll puts it back (Runner_ResetRunState).
struct InstanceRunState {
  CHash<CInstance> idMap{512};
  List<CInstance> objectChanged;
  List<CInstance> activationChanges;
  List<CInstance> depthChanged;
  uint64_t eventPassStamp = 0;
};
extern InstanceRunState g_InstanceRunState;

inline CHash<CInstance>& g_InstanceIdMap = g_InstanceRunState.idMap;
inline List<CInstance>& g_ObjectChangedInstances = g_InstanceRunState.objectChanged;
inline List<CInstance>& g_ActivationChanges = g_InstanceRunState.activationChanges;
inline List<CInstance>& g_DepthChangedInstances = g_InstanceRunState.depthChanged;
inline uint64_t& g_EventPassStamp = g_InstanceRunState.eventPassStamp;

// Takes that instance's own node out of the id map; another instance with the
// same id keeps its node.
void InstanceIdMap_Remove(CInstance* instance);

// The instance with that id, null for a negative or unknown id.
CInstance* Instance_GetById(int32_t id);

// Takes an instance out of every pending-change list (an instance being
// deleted must not be applied later).
void InstanceLists_ForgetPending(const CInstance* instance);
// Empties every pending-change list without applying it (shutdown and reset).
void InstanceLists_ClearPending();

// Queues an instance on g_DepthChangedInstances once (its onDepthList flag
// says whether it is there).
void DepthChange_Add(CInstance* instance);
// Re-sorts the changed instances into the room's active list and empties the
// queue: the list ends as if each changed instance, in queue order, had been
// inserted after the instances of equal or lower depth.
void DepthChange_Apply(RoomInstanceChain* list);

// Removes an instance from a room list by mode: 0 unlinks, 1 also deletes it,
// 2 also frees its memory without running its destructor.
void InstanceList_Remove(RoomInstanceChain* list, CInstance* instance, int32_t mode);

// Walks the instances of a target:
//   CInstanceIterator it; it.Init(target, self, other, false);
//   for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) use(i);
// An object target visits its descendant list (marked instances included),
// then instances changed to exactly that object this step, then instances
// activated or deactivated this step of exactly that object, then, when
// asked, the room's deactivated instances of the object and its descendants.
struct CInstanceIterator {
  SLinkedListNode<CInstance>* node = nullptr;
  CInstance* roomCursor = nullptr;
  CInstance* deactivatedCursor = nullptr;
  CObject* object = nullptr;
  CInstance* single = nullptr;
  int32_t target = 0;
  int32_t stage = -1;  // -2 room walk, -1 single, 0 descendants, 1 changed, 2 activation, 3 deactivated
  int32_t index = 0;
  uint8_t includeDeactivated = 0;

  void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
  CInstance* Current();
  void Next();
};
