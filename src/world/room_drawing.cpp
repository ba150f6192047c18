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
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/error_report.h"
#include "script/script_instance.h"
#include "world/camera.h"
#include "world/gui_view.h"
#include "world/layer_drawing.h"
#include "world/particle_systems.h"
#include "world/room_services.h"

RoomDrawState g_RoomDrawState;

namespace {

enum { L = 0, T = 1, R = 2, B = 3 };

RoomDrawHooks s_Hooks;

int32_t BackBufferWidth() { return g_GraphicsDevice.backBufferWidth; }
int32_t BackBufferHeight() { return g_GraphicsDevice.backBufferHeight; }

uint32_t WindowColour() { return GR_Window_GetColour(); }

void SetViewCurrent(int32_t view) {
  if (s_Hooks.setViewCurrent != nullptr) s_Hooks.setViewCurrent(view);
}

// The view over (x, y, w, h): through the room's drawing camera in newer
// packages, else directly.
void SetView(float x, float y, float w, float h, float angle) {
  if (g_PackageV2)
    Camera_SetViewArea(x, y, w, h, angle);
  else
    GR_View_Set(x, y, w, h, angle);
}

void WholeArea(int32_t out[4]) { out[L] = 0, out[T] = 0, out[R] = BackBufferWidth(), out[B] = BackBufferHeight(); }

void SelectShader(int32_t index) {
  if (index == -1) return;
  CShader* shader = Shader_Get(index);
  if (shader == nullptr) return;
  Shader_Request(shader);
  if (g_ShaderPending) Shader_Apply();
}

void ResetShader(int32_t index) {
  if (index == -1) return;
  GraphicsFlush();
  Shader_Request(nullptr);
  if (g_ShaderPending) Shader_Apply();
}

void RunLayerScript(const CLayer* layer, int32_t script, int32_t type, int32_t number) {
  if (script != -1 && s_Hooks.runLayerScript != nullptr) s_Hooks.runLayerScript(script, layer->id, type, number);
}

bool NoneHasEvent(int32_t type, int32_t number) {
  return s_Hooks.noneHasEvent != nullptr && s_Hooks.noneHasEvent(type, number);
}

bool Drawable(CScriptInstance* instance) {
  return !instance->i_marked && !instance->i_deactivated &&
         (s_Hooks.visible == nullptr || s_Hooks.visible(instance));
}

// The event pass proper: on each instance that has the event, in the room's
// order; `beforeFirst` (when given) runs once before the first performs.
template <typename F>
void EventPass(CRoom* room, int32_t type, int32_t number, F beforeFirst) {
  if (room == nullptr || s_Hooks.hasDrawEvent == nullptr || s_Hooks.performEvent == nullptr) return;
  bool first = true;
  auto perform = [&](CScriptInstance* instance) {
    if (first) {
      beforeFirst();
      first = false;
    }
    s_Hooks.performEvent(instance, type, number);
  };
  if (room->layers.list.first != nullptr) {
    for (CLayer* layer = room->layers.list.last; layer != nullptr; layer = layer->prev) {
      if (!layer->visible) continue;
      SelectShader(layer->shader);
      RunLayerScript(layer, layer->beginScript, type, number);
      // Asked after the begin script, which may give an object the event.
      const bool none = NoneHasEvent(type, number);
      for (LayerElement* e = none ? nullptr : layer->elements.first; e != nullptr; e = e->next) {
        if (e->type != LayerElementType_Instance) continue;
        CScriptInstance* instance = static_cast<LayerInstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        // Deactivated instances wait at the tail of the list.
        if (instance->i_deactivated) break;
        if (!instance->i_marked && s_Hooks.hasDrawEvent(instance, type, number)) perform(instance);
      }
      RunLayerScript(layer, layer->endScript, type, number);
      ResetShader(layer->shader);
    }
    return;
  }
  if (s_Hooks.activeTail == nullptr || s_Hooks.activePrevious == nullptr || NoneHasEvent(type, number)) return;
  for (CScriptInstance* p = s_Hooks.activeTail(room); p != nullptr;) {
    CScriptInstance* previous = s_Hooks.activePrevious(p);
    if (!p->i_marked && !p->i_deactivated && s_Hooks.hasDrawEvent(p, type, number)) perform(p);
    p = previous;
  }
}

void DrawSlots(const CRoom* room, const int32_t area[4], bool foreground) {
  for (const CRoomBackground& slot : room->backgrounds) {
    if (!slot.visible || (slot.foreground != 0) != foreground) continue;
    const CBackground* background = Background_Get(slot.index);
    if (background == nullptr) continue;
    background->DrawTiled(slot.x, slot.y, slot.xscale, slot.yscale, slot.htiled != 0, slot.vtiled != 0,
                          (float)area[L], (float)area[T], (float)(area[R] - area[L]), (float)(area[B] - area[T]),
                          (uint32_t)slot.blend, slot.alpha);
  }
}

// Step 1 of the frame: the application surface made, resized or freed.
void PrepareAppSurface() {
  RoomDrawState& s = g_RoomDrawState;
  if (s.appSurfaceEnabled) {
    if (!s.appSurfaceWasInUse && s.rememberedWidth > 0 && s.rememberedHeight > 0) {
      g_AppSurfaceWidth = s.rememberedWidth;
      g_AppSurfaceHeight = s.rememberedHeight;
    }
    if (g_AppSurface < 0 || !GR_Surface_Exists(g_AppSurface)) {
      if (g_AppSurfaceWidth <= 0 || g_AppSurfaceHeight <= 0) {
        g_AppSurfaceWidth = BackBufferWidth();
        g_AppSurfaceHeight = BackBufferHeight();
      }
      const int32_t w = g_AppSurfaceWidth, h = g_AppSurfaceHeight;
      g_AppSurface = GR_Surface_Create(w, h, -1);
      g_AppSurfaceWidth = w;
      g_AppSurfaceHeight = h;
      // The game wants a back buffer of the surface's size; a size a script
      // or the player asked the window for stays asked.
      g_DeviceSettings.wantedWidth = w;
      g_DeviceSettings.wantedHeight = h;
    }
    if (g_AppSurfaceResizePending) {
      GR_Surface_Resize(g_AppSurface, g_AppSurfaceNewWidth, g_AppSurfaceNewHeight);
      g_AppSurfaceResizePending = 0;
    }
  } else {
    g_AppSurfaceWidth = BackBufferWidth();
    g_AppSurfaceHeight = BackBufferHeight();
    if (g_AppSurface >= 0 && GR_Surface_Exists(g_AppSurface)) GR_Surface_Free(g_AppSurface, true);
    g_AppSurface = APP_SURFACE_NONE;
  }
  s.appSurfaceWasInUse = s.appSurfaceEnabled;
}

void DrawViews(CRoom* room) {
  if (!room->viewsEnabled) {
    SetViewCurrent(0);
    GraphicsFlush();
    GR_Device_SetViewport(0, 0, g_AppSurfaceWidth, g_AppSurfaceHeight);
    SetView(0.0f, 0.0f, (float)room->width, (float)room->height, 0.0f);
    int32_t area[4];
    std::copy(std::begin(g_ViewArea), std::end(g_ViewArea), area);
    DrawTheRoom(area);
    return;
  }
  if (room->clearWindow) GR_Draw_Clear(WindowColour() | 0xFF000000u);
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; i++) {
    SetViewCurrent(i);
    const CRoomView& view = room->views[i];
    if (!view.visible) continue;
    const float scaleX = g_AppSurfaceScaleX, scaleY = g_AppSurfaceScaleY;
    bool surfaceSet = false;
    const SurfaceEntry* surface = view.surfaceId != -1 ? GR_Surface_Find(view.surfaceId) : nullptr;
    if (surface != nullptr && surface->texture >= 0) {
      GraphicsFlush();
      surfaceSet = GR_Surface_SetTarget(0, view.surfaceId);
    }
    if (surfaceSet) {
      GR_Device_SetViewport(0, 0, surface->width, surface->height);
    } else {
      GR_Device_SetViewport((int32_t)((float)view.xport * scaleX), (int32_t)((float)view.yport * scaleY),
                         (int32_t)((float)view.wport * scaleX), (int32_t)((float)view.hport * scaleY));
    }
    CCamera* camera = nullptr;
    if (g_PackageV2) {
      g_CameraManager.SetActiveCamera(view.cameraId);
      camera = g_CameraManager.GetCamera(view.cameraId);
      if (camera != nullptr) {
        camera->BeginScript();
        camera->Apply();
      }
    } else {
      GR_View_Set(view.xview, view.yview, view.wview, view.hview, view.angle);
    }
    int32_t area[4];
    std::copy(std::begin(g_ViewArea), std::end(g_ViewArea), area);
    DrawTheRoom(area);
    if (surfaceSet) GR_Surface_ResetTarget();
    g_AppSurfaceScaleX = scaleX;
    g_AppSurfaceScaleY = scaleY;
    if (g_PackageV2) {
      if (CCamera* active = g_CameraManager.GetActiveCamera()) active->EndScript();
      g_CameraManager.SetActiveCamera(-1);
    }
  }
  GraphicsFlush();
}

