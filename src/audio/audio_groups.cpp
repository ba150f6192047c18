/*
 * Loads and frees the sound data of audio groups while the game runs. AudioGroup_Load builds the
 * table of groups, and AudioGroups_AssignSounds has to follow it, since a group without sounds is
 * refused by AudioGroups_Load. A load checks the group's file, points the sounds into it and
 * starts LoadGroupSounds; the loader reports back through the progress and the running flag and
 * leaves the state alone. AudioGroups_Tick completes both directions: it marks a group loaded once
 * running has dropped, and frees an unloading group once no active voice uses it.
 */
#include "audio/audio_groups.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "platform/openal_device.h"

namespace {

constexpr int32_t kAudioGroupEvent = 72;

// The file image comes from the memory manager, so it is given back with MM_Free and not with
// delete.
struct FileImageFree {
  void operator()(uint8_t* p) const { MM_Free(p); }
};

// The mutex, the thread and the atomic make a group impossible to move, so the table holds it by
// pointer and its address stays the same for the loader.
struct CAudioGroup {
  int32_t state = AUDIOGROUP_UNLOADED;
  int32_t index = 0;
  int32_t capacity = 0;
  // Counted by the loader without the lock; AudioGroups_Load resets it before a loader starts, and
  // other code reads progress instead.
  int32_t preparedCount = 0;
  // Written by the loader, read by the main thread, both under the lock.
  int32_t progress = 0;
  std::mutex progressLock;
  // Has to stay as long as a sound's waveData points into it, which is why ReleaseGroupData clears
  // those pointers before it resets the image.
  std::unique_ptr<uint8_t, FileImageFree> fileImage;
  size_t fileSize = 0;
  std::string name;
  std::thread loader;
  // Set before the loader starts and cleared as its last act; the release store there pairs with
  // the acquire load in AudioGroups_Tick.
  std::atomic<bool> running{false};
  bool loaderStarted = false;
  // Borrowed pointers into the sound table; the group does not own the sounds.
  std::vector<CAudioSound*> sounds;

