/*
 * Converts window positions to room positions and room positions to port positions, using the
 * ports, client size and surface scale held in g_WindowGeometry. A window position first loses the
 * letterbox bars and is scaled to application-surface pixels, then the port's origin is taken off,
 * and the rest goes into the room through the camera's inverse matrix (g_PackageV2) or by the
 * view's size and angle. The room, its views, the cameras and the raw mouse positions come through
 * installed hooks, and a hook that is null counts as no room, no candidate view, no camera or
 * position 0, 0. The client size and scales are divisors, so they must be set before anything is
 * converted.
 */
#include "graphics/view_ports.h"

#include <cmath>

#include "core/crt_compat.h"
#include "core/run_settings.h"
#include "graphics/device.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "platform/gl_window.h"

WindowGeometry g_WindowGeometry;

namespace {

WindowViewHooks s_Hooks;

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// Toward zero, as the hardware conversion does (out of range: INT32_MIN).
int32_t Trunc(double v) { return Crt_DoubleToInt32(v); }
// The nearest integer, halves to the even neighbour.
int32_t Nearest(double v) { return Crt_DoubleToInt32(std::nearbyint(v)); }

// An index outside the array gives null, which is how the public functions notice a bad index.
ViewPort* Port(int32_t index) {
  return index >= 0 && index < VIEW_PORT_COUNT ? &g_WindowGeometry.ports[index] : nullptr;
}

// The outputs are cleared first, so they are defined even when there is no hook or it reports no
// room.
bool CurrentRoom(int32_t* width, int32_t* height, bool* usesViews) {
  *width = *height = 0;
  *usesViews = false;
  return s_Hooks.currentRoom != nullptr && s_Hooks.currentRoom(width, height, usesViews);
}

// The application surface's size; the back buffer's (the game's window size)
// before the surface is first made.
int32_t SurfaceWidth() { return g_AppSurfaceWidth > 0 ? g_AppSurfaceWidth : g_GraphicsDevice.backBufferWidth; }
int32_t SurfaceHeight() { return g_AppSurfaceHeight > 0 ? g_AppSurfaceHeight : g_GraphicsDevice.backBufferHeight; }

// Window pixels to application-surface pixels along one axis: the surface's
// size over the client size left once the letterbox bars are taken off, over
// the scale from the views' box to the surface.
float SurfacePerWindowPixel(int32_t surfaceSize, int32_t clientSize, int32_t offset, float scale) {
  // The bar is taken off twice because both sides have one. A 640-wide surface in a 1480-wide
  // client with bars of 100 and scale 1 gives 640 / 1280 = 0.5 surface pixels per window pixel.
  return (float)surfaceSize / (float)(clientSize - 2 * offset) / scale;
}

// The position on port i's pixels of a window position (step one of every
// conversion through a port).
void OnPort(const ViewPort& port, int32_t windowX, int32_t windowY, int32_t left, int32_t top, int32_t* px,
            int32_t* py) {
  // Position and port origin are truncated separately, so the result is a whole number of port
  // pixels. With factor 0.5, a bar of 100 and portX 20, window x 301 gives 100.5, cut to 100, then
  // 80.
  const WindowGeometry& g = g_WindowGeometry;
  *px = Trunc(SurfacePerWindowPixel(SurfaceWidth(), g.clientWidth, left, g.appSurfaceScaleX) *
              (float)(windowX - left)) -
        Trunc(port.portX);
  *py = Trunc(SurfacePerWindowPixel(SurfaceHeight(), g.clientHeight, top, g.appSurfaceScaleY) *
              (float)(windowY - top)) -
        Trunc(port.portY);
}

// A port takes part in hit tests only when it is set, is one of the first eight, and its room view
// is visible with no surface of its own (-1). The array is indexed before any test, so the caller
// must keep the index within VIEW_PORT_COUNT.
bool Candidate(int32_t index) {
  const ViewPort& port = g_WindowGeometry.ports[index];
  if (!port.set || index >= 8 || s_Hooks.roomView == nullptr) return false;
  bool visible = false;
  int32_t surface = -1;
  return s_Hooks.roomView(index, &visible, &surface) && visible && surface == -1;
}

// One candidate is enough to make GR_Window_ToRoom convert through the ports, even when none of
// them holds the position.
bool AnyCandidate() {
  for (int32_t i = 0; i < VIEW_PORT_COUNT; i++) {
    if (Candidate(i)) return true;
  }
  return false;
}

// Whether candidate port i holds the window position; its conversion (the
// room position) is written either way. Newer packages test the position on
// the application surface against the port, older ones the room position
// against the view.
bool PortHolds(int32_t index, int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) {
  const ViewPort& port = g_WindowGeometry.ports[index];
  if (g_PackageV2) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    const WindowGeometry& g = g_WindowGeometry;
    const float sx = (float)Trunc(SurfacePerWindowPixel(SurfaceWidth(), g.clientWidth, left, g.appSurfaceScaleX) *
                                  (float)windowX);
    const float sy = (float)Trunc(
        SurfacePerWindowPixel(SurfaceHeight(), g.clientHeight, top, g.appSurfaceScaleY) * (float)windowY);
    // The result needs no test: a candidate is already set, and a port of zero width or height can
    // hold nothing in the comparison below.
    GR_ViewPort_WindowToRoom(index, windowX, windowY, roomX, roomY);
    // The right and bottom edges are excluded, so ports side by side never both hold a position: a
    // port at 0 with width 320 holds 319 but not 320.
    return port.portX <= sx && sx < port.portX + port.portWidth && port.portY <= sy &&
           sy < port.portY + port.portHeight;
  }
  if (!GR_ViewPort_WindowToRoom(index, windowX, windowY, roomX, roomY)) return false;
  const float x = (float)*roomX;
  const float y = (float)*roomY;
  return port.viewX <= x && x < port.viewX + port.viewWidth && port.viewY <= y && y < port.viewY + port.viewHeight;
}

}  // namespace

