// CD audio over a stand-in drive: what each operation asks the drive to do
// (in frames, 75 to the second) and what each query answers, with and
// without a disc, and on a machine without a drive. The expected frames and
// milliseconds are worked by hand from the stand-in disc below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/cd_audio.h"
#include "builtin_call.h"
#include "audio/legacy_sound_builtins.h"
#include "game/action_builtins.h"

namespace {

// Three tracks of 180, 120 and 500 seconds: frames 0, 13500, 22500, and the
// lead-out at 60000 (800 seconds).
struct StandInDisc {
  CdDiscState disc = CdDiscState::Ready;
  bool tableReadable = true;
  CdTableOfContents toc{1, 3, {0, 13500, 22500, 60000}};
  CdPlace place;
  std::vector<std::string> calls;
  int opened = 0;
};
StandInDisc s_disc;

class StandInDrive final : public CdDrive {
 public:
  CdDiscState DiscState() override { return s_disc.disc; }
  bool ReadTableOfContents(CdTableOfContents* toc) override {
    if (s_disc.tableReadable) *toc = s_disc.toc;
    return s_disc.tableReadable;
  }
  bool ReadPlace(CdPlace* place) override {
    *place = s_disc.place;
    return true;
  }
  bool Play(int32_t from, int32_t to) override { return Note("play " + std::to_string(from) + " " + std::to_string(to)); }
  bool Seek(int32_t frame) override { return Note("seek " + std::to_string(frame)); }
  bool Pause() override { return Note("pause"); }
  bool Resume() override { return Note("resume"); }
  bool Stop() override { return Note("stop"); }
  bool OpenTray() override { return Note("open tray"); }
  bool CloseTray() override { return Note("close tray"); }

 private:
  static bool Note(const std::string& call) {
    s_disc.calls.push_back(call);
    return true;
  }
};

std::unique_ptr<CdDrive> OpenStandIn(const char*) {
  ++s_disc.opened;
  return std::make_unique<StandInDrive>();
}
std::unique_ptr<CdDrive> NoDrive(const char*) { return nullptr; }

// The paths a drive was looked for at; a drive answers at `drivePath` only.
std::vector<std::string> s_paths;
std::string s_drivePath;
std::unique_ptr<CdDrive> OpenAtPath(const char* path) {
  s_paths.push_back(path);
  return path == s_drivePath ? std::make_unique<StandInDrive>() : nullptr;
}

CdPlace At(CdAudioState state, int32_t track, int32_t discFrame, int32_t trackFrame) {
  CdPlace place;
  place.state = state;
  place.track = track;
  place.discFrame = discFrame;
  place.trackFrame = trackFrame;
  return place;
}

using Calls = std::vector<std::string>;

class CDAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    s_disc = StandInDisc{};
    CDAudio_SetDriveOpener(OpenStandIn);
  }
  void TearDown() override { CDAudio_SetDriveOpener(nullptr); }
  // The calls made since the last look, which are then forgotten.
  static Calls Taken() {
    Calls calls;
    calls.swap(s_disc.calls);
    return calls;
  }
};

}  // namespace

