// The layers of a room (packages of the newer general-chunk version): the
// layer and element records, their ids, the room's ordered layer list and id
// maps, the operations on layers and elements (lookup, creation, ordering by
// depth, add, move, remove, destroy), building a room definition's layers
// from the stored layer records of the ROOM chunk, copying them into another
// room, and the layer blocks of a saved game.
//
// What has to happen to an instance when its element is bound, unbound,
// moved or destroyed is the game model's: it fills LayerInstanceHooks
// (InstanceLayers_InstallHooks, game/instance_layers.h), where the instances'
// own placing on layers lives too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/containers.h"
#include "world/layer_containers.h"

class CRoom;
class CScriptInstance;
struct IBuffer;
struct CLayer;

// Element type codes.
enum LayerElementType : int32_t {
  LayerElementType_Undefined = 0,
  LayerElementType_Background = 1,
  LayerElementType_Instance = 2,
  LayerElementType_TileBatch = 3,  // reserved: nothing makes one
  LayerElementType_Sprite = 4,
  LayerElementType_Tilemap = 5,
  LayerElementType_ParticleSystem = 6,
  LayerElementType_Tile = 7,
};

// Stored layer types of the ROOM chunk.
enum LayerType : int32_t {
  LayerType_Background = 1,
  LayerType_Instances = 2,
  LayerType_Assets = 3,
  LayerType_Tilemap = 4,
};

// The header every element record starts with.
struct LayerElement {
  int32_t type = LayerElementType_Undefined;
  int32_t id = -1;
  uint8_t initialised = 0;
  // Never freed by the layer code: stored elements point into the package,
  // others name nothing.
  const char* name = nullptr;
  CLayer* layer = nullptr;
  LayerElement* next = nullptr;
  LayerElement* prev = nullptr;
};

// The owned record of a background element.
struct LayerBackgroundData {
  uint8_t visible = 0;
  uint8_t foreground = 0;
  int32_t spriteIndex = 0;
  uint8_t htiled = 0;
  uint8_t vtiled = 0;
  float xscale = 0.0f, yscale = 0.0f;
  int32_t blend = 0;
  float alpha = 0.0f;
  float imageIndex = 0.0f;
  float imageSpeed = 0.0f;
  int32_t speedType = 0;
};

struct LayerBackgroundElement : LayerElement {
  LayerBackgroundElement() { type = LayerElementType_Background; }
  LayerBackgroundData* data = nullptr;  // owned
};

struct LayerInstanceElement : LayerElement {
  LayerInstanceElement() { type = LayerElementType_Instance; }
  int32_t instanceId = -1;
  // Set while the element is bound to a live instance.
  CScriptInstance* instance = nullptr;
};

struct LayerTileBatchElement : LayerElement {
  LayerTileBatchElement() { type = LayerElementType_TileBatch; }
};

struct LayerSpriteElement : LayerElement {
  LayerSpriteElement() { type = LayerElementType_Sprite; }
  int32_t spriteIndex = -1;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  int32_t speedType = 0;
  float xscale = 1.0f, yscale = 1.0f;
  float angle = 0.0f;
  int32_t blend = -1;
  float alpha = 1.0f;
  float x = 0.0f, y = 0.0f;
};

struct LayerTilemapElement : LayerElement {
  LayerTilemapElement() { type = LayerElementType_Tilemap; }
  int32_t tileSet = -1;  // background index
  float x = 0.0f, y = 0.0f;
  int32_t width = 0, height = 0;  // in cells
  float frame = 0.0f;
  // width x height cells, row by row: in the package image for stored
  // tilemaps, else owned.
  uint32_t* cells = nullptr;
  uint8_t ownsCells = 0;
  uint32_t mask = 0x7FFFFFFF;
};

struct LayerParticleElement : LayerElement {
  LayerParticleElement() { type = LayerElementType_ParticleSystem; }
  int32_t systemIndex = -1;
};

struct LayerTileElement : LayerElement {
  LayerTileElement() { type = LayerElementType_Tile; }
  uint8_t visible = 0;
  int32_t spriteIndex = -1;
  float x = 0.0f, y = 0.0f;
  int32_t width = 0, height = 0;
  float xscale = 1.0f, yscale = 1.0f;
  float extra = 0.0f;  // kept, copied and saved; nothing reads it
  int32_t blend = -1;
  float alpha = 1.0f;
  int32_t sourceLeft = 0, sourceTop = 0;
};

