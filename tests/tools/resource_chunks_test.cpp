// The object and room chunks written from package source, read back with the
// independent reader of package_view.h.
#include <gtest/gtest.h>

#include "package_source.h"
#include "package_view.h"

namespace {

using pkgview::f32;
using pkgview::i32;
using pkgview::text_at;
using pkgview::u32;

// Code entries, objects and rooms are numbered separately from 0 in the order of their statements,
// and a "-" statement uses up an index. So ev_create, ev_hit and rm_code are code entries 0, 1 and
// 2, obj_base is object 0 and obj_player is object 2. The tests expect these numbers, so a
// statement added or moved in between changes them.
const char* kGame = R"(
format 15
code ev_create
    exit.i
end
code ev_hit
    exit.i
end
code rm_code
    exit.i
end
object obj_base solid=1 depth=-5
end
object -
object obj_player parent=obj_base sprite=3 visible=0 persistent=1 mask=7
  event create 0 ev_create
  event collision obj_base ev_hit
  event step 2 ev_create
  event 7 10 -1
  physics density=2.5 friction=0.75 kinematic=1
  point 1 2
  point 3.5 -4
end
room rm_one width=320 height=200 speed=60 colour=0x102030 code=rm_code flags=5 record_version=2
  caption "Level"
  instance 10 20 obj_player
  instance 30 40 0 id=100050 code=ev_create xscale=2 yscale=0.5 colour=0x80FFFFFF angle=90
  instance 50 60 obj_base
  view visible=1 w=160 h=100 follow=obj_player
  physics 0 9.8 0.05
end
room -
)";

// Offset of the object table entry i / room table entry i.
uint32_t entry(const std::vector<uint8_t>& b, const std::string& tag, uint32_t i) {
  // The chunk opens with a count word, followed by one file offset per index, so index 2 is read
  // at data + 12. Nothing here checks i against the count; the caller has to stay below it.
  auto c = pkgview::find(b, tag);
  return u32(b, c.data + 4 + 4 * i);
}

TEST(ResourceChunks, ObjectRecordsFollowTheLayout) {
  auto b = tools::build_package_from_source(kGame, "game.txt");
  auto c = pkgview::find(b, "OBJT");
  // A wrong count ends the test here, before offsets from a misread table are followed.
  ASSERT_EQ(u32(b, c.data), 3u);
  EXPECT_EQ(entry(b, "OBJT", 1), 0u);  // the empty index

  uint32_t base = entry(b, "OBJT", 0);
  EXPECT_EQ(text_at(b, u32(b, base)), "obj_base");
  // obj_base gives neither sprite= nor visible=, so this word and the next show the defaults, -1
  // and 1.
  EXPECT_EQ(i32(b, base + 4), -1);
  EXPECT_EQ(u32(b, base + 8), 1u);   // visible
  EXPECT_EQ(u32(b, base + 12), 1u);  // solid
  EXPECT_EQ(i32(b, base + 16), -5);
  EXPECT_EQ(i32(b, base + 24), -1);  // no parent

  uint32_t o = entry(b, "OBJT", 2);
  EXPECT_EQ(text_at(b, u32(b, o)), "obj_player");
  EXPECT_EQ(i32(b, o + 4), 3);
  EXPECT_EQ(u32(b, o + 8), 0u);
  EXPECT_EQ(u32(b, o + 20), 1u);
  // 0 is a real index, that of obj_base, which is why a missing parent has to be written as -1.
  EXPECT_EQ(i32(b, o + 24), 0);  // parent by name
  EXPECT_EQ(i32(b, o + 28), 7);
  // Physics from +32 (version 6+), friction/awake/kinematic (version 9+), points.
  EXPECT_EQ(u32(b, o + 32), 1u);
  EXPECT_FLOAT_EQ(f32(b, o + 44), 2.5f);
  EXPECT_EQ(u32(b, o + 64), 2u);  // point count
  EXPECT_FLOAT_EQ(f32(b, o + 68), 0.75f);
  EXPECT_EQ(u32(b, o + 72), 1u);  // awake by default
  EXPECT_EQ(u32(b, o + 76), 1u);  // kinematic
  // A point is two floats and the first starts at +80, so the y of the second is at 80 + 8 + 4 =
  // 92. The event table follows the points, at 80 + 2 * 8 = 96.
  EXPECT_FLOAT_EQ(f32(b, o + 80), 1.0f);
  EXPECT_FLOAT_EQ(f32(b, o + 92), -4.0f);
  uint32_t events = o + 96;
  // One list offset for each event type from 0 to 13, including the types this object doesn't use.
  ASSERT_EQ(u32(b, events), 14u);

  // Collects (number, code index) of one event type.
  auto of_type = [&](uint32_t type) {
    std::vector<std::pair<int32_t, int32_t>> out;
    // Three steps lead to an event: the table gives the list of its type, the list gives the
    // event's offset after a count word, and the event holds its number, its action count and the
    // offset of its action.
    uint32_t list = u32(b, events + 4 + 4 * type);
    for (uint32_t k = 0; k < u32(b, list); ++k) {
      uint32_t ev = u32(b, list + 4 + 4 * k);
      EXPECT_EQ(u32(b, ev + 4), 1u);  // one action
      uint32_t action = u32(b, ev + 8);
      out.emplace_back(i32(b, ev), i32(b, action + 32));
    }
    return out;
  };
  using V = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(of_type(0), (V{{0, 0}}));
  EXPECT_EQ(of_type(4), (V{{0, 1}}));  // collision with obj_base (index 0), ev_hit (entry 1)
  EXPECT_EQ(of_type(3), (V{{2, 0}}));
  // This event is given by type number and with -1 in place of a code name; the -1 is stored
  // unchanged.
  EXPECT_EQ(of_type(7), (V{{10, -1}}));
  // A type without events still needs an offset that leads to a zero count, because of_type
  // follows the offset without testing it for 0.
  EXPECT_TRUE(of_type(1).empty());
}

