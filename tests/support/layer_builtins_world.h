// A running room with layers for the layer built-ins' tests, called by name:
// two objects (obj_b a child of obj_a, whose draw event records the drawing
// depth), instance, asset and background layers, and a second room; with
// helpers that list a layer's elements and instances.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/layer_instance_builtins.h"
#include "graphics/display_size.h"
#include "step_world.h"
#include "string_console.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace layerworld {

// Records the depth drawing is at.
inline void T_Depth(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeReal(0);
  steptest::Lines().push_back("depth " + std::to_string((int)g_DrawDepth));
}
inline const BuiltinDef kDepthBuiltin[] = {{"t_depth", T_Depth, 0, 0}};

inline std::string Text(const char* name, const std::vector<builtincall::Arg>& args) {
  RValue result = builtincall::Call(name, args);
  std::string text = result.Kind() == KIND_STRING ? RValue_GetStringPointer(&result) : "<not a string>";
  RValue_Free(&result);
  return text;
}

// The element ids of a layer from first to last.
inline std::vector<int32_t> Elements(CLayer* layer) {
  std::vector<int32_t> ids;
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) ids.push_back(e->id);
  return ids;
}

inline std::vector<int32_t> InstanceIds(CLayer* layer) {
  std::vector<int32_t> ids;
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
    if (e->type == LayerElementType_Instance) ids.push_back(static_cast<LayerInstanceElement*>(e)->instanceId);
  return ids;
}

inline tools::RoomLayerDef LayerDef(const char* name, int32_t id, int32_t type, int32_t depth) {
  tools::RoomLayerDef layer;
  layer.name = name;
  layer.id = id;
  layer.type = type;
  layer.depth = depth;
  return layer;
}

class LayerBuiltinsWorld : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    settings_.PackageV2().DebugConsole(&console_);
    harness::RegisterFunctions(kDepthBuiltin);
    int32_t id;
    if (!Function_Find("layer_get_id", &id)) Layer_RegisterFunctions();
  }

  // Room 0 "rm_main": obj_a instances 100001 and 100002 and an obj_b (child
  // of obj_a) 100003 on "Instances" (id 7, depth 100); "Twin" (11, depth
  // 100, assets); a background layer "Backdrop" (8, depth 200, sprite 3,
  // blend 0x0000FF at alpha 128); "Assets" (9, depth 50) with the sprite
  // element "spr_elem" (sprite 2 at 5, 6). Room 1 "rm_other": "Far" (20).
  void Rooms() {
    const std::vector<Ev> events = {{1, 0, steptest::RecId("destroy")},
                                    {12, 0, steptest::RecId("cleanup")},
                                    {8, 0, "call.i t_depth, 0\npopz.v\n"}};
    Object("obj_a", events);
    tools::ObjectDef child;
    child.name = "obj_b";
    child.parent = 0;
    builder.add_object(child);

    tools::RoomDef main;
    main.name = "rm_main";
    main.record_version = 2;
    for (auto [id, object] : {std::pair{100001, "obj_a"}, {100002, "obj_a"}, {100003, "obj_b"}}) {
      tools::RoomInstanceDef inst;
      inst.object = object;
      inst.id = id;
      main.instances.push_back(inst);
    }
    tools::RoomLayerDef instances = LayerDef("Instances", 7, 2, 100);
    instances.instance_ids = {100001, 100002, 100003};
    tools::RoomLayerDef backdrop = LayerDef("Backdrop", 8, 1, 200);
    backdrop.sprite = 3;
    backdrop.colour = 0x800000FFu;
    tools::RoomLayerDef assets = LayerDef("Assets", 9, 3, 50);
    tools::RoomLayerSpriteDef sprite;
    sprite.name = "spr_elem";
    sprite.sprite = 2;
    sprite.x = 5;
    sprite.y = 6;
    assets.sprites = {sprite};
    main.layers = {instances, LayerDef("Twin", 11, 3, 100), backdrop, assets};
    builder.add_room(main);

    tools::RoomDef other;
    other.name = "rm_other";
    other.record_version = 2;
    other.layers = {LayerDef("Far", 20, 3, 0)};
    builder.add_room(other);
    builder.general().room_order = {0, 1};
    Load();
    Start();
    TakeLines();
    TakeConsole();
  }

  CLayer* Live(int32_t id) { return Layer_Get(g_CurrentRoom, id); }
  std::string TakeConsole() {
    std::string text = console_.text;
    console_.text.clear();
    return text;
  }

  testsupport::StringConsole console_;
};

}  // namespace layerworld
