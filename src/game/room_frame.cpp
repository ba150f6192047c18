/*
 * Draws one frame of the current room and runs its draw events. DrawRoom leads: a pre-draw pass on
 * the back buffer, the views on the application surface when it is in use, a post-draw pass, the
 * copy of that surface to the back buffer, then the GUI events and the cursor. Each view goes
 * through DrawTheRoom, which clears, brackets the contents with the draw-begin and draw-end
 * events, and draws either the layers or the older depth-sorted instances, tiles and particles.
 * The passes share globals for the view area, surface scale and 3-D mode, so these are saved and
 * put back in a strict order.
 */
#include "game/room_frame.h"

#include <algorithm>

#include "core/run_settings.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_drawing.h"
#include "game/object.h"
#include "game/run_state.h"
#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_services.h"
#include "graphics/mode_3d.h"
#include "graphics/primitives_2d.h"
#include "graphics/shader_program.h"
#include "graphics/surfaces.h"
#include "graphics/view_area.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "world/camera.h"
#include "world/particle_systems.h"
#include "world/room_drawing.h"
#include "world/room_layers.h"
#include "world/room_services.h"
#include "script/profiler.h"

namespace {

int32_t BackBufferWidth() { return g_GraphicsDevice.backBufferWidth; }
int32_t BackBufferHeight() { return g_GraphicsDevice.backBufferHeight; }

uint32_t WindowColour() { return GR_Window_GetColour(); }

void WholeArea(int32_t out[4]) { out[0] = 0, out[1] = 0, out[2] = BackBufferWidth(), out[3] = BackBufferHeight(); }

// The instance is visible and its object has the event, own or inherited.
bool HasDrawEvent(const CInstance* p, int32_t type, int32_t number) {
  if (!p->i_visible) return false;
  const CObject* object = Object_Get(p->i_objindex);
  return object != nullptr && (type == EV_DRAW ? object->HasDrawEvent(number) : object->HasEvent(type, number));
}

// A script index of -1 means the layer has none.
void RunLayerScript(const CLayer* layer, int32_t script, int32_t type, int32_t number) {
  if (script != -1) RoomFrame_RunLayerScript(script, layer->id, type, number);
}

// The event pass proper: on each instance that has the event, in the room's
// order; `beforeFirst` runs once before the first performs.
template <typename F>
void EventPass(CRoom* room, int32_t type, int32_t number, F beforeFirst) {
  if (room == nullptr) return;
  bool first = true;
  auto perform = [&](CInstance* instance) {
    // The callback is held back until an instance is really about to perform, so a pass without
    // takers leaves it unrun. Layer scripts alone do not set it off.
    if (first) {
      beforeFirst();
      first = false;
    }
    PerformInstanceEvent(instance, instance, type, number);
  };
  if (room->layers.list.first != nullptr) {
    for (CLayer* layer = room->layers.list.last; layer != nullptr; layer = layer->prev) {
      if (!layer->visible) continue;
      // The layer's shader covers its begin script, its instances and its end script, and is reset
      // only after all three.
      Layer_SelectShader(layer->shader);
      RunLayerScript(layer, layer->beginScript, type, number);
      // Asked after the begin script, which may give an object the event.
      const bool none = Object_NoneHasEvent(type, number);
      // When no object has the event the walk starts at null, which skips the elements but still
      // lets the end script run.
      for (LayerElement* e = none ? nullptr : layer->elements.first; e != nullptr; e = e->next) {
        if (e->type != LayerElementType_Instance) continue;
        CScriptInstance* carried = static_cast<LayerInstanceElement*>(e)->instance;
        if (carried == nullptr) continue;
        // Deactivated instances wait at the tail of the list.
        if (carried->i_deactivated) break;
        CInstance* instance = carried->Instance();
        if (!carried->i_marked && instance != nullptr && HasDrawEvent(instance, type, number)) perform(instance);
      }
      RunLayerScript(layer, layer->endScript, type, number);
      Layer_ResetShader(layer->shader);
    }
    return;
  }
  // Without layers there are no scripts to run, so the whole pass can be skipped.
  if (Object_NoneHasEvent(type, number)) return;
  for (CInstance* p = room->activeInstances.tail; p != nullptr;) {
    // Read before the event runs, since the event may take this instance out of the list.
    CInstance* previous = p->roomListPrev;
    if (!p->i_marked && !p->i_deactivated && HasDrawEvent(p, type, number)) perform(p);
    p = previous;
  }
}

bool Drawable(const CInstance* instance) {
  return !instance->i_marked && !instance->i_deactivated && instance->i_visible;
}

void DrawViews(CRoom* room) {
  // Without views the whole room is stretched over the application surface as view 0.
  if (!room->viewsEnabled) {
    g_ViewCurrent = 0;
    GraphicsFlush();
    GR_Device_SetViewport(0, 0, g_AppSurfaceWidth, g_AppSurfaceHeight);
    Room_SetView(0.0f, 0.0f, (float)room->width, (float)room->height, 0.0f);
    int32_t area[4];
    // Every event pass writes its area argument back into g_ViewArea, so the argument has to be a
    // separate copy and not the global itself.
    std::copy(std::begin(g_ViewArea), std::end(g_ViewArea), area);
    DrawTheRoom(area);
    return;
  }
  // The alpha byte is forced to full, so the cleared surface is opaque.
  if (room->clearWindow) GR_Draw_Clear(WindowColour() | 0xFF000000u);
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; i++) {
    g_ViewCurrent = i;
    const CRoomView& view = room->views[i];
    if (!view.visible) continue;
    // Kept for each view, because the target change and the drawing may alter the globals; the
    // next view must start from the same scale.
    const float scaleX = g_AppSurfaceScaleX, scaleY = g_AppSurfaceScaleY;
    bool surfaceSet = false;
    const SurfaceEntry* surface = view.surfaceId != -1 ? GR_Surface_Find(view.surfaceId) : nullptr;
    // A surface that is missing or has no texture is passed over, and the view falls back to its
    // port on the current target.
    if (surface != nullptr && surface->texture >= 0) {
      GraphicsFlush();
      surfaceSet = GR_Surface_SetTarget(0, view.surfaceId);
    }
    if (surfaceSet) {
      GR_Device_SetViewport(0, 0, surface->width, surface->height);
    } else {
      // Ports are given in unscaled units: a width of 320 at scale 1.5 becomes 480. The casts drop
      // any fraction.
      GR_Device_SetViewport((int32_t)((float)view.xport * scaleX), (int32_t)((float)view.yport * scaleY),
                         (int32_t)((float)view.wport * scaleX), (int32_t)((float)view.hport * scaleY));
    }
    CCamera* camera = nullptr;
    if (g_PackageV2) {
      g_CameraManager.SetActiveCamera(view.cameraId);
      camera = g_CameraManager.GetCamera(view.cameraId);
      if (camera != nullptr) {
        // The begin script runs before the camera is applied, so what it changes counts for this
        // same view.
        camera->BeginScript();
        camera->Apply();
      }
    } else {
      GR_View_Set(view.xview, view.yview, view.wview, view.hview, view.angle);
    }
    int32_t area[4];
    std::copy(std::begin(g_ViewArea), std::end(g_ViewArea), area);
    DrawTheRoom(area);
    // Reset only if the target was really set; an extra reset would upset the surface stack that
    // DrawRoom checks later.
    if (surfaceSet) GR_Surface_ResetTarget();
    g_AppSurfaceScaleX = scaleX;
    g_AppSurfaceScaleY = scaleY;
    if (g_PackageV2) {
      // Asked again instead of using `camera`, because drawing code may have made another camera
      // active; that one gets its end script.
      if (CCamera* active = g_CameraManager.GetActiveCamera()) active->EndScript();
      g_CameraManager.SetActiveCamera(-1);
    }
  }
  GraphicsFlush();
}

