// CObject: the class of a game's instances, with its defaults, physics
// properties, event table and instance lists; the object table, the OBJT
// reader, object preparation, the per-event object lists and the collision
// pair list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/containers.h"
#include "core/package_image.h"
#include "core/walk_hints.h"
#include "game/event.h"

class CInstance;

// The draw events the room's drawing performs itself: normal, GUI, begin,
// end, GUI begin, GUI end, pre- and post-draw.
inline constexpr int32_t kDrawPassNumbers[] = {0, 64, 72, 73, 74, 75, 76, 77};

// Changes whenever an object's events, an object's parent or the object
// table's members may have changed: what was worked out from them before is
// stale. Never 0.
extern uint32_t g_ObjectEventsVersion;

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

struct PhysicsPoint {
  float x;
  float y;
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
  uint8_t usesPhysics = 0;
  uint8_t physicsSensor = 0;
  int32_t physicsShape = 0;  // 0 circle, 1 box, 2 polygon
  int32_t physicsGroup = 0;
  float physicsDensity = 0.0f;
  float physicsRestitution = 0.0f;
  float physicsLinearDamping = 0.0f;
  float physicsAngularDamping = 0.0f;
  float physicsFriction = 0.0f;
  uint8_t physicsAwake = 0;
  uint8_t physicsKinematic = 0;
  int32_t physicsPointCount = 0;
  PhysicsPoint* physicsPoints = nullptr;  // owned
  CObject* parent = nullptr;              // set by Object_LinkParents
  ObjectEventList events[EVENT_TYPE_COUNT] = {};
  // Instances whose object is this one, and instances of this object and of
  // its descendants, in the order they were added.
  SLinkedList<CInstance> instances;
  SLinkedList<CInstance> descendantInstances;
  // The order the last event pass found the instances in (prefetching).
  WalkHints instanceWalk;
  // HasDrawEvent's answers, one bit per entry of kDrawPassNumbers, as of
  // g_ObjectEventsVersion == drawEventsVersion.
  mutable uint32_t drawEventsVersion = 0;
  mutable uint8_t drawEvents = 0;

  explicit CObject(int32_t index);
  ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Releases the name, points, events and list nodes; back to the defaults.
  void Reset();
  void SetName(const char* text);
  // Reads an OBJT record; the caller has checked that the record lies inside
  // the package (Object_LoadChunk does); laid out for the package's version.
  bool LoadFromPackage(const uint8_t* record, const PackageImage& package);
  // Sets the event of (type, number), growing the type's list; the object owns it.
  void SetEvent(int32_t type, int32_t number, CEvent* event);
  // The object's own usable event of (type, number), or null. A type above 13
  // or a negative number is the fatal error "Invalid event argument".
  CEvent* GetEvent(int32_t type, int32_t number) const;
  // The event as PerformEvent would find it for an instance of this object.
  CEvent* FindEvent(int32_t type, int32_t number) const;
  // This object or an ancestor has the event (no collision fallback).
  bool HasEvent(int32_t type, int32_t number) const;
  // HasEvent(EV_DRAW, number), kept per object for the draw events the room's
  // drawing performs (kDrawPassNumbers) until the objects' events or parents
  // change (g_ObjectEventsVersion).
  bool HasDrawEvent(int32_t number) const;
  // Whether index is the parent, grand-parent ... of this object.
  bool HasAncestor(int32_t index) const;
  bool PrepareEvents();

  // Adds the instance to this object's list and to the descendant lists of it
  // and its ancestors; RemoveInstance takes it out of them all.
  void AddInstance(CInstance* instance);
  void RemoveInstance(CInstance* instance);
};

// The object table: a CHash of 512 buckets keyed by object index, and one
// more than the highest object index loaded or added. Object_FreeTable
// empties it (Runner_ResetRunState).
struct ObjectTable {
  CHash<CObject> hash{512};
  int32_t count = 0;
  // Records object_delete took out of the table, kept until
  // Object_ReleaseDeleted.
  std::vector<CObject*> deleted;
};
extern ObjectTable g_ObjectTable;

inline CHash<CObject>& g_ObjectHash = g_ObjectTable.hash;
inline int32_t& g_ObjectCount = g_ObjectTable.count;
// The options chunk's switches of the collision mode, as a run starts with
// them.
struct CollisionModeOptions {
  // Selects the collision index instead of the pair list.
  uint8_t useCollisionTree = 0;
  // Collision boxes of the tree mode follow the options chunk's switch.
  uint8_t collisionTreeBoxes = 0;
};
extern CollisionModeOptions g_CollisionModeOptions;

