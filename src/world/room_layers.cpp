// Layers and layer elements: records, pools, ids, ordering by depth, add,
// move, remove and destroy, the stored layer records, room copies and the
// layer blocks of saved games.
#include "world/room_layers.h"
#include "world/stored_lists.h"

#include <cstring>
#include <strings.h>

#include "core/buffer.h"
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/saved_data_io.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/script_instance.h"
#include "world/room_services.h"

LayerRunState g_LayerState;

// Layers and elements live in these pools, one for each element type, and go back to the same pool
// when removed. They must not be freed in any other way.
ObjectPool<CLayer> g_LayerPool;
ObjectPool<LayerBackgroundElement> g_BackgroundElementPool;
ObjectPool<LayerInstanceElement> g_InstanceElementPool;
ObjectPool<LayerSpriteElement> g_SpriteElementPool;
ObjectPool<LayerTilemapElement> g_TilemapElementPool;
ObjectPool<LayerParticleElement> g_ParticleElementPool;
ObjectPool<LayerTileElement> g_TileElementPool;

namespace {

// The way from layer elements to the instances they carry. Every use tests its hook first, so
// layers also work while none are installed.
LayerInstanceHooks s_hooks;

// Sizes of the stored records.
constexpr uint32_t kLayerHeaderSize = 36;
// Follows the 36-byte layer header, so a background layer's data takes offsets 36 to 75.
constexpr uint32_t kBackgroundDataSize = 40;
// Tile set, width and height at offsets 36, 40 and 44; the cells start at 48.
constexpr uint32_t kTilemapHeaderSize = 12;
constexpr uint32_t kTileRecordSize = 48;
constexpr uint32_t kSpriteRecordSize = 44;

RoomLayerState& State(CRoom* room) { return room->layers; }

int32_t NextLayerId() {
  // Takes the higher of the last id given and the floor, which stored and restored layers raise.
  // With a last id of 5 and a floor of 20 the next ids are 21 and 22.
  int32_t base = g_LastLayerId > g_LayerIdFloor ? g_LastLayerId : g_LayerIdFloor;
  g_LastLayerId = base + 1;
  return g_LastLayerId;
}

// Blend colour and alpha of a stored colour word.
int32_t BlendOf(uint32_t colour) { return (int32_t)(colour & 0xFFFFFF); }
// The top byte is the alpha and the lower three are the blend: 0x80FF0000 gives a blend of
// 0xFF0000 and an alpha of 128 / 255, about 0.5.
float AlphaOf(uint32_t colour) { return (float)(colour >> 24) / 255.0f; }

void FreeLayerName(CLayer* layer) {
  // Names of stored layers point into the package image and must not be freed; only names copied
  // by MM_CopyText are owned.
  if (layer->ownsName) MM_Free(layer->name);
  layer->name = nullptr;
  layer->ownsName = 0;
}

void ReturnLayer(CLayer* layer) {
  FreeLayerName(layer);
  // Elements belong to their pools, so the list must only let go of them. The callers have removed
  // or handed on the elements before they get here.
  layer->elements.freeMode = INTRUSIVE_KEEP;
  layer->elements.Clear();
  g_LayerPool.Return(layer);
}

// Returns an element whose owned parts are already released to its pool.
void ReturnElement(LayerElement* element) {
  // The static casts rely on the type field naming the real class of the element. A type without a
  // pool is not returned anywhere.
  switch (element->type) {
    case LayerElementType_Background:
      g_BackgroundElementPool.Return(static_cast<LayerBackgroundElement*>(element));
      break;
    case LayerElementType_Instance:
      g_InstanceElementPool.Return(static_cast<LayerInstanceElement*>(element));
      break;
    case LayerElementType_Sprite:
      g_SpriteElementPool.Return(static_cast<LayerSpriteElement*>(element));
      break;
    case LayerElementType_Tilemap:
      g_TilemapElementPool.Return(static_cast<LayerTilemapElement*>(element));
      break;
    case LayerElementType_ParticleSystem:
      g_ParticleElementPool.Return(static_cast<LayerParticleElement*>(element));
      break;
    case LayerElementType_Tile:
      g_TileElementPool.Return(static_cast<LayerTileElement*>(element));
      break;
    default:
      break;
  }
}

// Links an element into a layer's list and the room's maps.
void LinkInto(RoomLayerState& state, CLayer* layer, LayerElement* element, bool atTail) {
  if (atTail)
    layer->elements.PushBack(element);
  else
    layer->elements.PushFront(element);
  // The back pointer and the id map must agree with the list, since lookups by id take the layer
  // from the element. The id has to be final here because it is the map key.
  element->layer = layer;
  state.elementIds.Insert(element->id, element);
  // Instance elements are entered a second time under the instance id, which lets the layer of an
  // instance be found without walking the lists.
  if (element->type == LayerElementType_Instance) {
    auto* instance = static_cast<LayerInstanceElement*>(element);
    state.instanceElements.Insert(instance->instanceId, instance);
  }
}

// Empty, at the capacity a room record starts with.
template <typename V>
void ResetMap(CHashMap<int32_t, V>& map) {
  // A map that has grown is set up again at the starting capacity, one of the right size is only
  // cleared, and an empty one is left alone.
  if (map.Capacity() != RoomLayerState::kMapCapacity)
    map.Init(RoomLayerState::kMapCapacity);
  else if (map.Count() != 0)
    map.Clear();
}

void DropIfEmptyDynamic(CRoom* room, CLayer* layer) {
  // Layers made by name or loaded from a room stay even when empty. The layer pointer may be dead
  // after this call, so callers must not use it again.
  if (layer->dynamic && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

// The elements a layer list keeps, each in list order.
template <typename Visit>
void ForEachElement(const CLayer* layer, Visit visit) {
  for (LayerElement* e = layer->elements.first; e != nullptr;) {
    // The next pointer is read before the visit, so the visitor may unlink the element it is
    // given.
    LayerElement* next = e->next;
    visit(e);
    e = next;
  }
}

}  // namespace

void Layer_SetInstanceHooks(const LayerInstanceHooks& hooks) { s_hooks = hooks; }

const LayerInstanceHooks& Layer_InstanceHooks() { return s_hooks; }

void Layer_InitPools() {
  // The flag makes repeated calls harmless to elements already taken from the pools. The tilemap
  // mask below is set again on every call.
  if (!g_LayerState.initialised) {
    g_LayerPool.Init(32);
    g_BackgroundElementPool.Init(32);
    g_InstanceElementPool.Init(256);
    g_SpriteElementPool.Init(64);
    g_TilemapElementPool.Init(32);
    g_ParticleElementPool.Init(32);
    g_TileElementPool.Init(1024);
    g_LayerState.initialised = 1;
  }
  g_TilemapGlobalMask = 0x7FFFFFFF;
}

void Layer_ResetRunState() {
  // The pools outlive a run. Losing this flag would make the next Layer_InitPools set them up a
  // second time.
  const uint8_t pools = g_LayerState.initialised;
  g_LayerState = LayerRunState{};
  g_LayerState.initialised = pools;
}

// ---- lookups ----

CLayer* Layer_Get(CRoom* room, int32_t id) {
  if (room == nullptr) return nullptr;
  CLayer** found = State(room).layerIds.Find(id);
  return found != nullptr ? *found : nullptr;
}

CLayer* Layer_Find(CRoom* room, const char* name) {
  if (room == nullptr || name == nullptr) return nullptr;
  // Names are compared without regard to case. When several layers match, the one with the
  // smallest depth wins, because the list runs by rising depth.
  for (CLayer* layer = State(room).list.first; layer != nullptr; layer = layer->next)
    if (layer->name != nullptr && strcasecmp(layer->name, name) == 0) return layer;
  return nullptr;
}

CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamicOnly) {
  if (room == nullptr) return nullptr;
  for (CLayer* layer = State(room).list.first; layer != nullptr; layer = layer->next) {
    // The list is sorted, so no layer past this point can match.
    if (layer->depth > depth) break;
    if (layer->depth == depth && (!dynamicOnly || layer->dynamic)) return layer;
  }
  return nullptr;
}

LayerElement* Layer_GetElement(CRoom* room, int32_t elementId, CLayer** layerOut) {
  if (room == nullptr) return nullptr;
  RoomLayerState& state = State(room);
  LayerElement* element = nullptr;
  // Repeated lookups of one element skip the map. Code that returns an element to its pool must
  // clear lastFound when it points there, or this test would read a returned element.
  if (state.lastFound != nullptr && state.lastFound->id == elementId) {
    element = state.lastFound;
  } else {
    LayerElement** found = state.elementIds.Find(elementId);
    if (found == nullptr) return nullptr;
    element = *found;
    state.lastFound = element;
  }
  // The layer comes from the element itself, so it is right for the cached path as well.
  if (layerOut != nullptr) *layerOut = element->layer;
  return element;
}

LayerElement* Layer_FindElementByName(CLayer* layer, const char* name) {
  if (layer == nullptr || name == nullptr) return nullptr;
  // Elements are normally added at the front, so among equal names the one added last is usually
  // found first.
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
    if (e->name != nullptr && strcasecmp(e->name, name) == 0) return e;
  return nullptr;
}

LayerElement* Layer_FindElementByNameInRoom(CRoom* room, const char* name, CLayer** layerOut) {
  if (room == nullptr) return nullptr;
  for (CLayer* layer = State(room).list.first; layer != nullptr; layer = layer->next) {
    if (LayerElement* e = Layer_FindElementByName(layer, name)) {
      if (layerOut != nullptr) *layerOut = layer;
      return e;
    }
  }
  return nullptr;
}

LayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t elementId) {
  if (layer == nullptr) return nullptr;
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
    if (e->id == elementId) return e;
  return nullptr;
}

