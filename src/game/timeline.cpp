/*
 * Keeps the game's timelines, each a list of steps with an action to run at each, in a table
 * indexed by timeline number. An action is one word: 0 for none, an odd value for a script,
 * otherwise a pointer to an event the timeline owns. Loading fills the table from the package and
 * TimeLine_Prepare then readies the events; scripts can add, change and delete timelines later.
 * Deleted ones leave an empty slot so that other indexes stay valid. The searches by position
 * count on steps in ascending order.
 */
#include "game/timeline.h"

#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "script/constants.h"
#include "script/scripts.h"

namespace {
// The timeline table: slot i holds timeline i, names run in parallel.
// TimeLine_Free empties it (Runner_ResetRunState).
struct TimeLineTable {
  CTimeLine** timelines = nullptr;
  char** names = nullptr;
  int32_t count = 0;
};
TimeLineTable s_TimeLineTable;

// References to the table's fields, so they show the emptied table as soon as TimeLine_Free
// assigns a new one.
CTimeLine**& s_TimeLines = s_TimeLineTable.timelines;
char**& s_TimeLineNames = s_TimeLineTable.names;
int32_t& s_TimeLineCount = s_TimeLineTable.count;
}  // namespace

CTimeLine::~CTimeLine() { Clear(); }

int32_t CTimeLine::GetMomentTime(int32_t i) const {
  // Out of range gives 0, which is also a real step; callers check the index where that matters.
  return i >= 0 && i < stepCount ? steps[i] : 0;
}

uintptr_t CTimeLine::GetMomentAction(int32_t i) const {
  return i >= 0 && i < actionCount ? actions[i] : 0;
}

CEvent* CTimeLine::GetMomentEvent(int32_t i) const {
  uintptr_t action = GetMomentAction(i);
  // An event pointer is even because of its alignment, which leaves the lowest bit free to mark
  // scripts.
  if (action == 0 || (action & 1) != 0) return nullptr;
  return reinterpret_cast<CEvent*>(action);
}

// Takes ownership of the event. Nothing is sorted here, so moments must be appended in ascending
// order of step.
void CTimeLine::AppendMoment(int32_t step, CEvent* event) {
  actions = (uintptr_t*)MM_Realloc(actions, sizeof(uintptr_t) * (size_t)(actionCount + 1));
  steps = (int32_t*)MM_Realloc(steps, sizeof(int32_t) * (size_t)(stepCount + 1));
  actions[actionCount++] = reinterpret_cast<uintptr_t>(event);
  steps[stepCount++] = step;
}

void CTimeLine::ReleaseAction(uintptr_t action) {
  // A script reference is odd and owns nothing.
  if (action != 0 && (action & 1) == 0) delete reinterpret_cast<CEvent*>(action);
}

int32_t CTimeLine::FindMoment(int32_t step) const {
  for (int32_t i = 0; i < stepCount; ++i)
    if (steps[i] == step) return i;
  return -1;
}

// Gives stepCount when every moment is earlier. With steps 10, 20 and 30, position 20.5 gives 2
// and position 31 gives 3.
int32_t CTimeLine::FindMomentAtOrAfter(double position) const {
  int32_t i = 0;
  while (i < stepCount && (double)steps[i] < position) ++i;
  return i;
}

// The mirror image, giving -1 when every moment is later: with the same steps, 20.5 gives 1 and 5
// gives -1.
int32_t CTimeLine::FindMomentAtOrBefore(double position) const {
  int32_t i = stepCount - 1;
  while (i >= 0 && (double)steps[i] > position) --i;
  return i;
}

void CTimeLine::AddScriptMoment(int32_t step, int32_t script) {
  // Script 5 is stored as 11, and shifting right by one gives 5 back.
  const uintptr_t action = (uintptr_t)(uint32_t)script * 2 + 1;
  int32_t found = FindMoment(step);
  if (found >= 0) {
    // A step that already has a moment keeps its place; the old action is released before it is
    // overwritten.
    ReleaseAction(actions[found]);
    actions[found] = action;
    return;
  }
  // The place after the last step not above the new one: adding 25 to 10, 20 and 30 gives 2, which
  // keeps the order.
  int32_t at = 0;
  while (at < stepCount && steps[at] <= step) ++at;
  actions = (uintptr_t*)MM_Realloc(actions, sizeof(uintptr_t) * (size_t)(actionCount + 1));
  steps = (int32_t*)MM_Realloc(steps, sizeof(int32_t) * (size_t)(stepCount + 1));
  // The counts are still the old ones here, so exactly the entries from `at` on move up.
  memmove(actions + at + 1, actions + at, sizeof(uintptr_t) * (size_t)(actionCount - at));
  memmove(steps + at + 1, steps + at, sizeof(int32_t) * (size_t)(stepCount - at));
  actions[at] = action;
  steps[at] = step;
  ++actionCount;
  ++stepCount;
}

// The index is not checked, so the caller must have found it. The action is released before the
// move overwrites it.
void CTimeLine::RemoveMoment(int32_t i) {
  ReleaseAction(actions[i]);
  memmove(actions + i, actions + i + 1, sizeof(uintptr_t) * (size_t)(actionCount - i - 1));
  memmove(steps + i, steps + i + 1, sizeof(int32_t) * (size_t)(stepCount - i - 1));
  --actionCount;
  --stepCount;
}

void CTimeLine::ClearMoment(int32_t step) {
  int32_t i = FindMomentAtOrAfter((double)step);
  // Past the end the last moment is compared instead, so the read stays inside the array; an empty
  // timeline gives -1 and leaves below.
  if (i >= stepCount) i = stepCount - 1;
  if (i < 0 || steps[i] != step) return;
  RemoveMoment(i);
}

