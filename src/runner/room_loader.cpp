// Room start and end, and the end of the game.
#include "runner/room_loader.h"
#include "core/byte_reader.h"

#include "runner/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "audio/audio_tick.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/package_limits.h"
#include "core/rvalue.h"
#include "graphics/frame_services.h"
#include "graphics/window_control.h"
#include "input/input_frame.h"
#include "input/input_services.h"
#include "runner/extension_instances.h"
#include "physics/physics_world.h"
#include "resources/text_drawing.h"
#include "runner/command_line.h"
#include "game/event.h"
#include "game/collision_index.h"
#include "game/instance.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "script/code.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "world/gui_view.h"
#include "world/particle_systems.h"
#include "world/room_services.h"

cARRAY_CLASS_NO_DELETE<CInstance*> g_PersistentCarry;

namespace {

// ---- the collector's view of instances outside the current room ----

// Instances that no other root reaches: the carried copies and the instances
// that persistent rooms keep while another room is current.
void MarkKeptInstances(uint8_t* marks, int32_t length, void*) {
  for (int32_t i = 0; i < g_PersistentCarry.length; ++i)
    if (g_PersistentCarry.items[i] != nullptr) g_PersistentCarry.items[i]->Mark(marks, length);
  for (int32_t i = 0; i < g_RunRooms.length; ++i) {
    CRoom* room = g_RunRooms.items[i];
    if (room == nullptr || room == g_CurrentRoom) continue;
    for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) p->Mark(marks, length);
    for (CInstance* p = room->deactivatedInstances.head; p != nullptr; p = p->roomListNext) p->Mark(marks, length);
  }
}

void AppendCarried(CInstance* copy) {
  if (g_PersistentCarry.length == g_PersistentCarry.capacity)
    g_PersistentCarry.SetCapacity(g_PersistentCarry.length + 1 + 5);
  g_PersistentCarry.items[g_PersistentCarry.length++] = copy;
}

void ResetCarry() {
  g_PersistentCarry.SetLength(0);
  g_PersistentCarry.SetCapacity(10);
}

// The clean-up event of every instance a run-time room still holds, before
// the room and its instances are deleted. The list is taken first: what the
// events make or destroy does not change who gets the event, and instances
// destroyed meanwhile had theirs with the destroy.
void CleanUpBeforeDeletion(CRoom* room) {
  std::vector<CInstance*> held;
  for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) held.push_back(p);
  for (CInstance* p = room->deactivatedInstances.head; p != nullptr; p = p->roomListNext) held.push_back(p);
  CRoom* saved = g_CurrentRoom;
  g_CurrentRoom = room;
  for (CInstance* p : held)
    if (!p->i_marked) PerformInstanceEvent(p, p, EV_CLEANUP, 0);
  g_CurrentRoom = saved;
}

void RunCode(CInstance* self, CCode* code) {
  RValue result;
  std::memset(&result, 0, sizeof result);
  Code_Execute(self, self, code, &result);
  RValue_Free(&result);
}

}  // namespace

// ---- room start ----

void RoomLoader_AddCollectorRoot() { VM_AddGcRoot(MarkKeptInstances, nullptr); }

