/*
 * Gives scripts their functions for asking about sounds and for changing the older system's
 * sounds. Each function reads its arguments by position and then g_UseNewAudio or the older
 * records, so the choice of system is made at the call and not at registration. Existence and
 * names are answered by whichever system is in use, while kind and preload come from the older
 * records whatever the switch says. Adding, replacing, deleting, discarding and restoring do
 * nothing to a sound while the audio engine is in use.
 */
#include "audio/sound_resource_builtins.h"

#include "audio/sound_tables.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// Turns a missing text into an empty one, so Sound_Add and Sound_Replace are handed a non-null
// file name.
const char* TextArg(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  return text != nullptr ? text : "";
}

void F_SoundExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t sound = Arg_Int32(args, 0);
  SetReal(result, (g_UseNewAudio ? Audio_Exists(sound) : Sound_Exists(sound)) ? 1 : 0);
}

void F_SoundGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t sound = Arg_Int32(args, 0);
  // The old value is let go before the name takes its place in the same result.
  RValue_Release(&result);
  RValue_SetString(&result, g_UseNewAudio ? Audio_GetName(sound) : Sound_GetName(sound));
}

void F_SoundGetKind(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CSound* sound = Sound_Data(Arg_Int32(args, 0));
  // -1 marks a missing sound, since 0 is itself a kind.
  SetReal(result, sound != nullptr ? sound->kind : -1);
}

void F_SoundGetPreload(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CSound* sound = Sound_Data(Arg_Int32(args, 0));
  SetReal(result, sound != nullptr && sound->preload ? 1 : 0);
}

// The older system's records only: the audio engine keeps no such record.
void F_SoundDiscard(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // A null sound stands both for a missing record and for the audio engine being in use, so one
  // test below covers the two.
  CSound* sound = g_UseNewAudio ? nullptr : Sound_Data(Arg_Int32(args, 0));
  if (sound != nullptr) sound->Discard();
}

void F_SoundRestore(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CSound* sound = g_UseNewAudio ? nullptr : Sound_Data(Arg_Int32(args, 0));
  if (sound != nullptr) sound->Restore();
}

void F_SoundAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* file = TextArg(args, 0);
  const int32_t kind = Arg_Int32(args, 1);
  const bool preload = Arg_Bool(args, 2);
  SetReal(result, g_UseNewAudio ? 0 : Sound_Add(file, kind, preload));
}

void F_SoundReplace(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t sound = Arg_Int32(args, 0);
  const char* file = TextArg(args, 1);
  const int32_t kind = Arg_Int32(args, 2);
  const bool preload = Arg_Bool(args, 3);
  // The checks run left to right: Sound_Replace is reached only for a filled slot of the older
  // system.
  const bool replaced = !g_UseNewAudio && Sound_Exists(sound) && Sound_Replace(sound, file, kind, preload);
  SetReal(result, replaced ? 1 : 0);
}

void F_SoundDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t sound = Arg_Int32(args, 0);
  // Set first, so that both the early return and the error path below answer 0.
  SetReal(result, 0);
  if (g_UseNewAudio) return;
  if (Sound_Delete(sound)) {
    SetReal(result, 1);
    return;
  }
  Error_ShowRuntime("Trying to delete non-existing sound.", false);
}

// Two pairs of names share a function: sound_name with sound_get_name, and audio_delete with
// sound_delete, so audio_delete too acts on the older system's sounds.
const BuiltinDef kSoundResourceFunctions[] = {
    {"sound_name", F_SoundGetName, 1, 1},
    {"sound_exists", F_SoundExists, 1, 1},
    {"sound_get_name", F_SoundGetName, 1, 1},
    {"sound_get_kind", F_SoundGetKind, 1, 1},
    {"sound_get_preload", F_SoundGetPreload, 1, 1},
    {"sound_discard", F_SoundDiscard, 1, 1},
    {"sound_restore", F_SoundRestore, 1, 1},
    {"sound_add", F_SoundAdd, 3, 3, BUILTIN_FLAG_1},
    {"sound_replace", F_SoundReplace, 4, 4, BUILTIN_FLAG_1},
    {"sound_delete", F_SoundDelete, 1, 1, BUILTIN_FLAG_1},
    {"audio_delete", F_SoundDelete, 1, 1, BUILTIN_FLAG_1},
};

}  // namespace

void SoundResource_RegisterFunctions() { Builtins_Register(kSoundResourceFunctions); }
