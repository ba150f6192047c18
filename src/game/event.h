// Events: the record of one event (CEvent, owning a code entry), the event
// types, the event context that game code reads, the look-up of an object's
// event with parent inheritance, the entry points that perform events on
// instances, and the long event names that error reports quote.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/package_image.h"
#include "core/rvalue.h"
#include "script/interpreter/vm_exec.h"

class CCode;
class CInstance;
class CObject;

constexpr int32_t EVENT_TYPE_COUNT = 14;

enum : int32_t {
  EV_CREATE = 0,
  EV_DESTROY = 1,
  EV_ALARM = 2,
  EV_STEP = 3,
  EV_COLLISION = 4,
  EV_KEYBOARD = 5,
  EV_MOUSE = 6,
  EV_OTHER = 7,
  EV_DRAW = 8,
  EV_KEYPRESS = 9,
  EV_KEYRELEASE = 10,
  EV_TRIGGER = 11,
  EV_CLEANUP = 12,
  EV_GESTURE = 13,
};
// Numbers of the "other" events that the runner performs itself.
enum : int32_t {
  OTHER_OUTSIDE_ROOM = 0,
  OTHER_INTERSECT_BOUNDARY = 1,
  OTHER_GAME_START = 2,
  OTHER_GAME_END = 3,
  OTHER_ROOM_START = 4,
  OTHER_ROOM_END = 5,
  OTHER_ANIMATION_END = 7,
  OTHER_END_OF_PATH = 8,
  OTHER_OUTSIDE_VIEW = 40,   // 40 + view number
  OTHER_BOUNDARY_VIEW = 50,  // 50 + view number
};

// The event type while a timeline moment runs.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;
// The event type while a room's creation code runs (the event number is the
// room, the object none).
constexpr int32_t EVENT_TYPE_ROOM_CODE = 100001;

// Events nest (an event's code may perform other events) at most this deep.
constexpr int32_t EVENT_MAX_NESTING = 32;

// One event of an object or one timeline moment: its code entry.
class CEvent {
 public:
  CCode* code = nullptr;  // not owned: code entries live in the global code list
  // Null: the slot holds no usable event and look-ups go on to the parent.
  const char* defined = nullptr;

  virtual ~CEvent() = default;

  // Attaches the code of a package event record {u32 number; u32 action
  // count; u32 action offsets...} inside package (offsets from its base):
  // the code index is the word at offset 32 of the first action record.
  // Without a CODE chunk, or without actions, the event stays empty. False
  // (event left empty) when a record lies outside the package.
  bool Load(const PackageImage& package, const uint8_t* eventEntry);
  // Attaches a new code entry for a code index of the package's CODE chunk
  // (nothing without a CODE chunk).
  void AttachCode(int32_t codeIndex);
  bool Prepare() { return true; }
  // Runs the code with self and other; argument_relative is cleared around
  // the run. Answers the run's success. A repeated run keeps the
  // interpreter's set-up from one call to the next.
  bool Execute(CInstance* self, CInstance* other, VMRepeatedRun* run = nullptr);
  // Detaches the code: the slot then holds no usable event, so look-ups go on
  // to the parent as for an event the object never had. A run of the code
  // already under way finishes (the entry stays in the global code list).
  void Clear() {
    code = nullptr;
    defined = nullptr;
  }
};

// How an event's code is run: null runs it with Code_Execute (called
// directly: every event pays this call). Tests install a runner that records
// which code entries ran.
using EventCodeRunner = bool (*)(CInstance* self, CInstance* other, CCode* code, RValue* result);
extern EventCodeRunner g_EventCodeRunner;

// ---- the event context ----

// The event being performed, as a run starts with it (none).
struct EventContextState {
  int32_t type = 0;          // EVENT_TYPE_TIMELINE while a timeline moment runs, EVENT_TYPE_ROOM_CODE while a
                             // room's creation code runs, -1 for shader errors
  int32_t number = 0;        // the number, the timeline step, or the room
  int32_t object = 0;        // object whose table held the event, or the timeline index
  int32_t action = 0;        // always 0
  int32_t performDepth = 0;  // events being performed, nested
  uint8_t argumentRelative = 0;  // argument_relative
};
extern EventContextState g_EventContext;

