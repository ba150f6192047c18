// Event look-up with parent inheritance and the collision fallback, the
// event context, the nesting limit, event_inherited, the filtered entry
// points, events that create and destroy instances, and the event names.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/function_registry.h"
#include "object_world.h"
#include "package_writer.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "world/room_services.h"

namespace {

using objtest::Ran;

// Builds small object trees, performs events on them and checks which code ran, for which object
// and in what event context. In most tests an event is just a code number: running it appends an
// entry to `ran` and then calls the handler in `actions`, if the test set one, which may perform
// further events. Entries pile up, so tests clear `ran` between phases. The last fixture loads a
// built package instead and runs real bytecode, whose calls land in `s_records`.
class EventDispatchTest : public objtest::World {};

// Expected code of a row in which nothing may run. The eventObject of such a row is filler and is
// not compared.
constexpr int32_t kNone = -1;

TEST_F(EventDispatchTest, FindsTheNearestEventUpTheParentChain) {
  AddObject(0, -1, "obj_base");
  AddObject(1, 0, "obj_mid");
  AddObject(2, 1, "obj_leaf");
  AddObject(3, -1, "obj_alone");
  AddObject(5, 9, "obj_orphan");  // parent 9 does not exist
  AddEvent(0, EV_STEP, 0, 1);
  AddEvent(0, EV_CREATE, 0, 2);
  AddEvent(0, EV_OTHER, 10, 3);
  AddEvent(0, EV_STEP, 1, 7);
  AddEvent(1, EV_STEP, 0, 4);
  AddEvent(1, EV_ALARM, 3, 5);
  AddEvent(2, EV_DRAW, 0, 6);
  // A slot that holds an event without code counts as empty.
  Object_Get(2)->SetEvent(EV_STEP, 1, new CEvent());
  AddEvent(5, EV_STEP, 0, 8);

  // The first three fields are the event asked for; code and eventObject say which event must
  // answer and which object must own it.
  struct Case {
    int32_t object, type, number;
    int32_t code, eventObject;
  };
  const Case cases[] = {
      {2, EV_STEP, 0, 4, 1},      // the parent's event hides the grand-parent's
      {2, EV_CREATE, 0, 2, 0},    // from the grand-parent
      {2, EV_ALARM, 3, 5, 1},
      {2, EV_DRAW, 0, 6, 2},      // its own
      {2, EV_STEP, 1, 7, 0},      // own slot without code: the search goes on
      {2, EV_OTHER, 10, 3, 0},
      {1, EV_DRAW, 0, kNone, 0},  // events of children are not inherited upward
      {3, EV_STEP, 0, kNone, 0},
      {5, EV_STEP, 0, 8, 5},
      {5, EV_CREATE, 0, kNone, 0},  // the missing parent ends the walk
      {7, EV_STEP, 0, kNone, 0},    // no such object
      {2, EV_ALARM, 4, kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "object " << c.object << " event " << c.type << "," << c.number);
    ran.clear();
    // 88, 99 and 77 match no type, number or object in the table, so a context that was not
    // restored after the event cannot pass by coincidence.
    harness::EventContext context(88, 99, 77);
    PerformEvent(nullptr, nullptr, c.object, c.type, c.number);
    if (c.code == kNone) {
      EXPECT_TRUE(ran.empty());
    } else {
      ASSERT_EQ(ran.size(), 1u);
      EXPECT_EQ(ran[0].code, c.code);
      EXPECT_EQ(ran[0].object, c.eventObject);
      EXPECT_EQ(ran[0].type, c.type);
      EXPECT_EQ(ran[0].number, c.number);
      EXPECT_EQ(ran[0].depth, 1);
    }
    // The context is back as the caller left it.
    EXPECT_EQ(g_EventObject, 77);
    EXPECT_EQ(g_EventType, 88);
    EXPECT_EQ(g_EventNumber, 99);
    EXPECT_EQ(g_PerformEventDepth, 0);

    // -5 is no object number, so the owner compared below must have been written by Event_Find.
    int32_t found = -5;
    CEvent* event = Event_Find(c.object, c.type, c.number, &found);
    EXPECT_EQ(event != nullptr, c.code != kNone);
    if (event != nullptr) {
      EXPECT_EQ(found, c.eventObject);
    }
    // The row for object 7 has no object to ask, hence the null test. For the others, the member
    // look-ups must agree with Event_Find, down to the same event pointer.
    CObject* object = Object_Get(c.object);
    if (object != nullptr) {
      EXPECT_EQ(object->FindEvent(c.type, c.number), event);
      EXPECT_EQ(object->HasEvent(c.type, c.number), event != nullptr);
    }
  }
}

TEST_F(EventDispatchTest, CollisionEventsFallBackToTheOtherObjectsAncestors) {
  AddObject(10, -1, "obj_c");
  AddObject(11, 10, "obj_b");
  AddObject(12, 11, "obj_d");
  AddObject(20, -1, "obj_x");
  AddObject(22, -1, "obj_p");
  AddObject(21, 22, "obj_y");
  // Comes after all six objects are added, so each parent number used above already has its
  // object.
  Object_LinkParents();
  AddEvent(20, EV_COLLISION, 10, 30);  // x collides with c
  AddEvent(21, EV_COLLISION, 10, 31);  // y with c
  AddEvent(22, EV_COLLISION, 11, 32);  // y's parent with b

  // `other` is the object collided with and is passed as the event number.
  struct Case {
    int32_t object, other, code, eventObject;
  };
  const Case cases[] = {
      {20, 12, 30, 20},  // d's grand-parent c
      {20, 11, 30, 20},  // b's parent c
      {20, 10, 30, 20},  // c itself
      // d's parent b is tried against y and then y's parent before d's
      // grand-parent c is tried at all.
      {21, 12, 32, 22},
      {21, 10, 31, 21},
      {20, 22, kNone, 0},  // p has no ancestors to fall back on
      {20, 40, kNone, 0},  // no object 40
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "object " << c.object << " with " << c.other);
    ran.clear();
    PerformEvent(nullptr, nullptr, c.object, EV_COLLISION, c.other);
    if (c.code == kNone) {
      EXPECT_TRUE(ran.empty());
      // Nothing ran, so there is no ran[0] for the checks below to read.
      continue;
    }
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].code, c.code);
    EXPECT_EQ(ran[0].object, c.eventObject);
    EXPECT_EQ(ran[0].number, c.other);  // event_number is the number asked for
  }
  // HasEvent has no fallback; FindEvent has.
  EXPECT_FALSE(Object_Get(20)->HasEvent(EV_COLLISION, 12));
  // Object 20 holds only the event for 10. Number 12 reaches it through the ancestors 11 and then
  // 10, a path only FindEvent takes.
  EXPECT_NE(Object_Get(20)->FindEvent(EV_COLLISION, 12), nullptr);
}

