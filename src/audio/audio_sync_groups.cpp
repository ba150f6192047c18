/*
 * Plays several compressed sounds in step by decoding them into one mix that feeds a single OpenAL
 * source through two buffers, and keeps the table of sounds created from files at run time. The
 * game's calls only leave requests and sounds in a group under its lock. Pass takes them up and
 * refills the source, run by the group's own thread or, for stepped groups, by
 * AudioSyncGroups_Step. Decoders and mix buffers belong to the pass; AudioSyncGroups_Tick goes the
 * other way, handing over gains, printing collected messages and destroying groups that aborted.
 */
#include "audio/audio_sync_groups.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/ogg_audio.h"
#include "audio/sound_tables.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "platform/openal_device.h"

namespace {

constexpr int32_t kHalfBytes = OGG_PIECE_BYTES;
// Counts 16-bit samples over all channels together, not frames.
constexpr int32_t kHalfSamples = kHalfBytes / 2;
// Below this gain a channel counts as silent and its decoding is skipped.
constexpr float kSilent = 0.01f;

// One sound of a group. The main thread hands it over in pending; StartPlaying copies that into
// sound, so a sound added to a running group waits for the next start.
struct SyncChannel {
  // The thread's own.
  OggVorbis_File decoder{};
  OggMemorySource memory;
  bool open = false;
  CAudioSound* sound = nullptr;
  // The gain at the end of the last mixed block, from which the next ramp starts.
  float previousGain = 0;
  // Kept at 1 or more because MixPass divides by it.
  std::atomic<int64_t> sampleCount{1};  // read by the read-out
  int32_t channels = 1;
  int32_t rate = 44100;
  std::vector<int16_t> block = std::vector<int16_t>(kHalfSamples);
  // Guarded by the group's lock.
  CAudioSound* pending = nullptr;
  bool active = false;
  float gain = 1.0f;  // the sound's gain as the main thread last handed it over
};

// Split by owner: what both sides touch is guarded by the lock or atomic, and the rest belongs to
// one side alone. A group is held by pointer, so its thread can keep its address while the table
// grows.
struct SyncGroup {
  int32_t index = 0;
  std::mutex lock;
  // Guarded by the lock.
  bool quit = false, aborted = false;
  // Flags and not a queue: the same request made twice between two passes counts once.
  bool startRequest = false, stopRequest = false, pauseRequest = false, resumeRequest = false;
  std::string messages;
  // The main thread's.
  bool looping = false;
  // Follows the start and stop calls, not the state of the source.
  bool playing = false;
  int32_t soundCount = 0;
  std::thread thread;
  // Its passes are run by the mix (AudioSyncGroups_Step), not by a thread.
  bool stepped = false;
  // Lets Finish run once, although a stepped group can reach it from both the step and Destroy.
  bool finished = false;
  // Written by the thread, read by the main thread.
  std::atomic<int64_t> mixedSamples{0};
  // How often the source ran dry and had to be started again.
  std::atomic<int32_t> fails{0};
  // The thread's.
  std::vector<std::unique_ptr<SyncChannel>> channels;
  std::vector<int16_t> mix[2] = {std::vector<int16_t>(kHalfSamples), std::vector<int16_t>(kHalfSamples)};
  // The half that FillMix adds to and Upload sends.
  int32_t half = 0;
  // One above the highest channel with a sound; 0 after a stop, which tells Pass that a stopped
  // source is meant to stay stopped.
  int32_t inUse = 0;
  int32_t formatChannels = 1;
  int32_t rate = 44100;
  uint32_t source = 0;
  uint32_t buffers[2] = {0, 0};

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Collects text for the main thread to print. It takes the group's lock, which is not recursive,
// so a caller must not hold it. Nothing is added once 2047 characters are reached; the test comes
// before the append, so the text can end somewhat longer than that.
void SyncGroup::Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(lock);
  if (messages.size() < 2047) messages += line;
}

std::vector<std::unique_ptr<SyncGroup>> s_Groups;  // grows 8 at a time; freed slots are reused
std::vector<std::unique_ptr<CAudioSound>> s_Streams;  // grows one at a time; freed slots are reused
// Deletes the destroyed streams no voice plays any more.
void DeleteIdleStreams();

SyncGroup* Group(int32_t index) {
  return index >= 0 && index < (int32_t)s_Groups.size() ? s_Groups[(size_t)index].get() : nullptr;
}

bool On() { return Audio_IsOn() && g_UseNewAudio != 0; }

// The sound stays in pending, so a later start can open the channel again. Takes the group's lock,
// so the caller must not hold it.
void CloseChannel(SyncGroup* group, SyncChannel* channel) {
  if (channel->open) ov_clear(&channel->decoder);
  channel->open = false;
  std::lock_guard<std::mutex> hold(group->lock);
  channel->active = false;
}

bool OpenChannel(SyncGroup* group, SyncChannel* channel) {
  // A stream left open by a stop is closed before the sound opens again.
  if (channel->open) ov_clear(&channel->decoder);
  channel->open = false;
  if (Ogg_OpenSound(&channel->decoder, &channel->memory, channel->sound) != 0) {
    group->Log("failed to open stream file!");
    return false;
  }
  channel->open = true;
  const vorbis_info* info = ov_info(&channel->decoder, -1);
  channel->channels = info->channels;
  channel->rate = (int32_t)info->rate;
  // ov_pcm_total gives a negative error code for a stream it can't measure; the count then becomes
  // 1, so the modulo in MixPass stays defined and gives 0.
  channel->sampleCount = std::max<int64_t>(ov_pcm_total(&channel->decoder, -1), 1);
  return true;
}

float GainOf(SyncGroup* group, SyncChannel* channel) {
  std::lock_guard<std::mutex> hold(group->lock);
  return channel->gain;
}

// Decodes one block of the channel and mixes it into the current mix half,
// the gain ramping from the previous block's to the current one.
int32_t FillMix(SyncGroup* group, SyncChannel* channel, bool loop) {
  // ov_read works in bytes and may deliver less than was asked for, so the loop goes on until the
  // block is full, the sound ends or an error comes. A looping sound is rewound within the block,
  // which joins its end and its start without a gap.
  char* out = reinterpret_cast<char*>(channel->block.data());
  int32_t count = 0;
  int bitstream = 0;
  while (count < kHalfBytes) {
    const long got = ov_read(&channel->decoder, out + count, kHalfBytes - count, &bitstream);
    if (got > 0) {
      count += (int32_t)got;
    } else if (got < 0) {
      group->Log("ov_read error: %ld\n", got);
      return 0;
    } else if (!loop) {
      // The block stays shorter; samples beyond it keep what the mix already holds.
      break;
    } else if (const int r = ov_raw_seek(&channel->decoder, 0); r != 0) {
      group->Log("ov_raw_seek error %d\n", r);
      break;
    }
  }
  const float gain = GainOf(group, channel);
  if (count > 0) {
    const int32_t n = count / 2;
    const float g0 = channel->previousGain;
    int16_t* mix = group->mix[group->half].data();
    for (int32_t i = 0; i < n; ++i) {
      // With a previous gain of 0, a current one of 1 and 4 samples, the factors are 0, 0.25, 0.5
      // and 0.75, and the next block begins at 1. Spreading the change over the block avoids a
      // click.
      const float g = g0 + (gain - g0) * (float)i / (float)n;
      const int32_t v = (int32_t)(g * (float)channel->block[(size_t)i] + (float)mix[i]);
      // Several loud sounds can leave the 16-bit range: 30000 on top of 10000 is held at 32767 and
      // does not wrap round.
      mix[i] = (int16_t)std::clamp(v, -32767, 32767);
    }
  }
  channel->previousGain = gain;
  return count;
}

// Adds every audible channel to the current half, which the caller must have zeroed. All channels
// take their position from mixedSamples, and that keeps them in step.
void MixPass(SyncGroup* group, bool loop) {
  const int64_t mixed = group->mixedSamples.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < group->inUse; ++i) {
    SyncChannel* channel = group->channels[(size_t)i].get();
    bool active;
    {
      // The lock is held for the flag alone and not while decoding, so calls from the main thread
      // are not held up.
      std::lock_guard<std::mutex> hold(group->lock);
      active = channel->active;
    }
    if (!active || !channel->open) continue;
    const float gain = GainOf(group, channel);
    // A silent channel is not decoded, so its decoder falls behind; the seek below brings it back.
    // The previous gain is tested too, so that a fade to silence still gets its last block.
    if (channel->previousGain < kSilent && gain < kSilent) continue;
    // A shorter sound wraps within the common position: at 100000 mixed frames, one of 44100
    // frames stands at 11800.
    const int64_t target = mixed % channel->sampleCount;
    if (ov_pcm_tell(&channel->decoder) != target) ov_pcm_seek(&channel->decoder, target);
    if (FillMix(group, channel, loop) <= 0) CloseChannel(group, channel);
  }
}

