#include "audio/cd_audio.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// Where the system's drive is looked for: the usual name, then the device it
// usually names.
constexpr const char* kDrivePaths[] = {"/dev/cdrom", "/dev/sr0"};

// The drive and its opener last the whole process.
CDAudioDriveOpener s_opener = CdDrive_Open;
std::unique_ptr<CdDrive> s_drive;
// Whether the paths were tried since the drive was last let go: a machine
// without a drive is not asked again on every call.
bool s_looked = false;

// How the media commands read and write positions: milliseconds, or minutes,
// seconds and frames, counted as the drive counts its frames (as
// CDAudio_Position does), or a track and the minutes, seconds and frames
// into it. The device starts in the second.
enum class TimeFormat { Milliseconds, Msf, Tmsf };
TimeFormat s_format = TimeFormat::Msf;

void LetGo() {
  s_drive.reset();
  s_looked = false;
  s_format = TimeFormat::Msf;
}

// The drive, looked for once until it is let go.
CdDrive* Drive() {
  if (!s_looked) {
    s_looked = true;
    for (const char* path : kDrivePaths) {
      s_drive = s_opener(path);
      if (s_drive) break;
    }
  }
  return s_drive.get();
}

// The drive when it holds a disc, else null.
CdDrive* Disc() {
  CdDrive* drive = Drive();
  return drive != nullptr && drive->DiscState() == CdDiscState::Ready ? drive : nullptr;
}

// The disc's tracks; false without a disc or a readable table.
bool Tracks(CdDrive** drive, CdTableOfContents* toc) {
  *drive = Disc();
  return *drive != nullptr && (*drive)->ReadTableOfContents(toc) && toc->starts.size() >= 2;
}

int32_t TrackCountOf(const CdTableOfContents& toc) { return (int32_t)toc.starts.size() - 1; }

CdPlace PlaceOf(CdDrive* drive) {
  CdPlace place;
  if (drive == nullptr || !drive->ReadPlace(&place)) place = CdPlace{};
  return place;
}

int32_t Milliseconds(int64_t frames) {
  return (int32_t)std::clamp<int64_t>(frames * 1000 / kCdFramesPerSecond, INT32_MIN, INT32_MAX);
}
int32_t Frames(int64_t milliseconds) {
  return (int32_t)std::clamp<int64_t>(milliseconds * kCdFramesPerSecond / 1000, INT32_MIN, INT32_MAX);
}

// Goes to the frame: playing on to the disc's end when the disc plays,
// else only moving there.
void MoveTo(CdDrive* drive, const CdTableOfContents& toc, int32_t frame) {
  if (PlaceOf(drive).state == CdAudioState::Playing) {
    drive->Play(frame, toc.starts.back());
  } else {
    drive->Seek(frame);
  }
}

}  // namespace

void CDAudio_SetDriveOpener(CDAudioDriveOpener opener) {
  LetGo();
  s_opener = opener != nullptr ? opener : CdDrive_Open;
}

void CDAudio_Init() {
  LetGo();
  Drive();
}

bool CDAudio_Present() { return Disc() != nullptr; }

int32_t CDAudio_TrackCount() {
  CdDrive* drive;
  CdTableOfContents toc;
  return Tracks(&drive, &toc) ? TrackCountOf(toc) : 0;
}

bool CDAudio_Playing() { return PlaceOf(Disc()).state == CdAudioState::Playing; }

bool CDAudio_Paused() {
  CdDrive* drive = Disc();
  return drive != nullptr && PlaceOf(drive).state != CdAudioState::Playing;
}

int32_t CDAudio_Track() {
  CdDrive* drive;
  CdTableOfContents toc;
  if (!Tracks(&drive, &toc)) return 0;
  // A drive that has not played yet may name no track: it stands at the first.
  const int32_t track = PlaceOf(drive).track;
  return track >= toc.firstTrack && track <= toc.lastTrack ? track - toc.firstTrack + 1 : 1;
}

int32_t CDAudio_Length() {
  CdDrive* drive;
  CdTableOfContents toc;
  return Tracks(&drive, &toc) ? Milliseconds((int64_t)toc.starts.back() - toc.starts.front()) : 0;
}

int32_t CDAudio_TrackLength(int32_t track) {
  CdDrive* drive;
  CdTableOfContents toc;
  if (!Tracks(&drive, &toc) || track < 1 || track > TrackCountOf(toc)) return 0;
  return Milliseconds((int64_t)toc.starts[(size_t)track] - toc.starts[(size_t)track - 1]);
}

int32_t CDAudio_Position() {
  CdDrive* drive = Disc();
  return drive != nullptr ? Milliseconds(PlaceOf(drive).discFrame) : 0;
}

int32_t CDAudio_TrackPosition() {
  CdDrive* drive = Disc();
  if (drive == nullptr) return 0;
  // Minutes and seconds: the frames within the second are not counted.
  const int32_t seconds = std::max(0, PlaceOf(drive).trackFrame) / kCdFramesPerSecond;
  return seconds * 1000;
}

