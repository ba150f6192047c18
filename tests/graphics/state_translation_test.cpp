// The GL calls each render and sampler state becomes, seen through a counting
// wrapper of the GL functions, and what culling and the alpha test leave on
// the pixels.
#include "graphics/state_translation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/counting_device_test.h"

namespace {

using testsupport::GlCalls;

class StateTranslationTest : public testgraphics::CountingDeviceTest {
 protected:

  // The calls one state change sends at the next flush.
  std::vector<std::string> Sent(int index, uint32_t value) {
    // Calls recorded earlier are dropped first, so the list returned holds just what this change
    // and its flush sent.
    GlCalls().calls.clear();
    g_RenderStates.SetRenderState(index, value);
    GraphicsFlush();
    return GlCalls().calls;
  }

  // A triangle over most of the target, clockwise on the y-down screen when
  // `clockwise`.
  void Triangle(bool clockwise, uint32_t argb) {
    // The corners (0, 0), (32, 0), (0, 16) run clockwise with y down. Swapping the last two
    // reverses the winding and leaves the covered area the same, so a difference in the pixels
    // comes from culling alone.
    auto* v = static_cast<testgraphics::ColourVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 16, 3));
    v[0] = {0, 0, 0, argb};
    v[1] = clockwise ? testgraphics::ColourVertex{32, 0, 0, argb} : testgraphics::ColourVertex{0, 16, 0, argb};
    v[2] = clockwise ? testgraphics::ColourVertex{0, 16, 0, argb} : testgraphics::ColourVertex{32, 0, 0, argb};
    GraphicsFlush();
  }
};

// Spells a call as text to compare with the recorded ones: the name, then each argument in decimal
// after a space, so Call("X", 1, 0) gives "X 1 0".
std::string Call(const char* name, unsigned int a) { return std::string(name) + " " + std::to_string(a); }
std::string Call(const char* name, unsigned int a, unsigned int b) { return Call(name, a) + " " + std::to_string(b); }

TEST_F(StateTranslationTest, RenderStatesBecomeTheirGlCalls) {
  struct Case {
    int index;
    uint32_t value;
    std::vector<std::string> calls;
  };
  // destblend stays at its default, inverse source alpha, unless a case
  // changes it.
  const Case cases[] = {
      {kRenderSrcBlend, 0, {Call("BlendFunc", gl::kZero, gl::kOneMinusSrcAlpha)}},
      {kRenderSrcBlend, 2, {Call("BlendFunc", gl::kOne, gl::kOneMinusSrcAlpha)}},
      {kRenderSrcBlend, 18, {Call("BlendFunc", gl::kZero, gl::kOneMinusSrcAlpha)}},
      {kRenderSrcBlend, 13, {Call("BlendFunc", gl::kOneMinusSrcAlpha, gl::kSrcAlpha)}},
      {kRenderDestBlend, 9, {Call("BlendFunc", gl::kOneMinusSrcAlpha, gl::kSrcAlpha)}},  // still both-inverse
      {kRenderSrcBlend, 5, {Call("BlendFunc", gl::kSrcAlpha, gl::kDstColor)}},
      {kRenderCullMode, 1, {Call("Enable", gl::kCullFace), Call("CullFace", gl::kBack)}},
      {kRenderCullMode, 2, {Call("Enable", gl::kCullFace), Call("CullFace", gl::kFront)}},
      {kRenderCullMode, 7, {Call("Disable", gl::kCullFace)}},
      {kRenderBlendEnable, 0, {Call("Disable", gl::kBlend)}},
      {kRenderZTestEnable, 1, {Call("Enable", gl::kDepthTest)}},
      {kRenderStencilEnable, 1, {Call("Enable", gl::kStencilTest)}},
      {kRenderReserved14, 1, {}},
      {kRenderSepAlphaEnable, 1, {}},
  };
  // The order of the cases matters, as each starts from the states the one before left. Source 13
  // forces both factors, so setting destination 9 after it still sends the inverse pair; source 5
  // then lets that stored 9 show as kDstColor.
  for (const Case& c : cases) {
    EXPECT_EQ(Sent(c.index, c.value), c.calls) << "render state " << c.index << " = " << c.value;
  }
}

TEST_F(StateTranslationTest, SamplerStatesSetTheStageSampler) {
  GlCalls().calls.clear();
  g_RenderStates.SetSamplerState(0, kSamplerMagFilter, 0);
  g_RenderStates.SetSamplerState(0, kSamplerAddressU, 1);
  g_RenderStates.SetSamplerState(0, kSamplerMaxAniso, 4);
  GraphicsFlush();
  // Three states were set but two calls are expected: the anisotropy limit sends none here. The
  // lists are compared in order, filter before wrap.
  const std::vector<std::string> expected = {Call("SamplerParameteri", gl::kTextureMagFilter, gl::kNearest),
                                             Call("SamplerParameteri", gl::kTextureWrapS, gl::kClampToEdge)};
  EXPECT_EQ(GlCalls().calls, expected);
}

TEST_F(StateTranslationTest, CullModesCullTheWindingTheyName) {
  struct Case {
    uint32_t cullmode;
    bool clockwise;
    bool drawn;
  };
  // Mode 0 keeps both windings, 1 drops the clockwise triangle and 2 the counter-clockwise one.
  const Case cases[] = {{0, true, true}, {0, false, true}, {1, true, false},
                        {1, false, true}, {2, true, true},  {2, false, false}};
  for (const Case& c : cases) {
    // Black again for each case, or a triangle drawn by the case before would pass for this one's.
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
    g_RenderStates.SetRenderState(kRenderCullMode, c.cullmode);
    Triangle(c.clockwise, 0xFFFFFFFFu);
    // Pixel (2, 1) is inside the triangle in both windings: its centre gives 2.5/32 + 1.5/16,
    // about 0.17, below the 1 of the slanted edge.
    EXPECT_EQ(ReadBack()[1 * width_ + 2].r == 255, c.drawn)
        << "cullmode " << c.cullmode << (c.clockwise ? ", clockwise" : ", counter-clockwise");
  }
}

TEST_F(StateTranslationTest, TheAlphaTestComparesWithTheReference) {
  g_RenderStates.SetRenderState(kRenderAlphaTestEnable, 1);
  g_RenderStates.SetRenderState(kRenderAlphaTestRef, 0x80);
  // Without blending a pixel that passes is written as full 255, not mixed by its alpha of 0x80.
  g_RenderStates.SetRenderState(kRenderBlendEnable, 0);
  // The alpha equals the reference exactly, the one value where "greater" and "greater or equal"
  // differ. The rejected triangle leaves the target as it was, so the second needs no clear in
  // between.
  Triangle(true, 0x80FFFFFFu);  // greater than 0x80 fails
  EXPECT_EQ(ReadBack()[1 * width_ + 2].r, 0);
  g_RenderStates.SetRenderState(kRenderAlphaTestFunc, 7);  // greater or equal passes
  Triangle(true, 0x80FFFFFFu);
  EXPECT_EQ(ReadBack()[1 * width_ + 2].r, 255);
}

}  // namespace
