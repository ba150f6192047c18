// Room records, the room table and order, the run-time rooms, and the world
// services that have no implementation yet.
#include "world/room_services.h"
#include "script/constants.h"
#include "core/byte_reader.h"
#include "core/crt_compat.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/run_settings.h"
#include "world/gui_view.h"
#include "world/particle_systems.h"
#include "world/mp_grid.h"
#include "world/paths.h"
#include "world/room_drawing.h"
#include "physics/physics_world.h"
#include "script/code.h"

namespace {
// Static storage, so callers of Room_GetName and Path_GetName may hold this pointer but must not
// free it.
const char kUndefinedName[] = "<undefined>";

// Filled by the instance manager at start-up.
RoomInstanceHooks s_instanceHooks;

// The room order's count position in the general chunk, by format version.
uint32_t OrderOffset(int version) {
  // Versions 8 and 9 share one position, and version 14 and above fall through to 128. The room
  // indices start 4 bytes after the count: for version 11 the count is at 112 and the first index
  // at 116.
  if (version < 8) return 36;
  if (version <= 9) return 100;
  if (version == 10) return 104;
  if (version == 11) return 112;
  if (version == 12) return 120;
  if (version == 13) return 124;
  return 128;
}
}  // namespace

// ---- the room record ----

CRoom::~CRoom() {
  // Clear nulls each pointer it frees, so deleting a room just after Clear frees nothing twice.
  Layer_DestroyAll(this);
  MM_Free(caption);
  MM_Free(codeText);
  MM_Free(createdIds);
  MM_Free(storedInstances);
  MM_Free(storedCodeSlots);
  MM_Free(storedRecordCopies);
  FreeTiles();
  MM_Free(storedTiles);
  for (CRoomView& v : views)
    if (g_PackageV2) g_CameraManager.DestroyCamera(v.cameraId);
  // A room filled by Assign only borrows its creation code, so the flag decides whether the object
  // goes with the room.
  if (ownsCreationCode) delete creationCode;
  delete physicsWorld;
}

// Keeps a copy of the struct, so the caller's own may go out of scope afterwards.
void Room_SetInstanceHooks(const RoomInstanceHooks& hooks) { s_instanceHooks = hooks; }

const RoomInstanceHooks& Room_InstanceHooks() { return s_instanceHooks; }

// Does not touch ownsStoredRecord. Room_Duplicate and Room_Assign depend on that: they set the
// flag before Assign, which starts with a Clear and reads the flag later.
void CRoom::Clear() {
  // Instances go first, while the room's layers, views and physics world still exist.
  if (s_instanceHooks.deleteInstances != nullptr) s_instanceHooks.deleteInstances(this);
  MM_Free(caption);
  caption = nullptr;
  MM_Free(codeText);
  codeText = nullptr;
  MM_Free(createdIds);
  createdIds = nullptr;
  createdIdCount = 0;
  // Frees only the array of addresses. The records it points at lie in the package image or in
  // storedRecordCopies, which is freed separately below.
  MM_Free(storedInstances);
  storedInstances = nullptr;
  MM_Free(storedCodeSlots);
  storedCodeSlots = nullptr;
  MM_Free(storedRecordCopies);
  storedRecordCopies = nullptr;
  storedInstanceCount = 0;
  hasStoredRecord = 0;
  FreeTiles();
  MM_Free(storedTiles);
  storedTiles = nullptr;
  storedTileCount = 0;
  Layer_DestroyAll(this);
  // These values repeat the member initialisers in the header. A changed default must be changed
  // in both places, or a cleared room differs from a new one.
  speed = 30;
  width = 640;
  height = 480;
  persistent = 0;
  colour = 0xC0C0C0;
  showColour = 1;
  for (auto& b : backgrounds) b = CRoomBackground();
  viewsEnabled = clearWindow = clearDisplay = 0;
  for (auto& v : views) {
    // Must come before the slot is reset, since the reset sets cameraId to -1 and the id of the
    // camera to destroy would be lost.
    if (g_PackageV2) g_CameraManager.DestroyCamera(v.cameraId);
    v = CRoomView();
  }
  physicsWorldEnabled = 0;
  delete physicsWorld;
  physicsWorld = nullptr;
  if (ownsCreationCode) delete creationCode;
  creationCode = nullptr;
  ownsCreationCode = 0;
}