inline int32_t& g_EventType = g_EventContext.type;
inline int32_t& g_EventNumber = g_EventContext.number;
inline int32_t& g_EventObject = g_EventContext.object;
inline int32_t& g_EventAction = g_EventContext.action;
inline int32_t& g_PerformEventDepth = g_EventContext.performDepth;
inline uint8_t& g_ArgumentRelative = g_EventContext.argumentRelative;

// Code run outside an object's event table (a timeline moment, a room's
// creation code) names itself as the running event for as long as the scope
// lasts; the event it interrupted is put back after.
class EventRunningAs {
 public:
  EventRunningAs(int32_t type, int32_t number, int32_t object)
      : type_(g_EventType), number_(g_EventNumber), object_(g_EventObject) {
    g_EventType = type;
    g_EventNumber = number;
    g_EventObject = object;
  }
  ~EventRunningAs() {
    g_EventType = type_;
    g_EventNumber = number_;
    g_EventObject = object_;
  }
  EventRunningAs(const EventRunningAs&) = delete;
  EventRunningAs& operator=(const EventRunningAs&) = delete;

 private:
  int32_t type_, number_, object_;
};

// Puts the event context back as a fresh run has it (Runner_ResetRunState).
void Event_ResetContext();

// ---- look-up and dispatch ----

// The event of (type, number) for object objectIndex, searched up its parent
// chain; for collision events then against the ancestors of object `number`.
// foundObject receives the object whose table held it.
CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t number, int32_t* foundObject);
// The same walk from an object record (foundObject starts as its index).
CEvent* Event_FindFrom(const CObject* start, int32_t type, int32_t number, int32_t* foundObject);
// Only the own chain: the object, its parent, grand-parent ...
CEvent* Event_FindOwnChain(const CObject* start, int32_t type, int32_t number, int32_t* foundObject);

// Performs an event without filters (nesting limited to EVENT_MAX_NESTING).
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// The filtered entry: clean-up events wait while a code error is being
// reported; while a room change is pending only create, destroy, alarm and
// other events of persistent instances (or in a persistent room) run.
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// PerformObjectEvent with the object of self; nothing for a null self.
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t number);

// One event looked up once for all instances of one object, for the passes
// that walk an object's instances. Perform(instance) does what
// PerformInstanceEvent(instance, instance, type, number) does, without a new
// look-up while the instance is still of that object.
struct ObjectEvent {
  int32_t objectIndex;
  int32_t type;
  int32_t number;
  int32_t found = -1;  // the object whose table holds event
  CEvent* event = nullptr;
  // The event's code runs on one instance after another.
  mutable VMRepeatedRun run;
  ObjectEvent(int32_t objectIndex, int32_t type, int32_t number);
  // Inline in game/event_perform.h, inside the passes' loops.
  void Perform(CInstance* instance) const;
  // Whether Perform on an instance of the object that the event's filter
  // lets run would now change nothing but clear the code error mark: the
  // event's code is known to end at once and nothing that sees a run (the
  // code runner hook, the profiler, tracing, the debugger, the nesting
  // limit) would. Inline in game/event_perform.h.
  bool RunsNothing() const;
};
// Performs the event on every active, unmarked instance of the current room.
void PerformEventAll(int32_t type, int32_t number);
// event_inherited / action_inherited: performs the current event of the
// parent of g_EventObject on self and other; nothing when there is none.
void PerformInheritedEvent(CInstance* self, CInstance* other);

// Lets the error report name the running event, object, timeline or shader
// (g_ErrorReportHooks.describeEvent).
void Event_InstallErrorReportHook();

// ---- names ----

// The long name of an event for error reports; formatted names live in one
// static buffer that the next call overwrites.
const char* Event_GetLongName(int32_t type, int32_t number);
const char* Event_GetKeyName(int32_t key);
const char* Event_GetMouseName(int32_t number);
const char* Event_GetOtherName(int32_t number);
const char* Event_GetAsyncName(int32_t number);
