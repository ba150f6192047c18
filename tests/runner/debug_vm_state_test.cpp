// The debugger's read sub-commands: each request is built byte by byte here,
// answered by the sub-command into a reply buffer, and the reply is decoded
// by a Python reader of the wire format (struct, little-endian, no gaps)
// written from the format alone, which prints what it found for the test to
// compare with the values the test put into the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/rvalue.h"
#include "data/ds_tables.h"
#include "game/physics_builtins.h"
#include "game_builtin_call.h"
#include "graphics/draw_colour.h"
#include "graphics/mode_3d.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "object_world.h"
#include "offscreen_gl.h"
#include "physics_harness.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "script_fixture.h"
#include "runner/debugger/debug_state_parts.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/debug_wire.h"
#include "script/gc.h"
#include "script/js_fixture.h"
#include "script/interpreter/vm_exec.h"
#include "script/variables.h"
#include "string_console.h"

namespace {

// ---- requests ----

class Request {
 public:
  // The bytes go in as the host holds them in memory, as in the other number methods, so a request
  // matches the little-endian wire format on a little-endian host.
  Request& U32(uint32_t v) { return Put(&v, 4); }
  Request& I32(int32_t v) { return Put(&v, 4); }
  Request& U64(uint64_t v) { return Put(&v, 8); }
  Request& F64(double v) { return Put(&v, 8); }
  // The length word counts the closing zero as well: "new" goes out as 4, then n, e, w and 0. The
  // Python reader's text() relies on the same rule for replies, where a length below 1 or a last
  // byte other than zero is an error.
  Request& Text(const std::string& text) {
    U32((uint32_t)text.size() + 1);
    Put(text.data(), text.size());
    const uint8_t zero = 0;
    return Put(&zero, 1);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // Appends n raw bytes with no padding, so an 8-byte number may start at an offset that is not a
  // multiple of 8. Returning *this is what lets a whole request be written as one chain, even on a
  // temporary, which the case tables below then copy before it goes away.
  Request& Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

// A reply buffer and its writer; the bytes written so far.
struct Reply {
  // Must stay above writer: members are initialised in the order they are declared, and the writer
  // takes the raw pointer held here. The unique_ptr keeps ownership, so neither a writer nor a
  // pointer into data may be used after the Reply is gone.
  std::unique_ptr<IBuffer> buffer{new IBuffer(64, BUFFER_GROW, 1)};
  DebugWriter writer{buffer.get()};
  // The length comes from the writer's position, not from the buffer's size, because the buffer
  // starts at 64 bytes whatever was written. The result is a copy and outlives the Reply.
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(buffer->data), writer.Position()); }
};

using SubCommand = bool (*)(DebugReader&, DebugWriter&);

// Runs a sub-command over the request; its result and the reply's bytes.
struct Answer {
  // The sub-command's own result. A false result means the request itself could not be read; an id
  // that names nothing is answered inside the reply with ok still true.
  bool ok;
  std::string bytes;
};
// The reader looks straight into the request's bytes, so the request has to live until the
// sub-command returns. The reply is local, and its bytes are copied into the Answer before it is
// destroyed. Sub-commands that take a third argument cannot go through here and are called by hand
// in their tests.
Answer Ask(SubCommand sub, const Request& request) {
  Reply reply;
  DebugReader reader(request.bytes().data(), (int32_t)request.bytes().size());
  const bool ok = sub(reader, reply.writer);
  return {ok, reply.Bytes()};
}

// ---- the Python reader of replies ----

// R(data): u32, i32, u64, f32, f64, text, value (a list: the kind word, then
// the payload its kind carries), done() (every byte read).
const char* const kReader = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
class R:
    def __init__(self, b):
        self.b, self.p = b, 0
    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.b, self.p)
        self.p += struct.calcsize('<' + fmt)
        return v[0]
    def u32(self): return self.take('I')
    def i32(self): return self.take('i')
    def u64(self): return self.take('Q')
    def f32(self): return self.take('f')
    def f64(self): return self.take('d')
    def raw(self, n):
        v = self.b[self.p:self.p + n]
        assert len(v) == n, 'short block'
        self.p += n
        return v
    def text(self):
        n = self.u32()
        raw = self.raw(n)
        assert n >= 1 and raw[-1] == 0, 'text without its zero'
        return raw[:-1].decode('utf-8')
    def value(self):
        word = self.u32()
        kind = word & 0x0FFFFFFF
        if kind in (0, 13): return [word, self.f64()]
        if kind == 1: return [word, self.text()]
        if kind in (2, 3, 6, 10): return [word, self.u64()]
        if kind == 7: return [word, self.i32()]
        return [word]
    def done(self):
        assert self.p == len(self.b), 'bytes left: %d of %d read' % (self.p, len(self.b))
def show(v):
    if len(v) == 1: return 'k%d' % v[0]
    if isinstance(v[1], float): return 'k%d:%g' % (v[0], v[1])
    return 'k%d:%s' % (v[0], v[1])
r = R(data)
)PY";

// The program is appended to kReader, so it starts with r placed at the first byte and with show()
// at hand. The result holds the lines it printed. Ending a program with r.done() is what makes
// surplus bytes in a reply an error.
std::vector<std::string> Decode(const std::string& program, const std::string& bytes) {
  return oracle::RunPython(std::string(kReader) + program, bytes);
}

// The caller owns one reference to the string and gives it back with RValue_Free.
RValue Text(const char* text) {
  RValue v = RValue_MakeUndefined();
  RValue_InitString(&v, text);
  return v;
}

// ---- values ----

TEST(DebugValueEncoding, EachKindCarriesItsPayload) {
  struct Case {
    RValue value;
    std::string shown;
  };
  RValue marked = RValue_MakeReal(4.0);
  // The mark shares the kind word with the kind. It has to arrive unmasked, so the expected word
  // is 2147483648 (0x80000000 with kind 0), while the reader masks it off with 0x0FFFFFFF before
  // it picks the payload, here a double.
  marked.kind |= DS_MARK_MAP;
  RValue pointer = RValue_MakeUndefined();
  pointer.kind = KIND_PTR;
  pointer.ptr = reinterpret_cast<void*>(uintptr_t{0x12345678});
  // Kinds 5 and 16777215 carry no payload, so their lines are the bare kind word. A string value
  // without a string still sends a text, "<null>". The 64-bit and pointer cases are the same
  // numbers in decimal: 0x123456789AB is 1250999896491 and 0x12345678 is 305419896.
  std::vector<Case> cases = {
      {RValue_MakeReal(2.5), "k0:2.5"},
      {RValue_MakeBool(true), "k13:1"},
      {Text("h\xC3\xA9llo"), "k1:h\xC3\xA9llo"},
      {RValue_MakeString(nullptr), "k1:<null>"},
      {RValue_MakeInt32(-7), "k7:-7"},
      {RValue_MakeInt64(0x123456789ABLL), "k10:1250999896491"},
      {RValue_MakeUndefined(), "k5"},
      {RValue_MakeUnset(), "k16777215"},
      {marked, "k2147483648:4"},
      {pointer, "k3:305419896"},
  };
  Reply reply;
  // The values are written back to back in one reply. A payload of the wrong size would shift
  // whatever follows it, so one wrong kind shows up in the later lines or in done() as well.
  for (const Case& c : cases) Debug_WriteValue(reply.writer, c.value);
  const auto lines = Decode("for i in range(" + std::to_string(cases.size()) +
                                "): print(show(r.value()))\nr.done()\n",
                            reply.Bytes());
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].shown) << "case " << i;
  for (Case& c : cases) RValue_Free(&c.value);
}

// ---- data structures ----

class DebugDataStructures : public testing::Test {
 protected:
  void SetUp() override { settings_.DebugConsole(&debug_); }
  // Drops what a test stored, so the next test starts with empty tables. The list test depends on
  // this, since its echoes name its two lists as indexes 0 and 1.
  void TearDown() override { DS_FreeAll(); }

  // Element i has the value i, so a decoded range shows directly which positions were sent. The
  // result is the index under which g_DsLists knows the list; the tests do not delete the list
  // themselves.
  static int32_t NewList(int32_t count) {
    auto* list = new CDS_List();
    for (int32_t i = 0; i < count; ++i) {
      RValue v = RValue_MakeReal(i);
      list->Add(&v);
    }
    return g_DsLists.Store(list);
  }

  // Sub-command 13 for one structure; the decoded range after the echo as
  // "size n | element ..." or the grid's "w h m | cells", or "none" for the
  // short answer.
  std::vector<std::string> Range(uint32_t kind, int32_t index, int32_t start) {
    Request request;
    // The leading 1 is the number of ranges asked for. The start goes out signed, since a negative
    // start is a request of its own kind: the whole structure if it is small enough.
    request.U32(1).U32(kind).U32((uint32_t)index).I32(start);
    Answer answer = Ask(DebugSub_DataStructures, request);
    EXPECT_TRUE(answer.ok);
    // The item layout depends on the kind. A map sends key and value for an entry, a priority
    // queue sends the value and then its priority as a bare double, and a grid sends m columns of
    // h cells. A size of 0xFFFFFFFF stands where the structure does not exist and ends the record
    // there.
    return Decode(R"PY(
assert r.u32() == 1
kind, index, start = r.u32(), r.u32(), r.u32()
print('echo', kind, index, start)
if kind == 5:
    w = r.u32()
    if w == 0xFFFFFFFF:
        print('none')
    else:
        h, m = r.u32(), r.u32()
        print(w, h, m, '|', ' '.join(show(r.value()) for _ in range(m * h)))
elif kind <= 4:
    size = r.u32()
    if size == 0xFFFFFFFF:
        print('none')
    else:
        n = r.u32()
        items = []
        for _ in range(n):
            items.append(show(r.value()))
            if kind == 1: items.append(show(r.value()))
            if kind == 4: items.append('p%g' % r.f64())
        print(size, n, '|', ' '.join(items))
r.done()
)PY",
                  answer.bytes);
  }

  // Declared before settings_ and therefore destroyed after it, so the console still exists for as
  // long as settings_ does.
  testsupport::StringConsole debug_;
  harness::RunSettings settings_;
};