  void SetState(int32_t next);
  void SoundPrepared();
  double GetProgress();
};

std::vector<std::unique_ptr<CAudioGroup>> s_Groups;

const char* StateName(int32_t state) {
  switch (state) {
    case AUDIOGROUP_UNLOADED: return "Unloaded";
    case AUDIOGROUP_LOADING: return "Loading...";
    case AUDIOGROUP_LOADED: return "Loaded";
    default: return "Unloading...";
  }
}

CAudioGroup* Group(int32_t n) {
  if (n < 0 || n >= (int32_t)s_Groups.size()) return nullptr;
  return s_Groups[(size_t)n].get();
}

void CAudioGroup::SetState(int32_t next) {
  if (state == next) return;
  state = next;
  g_DebugConsole->Output("Audio group %d -> %s\n", index, StateName(next));
}

// Turns the count into a whole percentage: with a capacity of 3 the calls give 33, 66 and 100. A
// capacity of 0 counts as complete, which also avoids a division by zero.
void CAudioGroup::SoundPrepared() {
  ++preparedCount;
  std::lock_guard<std::mutex> hold(progressLock);
  progress = capacity > 0 ? preparedCount * 100 / capacity : 100;
}

// The state decides before the stored number does, so an unloading group reports 0 although
// progress still holds its last value. A loading group can already report 100 before the tick
// marks it loaded.
double CAudioGroup::GetProgress() {
  if (state == AUDIOGROUP_LOADED) return 100;
  if (state != AUDIOGROUP_LOADING || !loaderStarted) return 0;
  std::lock_guard<std::mutex> hold(progressLock);
  return progress;
}

// The loader: prepares the group's sounds in table order.
void LoadGroupSounds(int32_t n) {
  CAudioGroup* group = Group(n);
  const int32_t count = Audio_GetSoundCount();
  for (int32_t i = 0; i < count; ++i) {
    CAudioSound* sound = Audio_GetSound(i);
    // For a group above 0 this comparison picks the sounds that AudioGroups_GroupOf assigns to it,
    // so preparedCount can reach the capacity.
    if (sound == nullptr || sound->group != n) continue;
    Audio_PrepareSound(sound, n);
    group->SoundPrepared();
  }
  // Has to be the last step: after it the tick may mark the group loaded, and the release order
  // makes the prepared sounds visible there.
  group->running.store(false, std::memory_order_release);
}

// The std::thread constructor throws when the system can't start a thread; that becomes false here
// so that AudioGroups_Load can roll the group back.
bool StandardStarter(void (*routine)(int32_t), int32_t n) {
  CAudioGroup* group = Group(n);
  try {
    group->loader = std::thread(routine, n);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

AudioGroupThreadStarter s_Starter = StandardStarter;

// A group whose sounds were prepared without a thread, or that was not loaded yet, has nothing to
// join, and join on such a thread would throw.
void JoinLoader(CAudioGroup* group) {
  if (group->loader.joinable()) group->loader.join();
}

// Frees the group's sound data: buffers, and every pointer into the file.
void ReleaseGroupData(CAudioGroup* group) {
  for (CAudioSound* sound : group->sounds) {
    if (sound->alBuffer > 0 && OpenAL_IsBuffer((uint32_t)sound->alBuffer)) {
      const uint32_t buffer = (uint32_t)sound->alBuffer;
      OpenAL_DeleteBuffers(1, &buffer);
    }
    sound->alBuffer = -1;
    sound->bufferWaiting = false;
    // The file goes now: nothing may read it through the sound afterwards.
    sound->waveData = nullptr;
    sound->oggData = nullptr;
    sound->oggSize = 0;
  }
  group->fileImage.reset();
  group->fileSize = 0;
}

// Tells whether the group's file may go: one active voice on one of its sounds is enough to keep
// it.
bool GroupIdle(int32_t n) {
  const int32_t count = Audio_VoiceCount();
  for (int32_t i = 0; i < count; ++i) {
    const CAudioVoice* voice = Audio_VoiceAt(i);
    if (voice == nullptr || !voice->active) continue;
    const CAudioSound* sound = Audio_GetSound(voice->soundId);
    if (sound != nullptr && sound->group == n) return false;
  }
  return true;
}

}  // namespace

// The old table goes first, so a failed load leaves no groups at all. The error pointer is written
// without a test and must not be null.
bool AudioGroup_Load(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_VerboseConsole->Output("AudioGroup_Load()\n");
  AudioGroups_Destroy();
  uint32_t count = 0;
  if (!ReadChunkCount(data, size, "audio group", &count, error)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The offsets follow the 4-byte count, so the one for group 2 is read at byte 12.
    const uint32_t offset = ReadU32(data + 4 + 4 * i);
    const char* name = offset != 0 && Inside(image.size, offset, 4)
                           ? ImageText(image.base, image.size, ReadU32(image.base + offset))
                           : nullptr;
    if (name == nullptr) {
      *error = "The game package is damaged: audio group " + std::to_string(i) + " lies outside the package";
      AudioGroups_Destroy();
      return false;
    }
    auto group = std::make_unique<CAudioGroup>();
    group->index = (int32_t)i;
    group->name = name;
    s_Groups.push_back(std::move(group));
  }
  return true;
}

int32_t AudioGroups_Count() { return (int32_t)s_Groups.size(); }

// With 3 groups in the table, number 2 stays 2, while 3 or -1 becomes 0.
int32_t AudioGroups_GroupOf(const CAudioSound* sound) {
  return sound->group > 0 && sound->group < (int32_t)s_Groups.size() ? sound->group : 0;
}

// Works in two passes: the first counts each group's sounds into capacity, the second fills the
// lists up to that count. An empty table returns early because GroupOf would answer 0 and there
// would be no group 0 to index.
void AudioGroups_AssignSounds() {
  if (s_Groups.empty()) return;
  const int32_t count = Audio_GetSoundCount();
  for (const auto& group : s_Groups) {
    group->capacity = 0;
    group->sounds.clear();
  }
  for (int32_t i = 0; i < count; ++i) {
    if (CAudioSound* sound = Audio_GetSound(i)) ++s_Groups[(size_t)AudioGroups_GroupOf(sound)]->capacity;
  }
  for (int32_t i = 0; i < count; ++i) {
    CAudioSound* sound = Audio_GetSound(i);
    if (sound == nullptr) continue;
    CAudioGroup* group = s_Groups[(size_t)AudioGroups_GroupOf(sound)].get();
    if ((int32_t)group->sounds.size() < group->capacity) group->sounds.push_back(sound);
  }
}

// Refuses group 0, an unknown number, a group without sounds and one that is not unloaded. The
// file is checked in full before the state changes, so a bad file leaves the group unloaded and it
// can be asked for again.
bool AudioGroups_Load(int32_t n) {
  CAudioGroup* group = n > 0 ? Group(n) : nullptr;
  if (group == nullptr || group->capacity <= 0 || group->state != AUDIOGROUP_UNLOADED) return false;
  char file[129];
  std::snprintf(file, sizeof file, "audiogroup%d.dat", n);
  size_t size = 0;
  std::unique_ptr<uint8_t, FileImageFree> image(LoadSave_ReadGameFile(file, &size));
  if (image == nullptr) {
    g_DebugConsole->Output("Failed to load %s\n", file);
    return false;
  }
  const uint8_t* bytes = image.get();
  // The one chunk must be AUDO and lie inside the file.
  const uint32_t chunkSize = size >= 16 ? ReadU32(bytes + 12) : 0;
  // The tag lies at bytes 8 to 11, the size at 12 to 15 and the content from 16 on, so a chunk
  // size of 100 needs a file of at least 116 bytes.
  if (size < 16 || std::memcmp(bytes + 8, "AUDO", 4) != 0 || chunkSize == 0 || !Inside(size, 16, chunkSize)) {
    g_DebugConsole->Output("Format error loading %s\n", file);
    return false;
  }
  std::string error;
  // Offsets count from the file's start; every entry must lie inside it.
  for (CAudioSound* sound : group->sounds) sound->waveData = nullptr;
  if (!Audio_WAVs(bytes + 16, chunkSize, bytes, size, n, &error)) {
    g_DebugConsole->Output("Format error loading %s: %s\n", file, error.c_str());
    // Some entries may have been set before the bad one was met, and the image is freed on return.
    for (CAudioSound* sound : group->sounds) sound->waveData = nullptr;
    return false;
  }
  // Only the ownership moves; the bytes keep their address, so the waveData pointers stay valid.
  group->fileImage = std::move(image);
  group->fileSize = size;
  group->SetState(AUDIOGROUP_LOADING);
  group->preparedCount = 0;
  {
    std::lock_guard<std::mutex> hold(group->progressLock);
    group->progress = 0;
  }
  // Assigning to a std::thread that is still joinable ends the program, so the thread of an
  // earlier load is joined first.
  JoinLoader(group);
  // Must come before the start: a quick loader could otherwise clear the flag first, and setting
  // it afterwards would leave the group loading for good.
  group->running.store(true, std::memory_order_release);
  group->loaderStarted = true;
  // Stepped streams follow the game's clock alone: the sounds are prepared
  // now and the group is loaded at the next tick, on every run alike.
  if (Audio_StreamsStepped()) {
    LoadGroupSounds(n);
  } else if (!s_Starter(LoadGroupSounds, n)) {
    // No thread: the group goes back to unloaded and can be asked again.
    group->running.store(false);
    group->loaderStarted = false;
    g_DebugConsole->Output("Audio group %d: the loader thread could not start\n", n);
    ReleaseGroupData(group);
    group->SetState(AUDIOGROUP_UNLOADED);
    return false;
  }
  return true;
}

// Only starts the unloading; the data stays in place until the tick finds the group idle. A group
// that is still loading is refused.
bool AudioGroups_Unload(int32_t n) {
  CAudioGroup* group = n > 0 ? Group(n) : nullptr;
  if (group == nullptr || group->state != AUDIOGROUP_LOADED) return false;
  group->SetState(AUDIOGROUP_UNLOADING);
  Audio_StopGroup(n);
  return true;
}

bool AudioGroups_IsLoaded(int32_t n) {
  if (n == 0) return true;
  const CAudioGroup* group = Group(n);
  return group != nullptr && group->state == AUDIOGROUP_LOADED;
}

double AudioGroups_GetProgress(int32_t n) {
  if (n == 0) return 100;
  CAudioGroup* group = Group(n);
  return group != nullptr ? group->GetProgress() : 0;
}

const char* AudioGroups_GetName(int32_t n) {
  const CAudioGroup* group = Group(n);
  return group != nullptr ? group->name.c_str() : "<undefined>";
}

int32_t AudioGroups_State(int32_t n) {
  const CAudioGroup* group = Group(n);
  return group != nullptr ? group->state : AUDIOGROUP_UNLOADED;
}

// Goes through AudioGroups_GroupOf, so sounds whose number names no group follow the gain of group
// 0.
void Audio_GroupSetGain(int32_t n, float gain, int32_t milliseconds) {
  const int32_t count = Audio_GetSoundCount();
  for (int32_t i = 0; i < count; ++i) {
    const CAudioSound* sound = Audio_GetSound(i);
    if (sound != nullptr && AudioGroups_GroupOf(sound) == n) Audio_SoundGain(i, gain, milliseconds);
  }
}

void AudioGroups_Tick() {
  for (int32_t n = 1; n < (int32_t)s_Groups.size(); ++n) {
    CAudioGroup* group = s_Groups[(size_t)n].get();
    if (group->state == AUDIOGROUP_UNLOADING && GroupIdle(n)) {
      ReleaseGroupData(group);
      group->SetState(AUDIOGROUP_UNLOADED);
    } else if (group->state == AUDIOGROUP_LOADING && group->loaderStarted &&
               !group->running.load(std::memory_order_acquire)) {
      // Returns almost at once, since clearing running was the loader's last act.
      JoinLoader(group);
      group->SetState(AUDIOGROUP_LOADED);
      const int32_t map =
          DsMap_CreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", (double)n, nullptr);
      AsyncEvent_PostMap(map, kAudioGroupEvent);
    }
  }
}

void AudioGroups_Destroy() {
  // A loader still preparing sounds is waited for before its group goes.
  for (const auto& group : s_Groups) JoinLoader(group.get());
  // Destroying a joinable std::thread ends the program, and a loader still uses its group's
  // pointer, so the table is cleared only after the joins.
  s_Groups.clear();
}

// Null puts the standard starter back.
void AudioGroups_SetThreadStarter(AudioGroupThreadStarter starter) {
  s_Starter = starter != nullptr ? starter : StandardStarter;
}
