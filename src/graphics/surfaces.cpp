/*
 * Keeps the surfaces in a map from id to entry, each entry naming a render target in the texture
 * table, and switches drawing between them. Setting slot 0 saves the drawing state on a stack that
 * moves with the device's own, and PopTarget puts it back. Resizing is a release followed by a
 * creation under the same id, so the id survives while the texture changes. Pending drawing is
 * flushed before a target is set or reset and before a surface is freed or resized. Room size,
 * camera and GUI view come through hooks from the world layer, with a fallback for each one left
 * empty.
 */
#include "graphics/surfaces.h"

#include <algorithm>

#include "core/containers.h"
#include "core/run_settings.h"
#include "graphics/device_textures.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/shader_program.h"
#include "graphics/texture_pixels.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/view_area.h"
#include "script/error_report.h"

// Names such as g_AppSurface and g_AppSurfaceWidth are references to the fields of this object, so
// writing either form changes both.
AppSurfaceState g_AppSurfaceState;
int32_t g_RenderTargets[4] = {-1, -1, -1, -1};

namespace {

// Has to equal the length of g_RenderTargets, which is copied whole into and out of the stack
// entries.
constexpr int32_t kTargetSlots = 4;
// As deep as the device's render-target stack, which moves with this one.
constexpr int32_t kStackDepth = 8;
// Pi / 180: the surface calls take degrees and the texture calls radians, so 90 becomes about
// 1.5708.
constexpr float kDegreesToRadians = 0.01745329238474369f;

// What a slot-0 target saves and its reset restores.
struct SurfaceStackEntry {
  // In the order x, y, width, height, as GR_Device_SetViewport takes them back.
  int32_t viewport[4];
  // In the order x, y, width, height, angle, as SetView takes them back.
  float view[5];
  uint8_t spriteCulling;
  int32_t targets[kTargetSlots];
};

// Only the entries below s_StackDepth count; those above keep old values until a push overwrites
// them.
SurfaceStackEntry s_Stack[kStackDepth];
int32_t s_StackDepth = 0;
// Ids are taken from here upward and never given out again: the counter
// lasts the whole process on purpose (a restart keeps counting), while the
// surfaces themselves go with the texture table at the end of every pass.
int32_t s_NextId = 0;
// All hooks are null until the world layer installs them, so each use tests for null first.
SurfaceWorldHooks s_Hooks;

// The surface map, made on first use; 128 buckets (id & 127).
CHash<SurfaceEntry>& Surfaces() {
  // A local static is constructed at the first call, so the map is ready even for a caller that
  // runs during static initialisation.
  static CHash<SurfaceEntry> surfaces(128);
  return surfaces;
}

// Frees the entry made in Create along with its place in the map. Pointers got from
// GR_Surface_Find for this id must not be used afterwards.
void Delete(int32_t id) { Surfaces().Delete(id, CONTAINER_DELETE_VALUE); }

// The view over (x, y, width, height) turned by angle degrees: through the
// current view's camera for packages of the newer format, else directly.
void SetView(float x, float y, float width, float height, float angle) {
  if (g_PackageV2 && s_Hooks.setCameraView != nullptr) {
    s_Hooks.setCameraView(x, y, width, height, angle);
  } else {
    GR_View_Set(x, y, width, height, angle);
  }
}

CTexture* TargetTexture(int32_t id) {
  const SurfaceEntry* entry = GR_Surface_Find(id);
  return entry != nullptr ? GR_Texture_GetNative(entry->texture) : nullptr;
}

// Pops both stacks and restores what the entry saved.
bool PopTarget() {
  if (!Graphics_HasDevice()) return false;
  // Drawing still queued was meant for the present target, so it has to go out before the device
  // switches.
  GraphicsFlush();
  if (!Graphics_PopRenderTarget()) return false;
  // The device had a target to pop but nothing was saved here, so there is no state to restore;
  // slot 0 is only marked as having no surface.
  if (s_StackDepth == 0) {
    g_RenderTargets[0] = -1;
    return false;
  }
  const SurfaceStackEntry& entry = s_Stack[--s_StackDepth];
  g_SpriteCulling = entry.spriteCulling;
  // Brings back all four ids, so surfaces put into slots 1 to 3 since the matching set are
  // replaced as well.
  std::copy(std::begin(entry.targets), std::end(entry.targets), g_RenderTargets);
  // When the hook answers true it has already applied the GUI view, and the saved viewport and
  // view are left out so that they do not overwrite it.
  if (s_Hooks.reapplyGuiView == nullptr || !s_Hooks.reapplyGuiView()) {
    GR_Device_SetViewport(entry.viewport[0], entry.viewport[1], entry.viewport[2], entry.viewport[3]);
    SetView(entry.view[0], entry.view[1], entry.view[2], entry.view[3], entry.view[4]);
  }
  GR_ViewArea_Invalidate();
  return true;
}

// With id -1 makes a new entry; with another id refills an entry that must already exist. The
// texture id in the entry is simply overwritten, so an old texture has to be released first, as
// GR_Surface_Resize does.
int32_t Create(int32_t width, int32_t height, int32_t id, bool special, int32_t formatChoice) {
  SurfaceEntry* entry = nullptr;
  if (id == -1) {
    // With the counter at 5 and 5 unused, the surface gets 5 and the counter becomes 6. Should the
    // map already hold an id, the loop steps past it.
    id = s_NextId;
    while (Surfaces().Find(id) != nullptr) id++;
    s_NextId = id + 1;
    entry = new SurfaceEntry();
    entry->id = id;
    Surfaces().Insert(id, entry);
  } else {
    entry = Surfaces().Find(id);
    if (entry == nullptr) return -1;
  }
  const int32_t texture = GR_Texture_CreateRenderTarget(width, height, true, special, formatChoice);
  if (GR_Texture_GetNative(texture) == nullptr) {
    // The slot is taken even when the texture could not be made.
    GR_Texture_Free(texture);
    // Covers a refill too: a failed resize removes the surface altogether. For a new surface the
    // counter is not turned back, so its id is used up.
    Delete(id);
    if (id == g_AppSurface) g_AppSurfaceWidth = g_AppSurfaceHeight = 1;
    return -1;
  }
  entry->texture = texture;
  entry->width = width;
  entry->height = height;
  // The size is mirrored because GR_Surface_GetWidth and GR_Surface_GetHeight answer from these
  // globals for the application surface, not from the entry.
  if (id == g_AppSurface) {
    g_AppSurfaceWidth = width;
    g_AppSurfaceHeight = height;
  }
  return id;
}

// The texture id of a surface, or -1.
int32_t TextureOf(int32_t id) {
  const SurfaceEntry* entry = GR_Surface_Find(id);
  return entry != nullptr ? entry->texture : -1;
}

}  // namespace

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id) {
  return Create(width, height, id, false, 4);
}

