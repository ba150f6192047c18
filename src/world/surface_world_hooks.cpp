/*
 * Hands the surface code its callbacks into room and view state through one hooks structure.
 */
#include "world/surface_world_hooks.h"

#include "graphics/surfaces.h"
#include "world/room_drawing.h"
#include "world/room_services.h"

namespace {

// Surfaces are tiled over the current room.
void RoomSize(int32_t* width, int32_t* height) {
  // Without a current room, both outputs keep the caller's values.
  if (g_CurrentRoom == nullptr) return;
  *width = g_CurrentRoom->width;
  *height = g_CurrentRoom->height;
}

bool ReapplyGuiView() {
  // Outside GUI drawing, the projection is left untouched.
  if (!g_InGuiDraw) return false;
  GUI_SetProjection();
  return true;
}

}  // namespace

void Room_InstallSurfaceHooks() {
  SurfaceWorldHooks hooks;
  hooks.roomSize = RoomSize;
  hooks.setCameraView = Camera_SetViewArea;
  hooks.reapplyGuiView = ReapplyGuiView;
  GR_Surface_InstallWorldHooks(hooks);
}
