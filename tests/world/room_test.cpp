// Rooms: the ROOM chunk reader (fields, version differences, damaged chunks),
// the room order, the depth order of a room's instance list, and the room
// lifecycle that the runner drives: persistent rooms revisited, the carry
// list, requests made while a room ends, and the headless exit after the
// first room's creation code.
#include <gtest/gtest.h>

#include <cstring>

#include "step_world.h"
#include "world/room_services.h"

namespace {

using steptest::Goto;
using steptest::Move;
using steptest::Rec;
using steptest::RecId;
using Lines = std::vector<std::string>;

using RoomTest = steptest::StepWorld;

// Builds three table slots (a full room, an empty one, a plain one), checks what the reader stores
// for each, then copies the full room into a live one. The stored form and the instances made from
// it are checked apart, because the copy drops records that the table keeps.
TEST_F(RoomTest, TheReaderFillsTheRoomRecords) {
  Object("obj_a", {});
  tools::RoomDef a;
  a.name = "rm_a";
  a.caption = "The caption";
  a.width = 800;
  a.height = 600;
  a.speed = 45;
  a.persistent = true;
  a.colour = 0x112233;
  a.show_colour = false;
  // Bit 2 of the flags turns display clearing off. Bits 0 (views) and 1 (window clearing) are
  // unset, so all three fields read 0 here, while rm_b with flags 0 reads clearDisplay 1.
  a.flags = 4;
  a.physics = true;
  a.gravity_x = 9.8f;
  a.gravity_y = -2.5f;
  a.pixels_to_metres = 0.05f;
  tools::RoomBackgroundDef bg;
  bg.visible = true;
  bg.index = 3;
  bg.x = 5;
  bg.y = -7;
  bg.hspeed = 2;
  bg.vtiled = false;
  // A record's place in the list decides its slot: the default record takes slot 0, so bg has to
  // turn up in slot 1.
  a.backgrounds = {tools::RoomBackgroundDef(), bg};
  tools::RoomViewDef view;
  view.visible = true;
  view.view_x = 16;
  view.view_w = 320;
  view.port_h = 240;
  view.follow = "obj_a";
  a.views = {view};
  // Object -1 marks a record that makes no instance. It still counts among the stored records, so
  // storedInstanceCount is 2 while the live copy creates one id.
  tools::RoomInstanceDef skipped;
  skipped.object = -1;
  tools::RoomInstanceDef kept;
  kept.object = "obj_a";
  kept.x = 40;
  kept.y = 50;
  kept.id = 100777;
  // The top byte is the alpha and the low 24 bits are the blend colour: 0x80FF0000 gives alpha
  // 128/255, about 0.502, and blend 0xFF0000.
  kept.colour = 0x80FF0000u;
  kept.xscale = 2.0f;
  kept.angle = 90.0f;
  a.instances = {skipped, kept};
  builder.add_room(a);
  // An empty entry still takes an index, so rm_b becomes room 2 and Room_Count is 3.
  builder.add_empty_room();
  tools::RoomDef b;
  b.name = "rm_b";
  builder.add_room(b);
  // The order runs against the indices on purpose: Room_First must answer 2 and Room_Last 0, which
  // a reader going by table index would get the wrong way round.
  builder.general().room_order = {2, 0};
  Load();

  ASSERT_EQ(Room_Count(), 3);
  CRoom* r = Room_Get(0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(Room_GetName(0), "rm_a");
  ASSERT_NE(r->caption, nullptr);
  EXPECT_STREQ(r->caption, "The caption");
  EXPECT_EQ(r->width, 800);
  EXPECT_EQ(r->height, 600);
  EXPECT_EQ(r->speed, 45);
  EXPECT_EQ(r->persistent, 1);
  EXPECT_EQ(r->colour, 0x112233u);
  EXPECT_EQ(r->showColour, 0);
  EXPECT_EQ(r->viewsEnabled, 0);
  EXPECT_EQ(r->clearWindow, 0);
  EXPECT_EQ(r->clearDisplay, 0);
  EXPECT_EQ(r->physicsWorldEnabled, 1);
  EXPECT_EQ(r->gravityX, 9);  // whole numbers
  // The fraction is cut towards zero: -2.5 becomes -2, where rounding down would give -3, and 9.8
  // above becomes 9, not 10.
  EXPECT_EQ(r->gravityY, -2);
  EXPECT_NE(r->physicsWorld, nullptr);
  EXPECT_EQ(r->backgrounds[0].visible, 0);
  EXPECT_EQ(r->backgrounds[1].visible, 1);
  EXPECT_EQ(r->backgrounds[1].index, 3);
  EXPECT_EQ(r->backgrounds[1].x, 5.0f);
  EXPECT_EQ(r->backgrounds[1].y, -7.0f);
  EXPECT_EQ(r->backgrounds[1].hspeed, 2.0f);
  EXPECT_EQ(r->backgrounds[1].vtiled, 0);
  EXPECT_EQ(r->views[0].visible, 1);
  EXPECT_EQ(r->views[0].xview, 16.0f);
  EXPECT_EQ(r->views[0].wview, 320.0f);
  EXPECT_EQ(r->views[0].hport, 240);
  EXPECT_EQ(r->views[0].object, 0);
  EXPECT_EQ(r->storedInstanceCount, 2);
  EXPECT_EQ(r->creationCode, nullptr);

  EXPECT_FALSE(Room_Exists(1));
  EXPECT_STREQ(Room_GetName(1), "<undefined>");
  CRoom* second = Room_Get(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->clearDisplay, 1);  // flags 0
  EXPECT_EQ(second->caption, nullptr);
  EXPECT_EQ(second->physicsWorld, nullptr);
  EXPECT_EQ(Room_Find("rm_b"), 2);
  // Names are matched with case, so a different spelling of rm_b finds nothing.
  EXPECT_EQ(Room_Find("RM_B"), -1);
  EXPECT_EQ(Room_First(), 2);
  EXPECT_EQ(Room_Last(), 0);

  // An instantiating copy makes the stored instances live, skipping object -1.
  CRoom live;
  harness::CurrentRoom inLive(&live);
  live.Assign(r, true);
  ASSERT_EQ(live.createdIdCount, 1);
  EXPECT_EQ(live.createdIds[0], 100777);
  CInstance* made = Instance_GetById(100777);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(live.activeInstances.head, made);
  EXPECT_EQ(made->i_x, 40.0f);
  EXPECT_EQ(made->i_y, 50.0f);
  EXPECT_EQ(made->i_imageblend, 0xFF0000u);
  EXPECT_NEAR(made->i_imagealpha, 128.0 / 255.0, 1e-6);
  EXPECT_EQ(made->i_imagescalex, 2.0f);
  EXPECT_EQ(made->i_imageangle, 90.0f);
  EXPECT_NE(live.physicsWorld, nullptr);
  EXPECT_EQ(live.speed, 45);
  live.Clear();
  // Clearing the live room also takes its instances out of the id map; the stored records in r are
  // a separate matter.
  EXPECT_EQ(Instance_GetById(100777), nullptr);
  inLive.Set(nullptr);
}

// The same chunk is read twice, the second time with format version 5 passed in. The record still
// says physics is on, so the zero can come only from the reader leaving those words alone for that
// version.
TEST_F(RoomTest, OlderPackagesHaveNoPhysicsWords) {
  tools::RoomDef a;
  a.name = "rm";
  a.physics = true;
  builder.add_room(a);
  builder.general().room_order = {0};
  Load();
  steptest::ChunkAt room = steptest::FindChunk(image, "ROOM");
  ASSERT_TRUE(Room_Load(image.data() + room.data, room.size, PackageImage{image.data(), image.size(), 5}, nullptr));
  EXPECT_EQ(Room_Get(0)->physicsWorldEnabled, 0);
  EXPECT_EQ(Room_Get(0)->physicsWorld, nullptr);
}

TEST_F(RoomTest, ADamagedChunkIsRefusedAndLeavesTheTableAsItWas) {
  Object("obj_a", {});
  tools::RoomDef a;
  a.name = "rm_a";
  // The room needs one instance and one view so that both lists exist in the file; the damage
  // below overwrites words inside them.
  tools::RoomInstanceDef inst;
  inst.object = "obj_a";
  a.instances = {inst};
  tools::RoomViewDef view;
  a.views = {view};
  builder.add_room(a);
  builder.general().room_order = {0};
  Load();
  steptest::ChunkAt chunk = steptest::FindChunk(image, "ROOM");
  // The chunk starts with the room count, followed by one offset per room, so the first record's
  // offset is at data + 4. Offsets count from the start of the package, not of the chunk, which is
  // why they index image directly.
  const uint32_t record = steptest::ImageU32(image, chunk.data + 4);
  const uint32_t viewList = steptest::ImageU32(image, record + 44);
  const uint32_t instList = steptest::ImageU32(image, record + 48);
  // One past the last byte of the package. Values just below it, such as past - 8 for a room
  // record, start inside the package but leave too little space for the whole record, so checking
  // the start alone would let them through.
  const uint32_t past = (uint32_t)image.size();

  struct Damage {
    const char* name;
    uint32_t at;  // file offset of the word to overwrite (0: the chunk size is cut instead)
    uint32_t value;
  };
  // Each case breaks one word and leaves the rest valid, so a refusal can be put down to that
  // word. The list count 0x40000000 also makes a trap for 32-bit sizes: times 4 bytes per entry it
  // wraps to 0.
  const Damage cases[] = {
      {"room count beyond the chunk", chunk.data, 1000000},
      {"record beyond the package", chunk.data + 4, past - 8},
      {"name beyond the package", record + 0, past + 16},
      {"caption beyond the package", record + 4, past},
      {"instance list count", instList, 0x40000000},
      {"instance record beyond the package", instList + 4, past - 4},
      {"view record beyond the package", viewList + 4, past - 20},
      {"chunk too short", 0, 0},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> damaged = image;
    size_t size = chunk.size;
    // Three bytes cannot hold even the four-byte room count. This case leaves the bytes as they
    // are and shortens only the size passed to the loader.
    if (d.at == 0)
      size = 3;
    else
      std::memcpy(damaged.data() + d.at, &d.value, 4);
    Package_SetImage(PackageImage{damaged.data(), damaged.size()});
    std::string why;
    EXPECT_FALSE(
        Room_Load(damaged.data() + chunk.data, size, PackageImage{damaged.data(), damaged.size(), kVersion}, &why));
    EXPECT_NE(why, "");
    // The damaged buffer ends with this pass of the loop, so the package image goes back to the
    // intact one first.
    Package_SetImage(PackageImage{image.data(), image.size()});
    // The rooms read before are untouched.
    ASSERT_EQ(Room_Count(), 1);
    EXPECT_STREQ(Room_GetName(0), "rm_a");
    EXPECT_EQ(Room_Get(0)->storedInstanceCount, 1);
  }
}

TEST_F(RoomTest, RoomsSharingOneLongInstanceListAreRefused) {
  Object("obj_a", {});
  Room("rm_a", {"obj_a"});
  builder.general().room_order = {0};
  Load();
  steptest::ChunkAt chunk = steptest::FindChunk(image, "ROOM");
  const uint32_t record = steptest::ImageU32(image, chunk.data + 4);
  // The list begins with its count, so the first record offset is the word after it.
  const uint32_t instRecord = steptest::ImageU32(image, steptest::ImageU32(image, record + 48) + 4);

  // After the package: a list of n entries that all name the one instance
  // record, a copy of the room record that uses it, and a room chunk of
  // `rooms` rooms that all name that copy. Small rooms that share one list
  // would place more instances than the file could hold apart.
  auto damaged = [&](uint32_t n, uint32_t rooms, uint32_t* data, uint32_t* size) {
    std::vector<uint8_t> out = image;
    // Appends a word with its low byte first, the byte order of the package.
    auto put = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
    };
    const uint32_t list = (uint32_t)out.size();
    put(n);
    for (uint32_t i = 0; i < n; ++i) put(instRecord);
    const uint32_t copy = (uint32_t)out.size();
    out.insert(out.end(), image.begin() + record, image.begin() + record + 88);
    // The word at 48 of a room record is its instance list offset. It is changed in the appended
    // copy alone, so the original record still names its own short list.
    std::memcpy(out.data() + copy + 48, &list, 4);
    *data = (uint32_t)out.size();
    put(rooms);
    for (uint32_t i = 0; i < rooms; ++i) put(copy);
    *size = 4 + 4 * rooms;
    return out;
  };
  // The cases fence in two separate limits. One list of 1,048,576 entries is accepted and one more
  // is refused. Across rooms, 2 x 1,048,576 = 2,097,152 instances load, while 5 x 1,048,576 =
  // 5,242,880 are refused although each list by itself is within its limit.
  struct Case {
    uint32_t instances;
    uint32_t rooms;
    const char* message;  // null: it loads
  } cases[] = {
      {1u << 20, 5, "more instances in the rooms than a package may place"},
      {(1u << 20) + 1, 1, "list longer than a room may hold"},
      {1u << 20, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rooms);
    uint32_t data = 0, size = 0;
    std::vector<uint8_t> bytes = damaged(c.instances, c.rooms, &data, &size);
    Package_SetImage(PackageImage{bytes.data(), bytes.size()});
    std::string why;
    const bool loaded = Room_Load(bytes.data() + data, size, PackageImage{bytes.data(), bytes.size(), kVersion}, &why);
    if (c.message) {
      EXPECT_FALSE(loaded);
      EXPECT_NE(why.find(c.message), std::string::npos) << why;
    } else {
      EXPECT_TRUE(loaded) << why;
      EXPECT_EQ(Room_Get(1)->storedInstanceCount, (int32_t)c.instances);
      // The table now holds rooms read from bytes, which ends with this pass, so the table is
      // emptied before that.
      Rooms_Free();
    }
    Package_SetImage(PackageImage{image.data(), image.size()});
  }
}

TEST_F(RoomTest, TheRoomOrderFollowsTheFormatVersion) {
  struct Case {
    uint8_t version;
    uint32_t at;
  };
  // Pairs a format version with the offset of the room order in the general chunk. The offset
  // grows between versions 7 and 14 and stays at 128 for 17.
  for (const Case c : {Case{7, 36}, Case{8, 100}, Case{9, 100}, Case{10, 104}, Case{11, 112}, Case{12, 120},
                       Case{13, 124}, Case{14, 128}, Case{17, 128}}) {
    SCOPED_TRACE(c.version);
    // The buffer ends right after the four words written below (a count of 3 and three room
    // indices), so reading at a later offset would run out of data.
    std::vector<uint8_t> gen(c.at + 16, 0);
    gen[1] = c.version;
    const uint32_t words[4] = {3, 3, 1, 2};
    std::memcpy(gen.data() + c.at, words, sizeof words);
    ASSERT_TRUE(Room_SetOrder(gen.data(), gen.size()));
    ASSERT_EQ(g_RoomOrderCount, 3);
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 2);
    // A count that runs past the chunk is refused.
    EXPECT_FALSE(Room_SetOrder(gen.data(), gen.size() - 4));
    // With four bytes less, the count of 3 has space for two entries. A refused order leaves no
    // order at all, unlike a refused Room_Load, which keeps the earlier rooms.
    EXPECT_EQ(g_RoomOrderCount, 0);
    EXPECT_EQ(Room_First(), -1);
  }

