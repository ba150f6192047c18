// Text forms: the golden texts, every structure against a Python "struct"
// model of the record, round trips, the older and legacy value forms, the
// older map text, and damaged texts that must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "data/ds_text_forms.h"
#include "ds_fixture.h"
#include "python_oracle.h"

namespace dstest {
namespace {

// Checks the hex texts the structures write and read. Expected bytes come from short Python
// scripts that pack the same layout independently, so a mistake shared by writer and reader still
// shows. Reading is then tested from three sides: a text must restore a structure that writes the
// same text again, earlier layouts must still load, and a text that doesn't fit must leave the
// target as it was.
class DsTextForms : public DsWorld {};

TEST_F(DsTextForms, GoldenListTexts) {
  int32_t l = (int32_t)Real("ds_list_create");
  // The words are little-endian: 2E010000 is 0x12E, or 302, the id of a list text, and the second
  // word is the count, 0 here.
  EXPECT_EQ(Text("ds_list_write", {Num(l)}), "2E01000000000000");
  Call("ds_list_add", {Num(l), Num(1)});
  // With one entry the count becomes 1, then come the kind word 0 for a number and the eight bytes
  // of the double 1.0, lowest byte first.
  EXPECT_EQ(Text("ds_list_write", {Num(l)}), "2E0100000100000000000000000000000000F03F");
}

TEST_F(DsTextForms, EveryStructureWritesTheModelsBytes) {
  // One structure of each kind holding a number, a string, an int32, an
  // int64, a bool, undefined and a two-row array.
  RValue array = RValue_MakeUndefined();
  RValue one = Num(1), text = Str("xy");
  RValue_SetIndexed(&array, &one, 0);
  RValue_SetIndexed(&array, &text, 1);
  // An index of ARRAY_ROW_STRIDE lands on the first element of row 1. The array therefore has rows
  // of two and one elements, the uneven shape that the model's ARRAY spells out with a length
  // before each row.
  RValue_SetIndexed(&array, &one, ARRAY_ROW_STRIDE);
  // Each call builds a fresh set with its own copy of the array, so the loop below can release
  // every value it was given while the original stays alive until the end of the test.
  auto values = [&] {
    RValue a;
    RValue_Copy(&a, &array);
    return std::vector<RValue>{Num(2.5), Str("hi"), RValue_MakeInt32(-3), RValue_MakeInt64(INT64_C(1) << 40),
                               RValue_MakeBool(true), RValue_MakeUndefined(), a};
  };
  int32_t stack = (int32_t)Real("ds_stack_create");
  int32_t queue = (int32_t)Real("ds_queue_create");
  int32_t list = (int32_t)Real("ds_list_create");
  int32_t priority = (int32_t)Real("ds_priority_create");
  int32_t grid = (int32_t)Real("ds_grid_create", {Num(2), Num(4)});
  int32_t i = 0;
  for (RValue& v : values()) {
    g_DsStacks.Get(stack)->Push(&v);
    g_DsQueues.Get(queue)->Enqueue(&v);
    g_DsLists.Get(list)->Add(&v);
    RValue p = Num(10 - i);
    g_DsPriorities.Get(priority)->Add(&v, &p);
    // Seven values go into eight cells: value 5 lands at (1, 2) and value 6 at (0, 3). Cell (1, 3)
    // is never set and must be written as the number 0.
    g_DsGrids.Get(grid)->SetCell(i % 2, i / 2, &v);
    ++i;
    // Released before anything is written, so the texts come out right only if the structures hold
    // their own copies of the strings and the array.
    RValue_Release(&v);
  }
  // Moves head to 1 while tail stays at 7. The text must carry both, and the model still expects
  // the dequeued 2.5 in slot 0, because slots are written whether or not they are in use.
  Call("ds_queue_dequeue", {Num(queue)});

  std::string got = Text("ds_stack_write", {Num(stack)}) + "\n" + Text("ds_queue_write", {Num(queue)}) + "\n" +
                    Text("ds_list_write", {Num(list)}) + "\n" + Text("ds_priority_write", {Num(priority)}) + "\n" +
                    Text("ds_grid_write", {Num(grid)}) + "\n";
  // The priority queue's layout is the one to watch: the seven priorities, 10 down to 4, come
  // first as a block and the values follow, instead of alternating in pairs.
  std::string expected = oracle::RunPythonText(R"(
import struct
def num(d): return struct.pack('<id', 0, d)
def text(s): b = s.encode(); return struct.pack('<ii', 1, len(b)) + b
ARRAY = struct.pack('<iii', 2, 2, 2) + num(1) + text('xy') + struct.pack('<i', 1) + num(1)
VALUES = [num(2.5), text('hi'), struct.pack('<ii', 7, -3), struct.pack('<iq', 10, 1 << 40),
          struct.pack('<id', 13, 1), struct.pack('<i', 5), ARRAY]
ZERO = num(0)
def show(b): print(b.hex().upper())
show(struct.pack('<ii', 102, 7) + b''.join(VALUES))
# the queue: 7 enqueued into 16 slots, one dequeued; every slot is written
show(struct.pack('<iiii', 202, 7, 1, 16) + b''.join(VALUES) + ZERO * 9)
show(struct.pack('<ii', 302, 7) + b''.join(VALUES))
show(struct.pack('<ii', 502, 7) + b''.join(num(10 - i) for i in range(7)) + b''.join(VALUES))
# the grid: 2 x 4, cell i at (i % 2, i // 2), written column by column
cells = {(i % 2, i // 2): v for i, v in enumerate(VALUES)}
show(struct.pack('<iii', 602, 2, 4) + b''.join(cells.get((x, y), ZERO) for x in range(2) for y in range(4)))
)");
  EXPECT_EQ(got, expected);

  // Each text reads back into a new structure that writes the same text.
  const char* kinds[][3] = {{"ds_stack_create", "ds_stack_read", "ds_stack_write"},
                            {"ds_queue_create", "ds_queue_read", "ds_queue_write"},
                            {"ds_list_create", "ds_list_read", "ds_list_write"},
                            {"ds_priority_create", "ds_priority_read", "ds_priority_write"}};
  std::vector<std::string> texts;
  for (size_t at = 0, next; (next = got.find('\n', at)) != std::string::npos; at = next + 1)
    texts.push_back(got.substr(at, next - at));
  for (int k = 0; k < 4; ++k) {
    int32_t fresh = (int32_t)Real(kinds[k][0]);
    Call(kinds[k][1], {Num(fresh), Str(texts[(size_t)k].c_str())});
    EXPECT_EQ(Text(kinds[k][2], {Num(fresh)}), texts[(size_t)k]) << kinds[k][1];
  }
  // The grid is handled apart from the table because its creation needs a size. Starting at 1 x 1
  // proves that the read takes the size from the text and resizes the grid.
  int32_t fresh = (int32_t)Real("ds_grid_create", {Num(1), Num(1)});
  Call("ds_grid_read", {Num(fresh), Str(texts[4].c_str())});
  EXPECT_EQ(Real("ds_grid_width", {Num(fresh)}), 2);
  EXPECT_EQ(Text("ds_grid_write", {Num(fresh)}), texts[4]);
  CDS_Queue* q = g_DsQueues.Get((int32_t)Real("ds_queue_create"));
  // Reading through the record shows what the built-ins hide: head, tail and capacity come back
  // exactly as written, and the entries aren't shifted down to make head 0.
  q->Read(texts[1].c_str(), false);
  EXPECT_EQ(q->tail, 7);
  EXPECT_EQ(q->head, 1);
  EXPECT_EQ(q->capacity, 16);
  EXPECT_EQ(Errors(), 0);
  RValue_Release(&array);
  RValue_Release(&text);
}

TEST_F(DsTextForms, MarkedAndUnwritableValuesComeBackUndefined) {
  int32_t l = (int32_t)Real("ds_list_create");
  int32_t child = (int32_t)Real("ds_list_create");
  Call("ds_list_add", {Num(l), Num(child), RValue_MakeObject(nullptr)});
  // Marking changes the entry's kind, so it is written as the bare kind word 0x40000000 with no
  // payload, just as the object is written as a bare 6.
  Call("ds_list_mark_as_list", {Num(l), Num(0)});
  std::string text = Text("ds_list_write", {Num(l)});
  EXPECT_EQ(text, "2E01000002000000" "00000040" "06000000");
  EXPECT_EQ(Occurrences(debug.text, "Attempting to WriteValue for unsupported type"), 2);
  int32_t back = (int32_t)Real("ds_list_create");
  Call("ds_list_read", {Num(back), Str(text.c_str())});
  // The reader must take only the kind word for a kind it can't restore. The entry still counts,
  // as undefined, so positions in the list don't shift.
  EXPECT_EQ(Real("ds_list_size", {Num(back)}), 2);
  EXPECT_EQ(KindOf("ds_list_find_value", {Num(back), Num(0)}), KIND_UNDEFINED);
  EXPECT_EQ(Occurrences(debug.text, "Attempting to ReadValue for unsupported type"), 2);
}

TEST_F(DsTextForms, OlderAndLegacyValueForms) {
  int32_t l = (int32_t)Real("ds_list_create");
  // Older form (id 301): kind 0 double, kind 1 text, kind 7 keeps its kind
  // with a zero payload and reads nothing more.
  std::string older = oracle::RunPythonText(R"(
import struct
print((struct.pack('<iiid', 301, 3, 0, 4.5) + struct.pack('<ii', 1, 2) + b'ok' + struct.pack('<i', 7)).hex())
# legacy: kind word, double and text for every value
print((struct.pack('<ii', 302, 2) + struct.pack('<idi', 1, 9.0, 3) + b'abc' + struct.pack('<idi', 0, 6.25, 1) + b'z').hex())
)");
  std::string olderText = older.substr(0, older.find('\n'));
  std::string legacyText = older.substr(older.find('\n') + 1);
  // Python's print ends the text with a newline, which is cut off so that the text ends on a hex
  // digit. The scripts here also print lower-case digits, so these reads cover that case too.
  legacyText.pop_back();
  Call("ds_list_read", {Num(l), Str(olderText.c_str())});
  EXPECT_EQ(Real("ds_list_find_value", {Num(l), Num(0)}), 4.5);
  EXPECT_EQ(Text("ds_list_find_value", {Num(l), Num(1)}), "ok");
  EXPECT_EQ(KindOf("ds_list_find_value", {Num(l), Num(2)}), KIND_INT32);
  // The last argument selects the legacy form, where every value carries a double and a text and
  // the kind says which one counts. The first entry has to skip 9.0 to give "abc", and the second
  // has to skip "z" after 6.25, or the reader would lose its place.
  Call("ds_list_read", {Num(l), Str(legacyText.c_str()), Num(1)});
  EXPECT_EQ(Text("ds_list_find_value", {Num(l), Num(0)}), "abc");
  EXPECT_EQ(Real("ds_list_find_value", {Num(l), Num(1)}), 6.25);

  // The priority queue's legacy flag is a boolean, the stack's an integer.
  int32_t p = (int32_t)Real("ds_priority_create");
  std::string priorityLegacy = oracle::RunPythonText(R"(
import struct
print((struct.pack('<ii', 502, 1) + struct.pack('<idi', 0, 2.0, 0) + struct.pack('<idi', 1, 0.0, 1) + b'v').hex(), end='')
)");
  // Taken as a boolean, 0.7 is true and selects the legacy form. The priority is then 2.0 with an
  // empty text, and the value is "v" with an unused 0.0. In the current form the same bytes
  // wouldn't yield "v".
  Call("ds_priority_read", {Num(p), Str(priorityLegacy.c_str()), Num(0.7)});
  EXPECT_EQ(Text("ds_priority_find_max", {Num(p)}), "v");
  int32_t s = (int32_t)Real("ds_stack_create");
  Call("ds_stack_push", {Num(s), Num(5)});
  Call("ds_stack_read", {Num(s), Str(priorityLegacy.c_str()), Num(0.7)});
  EXPECT_EQ(Real("ds_stack_size", {Num(s)}), 1) << "502 is no stack text: the stack is kept";
}

TEST_F(DsTextForms, OlderMapText) {
  int32_t m = (int32_t)Real("ds_map_create");
  // An entry here is kind, key and value separated by colons. Doubles are spelled with the highest
  // byte first, the reverse of the binary form: 3FF0... is the key 1 and 4000... the value 2.
  Call("ds_map_read", {Num(m), Str("0:3FF0000000000000:4000000000000000")});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 1);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(1)}), 2);
  // Kind 3 holds two texts, so 41 and 42 are "A" and "B". The size of 2 also shows that the
  // earlier entry was dropped, and a lookup of the doubled key finds the first one.
  Call("ds_map_read", {Num(m), Str("3:41:42,3:41:43")});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 2) << "two entries of one key";
  EXPECT_EQ(Text("ds_map_find_value", {Num(m), Str("A")}), "B");
  // A field longer than 16 digits or with stray characters reads safely.
  Call("ds_map_read", {Num(m), Str("0:3FF00000000000001234567:4G")});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 1);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(1)}), 2.0) << "4G reads as 40 00 ...";
  // A hex text of another kind leaves the map empty.
  Call("ds_map_read", {Num(m), Str("2E01000000000000")});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsTextForms, DamagedTextsChangeNothing) {
  std::string damaged = oracle::RunPythonText(R"(
import struct
def show(b): print(b.hex().upper())
show(struct.pack('<ii', 302, 0x7FFFFFFF))                     # a count far beyond the text
show(struct.pack('<ii', 302, -4))                             # a negative count
show(struct.pack('<iiii', 202, 90, 0, 16) + struct.pack('<i', 5) * 16)   # tail beyond the capacity
show(struct.pack('<iiii', 202, 1, 3, 16) + struct.pack('<i', 5) * 16)    # head beyond the tail
show(struct.pack('<iiii', 202, 0, 0, 100000000))              # a huge capacity
show(struct.pack('<iii', 602, 65536, 65536))                  # a huge grid
show(struct.pack('<iii', 602, -1, 4))                         # a negative width
show(struct.pack('<iii', 602, 0x7FFFFFFF, 0))                 # a side far beyond any grid
show(struct.pack('<iiii', 302, 1, 1, 1 << 30))                # a text length beyond the text
show(struct.pack('<iiiii', 302, 1, 2, 1, 1 << 30))            # an array row beyond the text
show(struct.pack('<ii', 302, 1) + struct.pack('<iii', 2, 1, 1) * 200 + struct.pack('<id', 0, 1))  # nested absurdly deep
)");
  std::vector<std::string> texts;
  for (size_t at = 0, next; (next = damaged.find('\n', at)) != std::string::npos; at = next + 1)
    texts.push_back(damaged.substr(at, next - at));
  // Texts and readers are paired by position alone. Stopping on a wrong count keeps the loop from
  // indexing past the readers.
  ASSERT_EQ(texts.size(), 11u);
  const char* readers[] = {"ds_list_read", "ds_list_read", "ds_queue_read", "ds_queue_read",
                           "ds_queue_read", "ds_grid_read", "ds_grid_read", "ds_grid_read",
                           "ds_list_read", "ds_list_read", "ds_list_read"};
  int32_t list = (int32_t)Real("ds_list_create");
  // One recognisable entry in each target reveals a reader that clears or resizes before it has
  // checked the whole text.
  Call("ds_list_add", {Num(list), Str("kept")});
  int32_t queue = (int32_t)Real("ds_queue_create");
  Call("ds_queue_enqueue", {Num(queue), Str("kept")});
  int32_t grid = (int32_t)Real("ds_grid_create", {Num(1), Num(1)});
  Call("ds_grid_set", {Num(grid), Num(0), Num(0), Str("kept")});
  for (size_t i = 0; i < texts.size(); ++i) {
    // Emptying the captured output before each text makes the count below apply to that text
    // alone: exactly one report each, neither silence nor a chain of them.
    release.text.clear();
    std::string reader = readers[i];
    int32_t target = reader == "ds_list_read" ? list : reader == "ds_queue_read" ? queue : grid;
    Call(readers[i], {Num(target), Str(texts[i].c_str())});
    EXPECT_EQ(Errors(), 1) << i << " " << texts[i];
  }
  EXPECT_EQ(Text("ds_list_find_value", {Num(list), Num(0)}), "kept");
  EXPECT_EQ(Real("ds_list_size", {Num(list)}), 1);
  EXPECT_EQ(Text("ds_queue_head", {Num(queue)}), "kept");
  EXPECT_EQ(Text("ds_grid_get", {Num(grid), Num(0), Num(0)}), "kept");

  // A text of another structure is refused silently and changes nothing.
  release.text.clear();
  // CA is 202, the id of a queue text. A foreign id is simply declined, while the right id
  // followed by a damaged body, as in the loop above, raises an error.
  Call("ds_list_read", {Num(list), Str("CA00000000000000")});
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Real("ds_list_size", {Num(list)}), 1);
}

TEST_F(DsTextForms, PointersComeBackNull) {
  CStream s(0);
  RValue p = RValue_MakeUndefined();
  p.kind = KIND_PTR;
  // The stream's own address serves as a non-null pointer, so the null read back below can't be
  // the value that was written.
  p.ptr = (void*)&s;
  DS_WriteValue(&s, &p);
  // Writing leaves the position behind the value, so it has to go back to the start before the
  // read. That read must succeed: the pointer loses its address but keeps its kind.
  s.SetPosition(0);
  RValue back = RValue_MakeUndefined();
  ASSERT_TRUE(DS_ReadValue(&back, &s, DsValueForm::Current));
  EXPECT_EQ(back.Kind(), KIND_PTR);
  EXPECT_EQ(back.ptr, nullptr) << "an address from a text is never followed";
}

}  // namespace
}  // namespace dstest
