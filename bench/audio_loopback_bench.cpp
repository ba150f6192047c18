// The cost of a frame of sound on the loopback form (the mix rendered by the
// game's frame clock, the streaming work stepped by the mix) beside the same
// sounds on a device, not a test (bench/, outside CI). Two loads:
//   1. 64 voices of a one-second Ogg sound streamed from memory, looping;
//   2. the demo's sounds as the audio engine plays them: the music looping,
//      the coin every 20 frames, the spike every 45.
// Each runs 600 frames of 1/60 s (10 s of sound):
//   - loopback: the frames back to back, nothing waits; CPU s per frame;
//   - device: the device form on OpenAL Soft's null output device, which
//     mixes on its own thread in real time, the streaming threads running
//     too, the frames paced at 60 a second; CPU s (all threads) per frame.
// Needs sox. Run from anywhere: bench_audio_loopback_bench [frames].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_back_end.h"
#include "audio/audio_engine.h"
#include "audio/audio_tick.h"
#include "audio/sound_tables.h"
#include "platform/openal_device.h"
#include "run_settings_builder.h"
#include "runner/wiring.h"
#include "support/audio_bench.h"

namespace {

using audio_bench::Package;
using audio_bench::ProcessCpu;
using audio_bench::ReadFile;

double Sixty() { return 60; }

// What a frame plays: the first frame starts the voices that last.
using FramePlays = void (*)(int32_t frame);

void Streams(int32_t frame) {
  if (frame == 0) {
    for (int i = 0; i < 64; ++i) Audio_PlaySimpleSound(0, 1, true);
  }
}
void Demo(int32_t frame) {
  if (frame == 0) Audio_PlaySimpleSound(2, 1, true);  // the music
  if (frame % 20 == 0) Audio_PlaySimpleSound(0, 2, false);
  if (frame % 45 == 0) Audio_PlaySimpleSound(1, 2, false);
}

// CPU seconds per frame of `frames` frames of the sounds on the form chosen
// by `form` (its device opened by its probe), paced or not.
double CpuPerFrame(const char* form, bool (*probe)(), const audio_bench::Sounds& p, FramePlays plays, int32_t frames, bool paced) {
  // The loopback form as a headless run has it (no word of a missing
  // device); the device form as a window run has it.
  harness::RunSettings settings;
  settings.Headless(!paced);
  if (!probe()) {
    std::fprintf(stderr, "%s: no device\n", form);
    return -1;
  }
  Audio_BackEnds().ChooseNamed(form);
  if (!p.Load()) return -1;
  Sound_PrepareAll();
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = ProcessCpu();
  for (int32_t frame = 0; frame < frames; ++frame) {
    SoundTick();
    plays(frame);
    if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds((int64_t)(frame + 1) * 1000000 / 60));
  }
  const double cpu = ProcessCpu() - cpu0;
  int playing = 0;
  for (int i = 0; i < Audio_VoiceCount(); ++i) playing += Audio_VoiceIsPlaying(Audio_VoiceAt(i)) ? 1 : 0;
  std::printf("  %s: %d voices playing at the end\n", form, playing);
  Sound_End();
  SoundTables_Clear();
  OpenAL_Close();
  return cpu / frames;
}

void Compare(const char* what, const audio_bench::Sounds& p, FramePlays plays, int32_t frames) {
  const double loopback = CpuPerFrame("loopback", LoopbackAudio_Probe, p, plays, frames, false);
  const double device = CpuPerFrame("OpenAL", OpenALAudio_Probe, p, plays, frames, true);
  std::printf("%s: loopback %.1f us, device %.1f us CPU per frame, ratio %.2f\n", what, loopback * 1e6, device * 1e6,
              device > 0 ? loopback / device : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // The device side plays on OpenAL Soft's null output (read when the
  // library starts).
  setenv("ALSOFT_DRIVERS", "null", 1);
  Runner_WireServices();
  harness::RunSettings settings;
  settings.NewAudio(true);
  Audio_SetFrameRateSource(Sixty);
  const int32_t frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const std::string dir = "/tmp/runner-loopback-bench-" + std::to_string(::getpid());
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string tone = dir + "/tone.ogg";
  if (std::system(("sox -n -r 44100 -c 1 '" + tone + "' synth 1 sine 440 vol 0.5 2>/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "sox could not make the sound\n");
    return 1;
  }
  Compare("64 streamed voices", Package({{AUDIO_KIND_COMPRESSED, ReadFile(tone)}}), Streams, frames);
  const std::string assets = RUNNER_BENCH_SOURCE_DIR "/../demo/assets/";
  Compare("the demo's sounds",
          Package({{AUDIO_KIND_WAV, ReadFile(assets + "coin.wav")},
                   {AUDIO_KIND_WAV, ReadFile(assets + "spike.wav")},
                   {AUDIO_KIND_WAV, ReadFile(assets + "music.wav")}}),
          Demo, frames);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
