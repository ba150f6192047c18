/*
 * Carries out script requests that join a layer to live instances. Each built-in stores a default
 * result, finds its layer in the target room and returns with that default when the argument count
 * is wrong or the layer is not found. Instances are reached by walking the layer's element list,
 * where elements of other types, and instance elements with nothing bound to them, are passed
 * over. Changes to depth or activation are then made on the CInstance itself.
 */
#include "game/layer_instance_builtins.h"

#include <iterator>

#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "world/layer_builtin_args.h"
#include "world/layer_builtins.h"
#include "world/room_services.h"

namespace {

using namespace layer_args;

// The target room need not be the running one, which is why layer_add_instance compares it with
// g_CurrentRoom.
CRoom* Target() { return Layer_GetTargetRoom(); }

// A matching layerId counts only while onLayer is set.
bool OnLayer(const CInstance* instance, int32_t layerId) { return instance->onLayer && instance->layerId == layerId; }

// The result is -1 on every path, success included; a missing layer or instance is reported
// through Error_Show instead.
LAYER_BUILTIN(F_LayerAddInstance) {
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  CRoom* room = Target();
  CLayer* layer = LayerArg(room, args, 0);
  const int32_t instanceId = KvGI32(args, 1);
  if (layer == nullptr) {
    Error_Show("layer_add_instance() - could not find specified layer in current room", false);
    return;
  }
  if (room == g_CurrentRoom) {
    CInstance* instance = Instance_GetById(instanceId);
    if (instance == nullptr) {
      Error_Show("layer_add_instance() - could not find specified instance", false);
      return;
    }
    // Already there: taking it off could empty and free a dynamic layer
    // before it is put back on it.
    if (OnLayer(instance, layer->id)) return;
    Layer_RemoveInstance(room, instance);
    Layer_AddInstanceToLayer(room, layer, instance);
    return;
  }
  // Another room: an unbound element, bound when that room starts.
  if (LayerInstanceElement** held = room->layers.instanceElements.Find(instanceId)) {
    // An element already standing for this instance is taken off first, so the room does not end
    // up with two for one id. Which call does it depends on whether the old element sits on the
    // destination layer or another one; an element with no layer is left as it is.
    LayerInstanceElement* old = *held;
    if (old->layer == layer)
      Layer_RemoveElement(room, layer, old, false);
    else if (old->layer != nullptr)
      Layer_RemoveInstanceElement(room, old->layer, instanceId);
  }
  LayerInstanceElement* element = g_InstanceElementPool.Take();
  element->instanceId = instanceId;
  // The new element gets the next id from the shared counter; the id of an element it replaces is
  // not carried over.
  element->id = g_NextElementId++;
  Layer_LinkElement(room, layer, element, false);
}

// Gives 1 when found and -1 otherwise, never 0.
LAYER_BUILTIN(F_LayerHasInstance) {
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  const int32_t which = KvGI32(args, 1);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
    return;
  }
  // Values above 99999 are instance ids and the rest object indexes: 100003 is looked up directly
  // and its layer compared, while 12 makes the loop below search the layer for an instance of
  // object 12.
  if (which > 99999) {
    CInstance* instance = Instance_GetById(which);
    if (instance == nullptr) {
      g_DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
      return;
    }
    if (OnLayer(instance, layer->id)) SetReal(result, 1);
    return;
  }
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    if (e->type != LayerElementType_Instance) continue;
    CScriptInstance* instance = static_cast<LayerInstanceElement*>(e)->instance;
    if (instance == nullptr) continue;
    // The index comparison settles an exact match without the call to BelongsToObject.
    if (instance->i_objindex == which || instance->Instance()->BelongsToObject(which)) {
      SetReal(result, 1);
      return;
    }
  }
}

LAYER_BUILTIN(F_LayerDepth) {
  SetReal(result, -1);
  if (!Count(argc, 2, "layer_depth() - wrong number of parameters")) return;
  CRoom* room = Target();
  CLayer* layer = LayerArg(room, args, 0);
  const int32_t depth = KvGI32(args, 1);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_depth() - can't find specified layer\n");
    return;
  }
  // An unchanged depth ends here, so no instance is queued for nothing.
  if (depth == layer->depth) return;
  Layer_SetDepth(room, layer, depth, false);
  // The instances drawn with the layer take its depth, each queued once for
  // re-sorting.
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    if (e->type != LayerElementType_Instance) continue;
    CScriptInstance* carried = static_cast<LayerInstanceElement*>(e)->instance;
    if (carried == nullptr) continue;
    CInstance* instance = carried->Instance();
    instance->i_depth = (float)depth;
    DepthChange_Add(instance);
  }
}

// Deactivation walks the layer's instances from the first element, each
// deactivated one going to the tail; activation walks from the last, each
// activated one going to the front. Either walk stops at the first instance
// it finds switched already.
void SwitchLayerInstances(RValue& result, int argc, RValue* args, bool deactivate) {
  SetReal(result, 0);
  if (!Count(argc, 1)) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  if (layer == nullptr) return;
  for (LayerElement* e = deactivate ? layer->elements.first : layer->elements.last; e != nullptr;) {
    // The neighbour is read before the switch, because switching moves the element to the other
    // end of the list and its links then no longer lead onward.
    LayerElement* following = deactivate ? e->next : e->prev;
    CScriptInstance* instance =
        e->type == LayerElementType_Instance ? static_cast<LayerInstanceElement*>(e)->instance : nullptr;
    if (instance != nullptr) {
      // This also ends a full pass. Deactivating A, B, C sends each to the tail in turn, so after
      // C the walk meets A again, finds it deactivated and returns.
      if ((instance->i_deactivated != 0) == deactivate) return;
      instance->Instance()->SetDeactivated(deactivate);
    }
    e = following;
  }
}

LAYER_BUILTIN(F_InstanceDeactivateLayer) { SwitchLayerInstances(result, argc, args, true); }
LAYER_BUILTIN(F_InstanceActivateLayer) { SwitchLayerInstances(result, argc, args, false); }

// Their places, names and counts are the family table's.
const BuiltinDef kLayerInstanceFunctions[] = {
    {"layer_add_instance", F_LayerAddInstance, 0, 0},
    {"layer_has_instance", F_LayerHasInstance, 0, 0},
    {"layer_depth", F_LayerDepth, 0, 0},
    {"instance_activate_layer", F_InstanceActivateLayer, 0, 0},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 0, 0},
};

}  // namespace

// std::size ties the count passed on to the table, so a row can be added without touching this
// call.
void Layer_RegisterFunctions() { Layer_RegisterFamily(kLayerInstanceFunctions, std::size(kLayerInstanceFunctions)); }
