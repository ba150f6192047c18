// The demo's sounds: built into its package from demo/game.txt, read by the
// older sound system's chunk readers and played on a loopback device, where
// each comes out as sox decodes its file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "core/package_image.h"
#include "package_source.h"
#include "package_view.h"
#include "run_settings_builder.h"
#include "platform/openal_device.h"

namespace {

namespace fs = std::filesystem;
const fs::path kDemo = fs::path(RUNNER_TEST_SOURCE_DIR).parent_path() / "demo";
constexpr int32_t kRate = 22050;

// The file's samples as sox decodes them (signed 16-bit, mono).
std::vector<int16_t> SoxSamples(const fs::path& wav) {
  const std::string out = ::testing::TempDir() + "demo_sound_" + std::to_string(::getpid()) + ".raw";
  const std::string command = "sox '" + wav.string() + "' -t raw -e signed -b 16 -c 1 '" + out + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  std::remove(out.c_str());
  return samples;
}

class DemoSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundTables_Clear();
    settings_.NewAudio(false);
  }
  void TearDown() override {
    LegacySound_End();
    SoundTables_Clear();
    OpenAL_Close();
  }
  harness::RunSettings settings_;
};

TEST_F(DemoSounds, EachSoundPlaysAsItsFile) {
  std::ifstream in(kDemo / "game.txt");
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> b = tools::build_package_from_source(source, (kDemo / "game.txt").string());
  const PackageImage image{b.data(), b.size(), 15};
  const auto sond = pkgview::find(b, "SOND");
  const auto audo = pkgview::find(b, "AUDO");
  ASSERT_TRUE(sond.found && audo.found);
  std::string error;
  ASSERT_TRUE(Sound_Init(b.data() + sond.data, sond.size, image, &error)) << error;
  ASSERT_TRUE(Wave_Init(b.data() + audo.data, audo.size, image, &error)) << error;
  std::string why;
  ASSERT_TRUE(OpenAL_OpenLoopback(kRate, 1, &why)) << why;
  LegacySound_PrepareSystem();
  LegacySound_PrepareAll();
  LegacySound_Tick();  // the sounds' volume
  for (const char* name : {"snd_coin", "snd_spike", "snd_music"}) {
    SCOPED_TRACE(name);
    const int32_t index = Sound_Find(name);
    ASSERT_GE(index, 0);
    CSound* sound = Sound_Data(index);
    const std::vector<int16_t> want = SoxSamples(kDemo / "assets" / sound->fileName);
    ASSERT_FALSE(want.empty()) << "sox could not read " << sound->fileName;
    const int32_t slot = LegacySound_GetSlot(sound);
    ASSERT_GE(slot, 0);
    Sound_Play(sound->fileName.c_str(), slot, false);
    EXPECT_TRUE(Sound_IsPlaying(sound->fileName.c_str(), slot));
    std::vector<int16_t> got(want.size() + 256);
    OpenAL_Render(got.data(), (int32_t)got.size());
    // The mixer delays the output by a few frames and dithers it by one.
    double best = 1e30;
    for (size_t lag = 0; lag < 64; ++lag) {
      double diff = 0;
      for (size_t i = 0; i < want.size(); ++i) diff = std::max(diff, std::abs((double)got[i + lag] - want[i]));
      best = std::min(best, diff);
    }
    EXPECT_LE(best, 40) << "the largest difference from the file";
    OpenAL_Render(got.data(), 512);
    EXPECT_FALSE(Sound_IsPlaying(sound->fileName.c_str(), slot));
  }
}

}  // namespace
