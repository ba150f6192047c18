/*
 * Finds the handler of an event in an object and its ancestors, decides whether the instance may
 * run it, and hands it on to be performed. The entry points narrow down in stages:
 * PerformInstanceEvent and PerformEventAll go through PerformObjectEvent, which applies the
 * room-leaving check, and then PerformEvent, which does the look-up and passes on the handler with
 * the index of the object that owns it. Loading binds an event to its code entry in the package.
 * The running event's type, number and object are globals, read for inherited events and for error
 * reports, where the name functions turn the numbers into text.
 */
#include "game/event.h"
#include "game/event_perform.h"
#include "core/byte_reader.h"

#include <cstdio>
#include <cstring>

#include "graphics/shader_error.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/timeline.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/code_execute.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "world/room_services.h"

EventContextState g_EventContext;

// Assigning a fresh value resets the whole state at once, so a new member with a default needs no
// extra line here.
void Event_ResetContext() { g_EventContext = EventContextState{}; }

namespace {

// The error report's view of the running event: its object, or the timeline
// while a moment runs, or the room whose creation code runs, or the failing
// shader (event type -1).
void DescribeEvent(ErrorContext* context) {
  // These three are copied before the source is chosen, so the report carries them whichever
  // branch follows.
  context->eventType = g_EventType;
  context->eventNumber = g_EventNumber;
  context->eventAction = g_EventAction;
  // Tested first because the reporting flag can be set whatever the event type is; a shader
  // failure then wins over the timeline, room and object views.
  if (g_EventType == -1 || g_ShaderErrorState.reporting) {
    context->source = ErrorSource::Shader;
    context->shaderName = Error_NameOrNull(g_ShaderErrorName);
    context->shaderFragment = g_ShaderErrorFragment != 0;
  } else if (g_EventType == EVENT_TYPE_TIMELINE) {
    context->source = ErrorSource::TimeLine;
    // While a moment runs, g_EventObject holds a timeline index, not an object index.
    context->objectName = Error_NameOrNull(TimeLine_GetName(g_EventObject));
  } else if (g_EventType == EVENT_TYPE_ROOM_CODE) {
    context->source = ErrorSource::RoomCode;
    // For room code the room index travels in the event number, not in g_EventObject.
    context->objectName = Error_NameOrNull(Room_GetName(g_EventNumber));
  } else {
    context->eventName = Error_NameOrNull(Event_GetLongName(g_EventType, g_EventNumber));
    context->objectName = Error_NameOrNull(Object_GetName(g_EventObject));
  }
}

// Checks that a byte range lies inside the package without adding offset and length, a sum that
// could wrap. The offset is compared first, so the subtraction cannot go below zero. With size
// 100, offset 96 and length 8, the test is 8 <= 4 and fails; offset 100 with length 0 passes.
bool InPackage(const PackageImage& package, uint64_t offset, uint64_t length) {
  return package.base != nullptr && offset <= package.size && length <= package.size - offset;
}

// The defined marker of an event with code.
const char kDefined[] = "";

}  // namespace

void Event_InstallErrorReportHook() { g_ErrorReportHooks.describeEvent = DescribeEvent; }

EventCodeRunner g_EventCodeRunner = nullptr;

// ---- CEvent ----

bool CEvent::Load(const PackageImage& package, const uint8_t* eventEntry) {
  // A package without a code chunk is no error: loading succeeds and the event simply gets no
  // code.
  if (!g_HasCodeChunk) return true;
  // An entry below the base must be refused here, since the difference is turned into an unsigned
  // offset on the next line.
  if (eventEntry == nullptr || eventEntry < package.base) return false;
  uint64_t at = (uint64_t)(eventEntry - package.base);
  // Eight bytes cover the word at +4 read next. The word at +8 is checked separately, so an entry
  // without an action may end right at the package's end.
  if (!InPackage(package, at, 8)) return false;
  if (ReadU32(eventEntry + 4) == 0) return true;  // no action: no code
  if (!InPackage(package, at + 8, 4)) return false;
  uint32_t action = ReadU32(eventEntry + 8);
  // The action is an offset from the package base, not from the entry. The 36 bytes reach just
  // past the code index, which occupies bytes 32 to 35.
  if (!InPackage(package, action, 36)) return false;
  AttachCode((int32_t)ReadU32(package.base + action + 32));
  return true;
}

