/*
 * Turns the held state and window positions of the pointer devices into gesture events.
 * Gesture_Step drives it all: it samples each held finger into a TouchTrack, updates the active
 * gestures, which queue events in g_GestureState, lets the caller deliver those, and only then
 * drops ended gestures and starts new ones. A single finger begins as CGestureUnknown and is
 * handed on to a tap, double tap or drag; a pair of tracks can start a pinch or a rotation beside
 * these. Distances are judged in inches and times in microseconds. The step reads the input frame,
 * so IO_Update has to come first.
 */
#include "input/touch_gestures.h"

#include <cmath>

#include "core/clock.h"
#include "input/input_state.h"
#include "platform/system_info.h"
#include "script/builtin_table.h"

GestureState g_GestureState;

namespace {

// Every hook may be null: positions then pass through unchanged, no view is found and no targets
// are added.
GestureHooks s_Hooks;

constexpr float kDegreesToRadians = 0.017453292f;
// Radians to degrees as the single-precision value of 180 / pi.
constexpr double kRadiansToDegrees = 57.2957763671875;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

GestureSettings& Settings() { return g_GestureState.settings; }

bool Held(int32_t finger) { return IO_ButtonDown(1, finger); }

// Each axis is scaled by its own dpi before the length is taken, so thresholds hold on screens
// whose pixels are not square. At 96 dpi both ways, 48 pixels across are 0.5 inch.
float InchLength(float dxPixels, float dyPixels) {
  const float ix = dxPixels / (float)Gesture_DpiX();
  const float iy = dyPixels / (float)Gesture_DpiY();
  return std::sqrt(ix * ix + iy * iy);
}

TouchTrack* FindTrack(int32_t id) {
  for (auto& track : g_GestureState.tracks)
    if (track->id == id) return track.get();
  return nullptr;
}

// A negative view means that none was found, and the window's own conversion is used instead of a
// view's.
void ToRoom(int32_t view, int32_t x, int32_t y, double* roomX, double* roomY) {
  int32_t rx = x, ry = y;
  if (view >= 0 && s_Hooks.viewToRoom != nullptr) {
    s_Hooks.viewToRoom(view, x, y, &rx, &ry);
  } else if (view < 0 && s_Hooks.windowToRoom != nullptr) {
    s_Hooks.windowToRoom(x, y, &rx, &ry);
  }
  *roomX = rx;
  *roomY = ry;
}

void ToGui(float x, float y, double* guiX, double* guiY) {
  float gx = x, gy = y;
  if (s_Hooks.toGui != nullptr) s_Hooks.toGui(x, y, &gx, &gy);
  *guiX = gx;
  *guiY = gy;
}

int32_t ViewAt(int32_t x, int32_t y) { return s_Hooks.viewAt != nullptr ? s_Hooks.viewAt(x, y) : -1; }

// With keep false the list starts afresh; with keep true the targets found earlier stay in it,
// which lets one list serve several event types.
void Collect(int32_t number, int32_t x, int32_t y, std::vector<int32_t>* list, bool keep) {
  if (!keep) list->clear();
  if (s_Hooks.collectTargets != nullptr) s_Hooks.collectTargets(number, x, y, list, keep);
}

// The event takes its own copy of the targets, so a gesture can collect anew without changing what
// is already queued.
void Queue(int32_t type, std::vector<GestureEventKey> keys, const std::vector<int32_t>& targets) {
  GestureEvent event;
  event.type = type;
  event.keys = std::move(keys);
  event.targets = targets;
  g_GestureState.events.push_back(std::move(event));
}

// Gives the gesture its id and times only. It takes part in the steps once the caller has put it
// on the active list.
template <typename G>
std::shared_ptr<G> Start(int64_t now) {
  auto gesture = std::make_shared<G>();
  gesture->id = g_GestureState.nextGestureId++;
  gesture->created = now;
  gesture->lastUpdate = now;
  return gesture;
}

// ---- one finger ----

class CSingleFingerGesture : public CGesture {
 public:
  bool TracksTouch(int32_t f) const override { return f == finger; }
  bool UsesTouch(int32_t) const override { return false; }
  int32_t GetFingerCount() const override { return 1; }

  void UpdateFinger() {
    // After a release the positions and deltas stay those of the last held step; the drag's flick
    // speed and the place of a tap depend on that.
    if (!Held(finger)) return;
    prevX = curX;
    prevY = curY;
    curX = IO_DeviceMouseRawX(finger);
    curY = IO_DeviceMouseRawY(finger);
    deltaX = curX - prevX;
    deltaY = curY - prevY;
    // Once a view is found it stays for the whole gesture, so a drag that leaves the view keeps
    // using that view's room coordinates.
    if (view == -1) view = ViewAt(curX, curY);
  }

