// The layer built-ins and the registration of the whole layer family.
#include "world/layer_builtins.h"

#include <cstring>
#include <vector>

#include "world/layer_builtin_args.h"
#include "world/layer_element_builtins.h"
#include "world/room_services.h"
#include "world/tile_builtins.h"

namespace {

using namespace layer_args;

// Looked up anew on each call, since scripts can change the target at any time. It can be null, so
// code that walks the room's own list must test it first.
CRoom* Target() { return Layer_GetTargetRoom(); }

// Instances are destroyed only with the elements of the room in play: a room
// table entry's instance ids name instances of that room's next start, not
// the live instances that may carry the same ids now.
bool DestroysInstances(CRoom* room) { return room == g_CurrentRoom; }

// The place of a built-in that acts on live instances, whose routine the
// game model gives at registration.
constexpr BuiltinRoutine kGivenAbove = nullptr;

// What a place keeps when no routine was given for it: nothing happens.
LAYER_BUILTIN(F_NotGiven) {}

// Like most routines here, it sets the failure result first and replaces it only on success, so
// each early return leaves a defined value.
LAYER_BUILTIN(F_LayerGetId) {
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  // Takes a name only; the routines that use LayerArg accept an id as well.
  if (CLayer* layer = Layer_Find(Target(), KvGS(args, 0))) SetReal(result, layer->id);
}

LAYER_BUILTIN(F_LayerGetIdAtDepth) {
  // The failure result is an array holding just -1, so scripts can read the first entry whether or
  // not a layer matched.
  const int32_t none = -1;
  SetIdRow(result, &none, 1);
  if (!Count(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
  const int32_t depth = KvGI32(args, 0);
  CRoom* room = Target();
  if (room == nullptr) return;
  std::vector<int32_t> ids;
  // Several layers can share a depth, and all of them are given in list order, dynamic ones
  // included.
  for (CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next)
    if (layer->depth == depth) ids.push_back(layer->id);
  if (!ids.empty()) SetIdRow(result, ids.data(), (int32_t)ids.size());
}

LAYER_BUILTIN(F_LayerGetDepth) {
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
    return;
  }
  SetReal(result, layer->depth);
}

LAYER_BUILTIN(F_LayerCreate) {
  SetReal(result, -1);
  if (argc < 1) {
    Error_Show("layer_create() - must have at least 1 argument", false);
    return;
  }
  const int32_t depth = KvGI32(args, 0);
  // The registry records two arguments, but one is enough: without a name, null goes to
  // Layer_Create.
  const char* name = argc >= 2 ? KvGS(args, 1) : nullptr;
  CLayer* layer = Layer_Create(Target(), depth, name);
  if (layer == nullptr) {
    Error_Show("layer_create() - can't create layer", false);
    return;
  }
  SetReal(result, layer->id);
}

LAYER_BUILTIN(F_LayerDestroy) {
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  CRoom* room = Target();
  CLayer* layer = LayerArg(room, args, 0);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_destroy() - layer not found in current room\n");
    return;
  }
  // For a room that is not in play, the elements are taken off first without destroying instances,
  // so Layer_Destroy finds the layer empty. Otherwise their ids could hit live instances of the
  // current room. The loop takes the first element each time because removal changes the list.
  if (!DestroysInstances(room))
    while (layer->elements.first != nullptr) Layer_RemoveElement(room, layer, layer->elements.first, false);
  // The result stays -1 even when the layer was destroyed, so scripts can't tell success from it.
  Layer_Destroy(room, layer->id);
}

LAYER_BUILTIN(F_LayerDestroyInstances) {
  SetReal(result, -1);
  if (!Count(argc, 1, "layer_destroy_instances() - takes one argument")) return;
  CRoom* room = Target();
  CLayer* layer = LayerArg(room, args, 0);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
    return;
  }
  // Kept aside because the layer itself may be gone after a removal, and its id could then no
  // longer be read from it.
  const int32_t layerId = layer->id;
  const bool destroy = DestroysInstances(room);
  // The loop header has no step: the body picks the next element, since the current one may have
  // been removed.
  for (LayerElement* e = layer->elements.first; e != nullptr;) {
    if (e->type != LayerElementType_Instance) {
      e = e->next;
      continue;
    }
    LayerElement* before = e->prev;
    // The previous element's id is taken before the removal for the same reason: afterwards the
    // pointer may no longer be valid.
    const int32_t beforeId = before != nullptr ? before->id : -1;
    Layer_RemoveElement(room, layer, e, destroy);
    // Destroy events run game code: it may take the layer or the element
    // the walk goes on from.
    if (Layer_Get(room, layerId) != layer) return;
    // The previous element counts as a foothold only if its id still leads to the same pointer,
    // and its layer field is read only after that test has passed. With elements A (sprite), B and
    // C (instances), removing B goes on from A to C. If the event also took A away or moved it to
    // another layer, the walk starts again at the front, passing over other types.
    LayerElement** still = before != nullptr ? room->layers.elementIds.Find(beforeId) : nullptr;
    e = still != nullptr && *still == before && before->layer == layer ? before->next : layer->elements.first;
  }
}

