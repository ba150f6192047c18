/*
 * Turns the package's sound records into playable slots. A CSound record stores the index of its
 * slot, and a slot may own a sample: one OpenAL buffer shared by four sources. Music has no
 * sample; it goes by file name to the one music player, so a new piece replaces the last.
 * Sound_Init must run before Wave_Init, which attaches data to the records already made, and
 * LegacySound_PrepareSystem must find the device open before samples can load. Volume changes are
 * only noted when asked for and take effect over later calls of LegacySound_Tick.
 */
#include "audio/legacy_sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/music_player.h"
#include "audio/sound_tables.h"
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/save_area.h"
#include "platform/openal_device.h"

namespace {

// How many times one sample can sound at once, since a source plays one thing at a time.
constexpr int32_t kSampleSources = 4;

// One loaded sound. The gain leaves out the master volume, which is multiplied in when a source's
// gain is set; step is added to gain once a tick while steps is above 0.
struct Sample {
  uint32_t buffer = 0;
  uint32_t sources[kSampleSources] = {};
  int32_t next = 0;
  float gain = 1.0f;
  float step = 0.0f;
  int32_t steps = 0;
};

// A slot owns its sample. The sample is null for music, and also when loading failed, so code that
// uses it tests for null first.
struct Slot {
  bool inUse = false;
  bool paused = false;
  // 1 means the shared music volume applies; NewSlot stores kind 3 as 1 too.
  int32_t kind = 0;
  Sample* sample = nullptr;
};

struct LegacySound {
  // Gates loading, playing and ticking: while it is false those calls return at once.
  bool started = false;
  float masterVolume = 1.0f;
  std::vector<Slot> slots;
  std::string musicName;      // the music playing, empty for none
  std::string lastMusic;      // the file name of the last music sound started
  float musicVolume = 1.0f;
  float musicStep = 0.0f;
  int32_t musicSteps = 0;
  bool midiSaid = false;
};
LegacySound s_Legacy;

// Music names are cut to one less than this, 255 characters.
constexpr size_t kMusicNameBytes = 256;

// Stops the sources and detaches them before the buffer goes, because OpenAL refuses to delete a
// buffer that a source still holds.
void FreeSample(Sample* sample) {
  if (sample == nullptr) return;
  for (uint32_t source : sample->sources) {
    OpenAL_Stop(source);
    OpenAL_SourceBuffer(source, 0);
  }
  OpenAL_DeleteSources(kSampleSources, sample->sources);
  OpenAL_DeleteBuffers(1, &sample->buffer);
  delete sample;
}

void ReportErrors(const char* where) {
  const int32_t error = OpenAL_GetError();
  if (error != 0) g_DebugConsole->Output("AL Error : %08x(%d) %s\n", error, error, where);
}

// Makes a buffer from a whole sound file in memory and binds it to four new sources. The result is
// null when the system is not started or a step fails, and what was made up to then is deleted;
// otherwise the caller owns it.
Sample* LoadSample(const uint8_t* bytes, size_t length) {
  if (!s_Legacy.started) return nullptr;
  std::string why;
  const uint32_t buffer = OpenAL_BufferFromFileImage(bytes, length, &why);
  if (buffer == 0) {
    g_DebugConsole->Output("ALUT error on load : %s\n", why.c_str());
    return nullptr;
  }
  if (const int32_t error = OpenAL_GetError(); error != 0) {
    g_DebugConsole->Output("AL error on load %08x(%d)\n", error, error);
    OpenAL_DeleteBuffers(1, &buffer);
    return nullptr;
  }
  auto* sample = new Sample();
  sample->buffer = buffer;
  if (!OpenAL_GenSources(kSampleSources, sample->sources)) {
    ReportErrors("generating the sample's sources");
    OpenAL_DeleteBuffers(1, &buffer);
    delete sample;
    return nullptr;
  }
  for (uint32_t source : sample->sources) {
    OpenAL_SourceBuffer(source, buffer);
    ReportErrors("binding the sample's buffer");
  }
  return sample;
}

// Takes the lowest free slot, or adds one at the end. Adding can move the whole vector, so a Slot
// pointer obtained earlier must not be used after this call; the index stays good.
int32_t NewSlot(int32_t kind) {
  Slot slot;
  slot.inUse = true;
  slot.kind = kind == 3 ? 1 : kind;
  for (size_t i = 0; i < s_Legacy.slots.size(); ++i) {
    if (!s_Legacy.slots[i].inUse) {
      s_Legacy.slots[i] = slot;
      return (int32_t)i;
    }
  }
  s_Legacy.slots.push_back(slot);
  return (int32_t)s_Legacy.slots.size() - 1;
}

// Null for an index outside the table, such as the -1 of a sound that is not prepared. A free slot
// is still returned.
Slot* SlotAt(int32_t slot) {
  return slot >= 0 && slot < (int32_t)s_Legacy.slots.size() ? &s_Legacy.slots[slot] : nullptr;
}

// The case of letters counts: "a.MP3" does not end with ".mp3".
bool EndsWith(const char* name, const char* ending) {
  const size_t n = std::strlen(name), e = std::strlen(ending);
  return n >= e && std::strcmp(name + n - e, ending) == 0;
}

// Resets the record but leaves waveData and audioIndex to the caller. It drops the slot index
// without freeing the slot, so a prepared sound has to go through LegacySound_Release first.
void ClearRecord(CSound* sound) {
  sound->extension.clear();
  sound->fileName.clear();
  sound->stream.clear();
  sound->stream.shrink_to_fit();
  sound->kind = -1;
  sound->preload = 1;
  sound->effects = 0;
  sound->volume = 1.0;
  sound->pan = 0.0;
  sound->slot = -1;
}

// Steps of a fade of `milliseconds` at the game's frame rate, at least 1.
int32_t FadeSteps(int32_t milliseconds) { return Audio_FadeTicks(milliseconds); }

// An empty musicName is how the other functions know that no music is on. lastMusic is left alone
// here.
void StopMusic() {
  s_Legacy.musicName.clear();
  MusicPlayer_Stop();
}

// Plays one file as the music, stopping any before it. A name that does not begin with a slash of
// either kind is taken from the game directory: "a.mp3" under "/games/x" becomes "/games/x/a.mp3".
void PlayMusicFile(const std::string& name, bool loop) {
  if (!s_Legacy.musicName.empty()) StopMusic();
  s_Legacy.musicName = name.substr(0, kMusicNameBytes - 1);
  std::string path = s_Legacy.musicName;
  if (path.empty() || (path[0] != '/' && path[0] != '\\')) {
    std::string folder = SaveArea_GetGameDirectory() != nullptr ? SaveArea_GetGameDirectory() : "";
    if (!folder.empty() && folder.back() != '/') folder += '/';
    path = folder + path;
  }
  std::string why;
  if (!MusicPlayer_Open(path.c_str(), loop, &why)) {
    g_DebugConsole->Output("error opening mp3 file %s - %s\n", path.c_str(), why.c_str());
    return;
  }
  // The music volume outlives a single piece, so it is given to the player again after each
  // successful open.
  MusicPlayer_SetVolume(s_Legacy.musicVolume);
}

}  // namespace

