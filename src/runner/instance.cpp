/*
 * Builds and tears down instances and ties each one to its object record. The constructor goes
 * through SetObjectIndex to copy the record's defaults, then registers the instance in the global
 * object table; the destructor undoes both. Look-ups by id read g_InstanceIdMap, which nothing
 * here fills.
 */
#include "runner/instance.h"

#include "core/memory_manager.h"
#include "runner/object.h"
#include "runner/package_globals.h"

CHash<CInstance> g_InstanceIdMap(512);
List<CInstance> g_ObjectChangedInstances;
List<CInstance> g_ActivationChanges;
uint64_t g_EventPassStamp = 0;

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists)
    : KvObjectBase(g_InstanceVarCount, KIND_UNSET) {
  withNode.next = &withNode;
  withNode.prev = &withNode;
  withNode.owner = nullptr;
  creationStamp = g_EventPassStamp;
  SetObjectIndex(objectIndex, addToObjectLists);
  i_x = i_xstart = i_xprevious = x;
  i_y = i_ystart = i_yprevious = y;
  i_id = id;
  GlobalObjectTable_Register(this);
  objectKind = ObjKind_Instance;
}

CInstance::~CInstance() {
  // The record's lists are edited through this pointer, so the record must outlive the instances
  // bound to it.
  if (object != nullptr) {
    object->RemoveInstance(this);
    object = nullptr;
  }
  GlobalObjectTable_Unregister(this);
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToObjectLists) {
  i_objindex = objectIndex;
  // Leaves the old object first, since RemoveInstance needs the old record to find the lists that
  // hold the instance.
  if (object != nullptr) {
    object->RemoveInstance(this);
    object = nullptr;
  }
  // The look-up below still uses the argument: for -1, index 0 is stored but object stays null and
  // no defaults are copied.
  if (i_objindex == -1) i_objindex = 0;
  CObject* record = Object_Get(objectIndex);
  if (record == nullptr) return;
  object = record;
  if (addToObjectLists) record->AddInstance(this);
  i_maskindex = record->maskIndex;
  i_depth = (float)record->depth;
  i_solid = (record->flags & OBJECT_SOLID) != 0;
  i_visible = (record->flags & OBJECT_VISIBLE) != 0;
  i_persistent = (record->flags & OBJECT_PERSISTENT) != 0;
  i_spriteindex = record->spriteIndex;
  bboxDirty = 1;
}

bool CInstance::BelongsToObject(int32_t objectIndex) const {
  if (i_objindex == objectIndex) return true;
  // Without a bound record the stored index is looked up again, so the ancestors can still be
  // checked.
  const CObject* record = object != nullptr ? object : Object_Get(i_objindex);
  return record != nullptr && record->HasAncestor(objectIndex);
}

CInstance* Instance_GetById(int32_t id) {
  if (id < 0) return nullptr;
  return g_InstanceIdMap.Find(id);
}

// ---- physics instance variables ----
// No physics world exists yet, so no instance has a body: every read answers false.

bool GV_PhyPositionX(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhyPositionY(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhyLinearVelocityX(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhyLinearVelocityY(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhySpeedX(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhySpeedY(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhyComX(CInstance*, int32_t, RValue*) { return false; }
bool GV_PhyComY(CInstance*, int32_t, RValue*) { return false; }