TEST_F(CDAudio, QueriesAnswerFromTheTableAndThePlace) {
  EXPECT_TRUE(CDAudio_Present());
  EXPECT_EQ(CDAudio_TrackCount(), 3);
  EXPECT_EQ(CDAudio_Length(), 800000);
  const struct {
    int32_t track, length;
  } lengths[] = {{1, 180000}, {2, 120000}, {3, 500000}, {0, 0}, {4, 0}, {-1, 0}};
  for (const auto& c : lengths) EXPECT_EQ(CDAudio_TrackLength(c.track), c.length) << c.track;

  // 12 minutes 34 seconds and 40 frames into track 3, frame 20000 of the
  // disc: 266666 ms from its start (frames to milliseconds rounded down),
  // 754 whole seconds into the track.
  s_disc.place = At(CdAudioState::Playing, 3, 20000, (12 * 60 + 34) * 75 + 40);
  EXPECT_TRUE(CDAudio_Playing());
  EXPECT_FALSE(CDAudio_Paused());
  EXPECT_EQ(CDAudio_Track(), 3);
  EXPECT_EQ(CDAudio_Position(), 266666);
  EXPECT_EQ(CDAudio_TrackPosition(), 754000);

  // A paused disc and a stopped one both count as paused.
  for (CdAudioState state : {CdAudioState::Paused, CdAudioState::Stopped}) {
    s_disc.place = At(state, 0, 0, 0);
    EXPECT_FALSE(CDAudio_Playing());
    EXPECT_TRUE(CDAudio_Paused());
    // A drive that names no track stands at the first.
    EXPECT_EQ(CDAudio_Track(), 1);
  }
  EXPECT_TRUE(Taken().empty()) << "queries only ask";
  EXPECT_EQ(s_disc.opened, 1) << "the drive stays open";
}

TEST_F(CDAudio, PlayCoversTheTracksAskedFor) {
  const struct {
    int32_t first, last;
    Calls calls;
  } cases[] = {
      {1, 1, {"play 0 13500"}},
      {2, 2, {"play 13500 22500"}},
      // A last track at or past the count plays to the disc's end.
      {2, 3, {"play 13500 60000"}},
      {1, 9, {"play 0 60000"}},
      // 0 to 0 is tested against first before first becomes 1: track 1 up
      // to its own start.
      {0, 0, {"play 0 0"}},
      {3, 2, {}},
      {4, 5, {}},
      {-3, -1, {}},
  };
  for (const auto& c : cases) {
    CDAudio_Play(c.first, c.last);
    EXPECT_EQ(Taken(), c.calls) << c.first << " to " << c.last;
  }
}

TEST_F(CDAudio, PauseResumeAndStopGoOnFromWhereTheDriveIs) {
  CDAudio_Pause();
  CDAudio_Stop();
  EXPECT_EQ(Taken(), (Calls{"pause", "stop"}));
  s_disc.place = At(CdAudioState::Paused, 2, 20000, 6500);
  CDAudio_Resume();
  EXPECT_EQ(Taken(), (Calls{"resume"}));
  // Stopped: plays on from its place to the end, or from the start when the
  // place is off the disc.
  s_disc.place = At(CdAudioState::Stopped, 2, 20000, 6500);
  CDAudio_Resume();
  s_disc.place = At(CdAudioState::Stopped, 0, 70000, 0);
  CDAudio_Resume();
  EXPECT_EQ(Taken(), (Calls{"play 20000 60000", "play 0 60000"}));
  s_disc.place = At(CdAudioState::Playing, 2, 20000, 6500);
  CDAudio_Resume();
  EXPECT_TRUE(Taken().empty());
}

TEST_F(CDAudio, PositionsSeekOrPlayOn) {
  // 65 seconds: frame 4875.
  CDAudio_SetPosition(65000);
  EXPECT_EQ(Taken(), (Calls{"seek 4875"}));
  s_disc.place = At(CdAudioState::Playing, 1, 100, 100);
  CDAudio_SetPosition(65000);
  EXPECT_EQ(Taken(), (Calls{"play 4875 60000"}));

  // Two minutes and 5.5 seconds into track 3: its start 22500 plus 125
  // whole seconds (9375 frames).
  s_disc.place = At(CdAudioState::Stopped, 3, 22600, 100);
  CDAudio_SetTrackPosition(2 * 60000 + 5500);
  EXPECT_EQ(Taken(), (Calls{"seek 31875"}));
  s_disc.place.state = CdAudioState::Playing;
  CDAudio_SetTrackPosition(0);
  EXPECT_EQ(Taken(), (Calls{"play 22500 60000"}));
}

