// Audio groups: the AGRP chunk, group files written by Python's struct
// module, loading on a loader thread, progress, the load event, unloading
// while a voice plays, and damaged group files.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/audio_groups.h"
#include "audio/audio_sync_groups.h"
#include "audio_fixture.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "package_writer.h"
#include "python_oracle.h"
#include "save_area_fixture.h"
#include "string_console.h"

namespace {

using namespace audio_test;

// Differs from the level 1000 of the package's own WAV, so a measured 6000 shows that the mix came
// from the group file.
constexpr int16_t kGroupLevel = 6000;

// Writes a group file: form tag and size, the AUDO chunk, then per entry a
// byte count and a mono 16-bit WAV of n samples of one level. The input
// names the file, the rate, the entry count, the samples and the level.
constexpr const char* kWriteGroupFile = R"PY(
import struct, sys
path, rate, entries, n, level = open(sys.argv[1]).read().split()
rate, entries, n, level = int(rate), int(entries), int(n), int(level)
def wav(n):
    data = struct.pack('<%dh' % n, *([level] * n))
    fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2, 2, 16)
    return b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + \
        b'data' + struct.pack('<I', len(data)) + data
table_end = 16 + 4 + 4 * entries
body, offsets = b'', []
for i in range(entries):
    offsets.append(table_end + len(body))
    w = wav(n)
    body += struct.pack('<I', len(w)) + w
chunk = struct.pack('<I', entries) + struct.pack('<%dI' % entries, *offsets) + body
image = b'FORM' + struct.pack('<I', 8 + len(chunk)) + b'AUDO' + struct.pack('<I', len(chunk)) + chunk
open(path, 'wb').write(image)
# Read it back the way the runtime must: the chunk's table, each entry's count.
data = open(path, 'rb').read()
assert data[8:12] == b'AUDO'
count, = struct.unpack_from('<I', data, 16)
for i in range(count):
    off, = struct.unpack_from('<I', data, 20 + 4 * i)
    size, = struct.unpack_from('<I', data, off)
    assert data[off + 4:off + 8] == b'RIFF' and off + 4 + size <= len(data)
print(len(data))
)PY";

std::vector<int32_t> s_Events;
std::vector<double> s_GroupIds;
// The receiver is a plain function, so what it sees goes into the two global lists. It looks up
// group_id in the async load map while the event is being delivered, and records -1 when there is
// no map or no such key.
void RecordEvent(int32_t number) {
  s_Events.push_back(number);
  const CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
  RValue key;
  RValue_InitString(&key, "group_id");
  const DsMapEntry* entry = map != nullptr ? map->Find(&key) : nullptr;
  RValue_Free(&key);
  s_GroupIds.push_back(entry != nullptr ? entry->value.val : -1);
}

// Runs the loader on the calling thread: the load has finished when the
// starter returns.
bool RunAtOnce(void (*routine)(int32_t), int32_t group) {
  routine(group);
  return true;
}
// Plays the part of a thread that could not be created: the routine is not run, and false reports
// that.
bool NeverStarts(void (*)(int32_t), int32_t) { return false; }

// Built on the save area fixture because group files and streams are looked up in the game and
// save folders. The loopback device is therefore set up here and not inherited from
// LoopbackEngine.
class AudioGroups : public SaveAreaFixture {
 protected:
  void SetUp() override {
    SaveAreaFixture::SetUp();
    SoundTables_Clear();
    settings_.NewAudio(true);
    settings_.DebugConsole(&console_);
    std::string why;
    ASSERT_TRUE(OpenAL_OpenLoopback(kRate, 1, &why)) << why;
    Audio_Init();
    // The lists are global and would otherwise carry events over from an earlier test.
    s_Events.clear();
    s_GroupIds.clear();
    AsyncRequests_Deliver(nullptr);
  }
  void TearDown() override {
    // A null starter brings back the default one, so a test that swapped it does not affect the
    // next. Audio is shut down before the device it plays on is closed.
    AudioGroups_SetThreadStarter(nullptr);
    Audio_Shutdown();
    SoundTables_Clear();
    OpenAL_Close();
    AsyncRequests_Deliver(nullptr);
    SaveAreaFixture::TearDown();
  }

