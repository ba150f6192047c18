// 3-D drawing on an off-screen context (Mesa's software rasteriser) with
// depth testing and one directional light over an ambient colour: a model
// of 100,000 lit triangles (built once through the d3d_model_ built-ins,
// recorded at its first draw) drawn a frame, then 1,000 blocks a frame
// through d3d_draw_block. Frame time; run.sh sets the same triangles, as
// 3-D meshes with a depth buffer and a lighting shader, against a LOVE
// program (love/model3d.lua).
//
//   bench_model_3d_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

#include "bench_device.h"
#include "graphics/mode_3d.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/models_3d.h"
#include "runner/wiring.h"
#include "script/builtin_table.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTriangles = 100000;
constexpr int kBlocks = 1000;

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

// Small triangles scattered over the frame at depths 0..100, each facing a
// direction of its own (love/model3d.lua makes the same kind of scene).
double BuildModel() {
  const double model = Call("d3d_model_create");
  std::mt19937 random(1);
  auto uniform = [&](double low, double high) { return low + (high - low) * (double)(random() % 100000) / 100000.0; };
  Call("d3d_model_primitive_begin", {model, 4});
  for (int t = 0; t < kTriangles; t++) {
    const double x = uniform(0, kWidth), y = uniform(0, kHeight), z = uniform(0, 100);
    const double nx = uniform(-1, 1), ny = uniform(-1, 1), nz = -1;
    for (int k = 0; k < 3; k++) {
      Call("d3d_model_vertex_normal", {model, x + uniform(-6, 6), y + uniform(-6, 6), z, nx, ny, nz});
    }
  }
  Call("d3d_model_primitive_end", {model});
  return model;
}

template <class Draw>
void Time(const char* label, int frames, Draw draw) {
  auto frame = [&] {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
    draw();
    BenchDevice_FinishFrame();
  };
  frame();  // warm-up (and the model's recording)
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    frame();
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (%s): %d frames, %.2f ms/frame, %.1f draw calls/frame\n", label, frames,
              1000.0 * seconds / frames, (double)drawCalls / frames);
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  GR_Register3DModeFunctions();
  // Depth testing on, the pixel camera kept.
  GR_3D_SetMode(true);
  testgraphics::SetPixelCamera(kWidth, kHeight);
  Call("d3d_set_lighting", {1});
  Call("d3d_light_define_ambient", {(double)0x303030});
  Call("d3d_light_define_direction", {0, 0.3, 0.4, 0.8, (double)0xFFFFFF});
  Call("d3d_light_enable", {0, 1});
  const double model = BuildModel();
  Time("a 100,000-triangle lit model", frames, [&] { Call("d3d_model_draw", {model, 0, 0, 0, -1}); });
  std::mt19937 random(2);
  auto uniform = [&](double low, double high) { return low + (high - low) * (double)(random() % 100000) / 100000.0; };
  std::vector<double> corners;
  for (int b = 0; b < kBlocks; b++) {
    const double x = uniform(0, kWidth - 20), y = uniform(0, kHeight - 20), z = uniform(0, 80);
    corners.insert(corners.end(), {x, y, z, x + uniform(4, 20), y + uniform(4, 20), z + uniform(4, 20)});
  }
  Time("1,000 lit blocks through d3d_draw_block", frames, [&] {
    for (int b = 0; b < kBlocks; b++) {
      const double* c = &corners[(size_t)b * 6];
      Call("d3d_draw_block", {c[0], c[1], c[2], c[3], c[4], c[5], -1, 1, 1});
    }
  });
  Model_ResetRunState();
  BenchDevice_Stop();
  return 0;
}
