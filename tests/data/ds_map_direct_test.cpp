// Maps keyed by small whole numbers: such keys are found by their value and
// filed in their buckets only when something reads the order, which must
// leave every result as a map filed at once gives it. Maps keyed by texts,
// whose records keep their hashes, give the same results too. Each sequence of
// changes and lookups below runs through the built-ins and is checked
// against a Python model of the map (entries in insertion order, grouped by
// the engine CRC-32 of the key's bytes AND the bucket mask; keys equal when
// they share a hash and compare equal), then copied, written and read back,
// and grown further.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data/ds_tables.h"
#include "ds_fixture.h"
#include "python_oracle.h"

namespace dstest {
namespace {

// A key as a test names it: a real, an int32 or a text, which is a record
// of its own at each use ('s') or one record of the test used again ('k'),
// as a text named in the code is.
struct Key {
  char kind;  // 'r', 'i', 's' or 'k'
  double real = 0;
  int32_t integer = 0;
  std::string text;
};
Key R(double d) { return {'r', d, 0, {}}; }
Key I(int32_t i) { return {'i', 0, i, {}}; }
Key S(const char* s) { return {'s', 0, 0, s}; }
Key K(const char* s) { return {'k', 0, 0, s}; }

uint64_t BitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

std::string PyKey(const Key& k) {
  char buffer[80];
  if (k.kind == 'r') std::snprintf(buffer, sizeof buffer, "('r', %llu)", (unsigned long long)BitsOf(k.real));
  if (k.kind == 'i') std::snprintf(buffer, sizeof buffer, "('i', %d)", k.integer);
  if (k.kind == 's' || k.kind == 'k') return "('s', '" + k.text + "')";
  return buffer;
}

// One step: set, add, replace, delete, find (value), next (the key after
// the first equal one in order), or a new tolerance (the key's real).
struct Op {
  char what;  // 's', 'a', 'r', 'd', 'f', 'n', 't'
  Key key;
};

// The model: prints each answer, then the size and every entry in order.
const char kModel[] = R"(
import struct, zlib
def num(k):
    if k[0] == 'r': return struct.unpack('<d', struct.pack('<Q', k[1]))[0]
    return float(k[1])
def key_bytes(k): return k[1].encode() if k[0] == 's' else struct.pack('<d', num(k))
def crc(k): return zlib.crc32(key_bytes(k)) ^ 0xFFFFFFFF
def equal(a, b, tolerance):
    if (a[0] == 's') != (b[0] == 's'): return False
    if a[0] == 's': return a[1] == b[1]
    return abs(num(a) - num(b)) <= tolerance
def show(k):
    if k[0] == 's': return 's:' + k[1]
    if k[0] == 'i': return 'i:%d' % k[1]
    return 'r:%016x' % k[1]
def run(ops, buckets, tolerance):
    entries = []  # [key, value] in insertion order
    out = []
    def find(k):
        for e in entries:
            if crc(e[0]) == crc(k) and equal(e[0], k, tolerance): return e
        return None
    def order():
        return sorted(entries, key=lambda e: crc(e[0]) & (buckets - 1))
    for i, (what, k) in enumerate(ops):
        e = find(k)
        if what == 's':
            if e: e[0], e[1] = k, i
            else: entries.append([k, i])
        elif what == 'a':
            out.append('add %d' % (0 if e else 1))
            if not e: entries.append([k, i])
        elif what == 'r':
            out.append('replace %d' % (1 if e else 0))
            if e: e[1] = i
            else: entries.append([k, i])
        elif what == 'd':
            if e: entries.remove(e)
        elif what == 'f':
            out.append('find ' + ('undefined' if e is None else '%g' % e[1]))
        elif what == 't':
            tolerance = num(k)
        elif what == 'n':
            o = order()
            at = [j for j, x in enumerate(o) if (x[0][0] == 's') == (k[0] == 's') and
                  (x[0][1] == k[1] if k[0] == 's' else abs(num(x[0]) - num(k)) <= tolerance)]
            nxt = o[at[0] + 1] if at and at[0] + 1 < len(o) else None
            out.append('next ' + ('undefined' if nxt is None else show(nxt[0])))
    out.append('size %d' % len(entries))
    for k, v in order(): out.append('%s=%g' % (show(k), v))
    return out
for ops, buckets, tolerance in RUNS:
    print('\n'.join(run(ops, buckets, tolerance)))
    print('--')
)";

class DsMapDirectTest : public DsWorld {
 protected:
  void TearDown() override {
    for (auto& [text, value] : kept_) RValue_Release(&value);
    kept_.clear();
    DsWorld::TearDown();
  }

