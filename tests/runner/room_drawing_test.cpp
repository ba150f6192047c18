// Rooms of packages drawn off-screen a frame at a time and read back from
// the application surface (and from the back buffer it is drawn onto),
// against frames that Pillow composes from the same page pixels, layers,
// cells and views: a room with layers seen through an offset view, and an
// older room without layers whose backgrounds and instances merge by depth
// under a view that follows an instance. Then the frame that a draw event
// leaves with a surface target set, and the screen read, saved and made into
// sprites and backgrounds by a draw event while the room draws into the
// application surface.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/instance.h"
#include "game/instance_variables.h"
#include "game/object.h"
#include "game/room_frame.h"
#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/mode_3d.h"
#include "graphics/primitives_2d.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/window_control.h"
#include "offscreen_gl.h"
#include "package_code_text.h"
#include "package_fixture.h"
#include "package_writer.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "runner/room_loader.h"
#include "script/builtin_table.h"
#include "script/variables.h"
#include "save_area_fixture.h"
#include "world/room_drawing.h"

namespace {

constexpr int kW = 64, kH = 48;

// Test built-ins: t_target sets a surface made by the test as the target and
// leaves it set; t_gui counts the GUI events that ran.
int32_t s_TargetSurface = -1;
int s_GuiEvents = 0;
void T_Target(RValue& result, CInstance*, CInstance*, int, RValue*) {
  GR_Surface_SetTarget(0, s_TargetSurface);
  result = RValue_MakeReal(0);
}
void T_Gui(RValue& result, CInstance*, CInstance*, int, RValue*) {
  ++s_GuiEvents;
  result = RValue_MakeReal(0);
}
// t_keep(sprite, background) keeps the two indices a draw event made.
int32_t s_KeptSprite = -1, s_KeptBackground = -1;
void T_Keep(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  s_KeptSprite = (int32_t)args[0].val;
  s_KeptBackground = (int32_t)args[1].val;
  result = RValue_MakeReal(0);
}
const BuiltinDef kDrawBuiltins[] = {{"t_target", T_Target, 0, 0}, {"t_gui", T_Gui, 0, 0}, {"t_keep", T_Keep, 2, 2}};
constexpr int kPageW = 32, kPageH = 16;

// The page: a tile set of 2 x 2 tiles of 8 x 8 at its left (tile 0 is the
// empty tile), an 8 x 8 sprite frame at (16, 0) whose top-left corner is
// transparent, and an 8 x 8 background image at (16, 8). Every pixel differs
// from its neighbours, so a turn, flip or shift shows.
uint32_t PagePixel(int x, int y) {  // 0xRRGGBBAA
  if (x >= 16 && y < 8 && x - 16 + y < 3) return 0;
  return (uint32_t)(30 + 9 * x) << 24 | (uint32_t)(20 + 14 * y) << 16 | (uint32_t)((x * 7 + y * 29) & 255) << 8 |
         0xFF;
}

std::string Hex(uint32_t v, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

// The composer: the page (RRGGBBAA words), then drawing lines:
//   fill RRGGBB
//   blit LEFT TOP W H X Y BITS   (a part of the page; bits 28 mirror, 29
//                                 flip, 30 a quarter turn clockwise)
// Prints the frame as RRGGBB words.
const char kComposer[] = R"(
import sys
import numpy as np
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
W, H, PW, PH = map(int, lines[0].split())
page = np.array([[int(w, 16) for w in lines[1 + r].split()] for r in range(PH)], dtype=np.uint32)
rgba = np.stack([(page >> 24) & 255, (page >> 16) & 255, (page >> 8) & 255, page & 255], axis=-1).astype(np.uint8)
canvas = Image.new('RGBA', (W, H), (0, 0, 0, 255))
for line in lines[1 + PH:]:
    f = line.split()
    if f[0] == 'fill':
        v = int(f[1], 16)
        canvas = Image.new('RGBA', (W, H), (v >> 16, (v >> 8) & 255, v & 255, 255))
        continue
    l, t, w, h, x, y, bits = map(int, f[1:8])
    part = rgba[t:t + h, l:l + w]
    if bits & (1 << 28): part = part[:, ::-1]
    if bits & (1 << 29): part = part[::-1, :]
    if bits & (1 << 30): part = np.rot90(part, -1)
    layer = Image.new('RGBA', (W, H), (0, 0, 0, 0))
    layer.paste(Image.fromarray(np.ascontiguousarray(part), 'RGBA'), (x, y))
    canvas = Image.alpha_composite(canvas, layer)
for row in range(H):
    print(' '.join('%02X%02X%02X' % canvas.getpixel((c, row))[:3] for c in range(W)))
)";

class RoomDrawingTest : public testsupport::OffscreenDeviceTest {
 protected:
  RoomDrawingTest() : OffscreenDeviceTest(kW, kH) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    harness::ResetRun();
    pkgtest::RegisterTestBuiltins();
    harness::RegisterFunctions(kDrawBuiltins);
    GR_Texture_SetInterpolation(false);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      harness::ResetRun();
      GR_Texture_FreeAll();
    }
    OffscreenDeviceTest::TearDown();
  }

  // The page, its items (the tile set, the sprite frame, the background) and
  // the resources on them.
  void AddPage(tools::GamePackageBuilder& b) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kPageH; y++)
      for (int x = 0; x < kPageW; x++) {
        const uint32_t p = PagePixel(x, y);
        for (int k = 3; k >= 0; k--) pixels.push_back((uint8_t)(p >> (8 * k)));
      }
    tools::TexturePageDef page;
    page.name = "page";
    page.data = tools::raw_texture_block(kPageW, kPageH, tools::kRawPixelsRgba32, pixels);
    b.add_texture_page(page);
    auto item = [&](const char* name, int16_t x, int16_t y, int16_t size) {
      tools::TexturePageItemDef def;
      def.name = name;
      def.source_x = x;
      def.source_y = y;
      def.source_width = def.source_height = size;
      def.page = "page";
      b.add_texture_page_item(def);
    };
    item("tiles", 0, 0, 16);
    item("frame", 16, 0, 8);
    item("picture", 16, 8, 8);
    tools::BackgroundDef tiles;
    tiles.name = "ts_tiles";
    tiles.item = "tiles";
    tiles.tile_width = tiles.tile_height = 8;
    tiles.columns = 2;
    tiles.frames_per_tile = 1;
    tiles.tile_count = 4;
    tiles.tile_ids = {0, 1, 2, 3};
    b.add_background(tiles);
    tools::BackgroundDef picture;
    picture.name = "bg_picture";
    picture.item = "picture";
    b.add_background(picture);
    tools::SpriteDef sprite;
    sprite.name = "spr_item";
    sprite.width = sprite.height = 8;
    sprite.x_origin = sprite.y_origin = 4;
    sprite.frames = {"frame"};
    b.add_sprite(sprite);
  }

  // The general chunk's frame size and room order.
  static void General(tools::GamePackageBuilder& b) {
    b.general().width = kW;
    b.general().height = kH;
    b.general().room_order = {0};
  }
  // A room of w x h with views on and one visible view of the frame's size
  // at (0, 0), drawn into a port of the frame's size.
  static tools::RoomDef ViewedRoom(const std::string& name, int w, int h) {
    tools::RoomDef room;
    room.name = name;
    room.width = w;
    room.height = h;
    room.flags = 1;
    tools::RoomViewDef view;
    view.visible = true;
    view.view_w = view.port_w = kW;
    view.view_h = view.port_h = kH;
    room.views.push_back(view);
    return room;
  }

  void Load(tools::GamePackageBuilder& b) {
    image_ = b.build();
    std::string error;
    ASSERT_TRUE(Package_PrePass(image_.data(), image_.size(), &error)) << error;
    InitTSLFunctions({g_BytecodeVersion, g_PackageV2 != 0, g_GeneralChunkKind});
    ASSERT_TRUE(Package_ProcessChunks(image_.data(), image_.size(), &error)) << error;
    Room_Start(0, true);
    ASSERT_NE(g_CurrentRoom, nullptr);
  }

  // The composer's first lines: the frame's size and the page.
  std::string PageText(int frameW = kW, int frameH = kH) const {
    std::string s = std::to_string(frameW) + " " + std::to_string(frameH) + " " + std::to_string(kPageW) + " " +
                    std::to_string(kPageH) + "\n";
    for (int y = 0; y < kPageH; y++) {
      for (int x = 0; x < kPageW; x++) s += (x ? " " : "") + Hex(PagePixel(x, y), 8);
      s += "\n";
    }
    return s;
  }

  // The application surface's pixels, RRGGBB words a row.
  std::vector<std::string> AppSurfaceRows() {
    std::vector<std::string> rows;
    uint8_t* bgra = GR_Surface_ToBitmap(g_AppSurface, 0, 0, kW, kH);
    if (bgra == nullptr) return rows;
    const auto* words = reinterpret_cast<const uint32_t*>(bgra);
    for (int y = 0; y < kH; y++) {
      std::string row;
      for (int x = 0; x < kW; x++) row += (x ? " " : "") + Hex(words[y * kW + x] & 0xFFFFFF, 6);
      rows.push_back(row);
    }
    MM_Free(bgra);
    return rows;
  }
  std::vector<std::string> BackBufferRows() {
    std::vector<std::string> rows;
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    for (int y = 0; y < kH; y++) {
      std::string row;
      for (int x = 0; x < kW; x++) {
        const testsupport::Rgba& p = pixels[(size_t)(y * kW + x)];
        row += (x ? " " : "") + Hex((uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b, 6);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Equal but for pixels on an edge of the expected picture (a pixel with a
  // differing neighbour), where rasterisers may round either way; and those
  // may be few.
  static void ExpectSameFrame(const std::vector<std::string>& got, const std::vector<std::string>& want,
                              const char* what) {
    ASSERT_EQ(got.size(), (size_t)kH) << what;
    ASSERT_EQ(want.size(), (size_t)kH) << what;
    auto at = [](const std::vector<std::string>& rows, int x, int y) { return rows[(size_t)y].substr(x * 7, 6); };
    int edgeMisses = 0;
    std::string misses;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        if (at(got, x, y) == at(want, x, y)) continue;
        bool edge = false;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < kW && ny < kH && at(want, nx, ny) != at(want, x, y)) edge = true;
          }
        if (edge && ++edgeMisses <= kW) continue;
        if (misses.size() < 1500)
          misses += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + at(got, x, y) + " not " + at(want, x, y);
      }
    EXPECT_EQ(misses, "") << what;
  }

  std::vector<uint8_t> image_;
  harness::ErrorCapture capture_;
};

// A room with layers, seen through a view at (8, 4): a background layer
// without a sprite fills the view with its colour, a tilemap layer shows
// every mirror, flip and turn of the tiles, an asset layer a sprite, and an
// instance layer an instance drawn with its sprite; deepest first.
TEST_F(RoomDrawingTest, ARoomWithLayersDrawsItsLayersThroughItsView) {
  tools::GamePackageBuilder b(15);
  b.general().version = {2, 0, 0, 0};
  General(b);
  AddPage(b);
  tools::ObjectDef object;
  object.name = "obj_item";
  object.sprite = 0;
  b.add_object(object);

  const std::vector<std::string> words = oracle::RunPython(R"(
for n in range(40):
    print((n % 4) | (((n // 4) % 8) << 28))
)",
                                                           "");
  ASSERT_EQ(words.size(), 40u);
  tools::RoomDef room = ViewedRoom("rm_layers", 96, 64);
  room.colour = 0x203040;
  room.record_version = 2;
  room.views[0].view_x = 8;
  room.views[0].view_y = 4;
  room.instances.push_back({.x = 20, .y = 40, .object = "obj_item", .id = 100001});
  tools::RoomLayerDef back;
  back.name = "Back";
  back.id = 1;
  back.type = 1;
  back.depth = 300;
  back.colour = 0xFF102040u;
  tools::RoomLayerDef tiles;
  tiles.name = "Tiles";
  tiles.id = 2;
  tiles.type = 4;
  tiles.depth = 200;
  tiles.tile_set = 0;
  tiles.tiles_wide = 8;
  tiles.tiles_high = 5;
  for (const std::string& w : words) tiles.cells.push_back((uint32_t)std::stoul(w));
  tools::RoomLayerDef assets;
  assets.name = "Assets";
  assets.id = 3;
  assets.type = 3;
  assets.depth = 100;
  assets.sprites.push_back({.sprite = 0, .x = 50, .y = 30});
  tools::RoomLayerDef instances;
  instances.name = "Instances";
  instances.id = 4;
  instances.type = 2;
  instances.depth = 0;
  instances.instance_ids = {100001};
  room.layers = {back, tiles, assets, instances};
  b.add_room(room);
  Load(b);

  DrawRoom();
  GraphicsFlush();

  std::string input = PageText() + "fill 402010\n";
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 8; c++) {
      const uint32_t cell = (uint32_t)std::stoul(words[(size_t)(r * 8 + c)]);
      const uint32_t tile = cell & 0x7FFFF;
      if (tile == 0) continue;
      input += "blit " + std::to_string(tile % 2 * 8) + " " + std::to_string(tile / 2 * 8) + " 8 8 " +
               std::to_string(c * 8 - 8) + " " + std::to_string(r * 8 - 4) + " " + std::to_string(cell) + "\n";
    }
  input += "blit 16 0 8 8 38 22 0\n";  // the asset layer's sprite at (50, 30), origin (4, 4)
  input += "blit 16 0 8 8 8 32 0\n";   // the instance at (20, 40)
  const std::vector<std::string> want = oracle::RunPython(kComposer, input);
  ExpectSameFrame(AppSurfaceRows(), want, "application surface");
  ExpectSameFrame(BackBufferRows(), want, "back buffer");
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
}

// An older room without layers: a background slot behind, two instances
// merged by depth (the deeper drawn first, whatever their order of
// creation), a foreground slot in front; the view follows the first
// instance, centred on it as its borders ask, inside the room.
TEST_F(RoomDrawingTest, AnOlderRoomMergesItsInstancesByDepthUnderAFollowingView) {
  tools::GamePackageBuilder b(15);
  General(b);
  AddPage(b);
  tools::ObjectDef front;
  front.name = "obj_front";
  front.sprite = 0;
  front.depth = -5;
  b.add_object(front);
  tools::ObjectDef behind;
  behind.name = "obj_behind";
  behind.sprite = 0;
  behind.depth = 10;
  b.add_object(behind);

  tools::RoomDef room = ViewedRoom("rm_old", 160, 48);
  room.colour = 0x000000;
  room.views[0].hborder = 40;  // twice the border reaches past the view's width: centred
  room.views[0].vborder = 0;
  room.views[0].follow = "obj_front";
  room.instances.push_back({.x = 75, .y = 20, .object = "obj_front"});
  room.instances.push_back({.x = 79, .y = 22, .object = "obj_behind"});
  tools::RoomBackgroundDef slot;
  slot.visible = true;
  slot.index = 1;
  slot.x = 40;
  slot.y = 8;
  slot.htiled = slot.vtiled = false;
  room.backgrounds.push_back(slot);
  tools::RoomBackgroundDef fore = slot;
  fore.foreground = true;
  fore.x = 90;
  fore.y = 18;
  room.backgrounds.push_back(fore);
  b.add_room(room);
  Load(b);

  DrawRoom();
  GraphicsFlush();

  // The followed instance is at x 75: the view starts at 75 - 32 = 43.
  const std::string view_ = oracle::RunPythonText("print(max(0, min(75 - 64 // 2, 160 - 64)))\n");
  const int vx = std::stoi(view_);
  ASSERT_EQ(g_CurrentRoom->views[0].xview, (float)vx);
  auto at = [&](int x, int y) { return " " + std::to_string(x - vx) + " " + std::to_string(y) + " 0\n"; };
  std::string input = PageText() + "fill 000000\n";
  input += "blit 16 8 8 8" + at(40, 8);       // the background slot
  input += "blit 16 0 8 8" + at(79 - 4, 22 - 4);  // depth 10 first
  input += "blit 16 0 8 8" + at(75 - 4, 20 - 4);  // then depth -5
  input += "blit 16 8 8 8" + at(90, 18);      // the foreground slot last
  const std::vector<std::string> want = oracle::RunPython(kComposer, input);
  ExpectSameFrame(AppSurfaceRows(), want, "application surface");
}

// A draw event that leaves a surface target set gets the report after the
// post-draw pass, and the frame ends there: no application surface drawn, no
// GUI events. What the frame had switched off for the post-draw pass, 3-D
// mode and the application surface's scales, is back as it was.
TEST_F(RoomDrawingTest, AFrameThatLeavesASurfaceTargetSetEndsAfterThePostDrawPass) {
  tools::GamePackageBuilder b(15);
  General(b);
  b.add_code("leave_target", "call.i t_target, 0\npopz.v\nexit.i\n");
  b.add_code("count_gui", "call.i t_gui, 0\npopz.v\nexit.i\n");
  tools::ObjectDef object;
  object.name = "obj_leaves";
  object.events.push_back({8, 0, "leave_target"});
  object.events.push_back({8, 64, "count_gui"});
  b.add_object(object);
  tools::RoomDef room = ViewedRoom("rm", kW, kH);
  room.views[0].port_w = kW / 2;  // the surface has twice the ports' width
  room.instances.push_back({.x = 0, .y = 0, .object = "obj_leaves"});
  b.add_room(room);
  Load(b);
  // While the surface does not exist the draw event sets no target: the
  // frame runs to its end, GUI included.
  s_TargetSurface = -1;
  s_GuiEvents = 0;
  DrawRoom();
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_EQ(s_GuiEvents, 1);

  s_TargetSurface = GR_Surface_Create(8, 8, -1);
  s_GuiEvents = 0;
  DrawRoom();
  EXPECT_EQ(GR_Surface_StackDepth(), 1);
  EXPECT_NE(capture_.Reports().find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
            std::string::npos);
  EXPECT_EQ(s_GuiEvents, 0);
  EXPECT_EQ(g_AppSurfaceScaleX, 2.0f);
  EXPECT_EQ(g_AppSurfaceScaleY, 1.0f);
  GR_Surface_DropTargets();

  GR_3D_SetMode(true);
  DrawRoom();
  GR_Surface_DropTargets();
  EXPECT_EQ(g_3DMode, 1);
  EXPECT_EQ(g_AppSurfaceScaleX, 2.0f);
  GR_3D_SetMode(false);
}

// The pixels of a bitmap (0xAARRGGBB words) as RRGGBB words a row.
std::vector<std::string> BitmapRows(const CBitmap32* bitmap) {
  std::vector<std::string> rows;
  if (bitmap == nullptr) return rows;
  for (int y = 0; y < bitmap->height; y++) {
    std::string row;
    for (int x = 0; x < bitmap->width; x++) {
      row += (x ? " " : "") + Hex(bitmap->buffer.pixels[y * bitmap->width + x] & 0xFFFFFF, 6);
    }
    rows.push_back(row);
  }
  return rows;
}

// The w x h rectangle at (x, y) of rows of RRGGBB words.
std::vector<std::string> Crop(const std::vector<std::string>& rows, int x, int y, int w, int h) {
  std::vector<std::string> part;
  for (int r = y; r < y + h && r < (int)rows.size(); r++) {
    part.push_back(rows[(size_t)r].substr((size_t)x * 7, (size_t)w * 7 - 1));
  }
  return part;
}

// A PNG file as Pillow reads it: "W H" and its rows of RRGGBB words, "none"
// when there is no such file.
const char kPngRows[] = R"(
import os, sys
from PIL import Image
name = open(sys.argv[1]).read().strip()
if not os.path.exists(name):
    print('none')
    sys.exit(0)
image = Image.open(name).convert('RGB')
print(image.width, image.height)
for y in range(image.height):
    print(' '.join('%02X%02X%02X' % image.getpixel((x, y)) for x in range(image.width)))
)";

// A draw event reads what the room has drawn so far into the application
// surface, the current target: the application surface (80 x 32) is wider
// and lower than the window's client area (the 64 x 48 back buffer), and
// every read is cut to both. The screenshot covers the client area, cut to
// the surface; the sprites and the background made from the screen cover
// the view area (the room), cut to the surface.
TEST_F(RoomDrawingTest, ADrawEventSavesAndCapturesWhatTheRoomDrewIntoTheApplicationSurface) {
  constexpr int kSurfaceW = 80, kSurfaceH = 32;
  tools::GamePackageBuilder b(15);
  b.general().width = kSurfaceW;
  b.general().height = kSurfaceH;
  b.general().room_order = {0};
  AddPage(b);
  using pkgcode::CallAndDrop;
  const std::string capture =
      CallAndDrop("screen_save", {"\"shot.png\""}) +
      CallAndDrop("screen_save_part", {"\"part.png\"", "-4", "2", "30", "100"}) +
      pkgcode::Call("sprite_create_from_screen", {"60", "4", "40", "20", "0", "0", "0", "0"}) +
      "    pop.v.v self.spr\n" + CallAndDrop("sprite_add_from_screen", {"self.spr", "2", "10", "20", "20", "0", "0"}) +
      pkgcode::Call("background_create_from_screen", {"50", "16", "40", "40", "0", "0"}) + "    pop.v.v self.bg\n" +
      CallAndDrop("t_keep", {"self.spr", "self.bg"}) + "    exit.i\n";
  b.add_code("capture", capture);
  tools::ObjectDef item;
  item.name = "obj_item";
  item.sprite = 0;
  b.add_object(item);
  tools::ObjectDef shot;
  shot.name = "obj_shot";
  shot.depth = -10;  // drawn after the rest
  shot.events.push_back({8, 0, "capture"});
  b.add_object(shot);
  tools::RoomDef room;
  room.name = "rm_shot";
  room.width = kSurfaceW;
  room.height = kSurfaceH;
  room.colour = 0x203040;
  room.instances.push_back({.x = 20, .y = 12, .object = "obj_item"});
  room.instances.push_back({.x = 74, .y = 24, .object = "obj_item"});
  room.instances.push_back({.x = 0, .y = 0, .object = "obj_shot"});
  for (int x : {4, 60}) {
    tools::RoomBackgroundDef slot;
    slot.visible = true;
    slot.index = 1;
    slot.x = x;
    slot.y = 20;
    slot.htiled = slot.vtiled = false;
    room.backgrounds.push_back(slot);
  }
  b.add_room(room);
  SaveAreaScope area;
  area.Open();
  s_KeptSprite = s_KeptBackground = -1;
  Load(b);
  ASSERT_EQ(g_GraphicsDevice.backBufferWidth, kW);

  DrawRoom();
  GraphicsFlush();

  // The surface when the draw event ran: the room's colour, the background
  // slots, then the instances (origin (4, 4)).
  std::string input = PageText(kSurfaceW, kSurfaceH);
  input += "fill 403020\nblit 16 8 8 8 4 20 0\nblit 16 8 8 8 60 20 0\nblit 16 0 8 8 16 8 0\nblit 16 0 8 8 70 20 0\n";
  const std::vector<std::string> surface = oracle::RunPython(kComposer, input);
  ASSERT_EQ(surface.size(), (size_t)kSurfaceH);

  struct Saved {
    const char* file;
    int x, y, w, h;
  };
  // The client area is 64 x 48; a part at (-4, 2) of 30 x 100 starts at 0.
  for (const Saved& c : {Saved{"shot.png", 0, 0, kW, kSurfaceH}, Saved{"part.png", 0, 2, 26, kSurfaceH - 2}}) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> got = oracle::RunPython(kPngRows, area.Folder() + c.file + "\n");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], std::to_string(c.w) + " " + std::to_string(c.h));
    got.erase(got.begin());
    EXPECT_EQ(got, Crop(surface, c.x, c.y, c.w, c.h));
  }

  const CSprite* sprite = Sprite_Get(s_KeptSprite);
  ASSERT_NE(sprite, nullptr);
  ASSERT_EQ(sprite->frameCount, 2);
  // Made at (60, 4): 20 columns are left of the room's 80.
  EXPECT_EQ(BitmapRows(sprite->bitmaps[0].get()), Crop(surface, 60, 4, 20, 20));
  EXPECT_EQ(BitmapRows(sprite->bitmaps[1].get()), Crop(surface, 2, 10, 20, 20));
  const CBackground* background = Background_Get(s_KeptBackground);
  ASSERT_NE(background, nullptr);
  // At (50, 16): 30 x 16 are left of the surface.
  EXPECT_EQ(BitmapRows(background->bitmap), Crop(surface, 50, 16, 30, 16));
  Sprite_Reset();
  area.Close();
}