int32_t Layer_FindInstanceLayerId(CRoom* room, int32_t instanceId) {
  if (room == nullptr) return -1;
  LayerInstanceElement** found = State(room).instanceElements.Find(instanceId);
  // -1 stands for no layer: the instance has no element in this room, or its element is not on a
  // layer.
  if (found == nullptr || (*found)->layer == nullptr) return -1;
  return (*found)->layer->id;
}

CRoom* Layer_GetTargetRoom() {
  // -1 means that no target is set. A target index without a room falls back to the current room
  // in the same way.
  if (g_LayerTargetRoom == -1) return g_CurrentRoom;
  CRoom* room = Room_Get(g_LayerTargetRoom);
  return room != nullptr ? room : g_CurrentRoom;
}

// ---- layers ----

namespace {
CLayer* CreateLayer(CRoom* room, int32_t depth, const char* name, bool dynamic) {
  if (room == nullptr) return nullptr;
  // Makes sure the pools exist, so a layer can be created before any room with stored layers is
  // loaded.
  Layer_InitPools();
  CLayer* layer = g_LayerPool.Take();
  layer->id = NextLayerId();
  layer->depth = depth;
  layer->dynamic = dynamic ? 1 : 0;
  if (name != nullptr) {
    // The name is copied and marked as owned, so the caller's text need not outlive the call.
    layer->name = MM_CopyText(name);
    layer->ownsName = 1;
  }
  Layer_InsertByDepth(room, layer);
  return layer;
}
}  // namespace

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) { return CreateLayer(room, depth, name, false); }

CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth) { return CreateLayer(room, depth, nullptr, true); }

void Layer_InsertByDepth(CRoom* room, CLayer* layer) {
  if (room == nullptr || layer == nullptr) return;
  RoomLayerState& state = State(room);
  // Finds the first layer with a greater depth, so layers of equal depth stay in the order they
  // were added: a new layer at 100 goes into 0, 100, 200 just ahead of 200. With none greater it
  // goes last.
  CLayer* before = state.list.first;
  while (before != nullptr && before->depth <= layer->depth) before = before->next;
  state.list.InsertBefore(before, layer);
  state.layerIds.Insert(layer->id, layer);
}