  std::vector<uint8_t> gen(200, 0);
  gen[1] = 15;
  const uint32_t order[4] = {3, 3, 1, 2};
  std::memcpy(gen.data() + 128, order, sizeof order);
  ASSERT_TRUE(Room_SetOrder(gen.data(), gen.size()));
  struct Neighbour {
    int32_t room, previous, next;
  };
  // For the order 3, 1, 2 the neighbours follow list position, not index. The ends do not wrap
  // round, and room 7, which is not in the order, has no neighbour on either side.
  for (const Neighbour& n : {Neighbour{3, -1, 1}, Neighbour{1, 3, 2}, Neighbour{2, 1, -1}, Neighbour{7, -1, -1}}) {
    EXPECT_EQ(Room_Previous(n.room), n.previous) << n.room;
    EXPECT_EQ(Room_Next(n.room), n.next) << n.room;
  }
  // Overwrites the count and the first entry. The old entries 1 and 2 still follow in the buffer
  // and must be ignored, since the count is now 1.
  const uint32_t single[2] = {1, 4};
  std::memcpy(gen.data() + 128, single, sizeof single);
  ASSERT_TRUE(Room_SetOrder(gen.data(), gen.size()));
  EXPECT_EQ(Room_Previous(4), -1);
  EXPECT_EQ(Room_Next(4), -1);
}

