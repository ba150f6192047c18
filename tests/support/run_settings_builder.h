// The run settings and switches a test runs under, set by name in one place.
//
//   harness::RunSettings settings;            // for the length of a test or fixture
//   settings.Headless().PackageV2().Collector(false).SleepMargin(0);
//
// The rule: a RunSettings puts back every value it changed, as it was before
// its first change, when it goes out of scope (in the reverse order of the
// changes). What a loaded game leaves behind goes with harness::ResetRun;
// tests never assign the settings themselves. A setter may be called again:
// the value from before its first call is the one put back, so call it
// before the code under test changes the value.
#pragma once
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/random.h"
#include "core/run_settings.h"
#include "data/date_builtins.h"
#include "data/ds_records.h"
#include "data/misc_builtins.h"
#include "game/event.h"
#include "game/game_clock.h"
#include "game/general_settings.h"
#include "game/object.h"
#include "game/run_state.h"
#include "graphics/debug_overlay.h"
#include "graphics/device.h"
#include "graphics/device_ops.h"
#include "graphics/device_textures.h"
#include "graphics/display_builtins.h"
#include "graphics/display_modes.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_services.h"
#include "graphics/image_files.h"
#include "graphics/light_state.h"
#include "graphics/surfaces.h"
#include "graphics/view_area.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "input/touch_gestures.h"
#include "resources/font_table.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/options_chunk.h"
#include "runner/package_reader.h"
#include "script/gc.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/kv_object.h"
#include "script/value_compare.h"
#include "world/camera.h"
#include "world/gui_view.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace harness {

namespace detail {
// Values changed for a while: each slot's value from before its first change
// goes back, in the reverse order of the changes, when this goes.
class Changes {
 public:
  Changes() = default;
  ~Changes() {
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
  }
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;

  template <typename T>
  void Change(T& slot, T value) {
    // A struct and its first member share an address: the type tells them
    // apart, so that each is put back whichever was changed first.
    bool seen = false;
    for (const auto& [p, type] : changed_) seen = seen || (p == &slot && *type == typeid(T));
    if (!seen) {
      changed_.emplace_back(&slot, &typeid(T));
      restore_.push_back([&slot, old = slot] { slot = old; });
    }
    slot = value;
  }

 private:
  std::vector<std::pair<const void*, const std::type_info*>> changed_;
  std::vector<std::function<void()>> restore_;
};

// The base of the named, chainable setters: Change(slot, value) changes a
// value through Changes and returns the builder itself.
template <typename Self>
class ChainedChanges {
 protected:
  static uint8_t Flag(bool on) { return on ? 1 : 0; }
  template <typename T>
  Self& Change(T& slot, T value) {
    changes_.Change(slot, value);
    return static_cast<Self&>(*this);
  }

 private:
  Changes changes_;
};
}  // namespace detail

class RunSettings : public detail::ChainedChanges<RunSettings> {
 public:

