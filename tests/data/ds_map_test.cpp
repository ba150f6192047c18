// Maps: the key hash and the bucket order against a Python model (zlib's
// CRC-32 with the final inversion undone), key equality, keys that share a
// hash, ownership, and the ds_map built-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/hash.h"
#include "ds_fixture.h"
#include "python_oracle.h"

namespace dstest {
namespace {

class DsMapTest : public DsWorld {
 protected:
  int32_t NewMap(int buckets = -1) {
    return (int32_t)(buckets < 0 ? Real("ds_map_create") : Real("ds_map_create", {Num(buckets)}));
  }

  // The keys in the order ds_map_find_first / ds_map_find_next give them.
  std::vector<std::string> KeysInOrder(int32_t map) {
    std::vector<std::string> out;
    RValue key = Call("ds_map_find_first", {Num(map)});
    while (key.Kind() != KIND_UNDEFINED && out.size() < 10000) {
      out.push_back(Describe(key));
      RValue next = Call("ds_map_find_next", {Num(map), key});  // the call releases key
      key = next;
    }
    return out;
  }

  static std::string Describe(const RValue& v) {
    char buffer[64];
    if (v.Kind() == KIND_NUMBER) {
      std::snprintf(buffer, sizeof buffer, "n:%.17g", v.val);
      return buffer;
    }
    return "s:" + TextOf(v);
  }
};

// Keys of both kinds whose bucket order the model predicts.
std::vector<RValue> SampleKeys() {
  std::vector<RValue> keys;
  const char* words[] = {"alpha", "beta", "gamma", "", "x", "event_type", "pad_index", "id", "status", "zz"};
  for (const char* w : words) keys.push_back(Str(w));
  for (double d : {0.0, 1.0, 2.5, -7.0, 1e10, 255.0, 3.0}) keys.push_back(Num(d));
  for (int i = 0; i < 30; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "k%d", i * 37);
    keys.push_back(Str(word));
  }
  return keys;
}

std::string PyKey(const RValue& v) {
  char buffer[64];
  if (v.Kind() == KIND_NUMBER) {
    std::snprintf(buffer, sizeof buffer, "('n', float.fromhex('%a'))", v.val);
    return buffer;
  }
  return "('s', '" + TextOf(v) + "')";
}

const char kBucketModel[] = R"(
import struct, zlib
def crc(b): return zlib.crc32(b) ^ 0xFFFFFFFF
def key_bytes(k): return struct.pack('<d', k[1]) if k[0] == 'n' else k[1].encode()
def show(k): return ('n:%.17g' % k[1]) if k[0] == 'n' else 's:' + k[1]
def order(keys, buckets):
    mask = buckets - 1
    chains = {}
    for k in keys:
        chains.setdefault(crc(key_bytes(k)) & mask, []).append(k)
    return [k for b in sorted(chains) for k in chains[b]]
def value_bytes(k):
    if k[0] == 'n': return struct.pack('<id', 0, k[1])
    b = k[1].encode()
    return struct.pack('<ii', 1, len(b)) + b
for buckets in BUCKETS:
    keys = order(KEYS, buckets)
    for k in keys: print(show(k))
    print('--')
    # ds_map_write: id, count, then key and value (the value is the key again)
    text = struct.pack('<ii', 402, len(keys)) + b''.join(value_bytes(k) * 2 for k in keys)
    print(text.hex().upper())
)";

TEST_F(DsMapTest, KeysHashAsTheEngineCrcOfTheirBytes) {
  std::vector<RValue> keys = SampleKeys();
  std::string program = "KEYS = [";
  for (const RValue& k : keys) program += PyKey(k) + ",";
  program += R"(]
import struct, zlib
for k in KEYS:
    b = struct.pack('<d', k[1]) if k[0] == 'n' else k[1].encode()
    print(zlib.crc32(b) ^ 0xFFFFFFFF)
)";
  std::string expected = oracle::RunPythonText(program);
  std::string got;
  for (const RValue& k : keys) got += std::to_string((uint32_t)DS_KeyHash(&k)) + "\n";
  EXPECT_EQ(got, expected);
  RValue i32 = RValue_MakeInt32(1), one = Num(1), yes = RValue_MakeBool(true);
  EXPECT_EQ(DS_KeyHash(&i32), DS_KeyHash(&one));
  EXPECT_EQ(DS_KeyHash(&yes), DS_KeyHash(&one));
  RValue undefined = RValue_MakeUndefined();
  EXPECT_EQ(DS_KeyHash(&undefined), 0);
  for (RValue& k : keys) RValue_Release(&k);
}