  int32_t NewMap(int32_t buckets) { return (int32_t)Real("ds_map_create", {Num(buckets)}); }

  // The value of a key, for the caller to release.
  RValue MakeKey(const Key& k) {
    if (k.kind == 'r') return Num(k.real);
    if (k.kind == 'i') return RValue_MakeInt32(k.integer);
    if (k.kind == 's') return Str(k.text.c_str());
    auto [at, made] = kept_.try_emplace(k.text);
    if (made) at->second = Str(k.text.c_str());
    ++at->second.str->count;
    return at->second;
  }
  std::map<std::string, RValue> kept_;

  static std::string Show(const RValue& v, bool numbersAsReals) {
    char buffer[64];
    if (v.Kind() == KIND_NUMBER || (numbersAsReals && v.Kind() == KIND_INT32)) {
      double d = v.Kind() == KIND_NUMBER ? v.val : (double)v.v32;
      std::snprintf(buffer, sizeof buffer, "r:%016llx", (unsigned long long)BitsOf(d));
      return buffer;
    }
    if (v.Kind() == KIND_INT32) {
      std::snprintf(buffer, sizeof buffer, "i:%d", v.v32);
      return buffer;
    }
    return "s:" + TextOf(v);
  }

  // The size and the entries in iteration order, as the model prints them.
  std::string Dump(int32_t m, bool numbersAsReals = false) {
    std::string out = "size " + std::to_string((int)Real("ds_map_size", {Num(m)})) + "\n";
    CDS_Map* map = g_DsMaps.Get(m);
    for (DsMapEntry* e = map->FindFirst(); e != nullptr; e = map->After(e)) {
      char value[32];
      std::snprintf(value, sizeof value, "%g", e->value.val);
      out += Show(e->key, numbersAsReals) + "=" + value + "\n";
    }
    return out;
  }

