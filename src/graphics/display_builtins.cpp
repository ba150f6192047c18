/*
 * Puts the display and window functions that game scripts call on top of the device, display-mode,
 * window and view-port layers. Each handler reads its arguments with the small helpers, calls one
 * of those layers or changes a shared option, and writes any answer into `result`. The mode
 * setters reset the device at once, while the antialias, vsync and alternate-sync settings only
 * start a countdown in g_WindowState. The handlers are local to this file, so scripts reach them
 * through the two tables at the end, which the two register functions hand over.
 */
#include "graphics/display_builtins.h"

#include <algorithm>
#include <vector>

#include "core/console.h"
#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/frame_services.h"
#include "graphics/window_control.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/view_ports.h"

// Written by the draw-event and SWF setters below; of its fields, only the SWF level is read back
// by a script function here.
DisplaySwitches g_DisplaySwitches;

namespace {

using graphics_args::B;
using graphics_args::F;
using graphics_args::Fixed;

// Scripts get their numbers as reals; a 32-bit integer passes through the double without loss.
void SetReal(RValue& result, double value) { result = RValue_MakeReal(value); }
// Yes and no reach the script as the reals 1 and 0, not as a separate boolean kind.
void SetTruth(RValue& result, bool value) { SetReal(result, value ? 1.0 : 0.0); }
// Knows nothing of argc, so it cannot tell that an argument is missing. An index beyond the count
// required in the table needs its own check first, as in F_DisplayReset.
int32_t I(RValue* args, int i) { return Arg_Int32(args, i); }

// The display setters reset the device whatever the system answered.
void ResetAfter(RValue& result, bool accepted) {
  // The mode change has already run by now, as the caller's argument expression, so the reset
  // below comes after it. `accepted` only decides the script's answer.
  SetTruth(result, accepted);
  GR_Device_Reset();
}

GRAPHICS_BUILTIN(F_DisplayGetWidth) { SetReal(result, Graphics_GetScreenWidth()); }
GRAPHICS_BUILTIN(F_DisplayGetHeight) { SetReal(result, Graphics_GetScreenHeight()); }
GRAPHICS_BUILTIN(F_DisplayGetColourDepth) { SetReal(result, Graphics_GetDisplayColourDepth()); }
GRAPHICS_BUILTIN(F_DisplayGetFrequency) { SetReal(result, Graphics_GetDisplayFrequency()); }
// Desktop screens do not turn on this platform.
GRAPHICS_BUILTIN(F_DisplayGetOrientation) { SetReal(result, 0); }
GRAPHICS_BUILTIN(F_DisplaySetSize) { ResetAfter(result, Graphics_SetDisplaySize(I(args, 0), I(args, 1))); }
GRAPHICS_BUILTIN(F_DisplaySetColourDepth) { ResetAfter(result, Graphics_SetDisplayColourDepth(I(args, 0))); }
GRAPHICS_BUILTIN(F_DisplaySetFrequency) { ResetAfter(result, Graphics_SetDisplayFrequency(I(args, 0))); }
GRAPHICS_BUILTIN(F_DisplaySetAll) {
  ResetAfter(result, Graphics_SetDisplayMode(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
// Only asks about the mode with the same four arguments as display_set_all; it does not go through
// ResetAfter, so the device is left alone.
GRAPHICS_BUILTIN(F_DisplayTestAll) {
  SetTruth(result, Graphics_TestDisplayMode(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}

// The multisampling (the low byte of aa) and, when given, the vertical
// synchronisation take effect at the next frame's device reset. Games call it
// with one argument or two: without the second the synchronisation stays.
GRAPHICS_BUILTIN(F_DisplayReset) {
  // Only the low byte counts: 0x104 gives 4 samples, and -1 gives 255, which Graphics_SetAntialias
  // takes as none.
  Graphics_SetAntialias(I(args, 0) & 0xFF);
  // args[1] may be read only once argc shows that it was passed.
  if (argc >= 2) Graphics_SetVsync(B(args, 1));
  // Assigned rather than added to, so several calls before the countdown runs out ask for one
  // reset, with the last settings given.
  g_WindowState.displayChangeCountdown = 1;
}

GRAPHICS_BUILTIN(F_DisplayMouseGetX) { SetReal(result, Graphics_GetMouseX()); }
GRAPHICS_BUILTIN(F_DisplayMouseGetY) { SetReal(result, Graphics_GetMouseY()); }
GRAPHICS_BUILTIN(F_DisplayMouseSet) { Graphics_SetMousePosition(I(args, 0), I(args, 1)); }
GRAPHICS_BUILTIN(F_DrawEnableDrawEvent) { g_DisplaySwitches.drawEventEnabled = B(args, 0) ? 1 : 0; }

// Turns the two option flags back into the script's method number: 0 for the single buffer, 1 for
// neither flag, 2 for no vertex buffer.
GRAPHICS_BUILTIN(F_DisplayGetVertexBufferMethod) {
  int32_t method = 1;
  // Tested first, so it wins if both flags are set from elsewhere; the setter below never sets
  // both.
  if (g_GraphicsOptions.noVertexBuffer) {
    method = 2;
  } else if (g_GraphicsOptions.singleVertexBuffer) {
    method = 0;
  }
  SetReal(result, method);
}

GRAPHICS_BUILTIN(F_DisplaySetVertexBufferMethod) {
  // Must come before the flags change, so that drawing queued under the old method is not left to
  // be finished under the new one. It runs even when the number turns out to be out of range.
  GraphicsFlush();
  const int32_t method = I(args, 0);
  // Any other number leaves both flags as they were, and the script still gets 0. To learn whether
  // the change was taken, it has to call the getter.
  if (method >= 0 && method <= 2) {
    // Both flags are written each time, so nothing of the previous method remains: 0 gives (1, 0),
    // 1 gives (0, 0) and 2 gives (0, 1) for single and none.
    g_GraphicsOptions.singleVertexBuffer = method == 0 ? 1 : 0;
    g_GraphicsOptions.noVertexBuffer = method == 2 ? 1 : 0;
  }
  SetReal(result, 0);
}

GRAPHICS_BUILTIN(F_DisplayGetAlternateSync) { SetTruth(result, g_GraphicsOptions.manualVSync != 0); }

// The desktop's compositor is always there on Linux: the switch is never
// refused for the want of one.
GRAPHICS_BUILTIN(F_DisplaySetAlternateSync) {
  g_GraphicsOptions.manualVSync = B(args, 0) ? 1 : 0;
  // The swap interval follows this mode only when the device is made or reset, so the new value
  // needs a reset to take effect.
  g_WindowState.displayChangeCountdown = 1;
  SetReal(result, 0);
}

// Shared by names that have no effect here. As a getter it answers 0 whatever the matching setter
// was given: window_get_showborder stays 0 after window_set_showborder(1).
GRAPHICS_BUILTIN(F_DoNothingZero) { SetReal(result, 0); }
// Leaves `result` as the caller passed it in.
GRAPHICS_BUILTIN(F_DoNothing) {}

GRAPHICS_BUILTIN(F_DrawEnableSwfAa) { g_DisplaySwitches.swfAntialias = B(args, 0) ? 1 : 0; }
// Held to 0 to 1: 1.5 is stored as 1 and -0.2 as 0.
GRAPHICS_BUILTIN(F_DrawSetSwfAaLevel) { g_DisplaySwitches.swfAntialiasLevel = std::clamp(F(args, 0), 0.0f, 1.0f); }
// The level went through a float, so 0.1 reads back as about 0.1000000015; scripts should not
// compare it for equality.
GRAPHICS_BUILTIN(F_DrawGetSwfAaLevel) { SetReal(result, g_DisplaySwitches.swfAntialiasLevel); }

// Reports the window state's own value; window_set_visible is registered as a no-op, so a script
// cannot change it that way.
GRAPHICS_BUILTIN(F_WindowGetVisible) { SetReal(result, g_WindowState.visible); }
GRAPHICS_BUILTIN(F_WindowSetFullscreen) { GR_Window_SetFullscreen(B(args, 0)); }
GRAPHICS_BUILTIN(F_WindowGetFullscreen) { SetTruth(result, GR_Window_GetFullscreen()); }
GRAPHICS_BUILTIN(F_WindowSetCaption) { GR_Window_SetCaption(Arg_Text(args, 0)); }
GRAPHICS_BUILTIN(F_WindowGetCaption) {
  const char* caption = GR_Window_GetCaption();
  // A null caption becomes an empty string, so the script gets a string in either case.
  RValue_SetString(&result, caption != nullptr ? caption : "");
}
GRAPHICS_BUILTIN(F_WindowSetCursor) { GR_Window_SetCursor(I(args, 0)); }
GRAPHICS_BUILTIN(F_WindowGetCursor) { SetReal(result, GR_Window_GetCursor()); }
GRAPHICS_BUILTIN(F_WindowSetColour) { GR_Window_SetColour(graphics_args::Colour(args, 0)); }
GRAPHICS_BUILTIN(F_WindowGetColour) { SetReal(result, GR_Window_GetColour()); }
GRAPHICS_BUILTIN(F_WindowSetMinWidth) { GR_Window_SetMinWidth(I(args, 0)); }
GRAPHICS_BUILTIN(F_WindowSetMaxWidth) { GR_Window_SetMaxWidth(I(args, 0)); }
GRAPHICS_BUILTIN(F_WindowSetMinHeight) { GR_Window_SetMinHeight(I(args, 0)); }
GRAPHICS_BUILTIN(F_WindowSetMaxHeight) { GR_Window_SetMaxHeight(I(args, 0)); }
GRAPHICS_BUILTIN(F_WindowSetPosition) { GR_Window_SetPosition(I(args, 0), I(args, 1)); }
GRAPHICS_BUILTIN(F_WindowSetSize) { GR_Window_SetSize(I(args, 0), I(args, 1)); }
GRAPHICS_BUILTIN(F_WindowSetRectangle) { GR_Window_SetRectangle(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
GRAPHICS_BUILTIN(F_WindowCenter) { GR_Window_Centre(); }
GRAPHICS_BUILTIN(F_WindowGetX) { SetReal(result, GR_Window_GetX()); }
GRAPHICS_BUILTIN(F_WindowGetY) { SetReal(result, GR_Window_GetY()); }
GRAPHICS_BUILTIN(F_WindowGetWidth) { SetReal(result, GR_Window_GetWidth()); }
GRAPHICS_BUILTIN(F_WindowGetHeight) { SetReal(result, GR_Window_GetHeight()); }

// One row: per display the visible part of the rectangle, then its work area.
GRAPHICS_BUILTIN(F_WindowGetVisibleRects) {
  // The rectangle is read as reals, unlike the window setters above, which take whole numbers.
  const std::vector<double> rects =
      GR_Window_GetVisibleRects(Arg_Real(args, 0), Arg_Real(args, 1), Arg_Real(args, 2), Arg_Real(args, 3));
  // The row's length follows from the vector, so it varies with the number of displays.
  graphics_args::SetRealRow(result, rects.data(), (int32_t)rects.size());
}

GRAPHICS_BUILTIN(F_WindowMouseGetX) { SetReal(result, GR_Window_GetMouseX()); }
GRAPHICS_BUILTIN(F_WindowMouseGetY) { SetReal(result, GR_Window_GetMouseY()); }
GRAPHICS_BUILTIN(F_WindowMouseSet) { GR_Window_SetMousePos(I(args, 0), I(args, 1)); }
GRAPHICS_BUILTIN(F_WindowViewMouseGetX) { SetReal(result, GR_ViewPort_MouseX(I(args, 0))); }
GRAPHICS_BUILTIN(F_WindowViewMouseGetY) { SetReal(result, GR_ViewPort_MouseY(I(args, 0))); }
GRAPHICS_BUILTIN(F_WindowViewsMouseGetX) { SetReal(result, GR_Window_DeviceMouseX(0)); }
GRAPHICS_BUILTIN(F_WindowViewsMouseGetY) { SetReal(result, GR_Window_DeviceMouseY(0)); }

// Links each script name to its handler and argument count. The count has to cover the highest
// index the handler reads: window_set_rectangle reads args[3], so it has 4. One handler may serve
// several names, as with the color and colour spellings and the no-ops. A new handler cannot be
// called by scripts until it is listed here.
const BuiltinDef kDisplayFunctions[] = {
    Fixed("display_get_width", F_DisplayGetWidth, 0),
    Fixed("display_get_height", F_DisplayGetHeight, 0),
    Fixed("display_get_colordepth", F_DisplayGetColourDepth, 0),
    Fixed("display_get_frequency", F_DisplayGetFrequency, 0),
    Fixed("display_get_orientation", F_DisplayGetOrientation, 0),
    Fixed("display_set_size", F_DisplaySetSize, 2),
    Fixed("display_set_colordepth", F_DisplaySetColourDepth, 1),
    Fixed("display_set_frequency", F_DisplaySetFrequency, 1),
    Fixed("display_set_all", F_DisplaySetAll, 4),
    Fixed("display_test_all", F_DisplayTestAll, 4),
    // Registered with one argument; a second, when given, is the vsync switch.
    {"display_reset", F_DisplayReset, 1, 2, BUILTIN_FLAG_NONE, 1},
    Fixed("display_mouse_get_x", F_DisplayMouseGetX, 0),
    Fixed("display_mouse_get_y", F_DisplayMouseGetY, 0),
    Fixed("display_mouse_set", F_DisplayMouseSet, 2),
    Fixed("draw_enable_drawevent", F_DrawEnableDrawEvent, 1),
    Fixed("display_get_windows_vertex_buffer_method", F_DisplayGetVertexBufferMethod, 0),
    Fixed("display_get_windows_alternate_sync", F_DisplayGetAlternateSync, 0),
    Fixed("display_set_windows_vertex_buffer_method", F_DisplaySetVertexBufferMethod, 1),
    Fixed("display_set_windows_alternate_sync", F_DisplaySetAlternateSync, 1),
    Fixed("display_set_ui_visibility", F_DoNothingZero, 1),
    Fixed("window_set_visible", F_DoNothing, 1),
    Fixed("window_get_visible", F_WindowGetVisible, 0),
    Fixed("window_set_fullscreen", F_WindowSetFullscreen, 1),
    Fixed("window_get_fullscreen", F_WindowGetFullscreen, 0),
    Fixed("window_set_showborder", F_DoNothing, 1),
    Fixed("window_get_showborder", F_DoNothingZero, 0),
    Fixed("window_set_showicons", F_DoNothing, 1),
    Fixed("window_get_showicons", F_DoNothingZero, 0),
    Fixed("window_set_stayontop", F_DoNothing, 1),
    Fixed("window_get_stayontop", F_DoNothingZero, 0),
    Fixed("window_set_sizeable", F_DoNothing, 1),
    Fixed("window_get_sizeable", F_DoNothingZero, 0),
    Fixed("window_set_caption", F_WindowSetCaption, 1),
    Fixed("window_get_caption", F_WindowGetCaption, 0),
    Fixed("window_set_cursor", F_WindowSetCursor, 1),
    Fixed("window_get_cursor", F_WindowGetCursor, 0),
    Fixed("window_set_color", F_WindowSetColour, 1),
    Fixed("window_set_colour", F_WindowSetColour, 1),
    Fixed("window_get_color", F_WindowGetColour, 0),
    Fixed("window_get_colour", F_WindowGetColour, 0),
    Fixed("window_set_min_width", F_WindowSetMinWidth, 1),
    Fixed("window_set_max_width", F_WindowSetMaxWidth, 1),
    Fixed("window_set_min_height", F_WindowSetMinHeight, 1),
    Fixed("window_set_max_height", F_WindowSetMaxHeight, 1),
    Fixed("window_set_position", F_WindowSetPosition, 2),
    Fixed("window_set_size", F_WindowSetSize, 2),
    Fixed("window_set_rectangle", F_WindowSetRectangle, 4),
    Fixed("window_center", F_WindowCenter, 0),
    Fixed("window_default", F_DoNothing, 0),
    Fixed("window_get_x", F_WindowGetX, 0),
    Fixed("window_get_y", F_WindowGetY, 0),
    Fixed("window_get_width", F_WindowGetWidth, 0),
    Fixed("window_get_height", F_WindowGetHeight, 0),
    Fixed("window_get_visible_rects", F_WindowGetVisibleRects, 4),
    Fixed("window_mouse_get_x", F_WindowMouseGetX, 0),
    Fixed("window_mouse_get_y", F_WindowMouseGetY, 0),
    Fixed("window_mouse_set", F_WindowMouseSet, 2),
    Fixed("window_view_mouse_get_x", F_WindowViewMouseGetX, 1),
    Fixed("window_view_mouse_get_y", F_WindowViewMouseGetY, 1),
    Fixed("window_view_mouse_set", F_DoNothing, 3),
    Fixed("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0),
    Fixed("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0),
    Fixed("window_views_mouse_set", F_DoNothing, 2),
};

// Kept apart from the display table so that the SWF names can be registered on their own.
const BuiltinDef kSwfFunctions[] = {
    Fixed("draw_enable_swf_aa", F_DrawEnableSwfAa, 1),
    Fixed("draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1),
    Fixed("draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0),
};

}  // namespace

// Covers the display and window names only; the SWF names need the separate call below.
void Display_RegisterFunctions() { Builtins_Register(kDisplayFunctions); }
void Display_RegisterSwfFunctions() { Builtins_Register(kSwfFunctions); }