// Tilemap cell bits.
constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;

struct CLayer {
  int32_t id = -1;
  int32_t depth = 0;
  float x = 0.0f, y = 0.0f;
  float hspeed = 0.0f, vspeed = 0.0f;
  uint8_t visible = 1;
  // Made at run time to hold what was placed by depth; removed once empty.
  uint8_t dynamic = 0;
  // The name points into the package image for stored layers (ownsName 0),
  // else it is an owned copy.
  uint8_t ownsName = 0;
  char* name = nullptr;
  int32_t beginScript = -1;
  int32_t endScript = -1;
  int32_t shader = -1;
  IntrusiveList<LayerElement> elements;
  CLayer* next = nullptr;
  CLayer* prev = nullptr;
};

// The layer state every room record holds.
struct RoomLayerState {
  static constexpr int32_t kMapCapacity = 128;
  // Ascending depth from first to last.
  IntrusiveList<CLayer> list;
  CHashMap<int32_t, CLayer*> layerIds{kMapCapacity};
  // Every element of every layer of the room.
  CHashMap<int32_t, LayerElement*> elementIds{kMapCapacity};
  // The element the last lookup by id gave; cleared when it is removed.
  LayerElement* lastFound = nullptr;
  CHashMap<int32_t, LayerInstanceElement*> instanceElements{kMapCapacity};

  RoomLayerState() { list.freeMode = INTRUSIVE_KEEP; }
};

// Run-wide ids and switches of the layer system.
struct LayerRunState {
  // A layer made at run time takes max(lastLayerId, layerIdFloor) + 1; the
  // floor is the largest stored or restored layer id seen so far.
  int32_t lastLayerId = 0;
  int32_t layerIdFloor = 0;
  // The id the next element takes. Ids are never reused.
  int32_t nextElementId = 0;
  // The room the layer built-ins act on (-1: the current room).
  int32_t targetRoom = -1;
  uint8_t forceDrawDepth = 0;
  int32_t forcedDrawDepth = 0;
  uint32_t tilemapGlobalMask = 0x7FFFFFFF;
  uint8_t initialised = 0;  // the pools exist
};
extern LayerRunState g_LayerState;

inline int32_t& g_LastLayerId = g_LayerState.lastLayerId;
inline int32_t& g_LayerIdFloor = g_LayerState.layerIdFloor;
inline int32_t& g_NextElementId = g_LayerState.nextElementId;
inline int32_t& g_LayerTargetRoom = g_LayerState.targetRoom;
inline uint32_t& g_TilemapGlobalMask = g_LayerState.tilemapGlobalMask;

// The pools, all rooms' records come from.
extern ObjectPool<CLayer> g_LayerPool;
extern ObjectPool<LayerBackgroundElement> g_BackgroundElementPool;
extern ObjectPool<LayerInstanceElement> g_InstanceElementPool;
extern ObjectPool<LayerSpriteElement> g_SpriteElementPool;
extern ObjectPool<LayerTilemapElement> g_TilemapElementPool;
extern ObjectPool<LayerParticleElement> g_ParticleElementPool;
extern ObjectPool<LayerTileElement> g_TileElementPool;

// Makes the pools on the first call; every call resets the global tilemap
// mask.
void Layer_InitPools();
// The ids and switches as a run starts with them; the pools stay.
void Layer_ResetRunState();

// What the layer code needs done to the instances its elements carry,
// filled by the game model. While a hook is empty, the step is skipped.
struct LayerInstanceHooks {
  // Binds the element to the live instance of its instance id, if any.
  void (*bind)(CRoom* room, CLayer* layer, LayerInstanceElement* element) = nullptr;
  // Takes the element's instance (if live) off its layer and forgets it.
  void (*unbind)(LayerInstanceElement* element) = nullptr;
  // Destroys the instances an id designates as a target (events run).
  void (*destroyTarget)(int32_t target) = nullptr;
  // Records that the instance is on the layer of that id.
  void (*setInstanceLayer)(CScriptInstance* instance, int32_t layerId) = nullptr;
};
void Layer_SetInstanceHooks(const LayerInstanceHooks& hooks);
const LayerInstanceHooks& Layer_InstanceHooks();