// Sends the full half even where the sounds were shorter; the rest of it is silence.
void Upload(SyncGroup* group, uint32_t buffer) {
  OpenAL_BufferData16(buffer, group->formatChannels == 1 ? 1 : 2, group->mix[group->half].data(), kHalfBytes,
                      group->rate);
}

// The positions count frames, one sample for each channel: 1000 samples would be 500 frames in
// stereo.
int64_t FramesPerHalf(const SyncGroup* group) { return kHalfSamples / std::max(group->formatChannels, 1); }

void UnqueueAll(SyncGroup* group) { OpenAL_UnqueueAll(group->source); }

// Returns false when the group could not open its sounds.
bool StartPlaying(SyncGroup* group) {
  // FillMix adds to what is there, so what an earlier run left in the halves must go first.
  std::fill(group->mix[0].begin(), group->mix[0].end(), 0);
  std::fill(group->mix[1].begin(), group->mix[1].end(), 0);
  group->mixedSamples.store(0);
  group->inUse = 0;
  for (size_t i = 0; i < group->channels.size(); ++i) {
    SyncChannel* channel = group->channels[i].get();
    std::lock_guard<std::mutex> hold(group->lock);
    if (channel->pending != nullptr) {
      // From here the pass works with its own copy of the pointer and needs no lock for it.
      channel->sound = channel->pending;
      group->inUse = (int32_t)i + 1;
    }
  }
  group->half = 0;
  for (int32_t i = 0; i < group->inUse; ++i) {
    SyncChannel* channel = group->channels[(size_t)i].get();
    if (channel->sound == nullptr) continue;
    // Starting at the current gain makes the first block constant, with no ramp from an old value.
    channel->previousGain = GainOf(group, channel);
    // One sound that can't be opened fails the whole start, and Pass then aborts the group.
    if (!OpenChannel(group, channel)) return false;
    {
      std::lock_guard<std::mutex> hold(group->lock);
      channel->active = true;
    }
    // The silent channel stays open and active, so MixPass can bring it in later at the right
    // position.
    if (channel->previousGain < kSilent) continue;
    if (FillMix(group, channel, true) <= 0) CloseChannel(group, channel);
  }
  const SyncChannel* first = group->channels[0].get();
  // The first channel sets the format for the whole mix. FillMix converts nothing, so the sounds
  // of a group have to share its channel count and rate.
  group->formatChannels = first->open ? first->channels : 1;
  group->rate = first->open ? first->rate : 44100;
  // OpenAL refuses new data for a buffer that is still queued, so the queue is emptied before the
  // uploads.
  UnqueueAll(group);
  Upload(group, group->buffers[0]);
  group->half = 1;
  // Advanced before the second half is mixed, because MixPass reads its position from here.
  group->mixedSamples.fetch_add(FramesPerHalf(group));
  MixPass(group, group->looping);
  Upload(group, group->buffers[1]);
  group->mixedSamples.fetch_add(FramesPerHalf(group));
  OpenAL_QueueBuffers(group->source, 2, group->buffers);
  OpenAL_Play(group->source);
  // The source was created with gain 0; loudness from here on comes from the gains in the mix.
  OpenAL_SourceF(group->source, AlParam::Gain, 1.0f);
  // The first half went into the buffer that finishes first, so it is the next one to refill.
  group->half = 0;
  return true;
}

