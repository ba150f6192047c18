/*
 * Decodes Ogg Vorbis sounds with Tremor, either whole into one OpenAL buffer or piece by piece
 * onto a voice's source. Play, stop and seek calls leave a command in the slot's channel under its
 * thread's lock; the next Pass copies the commands out, then opens, seeks and refills with the
 * lock released. Passes run on a streaming thread, or from OggAudio_Step when the mix drives them.
 * Results come back as the active flag, the played count and the messages, which OggAudio_Tick and
 * OggAudio_TrackPos read. OggAudio_Init comes first; a thread starts at the first command for one
 * of its slots, and OggAudio_Shutdown ends them.
 */
#include "audio/ogg_audio.h"

#include <sys/mman.h>
#include <tremor/ivorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/threads.h"
#include "platform/openal_device.h"

namespace {

// Channel commands, written by the main thread under the thread's lock.
constexpr uint8_t OGG_CMD_PLAY = 0x01;
// The flags share one byte, so a looped play that begins at 1.5 seconds is 0x01 + 0x02 + 0x10 =
// 0x13.
constexpr uint8_t OGG_CMD_LOOP = 0x02;
constexpr uint8_t OGG_CMD_STOP = 0x08;
constexpr uint8_t OGG_CMD_SEEK = 0x10;

constexpr size_t kMessageLimit = 2048;

// One source slot's stream. It must stay at one address while open, because the decoder keeps a
// pointer to `memory`; that is why channels are held by unique_ptr.
struct OggChannel {
  // Decoder state: the thread's while it runs.
  OggVorbis_File decoder{};
  // Belongs to the decoder and is valid only until ov_clear.
  vorbis_info* info = nullptr;
  // Two pieces of OGG_PIECE_BYTES side by side; `half` (0 or 1) picks the one the next Fill
  // decodes into.
  std::vector<char> block;
  int32_t half = 0;
  uint32_t buffers[2] = {0, 0};
  uint32_t source = 0;
  int32_t slot = -1;
  // The pass's own copy of `pending`, taken under the lock, so that a new play cannot change the
  // sound in the middle of a pass.
  CAudioSound* current = nullptr;
  OggMemorySource memory;
  int32_t state = 0;  // 0 closed, 1 open, 2 open and looping, 3 ran dry
  bool buffersMade = false;
  int32_t seekMs = 0;
  // Guarded by the thread's lock.
  bool active = false;
  // 0 when nothing is waiting. Pass resets it as it copies it, so each command is carried out
  // once.
  uint8_t command = 0;
  CAudioSound* pending = nullptr;
  uint32_t voiceMask = 0;
  // Buffers taken off the queue since the last start or seek. With seekPosition it gives
  // OggAudio_TrackPos the part of the position the source itself no longer knows.
  int32_t buffersPlayed = 0;
  float seekPosition = 0;
};

struct OggThread {
  // Text gathered under the lock by Log, printed and emptied by OggAudio_Tick, so a streaming
  // thread does not write to the console itself.
  std::string messages;
  bool quit = false;
  bool started = false;
  // Its passes are run by the mix (OggAudio_Step), not by a thread.
  bool stepped = false;
  std::vector<std::unique_ptr<OggChannel>> channels;
  int32_t index = -1;
  // The commands of the current pass, one for each channel and in the same order.
  std::vector<uint8_t> copies;
  CMutex lock{"OggMutex"};
  CThread thread;

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

struct OggManager {
  std::vector<std::unique_ptr<OggThread>> threads;
  int32_t threadCount = 0;
  int32_t sourceCount = 0;
  OggThreadStarter starter = nullptr;
};
OggManager s_Ogg;

// Formats before taking the lock, so the lock covers just the append. A line is cut at 511
// characters.
void OggThread::Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lock.Lock();
  messages += line;
  // Keeps the start and drops the tail: 2,000 characters held plus 100 new ones become 2,047, and
  // further text is lost until OggAudio_Tick empties the string.
  if (messages.size() > kMessageLimit - 1) messages.resize(kMessageLimit - 1);
  lock.Unlock();
}

size_t CallbackRead(void* out, size_t size, size_t count, void* source) {
  return OggMemory_Read(out, size, count, source);
}
int CallbackSeek(void* source, ogg_int64_t offset, int origin) { return OggMemory_Seek(source, offset, origin); }
// The bytes belong to the sound, so ov_clear has nothing to release here.
int CallbackClose(void*) { return 0; }
long CallbackTell(void* source) { return OggMemory_Tell(source); }

const ov_callbacks kMemoryCallbacks = {CallbackRead, CallbackSeek, CallbackClose, CallbackTell};

}  // namespace

