// The stored layer records of the ROOM chunk and the layer blocks of saved
// games against an independent Python reader and writer (struct): Python
// writes stored layers of every type and says what a room built from them
// holds; Python reads a saved layer block back field by field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "layer_room.h"
#include "python_oracle.h"
#include "sprite_fixture.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

// Six significant digits, the same format the Python side prints with, so both texts agree as long
// as the float values do. The kWriter script first rounds its numbers through a 32-bit float,
// because the values passed in here come from float fields. The longest text of this format is
// about 13 characters, well within the 32.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The layers of a room, one line per layer and per element, in list order;
// element ids are left out (they depend on the run).
std::vector<std::string> Dump(CRoom& room) {
  std::vector<std::string> out;
  // The order of the walk is part of what is compared: Python expects ascending depth with equal
  // depths in stored order. Things and Assets both have depth 100, so id 57 has to come out before
  // id 9.
  for (CLayer* l = room.layers.list.first; l != nullptr; l = l->next) {
    // A null name prints as "-", which is what Python prints for the layer stored with name offset
    // 0. An empty but non-null name would print as nothing and so show as a difference.
    out.push_back("layer " + std::to_string(l->id) + " " + (l->name ? l->name : "-") + " depth=" +
                  std::to_string(l->depth) + " at=" + Num(l->x) + "," + Num(l->y) + " speed=" + Num(l->hspeed) +
                  "," + Num(l->vspeed) + " visible=" + std::to_string(l->visible));
    for (LayerElement* e = l->elements.first; e != nullptr; e = e->next) {
      std::string line = "  ";
      const std::string name = e->name ? e->name : "-";
      // The type tag decides which element struct the base pointer is cast to, so each case may
      // only read the fields of its own struct.
      switch (e->type) {
        case LayerElementType_Background: {
          // Background values sit in a separate block behind the element's data pointer, which has
          // to be set before an element is dumped. A stored colour word appears here in two parts:
          // 0x80FF8040 gives blend 16744512 (0xFF8040) and alpha 128/255, printed as 0.501961.
          const LayerBackgroundData* d = static_cast<LayerBackgroundElement*>(e)->data;
          line += "background " + name + " visible=" + std::to_string(d->visible) +
                  " fg=" + std::to_string(d->foreground) + " sprite=" + std::to_string(d->spriteIndex) +
                  " tiled=" + std::to_string(d->htiled) + std::to_string(d->vtiled) + " scale=" + Num(d->xscale) +
                  "," + Num(d->yscale) + " blend=" + std::to_string(d->blend) + " alpha=" + Num(d->alpha) +
                  " image=" + Num(d->imageIndex) + "," + Num(d->imageSpeed) + "," + std::to_string(d->speedType);
          break;
        }
        case LayerElementType_Instance:
          line += "instance " + std::to_string(static_cast<LayerInstanceElement*>(e)->instanceId);
          break;
        case LayerElementType_Tile: {
          auto* t = static_cast<LayerTileElement*>(e);
          // The name is left out because a stored tile record has none. The depth and id that the
          // record does carry are not printed on either side, so a difference in them would not
          // show in this comparison.
          line += "tile at=" + Num(t->x) + "," + Num(t->y) + " sprite=" + std::to_string(t->spriteIndex) +
                  " source=" + std::to_string(t->sourceLeft) + "," + std::to_string(t->sourceTop) + "," +
                  std::to_string(t->width) + "," + std::to_string(t->height) + " scale=" + Num(t->xscale) + "," +
                  Num(t->yscale) + " blend=" + std::to_string(t->blend) + " alpha=" + Num(t->alpha) +
                  " visible=" + std::to_string(t->visible);
          break;
        }
        case LayerElementType_Sprite: {
          auto* s = static_cast<LayerSpriteElement*>(e);
          line += "sprite " + name + " index=" + std::to_string(s->spriteIndex) + " at=" + Num(s->x) + "," +
                  Num(s->y) + " scale=" + Num(s->xscale) + "," + Num(s->yscale) + " blend=" +
                  std::to_string(s->blend) + " alpha=" + Num(s->alpha) + " image=" + Num(s->imageIndex) + "," +
                  Num(s->imageSpeed) + "," + std::to_string(s->speedType) + " angle=" + Num(s->angle);
          break;
        }
        case LayerElementType_Tilemap: {
          auto* t = static_cast<LayerTilemapElement*>(e);
          line += "tilemap " + name + " set=" + std::to_string(t->tileSet) + " size=" + std::to_string(t->width) +
                  "x" + std::to_string(t->height) + " cells=";
          // Cells are printed as whole unsigned words, flag bits included: 0x10000002 becomes
          // 268435458. A map with a zero width or height prints an empty list.
          for (int32_t i = 0; i < t->width * t->height; ++i) line += (i ? "," : "") + std::to_string(t->cells[i]);
          break;
        }
        default:
          // The Python description has no "other" line, so an element of an unexpected type makes
          // the comparison fail instead of being dropped from the dump.
          line += "other " + std::to_string(e->type);
      }
      out.push_back(line);
    }
  }
  return out;
}

