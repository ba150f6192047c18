// A 5,000-particle system stepped and drawn every frame on an off-screen
// context (Mesa's software rasteriser): an emitter streams 50 disks a step
// over the whole 640 x 480 area, each living 100 steps, moving at 1 to 3
// pixels a step in any direction, 16 pixels across, shrinking, turning and
// fading from one colour to another. The system is run for 100 steps first so
// that it holds its full 5,000 particles. Frames per second and particles per
// second (update and draw); run.sh sets the same work against a LOVE
// program's ParticleSystem.
//
//   bench_particle_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_device.h"
#include "bench_particles.h"
#include "runner/wiring.h"
#include "world/particle_systems.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void Frame(int32_t system) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
  ParticleSystem_Update(system);
  ParticleSystem_Draw(system);
  BenchDevice_FinishFrame();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  const int32_t system = BenchParticles_Start(-1, kWidth, kHeight);
  Frame(system);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  long particles = 0;
  for (int f = 0; f < frames; f++) {
    Frame(system);
    particles += ParticleSystem_ParticleCount(system);
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (particles): %d frames, %.2f ms/frame, %.2f M particles/s, %ld particles/frame, %.1f draw calls/frame\n",
              frames, 1000.0 * seconds / frames, particles / seconds / 1e6, particles / frames,
              (double)drawCalls / frames);
  Particle_ResetAll();
  Particle_FreeTextures();
  BenchDevice_Stop();
  return 0;
}