int Ogg_OpenSound(OggVorbis_File* decoder, OggMemorySource* memory, CAudioSound* sound) {
  if (sound->streamed) {
    FILE* file = LoadSave_OpenFile(sound->resolvedPath.c_str(), "rb");
    if (file == nullptr) return -1;
    const int result = ov_open(file, decoder, nullptr, 0);
    // ov_open takes over the file only when it succeeds; from then on ov_clear closes it. After a
    // failure it is still ours to close.
    if (result != 0) std::fclose(file);
    return result;
  }
  *memory = OggMemorySource{sound->oggData, sound->oggSize, 0};
  return ov_open_callbacks(memory, decoder, nullptr, 0, kMemoryCallbacks);
}

namespace {

// Opens the channel's current sound (a file or memory); logs through the
// thread when there is one. Answers the decoder's result, 0 for success.
int OpenStream(OggChannel* channel, CAudioSound* sound, OggThread* thread) {
  const int result = Ogg_OpenSound(&channel->decoder, &channel->memory, sound);
  if (result != 0 && thread != nullptr) {
    if (result == -1 && sound->streamed) {
      thread->Log("Could not open Ogg file %s\n", sound->resolvedPath.c_str());
    } else {
      thread->Log(sound->streamed ? "ov_open error %d\n" : "ov_open_callbacks error %d\n", result);
    }
  }
  return result;
}

void SetActive(OggThread* thread, OggChannel* channel, bool active) {
  thread->lock.Lock();
  channel->active = active;
  thread->lock.Unlock();
}

// Decodes up to one piece into the current half and hands it to the buffer.
int32_t Fill(OggThread* thread, OggChannel* channel, uint32_t buffer, bool loop) {
  char* half = channel->block.data() + channel->half * OGG_PIECE_BYTES;
  int32_t count = 0;
  int bitstream = 0;
  while (count < OGG_PIECE_BYTES) {
    // One call may give far less than was asked for, so the loop goes on until the piece is full
    // or the stream ends.
    const long got = ov_read(&channel->decoder, half + count, OGG_PIECE_BYTES - count, &bitstream);
    if (got > 0) {
      count += (int32_t)got;
    } else if (got < 0) {
      // An error drops what this piece had gathered and answers 0, which PrimeAndPlay and Refill
      // treat as the end of the sound.
      thread->Log("ov_read error: %ld\n", got);
      channel->half ^= 1;
      return 0;
    } else if (!loop) {
      break;
    } else {
      // A looping sound wraps inside the piece: its last samples are followed directly by its
      // first, so the repeat has no gap and no short buffer.
      const int result = ov_raw_seek(&channel->decoder, 0);
      if (result != 0) {
        thread->Log("ov_raw_seek error %d\n", result);
        break;
      }
    }
  }
  if (count > 0) {
    OpenAL_BufferData16(buffer, channel->info->channels == 1 ? 1 : 2, half, count, (int32_t)channel->info->rate);
  }
  channel->half ^= 1;
  return count;
}

// The order matters: stopping marks the queued buffers as processed, and only processed buffers
// can be unqueued. The active flag is left alone, since a channel closed to make way for a new
// play must stay active.
void Close(OggChannel* channel) {
  if (channel->state == 0) return;
  OpenAL_Stop(channel->source);
  OpenAL_UnqueueAll(channel->source);
  ov_clear(&channel->decoder);
  channel->state = 0;
}

// Fills both buffers from the current position and starts the source; false
// (the channel closed and inactive) when nothing could be decoded.
bool PrimeAndPlay(OggThread* thread, OggChannel* channel, bool loop) {
  channel->half = 0;
  if (Fill(thread, channel, channel->buffers[0], loop) <= 0) {
    Close(channel);
    SetActive(thread, channel, false);
    return false;
  }
  // A sound shorter than one piece leaves the second buffer empty; then only the first is queued,
  // and Refill finds the end once it has played.
  const bool second = Fill(thread, channel, channel->buffers[1], loop) > 0;
  OpenAL_QueueBuffers(channel->source, second ? 2 : 1, channel->buffers);
  return true;
}

void SetBuffersPlayed(OggThread* thread, OggChannel* channel, int32_t played) {
  thread->lock.Lock();
  channel->buffersPlayed = played;
  thread->lock.Unlock();
}

// Expects a closed channel; Pass closes an open one first, as opening over a live decoder would
// leak it.
void Start(OggThread* thread, OggChannel* channel, bool loop, int32_t seekMs) {
  if (channel->current == nullptr || OpenStream(channel, channel->current, thread) != 0) {
    SetActive(thread, channel, false);
    return;
  }
  // Set before priming: if nothing can be decoded, PrimeAndPlay calls Close, which does nothing in
  // state 0 and would leave the decoder open.
  channel->state = loop ? 2 : 1;
  channel->info = ov_info(&channel->decoder, -1);
  SetBuffersPlayed(thread, channel, 0);
  // The source may still hold a whole sound's static buffer, and OpenAL refuses to queue buffers
  // on such a source.
  OpenAL_SourceBuffer(channel->source, 0);
  if (int32_t e = OpenAL_GetError(); e != 0) thread->Log("AL Error %x detaching buffer", e);
  // Looping is done by the decoder in Fill. On a looping source OpenAL never reports a buffer as
  // processed, so Refill would get none back.
  OpenAL_SourceI(channel->source, AlParam::Looping, 0);
  if (int32_t e = OpenAL_GetError(); e != 0) thread->Log("AL Error %x set looping to false", e);
  if (seekMs > 0) ov_time_seek(&channel->decoder, seekMs);
  if (PrimeAndPlay(thread, channel, loop)) OpenAL_Play(channel->source);
}

// Throws away what is queued and primes again from the new place, so the jump is heard at once and
// not after the old buffers.
void Seek(OggThread* thread, OggChannel* channel, int32_t ms) {
  if (channel->state == 0) return;
  // Read before the stop, which would lose it.
  const bool paused = OpenAL_SourceState(channel->source) == AlState::Paused;
  OpenAL_Stop(channel->source);
  OpenAL_UnqueueAll(channel->source);
  // The position is counted from the seek target, so buffers played before the jump must not be
  // added to it.
  SetBuffersPlayed(thread, channel, 0);
  ov_time_seek(&channel->decoder, ms);
  if (!PrimeAndPlay(thread, channel, channel->state == 2)) return;
  OpenAL_Play(channel->source);
  OpenAL_SourceI(channel->source, AlParam::SampleOffset, 0);
  // A source can only be paused while it plays, hence the play first even for a sound that was
  // paused.
  if (paused) OpenAL_Pause(channel->source);
}

// Takes back each played buffer, refills and requeues it. Once the decoder runs dry (state 3)
// buffers are taken back without being refilled, and the channel closes when the source has played
// out the rest. A paused source is not Stopped, so it is left as it is.
void Refill(OggThread* thread, OggChannel* channel, bool loop) {
  int32_t processed = OpenAL_GetSourceI(channel->source, AlParam::BuffersProcessed);
  while (processed-- > 0) {
    uint32_t buffer = 0;
    OpenAL_UnqueueBuffers(channel->source, 1, &buffer);
    thread->lock.Lock();
    ++channel->buffersPlayed;
    thread->lock.Unlock();
    if (channel->state == 3 || Fill(thread, channel, buffer, loop) <= 0) {
      channel->state = 3;
    } else {
      OpenAL_QueueBuffers(channel->source, 1, &buffer);
    }
  }
  if (OpenAL_SourceState(channel->source) != AlState::Stopped) return;
  if (channel->state == 3) {
    Close(channel);
    SetActive(thread, channel, false);
  } else {
    // Both buffers ran out before this pass came. They have been refilled and requeued above, so
    // playing goes on with fresh data.
    OpenAL_Play(channel->source);  // recovers from an underrun
  }
}

// One pass of a streaming thread's work: takes the channels' commands, then
// starts, seeks and refills them. False once the thread is asked to quit.
bool Pass(OggThread* thread) {
  thread->lock.Lock();
  const bool quit = thread->quit;
  // Everything the main thread writes is copied in this one locked loop. Decoding comes after the
  // unlock, so a play or stop call does not wait for it.
  for (size_t i = 0; i < thread->channels.size(); ++i) {
    OggChannel* channel = thread->channels[i].get();
    thread->copies[i] = channel->command;
    if (channel->command != 0) {
      channel->current = channel->pending;
      // Seconds to the decoder's milliseconds: 1.5 becomes 1500.
      channel->seekMs = (int32_t)(channel->seekPosition * 1000);
    }
    channel->command = 0;
  }
  thread->lock.Unlock();
  if (quit) return false;
  for (size_t i = 0; i < thread->channels.size(); ++i) {
    OggChannel* channel = thread->channels[i].get();
    const uint8_t c = thread->copies[i];
    if (c == 0 && channel->state == 0) continue;
    // A new play closes the old stream before Start opens the next one on the same decoder.
    if (((c & OGG_CMD_PLAY) != 0 || c == OGG_CMD_STOP) && channel->state != 0) Close(channel);
    // Done even when nothing was open: a stop can replace a play no pass has taken yet, and
    // OggAudio_Tick frees the voice only once the flag is down.
    if (c == OGG_CMD_STOP) SetActive(thread, channel, false);
    if ((c & OGG_CMD_PLAY) != 0) {
      Start(thread, channel, (c & OGG_CMD_LOOP) != 0, (c & OGG_CMD_SEEK) != 0 ? channel->seekMs : 0);
    } else if ((c & OGG_CMD_SEEK) != 0) {
      Seek(thread, channel, channel->seekMs);
    }
    if (channel->state != 0) Refill(thread, channel, channel->state == 2);
  }
  return true;
}

// What a thread does as it ends: its open channels close.
void CloseAll(OggThread* thread) {
  for (auto& channel : thread->channels) {
    if (channel->state != 0) {
      Close(channel.get());
      SetActive(thread, channel.get(), false);
    }
  }
}

// A streaming thread: a pass every 16 ms of the wall clock.
uint32_t ThreadProc(CThread* self) {
  auto* thread = static_cast<OggThread*>(self->m_UserData);
  for (;;) {
    const int64_t t0 = Timing_Time();
    if (!Pass(thread)) break;
    // The clock counts microseconds: a pass of 5,400 takes 5 ms and leaves 11 to sleep. A pass of
    // 16 ms or longer is followed by the next at once.
    const int64_t waitMs = 16 - (int64_t)((double)(Timing_Time() - t0) * 0.001);
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
  CloseAll(thread);
  return 0;
}

// Call only after CloseAll and with no pass running: OpenAL does not delete a buffer that is still
// queued on a source.
void DestroyChannels(OggThread* thread) {
  for (auto& channel : thread->channels) {
    if (channel->buffersMade) OpenAL_DeleteBuffers(2, channel->buffers);
  }
  thread->channels.clear();
  thread->copies.clear();
}

bool DefaultStarter(CThread* thread, uint32_t (*routine)(CThread*), void* data) {
  return thread->Start(routine, data);
}

// Builds the channels before the thread starts, because passes walk the list without the lock. The
// list then stays as it is until DestroyChannels.
bool StartThread(OggThread* thread, int32_t t, int32_t stride, int32_t count) {
  // The last slot must lie inside the pool: thread 1 with stride 4 and 3 channels ends at slot 1 +
  // 4 * 2 = 9, which needs at least 10 sources.
  if (count <= 0 || t + stride * (count - 1) >= s_Ogg.sourceCount) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto channel = std::make_unique<OggChannel>();
    channel->slot = t + stride * i;
    channel->source = Audio_Source(channel->slot);
    Audio_CheckError("SOggChannel before alGenBuffers");
    channel->buffersMade = OpenAL_GenBuffers(2, channel->buffers);
    Audio_CheckError("SOggChannel alGenBuffers");
    channel->block.assign(2 * OGG_PIECE_BYTES, 0);
    thread->channels.push_back(std::move(channel));
  }
  thread->copies.assign((size_t)count, 0);
  thread->quit = false;
  thread->index = t;
  // Stepped by the mix: the passes run on the main thread, no thread starts.
  thread->stepped = Audio_StreamsStepped();
  if (thread->stepped) {
    thread->started = true;
    return true;
  }
  OggThreadStarter starter = s_Ogg.starter != nullptr ? s_Ogg.starter : DefaultStarter;
  if (starter(&thread->thread, ThreadProc, thread)) {
    thread->started = true;
    return true;
  }
  g_DebugConsole->Output("Error %u creating ogg thread\n", thread->thread.m_LastError);
  // Leaves the thread as if never tried, so the next command for one of its slots can try again
  // without doubling the channels.
  DestroyChannels(thread);
  thread->started = false;
  return false;
}

// The channels of thread t: every slot t, t + threads, ... of the pool, so
// that a pool whose size is not a multiple of the thread count still gives
// each slot a channel.
int32_t ChannelCountOf(int32_t t) {
  if (t >= s_Ogg.sourceCount) return 0;
  // A division rounded up. With 10 sources and 4 threads, thread 1 gets (10 - 1 + 3) / 4 = 3
  // channels (slots 1, 5, 9) and thread 3 gets 2 (slots 3, 7).
  return (s_Ogg.sourceCount - t + s_Ogg.threadCount - 1) / s_Ogg.threadCount;
}

// Starts the thread on first use. Null for a slot outside the pool or a thread that will not
// start.
OggThread* GetThread(int32_t slot) {
  if (slot < 0 || slot >= s_Ogg.sourceCount || s_Ogg.threadCount <= 0) return nullptr;
  OggThread* thread = s_Ogg.threads[(size_t)(slot % s_Ogg.threadCount)].get();
  if (!thread->started) {
    const int32_t t = slot % s_Ogg.threadCount;
    if (!StartThread(thread, t, s_Ogg.threadCount, ChannelCountOf(t))) return nullptr;
  }
  return thread;
}

// The slot must be one the given thread serves: with 4 threads, slot 9 is channel 2 of thread 1.
OggChannel* ChannelOf(OggThread* thread, int32_t slot) {
  const size_t index = (size_t)(slot / s_Ogg.threadCount);
  return index < thread->channels.size() ? thread->channels[index].get() : nullptr;
}

// The lock is released before the wait, since the thread needs it to see `quit`. A streaming
// thread closes its own channels as it ends; for a stepped one the caller does it here. Only then
// are the buffers deleted.
void StopThread(OggThread* thread) {
  if (!thread->started) return;
  thread->lock.Lock();
  thread->quit = true;
  thread->lock.Unlock();
  if (thread->stepped) {
    CloseAll(thread);
  } else {
    thread->thread.WaitForExit();
  }
  DestroyChannels(thread);
  thread->started = false;
}

}  // namespace

