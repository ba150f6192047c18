// Rooms in saved games of a newer package: game_save writes the room's
// legacy tiles, its layers with their background, tilemap, sprite and tile
// elements, its view slots and the cameras, as the Python reader of the file
// reads them field by field; a load brings them all back; damaged saves are
// refused before anything of the game or its id counters changes. The
// quirks saved files rely on are pinned: view positions saved truncated, a
// room without a caption restored with the text for none, and a physics room
// saved without its world.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "game/game_save.h"
#include "save_file_fields.h"
#include "view_room_world.h"
#include "world/camera.h"
#include "world/room_layers.h"

namespace {

using savefile::Fields;

// Each test starts with a room filled with known values and passes it through Save, which gives
// the saved game as a byte string. Read turns such a string into named fields, each an offset and
// a text, while LoadSave feeds one back to the game. Because the bytes are a plain string, a test
// can load them after changing the room, or patch a copy at an offset taken from Read.
class GameSaveRoomsTest : public steptest::ViewRoomWorld {
 protected:
  // The base set-up has to run first, since Fill writes into the current room.
  void SetUp() override {
    ViewRoomWorld::SetUp();
    Fill(g_CurrentRoom);
  }

  // Three legacy tiles, a view off the whole pixel, and two layers: one with
  // an element of each saved kind, one empty.
  void Fill(CRoom* room) {
    // The fractions tell truncation from other roundings: 10.75 is saved as 10, where rounding to
    // nearest would give 11, and -3.5 is saved as -3, where rounding down would give -4.
    room->views[0].xview = 10.75f;
    room->views[0].yview = -3.5f;
    // With the counter at 50, the three tiles added below get the ids 51, 52 and 53, which the
    // tests name directly.
    settings_.LastTileId(50);
    for (int i = 0; i < 3; ++i) {
      RoomTile t;
      t.x = 8.0f * (float)i;
      t.y = 4.5f;
      t.background = i;
      t.left = 1;
      t.top = 2;
      t.width = 16;
      t.height = 8;
      // The depths are 100, 99 and 98, so each tile has its own and a deletion by depth takes just
      // one of them.
      t.depth = 100.0f - (float)i;
      t.xscale = -1.0f;
      t.yscale = 2.0f;
      t.blend = 0x123456;
      t.alpha = 0.5f;
      // Only the middle tile is hidden, so a visible flag stored with the wrong tile shows up.
      t.visible = i != 1;
      room->AddRuntimeTile(t);
    }
    layer_ = Layer_Create(room, 200, "Things");
    auto* background = g_BackgroundElementPool.Take();
    // The allocation only clears the memory and runs no constructor; the assignment after it puts
    // in the defaults of the type before single fields are set.
    background->data = static_cast<LayerBackgroundData*>(MM_AllocClear(sizeof(LayerBackgroundData)));
    *background->data = LayerBackgroundData{};
    background->data->visible = 1;
    background->data->spriteIndex = 3;
    background->data->xscale = 2.0f;
    background->data->yscale = 1.0f;
    background->data->blend = 0xABCDEF;
    background->data->alpha = 0.75f;
    background->data->imageSpeed = 0.5f;
    Layer_AddElement(room, layer_, background, false);
    auto* tilemap = g_TilemapElementPool.Take();
    tilemap->tileSet = 2;
    tilemap->x = 16.0f;
    tilemap->y = 32.0f;
    tilemap->width = 4;
    tilemap->height = 3;
    tilemap->frame = 1.0f;
    // Room for 4 by 3 cells of four bytes each; the size must agree with the width and height set
    // above.
    tilemap->cells = static_cast<uint32_t*>(MM_Alloc(12 * 4));
    tilemap->ownsCells = 1;
    // Each cell holds its own index, so a shifted or reordered cell is noticed. Cell 5 has the top
    // bit set instead, and must come back as the unsigned 2147483655, not as a negative number.
    for (uint32_t i = 0; i < 12; ++i) tilemap->cells[i] = i == 5 ? 0x80000007u : i;
    tilemap->mask = 0x0007FFFF;
    Layer_AddElement(room, layer_, tilemap, false);
    auto* sprite = g_SpriteElementPool.Take();
    sprite->spriteIndex = 4;
    sprite->angle = 90.0f;
    sprite->x = 7.0f;
    sprite->y = 9.0f;
    Layer_AddElement(room, layer_, sprite, false);
    auto* tile = g_TileElementPool.Take();
    tile->visible = 1;
    tile->spriteIndex = 5;
    tile->width = 16;
    tile->height = 16;
    tile->sourceLeft = 32;
    tile->sourceTop = 48;
    Layer_AddElement(room, layer_, tile, false);
    // A layer without elements checks that zero counts are written and that the layer is still
    // found by its id.
    empty_ = Layer_Create(room, 300, "Empty");
  }

