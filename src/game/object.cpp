/*
 * Keeps the table of object records, loads them from the game package, and derives from them the
 * rows of objects per event and the collision pairs. Loading checks every record against the
 * package before creating any object, then links parents by index. Object_BuildEventLists turns
 * the finished table into rows and pairs. Changes that can affect events raise a shared version,
 * which makes cached answers in the records expire. Deletion has two stages: a record leaves the
 * table at once, but is destroyed later by Object_ReleaseDeleted, when nothing is walking its
 * lists.
 */
#include "game/object.h"
#include "script/constants.h"
#include "core/byte_reader.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/package_limits.h"
#include "game/instance.h"
#include "game/general_settings.h"
#include "core/package_image.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"

ObjectTable g_ObjectTable;
CollisionModeOptions g_CollisionModeOptions;
ObjectEventTables g_ObjectEventTables;
// Compared by CObject::HasDrawEvent with the version its stored answers were made at. It starts at
// 1 and skips 0 when it wraps, so 0 never matches the current version.
uint32_t g_ObjectEventsVersion = 1;

namespace {
void EventsChanged() {
  if (++g_ObjectEventsVersion == 0) g_ObjectEventsVersion = 1;
}

// The rows describe the object table as it is from when they are built until
// something could give an object an event the rows do not list: then nothing
// is known to be empty any more.
void RowsStale() {
  std::memset(g_EventRowKnownEmpty, 0, sizeof g_EventRowKnownEmpty);
  EventsChanged();
}

void FreeCollisionPairs() {
  MM_Free(g_CollisionPairs);
  g_CollisionPairs = nullptr;
  g_CollisionPairCount = 0;
  g_CollisionPairCapacity = 0;
}
}  // namespace