// ---- The package's chunks ----

bool Sound_Init(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_DebugConsole->Output("Sound_Init()\n");
  uint32_t count = 0;
  if (!ReadChunkCount(data, size, "sound", &count, error)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The chunk is a count followed by that many 4-byte offsets into the package image.
    const uint32_t offset = ReadU32(data + 4 + 4 * i);
    if (offset == 0) {
      const int32_t index = Sound_AddNamed("");
      Sound_Delete(index);
      continue;
    }
    // The record is nine 4-byte fields, the last at offset 32, hence 36 bytes.
    if (!Inside(image.size, offset, 36)) {
      *error = "The game package is damaged: sound " + std::to_string(i) + " lies outside the package";
      return false;
    }
    const uint8_t* entry = image.base + offset;
    const char* name = ImageText(image.base, image.size, ReadU32(entry));
    const uint32_t extensionAt = ReadU32(entry + 8), fileAt = ReadU32(entry + 12);
    const char* extension = TextAt(image.base, image.size, extensionAt);
    const char* file = TextAt(image.base, image.size, fileAt);
    // The extension and file name may be absent, shown by an offset of 0, but the name must always
    // resolve to a text.
    if (name == nullptr || (extensionAt != 0 && extension == nullptr) || (fileAt != 0 && file == nullptr)) {
      *error = "The game package is damaged: a text of sound " + std::to_string(i) + " lies outside the package";
      return false;
    }
    CSound* sound = Sound_Data(Sound_AddNamed(name));
    ClearRecord(sound);
    sound->kind = ReadI32(entry + 4);
    sound->extension = extension != nullptr ? extension : "";
    sound->fileName = file != nullptr ? file : "";
    sound->effects = ReadI32(entry + 16);
    sound->volume = ReadF32(entry + 20);
    sound->pan = ReadF32(entry + 24);
    sound->preload = ReadU32(entry + 28) != 0 ? 1 : 0;
    sound->audioIndex = ReadI32(entry + 32);
  }
  return true;
}

