/*
 * Turns calls from game scripts into calls on the audio engine. Each row function converts the
 * script's values to the engine's types, calls into the engine and, where there is an answer,
 * writes it to the result as a number or a string; rows without one leave the result alone. All
 * but F_StopRecording first check that audio is on. The functions keep no state, and the table at
 * the end ties each script name to its function and argument counts. Those counts matter, because
 * nearly every function indexes its arguments without looking at how many came.
 */
#include "audio/audio_builtins.h"

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_emitters.h"
#include "audio/audio_groups.h"
#include "audio/audio_read_out.h"
#include "audio/audio_sync_groups.h"
#include "audio/audio_engine.h"
#include "audio/audio_tick.h"
#include "audio/sound_tables.h"
#include "core/console.h"
#include "data/ds_services.h"
#include "script/builtin_table.h"

namespace {

// Every row answers nothing, leaving its result as it came in, while audio is
// off (no device, or -noaudio).
#define AUDIO_GUARD() \
  if (!Audio_IsOn()) return

// Returns nothing, which lets a row write return SetReal(...) to answer and leave in one
// statement.
void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// Script numbers arrive as doubles and lose precision here; priorities are read with Arg_Real
// instead and stay double.
float F(RValue* args, int i) { return (float)Arg_Real(args, i); }
int32_t I(RValue* args, int i) { return Arg_Int32(args, i); }

// ---- Listener, master gain and listener masks ----

void F_ListenerPosition(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The rows without a listener index always mean listener 0.
  Audio_ListenerSetPosition(0, F(a, 0), F(a, 1), F(a, 2));
}
void F_ListenerVelocity(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_ListenerSetVelocity(0, F(a, 0), F(a, 1), F(a, 2));
}
void F_ListenerOrientation(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_ListenerSetOrientation(0, F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5));
}
void F_ListenerSetPosition(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The listener index comes first here, so the coordinates sit one place later than in
  // F_ListenerPosition.
  Audio_ListenerSetPosition(I(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_ListenerSetVelocity(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_ListenerSetVelocity(I(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_ListenerSetOrientation(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Seven arguments: the index, then the same six numbers that F_ListenerOrientation takes from
  // place 0.
  Audio_ListenerSetOrientation(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6));
}
void F_ListenerGetData(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  const int32_t index = I(a, 0);
  // Only listener 0 has data to give; any other index ends in the -1 below.
  const CAudioListener* l = index == 0 ? Audio_Listener() : nullptr;
  if (l == nullptr) return SetReal(result, -1);
  // The answer is the id of a new map. Its entries go through variable arguments, which are not
  // converted to the type expected, so every number is cast to double by hand, and the leading 12
  // must match the number of key, number and string triples.
  SetReal(result, DsMap_CreateFromPairs(12, "x", (double)l->x, nullptr, "y", (double)l->y, nullptr, "z",
                                        (double)l->z, nullptr, "vx", (double)l->vx, nullptr, "vy", (double)l->vy,
                                        nullptr, "vz", (double)l->vz, nullptr, "lookat_x", (double)l->lookAtX,
                                        nullptr, "lookat_y", (double)l->lookAtY, nullptr, "lookat_z",
                                        (double)l->lookAtZ, nullptr, "up_x", (double)l->upX, nullptr, "up_y",
                                        (double)l->upY, nullptr, "up_z", (double)l->upZ, nullptr));
}
void F_MasterGain(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The short form sets listener 0's gain; F_SetMasterGain below takes the index from the script.
  Audio_MasterGain(0, F(a, 0));
}
void F_SetMasterGain(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_MasterGain(I(a, 0), F(a, 1));
}
void F_GetMasterGain(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetMasterGain(I(a, 0)));
}
void F_GetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetListenerMask());
}
void F_SetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Read as unsigned so that all 32 bits can be used: a mask with only the top bit set is
  // 2147483648, which does not fit a signed 32-bit integer.
  Audio_SetListenerMask(Arg_UInt32(a, 0));
}
// Called with no argument it describes listener 0.
void F_GetListenerInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
  AUDIO_GUARD();
  // The table lets this row be called with no argument, so the count is checked before the first
  // one is touched.
  const int32_t index = argc > 0 ? I(a, 0) : 0;
  // Index 0 is the one listener described, so the shift below is always by 0 and the mask comes
  // out as 1.
  if (index != 0) return SetReal(result, -1);
  // The name is the one text entry: its string is given and its number is only a filler. In the
  // other two the null string marks a number.
  SetReal(result, DsMap_CreateFromPairs(3, "name", 0.0, "default", "mask", (double)(1u << index), nullptr, "index",
                                        (double)index, nullptr));
}
void F_GetListenerCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetListenerCount());
}

