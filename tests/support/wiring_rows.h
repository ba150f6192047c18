// Emptying the rows of the start-up wiring table, for the test that checks
// Runner_WireServices fills every one of them again.
#pragma once

#include <map>
#include <string>

#include "audio/audio_engine.h"
#include "core/clock.h"
#include "core/memory_log.h"
#include "core/process_end.h"
#include "core/file_system.h"
#include "core/rvalue.h"
#include "core/show_message.h"
#include "data/external_builtins.h"
#include "data/misc_builtins.h"
#include "graphics/debug_overlay.h"
#include "graphics/frame_pacing.h"
#include "graphics/primitive_builtins.h"
#include "graphics/surfaces.h"
#include "graphics/textured_quads.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "game/action_builtins.h"
#include "game/interpreter_services.h"
#include "input/touch_gestures.h"
#include "input/virtual_keys.h"
#include "input/window_messages.h"
#include "input/gamepad.h"
#include "input/input_services.h"
#include "io/buffer_builtins.h"
#include "io/file_builtins.h"
#include "io/json_values.h"
#include "physics/physics_world.h"
#include "platform/dialog_keep_alive.h"
#include "platform/dialog_window.h"
#include "platform/event_pump.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_draw_args.h"
#include "script/constants.h"
#include "script/error_report.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"
#include "io/net_server.h"
#include "script/profiler.h"
#include "io/network_table.h"
#include "core/console.h"
#include "script/variables.h"
#include "services/service_registrar.h"
#include "world/camera.h"
#include "world/room_drawing.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace harness {

namespace detail {

// Resets everything behind the one row named "object model": two hook tables by assigning an empty
// value, then five hooks that are separate globals and so need a line each. A hook this row fills
// but that is not cleared here would keep its old value, and a check that the row fills it again
// would pass without proving anything.
inline void EmptyObjectModel() {
  g_VMObjectModel = {};
  g_VMPropertyAccess = {};
  g_ValueToNumberHook = nullptr;
  g_ObjectToStringHook = nullptr;
  g_BuiltinFunctionObjectHook = nullptr;
  g_AccessorGetHook = nullptr;
  g_AccessorSetHook = nullptr;
}

// Walks the kinds by number from 0 up to Count, so a kind added before Count is emptied with no
// change here. This relies on Count staying last and the kinds being numbered without gaps.
inline void EmptyFinders() {
  for (size_t kind = 0; kind < (size_t)ConstantResourceKind::Count; ++kind)
    Constants_SetResourceFinder((ConstantResourceKind)kind, nullptr);
}

}  // namespace detail

