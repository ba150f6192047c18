#include "world/path_drawing.h"

#include <cmath>

#include "graphics/graphics_builtin_args.h"
#include "graphics/primitive_builtins.h"
#include "graphics/user_primitive.h"
#include "graphics/vertex_batch.h"
#include "script/error_report.h"
#include "world/path_points.h"

namespace {

using namespace graphics_args;

// Relative paths are drawn at (x, y); absolute ones where they lie.
GRAPHICS_BUILTIN(F_DrawPath) {
  const bool absolute = B(args, 3);
  if (!Path_Draw(Arg_Int32(args, 0), absolute ? 0.0f : F(args, 1), absolute ? 0.0f : F(args, 2), absolute))
    Error_ShowRuntime("Trying to drawn non-existing path.", false);
}

}  // namespace

bool Path_Draw(int32_t index, float x, float y, bool absolute) {
  PathPoint point;
  if (!Path_GetPosition(index, 0.0, &point)) return false;
  float dx = x, dy = y;
  if (!absolute) dx -= point.x, dy -= point.y;
  const int64_t steps = std::llround(Path_GetLength(index) * 0.25);
  if (steps <= 0) return true;
  GR_Draw_PrimitiveBegin(kPrimitiveLineStrip, -1);
  for (int64_t i = 0; i <= steps; i++) {
    Path_GetPosition(index, (double)i / (double)steps, &point);
    GR_Draw_Vertex(point.x + dx, point.y + dy);
  }
  GR_Draw_PrimitiveEnd();
  return true;
}

void Path_InstallDrawRoutine() { GR_PrimitiveRunRoutines().drawPath = F_DrawPath; }