TEST(ResourceChunks, OlderFormatsLeaveOutThePhysicsWords) {
  // The two versions sit just below the limits of 6 and 9 at which words are added to the record.
  for (int version : {5, 8}) {
    SCOPED_TRACE(version);
    std::string src = "format " + std::to_string(version) + "\nobject a\n  event create 0 -1\nend\n";
    auto b = tools::build_package_from_source(src, "old.txt");
    uint32_t o = entry(b, "OBJT", 0);
    // Format 5 has the events straight after the first 32 bytes; format 8 puts nine words in
    // between, 32 + 9 * 4 = 68. Finding the count 14 exactly there shows that no word is missing
    // or left over.
    uint32_t events = version < 6 ? o + 32 : o + 68;  // 9 physics words, no friction triple
    ASSERT_EQ(u32(b, events), 14u);
  }
  // Points are part of the physics words, so a format without those words has to refuse them
  // instead of dropping them.
  EXPECT_THROW(tools::build_package_from_source("format 5\nobject a\n  point 1 1\nend\n", "p.txt"),
               tools::SourceError);
}

TEST(ResourceChunks, RoomRecordsFollowTheLayout) {
  auto b = tools::build_package_from_source(kGame, "game.txt");
  auto c = pkgview::find(b, "ROOM");
  ASSERT_EQ(u32(b, c.data), 2u);
  EXPECT_EQ(entry(b, "ROOM", 1), 0u);
  uint32_t r = entry(b, "ROOM", 0);
  EXPECT_EQ(text_at(b, u32(b, r)), "rm_one");
  EXPECT_EQ(text_at(b, u32(b, r + 4)), "Level");
  EXPECT_EQ(i32(b, r + 8), 320);
  EXPECT_EQ(i32(b, r + 12), 200);
  EXPECT_EQ(i32(b, r + 16), 60);
  EXPECT_EQ(u32(b, r + 24), 0x102030u);
  EXPECT_EQ(u32(b, r + 28), 1u);
  EXPECT_EQ(i32(b, r + 32), 2);  // rm_code is entry 2
  // Two values share this word: record_version=2 in the upper 16 bits and flags=5 in the lower
  // ones. That is why a record_version such as 70000 is a fault.
  EXPECT_EQ(u32(b, r + 36), 0x00020005u);
  EXPECT_EQ(u32(b, r + 56), 1u);
  EXPECT_FLOAT_EQ(f32(b, r + 80), 9.8f);
  EXPECT_FLOAT_EQ(f32(b, r + 84), 0.05f);
  // The record holds the offset of a list and the list starts with its count, hence the double
  // read. A list with no members is still written.
  EXPECT_EQ(u32(b, u32(b, r + 88)), 0u);  // empty layer list
  EXPECT_EQ(u32(b, u32(b, r + 40)), 0u);  // no backgrounds

  uint32_t views = u32(b, r + 44);
  ASSERT_EQ(u32(b, views), 1u);
  uint32_t v = u32(b, views + 4);
  EXPECT_EQ(u32(b, v), 1u);
  EXPECT_EQ(i32(b, v + 12), 160);
  // The view statement gives no value for this word; 32 is a default.
  EXPECT_EQ(i32(b, v + 36), 32);
  EXPECT_EQ(i32(b, v + 52), 2);  // follows obj_player

  uint32_t insts = u32(b, r + 48);
  ASSERT_EQ(u32(b, insts), 3u);
  uint32_t i0 = u32(b, insts + 4), i1 = u32(b, insts + 8), i2 = u32(b, insts + 12);
  EXPECT_EQ(i32(b, i0), 10);
  EXPECT_EQ(i32(b, i0 + 8), 2);
  // The first instance has no id=, and automatic ids start at 100001.
  EXPECT_EQ(i32(b, i0 + 12), 100001);
  // Without code= the index is -1, while 0 in the second instance stands for ev_create.
  EXPECT_EQ(i32(b, i0 + 16), -1);
  EXPECT_EQ(u32(b, i0 + 28), 0xFFFFFFFFu);
  EXPECT_EQ(i32(b, i1 + 12), 100050);
  EXPECT_EQ(i32(b, i1 + 16), 0);
  EXPECT_FLOAT_EQ(f32(b, i1 + 24), 0.5f);
  EXPECT_EQ(u32(b, i1 + 28), 0x80FFFFFFu);
  EXPECT_FLOAT_EQ(f32(b, i1 + 32), 90.0f);
  // The ids run 100001, then 100050 as given, then 100051. Counting on from the highest one keeps
  // an automatic id from meeting a given one.
  EXPECT_EQ(i32(b, i2 + 12), 100051);  // ids go on after the highest given

  // The general chunk's last instance id covers the rooms.
  auto gen = pkgview::find(b, "GEN8");
  EXPECT_EQ(u32(b, gen.data + 0x0C), 100051u);
}

