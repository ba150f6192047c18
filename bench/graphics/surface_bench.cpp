// Surfaces on an off-screen context (Mesa's software rasteriser), two
// figures:
//   switches: a surface set as the target, a small image drawn into it, the
//   target reset; 64 surfaces of 64 x 64 in turn, timed until the device
//   has drawn everything (glFinish at the end of each frame of 1,000).
//   draw-backs: the 64 surfaces drawn onto the 640 x 480 screen, 2,000 a
//   frame, half of them turned and scaled (one texture change per draw).
//
//   bench_surface_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_device.h"
#include "graphics/display_size.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "runner/wiring.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSurfaces = 64;
constexpr int kSide = 64;
constexpr int kSwitchesPerFrame = 1000;
constexpr int kDrawsPerFrame = 2000;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SwitchFrame(const std::vector<int32_t>& surfaces, int32_t image) {
  for (int i = 0; i < kSwitchesPerFrame; i++) {
    GR_Surface_SetTarget(0, surfaces[i % kSurfaces]);
    GR_Texture_Draw(image, (float)(i % 48), (float)(i % 40));
    GR_Surface_ResetTarget();
  }
  BenchDevice_FinishFrame();
}

void DrawBackFrame(const std::vector<int32_t>& surfaces) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  for (int i = 0; i < kDrawsPerFrame; i++) {
    const float x = (float)((i * 37) % (kWidth - kSide));
    const float y = (float)((i * 53) % (kHeight - kSide));
    if (i % 2) {
      GR_Surface_DrawExt(surfaces[i % kSurfaces], x, y, 0.75f, 1.25f, (float)(i % 360), 0xFFFFFF, 1.0f);
    } else {
      GR_Surface_DrawSimple(surfaces[i % kSurfaces], x, y);
    }
  }
  BenchDevice_FinishFrame();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  GR_Device_SetViewport(0, 0, kWidth, kHeight);
  GR_View_Set(0, 0, kWidth, kHeight, 0);

  std::vector<uint32_t> pixels(16 * 16);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
  const int32_t image = GR_Texture_CreateFromData(16, 16, pixels.data(), (int32_t)pixels.size() * 4);
  std::vector<int32_t> surfaces;
  for (int i = 0; i < kSurfaces; i++) {
    surfaces.push_back(GR_Surface_Create(kSide, kSide, -1));
    if (surfaces.back() < 0) {
      std::fprintf(stderr, "surface %d could not be made\n", i);
      return 1;
    }
    GR_Surface_SetTarget(0, surfaces.back());
    Graphics_Clear(0xFF000000u | (uint32_t)(i * 0x030507), 1.0f, 0, 1);
    GR_Surface_ResetTarget();
  }

  SwitchFrame(surfaces, image);  // warm-up
  auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) SwitchFrame(surfaces, image);
  double seconds = Seconds(start);
  std::printf("runner (surface switches): %d frames of %d, %.2f ms/frame, %.0f switches/s\n", frames,
              kSwitchesPerFrame, 1000.0 * seconds / frames, kSwitchesPerFrame * frames / seconds);

  DrawBackFrame(surfaces);  // warm-up
  start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) DrawBackFrame(surfaces);
  seconds = Seconds(start);
  std::printf("runner (surface draw-backs): %d frames of %d, %.2f ms/frame, %.0f draws/s\n", frames, kDrawsPerFrame,
              1000.0 * seconds / frames, kDrawsPerFrame * frames / seconds);
  GR_Texture_FreeAll();
  BenchDevice_Stop();
  return 0;
}