// A number key's hash is worked out eight bytes at a time: it must be the
// byte-at-a-time CRC of its real for every byte value in every position.
TEST_F(DsMapTest, NumberKeysHashAsTheCrcOfTheirEightBytes) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-310, -1e308, 1e308,
                                std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                9007199254740993.0, 123456.789};
  for (int i = 0; i < 4096; ++i) values.push_back(i * 0.37 - 700.0);
  for (int i = 0; i < 64; ++i) values.push_back(std::ldexp(1.0 + i / 64.0, i * 31 - 1000));
  for (double d : values) {
    RValue key = Num(d);
    ASSERT_EQ(DS_KeyHash(&key), (int32_t)CRC32_Buffer(&d, sizeof d)) << d;
  }
}

// A grid of number keys and the texts of the same numbers: two keys each,
// found by their own kind only; an int32 finds the number's entry.
TEST_F(DsMapTest, NumberKeysAndTheirTextsStayDistinct) {
  int32_t m = NewMap();
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 40; ++column) {
      int key = row * 40 + column;
      Call("ds_map_set", {Num(m), Num(key), Num(row + column)});
      Call("ds_map_set", {Num(m), Str(std::to_string(key).c_str()), Num(-key - 1)});
    }
  }
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 2400);
  for (int key : {0, 1, 39, 40, 777, 1199}) {
    EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(key)}), key / 40 + key % 40) << key;
    EXPECT_EQ(Real("ds_map_find_value", {Num(m), RValue_MakeInt32(key)}), key / 40 + key % 40) << key;
    EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(std::to_string(key).c_str())}), -key - 1) << key;
  }
  // Setting a number key again replaces its value only.
  Call("ds_map_set", {Num(m), Num(777), Num(5)});
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(777)}), 5);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("777")}), -778);
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 2400);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Num(1200)}), KIND_UNDEFINED);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Num(0.5)}), KIND_UNDEFINED);
  EXPECT_EQ(Errors(), 0);
}

