// The instances of a room: the chains that hold them, making, re-filing and
// deleting them (instance-id map, layer, collision index, object lists), and
// the collector root they form. The room records (world) reach the parts
// they start themselves, clearing a room and instantiating its stored
// records, through the hooks RoomInstances_InstallHooks fills.
#include "game/room_instances.h"

#include <cmath>
#include <cstring>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "game/collision_index.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "world/room_services.h"

namespace {

// Takes the instance out of its layer, the id map and the chain that holds
// it, and deletes it.
void DeleteFromChain(CRoom* room, RoomInstanceChain& chain, CInstance* instance) {
  Layer_RemoveInstance(room, instance);
  InstanceIdMap_Remove(instance);
  InstanceChain_Unlink(&chain, instance);
  delete instance;
}

void DeleteChain(CRoom* room, RoomInstanceChain& chain) {
  CInstance* instance = chain.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    DeleteFromChain(room, chain, instance);
    instance = next;
  }
}

void DeleteRoomInstances(CRoom* room) {
  DeleteChain(room, room->activeInstances);
  DeleteChain(room, room->deactivatedInstances);
}

// The stored records of source become live instances of room, filed by
// depth, in the id map, on their layer and in the collision index.
void InstantiateStored(CRoom* room, const CRoom* source) {
  room->createdIds = (int32_t*)MM_Alloc(sizeof(int32_t) * (size_t)source->storedInstanceCount);
  room->createdIdCount = 0;
  for (int32_t i = 0; i < source->storedInstanceCount; ++i) {
    const uint8_t* record = source->storedInstances[i];
    int32_t objectIndex = ReadI32(record + 8);
    if (objectIndex < 0) continue;
    int32_t id = ReadI32(record + 12);
    auto* instance = new CInstance((float)ReadI32(record + 0), (float)ReadI32(record + 4), id, objectIndex, true);
    instance->creationCode = Code_Get(source->storedCodeSlots[i]);
    instance->i_imagescalex = ReadF32(record + 20);
    instance->i_imagescaley = ReadF32(record + 24);
    uint32_t colourWord = ReadU32(record + 28);
    instance->i_imageblend = colourWord & 0xFFFFFF;
    instance->i_imagealpha = (float)(colourWord >> 24) / 255.0f;
    instance->i_imageangle = ReadF32(record + 32);
    g_EventObject = objectIndex;
    instance->CreatePhysicsBody(room);
    // On the layer whose stored element carries its id.
    Layer_AddInstanceToLayer(room, Layer_Get(room, Layer_FindInstanceLayerId(room, id)), instance);
    InstanceChain_InsertByDepth(&room->activeInstances, instance);
    g_InstanceIdMap.Insert(id, instance);
    Collision_AddInstance(instance);
    room->createdIds[room->createdIdCount++] = id;
  }
}

// Collector root: the instances of the room in play, the placeholder
// instance room-level work runs as and the camera scripts' instance.
void MarkChain(CInstance* instance, uint8_t* marks, int32_t length) {
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;  // read before marking
    instance->Mark(marks, length);
    instance = next;
  }
}

// The camera hooks: where a camera's target is, and running a camera script.
bool CameraTargetPosition(int32_t target, float* x, float* y) {
  CInstance* found = nullptr;
  if (target >= 100000) {
    found = Instance_GetById(target);
    if (found != nullptr && (found->i_marked || found->i_deactivated)) found = nullptr;
  } else if (CObject* object = Object_Get(target)) {
    for (auto* node = object->instances.head; node != nullptr; node = node->next) {
      CInstance* p = node->value;
      if (p != nullptr && !p->i_marked && !p->i_deactivated) {
        found = p;
        break;
      }
    }
  }
  if (found == nullptr) return false;
  if (found->bboxDirty) found->Compute_BoundingBox(true);
  *x = std::floor(found->i_x);
  *y = std::floor(found->i_y);
  return true;
}

void RunCameraScript(int32_t script, int32_t cameraId) {
  KvObjectBase* self = nullptr;
  if (g_GcEnabled)
    self = g_GlobalObject;
  else if (g_CameraManager.scriptInstance != nullptr)
    self = g_CameraManager.scriptInstance;
  if (self == nullptr) return;
  const int32_t savedEventObject = g_EventObject;
  g_EventObject = cameraId;
  RValue result = RValue_MakeUndefined();
  Script_Perform(script, self, self, 0, &result, nullptr);
  RValue_Free(&result);
  g_EventObject = savedEventObject;
}

void MarkCurrentRoom(uint8_t* marks, int32_t length, void*) {
  if (g_CurrentRoom == nullptr) return;
  MarkChain(g_CurrentRoom->activeInstances.head, marks, length);
  MarkChain(g_CurrentRoom->deactivatedInstances.head, marks, length);
  if (g_DummyInstance != nullptr) g_DummyInstance->Mark(marks, length);
  if (g_CameraManager.scriptInstance != nullptr) g_CameraManager.scriptInstance->Mark(marks, length);
}

}  // namespace