  std::vector<GestureEventKey> PostEvent(int32_t x, int32_t y, int32_t px, int32_t py) const {
    double roomX, roomY, prevRoomX, prevRoomY, guiX, guiY, prevGuiX, prevGuiY;
    // Both points are converted first and subtracted afterwards, so the room and GUI differences
    // are in their own units rather than in window pixels.
    ToRoom(view, x, y, &roomX, &roomY);
    ToRoom(view, px, py, &prevRoomX, &prevRoomY);
    ToGui((float)x, (float)y, &guiX, &guiY);
    ToGui((float)px, (float)py, &prevGuiX, &prevGuiY);
    return {{"gesture", (double)id},       {"touch", (double)finger},          {"posX", roomX},
            {"posY", roomY},               {"rawposX", (double)x},             {"rawposY", (double)y},
            {"guiposX", guiX},             {"guiposY", guiY},                  {"diffX", roomX - prevRoomX},
            {"diffY", roomY - prevRoomY},  {"rawdiffX", (double)(x - px)},     {"rawdiffY", (double)(y - py)},
            {"guidiffX", guiX - prevGuiX}, {"guidiffY", guiY - prevGuiY}};
  }

  // Posts at (x, y) with the targets at that point.
  void PostAt(int32_t type, int32_t x, int32_t y, int32_t px, int32_t py) {
    // Targets are collected afresh at this point, unlike the drag's events, which reuse the list
    // gathered at the drag's start.
    Collect(type, x, y, &targets, false);
    Queue(type, PostEvent(x, y, px, py), targets);
  }

  // A new gesture on the same finger: positions set, the previous position
  // the current one until the finger moves.
  template <typename G>
  void Follow(int64_t now, int32_t x, int32_t y, int32_t startX, int32_t startY) {
    // The new gesture goes to the end of the active list while Gesture_Step is walking it, so it
    // gets its first Update in the same pass. It keeps the finger but has a new id and creation
    // time, and its view is looked up again.
    auto next = Start<G>(now);
    next->finger = finger;
    next->curX = next->prevX = x;
    next->curY = next->prevY = y;
    next->startX = startX;
    next->startY = startY;
    g_GestureState.active.push_back(next);
  }

  // Still a press without a drag: within the drag time and the last move not
  // above the drag distance.
  bool StillPress(int64_t now) const {
    // The distance is that of the latest step, not the way from the start: a finger creeping
    // slowly remains a press until the drag time runs out.
    return now - created <= Settings().dragTime && InchLength((float)deltaX, (float)deltaY) <= Settings().dragDistance;
  }

  int32_t finger = 0;
  int32_t view = -1;
  int32_t curX = 0, curY = 0;
  int32_t prevX = 0, prevY = 0;
  int32_t deltaX = 0, deltaY = 0;
  int32_t startX = 0, startY = 0;
};

class CGestureDrag : public CSingleFingerGesture {
 public:
  CGestureDrag() { kind = GESTURE_KIND_DRAG; }
  // Runs from state 0 (start not yet posted) through 1 (dragging) to -1, at which Gesture_Step
  // removes it. The first update posts only the start, at the place of the press; moves are posted
  // from the next step on.
  void Update(int64_t now) override {
    UpdateFinger();
    if (state == 0) {
      Collect(GESTURE_DRAG_START, startX, startY, &targets, false);
      // The targets of all four event types are gathered at the start point, so the drag stays
      // with what was under the finger then, wherever it moves.
      for (int32_t n : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK}) Collect(n, startX, startY, &targets, true);
      Queue(GESTURE_DRAG_START, PostEvent(startX, startY, startX, startY), targets);
      state = 1;
      return;
    }
    if (state != 1) return;
    if (Held(finger)) {
      if (curX != prevX || curY != prevY) Queue(GESTURE_DRAGGING, PostEvent(curX, curY, prevX, prevY), targets);
      return;
    }
    // Gesture_Step sets lastUpdate after each Update, so dt is the time since the previous step.
    // The move is that of the last held step: 0.1 inch with 20000 microseconds since then is 5
    // inches per second. A zero dt counts as no speed.
    const double dt = (double)(now - lastUpdate) / 1000000.0;
    const double speed = dt != 0.0 ? InchLength((float)(curX - prevX), (float)(curY - prevY)) / dt : 0.0;
    const bool flick = speed > Settings().flickSpeed;
    auto keys = PostEvent(curX, curY, prevX, prevY);
    keys.push_back({"isflick", flick ? 1.0 : 0.0});
    Queue(GESTURE_DRAG_END, std::move(keys), targets);
    if (flick) {
      // The flick also reaches targets at the release point, added to those of the drag.
      Collect(GESTURE_FLICK, curX, curY, &targets, true);
      Queue(GESTURE_FLICK, PostEvent(curX, curY, prevX, prevY), targets);
    }
    state = -1;
  }
};