// What one pass of a group's work leads to.
enum class PassEnd { Quit, Again, Wait };

// One pass of a group's work: its requests, then the refills of its source.
PassEnd Pass(SyncGroup* group) {
  // The requests are read and cleared in one locked step, so one that arrives during the pass
  // stays set for the next.
  bool start, stop, pause, resume, leave;
  {
    std::lock_guard<std::mutex> hold(group->lock);
    start = group->startRequest, stop = group->stopRequest;
    pause = group->pauseRequest, resume = group->resumeRequest;
    group->startRequest = group->stopRequest = group->pauseRequest = group->resumeRequest = false;
    leave = group->aborted || group->quit;
  }
  if (leave) return PassEnd::Quit;
  const AlState state = OpenAL_SourceState(group->source);
  if (start) {
    if (state == AlState::Playing) {
      group->Log("OggSyncThread already playing, ignoring new play request\n");
      return PassEnd::Again;
    }
    if (!StartPlaying(group)) {
      std::lock_guard<std::mutex> hold(group->lock);
      // The next pass sees the flag and ends the group's work.
      group->aborted = true;
      return PassEnd::Again;
    }
  }
  bool restart = false;
  if (stop) {
    OpenAL_Stop(group->source);
    UnqueueAll(group);
    // Without this the next pass would take the stopped source for one that ran dry and start it
    // again.
    group->inUse = 0;
  } else if (!start && group->inUse > 0 && state == AlState::Stopped) {
    // A stopped source with channels in use has played both buffers before they were refilled. It
    // is refilled below, started again and counted in fails.
    restart = true;
  }
  if (!start && (state == AlState::Playing || restart)) {
    const int32_t processed = OpenAL_GetSourceI(group->source, AlParam::BuffersProcessed);
    for (int32_t i = 0; i < processed; ++i) {
      uint32_t buffer = 0;
      OpenAL_UnqueueBuffers(group->source, 1, &buffer);
      // Each finished buffer is refilled in a fixed order: the half is zeroed, mixed and uploaded,
      // and only then does the position move on, since MixPass needs the position at which this
      // half starts.
      std::fill(group->mix[group->half].begin(), group->mix[group->half].end(), 0);
      MixPass(group, group->looping);
      Upload(group, buffer);
      group->half ^= 1;
      group->mixedSamples.fetch_add(FramesPerHalf(group));
      OpenAL_QueueBuffers(group->source, 1, &buffer);
    }
    if (restart) {
      // Comes after the refills, because a source without queued buffers would stop again at once.
      OpenAL_Play(group->source);
      group->fails.fetch_add(1);
    }
  }
  if (pause && state == AlState::Playing) OpenAL_Pause(group->source);
  if (resume && state == AlState::Paused) OpenAL_Play(group->source);
  return PassEnd::Wait;
}