std::string Numbers(int from, int to) {  // "k0:from ... k0:to-1"
  std::string out;
  for (int i = from; i < to; ++i) out += (out.empty() ? "" : " ") + std::string("k0:") + std::to_string(i);
  return out;
}

// A start of -1 sends all of a structure that fits the window and none of a longer one, and is
// echoed as 0 in both cases. Otherwise the count is what is left from the start, at most 50: from
// 5 in a list of 60 there are 55 left, so 5 to 54 are sent, and from 20 the remaining 40. A start
// at or past the end is echoed as given and sends no elements.
TEST_F(DebugDataStructures, ListRangesFollowTheStartAndTheFiftyElementWindow) {
  const int32_t list = NewList(60);
  const int32_t small = NewList(5);
  struct Case {
    int32_t index, start;
    std::string echo, body;
  };
  const Case cases[] = {
      {list, -1, "echo 0 0 0", "60 0 | "},
      {list, 20, "echo 0 0 20", "60 40 | " + Numbers(20, 60)},
      {list, 5, "echo 0 0 5", "60 50 | " + Numbers(5, 55)},
      {list, 100, "echo 0 0 100", "60 0 | "},
      {list, 60, "echo 0 0 60", "60 0 | "},
      {small, -1, "echo 0 1 0", "5 5 | " + Numbers(0, 5)},
      {7, 0, "echo 0 7 0", "none"},
      {-1, 0, "echo 0 4294967295 0", "none"},
  };
  for (const Case& c : cases) {
    const auto lines = Range(0, c.index, c.start);
    ASSERT_EQ(lines.size(), 2u) << c.index << " from " << c.start;
    EXPECT_EQ(lines[0], c.echo);
    // Python prints "60 0 | " with the separator's blank before an empty list.
    EXPECT_EQ(lines[1], c.body) << c.index << " from " << c.start;
  }
}

// Position 0 is the element the game would take next from a stack or queue, not the first one in
// storage. Pushing 1, 2, 3 therefore reads as 3, 2, 1, and a start of 1 skips the top. For the
// priority queue the position is that of storage, and the priorities play no part in the order.
TEST_F(DebugDataStructures, StackFromTheTopQueueFromTheHeadPriorityByStoredPosition) {
  auto* stack = new CDS_Stack();
  for (double v : {1.0, 2.0, 3.0}) {
    RValue x = RValue_MakeReal(v);
    stack->Push(&x);
  }
  const int32_t stackIndex = g_DsStacks.Store(stack);
  auto* queue = new CDS_Queue();
  for (double v : {10.0, 20.0, 30.0, 40.0}) {
    RValue x = RValue_MakeReal(v);
    queue->Enqueue(&x);
  }
  queue->Dequeue();  // the head moves: 20 is first now
  const int32_t queueIndex = g_DsQueues.Store(queue);
  auto* priority = new CDS_Priority();
  const std::pair<const char*, double> entries[] = {{"a", 5.0}, {"b", -1.5}, {"c", 9.0}};
  for (const auto& [text, p] : entries) {
    RValue v = Text(text);
    RValue q = RValue_MakeReal(p);
    priority->Add(&v, &q);
    // The test gives up its own reference here. The queue has to hold one itself, or the ranges
    // read further down would find no text.
    RValue_Free(&v);
  }
  const int32_t priorityIndex = g_DsPriorities.Store(priority);

  EXPECT_EQ(Range(2, stackIndex, 0)[1], "3 3 | k0:3 k0:2 k0:1");
  EXPECT_EQ(Range(2, stackIndex, 1)[1], "3 2 | k0:2 k0:1");
  EXPECT_EQ(Range(3, queueIndex, 0)[1], "3 3 | k0:20 k0:30 k0:40");
  EXPECT_EQ(Range(3, queueIndex, 2)[1], "3 1 | k0:40");
  // The priority queue keeps its elements in the order they were added.
  EXPECT_EQ(Range(4, priorityIndex, -1)[1], "3 3 | k1:a p5 k1:b p-1.5 k1:c p9");
  EXPECT_EQ(Range(4, priorityIndex, 1)[1], "3 2 | k1:b p-1.5 k1:c p9");
}

// The order of a map's entries is not the order in which they were added by any promise, so the
// test takes the expected sequence from the map's own walk. A start of 7 then has to skip the
// first seven entries of that walk and send the last five.
TEST_F(DebugDataStructures, MapRangesSendEachEntryOnceInTheMapsOwnOrder) {
  auto* map = new CDS_Map();
  for (int i = 0; i < 12; ++i) {
    RValue key = Text(("key" + std::to_string(i)).c_str());
    RValue value = RValue_MakeReal(i * 10);
    map->Add(&key, &value);
    RValue_Free(&key);
  }
  const int32_t index = g_DsMaps.Store(map);
  // Walked from the map itself: the order the range must follow.
  std::vector<std::string> order;
  for (const DsMapEntry* e = map->FindFirst(); e != nullptr; e = map->After(e)) {
    // Builds an entry in the form that show() prints. The values are whole numbers from 0 to 110,
    // so the cast to int loses nothing.
    order.push_back(std::string("k1:") + RValue_GetStringPointer(&e->key) + " k0:" +
                    std::to_string((int)e->value.val));
  }
  ASSERT_EQ(order.size(), 12u);
  auto join = [&](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : " ") + order[i];
    return out;
  };
  EXPECT_EQ(Range(1, index, -1)[1], "12 12 | " + join(0, 12));
  EXPECT_EQ(Range(1, index, 7)[1], "12 5 | " + join(7, 12));
  EXPECT_EQ(Range(1, index, 12)[1], "12 0 | ");
  EXPECT_EQ(Range(1, index + 1, 0)[1], "none");
}

// With a start of -1 the 20 by 20 grid (400 cells) is sent whole, while 21 by 20 (420 cells)
// answers with its size and no columns. A start inside the grid picks that single column, so m is
// 1 and 20 cells follow. The large grid is never filled because no cell of it is expected in a
// reply.
TEST_F(DebugDataStructures, GridsSendWholeSmallGridsOrOneColumnInside) {
  auto* small = new CDS_Grid(20, 20);
  auto* large = new CDS_Grid(21, 20);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) {
      // The value names its own cell: column 7, row 3 holds 703. Swapped coordinates would show at
      // once in the decoded cells.
      RValue v = RValue_MakeReal(x * 100 + y);
      small->SetCell(x, y, &v);
    }
  const int32_t smallIndex = g_DsGrids.Store(small);
  const int32_t largeIndex = g_DsGrids.Store(large);
  auto column = [](int x) {
    std::string out;
    for (int y = 0; y < 20; ++y) out += (y ? " k0:" : "k0:") + std::to_string(x * 100 + y);
    return out;
  };
  std::string whole;
  // Cells are expected column by column, with y running fastest, which is also the order the
  // single-column answers use.
  for (int x = 0; x < 20; ++x) whole += (x ? " " : "") + column(x);
  EXPECT_EQ(Range(5, smallIndex, -1)[1], "20 20 20 | " + whole);
  EXPECT_EQ(Range(5, largeIndex, -1)[1], "21 20 0 | ");
  EXPECT_EQ(Range(5, smallIndex, 7)[1], "20 20 1 | " + column(7));
  EXPECT_EQ(Range(5, smallIndex, 19)[1], "20 20 1 | " + column(19));
  // A start column at or past the width names no column of the grid.
  EXPECT_EQ(Range(5, smallIndex, 20)[1], "20 20 0 | ");
  EXPECT_EQ(Range(5, smallIndex, 1000)[1], "20 20 0 | ");
  EXPECT_EQ(Range(5, 9, 0)[1], "none");
}

TEST_F(DebugDataStructures, UnknownKindsEchoAndSendNothingMore) {
  Request request;
  // Two ranges in one request: kind 9, which names no structure, with a start of -3, and then list
  // 0 with a start of -1. The first is answered by its echo alone, with the start shown as 0, so
  // the second record has to begin right after it. Reading the second one correctly is the proof
  // that nothing more was sent.
  request.U32(2).U32(9).U32(0).I32(-3).U32(0).U32(0).I32(-1);
  NewList(2);
  Answer answer = Ask(DebugSub_DataStructures, request);
  ASSERT_TRUE(answer.ok);
  const auto lines = Decode(R"PY(
n = r.u32()
print(n, r.u32(), r.u32(), r.u32())
print(r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), show(r.value()), show(r.value()))
r.done()
)PY",
                            answer.bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2 9 0 0");
  EXPECT_EQ(lines[1], "0 0 0 2 2 k0:0 k0:1");
}

