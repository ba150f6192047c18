// Room records by version against an independent Python reader and writer of
// the ROOM chunk (struct): what the package writer writes, Python reads the
// way the loader must; what Python writes (every record version, more than
// eight background and view records) the loader reads as Python says. Also
// the views' cameras of newer packages and the room table's additions:
// Room_Add, Room_Duplicate and Room_Assign.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/background.h"
#include "resources/background_table.h"
#include "python_oracle.h"
#include "step_world.h"
#include "string_console.h"
#include "world/room_services.h"

namespace {

using Lines = std::vector<std::string>;

// The loaded room table in the dump form of the Python programs below: per
// room its settings, its eight background and view slots and its stored
// instances.
Lines DumpRooms() {
  Lines out;
  char line[512];
  for (int32_t i = 0; i < Room_Count(); ++i) {
    CRoom* r = Room_Get(i);
    if (r == nullptr) {
      std::snprintf(line, sizeof line, "room %d none", i);
      out.push_back(line);
      continue;
    }
    std::snprintf(line, sizeof line, "room %d %s %s %d %d %d %d %u %d %d %d %d", i, Room_GetName(i),
                  r->caption != nullptr ? r->caption : "-", r->width, r->height, r->speed, r->persistent, r->colour,
                  r->showColour, r->viewsEnabled, r->clearWindow, r->clearDisplay);
    out.push_back(line);
    for (int k = 0; k < ROOM_SLOT_COUNT; ++k) {
      const CRoomBackground& b = r->backgrounds[k];
      std::snprintf(line, sizeof line, "bg %d %d %d %d %d %g %g %d %d %g %g", i, k, b.visible, b.foreground, b.index,
                    b.x, b.y, b.htiled, b.vtiled, b.hspeed, b.vspeed);
      out.push_back(line);
    }
    for (int k = 0; k < ROOM_SLOT_COUNT; ++k) {
      const CRoomView& v = r->views[k];
      std::snprintf(line, sizeof line, "view %d %d %d %g %g %g %g %d %d %d %d %d %d %d %d %d", i, k, v.visible, v.xview,
                    v.yview, v.wview, v.hview, v.xport, v.yport, v.wport, v.hport, v.hborder, v.vborder, v.hspeed,
                    v.vspeed, v.object);
      out.push_back(line);
    }
    for (int32_t k = 0; k < r->storedInstanceCount; ++k) {
      const uint8_t* s = r->storedInstances[k];
      int32_t x, y, object, id;
      float xscale, yscale, angle;
      uint32_t colour;
      std::memcpy(&x, s, 4);
      std::memcpy(&y, s + 4, 4);
      std::memcpy(&object, s + 8, 4);
      std::memcpy(&id, s + 12, 4);
      std::memcpy(&xscale, s + 20, 4);
      std::memcpy(&yscale, s + 24, 4);
      std::memcpy(&colour, s + 28, 4);
      std::memcpy(&angle, s + 32, 4);
      std::snprintf(line, sizeof line, "inst %d %d %d %d %d %d %g %g %u %g", i, k, x, y, object, id, xscale, yscale,
                    colour, angle);
      out.push_back(line);
    }
    for (int32_t k = 0; k < r->storedTileCount; ++k) {
      const RoomTile& t = r->storedTiles[k];
      std::snprintf(line, sizeof line, "tile %d %d %g %g %d %d %d %d %d %g %d %g %g %d %.6f %d", i, k, t.x, t.y,
                    t.background, t.left, t.top, t.width, t.height, t.depth, t.id, t.xscale, t.yscale, t.blend,
                    t.alpha, t.visible);
      out.push_back(line);
    }
  }
  return out;
}

// The dump of one room from its record, shared by both programs: slots past
// the lists keep the record defaults, lists past eight records fill eight.
const char kPythonRoomDump[] = R"(
import struct

def dump(img, room, base):
    u32 = lambda o: struct.unpack_from('<I', img, o)[0]
    i32 = lambda o: struct.unpack_from('<i', img, o)[0]
    f32 = lambda o: struct.unpack_from('<f', img, o)[0]
    def text(o):
        return img[o:img.index(b'\0', o)].decode()
    def records(o):
        return [] if o == 0 else [u32(o + 4 + 4 * k) for k in range(u32(o))]
    n = u32(room)
    for i in range(n):
        r = u32(room + 4 + 4 * i)
        if r == 0:
            print("room %d none" % i)
            continue
        flags = u32(r + 36)
        print("room %d %s %s %d %d %d %d %d %d %d %d %d" % (
            i, text(u32(r)), text(u32(r + 4)) if u32(r + 4) else "-", i32(r + 8), i32(r + 12), i32(r + 16),
            1 if u32(r + 20) else 0, u32(r + 24), 1 if u32(r + 28) else 0, flags & 1, (flags >> 1) & 1,
            0 if flags & 4 else 1))
        bgs = records(u32(r + 40))[:8]
        for k in range(8):
            if k < len(bgs):
                b = bgs[k]
                v = (1 if u32(b) else 0, 1 if u32(b + 4) else 0, i32(b + 8), i32(b + 12), i32(b + 16),
                     1 if u32(b + 20) else 0, 1 if u32(b + 24) else 0, i32(b + 28), i32(b + 32))
            else:
                v = (0, 0, -1, 0, 0, 1, 1, 0, 0)
            print("bg %d %d %d %d %d %g %g %d %d %g %g" % ((i, k) + v))
        views = records(u32(r + 44))[:8]
        for k in range(8):
            if k < len(views):
                w = views[k]
                v = (1 if u32(w) else 0,) + tuple(i32(w + 4 * j) for j in range(1, 14))
            else:
                v = (0, 0, 0, 640, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1)
            print("view %d %d %d %g %g %g %g %d %d %d %d %d %d %d %d %d" % ((i, k) + v))
        for k, s in enumerate(records(u32(r + 48))):
            print("inst %d %d %d %d %d %d %g %g %d %g" % (i, k, i32(s), i32(s + 4), i32(s + 8), i32(s + 12),
                  f32(s + 20), f32(s + 24), u32(s + 28), f32(s + 32)))
        for k, t in enumerate(records(u32(r + 52))):
            colour = u32(t + 44)
            print("tile %d %d %g %g %d %d %d %d %d %g %d %g %g %d %.6f 1" % ((i, k) + tuple(i32(t + 4 * j) for j in range(9))
                  + (f32(t + 36), f32(t + 40), colour & 0xFFFFFF, (colour >> 24) / 255.0)))
)";