// True when the event pass would run no code: no object has the event and no
// visible layer has a script.
bool PassRunsNoCode(const CRoom* room, int32_t type, int32_t number) {
  // A layer script counts as code even when no object has the event. Hidden layers are left out,
  // just as the event pass skips them.
  if (!Object_NoneHasEvent(type, number)) return false;
  for (const CLayer* layer = room->layers.list.first; layer != nullptr; layer = layer->next) {
    if (layer->visible && (layer->beginScript != -1 || layer->endScript != -1)) return false;
  }
  return true;
}

// True when the frame's copy of the application surface will overwrite
// every pixel of the back buffer's colour: it covers the whole back buffer,
// and with blending off (the copy turns it off) no shader or colour write
// mask keeps any of what was there.
bool CopyCoversBackBuffer(bool inUse, int32_t width, int32_t height) {
  if (!g_AppSurfaceDrawEnable || !inUse || g_RequestedShader != nullptr) return false;
  // The low four bits are the write switches for the colour channels; with one off, the old value
  // would show through.
  if ((g_RenderStates.GetRenderState(kRenderColorWriteEnable) & 15) != 15) return false;
  if (g_DeviceSettings.keepAspectRatio == 0) return true;
  int32_t left = 0, top = 0, right = width, bottom = height;
  GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  // On a 1280 by 720 back buffer, a picture from x 160 to 1120 leaves bars at both sides, so the
  // answer is false.
  return left <= 0 && top <= 0 && right >= width && bottom >= height;
}

