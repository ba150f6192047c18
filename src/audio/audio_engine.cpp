/*
 * Plays sounds through a pool of voices, where voice i uses OpenAL source i for its whole life.
 * Audio_Load fills the sound table, Audio_WAVs points the sounds at their data, and
 * Audio_PrepareSound turns that data into buffers or Ogg input. A play call claims a voice in
 * BeginPlay, sets up its source and ends in Audio_StartVoice. Audio_Tick then applies fades,
 * completes soft stops and lets the emitters move their voices. Ids below AUDIO_VOICE_BASE name
 * sounds, ids from there on name single voices. All of it shares s_Audio.
 */
#include "audio/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_emitters.h"
#include "audio/audio_groups.h"
#include "audio/audio_sync_groups.h"
#include "audio/ogg_audio.h"
#include "audio/sound_tables.h"
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/package_image.h"
#include "platform/openal_device.h"

namespace {

// Owns the voices and sounds through raw pointers, freed by DeleteVoices and Audio_ClearSounds. An
// entry of sounds may be null, for an empty slot of the package; an entry of voices never is.
struct AudioEngine {
  bool on = false;
  int32_t sourceCount = AUDIO_START_SOURCES;
  // One below the source count only before start-up; Audio_CreateSources sets both to the same
  // number.
  int32_t maxVoices = AUDIO_START_SOURCES - 1;
  std::vector<uint32_t> sources;
  // The sources wait for the device (made on first use): their slots hold 0.
  bool sourcesWaiting = false;
  std::vector<CAudioVoice*> voices;
  std::vector<CAudioSound*> sounds;
  float defaultMaxDistance = 100000.0f;
  int32_t nextVoiceId = AUDIO_FIRST_VOICE_ID;
  Audio_FrameRateFn frameRate = nullptr;
  bool streamsStepped = false;
};
AudioEngine s_Audio;

// Far below ordinary priorities, so that a full pool gives up its soft-stopped voices first.
constexpr float kSoftStopPriority = -1.0e9f;

bool Off() { return !s_Audio.on; }
bool NewAudioOff() { return !s_Audio.on || !g_UseNewAudio; }

uint32_t SourceOf(const CAudioVoice* voice) { return Audio_Source(voice->sourceSlot); }

bool IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

float SoundGainOf(int32_t soundId) {
  const CAudioSound* sound = Audio_GetSound(soundId);
  return sound != nullptr ? sound->gain : 1.0f;
}

// The emitter's factor on a voice's gain and pitch: 1 off an emitter.
float EmitterGainOf(const CAudioVoice* voice) {
  const auto* emitter = static_cast<const CAudioEmitter*>(voice->emitter);
  return emitter != nullptr ? emitter->gain : 1.0f;
}
float EmitterPitchOf(const CAudioVoice* voice) {
  const auto* emitter = static_cast<const CAudioEmitter*>(voice->emitter);
  return emitter != nullptr ? emitter->pitch : 1.0f;
}

// The gain a voice's source plays at: the voice's, its sound's and its
// emitter's.
float VoiceSourceGain(const CAudioVoice* voice) {
  // The three factors multiply: a voice at 0.5, its sound at 0.8 and its emitter at 0.5 give 0.2.
  return voice->gain * SoundGainOf(voice->soundId) * EmitterGainOf(voice);
}

void DeleteVoices() {
  for (CAudioVoice* voice : s_Audio.voices) delete voice;
  s_Audio.voices.clear();
}

void DeleteSources() {
  // While the device waits the slots hold 0, so there is nothing in OpenAL to delete.
  if (s_Audio.sourcesWaiting) {
    s_Audio.sources.clear();
    return;
  }
  // Unhooks the buffers first: OpenAL refuses to delete a buffer that is still attached to a
  // source, and the sounds delete theirs later.
  for (uint32_t source : s_Audio.sources) OpenAL_SourceBuffer(source, 0);
  OpenAL_DeleteSources((int32_t)s_Audio.sources.size(), s_Audio.sources.data());
  s_Audio.sources.clear();
}

// Takes the voice off the emitter it plays on.
void DetachFromEmitter(CAudioVoice* voice) {
  if (auto* emitter = static_cast<CAudioEmitter*>(voice->emitter)) emitter->RemoveVoice(voice);
  // RemoveVoice clears this only when it finds the voice on the list, so it is cleared here in any
  // case.
  voice->emitter = nullptr;
}

// Moves the gain one tick along its fade and counts the tick off. The result is held within 0 to
// 1, so a fade aimed above 1 levels off at 1.
void Fade(float* gain, float step, int32_t* ticks) {
  if (*ticks <= 0) return;
  *gain = std::clamp(*gain + step, 0.0f, 1.0f);
  --*ticks;
}

}  // namespace

CAudioSound::~CAudioSound() {
  // Both 0 and negative values mean that the sound has no buffer of its own to delete.
  if (alBuffer > 0 && OpenAL_IsBuffer((uint32_t)alBuffer)) {
    const uint32_t buffer = (uint32_t)alBuffer;
    OpenAL_DeleteBuffers(1, &buffer);
    alBuffer = -1;
  }
}

// ---- Loading ----

void Audio_ClearSounds() {
  // The groups list the sounds and their loaders prepare them: both go first.
  AudioGroups_Destroy();
  for (CAudioSound* sound : s_Audio.sounds) delete sound;
  s_Audio.sounds.clear();
}

