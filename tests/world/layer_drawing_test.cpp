// Layer elements drawn on the off-screen device against frames that numpy
// composes from the same tile-set image, cell words and view area: tilemap
// cells mirrored, flipped and turned by their bits (read as Python integers),
// the animation frame chosen from the tile table, the cell range culled to
// the view area, the global mask, single tiles, and tile sets whose image is
// a trimmed page item. Then cells and backgrounds that name no tile, and the
// other element drawers.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/memory_manager.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_table.h"
#include "graphics/view_area.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "run_settings_builder.h"
#include "sprite_fixture.h"
#include "string_console.h"
#include "world/layer_drawing.h"
#include "world/room_layers.h"
#include "world/room_services.h"
#include "world/tile_builtins.h"

namespace {

constexpr uint32_t kClear = 0xFF302010u;  // 0xAABBGGRR: RGB 10 20 30

// The composer: the tile-set image (rows of RRGGBB words), the tile size,
// border and columns, the tile table, then one line per drawn cell (cell word,
// frame, x, y). Prints the frame as RRGGBB words.
const char kComposer[] = R"(
import sys
import numpy as np
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split())
iw, ih = map(int, lines[1].split())
image = np.array([[int(w, 16) for w in lines[2 + r].split()] for r in range(ih)], dtype=np.int64)
at = 2 + ih
tw, th, bx, by, columns, frames = map(int, lines[at].split())
table = [int(w) for w in lines[at + 1].split()]
canvas = np.full((H, W), 0x102030, dtype=np.int64)
for line in lines[at + 2:]:
    f = line.split()
    cell, frame, x, y = int(f[0], 0), int(f[1]), int(f[2]), int(f[3])
    index = cell & 0x7FFFF
    if index == 0 or index >= len(table) // frames:
        continue
    tile = table[index * frames + frame % frames]
    if tile == 0:
        continue
    c, r = tile % columns, tile // columns
    left, top = bx + c * (tw + 2 * bx), by + r * (th + 2 * by)
    t = image[top:top + th, left:left + tw]
    if cell & (1 << 28): t = t[:, ::-1]
    if cell & (1 << 29): t = t[::-1, :]
    if cell & (1 << 30): t = np.rot90(t, -1)
    for j in range(t.shape[0]):
        for i in range(t.shape[1]):
            if 0 <= y + j < H and 0 <= x + i < W:
                canvas[y + j, x + i] = t[j, i]
for row in canvas:
    print(' '.join('%06X' % v for v in row))
)";