  // Runs the steps through the built-ins; the answers as the model prints them.
  std::string Apply(int32_t m, const std::vector<Op>& ops, size_t first = 0) {
    std::string out;
    for (size_t i = first; i < ops.size(); ++i) {
      const Op& op = ops[i];
      RValue key = MakeKey(op.key);
      const RValue value = Num((double)i);
      switch (op.what) {
        case 's':
          Call("ds_map_set", {Num(m), key, value});
          break;
        case 'a':
          out += "add " + std::to_string((int)Real("ds_map_add", {Num(m), key, value})) + "\n";
          break;
        case 'r':
          out += "replace " + std::to_string((int)Real("ds_map_replace", {Num(m), key, value})) + "\n";
          break;
        case 'd':
          Call("ds_map_delete", {Num(m), key});
          break;
        case 'f': {
          RValue found = Call("ds_map_find_value", {Num(m), key});
          char text[32];
          std::snprintf(text, sizeof text, "%g", found.val);
          out += std::string("find ") + (found.Kind() == KIND_UNDEFINED ? "undefined" : text) + "\n";
          RValue_Release(&found);
          break;
        }
        case 't':
          settings_.DsPrecision(op.key.real);
          break;
        case 'n': {
          RValue next = Call("ds_map_find_next", {Num(m), key});
          out += "next " + (next.Kind() == KIND_UNDEFINED ? std::string("undefined") : Show(next, false)) + "\n";
          RValue_Release(&next);
          break;
        }
      }
    }
    return out;
  }
};

std::string PyOps(const std::vector<Op>& ops) {
  std::string s = "[";
  for (const Op& op : ops) s += std::string("('") + op.what + "', " + PyKey(op.key) + "),";
  return s + "]";
}

void Range(std::vector<Op>& ops, char what, int from, int to, bool everySeventhAnInt = false) {
  for (int k = from; k < to; ++k) ops.push_back({what, everySeventhAnInt && k % 7 == 0 ? I(k) : R(k)});
}

// The sequences: grid keys around a text key, deletes and re-adds while
// every key is a whole number, a map emptied and refilled, and a map whose
// first key is not a whole number (so it never finds keys by value).
struct Scenario {
  const char* what;
  std::function<void(std::vector<Op>&)> build;
};
const Scenario kScenarios[] = {
    {"grid, a text key, more grid",
     [](std::vector<Op>& ops) {
       Range(ops, 's', 0, 120, true);
       ops.push_back({'f', R(5)});
       ops.push_back({'f', I(7)});
       ops.push_back({'s', S("mid")});
       Range(ops, 's', 120, 160);
       ops.push_back({'s', I(5)});
       ops.push_back({'d', R(10)});
       ops.push_back({'f', S("mid")});
       ops.push_back({'f', R(10)});
     }},
    {"deletes and re-adds of entries not yet filed",
     [](std::vector<Op>& ops) {
       Range(ops, 's', 0, 80);
       ops.push_back({'d', R(10)});
       ops.push_back({'d', I(79)});
       ops.push_back({'f', R(10)});
       ops.push_back({'s', R(10)});
       Range(ops, 'a', 78, 100);
       ops.push_back({'a', I(20)});
       ops.push_back({'r', I(3)});
       ops.push_back({'r', R(100)});
       ops.push_back({'n', R(3)});
       Range(ops, 'f', 0, 12);
     }},
    {"keys added out of order and again while every value is a number",
     [](std::vector<Op>& ops) {
       Range(ops, 's', 10, 30);
       ops.push_back({'s', R(5)});
       ops.push_back({'a', R(2)});
       ops.push_back({'r', R(70)});
       ops.push_back({'s', R(12)});
       Range(ops, 's', 30, 40);
       ops.push_back({'a', R(3)});
       ops.push_back({'f', R(5)});
       ops.push_back({'f', R(4)});
       ops.push_back({'n', R(2)});
       Range(ops, 'a', 0, 8);
       Range(ops, 'r', 66, 72);
     }},
    {"emptied by deletes and refilled",
     [](std::vector<Op>& ops) {
       Range(ops, 's', 0, 40);
       Range(ops, 'd', 0, 40);
       ops.push_back({'f', R(3)});
       ops.push_back({'s', R(3)});
       ops.push_back({'s', R(1)});
       ops.push_back({'s', S("after")});
       ops.push_back({'s', R(2)});
       Range(ops, 'd', 0, 4);
       ops.push_back({'d', S("after")});
       Range(ops, 's', 20, 60, true);
       ops.push_back({'f', I(21)});
     }},
    {"first key not a whole number",
     [](std::vector<Op>& ops) {
       ops.push_back({'s', R(0.5)});
       Range(ops, 's', 0, 120, true);
       ops.push_back({'s', S("mid")});
       Range(ops, 's', 120, 160);
       ops.push_back({'d', R(0.5)});
       ops.push_back({'d', R(10)});
       ops.push_back({'f', R(10)});
       ops.push_back({'f', I(11)});
     }},
    {"a tolerance of 1.5 between sets and finds, then back",
     [](std::vector<Op>& ops) {
       Range(ops, 's', 0, 20);
       ops.push_back({'t', R(1.5)});
       ops.push_back({'f', R(5)});
       ops.push_back({'f', I(5)});
       ops.push_back({'f', R(5.3)});
       ops.push_back({'f', R(4)});
       ops.push_back({'n', R(5.3)});
       ops.push_back({'s', R(6)});
       ops.push_back({'a', R(25)});
       ops.push_back({'a', R(24.5)});
       ops.push_back({'f', R(25)});
       ops.push_back({'t', R(1e-8)});
       ops.push_back({'f', R(25)});
       ops.push_back({'f', R(6)});
       ops.push_back({'s', R(26)});
       ops.push_back({'n', R(5)});
     }},
    {"past the largest entry block, a removed entry reused, then a text key after waiting entries",
     [](std::vector<Op>& ops) {
       Range(ops, 's', 0, 520, true);
       ops.push_back({'f', R(509)});
       Range(ops, 's', 0, 8);
       ops.push_back({'d', R(3)});
       Range(ops, 's', 520, 530);
       ops.push_back({'s', R(3)});
       ops.push_back({'f', R(3)});
       ops.push_back({'s', S("late")});
       Range(ops, 's', 530, 540);
       ops.push_back({'f', R(525)});
       ops.push_back({'f', I(7)});
     }},
    {"a tolerance of 1.5 before the first key",
     [](std::vector<Op>& ops) {
       ops.push_back({'t', R(1.5)});
       Range(ops, 's', 0, 20);
       ops.push_back({'s', I(3)});
       ops.push_back({'n', R(3.6)});
       ops.push_back({'t', R(1e-8)});
       Range(ops, 's', 20, 30);
       ops.push_back({'f', R(3)});
     }},
    // Texts keep their hashes: keys that share a CRC-32 (two pairs of the
    // same length, one of different lengths; found with Python's zlib),
    // each a record of its own or one record used again, and a text whose
    // entry's key is another record of the same text.
    {"texts that share a CRC-32, as records of their own and as one record used again",
     [](std::vector<Op>& ops) {
       ops.push_back({'s', K("uablaijhsa")});
       ops.push_back({'s', K("pfcxpytzcn")});
       ops.push_back({'f', K("uablaijhsa")});
       ops.push_back({'f', K("pfcxpytzcn")});
       ops.push_back({'f', S("pfcxpytzcn")});
       ops.push_back({'s', S("uablaijhsa")});  // the entry's key becomes another record
       ops.push_back({'f', K("uablaijhsa")});
       ops.push_back({'s', K("uablaijhsa")});
       ops.push_back({'f', K("uablaijhsa")});
       ops.push_back({'s', K("key5408826")});
       ops.push_back({'s', S("key10004200")});
       ops.push_back({'f', K("key10004200")});
       ops.push_back({'f', S("key5408826")});
       ops.push_back({'f', K("key10004")});
       ops.push_back({'d', K("uablaijhsa")});  // the first of its hash goes
       ops.push_back({'f', K("pfcxpytzcn")});
       ops.push_back({'f', K("uablaijhsa")});
       ops.push_back({'s', K("uablaijhsa")});
       ops.push_back({'f', K("uablaijhsa")});
       ops.push_back({'n', K("pfcxpytzcn")});
       ops.push_back({'n', S("key5408826")});
       ops.push_back({'a', K("fygirbvhqi")});
       ops.push_back({'a', K("wuyyhneapq")});
       ops.push_back({'a', S("fygirbvhqi")});
       ops.push_back({'r', K("wuyyhneapq")});
       ops.push_back({'f', K("fygirbvhqi")});
       ops.push_back({'f', S("wuyyhneapq")});
       ops.push_back({'s', R(4)});
       ops.push_back({'f', K("wuyyhneapq")});
     }},
    {"texts added and removed while a loop sets and finds four others",
     [](std::vector<Op>& ops) {
       static const char* const kNames[] = {"north", "east", "south", "west"};
       for (int round = 0; round < 40; ++round) {
         const char* name = kNames[round % 4];
         const std::string added = "tmp" + std::to_string(round), removed = "tmp" + std::to_string(round - 1);
         ops.push_back({'f', K(name)});
         ops.push_back({'s', K(name)});
         ops.push_back({'s', round % 3 == 0 ? S(added.c_str()) : K(added.c_str())});
         if (round > 0) ops.push_back({'d', S(removed.c_str())});
         if (round == 10) ops.push_back({'s', K("pfcxpytzcn")});
         if (round == 12) ops.push_back({'s', K("uablaijhsa")});
         if (round == 20) ops.push_back({'d', K("pfcxpytzcn")});
         if (round % 7 == 0) ops.push_back({'s', R(round)});
         ops.push_back({'f', K("uablaijhsa")});
       }
       for (const char* name : kNames) ops.push_back({'f', S(name)});
     }},
};

// Keys that are not plain whole numbers, or lie far past the count, arriving
// in a map of whole numbers: the map goes on giving the same results.
const Key kOtherKeys[] = {R(16777216.0), R(16777215.0), R(-1.0), R(0.5), R(-0.0), R(1000.0), R(1e300),
                          I(-1), I(16777216), I(1000), S("5"), R(std::numeric_limits<double>::quiet_NaN())};

// A few more steps after a copy or a read: grid keys past the end, one
// re-set, a delete and lookups.
std::vector<Op> Tail() {
  std::vector<Op> tail;
  Range(tail, 's', 200, 216);
  tail.push_back({'s', R(1)});
  tail.push_back({'d', R(2)});
  tail.push_back({'f', R(201)});
  tail.push_back({'f', R(2)});
  return tail;
}

TEST_F(DsMapDirectTest, SequencesGiveTheModelsAnswersAndOrder) {
  struct Run {
    std::string what;
    std::vector<Op> ops;
    int32_t buckets;
  };
  std::vector<Run> runs;
  for (int32_t buckets : {256, 8}) {
    for (const Scenario& s : kScenarios) {
      Run run{s.what, {}, buckets};
      s.build(run.ops);
      runs.push_back(run);
    }
    for (const Key& other : kOtherKeys) {
      Run run{"grid, then " + PyKey(other), {}, buckets};
      Range(run.ops, 's', 0, 30);
      run.ops.push_back({'s', other});
      Range(run.ops, 's', 30, 50);
      run.ops.push_back({'f', other});
      run.ops.push_back({'s', R(5)});
      run.ops.push_back({'d', R(7)});
      run.ops.push_back({'f', R(29)});
      run.ops.push_back({'f', R(7)});
      run.ops.push_back({'s', other});
      runs.push_back(run);
    }
  }
  // Each run, and each run followed by the tail (for the copy and the read).
  std::string program = "RUNS = [";
  for (const Run& run : runs) {
    std::vector<Op> more = run.ops;
    for (const Op& op : Tail()) more.push_back(op);
    program += "(" + PyOps(run.ops) + ", " + std::to_string(run.buckets) + ", 1e-8),";
    program += "(" + PyOps(more) + ", " + std::to_string(run.buckets) + ", 1e-8),";
  }
  program += "]\n";
  program += kModel;
  std::string expected = oracle::RunPythonText(program);

  size_t at = 0;
  auto nextBlock = [&]() {
    size_t end = expected.find("--\n", at);
    std::string block = expected.substr(at, end - at);
    at = end + 3;
    return block;
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what + ", " + std::to_string(run.buckets) + " buckets");
    const std::string want = nextBlock(), wantAfterTail = nextBlock();
    settings_.DsPrecision(1e-8);
    int32_t m = NewMap(run.buckets);
    std::string got = Apply(m, run.ops);
    // A copy made, and a text written, straight after the steps (before
    // anything else reads the order), and a map read back from that text,
    // hold the same entries in the same order and go on as the original.
    int32_t copy = NewMap(run.buckets);
    Call("ds_map_copy", {Num(copy), Num(m)});
    int32_t written = NewMap(run.buckets);
    EXPECT_EQ(Apply(written, run.ops), got);
    std::string text = Text("ds_map_write", {Num(written)});
    got += Dump(m);
    ASSERT_EQ(got, want);
    int32_t read = NewMap(run.buckets);
    Call("ds_map_read", {Num(read), Str(text.c_str())});
    EXPECT_EQ(Dump(copy), Dump(m));
    EXPECT_EQ(Dump(written), Dump(m));
    EXPECT_EQ(Dump(read, true), Dump(m, true));
    EXPECT_EQ(Text("ds_map_write", {Num(read)}), text);
    Call("ds_map_destroy", {Num(written)});

    std::vector<Op> more = run.ops;
    for (const Op& op : Tail()) more.push_back(op);
    const std::string ownAnswers = want.substr(0, want.find("size "));
    std::string copyAfter;
    for (int32_t other : {m, copy}) {
      std::string after = Apply(other, more, run.ops.size());
      EXPECT_EQ(ownAnswers + after + Dump(other), wantAfterTail) << (other == m ? "original" : "copy");
      if (other == copy) copyAfter = after;
    }
    EXPECT_EQ(Apply(read, more, run.ops.size()), copyAfter);
    EXPECT_EQ(Dump(read, true), Dump(copy, true));
    Call("ds_map_destroy", {Num(m)});
    Call("ds_map_destroy", {Num(copy)});
    Call("ds_map_destroy", {Num(read)});
  }
  EXPECT_EQ(at, expected.size());
  EXPECT_EQ(Errors(), 0);
}