  void WriteGroupFile(int32_t group, int32_t entries, int32_t samples) {
    const std::string path = game + "/audiogroup" + std::to_string(group) + ".dat";
    // The script splits its input at white space, so the path must not contain any. It prints the
    // file's length after reading the file back, so empty output means that writing or one of its
    // checks failed.
    const std::string out = oracle::RunScript(oracle::Python(), kWriteGroupFile,
                                              path + " " + std::to_string(kRate) + " " + std::to_string(entries) +
                                                  " " + std::to_string(samples) + " " + std::to_string(kGroupLevel));
    ASSERT_FALSE(out.empty());
  }

  // Sound 0 in the package (group 0); sounds 1..4 of group 1, entries 0..3
  // of its file. Groups: "audiogroup_default" and "sfx".
  void LoadPackage(int32_t firstGroupKind = AUDIO_KIND_WAV) {
    // The image is kept in a member because the sound records point into it. The last number is
    // the entry within the sound's own group, so snd_main and snd_a can both use 0.
    package_ = MakePackage({{"snd_main", AUDIO_KIND_WAV, "", 1, 0},
                            {"snd_a", firstGroupKind, "", 1, 0},
                            {"snd_b", AUDIO_KIND_WAV, "", 1, 1},
                            {"snd_c", AUDIO_KIND_WAV, "", 1, 2},
                            {"snd_d", AUDIO_KIND_WAV, "", 1, 3}},
                           {Wav(Level(kRate / 10, 1000))});
    std::vector<uint8_t>& image = package_.image;
    // MakePackage writes 0 into the group field, 28 bytes into an entry. The offset of entry i
    // lies at 4 + 4 * i in the chunk, so at 8 for sound 1.
    for (uint32_t i = 1; i <= 4; ++i) SetU32(image, ReadU32Le(package_.Sond() + 4 + 4 * i) + 28, 1);
    // Appending keeps the earlier offsets valid but may move the vector's storage, so the view
    // further down is made after the last append.
    const size_t names[2] = {AddText(image, "audiogroup_default"), AddText(image, "sfx")};
    while (image.size() % 4) image.push_back(0);
    const size_t entries = image.size();
    PutU32(image, (uint32_t)names[0]);
    PutU32(image, (uint32_t)names[1]);
    // The chunk is a count and two offsets, 12 bytes, which is the size handed to AudioGroup_Load.
    // A group entry holds nothing but the offset of its name.
    agrp_ = image.size();
    PutU32(image, 2);
    PutU32(image, (uint32_t)entries);
    PutU32(image, (uint32_t)entries + 4);
    const PackageImage view{image.data(), image.size(), 17};
    std::string error;
    ASSERT_TRUE(Audio_Load(package_.Sond(), (uint32_t)package_.sondSize, view, &error)) << error;
    ASSERT_TRUE(AudioGroup_Load(image.data() + agrp_, 12, view, &error)) << error;
    ASSERT_TRUE(Audio_WAVs(package_.Audo(), (uint32_t)package_.audoSize, image.data(), image.size(), 0, &error));
    Audio_Prepare();
  }

  std::vector<int16_t> Render(int32_t frames) {
    std::vector<int16_t> out((size_t)frames);
    OpenAL_Render(out.data(), frames);
    return out;
  }

