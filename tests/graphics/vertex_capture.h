// A test on an off-screen device whose draws are captured with the vertices
// they drew: the batch is kept in system memory (-novb), so every draw is
// one upload of the batch followed by one draw, and the wrapper keeps the
// uploaded 24-byte vertices of each draw (a draw through indices is taken
// apart into the vertices they name). A test reads back exactly what a
// writer sent the device, in order, fans and lists alike.
#pragma once

#include <cstring>
#include <vector>

#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "run_settings_builder.h"

namespace testgraphics {

struct CapturedDraw {
  unsigned int mode;
  std::vector<TexturedVertex> vertices;
};

struct VertexCapture {
  const GlFunctions* real = nullptr;
  std::vector<uint8_t> uploaded;
  std::vector<uint32_t> indices;
  std::vector<CapturedDraw> draws;
};

inline VertexCapture& Capture() {
  static VertexCapture capture;
  return capture;
}

// Appends uploaded vertex `i` to the draw, when the upload has it.
inline void CaptureVertex(size_t i, CapturedDraw* draw) {
  if (i >= Capture().uploaded.size() / sizeof(TexturedVertex)) return;
  TexturedVertex v;
  std::memcpy(&v, &Capture().uploaded[i * sizeof(TexturedVertex)], sizeof v);
  draw->vertices.push_back(v);
}

inline GlFunctions CapturingGl(const GlFunctions& real) {
  Capture() = VertexCapture();
  Capture().real = &real;
  GlFunctions wrapped = real;
  wrapped.BufferData = [](unsigned int target, ptrdiff_t size, const void* data, unsigned int usage) {
    if (target == gl::kArrayBuffer && data != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      Capture().uploaded.assign(bytes, bytes + size);
    } else if (target == gl::kElementArrayBuffer && data != nullptr) {
      const auto* indices = static_cast<const uint32_t*>(data);
      Capture().indices.assign(indices, indices + size / sizeof(uint32_t));
    }
    Capture().real->BufferData(target, size, data, usage);
  };
  wrapped.DrawArrays = [](unsigned int mode, int first, int count) {
    CapturedDraw draw{mode, {}};
    for (int i = first; i < first + count; i++) CaptureVertex(i, &draw);
    Capture().draws.push_back(std::move(draw));
    Capture().real->DrawArrays(mode, first, count);
  };
  wrapped.DrawElements = [](unsigned int mode, int count, unsigned int type, const void* indices) {
    CapturedDraw draw{mode, {}};
    for (int i = 0; i < count && (size_t)i < Capture().indices.size(); i++) CaptureVertex(Capture().indices[i], &draw);
    Capture().draws.push_back(std::move(draw));
    Capture().real->DrawElements(mode, count, type, indices);
  };
  return wrapped;
}

class CapturingDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  CapturingDeviceTest(int width = 16, int height = 8) : OffscreenDeviceTest(width, height) {}

  void SetUp() override {
    settings_.KeepGraphicsOptions().NoVertexBuffer(true);
    OffscreenGlTest::SetUp();
    if (IsSkipped()) return;
    capturing_ = CapturingGl(Gl());
    Install(&capturing_);
    SetPixelCamera(width_, height_);
    GraphicsFlush();
    Capture().draws.clear();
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
  // Run state that is not the device's own; it goes back after the device
  // is taken down.
  harness::RunSettings settings_;
};

}  // namespace testgraphics