// Copies what is left when less remains than was asked for, and answers 0 at the end. The result
// counts bytes.
size_t OggMemory_Read(void* out, size_t size, size_t count, void* source) {
  auto* memory = static_cast<OggMemorySource*>(source);
  if (size == 0 || count == 0 || memory->position >= memory->size) return 0;
  const uint64_t wanted = (uint64_t)size * count;
  const uint64_t left = (uint64_t)(memory->size - memory->position);
  const size_t n = (size_t)(wanted < left ? wanted : left);
  std::memcpy(out, memory->data + memory->position, n);
  memory->position += (int64_t)n;
  return n;
}

int OggMemory_Seek(void* source, int64_t offset, int origin) {
  auto* memory = static_cast<OggMemorySource*>(source);
  int64_t position = 0;
  switch (origin) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = memory->position + offset; break;
    case SEEK_END: position = memory->size + offset; break;
    default: return -1;
  }
  // The end itself is a valid position, because the decoder seeks there to learn the size. With
  // 1,000 bytes, offset -100 from the end gives 900, while +1 is refused.
  if (position < 0 || position > memory->size) return -1;
  memory->position = position;
  return 0;
}

long OggMemory_Tell(void* source) { return (long)static_cast<OggMemorySource*>(source)->position; }

namespace {

// A block for a whole decoded sound, freed with std::free. A block of
// megabytes is written once from end to end, and the first touches of its
// pages can cost as much as decoding into it (a 3-minute sound has 7,750
// pages of 4 KB, each a fault): a large block is aligned and asked for in
// huge pages where the system grants them, so it is touched in a few dozen
// faults instead.
char* NewOutputBlock(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes < 4 * kHuge) return (char*)std::malloc(bytes);
  // aligned_alloc wants a multiple of the alignment: 9,000,000 bytes become five huge pages,
  // 10,485,760.
  const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void* block = std::aligned_alloc(kHuge, rounded);
  // Only a hint, so its result does not matter: the block works with ordinary pages too.
  if (block != nullptr) (void)::madvise(block, rounded, MADV_HUGEPAGE);
  return (char*)block;
}

}  // namespace