  // Ticks until the group is loaded, at most two seconds.
  void WaitLoaded(int32_t group) {
    // 200 rounds of 10 ms make the two seconds. The tick belongs inside the loop because a
    // finished loader does not mark the group loaded; the tick does.
    for (int i = 0; i < 200 && !AudioGroups_IsLoaded(group); ++i) {
      Audio_Tick();
      if (!AudioGroups_IsLoaded(group)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(AudioGroups_IsLoaded(group));
  }

  testsupport::StringConsole console_;
  harness::RunSettings settings_;
  PackageWithSounds package_;
  size_t agrp_ = 0;
};

TEST_F(AudioGroups, AGroupLoadsOnItsThreadPlaysUnloadsAndLoadsAgain) {
  // Half a second per entry, 11025 samples at 22050 Hz, which the length check below relies on.
  WriteGroupFile(1, 4, kRate / 2);
  LoadPackage();
  EXPECT_EQ(AudioGroups_Count(), 2);
  EXPECT_STREQ(AudioGroups_GetName(1), "sfx");
  EXPECT_STREQ(AudioGroups_GetName(2), "<undefined>");
  // Group 0 is always there.
  EXPECT_FALSE(AudioGroups_Load(0));
  EXPECT_TRUE(AudioGroups_IsLoaded(0));
  EXPECT_EQ(AudioGroups_GetProgress(0), 100);
  // A sound of an unloaded group does not play.
  EXPECT_EQ(Audio_PlaySimpleSound(1, 1, false), -1);
  EXPECT_NE(console_.text.find("snd_a: Audio Group 1 is not loaded\n"), std::string::npos);
  // Positional play answers 0 here, where the simple call answers -1.
  EXPECT_EQ(Audio_PlaySoundAt(2, 0, 0, 0, 100, 1000, 1, false, 1), 0);

  ASSERT_TRUE(AudioGroups_Load(1));
  EXPECT_FALSE(AudioGroups_Load(1));  // already loading
  WaitLoaded(1);
  EXPECT_EQ(AudioGroups_GetProgress(1), 100);
  AsyncRequests_Deliver(RecordEvent);
  // The refused second call adds nothing: one completed load gives one event, carrying the group's
  // id.
  EXPECT_EQ(s_Events, std::vector<int32_t>{72});
  EXPECT_EQ(s_GroupIds, std::vector<double>{1});

  const int32_t voice = Audio_PlaySimpleSound(3, 1, true);
  ASSERT_GE(voice, AUDIO_FIRST_VOICE_ID);
  const std::vector<int16_t> pcm = Render(4096);
  double sum = 0;
  // The first 1024 frames are skipped to keep the start of the sound out of the mean, which leaves
  // 3072 frames at a constant level.
  for (size_t i = 1024; i < pcm.size(); ++i) sum += pcm[i];
  EXPECT_NEAR(sum / (double)(pcm.size() - 1024), kGroupLevel, 3);
  EXPECT_NEAR(Audio_GetSoundLength(3), 0.5, 1e-4);
  // A group's gain reaches its sounds only.
  Audio_GroupSetGain(1, 0.5f, 0);
  EXPECT_EQ(Audio_GetSound(2)->gain, 0.5f);
  EXPECT_EQ(Audio_GetSound(0)->gain, 1.0f);
  Audio_GroupSetGain(1, 1.0f, 0);

  // Unloading waits for the voice to stop, then frees the data.
  ASSERT_TRUE(AudioGroups_Unload(1));
  // The voice loops and would not end by itself, so the unload has to stop it. Until that is done
  // the group stays in this state and a second unload is refused.
  EXPECT_EQ(AudioGroups_State(1), AUDIOGROUP_UNLOADING);
  EXPECT_FALSE(AudioGroups_Unload(1));
  // Rendering advances the mix and the tick updates the engine's state, so the two alternate. Four
  // rounds mix 1024 frames.
  for (int i = 0; i < 4; ++i) {
    Render(256);
    Audio_Tick();
  }
  EXPECT_EQ(AudioGroups_State(1), AUDIOGROUP_UNLOADED);
  EXPECT_EQ(Audio_GetSound(3)->waveData, nullptr);
  EXPECT_EQ(Audio_GetSound(3)->alBuffer, -1);
  EXPECT_EQ(Audio_PlaySimpleSound(3, 1, false), -1);
  EXPECT_NE(console_.text.find("Audio group 1 -> Unloading...\n"), std::string::npos);

  // Loaded again: the same thread record, a second event.
  ASSERT_TRUE(AudioGroups_Load(1));
  WaitLoaded(1);
  AsyncRequests_Deliver(RecordEvent);
  // The list was not cleared in between, so it holds the events of both loads.
  EXPECT_EQ(s_Events, (std::vector<int32_t>{72, 72}));
  EXPECT_GE(Audio_PlaySimpleSound(4, 1, false), AUDIO_FIRST_VOICE_ID);
}

// An Ogg sound of a group reads its data from the group's file while the
// group is loaded; once unloaded it keeps no pointer into the freed file.
TEST_F(AudioGroups, AnUnloadedGroupsOggSoundKeepsNoPointerIntoItsFile) {
  const std::vector<uint8_t> ogg = OggTone("group_ogg", 0.5, kRate, 1);
  ASSERT_FALSE(ogg.empty());
  const std::vector<uint8_t> wav = Wav(Level(100, 1000));
  // Four entries, because sounds 1 to 4 refer to entries 0 to 3. The Ogg comes first to match the
  // compressed kind given to snd_a.
  const std::vector<uint8_t> file = tools::GamePackageBuilder::audio_group_file({ogg, wav, wav, wav});
  WriteFile(game + "/audiogroup1.dat", std::string(file.begin(), file.end()));
  LoadPackage(AUDIO_KIND_COMPRESSED);
  ASSERT_TRUE(AudioGroups_Load(1));
  WaitLoaded(1);
  // The record itself survives the unload, so this pointer stays usable for the checks afterwards.
  CAudioSound* sound = Audio_GetSound(1);
  ASSERT_NE(sound->oggData, nullptr);
  EXPECT_NEAR(Audio_GetSoundLength(1), 0.5, 0.01);
  ASSERT_TRUE(AudioGroups_Unload(1));
  // No voice plays from the group, so a single tick completes the unload.
  Audio_Tick();
  ASSERT_EQ(AudioGroups_State(1), AUDIOGROUP_UNLOADED);
  EXPECT_EQ(sound->oggData, nullptr);
  EXPECT_EQ(sound->oggSize, 0);
  EXPECT_EQ(sound->waveData, nullptr);
  // Asked anew, the length has nothing to read: no answer from freed data.
  sound->length = -1;
  // With the stored length and rate wiped, the call cannot answer from the earlier 0.5 and has to
  // look for data.
  sound->sampleRate = 0;
  EXPECT_EQ(Audio_GetSoundLength(1), -1);
}

TEST_F(AudioGroups, ProgressStaysAtAHundredUntilTheTickMarksTheGroupLoaded) {
  WriteGroupFile(1, 4, kRate / 20);
  LoadPackage();
  // The loader now runs inside AudioGroups_Load, so its work is complete before the first check
  // and the state between loader and tick can be observed without timing.
  AudioGroups_SetThreadStarter(RunAtOnce);
  ASSERT_TRUE(AudioGroups_Load(1));
  EXPECT_EQ(AudioGroups_State(1), AUDIOGROUP_LOADING);
  EXPECT_EQ(AudioGroups_GetProgress(1), 100);
  EXPECT_FALSE(AudioGroups_IsLoaded(1));
  Audio_Tick();
  EXPECT_TRUE(AudioGroups_IsLoaded(1));
}

TEST_F(AudioGroups, ALoaderThatCannotStartLeavesTheGroupUnloaded) {
  WriteGroupFile(1, 4, kRate / 20);
  LoadPackage();
  AudioGroups_SetThreadStarter(NeverStarts);
  EXPECT_FALSE(AudioGroups_Load(1));
  EXPECT_EQ(AudioGroups_State(1), AUDIOGROUP_UNLOADED);
  EXPECT_EQ(AudioGroups_GetProgress(1), 0);
  // A failed start must not leave the sounds half set up, and the load after it, with the default
  // starter, has to work as if nothing had happened.
  EXPECT_EQ(Audio_GetSound(1)->waveData, nullptr);
  AudioGroups_SetThreadStarter(nullptr);
  ASSERT_TRUE(AudioGroups_Load(1));
  WaitLoaded(1);
}

TEST_F(AudioGroups, ShutdownAndANewSoundTableWaitForALoaderStillRunning) {
  // Two seconds per entry, 88200 bytes of samples each, give the loader enough work that it may
  // still be busy when the reset comes.
  WriteGroupFile(1, 4, kRate * 2);
  LoadPackage();
  ASSERT_TRUE(AudioGroups_Load(1));
  // The loader may still be preparing sounds: the sounds' reset joins it
  // before the groups and sounds go.
  SoundTables_Clear();
  EXPECT_EQ(AudioGroups_Count(), 0);
  LoadPackage();
  ASSERT_TRUE(AudioGroups_Load(1));
  // The second way out: shutdown with a load under way. TearDown calls it once more, so it has to
  // tolerate being repeated.
  Audio_Shutdown();
  EXPECT_EQ(AudioGroups_Count(), 0);
}

TEST_F(AudioGroups, DamagedGroupFilesAreRefusedAndTheGroupStaysUnloaded) {
  // With 64 samples a WAV is 172 bytes and the file 740: a 16-byte header, a 20-byte table and
  // four entries of 176.
  WriteGroupFile(1, 4, 64);
  LoadPackage();
  const std::string path = game + "/audiogroup1.dat";
  const std::string good = ReadFile(path);
  // Returns a copy of the good file with one 32-bit word replaced, so a case carries a single
  // fault.
  auto with = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  uint32_t tag;
  std::memcpy(&tag, "AUDX", 4);
  // Offset 8 holds the chunk's tag, 12 its size and 20 the first entry's offset. A size of 740
  // exceeds the 724 bytes after the header, an entry at 738 leaves 2 bytes for its count, and 10
  // bytes end in the middle of the tag.
  const Case cases[] = {
      {"missing", "", "Failed to load audiogroup1.dat\n"},
      {"wrong tag", with(8, tag), "Format error loading audiogroup1.dat\n"},
      {"empty chunk", with(12, 0), "Format error loading audiogroup1.dat\n"},
      {"chunk past the end", with(12, (uint32_t)good.size()), "Format error loading audiogroup1.dat\n"},
      {"entry past the end", with(20, (uint32_t)good.size() - 2), "Format error loading audiogroup1.dat"},
      {"short", good.substr(0, 10), "Format error loading audiogroup1.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    // Empty bytes mean that the file stays removed, which is the missing case.
    if (!c.bytes.empty()) WriteFile(path, c.bytes);
    console_.text.clear();
    EXPECT_FALSE(AudioGroups_Load(1));
    // A substring search, so the entry case, whose text has no line break, accepts further detail
    // after the file name.
    EXPECT_NE(console_.text.find(c.message), std::string::npos) << console_.text;
    EXPECT_EQ(AudioGroups_State(1), AUDIOGROUP_UNLOADED);
  }
  // The refusals must leave nothing behind that blocks the group: with the good file back, it
  // loads.
  WriteFile(path, good);
  EXPECT_TRUE(AudioGroups_Load(1));
  WaitLoaded(1);
}

TEST_F(AudioGroups, ADamagedGroupTableFailsThePackage) {
  LoadPackage();
  std::vector<uint8_t>& image = package_.image;
  const PackageImage view{image.data(), image.size(), 17};
  std::string error;
  EXPECT_FALSE(AudioGroup_Load(image.data() + agrp_, 8, view, &error));  // count past the chunk
  // The second offset belongs to group 1 and now points just past the image. The patch is made in
  // place, so the view stays valid, and the reason must name that group's index.
  SetU32(image, agrp_ + 8, (uint32_t)image.size());
  EXPECT_FALSE(AudioGroup_Load(image.data() + agrp_, 12, view, &error));
  EXPECT_NE(error.find("audio group 1"), std::string::npos) << error;
}

}  // namespace

namespace {

// Streams share the fixture's game folder and save area.
using AudioStreams = AudioGroups;

TEST_F(AudioStreams, StreamsComeFromTheSaveAreaFirstAndGoOnceNothingPlaysThem) {
  LoadPackage();
  const std::vector<uint8_t> ogg = OggTone("stream", 0.2, kRate, 1);
  ASSERT_FALSE(ogg.empty());
  const std::string bytes(ogg.begin(), ogg.end());
  WriteFile(game + "/music.ogg", bytes);
  // Both folders hold the same bytes, so the resolved path is what tells which copy was chosen.
  WriteFile(save + "/music.ogg", bytes);
  EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
  EXPECT_NE(console_.text.find("audio_create_stream : could not file file 'missing.ogg'\n"), std::string::npos);
  const int32_t id = Audio_CreateStream("music.ogg");
  ASSERT_EQ(id, AUDIO_STREAM_BASE);
  const CAudioSound* stream = Audio_GetSound(id);
  ASSERT_NE(stream, nullptr);
  // A reverse search from position 0 can match at the very start alone, which makes this a prefix
  // test.
  EXPECT_EQ(stream->resolvedPath.rfind(save, 0), 0u) << stream->resolvedPath;
  EXPECT_TRUE(stream->streamed);
  // Destroying hides the stream from lookups at once, but the slot is given up at the tick. Until
  // then a second destroy still answers 1, afterwards -1.
  EXPECT_EQ(Audio_DestroyStream(id), 1);
  EXPECT_EQ(Audio_GetSound(id), nullptr);
  EXPECT_EQ(Audio_DestroyStream(id), 1);  // still there until the tick
  Audio_Tick();
  EXPECT_EQ(Audio_DestroyStream(id), -1);
  EXPECT_EQ(Audio_DestroyStream(12), -1);
  // The slot is taken again.
  std::remove((save + "/music.ogg").c_str());
  // With the save copy gone the game folder's file is used, and the freed first slot gives the
  // same id as before.
  EXPECT_EQ(Audio_CreateStream("music.ogg"), AUDIO_STREAM_BASE);
  EXPECT_EQ(Audio_GetSound(AUDIO_STREAM_BASE)->resolvedPath.rfind(game, 0), 0u);
}

}  // namespace