bool Wave_Init(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_DebugConsole->Output("Wave_Init()\n");
  uint32_t count = 0;
  if (!ReadChunkCount(data, size, "sound data", &count, error)) return false;
  // Every entry lies inside the package, whether a sound uses it or not.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadU32(data + 4 + 4 * i);
    if (offset == 0) continue;
    // The entry is a 4-byte length and then that many bytes. With offset 100 and length 50, bytes
    // 100 to 153 must be inside. The sum is made in 64 bits so that it cannot wrap round.
    if (!Inside(image.size, offset, 4) || !Inside(image.size, (uint64_t)offset + 4, ReadU32(image.base + offset))) {
      *error = "The game package is damaged: sound data " + std::to_string(i) + " lies outside the package";
      return false;
    }
  }
  for (int32_t i = 0; i < Sound_Count(); ++i) {
    CSound* sound = Sound_Data(i);
    if (sound == nullptr) continue;
    sound->waveData = nullptr;
    // A sound with no valid data index keeps null wave data; LegacySound_Prepare then looks at its
    // stream.
    if (sound->audioIndex < 0 || (uint32_t)sound->audioIndex >= count) continue;
    const uint32_t offset = ReadU32(data + 4 + 4 * (uint32_t)sound->audioIndex);
    // Points at the length word inside the image and copies nothing, so the image must stay in
    // memory as long as sounds may be prepared from it.
    if (offset != 0) sound->waveData = image.base + offset;
  }
  return true;
}

// ---- Start-up and end ----

void LegacySound_PrepareSystem() {
  s_Legacy.started = OpenAL_IsOpen();
  s_Legacy.musicName.clear();
  for (Slot& slot : s_Legacy.slots) FreeSample(slot.sample);
  s_Legacy.slots.clear();
  Audio_Init();
}

bool LegacySound_PrepareAll() {
  for (int32_t i = 0; i < Sound_Count(); ++i) {
    CSound* sound = Sound_Data(i);
    if (sound != nullptr && sound->preload) LegacySound_Prepare(sound);
  }
  return true;
}

// Frees the samples and forgets the slot indexes. The records and their wave data stay, so the
// sounds can be prepared again after the next LegacySound_PrepareSystem.
void LegacySound_End() {
  if (!s_Legacy.started) return;
  Audio_Shutdown();
  StopMusic();
  for (int32_t i = 0; i < Sound_Count(); ++i) {
    if (CSound* sound = Sound_Data(i)) sound->slot = -1;
  }
  for (Slot& slot : s_Legacy.slots) FreeSample(slot.sample);
  s_Legacy.slots.clear();
  s_Legacy.started = false;
}

// ---- Sounds ----

bool LegacySound_Prepare(CSound* sound) {
  if (sound->slot >= 0) return true;
  int32_t slot = -1;
  // MP3 music needs only a slot, as the player opens the file by name. Kind 0 is left out of this
  // and loads as a sample whatever its extension.
  if (sound->kind != 0 && sound->extension.compare(0, 4, ".mp3") == 0) {
    slot = NewSlot(sound->kind);
  } else if (sound->kind >= 0 && sound->kind <= 2) {
    if (sound->waveData != nullptr) {
      slot = NewSlot(sound->kind);
      // Package data of kind 1 is not loaded, since that kind is played as music.
      if (s_Legacy.slots[slot].kind != 1) {
        s_Legacy.slots[slot].sample = LoadSample(sound->waveData + 4, ReadU32(sound->waveData));
      }
    } else if (!sound->stream.empty()) {
      slot = NewSlot(sound->kind);
      s_Legacy.slots[slot].sample = LoadSample(sound->stream.data(), sound->stream.size());
    } else {
      return false;
    }
  } else if (sound->kind == 3) {
    slot = NewSlot(3);
  }
  if (slot < 0) return false;
  sound->slot = slot;
  // Even at 0 milliseconds this is a fade of one step, so the volume arrives with the next tick.
  // For a slot of kind 1 it moves the shared music volume.
  Sound_SetVolume(slot, (float)sound->volume, 0);
  return true;
}

