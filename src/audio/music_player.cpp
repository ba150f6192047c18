/*
 * Plays one MP3 track by decoding it piece by piece into four OpenAL buffers that are used in
 * turn. MusicPlayer_Open starts the decoder, fills and queues the buffers and starts the source.
 * MusicPlayer_Tick must then be called regularly, to refill played buffers and to notice the end.
 * MusicPlayer_Stop drops the track but keeps the volume. They all share the single s_Music, so
 * opening a track ends the one before.
 */
#include "audio/music_player.h"

#include <mpg123.h>

#include <vector>

#include "platform/loaded_library.h"
#include "platform/openal_device.h"

namespace {

// The MP3 decoder is opened when music first plays, not when the process
// starts: a run without MP3 music does not load it. The functions are typed
// by the decoder's header, so a call through the table is checked as a
// direct call would be.
#define RUNNER_MPG123_FUNCTIONS(X) \
  X(init)                          \
  X(new)                           \
  X(plain_strerror)                \
  X(format_none)                   \
  X(format)                        \
  X(open)                          \
  X(getformat)                     \
  X(strerror)                      \
  X(delete)                        \
  X(read)                          \
  X(seek)                          \
  X(close)

struct Mpg123Library {
// For the entry read this declares f_read with the type of mpg123_read. decltype uses only the
// declaration, so these lines do not make the program link with the library.
#define RUNNER_MPG123_POINTER(name) decltype(&mpg123_##name) f_##name;
  RUNNER_MPG123_FUNCTIONS(RUNNER_MPG123_POINTER)
#undef RUNNER_MPG123_POINTER
};
constexpr const char* kMpg123Name = "libmpg123.so.0";
Mpg123Library s_Mpg123;

// The opened library; null when it cannot be opened or lacks a function
// (said once on standard error).
const Mpg123Library* OpenMpg123() {
  void* handle = LoadedLibrary_Open(kMpg123Name);
  if (handle == nullptr) return nullptr;
#define RUNNER_MPG123_LOOKUP(name) \
  if (!LoadedLibrary_Bind(handle, kMpg123Name, "mpg123_" #name, &s_Mpg123.f_##name)) return nullptr;
  // Returns at the first missing function. LibraryReady then stays false and MusicPlayer_Open
  // refuses, so a half-filled table is never called.
  RUNNER_MPG123_FUNCTIONS(RUNNER_MPG123_LOOKUP)
#undef RUNNER_MPG123_LOOKUP
  return &s_Mpg123;
}

constexpr int32_t kBufferCount = 4;
// 32768 bytes are 8192 stereo frames, about 0.19 s at 44100 Hz. Four buffers then hold roughly
// 0.74 s, and ticks further apart than that let the source run dry.
constexpr size_t kPieceBytes = 32768;

struct MusicTrack {
  mpg123_handle* decoder = nullptr;
  uint32_t source = 0;
  uint32_t buffers[kBufferCount] = {};
  bool made = false;
  bool loop = false;
  bool ended = false;
  long rate = 0;
  int channels = 0;
  float volume = 1.0f;
  int64_t framesDecoded = 0;
  std::vector<unsigned char> piece;  // the decoding buffer, kPieceBytes once a track is decoded
};
MusicTrack s_Music;

bool LibraryReady() {
  // Function statics are set once, so a failed open or init is not tried again in this process.
  static const Mpg123Library* const library = OpenMpg123();
  static const bool ready = library != nullptr && s_Mpg123.f_init() == MPG123_OK;
  return ready;
}

// Decodes the next piece into the buffer; false when the track has ended.
bool FillBuffer(uint32_t buffer) {
  // Made on first use: a run that plays no music keeps no buffer.
  if (s_Music.piece.size() < kPieceBytes) s_Music.piece.resize(kPieceBytes);
  size_t count = 0;
  while (count < kPieceBytes) {
    size_t done = 0;
    const int result = s_Mpg123.f_read(s_Music.decoder, s_Music.piece.data() + count, kPieceBytes - count, &done);
    count += done;
    if (result == MPG123_DONE) {
      // A looped track is rewound and the same piece goes on filling, so its end and start can
      // meet inside one buffer without a gap.
      if (!s_Music.loop || s_Mpg123.f_seek(s_Music.decoder, 0, SEEK_SET) < 0) break;
      if (done == 0 && count == 0 && s_Music.framesDecoded == 0) break;  // an empty track never fills
      continue;
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    if (done == 0 && result == MPG123_OK) break;
  }
  const size_t frameBytes = (size_t)s_Music.channels * 2;
  // Drops a partial frame: 32766 bytes of stereo become 32764. MusicPlayer_Open has checked that
  // channels is 1 or 2, so the divisor is not zero.
  count -= count % frameBytes;
  if (count == 0) return false;
  s_Music.framesDecoded += (int64_t)(count / frameBytes);
  OpenAL_BufferData16(buffer, s_Music.channels, s_Music.piece.data(), (int32_t)count, (int32_t)s_Music.rate);
  return true;
}

}  // namespace

bool MusicPlayer_Open(const char* path, bool loop, std::string* why) {
  MusicPlayer_Stop();
  if (!OpenAL_IsOpen()) {
    *why = "no audio device";
    return false;
  }
  if (!LibraryReady()) {
    *why = "the MP3 decoder cannot start";
    return false;
  }
  int error = MPG123_OK;
  s_Music.decoder = s_Mpg123.f_new(nullptr, &error);
  if (s_Music.decoder == nullptr) {
    *why = s_Mpg123.f_plain_strerror(error);
    return false;
  }
  // Signed 16-bit output at the stream's own rate and channel count.
  s_Mpg123.f_format_none(s_Music.decoder);
  for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L}) {
    s_Mpg123.f_format(s_Music.decoder, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  int encoding = 0;
  if (s_Mpg123.f_open(s_Music.decoder, path) != MPG123_OK ||
      s_Mpg123.f_getformat(s_Music.decoder, &s_Music.rate, &s_Music.channels, &encoding) != MPG123_OK ||
      s_Music.channels < 1 || s_Music.channels > 2 || s_Music.rate <= 0) {
    *why = s_Mpg123.f_strerror(s_Music.decoder);
    // The message is copied into why first, since it is asked of the decoder freed here.
    s_Mpg123.f_delete(s_Music.decoder);
    s_Music.decoder = nullptr;
    return false;
  }
  s_Music.loop = loop;
  s_Music.ended = false;
  s_Music.framesDecoded = 0;
  if (!OpenAL_GenSources(1, &s_Music.source) || !OpenAL_GenBuffers(kBufferCount, s_Music.buffers)) {
    *why = "no OpenAL source for the music";
    MusicPlayer_Stop();
    return false;
  }
  s_Music.made = true;
  OpenAL_SourceI(s_Music.source, AlParam::SourceRelative, 1);
  OpenAL_SourceF(s_Music.source, AlParam::Gain, s_Music.volume);
  int32_t queued = 0;
  for (uint32_t buffer : s_Music.buffers) {
    // A short track fills fewer buffers: unlooped, 40000 bytes of stereo take two, and the others
    // stay unqueued until MusicPlayer_Stop deletes them.
    if (!FillBuffer(buffer)) break;
    OpenAL_QueueBuffers(s_Music.source, 1, &buffer);
    ++queued;
  }
  if (queued == 0) {
    *why = "the track holds no sound";
    MusicPlayer_Stop();
    return false;
  }
  OpenAL_Play(s_Music.source);
  return true;
}

void MusicPlayer_SetVolume(float volume) {
  s_Music.volume = volume;
  if (s_Music.made) OpenAL_SourceF(s_Music.source, AlParam::Gain, volume < 0 ? 0 : volume);
}

bool MusicPlayer_IsActive() {
  if (!s_Music.made) return false;
  const AlState state = OpenAL_SourceState(s_Music.source);
  // Only MusicPlayer_Tick sets ended, so a source that has run dry still counts as active until a
  // tick finds its queue empty.
  return state == AlState::Playing || state == AlState::Paused || !s_Music.ended;
}

bool MusicPlayer_IsPlaying() {
  return s_Music.made && (OpenAL_SourceState(s_Music.source) == AlState::Playing || !s_Music.ended);
}

void MusicPlayer_Stop() {
  if (s_Music.made) {
    OpenAL_Stop(s_Music.source);
    // The queue is detached before the deletes, because OpenAL refuses to delete a buffer still
    // attached to a source.
    OpenAL_SourceBuffer(s_Music.source, 0);
    OpenAL_DeleteSources(1, &s_Music.source);
    OpenAL_DeleteBuffers(kBufferCount, s_Music.buffers);
  }
  if (s_Music.decoder != nullptr) {
    s_Mpg123.f_close(s_Music.decoder);
    s_Mpg123.f_delete(s_Music.decoder);
  }
  // The reset below clears the volume too, and it has to carry over to the next track.
  const float volume = s_Music.volume;
  s_Music = MusicTrack{};
  s_Music.volume = volume;
}

void MusicPlayer_Tick() {
  if (!s_Music.made || s_Music.ended) return;
  int32_t processed = OpenAL_GetSourceI(s_Music.source, AlParam::BuffersProcessed);
  while (processed-- > 0) {
    uint32_t buffer = 0;
    OpenAL_UnqueueBuffers(s_Music.source, 1, &buffer);
    // On false the buffer stays out of the queue, which so shrinks to nothing as the track ends.
    if (FillBuffer(buffer)) {
      OpenAL_QueueBuffers(s_Music.source, 1, &buffer);
    }
  }
  if (OpenAL_SourceState(s_Music.source) == AlState::Stopped) {
    if (OpenAL_GetSourceI(s_Music.source, AlParam::BuffersQueued) > 0) {
      OpenAL_Play(s_Music.source);  // an underrun: the refilled buffers play on
    } else {
      s_Music.ended = true;
    }
  }
}

// Counts frames decoded, not heard, so it runs ahead by what is still queued. Each loop adds to
// it, and MusicPlayer_Stop sets it back to 0.
int64_t MusicPlayer_FramesDecoded() { return s_Music.framesDecoded; }
int32_t MusicPlayer_Rate() { return (int32_t)s_Music.rate; }
int32_t MusicPlayer_Channels() { return s_Music.channels; }
