// The sprite and background built-ins and the texture built-ins of sprites,
// backgrounds and fonts, called by name as the interpreter calls them: what
// they draw on the off-screen device against the frame Pillow composes,
// which frame a negative sub-image names, their reports of misuse, the
// texture values and coordinates they hand out, and that a handle of a
// freed image names nothing.
#include "resources/sprite_draw_builtins.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/instance.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/primitive_builtins.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "sprite_composer.h"

namespace {

using builtincall::Arg;
using builtincall::Number;
using builtincall::Reals;

// Each group is looked up by one of its names first, so a group that is already in the function
// table, from an earlier SetUp or another test, is not registered a second time.
void EnsureRegistered() {
  int32_t id;
  if (!Function_Find("draw_sprite", &id)) GR_RegisterSpriteDrawFunctions();
  if (!Function_Find("sprite_get_uvs", &id)) GR_RegisterPrimitiveFunctions();
}

// A texture value as the built-ins hand it out (a pointer-kind value).
RValue TextureValue(const char* name, const std::vector<Arg>& args, CInstance* self = nullptr) {
  // The whole RValue is returned rather than a double, so that a test can check its kind, read the
  // number from v64 and pass the value back in as an argument.
  return builtincall::Call(name, args, self);
}

class SpriteBuiltinsTest : public testsupport::OffscreenDeviceTest {
 protected:
  // The 64 x 40 frame just holds the rightmost draw below, which starts at x 56 and is 4 pixels
  // doubled to 8 wide.
  SpriteBuiltinsTest() : OffscreenDeviceTest(64, 40) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    // A skip in the base SetUp only leaves that function, so it has to be asked for here before
    // anything touches the device.
    if (IsSkipped()) return;
    EnsureRegistered();
    testgraphics::SetPixelCamera(width_, height_);
    // With filtering off, a scaled draw repeats whole texels, as the composer's NEAREST resize
    // does; blended texels would differ from its frame.
    GR_Texture_SetInterpolation(false);
    settings_.ViewArea(0, 0, width_, height_);
    // The same colour the composer's canvas starts from, so pixels that no draw touches compare
    // equal too.
    Graphics_Clear(spritecomposer::kBackground, 1.0f, 0, 1);
  }
  // This runs before the fixture's members are destroyed, so the sprites let go of their raw
  // pointers into trimmed_ while its items still exist. It also runs after a skipped SetUp, when
  // there may be no context and therefore no textures to free.
  void TearDown() override {
    Sprite_Reset();
    Background_Clear();
    Font_Free();
    TextureItem_ForgetAllHandles();
    if (context_ != nullptr) GR_Texture_FreeAll();
    OffscreenDeviceTest::TearDown();
  }

  // The owned sprite sits at index 0 and the package sprite at index 1, the numbers the tests pass
  // to the built-ins. The frame lines go to the given stream; a test that composes nothing hands
  // in one it then ignores.
  void OwnedSprite(std::ostringstream& input) { spritecomposer::OwnedSprite(0, input); }
  void PackageSprite(std::ostringstream& input) { spritecomposer::PackageSprite(1, trimmed_, input); }

  spritecomposer::TrimmedFrames trimmed_;
  harness::RunSettings settings_;
};