// Loads a sound that was not preloaded the first time its slot is wanted; -1 when it cannot be
// prepared.
int32_t LegacySound_GetSlot(CSound* sound) {
  if (sound == nullptr) return -1;
  if (sound->slot < 0) LegacySound_Prepare(sound);
  return sound->slot;
}

void LegacySound_Release(CSound* sound) {
  if (sound == nullptr || sound->slot < 0) return;
  if (Slot* slot = SlotAt(sound->slot)) {
    FreeSample(slot->sample);
    *slot = Slot{};
  }
  // The freed slot may soon go to another sound, so the old index must not remain here.
  sound->slot = -1;
}

bool LegacySound_LoadFromFile(CSound* sound, const char* file, int32_t kind, bool preload) {
  // Must come before ClearRecord, which would lose the slot index and with it the loaded sample.
  LegacySound_Release(sound);
  ClearRecord(sound);
  size_t size = 0;
  uint8_t* bytes = LoadSave_ReadGameFile(file, &size);
  if (bytes == nullptr) return false;
  sound->stream.assign(bytes, bytes + size);
  MM_Free(bytes);
  const char* dot = std::strrchr(file, '.');
  const char* slash = std::max(std::strrchr(file, '/'), std::strrchr(file, '\\'));
  // A dot counts only after the last slash: "music.d/theme" has no extension, "music.d/theme.wav"
  // has ".wav".
  sound->extension = dot != nullptr && (slash == nullptr || dot > slash) ? dot : "";
  sound->fileName = slash != nullptr ? slash + 1 : file;
  sound->kind = kind;
  sound->preload = preload ? 1 : 0;
  // With no package data, LegacySound_Prepare takes the stream just read.
  sound->waveData = nullptr;
  if (preload) LegacySound_Prepare(sound);
  return true;
}

int32_t LegacySound_Add(const char* file, int32_t kind, bool preload) {
  const int32_t index = Sound_AddNamed(file);
  return LegacySound_LoadFromFile(Sound_Data(index), file, kind, preload) ? index : -1;
}

bool LegacySound_Replace(int32_t index, const char* file, int32_t kind, bool preload) {
  CSound* sound = Sound_Data(index);
  if (sound == nullptr) return false;
  return LegacySound_LoadFromFile(sound, file, kind, preload);
}

// ---- Playing ----

void Sound_Play(const char* name, int32_t slot, bool loop) {
  if (!s_Legacy.started || name == nullptr) return;
  if (std::strlen(name) >= 4 && EndsWith(name, ".mp3")) {
    s_Legacy.lastMusic = name;
    PlayMusicFile(name, loop);
    return;
  }
  if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
    // Keeps the name the game asked for, while musicName holds the file played. For "a.mid" they
    // are "a.mid" and "a.mp3", and Sound_Stop and Sound_IsPlaying accept either.
    s_Legacy.lastMusic = name;
    // MIDI is not synthesised: a MIDI sound plays the MP3 of its name.
    const std::string music = LegacySound_MidiMusicName(name);
    if (!LoadSave_GameFileExists(music.c_str()) && music[0] != '/') {
      if (!s_Legacy.midiSaid) g_DebugConsole->Output("MIDI music is not supported: %s does not play\n", name);
      s_Legacy.midiSaid = true;
      return;
    }
    PlayMusicFile(music, loop);
    return;
  }
  Slot* s = SlotAt(slot);
  if (s == nullptr || s->sample == nullptr) return;
  Sample* sample = s->sample;
  const uint32_t source = sample->sources[sample->next];
  // The sources take turns 0, 1, 2, 3, 0, so a fifth play while four still sound reuses the one
  // started first.
  sample->next = (sample->next + 1) % kSampleSources;
  OpenAL_SourceF(source, AlParam::Gain, sample->gain * s_Legacy.masterVolume);
  OpenAL_SourceI(source, AlParam::Looping, loop ? 1 : 0);
  OpenAL_Play(source);
}

// Stops the music when the name matches it, otherwise all four sources of the slot's sample.
void Sound_Stop(const char* name, int32_t slot) {
  if (!s_Legacy.started) return;
  if (name != nullptr && !s_Legacy.musicName.empty() &&
      (s_Legacy.lastMusic == name || s_Legacy.musicName == name)) {
    StopMusic();
    s_Legacy.lastMusic.clear();
    return;
  }
  Slot* s = SlotAt(slot);
  if (s == nullptr || s->sample == nullptr) return;
  for (uint32_t source : s->sample->sources) OpenAL_Stop(source);
}