// Repeats the code chunk test because it can be called without Load. The marker points to static
// storage, so the event does not own it, while the CCode is allocated here.
void CEvent::AttachCode(int32_t codeIndex) {
  if (!g_HasCodeChunk) return;
  defined = kDefined;
  code = new CCode(codeIndex, 0);
}

bool CEvent::Execute(CInstance* self, CInstance* other, VMRepeatedRun* run) {
  // The event may be destroyed by its own code: its entry is taken first.
  return Event_RunCode(code, self, other, run);
}

// ---- look-up ----

CEvent* Event_FindOwnChain(const CObject* start, int32_t type, int32_t number, int32_t* foundObject) {
  // *foundObject is written only on a step up to a parent. When start itself has the event, the
  // caller's value stands, so it must hold start's index beforehand. After a miss it names the
  // last ancestor visited and means nothing.
  const CObject* object = start;
  // The step limit keeps a damaged parent cycle from looping forever.
  for (int32_t steps = 0; object != nullptr && steps <= g_ObjectCount; ++steps) {
    CEvent* event = object->GetEvent(type, number);
    if (event != nullptr) return event;
    int32_t parentIndex = object->parentIndex;
    if (parentIndex < 0) break;
    const CObject* parent = Object_Get(parentIndex);
    if (parent == nullptr) break;
    *foundObject = parentIndex;
    object = parent;
  }
  return nullptr;
}

// On entry *foundObject must be the index of start. The exact number is tried along the whole
// parent chain before any ancestor of the other object. With start 5 (parent 2) and other object 9
// (parent 8), the order is 5 with 9, 2 with 9, 5 with 8, 2 with 8. An exact match inherited from 2
// therefore beats an ancestor match on 5 itself.
CEvent* Event_FindFrom(const CObject* start, int32_t type, int32_t number, int32_t* foundObject) {
  int32_t startIndex = *foundObject;
  CEvent* event = Event_FindOwnChain(start, type, number, foundObject);
  if (event != nullptr || type != EV_COLLISION || start == nullptr) return event;
  // A collision event with an ancestor of the other object stands for one
  // with the other object itself: nearest ancestor first.
  const CObject* other = Object_Get(number);
  if (other == nullptr) return nullptr;
  // Begins at the parent because the number itself has just been tried.
  int32_t ancestor = other->parentIndex;
  for (int32_t steps = 0; ancestor >= 0 && steps <= g_ObjectCount; ++steps) {
    const CObject* ancestorObject = Object_Get(ancestor);
    if (ancestorObject == nullptr) break;
    *foundObject = startIndex;
    // The walk before this one may have moved *foundObject up the chain, so it is put back to the
    // start index before each new walk.
    event = Event_FindOwnChain(start, EV_COLLISION, ancestor, foundObject);
    if (event != nullptr) return event;
    ancestor = ancestorObject->parentIndex;
  }
  return nullptr;
}

// Sets up the starting index that the chain walk relies on. An index that names no object gives a
// null start, and the result is null.
CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t number, int32_t* foundObject) {
  *foundObject = objectIndex;
  return Event_FindFrom(Object_Get(objectIndex), type, number, foundObject);
}

// ---- dispatch ----