TEST_F(EventDispatchTest, NestingStopsAtThirtyTwo) {
  AddObject(0);
  AddEvent(0, EV_STEP, 0, 1);
  int32_t wanted = 0;  // how many runs the chain asks for
  int32_t calls = 0;
  // Counts before comparing, so `wanted` is the total number of runs: with 32, the 32nd run finds
  // 32 < 32 false and asks for no more. Both counters are captured by reference, so each phase
  // below can set them anew.
  actions[1] = [&](CInstance* self, CInstance* other) {
    if (++calls < wanted) PerformEvent(self, other, 0, EV_STEP, 0);
  };

  // 32 nested runs are allowed.
  wanted = 32;
  PerformEvent(nullptr, nullptr, 0, EV_STEP, 0);
  EXPECT_EQ(ran.size(), 32u);
  // The outermost run has depth 1, so the deepest permitted one reports 32.
  EXPECT_EQ(ran.back().depth, 32);
  EXPECT_EQ(ErrorLast(), "");

  // The 33rd is refused with a fatal error; the chain unwinds normally.
  ran.clear();
  // Without this reset the count would go on from 32 and reach 40 after only 8 runs, never
  // touching the limit.
  calls = 0;
  // The 32nd run still asks for another, as 32 < 40. That request is refused before its code runs,
  // so `calls` stays at 32 and no further request follows.
  wanted = 40;
  harness::EventContext context(5, 0, 0);
  PerformEvent(nullptr, nullptr, 0, EV_STEP, 0);
  EXPECT_EQ(ran.size(), 32u);
  EXPECT_NE(ErrorLast().find("PerformEvent recursion depth failure - check for infinite loops, check objects for "
                             "parenting"),
            std::string::npos);
  EXPECT_EQ(g_PerformEventDepth, 0);
  // The type 5 set by the context above has survived the refused call and all 32 returns.
  EXPECT_EQ(g_EventType, 5);

  // Later events run again.
  ResetErrors();
  settings_.RoomRequest(RoomRequest_None);
  ran.clear();
  calls = 0;
  wanted = 1;
  PerformEvent(nullptr, nullptr, 0, EV_STEP, 0);
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(EventDispatchTest, InheritedEventRunsTheParentsEventInTheParentsContext) {
  AddObject(0, -1, "obj_base");
  AddObject(1, 0, "obj_mid");
  AddObject(2, 1, "obj_leaf");
  AddEvent(0, EV_ALARM, 2, 1);
  AddEvent(1, EV_ALARM, 2, 2);
  // Filled after the inherited event has returned, to show that the event object is then the
  // caller's again.
  std::vector<int32_t> objectAfterInherited;
  actions[2] = [&](CInstance* self, CInstance* other) {
    PerformInheritedEvent(self, other);
    objectAfterInherited.push_back(g_EventObject);
  };
  // The top of the chain has nothing to inherit.
  actions[1] = [&](CInstance* self, CInstance* other) { PerformInheritedEvent(self, other); };

  CInstance* leaf = Create(2);
  CInstance* other = Create(0);
  // The leaf has no alarm event of its own, so object 1's code 2 runs first. Its handler then
  // inherits from object 1, the event's owner, and not from object 2, the instance's object;
  // otherwise code 2 would run again instead of code 1.
  PerformInstanceEvent(leaf, other, EV_ALARM, 2);

  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].code, 2);
  EXPECT_EQ(ran[0].object, 1);
  EXPECT_EQ(ran[1].code, 1);
  EXPECT_EQ(ran[1].object, 0);
  EXPECT_EQ(ran[1].type, EV_ALARM);
  EXPECT_EQ(ran[1].number, 2);
  EXPECT_EQ(ran[1].self, leaf->i_id);
  EXPECT_EQ(ran[1].other, other->i_id);
  // An inherited event counts as one more nesting level, so it uses up the same limit of 32.
  EXPECT_EQ(ran[1].depth, 2);
  EXPECT_EQ(objectAfterInherited, std::vector<int32_t>{1});
}

