// The audio engine's reading of the SOND and AUDO chunks: the sound records,
// the kinds' flags, and damaged chunks refused with a reason.
#include <gtest/gtest.h>

#include "audio_fixture.h"

namespace {

using namespace audio_test;

// No audio device is opened here, since the readers work on plain memory. The sound tables are
// global, so they are emptied before and after a test.
class AudioChunks : public ::testing::Test {
 protected:
  void SetUp() override { SoundTables_Clear(); }
  void TearDown() override { SoundTables_Clear(); }
};

// Audio_Load runs first because it creates the records that Audio_WAVs then attaches data to. The
// empty middle slot keeps its index, which is why snd_music is found at 2 and not at 1.
TEST_F(AudioChunks, SoundRecordsTakeTheirFieldsAndEmptySlotsStayEmpty) {
  PackageWithSounds p = MakePackage({{"snd_coin", AUDIO_KIND_WAV, "coin.wav", 0.5f, 1}, {"", 0, "", 1, 0, true},
                                     {"snd_music", AUDIO_KIND_STREAMED, "music.ogg", 1.0f, 0}},
                                    {Wav(Level(4, 1)), Wav(Level(8, 2))});
  std::string error;
  ASSERT_TRUE(Audio_Load(p.Sond(), (uint32_t)p.sondSize, p.Image(), &error)) << error;
  ASSERT_TRUE(Audio_WAVs(p.Audo(), (uint32_t)p.audoSize, p.image.data(), p.image.size(), 0, &error)) << error;
  ASSERT_EQ(Audio_GetSoundCount(), 3);
  const CAudioSound* coin = Audio_GetSound(0);
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(coin->fileName, "coin.wav");
  EXPECT_FLOAT_EQ(coin->gain, 0.5f);
  EXPECT_FLOAT_EQ(coin->pitch, 1.0f);
  // Audio_Prepare is not called in this test, so the buffer is still 0 and the length still reads
  // -1.
  EXPECT_EQ(coin->alBuffer, 0);
  EXPECT_FLOAT_EQ(coin->length, -1.0f);
  // The AUDO entry of index 1: its byte count is the second WAV's size.
  ASSERT_NE(coin->waveData, nullptr);
  // waveData points at the four-byte count stored before the WAV. Eight samples give 44 header
  // bytes plus 16, so 60; entry 0 would give 52 and reveal a wrong index.
  EXPECT_EQ(ReadU32Le(coin->waveData), Wav(Level(8, 2)).size());
  EXPECT_EQ(Audio_GetSound(1), nullptr);
  EXPECT_FALSE(Audio_Exists(1));
  EXPECT_TRUE(Audio_Exists(0));
  EXPECT_EQ(Audio_FindSound("snd_music"), 2);
  // Ids past the table and in the other spaces find no package sound.
  EXPECT_EQ(Audio_GetSound(3), nullptr);
  EXPECT_EQ(Audio_GetSound(-1), nullptr);
}

TEST_F(AudioChunks, KindsSetTheStreamingFlags) {
  struct Case {
    int32_t kind;
    bool streamed, compressed, decompress;
  };
  // Rows read kind, streamed, compressed, decompress on load. Kinds 1 and 99 must behave like 100,
  // while 0, -5 and 104 set no flag.
  const Case cases[] = {
      {100, true, true, false}, {101, false, false, false}, {102, false, true, false}, {103, false, false, true},
      {1, true, true, false},   {99, true, true, false},    {0, false, false, false},  {-5, false, false, false},
      {104, false, false, false},
  };
  std::vector<SoundSpec> specs;
  // Adding 10 keeps the names distinct and free of a minus sign: kind -5 becomes snd_5.
  for (const Case& c : cases) specs.push_back({"snd_" + std::to_string(c.kind + 10), c.kind, "", 1, 0});
  PackageWithSounds p = MakePackage(specs, {Wav(Level(2, 0))});
  std::string error;
  ASSERT_TRUE(Audio_Load(p.Sond(), (uint32_t)p.sondSize, p.Image(), &error)) << error;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CAudioSound* sound = Audio_GetSound((int32_t)i);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->streamed, cases[i].streamed) << "kind " << cases[i].kind;
    EXPECT_EQ(sound->compressed, cases[i].compressed) << "kind " << cases[i].kind;
    EXPECT_EQ(sound->decompressOnLoad, cases[i].decompress) << "kind " << cases[i].kind;
  }
}