// The hooks are copied, and a second call replaces the whole set.
void GR_Window_InstallViewHooks(const WindowViewHooks& hooks) { s_Hooks = hooks; }
const WindowViewHooks& GR_Window_ViewHooks() { return s_Hooks; }

void GR_Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  const int32_t W = g_GraphicsDevice.backBufferWidth;
  const int32_t H = g_GraphicsDevice.backBufferHeight;
  *left = *top = 0;
  *right = W;
  *bottom = H;
  // Without a kept aspect ratio, or with the application surface not in use, there are no bars and
  // the whole back buffer is the answer.
  if (!g_DeviceSettings.keepAspectRatio || !g_WindowGeometry.appSurfaceInUse) return;
  const float w = (float)SurfaceWidth();
  const float h = (float)SurfaceHeight();
  // A 640 x 480 surface in a 1920 x 1080 back buffer has ratio 4/3. 1920 / (4/3) = 1440 is more
  // than 1080, so the height limits: the drawn width is 1440, left is 240 and right is 1680.
  const float ratio = w / h;
  if ((float)H > (float)W / ratio) {
    // Limited by the width: bars above and below.
    const float drawnHeight = (float)W * (h / w);
    *top = Trunc(((float)H - drawnHeight) * 0.5f);
    *bottom = Trunc((float)*top + drawnHeight);
  } else {
    // Limited by the height: bars left and right.
    const float drawnWidth = (float)H * ratio;
    *left = Trunc(((float)W - drawnWidth) * 0.5f);
    *right = Trunc((float)*left + drawnWidth);
  }
}

// Both scales are divided by in SurfacePerWindowPixel, so neither may be zero. A scale of 2 halves
// the surface pixels that one window pixel stands for.
void GR_Window_SetAppSurfaceScale(bool inUse, float scaleX, float scaleY) {
  g_WindowGeometry.appSurfaceInUse = inUse ? 1 : 0;
  g_WindowGeometry.appSurfaceScaleX = scaleX;
  g_WindowGeometry.appSurfaceScaleY = scaleY;
}

void GR_Window_UpdateClientSize() {
  int width = g_GraphicsDevice.backBufferWidth;
  int height = g_GraphicsDevice.backBufferHeight;
  if (GlWindow* window = Graphics_Window()) window->ClientSize(&width, &height);
  // An empty client area keeps the last usable size, because the conversions divide by it.
  if (width <= 0 || height <= 0) return;
  g_WindowGeometry.clientWidth = width;
  g_WindowGeometry.clientHeight = height;
}

void GR_ViewPort_ClearAll() {
  // Only the flag is cleared; the old rectangles stay in the entry.
  for (ViewPort& port : g_WindowGeometry.ports) port.set = 0;
}

void GR_ViewPort_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX,
                     float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                     int32_t cameraId) {
  // ViewPort lists the view rectangle before the port rectangle, the opposite of the parameters,
  // so the order in the initialiser below matters. Its leading 1 marks the port as set.
  ViewPort* port = Port(index);
  if (port == nullptr) return;
  *port = ViewPort{1, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surfaceId,
                   cameraId};
}

void GR_ViewPort_Clear(int32_t index) {
  if (ViewPort* port = Port(index)) port->set = 0;
}

// An entry that is not set is returned too, with whatever it last held, so callers must look at
// its set flag; null means only a bad index.
const ViewPort* GR_ViewPort_Get(int32_t index) { return Port(index); }

