// Shared pieces of the audio tests: tiny sound files made here (WAV from
// sample values, Ogg through sox/oggenc), a package image with SOND and AUDO
// chunks, and the engine running on an OpenAL loopback device whose mix the
// test renders itself.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/sound_tables.h"
#include "core/package_image.h"
#include "platform/openal_device.h"
#include "run_settings_builder.h"

namespace audio_test {

constexpr int32_t kRate = 22050;

// The mixer ramps a gain change linearly over its next 2048 frames: a level
// after a change is measured past that ramp.
constexpr int32_t kRampFrames = 2048;
// The mean of the rendered samples from `from` to the end: the mixer's
// filter delay and dither stay out of it.
inline double Mean(const std::vector<int16_t>& pcm, size_t from) {
  double sum = 0;
  for (size_t i = from; i < pcm.size(); ++i) sum += pcm[i];
  return pcm.size() > from ? sum / (double)(pcm.size() - from) : 0;
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}
inline uint32_t ReadU32Le(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

// A RIFF WAV file image of 16-bit samples.
inline std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, int32_t rate = kRate, int32_t channels = 1) {
  std::vector<uint8_t> out;
  const uint32_t data = (uint32_t)samples.size() * 2;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutU32(out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, (uint16_t)channels);
  PutU32(out, (uint32_t)rate);
  PutU32(out, (uint32_t)(rate * channels * 2));
  PutU16(out, (uint16_t)(channels * 2));
  PutU16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutU32(out, data);
  for (int16_t s : samples) PutU16(out, (uint16_t)s);
  return out;
}

// n samples of a constant level: after the mixer, a constant is easy to
// compare against gain x level.
inline std::vector<int16_t> Level(int32_t n, int16_t level) { return std::vector<int16_t>((size_t)n, level); }

// One sound entry of a package under construction.
struct SoundSpec {
  std::string name;
  int32_t kind = AUDIO_KIND_WAV;
  std::string file = "";
  float volume = 1.0f;
  int32_t audoIndex = 0;
  bool empty = false;  // offset 0: no sound at that index
};

// A package image holding a SOND chunk and an AUDO chunk. Offsets in the
// chunks count from the image's start, as in a package file.
struct PackageWithSounds {
  std::vector<uint8_t> image;
  size_t sond = 0, sondSize = 0, audo = 0, audoSize = 0;

  PackageImage Image() const { return PackageImage{image.data(), image.size(), 17}; }
  const uint8_t* Sond() const { return image.data() + sond; }
  const uint8_t* Audo() const { return image.data() + audo; }
};

inline size_t AddText(std::vector<uint8_t>& image, const std::string& text) {
  const size_t at = image.size();
  image.insert(image.end(), text.begin(), text.end());
  image.push_back(0);
  return at;
}

inline PackageWithSounds MakePackage(const std::vector<SoundSpec>& sounds,
                                     const std::vector<std::vector<uint8_t>>& data) {
  PackageWithSounds p;
  std::vector<uint8_t>& image = p.image;
  image.assign(8, 0);  // a stand-in for the package header
  std::vector<size_t> entries;
  for (const SoundSpec& s : sounds) {
    if (s.empty) {
      entries.push_back(0);
      continue;
    }
    const size_t name = AddText(image, s.name);
    const size_t file = AddText(image, s.file.empty() ? s.name + ".wav" : s.file);
    while (image.size() % 4) image.push_back(0);
    entries.push_back(image.size());
    PutU32(image, (uint32_t)name);
    PutU32(image, (uint32_t)s.kind);
    PutU32(image, 0);
    PutU32(image, (uint32_t)file);
    PutU32(image, 0);
    uint32_t volume;
    std::memcpy(&volume, &s.volume, 4);
    PutU32(image, volume);
    PutU32(image, 0);
    PutU32(image, 0);
    PutU32(image, (uint32_t)s.audoIndex);
  }
  std::vector<size_t> datas;
  for (const auto& d : data) {
    while (image.size() % 4) image.push_back(0);
    datas.push_back(image.size());
    PutU32(image, (uint32_t)d.size());
    image.insert(image.end(), d.begin(), d.end());
  }
  p.sond = image.size();
  PutU32(image, (uint32_t)entries.size());
  for (size_t e : entries) PutU32(image, (uint32_t)e);
  p.sondSize = image.size() - p.sond;
  p.audo = image.size();
  PutU32(image, (uint32_t)datas.size());
  for (size_t d : datas) PutU32(image, (uint32_t)d);
  p.audoSize = image.size() - p.audo;
  return p;
}

// A file name in the temporary folder that no parallel test process shares.
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "audio_" + std::to_string(::getpid()) + "_" + name;
}