void DrawCursor() {
  if (!Sprite_Exists(g_CursorSprite)) return;
  CSprite* sprite = Sprite_Get(g_CursorSprite);
  if (sprite == nullptr) return;
  Matrix view;
  Matrix::BuildIdentity(view);
  // The view's origin is in the middle of the screen, so shifting by half the size puts (0, 0) at
  // a corner and lets mouse pixels be used directly: a width of 1280 shifts by -640.
  view.At(3, 0) = -(float)BackBufferWidth() / 2.0f;
  view.At(3, 1) = -(float)BackBufferHeight() / 2.0f;
  view.At(3, 2) = 16000.0f;
  Graphics_SetMatrix(kMatrixView, view);
  const uint8_t culling = g_SpriteCulling;
  g_SpriteCulling = 1;
  SpriteDraw(sprite, g_RoomStepCount, (float)GR_Window_GetMouseX(), (float)GR_Window_GetMouseY(), 1.0f, 1.0f, 0.0f,
             0xFFFFFF, 1.0f);
  g_SpriteCulling = culling;
}

}  // namespace

// The script runs with the global object as self where garbage collection is on, otherwise with
// the dummy instance, and not at all if that is null. The event globals describe the layer while
// it runs, with the layer's id in place of an object, and are put back afterwards because this can
// happen inside another event.
void RoomFrame_RunLayerScript(int32_t script, int32_t layerId, int32_t type, int32_t number) {
  KvObjectBase* self = g_GcEnabled ? static_cast<KvObjectBase*>(g_GlobalObject) : g_DummyInstance;
  if (self == nullptr) return;
  const int32_t savedObject = g_EventObject, savedType = g_EventType, savedNumber = g_EventNumber;
  g_EventObject = layerId;
  g_EventType = type;
  g_EventNumber = number;
  RValue result = RValue_MakeUndefined();
  Script_Perform(script, self, self, 0, &result, nullptr);
  RValue_Free(&result);
  g_EventObject = savedObject;
  g_EventType = savedType;
  g_EventNumber = savedNumber;
}

void Room_DrawEventPass(const int32_t area[4], int32_t type, int32_t number) {
  std::copy(area, area + 4, g_ViewArea);
  // Must follow every write to g_ViewArea, so that nothing worked out from the old area stays in
  // use.
  GR_ViewArea_Invalidate();
  EventPass(g_CurrentRoom, type, number, [] {});
}

// Returns true only if the clear was asked for and an instance performed the event. On false,
// DrawRoom still owes the clear and does it before the post-draw pass.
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

// Merges three sources by depth, deepest first: instances from the tail of the list, tiles from
// the start of the array, and particle levels. It relies on instances and tiles being in
// descending depth already. With an instance at 50, a tile at 200 and a level at 100, the order is
// tile, level, instance.
void Room_DrawLegacy(const int32_t area[4]) {
  CRoom* room = g_CurrentRoom;
  // Any level at or below the floor means that no particles are left; kNoLevel lies well under it.
  constexpr float kNoLevel = -1e9f, kLevelFloor = -1e8f;
  CInstance* instance = room->activeInstances.tail;
  const RoomTile* tiles = room->tiles;
  const int32_t tileCount = room->tileCount;
  int32_t tile = 0;
  float level = ParticleSystem_MaxDrawDepth();
  // The cap keeps very deep items in front of the backgrounds, which DrawTheRoom draws at 12000.
  auto setDepth = [](float d) { GR_3D_SetDepth(std::min(d, 11000.0f)); };
  for (;;) {
    while (instance != nullptr && !Drawable(instance)) instance = instance->roomListPrev;
    while (tile < tileCount && !tiles[tile].visible) tile++;
    const bool haveLevel = level > kLevelFloor;
    if (instance == nullptr && tile >= tileCount && !haveLevel) break;
    // The 0 is only a filler for a source that has run out; the tests below check for that before
    // trusting the depth.
    const float instanceDepth = instance != nullptr ? instance->i_depth : 0.0f;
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
      Instance_Draw(instance);
      instance = instance->roomListPrev;
    }
  }
  GraphicsFlush();
}

void DrawTheRoom(const int32_t area[4]) {
  ProfileSection section(kSection_DrawTheRoom);
  CRoom* room = g_CurrentRoom;
  std::copy(area, area + 4, g_ViewArea);
  GR_ViewArea_Invalidate();
  uint32_t flags = 0, colour = 0;
  if (g_3DMode || g_PackageV2) flags |= 2;
  if (room->showColour) {
    flags |= 1;
    colour = room->colour | 0xFF000000u;
  }
  // Bit 1 clears colour, 2 depth and 4 stencil. Any clear takes depth and stencil with it: a room
  // colour alone gives 7, 3-D mode alone gives 6, and with neither nothing is cleared.
  if (flags != 0) Graphics_Clear(colour, 1.0f, 0, flags | 2 | 4);
  Room_DrawEventPass(area, DRAW_EVENT_TYPE, DRAW_BEGIN);
  if (room->layers.list.first != nullptr) {
    Room_DrawLayers(area);
  } else {
    // The depths step from back to front: backgrounds at 12000, room contents capped at 11000,
    // foregrounds at -12000, and -13000 for what the draw-end event draws.
    GR_3D_SetDepth(12000.0f);
    Room_DrawBackgroundSlots(room, area, false);
    Room_DrawLegacy(area);
    GR_3D_SetDepth(-12000.0f);
    Room_DrawBackgroundSlots(room, area, true);
    GR_3D_SetDepth(-13000.0f);
  }
  Room_DrawEventPass(area, DRAW_EVENT_TYPE, DRAW_END);
}