class CGestureTap : public CSingleFingerGesture {
 public:
  CGestureTap() { kind = GESTURE_KIND_TAP; }
  void Update(int64_t now) override;
};

class CGestureDoubleTap : public CGestureTap {
 public:
  CGestureDoubleTap() { kind = GESTURE_KIND_DOUBLE_TAP; }
  // Runs during the second press. A release posts the double tap; a press that turns into a drag
  // posts the withheld first tap instead.
  void Update(int64_t now) override {
    UpdateFinger();
    if (Held(finger)) {
      if (StillPress(now)) return;
      // Held too long or moved: the first press was a tap, this one drags.
      Follow<CGestureDrag>(now, startX, startY, startX, startY);
      // The tap is queued here, before the new drag's first Update queues its start, so listeners
      // get the tap first.
      PostAt(GESTURE_TAP, startX, startY, prevX, prevY);
    } else {
      PostAt(GESTURE_DOUBLE_TAP, curX, curY, prevX, prevY);
    }
    state = -1;
  }
};

// Holds the tap back while a second press may still come. Until the double-tap time is over, a
// lifted finger just waits; a press near the start passes to CGestureDoubleTap, and this gesture
// posts nothing. A press too far away or the time running out posts the tap. Defined down here
// because it needs the complete CGestureDoubleTap, which itself derives from CGestureTap.
void CGestureTap::Update(int64_t now) {
  UpdateFinger();
  if (now - created <= Settings().doubleTapTime) {
    if (!Held(finger)) return;
    if (InchLength((float)(curX - startX), (float)(curY - startY)) < Settings().doubleTapDistance) {
      Follow<CGestureDoubleTap>(now, curX, curY, curX, curY);
      state = -1;
      return;
    }
  }
  PostAt(GESTURE_TAP, curX, curY, prevX, prevY);
  state = -1;
}

// The undecided press. It posts nothing itself: a release makes it a tap, too long a hold or too
// quick a move a drag from the place of the press.
class CGestureUnknown : public CSingleFingerGesture {
 public:
  void Update(int64_t now) override {
    UpdateFinger();
    if (Held(finger)) {
      if (StillPress(now)) return;
      Follow<CGestureDrag>(now, startX, startY, startX, startY);
    } else {
      Follow<CGestureTap>(now, curX, curY, startX, startY);
    }
    state = -1;
  }
};

// ---- two fingers ----

// The newest place of a track (0, 0 without samples) and its finger (-1 when
// the track is gone).
struct TrackPoint {
  const TouchTrack* track = nullptr;
  int32_t x = 0, y = 0;
  int32_t finger = -1;
  bool moved = false;
};

TrackPoint PointOf(int32_t id) {
  TrackPoint p;
  p.track = FindTrack(id);
  if (p.track == nullptr) return p;
  p.finger = p.track->finger;
  if (const TouchSample* s = p.track->Newest()) {
    p.x = s->x;
    p.y = s->y;
    // Only the two newest samples are compared, so this tells of movement in the latest step; a
    // track with one sample has not moved.
    const TouchSample* before = p.track->Previous(s);
    p.moved = before != nullptr && (before->x != s->x || before->y != s->y);
  }
  return p;
}

// The pair's angle from the first to the second point in inches, in
// [0, 2 pi); false when the points coincide.
bool PairAngle(float x1, float y1, float x2, float y2, double* angle) {
  // The test is written so that a NaN length is refused too, not only zero.
  const float dx = x2 - x1, dy = y2 - y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0f)) return false;
  // The angle is measured from the positive y direction: (0, 1) gives 0 and (1, 0) gives pi / 2.
  // Since acos covers just half the circle, a negative dx is mirrored, and (-1, 0) gives 3 pi / 2.
  double a = std::acos((double)(dy / len));
  if (dx / len < 0.0f) a = kTwoPi - a;
  *angle = a;
  return true;
}

// A change of angle brought into (-pi, pi].
double Wrap(double c) {
  // One correction is enough, because two angles in [0, 2 pi) differ by less than a full turn.
  // From 350 to 10 degrees the raw change of -340 becomes +20.
  if (c > kPi) c -= kTwoPi;
  if (c <= -kPi) c += kTwoPi;
  return c;
}

// Names its tracks by id and not by pointer, because Gesture_Step drops a track one step after its
// finger lifts; a lookup then finds nothing, which the updates take as the end.
class CTwoFingerGesture : public CGesture {
 public:
  bool TracksTouch(int32_t f) const override {
    const TouchTrack* a = FindTrack(firstTrack);
    const TouchTrack* b = FindTrack(secondTrack);
    return (a != nullptr && a->finger == f) || (b != nullptr && b->finger == f);
  }
  bool UsesTouch(int32_t trackId) const override { return trackId == firstTrack || trackId == secondTrack; }
  int32_t GetFingerCount() const override { return 2; }

