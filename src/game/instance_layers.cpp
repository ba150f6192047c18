// Instances on layers: placing, removing, depth changes, activation changes,
// and the binding of stored instance elements at room start and end.
#include "game/instance_layers.h"

#include <vector>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/run_settings.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/instance_lists.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

LayerInstanceElement* ElementOf(CRoom* room, int32_t instanceId) {
  LayerInstanceElement** found = room->layers.instanceElements.Find(instanceId);
  return found != nullptr ? *found : nullptr;
}

void PlaceOn(CInstance* instance, CLayer* layer) {
  instance->layerId = layer->id;
  instance->onLayer = 1;
}

void SetInstanceLayer(CScriptInstance* instance, int32_t layerId) {
  CInstance* whole = instance->Instance();
  whole->layerId = layerId;
  whole->onLayer = 1;
}

// The instance element's target, destroyed as instance_destroy does.
void DestroyTarget(int32_t target) {
  CInstanceIterator it;
  it.Init(target, nullptr, nullptr, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next())
    if (!p->i_marked && !p->i_deactivated) Command_DestroyInstance(p);
}

}  // namespace

void InstanceLayers_InstallHooks() {
  LayerInstanceHooks hooks;
  hooks.bind = Layer_BindInstanceElement;
  hooks.unbind = Layer_UnbindInstanceElement;
  hooks.destroyTarget = DestroyTarget;
  hooks.setInstanceLayer = SetInstanceLayer;
  Layer_SetInstanceHooks(hooks);
}

void Layer_AddInstance(CRoom* room, CInstance* instance) {
  if (!g_PackageV2 || room == nullptr || instance == nullptr || instance->onLayer) return;
  if (instance->layerId != -1) {
    if (CLayer* named = Layer_Get(room, instance->layerId)) {
      Layer_AddInstanceToLayer(room, named, instance);
      return;
    }
  }
  // By depth: always a dynamic layer, never a named one of the same depth.
  const int32_t depth = Crt_DoubleToInt32(instance->i_depth);
  CLayer* layer = Layer_FindAtDepth(room, depth, true);
  if (layer == nullptr) layer = Layer_CreateDynamic(room, depth);
  Layer_AddInstanceToLayer(room, layer, instance);
}

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance) {
  if (room == nullptr || layer == nullptr || instance == nullptr || instance->onLayer) return;
  LayerInstanceElement* element = ElementOf(room, instance->i_id);
  if (element != nullptr && element->instance != nullptr) {
    // Bound to an instance record the id no longer leads to: the element is
    // taken over, so the instance never ends up on two elements.
    g_DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->i_id);
    element->instance = nullptr;
  }
  if (element == nullptr) {
    element = g_InstanceElementPool.Take();
    element->id = g_NextElementId++;
    element->instanceId = instance->i_id;
    element->instance = instance;
    PlaceOn(instance, layer);
    instance->i_depth = (float)layer->depth;
    element->initialised = 1;
    Layer_LinkElement(room, layer, element, instance->i_deactivated != 0);
    return;
  }
  // A reused element goes to the layer asked for when it waits on another.
  CLayer* old = element->layer;
  if (old != layer) {
    if (old != nullptr) old->elements.Unlink(element);
    layer->elements.PushFront(element);
    element->layer = layer;
    if (old != nullptr && old->dynamic && old->elements.count == 0) Layer_Destroy(room, old->id);
  }
  element->instance = instance;
  PlaceOn(instance, layer);
  instance->i_depth = (float)layer->depth;
  element->initialised = 1;
  if (instance->i_deactivated) Layer_RepositionElement(element);
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance) {
  if (instance == nullptr || !instance->onLayer) return;
  CLayer* layer = Layer_Get(room, instance->layerId);
  if (layer != nullptr) {
    Layer_RemoveInstanceFromLayer(room, layer, instance);
    return;
  }
  instance->onLayer = 0;
  instance->layerId = -1;
}

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance) {
  if (room == nullptr || layer == nullptr || instance == nullptr || !instance->onLayer) return;
  LayerInstanceElement* element = ElementOf(room, instance->i_id);
  if (element == nullptr || element->layer == nullptr) return;
  if (element->layer != layer) {
    Layer_ReportIntegrity(instance->i_id, layer->id);
    return;
  }
  instance->onLayer = 0;
  instance->layerId = -1;
  Layer_DropInstanceElement(room, layer, element);
}

