// The object-driven passes walk the per-event object rows and each listed
// object's own instances. Instances made during a pass carry a newer stamp
// and wait for the next pass; destroyed and deactivated ones are skipped.
#include "game/event_passes.h"

#include <cmath>

#include "game/physics_instances.h"
#include "physics/physics_world.h"
#include "resources/sprite_table.h"
#include "game/async_events.h"
#include "game/event.h"
#include "game/event_pass_walk.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/timeline.h"
#include "io/async_requests.h"
#include "io/network_table.h"
#include "core/crt_compat.h"
#include "core/run_settings.h"
#include "game/game_clock.h"
#include "world/room_services.h"
#include "script/profiler.h"

namespace {

// An instance with neither a sprite nor a mask frame has no box to test, so the view and room
// tests below fall back to its position.
bool HasShape(const CInstance* instance) {
  return Sprite_GetFrameCount(instance->i_spriteindex) > 0 || Sprite_GetFrameCount(instance->i_maskindex) > 0;
}

// A view's area in the room: its corners in order around it, its bounding
// box in whole pixels and whether the edge tests apply (a rotated area).
struct ViewArea {
  double cx[4], cy[4];
  int32_t left, top, right, bottom;
  bool rotated;

  // Seen along each edge in corner order, the inside lies on the right on
  // the y-down screen: a negative cross product is the outer side.
  bool Outside(int32_t edge, double px, double py) const {
    // The mask wraps the last edge round: edge 3 runs from corner 3 back to corner 0.
    const int32_t next = (edge + 1) & 3;
    const double ex = cx[next] - cx[edge], ey = cy[next] - cy[edge];
    // On the top edge from (0,0) to (100,0), the point (50,-10) gives 100 * -10 - 0 = -1000, which
    // is outside. A point exactly on the edge gives 0 and counts as inside.
    return ex * (py - cy[edge]) - ey * (px - cx[edge]) < 0.0;
  }
  bool PointOutside(double px, double py) const {
    // The bounding box is the whole answer for an unturned view, with its borders counted as
    // inside. For a turned one it only rejects early, and the four edges decide the rest.
    if (px < left || px > right || py < top || py > bottom) return true;
    if (!rotated) return false;
    for (int32_t e = 0; e < 4; ++e)
      if (Outside(e, px, py)) return true;
    return false;
  }
  // The box is ordered left, top, right, bottom. Touching counts as overlap: a box whose right is
  // 100 overlaps a view whose left is 100.
  bool Overlaps(const int32_t* b) const { return !(b[2] < left || b[0] > right || b[3] < top || b[1] > bottom); }
  // How many of the box's corners lie on the outer side of the edge.
  int32_t CornersOutside(int32_t edge, const int32_t* b) const {
    return (int32_t)Outside(edge, b[0], b[1]) + (int32_t)Outside(edge, b[2], b[1]) +
           (int32_t)Outside(edge, b[2], b[3]) + (int32_t)Outside(edge, b[0], b[3]);
  }
  bool BoxOutside(const int32_t* b) const {
    if (!Overlaps(b)) return true;
    if (!rotated) return false;
    // A box can overlap the bounding box of a turned view and still miss the view itself, in the
    // empty corner triangles. It is out there only if one single edge has all four corners beyond
    // it; corners lying beyond different edges prove nothing.
    for (int32_t e = 0; e < 4; ++e)
      if (CornersOutside(e, b) == 4) return true;
    return false;
  }
  // The box lies across the view's edge: neither wholly inside nor wholly out.
  bool BoxOnBoundary(const int32_t* b) const {
    if (!Overlaps(b)) return false;
    // The comparisons are strict, so in an unturned view a box that just touches the border from
    // within is already on the boundary.
    if (!rotated) return !(b[0] > left && b[2] < right && b[1] > top && b[3] < bottom);
    bool inside = true;
    for (int32_t e = 0; e < 4; ++e) {
      const int32_t out = CornersOutside(e, b);
      // One edge with all four corners beyond it settles that the box is wholly out, whatever the
      // earlier edges showed. Hence the loop goes on after clearing inside instead of returning
      // true at once.
      if (out == 4) return false;
      if (out > 0) inside = false;
    }
    return !inside;
  }
};

// The area of a view: its rectangle turned counter-clockwise on the screen by
// its angle about its centre. A view turned either way by more than a ten
// thousandth of a degree takes the edge tests; newer packages always do.
ViewArea ViewAreaOf(const CRoomView& view) {
  ViewArea a;
  const double x = view.xview, y = view.yview, w = view.wview, h = view.hview;
  const double angle = view.angle;
  a.rotated = g_PackageV2 || std::fabs(angle) > 0.0001;
  // The corner offsets run top left, top right, bottom right, bottom left. Outside relies on this
  // order for its sign, and turning the view keeps it.
  const double dx[4] = {-w / 2, w / 2, w / 2, -w / 2}, dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  const double radians = angle * 0.017453292;
  const double c = a.rotated ? std::cos(radians) : 1.0, s = a.rotated ? std::sin(radians) : 0.0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < 4; ++i) {
    // For a 100 by 50 view at (0,0) turned by 90 degrees, c is 0 and s is 1, so the top left
    // offset (-50,-25) lands at (25,75), the lower left. The bounding box becomes 25 to 75 across
    // and -25 to 75 down.
    a.cx[i] = x + w / 2 + dx[i] * c + dy[i] * s;
    a.cy[i] = y + h / 2 - dx[i] * s + dy[i] * c;
    if (i == 0 || a.cx[i] < minX) minX = a.cx[i];
    if (i == 0 || a.cx[i] > maxX) maxX = a.cx[i];
    if (i == 0 || a.cy[i] < minY) minY = a.cy[i];
    if (i == 0 || a.cy[i] > maxY) maxY = a.cy[i];
  }
  // Rounding goes outwards on all sides, so the whole-pixel box never cuts off part of the area
  // and the early rejects stay correct.
  a.left = (int32_t)std::floor(minX);
  a.top = (int32_t)std::floor(minY);
  a.right = (int32_t)std::ceil(maxX);
  a.bottom = (int32_t)std::ceil(maxY);
  return a;
}

}  // namespace

