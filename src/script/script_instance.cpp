// The services through which the interpreter reaches the game's instances.
#include "script/script_instance.h"

namespace {
// Forwards the interpreter's instance lookups to a single table of function pointers. Each wrapper
// tests its own entry, so a partly filled table works and the wrappers may be called before
// Instance_SetServices.
InstanceServices s_services;
}  // namespace

// Replaces the whole table, so entries left null in the argument become empty again.
void Instance_SetServices(const InstanceServices& services) { s_services = services; }

const InstanceServices& Instance_Services() { return s_services; }

CScriptInstance* Instance_FindById(int32_t id) { return s_services.byId != nullptr ? s_services.byId(id) : nullptr; }

int32_t Instance_ForEachTarget(int32_t target, InstanceVisitor visit, void* context) {
  return s_services.forEachTarget != nullptr ? s_services.forEachTarget(target, visit, context) : 0;
}

const char* Instance_ObjectName(int32_t objectIndex) {
  return s_services.objectName != nullptr ? s_services.objectName(objectIndex) : "<undefined>";
}
