// The ROOM chunk reader, room start and end, and the end of the game.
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
#include "input/input_frame.h"
#include "input/input_services.h"
#include "io/extension_lifecycle.h"
#include "physics/physics_world.h"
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
#include "script/gc.h"
#include "script/kv_object.h"
#include "world/room_services.h"

cARRAY_CLASS_NO_DELETE<CInstance*> g_PersistentCarry;

namespace {

constexpr uint32_t kRecordSizeOld = 56;    // up to the tile list offset
constexpr uint32_t kRecordSizePhysics = 88;
constexpr uint32_t kBackgroundRecordSize = 40;
constexpr uint32_t kViewRecordSize = 56;
// From record version 2 on a record ends with the offset of its layer list.
constexpr uint32_t kRecordSizeLayers = 92;

int32_t RecordVersion(const uint8_t* record) { return (int16_t)(ReadU32(record + 36) >> 16); }

// A list {u32 count; u32 record offsets} of at most maxCount records of
// recordSize bytes; offset 0 is an empty list. Null text when it is sound.
const char* CheckList(const uint8_t* image, size_t imageSize, uint32_t offset, uint32_t recordSize,
                      uint32_t maxCount = UINT32_MAX) {
  if (offset == 0) return nullptr;
  if (!Inside(imageSize, offset, 4)) return "list outside the package";
  uint32_t count = ReadU32(image + offset);
  if (count > maxCount) return "list longer than a room may hold";
  if (!Inside(imageSize, (uint64_t)offset + 4, (uint64_t)count * 4)) return "list entries outside the package";
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ReadU32(image + offset + 4 + 4 * (uint64_t)i);
    if (!Inside(imageSize, at, recordSize)) return "list record outside the package";
  }
  return nullptr;
}

uint32_t ListCount(const uint8_t* image, uint32_t offset) { return offset == 0 ? 0 : ReadU32(image + offset); }
const uint8_t* ListRecord(const uint8_t* image, uint32_t offset, uint32_t i) {
  return image + ReadU32(image + offset + 4 + 4 * (uint64_t)i);
}

// Checks one ROOM record; null when it is sound.
const char* CheckRecord(const uint8_t* image, size_t imageSize, uint32_t at, int32_t version) {
  uint32_t need = version >= 6 ? kRecordSizePhysics : kRecordSizeOld;
  if (!Inside(imageSize, at, need)) return "room record outside the package";
  const uint8_t* r = image + at;
  if (ImageText(image, imageSize, ReadU32(r + 0)) == nullptr) return "room name outside the package";
  if (ReadU32(r + 4) != 0 && TextAt(image, imageSize, ReadU32(r + 4)) == nullptr) return "room caption outside the package";
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 40), kBackgroundRecordSize)) return e;
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 44), kViewRecordSize)) return e;
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 48), ROOM_INSTANCE_RECORD_SIZE, kPackageMaxRoomInstances))
    return e;
  if (RecordVersion(r) >= 2) {
    if (!Inside(imageSize, at, kRecordSizeLayers)) return "room record outside the package";
    if (const char* e = Layer_CheckStored(image, imageSize, ReadU32(r + 88))) return e;
  }
  // The physics gravity is truncated to whole numbers: it must be a number
  // inside the 32-bit range.
  if (version >= 6 && (!Crt_TruncatesToInt32(ReadF32(r + 76)) || !Crt_TruncatesToInt32(ReadF32(r + 80)))) {
    return "gravity outside the whole-number range";
  }
  return nullptr;
}

