// Lists: the record's positions and growth, the ds_list built-ins with their
// errors and ownership marks, and the sort against a Python model of the
// comparison and the insertion sort.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "ds_fixture.h"
#include "python_oracle.h"

namespace dstest {
namespace {

// Drives the list built-ins through the Call, Real, Text and KindOf helpers, and reads the records
// in g_DsLists directly for what the built-ins do not show: contents, capacity and mark bits. The
// position, error and ownership tests build small lists and compare them with expected values
// written out by hand. The two larger sort tests write their input into a Python program with
// PyValue, run it, and compare its output as text with SortedBothWays. Describe, PyValue and the
// show functions in the Python code must therefore keep to one format. The random values come from
// fixed seeds, so a failure repeats.
class DsList : public DsWorld {
 protected:
  int32_t NewList() { return (int32_t)Real("ds_list_create"); }

  // The list's values as "n:<number>", "s:<text>" or "u".
  std::vector<std::string> Contents(int32_t list) {
    std::vector<std::string> out;
    CDS_List* l = g_DsLists.Get(list);
    // An index with no list gives an empty result, the same as a list with no values, so a test
    // that must tell them apart has to ask ds_exists.
    for (int32_t i = 0; l != nullptr && i < l->count; ++i) out.push_back(Describe(l->values[i]));
    return out;
  }

  // The values sorted ascending, then descending, one a line with "--"
  // after each direction.
  std::string SortedBothWays(const std::vector<RValue>& values) {
    std::string got;
    // Each direction sorts a fresh list filled in the original order. Sorting the ascending result
    // again would change the outcome, because the order of equal values depends on the order they
    // came in.
    for (bool ascending : {true, false}) {
      int32_t l = NewList();
      for (const RValue& v : values) g_DsLists.Get(l)->Add(&v);
      Call("ds_list_sort", {Num(l), Num(ascending ? 1 : 0)});
      // printf may write a NaN with its sign. The models write plain "nan", so both spellings are
      // brought to that one before the comparison.
      for (const std::string& line : Contents(l)) got += (line == "n:-nan" ? "n:nan" : line) + "\n";
      got += "--\n";
    }
    return got;
  }