  // The keys both kinds share: the two points, then the centre keys under
  // the kind's own names.
  std::vector<GestureEventKey> Keys(const TrackPoint& a, const TrackPoint& b, const char* const centreNames[6]) const {
    double r1x, r1y, r2x, r2y, g1x, g1y, g2x, g2y, rcx, rcy, gcx, gcy;
    ToRoom(view, a.x, a.y, &r1x, &r1y);
    ToRoom(view, b.x, b.y, &r2x, &r2y);
    ToGui((float)a.x, (float)a.y, &g1x, &g1y);
    ToGui((float)b.x, (float)b.y, &g2x, &g2y);
    // The centre is set in the first update and not moved afterwards, so the midpoint or pivot in
    // later events is where the gesture began.
    ToRoom(view, (int32_t)centreX, (int32_t)centreY, &rcx, &rcy);
    ToGui(centreX, centreY, &gcx, &gcy);
    return {{"gesture", (double)id},  {"touch1", (double)a.finger}, {"touch2", (double)b.finger},
            {"posX1", r1x},           {"posY1", r1y},               {"rawposX1", (double)a.x},
            {"rawposY1", (double)a.y}, {"guiposX1", g1x},           {"guiposY1", g1y},
            {"posX2", r2x},           {"posY2", r2y},               {"rawposX2", (double)b.x},
            {"rawposY2", (double)b.y}, {"guiposX2", g2x},           {"guiposY2", g2y},
            {centreNames[0], rcx},    {centreNames[1], rcy},        {centreNames[2], (double)centreX},
            {centreNames[3], (double)centreY}, {centreNames[4], gcx}, {centreNames[5], gcy}};
  }

  // The first collect clears the list and the others add to it, leaving one list for every event
  // of the gesture. Only the first count numbers are used; the rotation passes three and a filler.
  void StartTargets(const int32_t (&numbers)[4], int32_t count) {
    Collect(numbers[0], (int32_t)centreX, (int32_t)centreY, &targets, false);
    for (int32_t i = 1; i < count; ++i) Collect(numbers[i], (int32_t)centreX, (int32_t)centreY, &targets, true);
  }

  int32_t firstTrack = -1, secondTrack = -1;
  float centreX = 0, centreY = 0;
  int32_t view = -1;
};

const char* const kMidpointNames[6] = {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX",
                                       "guimidpointY"};
const char* const kPivotNames[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};

float InchDistance(const TrackPoint& a, const TrackPoint& b) { return InchLength((float)(b.x - a.x), (float)(b.y - a.y)); }

class CGesturePinch : public CTwoFingerGesture {
 public:
  CGesturePinch() { kind = GESTURE_KIND_PINCH; }
  void Update(int64_t) override {
    const TrackPoint a = PointOf(firstTrack), b = PointOf(secondTrack);
    // A finished track still exists for one step, which lets the end event carry the fingers' last
    // places.
    const bool ended = a.track == nullptr || b.track == nullptr || a.track->finished || b.track->finished;
    auto post = [&](int32_t type, double relative, double absolute) {
      auto keys = Keys(a, b, kMidpointNames);
      keys.push_back({"relativescale", relative});
      keys.push_back({"absolutescale", absolute});
      Queue(type, std::move(keys), targets);
    };
    if (state == 0) {
      centreX = (float)(a.x + b.x) / 2.0f;
      centreY = (float)(a.y + b.y) / 2.0f;
      StartTargets({GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END}, 4);
      startDistance = lastDistance = InchDistance(a, b);
      // The view has to be known before the start is posted, since the event's room coordinates
      // are converted through it.
      view = ViewAt((int32_t)centreX, (int32_t)centreY);
      post(GESTURE_PINCH_START, 1.0, 1.0);
      // The start is posted even if a finger has already lifted; the end then follows in the next
      // step, so every start gets its end.
      state = 1;
      return;
    }
    if (state != 1) return;
    if (ended) {
      post(GESTURE_PINCH_END, 1.0, 1.0);
      state = -1;
      return;
    }
    if (!a.moved && !b.moved) return;
    const float d = InchDistance(a, b);
    // The absolute scale compares with the start, the relative one with the last update: from 2
    // inches at the start through 2.5 to 3, they are 1.5 and 1.2, a pinch out. A relative scale of
    // exactly 1 posts nothing.
    const float absolute = startDistance > 0.0f ? d / startDistance : 1.0f;
    if (!(lastDistance > 0.0f)) return;
    const float relative = d / lastDistance;
    lastDistance = d;
    if (relative > 1.0f) post(GESTURE_PINCH_OUT, relative, absolute);
    if (relative < 1.0f) post(GESTURE_PINCH_IN, relative, absolute);
  }