// A map walk that loses entries: the count in the range header must say
// how many entries follow, so that the reply still reads.
TEST_F(DebugDataStructures, AMapRangeShortOfEntriesCountsOnlyTheEntriesWritten) {
  auto* map = new CDS_Map();
  for (int i = 0; i < 6; ++i) {
    RValue key = RValue_MakeReal(i);
    RValue value = RValue_MakeReal(i + 0.5);
    map->Add(&key, &value);
  }
  const int32_t index = g_DsMaps.Store(map);
  // Supplies the first three entries and then none.
  struct Lossy {
    // Stands in for the map's walk, with null as previous asking for the first entry. It finds the
    // true next entry, counts its position from the beginning, and hands it out only at positions
    // 0, 1 and 2. At the true end the count reaches 6, so that too gives null.
    static const DsMapEntry* Next(const void* m, const DsMapEntry* previous) {
      const auto* map = static_cast<const CDS_Map*>(m);
      const DsMapEntry* next = previous == nullptr ? map->FindFirst() : map->After(previous);
      int position = 0;
      for (const DsMapEntry* e = map->FindFirst(); e != next && e != nullptr; e = map->After(e)) ++position;
      return position < 3 ? next : nullptr;
    }
  };
  struct Case {
    int32_t start, n;
    std::string shown;
  };
  // The shown numbers are the map's size, the count found in the header and the function's result.
  // Starting at 1 with 5 wanted, the walk still has entries 1 and 2 to give, so the count drops
  // from 5 to 2. Starting at 4 it never gets there and writes none. With 3 wanted from 0, nothing
  // is missing and the count stays.
  const Case cases[] = {{0, 6, "6 3 3"}, {1, 5, "6 2 2"}, {4, 2, "6 0 0"}, {0, 3, "6 3 3"}};
  for (const Case& c : cases) {
    Reply reply;
    reply.writer.U32(6);
    // Remembers where the count word is, because the header goes out before the entries are
    // walked. Debug_WriteMapEntries gets this place so that the word can be corrected once the
    // real number is known.
    const int32_t countAt = reply.writer.Position();
    reply.writer.U32((uint32_t)c.n);
    const int32_t written = Debug_WriteMapEntries(reply.writer, map, &Lossy::Next, 6, c.start, c.n, countAt);
    const auto lines = Decode(R"PY(
size, n = r.u32(), r.u32()
for _ in range(n): r.value(); r.value()
r.done()
print(size, n, )PY" + std::to_string(written) + ")\n",
                              reply.Bytes());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.shown) << "from " << c.start;
  }
  // The shortfall is also reported on the debug console, with the size, start and count that were
  // asked for. This line belongs to the first case.
  EXPECT_NE(debug_.text.find("GetDSMap ERROR: mapSize=6 startIndex=0 count=6\n"), std::string::npos)
      << debug_.text;
  (void)index;
}

// ---- edits ----

TEST_F(DebugDataStructures, EditsReplaceTheElementTheDebuggerNamed) {
  auto* list = new CDS_List();
  RValue old = Text("old");
  list->Add(&old);
  // One reference is the test's and one is the list's. The counts checked after the edit start
  // from this.
  EXPECT_EQ(old.str->count, 2);
  const int32_t listIndex = g_DsLists.Store(list);
  auto* stack = new CDS_Stack();
  auto* queue = new CDS_Queue();
  for (double v : {1.0, 2.0, 3.0}) {
    RValue x = RValue_MakeReal(v);
    stack->Push(&x);
    queue->Enqueue(&x);
  }
  const int32_t stackIndex = g_DsStacks.Store(stack);
  const int32_t queueIndex = g_DsQueues.Store(queue);
  auto* grid = new CDS_Grid(3, 2);
  const int32_t gridIndex = g_DsGrids.Store(grid);
  auto* map = new CDS_Map();
  for (int i = 0; i < 3; ++i) {
    RValue key = RValue_MakeReal(i);
    map->Add(&key, &key);
  }
  const int32_t mapIndex = g_DsMaps.Store(map);

  // Sends one edit and returns the word the sub-command answers with, 1 for stored and 0 for not
  // stored. The value follows a type word: 1 and a text, or 0 and a double. The position is a
  // column for grids, and row matters to them alone among the cases here.
  auto set = [](uint32_t kind, int32_t index, uint32_t position, uint32_t row, const char* text, double number) {
    Request request;
    request.U32(kind).U32((uint32_t)index).U32(position).U32(row);
    if (text != nullptr) {
      request.U32(1).Text(text);
    } else {
      request.U32(0).F64(number);
    }
    Answer answer = Ask(DebugSub_SetDSValue, request);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.bytes.size(), 4u);
    // Neither 0 nor 1, so an empty reply cannot pass for either answer. The copy is limited to the
    // bytes that are there.
    uint32_t stored = 0xDEAD;
    std::memcpy(&stored, answer.bytes.data(), std::min<size_t>(4, answer.bytes.size()));
    return stored;
  };

  // The list's string: the structure's reference moves to the new text,
  // which only the list holds; the old text is down to the test's own.
  EXPECT_EQ(set(0, listIndex, 0, 0, "new", 0), 1u);
  ASSERT_EQ(list->values[0].Kind(), KIND_STRING);
  EXPECT_STREQ(RValue_GetStringPointer(&list->values[0]), "new");
  EXPECT_EQ(list->values[0].str->count, 1);
  EXPECT_EQ(old.str->count, 1);
  RValue_Free(&old);

  // Edits count positions as the ranges do, from the top, while values is indexed from the bottom.
  // In a stack of three, position 0 is values[2] and position 2 is values[0].
  EXPECT_EQ(set(2, stackIndex, 0, 0, nullptr, 30), 1u);  // the top
  EXPECT_EQ(stack->values[2].val, 30.0);
  EXPECT_EQ(set(2, stackIndex, 2, 0, nullptr, 10), 1u);  // the bottom
  EXPECT_EQ(stack->values[0].val, 10.0);
  queue->Dequeue();
  // A dequeued element keeps its place in values, so position 0 now means values[1]. An edit that
  // ignored the moved head would write to values[0].
  EXPECT_EQ(set(3, queueIndex, 0, 0, nullptr, 22), 1u);  // the head is the second enqueued now
  EXPECT_EQ(queue->values[1].val, 22.0);
  EXPECT_EQ(set(5, gridIndex, 2, 1, nullptr, 7), 1u);
  EXPECT_EQ(grid->Cell(2, 1)->val, 7.0);
  // The position is a step count in the map's own walk, not a key: position 1 is the entry that
  // After returns for the first one.
  EXPECT_EQ(set(1, mapIndex, 1, 0, "second", 0), 1u);
  const DsMapEntry* second = map->After(map->FindFirst());
  ASSERT_EQ(second->value.Kind(), KIND_STRING);
  EXPECT_STREQ(RValue_GetStringPointer(&second->value), "second");

  // Positions and indexes that name nothing store nothing.
  struct Miss {
    uint32_t kind;
    int32_t index;
    uint32_t position, row;
  };
  // The first position past the end is tried for the structures made above: 1 in a list of one, 3
  // in a stack of three, 2 in a queue that has two left, column 3 or row 2 in a 3 by 2 grid, and 3
  // in a map of three. 0xFFFFFFFF must be refused whether it is taken as a huge number or as -1.
  // Kind 6 names no structure.
  const Miss misses[] = {
      {0, listIndex, 1, 0},   {0, listIndex + 5, 0, 0}, {2, stackIndex, 3, 0},     {2, stackIndex, 0xFFFFFFFF, 0},
      {3, queueIndex, 2, 0},  {4, 0, 0, 0},             {5, gridIndex, 3, 0},      {5, gridIndex, 0, 2},
      {1, mapIndex, 3, 0},    {6, 0, 0, 0},             {5, gridIndex, 0xFFFFFFFF, 0},
  };
  for (const Miss& m : misses) {
    EXPECT_EQ(set(m.kind, m.index, m.position, m.row, "x", 0), 0u)
        << "kind " << m.kind << " index " << m.index << " at " << m.position << "," << m.row;
  }
}

// ---- buffers ----