namespace {

// Event numbers index the type's list directly; a larger number in a package
// is damage, not an event (collision numbers are object indices, below 100000).
constexpr uint32_t kMaxEventNumber = 99999;

// Offset of the physics fields and of the event table in an object record.
constexpr uint32_t kRecordHeader = 32;
// Versions 6 to 8 store nine 4-byte fields, 36 bytes; version 9 adds three more, making 48.
// CheckRecord and LoadFromPackage both step over the fields with this size, so they must agree
// with it.
uint32_t PhysicsSize(int32_t version) { return version >= 9 ? 48 : (version >= 6 ? 36 : 0); }

// Whether a text starting at the offset ends inside the package.
bool TextInside(const uint8_t* base, size_t size, uint32_t offset) {
  // Offset 0 stands for an absent text, which LoadFromPackage turns into a null name.
  return offset == 0 || TextAt(base, size, offset) != nullptr;
}

// Checks one object record and everything it leads to against the package.
// Adds to *cost the entries the object will allocate (physics points and
// event slots): records may share their lists, so the file's size alone does
// not bound what the objects make.
bool CheckRecord(const uint8_t* base, size_t size, uint32_t offset, int32_t version, uint64_t* cost) {
  if (!Inside(size, offset, kRecordHeader)) return false;
  const uint8_t* r = base + offset;
  if (!TextInside(base, size, ReadU32(r))) return false;
  // Kept in 64 bits so that adding sizes to an offset near the 32-bit limit cannot wrap round to a
  // small, seemingly valid position.
  uint64_t pos = (uint64_t)offset + kRecordHeader;
  if (version >= 6) {
    if (!Inside(size, pos, PhysicsSize(version))) return false;
    int32_t points = ReadI32(base + pos + 32);
    pos += PhysicsSize(version);
    // The sign is tested before the cast: -1 would otherwise become a huge unsigned count, and its
    // product with 8 would wrap.
    if (points < 0 || !Inside(size, pos, (uint64_t)points * 8)) return false;
    pos += (uint64_t)points * 8;
    *cost += (uint64_t)points;
  }
  if (!Inside(size, pos, 4)) return false;
  uint32_t types = ReadU32(base + pos);
  pos += 4;
  if (!Inside(size, pos, (uint64_t)types * 4)) return false;
  // LoadFromPackage ignores types past EVENT_TYPE_COUNT in the same way, so their lists need no
  // check. The two limits have to stay the same.
  uint32_t readTypes = types < (uint32_t)EVENT_TYPE_COUNT ? types : (uint32_t)EVENT_TYPE_COUNT;
  for (uint32_t t = 0; t < readTypes; ++t) {
    uint32_t listAt = ReadU32(base + pos + 4 * t);
    if (!Inside(size, listAt, 4)) return false;
    uint32_t count = ReadU32(base + listAt);
    if (!Inside(size, (uint64_t)listAt + 4, (uint64_t)count * 4)) return false;
    for (uint32_t e = 0; e < count; ++e) {
      uint32_t eventAt = ReadU32(base + listAt + 4 + 4 * (size_t)e);
      if (!Inside(size, eventAt, 8)) return false;
      // The number decides how many slots the loader allocates, hence the limit. Each entry is
      // charged its number plus one: events 3 and 5 of one list cost 4 + 6 = 10, though the list
      // ends up with 6 slots, so the charge is an upper bound.
      if (ReadU32(base + eventAt) > kMaxEventNumber) return false;
      *cost += 1 + ReadU32(base + eventAt);
      // With a zero in the second field nothing after the first 8 bytes is checked; otherwise the
      // offset that follows must lead to 36 bytes inside the package.
      if (ReadU32(base + eventAt + 4) == 0) continue;
      if (!Inside(size, (uint64_t)eventAt + 8, 4)) return false;
      uint32_t actionAt = ReadU32(base + eventAt + 8);
      if (!Inside(size, actionAt, 36)) return false;
    }
  }
  return true;
}

// A reader's failure: the message goes to the caller, who reports it.
bool LoadFail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

// Appends an object index to a row, growing it by 5 entries at a time.
void RowAppend(int32_t row, int32_t objectIndex) {
  EventObjectRow& r = g_EventObjectLists[row];
  int32_t& count = g_EventObjectCounts[row];
  if (count >= r.capacity) {
    r.capacity += 5;
    r.objects = (int32_t*)MM_Realloc(r.objects, sizeof(int32_t) * (size_t)r.capacity);
  }
  r.objects[count++] = objectIndex;
}

void BuildRow(int32_t type, int32_t number) {
  int32_t row = Event_Row(type, number);
  // Only the count is reset; the row keeps its memory and capacity for the rebuild. Objects are
  // then added in rising index order.
  g_EventObjectCounts[row] = 0;
  for (int32_t i = 0; i < g_ObjectCount; ++i) {
    CObject* object = Object_Get(i);
    if (object != nullptr && object->FindEvent(type, number) != nullptr) RowAppend(row, i);
  }
}

void PairAppend(int32_t a, int32_t b, CObject* objectA, CObject* objectB) {
  if (g_CollisionPairCount >= g_CollisionPairCapacity) {
    g_CollisionPairCapacity += 5;
    g_CollisionPairs =
        (CollisionPair*)MM_Realloc(g_CollisionPairs, sizeof(CollisionPair) * (size_t)g_CollisionPairCapacity);
  }
  // The indices are stored in the order given, and objectB may be null when no object has that
  // index. The pair starts active; Object_Delete switches it off.
  g_CollisionPairs[g_CollisionPairCount++] = CollisionPair{a, b, objectA, objectB, 1};
}

bool PairExists(int32_t lo, int32_t hi) {
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    const CollisionPair& p = g_CollisionPairs[i];
    if (p.a == lo && p.b == hi) return true;
  }
  return false;
}

}  // namespace

// ---- object record ----

CObject::CObject(int32_t objectIndex) {
  // Reset frees what the name, the points and the event lists point at, so those members must
  // already be null or empty when this body starts.
  Reset();
  index = objectIndex;
  parent = nullptr;
}

CObject::~CObject() { Reset(); }