// Works on the compressed bytes in memory, with a decoder of its own and no streaming thread. When
// decoding breaks off, the part already decoded still becomes the buffer; 0 means that nothing
// did.
uint32_t Ogg_DecompressWhole(CAudioSound* sound) {
  if (sound->oggData == nullptr || sound->oggSize <= 0) return 0;
  g_DebugConsole->Output("Decoding ogg %s ...\n", sound->fileName.c_str());
  auto channel = std::make_unique<OggChannel>();
  channel->memory = OggMemorySource{sound->oggData, sound->oggSize, 0};
  const int opened = ov_open_callbacks(&channel->memory, &channel->decoder, nullptr, 0, kMemoryCallbacks);
  if (opened != 0) {
    Console_ReportWarning(Crt_Format("Error %d opening ogg stream for %s\n", opened, sound->fileName.c_str()).c_str());
    return 0;
  }
  const vorbis_info* info = ov_info(&channel->decoder, -1);
  const int32_t channels = info->channels == 1 ? 1 : 2;
  const int64_t total = ov_pcm_total(&channel->decoder, -1);
  // The decoded size is bounded by what the compressed bytes can hold: a
  // damaged header claiming more than that is not believed.
  const int64_t expected = total > 0 ? total * channels * 2 : 0;
  const int64_t limit = std::min<int64_t>((int64_t)sound->oggSize * 2048, 0x7FFFFFFF);
  // Decoded straight into the block, which is not cleared first: every byte
  // kept is written by the decoder. It is sized from the header and grows
  // (by realloc, which moves large blocks without copying them) only when
  // the stream holds more than the header said. Near the end the decoder
  // writes into a small scratch piece, so a block of exactly the header's
  // size is never grown just to learn that the stream has ended.
  size_t capacity = (size_t)(expected > 0 && expected <= limit ? expected : 65536);
  std::unique_ptr<char, void (*)(void*)> pcm(NewOutputBlock(capacity), std::free);
  size_t used = 0;
  int bitstream = 0;
  char scratch[4096];
  while (pcm != nullptr) {
    const bool roomy = capacity - used >= sizeof scratch;
    const int room = roomy ? (int)std::min<size_t>(capacity - used, 1 << 20) : (int)sizeof scratch;
    const long got = ov_read(&channel->decoder, roomy ? pcm.get() + used : scratch, room, &bitstream);
    if (got == 0) break;
    if (got < 0) {
      g_DebugConsole->Output("ov_read error: %ld\n", got);
      break;
    }
    if (!roomy) {
      if (capacity - used < (size_t)got) {
        if ((int64_t)capacity * 2 > limit) break;
        // When realloc succeeds the old pointer is dead, so `pcm` lets go of it before taking the
        // new one; otherwise it would be freed twice. When it fails the old block is still valid
        // and keeps what was decoded.
        char* grown = (char*)std::realloc(pcm.get(), capacity * 2);
        if (grown == nullptr) break;
        (void)pcm.release();
        pcm.reset(grown);
        capacity *= 2;
      }
      std::memcpy(pcm.get() + used, scratch, (size_t)got);
    }
    used += (size_t)got;
  }
  if ((int64_t)used != expected) {
    g_DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", (int)used, (int)expected);
  }
  uint32_t buffer = 0;
  if (used > 0 && OpenAL_GenBuffers(1, &buffer)) {
    OpenAL_BufferData16(buffer, channels, pcm.get(), (int32_t)used, (int32_t)info->rate);
    Audio_CheckError("DecompressOgg: alBufferData");
  }
  // Comes last because `info`, read for the rate just above, belongs to the decoder.
  ov_clear(&channel->decoder);
  return buffer;
}

