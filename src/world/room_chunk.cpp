// The ROOM chunk: its records checked against the package, then read into the
// room table, each by its record version.
#include <cstdio>
#include <string>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/package_limits.h"
#include "core/run_settings.h"
#include "physics/physics_world.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "script/code.h"
#include "world/room_services.h"
#include "world/stored_lists.h"

namespace {

// A stored list of at most maxCount records of recordSize bytes; null text
// when it is sound.
const char* CheckList(const uint8_t* image, size_t imageSize, uint32_t offset, uint32_t recordSize,
                      uint32_t maxCount = UINT32_MAX) {
  switch (StoredList_Check(image, imageSize, offset, recordSize, maxCount)) {
    case StoredListFault::None: return nullptr;
    case StoredListFault::Header: return "list outside the package";
    case StoredListFault::TooLong: return "list longer than a room may hold";
    case StoredListFault::Entries: return "list entries outside the package";
    case StoredListFault::Record: return "list record outside the package";
  }
  // Every enumerator returns inside the switch, so this line answers only for a value outside the
  // enumeration, which counts as sound.
  return nullptr;
}

// Checks one ROOM record; null when it is sound.
const char* CheckRecord(const uint8_t* image, size_t imageSize, uint32_t at, int32_t version) {
  // The package version decides the size to demand: from version 6 CRoom::Load also reads the
  // physics words up to offset 84, so they have to lie inside the package too.
  uint32_t need = version >= 6 ? ROOM_RECORD_SIZE_PHYSICS : ROOM_RECORD_SIZE_OLD;
  if (!Inside(imageSize, at, need)) return "room record outside the package";
  const uint8_t* r = image + at;
  // The layer list offset follows the physics words, which every package
  // with layers has.
  if (Room_RecordVersion(r) >= 2) {
    // The record version sits in the word at offset 36, which the check above already covers. The
    // record must then be proved long enough again before the layer list offset at 88 may be read.
    if (!Inside(imageSize, at, ROOM_RECORD_SIZE_LAYERS)) return "room record outside the package";
    if (const char* e = Layer_CheckStored(image, imageSize, ReadU32(r + 88))) return e;
  }
  if (ImageText(image, imageSize, ReadU32(r + 0)) == nullptr) return "room name outside the package";
  // A caption offset of 0 means the room has no caption, and CRoom::Load skips it in the same way.
  // The name has no such exception here.
  if (ReadU32(r + 4) != 0 && TextAt(image, imageSize, ReadU32(r + 4)) == nullptr) return "room caption outside the package";
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 40), ROOM_BACKGROUND_RECORD_SIZE)) return e;
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 44), ROOM_VIEW_RECORD_SIZE)) return e;
  // Instance and tile lists carry a maximum because CRoom::Load allocates arrays by their counts.
  // The background and view lists above need none, since SlotRecords cuts them to the slots a room
  // has.
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 48), ROOM_INSTANCE_RECORD_SIZE, kPackageMaxRoomInstances))
    return e;
  if (const char* e = CheckList(image, imageSize, ReadU32(r + 52), ROOM_TILE_RECORD_SIZE, kPackageMaxRoomTiles))
    return e;
  // The physics gravity is truncated to whole numbers: it must be a number
  // inside the 32-bit range.
  if (version >= 6 && (!Crt_TruncatesToInt32(ReadF32(r + 76)) || !Crt_TruncatesToInt32(ReadF32(r + 80)))) {
    return "gravity outside the whole-number range";
  }
  return nullptr;
}

// The number of slot records of a list that are read: the first eight. The
// rest have no slot; the console says how many were left out.
uint32_t SlotRecords(const uint8_t* image, uint32_t list, const char* kind, const char* roomName) {
  uint32_t n = StoredList_Count(image, list);
  // The result bounds the indices into backgrounds and views. With eight slots, a list of 11
  // records is reported and returns 8, so records 8 to 10 are never looked at.
  if (n <= (uint32_t)ROOM_SLOT_COUNT) return n;
  g_DebugConsole->Output("Room %s: %u %s records, only the first %d are read\n", roomName, n, kind, ROOM_SLOT_COUNT);
  return (uint32_t)ROOM_SLOT_COUNT;
}

}  // namespace