// Int keys and values, as counting code makes them (i * W + j of int
// locals): each finds its entry by int or by the real of the same number,
// stays apart from its text, from -0 and from its neighbours at the ends of
// the int range, and is handed back as the int it was stored as (its four
// bytes over a zero payload, flags kept, ownership marks not).
TEST_F(DsMapTest, IntKeysAndValuesActAsTheirNumbers) {
  int32_t m = NewMap();
  const int32_t kWidth = 37;
  for (int32_t row = 0; row < 20; ++row) {
    for (int32_t column = 0; column < kWidth; ++column) {
      int32_t key = row * kWidth + column;
      Call("ds_map_set", {Num(m), RValue_MakeInt32(key), RValue_MakeInt32(row - column)});
    }
  }
  Call("ds_map_set", {Num(m), Str("40"), Num(-1)});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 20 * kWidth + 1);
  for (int32_t key : {0, 1, 36, 37, 40, 500, 739}) {
    const int32_t expected = key / kWidth - key % kWidth;
    for (RValue probe : {RValue_MakeInt32(key), Num(key)}) {
      RValue found = Call("ds_map_find_value", {Num(m), probe});
      ASSERT_EQ(found.Kind(), KIND_INT32) << key;
      EXPECT_EQ(found.v64, (uint64_t)(uint32_t)expected) << key;
      EXPECT_EQ(found.flags, 0u);
      EXPECT_EQ(found.kind, (uint32_t)KIND_INT32);
      RValue_Release(&found);
    }
  }
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("40")}), -1);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), RValue_MakeInt32(740)}), KIND_UNDEFINED);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), RValue_MakeInt32(-1)}), KIND_UNDEFINED);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Num(0.5)}), KIND_UNDEFINED);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Num(-0.0)}), KIND_UNDEFINED) << "-0 hashes apart from 0";

  // A real key sets the int key's entry (its key becomes the real), and an
  // int key deletes a real key's entry.
  Call("ds_map_set", {Num(m), Num(5), Num(2.5)});
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), RValue_MakeInt32(5)}), 2.5);
  EXPECT_EQ(Real("ds_map_add", {Num(m), RValue_MakeInt32(5), Num(1)}), 0);
  Call("ds_map_delete", {Num(m), RValue_MakeInt32(5)});
  EXPECT_EQ(Real("ds_map_exists", {Num(m), Num(5)}), 0);
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 20 * kWidth);

  // The ends of the int range and their neighbours.
  int32_t ends = NewMap();
  const int32_t extremes[] = {INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, 0, -1};
  for (int32_t key : extremes) Call("ds_map_set", {Num(ends), RValue_MakeInt32(key), Num((double)key / 2)});
  EXPECT_EQ(Real("ds_map_size", {Num(ends)}), 6);
  for (int32_t key : extremes) {
    EXPECT_EQ(Real("ds_map_find_value", {Num(ends), RValue_MakeInt32(key)}), (double)key / 2) << key;
    EXPECT_EQ(Real("ds_map_find_value", {Num(ends), Num((double)key)}), (double)key / 2) << key;
  }
  // A value that holds a flag keeps it; a list index given as an int and
  // stored as owned comes back as the plain int.
  RValue flagged = RValue_MakeInt32(9);
  flagged.flags = 3;
  Call("ds_map_set", {Num(ends), Num(1), flagged});
  RValue got = Call("ds_map_find_value", {Num(ends), RValue_MakeInt32(1)});
  EXPECT_EQ(got.flags, 3u);
  EXPECT_EQ(got.kind, (uint32_t)KIND_INT32);
  RValue_Release(&got);
  int32_t list = (int32_t)Real("ds_list_create");
  EXPECT_EQ(Real("ds_map_replace_list", {Num(ends), Num(2), RValue_MakeInt32(list)}), 0);
  got = Call("ds_map_find_value", {Num(ends), Num(2)});
  EXPECT_EQ(got.kind, (uint32_t)KIND_INT32);
  EXPECT_EQ(got.v64, (uint64_t)(uint32_t)list);
  RValue_Release(&got);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsMapTest, IterationAndWrittenKeyOrderFollowTheBuckets) {
  std::vector<RValue> keys = SampleKeys();
  const int buckets[] = {256, 8, 1, 3, 64};
  std::string program = "KEYS = [";
  for (const RValue& k : keys) program += PyKey(k) + ",";
  program += "]\nBUCKETS = [256, 8, 1, 3, 64]\n";
  program += kBucketModel;
  std::string expected = oracle::RunPythonText(program);

  std::string got;
  for (int b : buckets) {
    int32_t map = b == 256 ? NewMap() : NewMap(b);
    for (const RValue& k : keys) {
      RValue copy;
      RValue_Copy(&copy, &k);
      RValue again;
      RValue_Copy(&again, &k);
      Call("ds_map_add", {Num(map), copy, again});
    }
    for (const std::string& k : KeysInOrder(map)) got += k + "\n";
    got += "--\n";
    got += Text("ds_map_write", {Num(map)}) + "\n";
  }
  EXPECT_EQ(got, expected);

  // Walking back from the last key gives the same order reversed.
  int32_t map = NewMap(8);
  for (const RValue& k : keys) {
    RValue copy;
    RValue_Copy(&copy, &k);
    Call("ds_map_add", {Num(map), copy, Num(0)});
  }
  std::vector<std::string> forward = KeysInOrder(map), backward;
  RValue key = Call("ds_map_find_last", {Num(map)});
  while (key.Kind() != KIND_UNDEFINED) {
    backward.insert(backward.begin(), Describe(key));
    key = Call("ds_map_find_previous", {Num(map), key});
  }
  EXPECT_EQ(backward, forward);
  EXPECT_EQ(KindOf("ds_map_find_next", {Num(map), Str("absent")}), KIND_UNDEFINED);
  for (RValue& k : keys) RValue_Release(&k);
}

