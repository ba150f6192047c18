/*
 * Gathers the names of all loaded assets into one flat script object, so that a script can turn a
 * name into an index. A table of function pointers gives every asset kind the same three
 * questions, and one double loop walks the kinds and their slots. The tables must be loaded before
 * the call, since it takes a snapshot that does not follow later changes.
 */
#include "game/resource_object.h"

#include "audio/sound_tables.h"
#include "graphics/graphics_services.h"
#include "resources/font_table.h"
#include "resources/resource_tables.h"
#include "game/object.h"
#include "game/timeline.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/script_names.h"
#include "script/scripts.h"
#include "world/room_services.h"

namespace {

// `count` is the upper bound of the slots to try, not the number of assets in use; `exists` weeds
// out the empty ones.
struct AssetKind {
  int32_t (*count)();
  bool (*exists)(int32_t);
  const char* (*name)(int32_t);
};

int32_t ObjectCount() { return g_ObjectCount; }
bool ScriptExists(int32_t index) { return Script_Exists(index); }
// Shaders are looked up as objects, so a missing one is turned into a null name, which the loop
// skips.
const char* ShaderName(int32_t index) {
  CShader* shader = Shader_Get(index);
  return shader ? shader->name : nullptr;
}
int32_t ScriptCount() { return Script_Count(); }

}  // namespace

void JS_BuildResourceObject() {
  if (g_GlobalObject == nullptr) return;
  // The fixed order of the kinds: a name met again later replaces the value.
  const AssetKind kinds[] = {
      {ObjectCount, Object_Exists, Object_GetName},
      {Sprite_Count, Sprite_Exists, Sprite_GetName},
      {Sound_Count, Sound_Exists, Sound_GetName},
      {Audio_Count, Audio_Exists, Audio_GetName},
      {Background_Count, Background_Exists, Background_GetName},
      {Path_Count, Path_Exists, Path_GetName},
      {Font_Count, Font_Exists, Font_GetName},
      {TimeLine_Count, TimeLine_Exists, TimeLine_GetName},
      {ScriptCount, ScriptExists, Script_GetName},
      {Room_Count, Room_Exists, Room_GetName},
      {Shader_Count, Shader_Exists, ShaderName},
  };
  RValue v;
  JS_NewObject(v, nullptr, nullptr, 0, nullptr);
  // A plain pointer to the object that v refers to; it is filled first and attached to the global
  // object last.
  KvObjectBase* resource = v.obj;
  for (const AssetKind& kind : kinds) {
    int32_t n = kind.count();
    for (int32_t i = 0; i < n; ++i) {
      // The stored number is the slot, not a running count: with slot 1 of three empty, the names
      // map to 0 and 2.
      if (!kind.exists(i)) continue;
      const char* name = kind.name(i);
      if (name == nullptr) continue;
      // Written, not defined: a read-only property of an earlier kind would
      // refuse the later kind's value.
      resource->AddReal(name, (double)i, FLAG_ENUMERABLE);
    }
  }
  g_GlobalObject->AddObject("resource", resource, FLAG_ENUMERABLE);
}