bool GR_ViewPort_WindowToRoom(int32_t index, int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) {
  const ViewPort* port = Port(index);
  // The port's size is divided by below. On false the outputs are left untouched, so callers that
  // ignore the result must give them a value first.
  if (port == nullptr || !port->set || port->portWidth == 0.0f || port->portHeight == 0.0f) return false;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  int32_t px = 0, py = 0;
  OnPort(*port, windowX, windowY, left, top, &px, &py);
  *roomX = px;
  *roomY = py;
  if (g_PackageV2) {
    Matrix viewProjection, inverse;
    // Without a camera the call still succeeds, and the outputs keep the port pixels stored just
    // above.
    if (s_Hooks.camera == nullptr || !s_Hooks.camera(port->cameraId, &viewProjection, &inverse)) return true;
    // Port pixels to clip space (screen y not flipped), back through the
    // camera into the room.
    const float nx = ((float)px / port->portWidth) * 2.0f - 1.0f;
    const float ny = ((float)py / port->portHeight) * 2.0f - 1.0f;
    // Depth is taken as 0 and there is no division by w, which fits a camera without perspective.
    // The translation is in elements 12 and 13.
    const float* M = inverse.m;
    *roomX = Trunc(M[0] * nx + M[4] * ny + M[12]);
    *roomY = Trunc(M[1] * nx + M[5] * ny + M[13]);
    return true;
  }
  // Port pixels to room units: a view 320 wide on a port 640 wide takes px 100 to 50.
  const double dx = (double)px * port->viewWidth / port->portWidth;
  const double dy = (double)py * port->viewHeight / port->portHeight;
  if (std::fabs(port->angle) < 0.0001f) {
    *roomX = Nearest(port->viewX + dx);
    *roomY = Nearest(port->viewY + dy);
    return true;
  }
  // Turned views: about the view's centre, against the turn.
  const double a = -port->angle * kDegreesToRadians;
  // For a 100 x 100 view at 0, 0 turned by 90 degrees, the offset (60, 50) is (10, 0) from the
  // centre. With a = -90 degrees the sine is -1, so the room position is (50, 60).
  const double xs = dx - port->viewWidth / 2.0;
  const double ys = dy - port->viewHeight / 2.0;
  *roomX = Nearest(port->viewX + port->viewWidth / 2.0 + std::cos(a) * xs + std::sin(a) * ys);
  *roomY = Nearest(port->viewY + port->viewHeight / 2.0 - std::sin(a) * xs + std::cos(a) * ys);
  return true;
}

int32_t GR_ViewPort_FindAt(int32_t windowX, int32_t windowY) {
  int32_t width, height;
  bool usesViews;
  if (!CurrentRoom(&width, &height, &usesViews)) return -1;
  // Counting down makes the highest-numbered port win where ports overlap. GR_Window_ToRoom uses
  // the same order, so both settle on the same port.
  for (int32_t i = VIEW_PORT_COUNT - 1; i >= 0; i--) {
    int32_t x = 0, y = 0;
    if (Candidate(i) && PortHolds(i, windowX, windowY, &x, &y)) return i;
  }
  return -1;
}

void GR_Window_ToRoom(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) {
  int32_t width = 0, height = 0;
  bool usesViews = false;
  const bool room = CurrentRoom(&width, &height, &usesViews);
  // A candidate whose port has no width or height writes nothing, so the outputs may keep what the
  // caller put in them.
  if (room && AnyCandidate()) {
    // The last candidate tried (the lowest-numbered) keeps its conversion
    // when no port holds the position.
    for (int32_t i = VIEW_PORT_COUNT - 1; i >= 0; i--) {
      if (Candidate(i) && PortHolds(i, windowX, windowY, roomX, roomY)) return;
    }
    return;
  }
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  const WindowGeometry& g = g_WindowGeometry;
  // With no room the scale stays 1 and only the bars are taken off.
  float sx = 1.0f, sy = 1.0f;
  if (room) {
    // The whole room is stretched over the area between the bars: a room 720 wide in a client of
    // 1920 with bars of 240 gives 720 / 1440 = 0.5, so window x 440 becomes (440 - 240) * 0.5 =
    // 100.
    sx = (float)width / (float)((int64_t)g.clientWidth - 2 * (int64_t)left);
    sy = (float)height / (float)((int64_t)g.clientHeight - 2 * (int64_t)top);
  }
  // In 64 bits: a position far outside the window must not wrap around to
  // the other side.
  *roomX = Trunc((float)((int64_t)windowX - left) * sx);
  *roomY = Trunc((float)((int64_t)windowY - top) * sy);
}