void HandleStep(int32_t kind) {
  ProfileSection section(kSection_HandleStep);
  uint64_t stamp = TakeStamp();
  // Perform applies Event_MayRun to each instance, so a pending room change can hold the step
  // event back.
  ForEachInstanceWithEvent(EV_STEP, kind, stamp,
                           [](CInstance* instance, const ObjectEvent& event) { event.Perform(instance); });
}

void HandleAlarm() {
  ProfileSection section(kSection_HandleAlarm);
  // One stamp serves all twelve walks: an instance created by the event of alarm 0 is not counted
  // down for alarm 5 in the same pass.
  uint64_t stamp = TakeStamp();
  for (int32_t alarm = 0; alarm < 12; ++alarm) {
    ForEachInstanceWithEvent(EV_ALARM, alarm, stamp, [alarm](CInstance* instance, const ObjectEvent& event) {
      // A negative alarm is idle. One standing at 0 drops to -1 without an event, so an alarm set
      // to 2 goes to 1, then to 0 with its event, then to -1, where it rests.
      if (instance->i_timer[alarm] < 0) return;
      // The count drops before the event runs, so code that sets its own alarm again keeps the
      // full new value for the next pass. The count is spent even if the filter holds the event
      // back.
      if (--instance->i_timer[alarm] == 0) event.Perform(instance);
    });
  }
}

void Run_HandleTimelines() {
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  const uint64_t stamp = TakeStamp();
  for (CInstance* instance = room->activeInstances.head; instance != nullptr; instance = instance->roomListNext) {
    if (instance->i_marked || instance->i_deactivated || instance->creationStamp > stamp) continue;
    if (!instance->i_timelinerunning || instance->i_timelineindex < 0) continue;
    const int32_t index = instance->i_timelineindex;
    CTimeLine* timeline = TimeLine_Get(index);
    if (timeline == nullptr || timeline->GetMomentCount() == 0) continue;
    // Position and speed are copied before any moment runs, so moment code cannot change the range
    // being walked in this step.
    const float position = instance->i_timelineposition;
    const float speed = instance->i_timelinespeed;
    // Moment code may move the position or even delete the timeline: the
    // record is looked up again before each moment.
    auto perform = [&](int32_t i) {
      if (TimeLine_Get(index) == timeline) TimeLine_PerformMoment(instance, instance, index, i);
    };
    if (speed > 0) {
      // Going forward, the start is included and the end is left for the next step: from position
      // 0 at speed 1, a moment at 0 runs and one at 1 waits.
      const int32_t end = timeline->FindMomentAtOrAfter((double)position + (double)speed);
      for (int32_t i = timeline->FindMomentAtOrAfter(position); i < end; ++i) perform(i);
    } else if (speed < 0) {
      const int32_t end = timeline->FindMomentAtOrAfter((double)position + (double)speed);
      for (int32_t i = timeline->FindMomentAtOrBefore(position); i >= end; --i) perform(i);
    } else {
      // At speed 0 only a position changed from elsewhere makes moments run: if it was 3 at the
      // last pass and is 6 now, the moments from 3 up to but not including 6 run.
      const int32_t end = timeline->FindMomentAtOrAfter(position);
      for (int32_t i = timeline->FindMomentAtOrAfter(instance->timelinePositionPrevious); i < end; ++i) perform(i);
    }
    // The position advances only if it is unchanged since the copy was taken; a position set by
    // moment code wins over the step.
    if (instance->i_timelineposition == position) instance->i_timelineposition = position + speed;
    // This keeps the position the pass started from, not the advanced one. A standing timeline
    // therefore finds an empty range next time.
    instance->timelinePositionPrevious = position;
    if (instance->i_timelineloop) {
      // Moment code may have switched or deleted the timeline, so the wrap uses the one the
      // instance has now.
      CTimeLine* now = TimeLine_Get(instance->i_timelineindex);
      if (now != nullptr && now->GetMomentCount() > 0) {
        // The forward wrap needs a position beyond the last moment. With the last at 10 and speed
        // 1, position 10 stays so that its moment runs in the next step; 11 then becomes 0, and
        // any excess is dropped.
        const float last = (float)now->GetMomentTime(now->GetMomentCount() - 1);
        if (speed < 0 && instance->i_timelineposition < 0)
          instance->i_timelineposition = last;
        else if (instance->i_timelineposition > last)
          instance->i_timelineposition = 0;
      }
    }
  }
}

