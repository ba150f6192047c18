// The sprite_* built-ins that read, change, make and save sprites: the first
// four runs of the resource group, with font_set_cache_size inside the first.
#pragma once
#include <cstdint>

// Registers the four runs. An older general chunk gives the older argument
// counts and names; the playback-speed names exist only in packages of the
// newer format.
void SpriteBuiltins_Register(bool oldGeneralChunk, bool packageV2);

// The built-ins that change a sprite's origin, box or masks tell the game
// through this, which marks the instances showing the sprite so that their
// boxes are computed again; the game installs it.
using SpriteChangedHook = void (*)(int32_t sprite);
void SpriteBuiltins_SetChangedHook(SpriteChangedHook hook);
SpriteChangedHook SpriteBuiltins_ChangedHook();