LAYER_BUILTIN(F_LayerSetVisible) {
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  const bool visible = KvGB(args, 1);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
    return;
  }
  layer->visible = visible ? 1 : 0;
}

LAYER_BUILTIN(F_LayerGetVisible) {
  SetReal(result, 0);
  if (!Count(argc, 1)) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
    return;
  }
  SetReal(result, layer->visible ? 1 : 0);
}

LAYER_BUILTIN(F_LayerExists) {
  SetReal(result, 0);
  if (!Count(argc, 1)) return;
  SetReal(result, LayerArg(Target(), args, 0) != nullptr ? 1 : 0);
}

// The silent setters and getters of one layer field: a setter leaves -1, a
// getter the default, when the layer is not found.
template <typename Field, typename Read>
void SetField(RValue& result, int argc, RValue* args, Field field, Read read) {
  // A setter gives -1 on success too; only the layer's field shows that the call worked.
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  // The reader passed in fixes the type: KvGF for positions and speeds, KvGI32 for scripts and
  // shaders.
  const auto value = read(args, 1);
  if (layer != nullptr) layer->*field = value;
}

template <typename Field>
void GetField(RValue& result, int argc, RValue* args, Field field, double fallback) {
  SetReal(result, fallback);
  if (!Count(argc, 1)) return;
  if (CLayer* layer = LayerArg(Target(), args, 0)) SetReal(result, layer->*field);
}

LAYER_BUILTIN(F_LayerX) { SetField(result, argc, args, &CLayer::x, KvGF); }
LAYER_BUILTIN(F_LayerY) { SetField(result, argc, args, &CLayer::y, KvGF); }
LAYER_BUILTIN(F_LayerGetX) { GetField(result, argc, args, &CLayer::x, 0); }
LAYER_BUILTIN(F_LayerGetY) { GetField(result, argc, args, &CLayer::y, 0); }
// For version 2 packages, CRoom::UpdateLayers adds these speeds to the layer's x and y on every
// step.
LAYER_BUILTIN(F_LayerHspeed) { SetField(result, argc, args, &CLayer::hspeed, KvGF); }
LAYER_BUILTIN(F_LayerVspeed) { SetField(result, argc, args, &CLayer::vspeed, KvGF); }
LAYER_BUILTIN(F_LayerGetHspeed) { GetField(result, argc, args, &CLayer::hspeed, 0); }
LAYER_BUILTIN(F_LayerGetVspeed) { GetField(result, argc, args, &CLayer::vspeed, 0); }
LAYER_BUILTIN(F_LayerScriptBegin) { SetField(result, argc, args, &CLayer::beginScript, KvGI32); }
LAYER_BUILTIN(F_LayerScriptEnd) { SetField(result, argc, args, &CLayer::endScript, KvGI32); }
LAYER_BUILTIN(F_LayerShader) { SetField(result, argc, args, &CLayer::shader, KvGI32); }
LAYER_BUILTIN(F_LayerGetScriptBegin) { GetField(result, argc, args, &CLayer::beginScript, -1); }
LAYER_BUILTIN(F_LayerGetScriptEnd) { GetField(result, argc, args, &CLayer::endScript, -1); }
LAYER_BUILTIN(F_LayerGetShader) { GetField(result, argc, args, &CLayer::shader, -1); }

// The target room is stored as given, checked only when it is used: an
// index that names no room leaves the built-ins on the room in play.
LAYER_BUILTIN(F_LayerSetTargetRoom) {
  // Leaves the result as it was, as does layer_reset_target_room.
  if (argc >= 1) g_LayerTargetRoom = KvGI32(args, 0);
}