  // ---- How the run shows itself ----
  // No window and no standard output.
  RunSettings& Headless(bool on = true) { return Change(g_Headless, Flag(on)); }
  // No dialogs at all (with Headless, what -headless gives).
  RunSettings& NoDialogs(bool on = true) { return Change(g_HeadlessNoDialogs, Flag(on)); }
  // Headless with no dialogs either.
  RunSettings& HeadlessNoDialogs(bool on = true) { return Headless(on).NoDialogs(on); }
  // Whether run-time errors open a dialog (cleared by -noerrors).
  RunSettings& ErrorDialogs(bool on) { return Change(g_ShowErrorDialogs, Flag(on)); }
  // The process ends after the first new room's creation code.
  RunSettings& NoRoomStart(bool on = true) { return Change(g_HeadlessNoRoomStart, Flag(on)); }
  RunSettings& ForceWindowed(bool on = true) { return Change(g_ForceWindowed, Flag(on)); }
  RunSettings& LaunchedWithExit(bool on = true) { return Change(g_LaunchedWithExit, Flag(on)); }
  RunSettings& Steam(bool on = true) { return Change(g_SteamEnabled, Flag(on)); }
  // The relative flag a compiled action list sets around an action.
  RunSettings& ActionRelative(bool on) { return Change(g_ArgumentRelative, Flag(on)); }
  // The package's usage-ping switch and the address -usageping names (the
  // caller keeps the text; null for none).
  RunSettings& UsagePing(uint32_t packageSwitch, char* address) {
    Change(g_UsagePingEnabled, packageSwitch);
    return Change(g_CommandLineOptions.usagePingAddress, address);
  }
  RunSettings& NewAudio(bool on) { return Change(g_UseNewAudio, Flag(on)); }
  // No window size asked for or wanted and no display change pending, as
  // after the device's creation.
  RunSettings& NoWindowSizeChange() {
    Change(g_DeviceSettings.requestedWidth, -1);
    Change(g_DeviceSettings.requestedHeight, -1);
    Change(g_DeviceSettings.wantedWidth, -1);
    Change(g_DeviceSettings.wantedHeight, -1);
    return Change(g_WindowState.displayChangeCountdown, 0);
  }
  // The multisample counts the device offers (bits 2, 4, 8 and 16).
  RunSettings& MultiSampleSupport(uint32_t mask) { return Change(g_DeviceSettings.multiSampleSupport, mask); }
  // The side of the glyph pages of fonts made from now on.
  RunSettings& FontTexturePageSize(int32_t size) { return Change(g_FontTexturePageSize, size); }
  // The debug overlay's timing bars of the frame, put back as they are now
  // (a test may open frames and bars meanwhile).
  RunSettings& KeepFrameTiming() { return Change(g_FrameTiming, FrameTiming(g_FrameTiming)); }
  // The real frame rate of the last frame (fps_real).
  RunSettings& RealFrameRate(float fps) { return Change(g_FrameTiming.fpsReal, fps); }
  // The back-buffer size the game wants, as the room drawing sets it when it
  // makes the application surface.
  RunSettings& WantedBackBuffer(int32_t width, int32_t height) {
    Change(g_DeviceSettings.wantedWidth, width);
    return Change(g_DeviceSettings.wantedHeight, height);
  }

  // ---- Switches the command line sets before the options file is read ----
  // The game package to run (the caller keeps the text).
  RunSettings& GamePath(char* path) { return Change(g_GameFilePath, path); }
  // -sleepmargin was given (the options file's margin is then ignored).
  RunSettings& SleepMarginFromCommandLine(bool on = true) { return Change(g_SleepMarginSet, Flag(on)); }
  // -multivb / -novb: how vertex buffers are used, and whether the command line chose it.
  RunSettings& SingleVertexBuffer(bool on) { return Change(g_SingleVertexBuffer, Flag(on)); }
  RunSettings& NoVertexBuffer(bool on) { return Change(g_NoVertexBuffer, Flag(on)); }
  RunSettings& VertexBufferMethodFromCommandLine(bool on = true) {
    return Change(g_VertexBufferMethodSet, Flag(on));
  }
  // -debug and the debug overlay's flags.
  RunSettings& DebugMode(bool on = true) { return Change(g_DebugMode, Flag(on)); }
  RunSettings& DebugOverlay(int32_t flags) { return Change(g_DebugOverlayFlags, flags); }
  RunSettings& NoAudio(bool on = true) { return Change(g_NoAudio, Flag(on)); }
  // A game queued to run next (-player-run style; the caller keeps the text).
  RunSettings& PlayerRunGame(char* path) { return Change(g_PlayerRunGame, path); }
  // The game to run when the queued one ends.
  RunSettings& PlayerRunExitGame(char* path) { return Change(g_PlayerRunExitGame, path); }
  // The runner starts another pass of its restart loop when the run ends.
  RunSettings& RestartRunner(bool on) { return Change(g_RestartRunner, Flag(on)); }
  // The port of the remote debugger.
  RunSettings& DebuggerPort(int32_t port) { return Change(g_DebuggerAddressPort, port); }