void Room_Start(int32_t n, bool first) {
  g_NewRoom = -1;
  if (first) Input_Clear();
  Effect_Clear();
  // A GUI maximised over the window lasts until the room ends.
  g_GuiView.maximised = 0;

  if (n < 0 || n >= Room_Count() || !Room_Exists(n)) {
    // A request for a room the game does not have ends the game instead of
    // running in no room at all.
    g_DebugConsole->Output("Room_Start: room %d does not exist\n", n);
    g_CurrentRoom = nullptr;
    g_NewRoom = -100;
    return;
  }
  if (g_RunRooms.length <= n) {
    int32_t old = g_RunRooms.length;
    g_RunRooms.SetLength(n + 1);
    for (int32_t i = old; i <= n; ++i) g_RunRooms.items[i] = nullptr;
  }
  g_CurrentRoomIndex = n;
  CRoom* room = g_RunRooms.items[n];
  bool isNew = room == nullptr;
  if (!isNew) {
    for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) {
      if (p->object != nullptr) p->object->AddInstance(p);
      g_InstanceIdMap.Insert(p->i_id, p);
    }
    for (CInstance* p = room->deactivatedInstances.head; p != nullptr; p = p->roomListNext)
      g_InstanceIdMap.Insert(p->i_id, p);
    g_CurrentRoom = room;
  } else {
    room = new CRoom();
    g_RunRooms.items[n] = room;
    g_CurrentRoom = room;
    room->Assign(Room_Get(n), true);
  }

  if (g_PackageV2) Camera_CreateScriptInstance(&g_CameraManager);
  Layer_InitRoomLayers(room);
  ParticleSystem_AttachToRoom();
  Room_SetWindowSize();
  // A room with a caption names the window while it runs; one without leaves
  // the title as the game or an earlier room set it.
  if (room->caption != nullptr && room->caption[0] != 0) GR_Window_SetCaption(room->caption);

  // Persistent instances arriving from the previous room.
  for (int32_t i = 0; i < g_PersistentCarry.length; ++i) {
    CInstance* carried = g_PersistentCarry.items[i];
    if (carried == nullptr) continue;
    CInstance* target = nullptr;
    for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) {
      if (p->i_id == carried->i_id) {
        target = p;
        break;
      }
    }
    if (target != nullptr) {
      // It stays on the layer it has in this room.
      const int32_t layerId = target->layerId;
      target->CopyFrom(carried, true);
      target->layerId = layerId;
    } else {
      target = new CInstance(carried->i_x, carried->i_y, carried->i_id, carried->i_objindex, true);
      if (g_PackageV2) target->i_depth = carried->i_depth;
      target->CopyFrom(carried, true);
      InstanceChain_InsertByDepth(&room->activeInstances, target);
      g_InstanceIdMap.Insert(target->i_id, target);
      Collision_AddInstance(target);
      target->layerId = -1;
      target->onLayer = 0;
      Layer_AddInstance(room, target);
    }
    target->carriedOver = 1;
    delete carried;
    g_PersistentCarry.items[i] = nullptr;
  }
  g_PersistentCarry.SetLength(0);
  // The collision tree holds the instances of the room in play, and only
  // those, at their boxes as they arrived: a persistent room left earlier is
  // filed again, the room left now goes.
  Collision_EnterRoom();

  if (isNew) {
    for (int32_t i = 0; i < room->createdIdCount; ++i) {
      CInstance* instance = Instance_GetById(room->createdIds[i]);
      if (instance == nullptr) continue;
      if (instance->carriedOver) {
        instance->carriedOver = 0;
        continue;
      }
      if (instance->i_marked) continue;
      PerformObjectEvent(instance, instance, instance->i_objindex, EV_CREATE, 0);
      if (instance->creationCode != nullptr) RunCode(instance, instance->creationCode);
      instance->createDone = 1;
    }
    MM_Free(room->createdIds);
    room->createdIds = nullptr;
    room->createdIdCount = 0;
  }
  Room_RemoveDeadInstances(room);

  if (first) {
    PerformEventAll(EV_OTHER, OTHER_GAME_START);
    Room_RemoveDeadInstances(room);
  }

  if (isNew && room->creationCode != nullptr) {
    RValue result;
    std::memset(&result, 0, sizeof result);
    // An error report of the code names the room's creation code and the
    // room; the events the code performs name their own.
    {
      EventRunningAs code(EVENT_TYPE_ROOM_CODE, n, -1);
      if (g_GcEnabled && g_GlobalObject != nullptr) {
        Code_Execute(g_GlobalObject, g_GlobalObject, room->creationCode, &result);
      } else {
        auto* bare = new CInstance(0.0f, 0.0f, 0, 0, false);
        Code_Execute(bare, bare, room->creationCode, &result);
        delete bare;
      }
    }
    RValue_Free(&result);
    if (g_HeadlessNoRoomStart) {
      // The run ends here: written files are flushed and the private
      // temporary folder is removed. A fatal error reported on the way
      // (this code, or an event of the room's start) fails the run as it
      // does anywhere else.
      Runner_ExitProcess(g_ErrorShown ? 1 : 0);
    }
  }

  PerformEventAll(EV_OTHER, OTHER_ROOM_START);
  if (g_CurrentRoom != nullptr) Room_RemoveDeadInstances(g_CurrentRoom);
}

