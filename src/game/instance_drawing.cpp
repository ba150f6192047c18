#include "game/instance_drawing.h"

#include <cmath>

#include "core/crt_compat.h"
#include "game/instance.h"
#include "resources/sprite.h"
#include "resources/sprite_draw_args.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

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

void InstanceDrawing_InstallHooks() {
  SpriteDrawArgs_SetImageIndexReader([](CInstance* self) { return self->i_imageindex; });
}
