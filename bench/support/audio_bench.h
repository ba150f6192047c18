// What the audio benchmarks share: CPU clocks, files, a package image of
// sounds for the audio engine, and the run of the peer's program.
#pragma once
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_engine.h"
#include "core/package_image.h"

namespace audio_bench {

// CPU seconds of this process (all its threads), and of its waited-for
// children.
inline double ProcessCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}
inline double ChildrenCpu() {
  rusage r;
  getrusage(RUSAGE_CHILDREN, &r);
  return (double)r.ru_utime.tv_sec + r.ru_utime.tv_usec * 1e-6 + (double)r.ru_stime.tv_sec + r.ru_stime.tv_usec * 1e-6;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Put(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// A package image holding sounds (kind, file bytes) at volume 1, sound i on
// data entry i.
struct Sounds {
  std::vector<uint8_t> image;
  size_t sond = 0, sondSize = 0, audo = 0, audoSize = 0;

  // Loads the sound and data chunks into the engine; false (said on
  // standard error) when refused.
  bool Load() const {
    std::string error;
    const PackageImage view{image.data(), image.size(), 17};
    if (!Audio_Load(image.data() + sond, (uint32_t)sondSize, view, &error) ||
        !Audio_WAVs(image.data() + audo, (uint32_t)audoSize, image.data(), image.size(), 0, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    return true;
  }
};

inline Sounds Package(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& sounds) {
  Sounds p;
  auto& b = p.image;
  b.assign(8, 0);
  const size_t name = b.size();
  for (char c : std::string("snd_bench")) b.push_back((uint8_t)c);
  b.push_back(0);
  while (b.size() % 4) b.push_back(0);
  std::vector<size_t> entries, data;
  const float one = 1.0f;
  uint32_t volume;
  std::memcpy(&volume, &one, 4);
  for (size_t i = 0; i < sounds.size(); ++i) {
    entries.push_back(b.size());
    for (uint32_t w : {(uint32_t)name, (uint32_t)sounds[i].first, 0u, (uint32_t)name, 0u, volume, 0u, 0u, (uint32_t)i}) {
      Put(b, w);
    }
  }
  for (const auto& sound : sounds) {
    data.push_back(b.size());
    Put(b, (uint32_t)sound.second.size());
    b.insert(b.end(), sound.second.begin(), sound.second.end());
    while (b.size() % 4) b.push_back(0);
  }
  p.sond = b.size();
  Put(b, (uint32_t)entries.size());
  for (size_t e : entries) Put(b, (uint32_t)e);
  p.sondSize = b.size() - p.sond;
  p.audo = b.size();
  Put(b, (uint32_t)data.size());
  for (size_t d : data) Put(b, (uint32_t)d);
  p.audoSize = b.size() - p.audo;
  return p;
}

// The peer's program on OpenAL Soft's null output for `seconds`: its CPU
// seconds per second; -1 when it cannot run.
inline double PeerCpuPerSecond(const std::string& folder, double seconds) {
  const double before = ChildrenCpu();
  const std::string command = "ALSOFT_DRIVERS=null love '" + folder + "' " + std::to_string(seconds) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  return (ChildrenCpu() - before) / seconds;
}

}  // namespace audio_bench
