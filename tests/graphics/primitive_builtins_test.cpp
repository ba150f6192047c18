// The built-ins of the draw colour, the 2-D primitives, the textures and the
// d3d_ projections and transforms, called by name as the interpreter calls
// them: what each reads from its arguments and what it answers, and the
// order of the primitive run. The drawing itself is tested on the operations.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "builtin_call.h"
#include "core/rvalue.h"
#include "graphics/colour_builtins.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics_vertices.h"
#include "graphics/mode_3d.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/primitive_builtins.h"
#include "graphics/primitives_2d.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/user_primitive.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "run_settings_builder.h"
#include "script/builtin_table.h"

namespace {

// Each run registered unless a name of its own is known: another test may
// have registered one of them alone.
void EnsureRegistered() {
  int32_t id = -1;
  if (!Function_Find("draw_set_colour", &id)) GR_RegisterColourFunctions();
  if (!Function_Find("draw_clear", &id)) GR_RegisterPrimitiveFunctions();
  if (!Function_Find("d3d_start", &id)) GR_Register3DModeFunctions();
}

RValue CallWith(const char* name, std::vector<RValue> args) {
  EnsureRegistered();
  int32_t id = -1;
  RValue result = RValue_MakeReal(0.0);
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
  return result;
}

RValue Call(const char* name, std::initializer_list<double> args) {
  std::vector<RValue> raw;
  for (double a : args) raw.push_back(RValue_MakeReal(a));
  return CallWith(name, raw);
}

double Number(const char* name, std::initializer_list<double> args = {}) { return Call(name, args).val; }

// The built-ins change the draw colour, the circle precision and the 3-D
// switches and depth that every later drawing reads: each test starts from a
// world matrix of the identity and an empty transform stack, and those
// states are put back after it.
class PrimitiveBuiltins : public ::testing::Test {
 protected:
  PrimitiveBuiltins() { settings_.KeepProjection().KeepDrawColour(); }
  void SetUp() override {
    Matrix identity;
    Matrix::BuildIdentity(identity);
    Graphics_SetMatrix(kMatrixWorld, identity);
    GR_3D_TransformStackClear();
  }
  void TearDown() override {
    GR_3D_TransformStackClear();
    GR_Draw_SetCirclePrecision(precision_);
  }

 private:
  harness::RunSettings settings_;
  const int32_t precision_ = GR_Draw_GetCirclePrecision();
};

TEST_F(PrimitiveBuiltins, DrawColourAndAlphaRoundTrip) {
  Call("draw_set_alpha", {0.25});
  Call("draw_set_colour", {0x123456});
  EXPECT_EQ(Number("draw_get_colour"), (double)0x123456) << "without the alpha";
  EXPECT_EQ(Number("draw_get_color"), (double)0x123456);
  EXPECT_DOUBLE_EQ(Number("draw_get_alpha"), (double)(64.0f / 255.0f));
  Call("draw_set_color", {0xABCDEF});
  EXPECT_EQ(g_DrawColour, 0x40EFCDABu);
  Call("draw_set_circle_precision", {30});
  EXPECT_EQ(GR_Draw_GetCirclePrecision(), 28);
}

TEST_F(PrimitiveBuiltins, TransformBuiltinsAnswerOneOrZeroAndAnArray) {
  EXPECT_EQ(Number("d3d_transform_stack_empty"), 1.0);
  EXPECT_EQ(Number("d3d_transform_stack_pop"), 0.0);
  EXPECT_EQ(Number("d3d_transform_stack_push"), 1.0);
  EXPECT_EQ(Number("d3d_transform_stack_empty"), 0.0);
  EXPECT_EQ(Number("d3d_transform_stack_discard"), 1.0);
  EXPECT_EQ(Number("d3d_start"), 1.0);
  EXPECT_EQ(g_3DMode, 1);
  Call("d3d_set_depth", {-30000});
  EXPECT_EQ(g_DrawDepth, -16000.0f);
  EXPECT_EQ(Number("d3d_end"), 1.0);
  EXPECT_EQ(g_3DMode, 0);

  // Without a device the world matrix stays the identity: the point comes
  // back as it went.
  RValue point = Call("d3d_transform_vertex", {1.5, -2, 3});
  ASSERT_EQ(point.Kind(), (uint32_t)KIND_ARRAY);
  const double expected[] = {1.5, -2, 3};
  for (int i = 0; i < 3; i++) {
    const RValue* element = RefArray_ElementAt(&point, i);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->val, expected[i]);
  }
  RValue_Free(&point);
}

