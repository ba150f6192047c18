// The object table: the OBJT reader across format versions (gaps, sprite
// index bits, physics fields, events and their code entries, damaged
// chunks), object_add / object_delete, the per-event object rows and the
// collision pair list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "object_world.h"
#include "package_view.h"
#include "package_writer.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"

namespace {

using ChunkAt = pkgview::ChunkInfo;
ChunkAt FindChunk(const std::vector<uint8_t>& b, const char* tag) { return pkgview::locate(b, tag); }

// Drives the reader with packages made in memory. A test describes its objects in a builder,
// passes it to Build, may then patch the image bytes or drop the code chunk, and calls Load; the
// offsets kept in objt hold for the image of the last Build.
class ObjectTableTest : public objtest::World {
 public:
  void TearDown() override {
    // The world goes first, then the code entries, and the package globals last. The loop below
    // ends because deleting the head entry moves g_CCodeList on to the next one.
    World::TearDown();
    // The code entries the reader made for events.
    while (g_CCodeList != nullptr) delete g_CCodeList;
    Package_ClearGlobals();
  }

  // Lays the package out and points the package globals at it.
  void Build(tools::GamePackageBuilder& builder) {
    // The package globals and the code entry table point into this vector, so it is a member that
    // outlives the load, and another Build has to set them all again.
    image = builder.build();
    version = builder.format_version();
    Package_SetImage(PackageImage{image.data(), image.size()});
    settings_.BytecodeV15(version >= 15);
    ChunkAt code = FindChunk(image, "CODE");
    objt = FindChunk(image, "OBJT");
    ASSERT_NE(objt.data, 0u);
    if (code.data != 0) {
      // The chunk's first word is the number of entries and the entry table starts 4 bytes after
      // it.
      package_.emplace(reinterpret_cast<const uint32_t*>(image.data() + code.data + 4), (int32_t)pkgview::u32(image, code.data));
    } else {
      package_.emplace(nullptr, 0, false);
    }
  }

  // The package read as one without a code chunk.
  void WithoutCodeChunk() { package_.emplace(g_CodeEntries, g_CodeEntryCount, false); }

  // Reads the chunk as the loader does; the reason of a failure is what the
  // loader reports.
  bool Load() {
    // The version travels inside the PackageImage here, so the reader takes its record layout from
    // the builder's format version.
    std::string why;
    if (Object_LoadChunk(image.data() + objt.data, objt.size, PackageImage{image.data(), image.size(), version}, &why)) {
      return true;
    }
    loadErrors.push_back(why);
    return false;
  }

  // File offset of object i's record.
  uint32_t Record(int i) { return pkgview::u32(image, objt.data + 4 + 4 * (size_t)i); }

  std::vector<uint8_t> image;
  ChunkAt objt;
  int32_t version = 15;
  // A reference to the capture's own list, so a reason pushed by Load stands beside whatever the
  // capture records itself.
  std::vector<std::string>& loadErrors = capture_.Fatal();

 private:
  // Optional because Build and WithoutCodeChunk replace it: emplace destroys the former setup
  // before it makes the new one, which lets one test go through several packages.
  std::optional<harness::PackageCode> package_;
};

tools::ObjectDef Def(const std::string& name) {
  tools::ObjectDef o;
  o.name = name;
  return o;
}

TEST_F(ObjectTableTest, ReadsRecordsLeavingGapsEmpty) {
  tools::GamePackageBuilder b(15);
  // The order of these calls fixes the code indices expected below: ev_step is 0 and ev_col is 1.
  b.add_code("ev_step", "exit.i");
  b.add_code("ev_col", "exit.i");
  tools::ObjectDef base = Def("obj_base");
  base.sprite = 3;
  base.visible = false;
  base.solid = true;
  base.persistent = true;
  base.depth = -20;
  base.mask = 7;
  base.events.push_back({tools::kEventStep, 2, "ev_step"});
  b.add_object(base);
  // The gap keeps its place in the table: it counts towards g_ObjectCount, and the objects after
  // it keep indices 2 and 3.
  b.add_empty_object();
  tools::ObjectDef child = Def("obj_child");
  child.parent = "obj_base";
  // The collision event names its partner, which the builder turns into an object index; obj_base
  // is object 0, so the event is looked up below under number 0.
  child.events.push_back({tools::kEventCollision, "obj_base", "ev_col"});
  b.add_object(child);
  b.add_object(Def(""));  // no name
  Build(b);

  ASSERT_TRUE(Load());
  EXPECT_EQ(g_ObjectCount, 4);
  EXPECT_FALSE(Object_Exists(1));
  // A gap and an object without a name are told apart: the gap answers "<undefined>", while the
  // existing object 3 answers a null pointer.
  EXPECT_STREQ(Object_GetName(1), "<undefined>");
  EXPECT_EQ(Object_GetName(3), nullptr);
  EXPECT_EQ(Object_Find("obj_child"), 2);
  EXPECT_EQ(Object_Find("OBJ_CHILD"), -1);

  CObject* o = Object_Get(0);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "obj_base");
  EXPECT_EQ(o->spriteIndex, 3);
  // The definition turned visible off, so that flag is missing; OBJECT_COLLISIONS_ENABLED is there
  // although the definition says nothing of it.
  EXPECT_EQ(o->flags, OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISIONS_ENABLED);
  EXPECT_EQ(o->depth, -20);
  EXPECT_EQ(o->maskIndex, 7);
  EXPECT_EQ(o->parentIndex, -1);
  EXPECT_EQ(Object_Get(3)->flags, OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED);