// The chunk is a count followed by one 32-bit offset per sound, and each offset leads to a record
// in the package image. A sound's position in the chunk becomes its id. A damaged record ends the
// load with false and a text in *error, and the sounds read before it stay in the table.
bool Audio_Load(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_VerboseConsole->Output("Audio_Load()\n");
  uint32_t count = 0;
  if (!ReadChunkCount(data, size, "sound", &count, error)) return false;
  // Done only after the count has been read, so a chunk refused there leaves the old sounds in
  // place.
  Audio_ClearSounds();
  SoundTables_ClearAudioNames();
  for (uint32_t i = 0; i < count; ++i) {
    // Skips the 4-byte count: the offset of sound 2 is at data + 12.
    const uint32_t offset = ReadU32(data + 4 + 4 * i);
    if (offset == 0) {
      // An empty slot still takes a place in both tables, or every later sound would get the wrong
      // id.
      s_Audio.sounds.push_back(nullptr);
      Audio_AddSlot(nullptr);
      continue;
    }
    // The last field read below starts at 32 and is 4 bytes long, hence 36.
    if (!Inside(image.size, offset, 36)) {
      *error = "The game package is damaged: sound " + std::to_string(i) + " lies outside the package";
      return false;
    }
    const uint8_t* entry = image.base + offset;
    const char* name = ImageText(image.base, image.size, ReadU32(entry));
    const char* file = ImageText(image.base, image.size, ReadU32(entry + 12));
    if (name == nullptr || file == nullptr) {
      *error = "The game package is damaged: a text of sound " + std::to_string(i) + " lies outside the package";
      return false;
    }
    auto* sound = new CAudioSound();
    sound->fileName = file;
    sound->gain = ReadF32(entry + 20);
    sound->group = ReadI32(entry + 28);
    sound->audoIndex = ReadI32(entry + 32);
    sound->alBuffer = 0;
    const int32_t kind = ReadI32(entry + 4);
    // Any positive kind up to and including AUDIO_KIND_STREAMED is streamed, and a streamed sound
    // also counts as compressed. A kind that matches none of the branches leaves the flags clear,
    // and the sound is handled as a WAV.
    if (kind == AUDIO_KIND_STREAMED || (kind > 0 && kind < AUDIO_KIND_STREAMED)) {
      sound->streamed = sound->compressed = true;
    } else if (kind == AUDIO_KIND_COMPRESSED) {
      sound->compressed = true;
    } else if (kind == AUDIO_KIND_DECODE_ON_LOAD) {
      sound->decompressOnLoad = true;
    }
    s_Audio.sounds.push_back(sound);
    Audio_AddSlot(name);
  }
  return true;
}

// Points the sounds of one audio group at their data: a 4-byte length followed by that many bytes.
// Nothing is copied, so the image at base has to stay in memory as long as sounds use it. The
// first loop checks the whole table before the second changes any sound, so a failure leaves them
// all untouched.
bool Audio_WAVs(const uint8_t* data, uint32_t size, const uint8_t* base, size_t baseSize, int32_t group,
                std::string* error) {
  g_VerboseConsole->Output("Audio_WAVs()\n");
  uint32_t count = 0;
  if (!ReadChunkCount(data, size, "sound data", &count, error)) return false;
  // Every entry lies inside its image, whether a sound uses it or not.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadU32(data + 4 + 4 * i);
    if (offset == 0) continue;
    // The length word is read only once it is known to lie inside the image. The sum is made in 64
    // bits, as an offset near the 32-bit limit would otherwise wrap to a small number and pass.
    if (!Inside(baseSize, offset, 4) || !Inside(baseSize, (uint64_t)offset + 4, ReadU32(base + offset))) {
      *error = "The game package is damaged: sound data " + std::to_string(i) + " lies outside the package";
      return false;
    }
  }
  for (CAudioSound* sound : s_Audio.sounds) {
    if (sound == nullptr) continue;
    // A sound of no defined group (or of none at all) is of group 0.
    if (group == 0) sound->group = AudioGroups_GroupOf(sound);
    if (sound->group != group) continue;
    // Cleared first, so a sound without an entry in this table does not keep a pointer into an
    // earlier image.
    sound->waveData = nullptr;
    // An index past the count has no entry: the sound has no data.
    if (sound->audoIndex < 0 || (uint32_t)sound->audoIndex >= count) continue;
    const uint32_t offset = ReadU32(data + 4 + 4 * (uint32_t)sound->audoIndex);
    if (offset != 0) sound->waveData = base + offset;
  }
  return true;
}

namespace {

// A sound the game cannot play, said where the game's problems go (headless
// too), not only in the debug log.
void ReportUnreadable(const CAudioSound* sound, const std::string& why) {
  Console_ReportWarning(Crt_Format("Sound \"%s\" cannot be read: %s\n", sound->fileName.c_str(), why.c_str()).c_str());
}

// The buffer of a WAV sound's image, made by the library.
void MakeWavBuffer(CAudioSound* sound) {
  std::string why;
  // The first 4 bytes of the data are its length; the file image begins after them.
  const uint32_t buffer = OpenAL_BufferFromFileImage(sound->waveData + 4, ReadU32(sound->waveData), &why);
  if (buffer != 0 && OpenAL_GetError() == 0) {
    sound->alBuffer = (int32_t)buffer;
  } else if (buffer == 0) {
    ReportUnreadable(sound, why);
  }
}

}  // namespace

// Readies one sound by its kind: a streamed one forgets its path, one marked for decoding on load
// is decoded whole, a compressed one only notes where its Ogg data lies, and a WAV gets a buffer.
// A sound without data, or of a group other than the one asked for, is left alone.
void Audio_PrepareSound(CAudioSound* sound, int32_t group) {
  if (Off() || sound == nullptr || sound->waveData == nullptr) return;
  if (AudioGroups_GroupOf(sound) != group) return;
  if (sound->streamed) {
    // An empty path makes Audio_ResolveStreamPath look the file up again at the next play.
    sound->resolvedPath.clear();
    return;
  }
  const uint32_t n = ReadU32(sound->waveData);
  const uint8_t* bytes = sound->waveData + 4;
  if (sound->decompressOnLoad) {
    sound->oggData = bytes;
    // The size field is signed, so a length of 0x80000000 or more is cut to 0x7FFFFFFF instead of
    // turning negative.
    sound->oggSize = (int32_t)std::min<uint32_t>(n, 0x7FFFFFFF);
    sound->alBuffer = (int32_t)Ogg_DecompressWhole(sound);
  } else if (sound->compressed) {
    sound->oggData = bytes;
    sound->oggSize = (int32_t)std::min<uint32_t>(n, 0x7FFFFFFF);
  } else if (OpenAL_IsMade()) {
    MakeWavBuffer(sound);
  } else {
    // The device is made on first use: the buffer waits for the sound's
    // first use too, and an image refused by its layout alone says so now.
    const std::string why = OpenAL_FileImageUnreadable(bytes, n);
    if (why.empty()) {
      sound->bufferWaiting = true;
    } else {
      ReportUnreadable(sound, why);
    }
  }
}