  // ---- Where output goes ----
  // -output: standard output goes to the file at path (kept by the caller).
  RunSettings& OutputToFile(bool on) { return Change(g_OutputToFile, Flag(on)); }
  RunSettings& OutputPath(char* path) { return Change(g_OutputFile, path); }
  // -debugoutput: the debug output goes to the file at path.
  RunSettings& DebugOutputToFile(bool on) { return Change(g_DebugOutputToFile, Flag(on)); }
  RunSettings& DebugOutputPath(char* path) { return Change(g_DebugOutputFile, path); }
  // The consoles the run writes to (kept by the caller).
  RunSettings& DebugConsole(tagIConsole* console) { return Change(g_DebugConsole, console); }
  RunSettings& ReleaseConsole(tagIConsole* console) { return Change(g_ReleaseConsole, console); }
  RunSettings& VerboseConsole(tagIConsole* console) { return Change(g_VerboseConsole, console); }
  // -trace: every script call is written to the debug console.
  RunSettings& TraceScriptCalls(bool on = true) { return Change(g_TraceScriptCalls, Flag(on)); }

  // ---- Errors ----
  // Every reported error is fatal.
  RunSettings& ErrorsFatal(bool on = true) { return Change(g_OptionErrorsFatal, Flag(on)); }
  // Reads of variables never set are errors.
  RunSettings& UninitialisedVariableErrors(bool on = true) { return Change(g_UninitVarsOption, Flag(on)); }

  // ---- Timing ----
  // Milliseconds of each wait spun instead of slept.
  RunSettings& SleepMargin(int32_t ms) { return Change(g_SleepMargin, ms); }
  RunSettings& FrameSleep(bool on) { return Change(g_FrameSleepEnabled, Flag(on)); }
  RunSettings& ManualVSync(bool on = true) { return Change(g_ManualVSync, Flag(on)); }

  // ---- The package's format and switches ----
  RunSettings& PackageV2(bool on = true) { return Change(g_PackageV2, Flag(on)); }
  RunSettings& BytecodeV15(bool on = true) { return Change(g_BytecodeV15, Flag(on)); }
  // The bytecode version number itself (BytecodeV15 follows from it only when set too).
  RunSettings& BytecodeVersion(int32_t version) { return Change(g_BytecodeVersion, version); }
  // The object model's collector (the package's switch).
  RunSettings& Collector(bool on) { return Change(g_GcEnabled, on); }
  RunSettings& CollisionTree(bool on) { return Change(g_UseCollisionTree, Flag(on)); }
  RunSettings& CollisionTreeBoxes(bool on) { return Change(g_OptCollisionTreeBoxes, Flag(on)); }
  // The interpreter loop the code runs through (cleared by -oldexec).
  RunSettings& NewExec(bool on) { return Change(g_UseNewVMExec, Flag(on)); }

  // ---- Numbers ----
  // Tolerance of comparisons of reals.
  RunSettings& MathEpsilon(double epsilon) { return Change(g_MathEpsilon, epsilon); }
  // Tolerance of the data structures' comparisons.
  RunSettings& DsPrecision(double precision) { return Change(g_DsPrecision, precision); }
  // Dates in local time (true) or universal time.
  RunSettings& DateLocalTime(bool on) { return Change(g_DateUseLocalTime, Flag(on)); }

  // ---- The debugger ----
  // The attached debug server (any non-null value selects the debugging loop).
  RunSettings& DebugServer(void* server) { return Change(g_DebugServer, server); }
  RunSettings& Profiler(bool on) { return Change(g_ProfilerEnabled, on); }
  // Code runs as the debugger's evaluation of an expression.
  RunSettings& DebuggerEvaluating(bool on) { return Change(g_DebuggerEvaluating, Flag(on)); }

  // ---- Where the game stands ----
  // The room-change request (a room index or a RoomRequest value).
  RunSettings& RoomRequest(int32_t request) { return Change(g_NewRoom, request); }
  RunSettings& GamePaused(bool on = true) { return Change(g_GamePaused, Flag(on)); }
  // The main loop is running a game.
  RunSettings& GameRunning(bool on = true) { return Change(g_GameRunning, Flag(on)); }
  // The score, lives and health the game shows.
  RunSettings& Score(int32_t score) { return Change(g_Score, score); }
  RunSettings& Lives(int32_t lives) { return Change(g_Lives, lives); }
  // The frames counted in the last whole second (fps).
  RunSettings& Fps(int32_t fps) { return Change(g_Fps, fps); }
  RunSettings& Health(double health) { return Change(g_Health, health); }
  // Whether the game's script set the caption (show_score and friends).
  RunSettings& CaptionSetByScript(bool on) { return Change(g_CaptionSetByScript, Flag(on)); }
  // The transition the next room change shows.
  RunSettings& Transition(int32_t kind) { return Change(g_TransitionKind, kind); }

