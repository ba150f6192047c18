#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_tables.h"
#include "audio/cd_audio.h"

namespace {

std::vector<std::string> s_sent;
bool s_present, s_playing;
int32_t s_track;

CDAudioDevice Recorder() {
  return CDAudioDevice{[] { return s_present; }, [] { return s_playing; }, [] { return s_track; },
                       [](const char* command, char* answer, int32_t size) {
                         s_sent.push_back(command);
                         if (size > 0) answer[0] = 0;
                       }};
}

class CDAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    s_sent.clear();
    s_present = s_playing = false;
    s_track = 0;
    CDAudioDevice d = Recorder();
    CDAudio_SetDevice(&d);
  }
  void TearDown() override { CDAudio_SetDevice(nullptr); }
};

}  // namespace

TEST_F(CDAudio, NoDiscSendsNoPositionCommand) {
  CDAudio_SetPosition(65000);
  CDAudio_SetTrackPosition(65000);
  EXPECT_TRUE(s_sent.empty());
  s_present = true;  // a disc, but no current track
  CDAudio_SetTrackPosition(1000);
  EXPECT_TRUE(s_sent.empty());
}

TEST_F(CDAudio, PositionSeeksOrPlays) {
  s_present = true;
  CDAudio_SetPosition(65000);
  EXPECT_EQ(s_sent, (std::vector<std::string>{"set cdaudio time format milliseconds wait", "seek cdaudio to 65000",
                                              "set cdaudio time format tmsf"}));
  s_sent.clear();
  s_playing = true;
  CDAudio_SetPosition(65000);
  EXPECT_EQ(s_sent[1], "play cdaudio from 65000");
}

TEST_F(CDAudio, TrackPositionUsesTrackMinutesSeconds) {
  s_present = true;
  s_track = 3;
  CDAudio_SetTrackPosition(2 * 60000 + 5500);
  EXPECT_EQ(s_sent, (std::vector<std::string>{"set cdaudio time format tmsf wait", "seek cdaudio to 3:2:5",
                                              "set cdaudio time format tmsf"}));
  s_sent.clear();
  s_playing = true;
  CDAudio_SetTrackPosition(0);
  EXPECT_EQ(s_sent[1], "play cdaudio from 3:0:0");
}

TEST_F(CDAudio, DoorAndInitCommands) {
  CDAudio_Init();
  CDAudio_OpenDoor();
  CDAudio_CloseDoor();
  EXPECT_EQ(s_sent, (std::vector<std::string>{"close cdaudio", "open cdaudio", "open cdaudio", "set cdaudio door open",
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