// Gives the stored number, not the room in use: after a reset it is -1, and an index that names no
// room comes back unchanged.
LAYER_BUILTIN(F_LayerGetTargetRoom) { SetReal(result, g_LayerTargetRoom); }

LAYER_BUILTIN(F_LayerResetTargetRoom) { g_LayerTargetRoom = -1; }

LAYER_BUILTIN(F_LayerGetAll) {
  SetReal(result, -1);
  if (!Count(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
  CRoom* room = Target();
  // Without a room the result stays the number -1; a room without listed layers gives an empty
  // array instead.
  if (room == nullptr) return;
  std::vector<int32_t> ids;
  // Leaves out dynamic layers, although layer_get_id_at_depth does give them.
  for (CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next)
    if (!layer->dynamic) ids.push_back(layer->id);
  SetIdRow(result, ids.data(), (int32_t)ids.size());
}

LAYER_BUILTIN(F_LayerGetAllElements) {
  SetReal(result, -1);
  if (!Count(argc, 1, "layer_get_all_elements() - takes one argument")) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
    return;
  }
  std::vector<int32_t> ids;
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) ids.push_back(e->id);
  SetIdRow(result, ids.data(), (int32_t)ids.size());
}

LAYER_BUILTIN(F_LayerGetName) {
  SetReal(result, -1);
  if (!Count(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
  CLayer* layer = LayerArg(Target(), args, 0);
  if (layer == nullptr) return;
  // The result already holds -1, which is released before the string takes its place. A layer
  // without a name gives an empty string.
  RValue_Release(&result);
  RValue_SetString(&result, layer->name != nullptr ? layer->name : "");
}

// The element of the argument in the target room, with the messages of the
// element queries ("<name>() - room is invalid" and "... can't find
// specified element").
LayerElement* QueriedElement(const char* name, RValue* args) {
  // Prints the reason itself, so callers only need to return on null. ElementArg, by contrast,
  // fails silently and can also filter by type.
  CRoom* room = Target();
  if (room == nullptr) {
    g_DebugConsole->Output("%s() - room is invalid\n", name);
    return nullptr;
  }
  LayerElement* element = Layer_GetElement(room, KvGI32(args, 0));
  if (element == nullptr) g_DebugConsole->Output("%s() - can't find specified element\n", name);
  return element;
}

LAYER_BUILTIN(F_LayerGetElementLayer) {
  SetReal(result, -1);
  if (!Count(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
  LayerElement* element = QueriedElement("layer_get_element_layer", args);
  if (element == nullptr) return;
  if (element->layer == nullptr) {
    g_DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
    return;
  }
  // This is the layer's id, which goes straight into the other layer built-ins as their layer
  // argument.
  SetReal(result, element->layer->id);
}

LAYER_BUILTIN(F_LayerGetElementType) {
  SetReal(result, -1);
  if (!Count(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
  if (LayerElement* element = QueriedElement("layer_get_element_type", args)) SetReal(result, element->type);
}

LAYER_BUILTIN(F_LayerElementMove) {
  SetReal(result, -1);
  if (!Count(argc, 2, "layer_element_move() - takes two parameters")) return;
  LayerElement* element = QueriedElement("layer_element_move", args);
  if (element == nullptr) return;
  CRoom* room = Target();
  // Only an id works here, not a name. The layer is looked up in the same target room as the
  // element, so an element can't be moved to another room's layer.
  CLayer* layer = Layer_Get(room, KvGI32(args, 1));
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_element_move() - can't find target layer\n");
    return;
  }
  Layer_MoveElement(room, element, layer);
}

LAYER_BUILTIN(F_LayerInstanceGetInstance) {
  // -4: no instance.
  SetReal(result, -4);
  if (!Count(argc, 1)) return;
  // An id that belongs to an element of another type also leaves -4, without a message.
  if (auto* element = ElementArg<LayerInstanceElement>(args, 0, LayerElementType_Instance))
    SetReal(result, element->instanceId);
}

LAYER_BUILTIN(F_LayerForceDrawDepth) {
  if (!Count(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
  const bool force = KvGB(args, 0);
  const int32_t depth = KvGI32(args, 1);
  // The depth is stored even when forcing is switched off, so layer_get_forced_depth can give a
  // depth that is not in effect; scripts must ask layer_is_draw_depth_forced as well.
  g_LayerState.forceDrawDepth = force ? 1 : 0;
  g_LayerState.forcedDrawDepth = depth;
}

LAYER_BUILTIN(F_LayerIsDrawDepthForced) { SetReal(result, g_LayerState.forceDrawDepth ? 1 : 0); }

LAYER_BUILTIN(F_LayerGetForcedDepth) { SetReal(result, g_LayerState.forcedDrawDepth); }

// Every routine checks its own count with its own message; the registry
// records the count the family gives.
constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return SelfChecked(name, routine, count, BUILTIN_FLAG_1);
}

// The rows are registered from top to bottom and ids follow that order, so a row added or moved
// here shifts the ids of those after it.
const BuiltinDef kLayerFunctions[] = {
    Entry("layer_get_id", F_LayerGetId, 1),
    Entry("layer_get_id_at_depth", F_LayerGetIdAtDepth, 1),
    Entry("layer_get_depth", F_LayerGetDepth, 1),
    Entry("layer_create", F_LayerCreate, 2),
    Entry("layer_destroy", F_LayerDestroy, 1),
    Entry("layer_destroy_instances", F_LayerDestroyInstances, 1),
    Entry("layer_add_instance", kGivenAbove, 2),
    Entry("layer_has_instance", kGivenAbove, 2),
    Entry("layer_set_visible", F_LayerSetVisible, 2),
    Entry("layer_get_visible", F_LayerGetVisible, 1),
    Entry("layer_exists", F_LayerExists, 1),
    Entry("layer_x", F_LayerX, 2),
    Entry("layer_y", F_LayerY, 2),
    Entry("layer_get_x", F_LayerGetX, 1),
    Entry("layer_get_y", F_LayerGetY, 1),
    Entry("layer_hspeed", F_LayerHspeed, 2),
    Entry("layer_vspeed", F_LayerVspeed, 2),
    Entry("layer_get_hspeed", F_LayerGetHspeed, 1),
    Entry("layer_get_vspeed", F_LayerGetVspeed, 1),
    Entry("layer_script_begin", F_LayerScriptBegin, 2),
    Entry("layer_script_end", F_LayerScriptEnd, 2),
    Entry("layer_shader", F_LayerShader, 2),
    Entry("layer_get_script_begin", F_LayerGetScriptBegin, 1),
    Entry("layer_get_script_end", F_LayerGetScriptEnd, 1),
    Entry("layer_get_shader", F_LayerGetShader, 1),
    Entry("layer_set_target_room", F_LayerSetTargetRoom, 1),
    Entry("layer_get_target_room", F_LayerGetTargetRoom, 0),
    Entry("layer_reset_target_room", F_LayerResetTargetRoom, 0),
    Entry("layer_get_all", F_LayerGetAll, 0),
    Entry("layer_get_all_elements", F_LayerGetAllElements, 1),
    Entry("layer_get_name", F_LayerGetName, 1),
    Entry("layer_depth", kGivenAbove, 2),
    Entry("layer_get_element_layer", F_LayerGetElementLayer, 1),
    Entry("layer_get_element_type", F_LayerGetElementType, 1),
    Entry("layer_element_move", F_LayerElementMove, 2),
    Entry("layer_instance_get_instance", F_LayerInstanceGetInstance, 1),
    Entry("layer_force_draw_depth", F_LayerForceDrawDepth, 2),
    Entry("layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0),
    Entry("layer_get_forced_depth", F_LayerGetForcedDepth, 0),
    Entry("instance_activate_layer", kGivenAbove, 1),
    Entry("instance_deactivate_layer", kGivenAbove, 1),
};

}  // namespace

// The family's order: layers, tilemaps, background and sprite elements,
// tile elements.
void Layer_RegisterFamily(const BuiltinDef* given, size_t givenCount) {
  // Each row is copied because the table is constant. Only rows marked kGivenAbove look for a
  // routine by name among the given ones; the last match wins, and given names without such a row
  // are ignored.
  for (const BuiltinDef& entry : kLayerFunctions) {
    BuiltinDef def = entry;
    if (def.routine == kGivenAbove) {
      // Set before the search, so a place that finds no match still gets a routine that can be
      // called.
      def.routine = F_NotGiven;
      for (size_t i = 0; i < givenCount; i++)
        if (std::strcmp(given[i].name, def.name) == 0) def.routine = given[i].routine;
    }
    // Registered one at a time, so that the given routines keep their places between the others.
    Builtins_Register(&def, 1);
  }
  Tilemap_RegisterFunctions();
  LayerElement_RegisterFunctions();
  TileElement_RegisterFunctions();
}
