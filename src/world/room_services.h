// Rooms as the rest of the runtime sees them: the room record with its
// background and view slots, its two instance lists and its layers, the room
// table and the room order, the run-time rooms of the game being played, and
// the world services that the game step calls (drawing, effects). Particles are
// world/particle_systems.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/containers.h"
#include "core/package_image.h"
#include "core/walk_hints.h"
#include "script/script_instance.h"
#include "world/camera.h"
#include "world/room_layers.h"

class CInstance;
class CPath;
class CCode;
class CPhysicsWorld;

// A chain of instances linked through CInstance::roomListNext (towards the
// tail) and roomListPrev (towards the head). Its links live in the instance,
// so the game model links and unlinks them (InstanceChain_* in
// game/room_instances.h).
struct RoomInstanceChain {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;
  // The order the last pass over the chain found its instances in: the
  // step's passes prefetch from it.
  WalkHints walkHints;
};

// A legacy background slot of a room.
struct CRoomBackground {
  uint8_t visible = 0;
  uint8_t foreground = 0;
  int32_t index = -1;
  float x = 0.0f, y = 0.0f;
  uint8_t htiled = 1, vtiled = 1;
  float hspeed = 0.0f, vspeed = 0.0f;
  float xscale = 1.0f, yscale = 1.0f;
  int32_t blend = 0xFFFFFF;
  float alpha = 1.0f;
};

// A view slot of a room.
struct CRoomView {
  uint8_t visible = 0;
  float xview = 0.0f, yview = 0.0f, wview = 640.0f, hview = 480.0f;
  int32_t xport = 0, yport = 0, wport = 640, hport = 480;
  float angle = 0.0f;
  int32_t hborder = 32, vborder = 32;
  int32_t hspeed = -1, vspeed = -1;
  int32_t object = -1;
  int32_t surfaceId = -1;
  int32_t cameraId = -1;
};

// A legacy tile: a rectangle cut from a background, placed in the room at a
// depth, scaled, blended and with a run-wide unique id.
struct RoomTile {
  float x = 0.0f, y = 0.0f;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 0, height = 0;
  float depth = 0.0f;
  int32_t id = 0;
  float xscale = 1.0f, yscale = 1.0f;
  int32_t blend = 0xFFFFFF;
  float alpha = 1.0f;
  uint8_t visible = 1;
};
// Size in bytes of one stored tile record of the ROOM chunk.
constexpr uint32_t ROOM_TILE_RECORD_SIZE = 48;
// The tile of a stored record: positions and depth made floats, the colour
// word split into blend (low 24 bits) and alpha (top byte), visible.
RoomTile RoomTile_FromRecord(const uint8_t* record);

// Draws a legacy tile when its background exists and its span overlaps the
// area (left, top, right, bottom); the caller tests the visible flag.
void Room_DrawLegacyTile(const int32_t area[4], const RoomTile& tile);

constexpr int32_t ROOM_SLOT_COUNT = 8;
// Size in bytes of one stored instance record of the ROOM chunk.
constexpr int32_t ROOM_INSTANCE_RECORD_SIZE = 36;
// Sizes of a ROOM record: up to the tile list offset, with the physics words
// (format version 6 on), and with the layer list offset (record version 2 on).
constexpr uint32_t ROOM_RECORD_SIZE_OLD = 56;
constexpr uint32_t ROOM_RECORD_SIZE_PHYSICS = 88;
constexpr uint32_t ROOM_RECORD_SIZE_LAYERS = 92;
constexpr uint32_t ROOM_BACKGROUND_RECORD_SIZE = 40;
constexpr uint32_t ROOM_VIEW_RECORD_SIZE = 56;

// The record version of a ROOM record: the top 16 bits of its flags word,
// signed.
int32_t Room_RecordVersion(const uint8_t* record);