int32_t GR_Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t formatChoice) {
  return Create(width, height, id, true, formatChoice);
}

SurfaceEntry* GR_Surface_Find(int32_t id) { return Surfaces().Find(id); }

bool GR_Surface_Exists(int32_t id) { return GR_Surface_Find(id) != nullptr; }

void GR_Surface_ForEach(void (*visit)(const SurfaceEntry* entry, void* context), void* context) {
  for (CHashIterator<SurfaceEntry> it(&Surfaces()); !it.Done(); it.Next()) visit(it.Value(), context);
}

SurfaceEntry* GR_Surface_Release(int32_t id) {
  SurfaceEntry* entry = GR_Surface_Find(id);
  if (entry == nullptr) return nullptr;
  // Targets are reset before the texture is freed. One reset may bring the same surface back: if
  // surface 5 was set twice in a row, slot 0 holds 5 again afterwards, and the loop below then
  // clears it to -1.
  if (std::find(std::begin(g_RenderTargets), std::end(g_RenderTargets), id) != std::end(g_RenderTargets)) {
    GR_Surface_ResetTarget();
  }
  GR_Texture_Free(entry->texture);
  entry->texture = -1;
  // A slot the reset did not give back no longer draws into it (the device
  // forgot the texture as it freed it).
  for (int32_t& target : g_RenderTargets) {
    if (target == id) target = -1;
  }
  return entry;
}

