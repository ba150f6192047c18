/*
 * Carries out the drawing steps of a room's frame, from making the application surface to drawing
 * it onto the back buffer. Room_PrepareAppSurface has to come before Room_PrepareViews, which
 * divides the surface size settled there by the extent of the view ports to get the scales.
 * Room_DrawLayers then walks the current room's layers, handing elements to the layer and particle
 * drawing and layer scripts to a hook. The frame's state lives in g_RoomDrawState, while the
 * package generation decides whether a view goes through a camera or straight to the graphics
 * code. Room_SetWindowSize is separate from this sequence and only derives a display size from the
 * room.
 */
#include "world/room_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/run_settings.h"
#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/state_translation.h"
#include "graphics/texture_table.h"
#include "graphics/display_size.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/mode_3d.h"
#include "graphics/primitives_2d.h"
#include "graphics/shader_program.h"
#include "graphics/shader_table.h"
#include "graphics/surfaces.h"
#include "graphics/view_area.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "script/script_instance.h"
#include "world/camera.h"
#include "world/gui_view.h"
#include "world/layer_drawing.h"
#include "world/particle_systems.h"
#include "world/room_services.h"

RoomDrawState g_RoomDrawState;

namespace {

// Indices into the area arrays, which hold edges and not a size: the width is area[R] - area[L].
enum { L = 0, T = 1, R = 2, B = 3 };

RoomDrawHooks s_Hooks;

int32_t BackBufferWidth() { return g_GraphicsDevice.backBufferWidth; }
int32_t BackBufferHeight() { return g_GraphicsDevice.backBufferHeight; }

void RunLayerScript(const CLayer* layer, int32_t script, int32_t type, int32_t number) {
  // A script of -1 means the layer has none.
  if (script != -1 && s_Hooks.runLayerScript != nullptr) s_Hooks.runLayerScript(script, layer->id, type, number);
}

}  // namespace

void Room_SetView(float x, float y, float w, float h, float angle) {
  if (g_PackageV2)
    Camera_SetViewArea(x, y, w, h, angle);
  else
    GR_View_Set(x, y, w, h, angle);
}

void Layer_SelectShader(int32_t index) {
  if (index == -1) return;
  CShader* shader = Shader_Get(index);
  // An index without a shader leaves the current shader as it is, and the layer is still drawn.
  if (shader == nullptr) return;
  Shader_Request(shader);
  if (g_ShaderPending) Shader_Apply();
}

void Layer_ResetShader(int32_t index) {
  if (index == -1) return;
  // Batched geometry has to be drawn while the layer's shader is still on; without the flush it
  // would come out with the default one.
  GraphicsFlush();
  Shader_Request(nullptr);
  if (g_ShaderPending) Shader_Apply();
}

void Room_DrawBackgroundSlots(const CRoom* room, const int32_t area[4], bool foreground) {
  for (const CRoomBackground& slot : room->backgrounds) {
    // The stored flag is turned into a bool before the comparison, so any nonzero value counts as
    // foreground. Each visible slot thus belongs to exactly one of the two passes.
    if (!slot.visible || (slot.foreground != 0) != foreground) continue;
    const CBackground* background = Background_Get(slot.index);
    if (background == nullptr) continue;
    background->DrawTiled(slot.x, slot.y, slot.xscale, slot.yscale, slot.htiled != 0, slot.vtiled != 0,
                          (float)area[L], (float)area[T], (float)(area[R] - area[L]), (float)(area[B] - area[T]),
                          (uint32_t)slot.blend, slot.alpha);
  }
}

void Room_PrepareAppSurface() {
  RoomDrawState& s = g_RoomDrawState;
  if (s.appSurfaceEnabled) {
    // True on the first frame after the surface is turned back on. While it was off, the size
    // globals followed the back buffer, so the remembered size must be put back before a surface
    // is created from them.
    if (!s.appSurfaceWasInUse && s.rememberedWidth > 0 && s.rememberedHeight > 0) {
      g_AppSurfaceWidth = s.rememberedWidth;
      g_AppSurfaceHeight = s.rememberedHeight;
    }
    if (g_AppSurface < 0 || !GR_Surface_Exists(g_AppSurface)) {
      if (g_AppSurfaceWidth <= 0 || g_AppSurfaceHeight <= 0) {
        g_AppSurfaceWidth = BackBufferWidth();
        g_AppSurfaceHeight = BackBufferHeight();
      }
      // The size is taken before the create call and written back after it, so the globals hold
      // the created size even if that call changes them.
      const int32_t w = g_AppSurfaceWidth, h = g_AppSurfaceHeight;
      g_AppSurface = GR_Surface_Create(w, h, -1);
      g_AppSurfaceWidth = w;
      g_AppSurfaceHeight = h;
      // The game wants a back buffer of the surface's size; a size a script
      // or the player asked the window for stays asked.
      g_DeviceSettings.wantedWidth = w;
      g_DeviceSettings.wantedHeight = h;
    }
    // Runs after the creation, so a surface made in this same frame also gets a resize that was
    // asked for earlier.
    if (g_AppSurfaceResizePending) {
      GR_Surface_Resize(g_AppSurface, g_AppSurfaceNewWidth, g_AppSurfaceNewHeight);
      g_AppSurfaceResizePending = 0;
    }
  } else {
    // Without the surface the room is drawn at back buffer size, and the view scales must be
    // worked out from that size.
    g_AppSurfaceWidth = BackBufferWidth();
    g_AppSurfaceHeight = BackBufferHeight();
    if (g_AppSurface >= 0 && GR_Surface_Exists(g_AppSurface)) GR_Surface_Free(g_AppSurface, true);
    g_AppSurface = APP_SURFACE_NONE;
  }
  // Kept for the next frame, which recognises a change from off to on by comparing it with the
  // enabled flag.
  s.appSurfaceWasInUse = s.appSurfaceEnabled;
}


