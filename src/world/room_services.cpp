// Room records, the room table and order, the run-time rooms, and the world
// services that have no implementation yet.
#include "world/room_services.h"
#include "script/constants.h"
#include "core/byte_reader.h"

#include <cstring>

#include "core/memory_manager.h"
#include "physics/physics_world.h"
#include "runner/collision_index.h"
#include "runner/instance.h"
#include "runner/instance_lists.h"
#include "runner/object.h"
#include "script/code.h"
#include "script/gc.h"

namespace {
const char kUndefinedName[] = "<undefined>";

// Takes the instance out of its layer, the id map and the chain that holds
// it, and deletes it.
void DeleteFromChain(CRoom* room, RoomInstanceChain& chain, CInstance* instance) {
  Layer_RemoveInstance(room, instance);
  InstanceIdMap_Remove(instance);
  chain.Unlink(instance);
  delete instance;
}

// Collector root: the instances of the room in play, the placeholder
// instance room-level work runs as and the camera scripts' instance.
void MarkChain(CInstance* instance, uint8_t* marks, int32_t length) {
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;  // read before marking
    instance->Mark(marks, length);
    instance = next;
  }
}

void MarkCurrentRoom(uint8_t* marks, int32_t length, void*) {
  if (g_CurrentRoom == nullptr) return;
  MarkChain(g_CurrentRoom->activeInstances.head, marks, length);
  MarkChain(g_CurrentRoom->deactivatedInstances.head, marks, length);
  if (g_DummyInstance != nullptr) g_DummyInstance->Mark(marks, length);
  if (g_CameraManager.scriptInstance != nullptr) g_CameraManager.scriptInstance->Mark(marks, length);
}

[[maybe_unused]] const bool s_roomRootAdded = [] {
  VM_AddGcRoot(MarkCurrentRoom, nullptr);
  return true;
}();

void DeleteChain(CRoom* room, RoomInstanceChain& chain) {
  CInstance* instance = chain.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    DeleteFromChain(room, chain, instance);
    instance = next;
  }
}

// The room order's count position in the general chunk, by format version.
uint32_t OrderOffset(int version) {
  if (version < 8) return 36;
  if (version <= 9) return 100;
  if (version == 10) return 104;
  if (version == 11) return 112;
  if (version == 12) return 120;
  if (version == 13) return 124;
  return 128;
}
}  // namespace

// ---- instance chains ----

void RoomInstanceChain::Append(CInstance* instance) {
  instance->roomListNext = nullptr;
  instance->roomListPrev = tail;
  if (tail != nullptr)
    tail->roomListNext = instance;
  else
    head = instance;
  tail = instance;
  ++count;
}

void RoomInstanceChain::Unlink(CInstance* instance) {
  if (instance->roomListPrev != nullptr)
    instance->roomListPrev->roomListNext = instance->roomListNext;
  else
    head = instance->roomListNext;
  if (instance->roomListNext != nullptr)
    instance->roomListNext->roomListPrev = instance->roomListPrev;
  else
    tail = instance->roomListPrev;
  instance->roomListNext = instance->roomListPrev = nullptr;
  --count;
}

void RoomInstanceChain::InsertByDepth(CInstance* instance) {
  ++count;
  instance->listDepth = instance->i_depth;
  CInstance* after = tail;
  while (after != nullptr && after->listDepth > instance->i_depth) after = after->roomListPrev;
  instance->roomListPrev = after;
  if (after == nullptr) {
    instance->roomListNext = head;
    if (head != nullptr)
      head->roomListPrev = instance;
    else
      tail = instance;
    head = instance;
    return;
  }
  instance->roomListNext = after->roomListNext;
  if (after->roomListNext != nullptr)
    after->roomListNext->roomListPrev = instance;
  else
    tail = instance;
  after->roomListNext = instance;
}

// ---- the room record ----

