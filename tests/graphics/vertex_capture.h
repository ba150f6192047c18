// A test on an off-screen device whose draws are captured with the vertices
// they drew: the batch is kept in system memory (-novb), so every draw is
// one upload of the batch followed by one DrawArrays, and the wrapper keeps
// the uploaded 24-byte vertices of each draw. A test reads back exactly
// what a writer sent the device, in order, fans and lists alike.
#pragma once

#include <cstring>
#include <vector>

#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"

namespace testgraphics {

struct CapturedDraw {
  unsigned int mode;
  std::vector<TexturedVertex> vertices;
};

struct VertexCapture {
  const GlFunctions* real = nullptr;
  std::vector<uint8_t> uploaded;
  std::vector<CapturedDraw> draws;
};

inline VertexCapture& Capture() {
  static VertexCapture capture;
  return capture;
}

inline GlFunctions CapturingGl(const GlFunctions& real) {
  Capture() = VertexCapture();
  Capture().real = &real;
  GlFunctions wrapped = real;
  wrapped.BufferData = [](unsigned int target, ptrdiff_t size, const void* data, unsigned int usage) {
    if (target == gl::kArrayBuffer && data != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      Capture().uploaded.assign(bytes, bytes + size);
    }
    Capture().real->BufferData(target, size, data, usage);
  };
  wrapped.DrawArrays = [](unsigned int mode, int first, int count) {
    CapturedDraw draw{mode, {}};
    const size_t available = Capture().uploaded.size() / sizeof(TexturedVertex);
    for (int i = first; i < first + count && (size_t)i < available; i++) {
      TexturedVertex v;
      std::memcpy(&v, &Capture().uploaded[i * sizeof(TexturedVertex)], sizeof v);
      draw.vertices.push_back(v);
    }
    Capture().draws.push_back(std::move(draw));
    Capture().real->DrawArrays(mode, first, count);
  };
  return wrapped;
}

class CapturingDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  CapturingDeviceTest(int width = 16, int height = 8) : OffscreenDeviceTest(width, height) {}

  void SetUp() override {
    g_GraphicsOptions.noVertexBuffer = 1;
    OffscreenGlTest::SetUp();
    if (IsSkipped()) return;
    capturing_ = CapturingGl(Gl());
    Install(&capturing_);
    SetPixelCamera(width_, height_);
    GraphicsFlush();
    Capture().draws.clear();
  }

  void TearDown() override {
    OffscreenDeviceTest::TearDown();
    g_GraphicsOptions = GraphicsOptions();
  }

  // Draws what is pending and hands over every draw captured since the last
  // call.
  std::vector<CapturedDraw> TakeDraws() {
    GraphicsFlush();
    std::vector<CapturedDraw> draws = std::move(Capture().draws);
    Capture().draws.clear();
    return draws;
  }

  // Every vertex of every draw, in order.
  std::vector<TexturedVertex> TakeVertices() {
    std::vector<TexturedVertex> all;
    for (CapturedDraw& draw : TakeDraws()) all.insert(all.end(), draw.vertices.begin(), draw.vertices.end());
    return all;
  }

  GlFunctions capturing_{};
};

}  // namespace testgraphics