void Run_PerformAsyncEvent(int32_t number) {
  bool performed = (number >= 60 && number <= 64) || number == 67 || (number >= 69 && number <= 75);
  if (!performed) return;  // purchase and networking events have loops of their own
  uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, number, stamp, [number](CInstance* instance, const ObjectEvent&) {
    // PerformEvent bypasses the filter that ObjectEvent::Perform would apply, and the object index
    // is read from the instance at the time of the call.
    PerformEvent(instance, instance, instance->i_objindex, EV_OTHER, number);
  });
}

void Run_PerformNetworkEvent(bool filtered) {
  const uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, ASYNC_EVENT_NETWORKING, stamp, [filtered](CInstance* instance, const ObjectEvent&) {
    // The caller chooses whether Event_MayRun's rules apply; unfiltered events are performed even
    // while a room change is pending.
    if (filtered)
      PerformObjectEvent(instance, instance, instance->i_objindex, EV_OTHER, ASYNC_EVENT_NETWORKING);
    else
      PerformEvent(instance, instance, instance->i_objindex, EV_OTHER, ASYNC_EVENT_NETWORKING);
  });
}

void Run_InstallNetworkEventPerformer() { Network_SetEventPerformer(Run_PerformNetworkEvent); }

void Run_PerformPurchaseEvent() {
  // Run_PerformAsyncEvent turns this number away, so the event is performed only through this
  // pass.
  constexpr int32_t kPurchaseEvent = 66;
  const uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, kPurchaseEvent, stamp, [](CInstance* instance, const ObjectEvent&) {
    PerformEvent(instance, instance, instance->i_objindex, EV_OTHER, kPurchaseEvent);
  });
}

bool HandleInstanceMovement(bool anyPath) {
  ProfileSection section(kSection_HandleInstanceMovement);
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return false;
  if (room->physicsWorld != nullptr) {
    // In a physics room the world moves the instances; only paths are
    // followed here, and a body that is not dynamic follows its instance.
    const int32_t rate = Physics_StepsPerSecond(room);
    CPhysicsWorld* world = room->physicsWorld;
    // Without a path to follow or a positive step rate the walk is skipped, but the world is still
    // updated below.
    if (rate > 0 && anyPath) {
      const uint64_t stamp = TakeStamp();
      for (CInstance* instance = room->activeInstances.head; instance != nullptr;
           instance = instance->roomListNext) {
        if (instance->i_marked || instance->i_deactivated || instance->i_pathindex < 0) continue;
        // AdvancePath must stay first in the condition: an instance newer than the stamp still
        // moves along its path and only misses the event.
        if (instance->AdvancePath() && instance->creationStamp <= stamp)
          PerformInstanceEvent(instance, instance, EV_OTHER, OTHER_END_OF_PATH);
        // The body is read after the event, whose code may have changed it. The position is scaled
        // because the world works in metres and instances in pixels.
        CPhysicsObject* body = instance->physicsObject;
        if (body != nullptr && body->body != nullptr && body->body->GetType() != b2_dynamicBody)
          body->SetPosition(instance->i_x * world->pixelToMetre, instance->i_y * world->pixelToMetre);
      }
    }
    // The world may have gone with its room in an event above.
    if (g_CurrentRoom == room && room->physicsWorld == world) world->Update(rate);
    return true;
  }
  const uint64_t stamp = TakeStamp();
  WalkHints::Walk walk(room->activeInstances.walkHints);
  for (CInstance* instance = room->activeInstances.head; instance != nullptr; instance = instance->roomListNext) {
    walk.Visit(instance, kInstanceMotionBytes);
    if (instance->i_marked || instance->i_deactivated) continue;
    // Friction and gravity change the speeds before they are added to the position. The speeds are
    // read after the end-of-path event, so changes its code makes to them count in this same step.
    instance->ApplyFrictionAndGravity();
    if (instance->AdvancePath() && instance->creationStamp <= stamp)
      PerformInstanceEvent(instance, instance, EV_OTHER, OTHER_END_OF_PATH);
    instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
  }
  return false;
}

