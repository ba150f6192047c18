// Room, path and camera tables and the current room.
#include "world/room_services.h"

#include <cstring>

#include "runner/instance.h"

namespace {
const char kUndefinedName[] = "<undefined>";
}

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

CRoom* g_CurrentRoom = nullptr;

cARRAY_CLASS<CRoom*> g_Rooms;
cARRAY_CLASS_NO_DELETE<char*> g_RoomNames;
int32_t* g_RoomOrder = nullptr;
int32_t g_RoomOrderCount = 0;

int32_t Room_Count() { return g_Rooms.GetLength(); }

CRoom* Room_Get(int32_t index) { return g_Rooms.Get(index); }

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

const char* Room_GetName(int32_t index) {
  if (!Room_Exists(index)) return kUndefinedName;
  const char* name = g_RoomNames.Get(index);
  return name != nullptr ? name : kUndefinedName;
}

int32_t Room_First() { return (g_RoomOrder != nullptr && g_RoomOrderCount > 0) ? g_RoomOrder[0] : -1; }

int32_t Room_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < Room_Count(); ++i) {
    if (!Room_Exists(i)) continue;
    const char* own = g_RoomNames.Get(i);
    if (own != nullptr && std::strcmp(own, name) == 0) return i;
  }
  return -1;
}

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

CInstance* g_DummyInstance = nullptr;

CCameraManager g_CameraManager;