// The first frame makes the application surface and tells the device the
// game wants a back buffer of its size (the package's 48 x 40), which the
// base size then reports; it asks the window for nothing. A size a step
// asked for before that frame stays the one the next reset gives.
TEST_F(RoomDrawingTest, TheFirstFrameKeepsTheWindowSizeAStepAskedFor) {
  tools::GamePackageBuilder b(15);
  b.general().width = 48;
  b.general().height = 40;
  b.general().room_order = {0};
  b.add_room(ViewedRoom("rm", kW, kH));
  Load(b);
  const struct {
    int32_t askedW, askedH;
    int32_t requestedW, requestedH, baseW, baseH;
  } cases[] = {{0, 0, -1, -1, 48, 40}, {40, 30, 40, 30, 40, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.askedW);
    harness::RunSettings settings;
    settings.NoWindowSizeChange();
    if (GR_Surface_Exists(g_AppSurface)) GR_Surface_Free(g_AppSurface, true);
    GR_Window_SetSize(c.askedW, c.askedH);
    DrawRoom();
    EXPECT_EQ(GR_Surface_GetWidth(g_AppSurface), 48);
    EXPECT_EQ(g_DeviceSettings.requestedWidth, c.requestedW);
    EXPECT_EQ(g_DeviceSettings.requestedHeight, c.requestedH);
    EXPECT_EQ(GR_Window_GetBaseWidth(), c.baseW);
    EXPECT_EQ(GR_Window_GetBaseHeight(), c.baseH);
  }
}

