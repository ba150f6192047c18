// Recording on the loopback form. The machine's capture devices are used as
// on a device; a machine without one that opens (and a headless run, whose
// library loads no sound system's driver) offers a single recorder,
// "silence",
// whose samples are zeros that come at the recording rate of the loopback
// clock (the frames rendered since the recording started, at 16 kHz): the
// game records silence, and its recording events come at the same frames
// on every run.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_back_end.h"
#include "audio/audio_buffer_sounds.h"
#include "platform/openal_device.h"

namespace {

struct LoopbackRecorder {
  void* machine = nullptr;  // a machine's capture device, or null: silence
  bool running = false;
  int64_t startFrame = 0;   // the loopback clock's frame at the start
  int64_t taken = 0;        // samples read since the start
};

// Samples of silence the recorder has gathered and not handed out.
int32_t SilenceWaiting(const LoopbackRecorder* r) {
  if (!r->running) return 0;
  const int64_t due = (LoopbackAudio_FramesRendered() - r->startFrame) * AUDIO_RECORD_RATE / LOOPBACK_AUDIO_RATE;
  return (int32_t)std::min<int64_t>(due - r->taken, 0x7FFFFFFF);
}

// The machine's capture devices that open (a listed device may not: a
// sound system's default entry on a machine without a card), asked once.
const std::vector<std::string>& UsableMachineNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> usable;
    for (const std::string& name : OpenAL_CaptureDeviceNames()) {
      if (void* device = OpenAL_CaptureOpen(name.c_str(), AUDIO_RECORD_RATE, AUDIO_RECORD_RATE)) {
        OpenAL_CaptureClose(device);
        usable.push_back(name);
      }
    }
    return usable;
  }();
  return names;
}

std::vector<std::string> Names() {
  std::vector<std::string> names = UsableMachineNames();
  if (names.empty()) names.push_back(LOOPBACK_SILENCE_RECORDER);
  return names;
}

void* Open(const char* name, int32_t rate, int32_t samples) {
  auto r = std::make_unique<LoopbackRecorder>();
  if (std::string(name) != LOOPBACK_SILENCE_RECORDER) {
    r->machine = OpenAL_CaptureOpen(name, rate, samples);
    if (r->machine == nullptr) return nullptr;
  }
  return r.release();
}

void Start(void* device) {
  auto* r = static_cast<LoopbackRecorder*>(device);
  if (r->machine != nullptr) return OpenAL_CaptureStart(r->machine);
  if (r->running) return;
  r->running = true;
  r->startFrame = LoopbackAudio_FramesRendered();
  r->taken = 0;
}

void Stop(void* device) {
  auto* r = static_cast<LoopbackRecorder*>(device);
  if (r->machine != nullptr) return OpenAL_CaptureStop(r->machine);
  r->running = false;
}

void Close(void* device) {
  auto* r = static_cast<LoopbackRecorder*>(device);
  if (r->machine != nullptr) OpenAL_CaptureClose(r->machine);
  delete r;
}

int32_t Available(void* device) {
  auto* r = static_cast<LoopbackRecorder*>(device);
  return r->machine != nullptr ? OpenAL_CaptureAvailable(r->machine) : SilenceWaiting(r);
}

void Read(void* device, void* out, int32_t samples) {
  auto* r = static_cast<LoopbackRecorder*>(device);
  if (r->machine != nullptr) return OpenAL_CaptureRead(r->machine, out, samples);
  std::fill_n(static_cast<int16_t*>(out), samples, (int16_t)0);
  r->taken += samples;
}

const AudioCaptureDevice kLoopbackCapture = {Names, Open, Start, Stop, Close, Available, Read};

}  // namespace

const AudioCaptureDevice* LoopbackAudio_CaptureDevice() { return &kLoopbackCapture; }

bool LoopbackAudio_MachineCanRecord() { return !UsableMachineNames().empty(); }