// Brings the record back to its defaults and frees the name, physics points and events it owns.
// The constructor, the destructor and LoadFromPackage all use it. It leaves index alone, so a
// record that is loaded again keeps its place in the table.
void CObject::Reset() {
  flags = OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED;
  spriteIndex = -1;
  depth = 0;
  parentIndex = -1;
  maskIndex = -1;
  parent = nullptr;
  MM_Free(name);
  name = nullptr;
  usesPhysics = 0;
  physicsSensor = 0;
  physicsShape = 0;
  physicsGroup = 0;
  physicsDensity = physicsRestitution = physicsLinearDamping = physicsAngularDamping = physicsFriction = 0.0f;
  physicsAwake = 0;
  physicsKinematic = 0;
  MM_Free(physicsPoints);
  physicsPoints = nullptr;
  physicsPointCount = 0;
  for (ObjectEventList& list : events) {
    for (int32_t i = 0; i < list.count; ++i) delete list.events[i];
    MM_Free(list.events);
    list.events = nullptr;
    list.count = 0;
  }
  instances.Clear();
  descendantInstances.Clear();
}

// An empty text is stored as null, so readers of name have to expect null. The text must not be
// the record's own name, which is freed before the copy is made.
void CObject::SetName(const char* text) {
  MM_Free(name);
  name = nullptr;
  if (text != nullptr && text[0] != '\0') name = MM_CopyText(text);
}

// Reads without any bounds checks of its own: the record must have passed CheckRecord with the
// same package. The layout is the 32-byte header, the physics fields and points from version 6 on,
// then the event table.
bool CObject::LoadFromPackage(const uint8_t* record, const PackageImage& package) {
  Reset();
  const uint8_t* base = package.base;
  const int32_t version = package.version;
  uint32_t nameAt = ReadU32(record);
  SetName(nameAt != 0 ? reinterpret_cast<const char*>(base + nameAt) : nullptr);
  uint32_t sprite = ReadU32(record + 4);
  // Drops the top bit when the three bits below it are clear: 0x80000005 becomes 5. A value of
  // 0xFFFFFFFF has those bits set, so it stays as it is and reads as -1.
  if ((sprite & 0x70000000u) == 0) sprite &= 0x7FFFFFFFu;
  spriteIndex = (int32_t)sprite;
  // Replaces the defaults from Reset, which include visible; here visibility comes from the
  // record.
  flags = OBJECT_COLLISIONS_ENABLED;
  if (ReadU32(record + 8) != 0) flags |= OBJECT_VISIBLE;
  if (ReadU32(record + 12) != 0) flags |= OBJECT_SOLID;
  depth = ReadI32(record + 16);
  if (ReadU32(record + 20) != 0) flags |= OBJECT_PERSISTENT;
  parentIndex = ReadI32(record + 24);
  maskIndex = ReadI32(record + 28);
  const uint8_t* p = record + kRecordHeader;
  if (version >= 6) {
    usesPhysics = ReadU32(p) != 0;
    physicsSensor = ReadU32(p + 4) != 0;
    physicsShape = ReadI32(p + 8);
    physicsDensity = ReadF32(p + 12);
    physicsRestitution = ReadF32(p + 16);
    physicsGroup = ReadI32(p + 20);
    physicsLinearDamping = ReadF32(p + 24);
    physicsAngularDamping = ReadF32(p + 28);
    physicsPointCount = ReadI32(p + 32);
    if (version >= 9) {
      physicsFriction = ReadF32(p + 36);
      physicsAwake = ReadU32(p + 40) != 0;
      physicsKinematic = ReadU32(p + 44) != 0;
    } else {
      // Versions 6 to 8 do not store these three fields, so they get fixed values.
      physicsFriction = 0.2f;
      physicsAwake = 1;
      physicsKinematic = 0;
    }
    p += PhysicsSize(version);
    if (physicsPointCount > 0) {
      physicsPoints = (PhysicsPoint*)MM_Alloc(sizeof(PhysicsPoint) * (size_t)physicsPointCount);
      for (int32_t i = 0; i < physicsPointCount; ++i) {
        physicsPoints[i].x = ReadF32(p + 8 * (size_t)i);
        physicsPoints[i].y = ReadF32(p + 8 * (size_t)i + 4);
      }
    }
    // The event table follows directly after the points, 8 bytes for each.
    p += 8 * (size_t)physicsPointCount;
  }
  uint32_t types = ReadU32(p);
  if (types > (uint32_t)EVENT_TYPE_COUNT) types = EVENT_TYPE_COUNT;
  for (uint32_t t = 0; t < types; ++t) {
    const uint8_t* list = base + ReadU32(p + 4 + 4 * t);
    uint32_t count = ReadU32(list);
    for (uint32_t e = 0; e < count; ++e) {
      const uint8_t* entry = base + ReadU32(list + 4 + 4 * (size_t)e);
      int32_t number = (int32_t)ReadU32(entry);
      ObjectEventList& slots = events[t];
      // Slots are indexed by event number, with null for the gaps. When number 5 meets a list of 2
      // slots, it grows to 6 and slots 2 to 5 are cleared before one is filled.
      if (number >= slots.count) {
        slots.events = (CEvent**)MM_Realloc(slots.events, sizeof(CEvent*) * (size_t)(number + 1));
        for (int32_t i = slots.count; i <= number; ++i) slots.events[i] = nullptr;
        slots.count = number + 1;
      }
      // A number listed twice loads into the same CEvent again instead of replacing the pointer
      // and losing the first one.
      if (slots.events[number] == nullptr) slots.events[number] = new CEvent();
      slots.events[number]->Load(package, entry);
    }
  }
  return true;
}

