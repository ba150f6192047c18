// Audio CPU cost, not a test (bench/, outside CI):
//   1. 64 voices of a one-second Ogg sound, streamed from memory and looping,
//      mixed for 10 s of audio through the OpenAL loopback device, paced in
//      real time so the streaming threads decode as they would in a game:
//      CPU seconds (all threads) per second of audio. Against LÖVE 11.4
//      playing the same 64 sources (bench/audio/love_mix/main.lua) on OpenAL
//      Soft's null output, which also mixes in real time. Ratio at most 1.0.
//   2. Decoding a 3-minute Ogg file whole: ours against oggdec writing raw
//      samples to /dev/null. Ratio at most 1.2. oggdec decodes through the
//      floating-point decoder library; ours through the integer one, which
//      alone (bench_ogg_decoder_alone, beside this program) takes about
//      2.4 times oggdec's CPU: that floor is shown beside it, and ours is held
//      within 1.1 times it. Medians of five rounds (each decode in a fresh process), the three decoders taking
//      turns within each round.
// The first argument is the seconds of audio mixed (0 leaves the mix out),
// the second the rounds of decoding (5).
// Needs sox, oggdec and love on the path.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/ogg_audio.h"
#include "audio/sound_tables.h"
#include "core/package_image.h"
#include "platform/openal_device.h"
#include "run_settings_builder.h"
#include "runner/wiring.h"
#include "support/audio_bench.h"

namespace {

using audio_bench::ChildrenCpu;
using audio_bench::ProcessCpu;
using audio_bench::ReadFile;

bool Load(const audio_bench::Sounds& p) {
  if (!p.Load()) return false;
  Audio_Prepare();
  return true;
}

constexpr int32_t kRate = 44100;

double OursMixCpuPerSecond(const std::vector<uint8_t>& ogg, double seconds) {
  std::string why;
  if (!OpenAL_OpenLoopback(kRate, 2, &why)) {
    std::fprintf(stderr, "loopback: %s\n", why.c_str());
    return -1;
  }
  Audio_Init();
  const audio_bench::Sounds p = audio_bench::Package({{AUDIO_KIND_COMPRESSED, ogg}});
  if (!Load(p)) return -1;
  for (int i = 0; i < 64; ++i) Audio_PlaySimpleSound(0, 1, true);
  std::vector<int16_t> out(2 * 1024);
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = ProcessCpu();
  const int64_t total = (int64_t)(seconds * kRate);
  for (int64_t done = 0; done < total; done += 1024) {
    OpenAL_Render(out.data(), 1024);
    Audio_Tick();
    const auto due = start + std::chrono::microseconds((done + 1024) * 1000000 / kRate);
    std::this_thread::sleep_until(due);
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

double OursDecodeCpu(const std::vector<uint8_t>& ogg) {
  std::string why;
  if (!OpenAL_OpenLoopback(kRate, 2, &why)) return -1;
  Audio_Init();
  const audio_bench::Sounds p = audio_bench::Package({{AUDIO_KIND_COMPRESSED, ogg}});
  if (!Load(p)) return -1;
  CAudioSound* sound = Audio_GetSound(0);
  const double cpu0 = ProcessCpu();
  const uint32_t buffer = Ogg_DecompressWhole(sound);
  const double cpu = ProcessCpu() - cpu0;
  if (buffer == 0) return -1;
  OpenAL_DeleteBuffers(1, &buffer);
  Audio_Shutdown();
  SoundTables_Clear();
  OpenAL_Close();
  return cpu;
}

// OursDecodeCpu in a child process of its own, as the other two decoders
// run: the allocator of a process that has already held and freed a block of
// the sound's size hands it back without touching new pages, which a fresh
// process (and a game decoding a sound once) pays for.
double OursDecodeCpuFresh(const std::vector<uint8_t>& ogg) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const double cpu = OursDecodeCpu(ogg);
    (void)!::write(pipeEnds[1], &cpu, sizeof cpu);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  double cpu = -1;
  if (child < 0 || ::read(pipeEnds[0], &cpu, sizeof cpu) != (ssize_t)sizeof cpu) cpu = -1;
  ::close(pipeEnds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return cpu;
}

// The CPU seconds the integer decoder library alone takes (its own program,
// which times the decoding itself), or -1.
double LibraryCpu(const std::string& program, const std::string& path) {
  FILE* out = popen(("'" + program + "' '" + path + "'").c_str(), "r");
  if (out == nullptr) return -1;
  double cpu = -1;
  if (std::fscanf(out, "%lf", &cpu) != 1) cpu = -1;
  return pclose(out) == 0 ? cpu : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double OggdecCpu(const std::string& path) {
  const double before = ChildrenCpu();
  if (std::system(("oggdec -Q -R -o /dev/null '" + path + "'").c_str()) != 0) return -1;
  return ChildrenCpu() - before;
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  harness::RunSettings settings;
  settings.NewAudio(true);
  const std::string dir = "/tmp/runner-audio-bench-" + std::to_string(::getpid());
  std::system(("mkdir -p '" + dir + "/love'").c_str());
  const std::string tone = dir + "/love/tone.ogg", song = dir + "/song.ogg";
  if (std::system(("sox -n -r 44100 -c 1 '" + tone + "' synth 1 sine 440 vol 0.5 2>/dev/null").c_str()) != 0 ||
      std::system(("sox -n -r 44100 -c 2 '" + song + "' synth 180 pinknoise vol 0.3 2>/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "sox could not make the sounds\n");
    return 1;
  }
  // LÖVE's side: the same sound on 64 looping streaming sources.
  std::system(("cp '" RUNNER_BENCH_SOURCE_DIR "/audio/love_mix/main.lua' '" RUNNER_BENCH_SOURCE_DIR
               "/audio/love_mix/conf.lua' '" + dir + "/love/'").c_str());
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::vector<uint8_t> ogg = ReadFile(tone);
  if (seconds > 0) {
    const double ours = OursMixCpuPerSecond(ogg, seconds);
    const double love = audio_bench::PeerCpuPerSecond(dir + "/love", seconds);
    std::printf("mix 64 streamed voices: ours %.4f, LOVE %.4f CPU s per s of audio, ratio %.2f (target <= 1.0)\n", ours,
                love, love > 0 ? ours / love : 0.0);
  }
  const std::vector<uint8_t> songBytes = ReadFile(song);
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string library = n > 0 ? std::string(self, (size_t)n) : std::string(argv[0]);
  library = library.substr(0, library.find_last_of('/') + 1) + "bench_ogg_decoder_alone";
  std::vector<double> ours, alone, oggdec;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(OursDecodeCpuFresh(songBytes));
    alone.push_back(LibraryCpu(library, song));
    oggdec.push_back(OggdecCpu(song));
    std::printf("round %d: ours %.3f, library alone %.3f, oggdec %.3f\n", round, ours.back(), alone.back(),
                oggdec.back());
  }
  const double decode = Median(ours), floor = Median(alone), reference = Median(oggdec);
  std::printf("decode 3 min whole: ours %.3f s, oggdec %.3f s, ratio %.2f (target <= 1.2)\n", decode, reference,
              reference > 0 ? decode / reference : 0.0);
  std::printf("decode 3 min whole: ours %.3f s, the integer decoder library alone %.3f s, ratio %.2f (target <= 1.1)\n",
              decode, floor, floor > 0 ? decode / floor : 0.0);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