// ---- Emitters and falloff ----

void F_EmitterPosition(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetEmitterPosition(I(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_EmitterVelocity(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetEmitterVelocity(I(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_EmitterCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  SetReal(result, Audio_CreateEmitter());
}
void F_EmitterFree(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_FreeEmitter(I(a, 0));
}
void F_EmitterExists(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Yes or no reaches the script as the number 1 or 0, as in the other query rows.
  SetReal(result, Audio_EmitterExists(I(a, 0)) ? 1 : 0);
}
void F_EmitterGain(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetEmitterGain(I(a, 0), F(a, 1));
}
void F_EmitterPitch(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetEmitterPitch(I(a, 0), F(a, 1));
}
void F_EmitterFalloff(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetEmitterFalloff(I(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_EmitterGetGain(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetEmitterGain(I(a, 0)));
}
void F_EmitterGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetEmitterPitch(I(a, 0)));
}
// One body serves six script functions. Component picks x, y or z as 0, 1 or 2 and Velocity picks
// the getter, so audio_emitter_get_vy is F_EmitterGetComponent<1, true>.
template <int Component, bool Velocity>
void F_EmitterGetComponent(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  float v[3];
  // Fixed when the template is instantiated, so each of the six functions only ever takes one of
  // the two branches.
  if (Velocity) {
    Audio_GetEmitterVelocity(I(a, 0), &v[0], &v[1], &v[2]);
  } else {
    Audio_GetEmitterPosition(I(a, 0), &v[0], &v[1], &v[2]);
  }
  // The getters deliver three values at once; the row keeps the one it was instantiated for.
  SetReal(result, v[Component]);
}
void F_EmitterGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetEmitterListenerMask(I(a, 0)));
}
void F_EmitterSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The emitter is the first argument and the mask the second, read unsigned for the same reason
  // as in F_SetListenerMask.
  Audio_SetEmitterListenerMask(I(a, 0), Arg_UInt32(a, 1));
}
void F_FalloffSetModel(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_FalloffSetModel(I(a, 0));
}

// ---- Playing, stopping and querying ----

void F_System(RValue& result, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  // Tells which audio system is in use: 1 when g_UseNewAudio is set, otherwise 0.
  SetReal(result, g_UseNewAudio ? 1 : 0);
}
void F_PlaySound(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  const int32_t sound = I(a, 0);
  const double priority = Arg_Real(a, 1);
  // Any positive number loops; 0 and negative numbers play once.
  const bool loop = I(a, 2) > 0;
  SetReal(result, Audio_PlaySimpleSound(sound, priority, loop));
}
// The order differs from F_PlaySound: the emitter comes first, and the loop flag stands before the
// priority, not after it.
void F_PlaySoundOn(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  const int32_t emitter = I(a, 0);
  const int32_t sound = I(a, 1);
  const bool loop = I(a, 2) > 0;
  const double priority = Arg_Real(a, 3);
  SetReal(result, Audio_PlaySound(emitter, sound, loop, priority));
}
// Nine arguments: the sound, six numbers handed on unchanged in their order, the loop flag in
// place 7 and the priority in place 8.
void F_PlaySoundAt(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  const int32_t sound = I(a, 0);
  const bool loop = I(a, 7) > 0;
  SetReal(result,
          Audio_PlaySoundAt(sound, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), loop, Arg_Real(a, 8)));
}
void F_StopSound(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_StopSound(I(a, 0));
}
void F_PauseSound(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_PauseSound(I(a, 0));
}
void F_ResumeSound(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_ResumeSound(I(a, 0));
}
void F_PauseAll(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  Audio_PauseAll();
}
void F_ResumeAll(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  Audio_ResumeAll();
}
void F_IsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_IsPlaying(I(a, 0)) ? 1 : 0);
}
void F_IsPaused(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_IsPaused(I(a, 0)) ? 1 : 0);
}
void F_Exists(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_Exists(I(a, 0)) ? 1 : 0);
}
void F_GetType(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetType(I(a, 0)));
}
void F_ChannelNum(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetChannelCount(I(a, 0));
}
void F_SoundGain(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The gain is a float while the third argument is read as a whole number, so a fraction in it
  // does not reach the engine.
  Audio_SoundGain(I(a, 0), Arg_Float(a, 1), I(a, 2));
}
void F_SoundPitch(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SoundPitch(I(a, 0), Arg_Float(a, 1));
}
void F_StopAll(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  Audio_StopAll(false);
}
void F_SoundLength(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetSoundLength(I(a, 0)));
}
void F_SoundGetGain(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetGain(I(a, 0)));
}
void F_SoundGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetPitch(I(a, 0)));
}
void F_GetName(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Fetched before the result is touched, so the lookup is finished by the time the old value is
  // let go.
  const char* name = Audio_GetName(I(a, 0));
  // Lets go of whatever the result held before, so that writing the string over it does not lose a
  // reference.
  RValue_Release(&result);
  RValue_SetString(&result, name);
}
void F_SetTrackPosition(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The id comes first, then the new position as a float.
  Audio_SetTrackPosition(I(a, 0), Arg_Float(a, 1));
}
void F_GetTrackPosition(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetTrackPos(I(a, 0)));
}
void F_SoundGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetVoiceListenerMask(I(a, 0)));
}
void F_SoundSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SetVoiceListenerMask(I(a, 0), Arg_UInt32(a, 1));
}