TEST(DebugBuffers, PagesOfAKibibyteAndTheLastPageForPagesPastTheEnd) {
  // 3000 bytes make pages 0 and 1 of 1024 bytes and page 2 with the 952 bytes from offset 2048.
  // Asking for page 5 gets the same answer as asking for page 2.
  const int32_t full = Buffer_Create(3000, BUFFER_FIXED, 1);
  const int32_t empty = Buffer_Create(0, BUFFER_GROW, 1);
  // This buffer exists, but its id is passed to the sub-command as that of the request's own
  // buffer. It must then be answered as if there were no such buffer.
  const int32_t request = Buffer_Create(16, BUFFER_FIXED, 1);
  ASSERT_GE(full, 0);
  ASSERT_GE(empty, 0);
  IBuffer* buffer = Buffer_Get(full);
  // Byte i is i * 7 + 3 modulo 256. The Python side computes the same from the offset in the
  // reply, so the block and the offset have to agree.
  for (int32_t i = 0; i < 3000; ++i) buffer->data[i] = (uint8_t)(i * 7 + 3);
  // A position other than 0, so the field can be told from an untouched one. All three answers for
  // this buffer show 123, which means that reading pages must not move it.
  buffer->position = 123;

  // Seven pairs of buffer id and page: three pages of the full buffer, the empty one, the
  // request's own, and two ids that name nothing. The ids are signed on the wire, and -1 comes
  // back as -1.
  Request r;
  r.I32(7)
      .I32(full).U32(5)
      .I32(full).U32(0)
      .I32(full).U32(2)
      .I32(empty).U32(0)
      .I32(request).U32(0)
      .I32(4000).U32(0)
      .I32(-1).U32(0);
  Reply reply;
  DebugReader reader(r.bytes().data(), (int32_t)r.bytes().size());
  ASSERT_TRUE(DebugSub_Buffers(reader, reply.writer, request));
  // A missing buffer has 0xFFFFFFFF as its size and no further fields. The empty buffer has a real
  // record with a count of 0, and it prints "pattern" because a check over no bytes holds.
  const auto lines = Decode(R"PY(
n = r.u32()
for _ in range(n):
    bid = r.i32()
    size = r.u32()
    if size == 0xFFFFFFFF:
        print(bid, 'none'); continue
    kind, align, pos, off, cnt = r.u32(), r.u32(), r.u32(), r.u32(), r.u32()
    block = r.raw(cnt)
    good = all(block[i] == ((off + i) * 7 + 3) & 255 for i in range(cnt))
    print(bid, size, kind, align, pos, off, cnt, 'pattern' if good else 'other')
r.done()
)PY",
                            reply.Bytes());
  const std::string f = std::to_string(full);
  const std::vector<std::string> expected = {
      f + " 3000 0 1 123 2048 952 pattern",
      f + " 3000 0 1 123 0 1024 pattern",
      f + " 3000 0 1 123 2048 952 pattern",
      std::to_string(empty) + " 0 1 1 0 0 0 pattern",
      std::to_string(request) + " none",
      "4000 none",
      "-1 none",
  };
  EXPECT_EQ(lines, expected);
  for (int32_t id : {full, empty, request}) Buffer_Free(id);
}

// ---- arrays ----

// An array value of `rows` rows of `row + 1` numbers each (row r holds
// r * 100 + column).
RValue MakeArray(int32_t rows) {
  // Starts from undefined and lets the first indexed store turn it into an array. The index packs
  // row and column into one number, row times ARRAY_ROW_STRIDE plus column. Rows of different
  // lengths make the test notice a length word that belongs to another row. The caller frees the
  // value.
  RValue a = RValue_MakeUndefined();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c <= r; ++c) {
      RValue v = RValue_MakeReal(r * 100 + c);
      RValue_SetIndexed(&a, &v, r * ARRAY_ROW_STRIDE + c);
    }
  return a;
}

std::vector<std::string> DecodeArrays(const std::string& bytes) {
  // The handle is read to keep the place in the reply but is not printed, since it differs from
  // run to run. A row is printed as its values joined by "/", and rows are set apart by blanks.
  return Decode(R"PY(
n = r.u32()
for _ in range(n):
    handle, rows, first, m = r.u64(), r.u32(), r.u32(), r.u32()
    out = ['rows=%d first=%d m=%d' % (rows, first, m)]
    for _ in range(m):
        length = r.u32()
        out.append('/'.join(show(r.value()) for _ in range(length)))
    print(' '.join(out))
r.done()
)PY",
                bytes);
}

// Builds the rows from `from` up to but not including `to` in the form DecodeArrays prints them.
// The text starts with a blank, so it can be added directly after the "m=" number; for rows 0 to 2
// it is " k0:0 k0:100/k0:101".
std::string Rows(int32_t from, int32_t to) {
  std::string out;
  for (int32_t r = from; r < to; ++r) {
    out += " ";
    for (int32_t c = 0; c <= r; ++c) out += (c ? "/k0:" : "k0:") + std::to_string(r * 100 + c);
  }
  return out;
}

// The rule is that of the lists with a window of ten rows: -1 sends an array of ten rows whole and
// none of one with eleven. From 0 the eleven rows are cut to ten, from 3 the remaining eight fit,
// and from 11 nothing is left, though the start is still echoed.
TEST(DebugArrays, RowsFollowTheStartAndTheTenRowWindow) {
  RValue eleven = MakeArray(11);
  RValue ten = MakeArray(10);
  const uint64_t h11 = Debug_ArrayHandle(eleven.arr);
  const uint64_t h10 = Debug_ArrayHandle(ten.arr);
  EXPECT_EQ(Debug_ArrayFromHandle(h11), eleven.arr);
  Request request;
  request.U32(6).U64(h11).I32(-1).U64(h10).I32(-1).U64(h11).I32(3).U64(h11).I32(0).U64(h11).I32(11).U64(h10).I32(9);
  Answer answer = Ask(DebugSub_Arrays, request);
  ASSERT_TRUE(answer.ok);
  const std::vector<std::string> expected = {
      "rows=11 first=0 m=0",
      "rows=10 first=0 m=10" + Rows(0, 10),
      "rows=11 first=3 m=8" + Rows(3, 11),
      "rows=11 first=0 m=10" + Rows(0, 10),
      "rows=11 first=11 m=0",
      "rows=10 first=9 m=1" + Rows(9, 10),
  };
  EXPECT_EQ(DecodeArrays(answer.bytes), expected);
  RValue_Free(&eleven);
  RValue_Free(&ten);
}

TEST(DebugArrays, HandlesThatNameNoLiveArrayAnswerNoRows) {
  // Freed before the request is made, so its handle has outlived the array. Nothing may be read
  // through it; the answer has to be a record with no rows.
  RValue gone = MakeArray(3);
  const uint64_t stale = Debug_ArrayHandle(gone.arr);
  RValue_Free(&gone);
  RValue kept = MakeArray(2);
  int32_t local = 0;
  Request request;
  // Four handles: the stale one, zero, the address of an integer that is no array, and a live
  // array. The live one comes last, so its rows read correctly only if the short answers before it
  // had the right size.
  request.U32(4).U64(stale).I32(0).U64(0).I32(-1).U64((uint64_t)(uintptr_t)&local).I32(0).U64(
      Debug_ArrayHandle(kept.arr)).I32(0);
  Answer answer = Ask(DebugSub_Arrays, request);
  ASSERT_TRUE(answer.ok);
  // A later array may take the freed one's place; then the handle names it.
  const std::string staleRows = Debug_ArrayFromHandle(stale) == kept.arr ? "rows=2 first=0 m=2" + Rows(0, 2)
                                                                            : "rows=0 first=0 m=0";
  const std::vector<std::string> expected = {staleRows, "rows=0 first=0 m=0", "rows=0 first=0 m=0",
                                             "rows=2 first=0 m=2" + Rows(0, 2)};
  EXPECT_EQ(DecodeArrays(answer.bytes), expected);
  RValue_Free(&kept);
}

// ---- hostile requests ----

TEST(DebugHostileRequests, CountsBeyondThePacketAndCutRequestsFail) {
  struct Case {
    const char* what;
    SubCommand sub;
    Request request;
  };
  std::vector<Case> cases;
  cases.push_back({"instances: huge count", DebugSub_Instances, Request().U32(0xFFFFFFFF).U32(1)});
  cases.push_back({"instances: one id short", DebugSub_Instances, Request().U32(2).U32(100001)});
  // Handles are 8 bytes, so this count stands for 0x100000000 bytes, which is 0 when kept in 32
  // bits. The count must still be refused, as the packet holds a single handle.
  cases.push_back({"objects: huge count", DebugSub_Objects, Request().U32(0x20000000).U64(1)});
  // The count asks for one handle of 8 bytes and only 4 are there. Half a handle is a failed
  // request, not a handle with zeros for the rest.
  cases.push_back({"objects: half a handle", DebugSub_Objects, Request().U32(1).U32(5)});
  cases.push_back({"arrays: huge count", DebugSub_Arrays, Request().U32(0x7FFFFFFF).U64(0).I32(0)});
  cases.push_back({"arrays: start missing", DebugSub_Arrays, Request().U32(1).U64(0)});
  // A range takes 12 bytes, so the total is 0x300000000, which again leaves 0 in the low 32 bits.
  cases.push_back({"ranges: huge count", DebugSub_DataStructures, Request().U32(0x40000000).U32(0).U32(0).I32(0)});
  cases.push_back({"ranges: start missing", DebugSub_DataStructures, Request().U32(1).U32(0).U32(0)});
  cases.push_back({"images: negative count", DebugSub_Images, Request().I32(-1)});
  // An image takes 8 bytes, and the product 0x80000000 is negative as a signed 32-bit number.
  cases.push_back({"images: huge count", DebugSub_Images, Request().I32(0x10000000).U32(0).U32(0)});
  // Kind, index, position, row and a type word that announces a number, but the double itself is
  // missing.
  cases.push_back({"edit: no value", DebugSub_SetDSValue, Request().U32(0).U32(0).U32(0).U32(0).U32(0)});
  // The text claims 100 bytes and the packet ends after 4 of them, so the length has to be checked
  // against what is left before the text is used.
  cases.push_back({"edit: text past the end", DebugSub_SetDSValue,
                   Request().U32(0).U32(0).U32(0).U32(0).U32(1).U32(100).U32(0x41414141)});
  cases.push_back({"empty request", DebugSub_Instances, Request()});
  for (const Case& c : cases) EXPECT_FALSE(Ask(c.sub, c.request).ok) << c.what;

  // DebugSub_Buffers takes the id of the request's buffer as a third argument, so it does not fit
  // SubCommand. Here -1 says that the request came from no buffer.
  auto buffers = [](bool* ok, const Request& request) {
    Reply reply;
    DebugReader reader(request.bytes().data(), (int32_t)request.bytes().size());
    *ok = DebugSub_Buffers(reader, reply.writer, -1);
  };
  bool ok = true;
  buffers(&ok, Request().I32(0x7FFFFFFF).I32(0).U32(0));
  EXPECT_FALSE(ok);
  buffers(&ok, Request().I32(-5));
  EXPECT_FALSE(ok);
  bool vmOk = true;
  {
    Reply reply;
    Request none;
    DebugReader reader(none.bytes().data(), 0);
    // The request has to hold at least the word of flags that says which sections are wanted. With
    // no bytes at all there is nothing to choose by, and the sub-command fails.
    vmOk = DebugSub_VMState(reader, reply.writer, nullptr);
  }
  EXPECT_FALSE(vmOk);
}