  float startDistance = 0, lastDistance = 0;
};

class CGestureRotate : public CTwoFingerGesture {
 public:
  CGestureRotate() { kind = GESTURE_KIND_ROTATE; }
  void Update(int64_t) override {
    const TrackPoint a = PointOf(firstTrack), b = PointOf(secondTrack);
    const bool ended = a.track == nullptr || b.track == nullptr || a.track->finished || b.track->finished;
    const float dpiX = (float)Gesture_DpiX(), dpiY = (float)Gesture_DpiY();
    double angle = 0.0;
    const bool hasAngle = PairAngle(a.x / dpiX, a.y / dpiY, b.x / dpiX, b.y / dpiY, &angle);
    auto post = [&](int32_t type, double relative, double absolute) {
      auto keys = Keys(a, b, kPivotNames);
      keys.push_back({"relativeangle", relative});
      keys.push_back({"absoluteangle", absolute});
      Queue(type, std::move(keys), targets);
    };
    if (state == 0) {
      centreX = (float)(a.x + b.x) / 2.0f;
      centreY = (float)(a.y + b.y) / 2.0f;
      StartTargets({GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END, 0}, 3);
      if (hasAngle) startAngle = lastAngle = (float)angle;
      view = ViewAt((int32_t)centreX, (int32_t)centreY);
      post(GESTURE_ROTATE_START, 0.0, 0.0);
      state = 1;
      return;
    }
    if (state != 1) return;
    if (ended) {
      post(GESTURE_ROTATE_END, 0.0, accumulated * kRadiansToDegrees);
      state = -1;
      return;
    }
    // The angle is narrowed to float before the comparison because lastAngle is a float; the
    // unrounded double would differ from it even when no finger moved.
    if (!hasAngle || (float)angle == lastAngle) return;
    // Wrapping keeps a turn across angle 0 small: from 6.2 to 0.1 the raw -6.1 becomes about
    // +0.18. The sum is not wrapped, so more than one full turn is reported as more than 360
    // degrees.
    const float change = (float)Wrap((float)angle - lastAngle);
    accumulated += change;
    lastAngle = (float)angle;
    post(GESTURE_ROTATING, change * kRadiansToDegrees, accumulated * kRadiansToDegrees);
  }

  float startAngle = 0, lastAngle = 0, accumulated = 0;
};

// Whether a pair may start a gesture of the kind: no active gesture of the
// kind uses both tracks and no two-finger gesture uses just one of them.
bool PairFree(int32_t kind, int32_t first, int32_t second) {
  // A pinch and a rotation may run on the same pair together, since only a gesture of the same
  // kind blocks a shared pair. With tracks 1 and 2 in a pinch, the pair 1 and 2 may still rotate
  // but 1 and 3 may not. Single-finger gestures report no used tracks and block nothing.
  for (const auto& g : g_GestureState.active) {
    const bool a = g->UsesTouch(first), b = g->UsesTouch(second);
    if (g->kind == kind && a && b) return false;
    if (g->GetFingerCount() == 2 && a != b) return false;
  }
  return true;
}

template <typename Visit>
void ForEachFreePair(int32_t kind, Visit visit) {
  auto& tracks = g_GestureState.tracks;
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (size_t j = i + 1; j < tracks.size(); ++j) {
      const TouchTrack& first = *tracks[i];
      const TouchTrack& second = *tracks[j];
      // Checked anew for each pair, so a gesture that visit has just started already blocks the
      // later pairs sharing one of its fingers.
      if (first.finished || second.finished || !PairFree(kind, first.id, second.id)) continue;
      visit(first, second);
    }
  }
}

template <typename G>
void StartPair(int64_t now, const TouchTrack& first, const TouchTrack& second) {
  auto gesture = Start<G>(now);
  gesture->firstTrack = first.id;
  gesture->secondTrack = second.id;
  g_GestureState.active.push_back(gesture);
}

struct Vec {
  float x = 0, y = 0;
  float Length() const { return std::sqrt(x * x + y * y); }
  Vec Unit() const {
    const float len = Length();
    // A zero vector stays zero instead of being divided by its length.
    return len > 0.0f ? Vec{x / len, y / len} : Vec{};
  }
  float Dot(Vec o) const { return x * o.x + y * o.y; }
};

Vec Displacement(const TouchTrack& track) {
  // Measured from the separately kept first sample, because the ring overwrites old samples during
  // a long press.
  const TouchSample* newest = track.Newest();
  if (newest == nullptr) return {};
  return {newest->inchX - track.start.inchX, newest->inchY - track.start.inchY};
}

}  // namespace