TEST_F(EventDispatchTest, ArgumentRelativeIsClearedWhileEventCodeRuns) {
  AddObject(0);
  AddEvent(0, EV_CREATE, 0, 1);
  // Neither 0 nor 1, so the check fails if the handler never runs.
  uint8_t seen = 9;
  actions[1] = [&](CInstance*, CInstance*) { seen = g_ArgumentRelative; };
  state_.ArgumentRelative(true);
  PerformEvent(nullptr, nullptr, 0, EV_CREATE, 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(g_ArgumentRelative, 1);
}

TEST_F(EventDispatchTest, PendingRoomChangeLetsOnlySomeEventsThrough) {
  AddObject(0);
  AddObject(1);
  // The flag goes on the object before `keeper` is created from it; the persistentSelf rows depend
  // on that.
  Object_Get(1)->flags |= OBJECT_PERSISTENT;
  for (int32_t type : {EV_CREATE, EV_DESTROY, EV_ALARM, EV_STEP, EV_OTHER, EV_DRAW, EV_CLEANUP}) {
    AddEvent(0, type, 0, 100 + type);
    AddEvent(1, type, 0, 200 + type);
  }
  CInstance* plain = Create(0);
  CInstance* keeper = Create(1);

  // A newRoom of -1 means no change is pending. The -100 row shows that other negative requests
  // hold events back just as a room number does.
  struct Case {
    int32_t newRoom;
    bool persistentSelf, persistentRoom, codeError;
    int32_t type;
    bool runs;
  };
  const Case cases[] = {
      {-1, false, false, false, EV_STEP, true},
      {-1, false, false, false, EV_DRAW, true},
      {3, false, false, false, EV_STEP, false},
      {3, false, false, false, EV_DRAW, false},
      {3, false, false, false, EV_CREATE, true},
      {3, false, false, false, EV_DESTROY, true},
      {3, false, false, false, EV_ALARM, true},
      {3, false, false, false, EV_OTHER, true},
      {3, true, false, false, EV_STEP, true},
      {3, false, true, false, EV_STEP, true},
      {-100, false, false, false, EV_DRAW, false},
      {3, false, false, false, EV_CLEANUP, true},  // clean-up ignores room changes
      {-1, false, false, true, EV_CLEANUP, false},  // but waits for an error report
      {-1, false, false, true, EV_STEP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "room " << c.newRoom << " type " << c.type << " persistent "
                                    << c.persistentSelf << c.persistentRoom << " error " << c.codeError);
    ran.clear();
    settings_.RoomRequest(c.newRoom);
    room.persistent = c.persistentRoom;
    state_.CodeErrorPending(c.codeError);
    // Both objects have the same event types, so persistence is the difference that matters
    // between the two instances.
    CInstance* self = c.persistentSelf ? keeper : plain;
    PerformInstanceEvent(self, self, c.type, 0);
    EXPECT_EQ(!ran.empty(), c.runs);
    // The unfiltered entry runs it regardless.
    ran.clear();
    PerformEvent(self, self, self->i_objindex, c.type, 0);
    EXPECT_EQ(ran.size(), 1u);
  }
  // With nothing pending any more, the missing instance is the only reason left for the call below
  // to run nothing.
  settings_.RoomRequest(RoomRequest_None);
  state_.CodeErrorPending(false);
  room.persistent = 0;

  ran.clear();
  PerformInstanceEvent(nullptr, plain, EV_STEP, 0);
  EXPECT_TRUE(ran.empty());
}

TEST_F(EventDispatchTest, PerformEventAllWalksTheRoomSkippingDeadAndDeactivatedInstances) {
  AddObject(0);
  // Object 1 has no event of its own; its instances run the one inherited from object 0, so the
  // walk must not skip them.
  AddObject(1, 0);
  AddEvent(0, EV_OTHER, 4, 1);
  // The second argument decides the walk order, lowest first: front -5, middle 2, off 3, deep 10,
  // last 20. Creation order differs on purpose of the check, so the expected list cannot come from
  // it.
  CInstance* deep = Create(0, 10.0f);
  CInstance* front = Create(1, -5.0f);
  CInstance* middle = Create(0, 2.0f);
  CInstance* off = Create(1, 3.0f);
  CInstance* last = Create(0, 20.0f);
  off->i_deactivated = 1;
  // The first instance destroys one that the walk has not reached yet.
  actions[1] = [&](CInstance* self, CInstance*) {
    // `middle` comes straight after `front` in the walk, so it is marked just before its turn.
    if (self == front) Room_MarkForRemoval(middle);
  };

  PerformEventAll(EV_OTHER, 4);
  std::vector<int32_t> selves;
  for (const Ran& r : ran) {
    selves.push_back(r.self);
    // Each instance is passed as both self and other.
    EXPECT_EQ(r.self, r.other);
  }
  EXPECT_EQ(selves, (std::vector<int32_t>{front->i_id, deep->i_id, last->i_id}));

  ran.clear();
  // The walk is stricter than PerformInstanceEvent, which lets EV_OTHER through while a room
  // change is pending: here no instance runs at all.
  settings_.RoomRequest(2);
  PerformEventAll(EV_OTHER, 4);
  EXPECT_TRUE(ran.empty());
  settings_.RoomRequest(RoomRequest_None);
  inRoom_.Set(nullptr);
  PerformEventAll(EV_OTHER, 4);
  EXPECT_TRUE(ran.empty());
  inRoom_.Set(&room);
}

TEST_F(EventDispatchTest, EventsCreateAndDestroyInstances) {
  AddObject(0, -1, "obj_spawner");
  AddObject(1, -1, "obj_spawned");
  AddEvent(0, EV_STEP, 0, 1);
  AddEvent(1, EV_CREATE, 0, 2);
  AddEvent(0, EV_DESTROY, 0, 3);
  // Captured by reference, so the checks after the pass can reach the instance made inside it.
  CInstance* made = nullptr;
  // The spawner's step makes an instance and performs its create event.
  actions[1] = [&](CInstance* self, CInstance*) {
    made = Create(1);
    // The spawner is passed as other, which is how the create event below knows whom to destroy.
    PerformInstanceEvent(made, self, EV_CREATE, 0);
  };
  // The new instance's create event destroys its creator.
  actions[2] = [&](CInstance*, CInstance* other) {
    Room_MarkForRemoval(other);
    // The instance is already marked here and its destroy event must still run: marking takes it
    // out of PerformEventAll, not out of a direct call.
    PerformInstanceEvent(other, other, EV_DESTROY, 0);
  };
  CInstance* spawner = Create(0);
  // Kept because the spawner is looked up by id after the sweep, when its pointer must no longer
  // be used.
  int32_t spawnerId = spawner->i_id;

  PerformEventAll(EV_STEP, 0);
  ASSERT_NE(made, nullptr);
  // The three events are nested, not queued: step calls create, which calls destroy, hence depth 3
  // for the last one.
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ran[1].self, made->i_id);
  EXPECT_EQ(ran[1].other, spawnerId);
  EXPECT_EQ(ran[2].depth, 3);
  EXPECT_EQ(Instance_GetById(made->i_id), made);
  EXPECT_EQ(Object_Get(1)->instances.Count(), 1);
  // Marking only flags the instance; it stays readable until Room_RemoveDeadInstances runs.
  EXPECT_TRUE(spawner->i_marked);

  // The marked spawner takes no further part and is swept away.
  ran.clear();
  // The new instance has no step event, so any entry here would come from the marked spawner.
  PerformEventAll(EV_STEP, 0);
  EXPECT_TRUE(ran.empty());
  Room_RemoveDeadInstances(&room);
  EXPECT_EQ(Instance_GetById(spawnerId), nullptr);
  EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
  EXPECT_EQ(Object_Get(0)->descendantInstances.Count(), 0);
  // The one left is `made`; the sweep removes only what was marked.
  EXPECT_EQ(room.activeInstances.count, 1);
}