void CDAudio_Play(int32_t first, int32_t last) {
  CdDrive* drive;
  CdTableOfContents toc;
  if (!Tracks(&drive, &toc) || last < first) return;
  // The test against first comes before first is raised to 1: tracks 0 to 0
  // ask for track 1 up to its own start, which plays nothing.
  first = std::max(first, 1);
  const int32_t count = TrackCountOf(toc);
  if (first > count || last < 0) return;
  // Up to the start of the track after the last, or the disc's end.
  const int32_t end = last < count ? toc.starts[(size_t)last] : toc.starts.back();
  drive->Play(toc.starts[(size_t)first - 1], end);
}

void CDAudio_Stop() {
  if (CdDrive* drive = Disc()) drive->Stop();
}

void CDAudio_Pause() {
  if (CdDrive* drive = Disc()) drive->Pause();
}

void CDAudio_Resume() {
  CdDrive* drive;
  CdTableOfContents toc;
  if (!Tracks(&drive, &toc)) return;
  const CdPlace place = PlaceOf(drive);
  if (place.state == CdAudioState::Paused) {
    drive->Resume();
  } else if (place.state == CdAudioState::Stopped) {
    const bool onDisc = place.discFrame >= toc.starts.front() && place.discFrame < toc.starts.back();
    drive->Play(onDisc ? place.discFrame : toc.starts.front(), toc.starts.back());
  }
}

void CDAudio_SetPosition(int32_t ms) {
  CdDrive* drive;
  CdTableOfContents toc;
  if (!Tracks(&drive, &toc)) return;
  MoveTo(drive, toc, Frames(ms));
}

void CDAudio_SetTrackPosition(int32_t ms) {
  CdDrive* drive;
  CdTableOfContents toc;
  if (!Tracks(&drive, &toc)) return;
  const int32_t track = CDAudio_Track();
  if (track <= 0) return;
  // Minutes and seconds of the position; its milliseconds are dropped.
  const int64_t seconds = (int64_t)(ms / 60000) * 60 + ms % 60000 / 1000;
  MoveTo(drive, toc, (int32_t)std::clamp<int64_t>(toc.starts[(size_t)track - 1] + seconds * kCdFramesPerSecond,
                                                  INT32_MIN, INT32_MAX));
}

void CDAudio_OpenDoor() {
  if (CdDrive* drive = Drive()) drive->OpenTray();
}

void CDAudio_CloseDoor() {
  if (CdDrive* drive = Drive()) drive->CloseTray();
}

namespace {

// A number of at most nine digits.
bool Number(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 9) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

// "mm:ss:ff" of a count of frames.
std::string Clock(int64_t frames) {
  frames = std::max<int64_t>(frames, 0);
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", (long long)(frames / (60 * kCdFramesPerSecond)),
                (long long)(frames / kCdFramesPerSecond % 60), (long long)(frames % kCdFramesPerSecond));
  return text;
}

// The track (counted from 1) that holds the frame; the last for a frame
// past the disc's end, the first for one before its start.
int32_t TrackAt(const CdTableOfContents& toc, int32_t frame) {
  int32_t track = 1;
  while (track < TrackCountOf(toc) && frame >= toc.starts[(size_t)track]) ++track;
  return track;
}

// A frame of the disc in the time format.
std::string PositionText(const CdTableOfContents& toc, int32_t frame) {
  if (s_format == TimeFormat::Milliseconds) return std::to_string(Milliseconds(frame));
  if (s_format == TimeFormat::Msf) return Clock(frame);
  const int32_t track = TrackAt(toc, frame);
  char number[16];
  std::snprintf(number, sizeof number, "%02d:", track);
  return number + Clock((int64_t)frame - toc.starts[(size_t)track - 1]);
}

// A span of frames in the time format (minutes, seconds and frames for a
// track's too).
std::string LengthText(int64_t frames) {
  return s_format == TimeFormat::Milliseconds ? std::to_string(Milliseconds(frames)) : Clock(frames);
}

// A position given in the time format, as a frame of the disc; false for
// text that is not one or a place off the disc. Fields may be left off from
// the right: "3" is track 3's start in the track form, "2:05" two minutes
// and five seconds in.
bool ParsePosition(const CdTableOfContents& toc, const std::string& text, int32_t* frame) {
  int64_t at = 0;
  if (s_format == TimeFormat::Milliseconds) {
    if (!Number(text, &at)) return false;
    at = at * kCdFramesPerSecond / 1000;
  } else {
    std::vector<int64_t> fields;
    size_t from = 0;
    for (size_t colon; fields.size() < 5; from = colon + 1) {
      colon = text.find(':', from);
      int64_t field = 0;
      if (!Number(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from), &field)) {
        return false;
      }
      fields.push_back(field);
      if (colon == std::string::npos) break;
    }
    const size_t first = s_format == TimeFormat::Tmsf ? 1 : 0;  // where the minutes are
    if (fields.size() > first + 3) return false;
    fields.resize(first + 3, 0);
    const int64_t minutes = fields[first], seconds = fields[first + 1], frames = fields[first + 2];
    if (seconds >= 60 || frames >= kCdFramesPerSecond) return false;
    int64_t start = 0;
    if (first == 1) {
      if (fields[0] < 1 || fields[0] > TrackCountOf(toc)) return false;
      start = toc.starts[(size_t)fields[0] - 1];
    }
    at = start + (minutes * 60 + seconds) * kCdFramesPerSecond + frames;
  }
  if (at < toc.starts.front() || at > toc.starts.back()) return false;
  *frame = (int32_t)at;
  return true;
}

