// What the game step and the collision code need of a sprite: its frame
// count, playback speed and collision shape (box, origin, size, precise flag).
// Sprite images are not loaded yet: the shapes live in a stand-in table that
// the sprite loader will fill; until then only Sprite_SetShape fills it, and
// every other index answers as a missing sprite.
#pragma once
#include <cstdint>

struct SpriteShape {
  int32_t frames = 0;
  int32_t width = 0, height = 0;
  int32_t originX = 0, originY = 0;
  // Collision box in sprite pixels, inclusive.
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  uint8_t precise = 0;
  int32_t kind = 0;  // 2: skeleton-animated
  int32_t playbackType = 0;
  float playbackSpeed = 0.0f;
};

// The number of frames of sprite index, 0 when there is no such sprite.
int32_t Sprite_GetFrameCount(int32_t index);
// The playback speed and its type (0 frames per second, 1 frames per game
// frame) of sprite index; false when there is no such sprite.
bool Sprite_GetPlayback(int32_t index, int32_t* speedType, float* speed);
// The shape of sprite index, or null when there is no such sprite.
const SpriteShape* Sprite_GetShape(int32_t index);
// Files the shape of sprite index (growing the table); a negative index is ignored.
void Sprite_SetShape(int32_t index, const SpriteShape& shape);
// Forgets every shape.
void Sprite_ClearShapes();

// The per-pixel tests of precise masks. The masks come with the sprite
// images; until then a precise test answers what the bounding boxes answered.
bool Sprite_PreciseCollision(int32_t spriteA, int32_t frameA, const int32_t boxA[4], int32_t xA, int32_t yA,
                             float xscaleA, float yscaleA, float angleA, int32_t spriteB, int32_t frameB,
                             const int32_t boxB[4], int32_t xB, int32_t yB, float xscaleB, float yscaleB,
                             float angleB);
