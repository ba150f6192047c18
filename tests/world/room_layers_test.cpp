// Layers of a room without instances: the pools and intrusive lists, layer
// ids, the order by depth and its changes (with dynamic merges), element
// lookups and removal, copies between rooms, and the layer blocks of a saved
// game, also damaged ones.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/saved_data_io.h"
#include "layer_room.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

using Order = std::vector<std::pair<int32_t, int32_t>>;  // {id, depth} from the first layer

// Walks the list from its first layer and returns the id and depth of each, so that a test can
// compare the whole order at once. An empty room gives an empty list.
Order LayerOrder(CRoom& room) {
  Order out;
  for (CLayer* l = room.layers.list.first; l != nullptr; l = l->next) out.emplace_back(l->id, l->depth);
  return out;
}

// Lists a layer's element ids from front to back. Newly added elements go to the front, so the
// latest one comes first.
std::vector<int32_t> ElementIds(const CLayer* layer) {
  std::vector<int32_t> out;
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) out.push_back(e->id);
  return out;
}

// The rooms room_ and other_ and the counter settings come from the base class. This one adds a
// way to make sprite elements that can be told apart.
class RoomLayersTest : public layertest::LayerRoomTest {
 protected:
  // Takes the record from the shared pool. It belongs to no layer until Layer_AddElement puts it
  // in one and gives it an id.
  LayerSpriteElement* Sprite(int32_t index) {
    LayerSpriteElement* s = g_SpriteElementPool.Take();
    s->spriteIndex = index;
    return s;
  }
};

// GrowCount is the number of records the next growth will add. The total goes from 32 to 64 to
// 128, and the growth size follows it, so each growth doubles the pool.
TEST(LayerContainers, PoolsGrowByDoublingAndHandBackFreshRecords) {
  ObjectPool<LayerSpriteElement> pool;
  pool.Init(32);
  std::vector<LayerSpriteElement*> taken;
  for (int i = 0; i < 32; ++i) taken.push_back(pool.Take());
  EXPECT_EQ(pool.FreeCount(), 0);
  taken.push_back(pool.Take());  // the 33rd allocates 32 more
  EXPECT_EQ(pool.FreeCount(), 31);
  EXPECT_EQ(pool.GrowCount(), 64);
  for (int i = 0; i < 31; ++i) taken.push_back(pool.Take());
  taken.push_back(pool.Take());  // the 65th allocates 64 more
  EXPECT_EQ(pool.FreeCount(), 63);
  EXPECT_EQ(pool.GrowCount(), 128);

  // Returned and taken again at once: the same record, fresh.
  LayerSpriteElement* s = taken.back();
  // Each field checked below, apart from the type, first gets a value other than its default, so a
  // record handed out without a reset would fail.
  s->spriteIndex = 7;
  s->imageSpeed = 0.25f;
  s->xscale = s->yscale = 3.0f;
  s->blend = 0x123456;
  s->alpha = 0.5f;
  s->id = 99;
  pool.Return(s);
  LayerSpriteElement* again = pool.Take();
  // The record returned last is handed out first. A pointer kept after Return may therefore soon
  // refer to somebody else's element.
  EXPECT_EQ(again, s);
  EXPECT_EQ(again->type, LayerElementType_Sprite);
  EXPECT_EQ(again->id, -1);
  EXPECT_EQ(again->spriteIndex, -1);
  EXPECT_EQ(again->imageSpeed, 1.0f);
  EXPECT_EQ(again->xscale, 1.0f);
  EXPECT_EQ(again->yscale, 1.0f);
  EXPECT_EQ(again->blend, -1);
  EXPECT_EQ(again->alpha, 1.0f);
}