void HandleOther() {
  ProfileSection section(kSection_HandleOther);
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  const float w = (float)room->width, h = (float)room->height;

  uint64_t stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, OTHER_OUTSIDE_ROOM, stamp, [&](CInstance* instance, const ObjectEvent& ev) {
    bool inside;
    if (HasShape(instance)) {
      const int32_t* b = instance->Box();
      // Touching the border is still inside: in a room 640 wide, a box whose left is 640 is inside
      // and one at 641 is outside.
      inside = b[2] >= 0 && (float)b[0] <= w && b[3] >= 0 && (float)b[1] <= h;
    } else {
      inside = instance->i_x >= 0.0f && instance->i_x <= w && instance->i_y >= 0.0f && instance->i_y <= h;
    }
    if (inside) {
      // The flag makes the event fire once per departure, and coming back inside arms it again. It
      // is set even when the filter held the event back.
      instance->outsideRoom = 0;
    } else if (!instance->outsideRoom) {
      ev.Perform(instance);
      instance->outsideRoom = 1;
    }
  });

  // A fresh stamp lets instances created by the Outside Room events take part in this pass.
  stamp = TakeStamp();
  ForEachInstanceWithEvent(EV_OTHER, OTHER_INTERSECT_BOUNDARY, stamp, [&](CInstance* instance, const ObjectEvent& ev) {
    bool within;
    if (HasShape(instance)) {
      const int32_t* b = instance->Box();
      within = b[0] >= 0 && (float)b[2] <= w && b[1] >= 0 && (float)b[3] <= h;
    } else {
      within = instance->i_x >= 0.0f && instance->i_x <= w && instance->i_y >= 0.0f && instance->i_y <= h;
    }
    // No flag is kept here, so the event repeats in each pass for as long as the instance crosses
    // the border or lies beyond it.
    if (!within) ev.Perform(instance);
  });

  if (!room->viewsEnabled) return;
  // The areas are measured before the first view event, so a view moved by such an event is still
  // tested where it stood, in both loops.
  ViewArea areas[ROOM_SLOT_COUNT];
  for (int32_t n = 0; n < ROOM_SLOT_COUNT; ++n)
    if (room->views[n].visible) areas[n] = ViewAreaOf(room->views[n]);
  for (int32_t n = 0; n < ROOM_SLOT_COUNT; ++n) {
    if (!room->views[n].visible) continue;
    const ViewArea& area = areas[n];
    stamp = TakeStamp();
    // The view number is part of the event number: view 2 performs event 42 here and event 52 in
    // the boundary loop, which starts only after this loop has gone through all the views.
    ForEachInstanceWithEvent(EV_OTHER, OTHER_OUTSIDE_VIEW + n, stamp, [&](CInstance* instance, const ObjectEvent& ev) {
      const bool outside = HasShape(instance) ? area.BoxOutside(instance->Box())
                                              : area.PointOutside(instance->i_x, instance->i_y);
      if (outside) ev.Perform(instance);
    });
  }
  for (int32_t n = 0; n < ROOM_SLOT_COUNT; ++n) {
    if (!room->views[n].visible) continue;
    const ViewArea& area = areas[n];
    stamp = TakeStamp();
    ForEachInstanceWithEvent(EV_OTHER, OTHER_BOUNDARY_VIEW + n, stamp, [&](CInstance* instance, const ObjectEvent& ev) {
      // An instance without a shape never gets the boundary event, since a single point cannot lie
      // across an edge.
      if (HasShape(instance) && area.BoxOnBoundary(instance->Box())) ev.Perform(instance);
    });
  }
}
