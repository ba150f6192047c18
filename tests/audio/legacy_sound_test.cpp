// The older sound system on the loopback device: its reading of SOND and
// AUDO, samples overlapping on their four sources, fades, replacing sounds,
// and MP3 music through the single-track player.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/legacy_sound.h"
#include "audio/legacy_sound_builtins.h"
#include "audio/music_player.h"
#include "audio_fixture.h"
#include "builtin_call.h"
#include "run_harness.h"
#include "save_area_fixture.h"

namespace {

using namespace audio_test;

// A package entry of the older form: kind, extension, file, volume, preload.
struct LegacySpec {
  std::string name;
  int32_t kind = 0;
  std::string extension = ".wav";
  float volume = 1.0f;
  bool preload = true;
  int32_t audioIndex = 0;
};

PackageWithSounds MakeLegacyPackage(const std::vector<LegacySpec>& sounds,
                                    const std::vector<std::vector<uint8_t>>& data) {
  std::vector<SoundSpec> specs;
  for (const LegacySpec& s : sounds) specs.push_back({s.name, s.kind, s.name + s.extension, s.volume, s.audioIndex});
  PackageWithSounds p = MakePackage(specs, data);
  // Words 2 (extension text) and 7 (preload) of each entry.
  for (size_t i = 0; i < sounds.size(); ++i) {
    const uint32_t entry = ReadU32Le(p.image.data() + p.sond + 4 + 4 * i);
    const size_t extension = AddText(p.image, sounds[i].extension);
    SetU32(p.image, entry + 8, (uint32_t)extension);
    SetU32(p.image, entry + 28, sounds[i].preload ? 1 : 0);
  }
  return p;
}

// One frame of MPEG-1 layer III at 44.1 kHz, 128 kbit/s, mono, all of its
// side information and main data zero: it decodes to 1152 samples of silence.
std::vector<uint8_t> SilentMp3(int32_t frames) {
  std::vector<uint8_t> out;
  for (int32_t f = 0; f < frames; ++f) {
    std::vector<uint8_t> frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0xC0;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// In a throw-away game folder, the files a test adds lie beside the game.
class LegacySound : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    SoundTables_Clear();
    frameRate_ = Audio_FrameRateSource();
    settings_.NewAudio(false);
    std::string why;
    ASSERT_TRUE(OpenAL_OpenLoopback(kRate, 1, &why)) << why;
  }
  void TearDown() override {
    LegacySound_End();
    SoundTables_Clear();
    OpenAL_Close();
    Audio_SetFrameRateSource(frameRate_);
    SaveAreaFixture::TearDown();
  }

  void Load(const PackageWithSounds& p) {
    package_ = p;
    std::string error;
    ASSERT_TRUE(Sound_Init(package_.Sond(), (uint32_t)package_.sondSize, package_.Image(), &error)) << error;
    ASSERT_TRUE(Wave_Init(package_.Audo(), (uint32_t)package_.audoSize, package_.Image(), &error)) << error;
    LegacySound_PrepareSystem();
    LegacySound_PrepareAll();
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

TEST_F(LegacySound, TheChunksFillTheRecords) {
  Load(MakeLegacyPackage({{"snd_a", 0, ".wav", 0.5f, true, 0}, {"snd_music", 1, ".mp3", 1, false, 3}},
                         {Wav(Level(100, 1000))}));
  ASSERT_EQ(Sound_Count(), 2);
  const CSound* a = Sound_Data(0);
  EXPECT_EQ(a->kind, 0);
  EXPECT_EQ(a->extension, ".wav");
  EXPECT_EQ(a->fileName, "snd_a.wav");
  EXPECT_DOUBLE_EQ(a->volume, 0.5);
  EXPECT_TRUE(a->preload);
  EXPECT_NE(a->waveData, nullptr);
  EXPECT_GE(a->slot, 0);  // preloaded
  const CSound* music = Sound_Data(1);
  EXPECT_EQ(music->waveData, nullptr);  // its audio index is past the chunk
  EXPECT_EQ(music->slot, -1);
  EXPECT_EQ(Sound_Find("snd_music"), 1);
  EXPECT_EQ(Sound_Find("SND_MUSIC"), -1);
}

TEST_F(LegacySound, DamagedChunksAreRefused) {
  PackageWithSounds p = MakeLegacyPackage({{"snd_a"}}, {Wav(Level(10, 0))});
  const uint32_t entry = ReadU32Le(p.image.data() + p.sond + 4);
  SetU32(p.image, entry + 8, (uint32_t)p.image.size() + 4);  // extension outside
  std::string error;
  EXPECT_FALSE(Sound_Init(p.Sond(), (uint32_t)p.sondSize, p.Image(), &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
  PackageWithSounds q = MakeLegacyPackage({{"snd_a"}}, {Wav(Level(10, 0))});
  SoundTables_Clear();
  ASSERT_TRUE(Sound_Init(q.Sond(), (uint32_t)q.sondSize, q.Image(), &error));
  SetU32(q.image, ReadU32Le(q.image.data() + q.audo + 4), 0x10000000u);  // byte count past the package
  error.clear();
  EXPECT_FALSE(Wave_Init(q.Audo(), (uint32_t)q.audoSize, q.Image(), &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
}

TEST_F(LegacySound, ASoundOverlapsItselfOnFourSourcesAndTheFifthTakesTheFirst) {
  Load(MakeLegacyPackage({{"snd_a"}}, {Wav(Level(kRate, 2000))}));
  const int32_t slot = LegacySound_GetSlot(Sound_Data(0));
  ASSERT_GE(slot, 0);
  for (int i = 0; i < 4; ++i) {
    Sound_Play("snd_a.wav", slot, false);
    Render(kRate / 10);
  }
  // Four copies at once, started 0.1 s apart: the newest has just begun.
  EXPECT_NEAR(Render(400)[300], 4 * 2000, 8);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(OpenAL_SourceState(LegacySound_SampleSource(slot, i)), AlState::Playing);
  }
  const float firstBefore = OpenAL_GetSourceF(LegacySound_SampleSource(slot, 0), AlParam::SecOffset);
  Sound_Play("snd_a.wav", slot, false);
  const float firstAfter = OpenAL_GetSourceF(LegacySound_SampleSource(slot, 0), AlParam::SecOffset);
  EXPECT_GT(firstBefore, 0.35f);
  EXPECT_LT(firstAfter, 0.01f);
  EXPECT_TRUE(Sound_IsPlaying("snd_a.wav", slot));
  Sound_Stop("snd_a.wav", slot);
  EXPECT_FALSE(Sound_IsPlaying("snd_a.wav", slot));
}

TEST_F(LegacySound, SampleFadesRunTheStepsOfTheFrameRate) {
  static double s_fps = 60;
  Audio_SetFrameRateSource([] { return s_fps; });
  Load(MakeLegacyPackage({{"snd_a"}}, {Wav(Level(kRate, 2000))}));
  const int32_t slot = LegacySound_GetSlot(Sound_Data(0));
  LegacySound_Tick();  // the preparation's volume step
  Sound_Play("snd_a.wav", slot, true);
  Sound_SetVolume(slot, 0.0f, 1000);  // 1000 / 16 = 62 steps
  for (int32_t k = 1; k <= 62; ++k) {
    LegacySound_Tick();
    ASSERT_NEAR(LegacySound_SampleGain(slot), std::max(0.0, 1.0 - k / 62.0), 1e-5) << "step " << k;
  }
  // Measured once the mixer's ramp to a new gain (2048 frames) has passed.
  EXPECT_NEAR(Render(4096)[3000], 0, 2);
  // A time of 0 finishes in one step.
  Sound_SetVolume(slot, 0.75f, 0);
  LegacySound_Tick();
  EXPECT_FLOAT_EQ(LegacySound_SampleGain(slot), 0.75f);
  Sound_SetMasterVolume(0.5f);
  Sound_SetVolume(slot, 0.5f, 0);
  LegacySound_Tick();
  EXPECT_NEAR(Render(4096)[3000], 2000 * 0.5 * 0.5, 3);
  Sound_SetMasterVolume(1.0f);
}

TEST_F(LegacySound, ReplacingASoundManyTimesKeepsItPlaying) {
  const std::string file = "legacy_replace.wav";
  const std::vector<uint8_t> wav = Wav(Level(kRate / 10, 3000));
  WriteFile(game + "/" + file, std::string(wav.begin(), wav.end()));
  Load(MakeLegacyPackage({}, {}));
  const int32_t index = LegacySound_Add(file.c_str(), 0, true);
  ASSERT_GE(index, 0);
  // More replaces than the device has sources for four each.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(LegacySound_Replace(index, file.c_str(), 0, true)) << i;
  EXPECT_EQ(LegacySound_SlotsInUse(), 1);
  const int32_t slot = LegacySound_GetSlot(Sound_Data(index));
  LegacySound_Tick();
  Sound_Play("legacy_replace.wav", slot, false);
  EXPECT_TRUE(Sound_IsPlaying("legacy_replace.wav", slot));
  EXPECT_NEAR(Render(2000)[1200], 3000, 4);
  EXPECT_EQ(LegacySound_Add((file + ".missing").c_str(), 0, true), -1);
}

TEST_F(LegacySound, MidiNamesPlayTheirMp3) {
  struct Case {
    const char* midi;
    const char* mp3;
  };
  for (const Case c : {Case{"song.mid", "song.mp3"}, Case{"song.midi", "song.mp3"}, Case{"a.b.mid", "a.b.mp3"}}) {
    EXPECT_EQ(LegacySound_MidiMusicName(c.midi), c.mp3);
  }
}

TEST_F(LegacySound, Mp3MusicPlaysOnItsOwnSourceAndStops) {
  const std::string file = "legacy_music.mp3";
  const std::vector<uint8_t> mp3 = SilentMp3(40);
  WriteFile(game + "/" + file, std::string(mp3.begin(), mp3.end()));
  Load(MakeLegacyPackage({}, {}));
  Sound_Play(file.c_str(), -1, false);
  EXPECT_STREQ(LegacySound_MusicName(), file.c_str());
  EXPECT_TRUE(Sound_IsPlaying(file.c_str(), -1));
  EXPECT_EQ(MusicPlayer_Rate(), 44100);
  EXPECT_EQ(MusicPlayer_Channels(), 1);
  // 40 frames of 1152 samples; the decoder may hold back its first frame.
  for (int i = 0; i < 50; ++i) LegacySound_Tick();
  EXPECT_GE(MusicPlayer_FramesDecoded(), 39 * 1152);
  EXPECT_LE(MusicPlayer_FramesDecoded(), 40 * 1152);
  // A capitalised extension is not music: nothing changes.
  Sound_Play("other.MP3", -1, false);
  EXPECT_STREQ(LegacySound_MusicName(), file.c_str());
  Sound_Stop(file.c_str(), -1);
  EXPECT_STREQ(LegacySound_MusicName(), "");
  EXPECT_FALSE(Sound_IsPlaying(file.c_str(), -1));
  // Music started again after a stop decodes the whole track again.
  Sound_Play(file.c_str(), -1, false);
  for (int i = 0; i < 50; ++i) LegacySound_Tick();
  EXPECT_GE(MusicPlayer_FramesDecoded(), 39 * 1152);
  EXPECT_LE(MusicPlayer_FramesDecoded(), 40 * 1152);
  Sound_Stop(file.c_str(), -1);
}

// The sound_ rows in a package of the older system: they play through the
// slots at the sounds' volumes and report missing sounds.
TEST_F(LegacySound, TheSoundRowsPlayAtTheStoredVolumeAndReportMissingSounds) {
  int32_t id = -1;
  if (!Function_Find("sound_play", &id)) LegacySound_RegisterFunctions();
  Load(MakeLegacyPackage({{"snd_a", 0, ".wav", 1.0f, true, 0}}, {Wav(Level(kRate, 8000))}));
  harness::ErrorCapture capture;
  builtincall::Number("sound_volume", {0.0, 0.25});
  EXPECT_DOUBLE_EQ(Sound_Data(0)->volume, 0.25);
  builtincall::Number("sound_play", {0.0});
  const int32_t slot = LegacySound_GetSlot(Sound_Data(0));
  EXPECT_EQ(builtincall::Number("sound_isplaying", {0.0}), 1);
  // The volume arrives at the next sound tick.
  LegacySound_Tick();
  EXPECT_FLOAT_EQ(LegacySound_SampleGain(slot), 0.25f);
  std::vector<int16_t> pcm = Render(4096);
  double sum = 0;
  for (size_t i = 2048; i < pcm.size(); ++i) sum += pcm[i];
  EXPECT_NEAR(sum / 2048, 8000 * 0.25, 4);
  // A fade leaves the stored volume as it was.
  builtincall::Number("sound_fade", {0.0, 1.0, 100.0});
  EXPECT_DOUBLE_EQ(Sound_Data(0)->volume, 0.25);
  builtincall::Number("sound_stop", {0.0});
  EXPECT_EQ(builtincall::Number("sound_isplaying", {0.0}), 0);
  EXPECT_GE(slot, 0);
  // A missing sound is reported, except by the playing test.
  builtincall::Number("sound_play", {7.0});
  EXPECT_EQ(builtincall::Number("sound_isplaying", {7.0}), 0);
  EXPECT_EQ(capture.ReportCount("Sound does not exist."), 1u);
}

}  // namespace