// Leaves the sound's fields unchanged when it cannot be opened.
void OggAudio_ReadInfo(CAudioSound* sound) {
  if (sound->streamed && sound->resolvedPath.empty()) {
    char path[LOADSAVE_PATH_MAX];
    LoadSave_ResolveGamePath(path, sound->fileName.c_str());
    if (!LoadSave_GameFileExists(sound->fileName.c_str())) {
      g_DebugConsole->Output("can't find file for %s at %s\n", sound->fileName.c_str(), path);
      return;
    }
    // Stored only when the file exists, so an empty path on a streamed sound tells
    // OggAudio_PlaySound that there is nothing to play.
    sound->resolvedPath = path;
  }
  auto channel = std::make_unique<OggChannel>();
  if (OpenStream(channel.get(), sound, nullptr) != 0) return;
  const vorbis_info* info = ov_info(&channel->decoder, -1);
  const int64_t total = ov_pcm_total(&channel->decoder, -1);
  sound->sampleRate = (int32_t)info->rate;
  sound->channels = info->channels;
  sound->sampleCount = total > 0 ? total : 0;
  // Frames over rate: 132,300 at 44,100 Hz is 3 seconds.
  sound->length = total > 0 && info->rate > 0 ? (float)((double)total / (double)info->rate) : 0.0f;
  ov_clear(&channel->decoder);
}

