#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_tables.h"
#include "audio/cd_audio.h"

namespace {

std::vector<std::string> g_Sent;
bool g_Present, g_Playing;
int32_t g_Track;

CDAudioDevice Recorder() {
  return CDAudioDevice{[] { return g_Present; }, [] { return g_Playing; }, [] { return g_Track; },
                       [](const char* command, char* answer, int32_t size) {
                         g_Sent.push_back(command);
                         if (size > 0) answer[0] = 0;
                       }};
}

class CDAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Sent.clear();
    g_Present = g_Playing = false;
    g_Track = 0;
    CDAudioDevice d = Recorder();
    CDAudio_SetDevice(&d);
  }
  void TearDown() override { CDAudio_SetDevice(nullptr); }
};

}  // namespace

TEST_F(CDAudio, NoDiscSendsNoPositionCommand) {
  CDAudio_SetPosition(65000);
  CDAudio_SetTrackPosition(65000);
  EXPECT_TRUE(g_Sent.empty());
  g_Present = true;  // a disc, but no current track
  CDAudio_SetTrackPosition(1000);
  EXPECT_TRUE(g_Sent.empty());
}

TEST_F(CDAudio, PositionSeeksOrPlays) {
  g_Present = true;
  CDAudio_SetPosition(65000);
  EXPECT_EQ(g_Sent, (std::vector<std::string>{"set cdaudio time format milliseconds wait", "seek cdaudio to 65000",
                                              "set cdaudio time format tmsf"}));
  g_Sent.clear();
  g_Playing = true;
  CDAudio_SetPosition(65000);
  EXPECT_EQ(g_Sent[1], "play cdaudio from 65000");
}

TEST_F(CDAudio, TrackPositionUsesTrackMinutesSeconds) {
  g_Present = true;
  g_Track = 3;
  CDAudio_SetTrackPosition(2 * 60000 + 5500);
  EXPECT_EQ(g_Sent, (std::vector<std::string>{"set cdaudio time format tmsf wait", "seek cdaudio to 3:2:5",
                                              "set cdaudio time format tmsf"}));
  g_Sent.clear();
  g_Playing = true;
  CDAudio_SetTrackPosition(0);
  EXPECT_EQ(g_Sent[1], "play cdaudio from 3:0:0");
}

TEST_F(CDAudio, DoorAndInitCommands) {
  CDAudio_Init();
  CDAudio_OpenDoor();
  CDAudio_CloseDoor();
  EXPECT_EQ(g_Sent, (std::vector<std::string>{"close cdaudio", "open cdaudio", "open cdaudio", "set cdaudio door open",
                                              "open cdaudio", "set cdaudio door closed"}));
}

TEST(CDAudioWithoutDrive, AnswersAsForAMachineWithoutADisc) {
  CDAudio_SetDevice(nullptr);
  EXPECT_FALSE(CDAudio_Present());
  EXPECT_FALSE(CDAudio_Playing());
  EXPECT_EQ(CDAudio_Track(), 0);
  // Nothing to reach: these return quietly.
  CDAudio_Init();
  CDAudio_SetPosition(1000);
  CDAudio_SetTrackPosition(1000);
  CDAudio_OpenDoor();
  CDAudio_CloseDoor();
}