// How a test empties each row of the start-up wiring table, by the row's
// name; Runner_WireServices fills them all again.
inline const std::map<std::string, void (*)()>& WiringEmptiers() {
  using namespace detail;
  // Built on the first call and kept for the rest of the program. The lambdas capture nothing,
  // which is what lets them convert to plain function pointers beside the named functions. The key
  // is the row's name, so two entries with the same name would collapse into one and an emptier
  // would be lost without an error. Iteration goes by sorted name, not in the order written here,
  // so an emptier must not depend on another having run before it.
  static const std::map<std::string, void (*)()> emptiers = {
      {"process end", [] { Process_SetEndHook(nullptr); }},
      {"value services", [] { Value_SetServices({}); }},
      {"instance services", [] { Instance_SetServices({}); }},
      {"memory log script hooks", [] { MemoryLog_SetScriptHooks({}); }},
      {"extension hooks", [] { Function_SetExtensionHooks({}); }},
      {"external library table", ExternalLibraries_UseNullTable},
      {"object model", EmptyObjectModel},
      {"window hooks of the error report",
       [] {
         ShowMessage_SetWindowHooks({});
         // The error report's hooks are one struct that several rows fill between them, so an
         // entry clears its own members and leaves the others. Assigning an empty struct here
         // would also wipe the input, event and debugger members, and the test could no longer
         // tell which row restores what.
         g_ErrorReportHooks.leaveFullscreen = nullptr;
       }},
      {"input hooks of the error report",
       [] {
         g_ErrorReportHooks.clearInput = nullptr;
         g_ErrorReportHooks.postQuit = nullptr;
       }},
      {"event hook of the error report", [] { g_ErrorReportHooks.describeEvent = nullptr; }},
      {"window event sink", [] { EventPump_SetSink(nullptr); }},
      {"gamepad events", [] { Gamepad_SetEventPoster(nullptr); }},
      {"dialog font", [] { DialogWindow_SetFontFinder(nullptr); }},
      {"action video show", [] { Action_SetVideoShow(nullptr); }},
      {"wait quit query", [] { Input_SetQuitQuery(nullptr); }},
      {"JSON data-structure hooks", [] { g_JsonDsListHook = g_JsonDsMapHook = nullptr; }},
      {"room instance and camera hooks",
       [] {
         // One row covers hooks of two modules, the rooms and the camera, so both have to be
         // emptied for the row to count as empty.
         Room_SetInstanceHooks({});
         Camera_SetHooks({});
       }},
      {"layer instance hooks", [] { Layer_SetInstanceHooks({}); }},
      {"physics instance hooks", [] { Physics_SetInstanceHooks({}); }},
      {"active camera query", [] { GR_Quads_SetActiveCameraIs2DQuery(nullptr); }},
      {"instance drawing hooks",
       [] {
         SpriteDrawArgs_SetImageIndexReader(nullptr);
         Room_SetDrawHooks({});
       }},
      {"sprite changed hook", [] { SpriteBuiltins_SetChangedHook(nullptr); }},
      {"skeleton host hooks", [] { SkeletonSprite_SetHooks({}); }},
      {"constant resource finders", EmptyFinders},
      {"misc group services", [] { g_MiscRunnerServices = {}; }},
      {"file parameters", [] { File_SetParameterSource(nullptr); }},
      {"surface world hooks", [] { GR_Surface_InstallWorldHooks({}); }},
      {"buffer graphics hooks", [] { Buffer_SetGraphicsHooks({}); }},
      {"window view hooks",
       [] {
         // The view hooks are installed as a whole struct but belong to two rows. The current set
         // is copied, three members are cleared and the copy is installed again, which keeps
         // devicePosition for the row "window device positions".
         WindowViewHooks hooks = GR_Window_ViewHooks();
         hooks.currentRoom = nullptr;
         hooks.roomView = nullptr;
         hooks.camera = nullptr;
         GR_Window_InstallViewHooks(hooks);
       }},
      {"window device positions",
       [] {
         // The counterpart of the entry above: devicePosition alone is cleared, and the room and
         // camera members go back in as they were.
         WindowViewHooks hooks = GR_Window_ViewHooks();
         hooks.devicePosition = nullptr;
         GR_Window_InstallViewHooks(hooks);
       }},
      {"cursor shown query", [] { GR_Window_SetCursorShownQuery(nullptr); }},
      {"debug overlay hooks", [] { DebugOverlay_InstallHooks({}); }},
      {"resource texture routines",
       [] {
         // Held by reference, so the changes below act on the live routines and no install call
         // follows.
         PrimitiveRunRoutines& r = GR_PrimitiveRunRoutines();
         const auto drawPath = r.drawPath;
         // Resets the whole struct, including routines added to it later, and then puts drawPath
         // back, because that member belongs to the row "path draw routine".
         r = {};
         r.drawPath = drawPath;
       }},
      {"path draw routine", [] { GR_PrimitiveRunRoutines().drawPath = nullptr; }},
      {"wait pumps",
       [] {
         // The timing pump and the wait hook are set in different places but make up one row, so
         // both are cleared.
         Timing_SetPumpHook(nullptr);
         g_ExecuteWaitHook = nullptr;
       }},
      {"frame pacing source", [] { Graphics_SetFramePacingSource({}); }},
      {"sound frame rate", [] { Audio_SetFrameRateSource(nullptr); }},
      {"network event performer", [] { Network_SetEventPerformer(nullptr); }},
      {"service registrar groups", [] { Services_SetRegistrarHooks({}); }},
      {"virtual key hooks", [] { VirtualKey_SetHooks({}); }},
      {"gesture hooks", [] { Gesture_SetHooks({}); }},
      {"focus-loss pause event", [] { MainWindow_SetFocusLostHook(nullptr); }},
      {"debugger link hooks",
       [] {
         // This row reaches into three modules: the network's debugger hooks, the console capture
         // and the holdForDebugger member of the shared error report struct.
         Net_SetDebuggerHooks({});
         Console_SetCaptureHook(nullptr);
         g_ErrorReportHooks.holdForDebugger = nullptr;
       }},
      {"debugger control hooks",
       [] {
         g_DebugTickHook = nullptr;
         VM_SetBreakpointHooks({});
         Dialog_SetKeepAliveHooks({});
       }},
      {"profiler hooks",
       [] {
         // Push and pop are separate globals outside the profiler's host, so emptying the host
         // alone would leave them set.
         g_ProfilerPushHook = nullptr;
         g_ProfilerPopHook = nullptr;
         Profiler_SetHost({});
       }},
  };
  // The reference stays valid after the call because the map is static, so callers may iterate
  // over it without copying.
  return emptiers;
}

}  // namespace harness
