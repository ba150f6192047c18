// The interpreter's services over the running game's instances: instances by
// id, the instances a target names, the instances of a with-block over an
// object, and object names.
#include "game/interpreter_services.h"

#include <initializer_list>

#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "script/script_instance.h"
#include "script/interpreter/vm_branch_with.h"
#include "world/room_services.h"

namespace {

bool IsActive(const CInstance* instance) { return !instance->i_deactivated && !instance->i_marked; }

// Whether a pending-change list holds an instance of the object that is
// not already in the object's own list.
bool PendingMatch(CInstance* instance, int32_t objectIndex, const CObject* object) {
  if (instance == nullptr || !IsActive(instance) || !instance->BelongsToObject(objectIndex)) return false;
  return object == nullptr || object->descendantInstances.FindNode(instance) == nullptr;
}

CScriptInstance* ById(int32_t id) { return Instance_GetById(id); }

int32_t ForEachTarget(int32_t target, InstanceVisitor visit, void* context) {
  int32_t visited = 0;
  if (target == INSTANCE_TARGET_ALL) {
    if (g_CurrentRoom == nullptr) return 0;
    CInstance* instance = g_CurrentRoom->activeInstances.head;
    while (instance != nullptr) {
      CInstance* next = instance->roomListNext;
      if (IsActive(instance)) {
        ++visited;
        if (!visit(instance, context)) break;
      }
      instance = next;
    }
    return visited;
  }
  if (target >= 0 && target < INSTANCE_ID_FIRST) {
    CObject* object = Object_Get(target);
    if (object != nullptr) {
      for (auto* node = object->descendantInstances.head; node != nullptr && node->value != nullptr;) {
        auto* next = node->next;
        if (IsActive(node->value)) {
          ++visited;
          if (!visit(node->value, context)) return visited;
        }
        node = next;
      }
    }
    for (List<CInstance>* pending : {&g_ObjectChangedInstances, &g_ActivationChanges}) {
      for (int32_t i = 0; i < pending->count; ++i) {
        CInstance* instance = pending->items[i];
        if (!PendingMatch(instance, target, object)) continue;
        ++visited;
        if (!visit(instance, context)) return visited;
      }
    }
    return visited;
  }
  if (target >= INSTANCE_ID_FIRST) {
    CInstance* instance = Instance_GetById(target);
    if (instance != nullptr && !instance->i_deactivated) {
      ++visited;
      visit(instance, context);
    }
  }
  return visited;
}

bool CollectForWith(int32_t objectIndex) {
  CObject* object = Object_Get(objectIndex);
  if (object == nullptr) return false;
  // The object's instances, its descendants' included, in list order.
  for (auto* node = object->descendantInstances.head; node && node->value; node = node->next) {
    if (IsActive(node->value)) VM_WithListAppend(node->value);
  }
  // Instances whose object or activation changed this step.
  for (List<CInstance>* pending : {&g_ObjectChangedInstances, &g_ActivationChanges}) {
    for (int32_t i = 0; i < pending->count; ++i) {
      CInstance* inst = pending->items[i];
      if (inst != nullptr && IsActive(inst) && inst->i_objindex == object->index) VM_WithListAdd(inst);
    }
  }
  return true;
}

int32_t WithBound(int32_t objectIndex) {
  CObject* object = Object_Get(objectIndex);
  if (object == nullptr) return -1;
  // A pending change may add an instance or move one to the end: the with-list
  // sorts that out.
  if (g_ObjectChangedInstances.count != 0 || g_ActivationChanges.count != 0) return -2;
  return object->descendantInstances.count;
}

int32_t GatherForWith(int32_t objectIndex, KvObjectBase** array, int32_t room, uint32_t stamp) {
  CObject* object = Object_Get(objectIndex);
  if (object == nullptr) return 0;
  int32_t n = 0;
  for (auto* node = object->descendantInstances.head; node && node->value && n < room; node = node->next) {
    CInstance* instance = node->value;
    // The next instance's flags are on their way while this one is taken.
    if (node->next != nullptr && node->next->value != nullptr) {
      __builtin_prefetch(&node->next->value->i_marked);
    }
    if (!IsActive(instance)) continue;
    if (instance->withStamp == stamp) return -1;
    instance->withStamp = stamp;
    array[n++] = instance;
  }
  return n;
}

}  // namespace

void Instance_InstallInterpreterServices() {
  InstanceServices services;
  services.byId = ById;
  services.forEachTarget = ForEachTarget;
  services.collectForWith = CollectForWith;
  services.withBound = WithBound;
  services.gatherForWith = GatherForWith;
  services.objectName = Object_GetName;
  Instance_SetServices(services);
}
