#include "runner/wiring.h"

#include "audio/sound_tables.h"
#include "game/event.h"
#include "game/general_settings.h"
#include "game/instance_drawing.h"
#include "game/instance_layers.h"
#include "game/interpreter_services.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "game/sprite_instances.h"
#include "game/timeline.h"
#include "graphics/debug_overlay.h"
#include "graphics/frame_pacing.h"
#include "graphics/graphics_services.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "io/buffer_builtins.h"
#include "io/extension_services.h"
#include "io/file_builtins.h"
#include "resources/debug_font.h"
#include "resources/resource_tables.h"
#include "resources/resource_texture_builtins.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/frame_tick.h"
#include "runner/misc_services.h"
#include "runner/options_chunk.h"
#include "runner/room_loader.h"
#include "script/interpreter/vm_error.h"
#include "script/script_names.h"
#include "services/platform_constants.h"
#include "world/path_drawing.h"
#include "runner/options_chunk.h"
#include "world/gui_view.h"
#include "world/room_drawing.h"
#include "world/room_services.h"
#include "world/window_view_hooks.h"

void Runner_WireServices() {
  // The interpreter's services: values report through its error path, and it
  // reaches instances and extension functions.
  VM_InstallValueServices();
  Instance_InstallInterpreterServices();
  Extension_InstallHooks();

  // The error report: leave full screen (and the message box's window),
  // forget the input and close the window after a fatal error, name the
  // running event.
  Graphics_InstallWindowHooks();
  Input_InstallErrorReportHooks();
  Event_InstallErrorReportHook();

  // The room records, their layers and the cameras reach the instance
  // manager; sprite drawing asks whether the active camera is 2-D.
  RoomInstances_InstallHooks();
  InstanceLayers_InstallHooks();
  Camera_InstallGraphicsQuery();
  // The room's drawing performs the instances' draw events and draws them;
  // the sprite-drawing built-ins read the calling instance's image_index.
  InstanceDrawing_InstallHooks();
  // The sprite built-ins that change a sprite's shape mark its instances.
  SpriteInstances_InstallHooks();

  // The collector's roots of the game model: the room in play, then the
  // instances kept outside it.
  RoomInstances_AddCollectorRoot();
  RoomLoader_AddCollectorRoot();

  // The constants registry finds resources by name, one kind after another,
  // and registers the subsystems' constant tables with the built-in set.
  ResourceTables_RegisterNameFinders();
  SoundTables_RegisterNameFinders();
  Object_RegisterNameFinder();
  RoomServices_RegisterNameFinders();
  TimeLine_RegisterNameFinder();
  ScriptNames_RegisterNameFinder();
  Shader_RegisterNameFinder();
  PlatformConstants_Register();

  // The built-in families: the misc group's events, alarms and instances,
  // and the parameters the file group reads.
  Runner_InstallMiscServices();
  File_SetParameterSource(&g_CmdParams);

  // Surfaces are tiled over the current room.
  SurfaceWorldHooks surfaceHooks;
  surfaceHooks.roomSize = [](int32_t* width, int32_t* height) {
    if (g_CurrentRoom == nullptr) return;
    *width = g_CurrentRoom->width;
    *height = g_CurrentRoom->height;
  };
  // The current view's camera and, while the GUI passes draw, the GUI's view.
  surfaceHooks.setCameraView = Camera_SetViewArea;
  surfaceHooks.reapplyGuiView = [] {
    if (!g_InGuiDraw) return false;
    GUI_SetProjection();
    return true;
  };
  GR_Surface_InstallWorldHooks(surfaceHooks);
  // The buffer built-ins read and write surfaces and copy vertex buffers.
  BufferGraphicsHooks bufferHooks;
  bufferHooks.surfaceSize = [](int32_t id, int32_t* width, int32_t* height) {
    if (!GR_Surface_Exists(id)) return false;
    *width = GR_Surface_GetWidth(id);
    *height = GR_Surface_GetHeight(id);
    return true;
  };
  bufferHooks.readSurface = [](int32_t id) {
    return GR_Surface_ToBitmap(id, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
  };
  bufferHooks.writeSurface = GR_Surface_FromBitmap;
  bufferHooks.vertexBuffer = [](int32_t id, VertexBufferView* view) {
    const CVertexBuffer* buffer = VertexBuffer_Get(id);
    if (buffer == nullptr) return false;
    const CVertexFormat* format = VertexFormat_Find(buffer->contentsFormat);
    view->data = buffer->data;
    view->stride = format != nullptr ? format->stride : 0;
    view->vertexCount = format != nullptr ? buffer->CompleteVertices(format->stride) : buffer->vertexCount;
    view->hasFormat = buffer->contentsFormat >= 0;
    view->frozen = buffer->frozen;
    return true;
  };
  Buffer_SetGraphicsHooks(bufferHooks);
  // Window positions become room positions through the current room's views
  // and their cameras.
  Room_InstallWindowViewHooks();
  // The devices' window positions come from the input state.
  WindowViewHooks viewHooks = GR_Window_ViewHooks();
  viewHooks.devicePosition = [](int32_t device, int32_t* x, int32_t* y) {
    *x = IO_DeviceMouseRawX(device);
    *y = IO_DeviceMouseRawY(device);
  };
  GR_Window_InstallViewHooks(viewHooks);
  // Window cursors show only while the game's show-cursor option is on.
  GR_Window_SetCursorShownQuery([] { return g_ShowCursor != 0; });

  // The debug overlay: its switches are the command line's, its font the
  // built-in one, and its panel names the game.
  DebugOverlayHooks overlayHooks;
  overlayHooks.switches = &g_DebugOverlayFlags;
  overlayHooks.makeFont = DebugFont_MakeOverlayFont;
  overlayHooks.game = [](const char** name, int32_t* major, int32_t* minor) {
    if (g_Gen8Header == nullptr) return false;
    *name = g_GameDisplayName != nullptr ? g_GameDisplayName : g_GameProjectName;
    *major = g_OptVersionMajor;
    *minor = g_OptVersionMinor;
    return true;
  };
  // Clicks on the overlay: the first mouse button of the first device.
  overlayHooks.pressed = [](int32_t* x, int32_t* y) {
    if (!IO_ButtonPressed(1, 0)) return false;
    *x = IO_DeviceMouseRawX(0);
    *y = IO_DeviceMouseRawY(0);
    return true;
  };
  DebugOverlay_InstallHooks(overlayHooks);

  // The graphics group's built-ins that read sprites, backgrounds, fonts and
  // paths.
  ResourceTextures_InstallRoutines();
  Path_InstallDrawRoutine();

  // The frame wait and the wait for a child program pump the window messages.
  Runner_InstallPumpHooks();

  // The device's frame pacing follows the frame tick's rate and holds off
  // while a display change is about to reset the device.
  Graphics_SetFramePacingSource({[] { return g_TargetFps; }, [] { return g_DisplayResetCountdown == 1; }});
}
