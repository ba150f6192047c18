// Touch tracks and the gesture recognisers. Every pointer that is down keeps
// a short history of samples (a touch track); recognisers follow the tracks
// and the pointer state and queue gesture events: tap, double tap, drag
// start, dragging, drag end, flick (one finger), pinch start/in/out/end and
// rotate start/rotating/end (two fingers). Distances are in inches (window
// pixels over the screen's DPI), times in microseconds. The clock and the DPI
// can be set, so that the thresholds can be driven exactly; by default they
// are the runtime's clock and the screen's DPI (96 when it cannot be read).
//
// The game layer fills the hooks (view ports, room and GUI coordinates, the
// instances under a point) and runs the step once per game step, delivering
// the queued events in the middle of it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// Pointer numbers the recognisers watch (button 1 of mouse devices 0..9).
constexpr int32_t GESTURE_FINGERS = 10;
constexpr int32_t TOUCH_RING_SAMPLES = 64;

// Gesture event numbers; the global form of an event is the number + 64.
enum GestureEventType : int32_t {
  GESTURE_TAP = 0,
  GESTURE_DOUBLE_TAP = 1,
  GESTURE_DRAG_START = 2,
  GESTURE_DRAGGING = 3,
  GESTURE_DRAG_END = 4,
  GESTURE_FLICK = 5,
  GESTURE_PINCH_START = 6,
  GESTURE_PINCH_IN = 7,
  GESTURE_PINCH_OUT = 8,
  GESTURE_PINCH_END = 9,
  GESTURE_ROTATE_START = 10,
  GESTURE_ROTATING = 11,
  GESTURE_ROTATE_END = 12,
};
constexpr int32_t GESTURE_GLOBAL_OFFSET = 64;

struct TouchSample {
  int64_t time = 0;
  int32_t x = 0, y = 0;          // window pixels
  float inchX = 0, inchY = 0;    // pixels / DPI
  float speedX = 0, speedY = 0;  // inches per second since the sample before
};
static_assert(sizeof(TouchSample) == 32);

// One pointer that is or just was down. The ring keeps the newest 64 samples;
// the first sample is also kept apart as the start and is never dropped.
struct TouchTrack {
  int32_t finger = 0;
  int32_t id = 0;
  TouchSample start;
  TouchSample ring[TOUCH_RING_SAMPLES];
  int32_t head = 0;   // the next slot written
  int32_t count = 0;  // valid samples, the newest just before head
  bool finished = false;

  void AddSample(int64_t time, int32_t x, int32_t y);
  // Null when the ring is empty.
  const TouchSample* Newest() const;
  // The sample before the given one while it is still held; else null.
  const TouchSample* Previous(const TouchSample* sample) const;
};

struct GestureSettings {
  int64_t dragTime = 160000;
  float dragDistance = 0.1f;
  float flickSpeed = 2.0f;
  int64_t doubleTapTime = 160000;
  float doubleTapDistance = 0.1f;
  float pinchDistance = 0.1f;
  float pinchAngleTowards = 45.0f;
  float pinchAngleAway = 45.0f;
  float oppositeAngle = 45.0f;  // fingers moving apart enough to be a pinch
  int64_t rotateTime = 160000;
  float rotateAngle = 5.0f;
};

struct GestureEventKey {
  const char* name;
  double value;
};

// A queued gesture event: its number, its data (the keys of the map that
// `event_data` shows) and the instance ids it goes to. `map` is the map the
// delivery made of the keys (-1 before).
struct GestureEvent {
  int32_t type = 0;
  std::vector<GestureEventKey> keys;
  std::vector<int32_t> targets;
  int32_t map = -1;
};

enum GestureKind : int32_t { GESTURE_UNKNOWN, GESTURE_KIND_TAP, GESTURE_KIND_DOUBLE_TAP, GESTURE_KIND_DRAG,
                             GESTURE_KIND_PINCH, GESTURE_KIND_ROTATE };

class CGesture {
 public:
  virtual ~CGesture() = default;
  virtual void Update(int64_t now) = 0;
  // Whether the gesture follows the pointer number.
  virtual bool TracksTouch(int32_t finger) const = 0;
  // Whether the gesture uses the touch track of the id.
  virtual bool UsesTouch(int32_t trackId) const = 0;
  virtual int32_t GetFingerCount() const = 0;

  int32_t id = 0;
  int32_t kind = GESTURE_UNKNOWN;
  std::vector<int32_t> targets;
  int32_t state = 0;  // 0 new, 1 running, -1 finished
  int64_t created = 0;
  int64_t lastUpdate = 0;
};

// What the recognisers need of the room, filled by the game layer. Without
// them a window position is its own room and GUI position, no view port
// holds any point and no instance is under any point.
struct GestureHooks {
  // The topmost view port holding a window position, -1 for none.
  int32_t (*viewAt)(int32_t x, int32_t y) = nullptr;
  // Window to room through a view port.
  void (*viewToRoom)(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
  // Window to room through the topmost view port holding the position.
  void (*windowToRoom)(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
  void (*toGui)(float x, float y, float* guiX, float* guiY) = nullptr;
  // Appends the ids of the instances at the window position whose objects
  // have gesture event `number`; without `keep` the list is emptied first,
  // with it an id already there is not added again.
  void (*collectTargets)(int32_t number, int32_t x, int32_t y, std::vector<int32_t>* list, bool keep) = nullptr;
};
void Gesture_SetHooks(const GestureHooks& hooks);
const GestureHooks& Gesture_Hooks();

// Everything the recognisers keep between steps.
struct GestureState {
  std::vector<std::shared_ptr<TouchTrack>> tracks;
  std::vector<std::shared_ptr<CGesture>> active;
  std::vector<GestureEvent> events;  // queued in this step
  int32_t nextTrackId = 0;
  int32_t nextGestureId = 0;
  GestureSettings settings;
  // The clock (null: the runtime's clock) and the DPI (0: the screen's,
  // read once when first needed).
  int64_t (*clock)() = nullptr;
  double dpiX = 0.0;
  double dpiY = 0.0;
};
extern GestureState g_GestureState;

int64_t Gesture_Now();
double Gesture_DpiX();
double Gesture_DpiY();

// One step of the recognisers: the queue of the last step is emptied (the
// caller has let go of its maps), the tracks take the pointers' samples,
// every active gesture advances, `deliver` hands out the queued events, the
// finished gestures go, and new recognisers start for new presses and finger
// pairs.
void Gesture_Step(int64_t now, void (*deliver)());

// The two-finger starts, also run by the step.
void Gesture_DetectPinch(int64_t now);
void Gesture_DetectRotate(int64_t now);

// The twenty setting built-ins (times in seconds, distances in inches,
// angles in degrees).
void Gesture_RegisterFunctions();