TEST_F(EventDispatchTest, InvalidEventArgumentsAreReportedAndFindNothing) {
  AddObject(0);
  AddEvent(0, EV_STEP, 0, 1);
  // The first pair has a type out of range, the second a valid type with a negative number, so
  // each argument is checked by itself.
  for (auto [type, number] : {std::pair{14, 0}, std::pair{3, -1}}) {
    ResetErrors();
    PerformEvent(nullptr, nullptr, 0, type, number);
    EXPECT_TRUE(ran.empty());
    EXPECT_NE(ErrorLast().find("Invalid event argument"), std::string::npos);
  }
  settings_.RoomRequest(RoomRequest_None);
}

// Uses no fixture, so it fills the object table itself and has to free it at the end. Object 4 is
// there for the collision rows, where the event number is an object number: 4 gives its name and
// 9, which has no object, gives <undefined>.
TEST(EventNames, LongNames) {
  CObject* wall = new CObject(4);
  wall->SetName("obj_wall");
  Object_Insert(wall);
  struct Case {
    int32_t type, number;
    const char* name;
  };
  // Several numbers are offsets into a range: 25 is user event 25 - 10 = 15, 47 is outside view 47
  // - 40 = 7 and 50 is boundary view 50 - 50 = 0. Type 7 also covers the async events, so there
  // the number alone decides the wording.
  const Case cases[] = {
      {0, 0, "Create Event"},
      {1, 0, "Destroy Event"},
      {2, 11, "Alarm Event for alarm 11"},
      {3, 2, " Step Event2"},
      {4, 4, " Step Eventobj_wall"},
      {4, 9, " Step Event<undefined>"},
      {5, 65, "Keyboard Event for A-key Key"},
      {5, 48, "Keyboard Event for 0-key Key"},
      {5, 13, "Keyboard Event for <Enter> Key"},
      {5, 200, "Keyboard Event for <unknown> Key"},
      {9, 112, "Key Press Event for F1 Key"},
      {9, 123, "Key Press Event for F12 Key"},
      {10, 99, "Key Release Event for Keypad-3 Key"},
      {10, 107, "Key Release Event for Keypad + Key"},
      {6, 0, "Mouse Event for Left Button"},
      {6, 28, "Mouse Event for Joystick 1 Button 8"},
      {6, 12, "Mouse Event for <unknown>"},
      {6, 61, "Mouse Event for Mouse Wheel Down"},
      {7, 62, "Async Event: HTTP"},
      {7, 64, "Async Event: <unknown>"},
      {7, 75, "Async Event: System Event"},
      {7, 25, "Other Event: User Defined 15"},
      {7, 47, "Other Event: Outside View 7"},
      {7, 50, "Other Event: Boundary View 0"},
      {7, 31, "Other Event: <unknown>"},
      {8, 64, "Draw Event"},
      {11, 0, "<Unknown Event>"},
      {12, 0, "<Unknown Event>"},
      {-1, 0, "<Unknown Event>"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Event_GetLongName(c.type, c.number), c.name) << c.type << "," << c.number;
  }
  Object_FreeTable();
}

