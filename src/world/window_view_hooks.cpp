/*
 * Answers the window geometry's questions from the current room and the camera manager; each
 * answer is false, with its outputs left untouched, when the room, view slot or camera is not
 * there.
 */
#include "world/window_view_hooks.h"

#include "graphics/view_ports.h"
#include "world/camera.h"
#include "world/room_services.h"

namespace {

bool CurrentRoom(int32_t* width, int32_t* height, bool* usesViews) {
  if (g_CurrentRoom == nullptr) return false;
  *width = g_CurrentRoom->width;
  *height = g_CurrentRoom->height;
  *usesViews = g_CurrentRoom->viewsEnabled != 0;
  return true;
}

bool RoomView(int32_t index, bool* visible, int32_t* surfaceId) {
  if (g_CurrentRoom == nullptr || index < 0 || index >= ROOM_SLOT_COUNT) return false;
  const CRoomView& view = g_CurrentRoom->views[index];
  *visible = view.visible != 0;
  *surfaceId = view.surfaceId;
  return true;
}

bool Camera(int32_t id, Matrix* viewProjection, Matrix* inverseViewProjection) {
  const CCamera* camera = g_CameraManager.GetCamera(id);
  if (camera == nullptr) return false;
  *viewProjection = camera->viewProj;
  *inverseViewProjection = camera->invViewProj;
  return true;
}

}  // namespace

void Room_InstallWindowViewHooks() {
  // Starts from the installed hooks and replaces three of them, because installing a fresh set
  // would drop the device-position hook.
  WindowViewHooks hooks = GR_Window_ViewHooks();
  hooks.currentRoom = CurrentRoom;
  hooks.roomView = RoomView;
  hooks.camera = Camera;
  GR_Window_InstallViewHooks(hooks);
}
