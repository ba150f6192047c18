/*
 * Keeps one playback device with one current context for the whole process, on an OpenAL library
 * bound at run time. The device is opened at once, or as a waiting loopback that the first call
 * needing it makes: such calls go through Open(), which gives null without a context, and they
 * then do nothing or return a default. Capture works through Library() alone, since it needs no
 * playback context. Both ways of opening end in MakeContext, and OpenAL_Close brings the device
 * and the waiting request back to their defaults. The shared state has no lock.
 */
#include "platform/openal_device.h"

#include <cstdlib>
#include <iterator>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <cstring>

#include "platform/loaded_library.h"

namespace {

constexpr const char* kOpenALName = "libopenal.so.1";
constexpr const char* kAlutName = "libalut.so.0";

// Each name here becomes both a pointer in AlLibrary and a lookup in Library(). All are required:
// one missing function makes the whole library unusable.
#define RUNNER_AL_FUNCTIONS(X)                                                                                  \
  X(alGetError) X(alGetString) X(alGenSources) X(alDeleteSources) X(alSourcei) X(alSourcef) X(alSource3f)      \
  X(alGetSourcei) X(alGetSourcef) X(alSourcePlay) X(alSourceStop) X(alSourcePause) X(alSourceQueueBuffers)     \
  X(alSourceUnqueueBuffers) X(alGenBuffers) X(alDeleteBuffers) X(alIsBuffer) X(alBufferData) X(alGetBufferi)  \
  X(alDistanceModel) X(alListener3f) X(alListenerfv) X(alListenerf) X(alcOpenDevice) X(alcCloseDevice) X(alcCreateContext)    \
  X(alcDestroyContext) X(alcMakeContextCurrent) X(alcGetString) X(alcGetProcAddress) X(alcIsExtensionPresent)                                                     \
  X(alcCaptureOpenDevice) X(alcCaptureCloseDevice) X(alcCaptureStart) X(alcCaptureStop) X(alcCaptureSamples)      \
  X(alcGetIntegerv)

// Kept apart because these are optional: without them only the reading of sound files fails.
#define RUNNER_ALUT_FUNCTIONS(X) \
  X(alutInitWithoutContext) X(alutExit) X(alutCreateBufferFromFileImage) X(alutGetError) X(alutGetErrorString)

struct AlLibrary {
// The leading :: picks the global function, since the member being declared has the same name;
// only its type is used, so nothing links to OpenAL.
#define RUNNER_AL_POINTER(name) decltype(&::name) name = nullptr;
  RUNNER_AL_FUNCTIONS(RUNNER_AL_POINTER)
  RUNNER_ALUT_FUNCTIONS(RUNNER_AL_POINTER)
#undef RUNNER_AL_POINTER
  LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
  bool alut = false;
};

AlLibrary s_Al;

const AlLibrary* Library() {
  // The lambda runs on the first call and its answer stays for the life of the process, so a
  // library that failed to open is not tried again. The reason is dropped; the openers word their
  // own.
  static const AlLibrary* const library = [] () -> const AlLibrary* {
    std::string why;
    void* handle = LoadedLibrary_TryOpen(kOpenALName, &why);
    if (handle == nullptr) return nullptr;
#define RUNNER_AL_LOOKUP(name) \
  if (!LoadedLibrary_Bind(handle, kOpenALName, #name, &s_Al.name)) return nullptr;
    RUNNER_AL_FUNCTIONS(RUNNER_AL_LOOKUP)
#undef RUNNER_AL_LOOKUP
    s_Al.loopbackOpen =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(s_Al.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    // Extension functions are asked for by name and may be null; OpenAL_OpenLoopback checks both
    // before using them.
    s_Al.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(s_Al.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // freealut reads WAV file images; without it such sounds do not load.
    if (void* alut = LoadedLibrary_TryOpen(kAlutName, &why)) {
      // A failed LoadedLibrary_Bind closes the library, so once all is false the && must skip the
      // remaining lookups, which would use a closed handle.
      bool all = true;
#define RUNNER_ALUT_LOOKUP(name) all = all && LoadedLibrary_Bind(alut, kAlutName, #name, &s_Al.name);
      RUNNER_ALUT_FUNCTIONS(RUNNER_ALUT_LOOKUP)
#undef RUNNER_ALUT_LOOKUP
      s_Al.alut = all;
    }
    return &s_Al;
  }();
  return library;
}

struct Device {
  ALCdevice* device = nullptr;
  // A value here, not in device, is what marks the playback device as open.
  ALCcontext* context = nullptr;
  bool loopback = false;
  int32_t channels = 2;
  // Decides both whether sound files can be read and whether OpenAL_Close has to end ALUT.
  bool alutStarted = false;
};
Device s_Device;

// A loopback device asked for but not made yet (OpenAL_OpenLoopbackOnFirstUse).
struct WaitingLoopback {
  bool on = false;
  int32_t rate = 0;
  int32_t channels = 2;
  bool noMachineDevices = false;
  OpenAL_MadeHook made = nullptr;
};
WaitingLoopback s_Waiting;
// Only ever grows: closing a device does not lower it, and a context that failed is not counted.
int32_t s_ContextsMade = 0;

// Makes the loopback device that waits, then tells its hook.
void MakeWaiting() {
  if (!s_Waiting.on) return;
  // The request is copied and cleared before the device is made, so that OpenAL calls made by the
  // hook do not start a second opening, and a failed one is not repeated by every later call.
  const WaitingLoopback waiting = s_Waiting;
  s_Waiting = WaitingLoopback{};
  std::string why;
  const bool made = OpenAL_OpenLoopback(waiting.rate, waiting.channels, &why, waiting.noMachineDevices);
  if (waiting.made != nullptr) waiting.made(made, why.c_str());
}

const AlLibrary* Open() {
  if (s_Device.context == nullptr) MakeWaiting();
  // Making the waiting device may fail, so the context is tested again here. A context also proves
  // that Library() filled s_Al.
  return s_Device.context != nullptr ? &s_Al : nullptr;
}

// Expects s_Device.device to be open and takes charge of it: on failure the device is closed and
// s_Device reset, because OpenAL_Close leaves a device without a context alone.
bool MakeContext(const ALCint* attributes, std::string* why) {
  const AlLibrary* al = Library();
  s_Device.context = al->alcCreateContext(s_Device.device, attributes);
  if (s_Device.context == nullptr || !al->alcMakeContextCurrent(s_Device.context)) {
    if (s_Device.context != nullptr) al->alcDestroyContext(s_Device.context);
    al->alcCloseDevice(s_Device.device);
    s_Device = Device{};
    *why = "the audio device has no usable context";
    return false;
  }
  s_ContextsMade++;
  // ALUT is started without a context of its own and works on the one made current above.
  if (al->alut) s_Device.alutStarted = al->alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
  return true;
}

ALenum ParamName(AlParam param) {
  switch (param) {
    case AlParam::Gain: return AL_GAIN;
    case AlParam::Pitch: return AL_PITCH;
    case AlParam::Looping: return AL_LOOPING;
    case AlParam::SourceRelative: return AL_SOURCE_RELATIVE;
    case AlParam::MaxDistance: return AL_MAX_DISTANCE;
    case AlParam::ReferenceDistance: return AL_REFERENCE_DISTANCE;
    case AlParam::RolloffFactor: return AL_ROLLOFF_FACTOR;
    case AlParam::Position: return AL_POSITION;
    case AlParam::Velocity: return AL_VELOCITY;
    case AlParam::SecOffset: return AL_SEC_OFFSET;
    case AlParam::SampleOffset: return AL_SAMPLE_OFFSET;
    case AlParam::BuffersQueued: return AL_BUFFERS_QUEUED;
    case AlParam::BuffersProcessed: return AL_BUFFERS_PROCESSED;
    case AlParam::Buffer: return AL_BUFFER;
  }
  return AL_NONE;
}

}  // namespace

namespace {

// The library's lines and ALSA's kept off standard error while the device is
// looked for and opened (both libraries decide where their lines go once,
// then): the library's log level 0 (unless the user gave one), and a
// handler for ALSA's error lines that drops them. The variable does not
// outlive the opening, so programs the game starts do not inherit it.
void DropAlsaLine(const char*, int, const char*, int, const char*, ...) {}

class QuietSoundLibraries {
 public:
  explicit QuietSoundLibraries(bool quiet) {
    if (!quiet) return;
    if (std::getenv("ALSOFT_LOGLEVEL") == nullptr) {
      // putenv keeps this very array rather than a copy, so it must outlive the constructor.
      static char kQuietLog[] = "ALSOFT_LOGLEVEL=0";
      putenv(kQuietLog);
      unset_ = true;
    }
    // The library opens ALSA by this name itself, later: the handler is set
    // on the one copy both share. Kept open for the life of the process.
    static void* const alsa = [] {
      std::string ignored;
      return LoadedLibrary_TryOpen("libasound.so.2", &ignored);
    }();
    using Handler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
    using SetHandler = int (*)(Handler);
    if (alsa != nullptr) {
      if (auto set = reinterpret_cast<SetHandler>(LoadedLibrary_Find(alsa, "snd_lib_error_set_handler"))) {
        set(DropAlsaLine);
      }
    }
  }
  ~QuietSoundLibraries() {
    if (unset_) unsetenv("ALSOFT_LOGLEVEL");
  }
  QuietSoundLibraries(const QuietSoundLibraries&) = delete;
  QuietSoundLibraries& operator=(const QuietSoundLibraries&) = delete;

 private:
  bool unset_ = false;
};

}  // namespace

bool OpenAL_OpenDefault(std::string* why, bool libraryLines) {
  // Any open device will do, so a loopback that has been made also answers true here.
  if (s_Device.context != nullptr) return true;
  // Must come before Library() and live until the return, so that it covers the loading, the
  // opening of the device and the making of its context.
  QuietSoundLibraries quiet(!libraryLines);
  const AlLibrary* al = Library();
  if (al == nullptr) {
    *why = std::string("the OpenAL library ") + kOpenALName + " cannot be opened";
    return false;
  }
  s_Device.device = al->alcOpenDevice(nullptr);
  if (s_Device.device == nullptr) {
    *why = "no audio output device";
    return false;
  }
  return MakeContext(nullptr, why);
}

void OpenAL_OpenLoopbackOnFirstUse(int32_t rate, int32_t channels, bool noMachineDevices, OpenAL_MadeHook made) {
  OpenAL_Close();
  // Only the request is stored. Any channel count other than 1 means stereo, so 6 becomes 2.
  s_Waiting = WaitingLoopback{true, rate, channels == 1 ? 1 : 2, noMachineDevices, made};
}

bool OpenAL_MakeDevice() { return Open() != nullptr; }

bool OpenAL_IsMade() { return s_Device.context != nullptr; }

int32_t OpenAL_ContextsMade() { return s_ContextsMade; }

bool OpenAL_OpenLoopback(int32_t rate, int32_t channels, std::string* why, bool noMachineDevices) {
  OpenAL_Close();
  // The library reads its driver list once, at its first device: naming
  // only its null driver spares the loading and probing of the sound
  // systems' libraries. A list the user gave is kept; the variable does not
  // outlive the call, so programs the game starts do not inherit it. The
  // entry is a text of static storage (putenv), not an allocated copy
  // (setenv): with such a copy the leak check of a sanitizer build failed at
  // the end of some runs.
  const bool driversNamed = noMachineDevices && std::getenv("ALSOFT_DRIVERS") == nullptr;
  static char kNullDrivers[] = "ALSOFT_DRIVERS=null";
  if (driversNamed) putenv(kNullDrivers);
  // Its destructor runs at every return below, so the variable is gone after a failure too, while
  // a list the user gave is not touched.
  struct Unset {
    bool on;
    ~Unset() {
      if (on) unsetenv("ALSOFT_DRIVERS");
    }
  } unset{driversNamed};
  const AlLibrary* al = Library();
  if (al == nullptr) {
    *why = std::string("the OpenAL library ") + kOpenALName + " cannot be opened";
    return false;
  }
  if (al->loopbackOpen == nullptr || al->render == nullptr) {
    *why = "the OpenAL library offers no loopback device";
    return false;
  }
  s_Device.device = al->loopbackOpen(nullptr);
  if (s_Device.device == nullptr) {
    *why = "the loopback device cannot be opened";
    return false;
  }
  s_Device.loopback = true;
  s_Device.channels = channels == 1 ? 1 : 2;
  // Name and value pairs ended by 0. The sample type must match OpenAL_Render, which hands the
  // library a buffer of int16_t.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,     ALC_SHORT_SOFT,
                               ALC_FREQUENCY,            rate,
                               ALC_HRTF_SOFT,            ALC_FALSE,
                               // The limiter looks 1 ms ahead: without it a
                               // sound starts at the first frame rendered
                               // after it was played.
                               ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                               0};
  return MakeContext(attributes, why);
}

bool OpenAL_Render(int16_t* out, int32_t frames) {
  if (frames <= 0) return false;
  // Nothing has been played on a device not made yet: its mix is silence.
  if (s_Device.context == nullptr && s_Waiting.on) {
    // A frame holds one sample for each channel: 480 stereo frames are 2 * 480 * 2 = 1920 bytes.
    std::memset(out, 0, sizeof(int16_t) * (size_t)frames * (size_t)s_Waiting.channels);
    return true;
  }
  // Only a loopback device is mixed on request; a default device plays by itself.
  if (s_Device.context == nullptr || !s_Device.loopback) return false;
  s_Al.render(s_Device.device, out, frames);
  return true;
}

void OpenAL_Close() {
  // Done before the early return, so closing also withdraws a device that was only waiting.
  s_Waiting = WaitingLoopback{};
  if (s_Device.context == nullptr) return;
  // ALUT ends while the context is still current; then the context is released and destroyed, and
  // the device is closed last because the context belongs to it.
  if (s_Device.alutStarted) s_Al.alutExit();
  s_Al.alcMakeContextCurrent(nullptr);
  s_Al.alcDestroyContext(s_Device.context);
  s_Al.alcCloseDevice(s_Device.device);
  s_Device = Device{};
}

bool OpenAL_IsOpen() { return s_Device.context != nullptr || s_Waiting.on; }

const char* OpenAL_DeviceName() {
  // Reads s_Device directly, so that asking for the name does not make a waiting device.
  if (s_Device.device == nullptr) return "";
  const ALCchar* name = s_Al.alcGetString(s_Device.device, ALC_DEVICE_SPECIFIER);
  return name != nullptr ? name : "";
}

int32_t OpenAL_GetError() {
  // A device not made yet has had no call to fail.
  return s_Device.context != nullptr ? (int32_t)s_Al.alGetError() : 0;
}

const char* OpenAL_ErrorText(int32_t error) {
  // Unlike OpenAL_GetError, this does make a waiting device, since alGetString needs a current
  // context.
  const AlLibrary* al = Open();
  const ALchar* text = al != nullptr ? al->alGetString((ALenum)error) : nullptr;
  return text != nullptr ? text : "";
}

bool OpenAL_GenSources(int32_t count, uint32_t* out) {
  const AlLibrary* al = Open();
  if (al == nullptr || count <= 0) return false;
  // OpenAL keeps an error until it is read. Reading it here drops an older one, so that the check
  // below speaks for alGenSources alone.
  al->alGetError();
  al->alGenSources(count, out);
  return al->alGetError() == AL_NO_ERROR;
}

void OpenAL_DeleteSources(int32_t count, const uint32_t* sources) {
  if (const AlLibrary* al = Open(); al != nullptr && count > 0) al->alDeleteSources(count, sources);
}

void OpenAL_SourceBuffer(uint32_t source, uint32_t buffer) {
  if (const AlLibrary* al = Open()) al->alSourcei(source, AL_BUFFER, (ALint)buffer);
}

void OpenAL_SourceF(uint32_t source, AlParam param, float value) {
  if (const AlLibrary* al = Open()) al->alSourcef(source, ParamName(param), value);
}

void OpenAL_SourceI(uint32_t source, AlParam param, int32_t value) {
  if (const AlLibrary* al = Open()) al->alSourcei(source, ParamName(param), value);
}

void OpenAL_Source3F(uint32_t source, AlParam param, float x, float y, float z) {
  if (const AlLibrary* al = Open()) al->alSource3f(source, ParamName(param), x, y, z);
}

float OpenAL_GetSourceF(uint32_t source, AlParam param) {
  ALfloat value = 0;
  if (const AlLibrary* al = Open()) al->alGetSourcef(source, ParamName(param), &value);
  return value;
}

int32_t OpenAL_GetSourceI(uint32_t source, AlParam param) {
  ALint value = 0;
  if (const AlLibrary* al = Open()) al->alGetSourcei(source, ParamName(param), &value);
  return value;
}

AlState OpenAL_SourceState(uint32_t source) {
  ALint state = AL_INITIAL;
  if (const AlLibrary* al = Open()) al->alGetSourcei(source, AL_SOURCE_STATE, &state);
  switch (state) {
    case AL_PLAYING: return AlState::Playing;
    case AL_PAUSED: return AlState::Paused;
    case AL_STOPPED: return AlState::Stopped;
    default: return AlState::Initial;
  }
}

void OpenAL_Play(uint32_t source) {
  if (const AlLibrary* al = Open()) al->alSourcePlay(source);
}
void OpenAL_Stop(uint32_t source) {
  if (const AlLibrary* al = Open()) al->alSourceStop(source);
}
void OpenAL_Pause(uint32_t source) {
  if (const AlLibrary* al = Open()) al->alSourcePause(source);
}

void OpenAL_QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers) {
  if (const AlLibrary* al = Open(); al != nullptr && count > 0) al->alSourceQueueBuffers(source, count, buffers);
}

void OpenAL_UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers) {
  if (const AlLibrary* al = Open(); al != nullptr && count > 0) al->alSourceUnqueueBuffers(source, count, buffers);
}

void OpenAL_UnqueueAll(uint32_t source) {
  // OpenAL releases only buffers the source has finished with, so the source should be stopped
  // first, which marks all of them as played. With 3 queued this makes 3 calls of one buffer each;
  // a refused call leaves its buffer queued.
  const int32_t queued = OpenAL_GetSourceI(source, AlParam::BuffersQueued);
  for (int32_t i = 0; i < queued; ++i) {
    uint32_t buffer = 0;
    OpenAL_UnqueueBuffers(source, 1, &buffer);
  }
}

bool OpenAL_GenBuffers(int32_t count, uint32_t* out) {
  const AlLibrary* al = Open();
  if (al == nullptr || count <= 0) return false;
  al->alGetError();
  al->alGenBuffers(count, out);
  return al->alGetError() == AL_NO_ERROR;
}

void OpenAL_DeleteBuffers(int32_t count, const uint32_t* buffers) {
  if (const AlLibrary* al = Open(); al != nullptr && count > 0) al->alDeleteBuffers(count, buffers);
}

bool OpenAL_IsBuffer(uint32_t buffer) {
  const AlLibrary* al = Open();
  // 0 is ruled out by hand because OpenAL counts it as a valid name, that of the empty buffer.
  return al != nullptr && buffer != 0 && al->alIsBuffer(buffer) == AL_TRUE;
}

void OpenAL_BufferData16(uint32_t buffer, int32_t channels, const void* data, int32_t bytes, int32_t rate) {
  if (const AlLibrary* al = Open()) {
    // Every channel count but 1 is taken as stereo, whereas OpenAL_BufferData takes every count
    // but 2 as mono.
    al->alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data, bytes, rate);
  }
}

