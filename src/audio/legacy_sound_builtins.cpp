/*
 * Backs the script built-ins for the older sounds and for the machine's CD drive. A sound row
 * first checks that the older system is in use, turns its index into a CSound record and a slot,
 * then hands these to the player in legacy_sound. The effect and 3D rows share one template that
 * goes no further than checking arguments. The CD rows skip the check and call cd_audio directly,
 * so they run whichever sound system the package uses. One table at the end ties script names to
 * functions.
 */
#include "audio/legacy_sound_builtins.h"

#include "audio/audio_engine.h"
#include "audio/cd_audio.h"
#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The rows do nothing while the package uses the audio engine, or with audio off.
bool Guarded() { return g_UseNewAudio != 0 || !Audio_IsOn(); }

// The sound of an index, prepared on first use; null (reported) when there
// is none.
CSound* FindSound(int32_t index, bool report = true) {
  CSound* sound = Sound_Data(index);
  if (sound == nullptr) {
    if (report) Error_ShowRuntime("Sound does not exist.", false);
    return nullptr;
  }
  // Called for its side effect of preparing the sound. The result is dropped, so a sound that
  // cannot be prepared is still returned and the callers pass its slot of -1 on.
  LegacySound_GetSlot(sound);
  return sound;
}

void PlayOrLoop(RValue* a, bool loop) {
  // The index is read ahead of the guard, so a wrong argument is reported even when the row then
  // does nothing.
  const int32_t index = Arg_Int32(a, 0);
  if (Guarded()) return;
  CSound* sound = FindSound(index);
  if (sound == nullptr) return;
  const int32_t slot = LegacySound_GetSlot(sound);
  Sound_Play(sound->fileName.c_str(), slot, loop);
  // Each start goes back to the volume kept in the record, over 1 ms. As sound_fade leaves the
  // record alone, a sound faded to 0 starts again at its stored volume, say 0.8.
  Sound_SetVolume(slot, (float)sound->volume, 1);
}

void F_SoundPlay(RValue&, CInstance*, CInstance*, int, RValue* a) { PlayOrLoop(a, false); }
void F_SoundLoop(RValue&, CInstance*, CInstance*, int, RValue* a) { PlayOrLoop(a, true); }
void F_SoundStop(RValue&, CInstance*, CInstance*, int, RValue* a) {
  const int32_t index = Arg_Int32(a, 0);
  if (Guarded()) return;
  if (CSound* sound = FindSound(index)) Sound_Stop(sound->fileName.c_str(), LegacySound_GetSlot(sound));
}
void F_SoundStopAll(RValue&, CInstance*, CInstance*, int, RValue*) {
  if (!Guarded()) Sound_StopAll();
}
// While guarded, the result is left as the caller set it. Otherwise an index with no sound answers
// 0 without an error, since FindSound is told not to report.
void F_SoundIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  if (Guarded()) return;
  CSound* sound = FindSound(Arg_Int32(a, 0), false);
  SetReal(result, sound != nullptr && Sound_IsPlaying(sound->fileName.c_str(), LegacySound_GetSlot(sound)) ? 1 : 0);
}
void F_SoundVolume(RValue&, CInstance*, CInstance*, int, RValue* a) {
  if (Guarded()) return;
  CSound* sound = FindSound(Arg_Int32(a, 0));
  if (sound == nullptr) return;
  const double value = Arg_Real(a, 1);
  // Kept in the record as well as sent to the slot, because PlayOrLoop reads it at the next start.
  sound->volume = value;
  Sound_SetVolume(LegacySound_GetSlot(sound), (float)value, 1);
}
void F_SoundFade(RValue&, CInstance*, CInstance*, int, RValue* a) {
  if (Guarded()) return;
  CSound* sound = FindSound(Arg_Int32(a, 0));
  if (sound == nullptr) return;
  const double value = Arg_Real(a, 1);
  const int32_t time = Arg_Int32(a, 2);
  // Only the slot's volume moves, over the given milliseconds; sound->volume is untouched, so the
  // next start or sound_volume call replaces the faded level.
  Sound_SetVolume(LegacySound_GetSlot(sound), (float)value, time);
}
void F_SoundGlobalVolume(RValue&, CInstance*, CInstance*, int, RValue* a) {
  if (!Guarded()) Sound_SetMasterVolume(Arg_Float(a, 0));
}