TEST_F(DsMapTest, KeysMatchByHashAndComparison) {
  int32_t m = NewMap();
  EXPECT_EQ(Real("ds_map_add", {Num(m), Num(1), Str("one")}), 1);
  EXPECT_EQ(Real("ds_map_add", {Num(m), RValue_MakeInt32(1), Str("int")}), 0) << "1 and int32 1 are one key";
  EXPECT_EQ(Real("ds_map_add", {Num(m), RValue_MakeBool(true), Str("bool")}), 0);
  EXPECT_EQ(Real("ds_map_add", {Num(m), Num(-0.0), Str("minus zero")}), 1);
  EXPECT_EQ(Real("ds_map_add", {Num(m), Num(0.0), Str("zero")}), 1) << "0 and -0 hash apart";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Real("ds_map_add", {Num(m), Num(nan), Num(1)}), 1);
  EXPECT_EQ(Real("ds_map_add", {Num(m), Num(nan), Num(2)}), 1) << "NaN never equals itself";
  EXPECT_EQ(Real("ds_map_exists", {Num(m), Num(nan)}), 0);
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 5);

  EXPECT_EQ(Text("ds_map_find_value", {Num(m), Num(1)}), "one");
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Str("1")}), KIND_UNDEFINED);
  Call("ds_map_set", {Num(m), Num(1), Str("set")});
  EXPECT_EQ(Text("ds_map_find_value", {Num(m), Num(1)}), "set");
  EXPECT_EQ(Real("ds_map_replace", {Num(m), Str("new"), Num(5)}), 0) << "an absent key is inserted";
  EXPECT_EQ(Real("ds_map_replace", {Num(m), Str("new"), Num(6)}), 1);
  EXPECT_EQ(Real("ds_map_set_post", {Num(m), Str("new"), Num(7)}), 6);
  EXPECT_EQ(Real("ds_map_set_post", {Num(m), Str("other"), Num(8)}), 8);
  EXPECT_EQ(Real("ds_map_set_pre", {Num(m), Str("other"), Num(9)}), 9);
  Call("ds_map_delete", {Num(m), Str("other")});
  EXPECT_EQ(Real("ds_map_exists", {Num(m), Str("other")}), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsMapTest, KeysSharingACrcStayApart) {
  // Two different texts with one CRC-32: the first pair of the texts k0, k1,
  // k2 ... that share one (a search of some 16 million texts, done once).
  // The oracle checks that they do.
  const std::string first = "k97872", second = "k15860000";
  std::string pair = oracle::RunPythonText("import zlib\n"
                               "a, b = '" + first + "', '" + second + "'\n"
                               "if zlib.crc32(a.encode()) == zlib.crc32(b.encode()): print(a); print(b)\n");
  ASSERT_EQ(pair, first + "\n" + second + "\n") << "the oracle must find them sharing a CRC-32";
  RValue a = Str(first.c_str()), b = Str(second.c_str());
  ASSERT_EQ(DS_KeyHash(&a), DS_KeyHash(&b));
  RValue_Release(&a);
  RValue_Release(&b);

  int32_t m = NewMap();
  EXPECT_EQ(Real("ds_map_add", {Num(m), Str(first.c_str()), Num(1)}), 1);
  EXPECT_EQ(Real("ds_map_add", {Num(m), Str(second.c_str()), Num(2)}), 1);
  Call("ds_map_set", {Num(m), Str(second.c_str()), Num(3)});
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(first.c_str())}), 1) << "set must not overwrite the other key";
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(second.c_str())}), 3);
  Call("ds_map_delete", {Num(m), Str(second.c_str())});
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(first.c_str())}), 1) << "delete must not remove the other key";
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 1);
}