TEST_F(CDAudio, WithoutADiscQueriesAnswerZeroAndOnlyTheDoorMoves) {
  for (CdDiscState state : {CdDiscState::NoDisc, CdDiscState::Ready}) {
    s_disc.disc = state;
    // A disc whose table cannot be read has no tracks to play either.
    s_disc.tableReadable = false;
    s_disc.place = At(CdAudioState::Playing, 2, 20000, 6500);
    EXPECT_EQ(CDAudio_TrackCount(), 0);
    EXPECT_EQ(CDAudio_Track(), 0);
    EXPECT_EQ(CDAudio_Length(), 0);
    EXPECT_EQ(CDAudio_TrackLength(1), 0);
    CDAudio_Play(1, 3);
    CDAudio_Resume();
    CDAudio_SetPosition(1000);
    CDAudio_SetTrackPosition(1000);
    EXPECT_TRUE(Taken().empty());
  }
  s_disc.disc = CdDiscState::NoDisc;
  EXPECT_FALSE(CDAudio_Present());
  EXPECT_FALSE(CDAudio_Playing());
  EXPECT_FALSE(CDAudio_Paused());
  EXPECT_EQ(CDAudio_Position(), 0);
  EXPECT_EQ(CDAudio_TrackPosition(), 0);
  CDAudio_Stop();
  CDAudio_Pause();
  EXPECT_TRUE(Taken().empty());
  CDAudio_OpenDoor();
  CDAudio_CloseDoor();
  EXPECT_EQ(Taken(), (Calls{"open tray", "close tray"}));
  // Init closes the drive and opens it again.
  const int opened = s_disc.opened;
  CDAudio_Init();
  EXPECT_EQ(s_disc.opened, opened + 1);
}

TEST_F(CDAudio, TheBuiltInsAndActionsReachTheDrive) {
  int32_t id = -1;
  if (!Function_Find("cd_play", &id)) LegacySound_RegisterFunctions();
  if (!Function_Find("action_cd_play", &id)) Action_RegisterControlFunctions();
  using builtincall::Number;
  EXPECT_EQ(Number("cd_present", {}), 1);
  EXPECT_EQ(Number("cd_number", {}), 3);
  EXPECT_EQ(Number("cd_length", {}), 800000);
  EXPECT_EQ(Number("cd_track_length", {2.0}), 120000);
  EXPECT_EQ(Number("cd_paused", {}), 1);
  s_disc.place = At(CdAudioState::Playing, 2, 20000, 75 * 61);
  EXPECT_EQ(Number("cd_playing", {}), 1);
  EXPECT_EQ(Number("action_cd_playing", {}), 1);
  EXPECT_EQ(Number("cd_track", {}), 2);
  EXPECT_EQ(Number("cd_position", {}), 266666);
  EXPECT_EQ(Number("cd_track_position", {}), 61000);
  builtincall::Call("cd_play", {2.0, 2.0});
  builtincall::Call("action_cd_play", {3.0, 3.0});
  builtincall::Call("cd_pause", {});
  builtincall::Call("action_cd_stop", {});
  builtincall::Call("cd_set_position", {1000.0});
  builtincall::Call("cd_open_door", {});
  EXPECT_EQ(Taken(), (Calls{"play 13500 22500", "play 22500 60000", "pause", "stop", "play 75 60000", "open tray"}));
  RValue reply = builtincall::Call("MCI_command", {std::string("status cdaudio mode")});
  ASSERT_EQ(reply.Kind(), KIND_STRING);
  EXPECT_STREQ(reply.str->text, "playing");
  RValue_Free(&reply);
}