void CRoom::Assign(const CRoom* source, bool instantiate) {
  // Clearing comes before the null test, so Assign(nullptr, ...) leaves an empty room with default
  // settings.
  Clear();
  if (source == nullptr) return;
  if (source->caption != nullptr) {
    size_t n = std::strlen(source->caption) + 1;
    caption = (char*)MM_Alloc(n);
    std::memcpy(caption, source->caption, n);
  }
  if (source->codeText != nullptr) codeText = MM_CopyText(source->codeText);
  width = source->width;
  height = source->height;
  speed = source->speed;
  persistent = source->persistent;
  colour = source->colour;
  showColour = source->showColour;
  // Borrowed, not copied: Clear left ownsCreationCode at 0, so this room will not delete the
  // object.
  creationCode = source->creationCode;
  physicsWorldEnabled = source->physicsWorldEnabled;
  gravityX = source->gravityX;
  gravityY = source->gravityY;
  pixelsToMetres = source->pixelsToMetres;
  // A separate object, because each room deletes its own physics world.
  if (source->physicsWorld != nullptr) physicsWorld = new CPhysicsWorld(*source->physicsWorld);
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; ++i) backgrounds[i] = source->backgrounds[i];
  viewsEnabled = source->viewsEnabled;
  clearWindow = source->clearWindow;
  clearDisplay = source->clearDisplay;
  for (int32_t i = 0; i < ROOM_SLOT_COUNT; ++i) {
    // The surface id is not taken from the source. Clear has just set this slot's id to -1, and
    // that value is put back after the slot is copied.
    int32_t surface = views[i].surfaceId;
    views[i] = source->views[i];
    views[i].surfaceId = surface;
    // Each copy of a room has cameras of its own.
    views[i].cameraId = -1;
    // The id stays -1 in older packages and when no camera could be duplicated.
    if (g_PackageV2)
      if (CCamera* camera = g_CameraManager.DuplicateCamera(source->views[i].cameraId)) views[i].cameraId = camera->id;
  }

  // The stored instances point into the package image, which outlives every
  // room, or into the source's private copies, which a room that owns its
  // stored record copies in turn.
  if (source->storedInstanceCount > 0) {
    size_t n = (size_t)source->storedInstanceCount;
    storedInstances = (const uint8_t**)MM_Alloc(sizeof(uint8_t*) * n);
    // The flag belongs to this room, not to the source. When set, the records are copied into one
    // block, record i at byte 36 * i, and no pointer into the source remains. Otherwise only the
    // addresses are copied, and the records must outlive this room.
    if (ownsStoredRecord) {
      storedRecordCopies = (uint8_t*)MM_Alloc((size_t)ROOM_INSTANCE_RECORD_SIZE * n);
      for (size_t i = 0; i < n; ++i) {
        uint8_t* copy = storedRecordCopies + (size_t)ROOM_INSTANCE_RECORD_SIZE * i;
        std::memcpy(copy, source->storedInstances[i], ROOM_INSTANCE_RECORD_SIZE);
        storedInstances[i] = copy;
      }
    } else {
      std::memcpy(storedInstances, source->storedInstances, sizeof(uint8_t*) * n);
    }
    storedCodeSlots = (int32_t*)MM_Alloc(sizeof(int32_t) * n);
    std::memcpy(storedCodeSlots, source->storedCodeSlots, sizeof(int32_t) * n);
    storedInstanceCount = source->storedInstanceCount;
  }
  hasStoredRecord = source->hasStoredRecord;
  Layer_CopyRoomLayers(this, source);

  // Each room keeps its own copy of the stored tiles. An instantiated room's
  // run-time tiles start as the stored ones; a plain copy takes the
  // source's run-time tiles as they are.
  if (source->storedTileCount > 0) {
    storedTiles = (RoomTile*)MM_Alloc(sizeof(RoomTile) * (size_t)source->storedTileCount);
    std::memcpy(storedTiles, source->storedTiles, sizeof(RoomTile) * (size_t)source->storedTileCount);
    storedTileCount = source->storedTileCount;
  }
  const RoomTile* firstTiles = source->tiles;
  int32_t firstCount = source->tileCount;
  // Tiles changed in the source at run time are ignored here, so an instantiated room starts from
  // its definition. Without a stored record the source's run-time tiles are used even when
  // instantiating.
  if (instantiate && source->hasStoredRecord) {
    firstTiles = source->storedTiles;
    firstCount = source->storedTileCount;
  }
  if (firstCount > 0) {
    tiles = (RoomTile*)MM_Alloc(sizeof(RoomTile) * (size_t)firstCount);
    std::memcpy(tiles, firstTiles, sizeof(RoomTile) * (size_t)firstCount);
    tileCount = tileCapacity = firstCount;
  }

  // Runs last, so the hook finds the settings, layers, views and tiles of this room already in
  // place.
  if (instantiate && source->hasStoredRecord && source->storedInstanceCount > 0 &&
      s_instanceHooks.instantiateStored != nullptr)
    s_instanceHooks.instantiateStored(this, source);
}

