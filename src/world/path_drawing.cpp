#include "world/path_drawing.h"

#include <cmath>

#include "graphics/graphics_builtin_args.h"
#include "graphics/primitive_builtins.h"
#include "graphics/user_primitive.h"
#include "graphics/vertex_batch.h"
#include "script/error_report.h"
#include "world/paths.h"

namespace {

using namespace graphics_args;

// Relative paths are drawn at (x, y); absolute ones where they lie.
GRAPHICS_BUILTIN(F_DrawPath) {
  const bool absolute = B(args, 3);
  const CPath* path = Path_Get(Arg_Int32(args, 0));
  if (path == nullptr) {
    Error_ShowRuntime("Trying to drawn non-existing path.", false);
    return;
  }
  path->Draw(absolute ? 0.0f : F(args, 1), absolute ? 0.0f : F(args, 2), absolute);
}

}  // namespace

// One vertex per fourth of the length (rounded): a path longer than about
// 4000 pixels gives more vertices than a user primitive holds, and the line
// ends where the primitive stops taking them.
void CPath::Draw(float x, float y, bool absolute) const {
  float dx = x, dy = y;
  if (!absolute) {
    const PathControlPoint start = GetPosition(0.0);
    dx -= start.x, dy -= start.y;
  }
  const int64_t steps = std::llround(GetLength() * 0.25);
  if (steps <= 0) return;
  GR_Draw_PrimitiveBegin(kPrimitiveLineStrip, -1);
  for (int64_t i = 0; i <= steps; i++) {
    const PathControlPoint p = GetPosition((double)i / (double)steps);
    GR_Draw_Vertex(p.x + dx, p.y + dy);
  }
  GR_Draw_PrimitiveEnd();
}

void Path_InstallDrawRoutine() { GR_PrimitiveRunRoutines().drawPath = F_DrawPath; }