void Camera_SetViewArea(float x, float y, float w, float h, float angle) {
  CCamera* camera = g_CameraManager.GetCamera(g_RoomDrawCamera);
  if (camera == nullptr) return;
  camera->viewX = x;
  camera->viewY = y;
  camera->viewWidth = w;
  camera->viewHeight = h;
  camera->angle = angle;
  if (camera->is2D) {
    // Both kinds of camera are built around the centre of the area: x 100 with width 320 gives
    // 260.
    camera->Build2DView(x + w / 2.0f, y + h / 2.0f);
  } else {
    camera->Build3DView(x + w / 2.0f, y + h / 2.0f);
    g_ProjectionView = {x, y, w, h, angle};
    GR_ViewArea_Set(x, y, w, h, angle);
  }
  // The camera becomes the active one before it is applied.
  g_CameraManager.SetActiveCamera(camera->id);
  camera->Apply();
}

void Room_DrawAppSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                         bool resetStates) {
  // Draws batched so far belong to the states in force now, so they go out before any state
  // changes.
  GraphicsFlush();
  const SurfaceEntry* entry = GR_Surface_Find(surface);
  if (entry == nullptr || GR_Texture_GetNative(entry->texture) == nullptr) return;
  if (resetStates) {
    for (int state : {kRenderCullMode, kRenderZTestEnable, kRenderLighting, kRenderFogEnable, kRenderBlendEnable,
                      kRenderAlphaTestEnable, kRenderStencilEnable})
      Graphics_ApplyRenderState(state, 0);
  }
  int32_t left = x, top = y, right = x + w, bottom = y + h;
  // The rectangle is passed in and may be replaced, so the test for an unscaled copy below must
  // use these edges and not w and h.
  if (keepAspect) GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  // Unscaled, with the states just reset, the copy is a blit between frame
  // buffers of one layout: rows copied, not every pixel drawn through the
  // shader.
  const bool unscaled = right - left == entry->width && bottom - top == entry->height;
  // A 640 x 360 surface shown at 640 x 360 is tried as a direct copy; at 1280 x 720, or when the
  // copy reports failure, it is drawn stretched.
  if (!(resetStates && unscaled && GR_Surface_CopyToBackBuffer(surface, left, top))) {
    GR_Surface_DrawStretched(surface, (float)left, (float)top, (float)(right - left), (float)(bottom - top), 0xFFFFFF,
                             1.0f);
  }
  // The stretched draw may still be batched, so it is flushed before the normal states are sent
  // again.
  GraphicsFlush();
  if (resetStates) g_RenderStates.FlushAll();
}

void Room_SetDrawHooks(const RoomDrawHooks& hooks) { s_Hooks = hooks; }
const RoomDrawHooks& Room_DrawHooks() { return s_Hooks; }

// Assigns into the existing object, so the references declared in the header, such as
// g_AppSurfaceScaleX, stay bound. The draw hooks are kept.
void RoomDrawing_ResetRunState() { g_RoomDrawState = RoomDrawState(); }