// Builds the enlarged record, pointer and code slot arrays beside the old ones and swaps them in
// at the end. Each call copies every earlier record, so the cost grows with the number already
// stored.
int32_t CRoom::AddStoredInstance(float x, float y, int32_t object) {
  // Every record moves into one new private block, the new one last.
  const size_t n = (size_t)storedInstanceCount;
  auto* copies = (uint8_t*)MM_Alloc((size_t)ROOM_INSTANCE_RECORD_SIZE * (n + 1));
  auto* pointers = (const uint8_t**)MM_Alloc(sizeof(uint8_t*) * (n + 1));
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(copies + (size_t)ROOM_INSTANCE_RECORD_SIZE * i, storedInstances[i], ROOM_INSTANCE_RECORD_SIZE);
    pointers[i] = copies + (size_t)ROOM_INSTANCE_RECORD_SIZE * i;
  }
  const int32_t id = ++g_LastInstanceId;
  uint8_t* record = copies + (size_t)ROOM_INSTANCE_RECORD_SIZE * n;
  // Record layout: x, y, object, id and -1 for no creation code fill bytes 0 to 19, then come the
  // two scales at 20 and 24, the colour at 28 and the angle at 32. That ends at byte 36, the
  // record size.
  const int32_t ints[5] = {Crt_DoubleToInt32(x), Crt_DoubleToInt32(y), object, id, -1};
  const float scale = 1.0f, angle = 0.0f;
  const uint32_t colour = 0xFFFFFFFF;
  std::memcpy(record, ints, sizeof ints);
  std::memcpy(record + 20, &scale, 4);
  std::memcpy(record + 24, &scale, 4);
  std::memcpy(record + 28, &colour, 4);
  std::memcpy(record + 32, &angle, 4);
  pointers[n] = record;
  auto* slots = (int32_t*)MM_Alloc(sizeof(int32_t) * (n + 1));
  // The first record has no old slot array to copy from; storedCodeSlots is still null then.
  if (n > 0) std::memcpy(slots, storedCodeSlots, sizeof(int32_t) * n);
  // A table entry without code, as a stored record without code gets.
  slots[n] = Code_Register(-1, 0);
  // The old blocks are released only now because the loop above read through storedInstances,
  // which may point into the old storedRecordCopies.
  MM_Free(storedInstances);
  MM_Free(storedRecordCopies);
  MM_Free(storedCodeSlots);
  storedInstances = pointers;
  storedRecordCopies = copies;
  storedCodeSlots = slots;
  storedInstanceCount = (int32_t)n + 1;
  ownsStoredRecord = 1;
  hasStoredRecord = 1;
  return id;
}