int32_t Audio_SoundBuffer(CAudioSound* sound) {
  if (sound->bufferWaiting) {
    // Cleared before the attempt, so an image that cannot be read is tried and reported once, not
    // at every play.
    sound->bufferWaiting = false;
    if (sound->waveData != nullptr) MakeWavBuffer(sound);
  }
  return sound->alBuffer;
}

void Audio_Prepare() {
  if (NewAudioOff()) return;
  // The sounds need their groups first, since Audio_PrepareSound compares the group of each with
  // the one asked for.
  AudioGroups_AssignSounds();
  for (CAudioSound* sound : s_Audio.sounds) Audio_PrepareSound(sound, 0);
}

// ---- Start-up, channels, tick, shutdown ----

bool Audio_IsOn() { return s_Audio.on; }
int32_t Audio_SourceCount() { return s_Audio.sourceCount; }
int32_t Audio_MaxVoices() { return s_Audio.maxVoices; }
uint32_t Audio_Source(int32_t slot) {
  // A source is wanted: the device that waits is made now.
  if (s_Audio.sourcesWaiting) OpenAL_MakeDevice();
  // Read after the device is made, because Audio_DeviceMade is what fills the slots. A slot out of
  // range answers 0, which is no source.
  return slot >= 0 && slot < (int32_t)s_Audio.sources.size() ? s_Audio.sources[slot] : 0;
}

void Audio_CheckError(const char* label) {
  // Reading the error clears it, so a later check does not report it a second time.
  const int32_t error = OpenAL_GetError();
  if (error == 0) return;
  if (label != nullptr) {
    g_DebugConsole->Output("OpenAL error: %d (%s)\n", error, label);
  } else {
    g_DebugConsole->Output("OpenAL error: %d\n", error);
  }
}

void Audio_ResolveStreamPath(CAudioSound* sound) {
  // A path once found is kept. When the file is missing the path stays empty, and the next play
  // looks again.
  if (!sound->streamed || !sound->resolvedPath.empty()) return;
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveGamePath(path, sound->fileName.c_str());
  if (path[0] != 0 && LoadSave_GameFileExists(sound->fileName.c_str())) sound->resolvedPath = path;
}

void Audio_FadeSound(CAudioSound* sound) {
  if (sound != nullptr) Fade(&sound->gain, sound->fadeStep, &sound->fadeTicks);
}

namespace {

void MakeSources() {
  // Writes the new names over the zeros in sources, whose size therefore has to be set beforehand.
  if (!OpenAL_GenSources((int32_t)s_Audio.sources.size(), s_Audio.sources.data())) {
    g_DebugConsole->Output("Error creating audio sources %d\n", OpenAL_GetError());
  }
}

// The distance model and listener the engine starts with.
void StartListener() {
  OpenAL_SetInverseDistanceModel();
  OpenAL_ListenerGain(1.0f);
  OpenAL_ListenerPosition(0, 0, 0);
  OpenAL_ListenerOrientation(0, 0, 1, 0, 1, 0);
}

}  // namespace

// Without an open OpenAL both the engine and the new-audio flag go off, and the guards turn later
// calls into no-ops. With the flag off from the start the engine counts as on, but gets no sources
// and no listener.
void Audio_Init() {
  if (!OpenAL_IsOpen()) {
    s_Audio.on = false;
    g_UseNewAudio = 0;
    return;
  }
  s_Audio.on = true;
  if (!g_UseNewAudio) return;
  // On a device made on first use the sources and the listener's first state
  // wait for it (Audio_DeviceMade).
  s_Audio.sourcesWaiting = !OpenAL_IsMade();
  // This asks for AUDIO_START_SOURCES sources, as maxVoices starts one below that. sourcesWaiting
  // must be set by now, because it decides whether they are generated at once.
  Audio_CreateSources(s_Audio.maxVoices + 1);
  Audio_ListenerReset();
  if (!s_Audio.sourcesWaiting) StartListener();
  Audio_CheckError("Audio_Init");
}

// Catches up on what Audio_Init put off. The flag is cleared first, so Audio_Source does not ask
// for the device again. The listener's stored state goes out after the start values, so a position
// set while waiting is not lost.
void Audio_DeviceMade() {
  if (!s_Audio.sourcesWaiting) return;
  s_Audio.sourcesWaiting = false;
  MakeSources();
  StartListener();
  if (const CAudioListener* listener = Audio_Listener()) listener->Update();
  Audio_CheckError("Audio_DeviceMade");
}

// Sets the number of sources, Ogg slots and voices to the same count. They must agree, because a
// voice's sourceSlot indexes both the sources and the streams.
void Audio_CreateSources(int32_t count) {
  s_Audio.sourceCount = count;
  s_Audio.sources.assign((size_t)count, 0);
  if (!s_Audio.sourcesWaiting) MakeSources();
  OggAudio_Init(OGG_THREAD_COUNT, count);
  s_Audio.maxVoices = count;
  Audio_CheckError("Audio_CreateSources");
}

// Changing the count rebuilds the pool: every voice is stopped and deleted, so voice ids handed
// out before find nothing afterwards. Sounds and emitters stay. A request below 2 is raised to 2.
void Audio_SetChannelCount(int32_t count) {
  if (NewAudioOff()) return;
  count = std::max(count, 2);
  count += count % 4;
  // An unchanged count returns here, so the playing voices are not cut off for nothing.
  if (count == s_Audio.sourceCount) return;
  g_DebugConsole->Output("Audio setting channel count to %d\n", count);
  Audio_StopAllVoices(true);
  OggAudio_Shutdown();
  // The streaming threads are gone: the hard-stopped Ogg voices that waited
  // for them are released here, before their records are deleted.
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->active) Audio_ReleaseVoice(voice);
  }
  DeleteSources();
  // Emitters hold pointers to the voices, so their lists are emptied before the voices are
  // deleted.
  Audio_EmittersDropVoices();
  DeleteVoices();
  Audio_CreateSources(count);
}