bool Sound_IsPlaying(const char* name, int32_t slot) {
  if (!s_Legacy.started) return false;
  if (name != nullptr && !s_Legacy.musicName.empty() && (s_Legacy.lastMusic == name || s_Legacy.musicName == name)) {
    return MusicPlayer_IsPlaying();
  }
  Slot* s = SlotAt(slot);
  if (s == nullptr || s->sample == nullptr) return false;
  for (uint32_t source : s->sample->sources) {
    if (OpenAL_SourceState(source) == AlState::Playing) return true;
  }
  return false;
}

void Sound_StopAll() {
  if (!s_Legacy.started) return;
  for (Slot& slot : s_Legacy.slots) {
    if (!slot.inUse || slot.sample == nullptr) continue;
    for (uint32_t source : slot.sample->sources) OpenAL_Stop(source);
  }
  StopMusic();
}

// Starts a fade from the present volume, replacing one under way. Going from 1.0 to 0.4 in 30
// steps adds -0.02 a tick.
void Sound_SetVolume(int32_t slot, float volume, int32_t milliseconds) {
  Slot* s = SlotAt(slot);
  if (s == nullptr) return;
  const int32_t steps = FadeSteps(milliseconds);
  if (s->kind == 1) {
    s_Legacy.musicStep = (volume - s_Legacy.musicVolume) / (float)steps;
    s_Legacy.musicSteps = steps;
  } else if (s->sample != nullptr) {
    s->sample->step = (volume - s->sample->gain) / (float)steps;
    s->sample->steps = steps;
  }
}

// Reaches a sample's source when it is next played or during a fade; the music volume does not
// include it.
void Sound_SetMasterVolume(float volume) { s_Legacy.masterVolume = volume; }

void LegacySound_Tick() {
  if (!s_Legacy.started) return;
  Audio_CheckError("SoundHardware::Tick");
  for (Slot& slot : s_Legacy.slots) {
    Sample* sample = slot.sample;
    if (!slot.inUse || sample == nullptr || sample->steps <= 0) continue;
    // Kept within 0 to 1 whatever volume was asked for.
    sample->gain = std::clamp(sample->gain + sample->step, 0.0f, 1.0f);
    --sample->steps;
    for (uint32_t source : sample->sources) {
      // Sources that are not playing are skipped, as Sound_Play sets the gain afresh when it
      // starts one.
      if (OpenAL_SourceState(source) == AlState::Playing) {
        OpenAL_SourceF(source, AlParam::Gain, sample->gain * s_Legacy.masterVolume);
      }
    }
  }
  if (s_Legacy.musicSteps > 0) {
    --s_Legacy.musicSteps;
    s_Legacy.musicVolume += s_Legacy.musicStep;
    MusicPlayer_SetVolume(s_Legacy.musicVolume);
  }
  MusicPlayer_Tick();
}

// ---- Read-outs ----

int32_t LegacySound_SlotCount() { return (int32_t)s_Legacy.slots.size(); }
int32_t LegacySound_SlotsInUse() {
  return (int32_t)std::count_if(s_Legacy.slots.begin(), s_Legacy.slots.end(), [](const Slot& s) { return s.inUse; });
}
// -1 when the slot has no sample, a value no faded gain can have.
float LegacySound_SampleGain(int32_t slot) {
  const Slot* s = SlotAt(slot);
  return s != nullptr && s->sample != nullptr ? s->sample->gain : -1.0f;
}
uint32_t LegacySound_SampleSource(int32_t slot, int32_t index) {
  const Slot* s = SlotAt(slot);
  if (s == nullptr || s->sample == nullptr || index < 0 || index >= kSampleSources) return 0;
  return s->sample->sources[index];
}
float LegacySound_MusicVolume() { return s_Legacy.musicVolume; }
const char* LegacySound_MusicName() { return s_Legacy.musicName.c_str(); }

// Swaps a MIDI ending for ".mp3": "theme.mid" and "theme.midi" both give "theme.mp3". Any other
// name just has ".mp3" added.
std::string LegacySound_MidiMusicName(const char* name) {
  std::string music = name;
  if (EndsWith(name, ".midi")) {
    music.resize(music.size() - 5);
  } else if (EndsWith(name, ".mid")) {
    music.resize(music.size() - 4);
  }
  return music + ".mp3";
}
