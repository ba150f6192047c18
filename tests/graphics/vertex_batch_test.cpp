// What the vertex batch sends the device: the draw calls seen through a
// counting wrapper of the GL functions, in each of the three buffer modes,
// and the pixels they leave.
#include "graphics/vertex_batch.h"

#include <gtest/gtest.h>

#include "graphics/counting_device_test.h"
#include "graphics/device_buffers.h"
#include "graphics/device_textures.h"
#include "run_settings_builder.h"

namespace {

using testgraphics::TexturedVertex;
using testsupport::GlCalls;

struct BufferMode {
  const char* name;
  uint8_t singleVertexBuffer;
  uint8_t noVertexBuffer;
};

class VertexBatchTest : public testgraphics::CountingDeviceTest, public ::testing::WithParamInterface<BufferMode> {
 protected:
  VertexBatchTest() : CountingDeviceTest(32, 16) {}

  void SetUp() override {
    settings_.KeepGraphicsOptions()
        .SingleVertexBuffer(GetParam().singleVertexBuffer)
        .NoVertexBuffer(GetParam().noVertexBuffer);
    CountingDeviceTest::SetUp();
    if (IsSkipped()) return;
    // One white texel: textured quads keep their vertex colours.
    const uint32_t white = 0xFFFFFFFFu;
    texture_ = Graphics_CreateTextureFromPixels(&white, 1, 1, nullptr);
    ASSERT_NE(texture_, nullptr);
  }

  void TearDown() override {
    Graphics_FreeTexture(texture_);
    CountingDeviceTest::TearDown();
  }

  // A quad over [x0, x1) x [y0, y1) as a triangle list.
  void Quad(CTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour) {
    auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, 24, 6));
    ASSERT_NE(v, nullptr);
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; i++) v[i] = {corners[i][0], corners[i][1], 0.0f, colour, 0.0f, 0.0f};
  }

  // `count` vertices of a kind, anywhere on the target.
  void Vertices(int32_t kind, int count) {
    auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kind, nullptr, 24, count));
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < count; i++) v[i] = {(float)(i * 3 % 17), (float)(i * 5 % 11), 0.0f, 0xFFFFFFFFu, 0, 0};
  }

  std::vector<testsupport::GlDraw>& Draws() { return GlCalls().draws; }

  CTexture* texture_ = nullptr;
  harness::RunSettings settings_;
};

TEST_P(VertexBatchTest, QuadsOfOneTextureShareOneDrawUntilAStateChanges) {
  Quad(texture_, 0, 0, 8, 8, 0xFFFF0000u);
  Quad(texture_, 8, 0, 16, 8, 0xFF00FF00u);
  GraphicsFlush();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].mode, gl::kTriangles);
  EXPECT_EQ(Draws()[0].count, 12);

  // A blend change between two quads parts them.
  Draws().clear();
  Quad(texture_, 0, 8, 8, 16, 0xFF0000FFu);
  g_RenderStates.SetRenderState(kRenderSrcBlend, 2);
  Quad(texture_, 8, 8, 16, 16, 0xFF0000FFu);
  GraphicsFlush();
  EXPECT_EQ(Draws().size(), 2u);

  // So does a change of a sampler state alone.
  Draws().clear();
  Quad(texture_, 16, 0, 24, 8, 0xFFFFFFFFu);
  g_RenderStates.SetSamplerState(0, kSamplerMagFilter, 0);
  Quad(texture_, 24, 0, 32, 8, 0xFFFFFFFFu);
  GraphicsFlush();
  EXPECT_EQ(Draws().size(), 2u);

  // And another texture.
  Draws().clear();
  Quad(texture_, 16, 8, 24, 16, 0xFFFFFFFFu);
  Quad(nullptr, 24, 8, 32, 16, 0xFFFFFFFFu);
  GraphicsFlush();
  EXPECT_EQ(Draws().size(), 2u);
}

