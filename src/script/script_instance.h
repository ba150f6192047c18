// The interpreter's view of a game instance and the services through which it
// reaches the running game's instances. The runner's CInstance extends
// CScriptInstance, so the interpreter reads these fields directly; the
// services are filled by the game model at start-up (the runner's wiring).
#pragma once
#include <cstdint>

#include "script/kv_object.h"

class CInstance;

class CScriptInstance : public KvObjectBase {
 public:
  uint8_t i_marked = 0;  // destroyed this step; removed at the end of the step
  uint8_t i_deactivated = 0;
  // The number of the last with-block gathering that took the instance (in
  // the line of the flags that the gathering reads): a second sight of it
  // in one gathering shows a list that names it twice, which the with-list
  // sorts out.
  uint32_t withStamp = 0;
  int32_t i_id = 0;
  int32_t i_objindex = 0;

  // Node of the with-list of the interpreter's with-blocks; cleared, it points
  // at itself and has no owner.
  struct WithNode {
    WithNode* next;
    WithNode* prev;
    void* owner;
  } withNode;

  // The whole instance this record is part of (set by CInstance's constructor).
  CInstance* Instance() const { return instance_; }

 protected:
  CScriptInstance(int32_t slotCount, uint32_t newSlotKind) : KvObjectBase(slotCount, newSlotKind) {
    withNode = {&withNode, &withNode, nullptr};
  }
  CInstance* instance_ = nullptr;
};

// The object as an instance, or null when it is another kind of object (or null).
inline CScriptInstance* AsScriptInstance(KvObjectBase* object) {
  return object != nullptr && object->objectKind == ObjKind_Instance ? static_cast<CScriptInstance*>(object) : nullptr;
}
// The same as the whole instance, for built-in routines and variables.
inline CInstance* AsInstance(KvObjectBase* object) {
  CScriptInstance* instance = AsScriptInstance(object);
  return instance != nullptr ? instance->Instance() : nullptr;
}

// Answers whether the iteration goes on.
using InstanceVisitor = bool (*)(CScriptInstance* instance, void* context);

// The running game's instances and objects as the interpreter reaches them.
// While a service is empty there is no instance and no object: no id finds
// one, no target names one and object names read "<undefined>".
struct InstanceServices {
  // The instance of an id, or null.
  CScriptInstance* (*byId)(int32_t id) = nullptr;
  // Calls visit, in order, on each active instance a target names (all, an
  // object with its descendants, an instance id) until it answers false;
  // answers how many were visited.
  int32_t (*forEachTarget)(int32_t target, InstanceVisitor visit, void* context) = nullptr;
  // Puts the instances a with-block over an object visits on the with-list
  // (VM_WithListAppend / VM_WithListAdd); false when no object has the index.
  bool (*collectForWith)(int32_t objectIndex) = nullptr;
  // The same set written straight into an array, where that is the whole
  // story: withBound answers how many entries the array needs at most, -1
  // when no object has the index, -2 when only collectForWith knows the set
  // (instances whose object or activation changed this step wait to join
  // the object's lists); gatherForWith then writes the instances, in the
  // order collectForWith lists them, into array (room entries), stamping
  // each with the stamp, and answers how many it wrote: -1 when it met an
  // instance that already bore the stamp (listed twice; collectForWith keeps
  // its last place).
  int32_t (*withBound)(int32_t objectIndex) = nullptr;
  int32_t (*gatherForWith)(int32_t objectIndex, KvObjectBase** array, int32_t room, uint32_t stamp) = nullptr;
  // The object's name: "<undefined>" for an absent index, null for an object
  // without a name.
  const char* (*objectName)(int32_t objectIndex) = nullptr;
};

void Instance_SetServices(const InstanceServices& services);
const InstanceServices& Instance_Services();

// The services, each answering "none" while it is empty.
CScriptInstance* Instance_FindById(int32_t id);
int32_t Instance_ForEachTarget(int32_t target, InstanceVisitor visit, void* context);
const char* Instance_ObjectName(int32_t objectIndex);