  // Events: the slot's list grows to the number, with a code entry for the
  // code index of the first action.
  EXPECT_EQ(o->events[EV_STEP].count, 3);
  // Number 2 needs slots 0 to 2, hence the count of 3; slot 0, for which the package has no event,
  // stays null.
  EXPECT_EQ(o->events[EV_STEP].events[0], nullptr);
  CEvent* step = o->GetEvent(EV_STEP, 2);
  ASSERT_NE(step, nullptr);
  ASSERT_NE(step->code, nullptr);
  EXPECT_EQ(step->code->index, 0);
  EXPECT_STREQ(step->code->name, "ev_step");

  CObject* c = Object_Get(2);
  EXPECT_EQ(c->parent, o);
  CEvent* collision = c->GetEvent(EV_COLLISION, 0);
  ASSERT_NE(collision, nullptr);
  EXPECT_EQ(collision->code->index, 1);
  // The child has no step event, so FindEvent climbs to the parent and returns the parent's own
  // CEvent, not a copy. GetEvent looks at the object alone.
  EXPECT_EQ(c->FindEvent(EV_STEP, 2), step);
  EXPECT_TRUE(c->HasAncestor(0));
  EXPECT_FALSE(o->HasAncestor(0));
  EXPECT_TRUE(loadErrors.empty());
}

TEST_F(ObjectTableTest, SpriteIndexKeepsBit31OnlyWithOtherHighBits) {
  tools::GamePackageBuilder b(15);
  // Bit 31 is dropped when it is the only high bit, so 0x80000005 becomes 5. In 0x90000005 bit 28
  // is set as well and the value stays whole, and so does -1, which has every bit set and must go
  // on meaning no sprite.
  for (int32_t sprite : {5, (int32_t)0x80000005u, -1, (int32_t)0x90000005u}) {
    tools::ObjectDef o;
    o.sprite = sprite;
    b.add_object(o);
  }
  Build(b);
  ASSERT_TRUE(Load());
  EXPECT_EQ(Object_Get(0)->spriteIndex, 5);
  EXPECT_EQ(Object_Get(1)->spriteIndex, 5);
  EXPECT_EQ(Object_Get(2)->spriteIndex, -1);
  EXPECT_EQ(Object_Get(3)->spriteIndex, (int32_t)0x90000005u);
}

