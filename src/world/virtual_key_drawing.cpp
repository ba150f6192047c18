/*
 * Draws the shown virtual keys as one batch of white triangles inside a debug overlay pass, and
 * hands that drawing, with the window-to-GUI matrix, to the virtual keys through their hooks.
 */
#include "world/virtual_key_drawing.h"

#include "graphics/debug_overlay.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_ports.h"
#include "input/virtual_keys.h"
#include "world/gui_view.h"

namespace {

const float* WindowToGui() { return g_WindowToGuiMatrix.m; }

}  // namespace

void VirtualKey_DrawShown() {
  const int32_t shown = VirtualKey_ShownCount();
  if (shown == 0) return;
  const int32_t bw = g_GraphicsDevice.backBufferWidth, bh = g_GraphicsDevice.backBufferHeight;
  const double guiW = g_GuiView.width < 0.0f ? (double)bw : (double)(int32_t)g_GuiView.width;
  const double guiH = g_GuiView.height < 0.0f ? (double)bh : (double)(int32_t)g_GuiView.height;
  // A negative GUI size has become the back buffer's; a zero one would divide by zero below, so it
  // leaves before the overlay pass begins.
  if (guiW == 0.0 || guiH == 0.0) return;
  DebugOverlay_BeginDraw();
  // Six vertices for each counted key: the loop must not write more keys than
  // VirtualKey_ShownCount reported.
  TexturedVertex* v =
      static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 24, shown * 6));
  int32_t ax = 0, ay = 0, right = bw, bottom = bh;
  GR_Window_GetAppSurfaceRect(&ax, &ay, &right, &bottom);
  if (v != nullptr) {
    // With a 1280 wide back buffer, ax 160 and a GUI 640 wide, px 320 gives 0.5 * 960 + 160 = 640.
    auto X = [&](int32_t px) { return (float)((double)px / guiW) * (float)(bw - 2 * ax) + (float)ax; };
    auto Y = [&](int32_t py) { return (float)((double)py / guiH) * (float)(bh - 2 * ay) + (float)ay; };
    for (const VirtualKey& k : g_VirtualKeyState.keys) {
      if (!(k.flags & VIRTUAL_KEY_SHOWN)) continue;
      const float l = X(k.left), t = Y(k.top), r = X(k.right), b = Y(k.bottom);
      const float corners[6][2] = {{l, t}, {r, t}, {r, b}, {r, b}, {l, b}, {l, t}};
      for (const auto& c : corners) *v++ = TexturedVertex{c[0], c[1], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
  }
  DebugOverlay_EndDraw();
}

void VirtualKey_InstallHooks() {
  VirtualKeyHooks hooks;
  hooks.windowToGui = WindowToGui;
  hooks.draw = VirtualKey_DrawShown;
  VirtualKey_SetHooks(hooks);
}

bool VirtualKey_HooksFilled() {
  const VirtualKeyHooks& h = VirtualKey_Hooks();
  return h.windowToGui != nullptr && h.draw != nullptr;
}