// Rows accepted and ignored on this platform: each reads its arguments with
// their types (so a wrong one is still reported) and finds its sound.
// `kinds`: r real, i int32, s text, for the arguments after the index.
template <const char* Kinds, bool HasSound, bool NewAudioGuard>
void F_IgnoredSoundRow(RValue&, CInstance*, CInstance*, int, RValue* a) {
  // With NewAudioGuard false the row is skipped only when audio is off, so its arguments are still
  // checked while the package uses the audio engine.
  if (NewAudioGuard ? Guarded() : !Audio_IsOn()) return;
  int first = 0;
  if (HasSound) {
    // The lookup also prepares the sound, and a missing one is reported before the later arguments
    // are read.
    if (FindSound(Arg_Int32(a, 0)) == nullptr) return;
    first = 1;
  }
  // Kinds counts from 0 while its arguments start at first. For kCone, "rrriir", behind a sound, i
  // = 3 reads a[4] as an int32 and i = 5 reads a[6] as a real.
  for (int i = 0; Kinds[i] != 0; ++i) {
    if (Kinds[i] == 'r') (void)Arg_Real(a, first + i);
    if (Kinds[i] == 'i') (void)Arg_Int32(a, first + i);
    if (Kinds[i] == 's') (void)Arg_Text(a, first + i);
  }
}

// Named arrays are needed because a string literal cannot be a template argument for a const char*
// parameter. The length, plus one where the row takes a sound, must match the counts in the table:
// kEcho has 5 letters and sound_effect_echo takes 6.
constexpr char kR[] = "r";
constexpr char kS[] = "s";
constexpr char kI[] = "i";
constexpr char kChorus[] = "rrrriri";
constexpr char kRRRRRR[] = "rrrrrr";
constexpr char kEcho[] = "rrrri";
constexpr char kII[] = "ii";
constexpr char kRRR[] = "rrr";
constexpr char kRRRR[] = "rrrr";
constexpr char kRR[] = "rr";
constexpr char kCone[] = "rrriir";

// ---- CD rows: the machine's drive (audio/cd_audio.h) ----

void F_CdInit(RValue&, CInstance*, CInstance*, int, RValue*) { CDAudio_Init(); }
void F_CdPresent(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_Present() ? 1 : 0); }
void F_CdNumber(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_TrackCount()); }
void F_CdPlaying(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_Playing() ? 1 : 0); }
void F_CdPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_Paused() ? 1 : 0); }
void F_CdTrack(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_Track()); }
void F_CdLength(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_Length()); }
void F_CdTrackLength(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  SetReal(result, CDAudio_TrackLength(Arg_Int32(a, 0)));
}
void F_CdPosition(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, CDAudio_Position()); }
void F_CdTrackPosition(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, CDAudio_TrackPosition());
}
void F_CdPlay(RValue&, CInstance*, CInstance*, int, RValue* a) { CDAudio_Play(Arg_Int32(a, 0), Arg_Int32(a, 1)); }
void F_CdStop(RValue&, CInstance*, CInstance*, int, RValue*) { CDAudio_Stop(); }
void F_CdPause(RValue&, CInstance*, CInstance*, int, RValue*) { CDAudio_Pause(); }
void F_CdResume(RValue&, CInstance*, CInstance*, int, RValue*) { CDAudio_Resume(); }
void F_CdSetPosition(RValue&, CInstance*, CInstance*, int, RValue* a) { CDAudio_SetPosition(Arg_Int32(a, 0)); }
void F_CdSetTrackPosition(RValue&, CInstance*, CInstance*, int, RValue* a) {
  CDAudio_SetTrackPosition(Arg_Int32(a, 0));
}
void F_CdOpenDoor(RValue&, CInstance*, CInstance*, int, RValue*) { CDAudio_OpenDoor(); }
void F_CdCloseDoor(RValue&, CInstance*, CInstance*, int, RValue*) { CDAudio_CloseDoor(); }
// The media commands of the CD device are answered from the drive; others
// answer "" (audio/cd_audio.h).
void F_MciCommand(RValue& result, CInstance*, CInstance*, int, RValue* a) {
  // Keeps at most 255 characters of the reply. An empty reply passes through, since substr from 0
  // is valid on an empty string.
  const std::string reply = CDAudio_Command(Arg_Text(a, 0)).substr(0, 255);
  RValue_Release(&result);
  RValue_SetString(&result, reply.c_str());
}

