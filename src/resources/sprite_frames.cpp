// Null sprite table: no sprite chunk is read yet, so every sprite has no
// frames and no playback speed of its own.
#include "resources/sprite_frames.h"

#include <cstddef>
#include <vector>

namespace {
// The shapes filed so far and which slots hold one; Sprite_ClearShapes
// empties them (Resources_ResetRunState).
struct SpriteShapeTable {
  std::vector<SpriteShape> shapes;
  std::vector<uint8_t> present;
};
SpriteShapeTable s_ShapeTable;

std::vector<SpriteShape>& s_shapes = s_ShapeTable.shapes;
std::vector<uint8_t>& s_present = s_ShapeTable.present;
}  // namespace

const SpriteShape* Sprite_GetShape(int32_t index) {
  if (index < 0 || (size_t)index >= s_shapes.size() || !s_present[(size_t)index]) return nullptr;
  return &s_shapes[(size_t)index];
}

void Sprite_SetShape(int32_t index, const SpriteShape& shape) {
  if (index < 0) return;
  if ((size_t)index >= s_shapes.size()) {
    s_shapes.resize((size_t)index + 1);
    s_present.resize((size_t)index + 1, 0);
  }
  s_shapes[(size_t)index] = shape;
  s_present[(size_t)index] = 1;
}

void Sprite_ClearShapes() { s_ShapeTable = SpriteShapeTable{}; }

int32_t Sprite_GetFrameCount(int32_t index) {
  const SpriteShape* shape = Sprite_GetShape(index);
  return shape != nullptr ? shape->frames : 0;
}

bool Sprite_GetPlayback(int32_t index, int32_t* speedType, float* speed) {
  const SpriteShape* shape = Sprite_GetShape(index);
  if (shape == nullptr) return false;
  *speedType = shape->playbackType;
  *speed = shape->playbackSpeed;
  return true;
}

bool Sprite_PreciseCollision(int32_t, int32_t, const int32_t*, int32_t, int32_t, float, float, float, int32_t, int32_t,
                             const int32_t*, int32_t, int32_t, float, float, float) {
  return true;
}
