// Timelines: lists of moments, each a step number with one action, and the
// timeline table.
#pragma once
#include <cstdint>
#include "core/package_image.h"

class CEvent;
class CInstance;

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

  // The first moment whose step equals step exactly, else -1.
  int32_t FindMoment(int32_t step) const;
  // The first moment with position <= its step; the count past the last step.
  int32_t FindMomentAtOrAfter(double position) const;
  // The last moment whose step is <= position; -1 before the first step.
  int32_t FindMomentAtOrBefore(double position) const;
  // Makes the moment at step run the script: a new moment in step order, or
  // the existing moment of that step gets the script as its action.
  void AddScriptMoment(int32_t step, int32_t script);
  // Removes the first moment of exactly that step (nothing when none has it).
  void ClearMoment(int32_t step);

 private:
  void RemoveMoment(int32_t i);
  static void ReleaseAction(uintptr_t action);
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
// Empties the table at the start of a package's main pass.
void TimeLine_Reset();
// Reads the timeline chunk: a count and that many record offsets (0: no
// timeline), each record {name offset; moment count; {step; offset of an
// action list {count; action offsets}} per moment}. Offsets are from the
// start of the package image; false when anything lies outside it.
bool TimeLine_LoadChunk(const uint8_t* data, uint32_t size, const PackageImage& image);
// Prepares every moment's event with the timeline's event context.
bool TimeLine_Prepare();
// A new empty timeline named "__newtimeline<index>"; its index.
int32_t TimeLine_Add();
// Releases a timeline; its index names no timeline afterwards and the
// indices of the others do not move. False for a missing timeline.
bool TimeLine_Delete(int32_t index);
// Performs moment i of timeline tl with self and other; nothing while a room
// change is pending, for a missing timeline or a moment without action.
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t tl, int32_t i);