bool OpenAL_BufferInfo(uint32_t buffer, int32_t* size, int32_t* bits, int32_t* channels, int32_t* rate) {
  const AlLibrary* al = Open();
  if (al == nullptr) return false;
  al->alGetError();
  ALint v[4] = {0, 0, 0, 0};
  al->alGetBufferi(buffer, AL_SIZE, &v[0]);
  al->alGetBufferi(buffer, AL_BITS, &v[1]);
  al->alGetBufferi(buffer, AL_CHANNELS, &v[2]);
  al->alGetBufferi(buffer, AL_FREQUENCY, &v[3]);
  // One check serves all four reads: if any of them failed, the caller's variables are left
  // unwritten.
  if (al->alGetError() != AL_NO_ERROR) return false;
  *size = v[0];
  *bits = v[1];
  *channels = v[2];
  *rate = v[3];
  return true;
}

namespace {

// WAV stores numbers low byte first and AU high byte first: the hex bytes 10 00 00 00 are 16 here
// and 0x10000000 in BigU32. The casts come before the shifts, since a byte of 0x80 or more shifted
// by 24 would not fit an int.
uint32_t LittleU32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t BigU32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3]; }

// The sound-file reader copies what a WAV chunk or an AU header claims
// without looking at the image's length, and looks for the samples past the
// image's end when no data chunk follows the format: an image whose claims
// run past its end, or that lacks either chunk, is refused here, before the
// reader sees it. Empty when it may be read.
std::string ImageUnreadable(const uint8_t* bytes, size_t size) {
  // Data that carries neither signature passes as readable, and the reader itself decides about
  // it.
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0) {
    // Chunks: a tag, a size, the bytes, a pad byte after an odd size; a tail
    // shorter than a chunk's header is left alone.
    bool format = false, samples = false;
    // at never passes size, so size - at cannot wrap. With a format chunk of 16 bytes at 12 the
    // next chunk starts at 12 + 8 + 16 = 36.
    for (size_t at = 12; size - at >= 8;) {
      const uint32_t n = LittleU32(bytes + at + 4);
      // Written as a subtraction because at + 8 + n could overflow where size_t has 32 bits.
      if (n > size - at - 8) return "the WAV data is cut short: a chunk claims more bytes than the data holds";
      if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
        if (n < 16) return "the WAV data's format chunk is too short";
        format = true;
      }
      // The samples are read from a data chunk after the format.
      if (std::memcmp(bytes + at, "data", 4) == 0 && format) samples = true;
      at += 8 + (size_t)n;
      // A chunk of 5 bytes at 36 ends at 49 and the next begins at 50. A final odd chunk without
      // its pad byte is accepted.
      if ((n & 1) != 0 && at < size) ++at;
    }
    if (!format) return "the WAV data has no format chunk";
    if (!samples) return "the WAV data has no data chunk after its format chunk";
  } else if (size >= 4 && std::memcmp(bytes, ".snd", 4) == 0) {
    if (size < 24) return "the AU data is cut short: its header is incomplete";
    const uint32_t offset = BigU32(bytes + 4);
    const uint32_t length = BigU32(bytes + 8);
    // An AU length of 0xFFFFFFFF means unknown and is let through. The order matters: offset >
    // size is ruled out before size - offset is formed. With size 1000 and offset 24, a length of
    // 976 fits and 977 does not.
    if (offset < 24 || offset > size || (length != 0xFFFFFFFFu && length > size - offset))
      return "the AU data is cut short: its header claims more bytes than the data holds";
  }
  return {};
}

}  // namespace

