// The room built-ins called by name on room definitions: the run they
// register for each package kind, the setters and what a missing room or
// slot does, rooms made and copied, stored instances and stored tiles with
// their ids, and the two reported errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/byte_reader.h"
#include "resources/background_table.h"
#include "run_harness.h"
#include "script/code.h"
#include "world/room_builtins.h"
#include "world/room_services.h"

namespace {

using builtincall::Number;
using builtincall::Reals;

// Each test starts from emptied room, background and function tables, then gets the newer
// package's built-ins and three default rooms. Those rooms have the ids 0 to 2, so 3 is the first
// missing room and also the id the next added room takes.
class RoomBuiltinsTest : public testing::Test {
 protected:
  harness::ErrorCapture errors_;
  harness::RunSettings settings_;

  // The tables are global, so what an earlier test left is dropped first. The functions are
  // registered after Function_FreeAll so that the table holds a single run, and the rooms come
  // last, after Rooms_Free, so that their ids start at 0.
  void SetUp() override {
    Rooms_Free();
    Background_Clear();
    Function_FreeAll();
    RoomResource_RegisterFunctions(true);
    for (int i = 0; i < 3; ++i) Room_Add();
  }
  void TearDown() override {
    Rooms_Free();
    Background_Clear();
  }

  // Calls a built-in and returns its answer as text. The characters are copied into a std::string
  // before RValue_Free gives the value up. An answer of another kind becomes a fixed marker, so a
  // comparison fails instead of reading a number as a pointer.
  static std::string Text(const char* name, const std::vector<builtincall::Arg>& args) {
    RValue result = builtincall::Call(name, args);
    std::string text = result.Kind() == KIND_STRING ? RValue_GetStringPointer(&result) : "<not a text>";
    RValue_Free(&result);
    return text;
  }
};

// One expected table entry: count is compared with the registered argCount, flag with the
// registered flag.
struct NamedFlag {
  const char* name;
  int count;
  int flag;
};

// The expected run is put together from a shared head of 11 entries and a shared tail of 9. The
// older kind puts one entry between them, 21 in all. The newer kind puts two between them and two
// after the tail, 24 in all.
TEST_F(RoomBuiltinsTest, EachPackageKindRegistersItsRoomRunInOrder) {
  const std::vector<NamedFlag> head = {
      {"room_name", 1, 0}, {"room_exists", 1, 0}, {"room_get_name", 1, 0}, {"room_set_width", 2, 1},
      {"room_set_height", 2, 1}, {"room_set_caption", 2, 1}, {"room_set_persistent", 2, 1}, {"room_set_code", 2, 1},
      {"room_set_background_color", 3, 1}, {"room_set_background_colour", 3, 1}, {"room_set_background", 12, 1},
  };
  const std::vector<NamedFlag> tail = {
      {"room_set_view_enabled", 2, 1}, {"room_add", 0, 1}, {"room_duplicate", 1, 1}, {"room_assign", 2, 1},
      {"room_instance_add", 4, 1}, {"room_instance_clear", 1, 1}, {"room_tile_add", 9, 1},
      {"room_tile_add_ext", 12, 1}, {"room_tile_clear", 1, 1},
  };
  for (bool packageV2 : {false, true}) {
    SCOPED_TRACE(packageV2 ? "newer package" : "older package");
    std::vector<NamedFlag> run = head;
    if (packageV2)
      run.insert(run.end(), {{"room_set_viewport", 7, 1}, {"room_get_viewport", 2, 1}});
    else
      run.push_back({"room_set_view", 16, 1});
    run.insert(run.end(), tail.begin(), tail.end());
    if (packageV2) run.insert(run.end(), {{"room_get_camera", 2, 1}, {"room_set_camera", 3, 1}});
    // Without this the second round would add its run to the first one, and index 0 would no
    // longer be the start of the run under test.
    Function_FreeAll();
    RoomResource_RegisterFunctions(packageV2);
    // This has to stop the test on a mismatch, because the loop below indexes the global table up
    // to the expected size.
    ASSERT_EQ(g_BuiltinFunctionCount, (int32_t)run.size());
    for (size_t i = 0; i < run.size(); ++i) {
      const BuiltinFunction& f = g_BuiltinFunctions[i];
      EXPECT_STREQ(f.name, run[i].name);
      EXPECT_EQ(f.argCount, run[i].count) << run[i].name;
      EXPECT_EQ(f.flag, run[i].flag) << run[i].name;
    }
  }
}

TEST_F(RoomBuiltinsTest, SettersChangeTheDefinitionOnly) {
  CRoom* room = Room_Get(1);
  // The running room is a copy made when the room started.
  CRoom running;
  // The copy is taken before any setter runs, so it must still show the default width 640 and no
  // caption at the end.
  running.Assign(room, false);
  Number("room_set_width", {1.0, 100.0});
  Number("room_set_height", {1.0, 50.0});
  Number("room_set_caption", {1.0, std::string("Level")});
  Number("room_set_persistent", {1.0, 1.0});
  // Only the text is stored by this call: creationCode stays null below, so setting the code does
  // not compile it into the definition.
  Number("room_set_code", {1.0, std::string("x = 1;")});
  // The third argument is the show flag, 0 here and 1 in the later call. That call uses the other
  // spelling, so both names are shown to write the same two fields.
  Number("room_set_background_colour", {1.0, (double)0x123456, 0.0});
  Number("room_set_view_enabled", {1.0, 1.0});
  EXPECT_EQ(room->width, 100);
  EXPECT_EQ(room->height, 50);
  EXPECT_STREQ(room->caption, "Level");
  EXPECT_EQ(room->persistent, 1);
  EXPECT_STREQ(room->codeText, "x = 1;");
  EXPECT_EQ(room->creationCode, nullptr);
  EXPECT_EQ(room->colour, 0x123456u);
  EXPECT_EQ(room->showColour, 0);
  EXPECT_EQ(room->viewsEnabled, 1);
  Number("room_set_background_color", {1.0, (double)0x654321, 1.0});
  EXPECT_EQ(room->colour, 0x654321u);
  EXPECT_EQ(room->showColour, 1);
  EXPECT_EQ(running.width, 640);
  EXPECT_EQ(running.caption, nullptr);

  // A new caption replaces the old; room 0 and room 2 are untouched, and a
  // room that does not exist is passed over without a word.
  Number("room_set_caption", {1.0, std::string("Level 2")});
  EXPECT_STREQ(room->caption, "Level 2");
  EXPECT_EQ(Room_Get(0)->width, 640);
  EXPECT_EQ(Room_Get(2)->caption, nullptr);
  // One id below the range, the first one past the three rooms, and one far beyond. The three
  // built-ins called here take numbers, a text and the room alone.
  for (double missing : {-1.0, 3.0, 1000.0}) {
    Number("room_set_width", {missing, 1.0});
    Number("room_set_caption", {missing, std::string("x")});
    Number("room_tile_clear", {missing});
  }
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
}

TEST_F(RoomBuiltinsTest, BackgroundAndViewSlotsTakeTheirFieldsAndKeepTheRest) {
  CRoom* room = Room_Get(0);
  // These values are set by hand beforehand, so that the checks can tell a field the built-in
  // writes from one it leaves alone.
  room->backgrounds[2].blend = 0x00FF00;
  room->backgrounds[2].xscale = 3.0f;
  room->views[4].angle = 30.0f;
  room->views[4].cameraId = 9;
  // After the room and the slot come visible, foreground, index, x, y, the two tiling flags, the
  // two speeds and alpha. Nearly every value differs from its neighbour, so swapped arguments
  // would show up.
  Number("room_set_background", {0.0, 2.0, 1.0, 1.0, 7.0, 10.5, 20.0, 0.0, 1.0, 1.5, -2.0, 0.25});
  const CRoomBackground& b = room->backgrounds[2];
  EXPECT_EQ(b.visible, 1);
  EXPECT_EQ(b.foreground, 1);
  EXPECT_EQ(b.index, 7);
  EXPECT_EQ(b.x, 10.5f);
  EXPECT_EQ(b.y, 20.0f);
  EXPECT_EQ(b.htiled, 0);
  EXPECT_EQ(b.vtiled, 1);
  EXPECT_EQ(b.hspeed, 1.5f);
  EXPECT_EQ(b.vspeed, -2.0f);
  EXPECT_EQ(b.alpha, 0.25f);
  // The scale was 3 before the call and has no argument, yet it comes back as 1: the setter resets
  // it. The blend colour also has no argument but keeps its value.
  EXPECT_EQ(b.xscale, 1.0f);
  EXPECT_EQ(b.blend, 0x00FF00);

  Number("room_set_viewport", {0.0, 4.0, 1.0, 10.0, 20.0, 300.0, 200.0});
  // The getter answers five numbers in the order the setter takes them: visible, then the port's
  // x, y, width and height.
  EXPECT_EQ(Reals("room_get_viewport", {0.0, 4.0}), (std::vector<double>{1, 10, 20, 300, 200}));
  EXPECT_EQ(room->views[4].angle, 30.0f);
  // The camera id 9 was written straight into the slot, so this also shows that setting the
  // viewport left it in place.
  EXPECT_EQ(Number("room_get_camera", {0.0, 4.0}), 9);
  Number("room_set_camera", {0.0, 4.0, 12.0});
  EXPECT_EQ(room->views[4].cameraId, 12);

  // Slots outside 0..7 and missing rooms: nothing changes, the getters
  // answer their value for none.
  const CRoom before;
  // The nearest slots on either side of the valid range, which catches a bound that is off by one.
  for (double slot : {-1.0, 8.0}) {
    Number("room_set_background", {0.0, slot, 1.0, 1.0, 7.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    Number("room_set_viewport", {0.0, slot, 1.0, 1.0, 1.0, 1.0, 1.0});
    Number("room_set_camera", {0.0, slot, 1.0});
    EXPECT_EQ(Number("room_get_camera", {0.0, slot}), -1);
    EXPECT_EQ(Reals("room_get_viewport", {0.0, slot}), std::vector<double>(5, 0.0));
  }
  // A missing room gives the same answers as a bad slot, five zeros and -1, so a caller cannot
  // tell the two cases apart.
  EXPECT_EQ(Reals("room_get_viewport", {42.0, 0.0}), std::vector<double>(5, 0.0));
  EXPECT_EQ(Number("room_get_camera", {42.0, 0.0}), -1);
  // Slot 0 is compared with a newly built room, to show that a slot out of range was not turned
  // into slot 0.
  EXPECT_EQ(room->views[0].xport, before.views[0].xport);
  EXPECT_EQ(room->backgrounds[0].visible, 0);
}

TEST_F(RoomBuiltinsTest, OlderPackagesSetAWholeViewButNotItsAngle) {
  // The fixture registered the newer run, which has no room_set_view, so the table is emptied and
  // filled again with the older one.
  Function_FreeAll();
  RoomResource_RegisterFunctions(false);
  CRoom* room = Room_Get(2);
  room->views[1].angle = 45.0f;
  // The 16 arguments are room, slot, visible, the view's x, y, width and height, the port's four,
  // the two borders, the two speeds and the object. The view's position keeps its fraction, 10.75.
  // None of them is the angle, so 45 must survive.
  Number("room_set_view", {2.0, 1.0, 1.0, 10.75, 20.0, 320.0, 240.0, 5.0, 6.0, 640.0, 480.0, 16.0, 8.0, 4.0, 3.0, 7.0});
  const CRoomView& v = room->views[1];
  EXPECT_EQ(v.visible, 1);
  EXPECT_EQ(v.xview, 10.75f);
  EXPECT_EQ(v.hview, 240.0f);
  EXPECT_EQ(v.xport, 5);
  EXPECT_EQ(v.hport, 480);
  EXPECT_EQ(v.hborder, 16);
  EXPECT_EQ(v.vborder, 8);
  EXPECT_EQ(v.hspeed, 4);
  EXPECT_EQ(v.vspeed, 3);
  EXPECT_EQ(v.object, 7);
  EXPECT_EQ(v.angle, 45.0f);
  // Slot 8 does not exist.
  Number("room_set_view", {2.0, 8.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
  // The call for slot 8 passed visible as 1, so a write that landed in another slot of this room
  // would be seen here.
  for (const CRoomView& other : room->views) {
    if (&other != &v) {
      EXPECT_EQ(other.visible, 0);
    }
  }
}

TEST_F(RoomBuiltinsTest, RoomsAreAddedDuplicatedAndAssigned) {
  // The new room takes the next id after the fixture's three, and its default name is built from
  // that id.
  EXPECT_EQ(Number("room_add", {}), 3);
  EXPECT_EQ(Text("room_get_name", {3.0}), "__newroom3");
  EXPECT_EQ(Text("room_name", {99.0}), "<undefined>");
  EXPECT_EQ(Number("room_exists", {3.0}), 1);
  EXPECT_EQ(Number("room_exists", {4.0}), 0);

  Number("room_set_width", {1.0, 123.0});
  Number("room_set_code", {1.0, std::string("code")});
  Number("room_instance_add", {1.0, 5.0, 6.0, 0.0});
  // The copy becomes room 4 and brings along the width, the code text and the stored instance
  // added just above.
  EXPECT_EQ(Number("room_duplicate", {1.0}), 4);
  EXPECT_EQ(Room_Get(4)->width, 123);
  EXPECT_STREQ(Room_Get(4)->codeText, "code");
  EXPECT_EQ(Room_Get(4)->storedInstanceCount, 1);
  // Room 5 does not exist yet. The answer is -1, and the count below stays at 5, so no empty room
  // is left behind by the failed copy.
  EXPECT_EQ(Number("room_duplicate", {5.0}), -1);
  EXPECT_EQ(Room_Count(), 5);

  // The room to change comes first and the source second: room 0 takes the width 123 of room 1.
  Number("room_assign", {0.0, 1.0});
  EXPECT_EQ(Room_Get(0)->width, 123);
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
  // First the source is missing, then the room to change. The captured errors are cleared in each
  // round, so the second check cannot pass on the report of the first.
  for (const auto& [room, source] : std::vector<std::pair<double, double>>{{0, 9}, {9, 0}}) {
    harness::ClearErrors();
    Number("room_assign", {room, source});
    EXPECT_NE(errors_.Reports().find("Error assigning a room."), std::string::npos) << errors_.Reports();
  }
  EXPECT_TRUE(errors_.Fatal().empty());
}

TEST_F(RoomBuiltinsTest, StoredInstancesTakeTheNextIdsAndPrivateRecords) {
  // The counter holds the last id used, so the first instance added gets 100041.
  settings_.LastInstanceId(100040);
  CRoom* room = Room_Get(2);
  EXPECT_EQ(Number("room_instance_add", {2.0, 10.9, -3.7, 5.0}), 100041);
  EXPECT_EQ(Number("room_instance_add", {2.0, 0.0, 0.0, 6.0}), 100042);
  EXPECT_EQ(Number("room_instance_add", {7.0, 0.0, 0.0, 6.0}), -1);
  // The add to missing room 7 used up no id: the counter stands at the second instance's 100042.
  EXPECT_EQ(g_LastInstanceId, 100042);
  ASSERT_EQ(room->storedInstanceCount, 2);
  EXPECT_TRUE(room->ownsStoredRecord);
  const uint8_t* r = room->storedInstances[0];
  // x and y truncated, object, id, no code, scale 1, white and opaque, no turn.
  EXPECT_EQ(ReadI32(r + 0), 10);
  // Truncation goes towards zero, so -3.7 is stored as -3, where rounding down would give -4.
  EXPECT_EQ(ReadI32(r + 4), -3);
  EXPECT_EQ(ReadI32(r + 8), 5);
  EXPECT_EQ(ReadI32(r + 12), 100041);
  EXPECT_EQ(ReadF32(r + 20), 1.0f);
  EXPECT_EQ(ReadF32(r + 24), 1.0f);
  EXPECT_EQ(ReadU32(r + 28), 0xFFFFFFFFu);
  EXPECT_EQ(ReadF32(r + 32), 0.0f);
  EXPECT_EQ(Code_Get(room->storedCodeSlots[0]), nullptr);
  EXPECT_EQ(ReadI32(room->storedInstances[1] + 12), 100042);
  EXPECT_EQ(ReadI32(room->storedInstances[1] + 8), 6);

  // Clearing the instances is not done.
  Number("room_instance_clear", {2.0});
  EXPECT_EQ(room->storedInstanceCount, 2);
}

TEST_F(RoomBuiltinsTest, StoredTilesNeedABackgroundAndCarryAlphaInTheColour) {
  // Both tile built-ins refuse a background that does not exist, so an empty one is made for the
  // tiles to name.
  const int32_t background = Background_AddEmpty();
  settings_.LastTileId(10000050);
  CRoom* room = Room_Get(0);
  // The arguments are room, background, left, top, width, height, x, y and depth. The ext form
  // adds the two scales and alpha, which this form fills with 1, as the checks on the first tile
  // show.
  EXPECT_EQ(Number("room_tile_add", {0.0, (double)background, 1.0, 2.0, 16.0, 8.0, 30.0, 40.0, 1000.0}), 10000051);
  // Alpha 1.5 and -2 are taken as 1 and 0; 0.5 keeps 127 of 255.
  for (double alpha : {1.5, 0.0, 0.5, -2.0})
    Number("room_tile_add_ext", {0.0, (double)background, 0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 10.0, 2.0, -1.0, alpha});
  ASSERT_EQ(room->storedTileCount, 5);
  const RoomTile& t = room->storedTiles[0];
  EXPECT_EQ(t.id, 10000051);
  EXPECT_EQ(t.background, background);
  EXPECT_EQ(t.left, 1);
  EXPECT_EQ(t.top, 2);
  EXPECT_EQ(t.width, 16);
  EXPECT_EQ(t.height, 8);
  EXPECT_EQ(t.x, 30.0f);
  EXPECT_EQ(t.y, 40.0f);
  EXPECT_EQ(t.depth, 1000.0f);
  EXPECT_EQ(t.xscale, 1.0f);
  EXPECT_EQ(t.blend, 0xFFFFFF);
  EXPECT_EQ(t.alpha, 1.0f);
  // The expected alphas follow the order of the calls above. An alpha of 0.5 gives 127.5 of 255,
  // which is cut to 127, so it reads back as 127/255 and not as exactly 0.5.
  const float alphas[] = {1.0f, 0.0f, 127.0f / 255.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    const RoomTile& e = room->storedTiles[i + 1];
    EXPECT_EQ(e.id, 10000052 + i);
    EXPECT_EQ(e.alpha, alphas[i]) << i;
    // The blend reads back as plain white for each alpha, so the alpha bits do not leak into the
    // colour.
    EXPECT_EQ(e.blend, 0xFFFFFF);
    EXPECT_EQ(e.xscale, 2.0f);
    EXPECT_EQ(e.yscale, -1.0f);
  }
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();

  // A background that does not exist is reported; a missing room gives -1.
  EXPECT_EQ(Number("room_tile_add", {0.0, 99.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_NE(errors_.Reports().find("Background does not exist."), std::string::npos) << errors_.Reports();
  EXPECT_EQ(Number("room_tile_add", {8.0, (double)background, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(room->storedTileCount, 5);
  Number("room_tile_clear", {0.0});
  EXPECT_EQ(room->storedTileCount, 0);
  // Five tiles took the ids 10000051 to 10000055. The two failed adds took none, and clearing the
  // tiles does not wind the counter back.
  EXPECT_EQ(g_LastTileId, 10000055);
}

}  // namespace