TEST_F(ObjectTableTest, PhysicsFieldsDependOnTheFormatVersion) {
  struct Case {
    int version;
    uint8_t uses;
    float density, friction;
    uint8_t awake, kinematic;
    int32_t points;
  };
  // The object is the same in each case; only the format differs. Its friction, awake and
  // kinematic are set to the opposite of the defaults (0.6 against 0.2, false against 1, true
  // against 0), so version 8 can only pass by using the defaults and versions 9 and 15 only by
  // reading the fields.
  const Case cases[] = {
      {5, 0, 0.0f, 0.0f, 0, 0, 0},   // no physics fields at all
      {8, 1, 0.75f, 0.2f, 1, 0, 2},  // friction, awake and kinematic are defaults
      {9, 1, 0.75f, 0.6f, 0, 1, 2},
      {15, 1, 0.75f, 0.6f, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    tools::GamePackageBuilder b(c.version);
    b.add_code("ev", "exit.i");
    tools::ObjectDef o = Def("obj_ball");
    o.uses_physics = true;
    o.sensor = true;
    o.shape = 2;
    o.density = 0.75f;
    o.group = -3;
    o.friction = 0.6f;
    o.awake = false;
    o.kinematic = true;
    if (c.version >= 6) o.points = {{1.5f, 2.0f}, {8.0f, -4.0f}};
    o.events.push_back({tools::kEventCreate, 0, "ev"});
    b.add_object(o);
    Build(b);
    // Empties the table, so that the object checked below comes from this version's package and
    // not from the case before.
    Object_InitTable();
    ASSERT_TRUE(Load());
    CObject* object = Object_Get(0);
    EXPECT_EQ(object->usesPhysics, c.uses);
    EXPECT_EQ(object->physicsSensor, c.uses);
    EXPECT_EQ(object->physicsShape, c.uses ? 2 : 0);
    EXPECT_EQ(object->physicsGroup, c.uses ? -3 : 0);
    EXPECT_FLOAT_EQ(object->physicsDensity, c.density);
    EXPECT_FLOAT_EQ(object->physicsFriction, c.friction);
    EXPECT_EQ(object->physicsAwake, c.awake);
    EXPECT_EQ(object->physicsKinematic, c.kinematic);
    ASSERT_EQ(object->physicsPointCount, c.points);
    if (c.points == 2) {
      EXPECT_FLOAT_EQ(object->physicsPoints[1].x, 8.0f);
      EXPECT_FLOAT_EQ(object->physicsPoints[1].y, -4.0f);
    }
    // The event table follows the physics fields wherever they end.
    EXPECT_NE(object->GetEvent(EV_CREATE, 0), nullptr);
  }
}

TEST_F(ObjectTableTest, WithoutCodeChunkEventsStayEmptyAndTheParentsAreFound) {
  tools::GamePackageBuilder b(15);
  b.add_code("ev", "exit.i");
  tools::ObjectDef parent = Def("obj_parent");
  parent.events.push_back({tools::kEventStep, 0, "ev"});
  b.add_object(parent);
  tools::ObjectDef child = Def("obj_child");
  child.parent = "obj_parent";
  child.events.push_back({tools::kEventStep, 0, "ev"});
  b.add_object(child);
  Build(b);
  // This must come after Build, which sets up the code entries itself and would undo it.
  WithoutCodeChunk();
  ASSERT_TRUE(Load());
  CObject* c = Object_Get(1);
  ASSERT_EQ(c->events[EV_STEP].count, 1);
  ASSERT_NE(c->events[EV_STEP].events[0], nullptr);  // the slot exists
  EXPECT_EQ(c->GetEvent(EV_STEP, 0), nullptr);       // but holds no usable event
  // The search climbs to the parent too, and the parent's step event was read without code as
  // well, so nothing is found.
  EXPECT_EQ(c->FindEvent(EV_STEP, 0), nullptr);
}

TEST_F(ObjectTableTest, DamagedChunksAreRefusedWithTheTableUnchanged) {
  struct Damage {
    const char* what;
    std::function<void(ObjectTableTest&)> apply;
  };
  const Damage damages[] = {
      {"object offset beyond the package",
       [](ObjectTableTest& t) { pkgview::put_u32(t.image, t.objt.data + 4, (uint32_t)t.image.size() - 8); }},
      {"object count beyond the chunk", [](ObjectTableTest& t) { pkgview::put_u32(t.image, t.objt.data, 0x40000000u); }},
      {"name offset beyond the package",
       [](ObjectTableTest& t) { pkgview::put_u32(t.image, t.Record(0), (uint32_t)t.image.size() + 4); }},
      {"point count beyond the package",
       [](ObjectTableTest& t) { pkgview::put_u32(t.image, t.Record(0) + 32 + 32, 0x10000000u); }},
      {"negative point count", [](ObjectTableTest& t) { pkgview::put_u32(t.image, t.Record(0) + 32 + 32, 0xFFFFFFFFu); }},
      {"event type offset beyond the package",
       [](ObjectTableTest& t) { pkgview::put_u32(t.image, t.Record(0) + 32 + 48 + 4, 0xFFFFFFF0u); }},
      {"event number too large",
       [](ObjectTableTest& t) {
         // With no physics points the event table begins 80 bytes into the record: 4 bytes of
         // count, then one list offset per event type. The list has its own count first, so its
         // first entry's offset is at list + 4, and the entry opens with the event number. A slot
         // list for 0x7FFFFFFF would need one slot more than an int32_t can count.
         uint32_t list = pkgview::u32(t.image, t.Record(0) + 32 + 48 + 4 + 4 * EV_STEP);
         uint32_t entry = pkgview::u32(t.image, list + 4);
         pkgview::put_u32(t.image, entry, 0x7FFFFFFFu);
       }},
      {"action offset beyond the package",
       [](ObjectTableTest& t) {
         uint32_t list = pkgview::u32(t.image, t.Record(0) + 32 + 48 + 4 + 4 * EV_STEP);
         uint32_t entry = pkgview::u32(t.image, list + 4);
         // The entry's third word is the offset of its action. The new offset still lies inside
         // the image, 20 bytes before its end, so the refusal must come from checking that the
         // whole action fits, not just where it starts.
         pkgview::put_u32(t.image, entry + 8, (uint32_t)t.image.size() - 20);
       }},
  };
  // The damage is written into the image itself, so each case builds a fresh package; otherwise
  // the damages would add up and a refusal could not be tied to one of them.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    tools::GamePackageBuilder b(15);
    b.add_code("ev", "exit.i");
    tools::ObjectDef o = Def("obj_a");
    o.events.push_back({tools::kEventStep, 1, "ev"});
    b.add_object(o);
    Build(b);
    Object_InitTable();
    // Object 7 sets the count to 8 before the load. A reader that changed the table before it had
    // checked the chunk would show up as another count, a lost object 7 or a new object 0.
    AddObject(7, -1, "obj_kept");
    d.apply(*this);
    loadErrors.clear();
    EXPECT_FALSE(Load());
    EXPECT_EQ(loadErrors.size(), 1u);
    EXPECT_EQ(g_ObjectCount, 8);
    EXPECT_TRUE(Object_Exists(7));
    EXPECT_FALSE(Object_Exists(0));
  }
  // A chunk outside the package image.
  std::vector<uint8_t> stray(16, 0);
  // The buffer is a separate allocation, so its address is in no part of the image. The null last
  // argument shows that a caller may do without the reason.
  EXPECT_FALSE(Object_LoadChunk(stray.data(), stray.size(), PackageImage{image.data(), image.size(), 15}, nullptr));
}

