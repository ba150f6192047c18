/*
 * Keeps a list of adapters with their display modes and answers size, refresh rate and colour
 * depth queries from its first entry. Enumeration has to run before the getters and mode calls
 * give useful answers, since an empty list makes them return 0, -1 or false. A mode change is
 * checked against that entry's modes, handed to a replaceable applier, and then written back so
 * later queries see it. Cursor calls bypass the list and go straight to the platform layer.
 */
#include "graphics/display_modes.h"

#include <cctype>
#include <string>

#include "core/console.h"
#include "graphics/device.h"
#include "graphics/gl/graphics_device.h"
#include "platform/event_pump.h"
#include "platform/gl_window.h"

std::vector<AdapterInfo> g_Adapters;

namespace {

bool ApplyToGameWindow(const DisplayModeInfo& mode) {
  GlWindow* window = Graphics_Window();
  return window != nullptr && window->SetDisplayMode(mode);
}

}  // namespace

// Not in the unnamed namespace, so code elsewhere can swap in another applier. The default one
// returns false when there is no window.
DisplayModeApplier g_ApplyDisplayMode = ApplyToGameWindow;

void Graphics_EnumerateAdapters(bool withDisplay, int32_t width, int32_t height) {
  g_Adapters.clear();
  if (withDisplay) {
    for (const DisplayInfo& display : DisplayList_Enumerate()) {
      AdapterInfo adapter;
      adapter.description = display.name;
      adapter.x = display.x;
      adapter.y = display.y;
      adapter.width = display.desktop.width;
      adapter.height = display.desktop.height;
      adapter.bitsPerPixel = display.desktop.bitsPerPixel;
      adapter.refreshRate = display.desktop.refreshRate;
      adapter.workX = display.workX;
      adapter.workY = display.workY;
      adapter.workWidth = display.workWidth;
      adapter.workHeight = display.workHeight;
      adapter.modes = display.modes;
      g_Adapters.push_back(std::move(adapter));
    }
  }
  // The fallback also covers a display enumeration that found nothing, so the list holds at least
  // one adapter on return.
  if (!g_Adapters.empty()) return;
  AdapterInfo offscreen;
  offscreen.description = "Off-screen OpenGL";
  offscreen.width = width;
  offscreen.height = height;
  offscreen.bitsPerPixel = 32;
  // Field order is width, height, bits per pixel, refresh rate.
  offscreen.modes.push_back({width, height, 32, 60});
  g_Adapters.push_back(std::move(offscreen));
}

void Graphics_CheckIntelAdapter() {
  if (g_GraphicsOptions.vanillaGfx || !Graphics_HasDevice()) return;
  const unsigned char* renderer = g_GraphicsDevice.gl->GetString(gl::kRenderer);
  if (renderer == nullptr) return;
  std::string name(reinterpret_cast<const char*>(renderer));
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
  for (char& c : name) c = (char)std::tolower((unsigned char)c);
  if (name.find("intel") == std::string::npos) return;
  g_GraphicsOptions.intelWorkaround = 1;
  g_GraphicsOptions.intelWorkaroundTextures = 1;
  g_VerboseConsole->Output("Switching to manual clears\n");
}

int32_t Graphics_GetScreenWidth() { return g_Adapters.empty() ? 0 : g_Adapters[0].width; }
int32_t Graphics_GetScreenHeight() { return g_Adapters.empty() ? 0 : g_Adapters[0].height; }
int32_t Graphics_GetDisplayFrequency() { return g_Adapters.empty() ? -1 : g_Adapters[0].refreshRate; }
int32_t Graphics_GetDisplayColourDepth() { return g_Adapters.empty() ? -1 : g_Adapters[0].bitsPerPixel; }

bool Graphics_TestDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
  if (g_Adapters.empty()) return false;
  for (const DisplayModeInfo& mode : g_Adapters[0].modes) {
    // Zero or a negative value matches anything: (1920, 1080, -1, 32) accepts 1920x1080 at 32 bits
    // with any refresh rate.
    if ((width <= 0 || mode.width == width) && (height <= 0 || mode.height == height) &&
        (frequency <= 0 || mode.refreshRate == frequency) && (depth <= 0 || mode.bitsPerPixel == depth)) {
      return true;
    }
  }
  return false;
}

bool Graphics_SetDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth) {
  if (g_Adapters.empty()) return false;
  AdapterInfo& adapter = g_Adapters[0];
  // Unspecified values come from the adapter's current state: at 1920x1080, 32 bits and 60 Hz,
  // asking only for 144 Hz tests 1920x1080, 32 bits, 144 Hz.
  const DisplayModeInfo mode{width > 0 ? width : adapter.width, height > 0 ? height : adapter.height,
                             depth > 0 ? depth : adapter.bitsPerPixel, frequency > 0 ? frequency : adapter.refreshRate};
  if (!Graphics_TestDisplayMode(mode.width, mode.height, mode.refreshRate, mode.bitsPerPixel)) return false;
  if (!g_ApplyDisplayMode(mode)) return false;
  // Recorded only after the applier succeeds, so a refused change leaves the getters reporting the
  // previous mode.
  adapter.width = mode.width;
  adapter.height = mode.height;
  adapter.bitsPerPixel = mode.bitsPerPixel;
  adapter.refreshRate = mode.refreshRate;
  return true;
}

bool Graphics_SetDisplaySize(int32_t width, int32_t height) { return Graphics_SetDisplayMode(width, height, -1, -1); }
bool Graphics_SetDisplayFrequency(int32_t frequency) { return Graphics_SetDisplayMode(-1, -1, frequency, -1); }
bool Graphics_SetDisplayColourDepth(int32_t depth) { return Graphics_SetDisplayMode(-1, -1, -1, depth); }

int32_t Graphics_GetMouseX() {
  int x = 0;
  int y = 0;
  DisplayList_CursorPosition(&x, &y);
  return x;
}

int32_t Graphics_GetMouseY() {
  int x = 0;
  int y = 0;
  DisplayList_CursorPosition(&x, &y);
  return y;
}

void Graphics_SetMousePosition(int32_t x, int32_t y) {
  if (EventPump_AppActive()) DisplayList_MoveCursor(x, y);
}

void Graphics_PostInit() {}
