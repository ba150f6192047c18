// Voices of the audio engine on the loopback device: what comes out of the
// mix, voice ids, priorities and stealing, stops, pauses, gain fades, pitch,
// lengths and the channel count.
#include <gtest/gtest.h>

#include <numeric>

#include "audio_fixture.h"

namespace {

using namespace audio_test;

// A played level of 10000 turns an expected mean straight into a gain: a volume of 0.25 must come
// out as 2500.
constexpr int16_t kLevel = 10000;


// Loading is left to each test instead of SetUp, because several tests restart the engine for each
// case and must load again afterwards.
class AudioVoices : public LoopbackEngine {
 protected:
  // Sound 0: a steady level for `seconds`, volume `volume`; sound 1: a sound
  // whose data freealut cannot read; sound 2: a looping-length steady level.
  void LoadLevels(float volume = 1.0f, double seconds = 0.5) {
    const int32_t n = (int32_t)(seconds * kRate);
    std::vector<uint8_t> broken = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'};
    Load(MakePackage({{"snd_level", AUDIO_KIND_WAV, "", volume, 0},
                      {"snd_broken", AUDIO_KIND_WAV, "", 1, 1},
                      {"snd_short", AUDIO_KIND_WAV, "", 1, 2}},
                     {Wav(Level(n, kLevel)), broken, Wav(Level(kRate / 10, kLevel))}));
  }
};

TEST_F(AudioVoices, APlayedWavComesOutAtTheSoundsVolume) {
  struct Case {
    float volume;
  };
  // The volume is part of the loaded sound, so each case tears the engine and its tables down and
  // loads a new package. That also leaves no earlier voice in the mix, which would add to the
  // mean.
  for (const Case c : {Case{1.0f}, Case{0.5f}, Case{0.25f}}) {
    Audio_Shutdown();
    SoundTables_Clear();
    Audio_Init();
    LoadLevels(c.volume);
    ASSERT_GT(Audio_PlaySimpleSound(0, 1, false), 0);
    const std::vector<int16_t> pcm = Render(kRate / 10);
    EXPECT_NEAR(Mean(pcm, 200), kLevel * c.volume, 3) << "volume " << c.volume;
  }
}

// Ids are compared with the next id read at the start, not with fixed numbers, since other tests
// in the same process may have used some already.
TEST_F(AudioVoices, VoiceIdsStartAt400001AndAreNeverReused) {
  LoadLevels();
  const int32_t first = Audio_NextVoiceId();
  // The first play of a fresh process gets 400001; later ones count on.
  EXPECT_GE(first, AUDIO_FIRST_VOICE_ID);
  const int32_t a = Audio_PlaySimpleSound(2, 1, false);
  // Passing true frees the voice at once, without ticks. The next play can then take the same
  // record, which is why the voice count below stays at 1 after three plays.
  Audio_StopVoice(Audio_FindVoice(a), true);
  const int32_t b = Audio_PlaySimpleSound(2, 1, false);
  Audio_StopVoice(Audio_FindVoice(b), true);
  const int32_t c = Audio_PlaySimpleSound(2, 1, false);
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, first + 1);
  EXPECT_EQ(c, first + 2);
  EXPECT_EQ(Audio_NextVoiceId(), first + 3);
  // The same record played each time.
  EXPECT_EQ(Audio_VoiceCount(), 1);
  // A sound whose data did not load gets an id but its voice never starts.
  const int32_t broken = Audio_PlaySimpleSound(1, 1, false);
  // The failed start still uses up the id that Audio_NextVoiceId announced, but nothing can be
  // looked up under it.
  EXPECT_EQ(broken, first + 3);
  EXPECT_EQ(Audio_FindVoice(broken), nullptr);
  EXPECT_FALSE(Audio_IsPlaying(broken));
}

// The two failures differ: an index outside the three loaded sounds gives 0, while new audio
// switched off gives -1 even for a loaded sound. The queries then answer 0, 1 and -1 whatever
// sound 0 holds.
TEST_F(AudioVoices, MissingSoundsAndTheAudioSwitchGiveFixedAnswers) {
  LoadLevels();
  EXPECT_EQ(Audio_PlaySimpleSound(7, 1, false), 0);
  EXPECT_EQ(Audio_PlaySoundAt(7, 0, 0, 0, 1, 100, 1, false, 1), 0);
  harness::RunSettings oldAudio;
  oldAudio.NewAudio(false);
  EXPECT_EQ(Audio_PlaySimpleSound(0, 1, false), -1);
  EXPECT_FLOAT_EQ(Audio_GetGain(0), 0);
  EXPECT_FLOAT_EQ(Audio_GetPitch(0), 1);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), -1);
}