// Takes ownership of the event, even when the type or number is out of range: it is deleted then,
// so the caller must not use it afterwards. A null event empties the slot.
void CObject::SetEvent(int32_t type, int32_t number, CEvent* event) {
  RowsStale();
  if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) {
    delete event;
    return;
  }
  ObjectEventList& list = events[type];
  if (number >= list.count) {
    list.events = (CEvent**)MM_Realloc(list.events, sizeof(CEvent*) * (size_t)(number + 1));
    for (int32_t i = list.count; i <= number; ++i) list.events[i] = nullptr;
    list.count = number + 1;
  }
  // Storing the event that is already in the slot must not delete it.
  if (list.events[number] != event) delete list.events[number];
  list.events[number] = event;
}

// Looks in this object's own slots and not in its parents'. A bad type or a negative number
// reports an error, while a number past the end of the list quietly gives null. An event whose
// defined member is null counts as absent.
CEvent* CObject::GetEvent(int32_t type, int32_t number) const {
  if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) {
    Error_ShowRuntime("Invalid event argument", true);
    return nullptr;
  }
  const ObjectEventList& list = events[type];
  if (number >= list.count) return nullptr;
  CEvent* event = list.events[number];
  return event != nullptr && event->defined != nullptr ? event : nullptr;
}

CEvent* CObject::FindEvent(int32_t type, int32_t number) const {
  int32_t found = index;
  return Event_FindFrom(this, type, number, &found);
}

bool CObject::HasEvent(int32_t type, int32_t number) const {
  int32_t found = index;
  return Event_FindOwnChain(this, type, number, &found) != nullptr;
}

// Answers for the numbers in kDrawPassNumbers come from stored bits, one for each position in that
// array; other numbers take the full search each time.
bool CObject::HasDrawEvent(int32_t number) const {
  int32_t bit = 0;
  while (bit < (int32_t)std::size(kDrawPassNumbers) && kDrawPassNumbers[bit] != number) ++bit;
  if (bit == (int32_t)std::size(kDrawPassNumbers)) return HasEvent(EV_DRAW, number);
  // Any event change since the bits were made refreshes all of them together. They are held in a
  // uint8_t, so kDrawPassNumbers can have at most 8 entries unless the type is widened.
  if (drawEventsVersion != g_ObjectEventsVersion) {
    uint8_t answers = 0;
    for (size_t i = 0; i < std::size(kDrawPassNumbers); ++i)
      if (HasEvent(EV_DRAW, kDrawPassNumbers[i])) answers |= (uint8_t)(1u << i);
    drawEvents = answers;
    drawEventsVersion = g_ObjectEventsVersion;
  }
  return (drawEvents >> bit) & 1u;
}

