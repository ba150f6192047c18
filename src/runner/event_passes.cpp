// The object-driven passes walk the per-event object rows and each listed
// object's own instances. Instances made during a pass carry a newer stamp
// and wait for the next pass; destroyed and deactivated ones are skipped.
#include "runner/event_passes.h"

#include "physics/physics_world.h"
#include "resources/sprite_frames.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/instance.h"
#include "runner/instance_lists.h"
#include "runner/object.h"
#include "runner/timeline.h"
#include "world/room_services.h"

namespace {

// The next node is read before the visit, so the walk doesn't depend on the current node's link
// after an event has run. Deleted objects still listed in the row are passed over.
template <typename Visit>
void ForEachInstanceWithEvent(int32_t type, int32_t number, uint64_t stamp, Visit visit) {
  int32_t row = Event_Row(type, number);
  for (int32_t i = 0; i < g_EventObjectCounts[row]; ++i) {
    CObject* object = Object_Get(g_EventObjectLists[row].objects[i]);
    if (object == nullptr) continue;
    for (auto* node = object->instances.head; node != nullptr;) {
      auto* next = node->next;
      CInstance* instance = node->value;
      if (instance != nullptr && !instance->i_marked && !instance->i_deactivated &&
          instance->creationStamp <= stamp)
        visit(instance);
      node = next;
    }
  }
}

// Hands out the counter's value and then raises it: with the counter at 7 the pass gets 7, and an
// instance stamped 8 fails the stamp test until a later pass.
uint64_t TakeStamp() { return g_EventPassStamp++; }

// Either the sprite or the mask is enough; HandleOther tests the bounding box when this holds and
// the bare position otherwise.
bool HasShape(const CInstance* instance) {
  return Sprite_GetFrameCount(instance->i_spriteindex) > 0 || Sprite_GetFrameCount(instance->i_maskindex) > 0;
}

}  // namespace

void HandleStep(int32_t kind) {
  uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_STEP, kind, stamp,
                           [kind](CInstance* instance) { PerformInstanceEvent(instance, instance, EV_STEP, kind); });
}

void HandleAlarm() {
  // One stamp covers all twelve alarms, so an instance made by alarm 0's event isn't counted down
  // by alarm 1 in the same pass.
  uint64_t stamp = TakeStamp();
  for (int32_t alarm = 0; alarm < 12; ++alarm) {
    ForEachInstanceWithEvent(EV_ALARM, alarm, stamp, [alarm](CInstance* instance) {
      if (instance->i_timer[alarm] < 0) return;
      // The timer is lowered before the event runs, so a value the event sets stays whole. From 1
      // it reaches 0 and fires; from 0 it goes to -1 silently and then rests.
      if (--instance->i_timer[alarm] == 0) PerformInstanceEvent(instance, instance, EV_ALARM, alarm);
    });
  }
}

// Walks the room's active list instead of the event rows, since a timeline belongs to the instance
// and not to an event of its object.
void Run_HandleTimelines() {
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  const uint64_t stamp = TakeStamp();
  for (CInstance* instance = room->activeInstances.head; instance != nullptr; instance = instance->roomListNext) {
    if (instance->i_marked || instance->i_deactivated || instance->creationStamp > stamp) continue;
    if (!instance->i_timelinerunning || instance->i_timelineindex < 0) continue;
    // The index, position and speed are copied here: moment code that changes them doesn't alter
    // which moments this pass runs.
    const int32_t index = instance->i_timelineindex;
    CTimeLine* timeline = TimeLine_Get(index);
    if (timeline == nullptr || timeline->GetMomentCount() == 0) continue;
    const float position = instance->i_timelineposition;
    const float speed = instance->i_timelinespeed;
    // Moment code may move the position or even delete the timeline: the
    // record is looked up again before each moment.
    auto perform = [&](int32_t i) {
      if (TimeLine_Get(index) == timeline) TimeLine_PerformMoment(instance, instance, index, i);
    };
    if (speed > 0) {
      // The end is exclusive: at position 4 with speed 2 the moments at 4 and 5 run, and one at 6
      // waits for the next step.
      const int32_t end = timeline->FindMomentAtOrAfter((double)position + (double)speed);
      for (int32_t i = timeline->FindMomentAtOrAfter(position); i < end; ++i) perform(i);
    } else if (speed < 0) {
      const int32_t end = timeline->FindMomentAtOrAfter((double)position + (double)speed);
      for (int32_t i = timeline->FindMomentAtOrBefore(position); i >= end; --i) perform(i);
    } else {
      // At speed 0 only a position moved by hand runs moments: from 3 to 6 it performs those at 3,
      // 4 and 5. Once both positions agree the range is empty.
      const int32_t end = timeline->FindMomentAtOrAfter(position);
      for (int32_t i = timeline->FindMomentAtOrAfter(instance->timelinePositionPrevious); i < end; ++i) perform(i);
    }
    // A position set by moment code stands; otherwise the speed read at the start is added.
    if (instance->i_timelineposition == position) instance->i_timelineposition = position + speed;
    instance->timelinePositionPrevious = position;
    if (instance->i_timelineloop) {
      // Looked up by the instance's present index, as moment code may have switched timelines.
      CTimeLine* now = TimeLine_Get(instance->i_timelineindex);
      if (now != nullptr && now->GetMomentCount() > 0) {
        const float last = (float)now->GetMomentTime(now->GetMomentCount() - 1);
        // With the last moment at 10, position 10 is kept so that moment can still run, while 11
        // wraps to 0.
        if (speed < 0 && instance->i_timelineposition < 0)
          instance->i_timelineposition = last;
        else if (instance->i_timelineposition > last)
          instance->i_timelineposition = 0;
      }
    }
  }
}