constexpr uint8_t k1 = BUILTIN_FLAG_1;

// The two numbers in each row equal how many arguments its function reads. Change them together,
// as the functions index a[] without checking a count.
const BuiltinDef kLegacySoundFunctions[] = {
    {"sound_play", F_SoundPlay, 1, 1},
    {"sound_loop", F_SoundLoop, 1, 1},
    {"sound_stop", F_SoundStop, 1, 1},
    {"sound_stop_all", F_SoundStopAll, 0, 0},
    {"sound_isplaying", F_SoundIsPlaying, 1, 1},
    {"sound_volume", F_SoundVolume, 2, 2},
    {"sound_fade", F_SoundFade, 3, 3},
    {"sound_pan", F_IgnoredSoundRow<kR, true, true>, 2, 2},
    {"sound_background_tempo", F_IgnoredSoundRow<kR, false, true>, 1, 1},
    {"sound_global_volume", F_SoundGlobalVolume, 1, 1},
    {"sound_set_search_directory", F_IgnoredSoundRow<kS, false, true>, 1, 1},
    {"sound_effect_set", F_IgnoredSoundRow<kI, true, true>, 2, 2, k1},
    {"sound_effect_chorus", F_IgnoredSoundRow<kChorus, true, true>, 8, 8, k1},
    {"sound_effect_compressor", F_IgnoredSoundRow<kRRRRRR, true, true>, 7, 7, k1},
    {"sound_effect_echo", F_IgnoredSoundRow<kEcho, true, true>, 6, 6, k1},
    {"sound_effect_flanger", F_IgnoredSoundRow<kChorus, true, true>, 8, 8, k1},
    {"sound_effect_gargle", F_IgnoredSoundRow<kII, true, true>, 3, 3, k1},
    {"sound_effect_equalizer", F_IgnoredSoundRow<kRRR, true, true>, 4, 4, k1},
    {"sound_effect_reverb", F_IgnoredSoundRow<kRRRR, true, true>, 5, 5, k1},
    {"sound_3d_set_sound_position", F_IgnoredSoundRow<kRRR, true, true>, 4, 4, k1},
    {"sound_3d_set_sound_velocity", F_IgnoredSoundRow<kRRR, true, false>, 4, 4, k1},
    {"sound_3d_set_sound_distance", F_IgnoredSoundRow<kRR, true, false>, 3, 3, k1},
    {"sound_3d_set_sound_cone", F_IgnoredSoundRow<kCone, true, false>, 7, 7, k1},
    {"cd_init", F_CdInit, 0, 0, k1},
    {"cd_present", F_CdPresent, 0, 0, k1},
    {"cd_number", F_CdNumber, 0, 0, k1},
    {"cd_playing", F_CdPlaying, 0, 0, k1},
    {"cd_paused", F_CdPaused, 0, 0, k1},
    {"cd_track", F_CdTrack, 0, 0, k1},
    {"cd_length", F_CdLength, 0, 0, k1},
    {"cd_track_length", F_CdTrackLength, 1, 1, k1},
    {"cd_position", F_CdPosition, 0, 0, k1},
    {"cd_track_position", F_CdTrackPosition, 0, 0, k1},
    {"cd_play", F_CdPlay, 2, 2, k1},
    {"cd_stop", F_CdStop, 0, 0, k1},
    {"cd_pause", F_CdPause, 0, 0, k1},
    {"cd_resume", F_CdResume, 0, 0, k1},
    {"cd_set_position", F_CdSetPosition, 1, 1, k1},
    {"cd_set_track_position", F_CdSetTrackPosition, 1, 1, k1},
    {"cd_open_door", F_CdOpenDoor, 0, 0, k1},
    {"cd_close_door", F_CdCloseDoor, 0, 0, k1},
    {"MCI_command", F_MciCommand, 1, 1, k1},
};

}  // namespace

void LegacySound_RegisterFunctions() { Builtins_Register(kLegacySoundFunctions); }