// The media command strings a game sends itself are answered from the drive.
TEST_F(CDAudio, MediaCommandsOfTheCdDeviceAreAnsweredFromTheDrive) {
  s_disc.place = At(CdAudioState::Paused, 2, 20000, 6500);
  const struct {
    CdDiscState disc;
    const char* command;
    std::string reply;
    Calls calls;
  } cases[] = {
      {CdDiscState::Ready, "status cdaudio media present", "true", {}},
      {CdDiscState::Ready, "  STATUS   CDAudio mode ", "paused", {}},
      {CdDiscState::Ready, "status cdaudio number of tracks", "3", {}},
      {CdDiscState::Ready, "status cdaudio current track", "2", {}},
      {CdDiscState::Ready, "play cdaudio", "", {"resume"}},
      {CdDiscState::Ready, "pause cdaudio", "", {"pause"}},
      {CdDiscState::Ready, "stop cdaudio", "", {"stop"}},
      {CdDiscState::Ready, "set cdaudio door open", "", {"open tray"}},
      {CdDiscState::Ready, "set cdaudio door closed", "", {"close tray"}},
      {CdDiscState::Ready, "open cdaudio", "", {}},
      {CdDiscState::Ready, "status cdaudio time format", "", {}},
      {CdDiscState::Ready, "play waveaudio", "", {}},
      {CdDiscState::Ready, "", "", {}},
      {CdDiscState::NoDisc, "status cdaudio media present", "false", {}},
      {CdDiscState::NoDisc, "status cdaudio mode", "not ready", {}},
      {CdDiscState::NoDisc, "status cdaudio number of tracks", "", {}},
      {CdDiscState::NoDisc, "play cdaudio", "", {}},
  };
  for (const auto& c : cases) {
    s_disc.disc = c.disc;
    EXPECT_EQ(CDAudio_Command(c.command), c.reply) << c.command;
    EXPECT_EQ(Taken(), c.calls) << c.command;
  }
  EXPECT_EQ(CDAudio_Command(nullptr), "");
  // Closing lets go of the drive; the next command opens it again.
  const int opened = s_disc.opened;
  CDAudio_Command("close cdaudio");
  CDAudio_Command("status cdaudio mode");
  EXPECT_EQ(s_disc.opened, opened + 1);
}

// The places of the disc in the media commands' three time formats, one
// command after another (the format set stays): the drive is paused at
// frame 20000, 6500 frames into track 2.
TEST_F(CDAudio, MediaCommandsReadAndMoveTheDiscsPlace) {
  s_disc.place = At(CdAudioState::Paused, 2, 20000, 6500);
  const struct {
    const char* command;
    std::string reply;
    Calls calls;
  } cases[] = {
      // Minutes, seconds and frames until a format is set: 20000 frames
      // are 4 minutes, 26 seconds and 50 frames.
      {"status cdaudio position", "04:26:50", {}},
      {"status cdaudio length", "13:20:00", {}},
      {"status cdaudio length track 2", "02:00:00", {}},
      {"status cdaudio position track 3", "05:00:00", {}},
      {"status cdaudio length track 4", "", {}},
      {"status cdaudio length track", "", {}},
      {"seek cdaudio to 1:05:10", "", {"seek 4885"}},
      {"play cdaudio from 1 to 2:30", "", {"play 4500 11250"}},
      {"play cdaudio to 5", "", {"play 20000 22500"}},
      {"play cdaudio to 5 from 4", "", {"play 18000 22500"}},
      {"play cdaudio from 2 to 1", "", {}},
      {"play cdaudio from 14:00", "", {}},  // past the disc's end (13:20)
      {"seek cdaudio to 1:60", "", {}},
      {"seek cdaudio to 0:0:75", "", {}},
      {"play cdaudio from", "", {}},
      {"play cdaudio from 1 from 2", "", {}},
      {"seek cdaudio to -1", "", {}},
      {"set cdaudio time format milliseconds wait", "", {}},
      {"status cdaudio position", "266666", {}},
      {"status cdaudio length track 1", "180000", {}},
      {"play cdaudio from 65000 to 70000", "", {"play 4875 5250"}},
      {"seek cdaudio to 801000", "", {}},
      {"seek cdaudio to 1:00", "", {}},
      {"SET CDAUDIO TIME FORMAT TMSF WAIT", "", {}},
      {"status cdaudio position", "02:01:26:50", {}},
      {"status cdaudio position track 3", "03:00:00:00", {}},
      {"status cdaudio length", "13:20:00", {}},
      // Two minutes and five seconds into track 3.
      {"play cdaudio from 3:2:5 to 3:2:6", "", {"play 31875 31950"}},
      {"seek cdaudio to 2", "", {"seek 13500"}},
      {"seek cdaudio to 4", "", {}},
      {"seek cdaudio to 1:0:0:0:0", "", {}},
      {"seek cdaudio to start", "", {"seek 0"}},
      {"seek cdaudio to end", "", {"seek 60000"}},
      {"set cdaudio time format msf", "", {}},
      {"status cdaudio position", "04:26:50", {}},
      {"set cdaudio time format ms", "", {}},
      // Closing puts the device back in minutes, seconds and frames.
      {"close cdaudio", "", {}},
      {"status cdaudio position", "04:26:50", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CDAudio_Command(c.command), c.reply) << c.command;
    EXPECT_EQ(Taken(), c.calls) << c.command;
  }
  // Without a disc there is no place to read or move to.
  s_disc.disc = CdDiscState::NoDisc;
  for (const char* command : {"status cdaudio position", "status cdaudio length", "seek cdaudio to 1",
                              "play cdaudio from 1 to 2"}) {
    EXPECT_EQ(CDAudio_Command(command), "") << command;
  }
  EXPECT_TRUE(Taken().empty());
}