// ---- room end ----

void Room_End(bool gameEnd) {
  Layer_ClearRuntimeState(g_CurrentRoom);
  if (g_PackageV2) Camera_DestroyScriptInstance(&g_CameraManager);
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;

  Room_RemoveDeadInstances(room);
  int32_t request = g_NewRoom;
  g_NewRoom = -1;
  PerformEventAll(EV_OTHER, OTHER_ROOM_END);
  Room_RemoveDeadInstances(room);
  if (gameEnd) {
    Room_CleanUpPersistent(room);
    PerformEventAll(EV_OTHER, OTHER_GAME_END);
    Room_RemoveDeadInstances(room);
  }
  g_NewRoom = request;

  ParticleSystem_RoomEnd();
  VirtualKey_DeleteAll();

  ResetCarry();
  for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) {
    if (!p->i_persistent || p->i_marked || p->i_deactivated) continue;
    auto* copy = new CInstance(p->i_x, p->i_y, p->i_id, p->i_objindex, false);
    copy->CopyFrom(p, false);
    AppendCarried(copy);
    Room_MarkForRemoval(p);
  }
  Room_RemoveDeadInstances(room);

  if (room->persistent) {
    for (CInstance* p = room->activeInstances.head; p != nullptr; p = p->roomListNext) {
      if (p->i_marked || p->i_deactivated || p->i_persistent) continue;
      if (p->object != nullptr) p->object->RemoveInstance(p);
      Layer_RemoveInstance(room, p);
      InstanceIdMap_Remove(p);
    }
    // Deactivated instances wait in the room too: no id look-up may reach
    // them from another room.
    for (CInstance* p = room->deactivatedInstances.head; p != nullptr; p = p->roomListNext) InstanceIdMap_Remove(p);
  } else {
    for (int32_t i = 0; i < g_RunRooms.length; ++i)
      if (g_RunRooms.items[i] == room) g_RunRooms.items[i] = nullptr;
    CleanUpBeforeDeletion(room);
    Room_DeleteRunRoom(room);
    g_CurrentRoom = nullptr;
  }
  g_ActivationChanges.Clear();
}

// ---- game end ----

void Run_GameEnd() {
  Room_End(true);
  // The run-time rooms own their instances; they leave the instance-id map
  // with their room, so the shutdown finds none of them there again.
  for (int32_t i = 0; i < g_RunRooms.length; ++i) {
    CRoom* room = g_RunRooms.items[i];
    g_RunRooms.items[i] = nullptr;
    if (room == nullptr) continue;
    CleanUpBeforeDeletion(room);
    Room_DeleteRunRoom(room);
  }
  g_RunRooms.SetLength(0);
  g_CurrentRoom = nullptr;
  if (!Extension_CallFinalisers(Runner_ExtensionInstances())) return;
  GR_Window_SetCursor(0);
  Audio_StopAll(true);
  GR_Text_Reset();
  g_RenderStates.Reset();
  VM_CollectGarbage(nullptr);
}

void Run_FreePersistentCarry() {
  for (int32_t i = 0; i < g_PersistentCarry.length; ++i) {
    delete g_PersistentCarry.items[i];
    g_PersistentCarry.items[i] = nullptr;
  }
  g_PersistentCarry.SetLength(0);
}
