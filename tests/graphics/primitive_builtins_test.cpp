// The built-ins of the draw colour, the 2-D primitives and the d3d_
// projections and transforms, called by name as the interpreter calls them:
// what each reads from its arguments and what it answers. The drawing itself
// is tested on the operations.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/rvalue.h"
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
#include "script/builtin_table.h"

namespace {

RValue CallWith(const char* name, std::vector<RValue> args) {
  int32_t id = -1;
  if (!Function_Find("draw_set_colour", &id)) {
    GR_RegisterDrawColourFunctions();
    GR_RegisterPrimitiveFunctions();
    GR_Register3DModeFunctions();
  }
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

TEST(PrimitiveBuiltins, DrawColourAndAlphaRoundTrip) {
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

TEST(PrimitiveBuiltins, TransformBuiltinsAnswerOneOrZeroAndAnArray) {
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

}  // namespace
