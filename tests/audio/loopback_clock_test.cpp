// The loopback audio form: chosen by a headless start, rendered by the frame
// clock (each frame the mixing rate over the frames per second, the
// remainder carried), its streaming work stepped by the mix. What comes out
// is held against sox's and oggdec's decoding of the same sounds, placed at
// the frame the voice started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "audio/audio_back_end.h"
#include "audio/audio_sync_groups.h"
#include "audio/audio_tick.h"
#include "audio/ogg_audio.h"
#include "audio_fixture.h"
#include "string_console.h"

namespace {

using namespace audio_test;

constexpr int32_t kMixRate = LOOPBACK_AUDIO_RATE;

int32_t s_Fps = 60;
double Fps() { return s_Fps; }

std::vector<int16_t> s_Heard;  // every rendered frame, interleaved
void Hear(const int16_t* samples, int32_t frames) {
  s_Heard.insert(s_Heard.end(), samples, samples + (size_t)frames * LOOPBACK_AUDIO_CHANNELS);
}

// The left channel of the rendered frames from `from`, `count` of them.
std::vector<double> Left(size_t from, size_t count) {
  std::vector<double> out;
  for (size_t i = from; i < from + count && (i * 2) < s_Heard.size(); ++i) out.push_back(s_Heard[i * 2]);
  return out;
}

// The gain that fits `heard` best to `reference` (least squares), and the
// largest difference left after it.
struct Fit {
  double gain = 0, worst = 0;
};
Fit FitTo(const std::vector<double>& heard, const std::vector<int16_t>& reference) {
  double num = 0, den = 0;
  for (size_t i = 0; i < heard.size() && i < reference.size(); ++i) {
    num += heard[i] * reference[i];
    den += (double)reference[i] * reference[i];
  }
  Fit fit;
  fit.gain = den > 0 ? num / den : 0;
  for (size_t i = 0; i < heard.size() && i < reference.size(); ++i) {
    fit.worst = std::max(fit.worst, std::fabs(heard[i] - fit.gain * reference[i]));
  }
  return fit;
}

class LoopbackForm : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundTables_Clear();
    s_Heard.clear();
    s_Fps = 60;
    frameRate_ = Audio_FrameRateSource();
    settings_.NewAudio(true).Headless().DebugConsole(&console_);
    // A headless start: the device form declines, the loopback form opens.
    ASSERT_STREQ(Audio_BackEnds().Choose(false), "loopback") << console_.text;
    EXPECT_EQ(console_.text.find("No audio"), std::string::npos) << console_.text;
    Audio_SetFrameRateSource(Fps);
    LoopbackAudio_SetTap(Hear);
  }
  void TearDown() override {
    Sound_End();
    LoopbackAudio_SetTap(nullptr);
    Audio_SetStreamsStepped(false);
    Audio_BackEnds().ChooseNamed("null");
    SoundTables_Clear();
    OpenAL_Close();
    Audio_SetFrameRateSource(frameRate_);
  }
  // Loads the sounds and prepares them as start-up does.
  void Load(const PackageWithSounds& package) {
    package_ = package;
    std::string error;
    ASSERT_TRUE(Audio_Load(package_.Sond(), (uint32_t)package_.sondSize, package_.Image(), &error)) << error;
    ASSERT_TRUE(Audio_WAVs(package_.Audo(), (uint32_t)package_.audoSize, package_.image.data(), package_.image.size(),
                           0, &error))
        << error;
    ASSERT_TRUE(Sound_PrepareAll());
    ASSERT_TRUE(Audio_IsOn());
  }
  // A run after the first on a device of its own, as each run of the game
  // has (the mixer's dither goes on from where a device left it).
  void FreshDevice() {
    Sound_End();
    OpenAL_Close();
    s_Heard.clear();
    ASSERT_STREQ(Audio_BackEnds().Choose(false), "loopback");
  }
  void Frames(int32_t n) {
    for (int32_t i = 0; i < n; ++i) SoundTick();
  }
  // Runs 30 frames at 60 a second playing nothing, then ends the sound: the
  // frames render silence on the clock and no context is made past `made`.
  void RunsSilentWithoutTheDevice(int32_t made) {
    Frames(30);
    EXPECT_EQ(LoopbackAudio_FramesRendered(), 30 * kMixRate / 60);
    ASSERT_EQ(s_Heard.size(), (size_t)(30 * kMixRate / 60 * LOOPBACK_AUDIO_CHANNELS));
    EXPECT_TRUE(std::all_of(s_Heard.begin(), s_Heard.end(), [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(Audio_IsPlaying(0));
    Sound_End();
    EXPECT_EQ(OpenAL_ContextsMade(), made);
    EXPECT_FALSE(OpenAL_IsMade());
  }
  // Plays sound 0 after 10 frames at 60 a second on a device not made yet
  // (`made` contexts so far): the play makes it, the voice starts at the
  // 10th frame's end on the run's clock, plays for `frames` frames less one
  // and has ended after the last, and what came out fits `reference` after
  // silence.
  void PlayAtFrameTen(const std::vector<int16_t>& reference, int32_t frames, int32_t made) {
    Frames(10);
    EXPECT_EQ(OpenAL_ContextsMade(), made);
    const int32_t voice = Audio_PlaySimpleSound(0, 1, false);
    ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
    EXPECT_EQ(OpenAL_ContextsMade(), made + 1);
    const size_t start = (size_t)LoopbackAudio_FramesRendered();
    EXPECT_EQ(start, 10u * 735);
    Frames(frames - 1);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    Frames(1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    Frames(2);
    const std::vector<double> before = Left(0, start);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](double s) { return s == 0; }));
    const Fit fit = FitTo(Left(start, reference.size()), reference);
    EXPECT_GT(fit.gain, 0.5);
    EXPECT_LE(fit.worst, 4) << "gain " << fit.gain;
    EXPECT_EQ(OpenAL_ContextsMade(), made + 1);
  }

  harness::RunSettings settings_;
  testsupport::StringConsole console_;
  PackageWithSounds package_;
  Audio_FrameRateFn frameRate_ = nullptr;
};