// ---- events run through the interpreter ----

// (argument, event_object) of every evtest_record call.
std::vector<std::pair<int32_t, int32_t>> s_records;

// Reads g_EventObject at the moment of the call, so the records show whose event the bytecode was
// running in. A call without arguments is recorded as -1.
void EvtestRecord(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  s_records.emplace_back(argc > 0 ? (int32_t)args[0].val : -1, g_EventObject);
  result = RValue_MakeReal(0);
}
// Gives bytecode a way to call PerformInheritedEvent from the middle of an event.
void EvtestInherited(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
  PerformInheritedEvent(self, other);
  result = RValue_MakeReal(0);
}

// Copies the bytes because `pos` need not be aligned for a 32-bit read.
uint32_t ReadWord(const std::vector<uint8_t>& b, size_t pos) {
  uint32_t v;
  std::memcpy(&v, b.data() + pos, 4);
  return v;
}

// The data offset and size of a chunk of a built package.
std::pair<uint32_t, uint32_t> ChunkOf(const std::vector<uint8_t>& b, const char* tag) {
  // Skips the 8-byte outer header, then steps from chunk to chunk: 4 bytes of tag, 4 of size, then
  // the data. A chunk at 8 with size 20 has its data at 16 and the next header at 36. The loop
  // condition keeps both header words inside the buffer.
  for (size_t pos = 8; pos + 8 <= b.size();) {
    uint32_t size = ReadWord(b, pos + 4);
    if (std::memcmp(b.data() + pos, tag, 4) == 0) return {(uint32_t)pos + 8, size};
    pos += 8 + size;
  }
  // ASSERT macros need a void function, so this records the failure and returns an empty range;
  // the caller carries on.
  ADD_FAILURE() << "no chunk " << tag;
  return {0, 0};
}

