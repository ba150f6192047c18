// CObject: the class of a game's instances, with its event table and instance
// lists; CEvent, the record of one event; the object table and the event
// context that game code reads.
#pragma once
#include <cstdint>

#include "core/containers.h"

class CCode;
class CInstance;

// One event of an object or one timeline moment: its code entry.
class CEvent {
 public:
  CCode* code = nullptr;
  // Null: the slot holds no usable event and look-ups go on to the parent.
  const char* defined = nullptr;

  virtual ~CEvent() = default;
};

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
// The event type while a timeline moment runs.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;

struct ObjectEventList {
  int32_t count;
  CEvent** events;  // indexed by event number; a slot may be null
};

enum : uint32_t {
  OBJECT_SOLID = 1,
  OBJECT_VISIBLE = 2,
  OBJECT_PERSISTENT = 4,
  OBJECT_HAS_COLLISIONS = 8,
  OBJECT_COLLISIONS_ENABLED = 16,
};

class CObject {
 public:
  uint32_t flags = OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED;
  int32_t spriteIndex = -1;
  int32_t depth = 0;
  int32_t parentIndex = -1;
  int32_t maskIndex = -1;
  char* name = nullptr;  // owned; null when empty
  int32_t index = 0;
  CObject* parent = nullptr;
  ObjectEventList events[EVENT_TYPE_COUNT] = {};
  // Instances whose object is this one, and instances of this object and of
  // its descendants, in the order they were added.
  SLinkedList<CInstance> instances;
  SLinkedList<CInstance> descendantInstances;

  explicit CObject(int32_t index);
  ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Releases the name, the events and the list nodes; back to the defaults.
  void Reset();
  void SetName(const char* text);
  // Sets the event of (type, number), growing the type's list; the object owns it.
  void SetEvent(int32_t type, int32_t number, CEvent* event);
  // The object's own usable event of (type, number), or null.
  CEvent* GetEvent(int32_t type, int32_t number) const;
  // Whether index is the parent, grand-parent ... of this object.
  bool HasAncestor(int32_t index) const;

  // Adds the instance to this object's list and to the descendant lists of it
  // and its ancestors; RemoveInstance takes it out of them all.
  void AddInstance(CInstance* instance);
  void RemoveInstance(CInstance* instance);
};

// The object table: a CHash of 512 buckets keyed by object index.
extern CHash<CObject> g_ObjectHash;
// One more than the highest object index loaded or added.
extern int32_t g_ObjectCount;

// Empties the table (deleting the objects) and sets the count to 0.
void Object_InitTable();
// Files the object under its index, raising g_ObjectCount past it; the table owns it.
void Object_Insert(CObject* object);
// Deletes every object and empties the table.
void Object_FreeTable();

CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
// The name, "<undefined>" for an absent index (null for an object without a name).
const char* Object_GetName(int32_t index);
// The index of the first object in table order with exactly that name, or -1.
int32_t Object_Find(const char* name);
// Sets each object's parent pointer from its parent index.
void Object_LinkParents();

// The event being performed.
extern int32_t g_EventType;    // EVENT_TYPE_TIMELINE while a timeline moment runs, -1 for shader errors
extern int32_t g_EventNumber;  // the number, or the timeline step
extern int32_t g_EventObject;  // object index, or the timeline index
extern int32_t g_EventAction;

// The long name of an event for error reports; formatted names live in one
// static buffer that the next call overwrites.
const char* Event_GetLongName(int32_t type, int32_t number);
const char* Event_GetKeyName(int32_t key);
const char* Event_GetMouseName(int32_t number);
const char* Event_GetOtherName(int32_t number);
const char* Event_GetAsyncName(int32_t number);