// Follows parent indices, not the parent pointers, and does not count the object as its own
// ancestor. If object 7 has parent 4 and 4 has parent 2, asking 7 about 2 compares 4, moves to
// object 4, then matches 2. The index is compared before the lookup, so it can match even when no
// such object exists.
bool CObject::HasAncestor(int32_t ancestor) const {
  // The step limit keeps a damaged parent cycle from looping forever.
  const CObject* walk = this;
  for (int32_t steps = 0; steps <= g_ObjectCount; ++steps) {
    int32_t parentIdx = walk->parentIndex;
    if (parentIdx < 0) return false;
    if (parentIdx == ancestor) return true;
    walk = Object_Get(parentIdx);
    if (walk == nullptr) return false;
  }
  return false;
}

// Stops at the first event that fails to prepare. The event globals are set before each call, and
// this loop does not move them on after a failure, so they still tell which event it was.
bool CObject::PrepareEvents() {
  for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
    const ObjectEventList& list = events[type];
    for (int32_t number = 0; number < list.count; ++number) {
      g_EventType = type;
      g_EventNumber = number;
      CEvent* event = list.events[number];
      if (event != nullptr && !event->Prepare()) return false;
    }
  }
  return true;
}

// ---- object table ----

void Object_FreeTable() {
  RowsStale();
  // Records waiting for release have already left the hash, so deleting them here and the hash's
  // values afterwards destroys each record once.
  for (CObject* record : g_ObjectTable.deleted) delete record;
  g_ObjectTable.deleted.clear();
  g_ObjectHash.DeleteAll(CONTAINER_DELETE_VALUE);
  g_ObjectCount = 0;
}

void Object_InitTable() { Object_FreeTable(); }

// Hands the object to the table, which deletes it in Object_FreeTable.
void Object_Insert(CObject* object) {
  EventsChanged();
  g_ObjectHash.Insert(object->index, object);
  // The count is one past the highest index, not the number of objects: inserting index 7 when the
  // count is 3 makes it 8. Loops up to the count must therefore expect null from Object_Get.
  if (object->index >= g_ObjectCount) g_ObjectCount = object->index + 1;
}

bool Object_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error) {
  RowsStale();
  const uint8_t* base = image.base;
  const int32_t version = image.version;
  size_t packageSize = image.size;
  // Record offsets count from the start of the package image, so the chunk has to be a part of
  // that same image and not a copy.
  if (base == nullptr || data < base || !Inside(packageSize, (uint64_t)(data - base), size)) {
    return LoadFail(error, "Error on load\nThe object chunk lies outside the game package\n");
  }
  if (size < 4) return LoadFail(error, "Error on load\nThe object chunk is damaged\n");
  uint32_t count = ReadU32(data);
  // The test for at least 4 bytes comes first, as size - 4 would otherwise wrap to a huge value.
  if ((uint64_t)count * 4 > size - 4 || count > 100000) {
    return LoadFail(error, "Error on load\nThe object chunk is damaged\n");
  }
  uint64_t cost = 0;
  // All records are checked before the first object is created, so a refused chunk leaves no
  // half-loaded table. The cost runs on over all objects, since the limit applies to their total.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = ReadU32(data + 4 + 4 * (size_t)i);
    if (offset != 0 && !CheckRecord(base, packageSize, offset, version, &cost)) {
      char text[96];
      std::snprintf(text, sizeof text, "Error on load\nObject %u lies outside the game package\n", i);
      return LoadFail(error, text);
    }
    if (cost > kPackageMaxObjectEntries) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "Error on load\nObject %u takes the objects past %u physics points and event slots\n", i,
                    kPackageMaxObjectEntries);
      return LoadFail(error, text);
    }
  }
  // Empty entries count too: an offset of 0 leaves its index without an object, and the objects
  // after it keep their own indices.
  g_ObjectCount = (int32_t)count;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = ReadU32(data + 4 + 4 * (size_t)i);
    if (offset == 0) continue;
    CObject* object = new CObject((int32_t)i);
    object->LoadFromPackage(base + offset, image);
    g_ObjectHash.Insert((int32_t)i, object);
  }
  // Linking waits until all objects are in the table, because a parent may have a higher index
  // than its child.
  Object_LinkParents();
  return true;
}