void Event_ReportNestingFailure() {
  Error_ShowRuntime("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                    true);
}

// A null self counts as not persistent, so only the room's own flag or the event type can let it
// through.
bool Event_MayRunLeaving(const CInstance* self, int32_t type) {
  // Leaving the room: what stays (a persistent instance, or everything in a
  // persistent room) runs on; the rest only gets the events that finish it
  // off: create, destroy, alarm and other.
  bool persistent = (self != nullptr && self->i_persistent) || (g_CurrentRoom != nullptr && g_CurrentRoom->persistent);
  return persistent || type == EV_CREATE || type == EV_DESTROY || type == EV_ALARM || type == EV_OTHER;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
  // Most events the runner raises on every instance (animation end, end of
  // path ...) belong to no object at all.
  if (Object_NoneHasEvent(type, number)) return;
  // Ends up as the object that owns the handler, which may be an ancestor of objectIndex. The
  // number passed on stays the one asked for, even when a collision matched through an ancestor of
  // the other object.
  int32_t found = objectIndex;
  CEvent* event = Event_Find(objectIndex, type, number, &found);
  if (event != nullptr) Event_PerformFound(self, other, event, found, type, number);
}

// Adds the room-leaving check that PerformEvent itself does not make; calling PerformEvent
// directly bypasses it.
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
  if (Object_NoneHasEvent(type, number) || !Event_MayRun(self, type)) return;
  PerformEvent(self, other, objectIndex, type, number);
}

ObjectEvent::ObjectEvent(int32_t objectIndex_, int32_t type_, int32_t number_)
    : objectIndex(objectIndex_), type(type_), number(number_) {
  // One look-up fills both event and found; event is null when there is no handler, and found must
  // then not be used.
  event = Event_Find(objectIndex, type, number, &found);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t number) {
  if (self == nullptr) return;
  PerformObjectEvent(self, other, self->i_objindex, type, number);
}

void PerformEventAll(int32_t type, int32_t number) {
  // Tested once, before the walk. If a handler asks for another room midway, the walk goes on and
  // the check in PerformObjectEvent decides for each remaining instance.
  if (g_NewRoom != -1 || g_CurrentRoom == nullptr) return;
  CInstance* instance = g_CurrentRoom->activeInstances.head;
  while (instance != nullptr) {
    // Read before the handler runs, because its code can change this instance's list link. An
    // instance linked in directly after the current one meanwhile is not visited.
    CInstance* next = instance->roomListNext;
    // The flags are read on arrival, so an instance marked or deactivated by an earlier handler of
    // this pass is skipped.
    if (!instance->i_marked && !instance->i_deactivated) {
      PerformObjectEvent(instance, instance, instance->i_objindex, type, number);
    }
    instance = next;
  }
}

// Climbs from g_EventObject, not from the instance's own object. If self is object 7 but
// g_EventObject is 4 with parent 1, the look-up starts at 1; starting from 7's parent could find
// the handler of 4 again.
void PerformInheritedEvent(CInstance* self, CInstance* other) {
  const CObject* current = Object_Get(g_EventObject);
  if (current == nullptr || Object_Get(current->parentIndex) == nullptr) return;
  PerformObjectEvent(self, other, current->parentIndex, g_EventType, g_EventNumber);
}

// ---- event names ----

const char* Event_GetKeyName(int32_t key) {
  // Formatted names share this buffer, so a result lasts only until the next call that formats
  // one; copy it to keep it.
  static char buffer[64];
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  // Digit and letter key codes equal their ASCII characters, so 65 prints as "A-key".
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
    snprintf(buffer, sizeof(buffer), "%c-key", (char)key);
  } else if (key >= 96 && key <= 105) {
    snprintf(buffer, sizeof(buffer), "Keypad-%d", key - 96);
  } else if (key >= 112 && key <= 123) {
    // Function keys start at 112, so 112 gives F1 and 123 gives F12.
    snprintf(buffer, sizeof(buffer), "F%d", key - 111);
  } else {
    return "<unknown>";
  }
  return buffer;
}

