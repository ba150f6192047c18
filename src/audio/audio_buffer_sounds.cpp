/*
 * Turns stretches of game buffers into OpenAL sounds, lines them up in play queues, and hands
 * captured samples back as new buffers. One static set of tables serves it all: a sound's or
 * queue's id is a base number plus its slot, and a freed slot stays null until reused. Queueing
 * makes a buffer sound and puts its OpenAL buffer on the queue voice's source; the queue pass
 * later unqueues finished buffers, frees their sounds and posts events. Recording needs
 * Audio_GetRecorderCount first, since device indexes refer to the name list it stores.
 */
#include "audio/audio_buffer_sounds.h"

#include <algorithm>
#include <memory>

#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/sound_tables.h"
#include "core/buffer.h"
#include "core/console.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "platform/openal_device.h"
#include "script/error_report.h"

namespace {

// Serves both as the ring size asked for at opening and as the ceiling on one read, so a recorded
// chunk is at most 64000 bytes.
constexpr int32_t kCaptureRingSamples = 32000;  // two seconds at 16 kHz
constexpr float kDefaultMaxDistance = 100000.0f;

// Lives from Audio_StartRecording to Audio_StopRecording or AudioBufferSounds_Clear. The device is
// a raw handle with no destructor behind it, so it must be closed before the recorder is dropped.
// The name is what shows that a device is already open.
struct Recorder {
  int32_t sampleRate = AUDIO_RECORD_RATE;
  std::string deviceName;
  bool recording = false;
  void* device = nullptr;
};

// Slots are emptied, not erased, so the ids of the other sounds and queues never shift. The queues
// and their formats are parallel: they grow together and share an index.
struct BufferSoundTables {
  std::vector<std::unique_ptr<CAudioSound>> bufferSounds;  // grows 16 at a time
  std::vector<std::unique_ptr<CAudioSound>> queues;
  // A queue's sample format: data type and channel kind.
  std::vector<std::pair<int32_t, int32_t>> queueFormats;
  std::vector<std::string> deviceNames;
  // The slot here is the channel number the script receives, not the device's index in the name
  // list.
  std::vector<std::unique_ptr<Recorder>> recorders;
};
BufferSoundTables s_Tables;

const AudioCaptureDevice kMachineCapture = {OpenAL_CaptureDeviceNames, OpenAL_CaptureOpen,  OpenAL_CaptureStart,
                                            OpenAL_CaptureStop,        OpenAL_CaptureClose, OpenAL_CaptureAvailable,
                                            OpenAL_CaptureRead};
// Held by value, so a caller's table of functions need not outlive the call that sets it.
AudioCaptureDevice s_Capture = kMachineCapture;

bool ValidType(int32_t type) { return type == BUFFER_U8 || type == BUFFER_S16; }
// Kind 1 makes two channels; kinds 0 and 2 both make one.
bool ValidChannels(int32_t kind) { return kind >= 0 && kind <= 2; }

// An index out of range and an emptied slot both give null, so callers need a single test.
CAudioSound* Slot(std::vector<std::unique_ptr<CAudioSound>>& table, int32_t index) {
  return index >= 0 && index < (int32_t)table.size() ? table[(size_t)index].get() : nullptr;
}

// Frees the buffer sound that owns the OpenAL buffer; its game buffer's id,
// -1 when none owns it.
int32_t FreeByAlBuffer(uint32_t alBuffer) {
  for (size_t i = 0; i < s_Tables.bufferSounds.size(); ++i) {
    const CAudioSound* sound = s_Tables.bufferSounds[i].get();
    if (sound == nullptr || sound->alBuffer != (int32_t)alBuffer) continue;
    // Read before the free, which destroys the sound that holds it.
    const int32_t bufferId = sound->bufferId;
    Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + (int32_t)i);
    return bufferId;
  }
  return -1;
}

// Each entry is a key, a number and a string; a null string marks the entry as a number. The
// leading 3 must match the number of entries.
void PostQueueEvent(int32_t queueId, int32_t bufferId, bool shutdown) {
  const int32_t map = DsMap_CreateFromPairs(3, "queue_id", (double)queueId, nullptr, "buffer_id", (double)bufferId,
                                            nullptr, "queue_shutdown", shutdown ? 1.0 : 0.0, nullptr);
  AsyncEvent_PostMap(map, AUDIO_QUEUE_EVENT);
}

