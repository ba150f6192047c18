// The instances that show a sprite whose origin, box or masks a script
// changed: their boxes are computed again before their next collision test.
#pragma once
#include <cstdint>

// Every instance of the room in play, active or deactivated, whose sprite
// index is `sprite` is marked for its box to be computed again, and the
// collision index hears of it.
void Sprite_MarkInstancesChanged(int32_t sprite);
// Lets the sprite built-ins reach it.
void SpriteInstances_InstallHooks();
