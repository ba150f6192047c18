// The OpenAL audio forms. The device form plays on the machine's default
// output device. The loopback form runs the same engine on OpenAL's loopback
// device, rendered by the game's frame clock (loopback_clock.cpp): a
// headless run uses it, and a window run on a machine without a device falls
// back to it, saying once on the debug console that the sound is not heard.
// Both forms record from the machine's capture devices (none in a headless
// run, whose library loads no sound system's driver).
// Without the library (or its loopback extension) the null form is left.
#include <string>

#include "audio/audio_back_end.h"
#include "audio/audio_engine.h"
#include "audio/audio_read_out.h"
#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "core/console.h"
#include "core/run_settings.h"
#include "platform/openal_device.h"

namespace {

// Why the device form could not run, for the loopback form to say.
std::string s_DeviceFailure = "not asked";

void DeviceTick() {
  LegacySound_Tick();
  Audio_Tick();
}

void LoopbackTick() {
  LegacySound_Tick();
  LoopbackAudio_RenderFrame();
  Audio_Tick();
}

void StopAll(bool hard) { Audio_StopAllVoices(hard); }
int32_t AddSound(const char* file, int32_t kind, bool preload) { return LegacySound_Add(file, kind, preload); }
bool ReplaceSound(int32_t sound, const char* file, int32_t kind, bool preload) {
  return LegacySound_Replace(sound, file, kind, preload);
}
void Discard(CSound* sound) { LegacySound_Release(sound); }
void Restore(CSound* sound) { LegacySound_Prepare(sound); }

bool PrepareSounds(bool stepped) {
  Audio_SetStreamsStepped(stepped);
  LegacySound_PrepareSystem();
  LegacySound_PrepareAll();
  Audio_Prepare();
  return true;
}

// The device stays open for a restarted run.
void End() { LegacySound_End(); }

}  // namespace

bool OpenALAudio_Probe() {
  // A headless run plays on no device: the loopback form follows.
  if (g_Headless != 0) {
    s_DeviceFailure = "a headless run";
    return false;
  }
  // The sound library's own lines (and its sound system's) reach standard
  // error only with -audiodebug.
  return OpenAL_OpenDefault(&s_DeviceFailure, Audio_VoicesShown());
}

namespace {

void LoopbackMade(bool made, const char* why) {
  if (made) {
    Audio_DeviceMade();
  } else {
    g_DebugConsole->Output("No audio: %s; the game runs without sound\n", why);
  }
}

}  // namespace

bool LoopbackAudio_Probe() {
  // The device and its context cost the start of a run more than the rest
  // of it: they are made when the game first needs a sound, and until then
  // the frame clock renders silence as the device would.
  OpenAL_OpenLoopbackOnFirstUse(LOOPBACK_AUDIO_RATE, LOOPBACK_AUDIO_CHANNELS, g_Headless != 0, LoopbackMade);
  LoopbackAudio_ResetClock();
  if (g_Headless == 0) {
    g_DebugConsole->Output("No audio device (%s): the sound is mixed but not heard\n", s_DeviceFailure.c_str());
  }
  return true;
}

const AudioBackEnd kOpenALAudioBackEnd = {
    DeviceTick, StopAll, AddSound, ReplaceSound, Discard, Restore, [] { return PrepareSounds(false); }, End,
};

const AudioBackEnd kLoopbackAudioBackEnd = {
    LoopbackTick, StopAll, AddSound, ReplaceSound, Discard, Restore, [] { return PrepareSounds(true); }, End,
};