void Room_DrawLayers(const int32_t area[4]) {
  CRoom* room = g_CurrentRoom;
  // The list is sorted by rising depth, so walking it from the end draws the deepest layer first:
  // depths -100, 0 and 100 are drawn as 100, 0, -100.
  for (CLayer* layer = room->layers.list.last; layer != nullptr; layer = layer->prev) {
    if (!layer->visible) continue;
    // Depth and shader are set before the begin script, so what that script draws gets them too.
    GR_3D_SetDepth(g_LayerState.forceDrawDepth ? (float)g_LayerState.forcedDrawDepth : (float)layer->depth);
    Layer_SelectShader(layer->shader);
    RunLayerScript(layer, layer->beginScript, DRAW_EVENT_TYPE, DRAW_NORMAL);
    for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
      bool stop = false;
      switch (e->type) {
        case LayerElementType_Background:
          Layer_DrawBackgroundElement(area, layer, static_cast<LayerBackgroundElement*>(e));
          break;
        case LayerElementType_Instance: {
          const auto* element = static_cast<LayerInstanceElement*>(e);
          // Deactivated instances are kept at the tail of a layer's list, so the first one ends
          // the walk. A flag is needed because break leaves only the switch; the end script and
          // the shader reset still run.
          if (element->instance != nullptr && element->instance->i_deactivated) {
            stop = true;
            break;
          }
          Layer_DrawInstanceElement(area, layer, element);
          break;
        }
        case LayerElementType_Sprite:
          Layer_DrawSpriteElement(area, layer, static_cast<LayerSpriteElement*>(e));
          break;
        case LayerElementType_Tilemap:
          Layer_DrawTilemapElement(area, layer, static_cast<LayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f);
          break;
        case LayerElementType_ParticleSystem:
          ParticleSystem_DrawIfAutomatic(static_cast<LayerParticleElement*>(e)->systemIndex);
          break;
        case LayerElementType_Tile:
          Layer_DrawTileElement(area, layer, static_cast<LayerTileElement*>(e));
          break;
        default:
          break;
      }
      if (stop) break;
    }
    // The end script runs while the layer's shader is still selected.
    RunLayerScript(layer, layer->endScript, DRAW_EVENT_TYPE, DRAW_NORMAL);
    Layer_ResetShader(layer->shader);
  }
  GraphicsFlush();
}

void Room_PrepareViews() {
  CRoom* room = g_CurrentRoom;
  const bool inUse = g_RoomDrawState.appSurfaceEnabled != 0;
  if (!room->viewsEnabled) {
    for (int32_t i = 0; i < ROOM_SLOT_COUNT; i++) GR_ViewPort_Clear(i);
    // Without views the scales are not worked out again: the values already held are passed on.
    GR_Window_SetAppSurfaceScale(inUse, g_AppSurfaceScaleX, g_AppSurfaceScaleY);
    return;
  }
  // Newer packages: the views' cameras follow (or run their update scripts).
  room->UpdateViews();
  for (CRoomView& view : room->views) {
    if (!view.visible || g_PackageV2) continue;
    float tx = 0.0f, ty = 0.0f;
    const CameraHooks& hooks = Camera_Hooks();
    // A view without a target object, or whose target has no position, stays where it is.
    if (view.object < 0 || hooks.targetPosition == nullptr || !hooks.targetPosition(view.object, &tx, &ty)) continue;
    // The wanted position comes from the target and the border and is then fitted to the room
    // size. The speed limit is applied last, to the step from the old position towards that fitted
    // goal.
    const float nx = Camera_ClampAxis(Camera_FollowAxis(view.xview, view.wview, tx, (float)view.hborder),
                                      view.wview, (float)room->width);
    const float ny = Camera_ClampAxis(Camera_FollowAxis(view.yview, view.hview, ty, (float)view.vborder),
                                      view.hview, (float)room->height);
    view.xview = Camera_LimitAxis(view.xview, nx, (float)view.hspeed);
    view.yview = Camera_LimitAxis(view.yview, ny, (float)view.vspeed);
  }
  // The edges start inverted, so the first visible port replaces all four. If no view is visible,
  // right stays below left and the scale becomes 1.
  float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; i++) {
    GR_ViewPort_Clear(i);
    const CRoomView& view = room->views[i];
    if (!view.visible) continue;
    GR_ViewPort_Set(i, (float)view.xport, (float)view.yport, (float)view.wport, (float)view.hport, view.xview,
                    view.yview, view.wview, view.hview, view.angle, view.surfaceId, view.cameraId);
    left = std::min(left, (float)view.xport);
    top = std::min(top, (float)view.yport);
    right = std::max(right, (float)(view.xport + view.wport));
    bottom = std::max(bottom, (float)(view.yport + view.hport));
  }
  // Ports of no extent (or none visible) leave the scales at 1: a zero
  // width would make them infinite.
  g_AppSurfaceScaleX = right > left ? (float)g_AppSurfaceWidth / (right - left) : 1.0f;
  g_AppSurfaceScaleY = bottom > top ? (float)g_AppSurfaceHeight / (bottom - top) : 1.0f;
  GR_Window_SetAppSurfaceScale(inUse, g_AppSurfaceScaleX, g_AppSurfaceScaleY);
}

void Room_SetWindowSize() {
  const CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  int32_t width = room->width, height = room->height;
  if (room->viewsEnabled) {
    // With views on, the size reaches from the origin to the farthest port edge, never below 8: a
    // port at x 320 with width 320 asks for 640.
    width = height = 8;
    for (const CRoomView& view : room->views) {
      if (!view.visible) continue;
      width = std::max(width, view.xport + view.wport);
      height = std::max(height, view.yport + view.hport);
    }
  }
  // A screen that reports no size limits nothing.
  if (Graphics_GetScreenWidth() > 0) width = std::min(width, Graphics_GetScreenWidth());
  if (Graphics_GetScreenHeight() > 0) height = std::min(height, Graphics_GetScreenHeight());
  // Nothing is resized when the base size already matches.
  if (width == GR_Window_GetBaseWidth() && height == GR_Window_GetBaseHeight()) return;
  GR_Display_SetSize(width, height);
}