  // The buffer's position after the save is the number of bytes written, which can be less than
  // the buffer's size. The length is passed on explicitly because the data holds zero bytes, and
  // the copy is made before the buffer is freed.
  std::string Save() {
    const int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
    EXPECT_TRUE(Game_SaveToBuffer(id));
    IBuffer* buffer = Buffer_Get(id);
    std::string bytes(reinterpret_cast<const char*>(buffer->GetData()), (size_t)buffer->position);
    Buffer_Free(id);
    return bytes;
  }

  // The bytes go into a block from the memory manager that is handed to the buffer and not freed
  // here. The result is kept in a variable so that the buffer is freed after a refused load too.
  bool LoadSave(const std::string& bytes) {
    auto* copy = static_cast<uint8_t*>(MM_Alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    const int32_t id = Buffer_CreateFromMemory(copy, (int32_t)bytes.size(), true);
    const bool loaded = Game_LoadFromBuffer(Buffer_Get(id));
    Buffer_Free(id);
    return loaded;
  }

  Fields Read(const std::string& bytes) {
    // One file per process: CTest runs this fixture's tests side by side.
    const std::string file = testing::TempDir() + "/rooms_save_" + std::to_string(::getpid()) + ".dat";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Fields fields = savefile::Read(file);
    std::remove(file.c_str());
    return fields;
  }

  // The reader's prefix of the saved layer with that id ("room.0.layer.N.").
  static std::string LayerPrefix(const Fields& f, int32_t id) {
    // Layers are numbered from 0 without gaps, so the first number without an id field ends the
    // search. An id that is not found gives a prefix that matches no field, and the lookups made
    // with it then fail.
    for (int n = 0; f.count("room.0.layer." + std::to_string(n) + ".id"); ++n) {
      const std::string p = "room.0.layer." + std::to_string(n) + ".";
      if (f.at(p + "id").second == std::to_string(id)) return p;
    }
    return "missing";
  }

  // The ids are in table order, so comparing two lists also notices cameras that changed places.
  std::vector<int32_t> CameraIds() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < g_CameraManager.count; ++i) ids.push_back(g_CameraManager.cameras[i]->id);
    return ids;
  }

  CLayer* layer_ = nullptr;
  CLayer* empty_ = nullptr;
};