// Reads the ROOM chunk out of a whole package.
const char kPythonReader[] = R"(
import sys
img = open(sys.argv[1], 'rb').read()
pos = 8
while pos < len(img):
    tag, size = img[pos:pos + 4], struct.unpack_from('<I', img, pos + 4)[0]
    if tag == b'ROOM':
        dump(img, pos + 8, 0)
        break
    pos += 8 + size
)";

// Writes a block that starts with a ROOM chunk's data followed by its
// records, prints it in hex, then its dump. Rooms: version 0 with ten
// background and nine view records and two instances; an empty slot; a
// version 1 record whose word at 88 is junk; a version 2 record with an empty
// layer list; a version 1 record of 88 bytes that ends the block.
const char kPythonWriter[] = R"(
import binascii
out = bytearray()
def put(fmt, *v):
    out.extend(struct.pack(fmt, *v))
def at():
    return len(out)
def patch(o, v):
    struct.pack_into('<I', out, o, v)
def text(s):
    o = at(); out.extend(s.encode() + b'\0')
    while len(out) % 4: out.append(0)
    return o

rooms = 5
put('<I', rooms)
slots = [at() + 4 * k for k in range(rooms)]
out.extend(bytes(4 * rooms))

def room(i, name, version, flags, bgs, views, insts, caption=None, extra=4, tail=None, tiles=0):
    name_at = text(name)
    caption_at = text(caption) if caption else 0
    r = at()
    patch(slots[i], r)
    put('<II', name_at, caption_at)
    put('<iiiIIIi', 320 + i, 200 + i, 30 + i, i & 1, 0x102030 + i, (i + 1) & 1, -1)
    put('<I', (flags & 0xFFFF) | ((version & 0xFFFF) << 16))
    lists = at(); put('<IIII', 0, 0, 0, 0)
    put('<I', 0); out.extend(bytes(16)); put('<fff', 0.0, 10.0, 0.1)
    if tail is not None:
        return r
    put('<I', 0xDEADBEEF if version < 2 else 0)
    def lst(field, recs, size):
        if not recs: return
        o = at(); patch(lists + 4 * field, o)
        put('<I', len(recs)); first = at(); out.extend(bytes(4 * len(recs)))
        for k, words in enumerate(recs):
            patch(first + 4 * k, at())
            for fmt, w in words: put(fmt, w)
    lst(0, [[('<I', k & 1), ('<I', k % 3 == 0), ('<i', k), ('<i', 10 * k - 5), ('<i', -3 * k), ('<I', k % 2),
             ('<I', 1), ('<i', k - 4), ('<i', 2)] + [('<I', 0)] for k in range(bgs)], 40)
    lst(1, [[('<I', 1)] + [('<i', 100 * k + j) for j in range(12)] + [('<i', k - 1)] for k in range(views)], 56)
    lst(2, [[('<i', 16 * k), ('<i', 8 * k), ('<i', k), ('<i', 100001 + k), ('<i', -1), ('<f', 1.5 + k),
             ('<f', 0.5), ('<I', 0x80FFEEDD), ('<f', 45.0 * k)] for k in range(insts)], 36)
    lst(3, [[('<i', -7 * k), ('<i', 5 * k), ('<i', k), ('<i', 2 * k), ('<i', 3), ('<i', 16), ('<i', 8 + k),
             ('<i', 1000 - 10 * k), ('<i', 10000001 + k), ('<f', -1.0 if k else 2.5), ('<f', 0.75),
             ('<I', (0xFF, 0x80, 0x01)[k % 3] << 24 | 0x4080FF + k)] for k in range(tiles)], 48)
    return r