void DrawCursor() {
  int32_t spriteIndex = -1, frame = 0;
  if (s_Hooks.cursor == nullptr || !s_Hooks.cursor(&spriteIndex, &frame)) return;
  CSprite* sprite = Sprite_Get(spriteIndex);
  if (sprite == nullptr) return;
  Matrix view;
  Matrix::BuildIdentity(view);
  view.At(3, 0) = -(float)BackBufferWidth() / 2.0f;
  view.At(3, 1) = -(float)BackBufferHeight() / 2.0f;
  view.At(3, 2) = 16000.0f;
  Graphics_SetMatrix(kMatrixView, view);
  const uint8_t culling = g_SpriteCulling;
  g_SpriteCulling = 1;
  SpriteDraw(sprite, frame, (float)GR_Window_GetMouseX(), (float)GR_Window_GetMouseY(), 1.0f, 1.0f, 0.0f, 0xFFFFFF,
             1.0f);
  g_SpriteCulling = culling;
}

}  // namespace

void Camera_SetViewArea(float x, float y, float w, float h, float angle) {
  CCamera* camera = g_CameraManager.GetCamera(g_RoomDrawCamera);
  if (camera == nullptr) return;
  camera->viewX = x;
  camera->viewY = y;
  camera->viewWidth = w;
  camera->viewHeight = h;
  camera->angle = angle;
  if (camera->is2D) {
    camera->Build2DView(x + w / 2.0f, y + h / 2.0f);
  } else {
    camera->Build3DView(x + w / 2.0f, y + h / 2.0f);
    g_ProjectionView = {x, y, w, h, angle};
    GR_ViewArea_Set(x, y, w, h, angle);
  }
  g_CameraManager.SetActiveCamera(camera->id);
  camera->Apply();
}