// Frames rendered after a run of frames at changing rates, modelled as
// floor(mixing rate x the time passed) in exact fractions.
TEST_F(LoopbackForm, EachFrameRendersItsShareOfTheMixingRateWithTheRemainderCarried) {
  LoopbackAudio_ResetClock();
  struct Case {
    int32_t fps, frames;
  };
  // Over one second at any rate the frames add up to the mixing rate, and
  // no frame is more than one frame off its exact share.
  for (const Case c : {Case{60, 60}, Case{7, 7}, Case{13, 13}, Case{144, 144}, Case{1, 1}, Case{30, 30}}) {
    int64_t total = 0;
    for (int32_t i = 0; i < c.frames; ++i) {
      const int32_t n = LoopbackAudio_FramesOfNextFrame(c.fps);
      EXPECT_GE(n, kMixRate / c.fps) << c.fps;
      EXPECT_LE(n, kMixRate / c.fps + 1) << c.fps;
      total += n;
    }
    EXPECT_EQ(total, kMixRate) << c.fps;
  }
  // A change of rate keeps the fraction carried: 5 frames at 13 then 7 at
  // 26 are 17/26 s (the fraction's denominator divides the new rate).
  LoopbackAudio_ResetClock();
  int64_t total = 0;
  for (int32_t i = 0; i < 5; ++i) total += LoopbackAudio_FramesOfNextFrame(13);
  for (int32_t i = 0; i < 7; ++i) total += LoopbackAudio_FramesOfNextFrame(26);
  EXPECT_EQ(total, (int64_t)kMixRate * 17 / 26);
  // The tick renders those frames, and only they.
  Load(MakePackage({{"snd_none", AUDIO_KIND_WAV, "", 1.0f, 0}}, {Wav(Level(10, 0))}));
  LoopbackAudio_ResetClock();
  s_Fps = 50;
  Frames(7);
  EXPECT_EQ(LoopbackAudio_FramesRendered(), 7 * kMixRate / 50);
  EXPECT_EQ(s_Heard.size(), (size_t)(7 * kMixRate / 50 * LOOPBACK_AUDIO_CHANNELS));
}

