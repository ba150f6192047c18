/*
 * Keeps the object records, their events and their instance lists, and puts event numbers into
 * words. Records live in g_ObjectHash, which owns them; parents are found through parentIndex, and
 * both the ancestor test and the instance lists follow that chain upwards. Records are inserted
 * first and Object_LinkParents runs afterwards, so that a parent is found whatever the insertion
 * order. Event_GetLongName builds its text from the narrower name functions, several of which
 * answer from a static buffer.
 */
#include "runner/object.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "runner/instance.h"

CHash<CObject> g_ObjectHash(512);
int32_t g_ObjectCount = 0;

int32_t g_EventType = 0;
int32_t g_EventNumber = 0;
int32_t g_EventObject = 0;
int32_t g_EventAction = 0;

// ---- object record ----

CObject::CObject(int32_t objectIndex) {
  // Reset frees whatever name and events hold, so both must already be null or empty at this
  // point.
  Reset();
  index = objectIndex;
  parent = nullptr;
}

CObject::~CObject() {
  Reset();
}

// Frees the name and the events but only empties the instance lists: the instances are not deleted
// and keep their object pointer. The index is left alone, as it is the record's key in the table.
void CObject::Reset() {
  flags = OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED;
  spriteIndex = -1;
  depth = 0;
  parentIndex = -1;
  maskIndex = -1;
  parent = nullptr;
  MM_Free(name);
  name = nullptr;
  for (ObjectEventList& list : events) {
    for (int32_t i = 0; i < list.count; ++i) delete list.events[i];
    MM_Free(list.events);
    list.events = nullptr;
    list.count = 0;
  }
  instances.Clear();
  descendantInstances.Clear();
}

// Keeps its own copy of the text. The old name is freed first, so text must not point into it. A
// null or empty text leaves the name null, and such an object cannot be found by name.
void CObject::SetName(const char* text) {
  MM_Free(name);
  name = nullptr;
  if (text == nullptr || text[0] == '\0') return;
  size_t len = strlen(text);
  name = (char*)MM_Alloc(len + 1);
  memcpy(name, text, len + 1);
}

// Takes ownership of the event in every case, so one with a bad type or number is deleted here. An
// event already in the slot is deleted too; the same pointer must not be set there twice.
void CObject::SetEvent(int32_t type, int32_t number, CEvent* event) {
  if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) {
    delete event;
    return;
  }
  ObjectEventList& list = events[type];
  if (number >= list.count) {
    list.events = (CEvent**)MM_Realloc(list.events, sizeof(CEvent*) * (size_t)(number + 1));
    // The list grows to reach the number: setting event 3 in an empty list makes 4 slots. The new
    // ones must be null because the delete below reads one of them and GetEvent tests them.
    for (int32_t i = list.count; i <= number; ++i) list.events[i] = nullptr;
    list.count = number + 1;
  }
  delete list.events[number];
  list.events[number] = event;
}

CEvent* CObject::GetEvent(int32_t type, int32_t number) const {
  if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) return nullptr;
  const ObjectEventList& list = events[type];
  if (number >= list.count) return nullptr;
  CEvent* event = list.events[number];
  // An event whose defined field is null counts as absent, although it still occupies its slot.
  return event != nullptr && event->defined != nullptr ? event : nullptr;
}

bool CObject::HasAncestor(int32_t ancestor) const {
  // The step limit keeps a damaged parent cycle from looping forever.
  const CObject* walk = this;
  for (int32_t steps = 0; steps <= g_ObjectCount; ++steps) {
    int32_t parentIdx = walk->parentIndex;
    if (parentIdx < 0) return false;
    // The index is compared before the record is looked up, so a parent matches even when it has
    // no record. The object itself is not tested, only what its parent chain names.
    if (parentIdx == ancestor) return true;
    walk = Object_Get(parentIdx);
    if (walk == nullptr) return false;
  }
  return false;
}

// The instance goes into instances of its own object only, but into descendantInstances of that
// object and each parent above it. With object 5 under parent 2, an instance of 5 is in
// descendantInstances of both 5 and 2.
void CObject::AddInstance(CInstance* instance) {
  instances.Add(instance);
  CObject* walk = this;
  for (int32_t steps = 0; walk != nullptr && steps <= g_ObjectCount; ++steps) {
    walk->descendantInstances.Add(instance);
    if (walk->parentIndex < 0) break;
    walk = Object_Get(walk->parentIndex);
  }
}

