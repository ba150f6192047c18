// The listener, master gain, emitters and distance models on the loopback
// device: what the mix gives at a distance is held against the distance
// formulas of OpenAL 1.1, written out here on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/audio_emitters.h"
#include "audio_fixture.h"
#include "string_console.h"

namespace {

using namespace audio_test;

constexpr int16_t kLevel = 10000;

// The gain of OpenAL 1.1's distance models at distance d (reference r,
// maximum m, rolloff f), by the engine's model number. Past the maximum
// distance the unclamped linear model is left untested: the document limits
// d there, the library in use does not.
double ModelGain(int model, double d, double r, double m, double f) {
  const bool clamped = model == 2 || model == 4 || model == 6;
  if (clamped) d = std::clamp(d, r, m);
  switch (model) {
    case 0: return 1;
    case 1:
    case 2: return r / (r + f * (d - r));
    case 3:
    case 4: return 1 - f * (std::min(d, m) - r) / (m - r);
    default: return std::pow(d / r, -f);
  }
}

class AudioEmitters : public LoopbackEngine {
 protected:
  testsupport::StringConsole console_;
  void SetUp() override {
    LoopbackEngine::SetUp();
    Load(MakePackage({{"snd_level", AUDIO_KIND_WAV, "", 1.0f, 0}}, {Wav(Level(kRate / 2, kLevel))}));
  }
  // The steady level the mix gives now, past the ramp of the last change.
  double Settle() {
    Audio_Tick();
    return Mean(Render(kRampFrames + 1024), kRampFrames + 256);
  }
};

TEST_F(AudioEmitters, EachDistanceModelLowersTheLevelByItsFormula) {
  const int32_t e = Audio_CreateEmitter();
  ASSERT_GE(e, 0);
  struct Case {
    int model;
    double d, r, m, f;
  };
  const Case cases[] = {
      {1, 300, 100, 1000, 1},   {1, 1500, 100, 1000, 0.5}, {2, 300, 100, 1000, 2},  {2, 1500, 100, 1000, 1},
      {2, 50, 100, 1000, 1},    {3, 400, 100, 1000, 1},    {3, 900, 100, 1000, 0.5}, {4, 700, 100, 1000, 1},
      {4, 50, 100, 1000, 1},    {5, 300, 100, 1000, 1},    {5, 800, 200, 1000, 0.5}, {6, 1500, 100, 1000, 1},
      {6, 40, 100, 1000, 2},    {0, 5000, 100, 1000, 3},
  };
  for (const Case& c : cases) {
    Audio_StopAllVoices(true);
    Audio_SetEmitterFalloff(e, (float)c.r, (float)c.m, (float)c.f);
    Audio_SetEmitterPosition(e, (float)c.d, 0, 0);
    // The same place without a distance model is the level the direction
    // alone gives (the mono mix of a source to the side).
    Audio_FalloffSetModel(0);
    ASSERT_GT(Audio_PlaySound(e, 0, true, 1), 0);
    const double unattenuated = Settle();
    ASSERT_GT(unattenuated, kLevel * 0.3);
    Audio_FalloffSetModel(c.model);
    EXPECT_EQ(Audio_FalloffModel(), c.model);
    const double expected = unattenuated * ModelGain(c.model, c.d, c.r, c.m, c.f);
    EXPECT_NEAR(Settle(), expected, 4 + expected * 0.01)
        << "model " << c.model << " at " << c.d << " (r " << c.r << ", m " << c.m << ", f " << c.f << ")";
  }
  // An unknown model says so and keeps the one in use.
  settings_.DebugConsole(&console_);
  Audio_FalloffSetModel(7);
  EXPECT_EQ(Audio_FalloffModel(), 0);
  EXPECT_NE(console_.text.find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
}

TEST_F(AudioEmitters, VoicesFollowTheirEmitterAtTheNextTickWithItsGainAndPitch) {
  Audio_FalloffSetModel(2);
  const int32_t e = Audio_CreateEmitter();
  Audio_SetEmitterFalloff(e, 100, 10000, 1);
  Audio_SetEmitterPosition(e, 100, 0, 0);
  Audio_GetSound(0)->pitch = 1.5f;
  const int32_t voiceId = Audio_PlaySound(e, 0, true, 1);
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  ASSERT_NE(voice, nullptr);
  const uint32_t source = Audio_Source(voice->sourceSlot);
  const double near = Settle();
  // Moved to 4 x the reference distance: a quarter of the level, once the
  // tick has run.
  Audio_SetEmitterPosition(e, 400, 0, 0);
  EXPECT_FLOAT_EQ(OpenAL_GetSourceF(source, AlParam::ReferenceDistance), 100);
  EXPECT_NEAR(Mean(Render(kRampFrames + 1024), kRampFrames), near, 4 + near * 0.01);
  EXPECT_NEAR(Settle(), near / 4, 4 + near * 0.01);
  // The emitter's gain scales the voice at the tick; a negative one is ignored.
  Audio_SetEmitterGain(e, 0.5f);
  Audio_SetEmitterGain(e, -1.0f);
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(e), 0.5f);
  EXPECT_NEAR(Settle(), near / 8, 4 + near * 0.01);
  // The pitch is the sound's times the emitter's, at once.
  Audio_SetEmitterPitch(e, 2);
  float x, y, z;
  Audio_GetEmitterPosition(e, &x, &y, &z);
  EXPECT_EQ(x, 400);
  EXPECT_FLOAT_EQ(OpenAL_GetSourceF(source, AlParam::Pitch), 3.0f);
  // New falloff values reach the playing voice.
  Audio_SetEmitterFalloff(e, 200, 10000, 1);
  EXPECT_FLOAT_EQ(OpenAL_GetSourceF(source, AlParam::ReferenceDistance), 200);
  EXPECT_NEAR(Settle(), near / 4, 4 + near * 0.01);
}

// Changing a sound's pitch or a voice's gain keeps the emitter's factors:
// the mix plays at sound pitch x emitter pitch (the source's read position
// advances that many frames per rendered frame) and at sound gain x voice
// gain x emitter gain at once, before any tick puts the factors back.
TEST_F(AudioEmitters, SoundPitchAndVoiceGainKeepTheEmitterFactors) {
  const int32_t e = Audio_CreateEmitter();
  Audio_FalloffSetModel(0);
  Audio_SetEmitterGain(e, 0.5f);
  Audio_SetEmitterPitch(e, 2);
  const int32_t voiceId = Audio_PlaySound(e, 0, true, 1);
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  ASSERT_NE(voice, nullptr);
  const uint32_t source = Audio_Source(voice->sourceSlot);
  struct Case {
    float soundPitch;
  };
  for (const Case c : {Case{1.5f}, Case{0.25f}, Case{1.0f}}) {
    Audio_SoundPitch(0, c.soundPitch);
    const double pitch = (double)c.soundPitch * 2;
    EXPECT_FLOAT_EQ(OpenAL_GetSourceF(source, AlParam::Pitch), (float)pitch) << c.soundPitch;
    const int32_t before = OpenAL_GetSourceI(source, AlParam::SampleOffset);
    constexpr int32_t kFrames = 2000;
    Render(kFrames);
    const int32_t n = kRate / 2;  // the sound's length: the offset wraps
    const int32_t moved = ((OpenAL_GetSourceI(source, AlParam::SampleOffset) - before) % n + n) % n;
    EXPECT_NEAR(moved, kFrames * pitch, 2) << "sound pitch " << c.soundPitch << " on an emitter at pitch 2";
  }
  // At the tick the level is the emitter's half of the sound's.
  const double full = kLevel;
  EXPECT_NEAR(Settle(), full * 0.5, 4 + full * 0.01);
  // A voice's gain set at once is applied with the emitter's: a quarter,
  // measured before the next tick.
  Audio_SoundGain(voiceId, 0.5f, 0);
  EXPECT_FLOAT_EQ(OpenAL_GetSourceF(source, AlParam::Gain), 0.25f);
  EXPECT_NEAR(Mean(Render(kRampFrames + 1024), kRampFrames + 256), full * 0.25, 4 + full * 0.01);
  // A sound's gain set at once: sound x voice x emitter.
  Audio_SoundGain(0, 0.5f, 0);
  EXPECT_FLOAT_EQ(OpenAL_GetSourceF(source, AlParam::Gain), 0.125f);
  EXPECT_NEAR(Mean(Render(kRampFrames + 1024), kRampFrames + 256), full * 0.125, 4 + full * 0.01);
  EXPECT_NEAR(Settle(), full * 0.125, 4 + full * 0.01);
}

TEST_F(AudioEmitters, FreedEmittersComeBackAsTheyWereLeft) {
  const int32_t a = Audio_CreateEmitter();
  const int32_t b = Audio_CreateEmitter();
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(Audio_EmitterTableSize() % 8, 0);
  // A fresh emitter's values.
  const CAudioEmitter* fresh = Audio_GetEmitter(b);
  EXPECT_EQ(fresh->referenceDistance, 100);
  EXPECT_EQ(fresh->maxDistance, 100000);
  EXPECT_EQ(fresh->falloff, 1);
  EXPECT_EQ(Audio_GetEmitterGain(b), 1);
  EXPECT_EQ(Audio_GetEmitterPitch(b), 1);
  Audio_SetEmitterPosition(a, 5, 6, 7);
  Audio_SetEmitterGain(a, 0.25f);
  const int32_t voiceId = Audio_PlaySound(a, 0, true, 1);
  ASSERT_GT(voiceId, 0);
  Audio_FreeEmitter(a);
  EXPECT_FALSE(Audio_EmitterExists(a));
  // Freeing soft-stops its voices; playing on a freed emitter is refused.
  EXPECT_TRUE(Audio_FindVoice(voiceId) == nullptr);
  EXPECT_EQ(Audio_PlaySound(a, 0, true, 1), -1);
  EXPECT_EQ(Audio_PlaySound(Audio_EmitterTableSize(), 0, true, 1), -1);
  EXPECT_EQ(Audio_CreateEmitter(), a);
  float x, y, z;
  Audio_GetEmitterPosition(a, &x, &y, &z);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(z, 7);
  EXPECT_EQ(Audio_GetEmitterGain(a), 0.25f);
  // Indexes past the table give the defaults.
  Audio_GetEmitterVelocity(999, &x, &y, &z);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(Audio_GetEmitterPitch(999), 1);
  EXPECT_EQ(Audio_GetEmitterListenerMask(-1), 1u);
  EXPECT_FALSE(Audio_EmitterExists(Audio_EmitterTableSize() - 1));
}

TEST_F(AudioEmitters, FinishedVoicesLeaveTheirEmitterAndMasksFollowThem) {
  const int32_t e = Audio_CreateEmitter();
  Audio_SetEmitterListenerMask(e, 6);
  const int32_t voiceId = Audio_PlaySound(e, 0, false, 1);
  EXPECT_EQ(Audio_GetVoiceListenerMask(voiceId), 6u);
  CAudioVoice* voice = Audio_FindVoice(voiceId);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->emitter, Audio_GetEmitter(e));
  Audio_SetVoiceListenerMask(voiceId, 9);
  EXPECT_EQ(Audio_GetVoiceListenerMask(voiceId), 9u);
  EXPECT_EQ(Audio_GetVoiceListenerMask(12345), 1u);
  // Half a second of sound, then the tick finds it finished.
  Render(kRate);
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(voice->emitter, nullptr);
  EXPECT_TRUE(std::all_of(Audio_GetEmitter(e)->voices.begin(), Audio_GetEmitter(e)->voices.end(),
                          [](CAudioVoice* v) { return v == nullptr; }));
  // New plain voices take the default mask.
  Audio_SetListenerMask(0x80000001u);
  EXPECT_EQ(Audio_GetVoiceListenerMask(Audio_PlaySimpleSound(0, 1, false)), 0x80000001u);
  // The channel count rebuilds the voices: no emitter keeps one.
  Audio_PlaySound(e, 0, true, 1);
  Audio_SetChannelCount(16);
  EXPECT_TRUE(Audio_GetEmitter(e)->voices.empty());
  Audio_Tick();
}