// Prepares the events of each object and gives up at the first failure, before parents are linked.
// g_EventObject is set first, completing the event globals that PrepareEvents sets.
bool Object_Prepare() {
  g_VerboseConsole->Output("Preparing %d objects:\n", g_ObjectCount);
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    if (object == nullptr) continue;
    g_VerboseConsole->Output("\tObjects %d: %s\n", object->index, object->name != nullptr ? object->name : "");
    g_EventObject = object->index;
    if (!object->PrepareEvents()) return false;
  }
  Object_LinkParents();
  return true;
}

CObject* Object_Get(int32_t index) {
  if (index < 0) return nullptr;
  return g_ObjectHash.Find(index);
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

// An unknown index gives a placeholder text, but an existing object without a name gives null.
const char* Object_GetName(int32_t index) {
  CObject* object = Object_Get(index);
  return object != nullptr ? object->name : "<undefined>";
}

// Searches the whole table, with exact, case-sensitive comparison, and skips objects without a
// name. If two objects share a name, the one the hash iterator reaches first is returned.
int32_t Object_Find(const char* text) {
  if (text == nullptr) return -1;
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    if (object != nullptr && object->name != nullptr && strcmp(object->name, text) == 0) return it.Key();
  }
  return -1;
}

// Uses the index just past the current range. Object_Delete does not lower the count, so the index
// of a deleted object is not handed out again by this function while the table lives.
int32_t Object_Add() {
  int32_t index = g_ObjectCount;
  CObject* object = new CObject(index);
  char name[32];
  std::snprintf(name, sizeof name, "__newobject%d", index);
  object->SetName(name);
  // An object naming this index as its parent now inherits from it.
  EventsChanged();
  g_ObjectHash.Insert(index, object);
  g_ObjectCount = index + 1;
  return index;
}

namespace {

// Takes the instances of the record and of the objects below it out of the
// descendant lists of the record's ancestors, or puts them in.
void LeaveAncestors(CObject* record) {
  for (auto* node = record->descendantInstances.head; node != nullptr; node = node->next) {
    CObject* ancestor = record->parent;
    // The step limit ends the walk if the parent pointers form a cycle.
    for (int32_t steps = 0; ancestor != nullptr && steps <= g_ObjectCount; ++steps) {
      ancestor->descendantInstances.Remove(node->value);
      ancestor = ancestor->parent;
    }
  }
}

// The reverse of LeaveAncestors. Both follow the parent pointer as it is at the time of the call,
// so one has to run before that pointer changes and the other after.
void JoinAncestors(CObject* record) {
  for (auto* node = record->descendantInstances.head; node != nullptr; node = node->next) {
    CObject* ancestor = record->parent;
    for (int32_t steps = 0; ancestor != nullptr && steps <= g_ObjectCount; ++steps) {
      ancestor->descendantInstances.Add(node->value);
      ancestor = ancestor->parent;
    }
  }
}

// Destroys a record taken out of the table, leaving nothing pointing at it.
void DestroyDeleted(CObject* record) {
  // With the record gone its ancestors are no longer reached from the
  // instances below it: take those instances out of the ancestors' lists now,
  // since their later removal cannot find them there.
  LeaveAncestors(record);
  // No instance, object or collision pair may keep pointing at the record.
  for (CHashIterator<CInstance> it(&g_InstanceIdMap); !it.Done(); it.Next()) {
    CInstance* instance = it.Value();
    if (instance == nullptr) continue;
    if (instance->object == record) instance->object = nullptr;
    if (instance->previousObject == record) instance->previousObject = nullptr;
  }
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    if (object != nullptr && object->parent == record) object->parent = nullptr;
  }
  // Other records waiting for release are no longer in the hash, so their parent pointers need a
  // pass of their own.
  for (CObject* other : g_ObjectTable.deleted) {
    if (other->parent == record) other->parent = nullptr;
  }
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    CollisionPair& pair = g_CollisionPairs[i];
    if (pair.objectA == record) pair.objectA = nullptr;
    if (pair.objectB == record) pair.objectB = nullptr;
  }
  delete record;
}

}  // namespace

