/*
 * Passes the engine's sound calls on to whichever audio back end is chosen in one shared table.
 * Each forwarding call asks the table again, so no back end is remembered here between calls.
 * Voice lookup and closing the OpenAL device bypass the table.
 */
#include "audio/audio_back_end.h"

#include "audio/audio_engine.h"
#include "audio/audio_tick.h"
#include "audio/sound_tables.h"
#include "audio/sound_voices.h"
#include "platform/openal_device.h"
#include "script/profiler.h"

namespace {

const BackEndRow<AudioBackEnd> kRows[] = {
    {"OpenAL", OpenALAudio_Probe, &kOpenALAudioBackEnd},
    {"loopback", LoopbackAudio_Probe, &kLoopbackAudioBackEnd},
    {"null", nullptr, &kNullAudioBackEnd},
};
BackEndTable<AudioBackEnd> s_table(kRows);

}  // namespace

// Hands out the table itself, not a copy, so callers work on the same one the forwarders below
// consult.
BackEndTable<AudioBackEnd>& Audio_BackEnds() { return s_table; }

void SoundTick() {
  // Lives until the function returns, so the back end's whole tick falls inside the section.
  ProfileSection section(kSection_SoundTick);
  s_table.Chosen().tick();
}
void Audio_StopAll(bool flag) { s_table.Chosen().stopAll(flag); }
int32_t Sound_Add(const char* file, int32_t kind, bool preload) {
  return s_table.Chosen().addSound(file, kind, preload);
}
bool Sound_Replace(int32_t sound, const char* file, int32_t kind, bool preload) {
  return s_table.Chosen().replaceSound(sound, file, kind, preload);
}
// Gives -1 when no voice has this id.
int32_t Audio_VoiceSound(int32_t voiceId) {
  const CAudioVoice* voice = Audio_FindVoice(voiceId);
  return voice != nullptr ? voice->soundId : -1;
}
bool Sound_PrepareAll() { return s_table.Chosen().prepare(); }
void Sound_End() { s_table.Chosen().end(); }
// A device left open makes the library complain on standard error as the
// process ends.
void Sound_CloseDevice() { OpenAL_Close(); }
void CSound::Discard() { s_table.Chosen().discard(this); }
void CSound::Restore() { s_table.Chosen().restore(this); }
