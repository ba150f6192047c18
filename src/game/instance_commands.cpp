// Instance and room commands shared by the game and action built-ins.
#include "game/instance_commands.h"

#include <string>

#include "core/console.h"
#include "core/run_settings.h"
#include "graphics/screen_read.h"
#include "io/safe_unzip.h"
#include "resources/resource_tables.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "game/run_state.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "world/room_services.h"

namespace {

// "text" followed by the decimal number, as the messages quote it.
std::string WithNumber(const char* text, int32_t number) { return std::string(text) + std::to_string(number); }

// True means missing and already reported, so callers can simply return.
bool ObjectMissing(int32_t object, const char* message) {
  if (Object_Exists(object)) return false;
  Error_ShowRuntime(WithNumber(message, object).c_str(), false);
  return true;
}

// The create event and its flag; the instance is returned even when the
// event destroyed it.
CInstance* FinishCreation(CInstance* instance) {
  // The flag is set only after the event returns, so code run by the create event does not yet see
  // it set by this call.
  PerformInstanceEvent(instance, instance, EV_CREATE, 0);
  instance->createDone = 1;
  return instance;
}

// Passes the layer's depth together with its id, so the new instance does not start from its
// object's own depth.
CInstance* CreateOnLayer(int32_t object, float x, float y, const CLayer* layer) {
  const float depth = (float)layer->depth;
  return FinishCreation(Room_CreateInstance(g_CurrentRoom, x, y, object, &depth, layer->id));
}

// Walks the current room's active list, taking each successor first.
template <typename Act>
void ForEachAtPoint(float x, float y, Act act) {
  if (g_CurrentRoom == nullptr) return;
  for (CInstance* instance = g_CurrentRoom->activeInstances.head; instance != nullptr;) {
    CInstance* next = instance->roomListNext;
    // CollisionPoint is false for marked instances, so those already waiting for removal are
    // passed over. The precise test is asked for: a point inside the box but off a precise mask
    // does not count.
    if (instance->CollisionPoint(x, y, true)) act(instance);
    instance = next;
  }
}

// A fatal error: the running code ends there and the game is aborted.
void RoomError(const std::string& message) {
  VM_FatalError("%s", message.c_str());
  g_NewRoom = RoomRequest_Abort;
}

}  // namespace

CInstance* Command_CreateInstance(int32_t object, float x, float y) {
  // The object is checked first, so a bad index is reported even when there is no current room; a
  // missing room alone gives null without a message.
  if (ObjectMissing(object, "Creating instance for non-existing object: ") || g_CurrentRoom == nullptr) return nullptr;
  return FinishCreation(Room_CreateInstance(g_CurrentRoom, x, y, object));
}

CInstance* Command_CreateInstanceDepth(int32_t object, float x, float y, int32_t depth) {
  if (ObjectMissing(object, "Creating instance for non-existing object: ") || g_CurrentRoom == nullptr) return nullptr;
  const float at = (float)depth;
  return FinishCreation(Room_CreateInstance(g_CurrentRoom, x, y, object, &at));
}

CInstance* Command_CreateInstanceOnLayer(int32_t object, float x, float y, int32_t layerId) {
  if (ObjectMissing(object, "Creating instance for non-existing object: ") || g_CurrentRoom == nullptr) return nullptr;
  CLayer* layer = Layer_Get(g_CurrentRoom, layerId);
  if (layer == nullptr) {
    // An unknown layer id only writes to the console, whereas an unknown layer name is a fatal
    // error in the named form.
    g_DebugConsole->Output("Specified layer does not exist\n");
    return nullptr;
  }
  return CreateOnLayer(object, x, y, layer);
}

CInstance* Command_CreateInstanceOnNamedLayer(int32_t object, float x, float y, const char* layerName) {
  if (ObjectMissing(object, "Creating instance for non-existing object: ") || g_CurrentRoom == nullptr) return nullptr;
  // Both the lookup and the %s of the message need a real string, so null becomes an empty one.
  const char* name = layerName != nullptr ? layerName : "";
  CLayer* layer = Layer_Find(g_CurrentRoom, name);
  if (layer == nullptr) {
    VM_FatalError("instance_create_layer :: specified layer \"%s\" does not exist", name);
    return nullptr;
  }
  return CreateOnLayer(object, x, y, layer);
}

