// Sound data as a package and its audio-group files hold it. The first byte
// chooses:
//   0  a package image: its sound chunk, audio-group chunk and sound data
//      chunk read by the audio engine, every sound prepared (WAV images
//      read, Ogg data decoded whole or its header read) on a loopback
//      device, and played for a few frames;
//   1  the same package read by the older sound system, each sound prepared
//      into its slot;
//   2  a package (u32 length, then its bytes) followed by the file of its
//      audio group 1, loaded as audio_group_load loads it;
//   3  Ogg data alone, as a sound's data: decoded whole and its header read.
// Every reader answers false or leaves a sound without data for damaged
// bytes, and never reads outside them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/legacy_sound.h"
#include "audio/ogg_audio.h"
#include "audio/sound_tables.h"
#include "core/byte_reader.h"
#include "core/file_layer.h"
#include "core/package_image.h"
#include "fuzz_support.h"
#include "platform/openal_device.h"
#include "run_settings_builder.h"

namespace {

constexpr int32_t kRate = 22050;

// The engine on a mono loopback device, for the whole process; without the
// device the sounds are read but not prepared.
void InitAudio() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz::InitRuntime();
  fuzz::UseScratchFolders();
  static harness::RunSettings settings;
  settings.NewAudio(true);
  std::string why;
  if (OpenAL_OpenLoopback(kRate, 1, &why)) {
    Audio_Init();
    std::atexit([] {
      SoundTables_Clear();
      Audio_Shutdown();
      OpenAL_Close();
    });
  }
  // The group loader runs on the caller's thread: one input, one outcome.
  AudioGroups_SetThreadStarter([](void (*routine)(int32_t), int32_t group) {
    routine(group);
    return true;
  });
}

struct Chunks {
  PackageImage image;
  const uint8_t* sond = nullptr;
  const uint8_t* agrp = nullptr;
  const uint8_t* audo = nullptr;
  uint32_t sondSize = 0, agrpSize = 0, audoSize = 0;
};

// The chunks of a package image: "FORM", its size, then tag, size, bytes.
Chunks FindChunks(const uint8_t* data, size_t size) {
  Chunks c;
  c.image = PackageImage{data, size, 17};
  size_t at = 8;
  while (size >= at + 8) {
    const uint32_t n = ReadU32(data + at + 4);
    if (n > size - at - 8) break;
    const uint8_t* body = data + at + 8;
    if (std::memcmp(data + at, "SOND", 4) == 0) c.sond = body, c.sondSize = n;
    if (std::memcmp(data + at, "AGRP", 4) == 0) c.agrp = body, c.agrpSize = n;
    if (std::memcmp(data + at, "AUDO", 4) == 0) c.audo = body, c.audoSize = n;
    at += 8 + (size_t)n;
  }
  return c;
}

// The audio engine's reading, as the loader does it; false when a chunk is
// refused.
bool LoadNewAudio(const Chunks& c) {
  std::string error;
  if ((c.sond != nullptr && !Audio_Load(c.sond, c.sondSize, c.image, &error)) ||
      (c.agrp != nullptr && !AudioGroup_Load(c.agrp, c.agrpSize, c.image, &error)) ||
      (c.audo != nullptr && !Audio_WAVs(c.audo, c.audoSize, c.image.base, c.image.size, 0, &error))) {
    fuzz::NoteRefusal(error);
    return false;
  }
  if (c.sond == nullptr || c.audo == nullptr) fuzz::NoteRefusal("no sound chunk or no sound data chunk");
  Audio_Prepare();
  // A sound whose data was there but could not be prepared.
  for (int32_t i = 0; i < Audio_GetSoundCount(); ++i) {
    const CAudioSound* sound = Audio_GetSound(i);
    if (sound != nullptr && sound->group == 0 && sound->waveData != nullptr && !sound->streamed && !sound->compressed &&
        sound->alBuffer <= 0 && Audio_IsOn())
      fuzz::NoteRefusal("sound " + sound->fileName + " was not prepared");
  }
  return true;
}

void PlayEverySound() {
  for (int32_t i = 0; i < Audio_GetSoundCount(); ++i) {
    CAudioSound* sound = Audio_GetSound(i);
    if (sound == nullptr || sound->streamed) continue;
    if (sound->compressed && sound->oggData != nullptr) OggAudio_ReadInfo(sound);
    if (!sound->compressed) Audio_PlaySimpleSound(i, 1, false);
  }
  Audio_Tick();
  int16_t frames[256];
  OpenAL_Render(frames, 256);
  Audio_StopAllVoices(true);
  Audio_Tick();
}

void LoadOldSound(const Chunks& c) {
  harness::RunSettings old;
  old.NewAudio(false);
  std::string error;
  if (c.sond == nullptr || c.audo == nullptr || !Sound_Init(c.sond, c.sondSize, c.image, &error) ||
      !Wave_Init(c.audo, c.audoSize, c.image, &error)) {
    fuzz::NoteRefusal(error.empty() ? "no sound chunk or no sound data chunk" : error);
    return;
  }
  for (int32_t i = 0; i < Sound_Count(); ++i) {
    CSound* sound = Sound_Data(i);
    if (sound == nullptr) continue;
    LegacySound_Prepare(sound);
    LegacySound_Release(sound);
  }
}

void LoadGroupFile(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const uint32_t n = ReadU32(data);
  if (n > size - 4) return;
  const Chunks c = FindChunks(data + 4, n);
  if (!LoadNewAudio(c)) return;
  if (AudioGroups_Count() < 2) return fuzz::NoteRefusal("no audio group 1");
  AudioGroups_AssignSounds();
  if (!fuzz::WriteGameFile("audiogroup1.dat", data + 4 + n, size - 4 - n)) return;
  if (!AudioGroups_Load(1)) return fuzz::NoteRefusal("audio group 1 did not load");
  AudioGroups_Tick();
  if (!AudioGroups_IsLoaded(1)) fuzz::NoteRefusal("audio group 1 did not finish loading");
  PlayEverySound();
  AudioGroups_Unload(1);
  AudioGroups_Tick();
}

void DecodeOgg(const uint8_t* data, size_t size) {
  CAudioSound sound;
  sound.fileName = "fuzz.ogg";
  sound.compressed = true;
  sound.oggData = data;
  sound.oggSize = (int32_t)size;
  OggAudio_ReadInfo(&sound);
  if (sound.sampleCount <= 0) fuzz::NoteRefusal("no Ogg Vorbis header");
  // The sound lets go of the buffer it was decoded into.
  sound.alBuffer = (int32_t)Ogg_DecompressWhole(&sound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitAudio();
  if (size < 1 || size > (1u << 22)) return 0;
  const uint8_t mode = data[0] % 4;
  // The sounds point into the bytes: a copy of their own, which lives until
  // the sounds are gone.
  std::vector<uint8_t> bytes(data + 1, data + size);
  switch (mode) {
    case 0:
      if (LoadNewAudio(FindChunks(bytes.data(), bytes.size()))) PlayEverySound();
      break;
    case 1:
      LoadOldSound(FindChunks(bytes.data(), bytes.size()));
      break;
    case 2:
      LoadGroupFile(bytes.data(), bytes.size());
      break;
    default:
      DecodeOgg(bytes.data(), bytes.size());
      break;
  }
  SoundTables_Clear();
  fuzz::TakeErrors();
  return 0;
}