std::string OpenAL_FileImageUnreadable(const void* bytes, size_t size) {
  // ALUT takes the length as a signed 32-bit ALsizei, so a larger size would not survive the cast
  // in OpenAL_BufferFromFileImage.
  if (size > 0x7FFFFFFF) return "the sound file is too large";
  return ImageUnreadable((const uint8_t*)bytes, size);
}

// A result of 0 means failure, with the reason in *why; any other result is a buffer the caller
// has to delete.
uint32_t OpenAL_BufferFromFileImage(const void* bytes, size_t size, std::string* why) {
  const AlLibrary* al = Open();
  if (al == nullptr) {
    *why = "no audio device";
    return 0;
  }
  if (!s_Device.alutStarted) {
    *why = std::string("the library ") + kAlutName + " that reads sound files cannot be opened";
    return 0;
  }
  *why = OpenAL_FileImageUnreadable(bytes, size);
  if (!why->empty()) return 0;
  al->alutGetError();
  const ALuint buffer = al->alutCreateBufferFromFileImage(bytes, (ALsizei)size);
  const ALenum error = al->alutGetError();
  if (error != ALUT_ERROR_NO_ERROR || buffer == AL_NONE) {
    *why = al->alutGetErrorString(error);
    return 0;
  }
  return buffer;
}