// The order matters. Streaming ends before the Ogg voices are released. Voices are released while
// their emitters and queues still exist, as releasing touches both. The sources go before the
// sounds, whose buffers could not be deleted while attached.
void Audio_Shutdown() {
  if (!s_Audio.on) {
    AudioGroups_Destroy();
    return;
  }
  if (g_UseNewAudio) {
    Audio_StopAllVoices(true);
    OggAudio_Shutdown();
    AudioSyncGroups_Clear();
    for (CAudioVoice* voice : s_Audio.voices) {
      if (voice->active) Audio_ReleaseVoice(voice);
    }
    Audio_EmittersClear();
    DeleteSources();
    s_Audio.sourcesWaiting = false;
  }
  AudioGroups_Destroy();
  DeleteVoices();
  Audio_ClearSounds();
  AudioBufferSounds_Clear();
  // Back to the start values. Without this a second Audio_Init would ask for one source more than
  // the first, since Audio_CreateSources raised maxVoices.
  s_Audio.sourceCount = AUDIO_START_SOURCES;
  s_Audio.maxVoices = AUDIO_START_SOURCES - 1;
  s_Audio.on = false;
}

// Runs once per game tick. Sound fades come before the voice loop, so each source gets a gain made
// from this tick's values. The emitter pass follows the loop, so a voice whose soft stop has just
// completed is off its emitter by then or, if Ogg, marked as hard-stopped.
void Audio_Tick() {
  if (NewAudioOff()) return;
  AudioGroups_Tick();
  if (const CAudioListener* listener = Audio_Listener()) listener->Update();
  Audio_CheckError("Audio_Tick Start");
  OggAudio_Tick();
  AudioSyncGroups_Tick();
  for (CAudioSound* sound : s_Audio.sounds) Audio_FadeSound(sound);
  AudioBufferSounds_Fades();
  for (CAudioVoice* voice : s_Audio.voices) {
    if (!voice->active) continue;
    if (voice->Stopping()) {
      // A soft stop starts the count at 1. The first tick makes it 2; the second finds 2 and stops
      // the voice for real. A released voice is back at 0 at once, while an Ogg voice waiting for
      // its stream goes from 3 to 0 on the third tick.
      const int32_t c = voice->stopCountdown;
      voice->stopCountdown = c + 1 > 3 ? 0 : c + 1;
      if (c == 2) Audio_StopVoice(voice, true);
      continue;
    }
    Fade(&voice->gain, voice->fadeStep, &voice->fadeTicks);
    if (voice->sourceSlot < 0) continue;
    // Sent on every tick, so changes to the sound's or emitter's gain reach the source without a
    // call of their own.
    OpenAL_SourceF(SourceOf(voice), AlParam::Gain, VoiceSourceGain(voice));
  }
  Audio_EmittersTick();
  AudioBufferSounds_RecordingPass();
  AudioBufferSounds_QueuePass();
  Audio_CheckError("Audio_Tick End");
}

// ---- Lookup ----

CAudioSound* Audio_GetSound(int32_t id) {
  const int32_t count = (int32_t)s_Audio.sounds.size();
  if (id >= 0 && id < count) return s_Audio.sounds[id];
  if (id >= AUDIO_STREAM_BASE) return AudioStreams_Get(id);
  return AudioBufferSounds_Get(id);
}

// Skips voices in a soft stop, so an id is dead from the moment its stop is asked for, although
// the record lives on for a few ticks.
CAudioVoice* Audio_FindVoice(int32_t voiceId) {
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->active && !voice->Stopping() && voice->voiceId == voiceId) return voice;
  }
  return nullptr;
}

// Does not ask for an active voice: a queue keeps its voice between plays, with its buffers on
// that voice's source.
CAudioVoice* Audio_FindQueueVoice(int32_t queueId) {
  for (CAudioVoice* voice : s_Audio.voices) {
    if (!voice->Stopping() && voice->soundId == queueId) return voice;
  }
  return nullptr;
}

int32_t Audio_GetSoundCount() { return (int32_t)s_Audio.sounds.size(); }
int32_t Audio_VoiceCount() { return (int32_t)s_Audio.voices.size(); }
CAudioVoice* Audio_VoiceAt(int32_t index) {
  return index >= 0 && index < (int32_t)s_Audio.voices.size() ? s_Audio.voices[index] : nullptr;
}
int32_t Audio_NextVoiceId() { return s_Audio.nextVoiceId; }
int32_t Audio_TakeVoiceId() { return s_Audio.nextVoiceId++; }

void Audio_SetFrameRateSource(Audio_FrameRateFn source) { s_Audio.frameRate = source; }

void Audio_SetStreamsStepped(bool stepped) { s_Audio.streamsStepped = stepped; }
bool Audio_StreamsStepped() { return s_Audio.streamsStepped; }
void Audio_StepStreams() {
  OggAudio_Step();
  AudioSyncGroups_Step();
}
Audio_FrameRateFn Audio_FrameRateSource() { return s_Audio.frameRate; }

// Turns a duration into ticks, at least 1, with 30 frames a second assumed when no source is set.
// At 60 frames a tick is 1000 / 60 = 16 ms, so 500 ms make 31 ticks. A rate below 1 counts as 1000
// ms per tick, and one above 1000 as 1 ms.
int32_t Audio_FadeTicks(int32_t milliseconds) {
  const double fps = s_Audio.frameRate != nullptr ? s_Audio.frameRate() : 30.0;
  int32_t perTick = fps >= 1.0 ? (int32_t)(1000 / (int64_t)fps) : 1000;
  perTick = std::max(perTick, 1);
  return std::max(milliseconds / perTick, 1);
}