// Keeps the list sorted by moving only this layer, searching from its present place in the
// direction of the change. With merge set, a dynamic layer that goes deeper may be folded into
// another and returned to the pool, so the caller must not use its pointer afterwards.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
  if (room == nullptr || layer == nullptr || layer->depth == depth) return;
  RoomLayerState& state = State(room);
  IntrusiveList<CLayer>& list = state.list;
  const bool smaller = depth < layer->depth;
  layer->depth = depth;
  if (smaller) {
    // Walks back past layers of equal depth too, so a layer moved to a smaller depth lands ahead
    // of those already there. In 0, 50, 100, moving the last one to 50 puts it between 0 and the
    // old 50.
    CLayer* after = layer->prev;
    while (after != nullptr && after->depth >= depth) after = after->prev;
    if (after == layer->prev) return;
    list.Unlink(layer);
    list.InsertAfter(after, layer);
    return;
  }
  // Going deeper also passes equal depths, so the layer lands behind them: in 0, 50, 100, moving
  // the first to 50 puts it between the old 50 and 100.
  CLayer* before = layer->next;
  while (before != nullptr && before->depth <= depth) {
    if (before->depth == depth && merge && before->dynamic && layer->dynamic) {
      // Folds into the dynamic layer already at that depth.
      for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
        // The back pointers, and the layer ids held by the instances, must change while the
        // elements can still be reached through this layer's list.
        e->layer = before;
        if (e->type != LayerElementType_Instance) continue;
        auto* carrier = static_cast<LayerInstanceElement*>(e);
        if (carrier->instance != nullptr && s_hooks.setInstanceLayer != nullptr)
          s_hooks.setInstanceLayer(carrier->instance, before->id);
      }
      before->elements.Append(layer->elements);
      list.Unlink(layer);
      // Only the layer's own id goes. The element maps stay valid, because the elements keep their
      // ids and addresses.
      state.layerIds.Delete(layer->id);
      ReturnLayer(layer);
      return;
    }
    before = before->next;
  }
  // Already in the right place, so the list is left as it is.
  if (before == layer->next) return;
  list.Unlink(layer);
  list.InsertBefore(before, layer);
}

// Takes the elements off one by one and asks the hook to destroy the instances they name. Each
// removal unlinks the first element, which is what ends the loop.
void Layer_Destroy(CRoom* room, int32_t layerId) {
  CLayer* layer = Layer_Get(room, layerId);
  if (layer == nullptr) return;
  while (layer->elements.first != nullptr) Layer_RemoveElement(room, layer, layer->elements.first, true);
  RoomLayerState& state = State(room);
  state.list.Unlink(layer);
  state.layerIds.Delete(layerId);
  ReturnLayer(layer);
}

void Layer_DestroyAll(CRoom* room) {
  if (room == nullptr) return;
  RoomLayerState& state = State(room);
  // Unlike Layer_Destroy this leaves the instances alive. The layer ids are not deleted one at a
  // time, since the whole map is emptied afterwards.
  while (CLayer* layer = state.list.first) {
    while (layer->elements.first != nullptr) Layer_RemoveElement(room, layer, layer->elements.first, false);
    state.list.Unlink(layer);
    ReturnLayer(layer);
  }
  ResetMap(state.layerIds);
  ResetMap(state.elementIds);
  ResetMap(state.instanceElements);
  state.lastFound = nullptr;
}

// ---- elements ----

int32_t Layer_AddElement(CRoom* room, CLayer* layer, LayerElement* element, bool initialise) {
  if (room == nullptr || layer == nullptr || element == nullptr) return -1;
  // A fresh id is given whatever the element held before. Use Layer_LinkElement when an id has to
  // be kept.
  element->id = g_NextElementId++;
  Layer_LinkElement(room, layer, element, false);
  if (initialise) Layer_InitElement(room, layer, element);
  return element->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, LayerElement* element, bool initialise, bool dynamic) {
  if (room == nullptr || element == nullptr) return -1;
  CLayer* layer = Layer_FindAtDepth(room, depth, dynamic);
  if (layer == nullptr) {
    // Without dynamic any layer at that depth will do, but none is made. On -1 nothing has been
    // linked and the element remains the caller's.
    if (!dynamic) return -1;
    layer = Layer_CreateDynamic(room, depth);
  }
  return Layer_AddElement(room, layer, element, initialise);
}

void Layer_LinkElement(CRoom* room, CLayer* layer, LayerElement* element, bool atTail) {
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  // The element's id, and for an instance element its instance id, must be set beforehand, since
  // both serve as map keys.
  LinkInto(State(room), layer, element, atTail);
}

void Layer_MoveElement(CRoom* room, LayerElement* element, CLayer* layer) {
  if (room == nullptr || element == nullptr || layer == nullptr || element->layer == layer) return;
  // The room's maps are keyed by ids and need no change for a move; only the two lists and the
  // back pointer do.
  if (element->layer != nullptr) element->layer->elements.Unlink(element);
  layer->elements.PushFront(element);
  element->layer = layer;
  if (element->type != LayerElementType_Instance) return;
  auto* carrier = static_cast<LayerInstanceElement*>(element);
  if (carrier->instance == nullptr) return;
  // The instance holds its layer's id on its own side, so it has to be told as well.
  if (s_hooks.setInstanceLayer != nullptr) s_hooks.setInstanceLayer(carrier->instance, layer->id);
  // The push above put the element at the front; this sends it to the tail if its instance is
  // deactivated.
  Layer_RepositionElement(carrier);
}

void Layer_InitElement(CRoom* room, CLayer* layer, LayerElement* element) {
  if (room == nullptr || layer == nullptr || element == nullptr || element->initialised) return;
  switch (element->type) {
    case LayerElementType_Instance:
      // Binding is the hook's work, and the initialised flag is not set here for an instance
      // element. The other kinds have nothing to bind and are simply marked.
      if (s_hooks.bind != nullptr) s_hooks.bind(room, layer, static_cast<LayerInstanceElement*>(element));
      break;
    case LayerElementType_Background:
    case LayerElementType_Sprite:
    case LayerElementType_Tilemap:
    case LayerElementType_ParticleSystem:
    case LayerElementType_Tile:
      element->initialised = 1;
      break;
    default:
      break;
  }
}

void Layer_ResetElement(LayerElement* element) {
  if (element == nullptr) return;
  // The hook runs before the flag is cleared, so it still sees the element as it was.
  if (element->type == LayerElementType_Instance && s_hooks.unbind != nullptr)
    s_hooks.unbind(static_cast<LayerInstanceElement*>(element));
  element->initialised = 0;
}