// Writes an image holding a stored layer list (its offset is the first
// word) and prints it in hexadecimal, then the lines a room built from it
// shows, by the building rules: elements are linked at the front, so each
// layer lists them in the reverse of the stored order; a stretched
// background scales the 64 x 32 sprite 0 to the 640 x 480 room.
const char kWriter[] = R"PY(
import struct

image = bytearray(8)
def here():
    return len(image)
def put(fmt, *v):
    image.extend(struct.pack('<' + fmt, *v))
def text(s):
    at = here()
    image.extend(s.encode() + b'\0')
    while len(image) % 4:
        image.append(0)
    return at
def patch(at, value):
    image[at:at + 4] = struct.pack('<I', value)

def f(v):
    return '%.6g' % struct.unpack('<f', struct.pack('<f', v))[0]
def alpha(colour):
    return f((colour >> 24) / 255.0)
def blend(colour):
    return str(colour & 0xFFFFFF)

names = {n: text(n) for n in ('Back', 'Things', 'Assets', 'Map', 'Tree')}
layers = [
    dict(name='Back', id=3, type=1, depth=900, pos=(1.5, -2.0, 0.25, 0.0), visible=1,
         bg=(1, 1, 0, 1, 0, 1, 0x80FF8040, 2.0, 0.5, 1)),
    dict(name='Things', id=57, type=2, depth=100, pos=(0.0, 0.0, 0.0, 0.0), visible=1,
         ids=[100001, 100002, 100003]),
    dict(name='Assets', id=9, type=3, depth=100, pos=(0.0, 0.0, 0.0, 0.0), visible=0,
         tiles=[(4, 5, 2, 8, 16, 32, 24, -7, 11, 2.0, 0.5, 0xFF0000FF),
                (6, 7, 3, 0, 0, 8, 8, 0, 12, 1.0, 1.0, 0x40FFFFFF)],
         sprites=[('Tree', 1, 10, 20, 1.5, 2.5, 0xC0102030, 0.75, 1, 3.0, 45.0),
                  (None, 2, -3, -4, 1.0, 1.0, 0xFFFFFFFF, 1.0, 0, 0.0, 0.0)]),
    dict(name='Map', id=12, type=4, depth=-50, pos=(0.0, 8.0, 0.0, 0.0), visible=1,
         tileset=4, w=3, h=2, cells=[0, 1, 0x10000002, 0x20000003, 0x40000004, 0x7FFFF]),
    dict(name=None, id=13, type=9, depth=0, pos=(0.0, 0.0, 0.0, 0.0), visible=1),
]

def list_of(records):
    at = here()
    put('I', len(records))
    slots = [here() + 4 * i for i in range(len(records))]
    put('%dI' % len(records), *([0] * len(records)))
    return at, slots

table, slots = list_of(layers)
for slot, l in zip(slots, layers):
    patch(slot, here())
    put('Iii', names[l['name']] if l['name'] else 0, l['id'], l['type'])
    put('i4fI', l['depth'], *l['pos'], l['visible'])
    if l['type'] == 1:
        put('IIiIIIIffi', *l['bg'])
    elif l['type'] == 2:
        put('i', len(l['ids']))
        put('%di' % len(l['ids']), *l['ids'])
    elif l['type'] == 3:
        lists = here()
        put('II', 0, 0)
        at, tile_slots = list_of(l['tiles'])
        patch(lists, at)
        for s, t in zip(tile_slots, l['tiles']):
            patch(s, here())
            put('9i2fI', *t)
        at, sprite_slots = list_of(l['sprites'])
        patch(lists + 4, at)
        for s, sp in zip(sprite_slots, l['sprites']):
            patch(s, here())
            put('I3i2fIfiff', names[sp[0]] if sp[0] else 0, *sp[1:])
    elif l['type'] == 4:
        put('iii', l['tileset'], l['w'], l['h'])
        put('%dI' % len(l['cells']), *l['cells'])
patch(0, table)
print(image.hex())