class InterpretedEventTest : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    // Static, so the two functions are registered once per process however many tests of this
    // fixture run.
    static bool registered = false;
    if (!registered) {
      registered = true;
      Function_Add("evtest_record", EvtestRecord, 1, 0);
      Function_Add("evtest_inherited", EvtestInherited, 0, 0);
    }
    s_records.clear();
  }
  void TearDown() override {
    World::TearDown();
    while (g_CCodeList != nullptr) delete g_CCodeList;
    // Load handed out pointers into `image`, which is destroyed with the fixture, so the globals
    // are cleared while it still exists.
    Package_ClearGlobals();
  }

  // Loads the package's variable, function, code and object chunks.
  void Load(tools::GamePackageBuilder& builder) {
    // Kept in a member because the package image and the code table below point into its bytes; it
    // must not be changed or reallocated while they are in use.
    image = builder.build();
    Package_SetImage(PackageImage{image.data(), image.size()});
    // Must agree with the version 15 given to the builder and to `package`.
    settings_.BytecodeV15(true);
    auto [code, codeSize] = ChunkOf(image, "CODE");
    auto [vari, variSize] = ChunkOf(image, "VARI");
    auto [func, funcSize] = ChunkOf(image, "FUNC");
    auto [objt, objtSize] = ChunkOf(image, "OBJT");
    // The CODE chunk starts with its entry count, and the table follows 4 bytes later.
    code_.emplace(reinterpret_cast<const uint32_t*>(image.data() + code + 4), (int32_t)ReadWord(image, code));
    const PackageImage package{image.data(), image.size(), 15};
    std::string why;
    // Variables and functions are loaded before the code that uses them, and objects last because
    // their events refer to code entries. A failed ASSERT leaves only Load, not the test that
    // called it.
    ASSERT_TRUE(Variable_LoadChunk(image.data() + vari, variSize, package, &why)) << why;
    ASSERT_TRUE(Function_LoadChunk(image.data() + func, funcSize, package, &why)) << why;
    ASSERT_TRUE(Code_LoadChunk(image.data() + code, codeSize, package, &why)) << why;
    ASSERT_TRUE(Object_LoadChunk(image.data() + objt, objtSize, package, &why)) << why;
  }

  // Declared before code_, which points into it, so it is destroyed after it.
  std::vector<uint8_t> image;

 private:
  // Events run through the interpreter, not the world's recorder.
  harness::EventRunner interpreted_{nullptr};
  // Optional because the table's address and count are known only once Load has built the image.
  std::optional<harness::PackageCode> code_;
};