void CTimeLine::Clear() {
  for (int32_t i = 0; i < actionCount; ++i) ReleaseAction(actions[i]);
  MM_Free(actions);
  MM_Free(steps);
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
    // Empty slots are skipped, and of several timelines with one name the lowest index wins.
    if (s_TimeLines[i] != nullptr && s_TimeLineNames[i] != nullptr && strcmp(s_TimeLineNames[i], name) == 0)
      return i;
  }
  return -1;
}

// Takes ownership of the timeline and appends it; slots emptied by TimeLine_Delete are not used
// again.
int32_t TimeLine_Insert(const char* name, CTimeLine* timeline) {
  int32_t index = s_TimeLineCount;
  s_TimeLines = (CTimeLine**)MM_Realloc(s_TimeLines, sizeof(CTimeLine*) * (size_t)(index + 1));
  s_TimeLineNames = (char**)MM_Realloc(s_TimeLineNames, sizeof(char*) * (size_t)(index + 1));
  s_TimeLines[index] = timeline;
  s_TimeLineNames[index] = name != nullptr ? MM_CopyText(name) : nullptr;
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
  s_TimeLineTable = TimeLineTable{};
}

void TimeLine_Reset() { TimeLine_Free(); }

// The chunk is a count and then offsets from the start of the image. Each record holds a name
// offset, a moment count and pairs of step and action list offset. On failure, what was loaded so
// far stays in the table, which owns it.
bool TimeLine_LoadChunk(const uint8_t* data, uint32_t size, const PackageImage& package) {
  TimeLine_Reset();
  const uint8_t* image = package.base;
  const size_t imageSize = package.size;
  if (size < 4 || image == nullptr || data < image) return false;
  const uint32_t count = ReadU32(data);
  // Dividing avoids the overflow that multiplying a huge count could cause; a size of 12 allows 2
  // offsets.
  if (count > (size - 4) / 4) return false;
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t record = ReadU32(data + 4 + 4 * (size_t)t);
    if (record == 0) {
      // Keeps the index without a timeline.
      s_TimeLines = (CTimeLine**)MM_Realloc(s_TimeLines, sizeof(CTimeLine*) * (size_t)(s_TimeLineCount + 1));
      s_TimeLineNames = (char**)MM_Realloc(s_TimeLineNames, sizeof(char*) * (size_t)(s_TimeLineCount + 1));
      s_TimeLines[s_TimeLineCount] = nullptr;
      s_TimeLineNames[s_TimeLineCount++] = nullptr;
      continue;
    }
    if (!Inside(imageSize, record, 8)) return false;
    const char* name = TextAt(image, imageSize, ReadU32(image + record));
    const uint32_t moments = ReadU32(image + record + 4);
    if (moments > (imageSize - record - 8) / 8) return false;
    CTimeLine* timeline = new CTimeLine();
    // Inserted before its moments are read, so that a failure further on leaves the timeline to
    // the table and not leaked. The events are appended before loading for the same reason.
    TimeLine_Insert(name, timeline);
    for (uint32_t m = 0; m < moments; ++m) {
      const uint8_t* pair = image + record + 8 + 8 * (size_t)m;
      const uint32_t list = ReadU32(pair + 4);
      // The action list is an event record without its leading number.
      if (list < 4 || !Inside(imageSize, list, 4)) return false;
      CEvent* event = new CEvent();
      timeline->AppendMoment(ReadI32(pair), event);
      if (!event->Load(package, image + list - 4)) return false;
    }
  }
  return true;
}

bool TimeLine_Prepare() {
  for (int32_t t = 0; t < s_TimeLineCount; ++t) {
    CTimeLine* timeline = s_TimeLines[t];
    if (timeline == nullptr) continue;
    // The event globals name the timeline and step while each event is prepared. Script moments
    // give no event and are passed over.
    g_EventObject = t;
    g_EventType = EVENT_TYPE_TIMELINE;
    for (int32_t i = 0; i < timeline->GetMomentCount(); ++i) {
      g_EventNumber = timeline->GetMomentTime(i);
      if (CEvent* event = timeline->GetMomentEvent(i)) event->Prepare();
    }
  }
  return true;
}

int32_t TimeLine_Add() {
  char name[32];
  // The count is the index the new timeline will get, so slot 3 is named "__newtimeline3".
  std::snprintf(name, sizeof name, "__newtimeline%d", (int)s_TimeLineCount);
  return TimeLine_Insert(name, new CTimeLine());
}

bool TimeLine_Delete(int32_t index) {
  if (!TimeLine_Exists(index)) return false;
  delete s_TimeLines[index];
  MM_Free(s_TimeLineNames[index]);
  s_TimeLines[index] = nullptr;
  s_TimeLineNames[index] = nullptr;
  return true;
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t tl, int32_t i) {
  // Once a room change has been requested, no further moment runs.
  if (g_NewRoom != RoomRequest_None) return;
  CTimeLine* timeline = TimeLine_Get(tl);
  if (timeline == nullptr) return;
  const uintptr_t action = timeline->GetMomentAction(i);
  if (action == 0) return;
  // Lives to the end of the function, so it spans the script as well as the event branch.
  EventRunningAs moment(EVENT_TYPE_TIMELINE, timeline->GetMomentTime(i), tl);
  if ((action & 1) != 0) {
    Script_Perform((int32_t)(action >> 1), self, other, 0, nullptr, nullptr);
  } else {
    reinterpret_cast<CEvent*>(action)->Execute(self, other);
  }
}

void TimeLine_RegisterNameFinder() { Constants_SetResourceFinder(ConstantResourceKind::TimeLine, TimeLine_Find); }