// ---- Voices ----

CAudioVoice* Audio_AllocVoice(int32_t soundId, double priority) {
  if (Off()) return nullptr;
  CAudioSound* sound = Audio_GetSound(soundId);
  const bool newOgg = sound != nullptr && sound->IsOgg();
  // A queue has one voice at a time, so it gets back the one that holds its buffers.
  if (sound != nullptr && sound->isQueue) {
    if (CAudioVoice* voice = Audio_FindQueueVoice(soundId)) return voice;
  }
  for (CAudioVoice* voice : s_Audio.voices) {
    // Buffers still on the source belong to that queue, so its voice is passed over even when
    // inactive.
    if (IsQueueId(voice->soundId) && OpenAL_GetSourceI(SourceOf(voice), AlParam::BuffersQueued) > 0) continue;
    if (!voice->active) return voice;
    if (!voice->ogg) {
      const AlState state = OpenAL_SourceState(SourceOf(voice));
      // Nothing else marks a plain voice off an emitter as finished, so its end is noticed here,
      // when a voice is wanted.
      if (state == AlState::Stopped || state == AlState::Initial) {
        Audio_ReleaseVoice(voice);
        return voice;
      }
    } else if (voice->hardStopped && newOgg && !voice->Stopping()) {
      DetachFromEmitter(voice);
      return voice;
    }
  }
  if ((int32_t)s_Audio.voices.size() < s_Audio.maxVoices) {
    auto* voice = new CAudioVoice();
    // The slot is the voice's own index in the pool and never changes, so it stays below the
    // source count as long as the pool does.
    voice->sourceSlot = (int32_t)s_Audio.voices.size();
    voice->listenerMask = Audio_GetListenerMask();
    s_Audio.voices.push_back(voice);
    return voice;
  }
  CAudioVoice* chosen = nullptr;
  for (CAudioVoice* voice : s_Audio.voices) {
    // A hard stop does not free an Ogg voice at once, so only another Ogg sound may take one over.
    if (voice->ogg && !newOgg) continue;
    // Strictly lower: a sound of equal priority does not push out one that is playing. Among
    // candidates with the same priority the first is kept.
    if (voice->priority < priority && (chosen == nullptr || voice->priority < chosen->priority)) chosen = voice;
  }
  if (chosen == nullptr) return nullptr;
  Audio_StopVoice(chosen, true);
  return chosen;
}

// Starts the sound on a source that is already set up. A queue has its buffers on the source and
// is just played, an Ogg sound goes to the stream of the voice's slot, and anything else has its
// buffer attached here. False means that nothing was started, and the voice's flags are then left
// unchanged.
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice) {
  if (Off()) return false;
  const uint32_t source = SourceOf(voice);
  bool started = false;
  if (sound->isQueue) {
    OpenAL_Play(source);
    started = true;
  } else if (sound->IsOgg()) {
    Audio_ResolveStreamPath(sound);
    started = OggAudio_PlaySound(voice->sourceSlot, sound, voice->loop, sound->startPosition, voice->listenerMask) != -1;
  } else if (Audio_SoundBuffer(sound) > 0) {
    OpenAL_SourceBuffer(source, (uint32_t)sound->alBuffer);
    if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error setting sample buffer\n");
    OpenAL_SourceI(source, AlParam::Looping, voice->loop ? 1 : 0);
    // The offset is set before playing, so the sound begins there and nothing before it is heard.
    if (sound->startPosition > 0) {
      OpenAL_SourceF(source, AlParam::SecOffset, sound->startPosition);
      Audio_CheckError("set track position offset failed");
    }
    OpenAL_Play(source);
    started = true;
  }
  if (!started) return false;
  voice->hardStopped = false;
  voice->ogg = sound->IsOgg();
  voice->active = true;
  return true;
}

namespace {

// Steps 1 to 5 of the play operations: the voice to set up, or null with the
// answer in *result.
CAudioVoice* BeginPlay(int32_t soundId, double priority, bool loop, int32_t groupFailure, int32_t* result,
                       CAudioSound** soundOut) {
  // -1 stands for audio being off or no voice being free, 0 for an unknown sound. For a group that
  // is not loaded the caller chooses the answer.
  if (NewAudioOff()) {
    *result = -1;
    return nullptr;
  }
  CAudioSound* sound = Audio_GetSound(soundId);
  if (sound == nullptr) {
    g_DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    *result = 0;
    return nullptr;
  }
  if (!AudioGroups_IsLoaded(sound->group)) {
    g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
    *result = groupFailure;
    return nullptr;
  }
  CAudioVoice* voice = Audio_AllocVoice(soundId, priority);
  if (voice == nullptr) {
    *result = -1;
    return nullptr;
  }
  // A voice taken over leaves the emitter it played on.
  DetachFromEmitter(voice);
  // A fresh id for every play, so an id kept from the voice's former sound no longer finds it.
  voice->voiceId = s_Audio.nextVoiceId++;
  voice->soundId = soundId;
  // A reused voice may have been silenced by a soft stop or be in mid-fade; gain and fade start
  // afresh.
  voice->gain = 1.0f;
  voice->fadeTicks = 0;
  voice->loop = loop;
  voice->priority = (float)priority;
  voice->pitch = 1.0f;
  *soundOut = sound;
  return voice;
}

}  // namespace

