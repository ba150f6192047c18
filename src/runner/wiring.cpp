#include "runner/wiring.h"

#include "audio/audio_engine.h"
#include "core/clock.h"
#include "core/file_system.h"
#include "core/process_end.h"
#include "core/rvalue.h"
#include "core/show_message.h"
#include "data/misc_builtins.h"
#include "game/event.h"
#include "game/gesture_pass.h"
#include "game/instance_drawing.h"
#include "game/instance_layers.h"
#include "game/physics_instances.h"
#include "game/interpreter_services.h"
#include "game/room_instances.h"
#include "game/skeleton_instances.h"
#include "game/sprite_instances.h"
#include "graphics/debug_overlay.h"
#include "graphics/frame_pacing.h"
#include "graphics/graphics_services.h"
#include "graphics/primitive_builtins.h"
#include "graphics/surfaces.h"
#include "graphics/textured_quads.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "input/input_lifecycle.h"
#include "input/input_services.h"
#include "io/buffer_builtins.h"
#include "io/extension_services.h"
#include "io/library_calls.h"
#include "io/file_builtins.h"
#include "io/json_builtins.h"
#include "io/json_values.h"
#include "io/network_table.h"
#include "game/async_events.h"
#include "platform/event_pump.h"
#include "resources/resource_texture_builtins.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_draw_args.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_control.h"
#include "runner/entry.h"
#include "runner/misc_services.h"
#include "runner/player_launch_builtins.h"
#include "runner/profiler_hooks.h"
#include "runner/room_loader.h"
#include "runner/service_bridges.h"
#include "runner/shell_bridges.h"
#include "runner/splash_builtins.h"
#include "script/constants.h"
#include "script/error_report.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_memory_log.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"
#include "script/object_model/js_object_model.h"
#include "script/variables.h"
#include "world/camera.h"
#include "world/path_drawing.h"
#include "world/room_drawing.h"
#include "world/room_services.h"
#include "world/surface_world_hooks.h"
#include "world/virtual_key_drawing.h"
#include "world/window_view_hooks.h"

