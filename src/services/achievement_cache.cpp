/*
 * Keeps a queue of posts in memory, mirrors it to a save file and works it off from the front, one
 * post at a time. Posting loads the file, appends and saves. Each step then advances a small state
 * machine: idle hands over the head and waits, and an answer stored through
 * AchievementCache_SetState makes a later step drop the head or move it to the back. All functions
 * share one static state, and list changes made by a step are saved at once.
 */
#include "services/achievement_cache.h"

#include <cstring>
#include <list>

#include "core/byte_reader.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/threads.h"

namespace {

struct CacheState {
  std::list<AchievementPost> posts;
  bool enabled = false;
  int32_t stepState = ACHIEVEMENT_IDLE;
  bool haveCurrent = false;
  int32_t backOff = 0;
  // The file was read or written in this process: an empty list then
  // removes it.
  bool fileSeen = false;
};
CacheState s_cache;
CMutex* s_lock = nullptr;

bool NoService(int32_t, const char*, int32_t) { return false; }
bool NoAchievementService(int32_t, const char*, float) { return false; }
AchievementService s_service = {NoService, NoAchievementService};

CMutex& Lock() {
  if (s_lock == nullptr) s_lock = new CMutex("comsachievementcache");
  return *s_lock;
}

// Low byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

// Appends a post unless more than the limit wait; true when appended.
bool Append(int32_t kind, const char* name, uint32_t bits) {
  // With 2048 posts held the test still passes and the list grows to 2049; the next post is
  // refused.
  if ((int32_t)s_cache.posts.size() > ACHIEVEMENT_CACHE_LIMIT) return false;
  s_cache.posts.push_back({kind, name ? name : "", bits});
  return true;
}

// The services' bool results are not used; the outcome has to arrive through
// AchievementCache_SetState.
void HandToService(const AchievementPost& post) {
  if (post.kind == ACHIEVEMENT_KIND_SCORE) {
    s_service.postScore(post.kind, post.name.c_str(), (int32_t)post.bits);
  } else {
    float value;
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f.
    std::memcpy(&value, &post.bits, sizeof value);
    s_service.postAchievement(post.kind, post.name.c_str(), value);
  }
}

// The file's bytes for the posts held.
std::vector<uint8_t> CacheImage() {
  // A record is the kind, the name, a NUL and the value, so the name "abc" takes 4 + 3 + 1 + 4 =
  // 12 bytes.
  std::vector<uint8_t> image;
  for (const AchievementPost& p : s_cache.posts) {
    PutU32(image, (uint32_t)p.kind);
    image.insert(image.end(), p.name.begin(), p.name.end());
    image.push_back(0);
    PutU32(image, p.bits);
  }
  return image;
}

}  // namespace

const char* AchievementCache_FileName() { return "playerachievementcache.dat"; }

void AchievementCache_Init() {
  Lock();
  s_cache.posts.clear();
}

// Records are read while a whole one is left: a record cut short (no NUL in
// the rest, or fewer than four value bytes after it) ends the load. The file
// is written again afterwards only when what was kept differs from it, so
// posts beyond the limit and a cut record leave it, and a whole file is not
// rewritten at every start.
void AchievementCache_Load() {
  // Keeps repeated loads, such as the one in every post, from adding the file's records twice.
  if (!s_cache.posts.empty()) return;
  size_t size = 0;
  uint8_t* data = LoadSave_ReadSaveFile(AchievementCache_FileName(), &size);
  if (data == nullptr) return;
  s_cache.fileSeen = true;
  size_t pos = 0;
  // Nine bytes is the smallest record: four for the kind, one NUL for an empty name and four for
  // the value.
  while (size - pos >= 9) {
    const int32_t kind = (int32_t)ReadU32(data + pos);
    const uint8_t* name = data + pos + 4;
    const void* nul = std::memchr(name, 0, size - pos - 4);
    if (nul == nullptr) break;
    const size_t n = (const uint8_t*)nul - name;
    if (size - pos - 4 - n - 1 < 4) break;
    Append(kind, std::string((const char*)name, n).c_str(), ReadU32(name + n + 1));
    pos += 9 + n;
  }
  // Must be compared before data is freed.
  const bool same = CacheImage() == std::vector<uint8_t>(data, data + size);
  MM_Free(data);
  if (!s_cache.posts.empty() && !same) AchievementCache_Save();
}