// Undoes a link completely: maps and cache first, then the instance binding, the owned memory, the
// list and last the pool. The element must not be touched after ReturnElement, and a caller
// walking the list must have its next pointer already.
void Layer_RemoveElement(CRoom* room, CLayer* layer, LayerElement* element, bool destroyInstances) {
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  RoomLayerState& state = State(room);
  state.elementIds.Delete(element->id);
  if (state.lastFound == element) state.lastFound = nullptr;
  Layer_ResetElement(element);
  switch (element->type) {
    case LayerElementType_Background: {
      auto* background = static_cast<LayerBackgroundElement*>(element);
      MM_Free(background->data);
      background->data = nullptr;
      break;
    }
    case LayerElementType_Instance: {
      auto* carrier = static_cast<LayerInstanceElement*>(element);
      LayerInstanceElement** held = state.instanceElements.Find(carrier->instanceId);
      // Another element may have been entered under the same instance id; its entry must survive
      // the removal of this one.
      if (held != nullptr && *held == carrier) state.instanceElements.Delete(carrier->instanceId);
      // The hook gets the id and not the instance pointer, because the unbind above has already
      // run.
      if (destroyInstances && s_hooks.destroyTarget != nullptr) s_hooks.destroyTarget(carrier->instanceId);
      break;
    }
    case LayerElementType_Tilemap: {
      auto* tilemap = static_cast<LayerTilemapElement*>(element);
      // Stored tilemaps read their cells straight from the package image, and those must not be
      // freed.
      if (tilemap->ownsCells) MM_Free(tilemap->cells);
      tilemap->cells = nullptr;
      break;
    }
    default:
      break;
  }
  layer->elements.Unlink(element);
  ReturnElement(element);
}

void Layer_DestroyElement(CRoom* room, int32_t elementId, bool dropEmptyLayer, bool destroyInstances) {
  CLayer* layer = nullptr;
  LayerElement* element = Layer_GetElement(room, elementId, &layer);
  if (element == nullptr || layer == nullptr) return;
  Layer_RemoveElement(room, layer, element, destroyInstances);
  // Must come last, because the layer itself may be destroyed here.
  if (dropEmptyLayer) DropIfEmptyDynamic(room, layer);
}

void Layer_RepositionElement(LayerInstanceElement* element) {
  if (element == nullptr || element->layer == nullptr || element->instance == nullptr) return;
  IntrusiveList<LayerElement>& list = element->layer->elements;
  list.Unlink(element);
  // Deactivated instances go to the tail and active ones to the front. Room_DrawLayers relies on
  // this split when it stops at the first deactivated instance.
  if (element->instance->i_deactivated)
    list.PushBack(element);
  else
    list.PushFront(element);
}

void Layer_MoveDeactivatedToTail(CLayer* layer) {
  if (layer == nullptr) return;
  // Gathers the deactivated elements in a second list and appends it once, so both groups keep
  // their order: with b and d deactivated, A, b, C, d becomes A, C, b, d. Moving them straight to
  // the tail would make the walk meet them again.
  IntrusiveList<LayerElement> sleeping;
  sleeping.freeMode = INTRUSIVE_KEEP;
  ForEachElement(layer, [&](LayerElement* e) {
    if (e->type != LayerElementType_Instance) return;
    auto* carrier = static_cast<LayerInstanceElement*>(e);
    if (carrier->instance == nullptr || !carrier->instance->i_deactivated) return;
    layer->elements.Unlink(e);
    sleeping.PushBack(e);
  });
  layer->elements.Append(sleeping);
}

// The short way for an instance element: it calls no hooks and tests no pointers, so all three
// arguments must be valid. Both the element and an emptied dynamic layer may be gone when it
// returns.
void Layer_DropInstanceElement(CRoom* room, CLayer* layer, LayerInstanceElement* element) {
  RoomLayerState& state = State(room);
  state.elementIds.Delete(element->id);
  state.instanceElements.Delete(element->instanceId);
  if (state.lastFound == element) state.lastFound = nullptr;
  layer->elements.Unlink(element);
  g_InstanceElementPool.Return(element);
  DropIfEmptyDynamic(room, layer);
}

void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId) {
  if (room == nullptr || layer == nullptr || instanceId == -1) return;
  LayerInstanceElement** found = State(room).instanceElements.Find(instanceId);
  if (found == nullptr || (*found)->layer == nullptr) return;
  // The caller's idea of the layer disagrees with the map. This is only reported, and nothing is
  // removed from either layer.
  if ((*found)->layer != layer) {
    Layer_ReportIntegrity(instanceId, layer->id);
    return;
  }
  Layer_DropInstanceElement(room, layer, *found);
}

void Layer_ReportIntegrity(int32_t instanceId, int32_t layerId) {
  g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId, layerId);
}

// ---- stored layers ----

