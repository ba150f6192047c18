/*
 * Turns gestures into gesture events on instances. The installed hooks let the gesture code map
 * window points and collect target ids. Each step passes it DeliverEvents, which performs an event
 * on its targets first and then on instances handling the global variant, with the event's values
 * in the map that g_EventDataMap names meanwhile.
 */
#include "game/gesture_pass.h"

#include <algorithm>
#include <vector>

#include "core/run_settings.h"
#include "data/ds_services.h"
#include "game/event_pass_walk.h"
#include "graphics/view_ports.h"
#include "input/touch_gestures.h"
#include "resources/skeleton_sprite.h"
#include "world/gui_builtins.h"

namespace {

void CollectTargets(int32_t number, int32_t x, int32_t y, std::vector<int32_t>* list, bool keep) {
  int32_t roomX = 0, roomY = 0;
  GR_Window_ToRoom(x, y, &roomX, &roomY);
  ForEachInstanceWithEvent(EV_GESTURE, number, TakeStamp(), [&](CInstance* instance, const ObjectEvent&) {
    if (!instance->CollisionPoint((float)roomX, (float)roomY, true)) return;
    // With keep set, an instance already listed is not added again, so it gets the event once.
    if (keep && std::find(list->begin(), list->end(), instance->i_id) != list->end()) return;
    list->push_back(instance->i_id);
  });
}

void ViewToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
  // A port that cannot map the point leaves it as it is.
  *roomX = x;
  *roomY = y;
  GR_ViewPort_WindowToRoom(view, x, y, roomX, roomY);
}

int32_t MakeMap(const GestureEvent& event) {
  const int32_t map = DsMap_CreateFromPairs(0);
  for (const GestureEventKey& key : event.keys) DsMap_AddRealByIndex(map, key.name, key.value);
  return map;
}

void DeliverEvents() {
  for (GestureEvent& event : g_GestureState.events) {
    const uint64_t stamp = TakeStamp();
    if (event.map < 0) event.map = MakeMap(event);
    g_EventDataMap = event.map;
    for (int32_t id : event.targets) {
      // Looked up afresh by id, since an earlier handler may have destroyed or deactivated a
      // target; the stamp leaves out instances created after this delivery began.
      CInstance* instance = Instance_GetById(id);
      if (instance == nullptr || instance->i_marked || instance->i_deactivated || instance->creationStamp > stamp ||
          instance->object == nullptr || !instance->object->HasEvent(EV_GESTURE, event.type))
        continue;
      PerformInstanceEvent(instance, instance, EV_GESTURE, event.type);
    }
    ForEachInstanceWithEvent(EV_GESTURE, GESTURE_GLOBAL_OFFSET + event.type, stamp,
                             [](CInstance* instance, const ObjectEvent& e) { e.Perform(instance); });
    g_EventDataMap = -1;
  }
}

}  // namespace

void Gesture_Process() {
  if (!g_PackageV2) return;
  // The maps of the last step's events live until now.
  for (GestureEvent& event : g_GestureState.events) {
    // A script may have destroyed the map already, so it is looked up first.
    if (event.map >= 0 && DsMap_Get(event.map) != nullptr) DsMap_Destroy(event.map);
    event.map = -1;
  }
  Gesture_Step(Gesture_Now(), DeliverEvents);
}

void Gesture_InstallHooks() {
  GestureHooks hooks;
  hooks.viewAt = GR_ViewPort_FindAt;
  hooks.viewToRoom = ViewToRoom;
  hooks.windowToRoom = GR_Window_ToRoom;
  hooks.toGui = Window_ToGui;
  hooks.collectTargets = CollectTargets;
  Gesture_SetHooks(hooks);
}

// One hook stands for the set, as Gesture_InstallHooks fills them together.
bool Gesture_HooksInstalled() { return Gesture_Hooks().collectTargets != nullptr; }
