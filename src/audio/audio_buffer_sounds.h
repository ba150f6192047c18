// Sounds made from the game's binary buffers (ids from 100000), play queues
// that play stretches of buffers one after another (ids from 200000), and
// recording from a capture device (16 kHz, mono, signed 16-bit), each
// reporting through asynchronous events: 74 for a finished queue stretch, 73
// for recorded samples. Main thread only; capture itself runs in the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CAudioSound;
struct CAudioVoice;

constexpr int32_t AUDIO_QUEUE_EVENT = 74;
constexpr int32_t AUDIO_RECORDING_EVENT = 73;
constexpr int32_t AUDIO_RECORD_RATE = 16000;

// ---- Buffer sounds ----
int32_t Audio_CreateBufferSound(int32_t bufferId, int32_t dataType, int32_t sampleRate, int32_t offset,
                                int32_t length, int32_t channelKind);
int32_t Audio_FreeBufferSound(int32_t id);
// The sound of a buffer-sound or queue id, null when there is none.
CAudioSound* AudioBufferSounds_Get(int32_t id);

// ---- Play queues ----
int32_t Audio_CreatePlayQueue(int32_t dataType, int32_t sampleRate, int32_t channelKind);
int32_t Audio_QueueSound(int32_t queueId, int32_t bufferId, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queueId);
// Reports and frees the stretches the voice's source has finished.
void Audio_ProcessQueue(CAudioVoice* voice, int32_t queueId, bool shutdown);

// ---- Recording ----
// The capture devices as the engine reaches them: the machine's through
// OpenAL by default; tests put in one that generates its samples.
struct AudioCaptureDevice {
  std::vector<std::string> (*names)();
  void* (*open)(const char* name, int32_t rate, int32_t samples);
  void (*start)(void* device);
  void (*stop)(void* device);
  void (*close)(void* device);
  int32_t (*available)(void* device);
  void (*read)(void* device, void* out, int32_t samples);
};
// Null puts the machine's devices back.
void Audio_SetCaptureDevice(const AudioCaptureDevice* device);
int32_t Audio_GetRecorderCount();
// A ds_map of the device, or -1.
int32_t Audio_GetRecorderInfo(int32_t index);
int32_t Audio_StartRecording(int32_t index);
int32_t Audio_StopRecording(int32_t channel);

// ---- Passes of the audio tick, and shutdown ----
// Gain fades of the buffer sounds, then of the queues.
void AudioBufferSounds_Fades();
void AudioBufferSounds_RecordingPass();
void AudioBufferSounds_QueuePass();
// Empties both tables and stops every recorder.
void AudioBufferSounds_Clear();
