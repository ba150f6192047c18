// Rooms, paths and cameras as the core runtime and the script engine see them.
#pragma once
#include <cstdint>

#include "core/containers.h"

class CInstance;
class CCamera;
class CPath;

// A chain of instances linked through CInstance::roomListNext (towards the
// tail) and roomListPrev (towards the head).
struct RoomInstanceChain {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;

  // Links the instance at the tail.
  void Append(CInstance* instance);
  // Unlinks an instance that is in this chain.
  void Unlink(CInstance* instance);
};

class CRoom {
 public:
  RoomInstanceChain activeInstances;       // ascending depth from head to tail
  RoomInstanceChain deactivatedInstances;  // in arrival order
};

// The current room, or null between games.
extern CRoom* g_CurrentRoom;

// The room table and the names of its rooms (a slot may be null), and the
// room order.
extern cARRAY_CLASS<CRoom*> g_Rooms;
extern cARRAY_CLASS_NO_DELETE<char*> g_RoomNames;
extern int32_t* g_RoomOrder;
extern int32_t g_RoomOrderCount;

int32_t Room_Count();
// The room of an index, null outside the table.
CRoom* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
// The name of an existing room, else "<undefined>".
const char* Room_GetName(int32_t index);
// The first entry of the room order, -1 when the order is empty.
int32_t Room_First();
// The first index whose room has exactly that name, or -1.
int32_t Room_Find(const char* name);

// The path table: slot i holds path i or null; names run in parallel.
struct PathTable {
  int32_t count = 0;
  int32_t capacity = 0;
  CPath** paths = nullptr;
  char** names = nullptr;
};
extern PathTable g_Paths;

int32_t Path_Count();
bool Path_Exists(int32_t index);
// The path's name, or "<undefined>".
const char* Path_GetName(int32_t index);
// The first index whose path has exactly that name, or -1.
int32_t Path_Find(const char* name);

// The placeholder instance used as self for room-level work, or null.
extern CInstance* g_DummyInstance;

// The camera table.
class CCameraManager {
 public:
  int32_t nextId = 0;
  CCamera* activeCamera = nullptr;
  CInstance* scriptInstance = nullptr;  // what camera scripts run as, or null
  CCamera** cameras = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t lastFound = -1;
};
extern CCameraManager g_CameraManager;