void GR_ViewPort_RoomToPort(int32_t index, float roomX, float roomY, int32_t* x, int32_t* y) {
  *x = Nearest(roomX);
  *y = Nearest(roomY);
  const ViewPort* port = Port(index);
  // In these cases, and when no camera is found below, the rounded room position already stored is
  // the answer.
  if (port == nullptr || !port->set || port->viewWidth == 0.0f || port->viewHeight == 0.0f) return;
  if (g_PackageV2) {
    Matrix viewProjection, inverse;
    if (s_Hooks.camera == nullptr || !s_Hooks.camera(port->cameraId, &viewProjection, &inverse)) return;
    const float* M = viewProjection.m;
    // Dividing by w gives clip coordinates, and * 0.5 + 0.5 turns -1..1 into 0..1 of the port.
    // Clip x 0 on a port 640 wide at 100 gives 320 + 100 = 420.
    const float w = M[3] * roomX + M[7] * roomY + M[15];
    *x = Trunc(((M[0] * roomX + M[4] * roomY + M[12]) / w * 0.5f + 0.5f) * port->portWidth + port->portX);
    *y = Trunc(((M[1] * roomX + M[5] * roomY + M[13]) / w * 0.5f + 0.5f) * port->portHeight + port->portY);
    return;
  }
  const double dx = ((double)roomX - port->viewX) * port->portWidth / port->viewWidth;
  const double dy = ((double)roomY - port->viewY) * port->portHeight / port->viewHeight;
  // A coarser threshold than the other direction's: the port is in pixels.
  if (std::fabs(port->angle) < 0.01f) {
    *x = Nearest(port->portX + dx);
    *y = Nearest(port->portY + dy);
    return;
  }
  // The angle keeps its sign here, where GR_ViewPort_WindowToRoom negates it, and the turn is
  // about the port's centre, after scaling to port pixels.
  const double a = port->angle * kDegreesToRadians;
  const double xs = dx - port->portWidth / 2.0;
  const double ys = dy - port->portHeight / 2.0;
  *x = Nearest(port->portX + port->portWidth / 2.0 + std::cos(a) * xs + std::sin(a) * ys);
  *y = Nearest(port->portY + port->portHeight / 2.0 - std::sin(a) * xs + std::cos(a) * ys);
}

namespace {

void RawPosition(int32_t device, int32_t* x, int32_t* y) {
  *x = *y = 0;
  if (s_Hooks.devicePosition != nullptr) s_Hooks.devicePosition(device, x, y);
}

}  // namespace

void GR_Window_DeviceMouse(int32_t device, int32_t* x, int32_t* y) {
  *x = *y = 0;
  if (device < 0 || device >= WINDOW_MOUSE_DEVICES) return;
  int32_t rawX, rawY;
  RawPosition(device, &rawX, &rawY);
  int32_t width, height;
  bool usesViews;
  // With no current room the raw window position is returned as it is, with the bars still in it.
  if (!CurrentRoom(&width, &height, &usesViews)) {
    *x = rawX;
    *y = rawY;
    return;
  }
  // The zeros stored at the top matter here, as this call can return without writing.
  GR_Window_ToRoom(rawX, rawY, x, y);
}

// A turned view mixes both axes, so a single coordinate still needs the full conversion.
int32_t GR_Window_DeviceMouseX(int32_t device) {
  int32_t x, y;
  GR_Window_DeviceMouse(device, &x, &y);
  return x;
}

int32_t GR_Window_DeviceMouseY(int32_t device) {
  int32_t x, y;
  GR_Window_DeviceMouse(device, &x, &y);
  return y;
}

namespace {

// Converts device 0 through the given port with no test of visibility or of the position being
// inside it. The zeros must be stored before the call, since they are the result for a port that
// is not set or has no size.
void PortMouse(int32_t index, int32_t* x, int32_t* y) {
  int32_t rawX, rawY;
  RawPosition(0, &rawX, &rawY);
  *x = *y = 0;
  GR_ViewPort_WindowToRoom(index, rawX, rawY, x, y);
}

}  // namespace

int32_t GR_ViewPort_MouseX(int32_t index) {
  int32_t x, y;
  PortMouse(index, &x, &y);
  return x;
}

int32_t GR_ViewPort_MouseY(int32_t index) {
  int32_t x, y;
  PortMouse(index, &x, &y);
  return y;
}

// The raw position of device 0 in the window, with no conversion to the room.
int32_t GR_Window_GetMouseX() {
  int32_t x, y;
  RawPosition(0, &x, &y);
  return x;
}

int32_t GR_Window_GetMouseY() {
  int32_t x, y;
  RawPosition(0, &x, &y);
  return y;
}