// Fills a room definition from a checked ROOM record.
void FillRoom(CRoom* room, const uint8_t* image, uint32_t at, int32_t version) {
  const uint8_t* r = image + at;
  if (ReadU32(r + 4) != 0) room->caption = MM_CopyText(reinterpret_cast<const char*>(image + ReadU32(r + 4)));
  room->width = ReadI32(r + 8);
  room->height = ReadI32(r + 12);
  room->speed = ReadI32(r + 16);
  room->persistent = ReadU32(r + 20) != 0;
  room->colour = ReadU32(r + 24);
  room->showColour = ReadU32(r + 28) != 0;
  int32_t code = ReadI32(r + 32);
  if (g_HasCodeChunk && code != -1) {
    room->creationCode = new CCode(code, 0);
    room->ownsCreationCode = 1;
  }
  uint32_t flags = ReadU32(r + 36);
  room->viewsEnabled = (flags & 1) != 0;
  room->clearWindow = (flags & 2) != 0;
  room->clearDisplay = (flags & 4) == 0;
  room->physicsWorldEnabled = 0;
  if (version >= 6) {
    room->physicsWorldEnabled = ReadU32(r + 56) != 0;
    room->gravityX = Crt_DoubleToInt32(ReadF32(r + 76));
    room->gravityY = Crt_DoubleToInt32(ReadF32(r + 80));
    room->pixelsToMetres = ReadF32(r + 84);
    if (room->physicsWorldEnabled) {
      room->physicsWorld = new CPhysicsWorld(room->pixelsToMetres, room->speed);
      room->physicsWorld->SetGravity((float)room->gravityX, (float)room->gravityY);
    }
  }

  uint32_t list = ReadU32(r + 40);
  uint32_t n = ListCount(image, list);
  for (uint32_t i = 0; i < n && i < (uint32_t)ROOM_SLOT_COUNT; ++i) {
    const uint8_t* b = ListRecord(image, list, i);
    CRoomBackground& slot = room->backgrounds[i];
    slot.visible = ReadU32(b + 0) != 0;
    slot.foreground = ReadU32(b + 4) != 0;
    slot.index = ReadI32(b + 8);
    slot.x = (float)ReadI32(b + 12);
    slot.y = (float)ReadI32(b + 16);
    slot.htiled = ReadU32(b + 20) != 0;
    slot.vtiled = ReadU32(b + 24) != 0;
    slot.hspeed = (float)ReadI32(b + 28);
    slot.vspeed = (float)ReadI32(b + 32);
    slot.blend = 0xFFFFFF;
    slot.alpha = 1.0f;
  }

  list = ReadU32(r + 44);
  n = ListCount(image, list);
  for (uint32_t i = 0; i < n && i < (uint32_t)ROOM_SLOT_COUNT; ++i) {
    const uint8_t* v = ListRecord(image, list, i);
    CRoomView& slot = room->views[i];
    slot.visible = ReadU32(v + 0) != 0;
    slot.xview = (float)ReadI32(v + 4);
    slot.yview = (float)ReadI32(v + 8);
    slot.wview = (float)ReadI32(v + 12);
    slot.hview = (float)ReadI32(v + 16);
    slot.xport = ReadI32(v + 20);
    slot.yport = ReadI32(v + 24);
    slot.wport = ReadI32(v + 28);
    slot.hport = ReadI32(v + 32);
    slot.angle = 0.0f;
    slot.hborder = ReadI32(v + 36);
    slot.vborder = ReadI32(v + 40);
    slot.hspeed = ReadI32(v + 44);
    slot.vspeed = ReadI32(v + 48);
    slot.object = ReadI32(v + 52);
  }

  room->hasStoredRecord = 1;
  list = ReadU32(r + 48);
  n = ListCount(image, list);
  if (n > 0) {
    room->storedInstances = (const uint8_t**)MM_Alloc(sizeof(uint8_t*) * n);
    room->storedCodeSlots = (int32_t*)MM_Alloc(sizeof(int32_t) * n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = ListRecord(image, list, i);
      room->storedInstances[i] = record;
      room->storedCodeSlots[i] = Code_Register(ReadI32(record + 16), 0);
    }
    room->storedInstanceCount = (int32_t)n;
  }
  if (RecordVersion(r) >= 2) Layer_BuildFromStored(room, image, ReadU32(r + 88));
}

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

// ---- ROOM chunk ----

bool Room_Load(const uint8_t* data, size_t size, const PackageImage& package, std::string* error) {
  const int32_t version = package.version;
  auto fail = [error](const char* why, uint32_t index) {
    char text[160];
    std::snprintf(text, sizeof text, "ROOM chunk damaged: %s (room %u)", why, index);
    if (error) *error = text;
    g_DebugConsole->Output("%s\n", text);
    return false;
  };
  const uint8_t* image = package.base;
  size_t imageSize = package.size;
  if (data == nullptr || image == nullptr || size < 4) return fail("chunk too short", 0);
  uint32_t count = ReadU32(data);
  if (count > (size - 4) / 4) return fail("room count beyond the chunk", 0);
  if (count > kPackageMaxRooms) return fail("more rooms than a package may hold", 0);
  uint64_t instances = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ReadU32(data + 4 + 4 * (size_t)i);
    if (at == 0) continue;
    if (const char* why = CheckRecord(image, imageSize, at, version)) return fail(why, i);
    instances += ListCount(image, ReadU32(image + at + 48));
    if (instances > kPackageMaxAllRoomInstances) return fail("more instances in the rooms than a package may place", i);
  }

  g_Rooms.SetLength(0);
  for (int32_t i = 0; i < g_RoomNames.length; ++i) {
    MM_Free(g_RoomNames.items[i]);
    g_RoomNames.items[i] = nullptr;
  }
  g_RoomNames.SetLength(0);
  g_Rooms.SetLength((int32_t)count);
  g_RoomNames.SetLength((int32_t)count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ReadU32(data + 4 + 4 * (size_t)i);
    if (at == 0) continue;
    auto* room = new CRoom();
    FillRoom(room, image, at, version);
    g_Rooms[(int32_t)i] = room;
    g_RoomNames.items[i] = MM_CopyText(reinterpret_cast<const char*>(image + ReadU32(image + at)));
  }
  return true;
}

// ---- room start ----

void RoomLoader_AddCollectorRoot() { VM_AddGcRoot(MarkKeptInstances, nullptr); }

void Room_Start(int32_t n, bool first) {
  g_NewRoom = -1;
  if (first) Input_Clear();
  Effect_Clear();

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
  Room_SetWindowSize();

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
    if (g_GcEnabled && g_GlobalObject != nullptr) {
      Code_Execute(g_GlobalObject, g_GlobalObject, room->creationCode, &result);
    } else {
      auto* bare = new CInstance(0.0f, 0.0f, 0, 0, false);
      Code_Execute(bare, bare, room->creationCode, &result);
      delete bare;
    }
    RValue_Free(&result);
    if (g_HeadlessNoRoomStart) {
      // The run ends here: written files are flushed and the private
      // temporary folder is removed.
      Runner_ExitProcess(0);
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
    for (CInstance* p = room->activeInstances.head; p != nullptr;) {
      CInstance* next = p->roomListNext;
      if (p->i_persistent) PerformInstanceEvent(p, p, EV_CLEANUP, 0);
      p = next;
    }
    PerformEventAll(EV_OTHER, OTHER_GAME_END);
    Room_RemoveDeadInstances(room);
  }
  g_NewRoom = request;

  ParticleSystem_DestroyUnkept();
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
  if (!Extension_CallFinalisers()) return;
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