TEST_P(VertexBatchTest, TheVerticesWrittenReachThePixels) {
  // A white texture leaves the vertex colours as they are.
  Quad(texture_, 0, 0, 8, 8, 0xFFFF0000u);
  Quad(texture_, 8, 0, 16, 8, 0xFF00FF00u);
  Quad(texture_, 0, 8, 16, 16, 0xFF0000FFu);
  // A tail asked for and given back draws nothing.
  Graphics_AllocVerts(kPrimitiveTriangleList, texture_, 24, 6);
  Graphics_UnallocVerts(6);
  GraphicsFlush();
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  EXPECT_EQ(pixels[2 * width_ + 3], (testsupport::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixels[2 * width_ + 12], (testsupport::Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixels[12 * width_ + 5], (testsupport::Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixels[12 * width_ + 20], (testsupport::Rgba{0, 0, 0, 0}));
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].count, 18);
}

// The indices of a triangle list name a repeated corner by its first
// place while it is among the last four distinct vertices.
TEST(VertexBatchIndices, RepeatedCornersNameTheirFirstPlace) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // vertices as keys: equal keys, equal bytes
    std::vector<uint32_t> indices;
  };
  const Case cases[] = {
      {"quad, corners 0 1 2 2 3 0", {0, 1, 2, 2, 3, 0}, {0, 1, 2, 2, 4, 0}},
      {"quad, corners 0 1 2 0 2 3", {0, 1, 2, 0, 2, 3}, {0, 1, 2, 0, 2, 5}},
      {"two quads", {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}, {0, 1, 2, 2, 4, 0, 6, 7, 8, 8, 10, 6}},
      // Slices of a filled ellipse: the centre and each shared edge point;
      // the first edge point has left the window when the last slice ends.
      {"slices", {9, 0, 1, 9, 1, 2, 9, 2, 3, 9, 3, 0}, {0, 1, 2, 0, 2, 5, 0, 5, 8, 0, 8, 11}},
      {"no repeats", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
      // Five distinct vertices in between: the first has left the window.
      {"out of reach", {0, 1, 2, 3, 4, 0}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TexturedVertex> vertices;
    for (int key : c.keys) vertices.push_back({(float)key, 2.0f * key, 0.0f, 0xFF000000u | (uint32_t)key, 0, 0});
    std::vector<uint32_t> indices;
    Graphics_IndexRepeats(reinterpret_cast<const uint8_t*>(vertices.data()), 24, (int32_t)vertices.size(), &indices);
    EXPECT_EQ(indices, c.indices);
  }
  // Vertices at one place in other colours stay apart.
  const TexturedVertex apart[3] = {{1, 1, 0, 0xFF0000FFu, 0, 0}, {1, 1, 0, 0xFF00FF00u, 0, 0}, {1, 1, 0, 0xFF0000FFu, 0, 0}};
  std::vector<uint32_t> indices;
  Graphics_IndexRepeats(reinterpret_cast<const uint8_t*>(apart), 24, 3, &indices);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 0}));
}

TEST_P(VertexBatchTest, EachKindDrawsWholePrimitivesOnly) {
  struct Case {
    int32_t kind;
    int count;
    unsigned int mode;
    int drawn;  // vertices in the draw call; 0 for none
  };
  const Case cases[] = {
      {kPrimitivePointList, 3, gl::kPoints, 3},      {kPrimitiveLineList, 5, gl::kLines, 4},
      {kPrimitiveLineStrip, 1, 0, 0},                {kPrimitiveLineStrip, 4, gl::kLineStrip, 4},
      {kPrimitiveTriangleList, 2, 0, 0},             {kPrimitiveTriangleList, 7, gl::kTriangles, 6},
      {kPrimitiveTriangleStrip, 5, gl::kTriangleStrip, 5}, {kPrimitiveTriangleFan, 2, 0, 0},
  };
  for (const Case& c : cases) {
    Draws().clear();
    Vertices(c.kind, c.count);
    GraphicsFlush();
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.count << " vertices");
    if (c.drawn == 0) {
      EXPECT_TRUE(Draws().empty());
    } else {
      ASSERT_EQ(Draws().size(), 1u);
      EXPECT_EQ(Draws()[0].mode, c.mode);
      EXPECT_EQ(Draws()[0].count, c.drawn);
    }
  }
}

