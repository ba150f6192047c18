// The sound chunk and the sound data chunk written from package source: the
// layout read back with the independent reader of package_view.h, and the
// runtime's readers of both sound systems taking what was written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "audio/audio_engine.h"
#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "core/package_image.h"
#include "package_source.h"
#include "package_view.h"

namespace {

using pkgview::f32;
using pkgview::i32;
using pkgview::text_at;
using pkgview::u32;

// A signature and a few filler bytes are enough, since the tests compare or locate these bytes and
// don't play them. The lengths 9 and 5 are not multiples of 4, so the writer has to pad between
// entries.
const std::vector<uint8_t> kWav = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5};
const std::vector<uint8_t> kOgg = {'O', 'g', 'g', 'S', 9};

// A source beside two sound files in the test's temporary folder.
std::vector<uint8_t> Build(const std::string& sounds) {
  // A folder of this process's own: tests of this file run in parallel.
  const std::string folder = ::testing::TempDir() + "sound_chunks_" + std::to_string(::getpid()) + "/";
  ::mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "coin.wav", std::ios::binary).write((const char*)kWav.data(), (std::streamsize)kWav.size());
  std::ofstream(folder + "loop.ogg", std::ios::binary).write((const char*)kOgg.data(), (std::streamsize)kOgg.size());
  // The two files come first and become audio entries 0 and 1, which is what audio= in the sound
  // statements refers to.
  const std::string source = "format 15\naudio file \"coin.wav\"\naudio file \"loop.ogg\"\n" + sounds;
  // game.txt isn't written; its path gives the folder in which the two file names are looked up.
  return tools::build_package_from_source(source, folder + "game.txt");
}

TEST(SoundChunks, RecordsAndDataFollowTheLayout) {
  const std::vector<uint8_t> b =
      Build("sound snd_coin kind=101 file=coin.wav volume=0.5 audio=0\nsound -\n"
            "sound snd_loop kind=102 file=loop.ogg extension=.ogg pan=-0.25 effects=3 group=2 audio=1\n");
  const auto sond = pkgview::find(b, "SOND");
  ASSERT_TRUE(sond.found);
  ASSERT_EQ(u32(b, sond.data), 3u);
  EXPECT_EQ(u32(b, sond.data + 8), 0u);  // the empty index
  const uint32_t coin = u32(b, sond.data + 4);
  EXPECT_EQ(text_at(b, u32(b, coin)), "snd_coin");
  EXPECT_EQ(i32(b, coin + 4), 101);
  // A missing extension is stored as offset 0, not as the offset of an empty text.
  EXPECT_EQ(u32(b, coin + 8), 0u);  // no extension
  EXPECT_EQ(text_at(b, u32(b, coin + 12)), "coin.wav");
  EXPECT_FLOAT_EQ(f32(b, coin + 20), 0.5f);
  EXPECT_EQ(i32(b, coin + 32), 0);
  // The empty index still has a slot, so the third sound is at 4 + 4 * 2 = 12.
  const uint32_t loop = u32(b, sond.data + 12);
  EXPECT_EQ(text_at(b, u32(b, loop + 8)), ".ogg");
  EXPECT_EQ(i32(b, loop + 16), 3);
  EXPECT_FLOAT_EQ(f32(b, loop + 24), -0.25f);
  EXPECT_EQ(i32(b, loop + 28), 2);
  EXPECT_EQ(i32(b, loop + 32), 1);

  const auto audo = pkgview::find(b, "AUDO");
  ASSERT_TRUE(audo.found);
  ASSERT_EQ(u32(b, audo.data), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& want = i == 0 ? kWav : kOgg;
    const uint32_t entry = u32(b, audo.data + 4 + 4 * i);
    // An entry is a length word and the bytes. The first one takes 4 + 9 = 13 bytes, so three
    // bytes of padding are needed before the second.
    EXPECT_EQ(entry % 4, 0u);
    // This has to stop the test on a mismatch, because the comparison below reads want.size()
    // bytes from the package.
    ASSERT_EQ(u32(b, entry), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), b.begin() + entry + 4)) << "entry " << i;
  }
}

TEST(SoundChunks, BothSoundSystemsReadWhatIsWritten) {
  const std::vector<uint8_t> b = Build("sound snd_coin kind=0 extension=.wav file=coin.wav volume=0.75 preload=1 audio=0\n");
  // The image points into b, so b has to outlive its use. 15 repeats the format that Build writes
  // in the source.
  const PackageImage image{b.data(), b.size(), 15};
  const auto sond = pkgview::find(b, "SOND");
  const auto audo = pkgview::find(b, "AUDO");
  std::string error;
  // The sound tables are shared by the whole process. They are emptied before each system loads,
  // and again at the end so that no entry keeps a pointer into b once it is gone.
  SoundTables_Clear();
  ASSERT_TRUE(Audio_Load(b.data() + sond.data, sond.size, image, &error)) << error;
  ASSERT_TRUE(Audio_WAVs(b.data() + audo.data, audo.size, b.data(), b.size(), 0, &error)) << error;
  ASSERT_NE(Audio_GetSound(0), nullptr);
  EXPECT_EQ(Audio_GetSound(0)->fileName, "coin.wav");
  ASSERT_NE(Audio_GetSound(0)->waveData, nullptr);
  // Subtracting the start of the package turns the pointer into a file offset. The length 9 is
  // found there, so waveData points at the entry's length word and not at the first sound byte.
  EXPECT_EQ(u32(b, (size_t)(Audio_GetSound(0)->waveData - b.data())), kWav.size());
  SoundTables_Clear();
  ASSERT_TRUE(Sound_Init(b.data() + sond.data, sond.size, image, &error)) << error;
  ASSERT_TRUE(Wave_Init(b.data() + audo.data, audo.size, image, &error)) << error;
  const CSound* sound = Sound_Data(0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->extension, ".wav");
  EXPECT_TRUE(sound->preload);
  // 0.75 has an exact float form, so widening it to double loses nothing.
  EXPECT_DOUBLE_EQ(sound->volume, 0.75);
  EXPECT_NE(sound->waveData, nullptr);
  SoundTables_Clear();
}

TEST(SoundChunks, FaultsNameTheirCause) {
  struct Case {
    const char* src;
    const char* message;
  };
  const Case cases[] = {
      {"sound s audio=5\n", "past the 2 entries"},
      {"sound s loud=1\n", "unknown sound field 'loud'"},
      {"sound s volume=big\n", "volume takes a number"},
      {"audio file\n", "audio takes file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    try {
      Build(c.src);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // Any standard exception is accepted here, so the text of the message is what tells the
      // expected fault from another one.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