void Room_DrawAppSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool keepAspect,
                         bool resetStates) {
  GraphicsFlush();
  const SurfaceEntry* entry = GR_Surface_Find(surface);
  if (entry == nullptr || GR_Texture_GetNative(entry->texture) == nullptr) return;
  if (resetStates) {
    for (int state : {kRenderCullMode, kRenderZTestEnable, kRenderLighting, kRenderFogEnable, kRenderBlendEnable,
                      kRenderAlphaTestEnable, kRenderStencilEnable})
      Graphics_ApplyRenderState(state, 0);
  }
  int32_t left = x, top = y, right = x + w, bottom = y + h;
  if (keepAspect) GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  GR_Surface_DrawStretched(surface, (float)left, (float)top, (float)(right - left), (float)(bottom - top), 0xFFFFFF,
                           1.0f);
  GraphicsFlush();
  if (resetStates) g_RenderStates.FlushAll();
}

void Room_SetDrawHooks(const RoomDrawHooks& hooks) { s_Hooks = hooks; }
const RoomDrawHooks& Room_DrawHooks() { return s_Hooks; }

void RoomDrawing_ResetRunState() { g_RoomDrawState = RoomDrawState(); }

void Room_DrawEventPass(const int32_t area[4], int32_t type, int32_t number) {
  std::copy(area, area + 4, g_ViewArea);
  GR_ViewArea_Invalidate();
  EventPass(g_CurrentRoom, type, number, [] {});
}

bool Room_PreDrawPass(const int32_t area[4], int32_t type, int32_t number, bool clear) {
  std::copy(area, area + 4, g_ViewArea);
  GR_ViewArea_Invalidate();
  bool cleared = false;
  EventPass(g_CurrentRoom, type, number, [&] {
    if (!clear) return;
    GR_Draw_Clear(WindowColour());
    cleared = true;
  });
  return cleared;
}

