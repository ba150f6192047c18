#include "graphics/graphics_startup.h"

#include <algorithm>

#include "core/console.h"
#include "core/show_message.h"
#include "graphics/debug_overlay.h"
#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "graphics/view_ports.h"
#include "platform/gl_window.h"

int32_t g_WhiteTexture = -1;
TextureEntry* g_CurrentTexture = nullptr;

namespace {

// The clear of colour, depth and stencil asked for after the device changes;
// it does nothing unless a frame is open.
void ClearAll() { Graphics_Clear(0, 1.0f, 0, 7); }

}  // namespace

bool GR_Device_Start(void* window, int32_t width, int32_t height, uint32_t flags) {
  // The display size fits in the window's client area.
  if (window != nullptr) {
    int clientWidth = 0;
    int clientHeight = 0;
    static_cast<GlWindow*>(window)->ClientSize(&clientWidth, &clientHeight);
    width = std::min(width, (int32_t)clientWidth);
    height = std::min(height, (int32_t)clientHeight);
  }
  g_DisplayWidth = width;
  g_DisplayHeight = height;
  // Listed once here: the colour-depth check reads them, and the device
  // creation below uses them for its full-screen size.
  g_VerboseConsole->Output("Enumerate Adapters\n");
  Graphics_EnumerateAdapters(window != nullptr, width, height);
  const int32_t depth = Graphics_GetDisplayColourDepth();
  if (depth != 16 && depth != 32) {
    Common_ShowMessage(
        "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your display "
        "properties and run again.");
    return false;
  }
  const bool made = Graphics_CreateDevice(window, width, height, flags);

  Matrix identity;
  Matrix::BuildIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  GR_Texture_ResetTable();
  g_RenderStates.Reset();
  GR_Draw_ApplySettings();
  ClearAll();
  // Without a device the view still covers the display size, so the view
  // area and culling work as with one.
  int32_t viewWidth = g_DisplayWidth;
  int32_t viewHeight = g_DisplayHeight;
  if (Graphics_HasDevice()) {
    viewWidth = g_GraphicsDevice.backBufferWidth;
    viewHeight = g_GraphicsDevice.backBufferHeight;
    GR_Device_SetViewport(0, 0, viewWidth, viewHeight);
  }
  GR_View_Set(0.0f, 0.0f, (float)viewWidth, (float)viewHeight, 0.0f);
  GR_Window_UpdateClientSize();
  GR_ViewPort_ClearAll();
  if (g_WhiteTexture < 0) {
    const uint32_t white = 0xFFFFFFFFu;
    g_WhiteTexture = GR_Texture_CreateFromData(1, 1, &white, 4);
    g_CurrentTexture = GR_Texture_GetEntry(g_WhiteTexture);
  }
  // After the texture table is fresh: the overlay's font lives in it.
  DebugOverlay_Init();
  return made;
}

bool GR_Device_Reset() {
  // Surfaces do not survive a reset: game code makes them again.
  GR_Surface_FreeAll();
  if (!Graphics_ResetDevice()) return false;
  ClearAll();
  // The device has forgotten every state.
  GR_Draw_ApplySettings();
  return true;
}

void GR_Window_ApplySize() { Graphics_ApplyWindowSize(); }

void GR_Device_End() {
  DebugOverlay_ReportFrameRates();
  GR_Texture_Free(g_WhiteTexture);
  g_WhiteTexture = -1;
  g_CurrentTexture = nullptr;
  GR_Surface_FreeAll();
  Graphics_FreeVertexBuffers();
  Graphics_ReleaseDevice();
}