// The record version is the upper half of the flags word, sign-extended: 0x00020001 gives version
// 2 with flag bit 0 set, and 0xFFFF0000 gives -1. It is separate from the package version, which
// decides whether the physics words are read.
int32_t Room_RecordVersion(const uint8_t* record) { return (int16_t)(ReadU32(record + 36) >> 16); }

// Reads offsets without any bounds check, so the record must have passed CheckRecord for the same
// image and version. The image must also outlive the room, because instance records, stored layer
// names and stored tilemap cells are pointed at and not copied.
void CRoom::Load(const uint8_t* image, uint32_t at, int32_t version) {
  Clear();
  const uint8_t* r = image + at;
  // This pointer serves only the messages of SlotRecords; the copy kept in the room name table is
  // made by Room_Load.
  const char* name = reinterpret_cast<const char*>(image + ReadU32(r + 0));
  if (ReadU32(r + 4) != 0) caption = MM_CopyText(reinterpret_cast<const char*>(image + ReadU32(r + 4)));
  width = ReadI32(r + 8);
  height = ReadI32(r + 12);
  speed = ReadI32(r + 16);
  persistent = ReadU32(r + 20) != 0;
  colour = ReadU32(r + 24);
  showColour = ReadU32(r + 28) != 0;
  int32_t code = ReadI32(r + 32);
  // A code index of -1 means no creation code. The object is made here with new, and
  // ownsCreationCode records that the room holds it.
  if (g_HasCodeChunk && code != -1) {
    creationCode = new CCode(code, 0);
    ownsCreationCode = 1;
  }
  uint32_t flags = ReadU32(r + 36);
  viewsEnabled = (flags & 1) != 0;
  clearWindow = (flags & 2) != 0;
  // This bit is stored the other way round: set means do not clear the display. Flags of 5
  // therefore give views enabled, no window clearing and no display clearing.
  clearDisplay = (flags & 4) == 0;
  physicsWorldEnabled = 0;
  if (version >= 6) {
    physicsWorldEnabled = ReadU32(r + 56) != 0;
    // The fraction of the gravity is dropped before it reaches the physics world, so a stored 9.8
    // becomes 9. CheckRecord has already refused values that do not fit.
    gravityX = Crt_DoubleToInt32(ReadF32(r + 76));
    gravityY = Crt_DoubleToInt32(ReadF32(r + 80));
    pixelsToMetres = ReadF32(r + 84);
    if (physicsWorldEnabled) {
      // The world is built from the scale and the room speed, so both must have been read by now.
      physicsWorld = new CPhysicsWorld(pixelsToMetres, speed);
      physicsWorld->SetGravity((float)gravityX, (float)gravityY);
    }
  }

  uint32_t list = ReadU32(r + 40);
  uint32_t n = SlotRecords(image, list, "background", name);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* b = StoredList_Record(image, list, i);
    CRoomBackground& slot = backgrounds[i];
    slot.visible = ReadU32(b + 0) != 0;
    slot.foreground = ReadU32(b + 4) != 0;
    slot.index = ReadI32(b + 8);
    slot.x = (float)ReadI32(b + 12);
    slot.y = (float)ReadI32(b + 16);
    slot.htiled = ReadU32(b + 20) != 0;
    slot.vtiled = ReadU32(b + 24) != 0;
    slot.hspeed = (float)ReadI32(b + 28);
    slot.vspeed = (float)ReadI32(b + 32);
    // The record holds neither blend nor alpha, so a slot starts untinted and fully opaque.
    slot.blend = 0xFFFFFF;
    slot.alpha = 1.0f;
    // A stretched background covers the room; one that does not exist (yet)
    // or has no size keeps the scale 1.
    if (ReadU32(b + 36) != 0 && Background_Exists(slot.index)) {
      const CBackground* background = Background_Get(slot.index);
      // For a room 1024 wide and a background 256 wide the horizontal scale is 4. The room size
      // must be read before this loop.
      if (background->GetWidth() > 0) slot.xscale = (float)width / (float)background->GetWidth();
      if (background->GetHeight() > 0) slot.yscale = (float)height / (float)background->GetHeight();
    }
  }

  list = ReadU32(r + 44);
  n = SlotRecords(image, list, "view", name);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* v = StoredList_Record(image, list, i);
    CRoomView& slot = views[i];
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
    // Newer packages draw each view through a camera of its own.
    if (g_PackageV2) {
      // The camera is built from the finished slot, so this follows the field reads. Only its id
      // is kept, and Room_PrepareViews hands that to the view port.
      CameraViewSource source{slot.xview,          slot.yview,          slot.wview,
                              slot.hview,          (float)slot.hspeed,  (float)slot.vspeed,
                              (float)slot.hborder, (float)slot.vborder, slot.object};
      slot.cameraId = g_CameraManager.CreateCameraFromView(source)->id;
    }
  }

  hasStoredRecord = 1;
  list = ReadU32(r + 48);
  n = StoredList_Count(image, list);
  if (n > 0) {
    // Two parallel arrays: entry i of each belongs to the same instance record. The first holds
    // pointers into the package image, the second the slot that Code_Register returned for the
    // word at offset 16.
    storedInstances = (const uint8_t**)MM_Alloc(sizeof(uint8_t*) * n);
    storedCodeSlots = (int32_t*)MM_Alloc(sizeof(int32_t) * n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = StoredList_Record(image, list, i);
      storedInstances[i] = record;
      storedCodeSlots[i] = Code_Register(ReadI32(record + 16), 0);
    }
    storedInstanceCount = (int32_t)n;
  }

  list = ReadU32(r + 52);
  n = StoredList_Count(image, list);
  if (n > 0) {
    // Tiles are converted into RoomTile values here, unlike the instances, which stay as pointers
    // to their records.
    storedTiles = (RoomTile*)MM_Alloc(sizeof(RoomTile) * n);
    for (uint32_t i = 0; i < n; ++i) storedTiles[i] = RoomTile_FromRecord(StoredList_Record(image, list, i));
    storedTileCount = (int32_t)n;
  }

  // Layers come last because stretched layer backgrounds are scaled by the room's width and
  // height.
  if (Room_RecordVersion(r) >= 2) Layer_BuildFromStored(this, image, ReadU32(r + 88));
}