class CRoom {
 public:
  int32_t lastFoundTile = -1;
  char* caption = nullptr;  // owned
  int32_t speed = 30;
  int32_t width = 640, height = 480;
  uint8_t persistent = 0;
  uint32_t colour = 0xC0C0C0;
  uint8_t showColour = 1;
  CRoomBackground backgrounds[ROOM_SLOT_COUNT];
  uint8_t viewsEnabled = 0;
  uint8_t clearWindow = 0;
  uint8_t clearDisplay = 0;
  CRoomView views[ROOM_SLOT_COUNT];
  CCode* creationCode = nullptr;
  uint8_t ownsCreationCode = 0;  // room definitions own theirs; run-time rooms share it
  // The text a script gave as the room's creation code (room_set_code); the
  // code that runs is creationCode.
  char* codeText = nullptr;  // owned
  uint8_t physicsWorldEnabled = 0;
  int32_t gravityX = 0, gravityY = 0;
  float pixelsToMetres = 0.1f;
  // The room's instances. Making, deleting and re-filing them is the game
  // model's (Room_* in game/room_instances.h).
  RoomInstanceChain activeInstances;       // ascending depth from head to tail
  RoomInstanceChain deactivatedInstances;  // in arrival order
  // Ids of the instances the last instantiating Assign made, in stored order.
  int32_t* createdIds = nullptr;  // owned
  int32_t createdIdCount = 0;
  // The stored instance records (36 bytes each) this room makes its
  // instances from: the count and the record addresses, inside the package
  // image, or inside storedRecordCopies when the room owns its stored record.
  int32_t storedInstanceCount = 0;
  const uint8_t** storedInstances = nullptr;  // owned array of pointers
  // The room has a stored record (read from the package, or the empty one of
  // a room made at run time): an instantiating Assign makes its instances.
  uint8_t hasStoredRecord = 0;
  // The stored instance records are private copies (rooms made by
  // Room_Duplicate and Room_Assign), held in one owned block.
  uint8_t ownsStoredRecord = 0;
  uint8_t* storedRecordCopies = nullptr;  // owned
  CPhysicsWorld* physicsWorld = nullptr;  // owned
  // Creation-code table positions of the stored instances, parallel to
  // storedInstances (-1: none).
  int32_t* storedCodeSlots = nullptr;  // owned
  // The room's layers, their elements and id maps (world/room_layers.h).
  RoomLayerState layers;
  // The legacy tiles of a running room (an instantiating Assign makes them
  // from the stored ones), and the room definition's stored tiles, read from
  // its record or added by script; both owned.
  RoomTile* tiles = nullptr;
  int32_t tileCount = 0;
  int32_t tileCapacity = 0;
  RoomTile* storedTiles = nullptr;
  int32_t storedTileCount = 0;

  CRoom() = default;
  // Frees what the record owns. The instances still in its lists are not
  // touched: Clear deletes them first (Room_DeleteRunRoom does both).
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // Back to the defaults; every instance of both lists is taken out of the
  // instance-id map and deleted, every layer and element is removed, and
  // the view slots' cameras are destroyed.
  void Clear();
  // Fills the record from a ROOM record of the package image (checked by
  // Room_Load) laid out for the image's format version, its layers built
  // from its stored layer list (record version 2 and later). Background and
  // view records past the eighth are not read (the console says so).
  void Load(const uint8_t* image, uint32_t at, int32_t formatVersion);
  // Copies the settings, slots, view cameras, layers and stored instances of
  // source into this record (a room that owns its stored record takes private
  // copies of the records). With instantiate, the stored instances become
  // live instances of this room (no event is performed; their ids go to
  // createdIds).
  void Assign(const CRoom* source, bool instantiate);
  // Appends a stored instance record of object at (x, y) (truncated), with
  // the next instance id, no creation code, scale 1, colour 0xFFFFFFFF and
  // angle 0; the room then owns private copies of its records. Returns the id.
  int32_t AddStoredInstance(float x, float y, int32_t object);
  // Each background slot adds its speed to its offset.
  void ScrollBackgrounds();
  // One step of the layers (newer packages): each layer moves by its speed
  // and its background and sprite elements animate at the game's frame rate
  // (world/element_animation.cpp).
  void UpdateLayers(double fps);
  // The cameras of the visible views follow their targets (newer packages,
  // views enabled).
  void UpdateViews();
  int32_t GetSpeed() const { return speed; }