void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance) {
  if (room == nullptr || instance == nullptr || !instance->onLayer) return;
  CLayer* layer = Layer_Get(room, instance->layerId);
  if (layer == nullptr) return;
  const int32_t depth = Crt_DoubleToInt32(instance->i_depth);
  if (depth == layer->depth) return;
  if (layer->dynamic && layer->elements.count == 1) {
    // Alone on a dynamic layer: the layer moves, merging into a dynamic
    // layer already at that depth.
    LayerElement* only = layer->elements.first;
    if (only->type == LayerElementType_Instance &&
        static_cast<LayerInstanceElement*>(only)->instance == static_cast<CScriptInstance*>(instance))
      Layer_SetDepth(room, layer, depth, true);
    return;
  }
  Layer_RemoveInstance(room, instance);
  instance->layerId = -1;
  Layer_AddInstance(room, instance);
}

void Layer_RepositionInstance(CRoom* room, CInstance* instance) {
  if (!g_PackageV2 || room == nullptr || instance == nullptr || !instance->onLayer) return;
  if (Layer_Get(room, instance->layerId) == nullptr) return;
  LayerInstanceElement* element = ElementOf(room, instance->i_id);
  if (element == nullptr || element->layer == nullptr || element->layer->id != instance->layerId) return;
  Layer_RepositionElement(element);
}

void Layer_BindInstanceElement(CRoom* room, CLayer* layer, LayerInstanceElement* element) {
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  CInstance* instance = Instance_GetById(element->instanceId);
  if (instance == nullptr) return;
  if (instance->layerId != -1 && instance->onLayer) {
    // The element it is bound to now leaves the room.
    for (CLayer* on = room->layers.list.first; on != nullptr; on = on->next) {
      if (on->id != instance->layerId) continue;
      for (LayerElement* e = on->elements.first; e != nullptr; e = e->next) {
        if (e == element || e->type != LayerElementType_Instance) continue;
        if (static_cast<LayerInstanceElement*>(e)->instance != static_cast<CScriptInstance*>(instance)) continue;
        Layer_DropInstanceElement(room, on, static_cast<LayerInstanceElement*>(e));
        room->layers.instanceElements.Insert(element->instanceId, element);
        break;
      }
      break;
    }
  }
  element->instance = instance;
  PlaceOn(instance, layer);
  element->initialised = 1;
}

void Layer_UnbindInstanceElement(LayerInstanceElement* element) {
  if (element == nullptr) return;
  // Only the live instance it is bound to: the pointer is compared, never
  // followed, until the id map has shown it is alive.
  CInstance* live = element->instanceId >= 0 ? Instance_GetById(element->instanceId) : nullptr;
  if (live != nullptr && static_cast<CScriptInstance*>(live) == element->instance) {
    live->onLayer = 0;
    live->layerId = -1;
  }
  element->instance = nullptr;
}

void Layer_InitRoomLayers(CRoom* room) {
  if (!g_PackageV2 || room == nullptr) return;
  // Binding may take another element out of the room: the instance elements
  // are gathered first and each is bound while it is still there.
  std::vector<std::pair<LayerInstanceElement*, int32_t>> unbound;
  for (CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next) {
    for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
      if (e->initialised) continue;
      if (e->type == LayerElementType_Instance)
        unbound.emplace_back(static_cast<LayerInstanceElement*>(e), e->id);
      else
        Layer_InitElement(room, layer, e);
    }
  }
  for (auto [element, id] : unbound) {
    LayerElement** still = room->layers.elementIds.Find(id);
    if (still != nullptr && *still == element) Layer_BindInstanceElement(room, element->layer, element);
  }
  // The instances no stored element carries go by their depth.
  std::vector<CInstance*> instances;
  for (CHashIterator<CInstance> it(&g_InstanceIdMap); !it.Done(); it.Next()) instances.push_back(it.Value());
  for (CInstance* instance : instances) Layer_AddInstance(room, instance);
  if (g_DummyInstance == nullptr) g_DummyInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
  for (CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next)
    Layer_MoveDeactivatedToTail(layer);
}

void Layer_ClearRuntimeState(CRoom* room) {
  if (room != nullptr) {
    for (CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next)
      for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) Layer_ResetElement(e);
  }
  delete g_DummyInstance;
  g_DummyInstance = nullptr;
}