// Makes the thread records but starts no thread; GetThread does that on demand. It stops nothing
// either, so a running set has to go through OggAudio_Shutdown first.
void OggAudio_Init(int32_t threads, int32_t sources) {
  s_Ogg.threads.clear();
  s_Ogg.threadCount = threads;
  s_Ogg.sourceCount = sources;
  for (int32_t i = 0; i < threads; ++i) s_Ogg.threads.push_back(std::make_unique<OggThread>());
}

void OggAudio_Shutdown() {
  for (auto& thread : s_Ogg.threads) StopThread(thread.get());
  s_Ogg.threads.clear();
}

int32_t OggAudio_PlaySound(int32_t slot, CAudioSound* sound, bool loop, float startSeconds, uint32_t mask) {
  if (sound->streamed && sound->resolvedPath.empty()) {
    g_DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->fileName.c_str());
    return -1;
  }
  OggThread* thread = GetThread(slot);
  OggChannel* channel = thread != nullptr ? ChannelOf(thread, slot) : nullptr;
  // Without a thread nothing would ever play the sound or clear its voice.
  if (channel == nullptr) return -1;
  thread->lock.Lock();
  // Assigned, not added, so a new play replaces a command that no pass has taken yet.
  channel->command = OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0) | (startSeconds > 0 ? OGG_CMD_SEEK : 0);
  channel->seekPosition = startSeconds > 0 ? startSeconds : 0;
  channel->pending = sound;
  channel->voiceMask = mask;
  // Raised here and not by the pass that starts the sound: an OggAudio_Tick coming in between
  // would otherwise find the channel finished and release the new voice.
  channel->active = true;
  channel->buffersPlayed = 0;
  thread->lock.Unlock();
  return 0;
}