TEST(DebugHostileRequests, HandlesAndIdsThatNameNothingGetTheShortAnswers) {
  Request objects;
  // Zero, all ones, a handle with only upper bits set and an arbitrary number. They are
  // well-formed requests, so the sub-command succeeds and repeats the handle followed by 0 for
  // "not found", with no property count after it.
  objects.U32(4).U64(0).U64(0xFFFFFFFFFFFFFFFFull).U64(0x0000000100000000ull).U64(0x123456789ull << 8);
  Answer answer = Ask(DebugSub_Objects, objects);
  ASSERT_TRUE(answer.ok);
  auto lines = Decode(R"PY(
n = r.u32()
for _ in range(n): print('%x' % r.u64(), r.u32())
r.done()
)PY",
                      answer.bytes);
  const std::vector<std::string> expected = {"0 0", "ffffffffffffffff 0", "100000000 0", "12345678900 0"};
  EXPECT_EQ(lines, expected);

  Request instances;
  // 0xFFFFFFFB is -5 when read as a signed id, which is how the decoder prints it. The other two
  // are ids that no instance has here.
  instances.U32(3).U32(0xFFFFFFFB).U32(0).U32(123456789);
  answer = Ask(DebugSub_Instances, instances);
  ASSERT_TRUE(answer.ok);
  lines = Decode(R"PY(
n = r.u32()
for _ in range(n): print(r.i32(), r.u32())
r.done()
)PY",
                 answer.bytes);
  const std::vector<std::string> ids = {"-5 0", "0 0", "123456789 0"};
  EXPECT_EQ(lines, ids);
}

// ---- instances and script objects ----

class DebugInstanceRecord : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    // Objects 0 and 3 are the ones the tests create instances of. With different indexes, the
    // object field of a record tells the two apart.
    AddObject(0);
    AddObject(3);
  }
};

TEST_F(DebugInstanceRecord, EveryFieldCarriesTheInstancesValue) {
  // Object 3 at depth 5; these come back as fields 2 and 45. The values set below are mostly
  // different from one another, and the fractions are exact in binary, so a swapped field shows up
  // and the printed text needs no tolerance.
  CInstance* a = Create(3, 5.0f);
  a->i_x = 12.5f;
  a->i_y = -4.25f;
  a->i_direction = 33.0f;
  a->i_friction = 0.125f;
  a->i_gravity = 0.75f;
  a->i_gravitydir = 180.0f;
  a->i_hspeed = 1.5f;
  a->i_vspeed = -2.5f;
  a->i_speed = 3.0f;
  a->i_xprevious = 11.0f;
  a->i_yprevious = -3.0f;
  a->i_imagealpha = 0.5f;
  a->i_imageangle = 45.0f;
  a->i_imageblend = 0x00FF8040;
  a->i_imageindex = 2.0f;
  a->i_imagespeed = 0.25f;
  a->i_imagescalex = 2.0f;
  a->i_imagescaley = -1.0f;
  // The twelve alarms run from -1 to 32 in steps of 3 and make up fields 23 to 34. The first one
  // also covers a negative value.
  for (int i = 0; i < 12; ++i) a->i_timer[i] = i * 3 - 1;
  a->i_pathindex = 4;
  a->i_pathposition = 0.5f;
  a->i_pathpositionprevious = 0.375f;
  a->i_pathend = 2;
  a->i_pathscale = 1.5f;
  a->i_pathspeed = 6.0f;
  a->i_pathorientation = 90.0f;
  a->i_xstart = 100.0f;
  a->i_ystart = 200.0f;
  a->i_persistent = 1;
  a->i_visible = 1;
  a->i_maskindex = -1;
  a->i_solid = 1;
  // The record does not keep this order: it sends top, bottom, left, right, so fields 49 to 52 are
  // 20, 40, 10 and 30.
  a->i_bbox[0] = 10;  // left, top, right, bottom
  a->i_bbox[1] = 20;
  a->i_bbox[2] = 30;
  a->i_bbox[3] = 40;
  // Marks the box as up to date. Otherwise the writer would compute it anew and the four numbers
  // set by hand would be lost.
  a->bboxDirty = 0;
  a->i_timelineindex = 7;
  a->i_timelinerunning = 1;
  a->i_timelinespeed = 2.0f;
  a->i_timelineposition = 9.5f;
  a->i_timelineloop = 0;
  RValue name = Text("crate");
  // The instance's own variables are sent under their slot number plus 100000, so slot 2 arrives
  // as 100002 and slot 5 as 100005.
  RValue_Assign(a->GetSlotRef(2), &name);
  RValue_Free(&name);
  RValue number = RValue_MakeReal(-8.5);
  RValue_Assign(a->GetSlotRef(5), &number);
  a->GetSlotRef(9);  // made, but never set: not sent

  Request request;
  request.U32(1).U32((uint32_t)a->i_id);
  Answer answer = Ask(DebugSub_Instances, request);
  ASSERT_TRUE(answer.ok);
  // The record is 79 fields of 4 bytes each, then a count and the instance's own variables. The
  // layout list gives the type of each field, and its length is checked first so that a slip in
  // the list is not taken for a fault in the reply. Lines carry the field's number, and the
  // variables are sorted because their order is not part of what is tested.
  const auto lines = Decode(R"PY(
assert r.u32() == 1
ident, found = r.u32(), r.u32()
print('found', ident, found)
layout = ['I', 'I'] + ['f'] * 11 + ['I', 'f', 'f', 'I', 'f', 'I', 'f', 'f', 'f'] + ['i'] * 12 + \
    ['I', 'f', 'f', 'I', 'f', 'f', 'f', 'f', 'f', 'I', 'f', 'I', 'i', 'I', 'i', 'i', 'i', 'i'] + \
    ['f'] * 4 + ['I', 'I'] + ['f'] * 8 + ['I', 'f', 'f', 'I', 'I', 'f', 'f', 'I'] + ['I', 'I', 'f', 'f', 'I']
assert len(layout) == 79, len(layout)
for i, t in enumerate(layout):
    v = r.take(t)
    print(i + 1, v if t in 'Ii' else '%g' % v)
count = r.u32()
own = sorted((r.i32(), show(r.value())) for _ in range(count))
print(80, ' '.join('%d=%s' % p for p in own))
r.done()
)PY",
                            answer.bytes);
  const int32_t id = a->i_id;
  std::vector<std::string> expected = {"found " + std::to_string(id) + " 1", "1 " + std::to_string(id), "2 3"};
  const char* const rest[] = {
      "3 12.5", "4 -4.25", "5 33", "6 0.125", "7 0.75", "8 180", "9 1.5", "10 -2.5", "11 3", "12 11", "13 -3",
      "14 4294967295",  // no sprite
      "15 0.5", "16 45", "17 16744512", "18 2", "19 0", "20 0.25", "21 2", "22 -1",
      "23 -1", "24 2", "25 5", "26 8", "27 11", "28 14", "29 17", "30 20", "31 23", "32 26", "33 29", "34 32",
      "35 4", "36 0.5", "37 0.375", "38 2", "39 1.5", "40 6", "41 90", "42 100", "43 200", "44 1", "45 5",
      "46 1", "47 -1", "48 1", "49 20", "50 40", "51 10", "52 30",
      "53 0", "54 0", "55 0", "56 0",  // no sprite
      "57 0", "58 0", "59 0", "60 0", "61 0", "62 0", "63 0", "64 0", "65 0", "66 0", "67 0", "68 0", "69 0",
      "70 0", "71 0", "72 0", "73 0", "74 0",  // no body
      "75 7", "76 1", "77 2", "78 9.5", "79 0",
      "80 100002=k1:crate 100005=k0:-8.5",
  };
  for (const char* line : rest) expected.push_back(line);
  EXPECT_EQ(lines, expected);
}

TEST_F(DebugInstanceRecord, AnOutOfDateBoundingBoxIsComputedBeforeItIsSent) {
  CInstance* a = Create(0);
  a->i_x = 40.0f;
  a->i_y = 50.0f;
  // A value no real box at this place would have. The last check of the test looks for it, because
  // comparing the reply with the instance alone would also pass if neither had been updated.
  a->i_bbox[0] = a->i_bbox[1] = a->i_bbox[2] = a->i_bbox[3] = -999;
  a->bboxDirty = 1;
  Reply reply;
  Debug_WriteInstance(reply.writer, a);
  EXPECT_EQ(a->bboxDirty, 0);
  // Fields 49 to 52 (top, bottom, left, right) are bytes 192 to 207.
  const std::string bytes = reply.Bytes();
  ASSERT_GE(bytes.size(), 208u);
  int32_t box[4];
  std::memcpy(box, bytes.data() + 192, sizeof box);
  EXPECT_EQ(box[0], a->i_bbox[1]);
  EXPECT_EQ(box[1], a->i_bbox[3]);
  EXPECT_EQ(box[2], a->i_bbox[0]);
  EXPECT_EQ(box[3], a->i_bbox[2]);
  EXPECT_NE(box[0], -999);
}