// Plays without a place in the world. The source is relative to the listener and sits at 0,0,0, so
// it stays with the listener wherever that moves.
int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, bool loop) {
  int32_t result = -1;
  CAudioSound* sound = nullptr;
  CAudioVoice* voice = BeginPlay(soundId, priority, loop, -1, &result, &sound);
  if (voice == nullptr) return result;
  const uint32_t source = SourceOf(voice);
  // A queue always gets its one voice back, so a second play while it is sounding is refused.
  if (sound->isQueue && OpenAL_SourceState(source) == AlState::Playing) return -1;
  // Takes any error left by earlier calls, so that the message after the start is about this
  // sound.
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error before playing sample %d\n", soundId);
  // The record may still hold the mask of an emitter it played on before.
  voice->listenerMask = Audio_GetListenerMask();
  OpenAL_SourceI(source, AlParam::SourceRelative, 1);
  OpenAL_SourceF(source, AlParam::MaxDistance, s_Audio.defaultMaxDistance);
  OpenAL_SourceF(source, AlParam::Gain, sound->gain);
  OpenAL_SourceF(source, AlParam::Pitch, sound->pitch);
  OpenAL_Source3F(source, AlParam::Position, 0, 0, 0);
  OpenAL_Source3F(source, AlParam::Velocity, 0, 0, 0);
  Audio_StartVoice(sound, voice);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error playing simple sound %d\n", soundId);
  return voice->voiceId;
}

// Plays at a fixed point, with the falloff given by the caller. No emitter is involved, so the
// tick does not move the voice afterwards.
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float referenceDistance, float maxDistance,
                          float falloff, bool loop, double priority) {
  int32_t result = -1;
  CAudioSound* sound = nullptr;
  CAudioVoice* voice = BeginPlay(soundId, priority, loop, 0, &result, &sound);
  if (voice == nullptr) return result;
  const uint32_t source = SourceOf(voice);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error prior to playing sample\n");
  OpenAL_SourceI(source, AlParam::SourceRelative, 0);
  OpenAL_SourceF(source, AlParam::MaxDistance, maxDistance);
  OpenAL_SourceF(source, AlParam::ReferenceDistance, referenceDistance);
  OpenAL_SourceF(source, AlParam::RolloffFactor, falloff);
  OpenAL_SourceF(source, AlParam::Gain, sound->gain);
  OpenAL_SourceF(source, AlParam::Pitch, sound->pitch);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error setting sample buffer\n");
  OpenAL_Source3F(source, AlParam::Position, x, y, z);
  OpenAL_Source3F(source, AlParam::Velocity, 0, 0, 0);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error updating sample position\n");
  Audio_StartVoice(sound, voice);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error playing sample\n");
  return voice->voiceId;
}

int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, bool loop, double priority) {
  if (NewAudioOff()) return -1;
  // The emitter is checked before BeginPlay, so a bad index does not cost another sound its voice.
  if (emitterIndex < 0 || emitterIndex >= Audio_EmitterTableSize()) return -1;
  CAudioEmitter* emitter = Audio_GetEmitter(emitterIndex);
  if (emitter == nullptr || !emitter->active) {
    g_DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
    return -1;
  }
  int32_t result = -1;
  CAudioSound* sound = nullptr;
  CAudioVoice* voice = BeginPlay(soundId, priority, loop, 0, &result, &sound);
  if (voice == nullptr) return result;
  const uint32_t source = SourceOf(voice);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error prior to playing sample 2 %d\n", soundId);
  // Has to follow BeginPlay, which takes the voice off any emitter, and come before
  // Audio_StartVoice, which uses the mask set here.
  emitter->AddVoice(voice);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error prior to playing sample %d\n", soundId);
  OpenAL_SourceI(source, AlParam::SourceRelative, 0);
  OpenAL_SourceF(source, AlParam::MaxDistance, emitter->maxDistance);
  OpenAL_SourceF(source, AlParam::ReferenceDistance, emitter->referenceDistance);
  OpenAL_SourceF(source, AlParam::RolloffFactor, emitter->falloff);
  // The voice's own gain is 1 at the start, so this equals what the tick will compute.
  OpenAL_SourceF(source, AlParam::Gain, sound->gain * emitter->gain);
  OpenAL_SourceF(source, AlParam::Pitch, sound->pitch * emitter->pitch);
  OpenAL_Source3F(source, AlParam::Position, emitter->x, emitter->y, emitter->z);
  OpenAL_Source3F(source, AlParam::Velocity, emitter->vx, emitter->vy, emitter->vz);
  Audio_StartVoice(sound, voice);
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("Error playing sample %d\n", soundId);
  return voice->voiceId;
}

// A hard stop ends the voice now; a soft one silences it at once and leaves the hard stop to the
// tick two rounds later. Asking for a second soft stop changes nothing, so the count is not
// restarted.
void Audio_StopVoice(CAudioVoice* voice, bool hard) {
  if (Off() || voice == nullptr) return;
  // A queue's voice is let through even when inactive, since its source may still hold buffers.
  if (!voice->active && !IsQueueId(voice->soundId)) return;
  if (hard) {
    voice->hardStopped = true;
    if (voice->ogg) {
      // The stream is only told to stop. The voice stays active and marked hardStopped until it is
      // released or reused by another Ogg sound.
      OggAudio_StopSound(voice->sourceSlot);
      return;
    }
    OpenAL_Stop(SourceOf(voice));
    const int32_t error = OpenAL_GetError();
    if (error != 0) g_DebugConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, error);
    Audio_ReleaseVoice(voice);
    return;
  }
  if (voice->Stopping()) return;
  voice->stopCountdown = 1;
  voice->gain = 0;
  voice->priority = kSoftStopPriority;
  OpenAL_SourceF(SourceOf(voice), AlParam::Gain, 0);
}

// Frees the record for the next sound; the voice keeps its slot and stays in the pool.
void Audio_ReleaseVoice(CAudioVoice* voice) {
  voice->active = false;
  voice->stopCountdown = 0;
  voice->hardStopped = false;
  DetachFromEmitter(voice);
  // The queue deals with its buffers while they are still on the source, before the next line
  // clears it.
  if (IsQueueId(voice->soundId)) Audio_ProcessQueue(voice, voice->soundId, true);
  OpenAL_SourceBuffer(SourceOf(voice), 0);
}

// A sound's id stops all its voices, a voice's id just that one, both softly.
void Audio_StopSound(int32_t id) {
  if (NewAudioOff()) return;
  if (id < AUDIO_VOICE_BASE) {
    for (CAudioVoice* voice : s_Audio.voices) {
      // A hard-stopped Ogg voice is already on its way out and gets no soft stop on top.
      if (voice->soundId == id && !voice->hardStopped) Audio_StopVoice(voice, false);
    }
    return;
  }
  Audio_StopVoice(Audio_FindVoice(id), false);
}

