// 10,000 shapes a frame through the 2-D primitive writers on an off-screen
// context (Mesa's software rasteriser): 5,000 filled circles of radius 3 to
// 15 at the default precision of 24 segments and 5,000 thin lines up to 40
// pixels long, each in its own draw colour, as a game's draw event sets the
// colour and draws one shape after another. Frames per second and shapes per
// second; run.sh sets the same work against a LOVE program.
//
//   bench_primitive_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_device.h"
#include "graphics/draw_colour.h"
#include "graphics/primitives_2d.h"
#include "runner/wiring.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCircles = 5000;
constexpr int kLines = 5000;

struct Circle {
  float x, y, radius;
  uint32_t colour;
};
struct Line {
  float x1, y1, x2, y2;
  uint32_t colour;
};

void DrawFrame(const std::vector<Circle>& circles, const std::vector<Line>& lines) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
  for (const Circle& c : circles) {
    GR_Draw_SetColour(c.colour);
    GR_Draw_Circle(c.x, c.y, c.radius, false);
  }
  for (const Line& l : lines) {
    GR_Draw_SetColour(l.colour);
    GR_Draw_Line(l.x1, l.y1, l.x2, l.y2);
  }
  BenchDevice_FinishFrame();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  GR_Draw_Init();

  std::mt19937 random(1);
  auto uniform = [&](float low, float high) { return low + (high - low) * (float)(random() % 100000) / 100000.0f; };
  std::vector<Circle> circles(kCircles);
  for (Circle& c : circles) c = {uniform(0, kWidth), uniform(0, kHeight), uniform(3, 15), (uint32_t)(random() & 0xFFFFFFu)};
  std::vector<Line> lines(kLines);
  for (Line& l : lines) {
    const float x = uniform(0, kWidth), y = uniform(0, kHeight);
    l = {x, y, x + uniform(-20, 20), y + uniform(-20, 20), (uint32_t)(random() & 0xFFFFFFu)};
  }
  DrawFrame(circles, lines);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    DrawFrame(circles, lines);
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (circles and lines): %d frames, %.2f ms/frame, %.2f M shapes/s, %.1f draw calls/frame\n", frames,
              1000.0 * seconds / frames, (kCircles + kLines) * frames / seconds / 1e6, (double)drawCalls / frames);
  BenchDevice_Stop();
  return 0;
}