class LayerDrawingTest : public testsupport::OffscreenDeviceTest {
 protected:
  LayerDrawingTest() : OffscreenDeviceTest(48, 40) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelDrawing(width_, height_);
    // Drawing an element moves the drawing depth: each test starts at 0, and
    // the depth goes back when it ends.
    settings_.MatrixDirty(true).DrawDepth(0.0f);
    Graphics_Clear(kClear, 1.0f, 0, 1);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      Background_Clear();
      GR_Texture_FreeAll();
    }
    OffscreenDeviceTest::TearDown();
  }

  // The tile-set image: 2 x 2 tiles of 5 x 5 pixels with a border of one
  // pixel, every pixel a different opaque colour, so any turn or flip of a
  // tile shows. Tile 0 is the empty tile.
  static constexpr int32_t kTileW = 5, kTileH = 5, kBorder = 1, kColumns = 2;
  static constexpr int32_t kImageW = kColumns * (kTileW + 2 * kBorder), kImageH = 2 * (kTileH + 2 * kBorder);

  uint32_t Pixel(int32_t x, int32_t y) const {
    return 0xFF000000u | (uint32_t)(40 + 9 * x) << 16 | (uint32_t)(30 + 17 * y) << 8 | (uint32_t)((x * y * 23) & 255);
  }

  // Background slot 0 as the tile set: the image as a whole texture, or as a
  // page item whose stored pixels are trimmed by one column and row at the
  // top left. Two animation frames: the tile table maps tile t, frame f.
  CBackground* MakeTileSet(bool trimmed) {
    auto bitmap = testsprite::Bitmap(kImageW, kImageH, 0);
    for (int32_t y = 0; y < kImageH; y++)
      for (int32_t x = 0; x < kImageW; x++) bitmap->buffer.pixels[(size_t)(y * kImageW + x)] = Pixel(x, y);
    const int32_t texture = GR_Texture_CreateFromBitmap32(bitmap.get());
    CBackground* b = Background_Get(Background_AddEmpty());
    b->width = kImageW;
    b->height = kImageH;
    if (trimmed) {
      // Only the pixels from (1, 1) on are stored, at the page's (0, 0)...
      auto stored = testsprite::Bitmap(kImageW - 1, kImageH - 1, 0);
      for (int32_t y = 1; y < kImageH; y++)
        for (int32_t x = 1; x < kImageW; x++)
          stored->buffer.pixels[(size_t)((y - 1) * (kImageW - 1) + x - 1)] = Pixel(x, y);
      const int32_t page = GR_Texture_CreateFromBitmap32(stored.get());
      item_ = TPageEntry{0, 0, kImageW - 1, kImageH - 1, 1, 1, kImageW - 1, kImageH - 1, kImageW, kImageH,
                         (int16_t)page};
      b->pageEntry = &item_;
      GR_Texture_Free(texture);
    } else {
      b->texture = texture;
    }
    b->tileWidth = kTileW;
    b->tileHeight = kTileH;
    b->borderX = b->borderY = kBorder;
    b->columns = kColumns;
    b->framesPerTile = 2;
    b->tileCount = 4;
    // tile 1 -> 1 then 2, tile 2 -> 2 then 3, tile 3 -> 3 then 1; then words
    // that are no part of the table but lie behind it.
    table_ = {0, 0, 1, 2, 2, 3, 3, 1, 2, 2, 3, 3};
    tableBytes_.resize(table_.size() * 4);
    std::memcpy(tableBytes_.data(), table_.data(), tableBytes_.size());
    b->tileIds = tableBytes_.data();
    return b;
  }

  std::string Header() const {
    std::ostringstream s;
    s << width_ << " " << height_ << "\n" << kImageW << " " << kImageH << "\n";
    for (int32_t y = 0; y < kImageH; y++) {
      for (int32_t x = 0; x < kImageW; x++) {
        char word[8];
        std::snprintf(word, sizeof word, "%06X", Pixel(x, y) & 0xFFFFFF);
        s << (x ? " " : "") << word;
      }
      s << "\n";
    }
    s << kTileW << " " << kTileH << " " << kBorder << " " << kBorder << " " << kColumns << " 2\n";
    // Only the table proper: what lies behind it is no tile.
    for (size_t i = 0; i < 8; i++) s << (i ? " " : "") << table_[i];
    s << "\n";
    return s.str();
  }

  std::vector<std::string> Frame() {
    GraphicsFlush();
    std::vector<std::string> rows;
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    for (int y = 0; y < height_; y++) {
      std::string row;
      for (int x = 0; x < width_; x++) {
        const testsupport::Rgba& p = pixels[(size_t)(y * width_ + x)];
        char word[8];
        std::snprintf(word, sizeof word, "%02X%02X%02X", p.r, p.g, p.b);
        row += (x ? " " : "") + std::string(word);
      }
      rows.push_back(row);
    }
    return rows;
  }

  void ExpectFrame(const std::string& input) {
    const std::vector<std::string> expected = oracle::RunPython(kComposer, input);
    ASSERT_EQ(expected.size(), (size_t)height_);
    const std::vector<std::string> got = Frame();
    for (int y = 0; y < height_; y++) EXPECT_EQ(got[(size_t)y], expected[(size_t)y]) << "row " << y;
  }

  TPageEntry item_{};
  std::vector<uint32_t> table_;
  std::vector<uint8_t> tableBytes_;
  harness::RunSettings settings_;
};