// What a group's work does as it ends: its source stops, its streams close.
void Finish(SyncGroup* group) {
  if (group->finished) return;
  group->finished = true;
  // OpenAL only releases buffers that have been played; stopping the source marks all of them as
  // played, so the stop comes first.
  OpenAL_Stop(group->source);
  UnqueueAll(group);
  for (const auto& channel : group->channels) CloseChannel(group, channel.get());
}

// A group's thread: a pass every 16 ms of the wall clock.
void ThreadMain(SyncGroup* group) {
  for (;;) {
    const auto t0 = std::chrono::steady_clock::now();
    const PassEnd end = Pass(group);
    if (end == PassEnd::Quit) break;
    if (end == PassEnd::Again) continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // Sleeps only for the rest of the interval: a pass of 5 ms is followed by 11 ms of sleep, and
    // one of 16 ms or more by none.
    if (elapsed.count() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(16) - elapsed);
  }
  Finish(group);
}

void PrintMessages(SyncGroup* group) {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(group->lock);
    // The text is swapped out under the lock and printed after it, so the group's thread does not
    // wait for the console.
    text.swap(group->messages);
  }
  if (!text.empty()) g_DebugConsole->Output("(%d): %s", group->index, text.c_str());
}

// Ends the thread, then lets go of the group's source and buffers.
void Destroy(int32_t index) {
  // The order matters: the work must have ended, by the join or by Finish, before the source, the
  // buffers and the group are deleted. It takes the lock itself, so the caller must not hold it.
  // An empty slot or unknown index does nothing.
  SyncGroup* group = Group(index);
  if (group == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(group->lock);
    group->quit = true;
  }
  if (group->thread.joinable()) {
    group->thread.join();
  } else if (group->stepped) {
    Finish(group);
  }
  PrintMessages(group);
  // OpenAL won't delete a buffer that is still attached to a source.
  OpenAL_SourceBuffer(group->source, 0);
  if (group->source != 0) OpenAL_DeleteSources(1, &group->source);
  OpenAL_DeleteBuffers(2, group->buffers);
  s_Groups[(size_t)index].reset();
}

}  // namespace