TEST_F(SpriteBuiltinsTest, SpritesAndBackgroundsLandWhereTheComposerPutsThem) {
  std::ostringstream input;
  // The composer reads the canvas size from the first line, the frames from the next ones and then
  // blends the draws in the order given, so each draw line is written right after the call it
  // mirrors.
  input << width_ << " " << height_ << "\n";
  OwnedSprite(input);
  PackageSprite(input);
  CInstance self(0, 0, 100001, -1, false);
  // 2.7 tells rounding down from rounding to nearest: down gives frame 2, while 3 would wrap to
  // frame 0 of the three.
  self.i_imageindex = 2.7f;

  // The origin (1, 2) is taken off the position: (10, 10) puts the frame's top left corner at (9,
  // 8).
  Number("draw_sprite", {0.0, 1.0, 10.0, 10.0});
  input << "draw a1 0 0 4 4 9 8 1 1\n";
  // A negative sub-image is the calling instance's frame, rounded down.
  Number("draw_sprite", {0.0, -1.0, 20.0, 4.0}, &self);
  input << "draw a2 0 0 4 4 19 2 1 1\n";
  // Sub-image 3 of two frames wraps to 1. The origin (4, 3) is scaled with the sprite, so x is 34
  // - 4 * 2 = 26 and y is 20 - 3 = 17.
  Number("draw_sprite_ext", {1.0, 3.0, 34.0, 20.0, 2.0, 1.0, 0.0, (double)0xFFFFFF, 1.0});  // frame 1
  input << "draw b1 0 0 8 6 26 17 2 1\n";
  // A stretched draw ignores the origin and takes a size instead of a scale: the 8 x 6 box in 16 x
  // 12 pixels is a scale of 2 each way.
  Number("draw_sprite_stretched", {1.0, 0.0, 44.0, 20.0, 16.0, 12.0});
  input << "draw b0 0 0 8 6 44 20 2 2\n";
  // The part is left, top, width and height within the untrimmed 8 x 6 box, so it ends at 1 + 5 =
  // 6 and 1 + 4 = 5. The stored pixels begin at column 2 of that box, so the part's first column
  // stays empty and the pixels start at x 5, not 4. The origin plays no role.
  Number("draw_sprite_part", {1.0, 0.0, 1.0, 1.0, 5.0, 4.0, 4.0, 28.0});
  input << "draw b0 1 1 6 5 4 28 1 1\n";
  // Sub-image 4 of three frames wraps to 1; the 3 x 2 part is doubled in height only and covers 3
  // x 4 pixels.
  Number("draw_sprite_part_ext", {0.0, 4.0, 1.0, 0.0, 3.0, 2.0, 20.0, 30.0, 1.0, 2.0, (double)0xFFFFFF, 1.0});
  input << "draw a1 1 0 4 2 20 30 1 2\n";
  Number("draw_sprite_general",
         {0.0, 2.0, 0.0, 0.0, 4.0, 4.0, 56.0, 2.0, 2.0, 2.0, 0.0, (double)0xFFFFFF, (double)0xFFFFFF,
          (double)0xFFFFFF, (double)0xFFFFFF, 1.0});
  input << "draw a2 0 0 4 4 56 2 2 2\n";
  {
    // Newer packages draw frame 0 of the sprite a background index names.
    harness::RunSettings settings;
    settings.PackageV2();
    // Index 1 is the package sprite here, and its origin counts: (30, 0) less (4, 3) is (26, -3),
    // so the rows above the display are cut off.
    Number("draw_background", {1.0, 30.0, 0.0});
    input << "draw b0 0 0 8 6 26 -3 1 1\n";
    Number("draw_background_ext", {0.0, 2.0, 34.0, 1.0, 1.0, 0.0, (double)0xFFFFFF, 1.0});
    input << "draw a0 0 0 4 4 1 32 1 1\n";
  }
  // Draws wait in the vertex batch until it is flushed; the frame read back without this could
  // lack the last of them.
  GraphicsFlush();
  EXPECT_EQ(spritecomposer::Differences(input.str(), ReadBack(), width_, height_), "");
}