TEST_F(DsMapTest, OwnedListsAndMapsGoWithTheirMap) {
  int32_t m = NewMap();
  int32_t list = (int32_t)Real("ds_list_create");
  int32_t inner = NewMap();
  EXPECT_EQ(Real("ds_map_add_list", {Num(m), Str("l"), Num(list)}), 1);
  EXPECT_EQ(Real("ds_map_add_map", {Num(m), Str("m"), Num(inner)}), 1);
  RValue v = Call("ds_map_find_value", {Num(m), Str("l")});
  EXPECT_EQ(v.kind, KIND_NUMBER) << "handed back without the mark";
  EXPECT_EQ(v.val, list);

  struct Case {
    const char* what;
    const char* name;
    RValue value;
    const char* message;
  } refused[] = {
      {"an int32 is not a plain number", "ds_map_add_list", RValue_MakeInt32(list), "Invalid list index for value"},
      {"no such list", "ds_map_add_list", Num(40), "Invalid list index for value"},
      {"no such map", "ds_map_add_map", Num(40), "Invalid map index for value"},
      {"replace with no such list", "ds_map_replace_list", Num(40), "Invalid list index for value"},
      {"replace with the map itself", "ds_map_replace_map", Num(m), "Unable to use same map for replace"},
  };
  for (Case& c : refused) {
    release.text.clear();
    EXPECT_EQ(Real(c.name, {Num(m), Str("k"), c.value}), 0) << c.what;
    EXPECT_EQ(Occurrences(release.text, c.message), 1) << c.what;
  }
  EXPECT_EQ(Real("ds_map_exists", {Num(m), Str("k")}), 0);

  // An int32 is accepted by the replace form, but the clear only acts on
  // marked numbers, so that list outlives the map.
  int32_t kept = (int32_t)Real("ds_list_create");
  EXPECT_EQ(Real("ds_map_replace_list", {Num(m), Str("i"), RValue_MakeInt32(kept)}), 0);

  // Deleting an owning entry leaves the list alone.
  int32_t loose = (int32_t)Real("ds_list_create");
  Call("ds_map_add_list", {Num(m), Str("loose"), Num(loose)});
  Call("ds_map_delete", {Num(m), Str("loose")});
  EXPECT_EQ(Real("ds_exists", {Num(loose), Num(DS_KIND_LIST)}), 1);

  release.text.clear();
  Call("ds_map_destroy", {Num(m)});
  EXPECT_EQ(Real("ds_exists", {Num(list), Num(DS_KIND_LIST)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(inner), Num(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(kept), Num(DS_KIND_LIST)}), 1);
  Call("ds_map_destroy", {Num(m)});
  EXPECT_EQ(Errors(), 0) << "a second destroy is silent";
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 0);
  EXPECT_EQ(BadIndexErrors(), 1);
}