TEST_F(DebugInstanceRecord, ASelfThatIsNoInstanceIsSentAsNoSelf) {
  // A script object with a variable but no instance data. Sending it as an instance would read
  // fields it does not have, so it has to be sent as the same single 0 that stands for a null
  // self.
  KvObjectBase plain(4, KIND_UNSET);
  RValue v = RValue_MakeReal(1.0);
  RValue_Assign(plain.GetSlotRef(1), &v);
  Reply reply;
  Debug_WriteSelf(reply.writer, &plain);
  Debug_WriteSelf(reply.writer, nullptr);
  CInstance* a = Create(0);
  // Written last because an instance is a 1 followed by a long record. The two words before it
  // then have fixed places, and the fourth word is the record's first field, the id.
  Debug_WriteSelf(reply.writer, a);
  const std::string bytes = reply.Bytes();
  ASSERT_GE(bytes.size(), 16u);
  uint32_t words[4];
  std::memcpy(words, bytes.data(), sizeof words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 1u);
  EXPECT_EQ(words[3], (uint32_t)a->i_id);
}

TEST_F(DebugInstanceRecord, ObjectHandlesNameLiveObjectsOnly) {
  CInstance* a = Create(0);
  const uint64_t handle = Debug_ObjectHandle(a);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(Debug_ObjectFromHandle(handle), a);
  // The same slot with other address bits, and the slot past it.
  EXPECT_EQ(Debug_ObjectFromHandle(handle ^ 1), nullptr);
  // The slot number sits in the upper 32 bits, so adding 1 << 32 names the neighbouring slot with
  // this object's address bits. Both halves have to match the same live object.
  EXPECT_EQ(Debug_ObjectFromHandle(handle + (uint64_t{1} << 32)), nullptr);
  // An object that was never registered has no slot to name, so its handle is 0, the value that is
  // also answered as "not found".
  KvObjectBase unregistered(2, KIND_UNSET);
  EXPECT_EQ(Debug_ObjectHandle(&unregistered), 0u);
  Request request;
  // The second handle differs from the first in one low bit. It has to be refused although its
  // slot is in use.
  request.U32(2).U64(handle).U64(handle ^ 0x10);
  Answer answer = Ask(DebugSub_Objects, request);
  ASSERT_TRUE(answer.ok);
  const auto lines = Decode(R"PY(
n = r.u32()
h, found = r.u64(), r.u32()
print(found)
if found:
    count = r.u32()
    for _ in range(count): r.text(); r.value()
h, found = r.u64(), r.u32()
print(found)
r.done()
)PY",
                            answer.bytes);
  const std::vector<std::string> expected = {"1", "0"};
  EXPECT_EQ(lines, expected);
  room.Clear();
  // The instance is gone: its handle names nothing.
  EXPECT_EQ(Debug_ObjectFromHandle(handle), nullptr);
}

TEST_F(DebugInstanceRecord, TheRunningStateListsTheRoomsInstancesByDepth) {
  // Created in an order that differs from the depth order. The list must run from the lowest depth
  // to the highest: -5, 2, 10.
  CInstance* back = Create(3, 10.0f);
  CInstance* front = Create(0, -5.0f);
  CInstance* middle = Create(0, 2.0f);
  Reply reply;
  Request request;
  // Asks for the instance list and nothing else. The sections left out still take their place in
  // the reply as zero words: one for the globals and six for the tables. Each instance is its id
  // and its object's index.
  request.I32(DebugState_InstanceList);
  DebugReader reader(request.bytes().data(), (int32_t)request.bytes().size());
  ASSERT_TRUE(DebugSub_VMState(reader, reply.writer, nullptr));
  const auto lines = Decode(R"PY(
print('paused', r.u32())
print('globals', r.u32())
print('tables', *[r.u32() for _ in range(6)])
n = r.u32()
for _ in range(n): print(r.u32(), r.u32())
r.done()
)PY",
                            reply.Bytes());
  const std::vector<std::string> expected = {
      "paused 0", "globals 0", "tables 0 0 0 0 0 0",
      std::to_string(front->i_id) + " 0", std::to_string(middle->i_id) + " 0", std::to_string(back->i_id) + " 3"};
  EXPECT_EQ(lines, expected);
}

// ---- the running code ----

// What the stack probe wrote while it ran: the call stack and the locals.
std::string& ProbeReply() {
  // A function-local static, because the built-in runs deep inside the interpreter and has no
  // other way to hand its bytes to the test. The content stays until the next run replaces it, so
  // a test that must know the probe ran clears it first.
  static std::string bytes;
  return bytes;
}
// The paused VM state it wrote.
std::string& ProbeState() {
  static std::string bytes;
  return bytes;
}
// Registered as a built-in so that it is called while the script's frame and its caller's are on
// the stack, the one time these writers have something to show. The order of the three writes is
// the order the test decodes. The last one, with false, checks what stands in for a call stack
// nobody asked for.
void ProbeDebugStack(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Reply reply;
  Debug_WriteCallStack(reply.writer, true);
  Debug_WriteLocals(reply.writer, true);
  Debug_WriteCallStack(reply.writer, false);
  ProbeReply() = reply.Bytes();
  Reply state;
  Debug_WriteVMState(state.writer, DebugState_Locals | DebugState_Self | DebugState_CallStack);
  ProbeState() = state.Bytes();
  result = RValue_MakeReal(0.0);
}
const BuiltinDef kStackProbe[] = {{"probe_debug_stack", ProbeDebugStack, 0, 0}};

class DebugRunningCode : public scripttest::PackageTest {
 protected:
  void TearDown() override {
    // Takes the package down before the base fixture clears what the package was installed into.
    // The builder is an earlier member and outlives it.
    package_.reset();
    PackageTest::TearDown();
  }
  std::unique_ptr<tools::GamePackageBuilder> b_ = std::make_unique<tools::GamePackageBuilder>(15);
  std::unique_ptr<scripttest::InstalledPackage> package_;
};

// main calls the script with two arguments; the script sets a local and asks
// for the call stack: the script's arguments, one frame (the caller's code,
// self and other, the call's arguments) with the running locals, and the
// same locals alone.
TEST_F(DebugRunningCode, TheCallStackShowsTheCallersFrameAndTheRunningLocals) {
  const int32_t probe = scripttest::RegisteredIds(kStackProbe)[0];
  ASSERT_GE(probe, 0);
  // The probe's id is known only at run time, so it is spliced into the assembly text. The locals
  // are written as #100001 and #100004 and come back in the reply as 200001 and 200004.
  b_->add_code("code_Script_inner", R"(
    push.s "kept"
    pop.v.s local.#100001
    push.i.e 3
    conv.i.v
    pop.v.v local.#100004
    call.i #)" + std::to_string(probe) + R"(, 0
    ret.v
  )");
  b_->add_script("inner", "code_Script_inner");
  // Arguments are pushed last one first: 20 goes on before 10, and the script sees 10 and then 20,
  // as the decoded lines show. #100000 names the script added above.
  b_->add_code("main", R"(
    push.i.e 20
    conv.i.v
    push.i.e 10
    conv.i.v
    call.i #100000, 2
    ret.v
  )");
  package_ = std::make_unique<scripttest::InstalledPackage>(*b_);
  ASSERT_TRUE(package_->loaded);
  ASSERT_TRUE(Script_Prepare());
  // Two different ids, so the frame's self and other cannot be mixed up unnoticed.
  CInstance self(0, 0, 100007, -1, false), other(0, 0, 100009, -1, false);
  // Emptied so that the check after the run proves the probe was called in this test.
  ProbeReply().clear();
  RValue r = RunEntry(*b_, "main", &self, &other);
  RValue_Free(&r);
  EXPECT_TRUE(errors.empty()) << Errs();
  ASSERT_FALSE(ProbeReply().empty());
  // The program counter is read to keep in step but not compared, as its value depends on how the
  // code was assembled. Locals are sorted by their number before they are joined.
  const auto lines = Decode(R"PY(
def locals():
    n = r.u32()
    return ' '.join('%d=%s' % p for p in sorted((r.i32(), show(r.value())) for _ in range(n)))
args = r.u32()
print('args', ' '.join(show(r.value()) for _ in range(args)))
frames = r.u32()
print('frames', frames)
for _ in range(frames):
    handle, pc, self_id, other_id = r.u64(), r.u32(), r.u32(), r.u32()
    n = r.u32()
    print('%x' % handle, self_id, other_id, ' '.join(show(r.value()) for _ in range(n)), '|', locals())
print('locals', locals())
print('unasked %x' % r.u32())
r.done()
)PY",
                            ProbeReply());
  char handle[32];
  // The frame has to carry the handle of main, the code that made the call, and not that of the
  // running script.
  std::snprintf(handle, sizeof handle, "%llx",
                (unsigned long long)Debug_CodeHandle(b_->code_entry_index("main")));
  const std::vector<std::string> expected = {
      "args k0:10 k0:20",
      "frames 1",
      std::string(handle) + " 100007 100009 k0:10 k0:20 | 200001=k1:kept 200004=k0:3",
      "locals 200001=k1:kept 200004=k0:3",
      "unasked ffffffff",
  };
  EXPECT_EQ(lines, expected);
}