// background_width and background_height of a slot read the size of the
// background the slot names, whether the package made it from a page item
// or a draw event from the screen; 0 for a slot that names none.
TEST_F(RoomDrawingTest, BackgroundSlotsReportTheSizesOfTheirBackgrounds) {
  tools::GamePackageBuilder b(15);
  General(b);
  AddPage(b);
  tools::RoomDef room = ViewedRoom("rm", kW, kH);
  for (int index : {1, 0, 7}) {
    tools::RoomBackgroundDef slot;
    slot.index = index;
    room.backgrounds.push_back(slot);
  }
  b.add_room(room);
  Load(b);
  Variable_InitBuiltIns();
  DrawRoom();
  // Slot 3 is given one made from the screen, as a script would.
  RValue made = RValue_MakeReal(Background_CreateFromScreen(0, 0, 12, 5, false, false, false, false));
  ASSERT_TRUE(g_BuiltinVars[Variable_FindBuiltIn("background_index")].setter(nullptr, 3, &made));
  const struct {
    int32_t slot, width, height;
  } cases[] = {{0, 8, 8}, {1, 16, 16}, {2, 0, 0}, {3, 12, 5}, {4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    for (const auto& [name, want] :
         {std::pair{"background_width", c.width}, std::pair{"background_height", c.height}}) {
      const int32_t id = Variable_FindBuiltIn(name);
      ASSERT_GE(id, 0) << name;
      RValue value = RValue_MakeUndefined();
      ASSERT_TRUE(g_BuiltinVars[id].getter(nullptr, c.slot, &value));
      EXPECT_EQ(value.val, want) << name;
    }
  }
  Variable_FreeBuiltIns();
}

}  // namespace