  // ---- The drawing device and its state ----
  // (device, adapters, graphics options, projection, matrices, textures,
  // surfaces and the application surface)
  // The area of the room the drawing maps to the target (x, y, width, height
  // as left, top, right, bottom); the matrices are then marked for rebuilding.
  RunSettings& ViewArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Change(g_ViewArea[0], left);
    Change(g_ViewArea[1], top);
    Change(g_ViewArea[2], right);
    Change(g_ViewArea[3], bottom);
    return MatrixDirty(true);
  }
  // The world and view matrices are rebuilt before the next drawing.
  RunSettings& MatrixDirty(bool on = true) { return Change(g_MatrixDirty, Flag(on)); }
  // The depth of what is drawn next.
  RunSettings& DrawDepth(float depth) { return Change(g_DrawDepth, depth); }
  // The size of the application surface.
  RunSettings& AppSurfaceSize(int32_t width, int32_t height) {
    Change(g_AppSurfaceWidth, width);
    return Change(g_AppSurfaceHeight, height);
  }
  // The whole state of the application surface, put back as it is now (a
  // test may create or resize the surface meanwhile).
  RunSettings& KeepAppSurfaceState() { return Change(g_AppSurfaceState, AppSurfaceState(g_AppSurfaceState)); }
  // Textures are created on their first drawing rather than at load.
  RunSettings& CreateTexturesOnDemand(bool on) { return Change(g_CreateTexturesOnDemand, Flag(on)); }
  // The drawing device as the graphics layer sees it, put back as it is now
  // (a test may start, reset or end a device meanwhile).
  RunSettings& KeepDevice() { return Change(g_GraphicsDevice, GraphicsDevice(g_GraphicsDevice)); }
  // No drawing device: no GL functions, no back buffer, no frame open.
  RunSettings& NoDevice() { return Change(g_GraphicsDevice, GraphicsDevice{}); }
  // The GL functions the device draws with (nullptr: as without a device).
  RunSettings& DeviceGl(const GlFunctions* gl) { return Change(g_GraphicsDevice.gl, gl); }
  // The size of the device's back buffer.
  RunSettings& BackBufferSize(int32_t width, int32_t height) {
    Change(g_GraphicsDevice.backBufferWidth, width);
    return Change(g_GraphicsDevice.backBufferHeight, height);
  }
  // 1 while a frame is open on the device, else 0.
  RunSettings& SceneDepth(int32_t depth) { return Change(g_GraphicsDevice.sceneDepth, depth); }
  // The render targets the device binds at once, and the largest texture side
  // it takes (0: not known).
  RunSettings& MaxRenderTargets(int32_t count) { return Change(g_GraphicsDevice.maxRenderTargets, count); }
  RunSettings& MaxTextureSize(int32_t size) { return Change(g_GraphicsDevice.maxTextureSize, size); }
  // The viewport last set (x, y, width, height; width and height -1 before
  // the first), and the same kept as it is now.
  RunSettings& Viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    Change(g_Viewport[0], x);
    Change(g_Viewport[1], y);
    Change(g_Viewport[2], width);
    return Change(g_Viewport[3], height);
  }
  RunSettings& KeepViewport() { return Viewport(g_Viewport[0], g_Viewport[1], g_Viewport[2], g_Viewport[3]); }
  // The device settings as before the device's creation, or kept as they
  // are now (a test may start or reset a device, or a built-in change them).
  RunSettings& DefaultDeviceSettings() { return Change(g_DeviceSettings, DeviceSettings{}); }
  RunSettings& KeepDeviceSettings() { return Change(g_DeviceSettings, DeviceSettings(g_DeviceSettings)); }
  // The application surface keeps its aspect ratio in the window (letterboxed).
  RunSettings& KeepAspectRatio(bool on) { return Change(g_DeviceSettings.keepAspectRatio, Flag(on)); }
  // The window size the next reset gives the back buffer (-1: keep the current one).
  RunSettings& RequestedWindowSize(int32_t width, int32_t height) {
    Change(g_DeviceSettings.requestedWidth, width);
    return Change(g_DeviceSettings.requestedHeight, height);
  }
  RunSettings& Fullscreen(bool on) { return Change(g_DeviceSettings.isFullscreen, Flag(on)); }
  // Vertical synchronisation wanted.
  RunSettings& VSync(bool on) { return Change(g_DeviceSettings.vsync, Flag(on)); }
  // The device switches of the command line as before it is read, or kept
  // as they are now (a built-in may change them).
  RunSettings& DefaultGraphicsOptions() { return Change(g_GraphicsOptions, GraphicsOptions{}); }
  RunSettings& KeepGraphicsOptions() { return Change(g_GraphicsOptions, GraphicsOptions(g_GraphicsOptions)); }
  // The driver workarounds: bit 0 the general one, bit 1 the manual clear.
  RunSettings& IntelWorkaround(uint8_t flags) { return Change(g_GraphicsOptions.intelWorkaround, flags); }
  // The window's client size, the application surface's scale and the view
  // ports, put back as they are now (the room drawing and the port setters
  // change them).
  RunSettings& KeepWindowGeometry() { return Change(g_WindowGeometry, WindowGeometry(g_WindowGeometry)); }
  // The window's client area in pixels.
  RunSettings& ClientSize(int32_t width, int32_t height) {
    Change(g_WindowGeometry.clientWidth, width);
    return Change(g_WindowGeometry.clientHeight, height);
  }
  // The game window's state (caption, colour, cursor, size limits, pending
  // size changes) as at start-up, or kept as it is now.
  RunSettings& DefaultWindowState() { return Change(g_WindowState, WindowState{}); }
  RunSettings& KeepWindowState() { return Change(g_WindowState, WindowState(g_WindowState)); }
  // Frames before the device reset a display change asked for (0: none due,
  // 1: at the next frame).
  RunSettings& DisplayChangeCountdown(int32_t frames) { return Change(g_WindowState.displayChangeCountdown, frames); }
  // The screens the device can show on, or kept as they are now (a display
  // mode change rewrites the first one's mode).
  RunSettings& Adapters(std::vector<AdapterInfo> adapters) { return Change(g_Adapters, std::move(adapters)); }
  RunSettings& KeepAdapters() { return Adapters(g_Adapters); }
  // What puts a display mode on the game window (a fake records the modes).
  RunSettings& ApplyDisplayMode(DisplayModeApplier apply) { return Change(g_ApplyDisplayMode, apply); }
  // The window caption, put back as it is now (the caption built-ins set it).
  RunSettings& KeepWindowCaption() { return Change(g_WindowCaption, g_WindowCaption); }
  RunSettings& DisplayName(char* name) { return Change(g_GameDisplayName, name); }
  // The draw-event switch and the vector-sprite smoothing, put back as they
  // are now (their built-ins change them).
  RunSettings& KeepDisplaySwitches() { return Change(g_DisplaySwitches, DisplaySwitches(g_DisplaySwitches)); }
  // The smoothing of vector sprites, and its level from 0 to 1.
  RunSettings& SwfAntialias(bool on) { return Change(g_DisplaySwitches.swfAntialias, Flag(on)); }
  RunSettings& SwfAntialiasLevel(float level) { return Change(g_DisplaySwitches.swfAntialiasLevel, level); }
  // Projections stored get the viewport's half-pixel shift.
  RunSettings& HalfPixelCorrection(bool on) { return Change(g_HalfPixelCorrection, Flag(on)); }
  // The power of two that textures made from files are divided by.
  RunSettings& TextureGlobalScale(int32_t scale) { return Change(g_TextureGlobalScale, scale); }
  // Microseconds the last frame end spent presenting, for the debug overlay.
  RunSettings& FrameEndPresentTime(int64_t microseconds) { return Change(g_FrameEndPresentTime, microseconds); }
  // The debug overlay's timing as before the first frame: no bars, no rates.
  RunSettings& DefaultFrameTiming() { return Change(g_FrameTiming, FrameTiming{}); }
  // The surface id the room drawing draws into (APP_SURFACE_NONE: none).
  RunSettings& AppSurface(int32_t id) { return Change(g_AppSurface, id); }
  // The projection and the 3-D switches as before any view set-up, or kept
  // as they are now (view and projection setters change them).
  RunSettings& DefaultProjection() { return Change(g_Projection, ProjectionState{}); }
  RunSettings& KeepProjection() { return Change(g_Projection, ProjectionState(g_Projection)); }
  // Drawing in 3-D mode (depth testing, the depth of 2-D drawing).
  RunSettings& Mode3D(bool on) { return Change(g_3DMode, Flag(on)); }
  // The projection in force is orthographic.
  RunSettings& OrthographicProjection(bool on) { return Change(g_ProjectionIsOrtho, Flag(on)); }
  // Set while a 2-D orthographic projection of the 3-D setters is in force:
  // sprite drawing then skips nothing against the cull rectangle.
  RunSettings& SpriteCulling(bool on) { return Change(g_SpriteCulling, Flag(on)); }
  // The width of the last view set-up (-1 before the first).
  RunSettings& LastViewWidth(float width) { return Change(g_Projection.view[2], width); }
  // The size the 2-D view and the viewport cover, as before the first one,
  // or kept as it is now (the device's start and resets set it).
  RunSettings& DefaultDisplaySize() { return Change(g_DisplaySize, DisplaySizeState{}); }
  RunSettings& KeepDisplaySize() { return Change(g_DisplaySize, DisplaySizeState(g_DisplaySize)); }
  // The ambient colour and the lights, put back as they are now (the light
  // operations change them).
  RunSettings& KeepLights() { return Change(g_LightState, LightState(g_LightState)); }
  // The draw colour, alpha and corner-id switch, put back as they are now
  // (the colour setters change them).
  RunSettings& KeepDrawColour() { return Change(g_DrawColourState, DrawColourState(g_DrawColourState)); }
  // The draw alpha, 0 to 255.
  RunSettings& DrawAlpha(int32_t alpha) { return Change(g_DrawAlpha, alpha); }
  // The image and glyph writers put a corner id into each vertex colour.
  RunSettings& ShaderCornerIds(bool on) { return Change(g_ShaderCornerId, Flag(on)); }
  // The view area, the cull rectangle and the matrices' rebuild flag, put
  // back as they are now (view set-ups and matrix changes change them).
  RunSettings& KeepViewAreaState() { return Change(g_ViewAreaState, ViewAreaState(g_ViewAreaState)); }
  // The cull rectangle the sprite drawing skips against (left, top, right, bottom).
  RunSettings& CullRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Change(g_CullRect[0], left);
    Change(g_CullRect[1], top);
    Change(g_CullRect[2], right);
    return Change(g_CullRect[3], bottom);
  }

  // ---- Rooms, layers, views and cameras ----
  // (the room in play, layer and tile ids, views and cameras)
  // The room in play (the caller keeps it; nullptr for none).
  RunSettings& CurrentRoom(CRoom* room) { return Change(g_CurrentRoom, room); }
  // The last ids handed out to instances, tiles and layers, and the floor of
  // the layer ids.
  RunSettings& LastInstanceId(int32_t id) { return Change(g_LastInstanceId, id); }
  RunSettings& LastTileId(int32_t id) { return Change(g_LastTileId, id); }
  RunSettings& LastLayerId(int32_t id) { return Change(g_LastLayerId, id); }
  RunSettings& LayerIdFloor(int32_t id) { return Change(g_LayerIdFloor, id); }
  // The camera the room is drawn through (-1: none).
  RunSettings& RoomDrawCamera(int32_t camera) { return Change(g_RoomDrawCamera, camera); }
  // The mask every tilemap cell goes through before it is drawn or checked.
  RunSettings& TilemapGlobalMask(uint32_t mask) { return Change(g_TilemapGlobalMask, mask); }
  // The whole layer state of the run (ids, floor, target room, mask), put
  // back as it is now (a test may make, restore and destroy layers
  // meanwhile). Call it before LastLayerId, LayerIdFloor and
  // TilemapGlobalMask: a value counts as changed by its address, and the
  // state begins where its first field does.
  RunSettings& KeepLayerState() { return Change(g_LayerState, LayerRunState(g_LayerState)); }
  // The game's random generator, put back as it is now (seeding it and
  // drawing numbers move it).
  RunSettings& KeepRandom() { return Change(g_Random, RandomGenerator(g_Random)); }
  // shared: the GUI's size (negative follows the window).
  RunSettings& GuiSize(float width, float height) {
    Change(g_GuiView.width, width);
    return Change(g_GuiView.height, height);
  }
  // shared: the GUI maximised over the window with a scale of its own (on),
  // or stretched over where the application surface shows (off).
  RunSettings& GuiMaximised(bool on, float scaleX = 1.0f, float scaleY = 1.0f) {
    Change(g_GuiView.maximised, Flag(on));
    Change(g_GuiView.maximisedScaleX, scaleX);
    return Change(g_GuiView.maximisedScaleY, scaleY);
  }
  // shared: the maximised GUI's offset (kGuiOffsetUnset for none).
  RunSettings& GuiOffset(double x, double y) {
    Change(g_GuiView.offsetX, x);
    return Change(g_GuiView.offsetY, y);
  }
  // shared: the whole GUI view, put back as it is now (building the GUI's
  // matrices changes it). Call it before GuiSize: a value counts as changed
  // by its address, and the view begins where its size does.
  RunSettings& KeepGuiView() { return Change(g_GuiView, GuiViewState(g_GuiView)); }

  // ---- The interpreter, the console and the rest of the run ----
  // (object model operations, error hooks, input state and other run state)
  // The routine the interpreter runs for a handler index (VMH_*).
  RunSettings& Dispatch(int32_t handler, VMHandler routine) { return Change(g_VMDispatch[handler], routine); }
  // The allocations after which the collector next runs (1: at the next chance).
  RunSettings& GcCollectionThreshold(int64_t allocations) { return Change(g_GcCollectionThreshold, allocations); }
  // One of the options file's switches, by its index.
  RunSettings& OptionSwitch(int32_t index, bool on) { return Change(g_OptionSwitches[index], Flag(on)); }
  // The services through which the Misc group reaches the runner (events,
  // alarms, instances, the frame timer), taken whole.
  RunSettings& MiscServices(const MiscRunnerServices& services) { return Change(g_MiscRunnerServices, services); }
  // The keyboard and mouse state as a new process has it: nothing held,
  // pressed, typed or mapped.
  RunSettings& FreshInputState() { return Change(g_InputState, ::InputState{}); }
  // No tracks, gestures or queued events, the default settings, and the
  // clock and DPI given (a null clock is the runtime's).
  RunSettings& FreshGestures(double dpiX, double dpiY, int64_t (*clock)() = nullptr) {
    ::GestureState fresh;
    fresh.dpiX = dpiX;
    fresh.dpiY = dpiY;
    fresh.clock = clock;
    return Change(g_GestureState, fresh);
  }
  // One word of the live pointer block, and of its frame copy.
  RunSettings& TouchInput(int32_t word, uint32_t value) { return Change(g_TouchInput[word], value); }
  RunSettings& TouchInputFrame(int32_t word, uint32_t value) { return Change(g_TouchInputFrame[word], value); }
  // A mouse button (0 left) is down on the message side, waiting for the
  // next input step.
  RunSettings& PendingMouseButton(int32_t button, bool down) {
    return Change(g_PendingMouseButtons[button], Flag(down));
  }
  // The mouse position gathered from window messages, in window coordinates.
  RunSettings& PendingMousePosition(int32_t x, int32_t y) {
    Change(g_PendingMouseX, x);
    return Change(g_PendingMouseY, y);
  }

};

}  // namespace harness