// A 7 x 6 map of every bit combination, drawn at a layer offset through a
// view area that leaves out its first two columns and its last two rows: the cells
// the area reaches are drawn, each as the composer turns and flips it.
TEST_F(LayerDrawingTest, TilemapCellsLandTurnedAndFlippedAsTheirBitsSay) {
  for (bool trimmed : {false, true}) {
    SCOPED_TRACE(trimmed ? "trimmed page item" : "whole texture");
    Graphics_Clear(kClear, 1.0f, 0, 1);
    Background_Clear();
    MakeTileSet(trimmed);
    // The cell words, made by Python from the bits so that the two sides do
    // not share a table of constants.
    const std::vector<std::string> words = oracle::RunPython(R"(
for n in range(42):
    index = n % 4
    bits = (n // 4) % 8
    print(index | (bits << 28) | (0x80000 if n % 5 == 0 else 0))
)",
                                                             "");
    ASSERT_EQ(words.size(), 42u);
    std::vector<uint32_t> cells;
    for (const std::string& w : words) cells.push_back((uint32_t)std::stoul(w));
    LayerTilemapElement map;
    map.tileSet = 0;
    map.x = 3.0f;
    map.y = 2.0f;
    map.width = 7;
    map.height = 6;
    map.frame = 1.0f;
    map.cells = cells.data();
    map.mask = 0xFFFFFFFFu;
    CLayer layer;
    layer.x = 1.0f;
    layer.y = 1.0f;
    // The map's left edge is at x = 4: columns 0 and 1 end before x = 14;
    // rows 0 to 3 start at y = 3, 8, 13 and 18, within the area.
    const int32_t area[4] = {14, 0, 48, 20};
    Layer_DrawTilemapElement(area, &layer, &map, 0.0f, 0.0f, 0.0f);

    std::string input = Header();
    for (int r = 0; r < 6; r++)
      for (int c = 0; c < 7; c++) {
        const int x = 4 + c * kTileW, y = 3 + r * kTileH;
        const bool reached = x + kTileW > area[0] && x <= area[2] && y + kTileH > area[1] && y <= area[3];
        if (reached) input += words[(size_t)(r * 7 + c)] + " 1 " + std::to_string(x) + " " + std::to_string(y) + "\n";
      }
    ExpectFrame(input);
  }
}

// Each cell bit pattern's index is read through the tile table only when it
// lies inside it; the words behind the table (non-zero here) draw nothing.
// With the global mask's top bits clear, mirror, flip and turn are ignored by
// maps and single tiles alike; a single tile's frame wraps.
TEST_F(LayerDrawingTest, IndexesPastTheTableDrawNothingAndTheGlobalMaskDropsTheBits) {
  MakeTileSet(false);
  uint32_t cells[3] = {4, 0x70000002u, 5};  // 4 and 5 lie past the 4-tile table
  LayerTilemapElement map;
  map.tileSet = 0;
  map.width = 3;
  map.height = 1;
  map.cells = cells;
  map.mask = 0xFFFFFFFFu;
  settings_.TilemapGlobalMask(0x0FFFFFFFu);
  const int32_t area[4] = {0, 0, 48, 40};
  Layer_DrawTilemapElement(area, nullptr, &map, 2.0f, 2.0f, 0.0f);
  Layer_DrawTile(area, 0, 0x70000003u, 3, 20.0f, 20.0f, 0.0f);  // frame 3 of 2 is frame 1
  Layer_DrawTile(area, 0, 6, 0, 30.0f, 20.0f, 0.0f);

  std::string input = Header();
  input += "4 0 2 2\n0x00000002 0 7 2\n5 0 12 2\n0x00000003 1 20 20\n6 0 30 20\n";
  ExpectFrame(input);
}

