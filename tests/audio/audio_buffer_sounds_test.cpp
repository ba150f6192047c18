// Sounds made from binary buffers, play queues with their events, and
// recording through the capture seam with a generated tone.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_buffer_sounds.h"
#include "audio_fixture.h"
#include "core/buffer.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "string_console.h"

namespace {

using namespace audio_test;

// The key is a temporary string, freed once the lookup is done. A missing map or key gives -12345,
// a number none of the tests expects, so it shows up as a failed comparison.
double MapNumber(int32_t map, const char* key) {
  RValue k;
  RValue_InitString(&k, key);
  const CDS_Map* m = DsMap_Get(map);
  const DsMapEntry* entry = m != nullptr ? m->Find(&k) : nullptr;
  RValue_Free(&k);
  return entry != nullptr ? entry->value.val : -12345;
}

// The meaning of a, b and c depends on the recorder: queue id, buffer id and shutdown flag for a
// queue event; buffer id, channel and byte count for a recording event. The queue recorder leaves
// bufferAlive false without looking.
struct Event {
  int32_t number;
  double a, b, c;
  bool bufferAlive;
};
// Global because the delivery handlers are plain functions without a context argument; SetUp
// clears it for each test.
std::vector<Event> s_Events;
void RecordQueueEvent(int32_t number) {
  const int32_t m = g_AsyncLoadMap;
  s_Events.push_back({number, MapNumber(m, "queue_id"), MapNumber(m, "buffer_id"), MapNumber(m, "queue_shutdown"),
                      false});
}
// Looks the buffer up during the delivery, since a recording's buffer no longer exists once its
// event is over.
void RecordRecordingEvent(int32_t number) {
  const int32_t m = g_AsyncLoadMap;
  const double buffer = MapNumber(m, "buffer_id");
  s_Events.push_back({number, buffer, MapNumber(m, "channel_index"), MapNumber(m, "data_len"),
                      Buffer_Get((int32_t)buffer) != nullptr});
}

// A buffer of 16-bit samples of one level.
int32_t LevelBuffer(int32_t samples, int16_t level) {
  const int32_t id = Buffer_Create(samples * 2, BUFFER_FIXED, 1);
  IBuffer* b = Buffer_Get(id);
  for (int32_t i = 0; i < samples; ++i) std::memcpy(b->GetData() + 2 * i, &level, 2);
  return id;
}

// Averages the half-open range from..to; to must be greater than from, or the division is by zero.
double Mean(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += pcm[i];
  return sum / (double)(to - from);
}

class BufferSounds : public LoopbackEngine {
 protected:
  testsupport::StringConsole console_;
  void SetUp() override {
    LoopbackEngine::SetUp();
    settings_.DebugConsole(&console_);
    s_Events.clear();
    // A delivery with no handler, here and in TearDown, keeps requests left waiting by one test
    // out of the events of the next.
    AsyncRequests_Deliver(nullptr);
  }
  void TearDown() override {
    Audio_SetCaptureDevice(nullptr);
    LoopbackEngine::TearDown();
    AsyncRequests_Deliver(nullptr);
    // Comes after the engine's teardown, because sounds and queues hold their buffers in use until
    // they are freed.
    Buffer_ResetRunState();
  }
};

TEST_F(BufferSounds, RangesRatesAndLengthsAreCheckedInSixtyFourBits) {
  const int32_t bytes110 = Buffer_Create(110, BUFFER_FIXED, 1);
  struct Case {
    int32_t offset, length;
    double expectedSeconds;  // -1: refused
  };
  // Length 0 means the rest of the buffer: from offset 10 that is 100 bytes, 100 / 8000 = 0.0125
  // s. Offset 10 with length 101 ends at 111, past the 110 bytes, and is refused. A negative
  // offset counts as 0. 100 + 0x7FFFFFF8 is 2147483740, which would wrap to a negative number in
  // 32 bits and pass a plain end check. Offset 110 leaves no bytes to play.
  const Case cases[] = {
      {10, 0, 100.0 / 8000}, {10, 100, 100.0 / 8000}, {10, 101, -1}, {-5, 110, 110.0 / 8000},
      {0, -1, -1},           {0, 0x7FFFFFFF, -1},     {100, 0x7FFFFFF8, -1}, {0x7FFFFFF0, 0x20, -1},
      {110, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.length));
    const int32_t id = Audio_CreateBufferSound(bytes110, BUFFER_U8, 8000, c.offset, c.length, 0);
    if (c.expectedSeconds < 0) {
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_NEAR(Audio_GetSoundLength(id), c.expectedSeconds, 1e-6);
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  }
  // Rates clamp to 1000..48000.
  const int32_t slow = Audio_CreateBufferSound(bytes110, BUFFER_U8, 500, 0, 0, 0);
  const int32_t fast = Audio_CreateBufferSound(bytes110, BUFFER_U8, 96000, 0, 0, 0);
  EXPECT_EQ(Audio_GetSound(slow)->sampleRate, 1000);
  EXPECT_EQ(Audio_GetSound(fast)->sampleRate, 48000);
  // A second of each format.
  const int32_t second = Buffer_Create(44100 * 4, BUFFER_FIXED, 1);
  // The buffer has 176400 bytes. As 16-bit samples in two channels a frame takes 4 bytes, so 44100
  // frames last one second; as 8-bit mono, a length of 44100 bytes gives the same second.
  EXPECT_NEAR(Audio_GetSoundLength(Audio_CreateBufferSound(second, BUFFER_S16, 44100, 0, 0, 1)), 1.0, 1e-6);
  EXPECT_NEAR(Audio_GetSoundLength(Audio_CreateBufferSound(second, BUFFER_U8, 44100, 0, 44100, 0)), 1.0, 1e-6);
  // Three refusals, each answering -1: a float format, an unaccepted channel value and a buffer id
  // that does not exist. The console check below belongs to the last one.
  EXPECT_EQ(Audio_CreateBufferSound(second, BUFFER_F32, 44100, 0, 0, 0), -1);
  EXPECT_EQ(Audio_CreateBufferSound(second, BUFFER_S16, 44100, 0, 0, 3), -1);
  EXPECT_EQ(Audio_CreateBufferSound(9999, BUFFER_S16, 44100, 0, 0, 0), -1);
  EXPECT_NE(console_.text.find("audio_create_buffer_sound: Invalid buffer id: 9999\n"), std::string::npos);
}

TEST_F(BufferSounds, ASoundKeepsItsSamplesWhileItsBufferIsHeldAndChanged) {
  const int32_t buffer = LevelBuffer(kRate, 7000);
  const int32_t sound = Audio_CreateBufferSound(buffer, BUFFER_S16, kRate, 0, 0, 0);
  ASSERT_GE(sound, AUDIO_BUFFER_SOUND_BASE);
  IBuffer* b = Buffer_Get(buffer);
  // Creating the sound takes one hold on the buffer, and freeing it gives the hold back, which is
  // what lets the final Resize succeed.
  EXPECT_EQ(b->inUseCount, 1);
  // The buffer cannot be resized from under the sound; its bytes can change,
  // and the sound keeps the samples it was made from.
  EXPECT_FALSE(b->Resize(16));
  std::memset(b->GetData(), 0, (size_t)b->size);
  ASSERT_GE(Audio_PlaySimpleSound(sound, 1, false), AUDIO_FIRST_VOICE_ID);
  const std::vector<int16_t> pcm = Render(4096);
  // The first 512 samples are left out so that the start of the voice does not disturb the mean. A
  // sound reading the zeroed buffer would come out near 0 instead of 7000.
  EXPECT_NEAR(Mean(pcm, 512, pcm.size()), 7000, 3);
  EXPECT_EQ(Audio_FreeBufferSound(sound), 1);
  EXPECT_EQ(Audio_FreeBufferSound(sound), 0);
  EXPECT_EQ(b->inUseCount, 0);
  EXPECT_TRUE(b->Resize(16));
}

TEST_F(BufferSounds, AQueuePlaysItsStretchesInOrderAndReportsEachOnce) {
  // The id equals the base exactly, so this must be the first queue alive in the run.
  const int32_t queue = Audio_CreatePlayQueue(BUFFER_S16, kRate, 0);
  ASSERT_EQ(queue, AUDIO_QUEUE_BASE);
  const int32_t levels[3] = {2000, 4000, 6000};
  int32_t buffers[3];
  for (int i = 0; i < 3; ++i) {
    buffers[i] = LevelBuffer(1024, (int16_t)levels[i]);
    EXPECT_GE(Audio_QueueSound(queue, buffers[i], 0, 0), AUDIO_FIRST_VOICE_ID);
  }
  ASSERT_GE(Audio_PlaySimpleSound(queue, 1, false), AUDIO_FIRST_VOICE_ID);
  EXPECT_EQ(Audio_PlaySimpleSound(queue, 1, false), -1);  // already playing
  // Renders 512 samples beyond the three stretches, so that the last one has ended before the tick
  // looks for finished buffers.
  const std::vector<int16_t> pcm = Render(3 * 1024 + 512);
  // Each window stays 200 samples away from the joins: for the second stretch it is 1224 to 1848,
  // where the level must be 4000.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Mean(pcm, 1024 * i + 200, 1024 * (i + 1) - 200), levels[i], 3) << i;
  // The tick must come before the delivery: it is what notices the finished stretches and queues
  // their events.
  Audio_Tick();
  AsyncRequests_Deliver(RecordQueueEvent);
  ASSERT_EQ(s_Events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s_Events[i].number, AUDIO_QUEUE_EVENT);
    EXPECT_EQ(s_Events[i].a, queue);
    EXPECT_EQ(s_Events[i].b, buffers[i]);
    // Shutdown is 0 for a stretch that was played to its end, and its buffer is no longer held.
    EXPECT_EQ(s_Events[i].c, 0);
    EXPECT_EQ(Buffer_Get(buffers[i])->inUseCount, 0);
  }
  // Run dry, the queue plays again with what is queued since.
  s_Events.clear();
  Audio_QueueSound(queue, buffers[0], 0, 0);
  Audio_QueueSound(queue, buffers[1], 0, 0);
  EXPECT_GE(Audio_PlaySimpleSound(queue, 1, false), AUDIO_FIRST_VOICE_ID);
  // Freed with two stretches waiting: both reported as a shutdown.
  EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
  EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
  // No tick is needed here, because freeing the queue posts the events of the waiting stretches
  // itself.
  AsyncRequests_Deliver(RecordQueueEvent);
  ASSERT_EQ(s_Events.size(), 2u);
  EXPECT_EQ(s_Events[0].b, buffers[0]);
  EXPECT_EQ(s_Events[1].b, buffers[1]);
  EXPECT_EQ(s_Events[1].c, 1);
  EXPECT_EQ(Buffer_Get(buffers[1])->inUseCount, 0);
}