TEST_F(ObjectTableTest, AddAndDelete) {
  for (int32_t i = 0; i < 10; ++i) AddObject(i);
  // New objects go to the end of the table: ten objects hold 0 to 9, so the next index is 10,
  // which also ends the generated name.
  EXPECT_EQ(Object_Add(), 10);
  EXPECT_STREQ(Object_GetName(10), "__newobject10");
  EXPECT_EQ(Object_Add(), 11);
  EXPECT_EQ(g_ObjectCount, 12);
  EXPECT_EQ(Object_Get(11)->parent, nullptr);
  EXPECT_EQ(Object_Get(11)->flags, OBJECT_VISIBLE | OBJECT_COLLISIONS_ENABLED);

  // Deleting leaves a gap and moves nothing: the indices above 4 stay valid and the count stays
  // 12.
  EXPECT_TRUE(Object_Delete(4));
  EXPECT_FALSE(Object_Exists(4));
  EXPECT_STREQ(Object_GetName(4), "<undefined>");
  EXPECT_EQ(g_ObjectCount, 12);
}

TEST_F(ObjectTableTest, DeletingAnObjectLeavesNoPointerToIt) {
  AddObject(0, -1, "obj_top");
  AddObject(1, 0, "obj_mid");
  AddObject(2, 1, "obj_low");
  AddEvent(0, EV_COLLISION, 2, 1);
  Object_BuildEventLists();
  CInstance* mid = Create(1);
  CInstance* low = Create(2);
  CInstance* changing = Create(0);
  changing->ChangeObject(1);  // previous object 0, object 1, change pending
  // The list of object 0 holds instances of the object itself and of those below it: mid through
  // 1, low through 2 and 1, and changing, which is still listed under its previous object while
  // its change is pending.
  EXPECT_EQ(Object_Get(0)->descendantInstances.Count(), 3);

  Object_Delete(1);
  EXPECT_FALSE(Object_Exists(1));
  // The record stays whole until the passes are done with it.
  EXPECT_EQ(mid->object->index, 1);
  EXPECT_EQ(g_CollisionPairs[0].active, 1);
  Object_ReleaseDeleted();
  EXPECT_EQ(mid->object, nullptr);
  EXPECT_EQ(changing->object, nullptr);
  // With object 1 gone the chain is cut: object 2 becomes a root, and low leaves the list of
  // object 0 but stays in that of object 2.
  EXPECT_EQ(Object_Get(2)->parent, nullptr);
  // Only the top object's own instance is still below it.
  EXPECT_EQ(Object_Get(0)->descendantInstances.Count(), 1);
  EXPECT_EQ(Object_Get(0)->descendantInstances.head->value, changing);
  EXPECT_EQ(Object_Get(2)->descendantInstances.Count(), 1);
  EXPECT_EQ(g_CollisionPairs[0].active, 1);

  // The instances can still change, apply and be destroyed safely.
  changing->ApplyObjectChange();
  // Applying the change takes the instance out of the lists of object 0, although the object it
  // was changing to is gone.
  EXPECT_EQ(Object_Get(0)->descendantInstances.Count(), 0);
  room.Clear();
  EXPECT_EQ(Object_Get(2)->instances.Count(), 0);
  (void)low;
}