// Lists and maps owned by values under whole-number keys go with a clear or
// a destroy of their map, whether or not their entries were filed yet; a
// deleted owning entry leaves its list alone.
TEST_F(DsMapDirectTest, OwnedStructuresUnderWholeNumberKeysGoWithTheirMap) {
  for (bool fileFirst : {false, true}) {
    SCOPED_TRACE(fileFirst ? "filed" : "not filed");
    int32_t m = NewMap(256);
    for (int k = 0; k < 6; ++k) Call("ds_map_set", {Num(m), Num(k), Num(k)});
    int32_t list = (int32_t)Real("ds_list_create");
    int32_t inner = NewMap(256);
    int32_t loose = (int32_t)Real("ds_list_create");
    EXPECT_EQ(Real("ds_map_add_list", {Num(m), Num(6), Num(list)}), 1);
    EXPECT_EQ(Real("ds_map_add_map", {Num(m), RValue_MakeInt32(7), Num(inner)}), 1);
    EXPECT_EQ(Real("ds_map_add_list", {Num(m), Num(8), Num(loose)}), 1);
    Call("ds_map_delete", {Num(m), Num(8)});
    Call("ds_map_set", {Num(m), Num(9), Num(9)});
    if (fileFirst) {
      EXPECT_EQ(Real("ds_map_exists", {Num(m), Str("absent")}), 0);
    }
    Call("ds_map_clear", {Num(m)});
    EXPECT_EQ(Real("ds_exists", {Num(list), Num(DS_KIND_LIST)}), 0);
    EXPECT_EQ(Real("ds_exists", {Num(inner), Num(DS_KIND_MAP)}), 0);
    EXPECT_EQ(Real("ds_exists", {Num(loose), Num(DS_KIND_LIST)}), 1);
    EXPECT_EQ(Real("ds_map_size", {Num(m)}), 0);
    EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Num(9)}), KIND_UNDEFINED);
    // Filled again after the clear, and destroyed with an owned list.
    for (int k = 0; k < 4; ++k) Call("ds_map_set", {Num(m), Num(k), Num(-k)});
    int32_t last = (int32_t)Real("ds_list_create");
    EXPECT_EQ(Real("ds_map_add_list", {Num(m), Num(4), Num(last)}), 1);
    EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(3)}), -3);
    Call("ds_map_destroy", {Num(m)});
    EXPECT_EQ(Real("ds_exists", {Num(last), Num(DS_KIND_LIST)}), 0);
    EXPECT_EQ(Real("ds_exists", {Num(loose), Num(DS_KIND_LIST)}), 1);
    Call("ds_list_destroy", {Num(loose)});
  }
  EXPECT_EQ(Errors(), 0);
}

