/*
 * Small adaptor functions here read one subsystem's state, and the Runner_Install functions hand
 * their addresses to another. Data then moves on demand: the receiving side calls its hook, and
 * the adaptor looks up the surface, buffer, option or timer at that moment, so it keeps no copy
 * that could go stale. An adaptor that has both a bool result and out parameters fills them only
 * when it answers true.
 */
#include "runner/service_bridges.h"

#include "audio/audio_engine.h"
#include "audio/audio_read_out.h"
#include "audio/sound_tables.h"
#include "core/run_settings.h"
#include "game/game_clock.h"
#include "game/general_settings.h"
#include "game/object.h"
#include "game/timeline.h"
#include "graphics/debug_overlay.h"
#include "graphics/frame_pacing.h"
#include "graphics/graphics_services.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "input/input_state.h"
#include "io/buffer_builtins.h"
#include "io/file_builtins.h"
#include "resources/debug_font.h"
#include "resources/resource_tables.h"
#include "runner/command_line.h"
#include "runner/frame_tick.h"
#include "runner/options_chunk.h"
#include "script/script_names.h"
#include "services/platform_constants.h"
#include "world/room_services.h"

namespace {

// The existence test comes first, so for an unknown id width and height keep whatever the caller
// put there.
bool SurfaceSize(int32_t id, int32_t* width, int32_t* height) {
  if (!GR_Surface_Exists(id)) return false;
  *width = GR_Surface_GetWidth(id);
  *height = GR_Surface_GetHeight(id);
  return true;
}

// Reads the whole surface: one of 320 by 240 is asked for as the rectangle 0, 0, 320, 240.
uint8_t* ReadSurface(int32_t id) {
  return GR_Surface_ToBitmap(id, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}

bool VertexBufferOf(int32_t id, VertexBufferView* view) {
  const CVertexBuffer* buffer = VertexBuffer_Get(id);
  if (buffer == nullptr) return false;
  // The format is the one the contents were written with. When it is not found, stride becomes 0
  // and the buffer's own vertex count stands in for the count of complete vertices.
  const CVertexFormat* format = VertexFormat_Find(buffer->contentsFormat);
  view->data = buffer->data;
  view->stride = format != nullptr ? format->stride : 0;
  view->vertexCount = format != nullptr ? buffer->CompleteVertices(format->stride) : buffer->vertexCount;
  // Tests the id alone, not the lookup above, so hasFormat can be true while stride is 0.
  view->hasFormat = buffer->contentsFormat >= 0;
  view->frozen = buffer->frozen;
  return true;
}

void DevicePosition(int32_t device, int32_t* x, int32_t* y) {
  *x = IO_DeviceMouseRawX(device);
  *y = IO_DeviceMouseRawY(device);
}

bool CursorShown() { return g_ShowCursor != 0; }

bool OverlayGame(const char** name, int32_t* major, int32_t* minor) {
  if (g_Gen8Header == nullptr) return false;
  *name = g_GameDisplayName != nullptr ? g_GameDisplayName : g_GameProjectName;
  *major = g_OptVersionMajor;
  *minor = g_OptVersionMinor;
  return true;
}

bool OverlayPressed(int32_t* x, int32_t* y) {
  // Button 1 of device 0; the position is read from that same device.
  if (!IO_ButtonPressed(1, 0)) return false;
  *x = IO_DeviceMouseRawX(0);
  *y = IO_DeviceMouseRawY(0);
  return true;
}

int32_t TargetFps() { return g_TargetFps; }
// True only at a countdown of exactly 1; at 0 or 2 pacing is not held off.
bool DisplayResetDue() { return g_DisplayResetCountdown == 1; }

}  // namespace

void Runner_InstallFileParameters() { File_SetParameterSource(&g_CmdParams); }

void Runner_RegisterNameFinders() {
  ResourceTables_RegisterNameFinders();
  SoundTables_RegisterNameFinders();
  Object_RegisterNameFinder();
  RoomServices_RegisterNameFinders();
  TimeLine_RegisterNameFinder();
  ScriptNames_RegisterNameFinder();
  Shader_RegisterNameFinder();
  PlatformConstants_Register();
}

void Runner_InstallBufferGraphicsHooks() {
  BufferGraphicsHooks hooks;
  hooks.surfaceSize = SurfaceSize;
  hooks.readSurface = ReadSurface;
  // This one needs no adaptor, as its signature already fits the hook.
  hooks.writeSurface = GR_Surface_FromBitmap;
  hooks.vertexBuffer = VertexBufferOf;
  Buffer_SetGraphicsHooks(hooks);
}

void Runner_InstallWindowDevicePositions() {
  // Starts from the hooks the window hands out rather than an empty record, so that installing
  // devicePosition passes the others back as they came.
  WindowViewHooks hooks = GR_Window_ViewHooks();
  hooks.devicePosition = DevicePosition;
  GR_Window_InstallViewHooks(hooks);
}

void Runner_InstallCursorShownQuery() { GR_Window_SetCursorShownQuery(CursorShown); }

namespace {

// The audio read-outs draw with the overlay's text and rectangles.
int32_t OverlayTextWidth(const char* text) { return DebugOverlay_TextWidth(text, -1); }
int32_t OverlayPrint(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
  // The text goes through "%s" so that a percent sign in it is printed and not taken as a format.
  return DebugOverlay_Printf(x, y, outline, colour, "%s", text);
}
constexpr AudioReadOutDrawer kOverlayDrawer = {OverlayTextWidth, OverlayPrint, DebugOverlay_DrawRect};
void DrawAudioVoices(int32_t lineHeight) { Audio_DrawSourcesDebug(kOverlayDrawer, lineHeight); }
void DrawAudioSyncGroup(int32_t lineHeight) { Audio_DrawSyncGroupDebug(kOverlayDrawer, lineHeight); }

}  // namespace

void Runner_InstallDebugOverlayHooks() {
  // The audio side and the overlay get the address of the same flags, so both follow one set of
  // switches.
  Audio_SetOverlaySwitches(&g_DebugOverlayFlags);
  DebugOverlayHooks hooks;
  hooks.audioVoices = DrawAudioVoices;
  hooks.audioGroups = DrawAudioSyncGroup;
  hooks.switches = &g_DebugOverlayFlags;
  hooks.makeFont = DebugFont_MakeOverlayFont;
  hooks.game = OverlayGame;
  hooks.pressed = OverlayPressed;
  DebugOverlay_InstallHooks(hooks);
}

void Runner_InstallFramePacingSource() { Graphics_SetFramePacingSource({TargetFps, DisplayResetDue}); }

namespace {

// Sound fades count in frames: the frame timer's rate in the newer package
// form, else the game's speed, 30 without one.
double SoundFrameRate() {
  // Asked anew at each call. Without the newer package form, a speed of 60 gives 60.0, while 0 or
  // a negative speed gives 30.0.
  if (g_PackageV2) return g_FrameTimer.GetFPS();
  return g_TargetFps > 0 ? g_TargetFps : 30;
}

}  // namespace

void Runner_InstallSoundFrameRate() { Audio_SetFrameRateSource(SoundFrameRate); }