room(0, "rm_many", 0, 4, 10, 9, 2, caption="Many slots", tiles=3)
room(2, "rm_v1", 1, 1, 1, 1, 0)
room(3, "rm_v2", 2, 3, 0, 2, 1, tiles=1)
room(4, "rm_tail", 1, 0, 0, 0, 0, tail=True)
print(binascii.hexlify(bytes(out)).decode())
dump(bytes(out), 0, 0)
)";

class RoomRecordsTest : public steptest::StepWorld {};

TEST_F(RoomRecordsTest, WrittenRoomsReadAsAnIndependentReaderReadsThem) {
  Object("obj_a", {});
  Object("obj_b", {});
  for (int16_t version : {0, 1, 2, 3}) {
    tools::RoomDef r;
    r.name = "rm_v" + std::to_string(version);
    r.record_version = version;
    r.flags = (uint32_t)version;
    r.width = 100 + version;
    r.colour = 0xABCDEF;
    if (version == 1) r.caption = "Second";
    for (int k = 0; k < version + 1; ++k) {
      tools::RoomBackgroundDef b;
      b.visible = k % 2 == 0;
      b.index = k;
      b.x = -k;
      b.hspeed = 3 * k;
      r.backgrounds.push_back(b);
      tools::RoomViewDef v;
      v.visible = true;
      v.view_x = 10 * k;
      v.view_w = 200 + k;
      v.port_y = k;
      v.hborder = 5;
      v.vspeed = 2;
      v.follow = k % 2 == 0 ? "obj_b" : "obj_a";
      r.views.push_back(v);
      tools::RoomInstanceDef n;
      n.x = 4 * k;
      n.object = "obj_a";
      n.xscale = 0.25f;
      n.angle = 10.0f * k;
      r.instances.push_back(n);
      tools::RoomTileDef t;
      t.x = 3 * k - 2;
      t.y = 40;
      t.background = k;
      t.left = 8 * k;
      t.width = 16;
      t.height = 12;
      t.depth = 100 - version;
      t.xscale = k % 2 ? -1.0f : 1.5f;
      t.colour = 0x7F000000u * (uint32_t)(k % 3) / 2 | 0x102030u;
      r.tiles.push_back(t);
    }
    builder.add_room(r);
  }
  builder.add_empty_room();
  builder.general().room_order = {0};
  Load();
  const std::string bytes(image.begin(), image.end());
  const Lines expected =
      oracle::RunPython(std::string(kPythonRoomDump) + kPythonReader, bytes);
  ASSERT_GT(expected.size(), 4u * 17u);
  EXPECT_EQ(DumpRooms(), expected);
}