TEST_F(SpriteBuiltinsTest, OlderPackagesDrawTheBackgroundRecord) {
  harness::RunSettings settings;
  // With this setting off, the index is looked up in the background table instead of among the
  // sprites, and no origin shifts the draw.
  settings.PackageV2(false);
  const int32_t index = Background_AddEmpty();
  Background_Get(index)->CreateFilled(4, 3, 0x00FF00, false);
  Number("draw_background", {(double)index, 2.0, 1.0});
  Number("draw_background_stretched", {(double)index, 10.0, 0.0, 8.0, 6.0});
  // Two by two pixels from (1, 1) of the 4 x 3 image, placed at (20, 0).
  Number("draw_background_part", {(double)index, 1.0, 1.0, 2.0, 2.0, 20.0, 0.0});
  GraphicsFlush();
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  auto green = [&](int x, int y) { return pixels[(size_t)(y * width_ + x)] == testsupport::Rgba{0, 255, 0, 255}; };
  // Each draw is checked at two opposite corners inside it and at the first pixels past its right
  // and bottom edges. The plain one at (2, 1), 4 x 3 large, covers x 2 to 5 and y 1 to 3, so (6,
  // 1) and (2, 4) must stay clear.
  EXPECT_TRUE(green(2, 1) && green(5, 3));
  EXPECT_FALSE(green(6, 1) || green(2, 4));
  EXPECT_TRUE(green(10, 0) && green(17, 5));
  EXPECT_FALSE(green(18, 0) || green(10, 6));
  EXPECT_TRUE(green(20, 0) && green(21, 1));
  EXPECT_FALSE(green(22, 0) || green(20, 2));
}

TEST_F(SpriteBuiltinsTest, MisuseIsReportedAndDrawsNothing) {
  harness::ErrorCapture errors;
  std::ostringstream unused;
  OwnedSprite(unused);
  CSprite* vector = testsprite::Slot(3);
  // Slot 3 holds a sprite that exists and has a frame, so a call gets past the test for a missing
  // sprite and is refused for its kind alone.
  vector->type = SpriteType_Vector;
  vector->frameCount = 1;
  // Sprite 3 is the vector one, and the other indices name nothing in their table. The remaining
  // arguments only fill up the count each built-in takes.
  const struct {
    const char* name;
    std::vector<Arg> args;
    const char* report;
  } cases[] = {
      {"draw_sprite", {7.0, 0.0, 0.0, 0.0}, "Trying to draw non-existing sprite."},
      {"draw_sprite_ext", {-1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0}, "Trying to draw non-existing sprite."},
      {"draw_sprite_tiled", {20.0, 0.0, 0.0, 0.0}, "Trying to draw non-existing sprite."},
      {"draw_sprite_pos",
       {9.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0},
       "Trying to draw non-existing sprite."},
      {"draw_sprite_pos",
       {3.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0},
       "draw_sprite_pos: not supported for vector sprites"},
      {"draw_sprite_part",
       {3.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0},
       "draw_sprite_part: not supported for vector sprites"},
      {"draw_sprite_part_ext",
       {3.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0},
       "draw_sprite_part_ext: not supported for vector sprites"},
      {"draw_sprite_general",
       {3.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0},
       "draw_sprite_general: not supported for vector sprites"},
      {"draw_background", {5.0, 0.0, 0.0}, "Trying to draw non-existing background."},
      {"draw_background_tiled_ext", {5.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0}, "Trying to draw non-existing background."},
      {"sprite_get_texture", {8.0, 0.0}, "Trying to get texture from non-existing sprite."},
      {"sprite_get_uvs", {8.0, 0.0}, "Trying to get texture from non-existing sprite."},
      {"sprite_get_uvs", {3.0, 0.0}, "sprite_get_uvs: not supported for vector sprites"},
      {"sprite_get_texture", {3.0, 0.0}, "sprite_get_texture: not supported for vector sprites"},
      {"background_get_texture", {4.0}, "Trying to get texture from non-existing background."},
      {"background_get_uvs", {4.0, 0.0}, "Trying to get texture from non-existing background."},
      {"font_get_texture", {40.0}, "trying to get texture from non-existing font"},
      {"font_get_uvs", {40.0, 0.0}, "trying to get texture from non-existing font"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.report);
    // The capture keeps growing over the cases, so only the text added after this point belongs to
    // the call.
    const size_t before = errors.Reports().size();
    Number(c.name, c.args);
    // One report, with that message.
    const std::string reported = errors.Reports().substr(before);
    // The first and last heading being the same one rules out a second report. The positions also
    // agree when there is no heading, so it is the next check that proves a report was made.
    EXPECT_EQ(reported.find("ERROR!!! :: "), reported.rfind("ERROR!!! :: ")) << reported;
    EXPECT_NE(reported.find(std::string("\n") + c.report + "\n"), std::string::npos) << reported;
  }
  EXPECT_TRUE(errors.Fatal().empty());
  GraphicsFlush();
  // ASSERT stops at the first wrong pixel; EXPECT could print a failure for each of the 64 * 40 =
  // 2560.
  for (const testsupport::Rgba& p : ReadBack()) ASSERT_EQ(p, (testsupport::Rgba{0x20, 0x40, 0x60, 255}));
}