// The system's drive is looked for at /dev/cdrom, then at /dev/sr0; when
// neither answers the queries and commands that follow do not look again
// until the drive is let go (cd_init, "close cdaudio").
TEST(CDAudioDrivePaths, TheSecondPathIsTriedAndNoDriveIsKept) {
  CDAudio_SetDriveOpener(OpenAtPath);
  s_paths.clear();
  s_drivePath = "";
  EXPECT_FALSE(CDAudio_Present());
  EXPECT_EQ(CDAudio_TrackCount(), 0);
  EXPECT_EQ(CDAudio_Command("status cdaudio mode"), "");
  CDAudio_Play(1, 2);
  EXPECT_EQ(s_paths, (std::vector<std::string>{"/dev/cdrom", "/dev/sr0"}));
  CDAudio_Init();
  CDAudio_Command("close cdaudio");
  EXPECT_FALSE(CDAudio_Present());
  EXPECT_EQ(s_paths.size(), 6u);
  // A drive at the second path is found there.
  s_paths.clear();
  s_drivePath = "/dev/sr0";
  s_disc = StandInDisc{};
  CDAudio_Init();
  EXPECT_TRUE(CDAudio_Present());
  EXPECT_EQ(CDAudio_TrackCount(), 3);
  EXPECT_EQ(s_paths, (std::vector<std::string>{"/dev/cdrom", "/dev/sr0"}));
  CDAudio_SetDriveOpener(nullptr);
}

// A machine without a drive answers as having no disc, and nothing is sent.
TEST(CDAudioWithoutDrive, AnswersAsForAMachineWithoutADisc) {
  CDAudio_SetDriveOpener(NoDrive);
  EXPECT_FALSE(CDAudio_Present());
  EXPECT_FALSE(CDAudio_Playing());
  EXPECT_FALSE(CDAudio_Paused());
  EXPECT_EQ(CDAudio_TrackCount(), 0);
  EXPECT_EQ(CDAudio_Track(), 0);
  EXPECT_EQ(CDAudio_Length(), 0);
  EXPECT_EQ(CDAudio_Position(), 0);
  CDAudio_Init();
  CDAudio_Play(1, 2);
  CDAudio_Resume();
  CDAudio_SetPosition(1000);
  CDAudio_SetTrackPosition(1000);
  CDAudio_OpenDoor();
  CDAudio_CloseDoor();
  for (const char* command : {"open cdaudio", "status cdaudio media present", "status cdaudio mode"})
    EXPECT_EQ(CDAudio_Command(command), "") << command;
  CDAudio_SetDriveOpener(nullptr);
}