  // ---- legacy tiles (legacy_tiles.cpp) ----
  // The index of the run-time tile with that id, -1 when none; the tile the
  // last lookup found is tried first.
  int32_t FindTile(int32_t id);
  // Appends a copy of the tile with a new id; returns its index.
  int32_t AddRuntimeTile(const RoomTile& tile);
  // Removes the tile at the index (nothing outside the array), keeping the
  // order of the others.
  void DeleteTileAt(int32_t index);
  void HideTilesAtDepth(float depth);
  void ShowTilesAtDepth(float depth);
  void ShiftTilesAtDepth(float depth, float dx, float dy);
  void SetTilesDepth(float depth, float newDepth);
  void DeleteTilesAtDepth(float depth);
  // Removes the tiles at that depth whose span holds the point (left and top
  // edges inside, right and bottom edges outside).
  void DeleteTilesAtDepthPoint(float depth, float x, float y);
  // Among the tiles at that depth whose span holds the point, the one whose
  // centre is nearest to it (the earlier on a tie); -1 when none.
  int32_t FindTileAt(float depth, float x, float y) const;
  // Deepest first, tiles of equal depth in their order; an array already in
  // that order is left as it is.
  void SortTiles();
  // A stored tile with a new id, seen when the room is next instantiated;
  // colour carries the blend (low 24 bits) and the alpha (top byte).
  int32_t AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x, int32_t y,
                  int32_t depth, float xscale, float yscale, uint32_t colour);
  void ClearTiles();
  // Frees the run-time tiles.
  void FreeTiles();
};

// What the room record's own methods need from the instance manager, which
// fills it at start-up (RoomInstances_InstallHooks, game/room_instances.h). While a hook is empty no
// instance can exist to be deleted, and stored records make none.
struct RoomInstanceHooks {
  // Deletes every instance of both lists of the room (Clear).
  void (*deleteInstances)(CRoom* room) = nullptr;
  // Makes live instances of source's stored records in room and fills its
  // createdIds (Assign with instantiate).
  void (*instantiateStored)(CRoom* room, const CRoom* source) = nullptr;
};
void Room_SetInstanceHooks(const RoomInstanceHooks& hooks);
const RoomInstanceHooks& Room_InstanceHooks();

// The rooms' run state, as a run starts with it (Rooms_Free puts it back).
struct RoomRunState {
  // The current room, or null between games; its index in the room table.
  CRoom* currentRoom = nullptr;
  int32_t currentRoomIndex = -1;
  // Instances marked for destruction and not yet removed.
  int32_t instancesPendingDestroy = 0;
  // The last instance id handed out; a new instance takes the next one (the
  // general chunk seeds it).
  int32_t lastInstanceId = 100000;
  // The last legacy tile id handed out; a new tile takes the next one (the
  // general chunk seeds it too).
  int32_t lastTileId = 10000000;
};
extern RoomRunState g_RoomRunState;

inline CRoom*& g_CurrentRoom = g_RoomRunState.currentRoom;
inline int32_t& g_CurrentRoomIndex = g_RoomRunState.currentRoomIndex;
inline int32_t& g_InstancesPendingDestroy = g_RoomRunState.instancesPendingDestroy;
inline int32_t& g_LastInstanceId = g_RoomRunState.lastInstanceId;
inline int32_t& g_LastTileId = g_RoomRunState.lastTileId;

// Marks an instance for removal at the end of the step. Every mark counts in
// g_InstancesPendingDestroy: the removal walks the instances only when some
// are pending.
inline void Room_MarkForRemoval(CScriptInstance* instance) {
  instance->i_marked = 1;
  ++g_InstancesPendingDestroy;
}