namespace {

// A stored list whose records of recordSize bytes all lie inside the image;
// null when sound.
const char* CheckRecordList(const uint8_t* image, size_t size, uint32_t offset, uint32_t recordSize) {
  switch (StoredList_Check(image, size, offset, recordSize)) {
    case StoredListFault::None:
    // No maximum is passed to the check, so a list's length alone is not a fault here.
    case StoredListFault::TooLong: return nullptr;
    case StoredListFault::Header: return "layer list outside the package";
    case StoredListFault::Entries: return "layer list entries outside the package";
    case StoredListFault::Record: return "layer record outside the package";
  }
  return nullptr;
}

const char* CheckLayerRecord(const uint8_t* image, size_t size, uint32_t at) {
  // The list check has already proved the 36 header bytes to be inside the image, so the name and
  // type words can be read; each type then proves its own data.
  const uint8_t* r = image + at;
  if (ReadU32(r) != 0 && TextAt(image, size, ReadU32(r)) == nullptr) return "layer name outside the package";
  switch (ReadI32(r + 8)) {
    case LayerType_Background:
      if (!Inside(size, at, kLayerHeaderSize + kBackgroundDataSize)) return "background layer outside the package";
      return nullptr;
    case LayerType_Instances: {
      if (!Inside(size, at, kLayerHeaderSize + 4)) return "instance layer outside the package";
      int32_t n = ReadI32(r + 36);
      // A negative count is refused before the cast, which would turn it into a huge number. The
      // product is 64-bit, as 0x40000000 ids of 4 bytes would come to 0 in 32 bits.
      if (n < 0 || !Inside(size, (uint64_t)at + kLayerHeaderSize + 4, (uint64_t)n * 4))
        return "instance layer ids outside the package";
      return nullptr;
    }
    case LayerType_Assets: {
      if (!Inside(size, at, kLayerHeaderSize + 8)) return "asset layer outside the package";
      if (const char* e = CheckRecordList(image, size, ReadU32(r + 36), kTileRecordSize)) return e;
      uint32_t sprites = ReadU32(r + 40);
      if (const char* e = CheckRecordList(image, size, sprites, kSpriteRecordSize)) return e;
      // BuildAssets points at these names inside the image, so each must be proved before it runs.
      for (uint32_t i = 0; i < StoredList_Count(image, sprites); ++i) {
        uint32_t name = ReadU32(StoredList_Record(image, sprites, i));
        if (name != 0 && TextAt(image, size, name) == nullptr) return "sprite element name outside the package";
      }
      return nullptr;
    }
    case LayerType_Tilemap: {
      if (!Inside(size, at, kLayerHeaderSize + kTilemapHeaderSize)) return "tilemap layer outside the package";
      int32_t width = ReadI32(r + 40), height = ReadI32(r + 44);
      if (width < 0 || height < 0) return "tilemap size negative";
      // In 32 bits a map of 65536 x 65536 would come to 0 cells and pass. In 64 bits even two
      // sizes of INT32_MAX keep cells * 4 from wrapping.
      uint64_t cells = (uint64_t)width * (uint64_t)height;
      if (!Inside(size, (uint64_t)at + kLayerHeaderSize + kTilemapHeaderSize, cells * 4))
        return "tilemap cells outside the package";
      // The element reads its cells in place as 32-bit words.
      if (cells > 0 && ((uintptr_t)(r + kLayerHeaderSize + kTilemapHeaderSize) & 3) != 0)
        return "tilemap cells not aligned";
      return nullptr;
    }
    default:
      // An unknown type is accepted, and Layer_BuildFromStored makes a layer without elements from
      // it.
      return nullptr;
  }
}

void BuildBackground(CRoom* room, CLayer* layer, const uint8_t* r) {
  LayerBackgroundElement* element = g_BackgroundElementPool.Take();
  // Cleared memory gives zero to fields the record does not set. The scales are the exception,
  // since 0 would make the background vanish.
  auto* data = static_cast<LayerBackgroundData*>(MM_AllocClear(sizeof(LayerBackgroundData)));
  data->xscale = data->yscale = 1.0f;
  data->visible = ReadU32(r + 36) != 0;
  data->foreground = ReadU32(r + 40) != 0;
  data->spriteIndex = ReadI32(r + 44);
  data->htiled = ReadU32(r + 48) != 0;
  data->vtiled = ReadU32(r + 52) != 0;
  data->blend = BlendOf(ReadU32(r + 60));
  data->alpha = AlphaOf(ReadU32(r + 60));
  data->imageIndex = ReadF32(r + 64);
  data->imageSpeed = ReadF32(r + 68);
  data->speedType = ReadI32(r + 72);
  const CSprite* sprite = Sprite_Get(data->spriteIndex);
  // The word at 56 asks for stretching to the room: a room 1280 wide and a sprite 320 wide give a
  // scale of 4. Without the sprite, or with an empty side, the scale stays 1.
  if (ReadU32(r + 56) != 0 && sprite != nullptr) {
    if (sprite->width > 0) data->xscale = (float)room->width / (float)sprite->width;
    if (sprite->height > 0) data->yscale = (float)room->height / (float)sprite->height;
  }
  element->data = data;
  // Element and layer share one name pointer; the element does not own it.
  element->name = layer->name;
  Layer_AddElement(room, layer, element, false);
}

void BuildAssets(CRoom* room, CLayer* layer, const uint8_t* image, const uint8_t* r) {
  uint32_t tiles = ReadU32(r + 36);
  // Each added element goes to the front and the tiles are read first, so the finished list runs
  // from the last sprite to the first tile.
  for (uint32_t i = 0; i < StoredList_Count(image, tiles); ++i) {
    const uint8_t* t = StoredList_Record(image, tiles, i);
    LayerTileElement* tile = g_TileElementPool.Take();
    tile->x = (float)ReadI32(t + 0);
    tile->y = (float)ReadI32(t + 4);
    tile->spriteIndex = ReadI32(t + 8);
    tile->sourceLeft = ReadI32(t + 12);
    tile->sourceTop = ReadI32(t + 16);
    tile->width = ReadI32(t + 20);
    tile->height = ReadI32(t + 24);
    // The words at 28 and 32 of the tile record are not read.
    tile->xscale = ReadF32(t + 36);
    tile->yscale = ReadF32(t + 40);
    tile->blend = BlendOf(ReadU32(t + 44));
    tile->alpha = AlphaOf(ReadU32(t + 44));
    tile->visible = 1;
    Layer_AddElement(room, layer, tile, false);
  }
  uint32_t sprites = ReadU32(r + 40);
  for (uint32_t i = 0; i < StoredList_Count(image, sprites); ++i) {
    const uint8_t* s = StoredList_Record(image, sprites, i);
    LayerSpriteElement* sprite = g_SpriteElementPool.Take();
    uint32_t name = ReadU32(s + 0);
    // The name stays in the package image, and offset 0 means the element has none.
    sprite->name = name != 0 ? reinterpret_cast<const char*>(image + name) : nullptr;
    sprite->spriteIndex = ReadI32(s + 4);
    sprite->x = (float)ReadI32(s + 8);
    sprite->y = (float)ReadI32(s + 12);
    sprite->xscale = ReadF32(s + 16);
    sprite->yscale = ReadF32(s + 20);
    sprite->blend = BlendOf(ReadU32(s + 24));
    sprite->alpha = AlphaOf(ReadU32(s + 24));
    sprite->imageSpeed = ReadF32(s + 28);
    sprite->speedType = ReadI32(s + 32);
    sprite->imageIndex = ReadF32(s + 36);
    sprite->angle = ReadF32(s + 40);
    Layer_AddElement(room, layer, sprite, false);
  }
}

}  // namespace

const char* Layer_CheckStored(const uint8_t* image, size_t imageSize, uint32_t listOffset) {
  // Offset 0 means a room without layers, which is sound.
  if (listOffset == 0) return nullptr;
  if (image == nullptr) return "layer list outside the package";
  if (const char* e = CheckRecordList(image, imageSize, listOffset, kLayerHeaderSize)) return e;
  for (uint32_t i = 0; i < StoredList_Count(image, listOffset); ++i) {
    // Entry i of the offset table follows the count word. The 64-bit index keeps the sum from
    // wrapping.
    uint32_t at = ReadU32(image + listOffset + 4 + 4 * (uint64_t)i);
    if (const char* e = CheckLayerRecord(image, imageSize, at)) return e;
  }
  return nullptr;
}