void Run_PerformAsyncEvent(int32_t number) {
  // Other numbers return before a stamp is taken.
  bool performed = (number >= 60 && number <= 64) || number == 67 || (number >= 69 && number <= 75);
  if (!performed) return;  // purchase and networking events have loops of their own
  uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, number, stamp, [number](CInstance* instance) {
    PerformEvent(instance, instance, instance->i_objindex, EV_OTHER, number);
  });
}

// True means the room's physics world did the moving, and no friction, path or speed is applied
// here.
bool HandleInstanceMovement(bool anyPath) {
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return false;
  if (room->physicsWorld != nullptr) {
    room->physicsWorld->Update(room->GetSpeed(), anyPath);
    return true;
  }
  const uint64_t stamp = TakeStamp();
  for (CInstance* instance = room->activeInstances.head; instance != nullptr; instance = instance->roomListNext) {
    if (instance->i_marked || instance->i_deactivated) continue;
    instance->ApplyFrictionAndGravity();
    // AdvancePath stands first so that new instances follow their paths too; the stamp holds back
    // only their event.
    if (instance->AdvancePath() && instance->creationStamp <= stamp)
      PerformInstanceEvent(instance, instance, EV_OTHER, 8);
    // Speeds are read after the path event, so a change made there counts in this step.
    instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
  }
  return false;
}

void HandleOther() {
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  const float w = (float)room->width, h = (float)room->height;

  uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, OTHER_OUTSIDE_ROOM, stamp, [&](CInstance* instance) {
    bool inside;
    if (HasShape(instance)) {
      const int32_t* b = instance->Box();
      // Any overlap counts as inside, edges included: in a room 640 wide a left edge at 640 is
      // inside, 641 is not.
      inside = b[2] >= 0 && (float)b[0] <= w && b[3] >= 0 && (float)b[1] <= h;
    } else {
      inside = instance->i_x >= 0.0f && instance->i_x <= w && instance->i_y >= 0.0f && instance->i_y <= h;
    }
    if (inside) {
      // Coming back in clears the flag, so the event runs once per departure and not every step.
      instance->outsideRoom = 0;
    } else if (!instance->outsideRoom) {
      PerformInstanceEvent(instance, instance, EV_OTHER, OTHER_OUTSIDE_ROOM);
      instance->outsideRoom = 1;
    }
  });

  // A fresh stamp lets instances made by the outside events join this pass.
  stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, OTHER_INTERSECT_BOUNDARY, stamp, [&](CInstance* instance) {
    bool within;
    if (HasShape(instance)) {
      const int32_t* b = instance->Box();
      // Here the whole box must fit: one from 630 to 645 in a 640 wide room passes the test above
      // but fails this one.
      within = b[0] >= 0 && (float)b[2] <= w && b[1] >= 0 && (float)b[3] <= h;
    } else {
      within = instance->i_x >= 0.0f && instance->i_x <= w && instance->i_y >= 0.0f && instance->i_y <= h;
    }
    // No flag is kept, so this repeats in each pass while the instance isn't wholly within.
    if (!within) PerformInstanceEvent(instance, instance, EV_OTHER, OTHER_INTERSECT_BOUNDARY);
  });
}