namespace {

bool ValueServicesFilled() {
  const ValueServices& s = Value_Services();
  return s.fatalError && s.currentBuiltinName && s.objectTextStamp;
}

bool InstanceServicesFilled() {
  const InstanceServices& s = Instance_Services();
  return s.byId && s.forEachTarget && s.collectForWith && s.withBound && s.gatherForWith && s.objectName;
}

bool ExtensionHooksFilled() { return Function_ExtensionHooks().find && Function_ExtensionHooks().call; }

bool ObjectModelFilled() {
  const VMObjectModelOps& m = g_VMObjectModel;
  const VMPropertyAccessOps& a = g_VMPropertyAccess;
  return m.toPrimitive && m.toString && m.toNumber && m.toInt32 && m.toUint32 && m.toBoolean &&
         m.relationalCompare && m.abstractEquals && m.strictEquals && m.getProperty && m.throwTypeError &&
         m.throwReferenceError && a.toObject && a.objectGetIndexed && a.getValue && a.put && a.canPut &&
         a.deleteProperty && a.createArguments && g_ValueToNumberHook && g_ObjectToStringHook &&
         g_BuiltinFunctionObjectHook && g_AccessorGetHook && g_AccessorSetHook;
}

bool WindowHooksFilled() {
  const MessageWindowHooks& w = ShowMessage_WindowHooks();
  return w.exitFullscreen && w.caption && g_ErrorReportHooks.leaveFullscreen;
}

bool InputReportFilled() { return g_ErrorReportHooks.clearInput && g_ErrorReportHooks.postQuit; }
bool EventReportFilled() { return g_ErrorReportHooks.describeEvent != nullptr; }
bool EventSinkFilled() { return EventPump_Sink() != nullptr; }
bool JsonHooksFilled() { return g_JsonDsListHook && g_JsonDsMapHook; }

bool RoomInstanceHooksFilled() {
  return Room_InstanceHooks().deleteInstances && Room_InstanceHooks().instantiateStored &&
         Camera_Hooks().targetPosition && Camera_Hooks().runScript;
}

bool LayerInstanceHooksFilled() {
  const LayerInstanceHooks& h = Layer_InstanceHooks();
  return h.bind && h.unbind && h.destroyTarget && h.setInstanceLayer;
}

bool CameraQueryFilled() { return GR_Quads_ActiveCameraIs2DQuery() != nullptr; }

bool InstanceDrawingFilled() {
  const RoomDrawHooks& h = Room_DrawHooks();
  return SpriteDrawArgs_ImageIndexReader() && h.drawInstance && h.depth && h.runLayerScript;
}

bool SpriteChangedFilled() { return SpriteBuiltins_ChangedHook() != nullptr; }

bool NameFindersFilled() {
  for (size_t kind = 0; kind < (size_t)ConstantResourceKind::Count; ++kind) {
    if (Constants_ResourceFinder((ConstantResourceKind)kind) == nullptr) return false;
  }
  return true;
}

bool MiscServicesFilled() {
  const MiscRunnerServices& s = g_MiscRunnerServices;
  return s.performInstanceEvent && s.performObjectEvent && s.performInheritedEvent && s.getAlarm && s.setAlarm &&
         s.findInstance && s.anyInstance && s.frameTimer && s.debugOverlayFlags;
}

bool FileParametersFilled() { return File_ParameterSource() != nullptr; }

bool SurfaceHooksFilled() {
  const SurfaceWorldHooks& h = GR_Surface_WorldHooks();
  return h.roomSize && h.setCameraView && h.reapplyGuiView;
}

bool BufferHooksFilled() {
  const BufferGraphicsHooks& h = Buffer_GraphicsHooks();
  return h.surfaceSize && h.readSurface && h.writeSurface && h.vertexBuffer;
}

bool WindowViewFilled() {
  const WindowViewHooks& h = GR_Window_ViewHooks();
  return h.currentRoom && h.roomView && h.camera;
}

bool DevicePositionFilled() { return GR_Window_ViewHooks().devicePosition != nullptr; }
bool CursorQueryFilled() { return GR_Window_CursorShownQuery() != nullptr; }

bool OverlayHooksFilled() {
  const DebugOverlayHooks& h = DebugOverlay_Hooks();
  return h.switches && h.makeFont && h.game && h.pressed;
}

bool PrimitiveRoutinesFilled() {
  const PrimitiveRunRoutines& r = GR_PrimitiveRunRoutines();
  return r.spriteGetUvs && r.backgroundGetUvs && r.fontGetUvs && r.spriteGetTexture && r.backgroundGetTexture &&
         r.fontGetTexture;
}

bool PathRoutineFilled() { return GR_PrimitiveRunRoutines().drawPath != nullptr; }

bool PumpsFilled() { return Timing_PumpHook() != nullptr && g_ExecuteWaitHook != nullptr; }

bool NetworkPerformerFilled() { return Network_EventPerformer() != nullptr; }

bool FramePacingFilled() {
  const FramePacingSource& s = Graphics_FramePacingSource();
  return s.targetFps != nullptr && s.resetDue != nullptr;
}

const WiringRow kRows[] = {
    // A fatal error in game code ends the process through the runner's end,
    // which writes the game's files and closes the devices.
    {"process end", Runner_InstallProcessEnd, [] { return Process_EndHook() != nullptr; }},
    // The interpreter's services: values report through its error path, it
    // reaches instances and extension functions, and script objects convert,
    // compare and look up properties through the object model.
    {"value services", VM_InstallValueServices, ValueServicesFilled},
    {"instance services", Instance_InstallInterpreterServices, InstanceServicesFilled},
    // The memory log names the built-in being called and the script
    // positions of an allocation.
    {"memory log script hooks", VM_InstallMemoryLogHooks, VM_MemoryLogHooksInstalled},
    {"extension hooks", Extension_InstallHooks, ExtensionHooksFilled},
    // The external_* built-ins call libraries through the io layer's table.
    {"external library table", DLL_InstallTable, DLL_TableInstalled},
    {"object model", JS_InstallObjectModel, ObjectModelFilled},
    // The interpreter's profiler markers reach the profiler, whose dump
    // names the game package and the platform.
    {"profiler hooks", Runner_InstallProfilerHooks, Runner_ProfilerHooksFilled},
    // The error report: leave full screen (and the message box's window),
    // forget the input and close the window after a fatal error, name the
    // running event.
    {"window hooks of the error report", Graphics_InstallWindowHooks, WindowHooksFilled},
    {"input hooks of the error report", Input_InstallErrorReportHooks, InputReportFilled},
    {"event hook of the error report", Event_InstallErrorReportHook, EventReportFilled},
    // The window's events reach the input state; JSON writing reaches the
    // data structures.
    {"window event sink", Input_InstallWindowEventSink, EventSinkFilled},
    {"JSON data-structure hooks", Json_InstallDataStructureHooks, JsonHooksFilled},
    // The room records, their layers and the cameras reach the instance
    // manager; sprite drawing asks whether the active camera is 2-D.
    {"room instance and camera hooks", RoomInstances_InstallHooks, RoomInstanceHooksFilled},
    {"layer instance hooks", InstanceLayers_InstallHooks, LayerInstanceHooksFilled},
    {"physics instance hooks", PhysicsInstances_InstallHooks, PhysicsInstances_HooksFilled},
    {"active camera query", Camera_InstallGraphicsQuery, CameraQueryFilled},
    // The layers' drawing draws an instance, reads its depth and runs a
    // layer's scripts; the sprite-drawing built-ins read the calling
    // instance's image_index.
    {"instance drawing hooks", InstanceDrawing_InstallHooks, InstanceDrawingFilled},
    // The sprite built-ins that change a sprite's shape mark its instances.
    {"sprite changed hook", SpriteInstances_InstallHooks, SpriteChangedFilled},
    {"skeleton host hooks", SkeletonInstances_InstallHooks, SkeletonInstances_HooksFilled},
    {"constant resource finders", Runner_RegisterNameFinders, NameFindersFilled},
    // The built-in families: the misc group's events, alarms and instances,
    // and the parameters the file group reads.
    {"misc group services", Runner_InstallMiscServices, MiscServicesFilled},
    {"file parameters", Runner_InstallFileParameters, FileParametersFilled},
    // Surfaces are tiled over the current room and follow its views.
    {"surface world hooks", Room_InstallSurfaceHooks, SurfaceHooksFilled},
    {"buffer graphics hooks", Runner_InstallBufferGraphicsHooks, BufferHooksFilled},
    // Window positions become room positions through the current room's
    // views and their cameras; the devices' positions come from the input.
    {"window view hooks", Room_InstallWindowViewHooks, WindowViewFilled},
    {"window device positions", Runner_InstallWindowDevicePositions, DevicePositionFilled},
    {"cursor shown query", Runner_InstallCursorShownQuery, CursorQueryFilled},
    {"debug overlay hooks", Runner_InstallDebugOverlayHooks, OverlayHooksFilled},
    // The graphics group's built-ins that read sprites, backgrounds, fonts
    // and paths.
    {"resource texture routines", ResourceTextures_InstallRoutines, PrimitiveRoutinesFilled},
    {"path draw routine", Path_InstallDrawRoutine, PathRoutineFilled},
    // The frame wait and the wait for a child program pump the window
    // messages.
    {"wait pumps", Runner_InstallPumpHooks, PumpsFilled},
    {"frame pacing source", Runner_InstallFramePacingSource, FramePacingFilled},
    // Sound fades count in the game's frames.
    {"sound frame rate", Runner_InstallSoundFrameRate, [] { return Audio_FrameRateSource() != nullptr; }},
    // The network passes perform the networking event on the instances.
    {"network event performer", Run_InstallNetworkEventPerformer, NetworkPerformerFilled},
    // The service family's groups that live above the services, and the
    // virtual keys' GUI mapping and drawing.
    {"service registrar groups", Runner_InstallServiceRegistrarHooks, Runner_ServiceRegistrarHooksFilled},
    {"virtual key hooks", VirtualKey_InstallHooks, VirtualKey_HooksFilled},
    {"focus-loss pause event", Runner_InstallFocusLostHook, Runner_FocusLostHookFilled},
    // Gamepads arriving and leaving reach the game as system events.
    {"gamepad events", Runner_InstallGamepadEvents, Runner_GamepadEventsFilled},
    // The waits for a key or a button end when the game is asked to quit.
    {"wait quit query", Runner_InstallWaitQuitQuery, Runner_WaitQuitQueryFilled},
    // The dialogs find their font among the installed ones.
    {"dialog font", Runner_InstallDialogFont, Runner_DialogFontFilled},
    // action_show_video does show_video's work with the splash settings.
    {"action video show", Splash_InstallActionVideo, Splash_ActionVideoInstalled},
    // The gesture recognisers find views, room and GUI places and the
    // instances under a gesture through the game.
    {"gesture hooks", Gesture_InstallHooks, Gesture_HooksInstalled},
    // The remote debugger: its server's logins, packets and closes, the
    // console's copy of its lines and the error report's hold.
    {"debugger link hooks", Debug_InstallLinkHooks, Debug_LinkHooksFilled},
    // The interpreter's debugger tick and breakpoint wait, and the debugger
    // served from blocking dialogs.
    {"debugger control hooks", Debug_InstallHooks, Debug_HooksInstalled},
};

}  // namespace

std::span<const WiringRow> Runner_WiringTable() { return kRows; }

void Runner_WireServices() {
  for (const WiringRow& row : kRows) row.install();
  // The collector's roots of the game model: the room in play, then the
  // instances kept outside it.
  RoomInstances_AddCollectorRoot();
  RoomLoader_AddCollectorRoot();
}