TEST(ResourceChunks, AlarmAndOtherEventsAndPersistentRoomsAreWritten) {
  const char* src = R"(
code tick
    exit.i
end
object obj_timer persistent=1
  event alarm 11 tick
  event alarm 0 tick
  event other 43 tick      ; outside view 3
  event other 5 tick       ; room end
  event cleanup 0 tick
end
room rm_kept persistent=1
end
room rm_plain
end
)";
  auto b = tools::build_package_from_source(src, "events.txt");
  uint32_t o = entry(b, "OBJT", 0);
  EXPECT_EQ(u32(b, o + 20), 1u);  // the object is persistent
  // The source has no format line, so this offset depends on the default format having both the
  // nine physics words and the friction triple: 32 + 36 + 12 = 80.
  const uint32_t events = o + 80;  // after the physics words, no points
  auto numbers = [&](uint32_t type) {
    std::vector<int32_t> out;
    uint32_t list = u32(b, events + 4 + 4 * type);
    // An event record starts with its number, so one more read through its offset is enough here;
    // the actions are left aside.
    for (uint32_t k = 0; k < u32(b, list); ++k) out.push_back(i32(b, u32(b, list + 4 + 4 * k)));
    return out;
  };
  // Alarm is type 2, other is type 7 and cleanup is type 12. The alarms stay 11, 0, so a sort by
  // number would fail here.
  EXPECT_EQ(numbers(2), (std::vector<int32_t>{11, 0}));  // in the order given
  EXPECT_EQ(numbers(7), (std::vector<int32_t>{43, 5}));
  EXPECT_EQ(numbers(12), (std::vector<int32_t>{0}));
  EXPECT_EQ(u32(b, entry(b, "ROOM", 0) + 20), 1u);
  EXPECT_EQ(u32(b, entry(b, "ROOM", 1) + 20), 0u);
}