TEST_F(GameSaveRoomsTest, TheSaveHoldsTilesLayersViewsAndCameras) {
  const int32_t viewCamera = g_CurrentRoom->views[0].cameraId;
  const std::string bytes = Save();
  Fields f = Read(bytes);
  ASSERT_EQ(f.count("error"), 0u) << f["error"].second;
  // The offset where the reader stopped must equal the file size, otherwise the writer and the
  // reader disagree about the layout.
  EXPECT_EQ(f["end"].first, f["size"].first) << "the file holds bytes after the save";

  // The layer is looked up by id, so the test does not depend on where the room's list puts it.
  const std::string layer = LayerPrefix(f, layer_->id);
  const std::string map = layer + "tilemap.0.";
  const std::pair<std::string, std::string> expected[] = {
      {"cameras", std::to_string(g_CameraManager.count)},
      {"room.0.caption", "'\\x04'"},  // no caption: the text for none
      {"room.0.code", "'\\x04'"},
      {"room.0.views_enabled", "1"},
      {"room.0.view.0.visible", "1"},
      {"room.0.view.0.x", "10"},  // 10.75, truncated
      {"room.0.view.0.y", "-3"},
      {"room.0.view.0.width", "320"},
      {"room.0.view.0.camera", std::to_string(viewCamera)},
      {"last_tile_id", "53"},
      {"room.0.tiles", "3"},
      {"room.0.tile.0.id", "51"},
      {"room.0.tile.2.id", "53"},
      {"room.0.tile.1.visible", "0"},
      {"room.0.tile.2.x", "16.0"},
      {"room.0.tile.2.depth", "98.0"},
      {"room.0.tile.0.xscale", "-1.0"},
      {"room.0.tile.0.blend", std::to_string(0x123456)},
      {"room.0.tile.0.alpha", "0.5"},
      {layer + "depth", "200"},
      {layer + "backgrounds", "1"},
      {layer + "background.0.sprite", "3"},
      {layer + "background.0.blend", std::to_string(0xABCDEF)},
      {layer + "tilemaps", "1"},
      {map + "tile_set", "2"},
      {map + "width", "4"},
      {map + "height", "3"},
      {map + "cells", "0,1,2,3,4,2147483655,6,7,8,9,10,11"},
      {map + "mask", std::to_string(0x0007FFFF)},
      {layer + "sprites", "1"},
      {layer + "sprite.0.angle", "90.0"},
      {layer + "tile_elements", "1"},
      {layer + "tile.0.left", "32"},
      {layer + "tile.0.top", "48"},
      {LayerPrefix(f, empty_->id) + "tilemaps", "0"},
      {"room.0.active", "1"},
  };
  // The index operator makes an empty entry for a name the reader did not give, so a missing field
  // fails here as a mismatch with its name.
  for (const auto& [name, value] : expected) EXPECT_EQ(f[name].second, value) << name;
  // The 12 cells lie between the frame and the mask.
  EXPECT_EQ(f[map + "cells"].first, f[map + "frame"].first + 4);
  // Offsets are compared here, not values: 12 cells of four bytes put the mask 48 bytes after the
  // first cell.
  EXPECT_EQ(f[map + "mask"].first, f[map + "cells"].first + 12 * 4);
  // Every camera is saved; the view's holds its rectangle.
  bool found = false;
  for (int i = 0; i < g_CameraManager.count; ++i) {
    const std::string c = "camera." + std::to_string(i) + ".";
    if (f[c + "id"].second != std::to_string(viewCamera)) continue;
    found = true;
    EXPECT_EQ(f[c + "width"].second, "320.0");
    EXPECT_EQ(f[c + "is_2d"].second, "1");
  }
  // Without this check the loop would pass even if no saved camera had the view's id.
  EXPECT_TRUE(found);
}