TEST_F(SpriteBuiltinsTest, TextureValuesAreHandlesOfItemsOrTextureIds) {
  std::ostringstream unused;
  OwnedSprite(unused);
  PackageSprite(unused);
  CInstance self(0, 0, 100001, -1, false);
  // Sub-image -1 with this instance means frame 1, as 1.5 is rounded down.
  self.i_imageindex = 1.5f;

  // A package frame: the handle of its item, as a pointer-kind value; the
  // same handle every time, and no texture id.
  RValue first = TextureValue("sprite_get_texture", {1.0, 2.0});
  EXPECT_EQ(first.Kind(), (uint32_t)KIND_PTR);
  EXPECT_EQ(TextureItem_FromHandle((int32_t)first.v64), &trimmed_.items[0]);
  EXPECT_EQ(Number("texture_exists", {first}), 0);
  RValue again = TextureValue("sprite_get_texture", {1.0, -1.0}, &self);
  EXPECT_EQ(TextureItem_FromHandle((int32_t)again.v64), &trimmed_.items[1]);
  // A frame held as a texture of its own: the texture id.
  RValue owned = TextureValue("sprite_get_texture", {0.0, 4.0});
  // Sub-image 4 wraps to frame 1 of the three, so the value is the second texture id.
  EXPECT_EQ((int32_t)owned.v64, testsprite::Slot(0)->textureIds[1]);
  EXPECT_EQ(Number("texture_exists", {owned}), 1);

  // The 10 x 4 page lies on a 16 x 4 texture; frame 1 is cropped by 3 rows
  // at the top.
  EXPECT_EQ(Reals("sprite_get_uvs", {1.0, 1.0}),
            (std::vector<double>{5.0 / 16, 0, 10.0 / 16, 0.75, 0, 3, 5.0 / 8, 3.0 / 6}));
  EXPECT_EQ(Reals("sprite_get_uvs", {1.0, -1.0}, &self), Reals("sprite_get_uvs", {1.0, 1.0}));
  // Uncropped, a 4 x 4 frame fills its own texture: coordinates from 0 to 1, a crop offset of 0,
  // 0, and the whole box stored. For the trimmed frame above, the last two values are the stored
  // share of the box, 5 of 8 columns and 3 of 6 rows.
  EXPECT_EQ(Reals("sprite_get_uvs", {0.0, 0.0}), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
}

// A background made at run time has an item of its own; the handle of it
// given to a script must name nothing once the background is gone, and a
// later item never takes it over.
TEST_F(SpriteBuiltinsTest, TheHandleOfADeletedBackgroundNamesNothing) {
  const int32_t index = Background_AddEmpty();
  Background_Get(index)->CreateFilled(4, 4, 0xFF0000, false);
  RValue value = TextureValue("background_get_texture", {(double)index});
  const int32_t handle = (int32_t)value.v64;
  // Were this a plain texture id, the later lookups giving null would prove nothing about handles
  // that have ended.
  ASSERT_TRUE(TextureItem_IsHandleValue(handle));
  ASSERT_EQ(TextureItem_FromHandle(handle), Background_Get(index)->pageEntry);
  EXPECT_EQ(Reals("background_get_uvs", {(double)index, 0.0}), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));

  ASSERT_TRUE(Background_Delete(index));
  EXPECT_EQ(TextureItem_FromHandle(handle), nullptr);
  // A new background made right after the deletion is the likeliest to get the old index or memory
  // back, so it is the one that could revive the old handle.
  const int32_t next = Background_AddEmpty();
  Background_Get(next)->CreateFilled(4, 4, 0x00FF00, false);
  RValue other = TextureValue("background_get_texture", {(double)next});
  EXPECT_NE((int32_t)other.v64, handle);
  EXPECT_EQ(TextureItem_FromHandle(handle), nullptr);
  // A primitive given the old handle draws nothing from freed memory.
  Number("draw_primitive_begin_texture", {(double)kPrimitiveTriangleList, value});
  // Three vertices, each a position followed by texture coordinates, complete one triangle, so the
  // old handle is carried through a whole primitive.
  Number("draw_vertex_texture", {0.0, 0.0, 0.0, 0.0});
  Number("draw_vertex_texture", {8.0, 0.0, 1.0, 0.0});
  Number("draw_vertex_texture", {0.0, 8.0, 0.0, 1.0});
  Number("draw_primitive_end", {});
}