void DrawRoom() {
  ProfileSection section(kSection_DrawRoom);
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  Room_PrepareAppSurface();
  const bool inUse = g_RoomDrawState.appSurfaceEnabled != 0;
  const int32_t bbW = BackBufferWidth(), bbH = BackBufferHeight();
  int32_t whole[4];
  WholeArea(whole);

  const uint8_t saved3D = g_3DMode;
  // Newer packages run the pre-draw event in 2-D; the mode comes back before the views are drawn.
  if (g_PackageV2) g_3DMode = 0;
  GR_Device_SetViewport(0, 0, bbW, bbH);
  Room_SetView(0.0f, 0.0f, (float)bbW, (float)bbH, 0.0f);
  g_AppSurfaceScaleX = g_AppSurfaceScaleY = 1.0f;
  // The back buffer is cleared here only when the views go to the application surface instead of
  // straight onto it.
  const bool clearNeeded = room->clearDisplay && inUse;
  const bool cleared = Room_PreDrawPass(whole, DRAW_EVENT_TYPE, DRAW_PRE, clearNeeded);
  const bool stillToClear = clearNeeded && !cleared;
  if (g_PackageV2) g_3DMode = saved3D;

  if (inUse) GR_Surface_SetTarget(0, g_AppSurface);
  Room_PrepareViews();
  // The depth merge reads the tiles in array order and does not sort them itself. Rooms with
  // layers do not go through that merge.
  if (room->layers.list.first == nullptr) room->SortTiles();
  DrawViews(room);
  // Paired with the set above under the same condition, so the stack is empty again if the draw
  // events balanced their own calls.
  if (inUse) GR_Surface_ResetTarget();

  // The post-draw pass draws on the back buffer in its own pixels, in 2-D.
  const uint8_t mode3D = g_3DMode;
  const uint8_t perspective = g_Use3DPerspective;
  g_3DMode = 0;
  GR_Device_SetViewport(0, 0, bbW, bbH);
  GR_View_Set(0.0f, 0.0f, (float)bbW, (float)bbH, 0.0f);
  // The post-draw pass works at scale 1; the views' scale returns before the application surface
  // is copied.
  const float scaleX = g_AppSurfaceScaleX, scaleY = g_AppSurfaceScaleY;
  g_AppSurfaceScaleX = g_AppSurfaceScaleY = 1.0f;
  if (stillToClear) {
    // Where nothing runs before the copy of the application surface and the
    // copy overwrites every pixel, only depth and stencil need clearing.
    const bool covered = PassRunsNoCode(room, DRAW_EVENT_TYPE, DRAW_POST) && CopyCoversBackBuffer(inUse, bbW, bbH);
    GraphicsFlush();
    // 6 clears depth and stencil, 7 colour as well.
    Graphics_Clear(WindowColour(), 1.0f, 0, covered ? 6 : 7);
  }
  Room_DrawEventPass(whole, DRAW_EVENT_TYPE, DRAW_POST);

  // Something left on the stack means drawing may still go to a script's surface, so the copy, the
  // GUI and the cursor are skipped for this frame.
  if (GR_Surface_StackDepth() != 0) {
    Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
    // The frame ends here; what the frame switched off comes back.
    g_AppSurfaceScaleX = scaleX;
    g_AppSurfaceScaleY = scaleY;
    g_3DMode = mode3D;
    g_Use3DPerspective = perspective;
    g_ViewCurrent = 0;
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
  // Copied once, after the GUI projection is set, and handed to all three passes, so one GUI event
  // that changes the view area does not affect the next pass.
  std::copy(std::begin(g_ViewArea), std::end(g_ViewArea), gui);
  Room_DrawEventPass(gui, DRAW_EVENT_TYPE, DRAW_GUI_BEGIN);
  Room_DrawEventPass(gui, DRAW_EVENT_TYPE, DRAW_GUI);
  Room_DrawEventPass(gui, DRAW_EVENT_TYPE, DRAW_GUI_END);
  g_InGuiDraw = 0;

  // Drawn last so that it lies over the GUI, and before the 3-D mode returns.
  DrawCursor();
  GR_3D_SetMode(mode3D != 0);
  g_Use3DPerspective = perspective;
  g_ViewCurrent = 0;
}
