/*
 * Lets the layer built-ins act on live instances through a table of plain functions: those handed
 * a CScriptInstance turn it into its CInstance with Whole, then query or change that instance's
 * layer, object, depth or activation.
 */
#include "game/layer_builtin_hooks.h"

#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "world/layer_builtins.h"

namespace {

CInstance* Whole(CScriptInstance* instance) { return instance->Instance(); }

CScriptInstance* InstanceById(int32_t id) { return Instance_GetById(id); }

// The removal comes first so that the instance is not held by its old layer and the new one at
// once.
void MoveToLayer(CRoom* room, CLayer* layer, CScriptInstance* instance) {
  Layer_RemoveInstance(room, Whole(instance));
  Layer_AddInstanceToLayer(room, layer, Whole(instance));
}

bool OnLayer(CScriptInstance* instance, int32_t layerId) {
  return Whole(instance)->onLayer && Whole(instance)->layerId == layerId;
}

bool IsObject(CScriptInstance* instance, int32_t object) { return Whole(instance)->BelongsToObject(object); }

// Writing the depth alone does not reorder anything; the queue entry marks the instance for
// re-sorting.
void SetDepth(CScriptInstance* instance, int32_t depth) {
  Whole(instance)->i_depth = (float)depth;
  DepthChange_Add(Whole(instance));
}

void SetDeactivated(CScriptInstance* instance, bool deactivated) { Whole(instance)->SetDeactivated(deactivated); }

}  // namespace

void LayerBuiltins_InstallHooks() {
  LayerBuiltinHooks hooks;
  hooks.instanceById = InstanceById;
  hooks.moveToLayer = MoveToLayer;
  hooks.onLayer = OnLayer;
  hooks.isObject = IsObject;
  hooks.setDepth = SetDepth;
  hooks.setDeactivated = SetDeactivated;
  LayerBuiltins_SetHooks(hooks);
}