// A text key in a record other than the map's, its hash kept (as after its
// first use as a key), is answered by the map's short lookup as the map's
// own record is: found when the texts are the same, absent when no key has
// its hash. A text that only shares the hash of a key, of the same length
// or another, is left to the long lookup, which tells them apart.
TEST_F(DsMapDirectTest, TextsInOtherRecordsAreFoundByTheShortLookup) {
  const int32_t m = NewMap(256);
  const char* const stored[] = {"north", "uablaijhsa", "key5408826", "a text of more than sixteen bytes", ""};
  for (int i = 0; i < 5; ++i) Call("ds_map_set", {Num(m), Str(stored[i]), Num(i)});
  CDS_Map* map = g_DsMaps.Get(m);
  ASSERT_NE(map, nullptr);
  struct Case {
    const char* text;
    bool answered;  // by the short lookup
    int found;      // the value found, -1 for none
  };
  const Case cases[] = {
      {"north", true, 0},
      {"uablaijhsa", true, 1},
      {"key5408826", true, 2},
      {"a text of more than sixteen bytes", true, 3},
      {"", true, 4},
      {"absent", true, -1},
      {"pfcxpytzcn", false, -1},   // the CRC-32 of uablaijhsa
      {"key10004200", false, -1},  // that of key5408826, one byte longer
      {"a text of more than sixteen byteS", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RValue key = Str(c.text);
    RefString_Hash(key.str);
    DsMapEntry* entry = nullptr;
    const bool answered = map->FindText(&key, &entry);
    EXPECT_EQ(answered, c.answered);
    DsMapEntry* found = map->Find(&key);
    if (answered) {
      EXPECT_EQ(entry, found);
    }
    EXPECT_EQ(found == nullptr ? -1 : (int)found->value.val, c.found);
    RValue_Release(&key);
  }
  EXPECT_EQ(Errors(), 0);
}

// A grid of numbers alone takes a fraction of the memory of one entry per
// key (72 bytes with its place in the direct index): its values by key (and
// the order of its keys, once they come out of order); a text key then
// spreads it into the entries, and every value and the size stay.
TEST_F(DsMapDirectTest, AGridOfNumbersTakesLittleMemoryUntilItSpreads) {
  constexpr int kCells = 65536;
  const int64_t before = MemoryManager_BytesInUse();
  const int32_t m = NewMap(256);
  CDS_Map* map = g_DsMaps.Get(m);
  ASSERT_NE(map, nullptr);
  for (int k = 0; k < kCells; ++k) {
    const RValue key = Num(k), value = Num(k * 3.0);
    map->Set(&key, &value, nullptr);
  }
  EXPECT_LT(MemoryManager_BytesInUse() - before, int64_t{24} * kCells);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(kCells - 1)}), (kCells - 1) * 3.0);
  Call("ds_map_set", {Num(m), Str("text"), Num(-1)});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), kCells + 1);
  int wrong = 0;
  for (int k = 0; k < kCells; k += 7) {
    if (Real("ds_map_find_value", {Num(m), Num(k)}) != k * 3.0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("text")}), -1);
  EXPECT_EQ(Errors(), 0);
}

// The older text form can hold one key twice: both entries are kept, a
// lookup finds the first read, and a delete removes that one first.
TEST_F(DsMapDirectTest, AKeyReadTwiceFromTheOlderTextFindsTheFirstEntry) {
  int32_t m = NewMap(256);
  // 1 -> 2, 5 -> 3, 5 -> 4, 2 -> 1, each number as the hex digits of its real.
  Call("ds_map_read", {Num(m), Str("0:3FF0000000000000:4000000000000000:0:4014000000000000:4008000000000000:0:4014000000000000:4010000000000000:0:4000000000000000:3FF0000000000000")});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 4);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(5)}), 3);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), RValue_MakeInt32(5)}), 3);
  Call("ds_map_set", {Num(m), Num(3), Num(9)});
  Call("ds_map_delete", {Num(m), Num(5)});
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(5)}), 4);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(3)}), 9);
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 4);
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
}  // namespace dstest
