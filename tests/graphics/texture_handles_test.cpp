// The registry of texture-page item handles: a script number names an item
// only when the registry gave it out for that item and has not forgotten it;
// texture ids, -1 and numbers never given out name none, whatever their size.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"

namespace {

class TextureHandlesTest : public ::testing::Test {
 protected:
  void SetUp() override { TextureItem_ForgetAllHandles(); }
  void TearDown() override { TextureItem_ForgetAllHandles(); }
  TPageEntry items_[3] = {};
};

TEST_F(TextureHandlesTest, AnItemKeepsOneHandleInTheHandleRange) {
  const int32_t first = TextureItem_Handle(&items_[0]);
  const int32_t second = TextureItem_Handle(&items_[1]);
  EXPECT_GE(first, kTextureItemHandleBase);
  EXPECT_GE(second, kTextureItemHandleBase);
  EXPECT_NE(first, second);
  EXPECT_EQ(TextureItem_Handle(&items_[0]), first);
  EXPECT_EQ(TextureItem_FromHandle(first), &items_[0]);
  EXPECT_EQ(TextureItem_FromHandle(second), &items_[1]);
  EXPECT_EQ(TextureItem_Handle(nullptr), -1);
}

TEST_F(TextureHandlesTest, NumbersNoHandleWasGivenOutForNameNoItem) {
  const int32_t handle = TextureItem_Handle(&items_[0]);
  // The item's own address cut to 32 bits, as a script number would carry
  // it, is not a handle.
  const auto address = (int32_t)(uint32_t)(uintptr_t)&items_[0];
  const int32_t values[] = {-1, 0, 1, 16384, handle + 1, handle + 100000, INT32_MAX, INT32_MIN, address};
  for (int32_t value : values) {
    if (value == handle) continue;
    EXPECT_EQ(TextureItem_FromHandle(value), nullptr) << value;
  }
}

TEST_F(TextureHandlesTest, AForgottenHandleNamesNothingAndIsNotGivenOutAgain) {
  const int32_t first = TextureItem_Handle(&items_[0]);
  TextureItem_ForgetHandle(&items_[0]);
  EXPECT_EQ(TextureItem_FromHandle(first), nullptr);
  // A new item does not take the old number over, and the forgotten item
  // gets a new one when it is asked for again.
  EXPECT_NE(TextureItem_Handle(&items_[1]), first);
  const int32_t again = TextureItem_Handle(&items_[0]);
  EXPECT_NE(again, first);
  EXPECT_EQ(TextureItem_FromHandle(again), &items_[0]);
  TextureItem_ForgetHandle(&items_[2]);  // never had one: nothing happens
  EXPECT_EQ(TextureItem_FromHandle(again), &items_[0]);
}

TEST_F(TextureHandlesTest, ForgettingAllHandlesLeavesNoneKnown) {
  const int32_t first = TextureItem_Handle(&items_[0]);
  const int32_t second = TextureItem_Handle(&items_[1]);
  TextureItem_ForgetAllHandles();
  EXPECT_EQ(TextureItem_FromHandle(first), nullptr);
  EXPECT_EQ(TextureItem_FromHandle(second), nullptr);
}

}  // namespace
