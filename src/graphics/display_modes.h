// The adapters (screens) the device can show on, their display modes, and
// the display queries behind the display built-ins. A windowed run lists the
// screens the display server reports; a run without a window has one
// off-screen adapter of the back buffer's size.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display_list.h"

struct AdapterInfo {
  std::string description;
  // The screen's place on the desktop and its current mode.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 640;
  int32_t height = 480;
  int32_t bitsPerPixel = 8;
  int32_t refreshRate = 60;
  // Display servers report no interlaced modes; kept for the frame pacing.
  uint8_t interlaced = 0;
  // The 16- and 32-bit modes, in the order the server lists them. Screens of
  // one card are separate adapters here: no adapter groups.
  std::vector<DisplayModeInfo> modes;
};
extern std::vector<AdapterInfo> g_Adapters;

// Fills g_Adapters from the display server (withDisplay), else with the one
// off-screen adapter of width x height.
void Graphics_EnumerateAdapters(bool withDisplay, int32_t width, int32_t height);
// Unless -vanillaGFX: when the renderer's name holds "intel", switches on the
// manual clears and the texture workaround.
void Graphics_CheckIntelAdapter();

// The first adapter's size (the primary screen); 0 without adapters.
int32_t Graphics_GetScreenWidth();
int32_t Graphics_GetScreenHeight();
// Refresh rate and bits per pixel of the first adapter's mode; -1 without.
int32_t Graphics_GetDisplayFrequency();
int32_t Graphics_GetDisplayColourDepth();
// True when the first adapter lists a mode with the values above 0 (the
// others are left out of the comparison).
bool Graphics_TestDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth);