namespace {

// A pixel of the surfaces below, BGRA bytes: every row and column differs,
// and the alpha is not opaque, so a flip, shift or blend shows.
uint32_t PatternPixel(int x, int y) {
  return (uint32_t)(40 + 3 * x) | (uint32_t)(10 + 5 * y) << 8 | (uint32_t)((x * 11 + y * 7) & 255) << 16 |
         (uint32_t)(0x80 + x) << 24;
}

int32_t PatternSurface(int w, int h) {
  const int32_t id = GR_Surface_Create(w, h, -1);
  std::vector<uint32_t> words;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) words.push_back(PatternPixel(x, y));
  EXPECT_TRUE(GR_Surface_FromBitmap(id, reinterpret_cast<const uint8_t*>(words.data())));
  return id;
}

}  // namespace

// The frame's copy of a surface onto the back buffer: unscaled it is a blit,
// no draw call, and every pixel lands as the surface holds it, alpha
// included; stretched (a surface of half the size) it is drawn, each pixel
// over 2 x 2 of the back buffer's, alike but for the scaling. A headless
// run copies as a run in a window does.
TEST_F(RoomDrawingTest, TheFrameCopiesAnUnscaledSurfaceByABlitAndDrawsAScaledOne) {
  for (const bool headless : {false, true})
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(headless ? "headless" : "window");
    harness::RunSettings settings;
    settings.Headless(headless);
    const int w = kW / scale, h = kH / scale;
    const int32_t surface = PatternSurface(w, h);
    // The back buffer in its own pixels, as the frame sets it for the copy.
    GR_Device_SetViewport(0, 0, kW, kH);
    GR_View_Set(0.0f, 0.0f, (float)kW, (float)kH, 0.0f);
    GR_Draw_Clear(0xFF000000u);
    GraphicsFlush();
    const int32_t before = Graphics_FrameCounters().drawCalls;
    Room_DrawAppSurface(surface, 0, 0, kW, kH, false, true);
    EXPECT_EQ(Graphics_FrameCounters().drawCalls - before, scale == 1 ? 0 : 1) << scale;
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    int misses = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const uint32_t p = PatternPixel(x / scale, y / scale);
        const testsupport::Rgba want{(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)};
        if (!(pixels[(size_t)(y * kW + x)] == want) && ++misses <= 5) ADD_FAILURE() << scale << " at " << x << "," << y;
      }
    EXPECT_EQ(misses, 0) << scale;
    GR_Surface_Free(surface, false);
  }
}

