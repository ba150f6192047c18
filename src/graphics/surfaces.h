// Surfaces: off-screen images that game code (and the room drawing, for the
// application surface) draws into and then draws like a texture. Each is a
// render-target texture of the texture table (a frame buffer with its own
// depth and stencil buffer) under a surface id of its own; ids are never
// given out twice in a process.
//
// Drawing into a surface goes through the surface-target stack: setting a
// surface as the target of slot 0 saves the viewport, the view, the
// sprite-culling flag and the four slots' surfaces and points the drawing at
// the surface; resetting puts them back. The device's render-target stack
// (device_textures.h, 8 deep) moves with it, entry for entry: a set that
// the device refuses leaves neither stack deeper, and a frame end or device
// reset, which empties the device's stack, empties this one too.
//
// Surfaces do not outlive a device reset (GR_Device_Reset frees them all):
// game code tests surface_exists and makes them again.
#pragma once
#include <cstdint>

// The id of the application surface while there is none.
constexpr int32_t APP_SURFACE_NONE = (int32_t)0xFEEEDEAD;

struct SurfaceEntry {
  int32_t id = -1;
  // The texture id of its render target; -1 while it has none.
  int32_t texture = -1;
  int32_t width = 0;
  int32_t height = 0;
};

// The application surface the room drawing draws into: its id, its size
// (1 x 1 while it has no texture), the size a script asked for, parked for
// the room drawing, and whether it is drawn to the window. Put back by
// Runner_ResetRunState.
struct AppSurfaceState {
  int32_t id = APP_SURFACE_NONE;
  int32_t width = -1;
  int32_t height = -1;
  int32_t newWidth = -1;
  int32_t newHeight = -1;
  uint8_t drawEnable = 1;
  uint8_t resizePending = 0;
};
extern AppSurfaceState g_AppSurfaceState;

inline int32_t& g_AppSurface = g_AppSurfaceState.id;
inline int32_t& g_AppSurfaceWidth = g_AppSurfaceState.width;
inline int32_t& g_AppSurfaceHeight = g_AppSurfaceState.height;
inline int32_t& g_AppSurfaceNewWidth = g_AppSurfaceState.newWidth;
inline int32_t& g_AppSurfaceNewHeight = g_AppSurfaceState.newHeight;
inline uint8_t& g_AppSurfaceDrawEnable = g_AppSurfaceState.drawEnable;
inline uint8_t& g_AppSurfaceResizePending = g_AppSurfaceState.resizePending;

// The surface id each of the four render-target slots draws into; -1 for
// none (slot 0 then draws into the back buffer).
extern int32_t g_RenderTargets[4];

// A surface of width x height: a new one for id -1, else the texture of the
// existing surface `id` made again. The id, or -1 when the id is not a
// surface or the texture cannot be made (the surface is then gone).
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id);
// The same for the format choices of surface_create_special (1 and 2 are
// format kinds 12 and 13, drawn as 8-bit BGRA on this device).
int32_t GR_Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t formatChoice);
SurfaceEntry* GR_Surface_Find(int32_t id);
bool GR_Surface_Exists(int32_t id);
// Calls visit for every surface, in the surface map's order (its buckets in
// turn, each from its first entry); visit must not make or free surfaces.
void GR_Surface_ForEach(void (*visit)(const SurfaceEntry* entry, void* context), void* context);
// Frees the surface's texture (a target of any slot is reset once first);
// the entry stays, without texture. Null for an id that is not a surface.
SurfaceEntry* GR_Surface_Release(int32_t id);
// Frees the surface; the application surface only with `force`.
void GR_Surface_Free(int32_t id, bool force);
// Makes the surface's texture again at the new size under the same id;
// false when the id is not a surface or the texture cannot be made.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
// The size (the application surface's mirrored size for its id); -1 for an
// id that is not a surface.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);

// Makes the surface the target of slot 0..3. Slot 0 pushes the stack and
// points the viewport and the view at the whole surface; slots 1 to 3 only
// add further colour targets. False (and nothing changed) for another slot,
// without a device, for an id that is not a surface with a device texture,
// or when the device refuses; a ninth nested slot-0 target is refused with
// the "surface stack is full" report.
bool GR_Surface_SetTarget(int32_t slot, int32_t id);
// Pops the stack: the targets, viewport, view and culling flag saved by the
// matching set come back (during the GUI pass only the GUI view is applied
// again). False without a device or when nothing is set.
bool GR_Surface_ResetTarget();
// Entries on the surface-target stack (0 when every set was reset).
int32_t GR_Surface_StackDepth();
// Forgets every target without restoring what the stack saved: the device's
// targets are popped and the stack emptied (frame end).
void GR_Surface_DropTargets();
// Frees every surface, forgets every target and the application surface
// (device reset, graphics shutdown, the texture table's end).
void GR_Surface_FreeAll();

// Drawing a surface's texture; nothing for an id that is not a surface,
// except GR_Surface_DrawPart, which reports "Trying to use non-existing
// surface." and answers false. Angles are degrees, colours script colours.
void GR_Surface_DrawSimple(int32_t id, float x, float y);
void GR_Surface_DrawExt(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                        float alpha);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
// Copies the surface pixel for pixel to (x, y) of the back buffer where that
// is what drawing it there unscaled, white and opaque would leave, for a
// caller that has turned blending, alpha test and fog off on the device: the
// back buffer is the target and no shader or colour write mask changes what
// lands. False, with nothing done, otherwise.
bool GR_Surface_CopyToBackBuffer(int32_t id, int32_t x, int32_t y);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha);
void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                            uint32_t colour3, uint32_t colour4, float alpha);
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, bool tileHorizontally,
                          bool tileVertically, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha);

// Reads the width x height rectangle at (x, y) of the surface into a new
// buffer (free with MM_Free) of width x height BGRA pixels (0xAARRGGBB
// words), rows from the top, alpha as drawn, zero where the rectangle leaves
// the surface: the bitmap that sprites and backgrounds are made from. Null
// without a device, for an id that is not a surface with a texture, or when
// the read fails.
uint8_t* GR_Surface_ToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes the surface's width x height pixels from a bitmap of that layout
// over the whole surface; drawing still pending is drawn first. False
// without a device or for an id that is not a surface with a texture.
bool GR_Surface_FromBitmap(int32_t id, const uint8_t* pixels);

// What surfaces take from the world layer, which installs it: the rooms, the
// cameras and the GUI pass live there. A hook left empty does without it.
struct SurfaceWorldHooks {
  // The current room's width and height (the region surfaces are tiled over);
  // without it the region is empty.
  void (*roomSize)(int32_t* width, int32_t* height) = nullptr;
  // Points the current view's camera at the area, for packages of the newer
  // format; without it the view is set up directly (GR_View_Set).
  void (*setCameraView)(float x, float y, float width, float height, float angle) = nullptr;
  // While the GUI pass draws: applies the GUI view again and answers true;
  // else false.
  bool (*reapplyGuiView)() = nullptr;
};
void GR_Surface_InstallWorldHooks(const SurfaceWorldHooks& hooks);
const SurfaceWorldHooks& GR_Surface_WorldHooks();
// The current room's size as the installed hook tells it; 0 x 0 without one.
void GR_Surface_RoomSize(int32_t* width, int32_t* height);