// ---- tracks ----

void TouchTrack::AddSample(int64_t time, int32_t x, int32_t y) {
  // head is the next slot to write; in a full ring it holds the oldest sample, which is lost here.
  TouchSample& s = ring[head];
  s.time = time;
  s.x = x;
  s.y = y;
  s.inchX = (float)x / (float)Gesture_DpiX();
  s.inchY = (float)y / (float)Gesture_DpiY();
  s.speedX = s.speedY = 0.0f;
  // head and count must advance before Previous is asked, since it takes the slot before head as
  // the newest sample.
  head = (head + 1) % TOUCH_RING_SAMPLES;
  if (count < TOUCH_RING_SAMPLES) ++count;
  if (const TouchSample* before = Previous(&s)) {
    const int64_t dt = time - before->time;
    // Two samples with the same time leave the speed at 0 rather than dividing by zero.
    if (dt != 0) {
      const float seconds = (float)dt / 1000000.0f;
      s.speedX = (s.inchX - before->inchX) / seconds;
      s.speedY = (s.inchY - before->inchY) / seconds;
    }
  }
}

const TouchSample* TouchTrack::Newest() const {
  // Adding the ring size before the subtraction keeps the index from going negative when head is
  // 0.
  return count == 0 ? nullptr : &ring[(head + TOUCH_RING_SAMPLES - 1) % TOUCH_RING_SAMPLES];
}

const TouchSample* TouchTrack::Previous(const TouchSample* sample) const {
  // Only samples inside this ring have a predecessor; a copy such as start is refused.
  if (sample == nullptr || sample < ring || sample >= ring + TOUCH_RING_SAMPLES) return nullptr;
  const int32_t index = (int32_t)(sample - ring);
  // How many samples are newer than this one.
  const int32_t newer = (head - 1 - index + 2 * TOUCH_RING_SAMPLES) % TOUCH_RING_SAMPLES;
  // The oldest stored sample has none before it. In a ring of 8 with head 3 and count 3, index 2
  // has 0 newer samples and index 0 has 2, so index 0 ends the walk.
  if (newer + 1 >= count) return nullptr;
  return &ring[(index + TOUCH_RING_SAMPLES - 1) % TOUCH_RING_SAMPLES];
}

// ---- settings and environment ----

void Gesture_SetHooks(const GestureHooks& hooks) { s_Hooks = hooks; }
const GestureHooks& Gesture_Hooks() { return s_Hooks; }

// A clock set in the state replaces the timer; it must count microseconds, like the time settings
// it is compared with.
int64_t Gesture_Now() { return g_GestureState.clock != nullptr ? g_GestureState.clock() : Timing_Time(); }

double Gesture_DpiX() {
  // A positive answer is kept and not asked for again. The fallback of 96 is not stored, so the
  // system is asked again on the next call.
  if (!(g_GestureState.dpiX > 0.0)) g_GestureState.dpiX = SystemInfo_DpiX();
  return g_GestureState.dpiX > 0.0 ? g_GestureState.dpiX : 96.0;
}
double Gesture_DpiY() {
  if (!(g_GestureState.dpiY > 0.0)) g_GestureState.dpiY = SystemInfo_DpiY();
  return g_GestureState.dpiY > 0.0 ? g_GestureState.dpiY : 96.0;
}

// ---- the step ----

void Gesture_DetectPinch(int64_t now) {
  const GestureSettings& set = Settings();
  // The angles become cosines to compare with dot products of unit vectors. With 45 degrees, a
  // finger moves towards the other above 0.707 and away below -0.707, and two moves count as
  // opposite when their dot product is below -0.707.
  const float towards = std::cos(set.pinchAngleTowards * kDegreesToRadians);
  const float away = -std::cos(set.pinchAngleAway * kDegreesToRadians);
  const float opposite = -std::cos(set.oppositeAngle * kDegreesToRadians);
  ForEachFreePair(GESTURE_KIND_PINCH, [&](const TouchTrack& first, const TouchTrack& second) {
    const Vec d1 = Displacement(first), d2 = Displacement(second);
    const float len1 = d1.Length(), len2 = d2.Length();
    // One finger past the pinch distance is enough; the other may rest.
    if (!(len1 > set.pinchDistance) && !(len2 > set.pinchDistance)) return;
    const TouchSample* n1 = first.Newest();
    const TouchSample* n2 = second.Newest();
    const Vec u12 = n1 != nullptr && n2 != nullptr ? Vec{n2->inchX - n1->inchX, n2->inchY - n1->inchY}.Unit() : Vec{};
    const float q1 = d1.Unit().Dot(u12);
    // The direction is reversed for the second finger, so for both a positive value means moving
    // towards the other finger.
    const float q2 = d2.Unit().Dot(Vec{-u12.x, -u12.y});
    auto pinching = [&](float q) { return q > towards || q < away; };
    bool start;
    // A finger that moved less than 0.001 inch has no useful direction, so the other one decides
    // alone. If both moved, their moves must be opposed and at least one must run along the line
    // between them.
    if (len1 < 0.001f) {
      start = pinching(q2);
    } else if (len2 < 0.001f) {
      start = pinching(q1);
    } else {
      start = d1.Unit().Dot(d2.Unit()) < opposite && (pinching(q1) || pinching(q2));
    }
    if (start) StartPair<CGesturePinch>(now, first, second);
  });
}