// Gives true also when there is no such object, so deleting twice does no harm.
bool Object_Delete(int32_t index) {
  CObject* record = Object_Get(index);
  if (record == nullptr) return true;
  // Out of the table at once; the record itself lives until the passes are
  // done with it (Object_ReleaseDeleted): a pass may be walking its instance
  // lists, its ancestors' lists or running one of its events right now.
  g_ObjectHash.Delete(index, CONTAINER_KEEP_VALUE);
  g_ObjectTable.deleted.push_back(record);
  // The objects below it no longer inherit its events.
  EventsChanged();
  // The pairs are switched off now but keep their pointers, which stay valid until DestroyDeleted
  // clears them and frees the record.
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    CollisionPair& pair = g_CollisionPairs[i];
    if (pair.objectA == record || pair.objectB == record) pair.active = 0;
  }
  return true;
}

void Object_ReleaseDeleted() {
  // One at a time: the records still waiting may name the one destroyed as
  // their parent.
  while (!g_ObjectTable.deleted.empty()) {
    CObject* record = g_ObjectTable.deleted.back();
    // Removed from the waiting list before it is destroyed, because DestroyDeleted walks that list
    // and should meet only the other records.
    g_ObjectTable.deleted.pop_back();
    DestroyDeleted(record);
  }
}

void Object_SetParent(CObject* object, int32_t parentIndex) {
  // The instances leave the old ancestors while the old parent pointer still leads to them. After
  // the pointer has changed, those lists could no longer be found from here.
  LeaveAncestors(object);
  object->parentIndex = parentIndex < 0 ? -1 : parentIndex;
  object->parent = parentIndex >= 0 && parentIndex <= 999999 ? Object_Get(parentIndex) : nullptr;
  JoinAncestors(object);
  RowsStale();
}

void Object_LinkParents() {
  RowsStale();
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    if (object == nullptr) continue;
    if (object->parentIndex >= 0 && object->parentIndex <= 99999) {
      CObject* parent = Object_Get(object->parentIndex);
      // When no object has the parent's index, the pointer keeps the value it had.
      if (parent != nullptr) object->parent = parent;
    }
  }
}

void Object_ClearAllInstanceLists() {
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    CObject* object = it.Value();
    if (object == nullptr) continue;
    object->instances.Clear();
    object->descendantInstances.Clear();
  }
}

