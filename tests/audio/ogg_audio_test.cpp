// Ogg Vorbis sounds on the loopback device: decoded whole and streamed from
// memory by the streaming threads, held against oggdec's decoding; looping,
// positions, stops, the memory source, and the slots of odd pool sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/ogg_audio.h"
#include "audio_fixture.h"
#include "core/save_area.h"
#include "core/threads.h"

#include <unistd.h>

namespace {

using namespace audio_test;

// The lag (0..96 frames) at which `got` lines up best with `want`, and the
// root-mean-square difference there relative to the reference's.
double RelativeError(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t count) {
  // The start value stays if the reference is silent or `count` is 0, so such a comparison fails
  // every limit the tests set instead of passing by default.
  double best = 1e30;
  for (size_t lag = 0; lag <= 96; ++lag) {
    double diff = 0, power = 0;
    // Callers pass a count 100 below what they rendered: the largest lag, 96, then still finds a
    // sample in `got` for each one in `want`, and all lags are judged over the same stretch.
    for (size_t i = 0; i < count && i + lag < got.size() && i < want.size(); ++i) {
      const double d = (double)got[i + lag] - want[i];
      diff += d * d;
      power += (double)want[i] * want[i];
    }
    // Both sums run over the same samples, so the count cancels out of the quotient. A result of
    // 0.02 is an error of 2 percent of the reference's level.
    if (power > 0) best = std::min(best, std::sqrt(diff / power));
  }
  return best;
}

// Each test calls LoadTones first, starts a sound, and waits for its source before rendering,
// because a stream is filled on another thread while the loopback device advances only when the
// test renders.
class OggAudio : public LoopbackEngine {
 protected:
  // The starter is restored before the base class shuts down, so the failing one a test installs
  // cannot reach the tests after it.
  void TearDown() override {
    OggAudio_SetThreadStarter(nullptr);
    LoopbackEngine::TearDown();
  }

  // Sound 0 the tone decoded whole, sound 1 the same tone streamed from
  // memory, sound 2 a short tone streamed from memory.
  void LoadTones() {
    tone_ = OggTone("ogg_tone", 1.0, kRate, 1);
    ASSERT_FALSE(tone_.empty()) << "sox could not make the Ogg fixture";
    shortTone_ = OggTone("ogg_short", 0.3, kRate, 1, 300);
    ASSERT_FALSE(shortTone_.empty());
    // The last number of a row picks an entry of the second list. Sounds 0 and 1 share entry 0, so
    // whole and streamed decoding are tested on the same bytes.
    Load(MakePackage({{"snd_whole", AUDIO_KIND_DECODE_ON_LOAD, "tone.ogg", 1, 0},
                      {"snd_stream", AUDIO_KIND_COMPRESSED, "tone.ogg", 1, 0},
                      {"snd_short", AUDIO_KIND_COMPRESSED, "short.ogg", 1, 1}},
                     {tone_, shortTone_}));
  }