// Bytecode that calls evtest_record(n): push the integer, convert it to a variant, call with one
// argument, then pop the unused result so the stack stays balanced.
std::string Record(int n) {
  return "push.i.e " + std::to_string(n) + "\nconv.i.v\ncall.i evtest_record, 1\npopz.v\n";
}

TEST_F(InterpretedEventTest, InheritedEventRunsThroughTheInterpreter) {
  tools::GamePackageBuilder b(15);
  b.add_code("base_step", Record(1) + "exit.i");
  // Records on both sides of the inherited call, so the test sees the order of the runs and also
  // the context after the call returns.
  b.add_code("child_step", Record(2) + "call.i evtest_inherited, 0\npopz.v\n" + Record(3) + "exit.i");
  tools::ObjectDef base;
  base.name = "obj_base";
  base.events.push_back({tools::kEventStep, 0, "base_step"});
  b.add_object(base);
  tools::ObjectDef child;
  child.name = "obj_child";
  child.parent = "obj_base";
  child.events.push_back({tools::kEventStep, 0, "child_step"});
  b.add_object(child);
  tools::ObjectDef grandchild;
  grandchild.name = "obj_grandchild";
  grandchild.parent = "obj_child";
  b.add_object(grandchild);
  Load(b);

  // Objects are numbered in the order they were added, so 2 is the grandchild, which has no events
  // and starts in its parent's.
  CInstance* instance = Create(2);
  PerformInstanceEvent(instance, instance, EV_STEP, 0);
  // Pairs of recorded number and event object: the child's code records 2 as object 1, the
  // inherited base code records 1 as object 0, and the child resumes with 3 as object 1 again.
  EXPECT_EQ(s_records, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 0}, {3, 1}}));
  EXPECT_EQ(g_PerformEventDepth, 0);
  EXPECT_EQ(ErrorLast(), "");
}

}  // namespace
