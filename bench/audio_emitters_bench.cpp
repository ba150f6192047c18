// Positional audio CPU cost, not a test (bench/, outside CI): 32 emitters
// circling the listener with 4 looping voices each (128 positional voices of
// a one-second WAV tone), the emitters moved every tick, 10 s of audio mixed
// through the OpenAL loopback device in real time: CPU seconds per second of
// audio. Against LÖVE 11.4 with 128 positional static sources moved the same
// way (bench/audio/love_emitters/main.lua) on OpenAL Soft's null output.
// Ratio at most 1.0. Needs sox and love on the path.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/sound_tables.h"
#include "core/package_image.h"
#include "platform/openal_device.h"
#include "run_settings_builder.h"
#include "runner/wiring.h"
#include "support/audio_bench.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int kEmitters = 32;
constexpr int kVoicesEach = 4;

using audio_bench::ProcessCpu;

double OursCpuPerSecond(const std::vector<uint8_t>& wav, double seconds) {
  std::string why;
  if (!OpenAL_OpenLoopback(kRate, 2, &why)) {
    std::fprintf(stderr, "loopback: %s\n", why.c_str());
    return -1;
  }
  Audio_Init();
  if (!audio_bench::Package({{AUDIO_KIND_WAV, wav}}).Load()) return -1;
  Audio_Prepare();
  Audio_FalloffSetModel(2);
  int emitters[kEmitters];
  for (int e = 0; e < kEmitters; ++e) {
    emitters[e] = Audio_CreateEmitter();
    Audio_SetEmitterFalloff(emitters[e], 100, 100000, 1);
    for (int v = 0; v < kVoicesEach; ++v) Audio_PlaySound(emitters[e], 0, true, 1);
  }
  std::vector<int16_t> out(2 * 1024);
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = ProcessCpu();
  const int64_t total = (int64_t)(seconds * kRate);
  for (int64_t done = 0; done < total; done += 1024) {
    const double t = (double)done / kRate;
    for (int e = 0; e < kEmitters; ++e) {
      const double a = t + e * 0.2;
      Audio_SetEmitterPosition(emitters[e], (float)(300 * std::cos(a)), (float)(300 * std::sin(a)), 0);
    }
    Audio_Tick();
    OpenAL_Render(out.data(), 1024);
    std::this_thread::sleep_until(start + std::chrono::microseconds((done + 1024) * 1000000 / kRate));
  }
  const double cpu = ProcessCpu() - cpu0;
  int playing = 0;
  for (int i = 0; i < Audio_VoiceCount(); ++i) playing += Audio_VoiceIsPlaying(Audio_VoiceAt(i)) ? 1 : 0;
  std::printf("ours: %d voices playing at the end\n", playing);
  Audio_Shutdown();
  SoundTables_Clear();
  OpenAL_Close();
  return cpu / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  harness::RunSettings settings;
  settings.NewAudio(true);
  const std::string dir = "/tmp/runner-emitter-bench-" + std::to_string(::getpid());
  std::system(("mkdir -p '" + dir + "/love'").c_str());
  const std::string tone = dir + "/love/tone.wav";
  if (std::system(("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 1 sine 440 vol 0.5 2>/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "sox could not make the sound\n");
    return 1;
  }
  std::system(("cp '" RUNNER_BENCH_SOURCE_DIR "/audio/love_emitters/main.lua' '" RUNNER_BENCH_SOURCE_DIR
               "/audio/love_emitters/conf.lua' '" + dir + "/love/'").c_str());
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::ifstream in(tone, std::ios::binary);
  const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double ours = OursCpuPerSecond(wav, seconds);
  const double love = audio_bench::PeerCpuPerSecond(dir + "/love", seconds);
  std::printf("32 emitters x 4 voices: ours %.4f, LOVE %.4f CPU s per s of audio, ratio %.2f (target <= 1.0)\n", ours,
              love, love > 0 ? ours / love : 0.0);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
