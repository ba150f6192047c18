// The layer built-ins: creating, finding, querying and changing the layers of
// the target room (the room in play, or an entry of the room table chosen by
// layer_set_target_room), moving elements between layers, acting on the
// instances of a layer, and the forced draw depth; with them the element
// built-ins of backgrounds and sprites. Layer_RegisterFunctions registers
// the whole layer family in its fixed order: the layer built-ins, the
// tilemap built-ins, the background and sprite element built-ins, then the
// tile element built-ins.
//
// What a built-in has to do to a live instance is the game model's: it fills
// LayerBuiltinHooks (LayerBuiltins_InstallHooks, game/layer_builtin_hooks.h).
#pragma once
#include <cstdint>

class CRoom;
class CScriptInstance;
struct CLayer;

struct LayerBuiltinHooks {
  // The live instance of the id, or null.
  CScriptInstance* (*instanceById)(int32_t id) = nullptr;
  // Takes the instance off its layer in the room in play and puts it on the
  // given one.
  void (*moveToLayer)(CRoom* room, CLayer* layer, CScriptInstance* instance) = nullptr;
  // Whether the instance is on the layer of that id.
  bool (*onLayer)(CScriptInstance* instance, int32_t layerId) = nullptr;
  // Whether the instance's object is that object or descends from it.
  bool (*isObject)(CScriptInstance* instance, int32_t object) = nullptr;
  // Gives the instance the depth and queues it, once, for re-sorting.
  void (*setDepth)(CScriptInstance* instance, int32_t depth) = nullptr;
  // Deactivates or activates the instance (its element moves in its list).
  void (*setDeactivated)(CScriptInstance* instance, bool deactivated) = nullptr;
};
void LayerBuiltins_SetHooks(const LayerBuiltinHooks& hooks);
const LayerBuiltinHooks& LayerBuiltins_Hooks();

void Layer_RegisterFunctions();
