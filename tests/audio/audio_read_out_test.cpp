// The audio read-outs drawn into a recording drawer: rows of playing
// sources with their buffer bars and play-position marker, and the sync
// group panel; the switches the debug built-ins set.
#include <gtest/gtest.h>

#include "audio/audio_read_out.h"
#include "audio/audio_sync_groups.h"
#include "audio_fixture.h"

namespace {

using namespace audio_test;

struct Drawn {
  float x, y, w, h;
  uint32_t colour;
  std::string text;  // empty for a rectangle
};
std::vector<Drawn> s_Drawn;

int32_t Width(const char* text) { return 7 * (int32_t)std::strlen(text); }
int32_t Print(float x, float y, uint32_t, uint32_t colour, const char* text) {
  s_Drawn.push_back({x, y, 0, 0, colour, text});
  return Width(text);
}
void Rect(float x, float y, float w, float h, uint32_t colour) { s_Drawn.push_back({x, y, w, h, colour, ""}); }
constexpr AudioReadOutDrawer kRecorder = {Width, Print, Rect};

class AudioReadOut : public LoopbackEngine {
 protected:
  void SetUp() override {
    LoopbackEngine::SetUp();
    s_Drawn.clear();
    Audio_SetOverlaySwitches(&switches_);
    Load(MakePackage({{"snd_level", AUDIO_KIND_WAV, "", 1.0f, 0}}, {Wav(Level(kRate, 1000))}));
  }
  void TearDown() override {
    Audio_SyncGroupDebug(-1);
    Audio_SetOverlaySwitches(nullptr);
    LoopbackEngine::TearDown();
  }
  int32_t switches_ = 0;
};

TEST_F(AudioReadOut, APlayingSourceShowsOneRowWithItsBufferAndPosition) {
  Audio_DrawSourcesDebug(kRecorder, 14);
  EXPECT_TRUE(s_Drawn.empty());  // nothing plays
  const int32_t voice = Audio_PlaySimpleSound(0, 1, false);
  ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
  Render(kRate / 4);  // a quarter of the one-second sound
  Audio_DrawSourcesDebug(kRecorder, 14);
  const uint32_t source = Audio_Source(Audio_FindVoice(voice)->sourceSlot);
  ASSERT_FALSE(s_Drawn.empty());
  EXPECT_EQ(s_Drawn[0].text, std::to_string(source));
  EXPECT_EQ(s_Drawn[0].x, 10);
  EXPECT_EQ(s_Drawn[0].y, 100);
  // Columns: source, buffer (+W8), processed (+W8), queued (+W3), gain x
  // 65536 (+W3), offset in hex (+W5); the bars from there on (+W8).
  const float w3 = 21, w5 = 35, w8 = 56;
  ASSERT_GE(s_Drawn.size(), 9u);
  EXPECT_EQ(s_Drawn[3].x, 10 + 2 * w8 + w3);
  EXPECT_EQ(s_Drawn[3].text, "1");  // one buffer queued
  EXPECT_EQ(s_Drawn[4].text, "65536");
  char offset[16];
  std::snprintf(offset, sizeof offset, "%08x", kRate / 4);
  EXPECT_EQ(s_Drawn[5].text, offset);
  const float bars = 10 + 3 * w8 + 2 * w3 + w5;
  EXPECT_EQ(s_Drawn[6].x, bars);
  EXPECT_EQ(s_Drawn[6].w, 100);
  EXPECT_EQ(s_Drawn[6].h, 14);
  EXPECT_EQ(s_Drawn[7].text, "0");
  // The marker a quarter of the way along the first bar.
  EXPECT_NEAR(s_Drawn[8].x, bars + 25, 0.01);
  EXPECT_EQ(s_Drawn[8].w, 1);
}

TEST_F(AudioReadOut, TheDebugSwitchesAndTheSyncGroupPanel) {
  Audio_DebugOverlay(true);
  EXPECT_EQ(switches_, 16);
  Audio_DebugOverlay(false);
  EXPECT_EQ(switches_, 0);
  Audio_SyncGroupDebug(-1);
  Audio_DrawSyncGroupDebug(kRecorder, 14);
  EXPECT_TRUE(s_Drawn.empty());
  const int32_t group = Audio_CreateSyncGroup(false);
  ASSERT_GE(group, 0);
  Audio_SyncGroupDebug(group + 3);
  EXPECT_EQ(switches_, 32);
  Audio_DrawSyncGroupDebug(kRecorder, 14);
  ASSERT_EQ(s_Drawn.size(), 1u);
  EXPECT_EQ(s_Drawn[0].text, "Audio Sync Count 1");
  s_Drawn.clear();
  Audio_SyncGroupDebug(group);
  Audio_DrawSyncGroupDebug(kRecorder, 14);
  ASSERT_GE(s_Drawn.size(), 2u);
  EXPECT_EQ(s_Drawn[0].text, "Audio Sync Count 1 Debug 0, 0 channels, 0 fails");
  EXPECT_EQ(s_Drawn[1].text, "0 buffers queued");
  EXPECT_EQ(s_Drawn[1].y, 100 + 28 + 14);
  Audio_DestroySyncGroup(group);
}

}  // namespace
