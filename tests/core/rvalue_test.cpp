// The value record: copy and release with reference counts, strings, kind
// names and hashing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "script/interpreter/vm_error.h"
#include "run_harness.h"

namespace {

// Collects fatal errors instead of ending the game, and checks that every
// test gives back what it allocated.
class RValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRC32_Init();
    bytesAtStart_ = MemoryManager_BytesInUse();
  }
  void TearDown() override {
    std::vector<std::string>().swap(errors_);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytesAtStart_);
  }
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();

 private:
  int64_t bytesAtStart_ = 0;
};

RValue MakeString(const char* text) {
  RValue v = RValue_MakeUndefined();
  RValue_SetString(&v, text);
  return v;
}

// Counts its destructions.
struct Tracked : OwnedObject {
  explicit Tracked(int* deaths) : deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }
  int* deaths_;
};

TEST_F(RValueTest, StringCopiesShareOneRecordUntilTheLastRelease) {
  RValue a = MakeString("hello");
  RValue b = RValue_MakeUndefined();
  RValue_Copy(&b, &a);
  ASSERT_EQ(a.str, b.str);
  EXPECT_EQ(a.str->count, 2);
  EXPECT_EQ(a.str->length, 5);

  RValue_Release(&a);
  EXPECT_EQ(a.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(a.v64, 0);
  EXPECT_STREQ(RValue_GetStringPointer(&b), "hello");
  EXPECT_EQ(b.str->count, 1);
  RValue_Release(&b);
}

TEST_F(RValueTest, CopyingAnArrayGivesOwnershipOnlyToTheFirstHolder) {
  RValue a = RValue_MakeUndefined();
  RValue one = RValue_MakeReal(1);
  RValue_SetIndexed(&a, &one, 0);
  ASSERT_EQ(a.Kind(), KIND_ARRAY);
  a.arr->owner = nullptr;

  RValue b = RValue_MakeUndefined(), c = RValue_MakeUndefined();
  RValue_Copy(&b, &a);
  EXPECT_EQ(a.arr->owner, &b);
  RValue_Copy(&c, &a);
  EXPECT_EQ(a.arr->owner, &b);
  EXPECT_EQ(a.arr->count, 3);

  // Releasing the owner clears the owner; the others keep the record.
  RValue_Release(&b);
  EXPECT_EQ(a.arr->owner, nullptr);
  EXPECT_EQ(a.arr->count, 2);
  RValue_Release(&c);
  RValue_Release(&a);
}

TEST_F(RValueTest, CopyKeepsTheDestinationPayloadForKindsWithoutOne) {
  for (uint32_t kind : {KIND_UNDEFINED, KIND_NULL, KIND_VEC3, KIND_VEC4, KIND_VEC44, KIND_ACCESSOR, KIND_UNSET}) {
    RValue src;
    src.v64 = 0x1111;
    src.flags = 7;
    src.kind = kind;
    RValue dest = RValue_MakeInt64(0x2222);
    RValue_Copy(&dest, &src);
    EXPECT_EQ(dest.kind, kind);
    EXPECT_EQ(dest.flags, 7u);
    EXPECT_EQ(dest.v64, 0x2222) << "kind " << kind;
  }
}

TEST_F(RValueTest, CopyCarriesTheWholeKindWordAndFlags) {
  RValue src = RValue_MakeReal(4.0);
  src.kind |= DS_MARK_LIST;
  src.flags = FLAGS_NEW_VARIABLE;
  RValue dest = RValue_MakeUndefined();
  RValue_Copy(&dest, &src);
  EXPECT_EQ(dest.kind, KIND_NUMBER | DS_MARK_LIST);
  EXPECT_EQ(dest.Kind(), KIND_NUMBER);
  EXPECT_EQ(dest.flags, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(dest.val, 4.0);
}

TEST_F(RValueTest, OwnedPointerIsDestroyedOnReleaseOthersAreNot) {
  int deaths = 0;
  Tracked kept(&deaths);
  RValue borrowed = RValue_MakeUndefined();
  borrowed.kind = KIND_PTR;
  borrowed.ptr = &kept;
  RValue_Release(&borrowed);
  EXPECT_EQ(deaths, 0);

  RValue owned = RValue_MakeUndefined();
  owned.kind = KIND_PTR;
  owned.flags = FLAG_OWNED;
  owned.ptr = new Tracked(&deaths);
  RValue_Release(&owned);
  EXPECT_EQ(deaths, 1);

  // A null owned pointer is harmless.
  owned.kind = KIND_PTR;
  owned.flags = FLAG_OWNED;
  RValue_Release(&owned);
  EXPECT_EQ(deaths, 1);
}

TEST_F(RValueTest, SetStringReleasesWhatTheValueHeldAndClearsFlags) {
  int deaths = 0;
  RValue v = RValue_MakeUndefined();
  v.kind = KIND_PTR;
  v.flags = FLAG_OWNED | FLAG_WRITABLE;
  v.ptr = new Tracked(&deaths);
  RValue_SetString(&v, "x");
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(v.flags, 0u);
  EXPECT_STREQ(RValue_GetStringPointer(&v), "x");

  // Setting a value to its own text must not read freed memory.
  RValue_SetString(&v, RValue_GetStringPointer(&v));
  EXPECT_STREQ(RValue_GetStringPointer(&v), "x");
  RValue_Release(&v);
}

TEST_F(RValueTest, NullTextGivesARecordWithoutText) {
  RValue v = MakeString(nullptr);
  ASSERT_EQ(v.Kind(), KIND_STRING);
  ASSERT_NE(v.str, nullptr);
  EXPECT_EQ(v.str->text, nullptr);
  EXPECT_EQ(v.str->length, 0);
  EXPECT_EQ(RValue_GetStringPointer(&v), nullptr);
  RValue_Release(&v);
}

// Appending to a record held once: the text is what a new string would be,
// including appends of the record's own text, and the buffer grows
// geometrically.
TEST_F(RValueTest, AppendGrowsTheTextGeometrically) {
  struct Case {
    const char* start;  // null: a record without text
    const char* piece;
  } cases[] = {{nullptr, "ab"}, {"", "x"}, {"hello", ", world"}, {"a", "0123456789abcdefghij"}};
  for (const Case& c : cases) {
    const std::string name = c.start ? c.start : "(null)";
    RefString* s = RefString_Create(c.start);
    std::string want = c.start ? c.start : "";
    int32_t moves = 0;
    const char* last = s->text;
    for (int i = 0; i < 5000; ++i) {
      RefString_Append(s, c.piece, std::strlen(c.piece));
      want += c.piece;
      if (s->text != last) ++moves;
      last = s->text;
    }
    ASSERT_EQ(s->length, (int32_t)want.size()) << name;
    EXPECT_EQ(std::string(s->text), want) << name;  // terminated right after the text
    EXPECT_LT(moves, 40) << name;
    // Its own text, whose buffer moves while it is appended.
    RefString_Append(s, s->text, (size_t)s->length);
    EXPECT_EQ(std::string(s->text), want + want) << name;
    s->Release();
  }
}

// A text lives in its record's block: making one takes one block of the
// pool class that holds both, an append within that block moves nothing and
// takes no memory, and one past it moves the text (its own text included) to
// a block of its own, which the last release frees with the record.
TEST_F(RValueTest, TextLivesInItsRecordsBlockUntilAnAppendOutgrowsIt) {
  const std::string start(30, 'a');
  const int64_t before = MemoryManager_BytesInUse();
  RefString* s = RefString_Create(start.c_str());
  const uint32_t block = MemoryManager_BlockSizeFor((uint32_t)(sizeof(RefString) + start.size() + 1));
  EXPECT_EQ(MemoryManager_BytesInUse() - before, (int64_t)block);
  EXPECT_EQ(s->text, s->Inline());
  EXPECT_EQ(std::string(s->text), start);

  const size_t room = block - sizeof(RefString) - start.size() - 1;
  ASSERT_GT(room, 0u);
  const std::string fill(room, 'b');
  RefString_Append(s, fill.c_str(), fill.size());
  EXPECT_EQ(s->text, s->Inline());
  EXPECT_EQ(MemoryManager_BytesInUse() - before, (int64_t)block);
  EXPECT_EQ(std::string(s->text), start + fill);

  RefString_Append(s, s->text, (size_t)s->length);
  EXPECT_NE(s->text, s->Inline());
  EXPECT_EQ(std::string(s->text), start + fill + start + fill);
  s->Release();
  EXPECT_EQ(MemoryManager_BytesInUse(), before);
}

TEST_F(RValueTest, InitStringKeepsTheFlags) {
  RValue v;
  v.flags = FLAGS_NEW_VARIABLE;
  v.kind = KIND_UNDEFINED;
  RValue_InitString(&v, "abc");
  EXPECT_EQ(v.flags, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(v.str->length, 3);
  EXPECT_EQ(v.str->count, 1);
  RValue_Release(&v);
}

TEST_F(RValueTest, GetStringPointerOfOtherKindsIsNull) {
  RValue n = RValue_MakeReal(1);
  EXPECT_EQ(RValue_GetStringPointer(&n), nullptr);
  RValue s = RValue_MakeUndefined();
  s.kind = KIND_STRING;  // a string value without a record
  EXPECT_EQ(RValue_GetStringPointer(&s), nullptr);
}

TEST_F(RValueTest, DuplicateStringCopiesAndNullStaysNull) {
  EXPECT_EQ(VM_DuplicateString(nullptr), nullptr);
  char* copy = VM_DuplicateString("abc");
  EXPECT_STREQ(copy, "abc");
  VM_Free(copy);
}

TEST_F(RValueTest, KindNames) {
  struct Case {
    uint32_t kind;
    const char* name;
  } cases[] = {
      {0, "number"}, {1, "string"}, {2, "array"}, {3, "ptr"}, {4, "vec3"}, {5, "undefined"},
      {6, "object"}, {7, "int32"}, {8, "vec4"}, {9, "vec44"}, {10, "int64"}, {11, "accessor"},
      {12, "null"}, {13, "bool"}, {14, "iterator"}, {15, "unknown"}, {0xFFFFFF, "unknown"},
  };
  for (const Case& c : cases) {
    RValue v = RValue_MakeUndefined();
    v.kind = c.kind;
    EXPECT_STREQ(RValue_KindName(&v), c.name) << c.kind;
  }
  // The data-structure marks are not part of the kind.
  RValue marked = RValue_MakeReal(0);
  marked.kind |= DS_MARK_MAP;
  EXPECT_STREQ(RValue_KindName(&marked), "number");
}

TEST_F(RValueTest, Hashes) {
  struct Case {
    RValue value;
    int32_t hash;
  } cases[] = {
      {RValue_MakeReal(3.9), 3},
      {RValue_MakeReal(-3.9), -3},
      {RValue_MakeReal(1e12), INT32_MIN},
      {RValue_MakeBool(true), 0},
      {RValue_MakeBool(false), 0},
      {RValue_MakeUndefined(), 0},
      {RValue_MakeInt32(-7), -7},
      {RValue_MakeInt64(0x123456789LL), 0x23456789},
  };
  for (Case& c : cases) EXPECT_EQ(RValue_Hash(&c.value), c.hash) << RValue_KindName(&c.value);

  RValue s = MakeString("abc");
  EXPECT_EQ(RValue_Hash(&s), (int32_t)CRC32_String("abc"));
  RValue_Release(&s);
  RValue nullString = RValue_MakeUndefined();
  nullString.kind = KIND_STRING;
  EXPECT_EQ(RValue_Hash(&nullString), 0);

  RValue arr = RValue_MakeUndefined();
  RValue one = RValue_MakeReal(1);
  RValue_SetIndexed(&arr, &one, 0);
  EXPECT_EQ(RValue_Hash(&arr), (int32_t)(uint32_t)(uintptr_t)arr.arr->rows);
  RValue_Release(&arr);
  EXPECT_TRUE(errors_.empty());
}

// A text's hash is worked out on first use and kept in its record, so that
// the record's text is not read again; an append makes a new text, whose
// hash is worked out afresh. Expected values: Python's zlib.crc32 of the
// bytes up to the first NUL, inverted (the engine's CRC has no final
// inversion).
TEST_F(RValueTest, TextHashIsKeptUntilAnAppend) {
  struct Case {
    const char* text;  // null: a record without text
    size_t length;
    uint32_t hash;
    const char* piece;
    size_t pieceLength;
    uint32_t after;
  } cases[] = {
      {nullptr, 0, 0xFFFFFFFFu, "x", 1, 0x7323E97Cu},
      {"", 0, 0xFFFFFFFFu, "x", 1, 0x7323E97Cu},
      {"north", 5, 0x23D5CF3Du, "east", 4, 0xD00D881Fu},
      {"ab", 2, 0x617CB792u, "\0cd", 3, 0x617CB792u},  // the hash ends at the NUL
      {"key5408826", 10, 0x6925F418u, "!", 1, 0x5F6CADFCu},
  };
  for (const Case& c : cases) {
    const std::string name = c.text ? c.text : "(null)";
    RefString* s = c.text ? RefString_CreateLength(c.text, c.length) : RefString_Create(nullptr);
    EXPECT_EQ(RefString_KeptHash(s), 0u) << name;
    EXPECT_EQ(RefString_Hash(s), c.hash) << name;
    EXPECT_EQ(RefString_KeptHash(s), c.hash) << name;
    // Kept: a text changed behind the record's back (which nothing but an
    // append may do) still gives the kept hash, so it is not read again.
    if (s->text != nullptr && s->length > 0) {
      const char first = s->text[0];
      s->text[0] = '#';
      EXPECT_EQ(RefString_Hash(s), c.hash) << name;
      s->text[0] = first;
    }
    RValue v = RValue_MakeString(s);
    ++s->count;
    EXPECT_EQ(RValue_Hash(&v), (int32_t)c.hash) << name;
    RValue_Release(&v);
    RefString_Append(s, c.piece, c.pieceLength);
    EXPECT_EQ(RefString_Hash(s), c.after) << name;
    EXPECT_EQ(RefString_Hash(s), CRC32_String(s->text)) << name;
    s->Release();
  }
}

// Whether a text is all ASCII is worked out on first ask and kept in its
// record, beside the storage's capacity it shares a word with; an append
// makes a new text, asked afresh, and grows the storage by the capacity
// alone (a long run of appends after the mark is kept stays in bounds).
TEST_F(RValueTest, AsciiMarkIsKeptUntilAnAppend) {
  struct Case {
    const char* text;  // null: a record without text
    size_t length;
    bool ascii;
    const char* piece;
    size_t pieceLength;
    bool after;
  } cases[] = {
      {nullptr, 0, true, "x", 1, true},
      {"", 0, true, "\xC3\xA9", 2, false},
      {"north", 5, true, "east", 4, true},
      {"north", 5, true, "\xC3\xA9", 2, false},
      {"\x7F", 1, true, "\x80", 1, false},
      {"h\xC3\xA9", 3, false, "llo", 3, false},
      {"ab\0cd", 5, false, "e", 1, false},  // a NUL inside the length
      {"ab", 2, true, "\0cd", 3, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.text ? std::string(c.text, c.length) : "(null)";
    RefString* s = c.text ? RefString_CreateLength(c.text, c.length) : RefString_Create(nullptr);
    const uint32_t capacity = RefString_Capacity(s);
    EXPECT_EQ(RefString_IsAscii(s), c.ascii) << name;
    EXPECT_EQ(RefString_IsAscii(s), c.ascii) << name;  // asked again, kept or worked out alike
    EXPECT_EQ(RefString_Capacity(s), capacity) << name;
    RefString_Append(s, c.piece, c.pieceLength);
    EXPECT_EQ(RefString_IsAscii(s), c.after) << name;
    for (int i = 0; i < 2000; ++i) RefString_Append(s, "0123456789", 10);
    EXPECT_EQ(RefString_IsAscii(s), c.after) << name;
    EXPECT_LT(RefString_Capacity(s), 1u << 20) << name;
    s->Release();
  }
}

TEST_F(RValueTest, HashOfUnsetIsReported) {
  RValue unset = RValue_MakeUnset();
  EXPECT_EQ(RValue_Hash(&unset), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "HASH argument is unset");
}

TEST_F(RValueTest, AssignFromAnElementOfTheDestinationsOwnArray) {
  // dest holds the only reference to an array whose element is the source.
  RValue dest = RValue_MakeUndefined();
  RValue text = MakeString("inner");
  RValue_SetIndexed(&dest, &text, 0);
  RValue_Release(&text);
  RValue* element = RefArray_ElementAt(&dest, 0);
  ASSERT_NE(element, nullptr);
  RValue_Assign(&dest, element);
  EXPECT_STREQ(RValue_GetStringPointer(&dest), "inner");
  EXPECT_EQ(dest.str->count, 1);
  RValue_Release(&dest);
}

TEST_F(RValueTest, CodeAllocationRoundTrip) {
  void* block = Code_Alloc(16);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 16);
  block = Code_Realloc(block, 64);
  EXPECT_EQ(((unsigned char*)block)[15], 0xAB);
  Code_Free(block);
}

}  // namespace