void GR_Surface_Free(int32_t id, bool force) {
  if (id == g_AppSurface && !force) return;
  // Queued drawing may still use the texture that is about to be freed.
  GraphicsFlush();
  if (GR_Surface_Release(id) != nullptr) Delete(id);
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height) {
  GraphicsFlush();
  SurfaceEntry* entry = GR_Surface_Release(id);
  if (entry == nullptr) return false;
  // The entry has no texture at this point, so its size is cleared until Create fills it in again.
  entry->width = entry->height = 0;
  if (id == g_AppSurface) g_AppSurfaceWidth = g_AppSurfaceHeight = 1;
  // Create answers the same id or -1. An id of -1, which would make a new surface here, has
  // already been turned away because no entry is found for it.
  return GR_Surface_Create(width, height, id) == id;
}

int32_t GR_Surface_GetWidth(int32_t id) {
  // Answered before the lookup, so the application surface's id gives the mirrored value even
  // while the map has no entry for it.
  if (id == g_AppSurface) return g_AppSurfaceWidth;
  const SurfaceEntry* entry = GR_Surface_Find(id);
  return entry != nullptr ? entry->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
  if (id == g_AppSurface) return g_AppSurfaceHeight;
  const SurfaceEntry* entry = GR_Surface_Find(id);
  return entry != nullptr ? entry->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id) { return TextureOf(id); }

bool GR_Surface_SetTarget(int32_t slot, int32_t id) {
  if (slot < 0 || slot >= kTargetSlots || !Graphics_HasDevice()) return false;
  GraphicsFlush();
  CTexture* texture = TargetTexture(id);
  if (texture == nullptr) return false;
  // The further slots save nothing when set; their earlier ids come back only with the next slot-0
  // reset that restores a saved entry.
  if (slot > 0) {
    if (!Graphics_SetRenderTarget(slot, texture)) return false;
    g_RenderTargets[slot] = id;
    return true;
  }
  // The device's stack is the shallower of the two: it refuses first, before
  // this one has taken the entry.
  if (s_StackDepth >= kStackDepth || !Graphics_PushRenderTarget()) {
    Error_Show("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
               false);
    return false;
  }
  // Everything is saved before the first change below, so the entry describes the state outside
  // this target.
  SurfaceStackEntry& entry = s_Stack[s_StackDepth++];
  std::copy(g_Viewport, g_Viewport + 4, entry.viewport);
  std::copy(g_Projection.view, g_Projection.view + 5, entry.view);
  entry.spriteCulling = g_SpriteCulling;
  std::copy(std::begin(g_RenderTargets), std::end(g_RenderTargets), entry.targets);
  if (!Graphics_SetRenderTarget(0, texture)) {
    // Both stacks were already pushed, so popping brings them back to their former depth and
    // restores the saved state.
    PopTarget();
    return false;
  }
  // Needs no null test, since TargetTexture found the entry for this id above.
  const SurfaceEntry* surface = GR_Surface_Find(id);
  GR_Device_SetViewport(0, 0, surface->width, surface->height);
  // The view has the surface's own size, so one unit is one pixel: a 320 x 180 surface gets the
  // view (0, 0, 320, 180), unturned.
  SetView(0.0f, 0.0f, (float)surface->width, (float)surface->height, 0.0f);
  g_RenderTargets[0] = id;
  GR_ViewArea_Invalidate();
  return true;
}

bool GR_Surface_ResetTarget() { return PopTarget(); }

int32_t GR_Surface_StackDepth() { return s_StackDepth; }

// The viewport, view and culling flag stay as the last target left them; the caller has to set
// them again.
void GR_Surface_DropTargets() {
  Graphics_PopAllRenderTargets();
  s_StackDepth = 0;
  std::fill(std::begin(g_RenderTargets), std::end(g_RenderTargets), -1);
}

void GR_Surface_FreeAll() {
  // Targets go first so that no surface is still being drawn into when its texture is freed. The
  // textures then go before the entries, which hold their ids. The id counter is left alone, so
  // old ids do not come back.
  GR_Surface_DropTargets();
  for (CHashIterator<SurfaceEntry> it(&Surfaces()); !it.Done(); it.Next()) GR_Texture_Free(it.Value()->texture);
  Surfaces().DeleteAll(CONTAINER_DELETE_VALUE);
  g_AppSurface = APP_SURFACE_NONE;
}