TEST_F(RoomTest, InstancesAreOrderedByDepthKeepingArrivalOrderForEqualDepths) {
  RoomInstanceChain chain;
  std::vector<CInstance*> made;
  // Lower depths go nearer the head: arrivals 0 to 3 with depths 5, 3, 5, 1 end up as 3, 1, 0, 2.
  // The two of depth 5 keep their order, 0 before 2.
  for (float depth : {5.0f, 3.0f, 5.0f, 1.0f}) {
    auto* i = new CInstance(0, 0, 100001 + (int32_t)made.size(), -1, false);
    i->i_depth = depth;
    InstanceChain_InsertByDepth(&chain, i);
    made.push_back(i);
  }
  std::vector<CInstance*> order;
  for (CInstance* i = chain.head; i != nullptr; i = i->roomListNext) order.push_back(i);
  EXPECT_EQ(order, (std::vector<CInstance*>{made[3], made[1], made[0], made[2]}));
  // The walk from the tail checks the previous links on their own; a wrong one would not show in
  // the forward walk.
  std::vector<CInstance*> back;
  for (CInstance* i = chain.tail; i != nullptr; i = i->roomListPrev) back.push_back(i);
  EXPECT_EQ(back, (std::vector<CInstance*>{made[2], made[0], made[1], made[3]}));
  EXPECT_EQ(chain.count, 4);
  for (CInstance* i : made) {
    // Each instance leaves the chain before it is deleted, so the chain's links do not lead to a
    // freed instance while the others are unlinked.
    InstanceChain_Unlink(&chain, i);
    delete i;
  }
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(chain.tail, nullptr);
}