// The paused layout's head while code runs: the running entry, its self and
// other, its locals, the self's instance record (or "no self" for a self
// that is a script object but no instance), then the call stack.
TEST_F(DebugRunningCode, ThePausedStateNamesTheRunningCodeAndItsSelf) {
  const int32_t probe = scripttest::RegisteredIds(kStackProbe)[0];
  ASSERT_GE(probe, 0);
  b_->add_code("code_Script_inner", R"(
    push.i.e 3
    conv.i.v
    pop.v.v local.#100000
    call.i #)" + std::to_string(probe) + R"(, 0
    ret.v
  )");
  b_->add_script("inner", "code_Script_inner");
  b_->add_code("main", R"(
    call.i #100000, 0
    ret.v
  )");
  package_ = std::make_unique<scripttest::InstalledPackage>(*b_);
  ASSERT_TRUE(package_->loaded);
  ASSERT_TRUE(Script_Prepare());
  // The record inside the reply is 79 words long. Two of them, id and object index, are read and
  // the other 77 skipped, which puts the reader on the count of the self's own variables. Without
  // a self there is no record, and the call stack follows the 0 directly.
  const char* const program = R"PY(
handle, pc, self_id, other_id = r.u64(), r.u32(), r.u32(), r.u32()
n = r.u32()
local = ' '.join('%d=%s' % (r.i32(), show(r.value())) for _ in range(n))
has_self = r.u32()
record = ''
if has_self:
    fields = [r.u32(), r.u32()]
    r.p += 77 * 4
    own = r.u32()
    for _ in range(own): r.i32(); r.value()
    record = ' record %d object %d' % tuple(fields)
args = r.u32()
for _ in range(args): r.value()
frames = r.u32()
print('%x' % handle, self_id, other_id, local, 'self', has_self, record.strip(), 'frames', frames)
)PY";
  char handle[32];
  std::snprintf(handle, sizeof handle, "%llx",
                (unsigned long long)Debug_CodeHandle(b_->code_entry_index("code_Script_inner")));

  // The self has id 100011 and object index 4, the two numbers the decoded record must show.
  CInstance self(0, 0, 100011, 4, false), other(0, 0, 100012, -1, false);
  RValue r = RunEntry(*b_, "main", &self, &other);
  RValue_Free(&r);
  EXPECT_TRUE(errors.empty()) << Errs();
  auto lines = Decode(program, ProbeState());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(handle) + " 100011 100012 200000=k0:3 self 1 record 100011 object 4 frames 1");

  // Runs the same code with a self that is a script object. Its id is then sent as 0 and no record
  // follows. The two blanks in the expected line are the empty record text between print's
  // separators.
  KvObjectBase* plain = KvObjectBase_Alloc(0, KIND_UNSET, false);
  r = RunEntry(*b_, "main", plain, &other);
  RValue_Free(&r);
  lines = Decode(program, ProbeState());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(handle) + " 0 100012 200000=k0:3 self 0  frames 1");
  // This object was allocated by hand and belongs to the test, so it is freed here after its last
  // run.
  KvObjectBase_Free(plain);
}

// ---- images ----

class DebugImages : public testsupport::OffscreenDeviceTest {
 protected:
  void TearDown() override {
    // Surfaces and textures are released while the graphics context still exists, that is before
    // the base fixture takes it down. Without a context there is nothing to release them with, and
    // the step is skipped.
    if (context_ != nullptr) {
      GR_Surface_FreeAll();
      GR_Texture_FreeAll();
    }
    OffscreenDeviceTest::TearDown();
  }
};

// Pixel (x, y) of the test images: 0xAARRGGBB words made from the position.
std::vector<uint32_t> Pattern(int32_t width, int32_t height) {
  // Pixel (2, 1) is 0xFF503C11: 2 * 40 is 0x50 and 1 * 60 is 0x3C. Both products must stay below
  // 256 or they run into the next channel, which holds for widths up to 7 and heights up to 5.
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) pixels.push_back(0xFF000000u | (uint32_t)(x * 40) << 16 | (uint32_t)(y * 60) << 8 | 0x11u);
  return pixels;
}

// An image that could not be read is a single -1 in place of its texture, with nothing after it.
// Otherwise five words come before the pixels: texture, surface, width, height and the number of
// bytes. The surface is -1 when a texture was asked for.
const char* const kImagesReader = R"PY(
n = r.u32()
for _ in range(n):
    texture = r.i32()
    if texture == -1:
        print('failed'); continue
    surface, w, h, count = r.i32(), r.u32(), r.u32(), r.u32()
    block = r.raw(count)
    # Byte order of each pixel: blue, green, red, alpha.
    want = b''.join(bytes([0x11, y * 60, x * 40, 0xFF]) for y in range(h) for x in range(w))
    print('texture' if texture >= 0 else 'bad', surface, w, h, count, 'pattern' if block == want else 'other')
r.done()
)PY";

TEST_F(DebugImages, TexturesAndSurfacesAreReadBackWhole) {
  const std::vector<uint32_t> pixels = Pattern(5, 3);
  const int32_t texture = GR_Texture_CreateFromData(5, 3, pixels.data(), 5 * 3 * 4);
  ASSERT_GE(texture, 0);
  const int32_t surface = GR_Surface_Create(5, 3, -1);
  ASSERT_GE(surface, 0);
  ASSERT_TRUE(GR_Surface_FromBitmap(surface, reinterpret_cast<const uint8_t*>(pixels.data())));
  const int32_t surfaceTexture = GR_Surface_Find(surface)->texture;

  Request request;
  // Pairs of an id and a word that says what the id is, 1 for a texture and 0 for a surface. The
  // last two name nothing, and they must fail on their own without spoiling the answers before
  // them.
  request.I32(4).U32((uint32_t)texture).U32(1).U32((uint32_t)surface).U32(0).U32((uint32_t)surface + 1000).U32(0)
      .U32(9999).U32(1);
  Answer answer = Ask(DebugSub_Images, request);
  ASSERT_TRUE(answer.ok);
  const auto lines = Decode(kImagesReader, answer.bytes);
  const std::vector<std::string> expected = {
      "texture -1 5 3 60 pattern",
      "texture " + std::to_string(surface) + " 5 3 60 pattern",
      "failed",
      "failed",
  };
  EXPECT_EQ(lines, expected);
  // Each answer names the texture it read: the one asked for, and the
  // surface's own.
  ASSERT_GE(answer.bytes.size(), 4u + 80u + 4u);
  int32_t first, second;
  std::memcpy(&first, answer.bytes.data() + 4, 4);
  EXPECT_EQ(first, texture);
  // The second record starts after the count (4 bytes) and the first record's 20 bytes of header
  // and 60 bytes of pixels, that is at byte 84.
  std::memcpy(&second, answer.bytes.data() + 4 + 20 + 60, 4);
  EXPECT_EQ(second, surfaceTexture);
}

TEST_F(DebugImages, TheGraphicsStateAndTheSurfaceListAsTheGameSetThem) {
  GR_3D_SetMode(true);
  // Render states are numbered from 1 in the reply's order, so state 7 is the seventh word and
  // state 35 the last one before the colour.
  g_RenderStates.SetRenderState(7, 123);
  g_RenderStates.SetRenderState(35, 9);
  GR_Draw_SetColour(0x123456);
  GR_Draw_SetAlpha(0.2f);
  const int32_t first = GR_Surface_Create(4, 4, -1);
  const int32_t second = GR_Surface_Create(2, 8, -1);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  Reply reply;
  // Both sections are written twice, first wanted and then not wanted. An unwanted section shrinks
  // to a single zero word.
  Debug_WriteGraphicsState(reply.writer, true);
  Debug_WriteSurfaces(reply.writer, true);
  Debug_WriteGraphicsState(reply.writer, false);
  Debug_WriteSurfaces(reply.writer, false);
  const auto lines = Decode(R"PY(
words = r.u32()
states = [r.u32() for _ in range(35)]
print(words, states[6], states[34], '%x' % r.u32(), r.u32(), r.u32())
textures = r.i32()
print('textures', textures > 0, 'app', r.i32())
n = r.u32()
print('surfaces', *sorted(r.u32() for _ in range(n)))
print('unasked', r.u32(), r.u32())
r.done()
)PY",
                            reply.Bytes());
  // 38 words are the 35 render states and the three after them: the colour, the alpha and the 3D
  // mode. An alpha of 0.2 is sent as 51, which is 0.2 * 255.
  const std::vector<std::string> expected = {
      "38 123 9 123456 51 1",
      "textures True app " + std::to_string(APP_SURFACE_NONE),
      "surfaces " + std::to_string(std::min(first, second)) + " " + std::to_string(std::max(first, second)),
      "unasked 0 0",
  };
  EXPECT_EQ(lines, expected);
  GR_3D_SetMode(false);
}