// Only a voice strictly below the requested priority may be taken. With slot 40 at 2, slot 90 at 1
// and the rest at 10, a request at 3 could take either of the two and takes slot 90. A
// soft-stopped voice skips the comparison: slot 70 at priority 5 yields even to a request at -5.
TEST_F(AudioVoices, PrioritiesDecideWhichVoiceIsStolen) {
  struct Case {
    const char* what;
    float (*priority)(int32_t slot);
    int32_t softStopped;  // a slot soft-stopped before the play, -1 none
    double requested;
    int32_t expectedSlot;  // -1: no voice
  };
  const Case cases[] = {
      {"all at the requested priority", [](int32_t) { return 5.0f; }, -1, 5, -1},
      {"all below: the first is taken", [](int32_t) { return 5.0f; }, -1, 6, 0},
      {"the lowest below wins", [](int32_t s) { return s == 40 ? 2.0f : s == 90 ? 1.0f : 10.0f; }, -1, 3, 90},
      {"a tie goes to the first", [](int32_t s) { return s == 10 || s == 20 ? 1.0f : 5.0f; }, -1, 2, 10},
      {"a soft-stopped voice goes first", [](int32_t) { return 5.0f; }, 70, -5, 70},
  };
  for (const Case& c : cases) {
    Audio_Shutdown();
    SoundTables_Clear();
    Audio_Init();
    LoadLevels();
    std::vector<int32_t> ids;
    // Looping plays fill the whole pool, so no voice ends by itself and frees a slot. They are
    // made in slot order, so ids[n] belongs to the voice on source slot n.
    for (int32_t slot = 0; slot < Audio_MaxVoices(); ++slot) {
      ids.push_back(Audio_PlaySimpleSound(0, c.priority(slot), true));
      ASSERT_NE(ids.back(), -1) << c.what << " slot " << slot;
    }
    ASSERT_EQ(Audio_VoiceCount(), 128);
    // No tick runs between this stop and the next play, so the stopped voice still holds its slot
    // and has to be stolen.
    if (c.softStopped >= 0) Audio_StopSound(ids[(size_t)c.softStopped]);
    const int32_t played = Audio_PlaySimpleSound(0, c.requested, false);
    if (c.expectedSlot < 0) {
      EXPECT_EQ(played, -1) << c.what;
      // Leaving here also keeps the -1 from being used as an index into ids below.
      continue;
    }
    ASSERT_NE(played, -1) << c.what;
    const CAudioVoice* voice = Audio_FindVoice(played);
    ASSERT_NE(voice, nullptr) << c.what;
    EXPECT_EQ(voice->sourceSlot, c.expectedSlot) << c.what;
    // The stolen voice's old id must find nothing, although its source slot is in use again under
    // the new id.
    EXPECT_EQ(Audio_FindVoice(ids[(size_t)c.expectedSlot]), nullptr) << c.what;
  }
}

TEST_F(AudioVoices, ASoftStopSilencesAtOnceAndReleasesOnTheSecondTick) {
  LoadLevels();
  const int32_t id = Audio_PlaySimpleSound(0, 1, true);
  Render(kRate / 20);
  // The record is kept by pointer so that its active flag can still be read after the release.
  CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_NE(voice, nullptr);
  Audio_StopSound(id);
  // Rendering alone does not release the voice; only ticks count the stop down. Two ramp lengths
  // are rendered so that samples remain after the gain has settled.
  EXPECT_NEAR(Mean(Render(2 * kRampFrames), kRampFrames + 256), 0, 2);
  EXPECT_TRUE(voice->active);
  Audio_Tick();
  EXPECT_TRUE(voice->active);
  EXPECT_EQ(voice->stopCountdown, 2);
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_FALSE(Audio_IsPlaying(0));
}

