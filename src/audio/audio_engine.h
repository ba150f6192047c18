// The audio engine: the package's sounds (SOND, AUDO), the pool of OpenAL
// sources and the voices that play on them, addressed by one id space:
//   0 .. sound count - 1   a package sound
//   100000 .. 199999       a buffer sound      (table index + 100000)
//   200000 .. 299999       a play queue        (table index + 200000)
//   300000 .. 399999       a stream            (table index + 300000)
//   400000 and above       a voice; the first voice of a run is 400001
// It runs on the OpenAL device the platform layer opened
// (platform/openal_device.h); without one audio is off and every operation
// answers its empty value. Everything here runs on the main thread; Ogg
// voices are decoded by the streaming threads of audio/ogg_audio.h.
#pragma once

#include <cstdint>
#include <string>

struct PackageImage;
struct CAudioVoice;

constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_FIRST_VOICE_ID = 400001;
constexpr int32_t AUDIO_START_SOURCES = 128;

// Sound kinds of the SOND entries.
constexpr int32_t AUDIO_KIND_STREAMED = 100;
constexpr int32_t AUDIO_KIND_WAV = 101;
constexpr int32_t AUDIO_KIND_COMPRESSED = 102;
constexpr int32_t AUDIO_KIND_DECODE_ON_LOAD = 103;

struct CAudioSound {
  std::string fileName;
  float gain = 1.0f;
  float pitch = 1.0f;
  // The AUDO entry: a 32-bit byte count, then that many bytes (checked to lie
  // inside its image when it was pointed at); null when absent.
  const uint8_t* waveData = nullptr;
  int32_t bufferId = -1;
  int32_t audoIndex = -1;
  int32_t alBuffer = -1;
  // A WAV image checked at load whose buffer waits for its first use
  // (Audio_SoundBuffer): making it would make the audio device.
  bool bufferWaiting = false;
  float fadeStep = 0.0f;
  int32_t fadeTicks = 0;
  bool streamed = false;
  bool compressed = false;
  bool decompressOnLoad = false;
  bool destroyed = false;
  const uint8_t* oggData = nullptr;
  int32_t oggSize = 0;
  std::string resolvedPath;
  float length = -1.0f;
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t sampleCount = 0;
  float startPosition = 0.0f;
  int32_t group = 0;
  bool isQueue = false;

  bool IsOgg() const { return streamed || compressed; }
  ~CAudioSound();
};

struct CAudioVoice {
  bool loop = false;
  bool active = false;
  int32_t stopCountdown = 0;
  bool ogg = false;
  bool hardStopped = false;
  int32_t sourceSlot = -1;
  int32_t voiceId = 0;
  int32_t soundId = -1;
  float priority = 1.0f;
  float pitch = 1.0f;
  float gain = 1.0f;
  float fadeStep = 0.0f;
  int32_t fadeTicks = 0;
  int32_t syncGroup = -1;
  uint32_t listenerMask = 1;
  void* emitter = nullptr;  // the CAudioEmitter it plays on, or null

  bool Stopping() const { return stopCountdown != 0; }
};

// ---- Loading and preparation ----

// Reads SOND into the sound table and the sound-name table. False with the
// reason when an offset or text lies outside the package.
bool Audio_Load(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
// Points the wave data of every sound of `group` at its AUDO entry (offsets
// from `base`, an image of `baseSize` bytes). False with the reason when an
// entry lies outside the image.
bool Audio_WAVs(const uint8_t* data, uint32_t size, const uint8_t* base, size_t baseSize, int32_t group,
                std::string* error);
void Audio_Prepare();
// A streamed sound's file beside the game, found once (empty while missing).
void Audio_ResolveStreamPath(CAudioSound* sound);
// One tick of the sound's gain fade.
void Audio_FadeSound(CAudioSound* sound);
void Audio_PrepareSound(CAudioSound* sound, int32_t group);
// The sound's library buffer (alBuffer), made now when it waited for its
// first use.
int32_t Audio_SoundBuffer(CAudioSound* sound);

// ---- Start-up, channels, tick, shutdown ----

// Starts the engine on the open OpenAL device; with none, or with -noaudio,
// audio is off and the new-audio switch is cleared.
void Audio_Init();
// The device Audio_Init found waiting has been made: the sources and the
// listener's state are made on it.
void Audio_DeviceMade();
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t count);
void Audio_Shutdown();
void Audio_Tick();
// Whether the engine runs on a device.
bool Audio_IsOn();
int32_t Audio_SourceCount();
int32_t Audio_MaxVoices();
// The OpenAL source of a slot (0 when there is none).
uint32_t Audio_Source(int32_t slot);
// Empties the sound table and the names (the chunk pass's reset); the next
// voice id is kept.
void Audio_ClearSounds();
// How the streaming work runs. On a device that plays, the streaming
// threads and the sync groups' threads pass every 16 ms of the wall clock
// and audio groups load on threads of their own. Stepped (the loopback
// device, rendered by the game's frame clock) no such thread starts: the
// mix runs Audio_StepStreams between its slices and a group's sounds are
// prepared at once, so that what plays follows the game's time alone.
// Set before the engine starts.
void Audio_SetStreamsStepped(bool stepped);
bool Audio_StreamsStepped();
// One pass of every streaming channel and sync group (stepped streams).
void Audio_StepStreams();

// ---- Lookup ----
CAudioSound* Audio_GetSound(int32_t id);
CAudioVoice* Audio_FindVoice(int32_t voiceId);
CAudioVoice* Audio_FindQueueVoice(int32_t queueId);
int32_t Audio_GetSoundCount();
int32_t Audio_VoiceCount();
CAudioVoice* Audio_VoiceAt(int32_t index);
int32_t Audio_NextVoiceId();
// The next voice id, counted on.
int32_t Audio_TakeVoiceId();
// Reads and clears the OpenAL error, logging it with the label.
void Audio_CheckError(const char* label);

// The frames per second the fades count in; 30 until the runner installs
// the game's own (a row of the wiring table).
using Audio_FrameRateFn = double (*)();
void Audio_SetFrameRateSource(Audio_FrameRateFn source);
Audio_FrameRateFn Audio_FrameRateSource();

// ---- Voices: playing, stopping, gain and pitch ----
int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, bool loop);
// Plays on an emitter (audio/audio_emitters.h): its falloff values, gain,
// pitch, position, velocity and listener mask; the emitter tick moves it.
int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, bool loop, double priority);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float referenceDistance, float maxDistance,
                          float falloff, bool loop, double priority);
CAudioVoice* Audio_AllocVoice(int32_t soundId, double priority);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool hard);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAllVoices(bool hard);
// Soft-stops every active voice of the audio group's sounds.
void Audio_StopGroup(int32_t group);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_SoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_VoiceGain(CAudioVoice* voice, float gain, int32_t milliseconds);
void Audio_ApplyVoiceGain(CAudioVoice* voice);
void Audio_ApplySoundGain(int32_t soundId);
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_GetGain(int32_t id);
float Audio_GetPitch(int32_t id);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
bool Audio_VoiceIsPaused(const CAudioVoice* voice);
int32_t Audio_GetType(int32_t id);
float Audio_GetSoundLength(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
// The ticks a fade of `milliseconds` runs at the frame rate.
int32_t Audio_FadeTicks(int32_t milliseconds);