# The room's list: ascending depth, equal depths in stored order.
order = sorted(layers, key=lambda l: l['depth'])
for l in order:
    name = l['name'] or '-'
    x, y, hs, vs = l['pos']
    print('layer %d %s depth=%d at=%s,%s speed=%s,%s visible=%d' % (l['id'], name, l['depth'], f(x), f(y), f(hs), f(vs), l['visible']))
    if l['type'] == 1:
        vis, fg, sprite, ht, vt, stretch, colour, index, speed, kind = l['bg']
        xs, ys = (640 / 64, 480 / 32) if stretch else (1, 1)
        print('  background %s visible=%d fg=%d sprite=%d tiled=%d%d scale=%s,%s blend=%s alpha=%s image=%s,%s,%d' % (
            name, vis, fg, sprite, ht, vt, f(xs), f(ys), blend(colour), alpha(colour), f(index), f(speed), kind))
    elif l['type'] == 2:
        for i in reversed(l['ids']):
            print('  instance %d' % i)
    elif l['type'] == 3:
        for sp in reversed(l['sprites']):
            n, index, x, y, xs, ys, colour, speed, kind, image_index, angle = sp
            print('  sprite %s index=%d at=%s,%s scale=%s,%s blend=%s alpha=%s image=%s,%s,%d angle=%s' % (
                n or '-', index, f(x), f(y), f(xs), f(ys), blend(colour), alpha(colour), f(image_index), f(speed), kind, f(angle)))
        for t in reversed(l['tiles']):
            x, y, sprite, left, top, w, h, depth, tid, xs, ys, colour = t
            print('  tile at=%s,%s sprite=%d source=%d,%d,%d,%d scale=%s,%s blend=%s alpha=%s visible=1' % (
                f(x), f(y), sprite, left, top, w, h, f(xs), f(ys), blend(colour), alpha(colour)))
    elif l['type'] == 4:
        print('  tilemap %s set=%d size=%dx%d cells=%s' % (name, l['tileset'], l['w'], l['h'], ','.join(str(c) for c in l['cells'])))
)PY";

// Turns each pair of hex digits into one byte, so "ff" gives 255. Writing the bound as i + 1 <
// size keeps an empty string from wrapping below zero, and leaves out a single digit at the end. A
// pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

using LayerRecordsOracleTest = layertest::LayerRoomTest;