TEST_F(AudioVoices, PauseHoldsTheVoiceAndResumeGoesOn) {
  LoadLevels();
  const int32_t id = Audio_PlaySimpleSound(0, 1, true);
  Render(kRate / 20);
  // Sound calls take either a sound index or a voice id: pausing sound 0 here pauses the voice
  // that the next lines query by id.
  Audio_PauseSound(0);
  EXPECT_TRUE(Audio_IsPaused(id));
  EXPECT_TRUE(Audio_IsPlaying(id));  // paused still counts as playing
  EXPECT_NEAR(Mean(Render(kRate / 20), 200), 0, 2);
  Audio_ResumeAll();
  EXPECT_FALSE(Audio_IsPaused(id));
  EXPECT_NEAR(Mean(Render(kRate / 20), 200), kLevel, 3);
}

// At 60 frames a second a tick is 1000 / 60 = 16 ms, so 1000 ms gives 62 ticks, 33 ms gives 2, and
// 10 ms gives 0, raised to 1. At 2000 frames a second the tick would be 0 ms and is held at 1, so
// 5 ms takes 5 ticks.
TEST_F(AudioVoices, FadesRunTheTicksOfTheFrameRateAndFollowTheLine) {
  struct Case {
    double fps;
    int32_t ms;
    int32_t ticks;
  };
  // ticks = ms / max(1000 / fps, 1), at least 1 (integer divisions).
  const Case cases[] = {{60, 1000, 62}, {60, 10, 1}, {30, 1000, 30}, {60, 16, 1}, {60, 17, 1}, {60, 33, 2},
                        {2000, 5, 5}};
  // Static, so that the lambda below can read it without a capture and still serve as a plain
  // function pointer.
  static double s_fps;
  Audio_SetFrameRateSource([] { return s_fps; });
  for (const Case& c : cases) {
    s_fps = c.fps;
    EXPECT_EQ(Audio_FadeTicks(c.ms), c.ticks) << c.fps << " fps, " << c.ms << " ms";
  }
  // The last case left the rate at 2000; the fade below counts on 62 ticks for its 1000 ms.
  s_fps = 60;
  LoadLevels();
  const int32_t id = Audio_PlaySimpleSound(0, 1, true);
  Audio_SoundGain(id, 0.0f, 1000);
  const CAudioVoice* voice = Audio_FindVoice(id);
  ASSERT_NE(voice, nullptr);
  EXPECT_FLOAT_EQ(voice->gain, 1.0f);  // a fade changes nothing until the tick
  // The loop runs 8 ticks past the end to show that the gain stays at 0. At tick 31 the line is
  // halfway, 1 - 31 / 62 = 0.5, and the mix should be near 5000.
  for (int32_t k = 1; k <= 70; ++k) {
    Audio_Tick();
    const double expected = std::max(0.0, 1.0 - k / 62.0);
    ASSERT_NEAR(voice->gain, expected, 1e-5) << "tick " << k;
    if (k == 31) {
      EXPECT_NEAR(Mean(Render(2 * kRampFrames), kRampFrames + 256), kLevel * expected, 4);
    }
  }
  EXPECT_EQ(voice->fadeTicks, 0);
}

// A gain set with 0 ms has a floor of 0 but no ceiling: 1.5 is kept and -3 becomes 0. A fade also
// has a ceiling of 1.
TEST_F(AudioVoices, ImmediateGainIsUnclampedAboveOneAndFadesClamp) {
  LoadLevels();
  const int32_t id = Audio_PlaySimpleSound(0, 1, true);
  Audio_SoundGain(0, 1.5f, 0);
  EXPECT_FLOAT_EQ(Audio_GetGain(0), 1.5f);
  Audio_SoundGain(0, -3.0f, 0);
  EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.0f);
  Audio_SoundGain(0, 0.5f, 0);
  EXPECT_NEAR(Mean(Render(2 * kRampFrames), kRampFrames + 256), kLevel * 0.5, 4);
  // A fade up to 3 stops at 1.
  Audio_SoundGain(id, 3.0f, 100);
  // At 60 frames a second 100 ms is 100 / 16 = 6 ticks, so ten would carry the fade past its end.
  for (int i = 0; i < 10; ++i) Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetGain(id), 1.0f);
}