TEST_F(RoomRecordsTest, RoomsWrittenByAnIndependentWriterLoadAsItSays) {
  const Lines written = oracle::RunPython(kPythonRoomDump + std::string(kPythonWriter), "");
  ASSERT_GT(written.size(), 1u);
  std::vector<uint8_t> block;
  for (size_t i = 0; i + 1 < written[0].size(); i += 2) block.push_back((uint8_t)std::stoul(written[0].substr(i, 2), nullptr, 16));
  Package_SetImage(PackageImage{block.data(), block.size()});
  settings_.BytecodeVersion(kVersion);
  testsupport::StringConsole console;
  settings_.DebugConsole(&console);
  std::string why;
  ASSERT_TRUE(Room_Load(block.data(), 4 + 4 * 5, PackageImage{block.data(), block.size(), kVersion}, &why)) << why;
  const Lines expected(written.begin() + 1, written.end());
  EXPECT_EQ(DumpRooms(), expected);
  // Records past the eighth have no slot; the console says so.
  EXPECT_NE(console.text.find("Room rm_many: 10 background records, only the first 8 are read"), std::string::npos)
      << console.text;
  EXPECT_NE(console.text.find("Room rm_many: 9 view records, only the first 8 are read"), std::string::npos);

  // A version 2 record must hold the layer list offset: the same 88-byte
  // record at the block's end is refused once it says version 2.
  uint32_t last = 0;
  std::memcpy(&last, block.data() + 4 + 4 * 4, 4);
  ASSERT_EQ(last + 88, block.size());
  block[last + 38] = 2;
  EXPECT_FALSE(Room_Load(block.data(), 4 + 4 * 5, PackageImage{block.data(), block.size(), kVersion}, &why));
  EXPECT_NE(why.find("room record outside the package"), std::string::npos) << why;
  Package_SetImage(PackageImage{image.data(), image.size()});
}

// ---- cameras of the views (newer packages) ----

TEST_F(RoomRecordsTest, NewerPackagesGiveEachViewACameraThatCopiesAndClearsWithItsRoom) {
  settings_.PackageV2();
  Room_ResetState();  // the package loader's camera table: the default camera
  ASSERT_EQ(g_RoomDrawCamera, 0);
  Object("obj_a", {});
  tools::RoomDef r;
  r.name = "rm_views";
  for (int k = 0; k < 2; ++k) {
    tools::RoomViewDef v;
    v.view_x = 10 + k;
    v.view_y = 20;
    v.view_w = 300;
    v.view_h = 200;
    v.hborder = 7;
    v.vborder = 8;
    v.hspeed = 3;
    v.vspeed = -1;
    v.follow = "obj_a";
    r.views.push_back(v);
  }
  builder.add_room(r);
  builder.general().room_order = {0};
  Load();
  CRoom* room = Room_Get(0);
  // Two view records: two cameras besides the default one; the six slots
  // without a record have none.
  ASSERT_EQ(g_CameraManager.count, 3);
  CCamera* camera = g_CameraManager.GetCamera(room->views[1].cameraId);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(room->views[0].cameraId, 1);
  EXPECT_EQ(room->views[1].cameraId, 2);
  EXPECT_EQ(room->views[2].cameraId, -1);
  EXPECT_EQ(camera->viewX, 11.0f);
  EXPECT_EQ(camera->viewHeight, 200.0f);
  EXPECT_EQ(camera->borderX, 7.0f);
  EXPECT_EQ(camera->borderY, 8.0f);
  EXPECT_EQ(camera->speedX, 3.0f);
  EXPECT_EQ(camera->speedY, -1.0f);
  EXPECT_EQ(camera->target, 0);

  {
    CRoom copy;
    copy.Assign(room, false);
    EXPECT_EQ(copy.views[0].cameraId, 3);
    EXPECT_EQ(copy.views[1].cameraId, 4);
    EXPECT_EQ(g_CameraManager.GetCamera(4)->viewX, 11.0f);
    copy.Clear();
    EXPECT_EQ(copy.views[0].cameraId, -1);
    EXPECT_EQ(g_CameraManager.GetCamera(3), nullptr);
    EXPECT_EQ(g_CameraManager.count, 3);
  }
  // A deleted room takes its cameras along.
  Room_ResetState();
  EXPECT_EQ(g_CameraManager.count, 1);
  EXPECT_EQ(g_CameraManager.cameras[0]->id, g_RoomDrawCamera);
}

// ---- the room table's additions ----