// Expects a list that Layer_CheckStored has accepted, since it reads without checking. The image
// must remain in memory and in place for as long as the layers exist.
void Layer_BuildFromStored(CRoom* room, const uint8_t* image, uint32_t listOffset) {
  if (room == nullptr || image == nullptr || listOffset == 0) return;
  Layer_InitPools();
  for (uint32_t i = 0; i < StoredList_Count(image, listOffset); ++i) {
    const uint8_t* r = StoredList_Record(image, listOffset, i);
    CLayer* layer = g_LayerPool.Take();
    uint32_t name = ReadU32(r + 0);
    // The name stays in the package image.
    layer->name = name != 0 ? const_cast<char*>(reinterpret_cast<const char*>(image + name)) : nullptr;
    // Stored layers keep the id from the package and do not take one from NextLayerId.
    layer->id = ReadI32(r + 4);
    layer->depth = ReadI32(r + 12);
    layer->x = ReadF32(r + 16);
    layer->y = ReadF32(r + 20);
    layer->hspeed = ReadF32(r + 24);
    layer->vspeed = ReadF32(r + 28);
    layer->visible = ReadU32(r + 32) != 0;
    switch (ReadI32(r + 8)) {
      case LayerType_Background:
        BuildBackground(room, layer, r);
        break;
      case LayerType_Instances: {
        int32_t n = ReadI32(r + 36);
        for (int32_t k = 0; k < n; ++k) {
          LayerInstanceElement* element = g_InstanceElementPool.Take();
          element->instanceId = ReadI32(r + 40 + 4 * (size_t)k);
          // The element gets only the instance's id here; the instance itself is bound later
          // through Layer_InitElement. The element id is drawn first because linking uses it as a
          // key.
          element->id = g_NextElementId++;
          Layer_LinkElement(room, layer, element, false);
        }
        break;
      }
      case LayerType_Assets:
        BuildAssets(room, layer, image, r);
        break;
      case LayerType_Tilemap: {
        LayerTilemapElement* tilemap = g_TilemapElementPool.Take();
        tilemap->tileSet = ReadI32(r + 36);
        tilemap->width = ReadI32(r + 40);
        tilemap->height = ReadI32(r + 44);
        // The cells are used in place at offset 48, which is why the check demands 4-byte
        // alignment. ownsCells is not set, so removing the element does not free them.
        tilemap->cells = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(r + 48));
        tilemap->name = layer->name;
        Layer_AddElement(room, layer, tilemap, false);
        break;
      }
      default:
        break;
    }
    // The layer joins the room after its elements, which works because linking an element touches
    // only the layer's own list and the room's element maps.
    Layer_InsertByDepth(room, layer);
    // With stored ids 3 and 7 the floor becomes at least 7, so layers made at run time start above
    // both.
    if (layer->id > g_LayerIdFloor) g_LayerIdFloor = layer->id;
  }
}

// ---- copies ----