// draw_tile and draw_tilemap called by name draw what the composer draws:
// the tile data's bits, a frame that wraps, and a map at the given place,
// culled to the view area. A tile index the tile set does not have and a
// missing tile set are reported and draw nothing.
TEST_F(LayerDrawingTest, DrawTileAndDrawTilemapBuiltinsDrawAtOnce) {
  int32_t id = -1;
  if (!Function_Find("draw_tile", &id)) TileElement_RegisterFunctions();
  if (!Function_Find("draw_tilemap", &id)) Tilemap_RegisterFunctions();
  MakeTileSet(false);
  Layer_InitPools();
  CRoom room;
  testsupport::StringConsole console;
  // Put back when the test ends, before the room and the console go.
  harness::RunSettings settings;
  settings.KeepLayerState().CurrentRoom(&room).ViewArea(0, 0, 48, 40).DebugConsole(&console);

  using builtincall::Number;
  EXPECT_EQ(Number("draw_tile", {0.0, (double)0x50000001, 0.0, 2.0, 3.0}), -1);  // mirrored and turned
  Number("draw_tile", {0.0, (double)0x20000003, 3.0, 9.0, 3.0});  // flipped, frame 3 is frame 1
  Number("draw_tile", {0.0, 4.0, 0.0, 16.0, 3.0});  // past the tile set
  Number("draw_tile", {6.0, 1.0, 0.0, 23.0, 3.0});  // no such tile set
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  map->tileSet = 0;
  map->width = 3;
  map->height = 2;
  map->cells = static_cast<uint32_t*>(MM_AllocClear(6 * sizeof(uint32_t)));
  map->ownsCells = 1;
  const uint32_t cells[6] = {1, 0x10000002u, 0x60000003u, 0, 0x40000001u, 2};
  std::memcpy(map->cells, cells, sizeof cells);
  const int32_t mapId = Layer_AddElement(&room, Layer_Create(&room, 0, "Map"), map, true);
  // The layer's offset does not apply: the map goes where it is told.
  Layer_Get(&room, map->layer->id)->x = 30.0f;
  Number("draw_tilemap", {(double)mapId, 4.0, 20.0});
  EXPECT_EQ(console.text, "draw_tile() - tile index outside tile set count\n"
                          "draw_tile() - couldn't find specified tilemap\n");

  std::string input = Header();
  input += "0x50000001 0 2 3\n0x20000003 1 9 3\n";
  for (int i = 0; i < 6; i++)
    input += std::to_string(cells[i]) + " 0 " + std::to_string(4 + (i % 3) * kTileW) + " " +
             std::to_string(20 + (i / 3) * kTileH) + "\n";
  ExpectFrame(input);
  room.Clear();
}

// A background that is no tile set (no tile size, no columns or no frames)
// or a slot without a background draws no tilemap and no tile, and nothing
// goes wrong on the way.
TEST_F(LayerDrawingTest, BackgroundsThatAreNoTileSetsDrawNoTiles) {
  struct Case {
    const char* what;
    int32_t tileW, tileH, columns, frames;
  } cases[] = {
      {"no tile width", 0, 4, 2, 2},
      {"no tile height", 5, 0, 2, 2},
      {"no columns", 5, 4, 0, 2},
      {"no frames", 5, 4, 2, 0},
  };
  uint32_t cells[2] = {1, 0x40000002u};
  const int32_t area[4] = {0, 0, 48, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Background_Clear();
    CBackground* b = MakeTileSet(false);
    b->tileWidth = c.tileW;
    b->tileHeight = c.tileH;
    b->columns = c.columns;
    b->framesPerTile = c.frames;
    LayerTilemapElement map;
    map.tileSet = 0;
    map.width = 2;
    map.height = 1;
    map.cells = cells;
    Layer_DrawTilemapElement(area, nullptr, &map, 0.0f, 0.0f, 0.0f);
    Layer_DrawTile(area, 0, 1, 0, 10.0f, 10.0f, 0.0f);
    map.tileSet = 7;
    Layer_DrawTilemapElement(area, nullptr, &map, 0.0f, 0.0f, 0.0f);
  }
  const std::vector<std::string> got = Frame();
  std::string row;
  for (int x = 0; x < width_; x++) row += std::string(x ? " " : "") + "102030";
  for (const std::string& r : got) EXPECT_EQ(r, row);
}

}  // namespace