const char* Event_GetMouseName(int32_t number) {
  static const char* const kNames[62] = {
      "Left Button", "Right Button", "Middle Button", "No Button", "Left Pressed", "Right Pressed",
      "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter",
      "Mouse Leave", nullptr, nullptr, nullptr, nullptr, "Joystick 1 Left", "Joystick 1 Right",
      "Joystick 1 Up", "Joystick 1 Down", nullptr, "Joystick 1 Button 1", "Joystick 1 Button 2",
      "Joystick 1 Button 3", "Joystick 1 Button 4", "Joystick 1 Button 5", "Joystick 1 Button 6",
      "Joystick 1 Button 7", "Joystick 1 Button 8", nullptr, nullptr, "Joystick 2 Left",
      "Joystick 2 Right", "Joystick 2 Up", "Joystick 2 Down", nullptr, "Joystick 2 Button 1",
      "Joystick 2 Button 2", "Joystick 2 Button 3", "Joystick 2 Button 4", "Joystick 2 Button 5",
      "Joystick 2 Button 6", "Joystick 2 Button 7", "Joystick 2 Button 8", nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, "Glob Left Button", "Glob Right Button",
      "Glob Middle Button", "Glob Left Pressed", "Glob Right Pressed", "Glob Middle Pressed",
      "Glob Left Released", "Glob Right Released", "Glob Middle Released", nullptr,
      "Mouse Wheel Up", "Mouse Wheel Down"};
  // The range test must come before the table access. Null entries are numbers without a name; the
  // last valid index is 61.
  if (number < 0 || number >= 62 || kNames[number] == nullptr) return "<unknown>";
  return kNames[number];
}

const char* Event_GetOtherName(int32_t number) {
  static char buffer[64];
  static const char* const kNames[10] = {"Outside Room", "Intersect Boundary", "Game Start",
                                         "Game End",     "Room Start",         "Room End",
                                         "No More Lives", "Animation End",     "End Of Path",
                                         "No More Health"};
  if (number >= 0 && number < 10) return kNames[number];
  // User events are numbered from 0 in the text: 10 gives "User Defined 0" and 25 gives "User
  // Defined 15".
  if (number >= 10 && number <= 25) {
    snprintf(buffer, sizeof(buffer), "User Defined %d", number - 10);
    return buffer;
  }
  if (number == 30) return "Close Button";
  if (number >= 40 && number <= 47) {
    snprintf(buffer, sizeof(buffer), "Outside View %d", number - 40);
    return buffer;
  }
  if (number >= 50 && number <= 57) {
    snprintf(buffer, sizeof(buffer), "Boundary View %d", number - 50);
    return buffer;
  }
  if (number == 58) return "Animation Update";
  return "<unknown>";
}

const char* Event_GetAsyncName(int32_t number) {
  switch (number) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
  }
}

const char* Event_GetLongName(int32_t type, int32_t number) {
  // Separate from the buffers of the key and other-event names, which are passed to snprintf as
  // sources and must not overlap its destination. Long object names are cut to fit.
  static char buffer[512];
  switch (type) {
    case EV_CREATE: return "Create Event";
    case EV_DESTROY: return "Destroy Event";
    case EV_ALARM: snprintf(buffer, sizeof(buffer), "Alarm Event for alarm %d", number); break;
    case EV_STEP: snprintf(buffer, sizeof(buffer), " Step Event%d", number); break;
    case EV_COLLISION: {
      const char* objectName = Object_GetName(number);
      // A null name becomes an empty string because %s needs a valid pointer.
      snprintf(buffer, sizeof(buffer), " Step Event%s", objectName != nullptr ? objectName : "");
      break;
    }
    case EV_KEYBOARD:
      snprintf(buffer, sizeof(buffer), "%s%s%s", "Keyboard Event for ", Event_GetKeyName(number), " Key");
      break;
    case EV_MOUSE: snprintf(buffer, sizeof(buffer), "%s%s", "Mouse Event for ", Event_GetMouseName(number)); break;
    case EV_OTHER:
      // Asynchronous events share the type EV_OTHER and are told apart by number alone: 62 gives
      // "Async Event: HTTP", while 58 goes to the other names.
      if (number >= 60) snprintf(buffer, sizeof(buffer), "Async Event: %s", Event_GetAsyncName(number));
      else snprintf(buffer, sizeof(buffer), "%s%s", "Other Event: ", Event_GetOtherName(number));
      break;
    case EV_DRAW: return "Draw Event";
    case EV_KEYPRESS:
      snprintf(buffer, sizeof(buffer), "%s%s%s", "Key Press Event for ", Event_GetKeyName(number), " Key");
      break;
    case EV_KEYRELEASE:
      snprintf(buffer, sizeof(buffer), "%s%s%s", "Key Release Event for ", Event_GetKeyName(number), " Key");
      break;
    default: return "<Unknown Event>";
  }
  return buffer;
}
