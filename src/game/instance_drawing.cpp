#include "game/instance_drawing.h"

#include <cmath>

#include "core/crt_compat.h"
#include "core/rvalue.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/run_state.h"
#include "resources/sprite.h"
#include "resources/sprite_draw_args.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "world/room_drawing.h"
#include "world/room_services.h"

CInstance* g_CurrentDrawInstance = nullptr;

void Draw_Self(CInstance* instance) {
  if (instance == nullptr) return;
  CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  if (sprite == nullptr) {
    Error_ShowRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  g_CurrentDrawInstance = instance;
  SpriteDraw(sprite, Crt_DoubleToInt32(std::floor((double)instance->i_imageindex)), instance->i_x, instance->i_y,
             instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle, instance->i_imageblend,
             instance->i_imagealpha);
  g_CurrentDrawInstance = nullptr;
}

namespace {

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { Draw_Self(self); }

const BuiltinDef kInstanceDrawingFunctions[] = {
    {"draw_self", F_DrawSelf, 0, 0},
};

}  // namespace

void InstanceDrawing_RegisterFunctions() { Builtins_Register(kInstanceDrawingFunctions); }

namespace {

CInstance* Of(CScriptInstance* instance) { return instance != nullptr ? instance->Instance() : nullptr; }

bool HasDrawEvent(CScriptInstance* instance, int32_t type, int32_t number) {
  CInstance* p = Of(instance);
  if (p == nullptr || !p->i_visible) return false;
  const CObject* object = Object_Get(p->i_objindex);
  return object != nullptr && (type == EV_DRAW ? object->HasDrawEvent(number) : object->HasEvent(type, number));
}

void PerformDrawEvent(CScriptInstance* instance, int32_t type, int32_t number) {
  CInstance* p = Of(instance);
  if (p != nullptr) PerformInstanceEvent(p, p, type, number);
}

void DrawInstance(CScriptInstance* instance) {
  if (CInstance* p = Of(instance)) Instance_Draw(p);
}

bool Visible(CScriptInstance* instance) {
  CInstance* p = Of(instance);
  return p != nullptr && p->i_visible;
}

float Depth(CScriptInstance* instance) {
  CInstance* p = Of(instance);
  return p != nullptr ? p->i_depth : 0.0f;
}

CScriptInstance* ActiveTail(CRoom* room) { return room->activeInstances.tail; }

CScriptInstance* ActivePrevious(CScriptInstance* instance) {
  CInstance* p = Of(instance);
  return p != nullptr ? p->roomListPrev : nullptr;
}

// Layer scripts run as the global object, or without the collector as the
// placeholder instance (none runs while it does not exist).
void RunLayerScript(int32_t script, int32_t layerId, int32_t type, int32_t number) {
  KvObjectBase* self = g_GcEnabled ? static_cast<KvObjectBase*>(g_GlobalObject) : g_DummyInstance;
  if (self == nullptr) return;
  const int32_t savedObject = g_EventObject, savedType = g_EventType, savedNumber = g_EventNumber;
  g_EventObject = layerId;
  g_EventType = type;
  g_EventNumber = number;
  RValue result = RValue_MakeUndefined();
  Script_Perform(script, self, self, 0, &result, nullptr);
  RValue_Free(&result);
  g_EventObject = savedObject;
  g_EventType = savedType;
  g_EventNumber = savedNumber;
}

bool Cursor(int32_t* sprite, int32_t* frame) {
  if (!Sprite_Exists(g_CursorSprite)) return false;
  *sprite = g_CursorSprite;
  *frame = g_RoomStepCount;
  return true;
}

}  // namespace

void Instance_Draw(CInstance* p) {
  if (!p->i_visible) return;
  // Where no object has a draw event, an instance without a sprite draws
  // nothing: its object need not be looked up.
  const bool anyDrawEvent = !Object_NoneHasEvent(EV_DRAW, 0);
  CSprite* const sprite = Sprite_Get(p->i_spriteindex);
  if (!anyDrawEvent && sprite == nullptr) return;
  const CObject* object = Object_Get(p->i_objindex);
  if (object == nullptr) return;
  CInstance* const saved = g_CurrentDrawInstance;
  g_CurrentDrawInstance = p;
  if (anyDrawEvent && object->HasDrawEvent(0)) {
    PerformInstanceEvent(p, p, EV_DRAW, 0);
  } else if (sprite != nullptr) {
    if (p->i_imagescalex == 1.0f && p->i_imagescaley == 1.0f && p->i_imageangle == 0.0f &&
        p->i_imageblend == 0xFFFFFF && p->i_imagealpha == 1.0f)
      SpriteDrawSimple(sprite, Crt_DoubleToInt32(std::floor((double)p->i_imageindex)), p->i_x, p->i_y);
    else
      SpriteDraw(sprite, Crt_DoubleToInt32(std::floor((double)p->i_imageindex)), p->i_x, p->i_y, p->i_imagescalex,
                 p->i_imagescaley, p->i_imageangle, p->i_imageblend, p->i_imagealpha);
  }
  g_CurrentDrawInstance = saved;
}

void InstanceDrawing_InstallHooks() {
  SpriteDrawArgs_SetImageIndexReader([](CInstance* self) { return self->i_imageindex; });
  RoomDrawHooks hooks = Room_DrawHooks();
  hooks.hasDrawEvent = HasDrawEvent;
  hooks.noneHasEvent = Object_NoneHasEvent;
  hooks.performEvent = PerformDrawEvent;
  hooks.drawInstance = DrawInstance;
  hooks.visible = Visible;
  hooks.depth = Depth;
  hooks.activeTail = ActiveTail;
  hooks.activePrevious = ActivePrevious;
  hooks.runLayerScript = RunLayerScript;
  hooks.setViewCurrent = [](int32_t view) { g_ViewCurrent = view; };
  hooks.cursor = Cursor;
  Room_SetDrawHooks(hooks);
}