TEST_P(VertexBatchTest, StripsAndFansNeverJoin) {
  Vertices(kPrimitiveTriangleFan, 4);
  Vertices(kPrimitiveTriangleFan, 4);
  Vertices(kPrimitiveLineStrip, 3);
  Vertices(kPrimitiveLineStrip, 3);
  GraphicsFlush();
  ASSERT_EQ(Draws().size(), 4u);
  EXPECT_EQ(Draws()[0].mode, gl::kTriangleFan);
  EXPECT_EQ(Draws()[1].mode, gl::kTriangleFan);
  EXPECT_EQ(Draws()[0].count, 4);
  EXPECT_EQ(Draws()[1].count, 4);
}

TEST_P(VertexBatchTest, BatchesOverManyFramesAndLargeRequests) {
  // More vertices than the first buffers hold, over frames, keeps drawing
  // what was written: the last quad's colour is what shows.
  for (int frame = 0; frame < 8; frame++) {
    for (int i = 0; i < 4000; i++) Quad(nullptr, 0, 0, 32, 16, 0xFF000000u | (uint32_t)(frame * 16 + i % 7));
    GraphicsFlush();
    Graphics_EndFrameBuffers();
  }
  Vertices(kPrimitiveTriangleList, 60000);
  Quad(nullptr, 0, 0, 32, 16, 0xFF102030u);
  GraphicsFlush();
  EXPECT_EQ(ReadBack()[5 * width_ + 5], (testsupport::Rgba{0x10, 0x20, 0x30, 255}));
  // 4,000 quads fill more than one buffer (the ring goes on where the last
  // frame left it, so it may be three).
  EXPECT_GE(Graphics_LastFrameCounters().drawCalls, 2);
  EXPECT_LE(Graphics_LastFrameCounters().drawCalls, 3);
  EXPECT_EQ(Graphics_LastFrameCounters().triangles, 8000);
}

INSTANTIATE_TEST_SUITE_P(Modes, VertexBatchTest,
                         ::testing::Values(BufferMode{"ring", 1, 0}, BufferMode{"pooled", 0, 0},
                                           BufferMode{"systemMemory", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

class SystemBatchTest : public ::testing::Test {
 protected:
  SystemBatchTest() { settings_.KeepGraphicsOptions(); }
  void TearDown() override { Graphics_FreeVertexBuffers(); }

  harness::RunSettings settings_;
};

TEST_F(SystemBatchTest, GrowsByDoublingUntilTheRequestFits) {
  settings_.NoVertexBuffer(true);
  ASSERT_NE(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 24, 3), nullptr);
  EXPECT_EQ(Graphics_SystemBatchBytes(), 294912);
  auto* room = static_cast<uint8_t*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 24, 70000));
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(Graphics_SystemBatchBytes(), 2359296);
  room[70000 * 24 - 1] = 1;  // the whole request is writable
  GraphicsFlush();
}

TEST_F(SystemBatchTest, TypesWithoutALayoutGetNoRoom) {
  EXPECT_EQ(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 20, 3), nullptr);
  EXPECT_EQ(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 0x1000000, 3), nullptr);
}

TEST_F(SystemBatchTest, PooledBuffersRestFiveFramesBeforeReuse) {
  settings_.SingleVertexBuffer(false);
  Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 16, 3);
  GraphicsFlush();
  const CDeviceVertexBuffer* first = DeviceBuffers_First();
  ASSERT_NE(first, nullptr);
  int created = 1;
  for (int frame = 0; frame < 5; frame++) {
    Graphics_EndFrameBuffers();
    Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 16, 3);
    GraphicsFlush();
    created = 0;
    for (const CDeviceVertexBuffer* b = DeviceBuffers_First(); b != nullptr; b = b->next) created++;
  }
  // Frames 1 to 4 each needed a fresh buffer; in frame 5 the first one had
  // rested long enough.
  EXPECT_EQ(created, 5);
}

}  // namespace