TEST_F(DebugImages, WithoutADeviceEveryImageFails) {
  const std::vector<uint32_t> pixels = Pattern(2, 2);
  // Created while the device is still there, so the failure below comes from the missing device
  // and not from a missing texture.
  const int32_t texture = GR_Texture_CreateFromData(2, 2, pixels.data(), 16);
  ASSERT_GE(texture, 0);
  Answer answer;
  {
    // The device is put back before the fixture's teardown takes it down,
    // so no later test finds a device without its context.
    harness::RunSettings noDevice;
    noDevice.DeviceGl(nullptr);
    Request request;
    request.I32(1).U32((uint32_t)texture).U32(1);
    answer = Ask(DebugSub_Images, request);
  }
  // A failed image is part of a good reply: the request was well formed, so the sub-command still
  // succeeds.
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(Decode(kImagesReader, answer.bytes), std::vector<std::string>{"failed"});
}

// ---- globals, the paused layout, script objects and bodies ----

TEST_F(DebugInstanceRecord, TheGlobalsListHoldsTheSetGlobalsOnly) {
  for (int32_t slot = 0; slot < 4; ++slot) Variable_DefineFromPackage(("g" + std::to_string(slot)).c_str(), VARSCOPE_GLOBAL, slot);
  KvObjectBase global(4, KIND_UNSET);
  RValue number = RValue_MakeReal(2.5);
  // Slots 1 and 3 get values, slot 0 is made without one further down, and slot 2 is not touched.
  // The list may hold slots 1 and 3 alone, and unlike an instance's variables they go by their
  // bare slot numbers.
  RValue_Assign(global.GetSlotRef(1), &number);
  RValue text = Text("seen");
  RValue_Assign(global.GetSlotRef(3), &text);
  RValue_Free(&text);
  global.GetSlotRef(0);  // made but unset
  // Declared after the object it installs, so it is destroyed first and the global object never
  // outlasts its storage.
  harness::GlobalObject installed(&global);
  Reply reply;
  Request request;
  request.I32(DebugState_Globals);
  DebugReader reader(request.bytes().data(), (int32_t)request.bytes().size());
  ASSERT_TRUE(DebugSub_VMState(reader, reply.writer, nullptr));
  const auto lines = Decode(R"PY(
print('paused', r.u32())
n = r.u32()
for _ in range(n): print(r.i32(), show(r.value()))
print('tables', *[r.u32() for _ in range(6)])
print('instances', r.u32())
r.done()
)PY",
                            reply.Bytes());
  const std::vector<std::string> expected = {"paused 0", "1 k0:2.5", "3 k1:seen", "tables 0 0 0 0 0 0",
                                             "instances 0"};
  EXPECT_EQ(lines, expected);
  // Removes the names defined at the top of the test, which are not owned by the global object.
  Variable_FreeNames();
}

TEST_F(DebugInstanceRecord, APausedGameWithNoRunningCodeSaysSo) {
  settings_.GamePaused(true);
  Reply reply;
  Request request;
  // Asks for several sections at once, to show that the head stays the same when there is no
  // running code to describe.
  request.I32(0x7F);
  DebugReader reader(request.bytes().data(), (int32_t)request.bytes().size());
  ASSERT_TRUE(DebugSub_VMState(reader, reply.writer, nullptr));
  // The head of the paused layout: paused, memory, zero, and the all-ones
  // word for no running code.
  const std::string bytes = reply.Bytes();
  // The four parts read below take 4, 4, 8 and 8 bytes. What follows them is not compared.
  ASSERT_GE(bytes.size(), 24u);
  uint32_t paused, memory;
  uint64_t zero, code;
  std::memcpy(&paused, bytes.data(), 4);
  std::memcpy(&memory, bytes.data() + 4, 4);
  std::memcpy(&zero, bytes.data() + 8, 8);
  std::memcpy(&code, bytes.data() + 16, 8);
  EXPECT_EQ(paused, 1u);
  EXPECT_GT(memory, 0u);
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(code, ~uint64_t{0});
}

using DebugScriptObjects = jstest::ObjectModelTest;

// Own properties only, in the object's own iteration, internal ones and
// those that are not enumerable included; nothing of the prototype.
TEST_F(DebugScriptObjects, APropertyListHoldsTheOwnPropertiesInternalOnesIncluded) {
  KvObjectBase* object = NewObject();
  // Two ordinary properties and one with no flags, which makes it not enumerable. The debugger has
  // to list that one too.
  object->AddReal("speed", 4.5, FLAGS_NEW_VARIABLE);
  object->AddString("name", "box", FLAGS_NEW_VARIABLE);
  object->AddInt64("hidden", -3, 0);
  Request request;
  request.U32(1).U64(Debug_ObjectHandle(object));
  Answer answer = Ask(DebugSub_Objects, request);
  ASSERT_TRUE(answer.ok);
  // Other names in double brackets are passed over, so the test does not depend on which internal
  // properties an object has. For the prototype just the kind is printed, as its payload changes
  // from run to run. A name that appeared twice would fail the assert.
  const auto lines = Decode(R"PY(
assert r.u32() == 1
r.u64()
print('found', r.u32())
n = r.u32()
props = [(r.text(), r.value()) for _ in range(n)]
r.done()
names = [p[0] for p in props]
assert len(set(names)) == len(names), names
for name, v in props:
    if name.startswith('[['):
        if name == '[[Prototype]]': print('[[Prototype]]', 'k%d' % v[0])
    else:
        print(name, show(v))
)PY",
                            answer.bytes);
  // The 64-bit value is sent as raw bits and read as unsigned, so -3 appears as 2^64 - 3, or
  // 18446744073709551613.
  const std::vector<std::string> expected = {"found 1", "[[Prototype]] k6", "speed k0:4.5", "name k1:box",
                                             "hidden k10:18446744073709551613"};
  // Both sides are sorted, so the test compares what is in the list and not its order.
  std::vector<std::string> sorted = lines, want = expected;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
}

class DebugPhysicsRecord : public objtest::World {
 protected:
  harness::PhysicsLibrary library_;
  void SetUp() override {
    World::SetUp();
    int32_t id;
    // The built-ins stay registered from one test to the next, so they are added only if the
    // lookup does not find them.
    if (!Function_Find("physics_world_create", &id)) Physics_RegisterFunctions();
    // The body's speed is also sent per step, and the Python model divides by this 30.
    room.speed = 30;
    AddObject(0);
  }
  void TearDown() override {
    // The instances go while the world and the physics library are still there; library_ is a
    // member and lasts until after TearDown.
    room.Clear();
    World::TearDown();
  }
};

// A 1 x 1 metre box of density 1 (10 x 10 pixels at 0.1 metres a pixel),
// turned, spinning and moving: the body's fields against the values a
// Python model derives from what the test set.
TEST_F(DebugPhysicsRecord, TheBodysFieldsFollowTheBody) {
  CInstance* p = Create(0);
  p->SetPosition(50, 40);
  gamecall::Number("physics_world_create", p, {0.1});
  gamecall::Number("physics_world_gravity", p, {0, 0});
  const double f = gamecall::Number("physics_fixture_create", p, {});
  // The box is given by its half sizes in pixels: 5 and 5 make 10 by 10 pixels, or 1 by 1 metre at
  // a scale of 0.1. With a density of 1 the mass is 1, and the inertia is (1 + 1) / 12 = 1/6.
  gamecall::Number("physics_fixture_set_box_shape", p, {f, 5, 5});
  gamecall::Number("physics_fixture_set_density", p, {f, 1});
  gamecall::Number("physics_fixture_bind", p, {f, -1});
  // The fixture is only a description. Binding has already given the body its shape, so deleting
  // it leaves the body's mass and shape in place.
  gamecall::Number("physics_fixture_delete", p, {f});
  ASSERT_NE(p->physicsObject, nullptr);
  b2Body* body = p->physicsObject->body;
  // Changes the body directly, behind the instance's back, so the record has to take these values
  // from the body. Angles are in radians here and in degrees in the reply: 0.25 becomes about
  // 14.32.
  body->SetTransform(body->GetPosition(), 0.25f);
  body->SetLinearVelocity(b2Vec2(0.3f, -0.2f));
  body->SetAngularVelocity(0.5f);
  body->SetBullet(true);

  Reply reply;
  Debug_WriteInstance(reply.writer, p);
  // Fields 57 to 74 start after 56 words.
  const std::string bytes = reply.Bytes();
  ASSERT_GE(bytes.size(), 74u * 4);
  // Speeds change from metres to pixels and then to pixels a step: 0.3 / 0.1 is 3 a second, and 3
  // / 30 is 0.1 a step. The angles go through 32-bit floats at each stage, as deg() does, and the
  // comparison allows a relative error of 1e-4.
  const auto lines = Decode(R"PY(
import math
r.p = 56 * 4
f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
got = [r.take(t) for t in 'IIffffffffIffIIffI']
scale, speed = 0.1, 30
deg = lambda rad: f32(f32(f32(rad) * 180.0) / f32(3.1415927))
want = [1, 0, deg(0.5), 0.3 / scale, -0.2 / scale, 0.3 / scale / speed, -0.2 / scale / speed,
        50, 40, deg(0.25), 1, 50, 40, 1, 0, 1.0 / 6.0, 1.0, 0]
for i, (g, w) in enumerate(zip(got, want)):
    print(57 + i, 'ok' if abs(g - w) <= 1e-4 * max(1.0, abs(w)) else 'got %r want %r' % (g, w))
)PY",
                            bytes);
  ASSERT_EQ(lines.size(), 18u);
  // Cuts off the field number, so "57 ok" is compared as "ok", while the whole line is shown if it
  // fails.
  for (const std::string& line : lines) EXPECT_EQ(line.substr(line.find(' ') + 1), "ok") << line;
}

}  // namespace
