// The OpenAL device, context and the calls the audio engine and the older
// sound layer make, in the runtime's own terms: nothing above this folder
// sees an OpenAL or freealut header. The library (and freealut for WAV file
// images) is opened on first use (platform/loaded_library.h); without it, or
// without a device, nothing opens and every call below does nothing and
// answers its empty value.
//
// Besides the machine's default device there is the loopback device: the
// mix is rendered on demand into memory (interleaved signed 16-bit frames)
// instead of being played, which is how the tests hear what was played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens the default output device and makes its context current. False with
// the reason in *why when the library or a device is missing. Unless
// `libraryLines`, the library's own log lines and those of the ALSA library
// it plays through (a missing sound card, say) are kept off standard error;
// ALSOFT_LOGLEVEL given by the user is kept.
bool OpenAL_OpenDefault(std::string* why, bool libraryLines = false);
// Opens a loopback device rendering `channels` (1 or 2) 16-bit channels at
// `rate` frames a second and makes its context current. It has no output
// limiter (whose look-ahead would delay every sound by 1 ms); the mix is
// dithered to 16 bits. With `noMachineDevices` (a process that will open no
// device of the machine: a headless run) the library, when this is its
// first device and ALSOFT_DRIVERS is not set, loads none of its sound
// system drivers: a faster start, and no capture devices.
bool OpenAL_OpenLoopback(int32_t rate, int32_t channels, std::string* why, bool noMachineDevices = false);
// Asks for the loopback device of OpenAL_OpenLoopback without making it: the
// library is loaded and the device and its context made (which costs several
// megabytes the library zeroes) by the first call below that needs them,
// which then calls `made` with whether that worked and why not. Until then
// OpenAL_IsOpen answers true, errors are none and the render is silence, as
// the device's would be with nothing played on it.
using OpenAL_MadeHook = void (*)(bool made, const char* why);
void OpenAL_OpenLoopbackOnFirstUse(int32_t rate, int32_t channels, bool noMachineDevices, OpenAL_MadeHook made);
// Makes a device that waits now; true when a context is current.
bool OpenAL_MakeDevice();
// True when a context is current (not merely asked for).
bool OpenAL_IsMade();
// Contexts made since the process started.
int32_t OpenAL_ContextsMade();
// Mixes the next `frames` frames of the loopback device into out
// (frames x channels samples). False when no loopback device is open.
bool OpenAL_Render(int16_t* out, int32_t frames);
// Closes the context and device (sources and buffers go with it).
void OpenAL_Close();
// True when a context is current or a loopback device waits to be made.
bool OpenAL_IsOpen();
// The device's specifier, "" when none is open.
const char* OpenAL_DeviceName();

// Reads and clears the pending error: 0 for none.
int32_t OpenAL_GetError();
const char* OpenAL_ErrorText(int32_t error);

enum class AlState { Initial, Playing, Paused, Stopped };

enum class AlParam {
  Gain,
  Pitch,
  Looping,
  SourceRelative,
  MaxDistance,
  ReferenceDistance,
  RolloffFactor,
  Position,
  Velocity,
  SecOffset,
  SampleOffset,
  BuffersQueued,
  BuffersProcessed,
  Buffer,  // the source's current buffer (integer)
};

// Sources. GenSources answers false (out untouched) on an error.
bool OpenAL_GenSources(int32_t count, uint32_t* out);
void OpenAL_DeleteSources(int32_t count, const uint32_t* sources);
void OpenAL_SourceBuffer(uint32_t source, uint32_t buffer);  // 0 detaches
void OpenAL_SourceF(uint32_t source, AlParam param, float value);
void OpenAL_SourceI(uint32_t source, AlParam param, int32_t value);
void OpenAL_Source3F(uint32_t source, AlParam param, float x, float y, float z);
float OpenAL_GetSourceF(uint32_t source, AlParam param);
int32_t OpenAL_GetSourceI(uint32_t source, AlParam param);
AlState OpenAL_SourceState(uint32_t source);
void OpenAL_Play(uint32_t source);
void OpenAL_Stop(uint32_t source);
void OpenAL_Pause(uint32_t source);
void OpenAL_QueueBuffers(uint32_t source, int32_t count, const uint32_t* buffers);
void OpenAL_UnqueueBuffers(uint32_t source, int32_t count, uint32_t* buffers);
// Takes every buffer queued on the source off it, one at a time (a stopped
// source has them all processed).
void OpenAL_UnqueueAll(uint32_t source);

// Buffers.
bool OpenAL_GenBuffers(int32_t count, uint32_t* out);
void OpenAL_DeleteBuffers(int32_t count, const uint32_t* buffers);
bool OpenAL_IsBuffer(uint32_t buffer);
// Signed 16-bit interleaved samples, 1 or 2 channels.
void OpenAL_BufferData16(uint32_t buffer, int32_t channels, const void* data, int32_t bytes, int32_t rate);
// Size in bytes, bits per sample, channels and rate of a buffer; false on an
// OpenAL error.
bool OpenAL_BufferInfo(uint32_t buffer, int32_t* size, int32_t* bits, int32_t* channels, int32_t* rate);
// A buffer made by freealut from a sound file image in memory (WAV); 0 with
// freealut's reason in *why when it cannot read it.
uint32_t OpenAL_BufferFromFileImage(const void* bytes, size_t size, std::string* why);
// Why OpenAL_BufferFromFileImage would refuse the image by its size and
// layout alone ("" when those allow it); needs neither library nor device.
std::string OpenAL_FileImageUnreadable(const void* bytes, size_t size);

// The listener and the distance model the engine starts with.
void OpenAL_SetInverseDistanceModel();
void OpenAL_ListenerPosition(float x, float y, float z);
void OpenAL_ListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
// The distance model by the engine's number: 0 none, 1 inverse, 2 inverse
// clamped, 3 linear, 4 linear clamped, 5 exponent, 6 exponent clamped; any
// other number changes nothing.
void OpenAL_SetDistanceModel(int32_t model);
void OpenAL_ListenerVelocity(float x, float y, float z);
void OpenAL_ListenerGain(float gain);
// Samples of 8 bits (unsigned) or 16 bits (signed), 1 or 2 channels.
void OpenAL_BufferData(uint32_t buffer, int32_t channels, int32_t bits, const void* data, int32_t bytes,
                       int32_t rate);

// Capture devices: their names, and a device opened for signed 16-bit mono
// at `rate` with a ring of `samples` samples (null when it cannot be).
std::vector<std::string> OpenAL_CaptureDeviceNames();
void* OpenAL_CaptureOpen(const char* name, int32_t rate, int32_t samples);
void OpenAL_CaptureStart(void* device);
void OpenAL_CaptureStop(void* device);
void OpenAL_CaptureClose(void* device);
// Samples captured and waiting.
int32_t OpenAL_CaptureAvailable(void* device);
void OpenAL_CaptureRead(void* device, void* out, int32_t samples);
