// The drawing of rooms that the room's frame (game/room_frame.h) is made
// of: the application surface, the views and their ports, the background
// slots, the layers and their shaders, the application surface onto the back
// buffer, the GUI's projection and the room's drawing camera; with them the
// frame's own state and the draw event numbers.
#pragma once
#include <cstdint>

class CRoom;
class CScriptInstance;

// Draw event numbers (event type 8).
enum : int32_t {
  DRAW_EVENT_TYPE = 8,
  DRAW_NORMAL = 0,
  DRAW_GUI = 64,
  DRAW_BEGIN = 72,
  DRAW_END = 73,
  DRAW_GUI_BEGIN = 74,
  DRAW_GUI_END = 75,
  DRAW_PRE = 76,
  DRAW_POST = 77,
};

// What the drawing of rooms and layers needs from the game model, which
// fills it at start-up (InstanceDrawing_InstallHooks, game/instance_drawing.h).
// While a hook is empty, its step does nothing (a depth asked is 0).
struct RoomDrawHooks {
  // Draws a visible instance as the passes do: its draw event, with it as the
  // current draw instance, or else its sprite; nothing when invisible or its
  // object is gone.
  void (*drawInstance)(CScriptInstance* instance) = nullptr;
  // The instance's depth.
  float (*depth)(CScriptInstance* instance) = nullptr;
  // Runs a layer's begin or end script as the layer-script instance, with the
  // event globals naming the layer and the pass.
  void (*runLayerScript)(int32_t script, int32_t layerId, int32_t type, int32_t number) = nullptr;
};
void Room_SetDrawHooks(const RoomDrawHooks& hooks);
const RoomDrawHooks& Room_DrawHooks();

// The room drawing's own state across a frame; put back by
// RoomDrawing_ResetRunState.
struct RoomDrawState {
  // Application-surface pixels per pixel of the union of the view ports.
  float appSurfaceScaleX = 1.0f, appSurfaceScaleY = 1.0f;
  // The application surface is drawn into (application_surface_enable), and
  // the size it takes again when it is turned back on (0: as it is).
  uint8_t appSurfaceEnabled = 1;
  int32_t rememberedWidth = 0, rememberedHeight = 0;
  // The application surface was drawn into in the last frame.
  uint8_t appSurfaceWasInUse = 0;
  uint8_t inGuiDraw = 0;
};
extern RoomDrawState g_RoomDrawState;

inline float& g_AppSurfaceScaleX = g_RoomDrawState.appSurfaceScaleX;
inline float& g_AppSurfaceScaleY = g_RoomDrawState.appSurfaceScaleY;
inline uint8_t& g_InGuiDraw = g_RoomDrawState.inGuiDraw;

void RoomDrawing_ResetRunState();

// Step one of the frame: the application surface made, resized or freed.
void Room_PrepareAppSurface();
// The view over (x, y, w, h): through the room's drawing camera in newer
// packages, else directly.
void Room_SetView(float x, float y, float w, float h, float angle);
// Views follow their targets (older packages) or update their cameras, and
// the view ports are set up with the application surface's scales.
void Room_PrepareViews();
// The room's background slots (the foreground ones or the others) tiled
// over the area.
void Room_DrawBackgroundSlots(const CRoom* room, const int32_t area[4], bool foreground);
// Draws the current room's visible layers from the deepest, each at its
// depth (or the forced one), with its shader and its begin and end scripts.
void Room_DrawLayers(const int32_t area[4]);
// A layer's shader (-1: none) made the current one, and the default shader
// put back after the layer.
void Layer_SelectShader(int32_t index);
void Layer_ResetShader(int32_t index);
// Draws the surface over (x, y, w, h) of the back buffer, or with keep
// aspect where the window geometry places the application surface
// (letterboxed to its shape); with reset states the fixed states go off
// around the draw and are all sent again after it.
void Room_DrawAppSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                         bool resetStates);
// Sets the GUI pass's viewport, projection and view; also after a surface
// target is reset while the GUI passes run.
void GUI_SetProjection();
// Points the room's drawing camera at the area (newer packages): a 2-D
// camera gets the view rectangle, another one a look-at from the view's
// centre; the camera becomes the active one and is applied.
void Camera_SetViewArea(float x, float y, float w, float h, float angle);
