// The view ports and the geometry that ties the game window to the room:
// where the application surface sits in the back buffer (letterboxed when the
// game keeps its aspect ratio, else stretched), and how a window position
// (the mouse, a touch) becomes a room position through the view ports of the
// last drawn frame, and a room position a place on the application surface.
//
// The room drawing fills the ports every frame: it clears ports 0 to 7, sets
// one per visible view (GR_ViewPort_Set) and then the application-surface
// scale and switch (GR_Window_SetAppSurfaceScale). Mouse conversions during
// the next step go through those ports.
#pragma once
#include <cstdint>

#include "core/matrix.h"

constexpr int32_t VIEW_PORT_COUNT = 32;
// Mouse and touch devices whose positions convert (0 is the mouse).
constexpr int32_t WINDOW_MOUSE_DEVICES = 10;

struct ViewPort {
  // The port belongs to a view drawn in the last frame.
  uint8_t set = 0;
  // The view's rectangle in the room.
  float viewX = 0.0f, viewY = 0.0f, viewWidth = 0.0f, viewHeight = 0.0f;
  // The port's rectangle on the application surface, in pixels.
  float portX = 0.0f, portY = 0.0f, portWidth = 0.0f, portHeight = 0.0f;
  float angle = 0.0f;  // degrees
  // The view's target surface, -1 for the application surface.
  int32_t surfaceId = -1;
  // The camera that draws the view (newer packages).
  int32_t cameraId = -1;
};

// What the window geometry keeps between frames: the client size of the
// window, and the application surface's scale and switch of the last drawn
// frame.
struct WindowGeometry {
  // The window's client area in pixels; the back buffer's size off-screen.
  int32_t clientWidth = 640;
  int32_t clientHeight = 480;
  // The application surface's size over the size of the box that the ports
  // of the visible views span, in x and y.
  float appSurfaceScaleX = 1.0f;
  float appSurfaceScaleY = 1.0f;
  // The last frame was drawn through the application surface.
  uint8_t appSurfaceInUse = 0;
  ViewPort ports[VIEW_PORT_COUNT];
};
extern WindowGeometry g_WindowGeometry;

// What the geometry takes from the rooms, the cameras and the input state,
// which the layers above install. A hook left empty answers "none".
struct WindowViewHooks {
  // The current room's size and whether it uses views; false without a
  // current room.
  bool (*currentRoom)(int32_t* width, int32_t* height, bool* usesViews) = nullptr;
  // View slot 0..7 of the current room: its visible flag and target surface;
  // false when there is no such view.
  bool (*roomView)(int32_t index, bool* visible, int32_t* surfaceId) = nullptr;
  // The camera of an id: its view-projection matrix and that matrix's
  // inverse; false when no camera has the id.
  bool (*camera)(int32_t id, Matrix* viewProjection, Matrix* inverseViewProjection) = nullptr;
  // The raw window position (client pixels) of mouse or touch device 0..9.
  void (*devicePosition)(int32_t device, int32_t* x, int32_t* y) = nullptr;
};
void GR_Window_InstallViewHooks(const WindowViewHooks& hooks);
const WindowViewHooks& GR_Window_ViewHooks();

// The rectangle (back-buffer pixels) the application surface is drawn into:
// the whole back buffer unless the game keeps its aspect ratio and the last
// frame used the application surface; then the largest centred rectangle of
// the surface's proportions.
void GR_Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// The room drawing's per-frame settings of the application surface.
void GR_Window_SetAppSurfaceScale(bool inUse, float scaleX, float scaleY);
// The window's client size, read from the game window (the back buffer's
// size without one); the frame start calls it.
void GR_Window_UpdateClientSize();

void GR_ViewPort_ClearAll();
// Indexes of 32 or more are ignored.
void GR_ViewPort_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX,
                     float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId, int32_t cameraId);
void GR_ViewPort_Clear(int32_t index);
const ViewPort* GR_ViewPort_Get(int32_t index);

// A window position through port `index` into the room. False, with the
// outputs untouched, when the index is outside 0..31, the port is not set or
// one of its port sizes is 0. Newer packages go through the inverse
// view-projection of the port's camera (a port without camera gives the
// position on the port); older ones through the view rectangle and angle.
bool GR_ViewPort_WindowToRoom(int32_t index, int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
// The topmost port under a window position (higher indexes are on top) among
// those of visible views drawn to the application surface; -1 for none.
int32_t GR_ViewPort_FindAt(int32_t windowX, int32_t windowY);
// A window position into the room through the topmost port under it; when
// none is under it, through the lowest-numbered candidate port; with no
// candidate port, scaled by the room size (1:1 without a room) over the
// area the application surface covers.
void GR_Window_ToRoom(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
// A room position onto the application surface through port `index`. The
// outputs are the rounded position when the port refuses (index, not set,
// view size 0, newer package without camera).
void GR_ViewPort_RoomToPort(int32_t index, float roomX, float roomY, int32_t* x, int32_t* y);

// The room position of mouse or touch device 0..9 ((0, 0) for another); the
// raw window position when there is no current room.
void GR_Window_DeviceMouse(int32_t device, int32_t* x, int32_t* y);
int32_t GR_Window_DeviceMouseX(int32_t device);
int32_t GR_Window_DeviceMouseY(int32_t device);
// Device 0 through one port; 0 when the port refuses.
int32_t GR_ViewPort_MouseX(int32_t index);
int32_t GR_ViewPort_MouseY(int32_t index);
// The raw window position of device 0.
int32_t GR_Window_GetMouseX();
int32_t GR_Window_GetMouseY();