// Only asks: the channel stays active until a pass has closed it, and OggAudio_Tick then releases
// the voice.
void OggAudio_StopSound(int32_t slot) {
  OggThread* thread = GetThread(slot);
  OggChannel* channel = thread != nullptr ? ChannelOf(thread, slot) : nullptr;
  if (channel == nullptr) return;
  thread->lock.Lock();
  channel->command = OGG_CMD_STOP;
  thread->lock.Unlock();
}

void OggAudio_SeekSound(int32_t slot, float seconds) {
  OggThread* thread = GetThread(slot);
  OggChannel* channel = thread != nullptr ? ChannelOf(thread, slot) : nullptr;
  if (channel == nullptr) return;
  thread->lock.Lock();
  // Added to the waiting command, so a seek right after a play joins it and the sound starts at
  // the new position.
  channel->command |= OGG_CMD_SEEK;
  channel->seekPosition = seconds;
  thread->lock.Unlock();
}

// Acts on the source directly, without a command. The channel stays open and Refill leaves a
// paused source alone.
void OggAudio_PauseSound(int32_t slot) {
  const uint32_t source = Audio_Source(slot);
  if (OpenAL_SourceState(source) == AlState::Playing) OpenAL_Pause(source);
}

void OggAudio_ResumeSound(int32_t slot) {
  const uint32_t source = Audio_Source(slot);
  if (OpenAL_SourceState(source) == AlState::Paused) OpenAL_Play(source);
}

