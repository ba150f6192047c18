#include "audio/cd_audio.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

std::unique_ptr<CdDrive> OpenSystemDrive() { return CdDrive_Open("/dev/cdrom"); }

// The drive and its opener last the whole process.
CDAudioDriveOpener s_opener = OpenSystemDrive;
std::unique_ptr<CdDrive> s_drive;

// The drive, opened when it was not (a drive plugged in later is found).
CdDrive* Drive() {
  if (!s_drive) s_drive = s_opener();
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
  s_drive.reset();
  s_opener = opener != nullptr ? opener : OpenSystemDrive;
}

void CDAudio_Init() {
  s_drive.reset();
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

std::string CDAudio_Command(const char* command) {
  // The words, lower-cased, one blank between each.
  std::string words;
  std::istringstream in(command != nullptr ? command : "");
  for (std::string word; in >> word;) {
    for (char& c : word) c = (char)std::tolower((unsigned char)c);
    words += (words.empty() ? "" : " ") + word;
  }
  // Closing lets go of the drive. Any other command opens it first ("open
  // cdaudio" does only that); without a drive every command fails.
  if (words == "close cdaudio") {
    s_drive.reset();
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
  } else if (words == "status cdaudio media present") {
    return CDAudio_Present() ? "true" : "false";
  } else if (words == "status cdaudio mode") {
    if (!CDAudio_Present()) return "not ready";
    const CdAudioState state = PlaceOf(Disc()).state;
    return state == CdAudioState::Playing ? "playing" : state == CdAudioState::Paused ? "paused" : "stopped";
  } else if (words == "status cdaudio number of tracks" || words == "status cdaudio current track") {
    const int32_t value = words.back() == 's' ? CDAudio_TrackCount() : CDAudio_Track();
    return value > 0 ? std::to_string(value) : std::string();
  }
  return std::string();
}
