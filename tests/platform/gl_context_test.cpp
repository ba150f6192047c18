#include "platform/gl_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "offscreen_gl.h"

namespace {

using testsupport::Rgba;

class GlContextTest : public testsupport::OffscreenGlTest {
 protected:
  GlContextTest() : OffscreenGlTest(7, 6) {}
};

TEST_F(GlContextTest, ClearsToAColourAndReadsItBackTopDown) {
  const GlFunctions& gl = Gl();
  // Each channel a whole number of 255ths: 51, 153, 204, 255.
  gl.ClearColor(0.2f, 0.6f, 0.8f, 1.0f);
  gl.Clear(gl::kColorBufferBit);
  // GL's scissor counts rows from the bottom: the lowest two rows of the
  // frame buffer are the last two rows read back.
  gl.Enable(gl::kScissorTest);
  gl.Scissor(0, 0, width_, 2);
  gl.ClearColor(1.0f, 0.0f, 0.5f, 0.4f);
  gl.Clear(gl::kColorBufferBit);
  gl.Disable(gl::kScissorTest);
  ASSERT_EQ(gl.GetError(), gl::kNoError);

  const std::vector<Rgba> pixels = ReadBack();
  for (int y = 0; y < height_; y++) {
    for (int x = 0; x < width_; x++) {
      const Rgba p = pixels[(size_t)y * width_ + x];
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " = " << p);
      if (y < height_ - 2) {
        EXPECT_EQ(p, (Rgba{51, 153, 204, 255}));
      } else {
        // 0.5 x 255 lies halfway between two bytes: either is right.
        EXPECT_EQ(p.r, 255);
        EXPECT_EQ(p.g, 0);
        EXPECT_NEAR(p.b, 127.5, 0.5);
        EXPECT_EQ(p.a, 102);
      }
    }
  }
}

TEST_F(GlContextTest, TwoContextsKeepTheirOwnFrameBuffers) {
  std::string why;
  std::unique_ptr<GlContext> other = GlContext::CreateOffscreen(3, 2, &why);
  ASSERT_NE(other, nullptr) << why;
  other->Gl().ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  other->Gl().Clear(gl::kColorBufferBit);

  ASSERT_TRUE(context_->MakeCurrent());
  Gl().ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  Gl().Clear(gl::kColorBufferBit);
  EXPECT_EQ(ReadBack()[0], (Rgba{0, 0, 255, 255}));

  ASSERT_TRUE(other->MakeCurrent());
  const std::vector<uint8_t> small = other->ReadPixels();
  ASSERT_EQ(small.size(), 3u * 2u * 4u);
  EXPECT_EQ((Rgba{small[20], small[21], small[22], small[23]}), (Rgba{0, 255, 0, 255}));
}

// A size the frame buffer cannot have is refused with a reason, on any machine.
TEST(GlContextRefusal, ANonPositiveSizeGivesOneLineReason) {
  for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, -1}}) {
    std::string why;
    EXPECT_EQ(GlContext::CreateOffscreen(width, height, &why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

}  // namespace