// The first output line of kWriter is the image in hex and the rest is the expected dump. The
// image is checked, then built into room_, then dumped and compared as text, after which the test
// looks at which memory the built layers point into.
TEST_F(LayerRecordsOracleTest, StoredLayersOfEveryTypeBuildTheRoomPythonDescribes) {
  std::vector<std::string> lines = oracle::Lines(oracle::RunScript(oracle::Python(), kWriter, ""));
  // Both lines[0] and the range from begin() + 1 below need at least these lines, so a script that
  // printed nothing stops the test here.
  ASSERT_GT(lines.size(), 1u);
  // The image lives in a block of words: tilemap cells are read in place.
  std::vector<uint8_t> bytes = FromHex(lines[0]);
  // The size is rounded up to whole words, for example 9 bytes to 3 words, and the vector's zero
  // fill covers the unused tail. Words also give the 4-byte alignment that the direct uint32_t
  // reads need.
  std::vector<uint32_t> words((bytes.size() + 3) / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  const auto* image = reinterpret_cast<const uint8_t*>(words.data());
  // The stretched background takes its scale from this sprite: 640 / 64 = 10 across and 480 / 32 =
  // 15 down. Sprite 0 therefore has to exist before the layers are built.
  testsprite::Shape sprite;
  sprite.frames = 1;
  sprite.width = 64;
  sprite.height = 32;
  testsprite::Make(0, sprite);

  // kWriter patches the offset of the layer list into the first word at the very end, once the
  // list has been placed. Like the other offsets in the image, it counts from the start of the
  // image.
  const uint32_t list = *reinterpret_cast<const uint32_t*>(image);
  // A null result means the list was accepted; otherwise the result is the reason as text. The
  // check comes before the build and must pass for the test to go on.
  ASSERT_EQ(Layer_CheckStored(image, bytes.size(), list), nullptr);
  // Starting the floor at 0 lets the value checked after the build come from the stored ids alone.
  // These are 3, 57, 9, 12 and 13, so 57 is the highest but neither the last stored nor the last
  // in depth order.
  settings_.LayerIdFloor(0);
  Layer_BuildFromStored(&room_, image, list);
  EXPECT_EQ(Dump(room_), std::vector<std::string>(lines.begin() + 1, lines.end()));
  EXPECT_EQ(g_LayerIdFloor, 57);
  // Stored names and cells stay in the image.
  CLayer* map = Layer_Get(&room_, 12);
  ASSERT_NE(map, nullptr);
  // The name cannot lie at the image's first byte, because kWriter reserves 8 bytes before the
  // first text; that is why the lower bound is strict.
  const auto* name = reinterpret_cast<const uint8_t*>(map->name);
  EXPECT_TRUE(name > image && name < image + bytes.size());
  // Zero marks the cells as not belonging to the element: they are part of the words vector, which
  // has to stay alive and unmoved for as long as the map's cells are read.
  EXPECT_EQ(static_cast<LayerTilemapElement*>(map->elements.first)->ownsCells, 0);

  // Every cut of the image short of its end is refused, never read past.
  for (size_t size = 4; size < bytes.size(); size += 4)
    EXPECT_NE(Layer_CheckStored(image, size, list), nullptr) << size;
}

// Each image is small enough to be written out word by word and has one thing wrong with it. Only
// Layer_CheckStored runs on them, and nothing is built.
TEST_F(LayerRecordsOracleTest, DamagedStoredListsAreRefused) {
  struct Case {
    const char* name;
    // Word 1 is the record count and word 2 the offset of the first record. Offset 12 is word 3,
    // where name, id, type, depth, four position and speed words and the visible flag follow, so
    // data specific to the type starts at word 12.
    std::vector<uint32_t> words;  // the image; the list is at offset 4
    const char* reason;
  };
  // The same stored type numbers that kWriter uses for its Things and Map layers.
  const uint32_t kInstances = 2, kTilemap = 4;
  // The sizes are picked for their arithmetic. 65536 x 65536 is 2^32, which becomes 0 in 32 bits
  // and would pass for an empty map, while 0xFFFFFFFF and 0xFFFFFFFE are -1 and -2 when read as
  // signed numbers.
  const Case cases[] = {
      {"count beyond the image", {0, 1000}, "layer list entries outside the package"},
      {"record beyond the image", {0, 1, 4000}, "layer record outside the package"},
      {"name beyond the image", {0, 1, 12, 999, 1, kInstances, 0, 0, 0, 0, 0, 1, 0}, "layer name outside"},
      {"negative instance count", {0, 1, 12, 0, 1, kInstances, 0, 0, 0, 0, 0, 1, 0xFFFFFFFF},
       "instance layer ids outside"},
      {"tilemap of 65536 x 65536", {0, 1, 12, 0, 1, kTilemap, 0, 0, 0, 0, 0, 1, 0, 65536, 65536},
       "tilemap cells outside"},
      {"negative tilemap height", {0, 1, 12, 0, 1, kTilemap, 0, 0, 0, 0, 0, 1, 0, 2, 0xFFFFFFFE},
       "tilemap size negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* why = Layer_CheckStored(reinterpret_cast<const uint8_t*>(c.words.data()), c.words.size() * 4, 4);
    // This has to stop the case on null, because the next line builds a std::string from the
    // pointer.
    ASSERT_NE(why, nullptr);
    // Looks for a part of the message, so wording around the expected phrase may change without
    // breaking the test.
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
  }
}

// Reads one saved layer block and prints it: the header, then each group.
const char kReader[] = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 0
def take(fmt):
    global at
    v = struct.unpack_from('<' + fmt, data, at)
    at += struct.calcsize('<' + fmt)
    return v
def f(v):
    return '%.6g' % v
lid, depth = take('ii')
x, y, hs, vs = take('4f')
visible, dynamic, begin, end, shader = take('5i')
print('layer', lid, depth, f(x), f(y), f(hs), f(vs), visible, dynamic, begin, end, shader)
(n,) = take('i')
for _ in range(n):
    v = take('5i2fif2fi')
    print('background', *[f(a) if isinstance(a, float) else a for a in v])
(n,) = take('i')
for _ in range(n):
    tileset, x, y, w, h, frame = take('i2f2if')
    cells = take('%dI' % (w * h))
    (mask,) = take('I')
    print('tilemap', tileset, f(x), f(y), w, h, f(frame), ' '.join(hex(c) for c in cells), hex(mask))
(n,) = take('i')
for _ in range(n):
    v = take('ifi3fIf2f')
    print('sprite', *[f(a) if isinstance(a, float) else a for a in v])
(n,) = take('i')
for _ in range(n):
    v = take('2i2f2i3fIf2i')
    print('tile', *[f(a) if isinstance(a, float) else a for a in v])
print('end', len(data) - at)
)PY";

// Fills a layer in memory with one element of each saved kind plus a particle element, writes it
// to a buffer and lets kReader unpack the bytes. In the block each kind forms a group that starts
// with its own count.
TEST_F(LayerRecordsOracleTest, ASavedLayerBlockReadsBackFieldByFieldInPython) {
  // The test sets no visible, dynamic or shader value, so the 1, 1 and -1 expected in the header
  // line are what the layer has from its creation.
  CLayer* layer = Layer_CreateDynamic(&room_, -30);
  layer->x = 2.5f;
  layer->hspeed = -1.0f;
  layer->beginScript = 4;
  layer->endScript = 5;
  LayerBackgroundElement* background = g_BackgroundElementPool.Take();
  // The data block is allocated apart from the element and has to be there before the assignment
  // below writes through the pointer. The blend 0x102030 written there comes back as decimal
  // 1056816.
  background->data = static_cast<LayerBackgroundData*>(MM_AllocClear(sizeof(LayerBackgroundData)));
  *background->data = {1, 0, 3, 1, 0, 2.0f, 0.5f, 0x102030, 0.75f, 1.0f, 0.25f, 1};
  Layer_AddElement(&room_, layer, background, false);
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  map->tileSet = 6;
  map->width = 2;
  map->height = 1;
  map->frame = 1.5f;
  map->mask = 0xFFFF;
  // Eight bytes hold the 2 x 1 cells of four bytes each. The reader takes width times height
  // cells, so size and allocation have to change together. Setting ownsCells marks the block as
  // the element's own, unlike cells read in place from a stored image.
  map->cells = static_cast<uint32_t*>(MM_Alloc(8));
  map->ownsCells = 1;
  // One cell has a flag bit above its index and the other has all 19 index bits set, so a word
  // that was masked or shortened on saving would show in the reader's hex output.
  map->cells[0] = 0x10000005;
  map->cells[1] = 0x7FFFF;
  Layer_AddElement(&room_, layer, map, false);
  LayerSpriteElement* sprite = g_SpriteElementPool.Take();
  sprite->spriteIndex = 8;
  sprite->imageSpeed = 0.5f;
  sprite->speedType = 1;
  sprite->angle = 90.0f;
  // The value does not fit a signed 32-bit integer, hence the cast. The bits stay the same, and
  // the reader takes them as unsigned, giving 4278255360 rather than -16711936.
  sprite->blend = (int32_t)0xFF00FF00u;
  sprite->x = 12.0f;
  sprite->y = -3.0f;
  Layer_AddElement(&room_, layer, sprite, false);
  // Instance and particle elements are not saved.
  Layer_AddElement(&room_, layer, g_ParticleElementPool.Take(), false);
  LayerTileElement* tile = g_TileElementPool.Take();
  tile->visible = 1;
  tile->spriteIndex = 2;
  tile->width = 16;
  tile->height = 8;
  // A value used nowhere else in the tile, so its place in the record is clear: it is the last of
  // the three floats before the blend. The source position comes at the record's end, after the
  // alpha.
  tile->extra = 7.0f;
  tile->blend = 0x00FF00;
  tile->sourceLeft = 32;
  tile->sourceTop = 48;
  Layer_AddElement(&room_, layer, tile, false);

  // The reader's formats have no padding, so the values must lie packed one after the other. By
  // those formats the block is 236 bytes: 44 for the header, then 52, 40, 44 and 56 for the groups
  // with their counts.
  IBuffer buffer(256, BUFFER_GROW, 1);
  Layer_Serialise(layer, &buffer);
  // The length is passed explicitly because the block contains zero bytes, at which a plain C
  // string would end. The buffer is new, so its position after the call is the number of bytes
  // written.
  const std::string bytes(reinterpret_cast<const char*>(buffer.GetData()), (size_t)buffer.position);
  // The id is given when the layer is created, so the expected header line takes it from the layer
  // instead of a fixed number. The closing "end 0" line shows that no bytes were left over, as
  // they would be if the particle element had added any.
  const std::string id = std::to_string(layer->id);
  EXPECT_EQ(oracle::Lines(oracle::RunScript(oracle::Python(), kReader, bytes)),
            (std::vector<std::string>{
                "layer " + id + " -30 2.5 0 -1 0 1 1 4 5 -1",
                "background 1 0 3 1 0 2 0.5 1056816 0.75 1 0.25 1",
                "tilemap 6 0 0 2 1 1.5 0x10000005 0x7ffff 0xffff",
                "sprite 8 0.5 1 1 1 90 4278255360 1 12 -3",
                "tile 1 2 0 0 16 8 1 1 7 65280 1 32 48",
                "end 0",
            }));
}

}  // namespace