// A font drawn from an item of its own: four coordinates, and a handle that
// names nothing once the font takes another image.
TEST_F(SpriteBuiltinsTest, AFontsCoordinatesAreFourValuesOfItsItem) {
  const std::vector<uint32_t> texels(12 * 12, 0xFFFFFFFFu);
  const int32_t index = Font_AddNamed("fnt_test");
  CFontTS* font = Font_Get(index);
  ASSERT_NE(font, nullptr);
  // 12 x 12 pixels on a texture of 16 x 16.
  font->CreateBuiltIn({}, 32, 32, GR_Texture_CreateFromData(12, 12, texels.data(), 12 * 12 * 4), 12, 12, 12);
  // 12 of 16 texels is 0.75 each way. Unlike sprites and backgrounds, a font gives no crop values
  // after the four coordinates.
  EXPECT_EQ(Reals("font_get_uvs", {(double)index, 0.0}), (std::vector<double>{0, 0, 0.75, 0.75}));
  RValue value = TextureValue("font_get_texture", {(double)index});
  const int32_t handle = (int32_t)value.v64;
  EXPECT_EQ(TextureItem_FromHandle(handle), font->pageEntry);
  // The font keeps its index and only its image is replaced, yet the handle taken before must stop
  // resolving.
  font->CreateBuiltIn({}, 32, 32, GR_Texture_CreateFromData(12, 12, texels.data(), 12 * 12 * 4), 12, 12, 12);
  EXPECT_EQ(TextureItem_FromHandle(handle), nullptr);
}

// No device is needed, as nothing is drawn. The number beside each name is its argument count;
// each background built-in takes one fewer than its sprite counterpart, having no sub-image.
TEST(SpriteDrawBuiltinsRunTest, TheRunHoldsItsNamesInOrder) {
  builtincall::ExpectRun(GR_RegisterSpriteDrawFunctions, {{"draw_sprite", 4},
                                                          {"draw_sprite_ext", 9},
                                                          {"draw_sprite_pos", 11},
                                                          {"draw_sprite_stretched", 6},
                                                          {"draw_sprite_stretched_ext", 8},
                                                          {"draw_sprite_part", 8},
                                                          {"draw_sprite_part_ext", 12},
                                                          {"draw_sprite_general", 16},
                                                          {"draw_sprite_tiled", 4},
                                                          {"draw_sprite_tiled_ext", 8},
                                                          {"draw_background", 3},
                                                          {"draw_background_ext", 8},
                                                          {"draw_background_stretched", 5},
                                                          {"draw_background_stretched_ext", 7},
                                                          {"draw_background_part", 7},
                                                          {"draw_background_part_ext", 11},
                                                          {"draw_background_general", 15},
                                                          {"draw_background_tiled", 3},
                                                          {"draw_background_tiled_ext", 7}});
}

}  // namespace