// Gesture events by number or by name, "global_" giving the number + 64.
TEST(ResourceChunks, GestureEventsTakeTheirNames) {
  const char* src = R"(
code touched
    exit.i
end
object obj_pad
  event gesture tap touched
  event gesture 5 touched
  event gesture rotate_end touched
  event gesture global_flick touched
  event gesture global_tap touched
  event 13 pinch_out touched
end
)";
  auto b = tools::build_package_from_source(src, "gestures.txt");
  const uint32_t events = entry(b, "OBJT", 0) + 80;
  const uint32_t list = u32(b, events + 4 + 4 * 13);
  std::vector<int32_t> numbers;
  for (uint32_t k = 0; k < u32(b, list); ++k) numbers.push_back(i32(b, u32(b, list + 4 + 4 * k)));
  // flick is 5, so global_flick is 5 + 64 = 69, and tap is 0, so global_tap is 64. The last event
  // names its type as 13 and lands in the same list.
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 5, 12, 69, 64, 8}));
}

// Records of 20 bytes in older packages; newer ones add the tile-set version,
// and from version 2 the tile-set fields and the ids.
TEST(ResourceChunks, BackgroundRecordsGrowWithThePackageAndTheTileSetVersion) {
  struct Case {
    int major;
    const char* fields;
    uint32_t size;
  };
  // In the first case the tile fields are accepted but leave the record at 20 bytes. Tile-set
  // version 1 adds just its own word, 24 bytes. The last case gives no tileset_version and still
  // gets the full record: two ids from +64 on, 64 + 2 * 4 = 72.
  const Case cases[] = {{1, "tile_count=2 tiles 5 6", 20}, {2, "tileset_version=1", 24},
                        {2, "columns=3 frames_per_tile=1 tile_count=2 frame_time=-7 tiles 5 6", 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string src = "general\n  version " + std::to_string(c.major) +
                            " 0 0 0\nend\nbackground a preload=1 " + c.fields + "\nbackground -\nbackground b\n";
    auto b = tools::build_package_from_source(src, "bg.txt");
    const uint32_t chunk = pkgview::find(b, "BGND").data;
    ASSERT_EQ(u32(b, chunk), 3u);
    EXPECT_EQ(u32(b, chunk + 8), 0u);
    const uint32_t a = entry(b, "BGND", 0);
    // The size is measured as the distance between two records. This works because the empty index
    // between them has no record and the writer puts the records back to back.
    EXPECT_EQ(entry(b, "BGND", 2) - a, c.size);
    EXPECT_EQ(text_at(b, u32(b, a)), "a");
    EXPECT_EQ(u32(b, a + 12), 1u);
    EXPECT_EQ(u32(b, a + 16), 0u) << "no item";
    if (c.size == 72) {
      EXPECT_EQ(u32(b, a + 40), 3u);
      EXPECT_EQ(u32(b, a + 48), 2u);
      EXPECT_EQ(i32(b, a + 56), -7);
      // The second of the two tile ids; the first is at +64.
      EXPECT_EQ(u32(b, a + 68), 6u);
    }
  }
}

TEST(ResourceChunks, FaultsNameTheirCause) {
  struct Case {
    const char* src;
    const char* message;
  };
  const Case cases[] = {
      {"object a parent=nobody\nend\n", "unknown object 'nobody'"},
      {"object a\n  event create 0 no_code\nend\n", "unknown code entry 'no_code'"},
      {"object a\n  event 14 0 -1\nend\n", "expected a number 0..13"},
      {"object a bogus=1\nend\n", "unknown object field 'bogus'"},
      {"object a\n", "has no end"},
      {"object a\nend\nobject a\nend\n", "defined twice"},
      {"room r\n  instance 0 0 ghost\nend\n", "unknown object 'ghost'"},
      {"room r\n  wall 1\nend\n", "unknown room statement 'wall'"},
      {"room r record_version=70000\nend\n", "record_version is 16 bits"},
      {"background b item=nothing\n", "unknown texture-page item 'nothing'"},
      {"background b\nbackground b\n", "defined twice"},
      {"background b colour=1\n", "unknown background field 'colour'"},
      {"background b tiles 1 two\n", "a tile id takes a 32-bit number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    try {
      tools::build_package_from_source(c.src, "bad.txt");
      ADD_FAILURE() << "no error";
    } catch (const tools::SourceError& e) {
      // The text is searched for, not compared whole, because the message also carries the source
      // name and line.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