// A short WAV made by sox, played at a frame: the mix from that frame's
// first rendered sample on is sox's decoding of it (times the mono source's
// share of a channel), silence before; the voice plays while it has samples
// left and has ended after the frame that renders its last one.
TEST_F(LoopbackForm, AShortSoundComesOutAsSoxDecodesItFromItsStartFrame) {
  const std::string wav = TempPath("blip.wav");
  ASSERT_TRUE(Shell("sox -n -r " + std::to_string(kMixRate) + " -c 1 -b 16 '" + wav +
                    "' synth 0.05 sine 700 vol 0.6 2>/dev/null"));
  const std::vector<int16_t> reference = SoxDecode(wav);
  const size_t n = reference.size();
  ASSERT_EQ(n, (size_t)kMixRate / 20);
  Load(MakePackage({{"snd_blip", AUDIO_KIND_WAV, "", 1.0f, 0}}, {ReadFile(wav)}));
  s_Fps = 50;  // 882 frames a frame
  Frames(3);
  const int32_t voice = Audio_PlaySimpleSound(0, 1, false);
  ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
  const size_t start = (size_t)LoopbackAudio_FramesRendered();
  EXPECT_EQ(start, 3u * 882);
  // 2205 samples: two frames leave 441 to play, the third renders the last.
  Frames(2);
  EXPECT_TRUE(Audio_IsPlaying(voice));
  EXPECT_TRUE(Audio_IsPlaying(0));
  Frames(1);
  EXPECT_FALSE(Audio_IsPlaying(voice));
  EXPECT_FALSE(Audio_IsPlaying(0));
  Frames(1);
  const std::vector<double> before = Left(0, start);
  EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](double s) { return std::fabs(s) <= 1; }));
  const Fit fit = FitTo(Left(start, n), reference);
  // A centred mono source on two channels: the same share on each.
  EXPECT_GT(fit.gain, 0.5);
  EXPECT_LE(fit.gain, 1.0);
  EXPECT_LE(fit.worst, 3) << "gain " << fit.gain;
  // The same on both channels, but for the dither.
  for (size_t i = start; i < start + n; ++i) ASSERT_NEAR(s_Heard[2 * i], s_Heard[2 * i + 1], 2) << i;
  const std::vector<double> after = Left(start + n + 64, s_Heard.size() / 2 - start - n - 64);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](double s) { return std::fabs(s) <= 1; }));
}

// An Ogg sound streamed from memory plays through the streaming channels
// stepped by the mix (no streaming thread runs): it starts at the frame it
// was played, comes out as oggdec decodes it across several refills of its
// two buffers, ends at the frame its length says, and plays the same
// samples on every run.
TEST_F(LoopbackForm, AStreamedSoundIsSteppedByTheMixAndPlaysTheSameEveryRun) {
  const std::vector<uint8_t> ogg = OggTone("stepped", 1.0, kMixRate, 1, 330);
  ASSERT_FALSE(ogg.empty());
  const std::vector<int16_t> reference = OggDecodeReference(ogg, "stepped");
  ASSERT_EQ(reference.size(), (size_t)kMixRate);
  std::vector<std::vector<int16_t>> runs;
  for (int run = 0; run < 2; ++run) {
    if (run > 0) {
      ASSERT_NO_FATAL_FAILURE(FreshDevice());
    }
    Load(MakePackage({{"snd_stream", AUDIO_KIND_COMPRESSED, "", 1.0f, 0}}, {ogg}));
    EXPECT_TRUE(Audio_StreamsStepped());
    Frames(2);
    const int32_t voice = Audio_PlaySimpleSound(0, 1, false);
    ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
    const CAudioVoice* record = Audio_FindVoice(voice);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(OggAudio_ThreadStarted(record->sourceSlot));
    const size_t start = (size_t)LoopbackAudio_FramesRendered();
    // One second at 60 frames a second: still playing after 59 frames (the
    // last 735 samples are left), ended after the 60th.
    Frames(59);
    EXPECT_TRUE(Audio_IsPlaying(voice)) << run;
    Frames(1);
    EXPECT_FALSE(Audio_IsPlaying(voice)) << run;
    Frames(2);
    const Fit fit = FitTo(Left(start, reference.size()), reference);
    EXPECT_GT(fit.gain, 0.5) << run;
    EXPECT_LE(fit.worst, 4) << "gain " << fit.gain << " run " << run;
    runs.push_back(s_Heard);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// A sync group's work is stepped by the mix too: started at a frame, its
// sound comes out from that frame's rendering on (silence before), and two
// runs on devices of their own render the same samples and report the same
// group position.
TEST_F(LoopbackForm, ASyncGroupIsSteppedByTheMixAndPlaysTheSameEveryRun) {
  const std::vector<uint8_t> ogg = OggTone("sync", 0.5, kMixRate, 1, 440);
  ASSERT_FALSE(ogg.empty());
  std::vector<std::vector<int16_t>> runs;
  std::vector<double> positions;
  for (int run = 0; run < 2; ++run) {
    if (run > 0) {
      ASSERT_NO_FATAL_FAILURE(FreshDevice());
    }
    Load(MakePackage({{"snd_layer", AUDIO_KIND_COMPRESSED, "", 1.0f, 0}}, {ogg}));
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_GE(group, 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    Frames(3);
    const size_t start = (size_t)LoopbackAudio_FramesRendered();
    Audio_StartSyncGroup(group);
    Frames(40);  // past the half-second sound: the group loops it
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    positions.push_back(Audio_GetSyncGroupPos(group));
    const std::vector<double> before = Left(0, start);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](double v) { return std::fabs(v) <= 1; })) << run;
    const std::vector<double> after = Left(start, (size_t)kMixRate / 2);
    double loudest = 0;
    for (double v : after) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 3000) << run;
    // The loop goes on past the sound's end.
    const std::vector<double> later = Left(start + kMixRate / 2 + 2000, 4000);
    loudest = 0;
    for (double v : later) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 3000) << run;
    Audio_DestroySyncGroup(group);
    runs.push_back(s_Heard);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(positions[0], positions[1]);
}

}  // namespace

