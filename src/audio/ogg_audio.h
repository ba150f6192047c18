// Ogg Vorbis sounds: decoded whole into one OpenAL buffer, or streamed by
// four streaming threads that decode 16 KB pieces and keep two buffers
// queued on the voice's source. Source slot s belongs to thread s mod 4,
// channel s / 4; every slot of the pool has a channel.
#pragma once

#include <cstddef>
#include <cstdint>

struct CAudioSound;
struct CAudioVoice;
struct OggVorbis_File;
class CThread;

constexpr int32_t OGG_THREAD_COUNT = 4;
constexpr int32_t OGG_PIECE_BYTES = 16384;

// The OpenAL buffer holding the whole decoded sound, or 0.
uint32_t Ogg_DecompressWhole(CAudioSound* sound);
// Length, rate, channels and sample count of an Ogg sound from its header.
void OggAudio_ReadInfo(CAudioSound* sound);

// The streaming manager, made for a pool of `sources` sources.
void OggAudio_Init(int32_t threads, int32_t sources);
void OggAudio_Shutdown();
// Commands to the channel of a slot. PlaySound answers 0 when the channel
// took the sound, -1 when it cannot play (a streamed sound without a file,
// or a streaming thread that cannot be started).
int32_t OggAudio_PlaySound(int32_t slot, CAudioSound* sound, bool loop, float startSeconds, uint32_t mask);
void OggAudio_StopSound(int32_t slot);
void OggAudio_SeekSound(int32_t slot, float seconds);
void OggAudio_PauseSound(int32_t slot);
void OggAudio_ResumeSound(int32_t slot);
// One pass of every streaming channel's work (commands, starts, seeks,
// refills), for streams stepped by the mix (Audio_StreamsStepped) instead
// of by their threads.
void OggAudio_Step();
// The streaming step of the audio tick: prints the threads' messages and
// releases the Ogg voices whose channel has finished.
void OggAudio_Tick();
// The playing position in seconds of an Ogg voice.
float OggAudio_TrackPos(const CAudioVoice* voice, CAudioSound* sound);
// Whether the thread of a slot has been started (tests).
bool OggAudio_ThreadStarted(int32_t slot);
// The channel index and channel count of the thread serving a slot, -1 when
// its thread is not started (tests).
int32_t OggAudio_ChannelOf(int32_t slot, int32_t* channelCount);

// How a streaming thread is started: CThread::Start unless replaced (tests
// replace it with one that fails). Null restores the default.
using OggThreadStarter = bool (*)(CThread* thread, uint32_t (*routine)(CThread*), void* data);
void OggAudio_SetThreadStarter(OggThreadStarter starter);

// The in-memory data source of a compressed sound, as the decoder calls it.
struct OggMemorySource {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};
size_t OggMemory_Read(void* out, size_t size, size_t count, void* source);
// origin 0 from the start, 1 from the position, 2 from the end (offset is
// added to the size, as for a file). A position outside [0, size] is
// refused with -1 and changes nothing.
int OggMemory_Seek(void* source, int64_t offset, int origin);
long OggMemory_Tell(void* source);

// Opens the sound for decoding: its file when streamed (its resolved path),
// else its bytes through `memory`, which must outlive the decoder. The
// decoder's result, 0 for success.
int Ogg_OpenSound(OggVorbis_File* decoder, OggMemorySource* memory, CAudioSound* sound);