// A destroyed instance that still has a change queued: removing the dead
// instances drops it from every pending list, so applying the lists after the
// removal touches only live instances (the sanitizer build sees any read of
// the freed record).
struct QueuedChangeCase {
  const char* name;
  void (*queue)(CInstance* doomed);
};

class RoomQueuedChangeTest : public RoomTest, public testing::WithParamInterface<QueuedChangeCase> {};

TEST_P(RoomQueuedChangeTest, ADeadInstanceLeavesEveryPendingListWhenRemoved) {
  Object("obj_a", {});
  Object("obj_b", {});
  Room("rm_only", {"obj_a", "obj_a"});
  builder.general().room_order = {0};
  Load();
  Start();
  CInstance* doomed = Instance_GetById(100001);
  CInstance* survivor = Instance_GetById(100002);
  ASSERT_NE(doomed, nullptr);
  ASSERT_NE(survivor, nullptr);
  GetParam().queue(doomed);
  // The survivor has a change queued as well, so emptying the lists outright would not pass: its
  // change to object 1 must still be applied after the removal.
  survivor->ChangeObject(1);
  Room_MarkForRemoval(doomed);

  Room_RemoveDeadInstances(g_CurrentRoom);
  // Runs between the removal and the update, while the lists still hold entries. Whatever is left
  // in them has to be the survivor.
  for (const List<CInstance>* pending : {&g_ObjectChangedInstances, &g_ActivationChanges, &g_DepthChangedInstances})
    for (int32_t i = 0; i < pending->count; ++i) EXPECT_EQ(pending->items[i], survivor) << GetParam().name;
  UpdateActiveLists();

  EXPECT_EQ(Instance_GetById(100001), nullptr);
  EXPECT_EQ(survivor->i_objindex, 1);
  EXPECT_EQ(survivor->previousObject, nullptr);
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 1);
  EXPECT_EQ(g_ObjectChangedInstances.count + g_ActivationChanges.count + g_DepthChangedInstances.count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, RoomQueuedChangeTest,
    testing::Values(QueuedChangeCase{"object change", [](CInstance* i) { i->ChangeObject(1); }},
                    QueuedChangeCase{"activation change",
                                     [](CInstance* i) {
                                       i->SetDeactivated(true);
                                       g_ActivationChanges.AddUnique(i);
                                     }},
                    QueuedChangeCase{"depth change", [](CInstance* i) { DepthChange_Add(i); }}),
    [](const testing::TestParamInfo<QueuedChangeCase>& info) {
      // Test names may not contain spaces, so "object change" becomes object_change.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST_F(RoomTest, APersistentRoomKeepsItsInstancesBetweenVisits) {
  // The three events are create, room start and step. The step moves the instance from x 10 to 99,
  // which later shows whether a revisit brings back the same instance or makes a new one.
  Object("obj_n", {{0, 0, RecId("N create")}, {7, 4, RecId("N room start")}, {3, 0, Move(99)}});
  Room("rm_keep", {"obj_n"}, "", /*persistent=*/true);
  Room("rm_away", {});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  EXPECT_EQ(TakeLines(), (Lines{"N create:100001:10", "N room start:100001:10"}));
  Run_GameStep();  // N moves to 99

  Room_Switch(1);
  EXPECT_EQ(CurrentRoom(), 1);
  EXPECT_EQ(Instance_GetById(100001), nullptr);  // away with its room
  // The room left behind is kept in the slot of its own index, and its instance leaves both the id
  // map and its object's instance list until the room returns.
  ASSERT_NE(g_RunRooms.items[0], nullptr);
  EXPECT_EQ(Object_Get(0)->instances.count, 0);

  Room_Switch(0);
  // No create event the second time, and x is still 99: the kept instance returns as it was, and
  // only its room start event runs.
  EXPECT_EQ(TakeLines(), (Lines{"N room start:100001:99"}));
  CInstance* n = Instance_GetById(100001);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->i_x, 99.0f);
  EXPECT_EQ(Object_Get(0)->instances.count, 1);
}