void Room_DrawLayers(const int32_t area[4]) {
  CRoom* room = g_CurrentRoom;
  for (CLayer* layer = room->layers.list.last; layer != nullptr; layer = layer->prev) {
    if (!layer->visible) continue;
    GR_3D_SetDepth(g_LayerState.forceDrawDepth ? (float)g_LayerState.forcedDrawDepth : (float)layer->depth);
    SelectShader(layer->shader);
    RunLayerScript(layer, layer->beginScript, DRAW_EVENT_TYPE, DRAW_NORMAL);
    for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
      bool stop = false;
      switch (e->type) {
        case LayerElementType_Background:
          Layer_DrawBackgroundElement(area, layer, static_cast<LayerBackgroundElement*>(e));
          break;
        case LayerElementType_Instance: {
          const auto* element = static_cast<LayerInstanceElement*>(e);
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
    RunLayerScript(layer, layer->endScript, DRAW_EVENT_TYPE, DRAW_NORMAL);
    ResetShader(layer->shader);
  }
  GraphicsFlush();
}

void Room_DrawLegacy(const int32_t area[4]) {
  CRoom* room = g_CurrentRoom;
  constexpr float kNoLevel = -1e9f, kLevelFloor = -1e8f;
  CScriptInstance* instance =
      s_Hooks.activeTail != nullptr && s_Hooks.activePrevious != nullptr ? s_Hooks.activeTail(room) : nullptr;
  const RoomTile* tiles = room->tiles;
  const int32_t tileCount = room->tileCount;
  int32_t tile = 0;
  float level = ParticleSystem_MaxDrawDepth();
  auto depthOf = [](CScriptInstance* p) { return s_Hooks.depth != nullptr ? s_Hooks.depth(p) : 0.0f; };
  auto setDepth = [](float d) { GR_3D_SetDepth(std::min(d, 11000.0f)); };
  for (;;) {
    while (instance != nullptr && !Drawable(instance)) instance = s_Hooks.activePrevious(instance);
    while (tile < tileCount && !tiles[tile].visible) tile++;
    const bool haveLevel = level > kLevelFloor;
    if (instance == nullptr && tile >= tileCount && !haveLevel) break;
    const float instanceDepth = instance != nullptr ? depthOf(instance) : 0.0f;
    const float tileDepth = tile < tileCount ? tiles[tile].depth : 0.0f;
    if (haveLevel && (instance == nullptr || level > instanceDepth) && (tile >= tileCount || level >= tileDepth)) {
      // At equal depth an instance goes before a particle level, a level
      // before a tile.
      setDepth(level);
      ParticleSystem_DrawAtDepth(level);
      level = ParticleSystem_NextDrawDepth(level);
      if (level <= kLevelFloor) level = kNoLevel;
    } else if (instance == nullptr || (tile < tileCount && instanceDepth < tileDepth)) {
      setDepth(tileDepth);
      Room_DrawLegacyTile(area, tiles[tile]);
      tile++;
    } else {
      setDepth(instanceDepth);
      if (s_Hooks.drawInstance != nullptr) s_Hooks.drawInstance(instance);
      instance = s_Hooks.activePrevious(instance);
    }
  }
  GraphicsFlush();
}

void DrawTheRoom(const int32_t area[4]) {
  CRoom* room = g_CurrentRoom;
  std::copy(area, area + 4, g_ViewArea);
  GR_ViewArea_Invalidate();
  uint32_t flags = 0, colour = 0;
  if (g_3DMode || g_PackageV2) flags |= 2;
  if (room->showColour) {
    flags |= 1;
    colour = room->colour | 0xFF000000u;
  }
  if (flags != 0) Graphics_Clear(colour, 1.0f, 0, flags | 2 | 4);
  Room_DrawEventPass(area, DRAW_EVENT_TYPE, DRAW_BEGIN);
  if (room->layers.list.first != nullptr) {
    Room_DrawLayers(area);
  } else {
    GR_3D_SetDepth(12000.0f);
    DrawSlots(room, area, false);
    Room_DrawLegacy(area);
    GR_3D_SetDepth(-12000.0f);
    DrawSlots(room, area, true);
    GR_3D_SetDepth(-13000.0f);
  }
  Room_DrawEventPass(area, DRAW_EVENT_TYPE, DRAW_END);
}

void Room_PrepareViews() {
  CRoom* room = g_CurrentRoom;
  const bool inUse = g_RoomDrawState.appSurfaceEnabled != 0;
  if (!room->viewsEnabled) {
    for (int32_t i = 0; i < ROOM_SLOT_COUNT; i++) GR_ViewPort_Clear(i);
    GR_Window_SetAppSurfaceScale(inUse, g_AppSurfaceScaleX, g_AppSurfaceScaleY);
    return;
  }
  // Newer packages: the views' cameras follow (or run their update scripts).
  room->UpdateViews();
  for (CRoomView& view : room->views) {
    if (!view.visible || g_PackageV2) continue;
    float tx = 0.0f, ty = 0.0f;
    const CameraHooks& hooks = Camera_Hooks();
    if (view.object < 0 || hooks.targetPosition == nullptr || !hooks.targetPosition(view.object, &tx, &ty)) continue;
    const float nx = Camera_ClampAxis(Camera_FollowAxis(view.xview, view.wview, tx, (float)view.hborder),
                                      view.wview, (float)room->width);
    const float ny = Camera_ClampAxis(Camera_FollowAxis(view.yview, view.hview, ty, (float)view.vborder),
                                      view.hview, (float)room->height);
    view.xview = Camera_LimitAxis(view.xview, nx, (float)view.hspeed);
    view.yview = Camera_LimitAxis(view.yview, ny, (float)view.vspeed);
  }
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

void DrawRoom() {
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  PrepareAppSurface();
  const bool inUse = g_RoomDrawState.appSurfaceEnabled != 0;
  const int32_t bbW = BackBufferWidth(), bbH = BackBufferHeight();
  int32_t whole[4];
  WholeArea(whole);

  const uint8_t saved3D = g_3DMode;
  if (g_PackageV2) g_3DMode = 0;
  GR_Device_SetViewport(0, 0, bbW, bbH);
  SetView(0.0f, 0.0f, (float)bbW, (float)bbH, 0.0f);
  g_AppSurfaceScaleX = g_AppSurfaceScaleY = 1.0f;
  const bool clearNeeded = room->clearDisplay && inUse;
  const bool cleared = Room_PreDrawPass(whole, DRAW_EVENT_TYPE, DRAW_PRE, clearNeeded);
  const bool stillToClear = clearNeeded && !cleared;
  if (g_PackageV2) g_3DMode = saved3D;

  if (inUse) GR_Surface_SetTarget(0, g_AppSurface);
  Room_PrepareViews();
  if (room->layers.list.first == nullptr) room->SortTiles();
  DrawViews(room);
  if (inUse) GR_Surface_ResetTarget();

  // The post-draw pass draws on the back buffer in its own pixels, in 2-D.
  const uint8_t mode3D = g_3DMode;
  const uint8_t perspective = g_Use3DPerspective;
  g_3DMode = 0;
  GR_Device_SetViewport(0, 0, bbW, bbH);
  GR_View_Set(0.0f, 0.0f, (float)bbW, (float)bbH, 0.0f);
  const float scaleX = g_AppSurfaceScaleX, scaleY = g_AppSurfaceScaleY;
  g_AppSurfaceScaleX = g_AppSurfaceScaleY = 1.0f;
  if (stillToClear) GR_Draw_Clear(WindowColour());
  Room_DrawEventPass(whole, DRAW_EVENT_TYPE, DRAW_POST);

  if (GR_Surface_StackDepth() != 0) {
    Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
    // The frame ends here; what the frame switched off comes back.
    g_AppSurfaceScaleX = scaleX;
    g_AppSurfaceScaleY = scaleY;
    g_3DMode = mode3D;
    g_Use3DPerspective = perspective;
    SetViewCurrent(0);
    return;
  }
  g_AppSurfaceScaleX = scaleX;
  g_AppSurfaceScaleY = scaleY;
  if (g_AppSurfaceDrawEnable && inUse)
    Room_DrawAppSurface(g_AppSurface, 0, 0, bbW, bbH, g_DeviceSettings.keepAspectRatio != 0, true);

  g_3DMode = mode3D;
  GR_3D_SetMode(false);
  GR_3D_SetDepth(0.0f);
  g_InGuiDraw = 1;
  GUI_SetProjection();
  int32_t gui[4];
  std::copy(std::begin(g_ViewArea), std::end(g_ViewArea), gui);
  Room_DrawEventPass(gui, DRAW_EVENT_TYPE, DRAW_GUI_BEGIN);
  Room_DrawEventPass(gui, DRAW_EVENT_TYPE, DRAW_GUI);
  Room_DrawEventPass(gui, DRAW_EVENT_TYPE, DRAW_GUI_END);
  g_InGuiDraw = 0;

  DrawCursor();
  GR_3D_SetMode(mode3D != 0);
  g_Use3DPerspective = perspective;
  SetViewCurrent(0);
}

void Room_SetWindowSize() {
  const CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  int32_t width = room->width, height = room->height;
  if (room->viewsEnabled) {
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
  if (width == GR_Window_GetBaseWidth() && height == GR_Window_GetBaseHeight()) return;
  GR_Display_SetSize(width, height);
}