// Moves all eight slots, visible or not, and does not wrap the offset: from x = 0 with hspeed -2,
// three calls give x = -6.
void CRoom::ScrollBackgrounds() {
  for (auto& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

void CRoom::UpdateViews() {
  if (!g_PackageV2 || !viewsEnabled) return;
  for (const CRoomView& v : views)
    if (v.visible)
      if (CCamera* camera = g_CameraManager.GetCamera(v.cameraId)) camera->Update();
}

// ---- tables ----

RoomRunState g_RoomRunState;

// The g_Rooms, g_RoomNames, g_RoomOrder and g_RunRooms names in the header are references to
// members of this object. Room and name arrays share one index.
RoomTables g_RoomTables;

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

// The scan starts at entry 1, so the first room has no predecessor. With the order 4, 7, 2, room 7
// gives 4 and room 4 gives -1.
int32_t Room_Previous(int32_t room) {
  if (g_RoomOrderCount < 2) return -1;
  for (int32_t i = 1; i < g_RoomOrderCount; ++i)
    if (g_RoomOrder[i] == room) return g_RoomOrder[i - 1];
  return -1;
}

// Scans from the back, starting at the last entry that has a successor, so a repeated room matches
// its later place: in the order 4, 7, 4, 9, room 4 gives 9, not 7.
int32_t Room_Next(int32_t room) {
  if (g_RoomOrderCount < 2) return -1;
  for (int32_t i = g_RoomOrderCount - 2; i >= 0; --i)
    if (g_RoomOrder[i] == room) return g_RoomOrder[i + 1];
  return -1;
}

// Compares case-sensitively. Empty slots and rooms without a name are skipped, so searching for
// "<undefined>" does not match an unnamed room.
int32_t Room_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < Room_Count(); ++i) {
    if (!Room_Exists(i)) continue;
    const char* own = g_RoomNames.Get(i);
    if (own != nullptr && std::strcmp(own, name) == 0) return i;
  }
  return -1;
}

namespace {
// Appends a room record and its name "__newroom<index>"; returns the index.
int32_t AppendRoom(CRoom* room) {
  // The old length becomes the new index. The room order is not extended, so Room_Next and
  // Room_Previous give -1 for an appended room.
  const int32_t index = g_Rooms.GetLength();
  char name[32];
  std::snprintf(name, sizeof name, "__newroom%d", index);
  g_Rooms.SetLength(index + 1);
  g_Rooms[index] = room;
  g_RoomNames.SetLength(index + 1);
  // A heap copy, since the local buffer ends with this call; Rooms_Free releases it with MM_Free.
  g_RoomNames.items[index] = MM_CopyText(name);
  return index;
}
}  // namespace

int32_t Room_Add() {
  auto* room = new CRoom();
  // An empty stored record: the room starts with no instances.
  room->hasStoredRecord = 1;
  return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t index) {
  CRoom* source = Room_Get(index);
  if (source == nullptr) return -1;
  auto* room = new CRoom();
  // Must be set before Assign, which reads it to decide between copying the records and sharing
  // their addresses.
  room->ownsStoredRecord = 1;
  room->Assign(source, false);
  return AppendRoom(room);
}

bool Room_Assign(int32_t index, int32_t sourceIndex) {
  CRoom* old = Room_Get(index);
  CRoom* source = Room_Get(sourceIndex);
  if (old == nullptr || source == nullptr) return false;
  // A definition holds no live instances: the copy keeps the source's stored
  // records (its own copies, so that the source may go) and its instances are
  // made when the room starts.
  auto* room = new CRoom();
  room->ownsStoredRecord = 1;
  room->Assign(source, false);
  // The slot receives the finished copy before the old definition is deleted, so the table does
  // not hold a pointer to a deleted room.
  g_Rooms[index] = room;
  delete old;
  return true;
}