CRoom::~CRoom() {
  MM_Free(caption);
  MM_Free(createdIds);
  MM_Free(storedInstances);
  MM_Free(storedCodeSlots);
  if (ownsCreationCode) delete creationCode;
  delete physicsWorld;
}

void CRoom::Clear() {
  DeleteChain(this, activeInstances);
  DeleteChain(this, deactivatedInstances);
  MM_Free(caption);
  caption = nullptr;
  MM_Free(createdIds);
  createdIds = nullptr;
  createdIdCount = 0;
  MM_Free(storedInstances);
  storedInstances = nullptr;
  MM_Free(storedCodeSlots);
  storedCodeSlots = nullptr;
  storedInstanceCount = 0;
  hasStoredRecord = 0;
  lastFoundTile = -1;
  speed = 30;
  width = 640;
  height = 480;
  persistent = 0;
  colour = 0xC0C0C0;
  showColour = 1;
  for (auto& b : backgrounds) b = CRoomBackground();
  viewsEnabled = clearWindow = clearDisplay = 0;
  for (auto& v : views) v = CRoomView();
  physicsWorldEnabled = 0;
  delete physicsWorld;
  physicsWorld = nullptr;
  if (ownsCreationCode) delete creationCode;
  creationCode = nullptr;
  ownsCreationCode = 0;
}

void CRoom::Assign(const CRoom* source, bool instantiate) {
  Clear();
  if (source == nullptr) return;
  if (source->caption != nullptr) {
    size_t n = std::strlen(source->caption) + 1;
    caption = (char*)MM_Alloc(n);
    std::memcpy(caption, source->caption, n);
  }
  width = source->width;
  height = source->height;
  speed = source->speed;
  persistent = source->persistent;
  colour = source->colour;
  showColour = source->showColour;
  creationCode = source->creationCode;
  physicsWorldEnabled = source->physicsWorldEnabled;
  gravityX = source->gravityX;
  gravityY = source->gravityY;
  pixelsToMetres = source->pixelsToMetres;
  if (source->physicsWorld != nullptr) {
    physicsWorld = new CPhysicsWorld(source->physicsWorld->pixelToMetre, source->physicsWorld->updateRate);
    physicsWorld->SetGravity(source->physicsWorld->gravityX, source->physicsWorld->gravityY);
  }
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; ++i) backgrounds[i] = source->backgrounds[i];
  viewsEnabled = source->viewsEnabled;
  clearWindow = source->clearWindow;
  clearDisplay = source->clearDisplay;
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; ++i) {
    int32_t surface = views[i].surfaceId;
    views[i] = source->views[i];
    views[i].surfaceId = surface;
  }

  // The stored instances are shared with the source: they point into the
  // package image, which outlives every room.
  if (source->storedInstanceCount > 0) {
    size_t n = (size_t)source->storedInstanceCount;
    storedInstances = (const uint8_t**)MM_Alloc(sizeof(uint8_t*) * n);
    std::memcpy(storedInstances, source->storedInstances, sizeof(uint8_t*) * n);
    storedCodeSlots = (int32_t*)MM_Alloc(sizeof(int32_t) * n);
    std::memcpy(storedCodeSlots, source->storedCodeSlots, sizeof(int32_t) * n);
    storedInstanceCount = source->storedInstanceCount;
  }
  hasStoredRecord = source->hasStoredRecord;

  if (instantiate && source->hasStoredRecord && source->storedInstanceCount > 0) {
    createdIds = (int32_t*)MM_Alloc(sizeof(int32_t) * (size_t)source->storedInstanceCount);
    createdIdCount = 0;
    for (int32_t i = 0; i < source->storedInstanceCount; ++i) {
      const uint8_t* record = source->storedInstances[i];
      int32_t objectIndex = ReadI32(record + 8);
      if (objectIndex < 0) continue;
      int32_t id = ReadI32(record + 12);
      auto* instance = new CInstance((float)ReadI32(record + 0), (float)ReadI32(record + 4), id, objectIndex, true);
      instance->creationCode = Code_Get(source->storedCodeSlots[i]);
      instance->i_imagescalex = ReadF32(record + 20);
      instance->i_imagescaley = ReadF32(record + 24);
      uint32_t colourWord = ReadU32(record + 28);
      instance->i_imageblend = colourWord & 0xFFFFFF;
      instance->i_imagealpha = (float)(colourWord >> 24) / 255.0f;
      instance->i_imageangle = ReadF32(record + 32);
      g_EventObject = objectIndex;
      Layer_AddInstance(this, instance);
      activeInstances.InsertByDepth(instance);
      g_InstanceIdMap.Insert(id, instance);
      Collision_AddInstance(instance);
      createdIds[createdIdCount++] = id;
    }
  }
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
  auto* instance = new CInstance(x, y, ++g_LastInstanceId, objectIndex, true);
  activeInstances.InsertByDepth(instance);
  g_InstanceIdMap.Insert(instance->i_id, instance);
  Layer_AddInstance(this, instance);
  Collision_AddInstance(instance);
  return instance;
}