// With one AUDO entry, index 5 is too large and -1 is stored as 0xFFFFFFFF. Both readers still
// succeed: a bad index costs the sound its data, not the package its load.
TEST_F(AudioChunks, AnAudoIndexPastTheCountGivesNoData) {
  PackageWithSounds p = MakePackage({{"snd_a", AUDIO_KIND_WAV, "", 1, 5}, {"snd_b", AUDIO_KIND_WAV, "", 1, -1}},
                                    {Wav(Level(2, 0))});
  std::string error;
  ASSERT_TRUE(Audio_Load(p.Sond(), (uint32_t)p.sondSize, p.Image(), &error)) << error;
  ASSERT_TRUE(Audio_WAVs(p.Audo(), (uint32_t)p.audoSize, p.image.data(), p.image.size(), 0, &error)) << error;
  EXPECT_EQ(Audio_GetSound(0)->waveData, nullptr);
  EXPECT_EQ(Audio_GetSound(1)->waveData, nullptr);
}

TEST_F(AudioChunks, DamagedChunksAreRefusedWithAReason) {
  struct Case {
    const char* what;
    void (*damage)(PackageWithSounds& p);
    bool sond;  // which reader should refuse
  };
  // A sound entry takes 36 bytes, so an offset 8 bytes before the image's end cuts it off. An AUDO
  // offset 2 bytes before the end likewise leaves no room for the four-byte count.
  const Case cases[] = {
      {"SOND count past the chunk", [](PackageWithSounds& p) { SetU32(p.image, p.sond, 1000); }, true},
      {"sound entry outside the package",
       [](PackageWithSounds& p) { SetU32(p.image, p.sond + 4, (uint32_t)p.image.size() - 8); }, true},
      {"sound name outside the package",
       [](PackageWithSounds& p) {
         const uint32_t entry = ReadU32Le(p.image.data() + p.sond + 4);
         SetU32(p.image, entry, 0xFFFFFF00u);
       },
       true},
      {"file name outside the package",
       [](PackageWithSounds& p) {
         const uint32_t entry = ReadU32Le(p.image.data() + p.sond + 4);
         // The file name's offset sits 12 bytes into the entry, and the image's size is the first
         // offset out of range.
         SetU32(p.image, entry + 12, (uint32_t)p.image.size());
       },
       true},
      {"AUDO count past the chunk", [](PackageWithSounds& p) { SetU32(p.image, p.audo, 50); }, false},
      {"AUDO entry outside the package",
       [](PackageWithSounds& p) { SetU32(p.image, p.audo + 4, (uint32_t)p.image.size() - 2); }, false},
      {"AUDO byte count past the package",
       [](PackageWithSounds& p) {
         const uint32_t entry = ReadU32Le(p.image.data() + p.audo + 4);
         SetU32(p.image, entry, 0x7FFFFFF0u);
       },
       false},
  };
  for (const Case& c : cases) {
    SoundTables_Clear();
    PackageWithSounds p = MakePackage({{"snd_a", AUDIO_KIND_WAV, "", 1, 0}}, {Wav(Level(2, 0))});
    c.damage(p);
    std::string error;
    // Damage to AUDO must leave the SOND reader successful, so the second reader runs in those
    // cases. Whichever one refuses, its reason lands in the same string.
    const bool sond = Audio_Load(p.Sond(), (uint32_t)p.sondSize, p.Image(), &error);
    EXPECT_EQ(sond, !c.sond) << c.what;
    if (sond) {
      EXPECT_FALSE(Audio_WAVs(p.Audo(), (uint32_t)p.audoSize, p.image.data(), p.image.size(), 0, &error)) << c.what;
    }
    EXPECT_NE(error.find("damaged"), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