// The back buffer's clear before the post-draw pass writes only depth and
// stencil where the copy of the application surface then overwrites every
// pixel: no post-draw code runs and the copy covers the back buffer. A
// post-draw event, or a surface kept to its aspect inside bars, has the
// colour cleared too; the bars then show the window's colour.
TEST_F(RoomDrawingTest, TheBackBufferKeepsItsColourClearOnlyWhereTheCopyLeavesItSeen) {
  struct Case {
    const char* name;
    bool postDraw, letterboxed;
  };
  int32_t clears[3] = {};
  int i = 0;
  for (const Case c : {Case{"covered", false, false}, Case{"post-draw", true, false}, Case{"bars", false, true}}) {
    harness::ResetRun();
    harness::RunSettings settings;
    if (c.letterboxed) settings.KeepAspectRatio(true);
    tools::GamePackageBuilder b(15);
    General(b);
    b.add_code("post", "exit.i\n");
    tools::ObjectDef object;
    object.name = "obj_post";
    if (c.postDraw) object.events.push_back({8, DRAW_POST, "post"});
    b.add_object(object);
    tools::RoomDef room = ViewedRoom("rm", kW, kH);
    room.colour = 0x4080C0;
    b.add_room(room);
    Load(b);
    Object_BuildEventLists();  // as start-up does: the rows say which events no object has
    GR_Window_SetColour(0x20A040);
    DrawRoom();
    if (c.letterboxed) GR_Surface_Resize(g_AppSurface, kW, kH / 2);
    const int32_t before = Graphics_FrameCounters().colourClears;
    DrawRoom();
    clears[i++] = Graphics_FrameCounters().colourClears - before;
    if (c.letterboxed) {
      ASSERT_EQ(GR_Surface_GetHeight(g_AppSurface), kH / 2);
      // A surface of half the height, centred: bars of kH / 4 rows above and below.
      const std::vector<testsupport::Rgba> pixels = ReadBack();
      for (int y : {0, kH / 4 - 1, kH - kH / 4, kH - 1})
        for (int x : {0, kW / 2, kW - 1}) {
          const testsupport::Rgba p = pixels[(size_t)(y * kW + x)];
          EXPECT_EQ((uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b, 0x40A020u) << c.name << " " << x << "," << y;
        }
    }
  }
  EXPECT_EQ(clears[1], clears[0] + 1);
  EXPECT_EQ(clears[2], clears[0] + 1);
}