TEST_F(GameSaveRoomsTest, ALoadRestoresTilesLayersAndViewsAsSaved) {
  // The id is copied now because the layer is destroyed below, after which its pointer must not be
  // used.
  const int32_t layerId = layer_->id;
  const std::string bytes = Save();
  // After the save: tiles go, the layer goes, the view moves, a caption comes.
  g_CurrentRoom->DeleteTilesAtDepth(100.0f);
  Layer_Destroy(g_CurrentRoom, layer_->id);
  g_CurrentRoom->views[0].xview = 200.0f;
  g_CurrentRoom->caption = MM_CopyText("later");
  // The counter moves past the saved 53, so the check after the load shows that it was set back
  // and not merely left alone.
  settings_.LastTileId(70);

  ASSERT_TRUE(LoadSave(bytes)) << capture_.Reports();
  // The room is taken from the global again, so the checks do not rely on the load keeping the
  // same room object.
  CRoom* room = g_CurrentRoom;
  ASSERT_NE(room, nullptr);
  ASSERT_NE(room->caption, nullptr);
  EXPECT_STREQ(room->caption, "\x04");
  EXPECT_EQ(room->views[0].xview, 10.0f);
  EXPECT_EQ(room->views[0].yview, -3.0f);
  EXPECT_EQ(g_LastTileId, 53);
  ASSERT_EQ(room->tileCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(room->tiles[i].id, 51 + i);
    EXPECT_EQ(room->tiles[i].background, i);
    EXPECT_EQ(room->tiles[i].visible, i != 1);
  }
  // The result is a position in the tile array, not an id: 52 is the second of 51, 52 and 53,
  // hence 1.
  EXPECT_EQ(room->FindTile(52), 1);
  EXPECT_EQ(room->tiles[0].yscale, 2.0f);

  CLayer* layer = Layer_Get(room, layerId);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->depth, 200);
  // Counts elements by type. The checks in the loop run only for elements that are there, so the
  // counts compared after it are what catches a lost or doubled one.
  int kinds[8] = {};
  for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    ++kinds[e->type];
    if (e->type == LayerElementType_Tilemap) {
      auto* map = static_cast<LayerTilemapElement*>(e);
      // This stops the test before cells are read from a map of another size; with 12 cells, index
      // 11 is the last.
      ASSERT_EQ(map->width * map->height, 12);
      EXPECT_EQ(map->cells[5], 0x80000007u);
      EXPECT_EQ(map->cells[11], 11u);
      EXPECT_EQ(map->mask, 0x0007FFFFu);
      EXPECT_EQ(map->x, 16.0f);
    } else if (e->type == LayerElementType_Background) {
      auto* b = static_cast<LayerBackgroundElement*>(e);
      ASSERT_NE(b->data, nullptr);
      EXPECT_EQ(b->data->blend, 0xABCDEF);
      EXPECT_EQ(b->data->alpha, 0.75f);
    } else if (e->type == LayerElementType_Sprite) {
      EXPECT_EQ(static_cast<LayerSpriteElement*>(e)->angle, 90.0f);
    } else if (e->type == LayerElementType_Tile) {
      EXPECT_EQ(static_cast<LayerTileElement*>(e)->sourceTop, 48);
    }
  }
  EXPECT_EQ(kinds[LayerElementType_Background], 1);
  EXPECT_EQ(kinds[LayerElementType_Tilemap], 1);
  EXPECT_EQ(kinds[LayerElementType_Sprite], 1);
  EXPECT_EQ(kinds[LayerElementType_Tile], 1);

  // Saved again, the room writes what it read: the caption stays the text
  // for none, the view stays on the whole pixel.
  const Fields again = Read(Save());
  EXPECT_EQ(again.at("room.0.caption").second, "'\\x04'");
  EXPECT_EQ(again.at("room.0.view.0.x").second, "10");
  EXPECT_EQ(again.at("room.0.tiles").second, "3");
}

TEST_F(GameSaveRoomsTest, APhysicsRoomIsSavedWithoutItsWorldAndLoads) {
  g_CurrentRoom->physicsWorldEnabled = 1;
  const std::string bytes = Save();
  // The report does not mean that the save failed: Save also expects success, and the bytes it
  // returned are read and loaded below.
  EXPECT_NE(capture_.Reports().find("ERROR: game_save unavailable for rooms using physics"), std::string::npos)
      << capture_.Reports();
  const Fields f = Read(bytes);
  EXPECT_EQ(f.count("error"), 0u);
  EXPECT_EQ(f.at("end").first, f.at("size").first);
  EXPECT_EQ(f.at("room.0.active").second, "1");
  ASSERT_TRUE(LoadSave(bytes)) << capture_.Reports();
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 1);
  // The physics flag was set before the save, yet the load must not leave the room with a world.
  EXPECT_EQ(g_CurrentRoom->physicsWorld, nullptr);
}