TEST_F(RoomTest, ElevenPersistentInstancesGrowTheCarryListByFive) {
  Object("obj_p", {}, /*persistent=*/true);
  Room("rm_many", std::vector<std::string>(11, "obj_p"));
  Room("rm_next", {});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  // Ends the room without starting another, so the carry list can be looked at while it holds the
  // persistent instances. Eleven are carried, and the capacity of 16 leaves five places spare.
  // Starting the next room then empties the list into it.
  Room_End(false);
  EXPECT_EQ(g_PersistentCarry.length, 11);
  EXPECT_EQ(g_PersistentCarry.capacity, 16);
  EXPECT_EQ(g_CurrentRoom, nullptr);
  Room_Start(1, false);
  EXPECT_EQ(g_PersistentCarry.length, 0);
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 11);
  EXPECT_NE(Instance_GetById(100011), nullptr);
}

TEST_F(RoomTest, ARequestMadeWhileTheRoomEndsIsIgnored) {
  // Event 7, 5 runs while the room ends and asks for room 0 in the middle of the switch to room 1.
  // Were the request kept, g_NewRoom would be 0 afterwards instead of -1.
  Object("obj_a", {{7, 5, Rec("room end") + Goto(0)}});
  Room("rm_a", {"obj_a"});
  Room("rm_b", {});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  settings_.RoomRequest(1);
  Room_Switch(1);
  EXPECT_EQ(TakeLines(), (Lines{"room end"}));
  EXPECT_EQ(CurrentRoom(), 1);
  EXPECT_EQ(g_NewRoom, -1);
}