TEST_F(AudioVoices, PitchIsClampedToItsRange) {
  struct Case {
    float asked, kept;
  };
  LoadLevels();
  const int32_t id = Audio_PlaySimpleSound(0, 1, true);
  // Zero and negative pitches land on the lower bound, and 256 is itself allowed. Each value is
  // set on the sound and then on the voice, as both must clamp alike.
  for (const Case c : {Case{0, 0.0039f}, Case{-2, 0.0039f}, Case{1000, 256}, Case{2, 2}, Case{256, 256}}) {
    Audio_SoundPitch(0, c.asked);
    EXPECT_FLOAT_EQ(Audio_GetPitch(0), c.kept) << c.asked;
    Audio_SoundPitch(id, c.asked);
    EXPECT_FLOAT_EQ(Audio_GetPitch(id), c.kept) << c.asked;
  }
}

TEST_F(AudioVoices, LengthComesFromTheBufferAndIsKept) {
  LoadLevels(1.0f, 0.5);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(2), 0.1f);
  // Asking for the length also stores it in the sound's record.
  EXPECT_FLOAT_EQ(Audio_GetSound(0)->length, 0.5f);
  // A start position inside the length is kept; one past it is not.
  Audio_SetTrackPosition(0, 0.25f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.25f);
  // The sound lasts 0.5 s, so 0.75 is ignored rather than clamped and the earlier 0.25 stays. The
  // next play starts there, and a tenth of a second rendered moves it to 0.35.
  Audio_SetTrackPosition(0, 0.75f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.25f);
  const int32_t id = Audio_PlaySimpleSound(0, 1, false);
  EXPECT_NEAR(Audio_GetTrackPos(id), 0.25, 0.01);
  Render(kRate / 10);
  EXPECT_NEAR(Audio_GetTrackPos(id), 0.35, 0.01);
}

TEST_F(AudioVoices, TheChannelCountRoundsUpAndRebuildsThePool) {
  struct Case {
    int32_t asked, sources;
  };
  LoadLevels();
  // The results fit asked + asked % 4 with a floor of 4: 7 gives 10, 5 gives 6, 1 gives 4. The
  // order matters, because each case must change the count for the old voice to be dropped, and
  // the last must leave 128 for the check after the loop.
  for (const Case c : {Case{3, 6}, Case{7, 10}, Case{1, 4}, Case{5, 6}, Case{4, 4}, Case{128, 128}}) {
    const int32_t id = Audio_PlaySimpleSound(0, 1, true);
    Audio_SetChannelCount(c.asked);
    EXPECT_EQ(Audio_SourceCount(), c.sources) << c.asked;
    EXPECT_EQ(Audio_MaxVoices(), c.sources) << c.asked;
    EXPECT_EQ(Audio_FindVoice(id), nullptr) << c.asked;
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, false), 0) << c.asked;
  }
  // Asking for the count in use changes nothing: the voice plays on.
  const int32_t id = Audio_PlaySimpleSound(0, 1, true);
  Audio_SetChannelCount(128);
  EXPECT_NE(Audio_FindVoice(id), nullptr);
}

}  // namespace

namespace {

using namespace audio_test;

// A voice at a position fades with its distance by the inverse-distance
// model (unclamped: the maximum distance does not stop it): gain =
// reference / (reference + falloff x (distance - reference)), at most 1.
TEST_F(AudioVoices, APositionedVoiceFollowsTheInverseDistanceModel) {
  struct Case {
    float x, reference, maximum, falloff;
  };
  // The expected gains are 10 / 30, 10 / 90, 10 / 500 and 1. At 500 a distance held at the maximum
  // of 100 would give 0.1 instead of 0.02. At 5 the formula gives 2, which is cut to 1.
  for (const Case c : {Case{30, 10, 100, 1}, Case{50, 10, 100, 2}, Case{500, 10, 100, 1}, Case{5, 10, 100, 1}}) {
    Audio_Shutdown();
    SoundTables_Clear();
    Audio_Init();
    LoadLevels();
    // With y and z at 0, x alone is the distance from a listener at the origin.
    const int32_t id = Audio_PlaySoundAt(0, c.x, 0, 0, c.reference, c.maximum, c.falloff, true, 1);
    ASSERT_NE(Audio_FindVoice(id), nullptr);
    const double gain = std::min(1.0, c.reference / (c.reference + c.falloff * ((double)c.x - c.reference)));
    EXPECT_NEAR(Mean(Render(kRate / 10), 400), kLevel * gain, 5) << "x " << c.x;
  }
}

}  // namespace
