// The common walk of the object-driven passes: the objects of an event's row
// of the per-event object lists and each listed object's own instances.
// Instances made during a pass carry a newer stamp and wait for the next
// pass; destroyed and deactivated ones are skipped.
#pragma once
#include <cstdint>

#include "game/event.h"
#include "game/event_perform.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"

// Visits every instance of every object with the event that may take it
// now (not destroyed, not deactivated, made before the pass's stamp);
// `afterObject` runs once each object's instances are walked.
template <typename Visit, typename AfterObject>
void ForEachInstanceWithEvent(int32_t type, int32_t number, uint64_t stamp, Visit visit, AfterObject afterObject) {
  int32_t row = Event_Row(type, number);
  for (int32_t i = 0; i < g_EventObjectCounts[row]; ++i) {
    const int32_t objectIndex = g_EventObjectLists[row].objects[i];
    CObject* object = Object_Get(objectIndex);
    if (object == nullptr || object->instances.head == nullptr) continue;
    // The event is looked up once for all the object's instances.
    const ObjectEvent event(objectIndex, type, number);
    WalkHints::Walk walk(object->instanceWalk);
    for (auto* node = object->instances.head; node != nullptr;) {
      auto* next = node->next;
      CInstance* instance = node->value;
      walk.Visit(instance, kInstanceEventBytes);
      if (instance != nullptr && !instance->i_marked && !instance->i_deactivated &&
          instance->creationStamp <= stamp)
        visit(instance, event);
      node = next;
    }
    afterObject();
  }
}

template <typename Visit>
void ForEachInstanceWithEvent(int32_t type, int32_t number, uint64_t stamp, Visit visit) {
  ForEachInstanceWithEvent(type, number, stamp, visit, [] {});
}

// ForEachInstanceWithEvent whose visit is ObjectEvent::Perform. Once a run
// shows the event's code ends at once (ObjectEvent::RunsNothing), the
// object's later instances only clear the code error mark, as their runs
// would, until an instance of another object (changed during the pass)
// takes a run of its own.
inline void PerformForEachInstanceWithEvent(int32_t type, int32_t number, uint64_t stamp) {
  bool skipping = false;
  bool clearMark = false;  // an instance skipped would have cleared the code error mark
  ForEachInstanceWithEvent(
      type, number, stamp,
      [&](CInstance* instance, const ObjectEvent& event) {
        if (skipping && instance->i_objindex == event.objectIndex) {
          clearMark = clearMark || Event_MayRun(instance, type);
          return;
        }
        if (clearMark) g_CodeErrorPending = 0;
        clearMark = false;
        event.Perform(instance);
        skipping = event.RunsNothing();
      },
      [&] {
        if (clearMark) g_CodeErrorPending = 0;
        clearMark = false;
        skipping = false;
      });
}

// A new pass stamp: instances created from now on wait for the next pass.
inline uint64_t TakeStamp() { return g_EventPassStamp++; }
