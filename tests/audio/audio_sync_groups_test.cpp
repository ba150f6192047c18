// Sync groups on the loopback device: the mix of two Ogg layers at constant
// gains is held against the same layers mixed by sox, and the group's
// bookkeeping (capacity, requests, destruction) against its rules.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/audio_sync_groups.h"
#include "audio_fixture.h"
#include "string_console.h"

namespace {

using namespace audio_test;

constexpr int32_t kHalfFrames = 8192;  // one 16 KB block of mono samples

std::vector<int16_t> ReadRaw(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class SyncGroups : public LoopbackEngine {
 protected:
  testsupport::StringConsole console_;
  void SetUp() override {
    LoopbackEngine::SetUp();
    settings_.DebugConsole(&console_);
    a_ = OggTone("sync_a", 1.0, kRate, 1, 440);
    b_ = OggTone("sync_b", 1.0, kRate, 1, 1000);
    short_ = OggTone("sync_short", 0.2, kRate, 1, 700);
    ASSERT_FALSE(a_.empty());
    ASSERT_FALSE(b_.empty());
    ASSERT_FALSE(short_.empty());
    Load(MakePackage({{"snd_a", AUDIO_KIND_COMPRESSED, "", 0.5f, 0},
                      {"snd_b", AUDIO_KIND_COMPRESSED, "", 0.25f, 1},
                      {"snd_wav", AUDIO_KIND_WAV, "", 1, 2},
                      {"snd_short", AUDIO_KIND_COMPRESSED, "", 0.25f, 3}},
                     {a_, b_, Wav(Level(100, 100)), short_}));
  }
  void TearDown() override {
    AudioSyncGroups_Clear();
    LoopbackEngine::TearDown();
  }
  // Waits (at most a second) until the group's source plays.
  bool WaitPlaying(int32_t group) {
    for (int i = 0; i < 100; ++i) {
      if (OpenAL_SourceState(AudioSyncGroups_Source(group)) == AlState::Playing) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Plays sound 0 and `second` in a looping group and holds what is heard
  // against both decoded by oggdec and mixed by sox at the sounds' gains,
  // the second tiled as the group's clock wraps it.
  void MixAgainstSox(int32_t second, const std::vector<uint8_t>& secondOgg) {
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_GE(group, 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, second), 1);
    Audio_Tick();
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    ASSERT_TRUE(WaitPlaying(group));
    // Rendered a piece at a time, the thread refilling in between.
    std::vector<int16_t> heard;
    const uint32_t source = AudioSyncGroups_Source(group);
    for (int i = 0; i < 12; ++i) {
      // The thread has put back every block played so far, both blocks are
      // queued again (a block it took off is not queued while it is mixed),
      // so no piece can run the source dry (bounded wait).
      for (int w = 0; w < 2000 && (OpenAL_GetSourceI(source, AlParam::BuffersProcessed) > 0 ||
                                   OpenAL_GetSourceI(source, AlParam::BuffersQueued) < 2);
           ++w) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const std::vector<int16_t> piece = Render(2048);
      heard.insert(heard.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(AudioSyncGroups_Fails(group), 0);
    // The reference: both layers decoded by oggdec, mixed by sox at the
    // sounds' gains.
    const std::string a = TempPath("sync_a_ref.raw"), b = TempPath("sync_b_ref.raw"), mixed = TempPath("sync_mix.raw");
    const std::vector<int16_t> da = OggDecodeReference(a_, "sync_a"), db = OggDecodeReference(secondOgg, "sync_b");
    ASSERT_FALSE(da.empty());
    ASSERT_FALSE(db.empty());
    std::ofstream(a, std::ios::binary).write((const char*)da.data(), (std::streamsize)da.size() * 2);
    std::ofstream(b, std::ios::binary).write((const char*)db.data(), (std::streamsize)db.size() * 2);
    const std::string raw = "-t raw -r " + std::to_string(kRate) + " -e signed -b 16 -c 1 ";
    // sox tiles the second layer (repeat) and mixes the two.
    const std::string tiled = TempPath("sync_b_tiled.raw");
    ASSERT_TRUE(Shell("sox -D " + raw + "'" + b + "' " + raw + "'" + tiled + "' repeat 9"));
    ASSERT_TRUE(Shell("sox -D -m -v 0.5 " + raw + "'" + a + "' -v 0.25 " + raw + "'" + tiled + "' " + raw + "'" +
                      mixed + "'"));
    const std::vector<int16_t> expected = ReadRaw(mixed);
    ASSERT_GE(expected.size(), (size_t)(2 * kHalfFrames + 64));
    // The device may hold the mix back by a few frames: find the lag first.
    int best = 0;
    double bestError = 1e300;
    for (int lag = 0; lag < 64; ++lag) {
      double error = 0;
      for (size_t i = 1000; i < 3000; ++i) error += std::abs((double)heard[i + lag] - expected[i]);
      if (error < bestError) bestError = error, best = lag;
    }
    // Each layer is truncated toward zero as it is mixed, sox rounds once, and
    // the device rounds again: a few units apart at most, about one on average.
    int worst = 0;
    double total = 0;
    const size_t n = (size_t)(2 * kHalfFrames);
    for (size_t i = 100; i < n; ++i) {
      const int d = std::abs(heard[i + (size_t)best] - expected[i]);
      worst = std::max(worst, d);
      total += d;
    }
    EXPECT_LE(worst, 4) << "lag " << best;
    EXPECT_LT(total / (double)(n - 100), 1.5);
    EXPECT_GT(Audio_GetSyncGroupPos(group), 2.0 * kHalfFrames / kRate - 0.01);
    Audio_StopSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    Audio_DestroySyncGroup(group);
  }
  std::vector<uint8_t> a_, b_, short_;
};

// Layer b is as long as layer a, or (sound 3) a fifth of it: the short one
// starts again each time the group's clock passes a multiple of its length.
TEST_F(SyncGroups, TwoLayersAtConstantGainsMixAsSoxMixesThem) {
  for (const int32_t second : {1, 3}) {
    SCOPED_TRACE(second);
    MixAgainstSox(second, second == 1 ? b_ : short_);
  }
}

TEST_F(SyncGroups, AFullGroupAddsNothingAndGroupsLetGoOfTheirSources) {
  const int32_t group = Audio_CreateSyncGroup(false);
  ASSERT_GE(group, 0);
  EXPECT_EQ(Audio_PlayInSyncGroup(group, 2), -1);
  EXPECT_NE(console_.text.find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
  EXPECT_EQ(Audio_PlayInSyncGroup(group, 77), -1);
  EXPECT_EQ(Audio_PlayInSyncGroup(group + 1, 0), 0);  // no such group
  for (int32_t i = 0; i < AUDIO_SYNC_GROUP_CAPACITY; ++i) EXPECT_EQ(Audio_PlayInSyncGroup(group, i % 2), i);
  EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), -1);
  EXPECT_NE(console_.text.find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
  // An empty group does not start.
  const int32_t empty = Audio_CreateSyncGroup(false);
  Audio_StartSyncGroup(empty);
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(empty));
  // A destroyed group's source is deleted with it; its slot comes back.
  const uint32_t source = AudioSyncGroups_Source(group);
  Audio_DestroySyncGroup(group);
  EXPECT_EQ(AudioSyncGroups_Source(group), 0u);
  EXPECT_EQ(Audio_GetSyncGroupPos(group), -1);
  EXPECT_EQ(OpenAL_SourceState(source), AlState::Initial);
  EXPECT_NE(OpenAL_GetError(), 0);  // the name is no longer a source
  EXPECT_EQ(Audio_CreateSyncGroup(false), group);
  // Many groups made and destroyed do not use up the device's sources.
  for (int i = 0; i < 140; ++i) {
    const int32_t g = Audio_CreateSyncGroup(false);
    ASSERT_GE(g, 0) << i;
    Audio_DestroySyncGroup(g);
  }
}

}  // namespace
