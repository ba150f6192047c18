// The demo's sounds: built into its package from demo/game.txt, read by the
// audio engine's chunk readers and played on a loopback device, where each
// comes out as sox decodes its file, from the first frame rendered after it
// was played.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/audio_engine.h"
#include "audio/sound_tables.h"
#include "core/package_image.h"
#include "package_source.h"
#include "package_view.h"
#include "run_settings_builder.h"
#include "platform/openal_device.h"

namespace {

namespace fs = std::filesystem;
const fs::path kDemo = fs::path(RUNNER_TEST_SOURCE_DIR).parent_path() / "demo";
// SoxSamples gives sox no output rate, so its samples come at the rate of the file itself.
// Comparing them index by index with frames rendered at kRate therefore holds only for files
// recorded at this rate.
constexpr int32_t kRate = 22050;

// The file's samples as sox decodes them (signed 16-bit, mono).
std::vector<int16_t> SoxSamples(const fs::path& wav) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's file.
  const std::string out = ::testing::TempDir() + "demo_sound_" + std::to_string(::getpid()) + ".raw";
  const std::string command = "sox '" + wav.string() + "' -t raw -e signed -b 16 -c 1 '" + out + "'";
  // A failed decode gives an empty list, which the caller turns into a test failure before it
  // plays anything.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two bytes make one sample. The copy relies on sox writing raw data in the machine's own byte
  // order, which it does unless told otherwise.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  std::remove(out.c_str());
  return samples;
}

class DemoSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundTables_Clear();
    settings_.NewAudio(true);
  }
  void TearDown() override {
    // The engine shuts down first, while the device it plays on is still open.
    Audio_Shutdown();
    SoundTables_Clear();
    OpenAL_Close();
  }
  harness::RunSettings settings_;
};

TEST_F(DemoSounds, EachSoundPlaysAsItsFile) {
  std::ifstream in(kDemo / "game.txt");
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The image and the chunk pointers handed to the audio calls below point into b, so b has to
  // outlive them; it lives to the end of the test.
  const std::vector<uint8_t> b = tools::build_package_from_source(source, (kDemo / "game.txt").string());
  const PackageImage image{b.data(), b.size(), 15};
  const auto sond = pkgview::find(b, "SOND");
  const auto audo = pkgview::find(b, "AUDO");
  ASSERT_TRUE(sond.found && audo.found);
  std::string error;
  std::string why;
  ASSERT_TRUE(OpenAL_OpenLoopback(kRate, 1, &why)) << why;
  Audio_Init();
  ASSERT_TRUE(Audio_Load(b.data() + sond.data, sond.size, image, &error)) << error;
  ASSERT_TRUE(Audio_WAVs(b.data() + audo.data, audo.size, b.data(), b.size(), 0, &error)) << error;
  Audio_Prepare();
  for (const char* name : {"snd_coin", "snd_spike", "snd_music"}) {
    SCOPED_TRACE(name);
    const int32_t index = Audio_FindSound(name);
    ASSERT_GE(index, 0);
    const std::vector<int16_t> want = SoxSamples(kDemo / "assets" / Audio_GetSound(index)->fileName);
    ASSERT_FALSE(want.empty()) << "sox could not read " << Audio_GetSound(index)->fileName;
    const int32_t voice = Audio_PlaySimpleSound(index, 1, false);
    ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // The buffer is exactly as long as the file, so one render plays the voice to its end. That is
    // why the voice must no longer be playing afterwards, and why the next sound in the loop is
    // heard alone.
    std::vector<int16_t> got(want.size());
    OpenAL_Render(got.data(), (int32_t)got.size());
    // Sample for sample, but for the mixer's dither.
    double worst = 0;
    // The difference is counted in 16-bit steps, so the limit of 2 is tiny beside a full scale of
    // 32767.
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs((double)got[i] - want[i]));
    EXPECT_LE(worst, 2) << "the largest difference from the file";
    EXPECT_FALSE(Audio_IsPlaying(voice));
  }
}

}  // namespace