void CRoom::RemoveInstance(CInstance* instance) {
  DeleteFromChain(this, instance->i_deactivated ? deactivatedInstances : activeInstances, instance);
}

void CRoom::RemoveDeadInstances() {
  // Many deaths at once: cheaper to rebuild the collision tree from the
  // survivors than to take each entry out.
  const bool rebuildTree = g_InstancesPendingDestroy > 250 && g_InstanceTree != nullptr;
  if (rebuildTree) Collision_DropTree();
  // The walk's own chain is the one to leave: an instance deactivated this
  // step is still in the active chain until the lists are updated.
  CInstance* instance = activeInstances.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    if (instance->i_marked) DeleteFromChain(this, activeInstances, instance);
    instance = next;
  }
  g_InstancesPendingDestroy = 0;
  if (rebuildTree) Collision_RebuildTree();
}

void CRoom::UpdateActiveLists() {
  CInstance* instance = deactivatedInstances.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    if (!instance->i_deactivated) {
      deactivatedInstances.Unlink(instance);
      activeInstances.InsertByDepth(instance);
      if (instance->object != nullptr) instance->object->AddInstance(instance);
    }
    instance = next;
  }
  instance = activeInstances.head;
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;
    if (instance->i_deactivated) {
      activeInstances.Unlink(instance);
      deactivatedInstances.Append(instance);
      if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    }
    instance = next;
  }
}

void CRoom::ScrollBackgrounds() {
  for (auto& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

void CRoom::ScrollLayers() {}

// ---- tables ----

RoomRunState g_RoomRunState;

cARRAY_CLASS<CRoom*> g_Rooms;
cARRAY_CLASS_NO_DELETE<char*> g_RoomNames;
int32_t* g_RoomOrder = nullptr;
int32_t g_RoomOrderCount = 0;
cARRAY_CLASS_NO_DELETE<CRoom*> g_RunRooms;

int32_t Room_Count() { return g_Rooms.GetLength(); }

CRoom* Room_Get(int32_t index) { return g_Rooms.Get(index); }

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

const char* Room_GetName(int32_t index) {
  if (!Room_Exists(index)) return kUndefinedName;
  const char* name = g_RoomNames.Get(index);
  return name != nullptr ? name : kUndefinedName;
}

int32_t Room_First() { return (g_RoomOrder != nullptr && g_RoomOrderCount > 0) ? g_RoomOrder[0] : -1; }

int32_t Room_Last() {
  return (g_RoomOrder != nullptr && g_RoomOrderCount > 0) ? g_RoomOrder[g_RoomOrderCount - 1] : -1;
}

int32_t Room_Previous(int32_t room) {
  if (g_RoomOrderCount < 2) return -1;
  for (int32_t i = 1; i < g_RoomOrderCount; ++i)
    if (g_RoomOrder[i] == room) return g_RoomOrder[i - 1];
  return -1;
}

int32_t Room_Next(int32_t room) {
  if (g_RoomOrderCount < 2) return -1;
  for (int32_t i = g_RoomOrderCount - 2; i >= 0; --i)
    if (g_RoomOrder[i] == room) return g_RoomOrder[i + 1];
  return -1;
}

int32_t Room_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < Room_Count(); ++i) {
    if (!Room_Exists(i)) continue;
    const char* own = g_RoomNames.Get(i);
    if (own != nullptr && std::strcmp(own, name) == 0) return i;
  }
  return -1;
}