  // Waits (at most two seconds) until the slot's source plays.
  bool WaitForPlaying(int32_t slot) {
    for (int i = 0; i < 200; ++i) {
      if (OpenAL_SourceState(Audio_Source(slot)) == AlState::Playing) return true;
      Audio_Tick();  // prints what the streaming threads logged
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Renders `frames` in pieces short enough for the streaming thread to keep
  // the queue filled between them.
  std::vector<int16_t> RenderStreamed(int32_t frames) {
    std::vector<int16_t> all;
    // One sample counts as one frame, so this holds for mono output only. A request for 5000
    // frames is rendered as 2048, 2048 and 904.
    while ((int32_t)all.size() < frames) {
      const int32_t n = std::min<int32_t>(2048, frames - (int32_t)all.size());
      std::vector<int16_t> piece = Render(n);
      all.insert(all.end(), piece.begin(), piece.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return all;
  }

  // Ticks until the voice is released (at most two seconds).
  bool TickUntilReleased(const CAudioVoice* voice) {
    // Ticking is what releases a voice once its channel has finished, so waiting without
    // Audio_Tick would run into the limit.
    for (int i = 0; i < 200 && voice->active; ++i) {
      Audio_Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !voice->active;
  }

  // The encoded bytes are kept so that tests can hand the same data to oggdec for a reference.
  std::vector<uint8_t> tone_, shortTone_;
};

TEST_F(OggAudio, AWholeDecodeHoldsWhatOggdecDecodes) {
  LoadTones();
  const std::vector<int16_t> reference = OggDecodeReference(tone_, "whole");
  ASSERT_FALSE(reference.empty()) << "oggdec could not decode the fixture";
  const CAudioSound* sound = Audio_GetSound(0);
  ASSERT_GT(sound->alBuffer, 0);
  int32_t size = 0, bits = 0, channels = 0, rate = 0;
  ASSERT_TRUE(OpenAL_BufferInfo((uint32_t)sound->alBuffer, &size, &bits, &channels, &rate));
  // The buffer size is in bytes and the reference in 16-bit mono samples, hence the factor of two.
  EXPECT_EQ(size, (int32_t)reference.size() * 2);
  EXPECT_EQ(rate, kRate);
  EXPECT_EQ(channels, 1);
  // It plays like a WAV sound, without a streaming thread.
  const int32_t id = Audio_PlaySimpleSound(0, 1, false);
  EXPECT_FALSE(Audio_FindVoice(id)->ogg);
  EXPECT_FALSE(OggAudio_ThreadStarted(0));
  const std::vector<int16_t> pcm = Render(kRate / 2);
  EXPECT_LT(RelativeError(pcm, reference, kRate / 2 - 100), 0.02);
}

TEST_F(OggAudio, AStreamFromMemoryPlaysTheToneOnItsThread) {
  LoadTones();
  const std::vector<int16_t> reference = OggDecodeReference(tone_, "stream");
  ASSERT_FALSE(reference.empty());
  const int32_t id = Audio_PlaySimpleSound(1, 1, false);
  const CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_NE(voice, nullptr);
  EXPECT_TRUE(voice->ogg);
  // The play call returns before the thread has queued data. Rendering at once could put silence
  // in front of the tone, longer than the lag RelativeError searches.
  ASSERT_TRUE(WaitForPlaying(voice->sourceSlot));
  // This takes 0.9 s of the 1.0 s tone, which keeps the comparison clear of the end; the further
  // 0.2 s below then runs past it.
  const std::vector<int16_t> pcm = RenderStreamed(kRate * 9 / 10);
  EXPECT_LT(RelativeError(pcm, reference, kRate * 9 / 10 - 100), 0.02);
  // Past its end the channel finishes and a tick releases the voice.
  RenderStreamed(kRate / 5);
  EXPECT_TRUE(TickUntilReleased(voice));
}

TEST_F(OggAudio, TheStreamingPositionFollowsTheMixAndItsStart) {
  LoadTones();
  struct Case {
    float start;
    double expected;
  };
  for (const Case c : {Case{0, 0.5}, Case{0.25f, 0.75}}) {
    // The position is set on the sound, before the play, and the new voice takes it as its start:
    // 0.25 s plus the 0.5 s rendered gives 0.75.
    Audio_SetTrackPosition(1, c.start);
    const int32_t id = Audio_PlaySimpleSound(1, 1, false);
    const CAudioVoice* voice = Audio_FindVoice(id);
    ASSERT_TRUE(WaitForPlaying(voice->sourceSlot));
    RenderStreamed(kRate / 2);
    EXPECT_NEAR(Audio_GetTrackPos(id), c.expected, 0.02) << "start " << c.start;
    Audio_StopVoice(Audio_FindVoice(id), true);
    // A hard-stopped stream stays active until its channel lets go, so the next case waits for
    // that before it plays the sound again.
    ASSERT_TRUE(TickUntilReleased(voice));
  }
}

TEST_F(OggAudio, ALoopingStreamPlaysPastItsEndAndItsPositionWraps) {
  LoadTones();
  const int32_t id = Audio_PlaySimpleSound(2, 1, true);
  const CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_TRUE(WaitForPlaying(voice->sourceSlot));
  // One second of a 0.3 s tone passes the loop point three times, and the position should end near
  // 0.1 s.
  const std::vector<int16_t> pcm = RenderStreamed(kRate);
  // Sound all the way: every 10 ms window past the start holds the tone.
  for (size_t at = 200; at + 220 < pcm.size(); at += 220) {
    int32_t peak = 0;
    for (size_t i = at; i < at + 220; ++i) peak = std::max(peak, std::abs((int32_t)pcm[i]));
    ASSERT_GT(peak, 4000) << "silent at frame " << at;
  }
  Audio_Tick();
  EXPECT_TRUE(Audio_IsPlaying(id));
  const float position = Audio_GetTrackPos(id);
  EXPECT_GE(position, 0.0f);
  EXPECT_LT(position, 0.3f);
}

TEST_F(OggAudio, ASoftStoppedStreamIsSilentThenReleased) {
  LoadTones();
  // Looping rules out the tone simply running out, so the silence and the release must come from
  // the stop.
  const int32_t id = Audio_PlaySimpleSound(1, 1, true);
  const CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_TRUE(WaitForPlaying(voice->sourceSlot));
  Audio_StopSound(id);
  const std::vector<int16_t> pcm = RenderStreamed(2048);
  int32_t peak = 0;
  // The first 200 frames are left out to give the sound time to die away after the stop.
  for (size_t i = 200; i < pcm.size(); ++i) peak = std::max(peak, std::abs((int32_t)pcm[i]));
  EXPECT_LE(peak, 2);
  EXPECT_TRUE(TickUntilReleased(voice));
}

TEST_F(OggAudio, AStreamStoppedBeforeItsThreadStartsNeverPlays) {
  LoadTones();
  const int32_t id = Audio_PlaySimpleSound(1, 1, false);
  CAudioVoice* voice = Audio_FindVoice(id);
  Audio_StopVoice(voice, true);
  EXPECT_TRUE(voice->active);  // waiting for its channel
  // Nothing is rendered in this test, so the stream cannot reach its end by playing; the release
  // has to follow from the stop.
  EXPECT_TRUE(TickUntilReleased(voice));
  EXPECT_NE(OpenAL_SourceState(Audio_Source(voice->sourceSlot)), AlState::Playing);
}

TEST_F(OggAudio, AThreadThatCannotStartLeavesNoVoiceBehind) {
  LoadTones();
  OggAudio_SetThreadStarter([](CThread*, uint32_t (*)(CThread*), void*) { return false; });
  const int32_t id = Audio_PlaySimpleSound(1, 1, false);
  // The caller still gets a positive id, but no voice answers to it.
  EXPECT_GT(id, 0);
  EXPECT_EQ(Audio_FindVoice(id), nullptr);
  EXPECT_FALSE(Audio_IsPlaying(1));
  // The slot is free for the next play at once.
  OggAudio_SetThreadStarter(nullptr);
  const int32_t next = Audio_PlaySimpleSound(1, 1, false);
  ASSERT_NE(Audio_FindVoice(next), nullptr);
  // Slot 0 again shows that the failed play gave its slot back.
  EXPECT_EQ(Audio_FindVoice(next)->sourceSlot, 0);
}

TEST_F(OggAudio, EverySlotOfAnOddPoolHasAChannel) {
  LoadTones();
  Audio_SetChannelCount(3);  // 6 sources: threads 0 and 1 serve two slots each
  ASSERT_EQ(Audio_SourceCount(), 6);
  std::vector<int32_t> ids;
  // Looping keeps all six voices alive, so each play has to take a different slot.
  for (int i = 0; i < 6; ++i) ids.push_back(Audio_PlaySimpleSound(2, 1, true));
  for (int32_t slot = 0; slot < 6; ++slot) {
    int32_t count = 0;
    // Slots are dealt to four threads in turn, and the channel is the slot's place within its
    // thread. Slot 5 is channel 1 of thread 1, which has two; slot 2 is channel 0 of thread 2,
    // which has one.
    EXPECT_EQ(OggAudio_ChannelOf(slot, &count), slot / 4) << "slot " << slot;
    EXPECT_EQ(count, slot % 4 < 2 ? 2 : 1) << "slot " << slot;
  }
  for (int32_t slot = 4; slot < 6; ++slot) EXPECT_TRUE(WaitForPlaying(slot)) << "slot " << slot;
}

TEST_F(OggAudio, AChannelCountChangeReleasesHardStoppedStreams) {
  LoadTones();
  const int32_t id = Audio_PlaySimpleSound(1, 1, true);
  CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_TRUE(WaitForPlaying(voice->sourceSlot));
  Audio_StopVoice(voice, true);
  ASSERT_TRUE(voice->active);
  Audio_SetChannelCount(8);
  // No tick runs between the stop and this check, so the channel count change itself must have
  // released the voice.
  EXPECT_EQ(Audio_VoiceCount(), 0);
  EXPECT_FALSE(Audio_IsPlaying(1));
  const int32_t again = Audio_PlaySimpleSound(1, 1, false);
  ASSERT_NE(Audio_FindVoice(again), nullptr);
  EXPECT_TRUE(WaitForPlaying(Audio_FindVoice(again)->sourceSlot));
}

TEST_F(OggAudio, AnOggSoundsLengthComesFromItsHeader) {
  LoadTones();
  // Nothing has been played yet, so the length has to be known from loading alone.
  EXPECT_NEAR(Audio_GetSoundLength(1), 1.0, 1e-3);
  EXPECT_NEAR(Audio_GetSoundLength(2), 0.3, 1e-3);
  EXPECT_EQ(Audio_GetSound(2)->sampleRate, kRate);
}

TEST(OggMemorySource, SeeksAsAFileDoes) {
  const uint8_t bytes[100] = {};
  struct Case {
    int64_t start, offset;
    int origin;
    int result;
    int64_t position;
  };
  // Position 100, just past the last byte, is allowed and 101 is not. A refused seek, whether out
  // of range or with an unknown origin such as 7, returns -1 and leaves the position at 50.
  const Case cases[] = {
      {50, 10, SEEK_SET, 0, 10},   {50, 10, SEEK_CUR, 0, 60},   {50, -10, SEEK_END, 0, 90},
      {50, 0, SEEK_END, 0, 100},   {50, 1, SEEK_END, -1, 50},   {50, -101, SEEK_END, -1, 50},
      {50, -60, SEEK_CUR, -1, 50}, {50, 101, SEEK_SET, -1, 50}, {50, 0, 7, -1, 50},
  };
  for (const Case& c : cases) {
    OggMemorySource source{bytes, 100, c.start};
    EXPECT_EQ(OggMemory_Seek(&source, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
    EXPECT_EQ(OggMemory_Tell(&source), c.position) << c.offset << " from " << c.origin;
  }
  OggMemorySource source{bytes, 100, 95};
  uint8_t out[16];
  // The result counts bytes, not items as fread does: 16 are asked for, 5 remain after position
  // 95, and the next read gets 0.
  EXPECT_EQ(OggMemory_Read(out, 4, 4, &source), 5u);
  EXPECT_EQ(OggMemory_Read(out, 4, 4, &source), 0u);
}

}  // namespace

namespace {

using namespace audio_test;

// Streamed sounds are files beside the game: a throw-away game folder (the
// current folder during the test) holds them.
class OggFromFiles : public OggAudio {
 protected:
  void SetUp() override {
    // The array must be writable, since mkdtemp replaces the X characters in place with the name
    // it made.
    char folder[] = "/tmp/runner-ogg-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    game_ = folder;
    // With a null buffer getcwd allocates the string, so it is copied and then freed here.
    char* cwd = getcwd(nullptr, 0);
    oldCwd_ = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(game_.c_str()), 0);
    SaveArea_SetGameDirectory(game_.c_str());
    // The engine starts only after the folder is in place, and TearDown undoes this in reverse.
    OggAudio::SetUp();
  }
  void TearDown() override {
    OggAudio::TearDown();
    (void)chdir(oldCwd_.c_str());
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove((game_ + "/music.ogg").c_str());
    ::rmdir(game_.c_str());
  }
  std::string game_, oldCwd_;
};

TEST_F(OggFromFiles, AStreamedFilePlaysAndAMissingOneNeverStarts) {
  const std::vector<uint8_t> ogg = OggTone("file_tone", 0.5, kRate, 1, 500);
  ASSERT_FALSE(ogg.empty());
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the package is loaded.
  std::ofstream(game_ + "/music.ogg", std::ios::binary).write((const char*)ogg.data(), (std::streamsize)ogg.size());
  // Streamed sounds carry no data in the package: their index is -1 and the list of images is
  // empty.
  Load(MakePackage({{"snd_music", AUDIO_KIND_STREAMED, "music.ogg", 1, -1},
                    {"snd_gone", AUDIO_KIND_STREAMED, "gone.ogg", 1, -1}},
                   {}));
  EXPECT_EQ(Audio_GetType(0), 1);
  const std::vector<int16_t> reference = OggDecodeReference(ogg, "file");
  const int32_t id = Audio_PlaySimpleSound(0, 1, false);
  const CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(WaitForPlaying(voice->sourceSlot));
  const std::vector<int16_t> pcm = RenderStreamed(kRate * 2 / 5);
  EXPECT_LT(RelativeError(pcm, reference, kRate * 2 / 5 - 100), 0.02);
  EXPECT_NEAR(Audio_GetSoundLength(0), 0.5, 1e-3);
  // The missing file: an id, but no voice plays it.
  const int32_t gone = Audio_PlaySimpleSound(1, 1, false);
  EXPECT_GT(gone, 0);
  EXPECT_EQ(Audio_FindVoice(gone), nullptr);
  // A length of -1 marks a sound whose file could not be found.
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), -1.0f);
}

}  // namespace
