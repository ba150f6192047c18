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
  // The desktop area windows may take (the screen less panels and docks);
  // a width of 0 means the whole screen.
  int32_t workX = 0;
  int32_t workY = 0;
  int32_t workWidth = 0;
  int32_t workHeight = 0;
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

// Display-mode changes. On Linux a mode change makes the game window full
// screen in one of the modes its screen lists (the desktop itself keeps its
// mode when the window leaves full screen); values above 0 replace those of
// the first adapter's current mode, the others keep it. The mode must be in
// the adapter's list. Without a game window (-headless, no display) nothing
// changes and the answer is false. On success the first adapter's current
// mode is the new one.
bool Graphics_SetDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth);
bool Graphics_SetDisplaySize(int32_t width, int32_t height);
bool Graphics_SetDisplayFrequency(int32_t frequency);
bool Graphics_SetDisplayColourDepth(int32_t depth);
// Puts a listed mode on the game window: the device's window by default;
// tests put a fake here.
using DisplayModeApplier = bool (*)(const DisplayModeInfo& mode);
extern DisplayModeApplier g_ApplyDisplayMode;

// The system cursor's place on the desktop; 0 without a display.
int32_t Graphics_GetMouseX();
int32_t Graphics_GetMouseY();
// Moves the system cursor to a desktop place, only while the application is
// the active one (a game that warps the cursor must not steal it from other
// programs).
void Graphics_SetMousePosition(int32_t x, int32_t y);
// The platform's hook after the built-in textures are made: nothing here.
void Graphics_PostInit();