TEST(LayerContainers, ListsInsertUnlinkAndAppendWholeLists) {
  CLayer records[5];
  IntrusiveList<CLayer> a, b;
  // The records are in an array on the stack, so the lists must not try to free them.
  a.freeMode = b.freeMode = INTRUSIVE_KEEP;
  for (int i = 0; i < 5; ++i) records[i].id = i;
  a.PushBack(&records[1]);
  a.PushFront(&records[0]);
  a.InsertAfter(&records[1], &records[2]);
  b.PushBack(&records[3]);
  // Inserting before null means at the end, which gives b the order 3, 4. List a holds 0, 1, 2,
  // loses 1 and then takes over b, ending as 0, 2, 3, 4.
  b.InsertBefore(nullptr, &records[4]);
  a.Unlink(&records[1]);
  a.Append(b);
  std::vector<int32_t> ids;
  for (CLayer* l = a.first; l != nullptr; l = l->next) ids.push_back(l->id);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3, 4}));
  // The list is walked backwards as well, since a wrong prev link or last pointer would not show
  // in the forward walk.
  std::vector<int32_t> back;
  for (CLayer* l = a.last; l != nullptr; l = l->prev) back.push_back(l->id);
  EXPECT_EQ(back, (std::vector<int32_t>{4, 3, 2, 0}));
  EXPECT_EQ(a.count, 4);
  // A record has one pair of links and can be in one such list at a time, so Append moves the
  // records and must leave b empty.
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.first, nullptr);
}

// With 128 places the map still takes 103 entries, and the 104th doubles it to 256. The ids all
// point to the same layer, because only the keys matter here.
TEST(LayerContainers, RoomMapsDoubleAfterTheThresholdAndKeepEveryEntry) {
  RoomLayerState state;
  CLayer layer;
  for (int32_t id = 1; id <= 103; ++id) state.layerIds.Insert(id, &layer);
  EXPECT_EQ(state.layerIds.Capacity(), 128);
  state.layerIds.Insert(104, &layer);
  EXPECT_EQ(state.layerIds.Capacity(), 256);
  // Removing from the middle of a probe run leaves the others findable.
  state.layerIds.Delete(50);
  // This covers both dangers at once: entries lost when the map moved to its larger table, and
  // entries cut off by the deletion of id 50.
  for (int32_t id = 1; id <= 104; ++id) EXPECT_EQ(state.layerIds.Contains(id), id != 50) << id;
}

// Layers run from the smallest depth to the largest. A new layer goes after those of equal depth,
// which is why d follows c. A moved layer stops at the near end of the equal ones, as seen from
// where it came.
TEST_F(RoomLayersTest, LayersKeepDepthOrderAndMoveBeforeOrAfterEqualDepths) {
  CLayer* a = Layer_Create(&room_, 100, nullptr);
  CLayer* b = Layer_Create(&room_, 100, nullptr);
  CLayer* c = Layer_Create(&room_, 100, nullptr);
  CLayer* deep = Layer_Create(&room_, 200, nullptr);
  CLayer* shallow = Layer_Create(&room_, 0, nullptr);
  CLayer* d = Layer_Create(&room_, 100, nullptr);
  EXPECT_EQ(LayerOrder(room_), (Order{{shallow->id, 0}, {a->id, 100}, {b->id, 100}, {c->id, 100}, {d->id, 100},
                                      {deep->id, 200}}));
  Layer_SetDepth(&room_, deep, 100, false);  // from deeper: before the layers at 100
  Layer_SetDepth(&room_, shallow, 100, false);  // from shallower: after them
  EXPECT_EQ(LayerOrder(room_), (Order{{deep->id, 100}, {a->id, 100}, {b->id, 100}, {c->id, 100}, {d->id, 100},
                                      {shallow->id, 100}}));
  // Moves to a depth no other layer has: b goes to the front at -5 and deep to the back at 500,
  // while the others keep their order.
  Layer_SetDepth(&room_, b, -5, false);
  Layer_SetDepth(&room_, deep, 500, false);
  EXPECT_EQ(LayerOrder(room_), (Order{{b->id, -5}, {a->id, 100}, {c->id, 100}, {d->id, 100}, {shallow->id, 100},
                                      {deep->id, 500}}));
  // Moving a layer relinks the same record, so pointers and the lookup by id remain valid.
  for (CLayer* l : {a, b, c, d, deep, shallow}) EXPECT_EQ(Layer_Get(&room_, l->id), l);
}