// ---- Music rows that no longer do anything ----

void F_PlayMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
  // The music rows keep their names so that scripts calling them still run. They read no arguments
  // and only write a line to the console, and with audio off not even that.
  AUDIO_GUARD();
  g_DebugConsole->Output("audio_play_music :: deprecated function\n");
}
void F_StopMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  g_DebugConsole->Output("audio_stop_music :: deprecated function\n");
}
void F_PauseMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  g_DebugConsole->Output("audio_pause_music :: deprecated function\n");
}
void F_ResumeMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  g_DebugConsole->Output("audio_resume_music :: deprecated function\n");
}
// Unlike the other music rows this one has to answer, and 0 tells a script waiting for music to
// end that nothing is playing.
void F_MusicIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  g_DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
  SetReal(result, 0);
}
void F_MusicGain(RValue&, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  g_DebugConsole->Output("audio_music_gain :: deprecated function\n");
}

// ---- Audio groups ----

void F_GroupLoad(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Answers 1 or 0 for whether the request was accepted by AudioGroups_Load; F_GroupIsLoaded and
  // F_GroupLoadProgress are the rows to ask about the state afterwards.
  SetReal(result, AudioGroups_Load(I(a, 0)) ? 1 : 0);
}
void F_GroupUnload(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, AudioGroups_Unload(I(a, 0)) ? 1 : 0);
}
void F_GroupIsLoaded(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, AudioGroups_IsLoaded(I(a, 0)) ? 1 : 0);
}
void F_GroupLoadProgress(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Handed on as the engine gives it, with no scaling here.
  SetReal(result, AudioGroups_GetProgress(I(a, 0)));
}
void F_GroupName(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  const char* name = AudioGroups_GetName(I(a, 0));
  // Same order as in F_GetName: look up, release the old result, then write the string.
  RValue_Release(&result);
  RValue_SetString(&result, name);
}
void F_GroupStopAll(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_StopGroup(I(a, 0));
}
void F_GroupSetGain(RValue&, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Takes its arguments in the same form as F_SoundGain, with a group in place of the sound.
  Audio_GroupSetGain(I(a, 0), Arg_Float(a, 1), I(a, 2));
}

// ---- Buffer sounds, play queues and recording ----