int32_t Audio_CreateSyncGroup(bool looping) {
  // Without the engine's sources there is nothing to stream on.
  if (!On() || Audio_SourceCount() <= 0) return -1;
  auto group = std::make_unique<SyncGroup>();
  group->looping = looping;
  // All channels are made before the thread starts, so the vector does not change size while the
  // thread walks through it.
  for (int32_t i = 0; i < AUDIO_SYNC_GROUP_CAPACITY; ++i) group->channels.push_back(std::make_unique<SyncChannel>());
  if (!OpenAL_GenSources(1, &group->source) || !OpenAL_GenBuffers(2, group->buffers)) {
    g_DebugConsole->Output("Error creating sync group source\n");
    if (group->source != 0) OpenAL_DeleteSources(1, &group->source);
    return -1;
  }
  OpenAL_SourceF(group->source, AlParam::Gain, 0.0f);
  OpenAL_SourceI(group->source, AlParam::SourceRelative, 1);
  size_t index = 0;
  while (index < s_Groups.size() && s_Groups[index] != nullptr) ++index;
  // With 8 slots taken the table grows to 16 and the new group gets index 8. Only the pointers
  // move.
  if (index == s_Groups.size()) s_Groups.resize(s_Groups.size() + 8);
  group->index = (int32_t)index;
  SyncGroup* raw = group.get();
  s_Groups[index] = std::move(group);
  raw->stepped = Audio_StreamsStepped();
  try {
    // The thread starts last, when the source, the buffers and the index are ready for its first
    // pass.
    if (!raw->stepped) raw->thread = std::thread(ThreadMain, raw);
  } catch (const std::system_error& e) {
    g_DebugConsole->Output("Error %d creating ogg thread\n", e.code().value());
    Destroy((int32_t)index);
    return -1;
  }
  Audio_CheckError("Audio_CreateSyncGroup");
  return (int32_t)index;
}

void Audio_DestroySyncGroup(int32_t group) { Destroy(group); }

