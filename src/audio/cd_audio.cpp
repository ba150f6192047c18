#include "audio/cd_audio.h"

#include <cstdio>

#include "audio/sound_tables.h"

namespace {

void DropCommand(const char*, char* answer, int32_t answerSize) {
  if (answer && answerSize > 0) answer[0] = 0;
}

const CDAudioDevice kNoDrive = {CDAudio_Present, CDAudio_Playing, CDAudio_Track, DropCommand};
// The drive is the machine's, installed by the wiring: it lasts the whole process.
CDAudioDevice g_Device = kNoDrive;

char g_Answer[20];  // shared by every CD command; holds nothing between commands

void Send(const char* command) { g_Device.send(command, g_Answer, (int32_t)sizeof g_Answer); }

}  // namespace

void CDAudio_SetDevice(const CDAudioDevice* device) { g_Device = device ? *device : kNoDrive; }

void CDAudio_Init() {
  Send("close cdaudio");
  Send("open cdaudio");
}

void CDAudio_SetPosition(int32_t ms) {
  if (!g_Device.present()) return;
  Send("set cdaudio time format milliseconds wait");
  char command[256];
  if (g_Device.playing())
    std::snprintf(command, sizeof command, "play cdaudio from %d", ms);
  else
    std::snprintf(command, sizeof command, "seek cdaudio to %d", ms);
  Send(command);
  Send("set cdaudio time format tmsf");
}

void CDAudio_SetTrackPosition(int32_t ms) {
  if (!g_Device.present()) return;
  int32_t track = g_Device.track();
  if (track <= 0) return;
  char position[64];
  std::snprintf(position, sizeof position, "%d:%d:%d", track, ms / 60000, ms % 60000 / 1000);
  Send("set cdaudio time format tmsf wait");
  char command[256];
  std::snprintf(command, sizeof command, "%s%s", g_Device.playing() ? "play cdaudio from " : "seek cdaudio to ",
                position);
  Send(command);
  Send("set cdaudio time format tmsf");
}

void CDAudio_OpenDoor() {
  Send("open cdaudio");
  Send("set cdaudio door open");
}

void CDAudio_CloseDoor() {
  Send("open cdaudio");
  Send("set cdaudio door closed");
}
