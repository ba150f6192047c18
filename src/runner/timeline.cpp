/*
 * Keeps the timelines in a table of two parallel arrays, one for the timelines and one for their
 * names, with a shared count. TimeLine_Insert hands out the next index, and TimeLine_Find, also
 * registered as the constant finder, turns a name back into one. TimeLine_Free destroys the
 * timelines, which in turn delete the events they own.
 */
#include "runner/timeline.h"
#include "script/constants.h"

#include <cstring>

#include "core/memory_manager.h"
#include "runner/object.h"

static CTimeLine** s_TimeLines = nullptr;
static char** s_TimeLineNames = nullptr;
static int32_t s_TimeLineCount = 0;

CTimeLine::~CTimeLine() { Clear(); }

int32_t CTimeLine::GetMomentTime(int32_t i) const {
  return i >= 0 && i < stepCount ? steps[i] : 0;
}

uintptr_t CTimeLine::GetMomentAction(int32_t i) const {
  return i >= 0 && i < actionCount ? actions[i] : 0;
}

CEvent* CTimeLine::GetMomentEvent(int32_t i) const {
  uintptr_t action = GetMomentAction(i);
  // The low bit separates the two kinds of action: script 5 is stored as 5 * 2 + 1 = 11, which is
  // odd, while an event's aligned address is even.
  if (action == 0 || (action & 1) != 0) return nullptr;
  return reinterpret_cast<CEvent*>(action);
}

void CTimeLine::AppendMoment(int32_t step, CEvent* event) {
  actions = (uintptr_t*)MM_Realloc(actions, sizeof(uintptr_t) * (size_t)(actionCount + 1));
  steps = (int32_t*)MM_Realloc(steps, sizeof(int32_t) * (size_t)(stepCount + 1));
  actions[actionCount++] = reinterpret_cast<uintptr_t>(event);
  steps[stepCount++] = step;
}

void CTimeLine::Clear() {
  for (int32_t i = 0; i < actionCount; ++i) {
    // An odd word is a script reference, not an address, so it must never reach delete.
    if (actions[i] != 0 && (actions[i] & 1) == 0) delete reinterpret_cast<CEvent*>(actions[i]);
  }
  MM_Free(actions);
  MM_Free(steps);
  // The destructor calls Clear again, so stale pointers and counts here would delete the same
  // events twice.
  actions = nullptr;
  steps = nullptr;
  actionCount = 0;
  stepCount = 0;
}

int32_t TimeLine_Count() { return s_TimeLineCount; }

bool TimeLine_Exists(int32_t index) {
  return index >= 0 && index < s_TimeLineCount && s_TimeLines[index] != nullptr;
}

CTimeLine* TimeLine_Get(int32_t index) { return TimeLine_Exists(index) ? s_TimeLines[index] : nullptr; }

const char* TimeLine_GetName(int32_t index) {
  if (!TimeLine_Exists(index) || s_TimeLineNames[index] == nullptr) return "<undefined>";
  return s_TimeLineNames[index];
}

int32_t TimeLine_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < s_TimeLineCount; ++i) {
    if (s_TimeLines[i] != nullptr && s_TimeLineNames[i] != nullptr && strcmp(s_TimeLineNames[i], name) == 0)
      return i;
  }
  return -1;
}

int32_t TimeLine_Insert(const char* name, CTimeLine* timeline) {
  int32_t index = s_TimeLineCount;
  s_TimeLines = (CTimeLine**)MM_Realloc(s_TimeLines, sizeof(CTimeLine*) * (size_t)(index + 1));
  s_TimeLineNames = (char**)MM_Realloc(s_TimeLineNames, sizeof(char*) * (size_t)(index + 1));
  // A null name stays null in the table: TimeLine_Find skips that slot and TimeLine_GetName
  // answers "<undefined>" for it.
  char* copy = nullptr;
  if (name != nullptr) {
    size_t len = strlen(name);
    copy = (char*)MM_Alloc(len + 1);
    memcpy(copy, name, len + 1);
  }
  s_TimeLines[index] = timeline;
  s_TimeLineNames[index] = copy;
  s_TimeLineCount = index + 1;
  return index;
}

void TimeLine_Free() {
  for (int32_t i = 0; i < s_TimeLineCount; ++i) {
    delete s_TimeLines[i];
    MM_Free(s_TimeLineNames[i]);
  }
  MM_Free(s_TimeLines);
  MM_Free(s_TimeLineNames);
  s_TimeLines = nullptr;
  s_TimeLineNames = nullptr;
  s_TimeLineCount = 0;
}

void TimeLine_RegisterNameFinder() { Constants_SetResourceFinder(ConstantResourceKind::TimeLine, TimeLine_Find); }