void OpenAL_SetInverseDistanceModel() {
  if (const AlLibrary* al = Open()) al->alDistanceModel(AL_INVERSE_DISTANCE);
}

void OpenAL_ListenerPosition(float x, float y, float z) {
  if (const AlLibrary* al = Open()) al->alListener3f(AL_POSITION, x, y, z);
}

void OpenAL_ListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ) {
  const ALfloat orientation[6] = {atX, atY, atZ, upX, upY, upZ};
  if (const AlLibrary* al = Open()) al->alListenerfv(AL_ORIENTATION, orientation);
}

void OpenAL_SetDistanceModel(int32_t model) {
  // The model is an index from 0 to 6: 0 turns distance attenuation off, 3 is AL_LINEAR_DISTANCE.
  // Any other number leaves the current model in place.
  static constexpr ALenum kModels[] = {AL_NONE,
                                       AL_INVERSE_DISTANCE,
                                       AL_INVERSE_DISTANCE_CLAMPED,
                                       AL_LINEAR_DISTANCE,
                                       AL_LINEAR_DISTANCE_CLAMPED,
                                       AL_EXPONENT_DISTANCE,
                                       AL_EXPONENT_DISTANCE_CLAMPED};
  if (model < 0 || model >= (int32_t)std::size(kModels)) return;
  if (const AlLibrary* al = Open()) al->alDistanceModel(kModels[model]);
}