// The commands that read or move the disc's place: "status cdaudio position"
// or "length" (of the disc, or with "track N" of a track), "play cdaudio"
// with "from X", "to Y" or both, "seek cdaudio to X" (or "to start", "to
// end"). Answers "" for a command that is not one of them or is refused.
std::string PlaceCommand(const std::vector<std::string>& w) {
  CdDrive* drive;
  CdTableOfContents toc;
  if (w.size() < 3 || w[1] != "cdaudio" || !Tracks(&drive, &toc)) return std::string();
  const int32_t count = TrackCountOf(toc);
  if (w[0] == "status" && (w[2] == "position" || w[2] == "length")) {
    const bool position = w[2] == "position";
    if (w.size() == 3) {
      return position ? PositionText(toc, PlaceOf(drive).discFrame)
                      : LengthText((int64_t)toc.starts.back() - toc.starts.front());
    }
    int64_t track = 0;
    if (w.size() != 5 || w[3] != "track" || !Number(w[4], &track) || track < 1 || track > count) {
      return std::string();
    }
    return position ? PositionText(toc, toc.starts[(size_t)track - 1])
                    : LengthText((int64_t)toc.starts[(size_t)track] - toc.starts[(size_t)track - 1]);
  }
  if (w[0] == "seek" && w.size() == 4 && w[2] == "to") {
    int32_t frame = 0;
    if (w[3] == "start") {
      frame = toc.starts.front();
    } else if (w[3] == "end") {
      frame = toc.starts.back();
    } else if (!ParsePosition(toc, w[3], &frame)) {
      return std::string();
    }
    drive->Seek(frame);
    return std::string();
  }
  if (w[0] == "play") {
    // From where the drive is (the first track's start when off the disc)
    // to the disc's end unless told.
    const int32_t here = PlaceOf(drive).discFrame;
    int32_t from = here >= toc.starts.front() && here < toc.starts.back() ? here : toc.starts.front();
    int32_t to = toc.starts.back();
    bool saidFrom = false, saidTo = false;
    for (size_t i = 2; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return std::string();
      if (w[i] == "from" && !saidFrom) {
        saidFrom = true;
        if (!ParsePosition(toc, w[i + 1], &from)) return std::string();
      } else if (w[i] == "to" && !saidTo) {
        saidTo = true;
        if (!ParsePosition(toc, w[i + 1], &to)) return std::string();
      } else {
        return std::string();
      }
    }
    if (from <= to) drive->Play(from, to);
  }
  return std::string();
}

}  // namespace

std::string CDAudio_Command(const char* command) {
  // The words, lower-cased; "wait" at the end changes nothing, as every
  // command is done when it answers.
  std::vector<std::string> w;
  std::istringstream in(command != nullptr ? command : "");
  for (std::string word; in >> word;) {
    for (char& c : word) c = (char)std::tolower((unsigned char)c);
    w.push_back(word);
  }
  if (!w.empty() && w.back() == "wait") w.pop_back();
  std::string words;
  for (const std::string& word : w) words += (words.empty() ? "" : " ") + word;
  // Closing lets go of the drive. Any other command opens it first ("open
  // cdaudio" does only that); without a drive every command fails.
  if (words == "close cdaudio") {
    LetGo();
    return std::string();
  }
  if (Drive() == nullptr) return std::string();
  if (words == "play cdaudio") {
    CDAudio_Resume();
  } else if (words == "stop cdaudio") {
    CDAudio_Stop();
  } else if (words == "pause cdaudio") {
    CDAudio_Pause();
  } else if (words == "set cdaudio door open") {
    CDAudio_OpenDoor();
  } else if (words == "set cdaudio door closed") {
    CDAudio_CloseDoor();
  } else if (words == "set cdaudio time format milliseconds" || words == "set cdaudio time format ms") {
    s_format = TimeFormat::Milliseconds;
  } else if (words == "set cdaudio time format msf") {
    s_format = TimeFormat::Msf;
  } else if (words == "set cdaudio time format tmsf") {
    s_format = TimeFormat::Tmsf;
  } else if (words == "status cdaudio media present") {
    return CDAudio_Present() ? "true" : "false";
  } else if (words == "status cdaudio mode") {
    if (!CDAudio_Present()) return "not ready";
    const CdAudioState state = PlaceOf(Disc()).state;
    return state == CdAudioState::Playing ? "playing" : state == CdAudioState::Paused ? "paused" : "stopped";
  } else if (words == "status cdaudio number of tracks" || words == "status cdaudio current track") {
    const int32_t value = words.back() == 's' ? CDAudio_TrackCount() : CDAudio_Track();
    return value > 0 ? std::to_string(value) : std::string();
  } else {
    return PlaceCommand(w);
  }
  return std::string();
}