void RoomInstances_InstallHooks() {
  RoomInstanceHooks hooks;
  hooks.deleteInstances = DeleteRoomInstances;
  hooks.instantiateStored = InstantiateStored;
  Room_SetInstanceHooks(hooks);
  CameraHooks cameraHooks;
  cameraHooks.targetPosition = CameraTargetPosition;
  cameraHooks.runScript = RunCameraScript;
  Camera_SetHooks(cameraHooks);
}

void RoomInstances_AddCollectorRoot() { VM_AddGcRoot(MarkCurrentRoom, nullptr); }

// ---- instance chains ----

void InstanceChain_Append(RoomInstanceChain* chain, CInstance* instance) {
  instance->roomListNext = nullptr;
  instance->roomListPrev = chain->tail;
  if (chain->tail != nullptr)
    chain->tail->roomListNext = instance;
  else
    chain->head = instance;
  chain->tail = instance;
  ++chain->count;
}

void InstanceChain_Unlink(RoomInstanceChain* chain, CInstance* instance) {
  if (instance->roomListPrev != nullptr)
    instance->roomListPrev->roomListNext = instance->roomListNext;
  else
    chain->head = instance->roomListNext;
  if (instance->roomListNext != nullptr)
    instance->roomListNext->roomListPrev = instance->roomListPrev;
  else
    chain->tail = instance->roomListPrev;
  instance->roomListNext = instance->roomListPrev = nullptr;
  --chain->count;
}

void InstanceChain_InsertByDepth(RoomInstanceChain* chain, CInstance* instance) {
  ++chain->count;
  instance->listDepth = instance->i_depth;
  CInstance* after = chain->tail;
  while (after != nullptr && after->listDepth > instance->i_depth) after = after->roomListPrev;
  instance->roomListPrev = after;
  if (after == nullptr) {
    instance->roomListNext = chain->head;
    if (chain->head != nullptr)
      chain->head->roomListPrev = instance;
    else
      chain->tail = instance;
    chain->head = instance;
    return;
  }
  instance->roomListNext = after->roomListNext;
  if (after->roomListNext != nullptr)
    after->roomListNext->roomListPrev = instance;
  else
    chain->tail = instance;
  after->roomListNext = instance;
}

// ---- the room's instances ----

CInstance* Room_CreateInstance(CRoom* room, float x, float y, int32_t objectIndex, const float* depth,
                               int32_t layerId) {
  auto* instance = new CInstance(x, y, ++g_LastInstanceId, objectIndex, true);
  if (depth != nullptr) instance->i_depth = *depth;
  instance->layerId = layerId;
  instance->CreatePhysicsBody(room);
  InstanceChain_InsertByDepth(&room->activeInstances, instance);
  g_InstanceIdMap.Insert(instance->i_id, instance);
  Layer_AddInstance(room, instance);
  Collision_AddInstance(instance);
  return instance;
}

void Room_CleanUpPersistent(CRoom* room) {
  for (CInstance* p = room->activeInstances.head; p != nullptr;) {
    CInstance* next = p->roomListNext;
    if (p->i_persistent) PerformInstanceEvent(p, p, EV_CLEANUP, 0);
    p = next;
  }
}

void Room_RemoveInstance(CRoom* room, CInstance* instance) {
  DeleteFromChain(room, instance->i_deactivated ? room->deactivatedInstances : room->activeInstances, instance);
}

void Room_RemoveDeadInstances(CRoom* room) {
  // Every mark counts in g_InstancesPendingDestroy: without one there is no
  // walk (it would read two cache lines of every instance for nothing).
  if (g_InstancesPendingDestroy == 0) return;
  // Many deaths at once: cheaper to rebuild the collision tree from the
  // survivors than to take each entry out.
  const bool rebuildTree = g_InstancesPendingDestroy > 250 && g_InstanceTree != nullptr;
  if (rebuildTree) Collision_DropTree();
  // The walk's own chain is the one to leave: an instance deactivated this
  // step is still in the active chain until the lists are updated.
  CInstance* instance = room->activeInstances.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    if (instance->i_marked) DeleteFromChain(room, room->activeInstances, instance);
    instance = next;
  }
  g_InstancesPendingDestroy = 0;
  if (rebuildTree) Collision_RebuildTree();
}

void Room_UpdateActiveLists(CRoom* room) {
  CInstance* instance = room->deactivatedInstances.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    if (!instance->i_deactivated) {
      InstanceChain_Unlink(&room->deactivatedInstances, instance);
      InstanceChain_InsertByDepth(&room->activeInstances, instance);
      // A mark made while it slept is pending again now that the removal
      // can reach it.
      if (instance->i_marked) ++g_InstancesPendingDestroy;
      if (instance->object != nullptr) instance->object->AddInstance(instance);
    }
    instance = next;
  }
  instance = room->activeInstances.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    if (instance->i_deactivated) {
      InstanceChain_Unlink(&room->activeInstances, instance);
      InstanceChain_Append(&room->deactivatedInstances, instance);
      if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    }
    instance = next;
  }
}

// ---- the camera scripts' instance ----

void Camera_CreateScriptInstance(CCameraManager* cameras) {
  if (cameras->scriptInstance == nullptr) cameras->scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
}

void Camera_DestroyScriptInstance(CCameraManager* cameras) {
  delete cameras->scriptInstance;
  cameras->scriptInstance = nullptr;
}