void F_CreateBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // In order: buffer, data type, rate, offset, length and channel kind. A length of 0 takes
  // everything from the offset on, and a refused request answers -1, otherwise the answer is an id
  // that the playing rows can use.
  SetReal(result, Audio_CreateBufferSound(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5)));
}
void F_FreeBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // 1 when a sound was freed, 0 when the id names none. Voices still playing it are stopped on the
  // way.
  SetReal(result, Audio_FreeBufferSound(I(a, 0)));
}
void F_CreatePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Data type, rate, channel kind. The format is fixed for the queue's whole life: 16-bit at 22050
  // Hz with kind 1 makes every stretch 16-bit stereo at that rate.
  SetReal(result, Audio_CreatePlayQueue(I(a, 0), I(a, 1), I(a, 2)));
}
void F_FreePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // If the queue has a voice, an event for each stretch still on it is posted before this answers,
  // marked as a shutdown.
  SetReal(result, Audio_FreePlayQueue(I(a, 0)));
}
void F_QueueSound(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Queue, buffer, offset, length. Answers the id of the voice that plays the queue, the same for
  // each stretch while that voice lasts, or -1; it is also -1 when g_UseNewAudio is not set,
  // although the check above has passed.
  SetReal(result, Audio_QueueSound(I(a, 0), I(a, 1), I(a, 2), I(a, 3)));
}
void F_StartRecording(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Takes a device index but answers a channel, and it is the channel that audio_stop_recording
  // wants and that the recording events carry. The first device started gets channel 0 whatever
  // its index.
  SetReal(result, Audio_StartRecording(I(a, 0)));
}
// Runs with audio off too, so that a recorder is always let go.
void F_StopRecording(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  // Since there is no check, the result is written even with audio off: 0 when a recorder was
  // stopped, -1 when that channel was not recording.
  SetReal(result, Audio_StopRecording(I(a, 0)));
}
void F_GetRecorderCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
  AUDIO_GUARD();
  // More than a query: it reads the device list anew, and the indexes given to the next two kinds
  // of call, information and start, refer to that list.
  SetReal(result, Audio_GetRecorderCount());
}
void F_GetRecorderInfo(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The answer is a map's id, or -1 for an index outside the list last read.
  SetReal(result, Audio_GetRecorderInfo(I(a, 0)));
}

// ---- Sync groups ----

void F_CreateSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // As with the loop flags, only a positive number counts as yes.
  SetReal(result, Audio_CreateSyncGroup(I(a, 0) > 0));
}
void F_DestroySyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_DestroySyncGroup(I(a, 0));
  // Marks the result as a number but leaves its value as it came in, so a script should not read a
  // meaning into it. The other sync group rows that only act do the same.
  result.kind = KIND_NUMBER;
}
void F_PlayInSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // Group first, then sound. The table lets up to four arguments through, and the last two are not
  // looked at.
  SetReal(result, Audio_PlayInSyncGroup(I(a, 0), I(a, 1)));
}
void F_StartSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_StartSyncGroup(I(a, 0));
  result.kind = KIND_NUMBER;
}
void F_PauseSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_PauseSyncGroup(I(a, 0));
  result.kind = KIND_NUMBER;
}
void F_ResumeSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_ResumeSyncGroup(I(a, 0));
  result.kind = KIND_NUMBER;
}
void F_StopSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_StopSyncGroup(I(a, 0));
  result.kind = KIND_NUMBER;
}
void F_SyncGroupGetTrackPos(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_GetSyncGroupPos(I(a, 0)));
}
void F_SyncGroupIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_SyncGroupIsPlaying(I(a, 0)) ? 1 : 0);
}

void F_CreateStream(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  const char* file = Arg_Text(a, 0);
  // A missing text becomes an empty name, so Audio_CreateStream always gets a string it can read.
  SetReal(result, Audio_CreateStream(file != nullptr ? file : ""));
}
void F_DestroyStream(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  SetReal(result, Audio_DestroyStream(I(a, 0)));
}

void F_SyncGroupDebug(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  Audio_SyncGroupDebug(I(a, 0));
  result.kind = KIND_NUMBER;
}
void F_Debug(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  AUDIO_GUARD();
  // The overlay is turned on by any positive number and off by 0 or less.
  Audio_DebugOverlay(I(a, 0) > 0);
  result.kind = KIND_NUMBER;
}

// Only shortens the table; rows that leave it out take the default of BuiltinDef.
constexpr uint8_t k1 = BUILTIN_FLAG_1;