TEST_F(AudioEmitters, TheListenerMovesAtTheTickAndMasterGainScalesEverything) {
  Audio_FalloffSetModel(2);
  const int32_t e = Audio_CreateEmitter();
  Audio_SetEmitterFalloff(e, 100, 10000, 1);
  Audio_SetEmitterPosition(e, 100, 0, 0);
  ASSERT_GT(Audio_PlaySound(e, 0, true, 1), 0);
  const double near = Settle();
  // The listener moves 300 away: 400 from the emitter.
  Audio_ListenerSetPosition(0, -300, 0, 0);
  Audio_ListenerSetPosition(1, 50000, 0, 0);  // only listener 0 exists
  EXPECT_EQ(Audio_Listener()->x, -300);
  EXPECT_NEAR(Settle(), near / 4, 4 + near * 0.01);
  Audio_MasterGain(0, 0.5f);
  Audio_MasterGain(1, 0.0f);
  Audio_MasterGain(0, -2.0f);
  EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
  Audio_MasterGain(0, 0.5f);
  EXPECT_EQ(Audio_GetMasterGain(0), 0.5f);
  EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
  EXPECT_NEAR(Settle(), near / 8, 4 + near * 0.01);
  // A fresh start: the listener back at the origin, facing +z, gain 1.
  Audio_Shutdown();
  Audio_Init();
  const CAudioListener* l = Audio_Listener();
  EXPECT_EQ(l->x, 0);
  EXPECT_EQ(l->lookAtZ, 1);
  EXPECT_EQ(l->upY, 1);
  EXPECT_EQ(l->gain, 1);
  EXPECT_EQ(Audio_GetListenerCount(), 1);
}

}  // namespace
