// Property enumeration (slots, elements, named properties, the prototype
// walk), the white-space set of number parsing against Python's unicodedata,
// and the built-in global names.
#include <set>

#include "js_fixture.h"
#include "python_oracle.h"

namespace {

using jstest::ObjectModelTest;

class JsEnumerationTest : public ObjectModelTest {
 protected:
  static std::vector<std::string> Names(JS_PropertyIterator& it) {
    std::vector<std::string> out;
    RValue name = RValue_MakeUndefined();
    while (it.Next(&name)) out.push_back(Text(name));
    RValue_Free(&name);
    return out;
  }
  static std::vector<std::string> ForIn(KvObjectBase* o) {
    JS_PropertyIterator it(o, 1);
    it.walkPrototypes = 1;
    return Names(it);
  }
};

TEST_F(JsEnumerationTest, ForInWalksThePrototypeChainAndHidesShadowedNames) {
  KvObjectBase* proto = NewObject();
  proto->AddReal("a", 1, FLAGS_NEW_VARIABLE);
  proto->AddReal("b", 2, FLAGS_NEW_VARIABLE);
  KvObjectBase* o = NewObject();
  o->AddObject("[[Prototype]]", proto, 0);
  o->AddReal("a", 3, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(ForIn(o), (std::vector<std::string>{"a", "b"}));
}

TEST_F(JsEnumerationTest, WhatIsYieldedAndWhatIsSkipped) {
  KvObjectBase* o = NewObject();
  RValue undef = RValue_MakeUndefined();
  o->AddValue("u", &undef, FLAGS_NEW_VARIABLE);  // undefined is yielded
  RValue unset = RValue_MakeUnset();
  o->AddValue("gone", &unset, FLAGS_NEW_VARIABLE);  // unset is not
  o->AddReal("hidden", 1, FLAG_WRITABLE);           // not enumerable
  o->AddReal("[", 1, FLAGS_NEW_VARIABLE);
  o->AddReal("[[", 1, FLAGS_NEW_VARIABLE);
  o->AddReal("[[x", 1, FLAGS_NEW_VARIABLE);
  std::vector<std::string> names = ForIn(o);
  std::set<std::string> got(names.begin(), names.end());
  EXPECT_EQ(got, (std::set<std::string>{"u", "[", "[["}));
  EXPECT_EQ(names.size(), got.size());
  // Mask 0 (own names) also gives the non-enumerable ones, never internals.
  JS_PropertyIterator own(o, 0);
  std::vector<std::string> all = Names(own);
  std::set<std::string> allSet(all.begin(), all.end());
  EXPECT_EQ(allSet, (std::set<std::string>{"u", "hidden", "[", "[["}));
}

TEST_F(JsEnumerationTest, NamedPropertiesComeInBucketOrder) {
  KvObjectBase* o = NewObject();
  // Added in this order; a name's bucket is the low six bits of its hash (the
  // CRC-32 register without the final inversion): zeta 44, alpha 21, mid 49,
  // k1 22, k2 44, k3 58. The walk goes bucket by bucket from 0, and inside a
  // bucket from the name added last.
  for (const char* n : {"zeta", "alpha", "mid", "k1", "k2", "k3"}) o->AddReal(n, 1, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(ForIn(o), (std::vector<std::string>{"alpha", "k1", "k2", "zeta", "mid", "k3"}));
}

TEST_F(JsEnumerationTest, ArrayElementsComeBeforeNamedProperties) {
  KvObjectBase* a = NewObject();
  KvObjectBase* store = KvObjectBase_Alloc(2, KIND_UNDEFINED, false);
  for (int i = 0; i < 2; ++i) {
    *store->GetSlotRef(i) = RValue_MakeReal(i);
    store->GetSlotRef(i)->flags = FLAGS_NEW_VARIABLE;
  }
  *a->GetSlotRef(1) = RValue_MakeObject(store);
  a->AddReal("name", 1, FLAGS_NEW_VARIABLE);
  // Slot 1 holds the store; the empty name of a step without elements never
  // comes out because its value is unset.
  std::vector<std::string> names = ForIn(a);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "0");
  EXPECT_EQ(names[1], "1");
  EXPECT_EQ(names.back(), "name");
}

// An Array made after a record with a slot array went back to the free list
// (a locals object, an element store) keeps its slots in a slot map, as one
// made new does, and enumerates its elements like it.
TEST_F(JsEnumerationTest, AReusedRecordEnumeratesLikeANewOne) {
  auto names = [&] {
    RValue a;
    RValue elements[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    Array_NewLiteral(a, nullptr, nullptr, 2, elements);
    a.obj->AddReal("name", 1, FLAGS_NEW_VARIABLE);
    return std::make_pair(a.obj->slots != nullptr, ForIn(a.obj));
  };
  KvObjectBase_FreePool();
  auto made = names();
  KvObjectBase_Free(KvObjectBase_Alloc(8, KIND_UNSET, true));
  auto reused = names();
  ASSERT_FALSE(made.first);
  ASSERT_FALSE(reused.first);
  EXPECT_EQ(made.second, (std::vector<std::string>{"0", "1", "name"}));
  EXPECT_EQ(reused.second, made.second);
}

TEST_F(JsEnumerationTest, AnAbandonedWalkFreesItsPrototypeIterator) {
  KvObjectBase* proto = NewObject();
  proto->AddReal("p1", 1, FLAGS_NEW_VARIABLE);
  proto->AddReal("p2", 1, FLAGS_NEW_VARIABLE);
  KvObjectBase* o = NewObject();
  o->AddObject("[[Prototype]]", proto, 0);
  auto* it = new JS_PropertyIterator(o, 1);
  it->walkPrototypes = 1;
  RValue name = RValue_MakeUndefined();
  ASSERT_TRUE(it->Next(&name));  // inside the prototype's walk now
  EXPECT_NE(it->prototypeIterator, nullptr);
  RValue_Free(&name);
  delete it;  // the leak checker sees the prototype iterator go too
}

TEST_F(JsEnumerationTest, WhiteSpaceMatchesUnicodeData) {
  if (!oracle::Installed("python3")) GTEST_SKIP() << "python3 is not installed";
  // Python's database may be of another Unicode version than utf8proc's:
  // code points unassigned in either are left out.
  // The oracle lists the white-space code points ("W cp") and the runs of
  // code points its database leaves unassigned ("U first last").
  std::string script = R"(
import sys, unicodedata
fixed = {0x20, 0x09, 0x0A, 0x0D, 0x0B, 0xA0, 0x0C, 0x2028}
cats = {'Mc', 'Zs', 'Zl', 'Zp', 'Cc', 'Cf', 'Cs', 'Co'}
start = None
for cp in range(0x110001):
    cat = unicodedata.category(chr(cp)) if cp < 0x110000 else 'end'
    if cat == 'Cn':
        start = cp if start is None else start
        continue
    if start is not None:
        print('U', start, cp - 1)
        start = None
    if cp < 0x110000 and (cp in fixed or (cp > 0xA0 and cat in cats)):
        print('W', cp)
)";
  std::vector<std::string> lines = oracle::Run("python3", script, {"-"});
  ASSERT_GT(lines.size(), 1000u);
  std::vector<uint8_t> expected(0x110000, 0);  // 0 not white, 1 white, 2 unassigned
  for (const std::string& line : lines) {
    int a = 0, b = 0;
    if (std::sscanf(line.c_str(), "U %d %d", &a, &b) == 2) {
      for (int cp = a; cp <= b; ++cp) expected[cp] = 2;
    } else if (std::sscanf(line.c_str(), "W %d", &a) == 1) {
      expected[a] = 1;
    }
  }
  int mismatches = 0, compared = 0;
  for (int cp = 0; cp < 0x110000; ++cp) {
    if (expected[cp] == 2 || JS_GeneralCategory(cp) == 0) continue;  // unassigned on either side
    ++compared;
    if (JS_IsWhiteSpaceChar(cp) != (expected[cp] == 1)) {
      if (++mismatches < 10) ADD_FAILURE() << "code point " << cp;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(compared, 100000);
}

TEST_F(JsEnumerationTest, CharacterClassesAndNames) {
  EXPECT_TRUE(JS_IsWhiteSpaceChar(0x2028));
  EXPECT_TRUE(JS_IsWhiteSpaceChar(0x2029));
  EXPECT_TRUE(JS_IsWhiteSpaceChar(0x3000));
  EXPECT_TRUE(JS_IsWhiteSpaceChar(0xFEFF));
  EXPECT_FALSE(JS_IsWhiteSpaceChar(0x0300));
  EXPECT_FALSE(JS_IsWhiteSpaceChar(0x85));
  EXPECT_FALSE(JS_IsWhiteSpaceChar(0x110000));
  EXPECT_FALSE(JS_IsWhiteSpaceChar(-1));
  EXPECT_TRUE(JS_IsLineOrSpace(0x2029));
  EXPECT_FALSE(JS_IsLineOrSpace(0x0B));
  EXPECT_TRUE(JS_IsDecimalDigit('7'));
  EXPECT_FALSE(JS_IsDecimalDigit('/'));
  EXPECT_TRUE(Variable_IsBuiltinGlobalName("view_camera"));
  EXPECT_TRUE(Variable_IsBuiltinGlobalName("argument_count"));
  EXPECT_FALSE(Variable_IsBuiltinGlobalName("x"));
  EXPECT_FALSE(Variable_IsBuiltinGlobalName(nullptr));
}

}  // namespace