// A capture device of a 440 Hz tone at 16 kHz; `pending` samples wait.
struct ToneDevice {
  static inline int32_t pending = 0;
  // Index of the next sample to hand out. It runs on across reads, so successive pieces join into
  // one unbroken tone.
  static inline int64_t produced = 0;
  static inline bool open = false;
  static int16_t Sample(int64_t i) { return (int16_t)std::lround(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)); }
  static std::vector<std::string> Names() { return {"Tone In"}; }
  // Checks what the recorder asks for: 16000 samples a second and room for 32000, which is two
  // seconds. The returned pointer merely has to be non-null, as the other functions ignore the
  // handle.
  static void* Open(const char* name, int32_t rate, int32_t samples) {
    EXPECT_STREQ(name, "Tone In");
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(samples, 32000);
    open = true;
    return &pending;
  }
  static void Start(void*) {}
  static void Stop(void*) {}
  static void Close(void*) { open = false; }
  static int32_t Available(void*) { return pending; }
  // Copies bytewise because the output is untyped, then takes the samples off pending so that the
  // next Available no longer counts them.
  static void Read(void*, void* out, int32_t samples) {
    auto* p = static_cast<uint8_t*>(out);
    for (int32_t i = 0; i < samples; ++i) {
      const int16_t s = Sample(produced++);
      std::memcpy(p + 2 * i, &s, 2);
    }
    pending -= samples;
  }
};