void OpenAL_ListenerVelocity(float x, float y, float z) {
  if (const AlLibrary* al = Open()) al->alListener3f(AL_VELOCITY, x, y, z);
}

void OpenAL_ListenerGain(float gain) {
  if (const AlLibrary* al = Open()) al->alListenerf(AL_GAIN, gain);
}

void OpenAL_BufferData(uint32_t buffer, int32_t channels, int32_t bits, const void* data, int32_t bytes,
                       int32_t rate) {
  const AlLibrary* al = Open();
  if (al == nullptr) return;
  const ALenum format = bits == 8 ? (channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                  : (channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
  al->alBufferData(buffer, format, data, bytes, rate);
}

std::vector<std::string> OpenAL_CaptureDeviceNames() {
  std::vector<std::string> names;
  // The library reads its driver list at its first device: a loopback device
  // that waits is made first, so the list is the one it would have read.
  MakeWaiting();
  const AlLibrary* al = Library();
  if (al == nullptr) return names;
  const ALCchar* list = al->alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  // NUL-separated names, ended by an empty one.
  while (list != nullptr && *list != 0) {
    names.emplace_back(list);
    // Steps over the name and its NUL: with "Mic" then "Line" that is 4 and then 5 characters on,
    // where the empty name ends the loop.
    list += names.back().size() + 1;
  }
  return names;
}

void* OpenAL_CaptureOpen(const char* name, int32_t rate, int32_t samples) {
  // Made first for the same reason as in OpenAL_CaptureDeviceNames: the first device opened fixes
  // the driver list.
  MakeWaiting();
  const AlLibrary* al = Library();
  if (al == nullptr) return nullptr;
  // Captures in mono with 16 bits; samples is the size of the library's own buffer, counted in
  // samples, and a null name picks the default device. The caller ends it with
  // OpenAL_CaptureClose.
  return al->alcCaptureOpenDevice(name, (ALCuint)rate, AL_FORMAT_MONO16, samples);
}

void OpenAL_CaptureStart(void* device) {
  if (const AlLibrary* al = Library(); al != nullptr && device != nullptr) {
    al->alcCaptureStart(static_cast<ALCdevice*>(device));
  }
}

void OpenAL_CaptureStop(void* device) {
  if (const AlLibrary* al = Library(); al != nullptr && device != nullptr) {
    al->alcCaptureStop(static_cast<ALCdevice*>(device));
  }
}

void OpenAL_CaptureClose(void* device) {
  if (const AlLibrary* al = Library(); al != nullptr && device != nullptr) {
    al->alcCaptureCloseDevice(static_cast<ALCdevice*>(device));
  }
}

int32_t OpenAL_CaptureAvailable(void* device) {
  ALCint samples = 0;
  if (const AlLibrary* al = Library(); al != nullptr && device != nullptr) {
    al->alcGetIntegerv(static_cast<ALCdevice*>(device), ALC_CAPTURE_SAMPLES, 1, &samples);
  }
  return samples;
}

void OpenAL_CaptureRead(void* device, void* out, int32_t samples) {
  // Asking for more than OpenAL_CaptureAvailable reports is an error in OpenAL and brings no
  // samples. out needs 2 bytes a sample: 960 bytes for 480.
  if (const AlLibrary* al = Library(); al != nullptr && device != nullptr && samples > 0) {
    al->alcCaptureSamples(static_cast<ALCdevice*>(device), out, samples);
  }
}
