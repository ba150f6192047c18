// WAV and AU images handed to the sound-file reader: one whose chunks (or
// header) claim more bytes than it holds is refused with the reason before
// the reader copies past its end (each image lies in a heap block of exactly its length, so a
// read past it is a sanitizer report); whole images, padded odd chunks and
// extra chunks among them still read.
#include <gtest/gtest.h>

#include <memory>

#include "audio_fixture.h"

namespace {

using namespace audio_test;

// An image from its chunks after "RIFF", size, "WAVE"; each chunk's size word
// is `claim` when given, else its length; the RIFF size is the image's.
struct Chunk {
  const char* tag;
  std::vector<uint8_t> bytes;
  int64_t claim = -1;
};
std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.tag, c.tag + 4);
    PutU32(out, c.claim >= 0 ? (uint32_t)c.claim : (uint32_t)c.bytes.size());
    out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    if (c.bytes.size() % 2 != 0 && c.claim < 0) out.push_back(0);
  }
  SetU32(out, 4, (uint32_t)out.size() - 8);
  return out;
}

std::vector<uint8_t> Format() {
  std::vector<uint8_t> f;
  PutU16(f, 1);
  PutU16(f, 1);
  PutU32(f, kRate);
  PutU32(f, kRate * 2);
  PutU16(f, 2);
  PutU16(f, 16);
  return f;
}

std::vector<uint8_t> Samples(int n) {
  std::vector<uint8_t> s;
  for (int i = 0; i < n; ++i) PutU16(s, (uint16_t)(i * 37));
  return s;
}

// An AU image: ".snd", the data's offset (24) and claimed length, 16-bit
// linear samples (3), the rate, one channel (big-endian words), then the
// samples as they are (their order does not matter here).
std::vector<uint8_t> Au(uint32_t claim, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out = {'.', 's', 'n', 'd'};
  for (uint32_t v : {24u, claim, 3u, (uint32_t)kRate, 1u}) {
    for (int i = 3; i >= 0; --i) out.push_back((uint8_t)(v >> (8 * i)));
  }
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

class WavImages : public LoopbackEngine {};

TEST_F(WavImages, ClaimsPastTheEndAreRefusedWholeImagesRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool reads;
    const char* why;  // a part of the reason, when refused
  };
  const Case cases[] = {
      {"whole", Wav(Level(100, 1000)), true, ""},
      {"an odd LIST chunk, padded, before the data", Riff({{"fmt ", Format()}, {"LIST", {'a', 'b', 'c'}}, {"data", Samples(50)}}),
       true, ""},
      {"the data chunk claims 9 bytes more than it holds",
       Riff({{"fmt ", Format()}, {"data", Samples(1103), 2215}}), false, "cut short"},
      {"the data chunk claims 1 byte more than it holds",
       Riff({{"fmt ", Format()}, {"data", Samples(50), 101}}), false, "cut short"},
      {"the data chunk claims 100 bytes more than it holds",
       Riff({{"fmt ", Format()}, {"data", Samples(50), 200}}), false, "cut short"},
      {"the data chunk claims 2 GiB", Riff({{"fmt ", Format()}, {"data", Samples(50), 0x7FFFFFF0}}), false,
       "cut short"},
      {"an AU header claiming 9 bytes more than follow", Au(2215, Samples(1103)), false, "cut short"},
      {"a whole AU image", Au(200, Samples(100)), true, ""},
      {"a chunk before the data claims past the end",
       Riff({{"fmt ", Format()}, {"LIST", {'a', 'b'}, 0x10000}, {"data", Samples(8)}}), false, "cut short"},
      // The reader looks for the samples past the end without a data chunk,
      // and reads for a long time without a format.
      {"no data chunk", Riff({{"fmt ", Format()}}), false, "no data chunk"},
      {"no data chunk, another chunk after the format", Riff({{"fmt ", Format()}, {"LIST", {'a', 'b'}}}), false,
       "no data chunk"},
      {"no format chunk", Riff({{"data", Samples(50)}}), false, "no format chunk"},
      {"the data before the format", Riff({{"data", Samples(50)}, {"fmt ", Format()}}), false, "no data chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.image.size()]);
    std::memcpy(exact.get(), c.image.data(), c.image.size());
    std::string why;
    const uint32_t buffer = OpenAL_BufferFromFileImage(exact.get(), c.image.size(), &why);
    if (c.reads) {
      EXPECT_NE(buffer, 0u) << why;
    } else {
      EXPECT_EQ(buffer, 0u);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    if (buffer != 0) OpenAL_DeleteBuffers(1, &buffer);
  }
}

// Through a package: the sound whose data runs past its end is not
// prepared, says why, and plays no voice; the whole one plays.
TEST_F(WavImages, ASoundWhoseDataIsCutShortIsNotPrepared) {
  std::vector<uint8_t> cut = Riff({{"fmt ", Format()}, {"data", Samples(1103), 2215}});
  Load(MakePackage({{"snd_whole", AUDIO_KIND_WAV, "", 1, 0}, {"snd_cut", AUDIO_KIND_WAV, "", 1, 1}},
                   {Wav(Level(kRate / 10, 1000)), cut}));
  EXPECT_GT(Audio_GetSound(0)->alBuffer, 0);
  EXPECT_LE(Audio_GetSound(1)->alBuffer, 0);
  EXPECT_NE(Audio_PlaySimpleSound(0, 1, false), 0);
  const int32_t voice = Audio_PlaySimpleSound(1, 1, false);
  EXPECT_EQ(Audio_FindVoice(voice), nullptr);
}

}  // namespace