// A stretched background slot scales its background to the room; a slot of a
// background without size, or of none, keeps the scale 1.
TEST_F(RoomRecordsTest, StretchedBackgroundsCoverTheRoom) {
  Background_Get(Background_AddEmpty())->CreateFilled(32, 16, 0xFFFFFF, false);
  Background_AddEmpty();
  tools::RoomDef room;
  room.name = "rm_stretched";
  room.width = 640;
  room.height = 480;
  for (int32_t index : {0, 1, 5, 0}) {
    tools::RoomBackgroundDef slot;
    slot.index = index;
    slot.stretch = room.backgrounds.size() < 3;
    room.backgrounds.push_back(slot);
  }
  builder.add_room(room);
  Load();
  const CRoom* loaded = Room_Get(0);
  EXPECT_FLOAT_EQ(loaded->backgrounds[0].xscale, 20.0f);
  EXPECT_FLOAT_EQ(loaded->backgrounds[0].yscale, 30.0f);
  for (int slot : {1, 2, 3}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(loaded->backgrounds[slot].xscale, 1.0f);
    EXPECT_EQ(loaded->backgrounds[slot].yscale, 1.0f);
  }
}

TEST_F(RoomRecordsTest, AddedAndDuplicatedRoomsTakeTheNextIndexAndTheirOwnName) {
  Object("obj_a", {});
  for (int i = 0; i < 5; ++i) Room("rm_" + std::to_string(i), i == 2 ? std::vector<std::string>{"obj_a", "obj_a"}
                                                                   : std::vector<std::string>{});
  builder.general().room_order = {0, 1, 2, 3, 4};
  Load();
  EXPECT_EQ(Room_Add(), 5);
  EXPECT_STREQ(Room_GetName(5), "__newroom5");
  EXPECT_EQ(Room_Find("__newroom5"), 5);
  CRoom* added = Room_Get(5);
  EXPECT_EQ(added->width, 640);
  EXPECT_EQ(added->height, 480);
  EXPECT_EQ(added->speed, 30);
  EXPECT_EQ(added->storedInstanceCount, 0);
  EXPECT_EQ(Room_Next(4), -1);  // not in the room order

  EXPECT_EQ(Room_Duplicate(9), -1);
  EXPECT_EQ(Room_Duplicate(2), 6);
  EXPECT_STREQ(Room_GetName(6), "__newroom6");
  CRoom* copy = Room_Get(6);
  ASSERT_EQ(copy->storedInstanceCount, 2);
  // Private copies of the stored records, equal to the source's.
  EXPECT_EQ(copy->ownsStoredRecord, 1);
  EXPECT_NE(copy->storedInstances[0], Room_Get(2)->storedInstances[0]);
  EXPECT_EQ(std::memcmp(copy->storedInstances[1], Room_Get(2)->storedInstances[1], ROOM_INSTANCE_RECORD_SIZE), 0);
  // A copy of the copy still makes the source's instances when it starts.
  EXPECT_EQ(Room_Duplicate(6), 7);
  Room_Start(7, true);
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 2);
  EXPECT_NE(Instance_GetById(100002), nullptr);
}

TEST_F(RoomRecordsTest, AssigningARoomReplacesTheDefinitionWithoutMakingInstances) {
  Object("obj_a", {{0, 0, steptest::RecId("A create")}});
  Room("rm_target", {});
  Room("rm_source", {"obj_a", "obj_a"});
  builder.general().room_order = {0, 1};
  Load();
  EXPECT_FALSE(Room_Assign(0, 9));
  EXPECT_FALSE(Room_Assign(9, 1));
  CRoom* old = Room_Get(0);
  ASSERT_TRUE(Room_Assign(0, 1));
  EXPECT_NE(Room_Get(0), old);  // the old record is gone (the sanitizer build sees a leak otherwise)
  CRoom* assigned = Room_Get(0);
  // A definition holds no live instance: nothing joined the instance-id map.
  EXPECT_EQ(assigned->activeInstances.count, 0);
  EXPECT_EQ(Instance_GetById(100001), nullptr);
  EXPECT_EQ(assigned->storedInstanceCount, 2);

  // The source may go: the assigned room keeps its own stored records.
  ASSERT_TRUE(Room_Assign(1, 0));
  // Starting the assigned room makes each stored instance once.
  Start();
  EXPECT_EQ(TakeLines(), (Lines{"A create:100001:10", "A create:100002:20"}));
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 2);
  EXPECT_EQ(Instance_GetById(100001), g_CurrentRoom->activeInstances.head);
  Room_Switch(1);
  EXPECT_EQ(TakeLines(), (Lines{"A create:100001:10", "A create:100002:20"}));
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 2);
}

}  // namespace
