// The frame bracket, the device reset after a display change, the GPU state
// cache and the window setting that the frame tick and the game
// lifecycle use. Without a device (no OpenGL on the machine) the bracket
// returns false and draws nothing.
#pragma once
#include <cstdint>

#include "graphics/window_control.h"
#include "graphics/gpu_state.h"

// Brackets a frame; End_Frame paces it and presents it when asked. False
// without a device.
bool Start_Frame();
bool End_Frame(bool present);
// Microseconds the last frame end spent in its wait and its presentation,
// for the debug overlay.
extern int64_t g_FrameEndWaitTime;
extern int64_t g_FrameEndPresentTime;
// Applies the window size after a display change; resets the device.
void GR_Window_ApplySize();
bool GR_Device_Reset();
