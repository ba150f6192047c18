// CD-audio control: seeking and the door, sent as command strings to the
// "cdaudio" device. This platform has no CD drive: the presence query always
// answers that no disc is present, so the position commands send nothing and
// the other commands reach a device that ignores them.
#pragma once
#include <cstdint>

void CDAudio_Init();
void CDAudio_SetPosition(int32_t milliseconds);
// A position within the current track.
void CDAudio_SetTrackPosition(int32_t milliseconds);
void CDAudio_OpenDoor();
void CDAudio_CloseDoor();

// The device the commands go to. By default the queries are those of the
// audio subsystem and `send` drops every command (there is no drive).
struct CDAudioDevice {
  bool (*present)();
  bool (*playing)();
  int32_t (*track)();
  // Sends one command; the answer (at most 19 characters) goes to `answer`.
  void (*send)(const char* command, char* answer, int32_t answerSize);
};
// Null restores the default device.
void CDAudio_SetDevice(const CDAudioDevice* device);