bool Room_SetOrder(const uint8_t* data, size_t size) {
  MM_Free(g_RoomOrder);
  g_RoomOrder = nullptr;
  g_RoomOrderCount = 0;
  if (data == nullptr || size < 2) return false;
  uint32_t at = OrderOffset(data[1]);
  if ((uint64_t)at + 4 > size) return false;
  uint32_t count = ReadU32(data + at);
  if (count > (size - at - 4) / 4) return false;
  if (count == 0) return true;
  g_RoomOrder = (int32_t*)MM_Alloc(sizeof(int32_t) * count);
  std::memcpy(g_RoomOrder, data + at + 4, sizeof(int32_t) * count);
  g_RoomOrderCount = (int32_t)count;
  return true;
}

void Room_DeleteRunRoom(CRoom* room) {
  if (room == nullptr) return;
  CRoom* saved = g_CurrentRoom;
  g_CurrentRoom = room;
  room->Clear();
  delete room;
  g_CurrentRoom = saved == room ? nullptr : saved;
}

namespace {
void FreeRunRooms() {
  for (int32_t i = 0; i < g_RunRooms.length; ++i) {
    CRoom* room = g_RunRooms.items[i];
    g_RunRooms.items[i] = nullptr;
    Room_DeleteRunRoom(room);
  }
  g_RunRooms.SetLength(0);
  g_CurrentRoom = nullptr;
  g_CurrentRoomIndex = -1;
}
}  // namespace

void Room_ResetState() {
  Rooms_Free();
}

void Rooms_Free() {
  FreeRunRooms();
  g_Rooms.SetLength(0);
  for (int32_t i = 0; i < g_RoomNames.length; ++i) {
    MM_Free(g_RoomNames.items[i]);
    g_RoomNames.items[i] = nullptr;
  }
  g_RoomNames.SetLength(0);
  MM_Free(g_RoomOrder);
  g_RoomOrder = nullptr;
  g_RoomOrderCount = 0;
  g_RoomRunState = RoomRunState{};
}

// ---- paths ----

PathTable g_Paths;

int32_t Path_Count() { return g_Paths.count; }

bool Path_Exists(int32_t index) {
  return index >= 0 && index < g_Paths.count && g_Paths.paths != nullptr && g_Paths.paths[index] != nullptr;
}

const char* Path_GetName(int32_t index) {
  if (!Path_Exists(index) || g_Paths.names == nullptr || g_Paths.names[index] == nullptr) return kUndefinedName;
  return g_Paths.names[index];
}

int32_t Path_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_Paths.count; ++i) {
    if (!Path_Exists(i) || g_Paths.names == nullptr) continue;
    const char* own = g_Paths.names[i];
    if (own != nullptr && std::strcmp(own, name) == 0) return i;
  }
  return -1;
}

// ---- cameras ----

CInstance* g_DummyInstance = nullptr;

CCameraManager g_CameraManager;

void CCameraManager::CreateScriptInstance() {
  if (scriptInstance == nullptr) scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
}

void CCameraManager::DestroyScriptInstance() {
  delete scriptInstance;
  scriptInstance = nullptr;
}

void RoomServices_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Path, Path_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Room, Room_Find);
}