TEST_F(DsMapTest, MapsThatOwnEachOtherAndCopiesEndSafely) {
  int32_t a = NewMap(), b = NewMap();
  Call("ds_map_add_map", {Num(a), Str("b"), Num(b)});
  Call("ds_map_add_map", {Num(b), Str("a"), Num(a)});
  Call("ds_map_add_map", {Num(a), Str("self"), Num(a)});
  Call("ds_map_destroy", {Num(a)});
  EXPECT_EQ(Real("ds_exists", {Num(a), Num(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(b), Num(DS_KIND_MAP)}), 0);

  int32_t source = NewMap(), copy = NewMap(), child = (int32_t)Real("ds_list_create");
  Call("ds_map_add_list", {Num(source), Str("c"), Num(child)});
  Call("ds_map_copy", {Num(copy), Num(source)});
  Call("ds_map_clear", {Num(source)});
  EXPECT_EQ(Real("ds_exists", {Num(child), Num(DS_KIND_LIST)}), 0);
  int32_t unrelated = (int32_t)Real("ds_list_create");
  ASSERT_EQ(unrelated, child);
  Call("ds_map_destroy", {Num(copy)});
  EXPECT_EQ(Real("ds_exists", {Num(unrelated), Num(DS_KIND_LIST)}), 1);
}

TEST_F(DsMapTest, BucketCountsAndBadIndexes) {
  int32_t m = NewMap(64);
  EXPECT_EQ(g_DsMaps.Get(m)->BucketCount(), 64);
  EXPECT_EQ(g_DsMaps.Get(NewMap())->BucketCount(), 256);
  for (int bad : {0, -5, (1 << 20) + 1}) {
    release.text.clear();
    EXPECT_EQ(Real("ds_map_create", {Num(bad)}), -1) << bad;
    EXPECT_EQ(Errors(), 1) << bad;
  }
  release.text.clear();
  EXPECT_EQ(Real("ds_map_set_pre", {Num(30), Str("k"), Num(4)}), 4) << "the value comes back before the check";
  EXPECT_EQ(BadIndexErrors(), 1);
  EXPECT_EQ(KindOf("ds_map_find_first", {Num(m)}), KIND_UNDEFINED);
  EXPECT_EQ(Real("ds_map_empty", {Num(m)}), 1);
}

TEST_F(DsMapTest, ManyAddsSetsAndDeletesAgreeWithAPlainModel) {
  // Enough keys to grow the lookup index several times and to empty and
  // refill its slots, in a map of few buckets.
  CDS_Map map(4);
  std::map<std::string, double> model;
  uint32_t seed = 5;
  auto next = [&](int n) { return (int)(((seed = seed * 1103515245u + 12345u) >> 8) % (uint32_t)n); };
  for (int step = 0; step < 20000; ++step) {
    std::string name = "k" + std::to_string(next(700));
    RValue key = Str(name.c_str());
    RValue value = Num(step);
    switch (next(4)) {
      case 0:
        EXPECT_EQ(map.Add(&key, &value), model.emplace(name, step).second);
        break;
      case 1:
        map.Set(&key, &value, nullptr);
        model[name] = step;
        break;
      default:
        EXPECT_EQ(map.Delete(&key), model.erase(name) == 1);
        break;
    }
    RValue_Release(&key);
  }
  EXPECT_EQ(map.Size(), (int32_t)model.size());
  for (int i = 0; i < 700; ++i) {
    std::string name = "k" + std::to_string(i);
    RValue key = Str(name.c_str());
    DsMapEntry* e = map.Find(&key);
    auto it = model.find(name);
    ASSERT_EQ(e != nullptr, it != model.end()) << name;
    if (e != nullptr) {
      EXPECT_EQ(e->value.val, it->second) << name;
    }
    RValue_Release(&key);
  }
}

// Entries removed by delete, clear or a copy's overwrite are used again for
// later keys: each round of sets, deletes and re-adds (number and text keys,
// a shared counted text as every value) leaves the text referenced once per
// live entry, every key finds its own value, and the last map's end gives
// back every reference.
TEST_F(DsMapTest, ReusedEntriesKeepCountsAndValuesRight) {
  RValue shared = Str("a value held by many entries");
  const RefString* text = shared.str;
  {
    CDS_Map map(8);
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 300; ++i) {
        RValue key = Num(i * 0.5 - 40);
        map.Set(&key, &shared, nullptr);
      }
      EXPECT_EQ(text->count, 1 + 300) << round;
      for (int i = 0; i < 300; i += 3) {
        RValue key = Num(i * 0.5 - 40);
        EXPECT_TRUE(map.Delete(&key)) << round << " " << i;
      }
      EXPECT_EQ(text->count, 1 + 200) << round;
      // Text keys take the deleted entries' places, with values of their own.
      for (int i = 0; i < 150; ++i) {
        std::string name = "r" + std::to_string(round) + "k" + std::to_string(i);
        RValue key = Str(name.c_str());
        RValue value = Num(round * 1000 + i);
        EXPECT_TRUE(map.Add(&key, &value)) << name;
        RValue_Release(&key);
      }
      EXPECT_EQ(map.Size(), 350) << round;
      for (int i = 0; i < 300; ++i) {
        RValue key = Num(i * 0.5 - 40);
        DsMapEntry* e = map.Find(&key);
        ASSERT_EQ(e != nullptr, i % 3 != 0) << round << " " << i;
        if (e != nullptr) {
          EXPECT_EQ(e->value.str, text) << round << " " << i;
        }
      }
      for (int i = 0; i < 150; ++i) {
        std::string name = "r" + std::to_string(round) + "k" + std::to_string(i);
        RValue key = Str(name.c_str());
        DsMapEntry* e = map.Find(&key);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->value.val, round * 1000 + i) << name;
        EXPECT_EQ(TextOf(e->key), name);
        RValue_Release(&key);
      }
      {
        CDS_Map copy(2);
        RValue key = Num(-1);
        copy.Set(&key, &shared, nullptr);
        copy.Copy(&map);  // its own entry goes, the map's 350 come
        EXPECT_EQ(copy.Size(), 350) << round;
        EXPECT_EQ(text->count, 1 + 200 + 200) << round;
      }
      EXPECT_EQ(text->count, 1 + 200) << round;
      if (round % 2 == 0) {
        map.Clear();
      } else {
        // Emptied by deletes alone: every entry goes back for reuse.
        for (int i = 0; i < 300; ++i) {
          RValue key = Num(i * 0.5 - 40);
          map.Delete(&key);
        }
        for (int i = 0; i < 150; ++i) {
          std::string name = "r" + std::to_string(round) + "k" + std::to_string(i);
          RValue key = Str(name.c_str());
          EXPECT_TRUE(map.Delete(&key)) << name;
          RValue_Release(&key);
        }
      }
      EXPECT_EQ(map.Size(), 0) << round;
      EXPECT_EQ(text->count, 1) << round;
      EXPECT_EQ(map.FindFirst(), nullptr) << round;
    }
    for (int i = 0; i < 50; ++i) {
      RValue key = Num(i);
      map.Set(&key, &shared, nullptr);
    }
    EXPECT_EQ(text->count, 51);
  }
  EXPECT_EQ(text->count, 1) << "the map's end releases what its entries held";
  RValue_Release(&shared);
}