inline uint8_t& g_UseCollisionTree = g_CollisionModeOptions.useCollisionTree;
inline uint8_t& g_OptCollisionTreeBoxes = g_CollisionModeOptions.collisionTreeBoxes;

// Rows of objects per event: row = type * 256 + number; each row lists in
// ascending index every object that has the event itself or by inheritance.
constexpr int32_t EVENT_ROW_COUNT = 14 * 256;
struct EventObjectRow {
  int32_t capacity;
  int32_t* objects;
};
inline int32_t Event_Row(int32_t type, int32_t number) { return type * 256 + number; }

// Pairs of objects of which at least one has a collision event with the other.
struct CollisionPair {
  int32_t a;
  int32_t b;
  CObject* objectA;
  CObject* objectB;
  uint8_t active;
};

// What the objects' events are gathered into once the object table is read:
// the rows, which rows are known to be empty, and the collision pairs.
// Object_FreeEventLists empties it (Runner_ResetRunState).
struct ObjectEventTables {
  EventObjectRow rows[EVENT_ROW_COUNT] = {};
  int32_t rowCounts[EVENT_ROW_COUNT] = {};
  // Per row: 1 when the rows are built and the row is empty.
  uint8_t rowKnownEmpty[EVENT_ROW_COUNT] = {};
  CollisionPair* collisionPairs = nullptr;
  int32_t collisionPairCount = 0;
  int32_t collisionPairCapacity = 0;
};
extern ObjectEventTables g_ObjectEventTables;

inline EventObjectRow (&g_EventObjectLists)[EVENT_ROW_COUNT] = g_ObjectEventTables.rows;
inline int32_t (&g_EventObjectCounts)[EVENT_ROW_COUNT] = g_ObjectEventTables.rowCounts;
inline uint8_t (&g_EventRowKnownEmpty)[EVENT_ROW_COUNT] = g_ObjectEventTables.rowKnownEmpty;
inline CollisionPair*& g_CollisionPairs = g_ObjectEventTables.collisionPairs;
inline int32_t& g_CollisionPairCount = g_ObjectEventTables.collisionPairCount;
inline int32_t& g_CollisionPairCapacity = g_ObjectEventTables.collisionPairCapacity;

// Empties the table (deleting the objects) and sets the count to 0.
void Object_InitTable();
// Files the object under its index, raising g_ObjectCount past it; the table owns it.
void Object_Insert(CObject* object);
// Reads the OBJT chunk (data/size: the chunk's contents, laid out for the
// image's format version). The whole chunk is checked before anything
// changes: a damaged chunk gives false with the reason in *error (the caller
// reports it) and the table unchanged.
bool Object_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);
// Prepares every object's events; links the parents.
bool Object_Prepare();
// Deletes every object and empties the table.
void Object_FreeTable();

CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
// The name, "<undefined>" for an absent index (null for an object without a name).
const char* Object_GetName(int32_t index);
// The index of the first object in table order with exactly that name, or -1.
int32_t Object_Find(const char* name);
// Lets constant look-ups find objects by name.
void Object_RegisterNameFinder();
// object_add: a new empty object "__newobject<N>" at index g_ObjectCount.
int32_t Object_Add();
// object_delete: takes the object out of the table at once (it no longer
// exists for any look-up); the record is destroyed by Object_ReleaseDeleted.
bool Object_Delete(int32_t index);
// Destroys the records deleted since the last call. Their instances are left
// without an object record (they keep their object index, which names
// nothing), no parent pointer or collision pair keeps naming them, and the
// instances below them leave the lists of their former ancestors. The game
// step calls it between its passes, where nothing walks an object's lists.
void Object_ReleaseDeleted();
// Makes parentIndex (-1: none) the object's parent, moving the instances of
// the object and of those below it from the lists of the old ancestors to
// those of the new. The caller rebuilds the event lists.
void Object_SetParent(CObject* object, int32_t parentIndex);
// Sets each object's parent pointer from its parent index.
void Object_LinkParents();
// Empties both instance lists of every object.
void Object_ClearAllInstanceLists();
// Rebuilds every per-event object row and the collision pair list.
void Object_BuildEventLists();
void Object_BuildCollisionPairs();
// Releases the rows' arrays and the pair array.
void Object_FreeEventLists();
// True when the rows are current and say that no object has event (type,
// number), its own or inherited: a quick answer before a look-up. False
// whenever that is not known.
inline bool Object_NoneHasEvent(int32_t type, int32_t number) {
  return (uint32_t)type < (uint32_t)EVENT_TYPE_COUNT && (uint32_t)number < 256u &&
         g_EventRowKnownEmpty[Event_Row(type, number)] != 0;
}
