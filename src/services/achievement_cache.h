// The achievement cache: achievement and score posts that the platform's
// achievement service has not confirmed yet, kept in "playerachievementcache.dat"
// in the save area and handed to the service one at a time by the per-step
// update, with a back-off of 600 steps after a failure. This platform has no
// achievement service: the cache is switched off, so nothing is sent, but it
// is still loaded and saved.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Record kinds: a score (int32 value) or an achievement (float value).
constexpr int32_t ACHIEVEMENT_KIND_SCORE = 1;
constexpr int32_t ACHIEVEMENT_KIND_ACHIEVEMENT = 2;
constexpr int32_t ACHIEVEMENT_KIND_INCREMENT = 3;
// At most this many posts wait; the list then holds one more at the most.
constexpr int32_t ACHIEVEMENT_CACHE_LIMIT = 2048;
// Steps of back-off after a failure or a record of an unknown kind.
constexpr int32_t ACHIEVEMENT_BACK_OFF_STEPS = 600;

// A pending post, as the file holds it: the value's 32 raw bits.
struct AchievementPost {
  int32_t kind;
  std::string name;
  uint32_t bits;
};

// The step states: idle, waiting for the service, success reported, failure
// reported, backing off.
enum AchievementStepState : int32_t {
  ACHIEVEMENT_IDLE = 0,
  ACHIEVEMENT_WAITING = 1,
  ACHIEVEMENT_SUCCESS = 2,
  ACHIEVEMENT_FAILURE = 3,
  ACHIEVEMENT_BACKING_OFF = 4,
};

// The file name in the save area: the platform user id ("player") and
// "achievementcache.dat".
const char* AchievementCache_FileName();
// Creates the lock and empties the list (the registrar's first step).
void AchievementCache_Init();
// When the list is empty, adds every whole record of the file.
void AchievementCache_Load();
// Appends a post unless more than the limit wait; saves the cache.
void AchievementCache_Add(int32_t kind, const char* name, uint32_t bits);
// Load, then Add: a post held until the service confirms it.
void AchievementCache_Post(int32_t kind, const char* name, uint32_t bits);
// Writes the file from the list; an empty list removes the file, so a post
// confirmed last is not sent again in the next run.
void AchievementCache_Save();
// The per-step update (nothing while switched off or empty).
void AchievementCache_Step();
void AchievementCache_SetEnabled(bool on);
bool AchievementCache_IsEnabled();
// The service's answer for the record handed to it: success or failure.
void AchievementCache_SetState(int32_t state);
// The pending posts in list order, the step state and the back-off count.
std::vector<AchievementPost> AchievementCache_Pending();
int32_t AchievementCache_StepState();
int32_t AchievementCache_BackOff();
// Forgets the list and the step without touching the file (a fresh process).
void AchievementCache_Reset();
// The service back end: hands a post to the platform's service. This
// platform has none; the forms are replaceable for a back end.
struct AchievementService {
  bool (*postScore)(int32_t kind, const char* name, int32_t value);
  bool (*postAchievement)(int32_t kind, const char* name, float value);
};
void AchievementCache_SetService(const AchievementService& service);
