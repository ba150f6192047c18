// texture_global_scale and texture_get_uvs called by name: the scale takes
// only positive powers of two, and the UVs answer for an item only when the
// value is a handle the item registry gave out, never for a number that
// merely looks like an item's address.
#include "graphics/texture_scale_builtins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/device_textures.h"
#include "graphics/image_files.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "run_harness.h"
#include "script/builtin_table.h"

namespace {

RValue Call(const char* name, RValue argument) {
  int32_t id = -1;
  if (!Function_Find("texture_global_scale", &id)) GR_RegisterTextureScaleFunctions();
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  RValue result = RValue_MakeReal(0.0);
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, 1, &argument);
  return result;
}

std::vector<double> UVs(RValue argument) {
  RValue result = Call("texture_get_uvs", argument);
  std::vector<double> row;
  if (result.Kind() == KIND_ARRAY && result.arr != nullptr && result.arr->rowCount > 0) {
    for (int32_t i = 0; i < result.arr->rows[0].length; i++) row.push_back(result.arr->rows[0].elements[i].val);
  }
  RValue_Free(&result);
  return row;
}

TEST(TextureScaleBuiltins, GlobalScaleTakesOnlyPositivePowersOfTwo) {
  harness::ErrorCapture errors;
  // The built-in changes the scale; the test's end puts it back.
  harness::RunSettings settings;
  settings.TextureGlobalScale(1);
  const char* kMessage = "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)";
  for (double scale : {1.0, 2.0, 4.0, 8.0, 1024.0}) {
    Call("texture_global_scale", RValue_MakeReal(scale));
    EXPECT_EQ(g_TextureGlobalScale, (int32_t)scale);
  }
  EXPECT_TRUE(errors.Fatal().empty());
  settings.TextureGlobalScale(4);
  for (double scale : {0.0, -2.0, 3.0, 6.0, -2147483648.0}) {
    errors.Fatal().clear();
    Call("texture_global_scale", RValue_MakeReal(scale));
    EXPECT_EQ(errors.Fatal(), std::vector<std::string>{kMessage}) << scale;
    // The scale divides texture sizes: a refused value is never kept.
    EXPECT_EQ(g_TextureGlobalScale, 4) << scale;
  }
}

class TextureUVsTest : public testing::Test {
 protected:
  void SetUp() override {
    page_->width = page_->height = 256;
    pageId_ = GR_Texture_AddNative(page_, 256, 256);
  }
  void TearDown() override {
    TextureItem_ForgetAllHandles();
    GR_Texture_ResetTable();
    delete page_;
  }
  TPageEntry Item(int16_t sx, int16_t sy, int16_t sw, int16_t sh, int16_t tx, int16_t ty, int16_t bw, int16_t bh) {
    return {sx, sy, sw, sh, tx, ty, sw, sh, bw, bh, (int16_t)pageId_};
  }
  CTexture* page_ = new CTexture();
  int32_t pageId_ = -1;
};

TEST_F(TextureUVsTest, ItemsAnswerTheirPlaceOnThePage) {
  const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
  // An untrimmed 32 x 32 item at (64, 0).
  TPageEntry plain = Item(64, 0, 32, 32, 0, 0, 32, 32);
  EXPECT_EQ(UVs(RValue_MakeReal(TextureItem_Handle(&plain))), (std::vector<double>{0.25, 0, 0.375, 0.125, 0, 0, 1, 1}));
  // A trimmed one: 10 x 12 pixels kept of a 16 x 16 box, at (3, 4) in it.
  TPageEntry trimmed = Item(64, 32, 10, 12, 3, 4, 16, 16);
  EXPECT_EQ(UVs(RValue_MakeReal(TextureItem_Handle(&trimmed))),
            (std::vector<double>{0.25, 0.125, 0.2890625, 0.171875, 3, 4, 0.625, 0.75}));
  // Texture ids and -1 give the whole texture.
  EXPECT_EQ(UVs(RValue_MakeReal(pageId_)), whole);
  EXPECT_EQ(UVs(RValue_MakeReal(-1)), whole);
}

// A number is an item only as a handle given out for it: the item's address
// cut to 32 bits, or carried whole as a pointer value, names nothing, and
// neither does a handle whose item has gone.
TEST_F(TextureUVsTest, NumbersThatAreNotLiveHandlesNameNoItem) {
  const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
  TPageEntry item = Item(64, 0, 32, 32, 0, 0, 32, 32);
  const int32_t handle = TextureItem_Handle(&item);
  const auto address = (uint32_t)(uintptr_t)&item;
  EXPECT_EQ(UVs(RValue_MakeReal((double)(int32_t)address)), whole);
  EXPECT_EQ(UVs(RValue_MakeReal((double)address)), whole);
  RValue pointer;
  pointer.v64 = (int64_t)(uintptr_t)&item;
  pointer.flags = 0;
  pointer.kind = KIND_PTR;
  EXPECT_EQ(UVs(pointer), whole);
  EXPECT_EQ(UVs(RValue_MakeReal(2147483647.0)), whole);
  EXPECT_EQ(UVs(RValue_MakeReal(handle + 1)), whole);
  TextureItem_ForgetHandle(&item);
  EXPECT_EQ(UVs(RValue_MakeReal(handle)), whole);
}

}  // namespace
