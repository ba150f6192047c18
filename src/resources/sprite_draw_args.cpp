#include "resources/sprite_draw_args.h"

#include <cmath>

#include "core/crt_compat.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

InstanceImageIndexQuery s_ImageIndex = nullptr;

}  // namespace

void SpriteArgs_SetImageIndexQuery(InstanceImageIndexQuery query) { s_ImageIndex = query; }
InstanceImageIndexQuery SpriteArgs_ImageIndexQuery() { return s_ImageIndex; }

int32_t SpriteArgs_Frame(CInstance* self, int32_t frame) {
  if (frame >= 0) return frame;
  if (self == nullptr || s_ImageIndex == nullptr) return 0;
  return Crt_DoubleToInt32(std::floor(s_ImageIndex(self)));
}

bool Function_GetSpriteAndFrame(CInstance* self, RValue* args, int32_t* sprite, int32_t* frame) {
  *frame = SpriteArgs_Frame(self, Arg_Int32(args, 1));
  *sprite = Arg_Int32(args, 0);
  if (Sprite_Exists(*sprite)) return true;
  Error_ShowRuntime("Trying to draw non-existing sprite.", false);
  return false;
}