void Audio_StopGroup(int32_t group) {
  if (NewAudioOff()) return;
  for (CAudioVoice* voice : s_Audio.voices) {
    const CAudioSound* sound = voice->active ? Audio_GetSound(voice->soundId) : nullptr;
    if (sound != nullptr && sound->group == group) Audio_StopVoice(voice, false);
  }
}

void Audio_StopAllVoices(bool hard) {
  // Stopping changes records but never the pool itself, so the loop stays valid.
  for (CAudioVoice* voice : s_Audio.voices) Audio_StopVoice(voice, hard);
}

namespace {

// Pauses (or resumes) a playing (or paused) voice: through its stream for an
// Ogg voice, else on its source, saying so when the library reports an error.
void PauseOrResumeVoice(CAudioVoice* voice, bool pause) {
  if (Off() || voice == nullptr || !voice->active || Audio_GetSound(voice->soundId) == nullptr) return;
  if (voice->ogg) {
    if (pause) {
      OggAudio_PauseSound(voice->sourceSlot);
    } else {
      OggAudio_ResumeSound(voice->sourceSlot);
    }
    return;
  }
  const uint32_t source = SourceOf(voice);
  // Only a playing source is paused and only a paused one resumed. OpenAL restarts a source from
  // the beginning when it is played while already playing.
  if (OpenAL_SourceState(source) != (pause ? AlState::Playing : AlState::Paused)) return;
  if (pause) {
    OpenAL_Pause(source);
  } else {
    OpenAL_Play(source);
  }
  const int32_t error = OpenAL_GetError();
  if (error != 0) {
    g_DebugConsole->Output("Error %s sound %d error code %d\n", pause ? "pausing" : "resuming", voice->soundId, error);
  }
}

}  // namespace

void Audio_PauseVoice(CAudioVoice* voice) { PauseOrResumeVoice(voice, true); }

void Audio_ResumeVoice(CAudioVoice* voice) { PauseOrResumeVoice(voice, false); }

void Audio_PauseSound(int32_t id) {
  if (NewAudioOff()) return;
  if (id >= AUDIO_VOICE_BASE) return Audio_PauseVoice(Audio_FindVoice(id));
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->soundId == id) Audio_PauseVoice(voice);
  }
}

void Audio_ResumeSound(int32_t id) {
  if (NewAudioOff()) return;
  if (id >= AUDIO_VOICE_BASE) return Audio_ResumeVoice(Audio_FindVoice(id));
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->soundId == id) Audio_ResumeVoice(voice);
  }
}

void Audio_PauseAll() {
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->active) Audio_PauseVoice(voice);
  }
}

void Audio_ResumeAll() {
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->active) Audio_ResumeVoice(voice);
  }
}

// Sends the gain now instead of at the next tick. Voices in a soft stop are passed over and stay
// silent.
void Audio_ApplyVoiceGain(CAudioVoice* voice) {
  if (voice == nullptr || !voice->active || voice->Stopping() || voice->sourceSlot < 0) return;
  OpenAL_SourceF(SourceOf(voice), AlParam::Gain, VoiceSourceGain(voice));
}

void Audio_ApplySoundGain(int32_t soundId) {
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->soundId == soundId) Audio_ApplyVoiceGain(voice);
  }
}

// With a duration the gain moves in equal steps at each tick: from 1 to 0 in 500 ms at 30 frames,
// a tick is 33 ms, so 15 steps of -1/15. With 0 it is set at once, and any running fade is
// dropped. Negative and zero targets both mean silence.
void Audio_VoiceGain(CAudioVoice* voice, float gain, int32_t milliseconds) {
  if (NewAudioOff() || voice == nullptr) return;
  gain = std::max(gain, 0.0f);
  if (milliseconds != 0) {
    const int32_t ticks = Audio_FadeTicks(milliseconds);
    voice->fadeStep = (gain - voice->gain) / (float)ticks;
    voice->fadeTicks = ticks;
  } else if (gain != voice->gain || voice->fadeTicks > 0) {
    voice->gain = gain;
    voice->fadeTicks = 0;
    Audio_ApplyVoiceGain(voice);
  }
}

// Works like Audio_VoiceGain, but for a sound's id it changes the sound's own factor, which all
// its present and later voices share.
void Audio_SoundGain(int32_t id, float gain, int32_t milliseconds) {
  if (NewAudioOff()) return;
  if (id >= AUDIO_VOICE_BASE) return Audio_VoiceGain(Audio_FindVoice(id), gain, milliseconds);
  gain = std::max(gain, 0.0f);
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) return;
  if (milliseconds != 0) {
    const int32_t ticks = Audio_FadeTicks(milliseconds);
    sound->fadeStep = (gain - sound->gain) / (float)ticks;
    sound->fadeTicks = ticks;
  } else if (gain != sound->gain || sound->fadeTicks > 0) {
    sound->gain = gain;
    sound->fadeTicks = 0;
    Audio_ApplySoundGain(id);
  }
}

void Audio_SoundPitch(int32_t id, float pitch) {
  if (NewAudioOff()) return;
  // The lower bound stays above 0, because OpenAL does not accept a pitch of 0.
  pitch = std::clamp(pitch, 0.0039f, 256.0f);
  if (id < AUDIO_VOICE_BASE) {
    if (CAudioSound* sound = Audio_GetSound(id)) sound->pitch = pitch;
    for (CAudioVoice* voice : s_Audio.voices) {
      if (voice->soundId == id && voice->active && !voice->Stopping()) {
        // Sent to the source directly, since the tick does not write pitch. A pitch of 2 on an
        // emitter at 1.5 plays at 3.
        OpenAL_SourceF(SourceOf(voice), AlParam::Pitch, pitch * EmitterPitchOf(voice));
      }
    }
    return;
  }
  CAudioVoice* voice = Audio_FindVoice(id);
  if (voice == nullptr) return;
  voice->pitch = pitch;
  if (voice->sourceSlot >= 0) OpenAL_SourceF(SourceOf(voice), AlParam::Pitch, pitch);
}