TEST_F(RoomTest, AMissingRoomEndsTheGameInsteadOfRunningWithoutARoom) {
  Room("rm_a", {});
  // The order names room 5, but the table holds room 0 alone, so the game start finds no room to
  // enter.
  builder.general().room_order = {5};
  Load();
  Start();
  EXPECT_EQ(g_CurrentRoom, nullptr);
  EXPECT_EQ(g_NewRoom, -100);
}

TEST_F(RoomTest, TheFirstRoomCodeRunsAsABareInstanceAndStartsOtherRooms) {
  Object("obj_a", {{0, 0, Rec("A create")}});
  // The placed instance's create event runs before the room's creation code, so "A create" is
  // recorded ahead of "first code".
  Room("rm_first", {"obj_a"}, Rec("first code") + Goto(1));
  Room("rm_second", {}, Rec("second code"));
  builder.general().room_order = {0, 1};
  Load();
  Start();
  // The first room's code asked for the second room: the switch happens at
  // once, inside the game start.
  EXPECT_EQ(TakeLines(), (Lines{"A create", "first code", "second code"}));
  EXPECT_EQ(CurrentRoom(), 1);
}

using RoomDeathTest = RoomTest;

TEST_F(RoomDeathTest, HeadlessRunsEndAfterTheFirstNewRoomsCreationCode) {
  // In this style the child process runs the test again from its start up to the exit statement,
  // so the package is built and loaded in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Object("obj_a", {{0, 0, Rec("A create")}});
  Room("rm_quiet", {"obj_a"});
  Room("rm_code", {}, "push.s \"done\"\nconv.s.v\ncall.i t_rec, 1\npopz.v\n");
  builder.general().room_order = {0, 1};
  Load();
  // The exit codes tell the outcomes apart: 3 if the start did not stay in room 0, 4 if the switch
  // to rm_code returned, and 0 if the runner ended the process itself. The text on stderr proves
  // that the first room, which has no creation code, did not end the run.
  EXPECT_EXIT(
      {
        settings_.NoRoomStart();
        Start();  // no creation code in the first room: the run goes on
        if (CurrentRoom() != 0) std::_Exit(3);
        std::fprintf(stderr, "first room running\n");
        Room_Switch(1);
        std::_Exit(4);  // not reached: the room code ends the process
      },
      testing::ExitedWithCode(0), "first room running");
}

}  // namespace
