// Drawing with an instance's own image: the sprite and frame arguments of the
// sprite-drawing built-ins (frame -1 is the caller's image_index, a missing
// sprite is reported and refused), and draw_self.
#include "game/instance_drawing.h"

#include <gtest/gtest.h>

#include <string>

#include "core/rvalue.h"
#include "game/instance.h"
#include "object_world.h"
#include "resources/sprite_draw_args.h"
#include "resources/sprite_table.h"
#include "sprite_fixture.h"

namespace {

constexpr const char* kNoSprite = "Trying to draw non-existing sprite.";

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

class SpriteAndFrameTest : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    counts_.Instances(4);
    Sprite_Reset();
    testsprite::Shape shape;
    shape.frames = 3;
    shape.width = shape.height = 4;
    testsprite::Make(1, shape);  // slot 0 holds an empty sprite
  }
  void TearDown() override {
    Sprite_Reset();
    World::TearDown();
  }
  harness::VariableCounts counts_;
};

TEST_F(SpriteAndFrameTest, FrameBelowZeroIsTheCallersImageAndMissingSpritesAreRefused) {
  auto* self = new CInstance(0, 0, 100001, -1, false);
  struct Case {
    double sprite, frame;
    float imageIndex;
    bool accepted;
    int32_t outFrame;
  };
  const Case cases[] = {
      {1, 2, 0.0f, true, 2},                             // a frame given is taken as it is, even past the count
      {1, 7, 0.0f, true, 7},                             // (the drawing wraps it)
      {1, -1, 2.75f, true, 2},                           // -1: floor of image_index
      {1, -5, 1.5f, true, 1},                            // any negative frame
      {1, -1, -0.5f, true, -1},                          // floor, not truncation
      {0, 0, 0.0f, true, 0},                             // an empty sprite is still a sprite
      {-1, 0, 0.0f, false, 0},  {2, 0, 0.0f, false, 0},  // past the table
      {9, 0, 0.0f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sprite " << c.sprite << " frame " << c.frame);
    self->i_imageindex = c.imageIndex;
    RValue args[2] = {RValue_MakeReal(c.sprite), RValue_MakeReal(c.frame)};
    int32_t sprite = -77, frame = -77;
    harness::ClearErrors();
    EXPECT_EQ(Function_GetSpriteAndFrame((CInstance*)self, args, &sprite, &frame), c.accepted);
    EXPECT_EQ(CountOf(harness::TakeLastError(), kNoSprite), c.accepted ? 0u : 1u);
    if (c.accepted) {
      EXPECT_EQ(sprite, (int32_t)c.sprite);
      EXPECT_EQ(frame, c.outFrame);
    }
  }
  // Without a calling instance frame -1 is frame 0.
  RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(-1)};
  int32_t sprite = -77, frame = -77;
  EXPECT_TRUE(Function_GetSpriteAndFrame(nullptr, args, &sprite, &frame));
  EXPECT_EQ(frame, 0);
  delete self;
}

}  // namespace