TEST_F(RoomLayersTest, DynamicLayersMergeOnlyWithTheFlagAndOnlyWithDynamicLayers) {
  struct Case {
    const char* name;
    bool movingDynamic, targetDynamic, merge;
    bool merges;
  };
  const Case cases[] = {
      {"both dynamic, merge", true, true, true, true},
      {"no merge flag", true, true, false, false},
      {"moving layer static", false, true, true, false},
      {"target layer static", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Layers left from the previous case would change the order and could be merged with, so every
    // case starts with an empty room.
    room_.Clear();
    CLayer* target = c.targetDynamic ? Layer_CreateDynamic(&room_, 50) : Layer_Create(&room_, 50, "target");
    CLayer* moving = c.movingDynamic ? Layer_CreateDynamic(&room_, 10) : Layer_Create(&room_, 10, "moving");
    const int32_t t1 = Layer_AddElement(&room_, target, Sprite(1), false);
    const int32_t m1 = Layer_AddElement(&room_, moving, Sprite(2), false);
    const int32_t m2 = Layer_AddElement(&room_, moving, Sprite(3), false);
    // The id is saved now because a merge removes the moving layer, and its record must not be
    // read after that.
    const int32_t movingId = moving->id;
    Layer_SetDepth(&room_, moving, 50, c.merge);
    if (c.merges) {
      EXPECT_EQ(Layer_Get(&room_, movingId), nullptr);
      EXPECT_EQ(LayerOrder(room_), (Order{{target->id, 50}}));
      // The other layer's elements, then the moved layer's.
      EXPECT_EQ(ElementIds(target), (std::vector<int32_t>{t1, m2, m1}));
      CLayer* holder = nullptr;
      ASSERT_NE(Layer_GetElement(&room_, m1, &holder), nullptr);
      // The lookup by id must name the new layer as the holder, so a merge does more than join the
      // two lists.
      EXPECT_EQ(holder, target);
    } else {
      EXPECT_EQ(Layer_Get(&room_, movingId), moving);
      // Without a merge both layers stay. The moving one came from depth 10, the shallower side,
      // so it stops after the target.
      EXPECT_EQ(LayerOrder(room_), (Order{{target->id, 50}, {movingId, 50}}));
    }
  }
}

// A new id is one more than the larger of the last id and the floor: 3 and 57 give 58. Named,
// unnamed and dynamic layers share the counter, and a floor raised to 80 makes the next id 81.
TEST_F(RoomLayersTest, RunTimeIdsPassEveryStoredOrRestoredId) {
  settings_.LastLayerId(3).LayerIdFloor(57);
  EXPECT_EQ(Layer_Create(&room_, 0, nullptr)->id, 58);
  EXPECT_EQ(Layer_CreateDynamic(&room_, 0)->id, 59);
  settings_.LayerIdFloor(80);
  EXPECT_EQ(Layer_Create(&room_, 0, nullptr)->id, 81);
  EXPECT_EQ(g_LastLayerId, 81);
}

TEST_F(RoomLayersTest, LookupsByNameDepthAndIdWithTheOneEntryCache) {
  CLayer* named = Layer_Create(&room_, 10, "background");
  CLayer* dynamic = Layer_CreateDynamic(&room_, 10);
  Layer_Create(&room_, 20, nullptr);  // a layer without a name never matches
  // Names are compared without regard to case, but as a whole: one letter more in the next line
  // finds nothing.
  EXPECT_EQ(Layer_Find(&room_, "Background"), named);
  EXPECT_EQ(Layer_Find(&room_, "backgrounds"), nullptr);
  // Searching for a null name finds nothing, even though the room has a layer without a name.
  EXPECT_EQ(Layer_Find(&room_, nullptr), nullptr);
  // Two layers share depth 10, and the last argument picks between the static and the dynamic one.
  // The depth must match exactly, so 15 does not fall to a neighbour.
  EXPECT_EQ(Layer_FindAtDepth(&room_, 10, false), named);
  EXPECT_EQ(Layer_FindAtDepth(&room_, 10, true), dynamic);
  EXPECT_EQ(Layer_FindAtDepth(&room_, 15, false), nullptr);
  EXPECT_EQ(Layer_Get(nullptr, named->id), nullptr);

  LayerSpriteElement* s = Sprite(4);
  s->name = "Tree";
  const int32_t id = Layer_AddElement(&room_, named, s, true);
  // The last argument of the add was true, which marks the element as initialised.
  EXPECT_EQ(s->initialised, 1);
  EXPECT_EQ(Layer_FindElementByName(named, "TREE"), s);
  CLayer* where = nullptr;
  EXPECT_EQ(Layer_FindElementByNameInRoom(&room_, "tree", &where), s);
  EXPECT_EQ(where, named);
  EXPECT_EQ(Layer_FindElementInLayer(named, id), s);

  // This first lookup fills the one-entry cache that the next step relies on.
  EXPECT_EQ(Layer_GetElement(&room_, id), s);
  // The second lookup is answered from the cache, not the map.
  room_.layers.elementIds.Delete(id);
  EXPECT_EQ(Layer_GetElement(&room_, id), s);
  // The entry is put back so that the map and the layer agree again before the element is
  // destroyed in the normal way.
  room_.layers.elementIds.Insert(id, s);
  Layer_DestroyElement(&room_, id, false, false);
  // Destroying an element has to empty the cache too. Otherwise the next lookup would return a
  // record that has already been given up.
  EXPECT_EQ(room_.layers.lastFound, nullptr);
  EXPECT_EQ(Layer_GetElement(&room_, id), nullptr);
  // Element ids are never handed out again.
  EXPECT_GT(Layer_AddElement(&room_, named, Sprite(5), false), id);
}

TEST_F(RoomLayersTest, ElementsAtADepthGoToADynamicLayerOnlyWhenAsked) {
  LayerSpriteElement* kept = Sprite(1);
  // With the last argument false and no layer at depth 70, the add fails with -1 and makes no
  // layer. The element stays with the caller, which is why it can be passed again below.
  EXPECT_EQ(Layer_AddElementAtDepth(&room_, 70, kept, false, false), -1);
  EXPECT_EQ(room_.layers.list.count, 0);
  const int32_t id = Layer_AddElementAtDepth(&room_, 70, kept, false, true);
  ASSERT_NE(id, -1);
  // The true asks for a dynamic layer, so this also proves which kind was made.
  CLayer* made = Layer_FindAtDepth(&room_, 70, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ElementIds(made), (std::vector<int32_t>{id}));
  // Destroyed with the drop flag, the emptied dynamic layer goes too.
  const int32_t layerId = made->id;
  // The third argument is the drop flag. The layer's id was read beforehand, because the layer
  // itself is gone after this call.
  Layer_DestroyElement(&room_, id, true, false);
  EXPECT_EQ(Layer_Get(&room_, layerId), nullptr);
  EXPECT_EQ(room_.layers.list.count, 0);
}

// Copies from other_ into room_. The source holds s2, s1; the copy walks it from the front and
// puts each new element at the front again, so it ends as s1, s2 with the ids unchanged.
TEST_F(RoomLayersTest, CopiesKeepIdsReverseElementOrderAndOwnTheirCells) {
  CLayer* source = Layer_CreateDynamic(&other_, 5);
  source->beginScript = 3;
  CLayer* named = Layer_Create(&other_, 9, "Walls");
  const int32_t s1 = Layer_AddElement(&other_, source, Sprite(1), true);
  const int32_t s2 = Layer_AddElement(&other_, source, Sprite(2), true);
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  uint32_t cells[6] = {1, 2, 3, 4, 5, 6};
  map->width = 3;
  map->height = 2;
  map->cells = cells;  // as a stored tilemap: not owned
  Layer_AddElement(&other_, named, map, false);

  Layer_CopyRoomLayers(&room_, &other_);
  EXPECT_EQ(LayerOrder(room_), LayerOrder(other_));
  CLayer* copy = Layer_Get(&room_, source->id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->dynamic, 0);  // a copied dynamic layer is static
  EXPECT_EQ(copy->beginScript, 3);
  EXPECT_EQ(ElementIds(source), (std::vector<int32_t>{s2, s1}));
  EXPECT_EQ(ElementIds(copy), (std::vector<int32_t>{s1, s2}));
  // The source's elements were added as initialised, but their copies start uninitialised.
  EXPECT_EQ(copy->elements.first->initialised, 0);
  CLayer* walls = Layer_Find(&room_, "walls");
  ASSERT_NE(walls, nullptr);
  EXPECT_NE(walls->name, named->name);  // an owned name is copied
  auto* copied = static_cast<LayerTilemapElement*>(walls->elements.first);
  // The copy needs cells of its own, because the source can be destroyed first, as happens below.
  // ownsCells is 1 on the copy, although it was not set on the source.
  ASSERT_NE(copied->cells, cells);
  EXPECT_EQ(copied->ownsCells, 1);
  EXPECT_EQ(std::vector<uint32_t>(copied->cells, copied->cells + 6), std::vector<uint32_t>(cells, cells + 6));
  // Removing the source's tilemap leaves the cells it did not own alone.
  Layer_Destroy(&other_, named->id);
  EXPECT_EQ(cells[5], 6u);
}

// ---- saved layer blocks ----

struct SavedLayer {
  // Tests write a block into this buffer, call Rewind and then hand it to Layer_RestoreFromBuffer.
  IBuffer buffer{1024, BUFFER_GROW, 1};
  void S32(int32_t v) { savedata::PutS32(&buffer, v); }
  void F32(float v) { savedata::PutF32(&buffer, v); }
  // The bytes written become the whole block, read from its start.
  void Rewind() {
    const int32_t written = buffer.position;
    // Cuts the buffer down to the bytes written. Left at 1024 bytes, a block that was cut short
    // would be followed by spare room and might not be seen as ending early.
    buffer.Resize(written);
    buffer.usedSize = written;
    buffer.position = 0;
  }
  // id, depth, four floats, visible, dynamic and three scripts.
  void Header(int32_t id, int32_t depth) {
    // A header is 11 values of 4 bytes, 44 bytes in all. The counts of the layer's element groups
    // come straight after it.
    S32(id);
    S32(depth);
    for (int i = 0; i < 4; ++i) F32(0.0f);
    S32(1);
    S32(0);
    for (int i = 0; i < 3; ++i) S32(-1);
  }
  // A layer without backgrounds holding one tilemap of that size, followed
  // by 8 words.
  void OneTilemap(int32_t width, int32_t height) {
    Header(5, 0);
    // The counts come in the order backgrounds, tilemaps, sprites and one more group, each
    // followed by its records. Here there are no backgrounds and one tilemap.
    S32(0);
    S32(1);
    S32(0);
    F32(0);
    F32(0);
    S32(width);
    S32(height);
    F32(0);
    // There are always 8 words, whatever size is claimed. A size of 65536 x 65536 is 2^32 cells,
    // which wraps to 0 in 32 bits, so a check on a 32-bit product would let it pass.
    for (int i = 0; i < 8; ++i) S32(0);
  }
};

TEST_F(RoomLayersTest, ASavedLayerComesBackWithNewElementIdsAndRaisesTheIdFloor) {
  CLayer* layer = Layer_Create(&other_, 40, "Saved");
  // Values other than the defaults, so a field that is not saved or not read back shows up below.
  layer->x = 1.5f;
  layer->vspeed = -2.0f;
  layer->visible = 0;
  layer->shader = 4;
  LayerTileElement* tile = g_TileElementPool.Take();
  tile->visible = 1;
  tile->spriteIndex = 6;
  tile->extra = 2.5f;
  // The top bit is set, so the value is negative as an int32_t and must come back with the same
  // bits.
  tile->blend = (int32_t)0xFF00FF00u;
  const int32_t tileId = Layer_AddElement(&other_, layer, tile, false);
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  map->width = 2;
  map->height = 2;
  // Four cells of 4 bytes. They come from MM_Alloc because ownsCells hands them to the element,
  // which then has to free them.
  map->cells = static_cast<uint32_t*>(MM_Alloc(16));
  map->ownsCells = 1;
  for (uint32_t i = 0; i < 4; ++i) map->cells[i] = 0x10000000u | i;
  Layer_AddElement(&other_, layer, map, false);
  const int32_t savedId = layer->id;

  SavedLayer saved;
  Layer_Serialise(layer, &saved.buffer);
  saved.Rewind();
  // The counters as a fresh run has them.
  settings_.LastLayerId(0).LayerIdFloor(0);
  std::string fault;
  ASSERT_TRUE(Layer_RestoreFromBuffer(&room_, &saved.buffer, &fault)) << fault;
  // The restore must read exactly what was written. Layers are stored one after another, so a byte
  // too many or too few would spoil the next one.
  EXPECT_EQ(saved.buffer.position, saved.buffer.usedSize);
  CLayer* back = Layer_Get(&room_, savedId);
  ASSERT_NE(back, nullptr);
  // The layer was called "Saved", but it comes back without a name, so after a load it can be
  // found by id or depth and not by name.
  EXPECT_EQ(back->name, nullptr);
  EXPECT_EQ(back->depth, 40);
  EXPECT_EQ(back->x, 1.5f);
  EXPECT_EQ(back->vspeed, -2.0f);
  EXPECT_EQ(back->visible, 0);
  EXPECT_EQ(back->shader, 4);
  ASSERT_EQ(back->elements.count, 2);
  for (LayerElement* e = back->elements.first; e != nullptr; e = e->next) {
    // Unlike the layer, its elements do not keep their ids. One held from before the save does not
    // find the element in the loaded room.
    EXPECT_NE(e->id, tileId);
    if (e->type == LayerElementType_Tile) {
      auto* t = static_cast<LayerTileElement*>(e);
      EXPECT_EQ(t->spriteIndex, 6);
      EXPECT_EQ(t->extra, 2.5f);
      EXPECT_EQ(t->blend, (int32_t)0xFF00FF00u);
    } else {
      auto* t = static_cast<LayerTilemapElement*>(e);
      ASSERT_EQ(t->type, LayerElementType_Tilemap);
      EXPECT_EQ(std::vector<uint32_t>(t->cells, t->cells + 4),
                (std::vector<uint32_t>{0x10000000u, 0x10000001u, 0x10000002u, 0x10000003u}));
    }
  }
  // A layer made after the load does not take the restored id.
  EXPECT_GT(Layer_Create(&room_, 0, nullptr)->id, savedId);
}

// Each case writes a block with one fault, and the restore must return false with a reason naming
// the value at fault. A count has to be weighed against the bytes left before memory is taken for
// it.
TEST_F(RoomLayersTest, DamagedLayerBlocksAreRefusedBeforeAnythingIsMadeForTheirCounts) {
  struct Case {
    const char* name;
    void (*write)(SavedLayer&);
    const char* fault;  // a part of the reason
  };
  const Case cases[] = {
      {"background count beyond the file",
       [](SavedLayer& s) {
         // The block ends right after this count, so a million backgrounds cannot follow.
         s.Header(5, 0);
         s.S32(1000000);
       },
       "layer background count 1000000"},
      {"negative tilemap count",
       [](SavedLayer& s) {
         s.Header(5, 0);
         s.S32(0);
         s.S32(-1);
       },
       "layer tilemap count -1"},
      {"tilemap of 65536 x 65536 cells", [](SavedLayer& s) { s.OneTilemap(65536, 65536); },
       "tilemap size 65536 x 65536"},
      {"negative tilemap width", [](SavedLayer& s) { s.OneTilemap(-4, 2); }, "tilemap size -4 x 2"},
      {"sprite group cut short",
       [](SavedLayer& s) {
         s.Header(5, 0);
         s.S32(0);
         s.S32(0);
         s.S32(1);
         // Nine words are less than one sprite record needs, so even a count of 1 has to be
         // refused.
         for (int i = 0; i < 9; ++i) s.S32(0);
       },
       "layer sprite count 1"},
      {"header cut short", [](SavedLayer& s) { s.S32(5); }, "ends inside a layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    room_.Clear();
    SavedLayer saved;
    c.write(saved);
    saved.Rewind();
    std::string fault;
    EXPECT_FALSE(Layer_RestoreFromBuffer(&room_, &saved.buffer, &fault));
    // The reason is checked as well, so a block refused for some other fault does not pass.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
  // The same id twice in one room.
  room_.Clear();
  SavedLayer twice;
  // Two whole layers with the same id, each a header and four empty groups, written one after the
  // other into a single buffer.
  for (int i = 0; i < 2; ++i) {
    twice.Header(9, 0);
    for (int g = 0; g < 4; ++g) twice.S32(0);
  }
  twice.Rewind();
  std::string fault;
  // The first restore stops where the second layer begins, so calling it again on the same buffer
  // reads that one. It is well formed and fails only because id 9 is already in the room.
  EXPECT_TRUE(Layer_RestoreFromBuffer(&room_, &twice.buffer, &fault)) << fault;
  EXPECT_FALSE(Layer_RestoreFromBuffer(&room_, &twice.buffer, &fault));
  EXPECT_NE(fault.find("layer id 9 is stored twice"), std::string::npos) << fault;
}

}  // namespace
