// The frame bracket, the device reset after a display change, the GPU state
// cache and the window and text settings that the frame tick and the game
// lifecycle use. No drawing back end exists yet: these keep no state, and
// the state cache has no device to send to.
#pragma once
#include <cstdint>

#include "graphics/gpu_state.h"

// Brackets a frame (End_Frame would present it when asked; nothing is drawn
// yet).
void Start_Frame();
void End_Frame(bool present);
// Applies the window size after a display change; resets the device.
void GR_Window_ApplySize();
bool GR_D3D_Reset();
// The window cursor: 0 the arrow, -1 none.
void GR_Window_SetCursor(int32_t cursor);
// Texture filtering on or off.
void GR_Texture_SetInterpolation(bool interpolate);
// Font -1, alignment, opaque black draw colour, alpha 255.
void GR_Text_Reset();