class PrimitiveBuiltinsDrawTest : public testsupport::OffscreenDeviceTest {
 protected:
  PrimitiveBuiltinsDrawTest() : OffscreenDeviceTest(32, 24) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    Call("draw_set_alpha", {1});
    Call("draw_set_colour", {0xFFFFFF});
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
  }
  uint32_t Pixel(int x, int y) {
    GraphicsFlush();
    const testsupport::Rgba p = ReadBack()[y * width_ + x];
    return (uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16;
  }
};

TEST_F(PrimitiveBuiltinsDrawTest, TheHealthBarsMiddleColourIsHalfWay) {
  // Red to green at 50: the colour merged half and half (127.5 to 128).
  Call("draw_healthbar", {2, 2, 29, 21, 50, 0xFF0000, 0x0000FF, 0x00FF00, 0, 0, 0});
  EXPECT_EQ(Pixel(5, 10), 0x008080u);
}

TEST_F(PrimitiveBuiltinsDrawTest, ClearIsOpaqueAndClearAlphaTakesItsAlpha) {
  Call("draw_clear", {0x0000FF});
  EXPECT_EQ(ReadBack()[0], (testsupport::Rgba{255, 0, 0, 255}));
  Call("draw_clear_alpha", {0x00FF00, 0});
  EXPECT_EQ(ReadBack()[0], (testsupport::Rgba{0, 255, 0, 0}));
}

// A texture value held as a pointer-kind value reaches the primitive as the
// handle it carries.
TEST_F(PrimitiveBuiltinsDrawTest, APrimitiveTakesAnItemHandleFromAPointerValue) {
  const uint32_t texel = 0xFF20C040u;
  const int32_t page = GR_Texture_CreateFromData(1, 1, &texel, 4);
  TPageEntry item = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, (int16_t)page};
  RValue handle;
  handle.kind = KIND_PTR;
  handle.flags = 0;
  handle.v64 = TextureItem_Handle(&item);
  CallWith("draw_primitive_begin_texture", {RValue_MakeReal(kPrimitiveTriangleList), handle});
  Call("draw_vertex_texture", {0, 0, 0, 0});
  Call("draw_vertex_texture", {20, 0, 1, 0});
  Call("draw_vertex_texture", {0, 20, 0, 1});
  Call("draw_primitive_end", {});
  EXPECT_EQ(Pixel(3, 3), 0x40C020u);
  TextureItem_ForgetAllHandles();
}

TEST_F(PrimitiveBuiltins, TheRunHoldsItsNamesInOrder) {
  builtincall::ExpectRun(GR_RegisterPrimitiveFunctions,
                         {{"draw_clear", 1},
                          {"draw_clear_alpha", 2},
                          {"draw_point", 2},
                          {"draw_line", 4},
                          {"draw_line_width", 5},
                          {"draw_rectangle", 5},
                          {"draw_roundrect", 5},
                          {"draw_roundrect_ext", 7},
                          {"draw_triangle", 7},
                          {"draw_circle", 4},
                          {"draw_ellipse", 5},
                          {"draw_arrow", 5},
                          {"draw_button", 5},
                          {"draw_healthbar", 11},
                          {"draw_path", 4},
                          {"draw_point_color", 3},
                          {"draw_point_colour", 3},
                          {"draw_line_color", 6},
                          {"draw_line_colour", 6},
                          {"draw_line_width_color", 7},
                          {"draw_line_width_colour", 7},
                          {"draw_rectangle_color", 9},
                          {"draw_rectangle_colour", 9},
                          {"draw_roundrect_color", 7},
                          {"draw_roundrect_colour", 7},
                          {"draw_roundrect_color_ext", 9},
                          {"draw_roundrect_colour_ext", 9},
                          {"draw_triangle_color", 10},
                          {"draw_triangle_colour", 10},
                          {"draw_circle_color", 6},
                          {"draw_circle_colour", 6},
                          {"draw_ellipse_color", 7},
                          {"draw_ellipse_colour", 7},
                          {"draw_set_circle_precision", 1},
                          {"draw_primitive_begin", 1},
                          {"draw_primitive_begin_texture", 2},
                          {"draw_primitive_end", 0},
                          {"draw_vertex", 2},
                          {"draw_vertex_color", 4},
                          {"draw_vertex_colour", 4},
                          {"draw_vertex_texture", 4},
                          {"draw_vertex_texture_color", 6},
                          {"draw_vertex_texture_colour", 6},
                          {"sprite_get_uvs", 2},
                          {"background_get_uvs", 2},
                          {"font_get_uvs", 2},
                          {"sprite_get_texture", 2},
                          {"background_get_texture", 1},
                          {"font_get_texture", 1},
                          {"texture_exists", 1},
                          {"texture_set_interpolation", 1},
                          {"texture_set_interpolation_ext", 2},
                          {"texture_set_blending", 1},
                          {"texture_set_repeat", 1},
                          {"texture_set_repeat_ext", 2},
                          {"texture_get_width", 1},
                          {"texture_get_height", 1},
                          {"texture_preload", 1},
                          {"texture_set_priority", 2}});
}