// Runs a shell command; true when it ended with status 0.
inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The signed 16-bit samples of a raw file.
inline std::vector<int16_t> ReadSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// An Ogg Vorbis file of a sine tone made by sox; empty when sox cannot make
// it (the test then fails with the reason).
inline std::vector<uint8_t> OggTone(const std::string& name, double seconds, int32_t rate, int32_t channels,
                                    double frequency = 440) {
  const std::string path = TempPath(name + ".ogg");
  char command[512];
  std::snprintf(command, sizeof command,
                "sox -n -r %d -c %d -b 16 '%s' synth %g sine %g vol 0.5 2>/dev/null", rate, channels, path.c_str(),
                seconds, frequency);
  if (!Shell(command)) return {};
  return ReadFile(path);
}

// The 16-bit samples oggdec decodes from an Ogg file image: the reference a
// whole decode is held against.
inline std::vector<int16_t> OggDecodeReference(const std::vector<uint8_t>& ogg, const std::string& name) {
  const std::string in = TempPath(name + "_ref.ogg");
  const std::string out = TempPath(name + "_ref.raw");
  std::ofstream(in, std::ios::binary).write((const char*)ogg.data(), (std::streamsize)ogg.size());
  if (!Shell("oggdec -Q -R -b 16 -e 0 -s 1 -o '" + out + "' '" + in + "'")) return {};
  return ReadSamples(out);
}

// The 16-bit mono samples sox decodes from a sound file.
inline std::vector<int16_t> SoxDecode(const std::string& file) {
  const std::string raw = file + ".raw";
  if (!Shell("sox '" + file + "' -t raw -e signed-integer -b 16 -c 1 '" + raw + "' 2>/dev/null")) return {};
  return ReadSamples(raw);
}

// The engine on a mono loopback device at kRate, the new-audio switch set.
class LoopbackEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundTables_Clear();
    frameRate_ = Audio_FrameRateSource();
    settings_.NewAudio(true);
    std::string why;
    ASSERT_TRUE(OpenAL_OpenLoopback(kRate, 1, &why)) << why;
    Audio_Init();
    ASSERT_TRUE(Audio_IsOn());
  }
  void TearDown() override {
    Audio_Shutdown();
    SoundTables_Clear();
    OpenAL_Close();
    Audio_SetFrameRateSource(frameRate_);
  }

  // Loads the package's sounds and prepares them.
  // The sounds point into the package: the fixture keeps it.
  void Load(const PackageWithSounds& package) {
    package_ = package;
    const PackageWithSounds& p = package_;
    std::string error;
    ASSERT_TRUE(Audio_Load(p.Sond(), (uint32_t)p.sondSize, p.Image(), &error)) << error;
    ASSERT_TRUE(Audio_WAVs(p.Audo(), (uint32_t)p.audoSize, p.image.data(), p.image.size(), 0, &error)) << error;
    Audio_Prepare();
  }

  std::vector<int16_t> Render(int32_t frames) {
    std::vector<int16_t> out((size_t)frames);
    OpenAL_Render(out.data(), frames);
    return out;
  }

  harness::RunSettings settings_;
  PackageWithSounds package_;
  Audio_FrameRateFn frameRate_ = nullptr;
};

}  // namespace audio_test