// Works in two passes over the same offsets. The first checks every record and the totals without
// touching the room tables, so a damaged chunk leaves the rooms loaded before in place; the second
// replaces the tables and can read without checks.
bool Room_Load(const uint8_t* data, size_t size, const PackageImage& package, std::string* error) {
  const int32_t version = package.version;
  // Sends one message to both the caller and the console and returns false, so a check can report
  // and leave in one statement. Text past 159 characters is cut off by snprintf.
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
  // The count word takes 4 bytes and each room offset 4 more: a chunk of 20 bytes can list at most
  // 4 rooms.
  if (count > (size - 4) / 4) return fail("room count beyond the chunk", 0);
  if (count > kPackageMaxRooms) return fail("more rooms than a package may hold", 0);
  // The per-room limits do not bound the whole package, so the totals are summed as well, in 64
  // bits so that 32-bit counts cannot wrap them.
  uint64_t instances = 0, tiles = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ReadU32(data + 4 + 4 * (size_t)i);
    // An offset of 0 marks an index without a room. Both passes skip it, and the rooms after it
    // keep their own indices.
    if (at == 0) continue;
    if (const char* why = CheckRecord(image, imageSize, at, version)) return fail(why, i);
    // The list count may be read only now, after CheckRecord has proved the record and its lists
    // to be inside the package.
    instances += StoredList_Count(image, ReadU32(image + at + 48));
    if (instances > kPackageMaxAllRoomInstances) return fail("more instances in the rooms than a package may place", i);
    tiles += StoredList_Count(image, ReadU32(image + at + 52));
    if (tiles > kPackageMaxAllRoomTiles) return fail("more tiles in the rooms than a package may place", i);
  }

  g_Rooms.SetLength(0);
  // The names are copies made by MM_CopyText, so they are freed one by one before the table is
  // shortened.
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
    room->Load(image, at, version);
    g_Rooms[(int32_t)i] = room;
    // Rooms and names share the same index, and the table owns this copy until the next Room_Load
    // frees it.
    g_RoomNames.items[i] = MM_CopyText(reinterpret_cast<const char*>(image + ReadU32(image + at)));
  }
  return true;
}