void Gesture_DetectRotate(int64_t now) {
  const GestureSettings& set = Settings();
  const int64_t from = now - set.rotateTime;
  const float dpiX = (float)Gesture_DpiX(), dpiY = (float)Gesture_DpiY();
  ForEachFreePair(GESTURE_KIND_ROTATE, [&](const TouchTrack& first, const TouchTrack& second) {
    const TouchSample* s1 = first.Newest();
    const TouchSample* s2 = second.Newest();
    if (s1 == nullptr || s2 == nullptr) return;
    double total = 0.0, last = 0.0;
    bool haveLast = false;
    int64_t earliest = std::min(s1->time, s2->time);
    // Walks both tracks back from their newest samples, adding up the changes of the pair's angle.
    // The sum runs backwards in time, so its sign is opposite to the real turn; only its size is
    // used below.
    while (s1 != nullptr && s2 != nullptr) {
      double a;
      if (PairAngle(s1->x / dpiX, s1->y / dpiY, s2->x / dpiX, s2->y / dpiY, &a)) {
        if (haveLast) {
          const double c = Wrap(a - last);
          // A change that would flip the sign of the sum ends the walk, so only the latest turn in
          // one direction counts.
          if ((total > 0.0 && total + c < 0.0) || (total < 0.0 && total + c > 0.0)) break;
          total += c;
        }
        last = a;
        haveLast = true;
      }
      earliest = std::min(earliest, std::min(s1->time, s2->time));
      if (s1->time < from && s2->time < from) break;
      // The times are copied because s1 may already have moved when the second test runs. The
      // newer sample steps back, or both when the times are equal, which keeps the two tracks in
      // step.
      const int64_t t1 = s1->time, t2 = s2->time;
      if (t1 >= t2) s1 = first.Previous(s1);
      if (t2 >= t1) s2 = second.Previous(s2);
    }
    // The walk must have reached back the whole rotate time, so fingers just put down, or a turn
    // reversed within that time, do not start a rotation.
    if (earliest <= from && std::fabs(total) > set.rotateAngle * kDegreesToRadians)
      StartPair<CGestureRotate>(now, first, second);
  });
}

// The order of the parts matters: tracks are sampled before the gestures that read them, and
// events are delivered before ended gestures are dropped. The events stay in the state until the
// next call clears them.
void Gesture_Step(int64_t now, void (*deliver)()) {
  GestureState& g = g_GestureState;
  g.events.clear();

  // Tracks: samples of held pointers; a released pointer's track finishes,
  // and goes a step later.
  std::vector<std::shared_ptr<TouchTrack>> kept;
  for (auto& track : g.tracks) {
    // A track marked finished in the previous step is left out here, so a finger pressed again
    // gets a new track with a new id.
    if (track->finished) continue;
    if (Held(track->finger)) {
      track->AddSample(now, IO_DeviceMouseRawX(track->finger), IO_DeviceMouseRawY(track->finger));
    } else {
      track->finished = true;
    }
    kept.push_back(track);
  }
  g.tracks = std::move(kept);
  for (int32_t finger = 0; finger < GESTURE_FINGERS; ++finger) {
    if (!Held(finger)) continue;
    bool tracked = false;
    for (const auto& track : g.tracks) tracked = tracked || track->finger == finger;
    if (tracked) continue;
    auto track = std::make_shared<TouchTrack>();
    track->finger = finger;
    track->id = g.nextTrackId++;
    track->AddSample(now, IO_DeviceMouseRawX(finger), IO_DeviceMouseRawY(finger));
    // Needs the sample just added; without one, Newest would return null.
    track->start = *track->Newest();
    g.tracks.push_back(track);
  }

  // Every gesture advances, those started during this pass included.
  std::vector<std::shared_ptr<CGesture>> finished;
  // The index and the size read anew each time are needed because Update may append to the list,
  // which would invalidate iterators. The shared pointer keeps the gesture alive meanwhile.
  for (size_t i = 0; i < g.active.size(); ++i) {
    std::shared_ptr<CGesture> gesture = g.active[i];
    gesture->Update(now);
    gesture->lastUpdate = now;
    if (gesture->state == -1) finished.push_back(gesture);
  }

  if (deliver != nullptr) deliver();

  // Has to come before the search below: an ended gesture still claims its finger and would keep a
  // held one from getting a new gesture.
  for (const auto& done : finished) std::erase(g.active, done);

  for (int32_t finger = 0; finger < GESTURE_FINGERS; ++finger) {
    if (!Held(finger)) continue;
    bool tracked = false;
    // A two-finger gesture counts as well, so a finger held in a pinch gets no second press
    // gesture when its own has ended.
    for (const auto& gesture : g.active) tracked = tracked || gesture->TracksTouch(finger);
    if (tracked) continue;
    auto gesture = Start<CGestureUnknown>(now);
    gesture->finger = finger;
    gesture->curX = gesture->prevX = gesture->startX = IO_DeviceMouseRawX(finger);
    gesture->curY = gesture->prevY = gesture->startY = IO_DeviceMouseRawY(finger);
    g.active.push_back(gesture);
  }

  // Pairs started here get their first Update, and so post their start, in the next step.
  Gesture_DetectPinch(now);
  Gesture_DetectRotate(now);
}