// The rooms a package brings and the run makes of them; Rooms_Free empties
// them (Runner_ResetRunState).
struct RoomTables {
  // The room table and the names of its rooms (a slot may be null), and the
  // room order.
  cARRAY_CLASS<CRoom*> rooms;
  cARRAY_CLASS_NO_DELETE<char*> names;
  int32_t* order = nullptr;
  int32_t orderCount = 0;
  // The run-time rooms of the game in play, by room index (a slot is null
  // until the room is first entered, and again after a non-persistent room
  // ends).
  cARRAY_CLASS_NO_DELETE<CRoom*> runRooms;
};
extern RoomTables g_RoomTables;

inline cARRAY_CLASS<CRoom*>& g_Rooms = g_RoomTables.rooms;
inline cARRAY_CLASS_NO_DELETE<char*>& g_RoomNames = g_RoomTables.names;
inline int32_t*& g_RoomOrder = g_RoomTables.order;
inline int32_t& g_RoomOrderCount = g_RoomTables.orderCount;
inline cARRAY_CLASS_NO_DELETE<CRoom*>& g_RunRooms = g_RoomTables.runRooms;

int32_t Room_Count();
// The room of an index, null outside the table.
CRoom* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
// The name of an existing room, else "<undefined>".
const char* Room_GetName(int32_t index);
// The first and last entries of the room order, -1 when the order is empty.
int32_t Room_First();
int32_t Room_Last();
// The room before / after a room in the room order, -1 when there is none.
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
// The first index whose room has exactly that name, or -1.
int32_t Room_Find(const char* name);
// A new room at the end of the table: the defaults, an empty stored record
// and the name "__newroom<index>". Returns its index.
int32_t Room_Add();
// A new room at the end of the table copying the room of index, with private
// copies of its stored instance records; -1 when there is no such room.
int32_t Room_Duplicate(int32_t index);
// The room definition of index becomes a copy of the one of source (the old
// definition is deleted; the copy owns private stored records and makes no
// instances: the room makes them when it starts). False when either room does
// not exist.
bool Room_Assign(int32_t index, int32_t source);
// Reads the ROOM chunk (data/size: the chunk's contents, inside the package
// image) into the room table, every record laid out for the image's format
// version. Every record is checked against the package before anything
// changes: a damaged chunk gives false with the reason in *error (the caller
// reports it) and the table unchanged.
bool Room_Load(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);
// Copies the room order out of the general chunk's data (its layout depends
// on the format version in byte 1). False, leaving the order empty, when the
// order does not lie inside the chunk.
bool Room_SetOrder(const uint8_t* generalChunk, size_t size);
// Forgets the rooms of the previous package: no room in play, empty run-time
// list, empty table and order (the records are deleted); the camera table is
// emptied and, in newer packages, gets its default camera.
void Room_ResetState();
// Clears the room in play, frees the run-time rooms, the table, the names and
// the order, and puts the rooms' run state back.
void Rooms_Free();
// The world's reset (Runner_ResetRunState): the rooms (Rooms_Free), the layer
// ids (Layer_ResetRunState), the paths and the motion-planning grids as a
// fresh run has them.
void World_ResetRunState();
// Deletes a run-time room: its instances are deleted and removed from the
// instance-id map, then the record. g_CurrentRoom points at it meanwhile.
void Room_DeleteRunRoom(CRoom* room);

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
// Lets constant look-ups find paths and rooms by name.
void RoomServices_RegisterNameFinders();

// The placeholder instance used as self for room-level work, or null.
extern CInstance* g_DummyInstance;

// ---- world services of the game step and the room lifecycle ----
// The room's frame is the game model's (game/room_frame.h), drawn with
// world/room_drawing.h; the effects are world/effects.h's.

// Removes all particles of the effect systems.
void Effect_Clear();
// Sizes the window for the current room: the extent of its visible view
// ports (or the room), within the screen.
void Room_SetWindowSize();