// String keys are matched by their bytes up to the terminator: texts of one
// length and one CRC-32 that differ only at the end, a long shared start, a
// text and the number it spells, and texts that differ only after a zero byte.
TEST_F(DsMapTest, StringKeysMatchByTheirWholeText) {
  // Two texts of one length with one CRC-32 (found by solving the CRC's linear
  // equations for the last six bytes).
  const char* sameCrcA = "grid_cell_row_and_column_abcdef";
  const char* sameCrcB = "grid_cell_row_and_column_}-?eqf";
  RValue a = Str(sameCrcA), b = Str(sameCrcB);
  ASSERT_EQ(DS_KeyHash(&a), DS_KeyHash(&b));
  RValue_Release(&a);
  RValue_Release(&b);
  const std::string longStart(300, 'q');
  RValue zeroA = RValue_MakeUndefined(), zeroB = RValue_MakeUndefined();
  zeroA.str = RefString_CreateLength("ab\0cd", 5);
  zeroA.kind = KIND_STRING;
  zeroB.str = RefString_CreateLength("ab\0xy", 5);
  zeroB.kind = KIND_STRING;

  int32_t m = NewMap();
  Call("ds_map_set", {Num(m), Str(sameCrcA), Num(1)});
  Call("ds_map_set", {Num(m), Str(sameCrcB), Num(2)});
  Call("ds_map_set", {Num(m), Str((longStart + "1").c_str()), Num(3)});
  Call("ds_map_set", {Num(m), Str((longStart + "2").c_str()), Num(4)});
  Call("ds_map_set", {Num(m), Str("1"), Num(5)});
  Call("ds_map_set", {Num(m), Num(1), Num(6)});
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 6);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(sameCrcA)}), 1);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(sameCrcB)}), 2);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str((longStart + "1").c_str())}), 3);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str((longStart + "2").c_str())}), 4);
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Str(longStart.c_str())}), KIND_UNDEFINED);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("1")}), 5);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Num(1)}), 6);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), RValue_MakeInt32(1)}), 6);
  Call("ds_map_delete", {Num(m), Str(sameCrcA)});
  EXPECT_EQ(KindOf("ds_map_find_value", {Num(m), Str(sameCrcA)}), KIND_UNDEFINED);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str(sameCrcB)}), 2);

  // A text ends at its first zero byte: these two are one key.
  Call("ds_map_set", {Num(m), zeroA, Num(7)});
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), zeroB}), 7);
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("ab")}), 7);
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 6);
  EXPECT_EQ(Errors(), 0);
}