// Unqueues every processed buffer of the source, frees its buffer sound and
// reports it.
void ReportProcessed(uint32_t source, int32_t queueId, bool report, bool shutdown) {
  // The count is taken once, and each buffer is unqueued before its sound is freed, because OpenAL
  // refuses to delete a buffer still queued on a source. Freeing does not stop the queue's own
  // voice: that voice carries the queue's id, not the buffer sound's.
  const int32_t processed = OpenAL_GetSourceI(source, AlParam::BuffersProcessed);
  for (int32_t i = 0; i < processed; ++i) {
    uint32_t buffer = 0;
    OpenAL_UnqueueBuffers(source, 1, &buffer);
    const int32_t bufferId = FreeByAlBuffer(buffer);
    if (report) PostQueueEvent(queueId, bufferId, shutdown);
  }
}

bool IsQueue(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

}  // namespace

// The id ranges do not overlap, so the number alone picks the table. With the bases of 100000 and
// 200000, id 100003 is slot 3 of the buffer sounds and 200003 is slot 3 of the queues.
CAudioSound* AudioBufferSounds_Get(int32_t id) {
  if (id >= AUDIO_BUFFER_SOUND_BASE && id < AUDIO_QUEUE_BASE) {
    return Slot(s_Tables.bufferSounds, id - AUDIO_BUFFER_SOUND_BASE);
  }
  if (IsQueue(id)) return Slot(s_Tables.queues, id - AUDIO_QUEUE_BASE);
  return nullptr;
}

// ---- Buffer sounds ----

int32_t Audio_CreateBufferSound(int32_t bufferId, int32_t dataType, int32_t sampleRate, int32_t offset,
                                int32_t length, int32_t channelKind) {
  if (!ValidType(dataType)) {
    Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) {
    g_DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferId);
    return -1;
  }
  // The bytes written so far, not the allocated size, bound what can be played.
  const int32_t used = buffer->GetUsedSize();
  if (used == 0) {
    g_DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
    return -1;
  }
  // An out-of-range rate is adjusted, not refused: 500 becomes 1000 and 96000 becomes 48000.
  sampleRate = std::clamp(sampleRate, 1000, 48000);
  if (!ValidChannels(channelKind)) {
    Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  offset = std::max(offset, 0);
  // In 64 bits, and a negative length is no length: neither may reach past
  // the data.
  if (length < 0 || (int64_t)offset + (int64_t)length > (int64_t)used) {
    g_DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                           offset, length);
    return -1;
  }
  // A length of 0 means the rest of the data: with 1000 bytes used and offset 200, it becomes 800.
  if (length == 0) length = used - offset;
  // Still 0 when the offset equals the used size, which passes the range check above: 1000 + 0 is
  // not more than 1000.
  if (length == 0) {
    g_DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                           offset, length);
    return -1;
  }
  auto& table = s_Tables.bufferSounds;
  size_t index = 0;
  while (index < table.size() && table[index] != nullptr) ++index;
  // The index now points at the first of the 16 new empty slots.
  if (index == table.size()) table.resize(table.size() + 16);
  auto sound = std::make_unique<CAudioSound>();
  uint32_t alBuffer = 0;
  OpenAL_GenBuffers(1, &alBuffer);
  Audio_CheckError("Audio_CreateBufferSound(1)");
  const int32_t channels = channelKind == 1 ? 2 : 1;
  const int32_t bits = dataType == BUFFER_U8 ? 8 : 16;
  // The library keeps its own copy: later writes to (or a resize of) the
  // game's buffer do not reach the sound.
  OpenAL_BufferData(alBuffer, channels, bits, buffer->GetData() + offset, length, sampleRate);
  Audio_CheckError("Audio_CreateBufferSound(2)");
  // OpenAL never names a buffer 0, so 0 means none was made. It is kept as -1, which
  // Audio_QueueSound tests for before queueing.
  sound->alBuffer = alBuffer != 0 ? (int32_t)alBuffer : -1;
  sound->channels = channels;
  sound->sampleRate = sampleRate;
  // Seconds: bytes over bytes per sample frame over rate. 32000 bytes of 16-bit mono at 16000 Hz
  // give 32000 / 2 / 16000 = 1.
  sound->length = (float)((double)length / (channels * (bits / 8)) / sampleRate);
  sound->bufferId = bufferId;
  sound->fileName = "buffer sound";
  table[index] = std::move(sound);
  // Marks the game's buffer as used by a sound; Audio_FreeBufferSound takes the mark away again.
  ++buffer->inUseCount;
  return AUDIO_BUFFER_SOUND_BASE + (int32_t)index;
}

