// A CD drive playing an audio disc through the system's CD-ROM interface:
// its table of contents, play between two places, pause, resume, stop, the
// tray, and where the drive is. The drive plays the disc itself (its audio
// goes out of the drive, not through the game's sound). Places are counted
// in frames, 75 to the second, from the start of the disc's first track
// (logical block addresses). Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

constexpr int32_t kCdFramesPerSecond = 75;

// The disc's tracks: the first frame of each, then the lead-out's, the frame
// after the last track (tracks.size() is the track count + 1).
struct CdTableOfContents {
  int32_t firstTrack = 0;
  int32_t lastTrack = 0;
  std::vector<int32_t> starts;
};

enum class CdDiscState {
  NoDisc,    // no drive answer, no disc, or the tray open
  Ready,     // a disc in a closed tray
};

enum class CdAudioState {
  Stopped,  // never played, finished, stopped or in error
  Playing,
  Paused,
};

// Where the drive is on the disc: its audio state, the track it is in (0
// when the drive does not say) and the frame, from the disc's start and from
// the track's.
struct CdPlace {
  CdAudioState state = CdAudioState::Stopped;
  int32_t track = 0;
  int32_t discFrame = 0;
  int32_t trackFrame = 0;
};

class CdDrive {
 public:
  virtual ~CdDrive() = default;
  virtual CdDiscState DiscState() = 0;
  // False when the disc's table cannot be read.
  virtual bool ReadTableOfContents(CdTableOfContents* toc) = 0;
  virtual bool ReadPlace(CdPlace* place) = 0;
  // Plays from the frame `from` up to (not including) the frame `to`.
  virtual bool Play(int32_t from, int32_t to) = 0;
  // Moves to the frame without playing.
  virtual bool Seek(int32_t frame) = 0;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  virtual bool Stop() = 0;
  virtual bool OpenTray() = 0;
  virtual bool CloseTray() = 0;
};

// A frame as the drive's minute, second and frame address, which counts the
// two seconds before the first track too (frame 0 is 0:02.00).
struct CdMsf {
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t frame = 0;
};
CdMsf CdDrive_Msf(int32_t frame);

// The drive at the device path ("/dev/cdrom" on most systems), or null when
// nothing there answers as a CD-ROM drive (no such device, not a drive, no
// right to open it).
std::unique_ptr<CdDrive> CdDrive_Open(const char* path);