// Repeats the walk of AddInstance, so parentIndex must not change along the chain while instances
// are listed; otherwise some parent would keep a stale pointer.
void CObject::RemoveInstance(CInstance* instance) {
  instances.Remove(instance);
  CObject* walk = this;
  for (int32_t steps = 0; walk != nullptr && steps <= g_ObjectCount; ++steps) {
    walk->descendantInstances.Remove(instance);
    if (walk->parentIndex < 0) break;
    walk = Object_Get(walk->parentIndex);
  }
}

// ---- object table ----

void Object_FreeTable() {
  // Deletes the records along with the entries, so no instance may still be bound to one of them.
  g_ObjectHash.DeleteAll(CONTAINER_DELETE_VALUE);
  g_ObjectCount = 0;
}

void Object_InitTable() { Object_FreeTable(); }

void Object_Insert(CObject* object) {
  g_ObjectHash.Insert(object->index, object);
  // The count is the highest index plus one, not the number of records: inserting only object 7
  // gives 8. It also limits the parent walks above.
  if (object->index >= g_ObjectCount) g_ObjectCount = object->index + 1;
}

CObject* Object_Get(int32_t index) {
  if (index < 0) return nullptr;
  return g_ObjectHash.Find(index);
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
  CObject* object = Object_Get(index);
  // The result is null for a record without a name, so callers must check it.
  return object != nullptr ? object->name : "<undefined>";
}

int32_t Object_Find(const char* text) {
  if (text == nullptr) return -1;
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    // The match is exact and case-sensitive, and the whole table may be walked for one look-up.
    if (object != nullptr && object->name != nullptr && strcmp(object->name, text) == 0) return it.Key();
  }
  return -1;
}

void Object_LinkParents() {
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    if (object == nullptr) continue;
    // Object indices end at 99999, just below INSTANCE_ID_FIRST. A parent without a record leaves
    // the parent pointer as it was.
    if (object->parentIndex >= 0 && object->parentIndex <= 99999) {
      CObject* parent = Object_Get(object->parentIndex);
      if (parent != nullptr) object->parent = parent;
    }
  }
}

// ---- event names ----

const char* Event_GetKeyName(int32_t key) {
  // Shared by all calls: a built name lasts only until the next one is built, so a caller that
  // keeps it must copy it.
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
  // Digits and capital letters have key codes equal to their characters, so 65 gives "A-key". The
  // later ranges count from their first code: 100 gives "Keypad-4" and 112 gives "F1".
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
    snprintf(buffer, sizeof(buffer), "%c-key", (char)key);
  } else if (key >= 96 && key <= 105) {
    snprintf(buffer, sizeof(buffer), "Keypad-%d", key - 96);
  } else if (key >= 112 && key <= 123) {
    snprintf(buffer, sizeof(buffer), "F%d", key - 111);
  } else {
    return "<unknown>";
  }
  return buffer;
}

const char* Event_GetMouseName(int32_t number) {
  // Indexed directly by event number, so the null gaps must stay to hold later names in place.
  // Joystick 2 names sit 15 above those of joystick 1: 16 and 31 are both "Left".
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
  // Numbered names count from the start of their range: 12 gives "User Defined 2" and 43 gives
  // "Outside View 3".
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
  // Names are copied in here before returning, so a later Event_GetKeyName call cannot change the
  // result, but the next call of this function can.
  static char buffer[512];
  switch (type) {
    case EV_CREATE: return "Create Event";
    case EV_DESTROY: return "Destroy Event";
    case EV_ALARM: snprintf(buffer, sizeof(buffer), "Alarm Event for alarm %d", number); break;
    case EV_STEP: snprintf(buffer, sizeof(buffer), " Step Event%d", number); break;
    case EV_COLLISION: {
      // For a collision the number is the index of an object, whose name may be null.
      const char* objectName = Object_GetName(number);
      snprintf(buffer, sizeof(buffer), " Step Event%s", objectName != nullptr ? objectName : "");
      break;
    }
    case EV_KEYBOARD:
      snprintf(buffer, sizeof(buffer), "%s%s%s", "Keyboard Event for ", Event_GetKeyName(number), " Key");
      break;
    case EV_MOUSE: snprintf(buffer, sizeof(buffer), "%s%s", "Mouse Event for ", Event_GetMouseName(number)); break;
    case EV_OTHER:
      // Numbers from 60 up are async events, so 62 gives "Async Event: HTTP" while 58 still takes
      // its name from Event_GetOtherName.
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