void Command_DestroyInstance(CInstance* instance) {
  if (instance == nullptr || instance->destroyDone) return;
  // Set before the events run: a destroy or clean-up event that destroys this same instance again
  // returns at once instead of recursing.
  instance->destroyDone = 1;
  PerformInstanceEvent(instance, instance, EV_DESTROY, 0);
  PerformInstanceEvent(instance, instance, EV_CLEANUP, 0);
  // Marking comes last, so the instance is not yet marked by this call while its own events run.
  Room_MarkForRemoval(instance);
}

void Command_DestroyInstanceNoEvents(CInstance* instance) {
  if (instance == nullptr) return;
  PerformInstanceEvent(instance, instance, EV_CLEANUP, 0);
  // Counted once: a second destroy of a marked instance leaves the count.
  if (!instance->i_marked) Room_MarkForRemoval(instance);
}

void Command_ChangeInstance(CInstance* instance, int32_t object, bool performEvents) {
  if (ObjectMissing(object, "Asking to change into non-existing object: ") || instance == nullptr) return;
  // Changing to the object it already has does nothing at all; not even the events run.
  if (instance->i_objindex == object) return;
  // An instance already being destroyed has had these events started, so they are not run a second
  // time.
  if (performEvents && !instance->destroyDone) {
    PerformInstanceEvent(instance, instance, EV_DESTROY, 0);
    PerformInstanceEvent(instance, instance, EV_CLEANUP, 0);
  }
  // The order matters: destroy and clean-up run while the instance still has the old object,
  // create once it has the new one.
  instance->ChangeObject(object);
  if (performEvents) PerformInstanceEvent(instance, instance, EV_CREATE, 0);
}

void Command_SetSprite(CInstance* instance, int32_t sprite) {
  // Checked before the instance, so a bad sprite is reported even when there is no instance to
  // set.
  if (!Sprite_Exists(sprite)) {
    Error_ShowRuntime(WithNumber("Setting instance to non-existing sprite: ", sprite).c_str(), false);
    return;
  }
  if (instance != nullptr) instance->SetSpriteIndex(sprite);
}

void Command_DestroyAtPosition(float x, float y) {
  ForEachAtPoint(x, y, [](CInstance* instance) {
    if (!instance->destroyDone) Command_DestroyInstance(instance);
  });
}

void Command_ChangeAtPosition(float x, float y, int32_t object, bool performEvents) {
  // Checked once before the walk, so a missing object gives one message rather than one for each
  // instance hit, and is reported even when nothing is at the point.
  if (ObjectMissing(object, "Asking to change into non-existing object: ")) return;
  ForEachAtPoint(x, y, [&](CInstance* instance) { Command_ChangeInstance(instance, object, performEvents); });
}

bool Command_GotoRoom(int32_t room) {
  // The request is stored before the room is checked; for an unknown room RoomError then replaces
  // it with the abort request. The transition kind is reset too, so a caller wanting a transition
  // must set it after this call.
  g_NewRoom = room;
  g_TransitionKind = 0;
  if (!Room_Exists(room)) {
    RoomError(WithNumber("Unexisting room number: ", room));
    return false;
  }
  return true;
}

void Command_PreviousRoom() {
  // Tested first, so that Room_Previous is not asked for a room before the first; Command_NextRoom
  // guards the other end in the same way.
  if (Room_First() == g_CurrentRoomIndex) {
    RoomError("Moving to previous room before the first room.");
    return;
  }
  Command_GotoRoom(Room_Previous(g_CurrentRoomIndex));
}

void Command_NextRoom() {
  if (Room_Last() == g_CurrentRoomIndex) {
    RoomError("Moving to next room after the last room.");
    return;
  }
  Command_GotoRoom(Room_Next(g_CurrentRoomIndex));
}

// Requests the current room again, with the same existence check and transition reset as any other
// room change.
void Command_RestartRoom() { Command_GotoRoom(g_CurrentRoomIndex); }

void Command_EndGame() { Game_End(); }

// Sets only the request; unlike Command_GotoRoom it leaves g_TransitionKind as it is.
void Command_RestartGame() { g_NewRoom = RoomRequest_Restart; }

bool Command_SaveScreen(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    Error_ShowRuntime("Trying to save screen to empty image file name.", false);
    return false;
  }
  return GR_Screen_Save(fileName, 0, 0, GR_Screen_ClientWidth(), GR_Screen_ClientHeight());
}

int32_t Command_Unzip(const char* zipPath, const char* destinationFolder) {
  return Zip_ExtractSafe(zipPath, destinationFolder);
}