namespace {

// Copies the whole element and then cuts it loose. Without that the copy would keep links into the
// source layer's list and count as already initialised.
template <typename T>
T* CopyOf(const LayerElement* source, ObjectPool<T>& pool) {
  T* copy = pool.Take();
  *copy = *static_cast<const T*>(source);
  copy->next = copy->prev = nullptr;
  copy->layer = nullptr;
  copy->initialised = 0;
  return copy;
}

// A copy of the element with its id and name, unbound and uninitialised;
// null for a background without data and for the reserved kind.
LayerElement* CopyElement(const LayerElement* source) {
  switch (source->type) {
    case LayerElementType_Background: {
      const auto* from = static_cast<const LayerBackgroundElement*>(source);
      // Layer_CopyRoomLayers skips a null copy, so such a background is left out of the new room.
      if (from->data == nullptr) return nullptr;
      auto* copy = CopyOf(source, g_BackgroundElementPool);
      // Each copy has its own data block, because Layer_RemoveElement frees it with the element.
      copy->data = static_cast<LayerBackgroundData*>(MM_Alloc(sizeof(LayerBackgroundData)));
      *copy->data = *from->data;
      return copy;
    }
    case LayerElementType_Instance: {
      auto* copy = CopyOf(source, g_InstanceElementPool);
      // The instance id is kept, but the copy has to be bound to an instance of its own room.
      copy->instance = nullptr;
      return copy;
    }
    case LayerElementType_Sprite:
      return CopyOf(source, g_SpriteElementPool);
    case LayerElementType_ParticleSystem:
      return CopyOf(source, g_ParticleElementPool);
    case LayerElementType_Tile:
      return CopyOf(source, g_TileElementPool);
    case LayerElementType_Tilemap: {
      auto* copy = CopyOf(source, g_TilemapElementPool);
      size_t cells = (size_t)copy->width * (size_t)copy->height;
      // The plain copy took over the source's pointer and ownership flag. Both are cleared first,
      // so the copy can never free or change the source's cells.
      copy->cells = nullptr;
      copy->ownsCells = 0;
      const auto* from = static_cast<const LayerTilemapElement*>(source);
      if (cells > 0 && from->cells != nullptr) {
        // Cells lying in the package image are copied too, so the new element always owns what it
        // holds.
        copy->cells = static_cast<uint32_t*>(MM_Alloc(cells * sizeof(uint32_t)));
        std::memcpy(copy->cells, from->cells, cells * sizeof(uint32_t));
        copy->ownsCells = 1;
      }
      return copy;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Replaces all layers of the destination with copies under the same layer and element ids. Copying
// a room onto itself is refused, since emptying the destination would destroy the source.
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source) {
  if (destination == nullptr || source == nullptr || destination == source) return;
  Layer_DestroyAll(destination);
  RoomLayerState& to = State(destination);
  for (const CLayer* from = source->layers.list.first; from != nullptr; from = from->next) {
    CLayer* layer = g_LayerPool.Take();
    layer->id = from->id;
    layer->depth = from->depth;
    layer->x = from->x;
    layer->y = from->y;
    layer->hspeed = from->hspeed;
    layer->vspeed = from->vspeed;
    layer->visible = from->visible;
    layer->beginScript = from->beginScript;
    layer->endScript = from->endScript;
    layer->shader = from->shader;
    // A borrowed name may be shared between rooms, while an owned one needs its own copy or it
    // would be freed twice.
    if (from->ownsName) {
      layer->name = MM_CopyText(from->name);
      layer->ownsName = 1;
    } else {
      layer->name = from->name;
    }
    // The copies keep their element ids, so LinkInto is used directly. Each goes to the front:
    // elements A, B, C of the source stand as C, B, A in the copy.
    for (const LayerElement* e = from->elements.first; e != nullptr; e = e->next)
      if (LayerElement* copy = CopyElement(e)) LinkInto(to, layer, copy, false);
    // The source is already sorted by depth, so appending keeps the order, also among equal
    // depths, without a search.
    to.list.PushBack(layer);
    to.layerIds.Insert(layer->id, layer);
  }
}

// ---- saved games ----

using savedata::PutF32;
using savedata::PutS32;
using savedata::PutU32;

// The order of the writes is the saved format, and Layer_RestoreFromBuffer with its four readers
// must follow it exactly. The layer's name and its instance and particle elements are not written.
void Layer_Serialise(const CLayer* layer, IBuffer* buffer) {
  for (int32_t v : {layer->id, layer->depth}) PutS32(buffer, v);
  for (float v : {layer->x, layer->y, layer->hspeed, layer->vspeed}) PutF32(buffer, v);
  for (int32_t v : {(int32_t)layer->visible, (int32_t)layer->dynamic, layer->beginScript, layer->endScript,
                    layer->shader})
    PutS32(buffer, v);
  // Leaves out backgrounds without data, as the writer below does. If count and entries differed,
  // the reader would take the following bytes for the wrong fields.
  auto countOf = [layer](int32_t type) {
    int32_t n = 0;
    for (const LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
      if (e->type == type && (type != LayerElementType_Background ||
                              static_cast<const LayerBackgroundElement*>(e)->data != nullptr))
        ++n;
    return n;
  };
  auto each = [layer](int32_t type, auto write) {
    for (const LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
      if (e->type == type) write(e);
  };
  PutS32(buffer, countOf(LayerElementType_Background));
  each(LayerElementType_Background, [buffer](const LayerElement* e) {
    const LayerBackgroundData* d = static_cast<const LayerBackgroundElement*>(e)->data;
    if (d == nullptr) return;
    for (int32_t v : {(int32_t)d->visible, (int32_t)d->foreground, d->spriteIndex, (int32_t)d->htiled,
                      (int32_t)d->vtiled})
      PutS32(buffer, v);
    PutF32(buffer, d->xscale);
    PutF32(buffer, d->yscale);
    PutS32(buffer, d->blend);
    for (float v : {d->alpha, d->imageIndex, d->imageSpeed}) PutF32(buffer, v);
    PutS32(buffer, d->speedType);
  });
  PutS32(buffer, countOf(LayerElementType_Tilemap));
  each(LayerElementType_Tilemap, [buffer](const LayerElement* e) {
    const auto* t = static_cast<const LayerTilemapElement*>(e);
    PutS32(buffer, t->tileSet);
    PutF32(buffer, t->x);
    PutF32(buffer, t->y);
    PutS32(buffer, t->width);
    PutS32(buffer, t->height);
    PutF32(buffer, t->frame);
    size_t cells = (size_t)t->width * (size_t)t->height;
    // A tilemap without cells is written as zeros, so the number of words always matches the width
    // and height before it.
    for (size_t i = 0; i < cells; ++i) PutU32(buffer, t->cells != nullptr ? t->cells[i] : 0);
    PutU32(buffer, t->mask);
  });
  PutS32(buffer, countOf(LayerElementType_Sprite));
  each(LayerElementType_Sprite, [buffer](const LayerElement* e) {
    const auto* s = static_cast<const LayerSpriteElement*>(e);
    PutS32(buffer, s->spriteIndex);
    PutF32(buffer, s->imageSpeed);
    PutS32(buffer, s->speedType);
    for (float v : {s->xscale, s->yscale, s->angle}) PutF32(buffer, v);
    PutU32(buffer, (uint32_t)s->blend);
    for (float v : {s->alpha, s->x, s->y}) PutF32(buffer, v);
  });
  PutS32(buffer, countOf(LayerElementType_Tile));
  each(LayerElementType_Tile, [buffer](const LayerElement* e) {
    const auto* t = static_cast<const LayerTileElement*>(e);
    PutS32(buffer, t->visible);
    PutS32(buffer, t->spriteIndex);
    PutF32(buffer, t->x);
    PutF32(buffer, t->y);
    PutS32(buffer, t->width);
    PutS32(buffer, t->height);
    for (float v : {t->xscale, t->yscale, t->extra}) PutF32(buffer, v);
    PutU32(buffer, (uint32_t)t->blend);
    PutF32(buffer, t->alpha);
    PutS32(buffer, t->sourceLeft);
    PutS32(buffer, t->sourceTop);
  });
}

namespace {

// Bytes of one saved element of each kind (a tilemap's cells come on top).
constexpr int64_t kSavedBackgroundBytes = 12 * 4;
constexpr int64_t kSavedTilemapBytes = 8 * 4;
// The ten words Layer_Serialise writes for a sprite. A field added there has to be added here and
// in ReadSprites too.
constexpr int64_t kSavedSpriteBytes = 10 * 4;
constexpr int64_t kSavedTileBytes = 13 * 4;

// A restored element goes to the front of the layer with a new id; it is
// initialised when its room is the one in play.
void AddRestored(CRoom* room, CLayer* layer, LayerElement* element) {
  // In any other room the element stays uninitialised until Layer_InitElement is called for it.
  Layer_AddElement(room, layer, element, room == g_CurrentRoom);
}

// Fields go into a local first, and pool and heap are touched only after a complete read, so a
// fault leaves no half-filled element behind. The sprite and tile readers work the same way.
bool ReadBackgrounds(CheckedBufferReader& in, CRoom* room, CLayer* layer) {
  const char* what = "a layer background";
  int32_t n = in.Count("layer background count", kSavedBackgroundBytes);
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    LayerBackgroundData d;
    d.visible = in.Flag(what);
    d.foreground = in.Flag(what);
    d.spriteIndex = in.S32(what);
    d.htiled = in.Flag(what);
    d.vtiled = in.Flag(what);
    d.xscale = in.F32(what);
    d.yscale = in.F32(what);
    d.blend = in.S32(what);
    d.alpha = in.F32(what);
    d.imageIndex = in.F32(what);
    d.imageSpeed = in.F32(what);
    d.speedType = in.S32(what);
    if (!in.ok()) break;
    LayerBackgroundElement* element = g_BackgroundElementPool.Take();
    element->data = static_cast<LayerBackgroundData*>(MM_Alloc(sizeof(LayerBackgroundData)));
    *element->data = d;
    AddRestored(room, layer, element);
  }
  return in.ok();
}

bool ReadTilemaps(CheckedBufferReader& in, CRoom* room, CLayer* layer) {
  const char* what = "a layer tilemap";
  int32_t n = in.Count("layer tilemap count", kSavedTilemapBytes);
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    LayerTilemapElement t;
    t.tileSet = in.S32(what);
    t.x = in.F32(what);
    t.y = in.F32(what);
    t.width = in.S32(what);
    t.height = in.S32(what);
    t.frame = in.F32(what);
    if (!in.ok()) break;
    // The cells must fit what remains of the file before any is made.
    const int64_t cells = (int64_t)t.width * (int64_t)t.height;
    // The extra 4 bytes are the mask after the cells: a 10 x 10 map needs 404 bytes. The signs are
    // tested separately, because -2 x -3 would give a harmless-looking 6 cells.
    if (t.width < 0 || t.height < 0 || cells * 4 + 4 > in.Remaining())
      return in.Fail("the tilemap size " + std::to_string(t.width) + " x " + std::to_string(t.height) +
                     " does not fit the file");
    // An empty map gets no cell array at all.
    uint32_t* data = cells > 0 ? static_cast<uint32_t*>(MM_AllocClear((size_t)cells * 4)) : nullptr;
    for (int64_t c = 0; c < cells && in.ok(); ++c) data[c] = in.U32(what);
    t.mask = in.U32(what);
    if (!in.ok()) {
      // No element owns the array yet, so it has to be released here when the cells or the mask
      // cannot be read.
      MM_Free(data);
      break;
    }
    LayerTilemapElement* element = g_TilemapElementPool.Take();
    element->tileSet = t.tileSet;
    element->x = t.x;
    element->y = t.y;
    element->width = t.width;
    element->height = t.height;
    element->frame = t.frame;
    element->cells = data;
    // These cells were allocated above, unlike those of stored layers, so Layer_RemoveElement has
    // to free them.
    element->ownsCells = 1;
    element->mask = t.mask;
    AddRestored(room, layer, element);
  }
  return in.ok();
}

bool ReadSprites(CheckedBufferReader& in, CRoom* room, CLayer* layer) {
  const char* what = "a layer sprite";
  int32_t n = in.Count("layer sprite count", kSavedSpriteBytes);
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    LayerSpriteElement s;
    s.spriteIndex = in.S32(what);
    s.imageSpeed = in.F32(what);
    s.speedType = in.S32(what);
    s.xscale = in.F32(what);
    s.yscale = in.F32(what);
    s.angle = in.F32(what);
    s.blend = (int32_t)in.U32(what);
    s.alpha = in.F32(what);
    s.x = in.F32(what);
    s.y = in.F32(what);
    if (!in.ok()) break;
    // The local is assigned as a whole; the id, the owning layer and the list links are filled in
    // by AddRestored.
    LayerSpriteElement* element = g_SpriteElementPool.Take();
    *element = s;
    AddRestored(room, layer, element);
  }
  return in.ok();
}

bool ReadTiles(CheckedBufferReader& in, CRoom* room, CLayer* layer) {
  const char* what = "a layer tile";
  int32_t n = in.Count("layer tile count", kSavedTileBytes);
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    LayerTileElement t;
    // The order follows the tile part of Layer_Serialise, including extra between the scales and
    // the blend.
    t.visible = in.Flag(what);
    t.spriteIndex = in.S32(what);
    t.x = in.F32(what);
    t.y = in.F32(what);
    t.width = in.S32(what);
    t.height = in.S32(what);
    t.xscale = in.F32(what);
    t.yscale = in.F32(what);
    t.extra = in.F32(what);
    t.blend = (int32_t)in.U32(what);
    t.alpha = in.F32(what);
    t.sourceLeft = in.S32(what);
    t.sourceTop = in.S32(what);
    if (!in.ok()) break;
    LayerTileElement* element = g_TileElementPool.Take();
    *element = t;
    AddRestored(room, layer, element);
  }
  return in.ok();
}

}  // namespace

// Reads back one layer written by Layer_Serialise. The layer's own fields are all read and checked
// before it is made, so a fault there leaves the room unchanged. A fault in its elements leaves
// the layer in the room with what was read until then, and the result is false.
bool Layer_RestoreFromBuffer(CRoom* room, IBuffer* buffer, std::string* fault) {
  if (room == nullptr || buffer == nullptr) return false;
  Layer_InitPools();
  CheckedBufferReader in{buffer, {}};
  const char* what = "a layer";
  const int32_t id = in.S32(what);
  const int32_t depth = in.S32(what);
  float position[4];
  for (float& v : position) v = in.F32(what);
  const uint8_t visible = in.Flag(what);
  const uint8_t dynamic = in.Flag(what);
  // Begin script, end script and shader, in the order they were written.
  int32_t scripts[3];
  for (int32_t& v : scripts) v = in.S32(what);
  // Two layers under one id would share a single map entry, and one of them could no longer be
  // found by id.
  if (in.ok() && Layer_Get(room, id) != nullptr) in.Fail("the layer id " + std::to_string(id) + " is stored twice");
  // Layers made later take ids past this one.
  if (in.ok() && id == INT32_MAX) in.Fail("the layer id " + std::to_string(id) + " leaves no id for the next");
  if (in.ok()) {
    CLayer* layer = g_LayerPool.Take();
    layer->id = id;
    layer->depth = depth;
    layer->x = position[0];
    layer->y = position[1];
    layer->hspeed = position[2];
    layer->vspeed = position[3];
    layer->visible = visible;
    layer->dynamic = dynamic;
    layer->beginScript = scripts[0];
    layer->endScript = scripts[1];
    layer->shader = scripts[2];
    // The layer must be in the room before its elements are read, as they are linked and possibly
    // initialised while reading.
    Layer_InsertByDepth(room, layer);
    // Layers made later must not take a restored id.
    if (id > g_LayerIdFloor) g_LayerIdFloor = id;
    // Each group stops the read at its first fault.
    if (ReadBackgrounds(in, room, layer) && ReadTilemaps(in, room, layer) && ReadSprites(in, room, layer))
      ReadTiles(in, room, layer);
  }
  // The text tells the caller what was wrong. It is not set when the room or the buffer is null,
  // since that returns before any reading.
  if (!in.ok() && fault != nullptr) *fault = in.fault;
  return in.ok();
}