// The iteration order (bucket by bucket, each in insertion order) through
// adds, deletes and re-adds, against a model of the buckets; a map written
// and read back, and a copy, keep keys, values and order.
TEST_F(DsMapTest, OrderSurvivesDeletesAndComesBackThroughTextAndCopy) {
  const int32_t buckets = 8;
  int32_t m = NewMap(buckets);
  std::vector<std::vector<std::string>> model(buckets);
  auto bucketOf = [&](const std::string& k) {
    RValue key = Str(k.c_str());
    int32_t h = DS_KeyHash(&key);
    RValue_Release(&key);
    return h & (buckets - 1);
  };
  auto remove = [&](const std::string& k) {
    auto& chain = model[bucketOf(k)];
    chain.erase(std::find(chain.begin(), chain.end(), k));
  };
  for (int i = 0; i < 60; ++i) {
    std::string k = "key" + std::to_string(i);
    Call("ds_map_add", {Num(m), Str(k.c_str()), Num(i)});
    model[bucketOf(k)].push_back(k);
  }
  // Every third key goes; every ninth comes back at its chain's end.
  for (int i = 0; i < 60; i += 3) {
    std::string k = "key" + std::to_string(i);
    Call("ds_map_delete", {Num(m), Str(k.c_str())});
    remove(k);
  }
  for (int i = 0; i < 60; i += 9) {
    std::string k = "key" + std::to_string(i);
    Call("ds_map_add", {Num(m), Str(k.c_str()), Num(100 + i)});
    model[bucketOf(k)].push_back(k);
  }
  std::vector<std::string> expected;
  for (const auto& chain : model)
    for (const auto& k : chain) expected.push_back("s:" + k);
  ASSERT_EQ(KeysInOrder(m), expected);

  std::vector<std::string> backwards;
  RValue key = Call("ds_map_find_last", {Num(m)});
  while (key.Kind() != KIND_UNDEFINED && backwards.size() < 100) {
    backwards.push_back(Describe(key));
    key = Call("ds_map_find_previous", {Num(m), key});
  }
  EXPECT_EQ(backwards, std::vector<std::string>(expected.rbegin(), expected.rend()));

  std::string text = Text("ds_map_write", {Num(m)});
  int32_t read = NewMap(buckets);
  Call("ds_map_read", {Num(read), Str(text.c_str())});
  int32_t copy = NewMap(buckets);
  Call("ds_map_copy", {Num(copy), Num(m)});
  for (int32_t other : {read, copy}) {
    EXPECT_EQ(KeysInOrder(other), expected);
    for (int i = 0; i < 60; ++i) {
      std::string k = "key" + std::to_string(i);
      double want = i % 9 == 0 ? 100 + i : (i % 3 == 0 ? -1 : i);
      RValue found = Call("ds_map_find_value", {Num(other), Str(k.c_str())});
      EXPECT_EQ(found.Kind() == KIND_UNDEFINED ? -1 : found.val, want) << k;
      RValue_Release(&found);
    }
  }
  EXPECT_EQ(Text("ds_map_write", {Num(read)}), text);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsMapTest, ThirdMapTableGrowsBySixteen) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(NewMap(), i);
  EXPECT_EQ(g_DsMaps.capacity, 16);
  EXPECT_EQ(NewMap(), 16);
  EXPECT_EQ(g_DsMaps.capacity, 32);
}

}  // namespace
}  // namespace dstest