TEST_F(ObjectTableTest, EventRowsListObjectsWithOwnOrInheritedEvents) {
  AddObject(0, -1, "obj_base");
  AddObject(1, 0, "obj_child");
  AddObject(3, -1, "obj_other");
  AddEvent(0, EV_STEP, 0, 1);
  AddEvent(3, EV_KEYPRESS, 200, 2);  // beyond the built key range
  AddEvent(3, EV_KEYPRESS, 65, 3);
  AddEvent(1, EV_ALARM, 12, 4);
  AddEvent(3, EV_DRAW, 64, 5);
  AddEvent(3, EV_TRIGGER, 0, 6);
  Object_BuildEventLists();

  auto Row = [](int32_t type, int32_t number) {
    // The lists have no end mark; the number of valid indices stands in g_EventObjectCounts under
    // the same row.
    int32_t row = Event_Row(type, number);
    return std::vector<int32_t>(g_EventObjectLists[row].objects,
                                g_EventObjectLists[row].objects + g_EventObjectCounts[row]);
  };
  EXPECT_EQ(Row(EV_STEP, 0), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Row(EV_STEP, 1), std::vector<int32_t>{});
  EXPECT_EQ(Row(EV_ALARM, 12), std::vector<int32_t>{1});
  EXPECT_EQ(Row(EV_KEYPRESS, 65), std::vector<int32_t>{3});
  EXPECT_EQ(Row(EV_KEYPRESS, 200), std::vector<int32_t>{});
  EXPECT_EQ(Row(EV_DRAW, 64), std::vector<int32_t>{3});  // a draw event the room's drawing performs
  EXPECT_EQ(Row(EV_DRAW, 65), std::vector<int32_t>{});
  EXPECT_EQ(Row(EV_TRIGGER, 0), std::vector<int32_t>{});

  // The quick "no object has it" answer: only from built rows.
  struct Quick {
    int32_t type, number;
    bool none;
  };
  // False means "not known", so a caller must still look at the objects. Draw 73 has a built,
  // empty row and answers true; draw 65 is just as empty but has no row and answers false. Key
  // press 200 shows why: it has no row either, yet object 3 has the event.
  const Quick quick[] = {{EV_STEP, 0, false},     {EV_STEP, 1, true},      {EV_ALARM, 12, false},
                         {EV_ALARM, 11, true},    {EV_KEYPRESS, 65, false}, {EV_OTHER, 7, true},
                         {EV_KEYPRESS, 200, false}, {EV_DRAW, 64, false},   {EV_DRAW, 73, true},
                         {EV_DRAW, 65, false},     {EV_TRIGGER, 0, false},
                         {EV_COLLISION, 0, false}, {EV_STEP, -1, false}};
  for (const Quick& q : quick) EXPECT_EQ(Object_NoneHasEvent(q.type, q.number), q.none) << q.type << "," << q.number;

  // A rebuild after a change of parent follows the new inheritance; until
  // then nothing is answered quickly.
  Object_Get(3)->parentIndex = 0;
  // Linking turns the changed parentIndex into a parent pointer and makes the rows stale. An
  // answer from the old rows could hide an event that object 3 now inherits.
  Object_LinkParents();
  EXPECT_FALSE(Object_NoneHasEvent(EV_STEP, 1));
  Object_BuildEventLists();
  EXPECT_EQ(Row(EV_STEP, 0), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_TRUE(Object_NoneHasEvent(EV_STEP, 1));
  // A new event makes the rows stale as well: step 1 had the answer "none" a moment ago, which
  // would now be wrong.
  AddEvent(3, EV_STEP, 1, 7);
  EXPECT_FALSE(Object_NoneHasEvent(EV_STEP, 1));
  Object_BuildEventLists();
  Object_FreeEventLists();
  EXPECT_FALSE(Object_NoneHasEvent(EV_STEP, 2));
}

TEST_F(ObjectTableTest, CollisionPairsTakeEachPairOnceWithTheEventHolderFirst) {
  // 0 = A with an event for C; 1 = B whose parent is C; 2 = C; 5 and 7 with
  // events for each other; 9 with an event for itself.
  AddObject(0, -1, "obj_a");
  AddObject(2, -1, "obj_c");
  AddObject(1, 2, "obj_b");
  AddObject(5);
  AddObject(7);
  AddObject(9);
  AddObject(10);
  AddEvent(0, EV_COLLISION, 2, 1);
  AddEvent(5, EV_COLLISION, 7, 2);
  AddEvent(7, EV_COLLISION, 5, 3);
  AddEvent(9, EV_COLLISION, 9, 4);
  // The pairs are read straight after this call, with no Object_BuildCollisionPairs in between.
  Object_BuildEventLists();

  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    pairs.emplace_back(g_CollisionPairs[i].a, g_CollisionPairs[i].b);
    EXPECT_EQ(g_CollisionPairs[i].objectA, Object_Get(g_CollisionPairs[i].a));
    EXPECT_EQ(g_CollisionPairs[i].objectB, Object_Get(g_CollisionPairs[i].b));
    EXPECT_EQ(g_CollisionPairs[i].active, 1);
  }
  // Object 1 is paired with 0 because it inherits from 2, the object the event names. Objects 5
  // and 7 each have an event for the other but give one pair, so that a collision is not handled
  // twice, and 9 is paired with itself.
  EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}, {5, 7}, {9, 9}}));
  for (int32_t i : {0, 1, 2, 5, 7, 9}) {
    EXPECT_TRUE(Object_Get(i)->flags & OBJECT_HAS_COLLISIONS) << i;
  }
  EXPECT_FALSE(Object_Get(10)->flags & OBJECT_HAS_COLLISIONS);

  // Tree mode: flags only, no pairs.
  Object_Get(10)->flags &= ~OBJECT_HAS_COLLISIONS;
  settings_.CollisionTree(true);
  Object_BuildCollisionPairs();
  EXPECT_EQ(g_CollisionPairCount, 0);
  EXPECT_TRUE(Object_Get(1)->flags & OBJECT_HAS_COLLISIONS);
  // ... unless every object uses physics.
  for (int32_t i : {0, 1, 2, 5, 7, 9, 10}) Object_Get(i)->usesPhysics = 1;
  Object_BuildCollisionPairs();
  EXPECT_EQ(g_CollisionPairCount, 4);
}

TEST_F(ObjectTableTest, PrepareRunsOverEveryObjectAndLinksParents) {
  AddObject(0, -1, "obj_a");
  CObject* b = AddObject(3, 0, "obj_b");
  AddEvent(3, EV_ALARM, 4, 1);
  // Clearing the pointer leaves parentIndex at 0, so the link checked below has to be made by
  // Object_Prepare.
  b->parent = nullptr;
  EXPECT_TRUE(Object_Prepare());
  EXPECT_EQ(b->parent, Object_Get(0));
  // The pass ends on object 3, which shows that it went on past the gap at 1 and 2.
  EXPECT_EQ(g_EventObject, 3);
}

}  // namespace