void GR_Surface_DrawSimple(int32_t id, float x, float y) {
  if (GR_Surface_Exists(id)) GR_Texture_Draw(TextureOf(id), x, y);
}

void GR_Surface_DrawExt(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                        float alpha) {
  if (!GR_Surface_Exists(id)) return;
  GR_Texture_DrawExt(TextureOf(id), 0.0f, 0.0f, x, y, xScale, yScale, angle * kDegreesToRadians, colour, alpha);
}

void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour,
                              float alpha) {
  const SurfaceEntry* entry = GR_Surface_Find(id);
  // Turns away empty and negative sizes, and entries without a size, which would divide by zero
  // below. A 320 wide surface drawn 640 wide gets the scale 2.0.
  if (entry == nullptr || width <= 0.0f || height <= 0.0f || entry->width <= 0 || entry->height <= 0) return;
  GR_Texture_DrawExt(entry->texture, 0.0f, 0.0f, x, y, width / (float)entry->width, height / (float)entry->height,
                     0.0f, colour, alpha);
}

bool GR_Surface_CopyToBackBuffer(int32_t id, int32_t x, int32_t y) {
  const SurfaceEntry* entry = GR_Surface_Find(id);
  if (entry == nullptr || g_RequestedShader != nullptr) return false;
  // All four low bits, one for each colour channel, must be set, because a copy would write
  // channels that the mask holds back. A mask of 7 is therefore refused.
  if ((g_RenderStates.GetRenderState(kRenderColorWriteEnable) & 15) != 15) return false;
  CTexture* texture = GR_Texture_GetNative(entry->texture);
  // Copying pixel for pixel needs a texture of exactly the surface's size.
  if (texture == nullptr || texture->width != entry->width || texture->height != entry->height) return false;
  // Whether the back buffer is the present target is not tested in this function; the blit's own
  // answer is passed on.
  return Graphics_BlitTargetToBackBuffer(texture, x, y);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha) {
  if (!GR_Surface_Exists(id)) {
    Error_ShowRuntime("Trying to use non-existing surface.", false);
    return false;
  }
  GR_Texture_DrawPart(TextureOf(id), left, top, width, height, x, y, xScale, yScale, 0.0f, colour, alpha);
  return true;
}

void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                            uint32_t colour3, uint32_t colour4, float alpha) {
  if (!GR_Surface_Exists(id)) return;
  GR_Texture_DrawGeneral(TextureOf(id), left, top, width, height, x, y, xScale, yScale, angle * kDegreesToRadians,
                         colour1, colour2, colour3, colour4, alpha);
}

void GR_Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, bool tileHorizontally,
                          bool tileVertically, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha) {
  if (!GR_Surface_Exists(id)) return;
  GR_Texture_DrawTiled(TextureOf(id), 0.0f, 0.0f, x, y, xScale, yScale, tileHorizontally, tileVertically,
                       regionLeft, regionTop, regionWidth, regionHeight, colour, alpha);
}

uint8_t* GR_Surface_ToBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!Graphics_HasDevice()) return nullptr;
  return Graphics_ReadTexturePixels(TargetTexture(id), x, y, width, height);
}

bool GR_Surface_FromBitmap(int32_t id, const uint8_t* pixels) {
  if (!GR_Surface_Exists(id)) return false;
  // The buffer has to hold width x height pixels of 4 bytes: 8192 bytes for a 64 x 32 surface.
  return Graphics_WriteTargetPixels(TargetTexture(id), GR_Surface_GetWidth(id), GR_Surface_GetHeight(id), pixels);
}

// Replaces the whole set, so a hook left empty in the new one also removes the hook installed
// before.
void GR_Surface_InstallWorldHooks(const SurfaceWorldHooks& hooks) { s_Hooks = hooks; }
const SurfaceWorldHooks& GR_Surface_WorldHooks() { return s_Hooks; }

void GR_Surface_RoomSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (s_Hooks.roomSize != nullptr) s_Hooks.roomSize(width, height);
}