// Answers 1 when a sound was freed and 0 when the id names none, so a second free of the same id
// does nothing unless the slot has been taken again.
int32_t Audio_FreeBufferSound(int32_t id) {
  const int32_t index = id - AUDIO_BUFFER_SOUND_BASE;
  CAudioSound* sound = id >= AUDIO_BUFFER_SOUND_BASE && id < AUDIO_QUEUE_BASE ? Slot(s_Tables.bufferSounds, index)
                                                                               : nullptr;
  if (sound == nullptr) return 0;
  // Voices playing this sound are stopped while it still exists, since they refer to it by id and
  // the slot may later hold another sound.
  const int32_t voices = Audio_VoiceCount();
  for (int32_t i = 0; i < voices; ++i) {
    CAudioVoice* voice = Audio_VoiceAt(i);
    if (voice->soundId == id) Audio_StopVoice(voice, true);
  }
  // The game's buffer may be gone by now, and the count is kept from going below zero.
  if (IBuffer* buffer = Buffer_Get(sound->bufferId); buffer != nullptr && buffer->inUseCount > 0) {
    --buffer->inUseCount;
  }
  s_Tables.bufferSounds[(size_t)index].reset();
  return 1;
}

// ---- Play queues ----

int32_t Audio_CreatePlayQueue(int32_t dataType, int32_t sampleRate, int32_t channelKind) {
  if (!ValidChannels(channelKind)) {
    Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  // The lower bound is set here and the upper one where the queue is filled in, giving the same
  // 1000 to 48000 range as buffer sounds.
  sampleRate = std::max(sampleRate, 1000);
  if (!ValidType(dataType)) {
    Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  auto& table = s_Tables.queues;
  size_t index = 0;
  while (index < table.size() && table[index] != nullptr) ++index;
  // Both tables get their new entry together, so that one index keeps fitting both.
  if (index == table.size()) {
    table.emplace_back();
    s_Tables.queueFormats.emplace_back();
  }
  auto queue = std::make_unique<CAudioSound>();
  // A queue has no samples of its own; each stretch brings its own OpenAL buffer.
  queue->alBuffer = -1;
  queue->length = 0;
  queue->sampleRate = std::min(sampleRate, 48000);
  queue->isQueue = true;
  queue->fileName = "play queue";
  table[index] = std::move(queue);
  s_Tables.queueFormats[index] = {dataType, channelKind};
  const int32_t id = AUDIO_QUEUE_BASE + (int32_t)index;
  g_DebugConsole->Output("create queue %d\n", id);
  return id;
}

int32_t Audio_QueueSound(int32_t queueId, int32_t bufferId, int32_t offset, int32_t length) {
  if (!Audio_IsOn() || !g_UseNewAudio) return -1;
  CAudioSound* queue = IsQueue(queueId) ? Slot(s_Tables.queues, queueId - AUDIO_QUEUE_BASE) : nullptr;
  if (queue == nullptr) {
    g_DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
    return -1;
  }
  // The lookup above proved the slot exists, so the index also fits the parallel format table.
  const auto [type, channels] = s_Tables.queueFormats[(size_t)(queueId - AUDIO_QUEUE_BASE)];
  // A stretch is an ordinary buffer sound made in the queue's format and rate, and all the checks
  // on offset and length happen there.
  const int32_t soundId = Audio_CreateBufferSound(bufferId, type, queue->sampleRate, offset, length, channels);
  if (soundId < 0) {
    g_DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
    return -1;
  }
  CAudioSound* stretch = AudioBufferSounds_Get(soundId);
  // The first stretch claims a voice and sets up its source; later stretches join the same source
  // until that voice is gone.
  CAudioVoice* voice = Audio_FindQueueVoice(queueId);
  if (voice == nullptr) {
    voice = Audio_AllocVoice(queueId, 10.0);
    if (voice == nullptr) {
      // Without a voice nothing would ever play or finish this stretch, so its sound and its hold
      // on the game's buffer are given up here.
      Audio_FreeBufferSound(soundId);
      return -1;
    }
    voice->voiceId = Audio_TakeVoiceId();
    voice->soundId = queueId;
    voice->gain = 1.0f;
    voice->fadeTicks = 0;
    voice->listenerMask = Audio_GetListenerMask();
    voice->loop = false;
    voice->priority = 10.0f;
    const uint32_t source = Audio_Source(voice->sourceSlot);
    // Detaches any buffer set directly on the source; OpenAL does not allow queueing onto a source
    // that has one.
    OpenAL_SourceBuffer(source, 0);
    OpenAL_SourceF(source, AlParam::MaxDistance, kDefaultMaxDistance);
    OpenAL_SourceF(source, AlParam::Gain, queue->gain);
    OpenAL_SourceF(source, AlParam::Pitch, queue->pitch);
    // Position 0,0,0 relative to the listener keeps the queue centred wherever the listener moves.
    OpenAL_SourceI(source, AlParam::SourceRelative, 1);
    OpenAL_Source3F(source, AlParam::Position, 0, 0, 0);
    OpenAL_Source3F(source, AlParam::Velocity, 0, 0, 0);
  }
  const uint32_t source = Audio_Source(voice->sourceSlot);
  if (stretch->alBuffer > 0) {
    const uint32_t buffer = (uint32_t)stretch->alBuffer;
    OpenAL_QueueBuffers(source, 1, &buffer);
    if (OpenAL_GetError() != 0) g_DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    // On a looping source OpenAL never counts queued buffers as processed, so no stretch would be
    // reported or freed.
    OpenAL_SourceI(source, AlParam::Looping, 0);
  }
  if (OpenAL_GetError() != 0) g_DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
  return voice->voiceId;
}

void Audio_ProcessQueue(CAudioVoice* voice, int32_t queueId, bool shutdown) {
  // Null is normal here: the queue pass hands over null for a queue that has no voice.
  if (voice == nullptr) return;
  ReportProcessed(Audio_Source(voice->sourceSlot), queueId, IsQueue(voice->soundId), shutdown);
}

int32_t Audio_FreePlayQueue(int32_t queueId) {
  const int32_t index = queueId - AUDIO_QUEUE_BASE;
  if (!IsQueue(queueId) || Slot(s_Tables.queues, index) == nullptr) return 0;
  if (CAudioVoice* voice = Audio_FindQueueVoice(queueId)) {
    const uint32_t source = Audio_Source(voice->sourceSlot);
    // Played and stopped at once: every queued buffer counts as processed.
    OpenAL_Play(source);
    OpenAL_Stop(source);
    // Must come before the voice is stopped for good, while the source still holds the stretches.
    // Each event carries queue_shutdown 1, telling the script that the queue itself is ending.
    ReportProcessed(source, queueId, true, true);
    Audio_StopVoice(voice, true);
  }
  s_Tables.queues[(size_t)index].reset();
  return 1;
}

// ---- Recording ----

void Audio_SetCaptureDevice(const AudioCaptureDevice* device) { s_Capture = device ? *device : kMachineCapture; }

// Refreshes the stored names. Until this runs the list is empty, and both Audio_GetRecorderInfo
// and Audio_StartRecording answer -1 for every index.
int32_t Audio_GetRecorderCount() {
  s_Tables.deviceNames = s_Capture.names();
  return (int32_t)s_Tables.deviceNames.size();
}

int32_t Audio_GetRecorderInfo(int32_t index) {
  const int32_t count = (int32_t)s_Tables.deviceNames.size();
  // An index equal to the count passes this test and gets the message below: with two devices, 3
  // stops here and 2 stops there.
  if (index < 0 || index > count) {
    g_DebugConsole->Output("audio_get_recorder_info: device %d not available\n", index);
    return -1;
  }
  if (index == count) {
    g_DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
    return -1;
  }
  return DsMap_CreateFromPairs(5, "name", 0.0, s_Tables.deviceNames[(size_t)index].c_str(), "index", (double)index,
                               nullptr, "data_format", (double)BUFFER_S16, nullptr, "sample_rate",
                               (double)AUDIO_RECORD_RATE, nullptr, "channels", 0.0, nullptr);
}

int32_t Audio_StartRecording(int32_t index) {
  const int32_t count = (int32_t)s_Tables.deviceNames.size();
  if (index < 0 || index > count) {
    g_DebugConsole->Output("audio_start_recording: device %d out of range\n", index);
    return -1;
  }
  if (index == count) {
    g_DebugConsole->Output("audio_start_recording: device %d not available\n", index);
    return -1;
  }
  const std::string& name = s_Tables.deviceNames[(size_t)index];
  auto& recorders = s_Tables.recorders;
  // The table's size stands for not found; a recorder with the same device name replaces it.
  size_t slot = recorders.size();
  for (size_t i = 0; i < recorders.size(); ++i) {
    if (recorders[i] != nullptr && recorders[i]->deviceName == name) slot = i;
  }
  if (slot == recorders.size()) {
    slot = 0;
    while (slot < recorders.size() && recorders[slot] != nullptr) ++slot;
    // Opened before the table is touched, so a failure leaves no empty recorder behind.
    void* device = s_Capture.open(name.c_str(), AUDIO_RECORD_RATE, kCaptureRingSamples);
    Audio_CheckError("alcCaptureOpenDevice");
    if (device == nullptr) {
      g_DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
      return -1;
    }
    if (slot == recorders.size()) recorders.emplace_back();
    recorders[slot] = std::make_unique<Recorder>();
    recorders[slot]->device = device;
    recorders[slot]->deviceName = name;
  } else if (recorders[slot]->recording) {
    g_DebugConsole->Output("audio_start_recording: device %d already recording\n", index);
    return -1;
  }
  s_Capture.start(recorders[slot]->device);
  Audio_CheckError("alcCaptureStart");
  recorders[slot]->recording = true;
  return (int32_t)slot;
}

int32_t Audio_StopRecording(int32_t channel) {
  auto& recorders = s_Tables.recorders;
  Recorder* recorder =
      channel >= 0 && channel < (int32_t)recorders.size() ? recorders[(size_t)channel].get() : nullptr;
  if (recorder == nullptr || !recorder->recording) {
    g_DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", channel);
    return -1;
  }
  s_Capture.stop(recorder->device);
  s_Capture.close(recorder->device);
  recorders[(size_t)channel].reset();
  return 0;
}

// ---- Tick passes ----

void AudioBufferSounds_Fades() {
  // Emptied slots are handed over as null, so Audio_FadeSound has to accept null.
  for (const auto& sound : s_Tables.bufferSounds) Audio_FadeSound(sound.get());
  for (const auto& queue : s_Tables.queues) Audio_FadeSound(queue.get());
}

void AudioBufferSounds_RecordingPass() {
  for (size_t i = 0; i < s_Tables.recorders.size(); ++i) {
    Recorder* recorder = s_Tables.recorders[i].get();
    if (recorder == nullptr || !recorder->recording) continue;
    // The ring holds at most two seconds: a larger answer is not believed.
    const int32_t n = std::min(s_Capture.available(recorder->device), kCaptureRingSamples);
    // Waits for more than a tenth of a second, to avoid a stream of tiny events: 1600 samples give
    // exactly 0.1 and wait, 1601 go out as 3202 bytes.
    if (!((float)n / (float)AUDIO_RECORD_RATE > 0.1f)) continue;
    const int32_t bytes = n * 2;
    const int32_t bufferId = Buffer_Create(bytes, BUFFER_FAST, 0);
    IBuffer* buffer = Buffer_Get(bufferId);
    // Nothing has been read yet, so the samples stay in the ring for the next pass.
    if (buffer == nullptr) continue;
    s_Capture.read(recorder->device, buffer->GetData(), n);
    // The device writes straight into the buffer's memory, so the used size has to be set by hand.
    buffer->usedSize = std::min(bytes, buffer->size);
    const int32_t map = DsMap_CreateFromPairs(3, "buffer_id", (double)bufferId, nullptr, "channel_index", (double)i,
                                              nullptr, "data_len", (double)bytes, nullptr);
    AsyncEvent_PostMapWithBuffer(map, bufferId, AUDIO_RECORDING_EVENT);
  }
}

void AudioBufferSounds_QueuePass() {
  for (size_t i = 0; i < s_Tables.queues.size(); ++i) {
    if (s_Tables.queues[i] == nullptr) continue;
    const int32_t queueId = AUDIO_QUEUE_BASE + (int32_t)i;
    CAudioVoice* found = nullptr;
    const int32_t voices = Audio_VoiceCount();
    for (int32_t v = 0; v < voices && found == nullptr; ++v) {
      CAudioVoice* voice = Audio_VoiceAt(v);
      // A voice with a stop countdown running is passed over.
      if (voice->stopCountdown == 0 && voice->soundId == queueId) found = voice;
    }
    Audio_ProcessQueue(found, queueId, false);
  }
}

void AudioBufferSounds_Clear() {
  for (const auto& recorder : s_Tables.recorders) {
    if (recorder == nullptr) continue;
    // A recording device is stopped before it is closed, and every recorder is closed before the
    // table lets go of its handle.
    if (recorder->recording) s_Capture.stop(recorder->device);
    s_Capture.close(recorder->device);
  }
  s_Tables.recorders.clear();
  s_Tables.deviceNames.clear();
  s_Tables.bufferSounds.clear();
  s_Tables.queues.clear();
  s_Tables.queueFormats.clear();
}
