// The sound tables as the rooms and resource built-ins use them: sound
// records, deletion, voice ids and the audio engine's names, with no audio
// device (nothing loads and no voice plays).
#include <gtest/gtest.h>

#include "audio/sound_tables.h"
#include "run_settings_builder.h"

namespace {

class SoundTablesTest : public testing::Test {
 protected:
  void SetUp() override {
    SoundTables_Clear();
    // The older system unless a test picks the newer.
    settings_.NewAudio(false);
  }
  void TearDown() override { SoundTables_Clear(); }

  harness::RunSettings settings_;
};

TEST_F(SoundTablesTest, SoundsHaveRecordsUntilDeleted) {
  const int32_t a = Sound_AddNamed("snd_a");
  const int32_t b = Sound_AddNamed("snd_b");
  CSound* record = Sound_Data(a);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, 0);
  EXPECT_EQ(record->preload, 0);
  EXPECT_NE(Sound_Data(b), record);
  EXPECT_EQ(Sound_Data(7), nullptr);
  EXPECT_EQ(Sound_Data(-1), nullptr);

  EXPECT_TRUE(Sound_Delete(a));
  EXPECT_FALSE(Sound_Exists(a));
  EXPECT_STREQ(Sound_GetName(a), "<undefined>");
  EXPECT_EQ(Sound_Data(a), nullptr);
  EXPECT_EQ(Sound_Find("snd_a"), -1);
  EXPECT_FALSE(Sound_Delete(a));
  EXPECT_FALSE(Sound_Delete(99));
  // The other slots keep their index; ids are not reused.
  EXPECT_EQ(Sound_Find("snd_b"), b);
  EXPECT_EQ(Sound_AddNamed("snd_c"), 2);

  // Without an audio device no file loads.
  EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
  EXPECT_FALSE(Sound_Replace(b, "missing.wav", 0, true));
}

TEST_F(SoundTablesTest, AudioIdsNameSoundsOrVoicesAndOnlyTheEngineNamesThem) {
  Audio_AddNamed("snd_music");
  EXPECT_TRUE(Audio_Exists(0));
  EXPECT_FALSE(Audio_Exists(1));
  // No voice plays without a device.
  EXPECT_FALSE(Audio_Exists(AUDIO_VOICE_BASE));
  EXPECT_STREQ(Audio_GetName(0), "<undefined>");  // the older system is in use
  settings_.NewAudio(true);
  EXPECT_STREQ(Audio_GetName(0), "snd_music");
  EXPECT_STREQ(Audio_GetName(1), "<undefined>");
  EXPECT_STREQ(Audio_GetName(AUDIO_VOICE_BASE), "<undefined>");
}

}  // namespace