void AchievementCache_Add(int32_t kind, const char* name, uint32_t bits) {
  if (Append(kind, name, bits)) AchievementCache_Save();
}

void AchievementCache_Post(int32_t kind, const char* name, uint32_t bits) {
  // Loading first keeps the save that follows from overwriting records still only in the file.
  AchievementCache_Load();
  AchievementCache_Add(kind, name, bits);
}

void AchievementCache_Save() {
  if (s_cache.posts.empty()) {
    // An empty list that never touched the file in this process leaves it alone.
    if (s_cache.fileSeen && LoadSave_SaveFileExists(AchievementCache_FileName())) {
      LoadSave_DeleteSaveFile(AchievementCache_FileName());
    }
    return;
  }
  const std::vector<uint8_t> image = CacheImage();
  LoadSave_WriteSaveFile(AchievementCache_FileName(), image.data(), image.size());
  s_cache.fileSeen = true;
}

void AchievementCache_Step() {
  if (!s_cache.enabled || s_cache.posts.empty()) return;
  CMutex& lock = Lock();
  lock.Lock();
  switch (s_cache.stepState) {
    case ACHIEVEMENT_IDLE: {
      const AchievementPost head = s_cache.posts.front();
      if (head.kind >= ACHIEVEMENT_KIND_SCORE && head.kind <= ACHIEVEMENT_KIND_INCREMENT) {
        s_cache.haveCurrent = true;
        // Set before the hand-over, so an answer given during the call is not overwritten.
        s_cache.stepState = ACHIEVEMENT_WAITING;
        HandToService(head);
      } else {
        // An unknown kind is dropped, as it would otherwise block the posts behind it.
        s_cache.posts.pop_front();
        AchievementCache_Save();
        s_cache.backOff = ACHIEVEMENT_BACK_OFF_STEPS;
        s_cache.stepState = ACHIEVEMENT_BACKING_OFF;
      }
      break;
    }
    case ACHIEVEMENT_SUCCESS:
      // Without a post handed over, a success report removes nothing.
      if (s_cache.haveCurrent && !s_cache.posts.empty()) s_cache.posts.pop_front();
      s_cache.haveCurrent = false;
      AchievementCache_Save();
      s_cache.stepState = ACHIEVEMENT_IDLE;
      break;
    case ACHIEVEMENT_FAILURE:
      s_cache.backOff = ACHIEVEMENT_BACK_OFF_STEPS;
      s_cache.stepState = ACHIEVEMENT_BACKING_OFF;
      if (s_cache.haveCurrent && !s_cache.posts.empty()) {
        // Moves the failed head to the back, so A, B, C becomes B, C, A and the others get a turn.
        s_cache.posts.splice(s_cache.posts.end(), s_cache.posts, s_cache.posts.begin());
      }
      AchievementCache_Save();
      s_cache.haveCurrent = false;
      break;
    case ACHIEVEMENT_BACKING_OFF:
      // From 600, 600 steps count down to 0, one more returns to idle, and the next hands over a
      // post.
      if (s_cache.backOff > 0) s_cache.backOff--;
      else s_cache.stepState = ACHIEVEMENT_IDLE;
      break;
    default: break;
  }
  lock.Unlock();
}

void AchievementCache_SetEnabled(bool on) { s_cache.enabled = on; }
bool AchievementCache_IsEnabled() { return s_cache.enabled; }
void AchievementCache_SetState(int32_t state) { s_cache.stepState = state; }

std::vector<AchievementPost> AchievementCache_Pending() {
  return std::vector<AchievementPost>(s_cache.posts.begin(), s_cache.posts.end());
}
int32_t AchievementCache_StepState() { return s_cache.stepState; }
int32_t AchievementCache_BackOff() { return s_cache.backOff; }

// Also switches the cache off; the lock and the installed service stay.
void AchievementCache_Reset() { s_cache = CacheState(); }

// Both function pointers must be set, since they are called without a null check.
void AchievementCache_SetService(const AchievementService& service) { s_service = service; }
