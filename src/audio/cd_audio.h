// CD audio: the tracks of an audio disc in the machine's CD drive, played by
// the drive itself (platform/cd_drive.h). Every operation asks the drive
// anew; there is no state but the open drive and the media commands' time
// format. Without a drive, or without a
// disc in it, the queries answer 0 (false) and the commands do nothing.
// Positions are in milliseconds, tracks counted from 1.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cd_drive.h"

// Closes the drive and looks for it again.
void CDAudio_Init();
bool CDAudio_Present();
int32_t CDAudio_TrackCount();
bool CDAudio_Playing();
// Paused, or a disc that is not playing (stopped).
bool CDAudio_Paused();
// The track the drive is in; 0 without a disc.
int32_t CDAudio_Track();
// The whole disc's length, and a track's (0 for a track outside 1 to the
// track count).
int32_t CDAudio_Length();
int32_t CDAudio_TrackLength(int32_t track);
// The place from the disc's start, and within the current track in whole
// seconds.
int32_t CDAudio_Position();
int32_t CDAudio_TrackPosition();
// Plays the tracks first to last (first below 1 counts as 1; nothing when
// last is below first); a last at or past the track count plays to the end.
void CDAudio_Play(int32_t first, int32_t last);
void CDAudio_Stop();
void CDAudio_Pause();
// Goes on from where the drive is: a paused disc resumes, a stopped one
// plays from its place to the end.
void CDAudio_Resume();
// Moves to the place (from the disc's start), playing on from there when the
// disc was playing.
void CDAudio_SetPosition(int32_t milliseconds);
// The same for a place within the current track.
void CDAudio_SetTrackPosition(int32_t milliseconds);
void CDAudio_OpenDoor();
void CDAudio_CloseDoor();

// The media command strings of the "cdaudio" device that games send
// themselves, answered from the drive: "open cdaudio", "close cdaudio",
// "play cdaudio" (goes on as CDAudio_Resume), "stop cdaudio", "pause
// cdaudio", "set cdaudio door open" and "... closed" (answer ""), and
// "status cdaudio" with "media present" ("true" or "false"), "mode"
// ("playing", "paused", "stopped", or "not ready" without a disc), "number of
// tracks" and "current track" (decimal; "" without a disc). Places: "set
// cdaudio time format" with "milliseconds" (or "ms"), "msf" (the format the
// device opens in) or "tmsf"; "status cdaudio position" and "length", of the
// disc or with "track N" of a track; "play cdaudio from X to Y" (either part
// may be left off: from where the drive is, to the disc's end) and "seek
// cdaudio to X" ("start", "end"), in the time format: milliseconds,
// "mm:ss:ff", or "tt:mm:ss:ff" from the start of track tt (fields may be
// left off from the right). A place off the disc is refused. Words may be in
// any case and apart by any blanks, and a trailing "wait" changes nothing;
// every other command answers "", as a command the device refuses, and so
// does every command on a machine without a drive.
std::string CDAudio_Command(const char* command);

// How a drive is opened at a path: by default the system's (/dev/cdrom,
// else /dev/sr0, are tried in that order; without a drive at either the
// answer is kept until CDAudio_Init or "close cdaudio"). Tests install a
// stand-in; null restores the system's. The drive opened before is closed
// either way.
using CDAudioDriveOpener = std::unique_ptr<CdDrive> (*)(const char* path);
void CDAudio_SetDriveOpener(CDAudioDriveOpener opener);