// Each row gives the script's name, the function, the least and the most arguments, and flags. The
// least count must cover the highest place the function reads unchecked: F_PlaySoundAt reads place
// 8, so its row says 9. Raising a place in a function means raising the count here as well.
const BuiltinDef kAudioFunctions[] = {
    {"audio_listener_position", F_ListenerPosition, 3, 3, k1},
    {"audio_listener_velocity", F_ListenerVelocity, 3, 3, k1},
    {"audio_listener_orientation", F_ListenerOrientation, 6, 6, k1},
    {"audio_emitter_position", F_EmitterPosition, 4, 4, k1},
    {"audio_emitter_velocity", F_EmitterVelocity, 4, 4, k1},
    {"audio_system", F_System, 0, 0, k1},
    {"audio_emitter_create", F_EmitterCreate, 0, 0, k1},
    {"audio_emitter_free", F_EmitterFree, 1, 1, k1},
    {"audio_play_sound", F_PlaySound, 3, 3, k1},
    {"audio_play_sound_on", F_PlaySoundOn, 4, 4, k1},
    {"audio_play_sound_at", F_PlaySoundAt, 9, 9, k1},
    {"audio_falloff_set_model", F_FalloffSetModel, 1, 1, k1},
    {"audio_stop_sound", F_StopSound, 1, 1, k1},
    {"audio_pause_sound", F_PauseSound, 1, 1, k1},
    {"audio_resume_sound", F_ResumeSound, 1, 1, k1},
    {"audio_pause_all", F_PauseAll, 0, 0, k1},
    {"audio_resume_all", F_ResumeAll, 0, 0, k1},
    {"audio_is_playing", F_IsPlaying, 1, 1, k1},
    {"audio_is_paused", F_IsPaused, 1, 1, k1},
    {"audio_exists", F_Exists, 1, 1, k1},
    {"audio_master_gain", F_MasterGain, 1, 1, k1},
    {"audio_emitter_exists", F_EmitterExists, 1, 1, k1},
    {"audio_get_type", F_GetType, 1, 1, k1},
    {"audio_emitter_gain", F_EmitterGain, 2, 2, k1},
    {"audio_emitter_pitch", F_EmitterPitch, 2, 2, k1},
    {"audio_emitter_falloff", F_EmitterFalloff, 4, 4, k1},
    {"audio_channel_num", F_ChannelNum, 1, 1, k1},
    {"audio_play_music", F_PlayMusic, 2, 2},
    {"audio_stop_music", F_StopMusic, 0, 0, k1},
    {"audio_pause_music", F_PauseMusic, 0, 0, k1},
    {"audio_resume_music", F_ResumeMusic, 0, 0, k1},
    {"audio_music_is_playing", F_MusicIsPlaying, 0, 0, k1},
    {"audio_music_gain", F_MusicGain, 2, 2, k1},
    {"audio_sound_gain", F_SoundGain, 3, 3, k1},
    {"audio_sound_pitch", F_SoundPitch, 2, 2, k1},
    {"audio_stop_all", F_StopAll, 0, 0, k1},
    {"audio_sound_length", F_SoundLength, 1, 1, k1},
    {"audio_emitter_get_gain", F_EmitterGetGain, 1, 1, k1},
    {"audio_emitter_get_pitch", F_EmitterGetPitch, 1, 1, k1},
    {"audio_emitter_get_x", F_EmitterGetComponent<0, false>, 1, 1, k1},
    {"audio_emitter_get_y", F_EmitterGetComponent<1, false>, 1, 1, k1},
    {"audio_emitter_get_z", F_EmitterGetComponent<2, false>, 1, 1, k1},
    {"audio_emitter_get_vx", F_EmitterGetComponent<0, true>, 1, 1, k1},
    {"audio_emitter_get_vy", F_EmitterGetComponent<1, true>, 1, 1, k1},
    {"audio_emitter_get_vz", F_EmitterGetComponent<2, true>, 1, 1, k1},
    {"audio_listener_set_position", F_ListenerSetPosition, 4, 4, k1},
    {"audio_listener_set_velocity", F_ListenerSetVelocity, 4, 4, k1},
    {"audio_listener_set_orientation", F_ListenerSetOrientation, 7, 7, k1},
    {"audio_listener_get_data", F_ListenerGetData, 1, 1, k1},
    {"audio_set_master_gain", F_SetMasterGain, 2, 2, k1},
    {"audio_get_master_gain", F_GetMasterGain, 1, 1, k1},
    {"audio_sound_get_gain", F_SoundGetGain, 1, 1, k1},
    {"audio_sound_get_pitch", F_SoundGetPitch, 1, 1, k1},
    {"audio_get_name", F_GetName, 1, 1, k1},
    {"audio_sound_set_track_position", F_SetTrackPosition, 2, 2, k1},
    {"audio_sound_get_track_position", F_GetTrackPosition, 1, 1, k1},
    {"audio_group_load", F_GroupLoad, 1, 1},
    {"audio_group_unload", F_GroupUnload, 1, 1},
    {"audio_group_is_loaded", F_GroupIsLoaded, 1, 1},
    {"audio_group_load_progress", F_GroupLoadProgress, 1, 1},
    {"audio_group_name", F_GroupName, 1, 1},
    {"audio_group_stop_all", F_GroupStopAll, 1, 1},
    {"audio_group_set_gain", F_GroupSetGain, 3, 3},
    {"audio_create_buffer_sound", F_CreateBufferSound, 6, 6},
    {"audio_free_buffer_sound", F_FreeBufferSound, 1, 1},
    {"audio_create_play_queue", F_CreatePlayQueue, 3, 3},
    // The queue is its one argument.
    {"audio_free_play_queue", F_FreePlayQueue, 1, 1},
    {"audio_queue_sound", F_QueueSound, 4, 4},
    {"audio_start_recording", F_StartRecording, 1, 1},
    {"audio_stop_recording", F_StopRecording, 1, 1},
    {"audio_get_recorder_count", F_GetRecorderCount, 0, 0},
    {"audio_get_recorder_info", F_GetRecorderInfo, 1, 1},
    {"audio_sound_get_listener_mask", F_SoundGetListenerMask, 1, 1, k1},
    {"audio_sound_set_listener_mask", F_SoundSetListenerMask, 2, 2, k1},
    {"audio_emitter_get_listener_mask", F_EmitterGetListenerMask, 1, 1, k1},
    {"audio_emitter_set_listener_mask", F_EmitterSetListenerMask, 2, 2, k1},
    {"audio_get_listener_mask", F_GetListenerMask, 0, 0, k1},
    {"audio_set_listener_mask", F_SetListenerMask, 1, 1, k1},
    // Registered as taking no argument; one argument names the listener.
    {"audio_get_listener_info", F_GetListenerInfo, 0, 1, k1},
    {"audio_get_listener_count", F_GetListenerCount, 0, 0, k1},
    {"audio_create_sync_group", F_CreateSyncGroup, 1, 1},
    {"audio_destroy_sync_group", F_DestroySyncGroup, 1, 1},
    // Registered with four arguments; the group and the sound are the two
    // it reads, and calls with two or three are taken too.
    {"audio_play_in_sync_group", F_PlayInSyncGroup, 2, 4, BUILTIN_FLAG_NONE, 4},
    {"audio_start_sync_group", F_StartSyncGroup, 1, 1},
    {"audio_pause_sync_group", F_PauseSyncGroup, 1, 1},
    {"audio_resume_sync_group", F_ResumeSyncGroup, 1, 1},
    {"audio_stop_sync_group", F_StopSyncGroup, 1, 1},
    {"audio_sync_group_get_track_pos", F_SyncGroupGetTrackPos, 1, 1},
    {"audio_sync_group_debug", F_SyncGroupDebug, 1, 1},
    {"audio_sync_group_is_playing", F_SyncGroupIsPlaying, 1, 1},
    {"audio_create_stream", F_CreateStream, 1, 1},
    {"audio_destroy_stream", F_DestroyStream, 1, 1},
    {"audio_debug", F_Debug, 1, 1},
};

}  // namespace

// The table goes over whole, with no separate count, so a new function needs only its own row
// above.
void Audio_RegisterFunctions() { Builtins_Register(kAudioFunctions); }
