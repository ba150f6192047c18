/*
 * Script access to the GUI layer's size and scale, pointer positions in GUI coordinates, and the
 * application surface's switches and position. The setters write their choices into g_GuiView, and
 * the matrices follow when GUI_SetTransform next runs. The pointer queries read the window-to-GUI
 * matrix left by that last build. The functions stay in separate tables so that each group can be
 * registered at its own place in the order.
 */
#include "world/gui_builtins.h"

#include <cmath>

#include "graphics/graphics_builtin_args.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "graphics/view_ports.h"
#include "input/input_state.h"
#include "platform/system_info.h"
#include "script/builtin_table.h"
#include "world/gui_view.h"
#include "world/room_drawing.h"

namespace {

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }

// Within a GUI pass the transform is already in place, so it is rebuilt at once for the drawing
// that follows. Outside one, the new settings wait for the next GUI_SetProjection.
void RebuildDuringGuiDraw() {
  if (g_InGuiDraw) GUI_SetTransform();
}

// Screen density as the display reports it (96 when it reports none).
void F_DisplayGetDpiX(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, SystemInfo_DpiX()); }
void F_DisplayGetDpiY(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, SystemInfo_DpiY()); }

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t w = Arg_Int32(args, 0), h = Arg_Int32(args, 1);
  GuiViewState& g = g_GuiView;
  g.width = (float)w;
  g.height = (float)h;
  // Clears what an earlier display_set_gui_maximise left, so that the plain size alone decides the
  // transform.
  g.offsetX = g.offsetY = kGuiOffsetUnset;
  g.maximised = 0;
  g.maximisedScaleX = g.maximisedScaleY = 1.0f;
  RebuildDuringGuiDraw();
  SetReal(result, 0);
}

void F_DisplaySetGuiMaximise(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // Everything goes back to its default before the optional arguments are read, so an omitted one
  // never keeps its value from an earlier call: with the single argument 2, the scale is 2 across
  // and 1 down, and both offsets are unset.
  GuiViewState& g = g_GuiView;
  g.offsetX = g.offsetY = kGuiOffsetUnset;
  g.maximised = 1;
  g.maximisedScaleX = g.maximisedScaleY = 1.0f;
  g.width = g.height = -1.0f;
  if (argc > 0) g.maximisedScaleX = Arg_Float(args, 0);
  if (argc > 1) g.maximisedScaleY = Arg_Float(args, 1);
  if (argc > 2) g.offsetX = Arg_Float(args, 2);
  if (argc > 3) g.offsetY = Arg_Float(args, 3);
  RebuildDuringGuiDraw();
  SetReal(result, 0);
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // A negative size means that the GUI follows the window, so the back buffer's width is given, as
  // it also is after maximising.
  SetReal(result, g_GuiView.width >= 0.0f ? (double)(int32_t)g_GuiView.width : g_GraphicsDevice.backBufferWidth);
}
void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, g_GuiView.height >= 0.0f ? (double)(int32_t)g_GuiView.height : g_GraphicsDevice.backBufferHeight);
}

const BuiltinDef kDisplayFunctions[] = {
    {"display_get_dpi_x", F_DisplayGetDpiX, 0, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2, 2},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 0, 4, BUILTIN_FLAG_NONE, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0, 0},
};

// Pointer devices 0 to 9 map; any other number answers 0.
template <bool Y>
void F_DeviceMouseToGui(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t device = Arg_Int32(args, 0);
  // Must come before the pointer arrays are indexed.
  if (device < 0 || device > 9) return SetReal(result, 0);
  const float* m = g_WindowToGuiMatrix.m;
  const double x = g_InputState.pointerX[device], y = g_InputState.pointerY[device];
  // The point is a row vector, so the translation sits in m[12] and m[13]. std::floor rounds
  // towards minus infinity: -0.5 gives -1, where a cast would give 0.
  const double v = Y ? x * m[1] + y * m[5] + m[13] : x * m[0] + y * m[4] + m[12];
  SetReal(result, std::floor(v));
}

const BuiltinDef kDeviceToGuiFunctions[] = {
    {"device_mouse_x_to_gui", F_DeviceMouseToGui<false>, 1, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseToGui<true>, 1, 1},
};

void F_AppSurfaceDrawEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  g_AppSurfaceDrawEnable = Arg_Real(args, 0) > 0.5 ? 1 : 0;
  SetReal(result, 0);
}
void F_AppSurfaceEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const double on = Arg_Real(args, 0);
  RoomDrawState& s = g_RoomDrawState;
  // The size is remembered before the flag changes and only while the surface is on, so switching
  // it off twice keeps the size from the first call.
  if (s.appSurfaceEnabled) {
    s.rememberedWidth = g_AppSurfaceWidth;
    s.rememberedHeight = g_AppSurfaceHeight;
  }
  s.appSurfaceEnabled = on > 0.5 ? 1 : 0;
  SetReal(result, 0);
}
void F_AppSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, g_RoomDrawState.appSurfaceEnabled ? 1 : 0);
}
void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // The rectangle starts as the whole back buffer; scripts get it as left, top, right, bottom, not
  // as a width and height.
  int32_t left = 0, top = 0, right = g_GraphicsDevice.backBufferWidth, bottom = g_GraphicsDevice.backBufferHeight;
  GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  const double rect[4] = {(double)left, (double)top, (double)right, (double)bottom};
  graphics_args::SetRealRow(result, rect, 4);
}

const BuiltinDef kAppSurfaceFunctions[] = {
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1, 1, BUILTIN_FLAG_1},
    {"application_surface_enable", F_AppSurfaceEnable, 1, 1, BUILTIN_FLAG_1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0, 0, BUILTIN_FLAG_1},
    {"application_get_position", F_ApplicationGetPosition, 0, 0},
};

bool GV_BrowserWidth(CInstance*, int32_t, RValue* result) {
  // The result may still hold an earlier value, which is released before it is overwritten.
  RValue_Free(result);
  *result = RValue_MakeReal(g_GraphicsDevice.backBufferWidth);
  return true;
}
bool GV_BrowserHeight(CInstance*, int32_t, RValue* result) {
  RValue_Free(result);
  *result = RValue_MakeReal(g_GraphicsDevice.backBufferHeight);
  return true;
}
const BuiltinVarDef kBrowserVariables[] = {
    {"browser_width", GV_BrowserWidth, nullptr},
    {"browser_height", GV_BrowserHeight, nullptr},
};

}  // namespace

void GUI_RegisterVariables() { Builtins_RegisterVariables(kBrowserVariables); }

void GUI_RegisterDisplayFunctions() { Builtins_Register(kDisplayFunctions); }
void GUI_RegisterDeviceToGuiFunctions() { Builtins_Register(kDeviceToGuiFunctions); }
void GUI_RegisterAppSurfaceFunctions() { Builtins_Register(kAppSurfaceFunctions); }

void Window_ToGui(float x, float y, float* outX, float* outY) {
  const float* m = g_WindowToGuiMatrix.m;
  *outX = x * m[0] + y * m[4] + m[12];
  *outY = x * m[1] + y * m[5] + m[13];
}