// Fills the rows from the objects' events, builds the collision pairs, and last marks which rows
// are known to be empty. It has to run again after a change that calls RowsStale if those marks
// are to be of use.
void Object_BuildEventLists() {
  BuildRow(EV_CREATE, 0);
  BuildRow(EV_DESTROY, 0);
  for (int32_t n = 0; n <= 12; ++n) BuildRow(EV_ALARM, n);
  for (int32_t n = 0; n <= 16; ++n) BuildRow(EV_STEP, n);
  // Collision rows stay empty, as collisions are handled through the pairs and flags of
  // Object_BuildCollisionPairs. They are not marked as known to be empty, since an object may well
  // have such an event.
  for (int32_t n = 0; n < 256; ++n) g_EventObjectCounts[Event_Row(EV_COLLISION, n)] = 0;
  for (int32_t type : {EV_KEYBOARD, EV_MOUSE, EV_OTHER, EV_KEYPRESS, EV_KEYRELEASE, EV_GESTURE}) {
    for (int32_t n = 0; n <= 128; ++n) BuildRow(type, n);
  }
  // All draw rows are cleared, but only the numbers in kDrawPassNumbers are filled. A zero count
  // in another draw row therefore says nothing about the objects.
  for (int32_t n = 0; n < 256; ++n) g_EventObjectCounts[Event_Row(EV_DRAW, n)] = 0;
  for (int32_t n : kDrawPassNumbers) BuildRow(EV_DRAW, n);
  Object_BuildCollisionPairs();
  // Only these rows are built from the objects' tables.
  auto known = [](int32_t type, int32_t last, int32_t first = 0) {
    for (int32_t n = first; n <= last; ++n) {
      g_EventRowKnownEmpty[Event_Row(type, n)] = g_EventObjectCounts[Event_Row(type, n)] == 0;
    }
  };
  // Must come before the calls to known, because it clears every mark.
  RowsStale();
  known(EV_CREATE, 0);
  known(EV_DESTROY, 0);
  known(EV_ALARM, 12);
  known(EV_STEP, 16);
  for (int32_t type : {EV_KEYBOARD, EV_MOUSE, EV_OTHER, EV_KEYPRESS, EV_KEYRELEASE, EV_GESTURE}) known(type, 128);
  // Passing n as both first and last marks that single row.
  for (int32_t n : kDrawPassNumbers) known(EV_DRAW, n, n);
}

void Object_BuildCollisionPairs() {
  FreeCollisionPairs();

  // Stays true when there are no objects at all. One object without physics is enough to make it
  // false.
  bool allPhysics = true;
  for (CHashIterator<CObject> it(&g_ObjectHash); !it.Done(); it.Next()) {
    if (it.Value() != nullptr && !it.Value()->usesPhysics) allPhysics = false;
  }
  // In tree mode objects are only flagged as having collisions and no pairs are stored. If every
  // object uses physics, pairs are built even when g_UseCollisionTree is set.
  bool treeMode = !allPhysics && g_UseCollisionTree;
  for (int32_t i = 0; i < g_ObjectCount; ++i) {
    CObject* a = Object_Get(i);
    if (a == nullptr) continue;
    for (int32_t j = 0; j < g_ObjectCount; ++j) {
      // The event number of a collision event is the index of the other object, so j serves as
      // both. That object may be missing, which leaves b null.
      if (a->FindEvent(EV_COLLISION, j) == nullptr) continue;
      CObject* b = Object_Get(j);
      if (treeMode) {
        a->flags |= OBJECT_HAS_COLLISIONS;
        if (b != nullptr) b->flags |= OBJECT_HAS_COLLISIONS;
        continue;
      }
      int32_t lo = i < j ? i : j;
      int32_t hi = i < j ? j : i;
      // Two objects that each have an event for the other need one pair. With objects 2 and 5, i =
      // 2 comes first and stores (2, 5), which is found when i reaches 5. If only 5 has the event,
      // (5, 2) is stored, and nothing later looks for it again. This relies on i rising through
      // the loop.
      if (PairExists(lo, hi)) continue;
      a->flags |= OBJECT_HAS_COLLISIONS;
      if (b != nullptr) b->flags |= OBJECT_HAS_COLLISIONS;
      PairAppend(i, j, a, b);
    }
  }
}

// Unlike BuildRow, this gives back the rows' memory as well. Counts and capacities go to zero, so
// a later build allocates afresh.
void Object_FreeEventLists() {
  RowsStale();
  for (int32_t row = 0; row < EVENT_ROW_COUNT; ++row) {
    MM_Free(g_EventObjectLists[row].objects);
    g_EventObjectLists[row].objects = nullptr;
    g_EventObjectLists[row].capacity = 0;
    g_EventObjectCounts[row] = 0;
  }
  FreeCollisionPairs();
}

// Lets the script constants resolve object names to indices through Object_Find.
void Object_RegisterNameFinder() { Constants_SetResourceFinder(ConstantResourceKind::Object, Object_Find); }
