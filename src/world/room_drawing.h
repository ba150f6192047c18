// The room's frame: DrawRoom manages the application surface, runs the
// pre-draw pass over the back buffer, prepares the views and draws each
// visible one (DrawTheRoom: clear, draw-begin, the layers or the older
// backgrounds and depth-merged instances, draw-end), then the post-draw pass,
// the application surface onto the back buffer, the three GUI passes in the
// GUI's coordinates, and the cursor sprite.
//
// Rooms with layers walk their layers for the event passes and draw layer by
// layer; rooms without walk their active instances from the deepest.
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

// What the room's drawing needs from the game model and the runner, which
// fill it at start-up (InstanceDrawing_InstallHooks, game/instance_drawing.h).
// While a hook is empty, its step does nothing.
struct RoomDrawHooks {
  // The instance is visible and its object has the event.
  bool (*hasDrawEvent)(CScriptInstance* instance, int32_t type, int32_t number) = nullptr;
  // True when it is known that no object has the event, its own or
  // inherited: the pass then visits no instance.
  bool (*noneHasEvent)(int32_t type, int32_t number) = nullptr;
  void (*performEvent)(CScriptInstance* instance, int32_t type, int32_t number) = nullptr;
  // Draws a visible instance as the passes do: its draw event, with it as the
  // current draw instance, or else its sprite; nothing when invisible or its
  // object is gone.
  void (*drawInstance)(CScriptInstance* instance) = nullptr;
  bool (*visible)(CScriptInstance* instance) = nullptr;
  float (*depth)(CScriptInstance* instance) = nullptr;
  // The room's active instances from the deepest (the chain's tail) to the
  // shallowest.
  CScriptInstance* (*activeTail)(CRoom* room) = nullptr;
  CScriptInstance* (*activePrevious)(CScriptInstance* instance) = nullptr;
  // Runs a layer's begin or end script as the layer-script instance, with the
  // event globals naming the layer and the pass.
  void (*runLayerScript)(int32_t script, int32_t layerId, int32_t type, int32_t number) = nullptr;
  // The view being drawn (view_current).
  void (*setViewCurrent)(int32_t view) = nullptr;
  // The cursor sprite and the frame it shows; false when the game has none.
  bool (*cursor)(int32_t* sprite, int32_t* frame) = nullptr;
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

// One view: area = left, top, right, bottom of the world shown.
void DrawTheRoom(const int32_t area[4]);
// Views follow their targets (older packages) or update their cameras, and
// the view ports are set up with the application surface's scales.
void Room_PrepareViews();
// Performs the draw event (type, number) on the room's instances; the area
// becomes the view area.
void Room_DrawEventPass(const int32_t area[4], int32_t type, int32_t number);
// The same; with `clear`, the back buffer is cleared to the window colour
// just before the first instance performs. True when it cleared.
bool Room_PreDrawPass(const int32_t area[4], int32_t type, int32_t number, bool clear);
void Room_DrawLayers(const int32_t area[4]);
// The older rooms' depth-merged pass: instances, legacy tiles and particle
// systems by descending depth.
void Room_DrawLegacy(const int32_t area[4]);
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