// ---- lookups (a null room gives null or -1) ----
CLayer* Layer_Get(CRoom* room, int32_t id);
// First layer from the smallest depth whose name matches ignoring ASCII case.
CLayer* Layer_Find(CRoom* room, const char* name);
// First layer of exactly that depth (only dynamic ones with dynamicOnly).
CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
LayerElement* Layer_GetElement(CRoom* room, int32_t elementId, CLayer** layerOut = nullptr);
LayerElement* Layer_FindElementByName(CLayer* layer, const char* name);
LayerElement* Layer_FindElementByNameInRoom(CRoom* room, const char* name, CLayer** layerOut = nullptr);
LayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t elementId);
// The layer id of the layer whose element carries the instance id, or -1.
int32_t Layer_FindInstanceLayerId(CRoom* room, int32_t instanceId);
// The room the layer built-ins act on.
CRoom* Layer_GetTargetRoom();

// ---- layers ----
// A static layer with a new id (a non-null name is copied), inserted by depth.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
// The same without a name, dynamic.
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
// Links the layer after every layer of lower or equal depth and enters it in
// the layer id map.
void Layer_InsertByDepth(CRoom* room, CLayer* layer);
// New depth and place; with merge, a dynamic layer moving onto the depth of
// a later dynamic layer hands it its elements and goes back to the pool.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
// Removes every element (destroying instances), then the layer.
void Layer_Destroy(CRoom* room, int32_t layerId);
// Removes every layer and element of the room (instances are not destroyed)
// and empties its maps.
void Layer_DestroyAll(CRoom* room);

// ---- elements ----
// Gives the element the next element id and links it at the front; -1 when a
// pointer is null.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, LayerElement* element, bool initialise);
// On the first layer of that depth (only a dynamic one with `dynamic`, made
// when missing); -1 and nothing added when there is none.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, LayerElement* element, bool initialise, bool dynamic);
void Layer_LinkElement(CRoom* room, CLayer* layer, LayerElement* element, bool atTail);
void Layer_MoveElement(CRoom* room, LayerElement* element, CLayer* layer);
void Layer_InitElement(CRoom* room, CLayer* layer, LayerElement* element);
void Layer_ResetElement(LayerElement* element);
void Layer_RemoveElement(CRoom* room, CLayer* layer, LayerElement* element, bool destroyInstances);
void Layer_DestroyElement(CRoom* room, int32_t elementId, bool dropEmptyLayer, bool destroyInstances);
// Puts an element of a bound instance back at the front of its layer's list,
// or at the tail when the instance is deactivated.
void Layer_RepositionElement(LayerInstanceElement* element);
// Moves the elements of deactivated instances to the tail, in their order.
void Layer_MoveDeactivatedToTail(CLayer* layer);
// Takes the element carrying the instance id off the layer without touching
// any instance; an emptied dynamic layer is destroyed.
void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId);
// Removes an instance element from the room's maps and its layer's list and
// returns it to its pool; an emptied dynamic layer is destroyed. The caller
// has checked that the element is on `layer`.
void Layer_DropInstanceElement(CRoom* room, CLayer* layer, LayerInstanceElement* element);
// The debug console's line for an instance element found on another layer
// than the one it is taken off.
void Layer_ReportIntegrity(int32_t instanceId, int32_t layerId);

// ---- building, copying, saving ----
// Checks a stored layer list (count and offsets at listOffset of the package
// image) and everything it points at; null when sound, else the reason.
const char* Layer_CheckStored(const uint8_t* image, size_t imageSize, uint32_t listOffset);
// Builds the room definition's layers from a checked stored layer list
// (offset 0: none).
void Layer_BuildFromStored(CRoom* room, const uint8_t* image, uint32_t listOffset);
// Replaces the destination's layers with copies of the source's.
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);
// One layer block of a saved game, and its reading: false, with the reason
// in *fault, when the block is damaged or its counts do not fit the bytes
// that remain (the room keeps the layer as far as it was read). Restored
// layers keep their ids; the layer id floor rises to them.
void Layer_Serialise(const CLayer* layer, IBuffer* buffer);
bool Layer_RestoreFromBuffer(CRoom* room, IBuffer* buffer, std::string* fault);
