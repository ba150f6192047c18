// The sprite and frame arguments the sprite built-ins share: a sprite index
// that must name a sprite, and a frame where a negative value means the
// calling instance's current frame. The instance's image index is the game
// model's; it fills the query at start-up (the runner's wiring).
#pragma once
#include <cstdint>

class CInstance;
struct RValue;

// The image_index of an instance; null self never reaches it.
using InstanceImageIndexQuery = double (*)(CInstance* self);
void SpriteArgs_SetImageIndexQuery(InstanceImageIndexQuery query);
InstanceImageIndexQuery SpriteArgs_ImageIndexQuery();

// The frame a frame argument names: the value itself, or for a negative
// value the calling instance's image_index rounded down (0 without an
// instance or while the query is empty).
int32_t SpriteArgs_Frame(CInstance* self, int32_t frame);

// Argument 0 as a sprite index and argument 1 as a frame (SpriteArgs_Frame).
// False, with the non-fatal report "Trying to draw non-existing sprite.",
// when no sprite has the index.
bool Function_GetSpriteAndFrame(CInstance* self, RValue* args, int32_t* sprite, int32_t* frame);
