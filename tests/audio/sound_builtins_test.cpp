// The sound resource built-ins that load sounds reach the sound system of
// the OpenAL form (here on a loopback device); the null form loads nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include "audio/audio_back_end.h"
#include "audio/audio_tick.h"
#include "audio/legacy_sound.h"
#include "audio/sound_resource_builtins.h"
#include "audio_fixture.h"
#include "builtin_call.h"
#include "save_area_fixture.h"

namespace {

using namespace audio_test;

class SoundBuiltins : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    SoundTables_Clear();
    settings_.NewAudio(false);
    SoundResource_RegisterFunctions();
    std::string why;
    ASSERT_TRUE(OpenAL_OpenLoopback(kRate, 1, &why)) << why;
    LegacySound_PrepareSystem();
    const std::vector<uint8_t> wav = Wav(Level(kRate / 10, 1000));
    WriteFile(game + "/blip.wav", std::string(wav.begin(), wav.end()));
  }
  void TearDown() override {
    Audio_BackEnds().ChooseNamed("null");
    LegacySound_End();
    SoundTables_Clear();
    OpenAL_Close();
    SaveAreaFixture::TearDown();
  }
  double Number(const char* name, const std::vector<builtincall::Arg>& args) {
    RValue result = builtincall::Call(name, args);
    const double value = result.val;
    RValue_Free(&result);
    return value;
  }
  harness::RunSettings settings_;
};

TEST_F(SoundBuiltins, SoundAddAndReplaceLoadThroughTheOpenALForm) {
  // The null form loads nothing.
  EXPECT_EQ(Number("sound_add", {std::string("blip.wav"), 0.0, 1.0}), -1);
  ASSERT_TRUE(Audio_BackEnds().ChooseNamed("OpenAL"));
  const double index = Number("sound_add", {std::string("blip.wav"), 0.0, 1.0});
  ASSERT_GE(index, 0);
  CSound* sound = Sound_Data((int32_t)index);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->extension, ".wav");
  EXPECT_GE(sound->slot, 0);  // preloaded
  EXPECT_EQ(Number("sound_get_kind", {index}), 0);
  EXPECT_EQ(Number("sound_replace", {index, std::string("blip.wav"), 0.0, 0.0}), 1);
  EXPECT_EQ(sound->slot, -1);  // not preloaded this time: prepared on first use
  EXPECT_EQ(Number("sound_add", {std::string("missing.wav"), 0.0, 1.0}), -1);
  // sound_discard frees the slot; sound_restore makes it again.
  Number("sound_restore", {index});
  EXPECT_GE(sound->slot, 0);
  Number("sound_discard", {index});
  EXPECT_EQ(sound->slot, -1);
  EXPECT_EQ(LegacySound_SlotsInUse(), 0);
}

// With audio off (the null form) the game's sounds stay loaded in the
// engine's table, but preparing turns the new-audio switch off, so the sound
// built-ins answer from the older system's table, which holds none of them.
TEST_F(SoundBuiltins, WithAudioOffTheSoundQueriesAnswerFromTheOlderSystem) {
  settings_.NewAudio(true);
  const PackageWithSounds package =
      MakePackage({{"snd_one", AUDIO_KIND_WAV, "", 1.0f, 0}, {"snd_two", AUDIO_KIND_WAV, "", 1.0f, 0}},
                  {Wav(Level(kRate / 10, 1000))});
  std::string error;
  ASSERT_TRUE(Audio_Load(package.Sond(), (uint32_t)package.sondSize, package.Image(), &error)) << error;
  ASSERT_TRUE(Audio_BackEnds().ChooseNamed("null"));
  ASSERT_TRUE(Sound_PrepareAll());
  EXPECT_EQ(g_UseNewAudio, 0);
  for (const double index : {0.0, 1.0}) {
    EXPECT_EQ(Number("sound_exists", {index}), 0) << index;
    RValue name = builtincall::Call("sound_get_name", {index});
    ASSERT_EQ(name.Kind(), KIND_STRING);
    EXPECT_STREQ(name.str->text, "<undefined>") << index;
    RValue_Free(&name);
  }
}

}  // namespace
