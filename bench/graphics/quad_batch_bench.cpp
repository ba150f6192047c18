// 100,000 coloured 8 x 8 quads a frame through the vertex batch on an
// off-screen context (Mesa's software rasteriser), in each buffer mode:
// frames per second, quads and vertices per second (six vertices a quad, as
// a triangle list) and draw calls per frame. run.sh sets the same work
// against a LOVE program.
//
//   bench_quad_batch_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_device.h"
#include "graphics/gpu_state.h"
#include "runner/wiring.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 100000;

struct Quad {
  float x, y;
  uint32_t colour;
};

void DrawFrame(const std::vector<Quad>& quads) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
  for (const Quad& q : quads) {
    auto* v = static_cast<testgraphics::ColourVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 16, 6));
    v[0] = {q.x, q.y, 0.0f, q.colour};
    v[1] = {q.x + 8, q.y, 0.0f, q.colour};
    v[2] = {q.x + 8, q.y + 8, 0.0f, q.colour};
    v[3] = v[0];
    v[4] = v[2];
    v[5] = {q.x, q.y + 8, 0.0f, q.colour};
  }
  BenchDevice_FinishFrame();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;

  std::mt19937 random(1);
  std::vector<Quad> quads(kQuads);
  for (Quad& q : quads) {
    q.x = (float)(random() % ((kWidth - 8) * 16)) / 16.0f;
    q.y = (float)(random() % ((kHeight - 8) * 16)) / 16.0f;
    q.colour = 0xFF000000u | (random() & 0xFFFFFFu);
  }
  struct Mode {
    const char* name;
    uint8_t single;
    uint8_t none;
  };
  for (const Mode& mode : {Mode{"ring", 1, 0}, Mode{"pooled", 0, 0}, Mode{"system memory", 1, 1}}) {
    g_GraphicsOptions.singleVertexBuffer = mode.single;
    g_GraphicsOptions.noVertexBuffer = mode.none;
    DrawFrame(quads);  // warm-up
    const auto start = std::chrono::steady_clock::now();
    int drawCalls = 0;
    for (int f = 0; f < frames; f++) {
      DrawFrame(quads);
      drawCalls += Graphics_LastFrameCounters().drawCalls;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("runner (%s): %d frames, %.1f ms/frame, %.2f M quads/s, %.2f M vertices/s, %.1f draw calls/frame\n",
                mode.name, frames, 1000.0 * seconds / frames, kQuads * frames / seconds / 1e6,
                6.0 * kQuads * frames / seconds / 1e6, (double)drawCalls / frames);
    Graphics_FreeVertexBuffers();
  }
  BenchDevice_Stop();
  return 0;
}