// Texture ids answer for their texture; item handles, given out or made up,
// and ids of no texture are no texture: 1 for the sizes, never followed.
TEST_F(PrimitiveBuiltins, TextureQueriesTellIdsFromItemHandles) {
  // A 3 x 5 image on a texture of 4 x 8.
  const uint32_t texels[15] = {};
  const int32_t id = GR_Texture_CreateFromData(3, 5, texels, sizeof texels);
  ASSERT_GE(id, 0);
  TPageEntry item = {0, 0, 3, 5, 0, 0, 3, 5, 3, 5, (int16_t)id};
  const double handle = TextureItem_Handle(&item);
  const struct {
    double value;
    bool exists;
    double width, height;
  } cases[] = {
      {(double)id, true, 0.75, 0.625},
      {handle, false, 1.0, 1.0},
      {handle + 1, false, 1.0, 1.0},
      {-1.0, false, 1.0, 1.0},
      {(double)id + 100, false, 1.0, 1.0},
      {3.0e9, false, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Number("texture_exists", {c.value}), c.exists ? 1 : 0);
    EXPECT_DOUBLE_EQ(Number("texture_get_width", {c.value}), c.width);
    EXPECT_DOUBLE_EQ(Number("texture_get_height", {c.value}), c.height);
    Call("texture_preload", {c.value});
    Call("texture_set_priority", {c.value, 1});
  }
  TextureItem_ForgetAllHandles();
  GR_Texture_FreeAll();
}

// The texture coordinates of an item on its page, from the item's fields.
TEST_F(PrimitiveBuiltins, ItemCoordinatesComeFromTheItemAndItsPage) {
  const std::vector<uint32_t> texels(256 * 256);
  const int32_t page = GR_Texture_CreateFromData(256, 256, texels.data(), 256 * 256 * 4);
  ASSERT_GE(page, 0);
  double uvs[8];
  // Untrimmed, 32 x 32 at (64, 0).
  TPageEntry whole = {64, 0, 32, 32, 0, 0, 32, 32, 32, 32, (int16_t)page};
  TextureItem_UVs(&whole, uvs);
  EXPECT_EQ(std::vector<double>(uvs, uvs + 8), (std::vector<double>{0.25, 0, 0.375, 0.125, 0, 0, 1, 1}));
  // Cropped by 3 pixels at the left and 2 at the top of a 40 x 20 image.
  TPageEntry cropped = {128, 64, 37, 18, 3, 2, 37, 18, 40, 20, (int16_t)page};
  TextureItem_UVs(&cropped, uvs);
  EXPECT_EQ(std::vector<double>(uvs, uvs + 8),
            (std::vector<double>{0.5, 0.25, 165.0 / 256, 82.0 / 256, 3, 2, 37.0 / 40, 18.0 / 20}));
  // No item, or an item whose page is no texture: the whole texture.
  const std::vector<double> whole_texture = {0, 0, 1, 1, 0, 0, 1, 1};
  TextureItem_UVs(nullptr, uvs);
  EXPECT_EQ(std::vector<double>(uvs, uvs + 8), whole_texture);
  TPageEntry orphan = whole;
  orphan.texturePage = (int16_t)(page + 7);
  TextureItem_UVs(&orphan, uvs);
  EXPECT_EQ(std::vector<double>(uvs, uvs + 8), whole_texture);
  GR_Texture_FreeAll();
}

}  // namespace