// Only hands the sound over; nothing is decoded until a start request is taken up. The checks run
// before a slot is counted, so a refused sound uses up none.
int32_t Audio_PlayInSyncGroup(int32_t index, int32_t soundId) {
  if (!On()) return -1;
  CAudioSound* sound = Audio_GetSound(soundId);
  if (sound == nullptr) {
    g_DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    return -1;
  }
  if (!sound->IsOgg()) {
    g_DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  if (!AudioGroups_IsLoaded(sound->group)) {
    g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
    return -1;
  }
  Audio_ResolveStreamPath(sound);
  if (sound->streamed && sound->resolvedPath.empty()) {
    g_DebugConsole->Output("can't find file for %s\n", sound->fileName.c_str());
    return -1;
  }
  SyncGroup* group = Group(index);
  if (group == nullptr) return 0;
  // A full group adds nothing and says so: no index is handed out.
  if (group->soundCount >= AUDIO_SYNC_GROUP_CAPACITY) {
    g_DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
    return -1;
  }
  // Slots are handed out in order from 0, and the first one decides the format of the mix in
  // StartPlaying.
  const int32_t slot = group->soundCount++;
  SyncChannel* channel = group->channels[(size_t)slot].get();
  std::lock_guard<std::mutex> hold(group->lock);
  channel->pending = sound;
  channel->gain = sound->gain;
  channel->active = true;
  return slot;
}

// A group without sounds gets no request. The start itself happens in the next pass, so the source
// may not play yet when this returns.
void Audio_StartSyncGroup(int32_t index) {
  SyncGroup* group = Group(index);
  if (group == nullptr || group->soundCount == 0) return;
  std::lock_guard<std::mutex> hold(group->lock);
  group->startRequest = true;
  group->playing = true;
}

void Audio_StopSyncGroup(int32_t index) {
  SyncGroup* group = Group(index);
  if (group == nullptr) return;
  std::lock_guard<std::mutex> hold(group->lock);
  group->stopRequest = true;
  group->playing = false;
}

void Audio_PauseSyncGroup(int32_t index) {
  if (SyncGroup* group = Group(index)) {
    std::lock_guard<std::mutex> hold(group->lock);
    group->pauseRequest = true;
  }
}

void Audio_ResumeSyncGroup(int32_t index) {
  if (SyncGroup* group = Group(index)) {
    std::lock_guard<std::mutex> hold(group->lock);
    group->resumeRequest = true;
  }
}

bool Audio_SyncGroupIsPlaying(int32_t index) {
  const SyncGroup* group = On() ? Group(index) : nullptr;
  return group != nullptr && group->playing;
}

double Audio_GetSyncGroupPos(int32_t index) {
  SyncGroup* group = Group(index);
  if (group == nullptr) return -1;
  const int32_t offset = OpenAL_GetSourceI(group->source, AlParam::SampleOffset);
  CAudioSound* first = group->channels[0]->pending;
  int32_t rate = 44100;
  if (first != nullptr) {
    // The rate is read from the file the first time it is needed; 44100 serves when there is no
    // sound or no rate to be had.
    if (first->sampleRate <= 0) OggAudio_ReadInfo(first);
    if (first->sampleRate > 0) rate = first->sampleRate;
  }
  return (double)(group->mixedSamples.load() + offset) / rate;
}

// Runs the stepped groups on the caller's side. A finished group is skipped and stays in its slot
// until it is destroyed.
void AudioSyncGroups_Step() {
  for (const auto& group : s_Groups) {
    if (group == nullptr || !group->stepped || group->finished) continue;
    PassEnd end = Pass(group.get());
    // A pass that ends early goes on at once, as the thread would.
    if (end == PassEnd::Again) end = Pass(group.get());
    if (end == PassEnd::Quit) Finish(group.get());
  }
}

void AudioSyncGroups_Tick() {
  for (size_t i = 0; i < s_Groups.size(); ++i) {
    SyncGroup* group = s_Groups[i].get();
    if (group == nullptr) continue;
    PrintMessages(group);
    bool aborted;
    {
      std::lock_guard<std::mutex> hold(group->lock);
      // Copied out because Destroy takes the same lock, and may only be called once it has been
      // released.
      aborted = group->aborted;
      // The thread mixes at the gains handed over here, fades included.
      for (const auto& channel : group->channels) {
        if (channel->pending != nullptr) channel->gain = channel->pending->gain;
      }
    }
    if (aborted) Destroy((int32_t)i);
  }
  DeleteIdleStreams();
}

namespace {
void DeleteIdleStreams() {
  for (size_t i = 0; i < s_Streams.size(); ++i) {
    if (s_Streams[i] == nullptr || !s_Streams[i]->destroyed) continue;
    const int32_t id = AUDIO_STREAM_BASE + (int32_t)i;
    bool used = false;
    for (int32_t v = 0; v < Audio_VoiceCount() && !used; ++v) {
      const CAudioVoice* voice = Audio_VoiceAt(v);
      // The slot stays taken while a voice still names the id, so Audio_CreateStream can't give
      // that id to another sound.
      used = voice->active && voice->soundId == id;
    }
    if (!used) s_Streams[i].reset();
  }
}
}  // namespace

void AudioSyncGroups_Clear() {
  s_Streams.clear();
  for (size_t i = 0; i < s_Groups.size(); ++i) Destroy((int32_t)i);
  s_Groups.clear();
}

int32_t AudioSyncGroups_Fails(int32_t index) {
  const SyncGroup* group = Group(index);
  return group != nullptr ? group->fails.load() : 0;
}

uint32_t AudioSyncGroups_Source(int32_t index) {
  const SyncGroup* group = Group(index);
  return group != nullptr ? group->source : 0;
}

// ---- Streams ----

int32_t Audio_CreateStream(const char* fileName) {
  char path[LOADSAVE_PATH_MAX];
  // A file in the save area wins over one of the same name in the game's own files.
  if (LoadSave_SaveFileExists(fileName)) {
    LoadSave_ResolveSavePath(path, fileName);
  } else if (LoadSave_GameFileExists(fileName)) {
    LoadSave_ResolveGamePath(path, fileName);
  } else {
    g_DebugConsole->Output("audio_create_stream : could not file file '%s'\n", fileName);
    return -1;
  }
  size_t index = 0;
  while (index < s_Streams.size() && s_Streams[index] != nullptr) ++index;
  if (index == s_Streams.size()) s_Streams.emplace_back();
  auto stream = std::make_unique<CAudioSound>();
  stream->alBuffer = 0;
  stream->channels = 1;
  stream->length = 0;
  stream->streamed = stream->compressed = true;
  stream->fileName = path;
  stream->resolvedPath = path;
  s_Streams[index] = std::move(stream);
  const int32_t id = AUDIO_STREAM_BASE + (int32_t)index;
  g_DebugConsole->Output("create stream %d\n", id);
  return id;
}

// Stops the stream's voices and marks it destroyed, which hides it from AudioStreams_Get at once.
// The object is deleted by a later tick when no active voice names it.
int32_t Audio_DestroyStream(int32_t id) {
  if (id < AUDIO_STREAM_BASE || id >= AUDIO_VOICE_BASE) {
    g_DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  const size_t index = (size_t)(id - AUDIO_STREAM_BASE);
  if (index >= s_Streams.size() || s_Streams[index] == nullptr) return -1;
  for (int32_t v = 0; v < Audio_VoiceCount(); ++v) {
    CAudioVoice* voice = Audio_VoiceAt(v);
    if (voice->soundId == id) Audio_StopVoice(voice, true);
  }
  s_Streams[index]->destroyed = true;
  return 1;
}

CAudioSound* AudioStreams_Get(int32_t id) {
  // Stream ids run from AUDIO_STREAM_BASE up to, but not including, AUDIO_VOICE_BASE; slot 3 has
  // the id AUDIO_STREAM_BASE + 3.
  if (id < AUDIO_STREAM_BASE || id >= AUDIO_VOICE_BASE) return nullptr;
  const size_t index = (size_t)(id - AUDIO_STREAM_BASE);
  CAudioSound* stream = index < s_Streams.size() ? s_Streams[index].get() : nullptr;
  return stream != nullptr && !stream->destroyed ? stream : nullptr;
}

// Fills only the entries below soundCount and leaves the others as the caller had them. The sound
// pointers are lent and not copied.
bool AudioSyncGroups_Info(int32_t index, SyncGroupInfo* out) {
  SyncGroup* group = Group(index);
  if (group == nullptr) return false;
  out->soundCount = group->soundCount;
  out->fails = group->fails.load();
  out->source = group->source;
  out->mixedSamples = group->mixedSamples.load();
  std::lock_guard<std::mutex> hold(group->lock);
  for (int32_t i = 0; i < group->soundCount && i < AUDIO_SYNC_GROUP_CAPACITY; ++i) {
    out->sounds[i].sound = group->channels[(size_t)i]->pending;
    out->sounds[i].sampleCount = group->channels[(size_t)i]->sampleCount.load();
  }
  return true;
}

// Counts the live groups and not the table's length: one group in a table of 8 slots gives 1.
int32_t AudioSyncGroups_UsedSlots() {
  int32_t used = 0;
  for (const auto& group : s_Groups) used += group != nullptr ? 1 : 0;
  return used;
}