TEST_F(GameSaveRoomsTest, ADamagedRoomOrCameraSectionIsRefusedBeforeAnythingChanges) {
  // A second camera: the table has the default camera and the view's.
  ASSERT_GE(g_CameraManager.count, 2);
  // All offsets below come from this one intact save. They stay valid because each case damages a
  // fresh copy of it.
  const std::string good = Save();
  const Fields f = Read(good);
  ASSERT_EQ(f.count("error"), 0u);
  const std::string layer = LayerPrefix(f, layer_->id);
  const std::string map = layer + "tilemap.0.";
  // A name the reader did not give fails the test here and yields offset 0, so the case goes on
  // without an exception.
  auto at = [&](const std::string& name) {
    EXPECT_TRUE(f.count(name)) << name;
    return f.count(name) ? (size_t)f.at(name).first : 0;
  };
  // Overwrites four bytes in place and keeps the length, so later offsets do not move. The offset
  // must have four bytes after it.
  auto put = [](std::string& bytes, size_t offset, int32_t v) { std::memcpy(&bytes[offset], &v, 4); };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Cases either patch a number or cut the end off. Cutting at the cells' offset plus 8, for
  // example, leaves two of the 12 cells, while a width of 65536 with 3 rows would need 786432
  // bytes of cells.
  const Case cases[] = {
      {"a huge tile count", [&](std::string& b) { put(b, at("room.0.tiles"), 1000000); }},
      {"a negative tile count", [&](std::string& b) { put(b, at("room.0.tiles"), -1); }},
      {"cut inside a tile", [&](std::string& b) { b.resize(at("room.0.tile.2.depth")); }},
      {"a huge layer count", [&](std::string& b) { put(b, at("room.0.layers"), 1000000); }},
      {"a layer id stored twice",
       [&](std::string& b) { put(b, at(LayerPrefix(f, empty_->id) + "id"), layer_->id); }},
      {"a layer id that leaves no id after it", [&](std::string& b) { put(b, at(layer + "id"), INT_MAX); }},
      {"a huge background element count", [&](std::string& b) { put(b, at(layer + "backgrounds"), 1000000); }},
      {"a tilemap wider than the file", [&](std::string& b) { put(b, at(map + "width"), 65536); }},
      {"a negative tilemap height", [&](std::string& b) { put(b, at(map + "height"), -3); }},
      {"cut inside the tilemap cells", [&](std::string& b) { b.resize(at(map + "cells") + 8); }},
      {"a huge sprite element count", [&](std::string& b) { put(b, at(layer + "sprites"), 0x7FFFFFFF); }},
      {"a huge camera count", [&](std::string& b) { put(b, at("cameras"), 1000000); }},
      {"a camera id stored twice", [&](std::string& b) { put(b, at("camera.1.id"), std::stoi(f.at("camera.0.id").second)); }},
      {"a camera id that leaves no id after it", [&](std::string& b) { put(b, at("camera.1.id"), INT_MAX); }},
      {"a last tile id that leaves no id after it", [&](std::string& b) { put(b, at("last_tile_id"), INT_MAX); }},
      // Sound rooms, layers and cameras followed by a fault: the ids the
      // read met must not stay behind in the counters.
      {"a large layer id, then a damaged virtual-key header",
       [&](std::string& b) {
         put(b, at(layer + "id"), 5000000);
         // A whole save has 851 here, so this fault is met only after the large layer id has been
         // read.
         put(b, at("virtual_keys"), 850);
       }},
  };
  // These values are taken once, before the first case, so a change that any refused load leaves
  // behind fails the checks.
  const int32_t layerFloor = g_LayerIdFloor;
  const int32_t nextCamera = g_CameraManager.nextId;
  const std::vector<int32_t> cameras = CameraIds();
  CRoom* room = g_CurrentRoom;
  const int32_t layers = room->layers.list.count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    c.damage(bad);
    // Emptied before each load so that a refusal reported for an earlier case does not satisfy the
    // check below.
    capture_.Fatal().clear();
    EXPECT_FALSE(LoadSave(bad));
    EXPECT_NE(capture_.Reports().find("Game load refused"), std::string::npos);
    // Compares the pointer, not the contents: a refused load must keep the very same room object,
    // which the next checks also read through.
    EXPECT_EQ(g_CurrentRoom, room);
    EXPECT_EQ(room->tileCount, 3);
    EXPECT_EQ(room->layers.list.count, layers);
    // The fraction is the evidence: a load that had applied the view would have left 10 here.
    EXPECT_EQ(room->views[0].xview, 10.75f);
    EXPECT_EQ(g_LastTileId, 53);
    EXPECT_EQ(CameraIds(), cameras);
    // The last case reads a layer with id 5000000, which must not have raised this floor.
    EXPECT_EQ(g_LayerIdFloor, layerFloor);
    EXPECT_EQ(g_CameraManager.nextId, nextCamera);
  }
  // The good file still loads.
  EXPECT_TRUE(LoadSave(good)) << capture_.Reports();
}

}  // namespace