// Drops the old order before checking the new data, so a false return leaves an empty order, not
// the previous one.
bool Room_SetOrder(const uint8_t* data, size_t size) {
  MM_Free(g_RoomOrder);
  g_RoomOrder = nullptr;
  g_RoomOrderCount = 0;
  // Two bytes are the minimum because the format version is read from byte 1.
  if (data == nullptr || size < 2) return false;
  uint32_t at = OrderOffset(data[1]);
  if ((uint64_t)at + 4 > size) return false;
  uint32_t count = ReadU32(data + at);
  // Dividing the remaining bytes avoids an overflow in count * 4. With at = 112 and size = 132, 16
  // bytes follow the count, so at most 4 rooms are accepted. The check above keeps the subtraction
  // from wrapping.
  if (count > (size - at - 4) / 4) return false;
  // An empty order is valid: it succeeds with a null array, for which Room_First and Room_Last
  // give -1.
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
  // Needed before the delete: the destructor does not delete the instances, while Clear does so
  // through the hook.
  room->Clear();
  delete room;
  // Goes back to the room that was current, or to null when that was the room just deleted.
  g_CurrentRoom = saved == room ? nullptr : saved;
}

namespace {
void FreeRunRooms() {
  for (int32_t i = 0; i < g_RunRooms.length; ++i) {
    CRoom* room = g_RunRooms.items[i];
    // The slot is emptied first, so anything that looks in the table during the deletion does not
    // find a room that is half gone.
    g_RunRooms.items[i] = nullptr;
    Room_DeleteRunRoom(room);
  }
  g_RunRooms.SetLength(0);
  g_CurrentRoom = nullptr;
  g_CurrentRoomIndex = -1;
}
}  // namespace

void Room_ResetState() {
  // Also puts the id counters back to their starting values, so ids for a new package must be
  // seeded after this call.
  Rooms_Free();
  // After the rooms: deleting a room destroys its views' cameras by id.
  g_CameraManager.Clear();
  g_RoomDrawCamera = -1;
  if (g_PackageV2) Room_CreateDrawCamera();
}

void Rooms_Free() {
  // Run-time rooms go before the definitions, from which they may borrow creation code and stored
  // record addresses.
  FreeRunRooms();
  g_Rooms.SetLength(0);
  for (int32_t i = 0; i < g_RoomNames.length; ++i) {
    // The name array does not delete its elements, so each text is freed by hand before the length
    // drops to 0.
    MM_Free(g_RoomNames.items[i]);
    g_RoomNames.items[i] = nullptr;
  }
  g_RoomNames.SetLength(0);
  MM_Free(g_RoomOrder);
  g_RoomOrder = nullptr;
  g_RoomOrderCount = 0;
  // Assigns into the existing object, so the references g_CurrentRoom, g_LastInstanceId and the
  // others stay bound and see the reset values.
  g_RoomRunState = RoomRunState{};
}

void World_ResetRunState() {
  Particle_ResetAll();
  // Comes before the layer and camera resets, because deleting a room still destroys its layers
  // and looks up its cameras by id.
  Rooms_Free();
  Layer_ResetRunState();
  g_CameraManager.Destroy();
  // Unlike Room_ResetState, no new draw camera is made here, so the id stays -1.
  g_RoomDrawCamera = -1;
  Path_FreeAll();
  MPGrid_FreeAll();
  RoomDrawing_ResetRunState();
  GUI_ResetRunState();
}

// ---- paths ----

PathTable g_Paths;

int32_t Path_Count() { return g_Paths.count; }

// Covers both an index outside the table and a null slot inside it, so callers may pass any index.
bool Path_Exists(int32_t index) {
  return index >= 0 && index < g_Paths.count && g_Paths.paths != nullptr && g_Paths.paths[index] != nullptr;
}

const char* Path_GetName(int32_t index) {
  // The names are tested separately from the path, as a path can exist without a name.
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

// Both finders take a name and return an index, or -1 when nothing matches.
void RoomServices_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Path, Path_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Room, Room_Find);
}
