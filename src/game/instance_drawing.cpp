/*
 * Draws instances, either through their object's draw event or directly as their sprite. Layer
 * drawing reaches Instance_Draw and the instance depth through the hooks that
 * InstanceDrawing_InstallHooks fills, while scripts reach Draw_Self through the draw_self
 * built-in. Both routes set g_CurrentDrawInstance before drawing, so code running below them can
 * tell which instance is being drawn. The hooks and the built-in each have to be registered before
 * they can be used.
 */
#include "game/instance_drawing.h"

#include <cmath>

#include "core/crt_compat.h"
#include "core/rvalue.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_frame.h"
#include "resources/sprite.h"
#include "resources/sprite_draw_args.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/room_drawing.h"

CInstance* g_CurrentDrawInstance = nullptr;

void Draw_Self(CInstance* instance) {
  if (instance == nullptr) return;
  CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  if (sprite == nullptr) {
    Error_ShowRuntime("Trying to draw non-existing sprite.", false);
    return;
  }
  g_CurrentDrawInstance = instance;
  // Floor, not truncation: an image_index of 2.9 draws frame 2 and -0.5 gives -1.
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

void DrawInstance(CScriptInstance* instance) {
  if (CInstance* p = instance->Instance()) Instance_Draw(p);
}

// A script instance with no CInstance behind it counts as depth 0, and DrawInstance skips it.
float Depth(CScriptInstance* instance) {
  CInstance* p = instance->Instance();
  return p != nullptr ? p->i_depth : 0.0f;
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
  // Saved and put back at the end, so an instance drawn from within another's draw event does not
  // leave the outer one without its entry.
  CInstance* const saved = g_CurrentDrawInstance;
  g_CurrentDrawInstance = p;
  // A draw event replaces the default drawing: the sprite then appears only if the event draws it.
  if (anyDrawEvent && object->HasDrawEvent(0)) {
    PerformInstanceEvent(p, p, EV_DRAW, 0);
  } else if (sprite != nullptr) {
    // Exact comparisons are enough: only untouched defaults (scale 1, angle 0, white blend, full
    // alpha) may take the simple call, which receives none of these values. Any difference goes
    // through the full call.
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
  RoomDrawHooks hooks;
  hooks.drawInstance = DrawInstance;
  hooks.depth = Depth;
  hooks.runLayerScript = RoomFrame_RunLayerScript;
  Room_SetDrawHooks(hooks);
}