void OggAudio_Step() {
  for (auto& thread : s_Ogg.threads) {
    if (thread->started && thread->stepped) Pass(thread.get());
  }
}

void OggAudio_Tick() {
  for (auto& owned : s_Ogg.threads) {
    OggThread* thread = owned.get();
    if (!thread->started) continue;
    thread->lock.Lock();
    if (!thread->messages.empty()) {
      g_DebugConsole->Output("(%d): %s", thread->index, thread->messages.c_str());
      thread->messages.clear();
    }
    thread->lock.Unlock();
    for (auto& channel : thread->channels) {
      // A thread's channels are in rising slot order, so all after this one are beyond the voices
      // too.
      if (channel->slot >= Audio_VoiceCount()) break;
      CAudioVoice* voice = Audio_VoiceAt(channel->slot);
      // The slot may be serving a voice that is not an Ogg stream, and this channel's flag says
      // nothing about that one.
      if (voice == nullptr || !voice->active || !voice->ogg) continue;
      thread->lock.Lock();
      const bool active = channel->active;
      thread->lock.Unlock();
      if (!active) Audio_ReleaseVoice(voice);
    }
  }
}

float OggAudio_TrackPos(const CAudioVoice* voice, CAudioSound* sound) {
  if (voice->hardStopped) return 0;
  if (sound->sampleRate == 0) OggAudio_ReadInfo(sound);
  const int32_t sampleOffset = OpenAL_GetSourceI(Audio_Source(voice->sourceSlot), AlParam::SampleOffset);
  Audio_CheckError("Audio_GetTrackPos");
  if (voice->sourceSlot < 0 || voice->sourceSlot >= s_Ogg.sourceCount || s_Ogg.threadCount <= 0) return 0;
  // Looked up directly and not through GetThread, so that asking for a position does not start a
  // thread.
  OggThread* thread = s_Ogg.threads[(size_t)(voice->sourceSlot % s_Ogg.threadCount)].get();
  if (!thread->started || sound->sampleRate <= 0) return 0;
  OggChannel* channel = ChannelOf(thread, voice->sourceSlot);
  if (channel == nullptr) return 0;
  thread->lock.Lock();
  const int32_t played = channel->buffersPlayed;
  const float seek = channel->seekPosition;
  thread->lock.Unlock();
  // Frames in a full piece: 16384 / (2 * 2) = 4,096 in stereo, 8,192 in mono.
  const int32_t perBuffer = OGG_PIECE_BYTES / (std::max(sound->channels, 1) * 2);
  // The source's offset covers only what is still queued; the buffers taken off and the seek
  // position are added. Ten stereo buffers, offset 1,000, 44,100 Hz and a start at 2 seconds give
  // 41,960 / 44,100 + 2, about 2.95.
  double position = ((double)perBuffer * played + sampleOffset) / sound->sampleRate + seek;
  const double length = sound->length;
  // The sum runs past the end when a sound repeats or its last piece was short. With a length of
  // 3, a looping voice at 7.5 answers 1.5, and one that does not loop stays at 3.
  if (length > 0 && position > length) position = voice->loop ? std::fmod(position, length) : length;
  return (float)position;
}

bool OggAudio_ThreadStarted(int32_t slot) {
  if (slot < 0 || s_Ogg.threadCount <= 0 || slot >= s_Ogg.sourceCount) return false;
  return s_Ogg.threads[(size_t)(slot % s_Ogg.threadCount)]->started;
}

int32_t OggAudio_ChannelOf(int32_t slot, int32_t* channelCount) {
  if (!OggAudio_ThreadStarted(slot)) return -1;
  OggThread* thread = s_Ogg.threads[(size_t)(slot % s_Ogg.threadCount)].get();
  *channelCount = (int32_t)thread->channels.size();
  OggChannel* channel = ChannelOf(thread, slot);
  return channel != nullptr && channel->slot == slot ? slot / s_Ogg.threadCount : -1;
}

// Takes effect at the next thread start; running threads and stepped ones are not touched.
void OggAudio_SetThreadStarter(OggThreadStarter starter) { s_Ogg.starter = starter; }
