// The OpenAL audio form: the default output device of the machine. Its probe
// opens the device; a machine without one (or without the library) says so
// once on the debug console and runs on the null form, silent.
#include <string>

#include "audio/audio_back_end.h"
#include "audio/audio_engine.h"
#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "core/console.h"
#include "platform/openal_device.h"

bool OpenALAudio_Probe() {
  std::string why;
  if (OpenAL_OpenDefault(&why)) return true;
  g_DebugConsole->Output("No audio: %s; the game runs without sound\n", why.c_str());
  return false;
}

const AudioBackEnd kOpenALAudioBackEnd = {
    [] {
      LegacySound_Tick();
      Audio_Tick();
    },
    [](bool hard) { Audio_StopAllVoices(hard); },
    [](const char* file, int32_t kind, bool preload) { return LegacySound_Add(file, kind, preload); },
    [](int32_t sound, const char* file, int32_t kind, bool preload) {
      return LegacySound_Replace(sound, file, kind, preload);
    },
    [](CSound* sound) { LegacySound_Release(sound); },
    [](CSound* sound) { LegacySound_Prepare(sound); },
    [] {
      LegacySound_PrepareSystem();
      LegacySound_PrepareAll();
      Audio_Prepare();
      return true;
    },
    // The device stays open for a restarted run.
    [] { LegacySound_End(); },
};