// An id that finds nothing, a soft-stopped voice included, answers 0 here, while Audio_GetPitch
// answers 1.
float Audio_GetGain(int32_t id) {
  if (NewAudioOff()) return 0;
  if (id >= AUDIO_VOICE_BASE) {
    const CAudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->gain : 0;
  }
  const CAudioSound* sound = Audio_GetSound(id);
  return sound != nullptr ? sound->gain : 0;
}

float Audio_GetPitch(int32_t id) {
  if (NewAudioOff()) return 1;
  if (id >= AUDIO_VOICE_BASE) {
    const CAudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->pitch : 1;
  }
  const CAudioSound* sound = Audio_GetSound(id);
  return sound != nullptr ? sound->pitch : 1;
}

// The active flag outlives the end of a plain sound, so the source is asked. For an Ogg voice the
// flag alone decides. Paused counts as playing.
bool Audio_VoiceIsPlaying(const CAudioVoice* voice) {
  if (voice == nullptr || !voice->active) return false;
  if (voice->ogg) return true;
  const AlState state = OpenAL_SourceState(SourceOf(voice));
  return state == AlState::Playing || state == AlState::Paused;
}

bool Audio_VoiceIsPaused(const CAudioVoice* voice) {
  return voice != nullptr && voice->active && OpenAL_SourceState(SourceOf(voice)) == AlState::Paused;
}

// For a sound's id, one playing voice is enough.
bool Audio_IsPlaying(int32_t id) {
  if (NewAudioOff()) return false;
  if (id >= AUDIO_VOICE_BASE) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->soundId == id && Audio_VoiceIsPlaying(voice)) return true;
  }
  return false;
}

bool Audio_IsPaused(int32_t id) {
  if (NewAudioOff()) return false;
  if (id >= AUDIO_VOICE_BASE) return Audio_VoiceIsPaused(Audio_FindVoice(id));
  for (CAudioVoice* voice : s_Audio.voices) {
    if (voice->soundId == id && Audio_VoiceIsPaused(voice)) return true;
  }
  return false;
}

// Answers 1 for a streamed sound, 0 for any other, and -1 for an unknown sound or a voice's id.
int32_t Audio_GetType(int32_t id) {
  if (Off()) return -1;
  const CAudioSound* sound = id < AUDIO_VOICE_BASE ? Audio_GetSound(id) : nullptr;
  if (sound == nullptr) return -1;
  return sound->streamed ? 1 : 0;
}

// Works the length out on first use and keeps it in the sound, where a negative value means not
// known yet. A voice's id is first turned into that of its sound.
float Audio_GetSoundLength(int32_t id) {
  if (NewAudioOff()) return -1;
  if (id >= AUDIO_VOICE_BASE) {
    const CAudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return -1;
    id = voice->soundId;
  }
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) return -1;
  if (sound->length < 0) {
    if (sound->IsOgg()) {
      OggAudio_ReadInfo(sound);
    } else if (Audio_SoundBuffer(sound) != -1) {
      int32_t size = 0, bits = 0, channels = 0, rate = 0;
      if (!OpenAL_BufferInfo((uint32_t)sound->alBuffer, &size, &bits, &channels, &rate) || channels <= 0 ||
          bits < 8 || rate <= 0) {
        return -1;
      }
      // A frame is one sample for each channel: 176400 bytes of 16-bit stereo are 176400 / 2 / 2 =
      // 44100 frames, which last 1 second at a rate of 44100.
      const uint32_t frames = (uint32_t)size / (uint32_t)channels / ((uint32_t)bits / 8);
      sound->length = (float)((double)frames / (double)rate);
    }
  }
  return sound->length;
}

// For a sound's id this sets where later plays begin; for a voice's id it moves that voice now.
void Audio_SetTrackPosition(int32_t id, float seconds) {
  if (NewAudioOff()) return;
  seconds = std::max(seconds, 0.0f);
  if (IsQueueId(id)) {
    g_DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
    return;
  }
  if (id >= 0 && id < AUDIO_VOICE_BASE) {
    CAudioSound* sound = Audio_GetSound(id);
    // A position at or past the end is ignored, as it is when the length is unknown and comes back
    // as -1.
    if (sound != nullptr && seconds < Audio_GetSoundLength(id)) sound->startPosition = seconds;
    return;
  }
  CAudioVoice* voice = Audio_FindVoice(id);
  if (voice == nullptr) return;
  const CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (sound != nullptr && sound->IsOgg()) {
    OggAudio_SeekSound(voice->sourceSlot, seconds);
  } else if (Audio_VoiceIsPlaying(voice)) {
    OpenAL_SourceF(SourceOf(voice), AlParam::SecOffset, seconds);
    Audio_CheckError("Set track position failed");
  }
}

// For a sound's id this is the start position of later plays, not the place of a playing voice. A
// queue is looked up through its voice, and an id that finds nothing answers 0.
float Audio_GetTrackPos(int32_t id) {
  if (NewAudioOff()) return 0;
  const CAudioVoice* voice = nullptr;
  if (id >= AUDIO_VOICE_BASE) {
    voice = Audio_FindVoice(id);
  } else if (IsQueueId(id)) {
    voice = Audio_FindQueueVoice(id);
  } else if (id >= 0) {
    const CAudioSound* sound = Audio_GetSound(id);
    return sound != nullptr ? sound->startPosition : 0;
  }
  if (voice == nullptr) return 0;
  CAudioSound* sound = Audio_GetSound(voice->soundId);
  if (sound == nullptr) return 0;
  // OpenAL keeps the offset of a plain source; for an Ogg voice the streaming side has to work it
  // out.
  if (!voice->ogg) return OpenAL_GetSourceF(SourceOf(voice), AlParam::SecOffset);
  return OggAudio_TrackPos(voice, sound);
}