  // The prefix keeps the number 1 and the string "1" apart in a comparison.
  static std::string Describe(const RValue& v) {
    char buffer[64];
    switch (v.Kind()) {
      case KIND_NUMBER:
        // Seventeen significant digits identify a double exactly, so values closer than the sort's
        // tolerance, such as 0 and 6e-9, still print differently and their order can be checked.
        std::snprintf(buffer, sizeof buffer, "n:%.17g", v.val);
        return buffer;
      case KIND_STRING:
        return "s:" + TextOf(v);
      case KIND_UNDEFINED:
        return "u";
      default:
        return std::string("?") + RValue_KindNameOf(v.Kind());
    }
  }
};

TEST_F(DsList, IndexesAreTakenLowestFreeFirst) {
  EXPECT_EQ(NewList(), 0);
  EXPECT_EQ(NewList(), 1);
  EXPECT_EQ(NewList(), 2);
  Call("ds_list_destroy", {Num(1)});
  // Slots 0 and 2 are still taken, so the freed 1 comes back first; the next list finds 0 to 2
  // full and gets 3.
  EXPECT_EQ(NewList(), 1);
  EXPECT_EQ(NewList(), 3);
  EXPECT_EQ(Real("ds_map_create"), 0) << "each kind has its own table";
  EXPECT_EQ(Real("ds_exists", {Num(3), Num(DS_KIND_LIST)}), 1);
  EXPECT_EQ(Real("ds_exists", {Num(3), Num(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(0), Num(DS_KIND_MAP)}), 1);
  EXPECT_EQ(Real("ds_exists", {Num(0), Num(7)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(-1), Num(DS_KIND_LIST)}), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsList, PositionsFollowTheRecordRules) {
  int32_t l = NewList();
  Call("ds_list_add", {Num(l), Str("a"), Str("b"), Str("c")});
  EXPECT_EQ(Contents(l), (std::vector<std::string>{"s:a", "s:b", "s:c"})) << "appended in argument order";

  // With three values, position 3 is just past the end and appends. The count is then 4, so 5
  // leaves a gap and is ignored, as is -1. Position 0 moves the rest up by one.
  Call("ds_list_insert", {Num(l), Num(3), Num(4)});
  Call("ds_list_insert", {Num(l), Num(5), Num(9)});
  Call("ds_list_insert", {Num(l), Num(-1), Num(9)});
  Call("ds_list_insert", {Num(l), Num(0), Num(0)});
  EXPECT_EQ(Contents(l), (std::vector<std::string>{"n:0", "s:a", "s:b", "s:c", "n:4"}));

  // The list holds five values here, so replacing at 5 changes nothing: unlike a set, a replace
  // never extends the list in this test. After the delete at 0 four remain, so the delete at 4 is
  // out of range too.
  Call("ds_list_replace", {Num(l), Num(5), Num(1)});
  Call("ds_list_replace", {Num(l), Num(1), Str("A")});
  Call("ds_list_delete", {Num(l), Num(0)});
  Call("ds_list_delete", {Num(l), Num(4)});
  EXPECT_EQ(Contents(l), (std::vector<std::string>{"s:A", "s:b", "s:c", "n:4"}));

  EXPECT_EQ(KindOf("ds_list_find_value", {Num(l), Num(-1)}), KIND_UNDEFINED);
  EXPECT_EQ(KindOf("ds_list_find_value", {Num(l), Num(4)}), KIND_UNDEFINED);
  EXPECT_EQ(Text("ds_list_find_value", {Num(l), Num(1.9)}), "b") << "positions truncate";
  EXPECT_EQ(Real("ds_list_find_index", {Num(l), Num(4 + 1e-9)}), 3) << "within the precision";
  EXPECT_EQ(Real("ds_list_find_index", {Num(l), Str("z")}), -1);

  // Delete leaves the number 0 behind the end, which a set past the end shows.
  int32_t m = NewList();
  Call("ds_list_add", {Num(m), Str("a"), Str("b")});
  Call("ds_list_delete", {Num(m), Num(0)});
  // After the delete the count is 1 and "b" has moved to position 0. Setting position 2 raises the
  // count to 3 and brings slot 1 back into view, which must read 0 and not a stale "b".
  Call("ds_list_set", {Num(m), Num(2), Str("x")});
  EXPECT_EQ(Contents(m), (std::vector<std::string>{"s:b", "n:0", "s:x"}));

  int32_t e = NewList();
  // A set past the end of an empty list extends it to the position plus one, so 5 gives a size of
  // 6. The negative position below leaves that size alone.
  Call("ds_list_set", {Num(e), Num(5), Num(1)});
  EXPECT_EQ(Real("ds_list_size", {Num(e)}), 6);
  Call("ds_list_set", {Num(e), Num(-1), Num(1)});
  EXPECT_EQ(Real("ds_list_size", {Num(e)}), 6);

  Call("ds_list_set", {Num(e), Num(0), Num(3)});
  // The post form returns the value from before the write (3) and the pre form returns the value
  // just written (5). With a negative position the post form writes nothing and returns 0.
  EXPECT_EQ(Real("ds_list_set_post", {Num(e), Num(0), Num(4)}), 3);
  EXPECT_EQ(Real("ds_list_set_pre", {Num(e), Num(0), Num(5)}), 5);
  EXPECT_EQ(Real("ds_list_set_post", {Num(e), Num(-2), Num(4)}), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsList, BadIndexesAndCountsReportTheCommonError) {
  int32_t l = NewList();
  struct Case {
    const char* what;
    std::function<void()> call;
    // The count is for one call. Copying 8 into 9 has two bad indexes but reports once, because
    // the call stops at the destination.
    int errors;
  } cases[] = {
      {"add with only the index", [&] { RValue r = Call("ds_list_add", {Num(l)}); RValue_Release(&r); }, 1},
      {"add with nothing", [&] { RValue r = Call("ds_list_add", {}); RValue_Release(&r); }, 1},
      {"size of a list never made", [&] { EXPECT_EQ(Real("ds_list_size", {Num(7)}), 0); }, 1},
      {"copy from a bad source", [&] { RValue r = Call("ds_list_copy", {Num(l), Num(9)}); RValue_Release(&r); }, 1},
      {"copy into a bad destination checks it first",
       [&] { RValue r = Call("ds_list_copy", {Num(9), Num(8)}); RValue_Release(&r); }, 1},
      {"destroy outside the table", [&] { RValue r = Call("ds_list_destroy", {Num(40)}); RValue_Release(&r); }, 1},
  };
  for (const Case& c : cases) {
    // Cleared before each call so that one case's errors are not counted in the next.
    release.text.clear();
    c.call();
    EXPECT_EQ(BadIndexErrors(), c.errors) << c.what;
  }
  EXPECT_EQ(Real("ds_list_size", {Num(l)}), 0) << "nothing was added";

  // A destroyed list inside the table is let go silently the second time.
  release.text.clear();
  Call("ds_list_destroy", {Num(l)});
  Call("ds_list_destroy", {Num(l)});
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsList, MarkedValuesOwnTheirStructures) {
  int32_t owner = NewList();
  int32_t map = (int32_t)Real("ds_map_create");
  int32_t child = NewList();
  Call("ds_list_add", {Num(owner), Num(map), Num(child), Num(33)});
  EXPECT_EQ(Real("ds_list_mark_as_map", {Num(owner), Num(0)}), map) << "the copy handed back has no mark";
  EXPECT_EQ(Real("ds_list_mark_as_list", {Num(owner), Num(1)}), child);
  EXPECT_EQ(KindOf("ds_list_mark_as_list", {Num(owner), Num(9)}), KIND_UNDEFINED);
  EXPECT_EQ(Real("ds_list_find_value", {Num(owner), Num(0)}), map);
  // The mark is stored as extra bits beside the kind in the raw field, so code that compares this
  // field with a plain KIND_ constant would miss a marked value.
  EXPECT_EQ(g_DsLists.Get(owner)->values[0].kind, KIND_NUMBER | DS_MARK_MAP);

  // A marked number naming an empty slot destroys nothing.
  Call("ds_list_add", {Num(owner), Num(12)});
  // The list now holds map, child, 33 and 12, so position 3 is the 12 just added. The 33 stays
  // unmarked and is only a number to the destroy below.
  Call("ds_list_mark_as_list", {Num(owner), Num(3)});

  Call("ds_list_destroy", {Num(owner)});
  EXPECT_EQ(Real("ds_exists", {Num(map), Num(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(child), Num(DS_KIND_LIST)}), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsList, OwnershipCyclesEndAndCopiesDoNotOwn) {
  // A list that owns itself, and two lists that own each other.
  int32_t self = NewList();
  Call("ds_list_add", {Num(self), Num(self)});
  Call("ds_list_mark_as_list", {Num(self), Num(0)});
  int32_t a = NewList(), b = NewList();
  Call("ds_list_add", {Num(a), Num(b)});
  Call("ds_list_mark_as_list", {Num(a), Num(0)});
  Call("ds_list_add", {Num(b), Num(a)});
  Call("ds_list_mark_as_list", {Num(b), Num(0)});
  Call("ds_list_destroy", {Num(self)});
  // Destroying a reaches b through a's mark, and b's mark leads back to a. The walk has to end
  // there, with both lists gone after the one call.
  Call("ds_list_destroy", {Num(a)});
  EXPECT_EQ(Real("ds_exists", {Num(self), Num(DS_KIND_LIST)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(a), Num(DS_KIND_LIST)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(b), Num(DS_KIND_LIST)}), 0);

  // The copy shares the index but not the ownership: once the source has
  // destroyed its child and the slot went to an unrelated list, clearing the
  // copy leaves that list alone.
  int32_t source = NewList(), child = NewList(), copy = NewList();
  Call("ds_list_add", {Num(source), Num(child)});
  Call("ds_list_mark_as_list", {Num(source), Num(0)});
  Call("ds_list_copy", {Num(copy), Num(source)});
  EXPECT_EQ(Real("ds_list_find_value", {Num(copy), Num(0)}), child);
  Call("ds_list_clear", {Num(source)});
  int32_t unrelated = NewList();
  // The final check means something only if the new list took the child's old index, which the
  // lowest-free-first rule provides. With another index it would pass even if the copy did own its
  // value.
  ASSERT_EQ(unrelated, child);
  Call("ds_list_destroy", {Num(copy)});
  EXPECT_EQ(Real("ds_exists", {Num(unrelated), Num(DS_KIND_LIST)}), 1);
}

// A position is read whole: one at or beyond the largest list, 2^32 among
// them (never wrapped onto 0), is refused at once with one line and nothing
// allocated; a negative one, however large, changes nothing and says nothing.
TEST_F(DsList, APositionBeyondTheLargestListIsRefusedWithALineNotAnAllocation) {
  int32_t l = NewList();
  const struct {
    const char* name;
    // Held as a double because 4294967296 and 1e13 do not fit an int32, and the test is about such
    // values arriving whole.
    double position;
    // Text that must appear exactly once in the debug output, or null when the call must stay
    // silent. The limit is 16777216 values, so position 16777216 is the first one refused: it
    // would need one value more.
    const char* line;
  } refused[] = {
      {"ds_list_set", 2000000000,
       "ds_list_set: a position of 2000000000 is beyond the largest list (16777216 values); refused\n"},
      {"ds_list_set", 16777216, "ds_list_set: a position of 16777216 is beyond the largest list"},
      {"ds_list_set", 4294967296.0, "ds_list_set: a position of 4294967296 is beyond the largest list"},
      {"ds_list_set_pre", 1e13, "ds_list_set_pre: a position of 10000000000000 is beyond the largest list"},
      {"ds_list_set_post", 4294967296.0, "ds_list_set_post: a position of 4294967296 is beyond the largest list"},
      {"ds_list_set", -4294967296.0, nullptr},
      {"ds_list_set_post", -1e13, nullptr},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.position));
    debug.text.clear();
    EXPECT_EQ(Real(c.name, {Num(l), Num(c.position), Num(1)}), 0);
    if (c.line != nullptr) {
      EXPECT_EQ(Occurrences(debug.text, c.line), 1) << debug.text;
    } else {
      EXPECT_EQ(debug.text, "");
    }
    EXPECT_EQ(Errors(), 0);
    EXPECT_EQ(Real("ds_list_size", {Num(l)}), 0);
    // The size alone could stay 0 after a needless allocation; a capacity of 0 shows that none was
    // made. All rows share this list, so a row that changed it would also fail the rows after it.
    EXPECT_EQ(g_DsLists.Get(l)->capacity, 0);
  }
}

TEST_F(DsList, GrowthStepsFollowTheCapacityRules) {
  CDS_List list;
  RValue one = Num(1);
  list.Add(&one);
  EXPECT_EQ(list.capacity, 16);
  // Growth by 16 reaches 128, and the 129th value finds that still below 136, so one more step of
  // 16 gives 144. The loop ends with 136 values.
  for (int i = 1; i < 136; ++i) list.Add(&one);
  EXPECT_EQ(list.capacity, 144) << "16 at a time while the capacity is below 136";
  // Nine more values make 145, one over the capacity of 144, and an eighth of 144 is 18.
  for (int i = 136; i < 145; ++i) list.Add(&one);
  EXPECT_EQ(list.capacity, 144 + 18) << "then an eighth";
  CDS_List set;
  // A set sizes the list by its own rule: adding 17 values one by one would end at a capacity of
  // 32, while setting position 16 on an empty list gives 33.
  set.Set(16, &one, nullptr);
  EXPECT_EQ(set.capacity, 33);
}

// ---- Sort ----

// The comparison and the insertion sort, written again in Python from the
// rules; it prints the sorted list one value a line.
const char kSortModel[] = R"(
import math
def cmp(a, b, tol):
    ka, kb = a[0], b[0]
    if ka == 'n' and kb == 'n':
        d = a[1] - b[1]
        if abs(d) <= tol: return 0
        return -1 if d < 0 else 1
    if ka == 's' and kb == 's':
        x, y = a[1].encode(), b[1].encode()
        return 0 if x == y else (-1 if x < y else 1)
    if ka == 'u' and kb == 'u': return 0
    return -1 if ka == 'n' else 1
def insertion(v, asc, tol):
    v = list(v)
    for i in range(1, len(v)):
        j = i
        while j > 0:
            c = cmp(v[j-1], v[j], tol)
            if (c > 0) if asc else (c <= 0):
                v[j-1], v[j] = v[j], v[j-1]
                j -= 1
            else:
                break
    return v
def show(x):
    if x[0] == 'n': return 'n:' + ('%.17g' % x[1] if not math.isnan(x[1]) else 'nan')
    if x[0] == 's': return 's:' + x[1]
    return 'u'
for asc in (True, False):
    for x in insertion(VALUES, asc, TOL): print(show(x))
    print('--')
)";

std::string PyValue(const RValue& v) {
  char buffer[64];
  if (v.Kind() == KIND_NUMBER) {
    if (std::isnan(v.val)) return "('n', float('nan'))";
    // Hexadecimal floats carry the exact bits into Python, so differences near the tolerance come
    // out the same on both sides.
    std::snprintf(buffer, sizeof buffer, "('n', float.fromhex('%a'))", v.val);
    return buffer;
  }
  // The text goes between quotes without escaping, so test strings must contain no quote or
  // backslash. Kinds other than number and string are written as undefined by the line after.
  if (v.Kind() == KIND_STRING) return "('s', '" + TextOf(v) + "')";
  return "('u',)";
}

TEST_F(DsList, SortMatchesTheInsertionSortOfTheModel) {
  // Mixed kinds, equal values, values within the tolerance of each other
  // (which the comparison does not order consistently), and NaN.
  uint32_t seed = 12345;
  // Steps the seed with wrapping 32-bit arithmetic and returns bits 8 to 23, a number from 0 to
  // 65535. The lowest bits of such a generator repeat after short periods, so they are dropped.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  const char* words[] = {"a", "b", "ab", "B", ""};
  std::vector<RValue> values;
  for (int i = 0; i < 300; ++i) {
    // Five in ten draws give whole numbers, two give multiples of 6e-9, two give strings and one
    // gives undefined or NaN. Under a tolerance of 1e-8, 0 equals 6e-9 and 6e-9 equals 1.2e-8, yet
    // 0 is less than 1.2e-8. The result then depends on which pairs are compared and when, so the
    // model has to repeat the same insertion steps and not just sort.
    uint32_t r = next() % 10;
    if (r < 5)
      values.push_back(Num((double)(next() % 7)));
    else if (r < 7)
      values.push_back(Num((double)(next() % 4) * 6e-9));
    else if (r < 9)
      values.push_back(Str(words[next() % 5]));
    else
      values.push_back(next() % 2 ? RValue_MakeUndefined() : Num(std::numeric_limits<double>::quiet_NaN()));
  }
  std::string program = "VALUES = [";
  for (const RValue& v : values) program += PyValue(v) + ",";
  // TOL has to equal the precision the built-in sort runs with. Both names must be defined ahead
  // of the model text, whose last loop uses them as soon as it runs.
  program += "]\nTOL = 1e-8\n";
  program += kSortModel;
  std::string expected = oracle::RunPythonText(program);

  EXPECT_EQ(SortedBothWays(values), expected);
  for (RValue& v : values) RValue_Release(&v);
}

TEST_F(DsList, EqualValuesSortStablyUpAndReversedDown) {
  // Numbers sort below strings in both directions' order.
  struct Case {
    bool ascending;
    std::vector<std::string> expected;
  } cases[] = {
      {true, {"n:1", "n:1", "n:3", "s:a", "s:b"}},
      {false, {"s:b", "s:a", "n:3", "n:1", "n:1"}},
  };
  for (const Case& c : cases) {
    int32_t l = NewList();
    Call("ds_list_add", {Num(l), Num(3), Str("a"), Num(1), Str("b"), Num(1)});
    Call("ds_list_sort", {Num(l), Num(c.ascending)});
    EXPECT_EQ(Contents(l), c.expected);
  }
  // Values that compare equal keep (ascending) or reverse (descending) their
  // order: 1 and 1 + 5e-9 are equal under the tolerance.
  int32_t l = NewList();
  Call("ds_list_add", {Num(l), Num(1 + 5e-9), Num(1)});
  Call("ds_list_sort", {Num(l), Num(1)});
  EXPECT_EQ(Real("ds_list_find_value", {Num(l), Num(0)}), 1 + 5e-9);
  // This sorts the result of the ascending pass, which left 1 + 5e-9 in front. The two compare
  // equal, so descending order swaps them and 1 comes first; the exact comparison of doubles tells
  // them apart.
  Call("ds_list_sort", {Num(l), Num(0)});
  EXPECT_EQ(Real("ds_list_find_value", {Num(l), Num(0)}), 1);
}

TEST_F(DsList, LongListsSortAsTheStableModelDoes) {
  // Past the length where the merge takes over; integers and strings only,
  // so the comparison is consistent and Python's stable sort is the model.
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  std::vector<RValue> values;
  for (int i = 0; i < 5000; ++i) {
    if (next() % 5 == 0) {
      char word[8];
      std::snprintf(word, sizeof word, "w%u", next() % 50);
      values.push_back(Str(word));
    } else {
      values.push_back(Num((double)(next() % 300)));
    }
  }
  std::string program = "VALUES = [";
  for (const RValue& v : values) program += PyValue(v) + ",";
  // The key puts numbers before strings and compares strings by their bytes. Python's reverse=True
  // keeps equal values in input order, so the input is reversed first to give the reversed ties of
  // a descending ds_list_sort.
  program += R"(]
def key(x): return (0, x[1], b'') if x[0] == 'n' else (1, 0, x[1].encode())
def show(x): return ('n:%.17g' % x[1]) if x[0] == 'n' else 's:' + x[1]
for x in sorted(VALUES, key=key): print(show(x))
print('--')
for x in sorted(VALUES[::-1], key=key, reverse=True): print(show(x))
print('--')
)";
  std::string expected = oracle::RunPythonText(program);
  EXPECT_EQ(SortedBothWays(values), expected);
  for (RValue& v : values) RValue_Release(&v);
}

TEST_F(DsList, ShuffleKeepsTheValuesAndDrawsEightPairsPerValue) {
  int32_t l = NewList();
  for (int i = 0; i < 20; ++i) Call("ds_list_add", {Num(l), Num(i)});
  // 20 values: 160 exchanges of two draws each.
  Random_SetSeed(7);
  for (int i = 0; i < 320; ++i) Random_Next();
  // Twenty values at eight exchanges each and two draws per exchange use 320 numbers, so this is
  // the 321st. If the shuffle drew one more or one fewer, the next number after it would differ
  // from this one.
  uint32_t after = Random_Next();
  Random_SetSeed(7);
  Call("ds_list_shuffle", {Num(l)});
  EXPECT_EQ(Random_Next(), after);
  std::vector<int> seen(20, 0);
  // The values are 0 to 19, so each serves as its own index here; a count other than 1 means a
  // value was lost or doubled by an exchange.
  for (int i = 0; i < 20; ++i) ++seen[(int)g_DsLists.Get(l)->values[i].val];
  for (int n : seen) EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace dstest