// The loopback device and its context (megabytes the library zeroes) are
// made when the game first needs a sound. A package without sounds never
// makes them, however long it runs and when it ends; its frames render
// silence on the frame clock all the same.
TEST_F(LoopbackForm, APackageWithoutSoundsNeverMakesTheDevice) {
  const int32_t made = OpenAL_ContextsMade();
  Load(MakePackage({}, {}));
  EXPECT_TRUE(OpenAL_IsOpen());
  RunsSilentWithoutTheDevice(made);
}

// A sound first played in the middle of a run makes the device then: the
// voice plays from the frame it was played at on the clock that counted
// every frame before (not from the device's making), comes out as oggdec
// decodes it and ends at the frame its length says.
TEST_F(LoopbackForm, ASoundFirstPlayedMidRunStartsAtItsFrameOnTheRunsClock) {
  const std::vector<uint8_t> ogg = OggTone("late", 0.5, kMixRate, 1, 550);
  ASSERT_FALSE(ogg.empty());
  const std::vector<int16_t> reference = OggDecodeReference(ogg, "late");
  ASSERT_EQ(reference.size(), (size_t)kMixRate / 2);
  const int32_t made = OpenAL_ContextsMade();
  Load(MakePackage({{"snd_late", AUDIO_KIND_COMPRESSED, "", 1.0f, 0}}, {ogg}));
  // Half a second at 60 frames a second: playing after 29 frames, ended
  // after the 30th.
  PlayAtFrameTen(reference, 30, made);
}

// A WAV sound's buffer is made at its first use, not at load: a package
// whose WAV is never played never makes the device. An image whose layout
// alone refuses it (a data chunk claiming more than it holds) still says so
// at load, without the device.
TEST_F(LoopbackForm, AWavSoundNeverPlayedNeverMakesTheDevice) {
  std::vector<uint8_t> cut = Wav(Level(100, 1000));
  SetU32(cut, 40, 300);
  const int32_t made = OpenAL_ContextsMade();
  Load(MakePackage({{"snd_whole", AUDIO_KIND_WAV, "whole.wav", 1.0f, 0}, {"snd_cut", AUDIO_KIND_WAV, "cut.wav", 1.0f, 1}},
                   {Wav(Level(kMixRate / 10, 1000)), cut}));
  EXPECT_NE(console_.text.find("Sound \"cut.wav\" cannot be read: the WAV data is cut short"), std::string::npos)
      << console_.text;
  EXPECT_EQ(console_.text.find("whole.wav"), std::string::npos) << console_.text;
  EXPECT_EQ(OpenAL_ContextsMade(), made);
  RunsSilentWithoutTheDevice(made);
}

// A WAV first played in the middle of a run makes the device and its buffer
// then: it starts at the frame it was played at on the run's clock, comes
// out as sox decodes it and ends at the frame its length says. A WAV never
// played answers its length from a buffer made for the question, and the
// one refused at load plays no voice.
TEST_F(LoopbackForm, AWavFirstPlayedMidRunStartsAtItsFrameOnTheRunsClock) {
  const std::string wav = TempPath("late_blip.wav");
  ASSERT_TRUE(Shell("sox -n -r " + std::to_string(kMixRate) + " -c 1 -b 16 '" + wav +
                    "' synth 0.05 sine 500 vol 0.6 2>/dev/null"));
  const std::vector<int16_t> reference = SoxDecode(wav);
  ASSERT_EQ(reference.size(), (size_t)kMixRate / 20);
  std::vector<uint8_t> cut = Wav(Level(100, 1000));
  SetU32(cut, 40, 300);
  const int32_t made = OpenAL_ContextsMade();
  Load(MakePackage({{"snd_late", AUDIO_KIND_WAV, "late.wav", 1.0f, 0},
                    {"snd_other", AUDIO_KIND_WAV, "other.wav", 1.0f, 1},
                    {"snd_cut", AUDIO_KIND_WAV, "cut.wav", 1.0f, 2}},
                   {ReadFile(wav), Wav(Level(kMixRate / 10, 1000), kMixRate), cut}));
  // 2205 samples, 735 a frame: playing after 2 frames, ended after the 3rd.
  PlayAtFrameTen(reference, 3, made);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.05f);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), 0.1f);
  EXPECT_EQ(Audio_FindVoice(Audio_PlaySimpleSound(2, 1, false)), nullptr);
  EXPECT_EQ(OpenAL_ContextsMade(), made + 1);
}