TEST_F(BufferSounds, RecordingDeliversTheCapturedToneInPiecesAboveATenthOfASecond) {
  static const AudioCaptureDevice kTone = {ToneDevice::Names, ToneDevice::Open,      ToneDevice::Stop,
                                           ToneDevice::Stop,  ToneDevice::Close,     ToneDevice::Available,
                                           ToneDevice::Read};
  Audio_SetCaptureDevice(&kTone);
  ToneDevice::pending = 0;
  ToneDevice::produced = 0;
  EXPECT_EQ(Audio_StartRecording(0), -1);  // the list is not read yet
  EXPECT_NE(console_.text.find("audio_start_recording: device 0 not available\n"), std::string::npos);
  // Counting reads the device list, and from here on device 0 can be opened.
  ASSERT_EQ(Audio_GetRecorderCount(), 1);
  const int32_t info = Audio_GetRecorderInfo(0);
  EXPECT_EQ(MapNumber(info, "sample_rate"), 16000);
  EXPECT_EQ(MapNumber(info, "data_format"), BUFFER_S16);
  EXPECT_EQ(Audio_GetRecorderInfo(1), -1);
  const int32_t channel = Audio_StartRecording(0);
  ASSERT_EQ(channel, 0);
  EXPECT_EQ(Audio_StartRecording(0), -1);
  EXPECT_NE(console_.text.find("audio_start_recording: device 0 already recording\n"), std::string::npos);
  // 1600 samples is not more than a tenth of a second: nothing yet.
  ToneDevice::pending = 1600;
  Audio_Tick();
  AsyncRequests_Deliver(RecordRecordingEvent);
  EXPECT_TRUE(s_Events.empty());
  // 3200 samples are 0.2 s at 16 kHz, above the limit, and 6400 bytes of 16-bit data, the data_len
  // expected below.
  ToneDevice::pending = 3200;
  Audio_Tick();
  std::vector<int16_t> captured;
  // The handler is passed as a plain function, so the lambda cannot capture and reaches the local
  // vector through this static pointer.
  static std::vector<int16_t>* sink = nullptr;
  sink = &captured;
  AsyncRequests_Deliver([](int32_t number) {
    RecordRecordingEvent(number);
    const IBuffer* b = Buffer_Get((int32_t)s_Events.back().a);
    if (b == nullptr) return;
    // The samples are copied out during the event because the buffer is gone afterwards; the used
    // size is in bytes, hence the division by 2.
    sink->resize((size_t)b->GetUsedSize() / 2);
    std::memcpy(sink->data(), b->GetData(), sink->size() * 2);
  });
  ASSERT_EQ(s_Events.size(), 1u);
  EXPECT_EQ(s_Events[0].number, AUDIO_RECORDING_EVENT);
  EXPECT_EQ(s_Events[0].b, channel);
  EXPECT_EQ(s_Events[0].c, 6400);
  EXPECT_TRUE(s_Events[0].bufferAlive);
  EXPECT_EQ(Buffer_Get((int32_t)s_Events[0].a), nullptr);  // gone after its event
  ASSERT_EQ(captured.size(), 3200u);
  // The comparison starts at tone index 0, which also proves that the earlier tick left its 1600
  // samples unread. Steps of 97 fall on varied phases of the tone.
  for (size_t i = 0; i < captured.size(); i += 97) EXPECT_EQ(captured[i], ToneDevice::Sample((int64_t)i)) << i;
  // Stopping answers 0 and closes the device; a second stop finds nothing recording and answers
  // -1.
  EXPECT_EQ(Audio_StopRecording(channel), 0);
  EXPECT_FALSE(ToneDevice::open);
  EXPECT_EQ(Audio_StopRecording(channel), -1);
  EXPECT_NE(console_.text.find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
}

// The recorders are the capture devices as listed when last counted: every
// count reads the list again, so a device that comes is found and one that
// goes is no longer there.
TEST_F(BufferSounds, EveryCountReadsTheCaptureDevicesAgain) {
  // Static so that the captureless lambda in the table can read it while the test changes it.
  static std::vector<std::string> listed;
  static const AudioCaptureDevice kListed = {[] { return listed; }, ToneDevice::Open,      ToneDevice::Start,
                                             ToneDevice::Stop,      ToneDevice::Close,     ToneDevice::Available,
                                             ToneDevice::Read};
  Audio_SetCaptureDevice(&kListed);
  const struct {
    std::vector<std::string> names;
    // The last step empties the list again, so the checks after the loop show that a device
    // counted earlier is refused.
    int32_t count;
  } steps[] = {{{}, 0}, {{"Tone In"}, 1}, {{"Tone In", "Second"}, 2}, {{}, 0}};
  for (const auto& step : steps) {
    listed = step.names;
    EXPECT_EQ(Audio_GetRecorderCount(), step.count);
  }
  EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
  EXPECT_EQ(Audio_StartRecording(0), -1);
  EXPECT_NE(console_.text.find("audio_start_recording: device 0 not available\n"), std::string::npos);
  EXPECT_FALSE(ToneDevice::open);
}

}  // namespace
