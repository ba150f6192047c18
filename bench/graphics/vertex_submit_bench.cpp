// vertex_submit of a frozen 100,000-vertex buffer a frame on an off-screen
// context (Mesa's software rasteriser): 33,333 small triangles scattered over
// 640 x 480, a position and a colour each vertex, built once through the
// vertex built-ins as a game's create event would and submitted from the
// draw event each frame; then the same buffer left unfrozen, which goes
// through the vertex batch. Frame time and vertices per second; run.sh sets
// the same mesh against a LOVE program.
//
//   bench_vertex_submit_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

#include "bench_device.h"
#include "graphics/vertex_builtins.h"
#include "runner/wiring.h"
#include "script/builtin_table.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kVertices = 100000;

double Call(const char* name, std::initializer_list<double> args = {}) {
  int32_t id = -1;
  if (!Function_Find(name, &id)) {
    std::fprintf(stderr, "%s is not registered\n", name);
    std::exit(1);
  }
  std::vector<RValue> raw;
  for (double a : args) raw.push_back(RValue_MakeReal(a));
  RValue result = RValue_MakeReal(0.0);
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)raw.size(), raw.data());
  return result.val;
}

// A buffer of the triangles in a position-and-colour format.
double BuildBuffer() {
  Call("vertex_format_begin");
  Call("vertex_format_add_position");
  Call("vertex_format_add_colour");
  const double format = Call("vertex_format_end");
  const double buffer = Call("vertex_create_buffer");
  std::mt19937 random(1);
  auto uniform = [&](double low, double high) { return low + (high - low) * (double)(random() % 100000) / 100000.0; };
  Call("vertex_begin", {buffer, format});
  for (int t = 0; t < kVertices / 3 * 3; t += 3) {
    const double x = uniform(0, kWidth), y = uniform(0, kHeight);
    const double colour = (double)(random() & 0xFFFFFFu);
    for (int k = 0; k < 3; k++) {
      Call("vertex_position", {buffer, x + uniform(-6, 6), y + uniform(-6, 6)});
      Call("vertex_colour", {buffer, colour, 1});
    }
  }
  Call("vertex_end", {buffer});
  return buffer;
}

void Time(const char* label, double buffer, int frames) {
  auto frame = [&] {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
    Call("vertex_submit", {buffer, 4, -1});
    BenchDevice_FinishFrame();
  };
  frame();  // warm-up
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    frame();
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (vertex_submit, %s): %d frames, %.2f ms/frame, %.1f M vertices/s, %.1f draw calls/frame\n",
              label, frames, 1000.0 * seconds / frames, (double)kVertices / 3 * 3 * frames / seconds / 1e6,
              (double)drawCalls / frames);
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  VertexFormat_RegisterFunctions();
  VertexBuffer_RegisterFunctions();
  const double buffer = BuildBuffer();
  const double frozen = BuildBuffer();
  Call("vertex_freeze", {frozen});
  Time("frozen", frozen, frames);
  Time("not frozen", buffer, frames);
  Vertex_ResetRunState();
  BenchDevice_Stop();
  return 0;
}