// ---- the setting built-ins ----

namespace {

// The fraction of a microsecond is cut off; 0.25 seconds become 250000.
int64_t Microseconds(double seconds) { return (int64_t)(seconds * 1000000.0); }
double Seconds(int64_t microseconds) { return (double)microseconds / 1000000.0; }

// The field is a template argument, so each setting gets its own plain function for the table
// without a body of its own.
template <int64_t GestureSettings::*Field>
void F_SetTime(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Settings().*Field = Microseconds(Arg_Real(args, 0));
}
template <int64_t GestureSettings::*Field>
void F_GetTime(RValue& result, CInstance*, CInstance*, int, RValue*) {
  result = RValue_MakeReal(Seconds(Settings().*Field));
}
template <float GestureSettings::*Field>
void F_SetFloat(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Settings().*Field = Arg_Float(args, 0);
}
template <float GestureSettings::*Field>
void F_GetFloat(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // The stored value is single precision, so a setting of 0.1 reads back as about 0.100000001.
  result = RValue_MakeReal(Settings().*Field);
}

constexpr BuiltinDef kGestureFunctions[] = {
    {"gesture_drag_time", F_SetTime<&GestureSettings::dragTime>, 1, 1},
    {"gesture_get_drag_time", F_GetTime<&GestureSettings::dragTime>, 0, 0},
    {"gesture_drag_distance", F_SetFloat<&GestureSettings::dragDistance>, 1, 1},
    {"gesture_get_drag_distance", F_GetFloat<&GestureSettings::dragDistance>, 0, 0},
    {"gesture_flick_speed", F_SetFloat<&GestureSettings::flickSpeed>, 1, 1},
    {"gesture_get_flick_speed", F_GetFloat<&GestureSettings::flickSpeed>, 0, 0},
    {"gesture_double_tap_time", F_SetTime<&GestureSettings::doubleTapTime>, 1, 1},
    {"gesture_get_double_tap_time", F_GetTime<&GestureSettings::doubleTapTime>, 0, 0},
    {"gesture_double_tap_distance", F_SetFloat<&GestureSettings::doubleTapDistance>, 1, 1},
    {"gesture_get_double_tap_distance", F_GetFloat<&GestureSettings::doubleTapDistance>, 0, 0},
    {"gesture_pinch_distance", F_SetFloat<&GestureSettings::pinchDistance>, 1, 1},
    {"gesture_get_pinch_distance", F_GetFloat<&GestureSettings::pinchDistance>, 0, 0},
    {"gesture_pinch_angle_towards", F_SetFloat<&GestureSettings::pinchAngleTowards>, 1, 1},
    {"gesture_get_pinch_angle_towards", F_GetFloat<&GestureSettings::pinchAngleTowards>, 0, 0},
    {"gesture_pinch_angle_away", F_SetFloat<&GestureSettings::pinchAngleAway>, 1, 1},
    {"gesture_get_pinch_angle_away", F_GetFloat<&GestureSettings::pinchAngleAway>, 0, 0},
    {"gesture_rotate_time", F_SetTime<&GestureSettings::rotateTime>, 1, 1},
    {"gesture_get_rotate_time", F_GetTime<&GestureSettings::rotateTime>, 0, 0},
    {"gesture_rotate_angle", F_SetFloat<&GestureSettings::rotateAngle>, 1, 1},
    {"gesture_get_rotate_angle", F_GetFloat<&GestureSettings::rotateAngle>, 0, 0},
};

}  // namespace

void Gesture_RegisterFunctions() { Builtins_Register(kGestureFunctions); }
