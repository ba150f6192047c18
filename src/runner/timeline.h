// Timelines: lists of moments, each a step number with one action, and the
// timeline table.
#pragma once
#include <cstdint>

class CEvent;

class CTimeLine {
 public:
  CTimeLine* self;
  // Action words: a CEvent pointer, or a script reference stored as
  // script index * 2 + 1; 0 for none.
  int32_t actionCount = 0;
  uintptr_t* actions = nullptr;
  // Steps in ascending order, parallel to the actions.
  int32_t stepCount = 0;
  int32_t* steps = nullptr;

  CTimeLine() : self(this) {}
  virtual ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  int32_t GetMomentCount() const { return stepCount; }
  // The step of moment i, 0 outside the moments.
  int32_t GetMomentTime(int32_t i) const;
  // The action word of moment i, 0 outside the moments.
  uintptr_t GetMomentAction(int32_t i) const;
  // The event of moment i, null for a script moment or outside the moments.
  CEvent* GetMomentEvent(int32_t i) const;
  // Appends a moment at the end (steps must be given in ascending order); the
  // timeline owns the event.
  void AppendMoment(int32_t step, CEvent* event);
  // Destroys every event action and empties the moments.
  void Clear();
};

int32_t TimeLine_Count();
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
// The name, or "<undefined>" for a missing timeline.
const char* TimeLine_GetName(int32_t index);
// The first existing index with exactly that name, or -1.
int32_t TimeLine_Find(const char* name);
// Lets constant look-ups find timelines by name.
void TimeLine_RegisterNameFinder();
// Appends a timeline under a copy of the name; the table owns both. Returns its index.
int32_t TimeLine_Insert(const char* name, CTimeLine* timeline);
// Releases every timeline, every name and the table.
void TimeLine_Free();
