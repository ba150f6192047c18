// The file form of values: exact bytes, round trips, and damaged buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "core/buffer.h"
#include "script/interpreter/vm_error.h"
#include "run_harness.h"

namespace {

// SetUp notes the bytes in use and TearDown demands the same number, so a test must release what
// it makes and a failed read must free its half-built values. A fatal error reported during a test
// fails it too.
class SerialiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytesAtStart_ = MemoryManager_BytesInUse();
  }
  void TearDown() override {
    // The message after << is evaluated only when the check fails, so errors_[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    // Swapping with an empty temporary gives up the vector's storage as well as its strings before
    // the byte count is compared; clear() would keep the capacity.
    std::vector<std::string>().swap(errors_);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytesAtStart_);
  }

  // The bytes one value serialises to.
  static std::vector<uint8_t> Bytes(const RValue& v) {
    Buffer_Standard buffer(1, BUFFER_GROW, 1);
    RValue_Serialise(&v, &buffer);
    // The position after writing is the number of bytes written, so spare room in the grown buffer
    // stays out of the result.
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.position);
  }

  // Reads one value from the bytes; `consumed` gets the bytes read.
  static bool Read(const std::vector<uint8_t>& bytes, RValue* out, int32_t* consumed = nullptr) {
    Buffer_Standard buffer((void*)bytes.data(), (int32_t)bytes.size(), BUFFER_FIXED, 1, false);
    // Tests pass in values whose fields they have not all set, so the state is fixed here before
    // the reader sees it.
    RValue_SetReleased(out);
    bool ok = RValue_Deserialise(out, &buffer);
    // Set on failure too, when it tells how far the reader got.
    if (consumed) *consumed = buffer.position;
    return ok;
  }

  // Must stay declared before errors_: members are initialised in declaration order, and errors_
  // is bound to a list obtained from this object.
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();

 private:
  int64_t bytesAtStart_ = 0;
};

// Low byte first: -9 becomes F7 FF FF FF. The cast to unsigned keeps the sign out of the shift.
void PutS32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
// Copies the bit pattern, since a cast would convert the number: 2.5 is 0x4004000000000000,
// written as six zero bytes, then 04 and 40.
void PutF64(std::vector<uint8_t>& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) out.push_back((uint8_t)(bits >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

RValue Number(double d) { return RValue_MakeReal(d); }

// [[1, 2], [3]]
RValue NestedArray() {
  RValue a = RValue_MakeUndefined();
  RValue one = Number(1), two = Number(2), three = Number(3);
  RValue_SetIndexed(&a, &one, 0);
  RValue_SetIndexed(&a, &two, 1);
  // An index is row * ARRAY_ROW_STRIDE + column, so this one is row 1, column 0. The caller
  // releases the array.
  RValue_SetIndexed(&a, &three, ARRAY_ROW_STRIDE);
  return a;
}

// Pins the file format: a 4-byte kind word, then a payload that depends on the kind. A change that
// breaks these bytes also breaks data already written.
TEST_F(SerialiseTest, ExactBytes) {
  struct Case {
    const char* name;
    RValue value;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b;
    PutS32(b, 0);
    PutF64(b, 2.5);
    cases.push_back({"number", Number(2.5), b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 13);
    // A bool carries its value as a double, so it takes 12 bytes like a number.
    PutF64(b, 1.0);
    cases.push_back({"bool", RValue_MakeBool(true), b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 5);
    cases.push_back({"undefined", RValue_MakeUndefined(), b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 7);
    PutS32(b, -9);
    cases.push_back({"int32", RValue_MakeInt32(-9), b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 10);
    PutU64(b, 0x0102030405060708ULL);
    cases.push_back({"int64", RValue_MakeInt64(0x0102030405060708LL), b});
  }
  {
    // A marked number is written by its whole kind word: the word alone.
    RValue marked = Number(3);
    marked.kind |= DS_MARK_LIST;
    std::vector<uint8_t> b;
    PutS32(b, (int32_t)(KIND_NUMBER | DS_MARK_LIST));
    cases.push_back({"marked number", marked, b});
  }
  {
    RValue array = RValue_MakeUndefined();
    array.kind = KIND_ARRAY;  // no record
    std::vector<uint8_t> b;
    PutS32(b, 2);
    PutS32(b, 0);
    cases.push_back({"array without record", array, b});
  }
  // None of these values holds a counted record, so the table needs no releases.
  for (const Case& c : cases) EXPECT_EQ(Bytes(c.value), c.bytes) << c.name;

  RValue nested = NestedArray();
  std::vector<uint8_t> b;
  // Kind, row count, then for each row its length and its elements, which are complete values
  // themselves: 8 + (4 + 12 + 12) + (4 + 12) = 52 bytes.
  PutS32(b, 2);
  PutS32(b, 2);
  PutS32(b, 2);
  PutS32(b, 0);
  PutF64(b, 1);
  PutS32(b, 0);
  PutF64(b, 2);
  PutS32(b, 1);
  PutS32(b, 0);
  PutF64(b, 3);
  EXPECT_EQ(Bytes(nested), b);
  RValue_Release(&nested);

  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "hi");
  // No length is stored; the zero byte alone marks the end of the text.
  EXPECT_EQ(Bytes(text), (std::vector<uint8_t>{1, 0, 0, 0, 'h', 'i', 0}));
  RValue_Release(&text);
}

// The values share one buffer and are read back in order, so a reader that takes too many or too
// few bytes for one value upsets the next.
TEST_F(SerialiseTest, RoundTrips) {
  RValue nested = NestedArray();
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "round trip");
  RValue nullText = RValue_MakeUndefined();
  RValue_SetString(&nullText, nullptr);
  RValue values[] = {Number(-0.125), RValue_MakeBool(true), RValue_MakeInt32(INT32_MIN),
                     RValue_MakeInt64(INT64_MIN), RValue_MakeUndefined(), RValue_MakeUnset(),
                     text, nullText, nested};

  Buffer_Standard buffer(1, BUFFER_GROW, 1);
  for (const RValue& v : values) RValue_Serialise(&v, &buffer);
  buffer.Seek(0, 0);
  for (const RValue& v : values) {
    RValue back;
    // A flag set beforehand shows what the reader does with flags: numbers and bools keep it,
    // strings come back with none.
    back.flags = FLAG_WRITABLE;
    back.kind = KIND_UNDEFINED;
    ASSERT_TRUE(RValue_Deserialise(&back, &buffer)) << RValue_KindName(&v);
    EXPECT_EQ(back.kind, v.kind);
    switch (v.Kind()) {
      case KIND_NUMBER:
      case KIND_BOOL:
        EXPECT_EQ(back.val, v.val);
        EXPECT_EQ(back.flags, (uint32_t)FLAG_WRITABLE);
        break;
      case KIND_INT32: EXPECT_EQ(back.v32, v.v32); break;
      case KIND_INT64: EXPECT_EQ(back.v64, v.v64); break;
      case KIND_STRING:
        EXPECT_EQ(back.flags, 0u);
        if (v.str->text) {
          EXPECT_STREQ(RValue_GetStringPointer(&back), v.str->text);
        } else {
          EXPECT_STREQ(RValue_GetStringPointer(&back), "\x04");  // a null text comes back as 0x04
        }
        break;
      case KIND_ARRAY: {
        ASSERT_NE(back.arr, nullptr);
        // The array read back has its own record, held once and owned by the variable it was read
        // into.
        EXPECT_NE(back.arr, v.arr);
        EXPECT_EQ(back.arr->count, 1);
        EXPECT_EQ(back.arr->owner, &back);
        ASSERT_EQ(back.arr->rowCount, 2);
        EXPECT_EQ(back.arr->rows[0].length, 2);
        EXPECT_EQ(back.arr->rows[1].length, 1);
        EXPECT_EQ(RefArray_ElementAt(&back, 1)->val, 2.0);
        EXPECT_EQ(RefArray_ElementAt(&back, ARRAY_ROW_STRIDE)->val, 3.0);
        break;
      }
      // Undefined and unset end up here; they have no payload, so it must read as zero.
      default: EXPECT_EQ(back.v64, 0); break;
    }
    RValue_Release(&back);
  }
  EXPECT_EQ(buffer.position, buffer.usedSize);
  RValue_Release(&text);
  RValue_Release(&nullText);
  RValue_Release(&nested);
}

TEST_F(SerialiseTest, EmptyArrayAndArrayWithoutRecordReadBackAsEmptyArrays) {
  RValue empty = RValue_MakeUndefined();
  empty.kind = KIND_ARRAY;
  RValue back;
  ASSERT_TRUE(Read(Bytes(empty), &back));
  ASSERT_EQ(back.Kind(), KIND_ARRAY);
  // The value written had a null record, but reading makes a real one with no rows.
  ASSERT_NE(back.arr, nullptr);
  EXPECT_EQ(back.arr->rowCount, 0);
  RValue_Release(&back);
}

TEST_F(SerialiseTest, PointersComeBackNull) {
  int target = 0;
  RValue p = RValue_MakeUndefined();
  p.kind = KIND_PTR;
  p.ptr = &target;
  std::vector<uint8_t> bytes = Bytes(p);
  // A 4-byte kind word and 8 bytes of payload. The reader consumes all 12 yet yields null, as an
  // address means nothing once stored.
  ASSERT_EQ(bytes.size(), 12u);
  RValue back;
  int32_t consumed = 0;
  ASSERT_TRUE(Read(bytes, &back, &consumed));
  EXPECT_EQ(consumed, 12);
  EXPECT_EQ(back.Kind(), KIND_PTR);
  EXPECT_EQ(back.ptr, nullptr);
}

TEST_F(SerialiseTest, EveryTruncationFailsCleanly) {
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "some text");
  RValue a = NestedArray();
  RValue_SetIndexed(&a, &text, ARRAY_ROW_STRIDE + 1);
  RValue inner = NestedArray();
  // The array is now [[1, 2], [3, "some text"], [[1, 2], [3]]], so the cuts fall inside numbers,
  // text, row lengths and a nested array.
  RValue_SetIndexed(&a, &inner, 2 * ARRAY_ROW_STRIDE);
  std::vector<uint8_t> whole = Bytes(a);
  // Stops one byte short of the whole, which is a valid value and is read after the loop.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    RValue back;
    back.flags = 0;
    EXPECT_FALSE(Read(part, &back)) << cut;
    // A failed read leaves an undefined value with a zero payload, so the caller has nothing to
    // release.
    EXPECT_EQ(back.Kind(), KIND_UNDEFINED) << cut;
    EXPECT_EQ(back.v64, 0) << cut;
  }
  RValue back;
  ASSERT_TRUE(Read(whole, &back));
  RValue_Release(&back);
  RValue_Release(&a);
  RValue_Release(&text);
  RValue_Release(&inner);
}

TEST_F(SerialiseTest, DamagedCountsFailWithoutHugeAllocations) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b;
    PutS32(b, 2);
    PutS32(b, 0x7FFFFFFF);  // rows
    cases.push_back({"huge row count", b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 2);
    PutS32(b, -1);
    cases.push_back({"negative row count", b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 2);
    PutS32(b, 1);
    // 0x10000000 elements of 16 bytes make 2^32 bytes, a size that wraps to 0 in 32 bits. The
    // length has to be checked against the 4 bytes that follow.
    PutS32(b, 0x10000000);  // row length
    PutS32(b, 5);
    cases.push_back({"huge row length", b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 2);
    PutS32(b, 1);
    PutS32(b, -4);
    cases.push_back({"negative row length", b});
  }
  {
    std::vector<uint8_t> b;
    PutS32(b, 1);
    b.push_back('a');
    b.push_back('b');  // no terminator
    cases.push_back({"unterminated text", b});
  }
  {
    // Arrays nested far deeper than any game makes them.
    std::vector<uint8_t> b;
    // Each level is an array of one row with one element, 12 bytes, so the counts all fit the
    // data. Only a limit on depth can refuse it.
    for (int i = 0; i < 5000; ++i) {
      PutS32(b, 2);
      PutS32(b, 1);
      PutS32(b, 1);
    }
    PutS32(b, 5);
    cases.push_back({"deep nesting", b});
  }
  {
    // A row count that only fits because it ignores the rows' contents.
    std::vector<uint8_t> b;
    PutS32(b, 2);
    // The 20 bytes after this count would hold three bare row lengths, so the count passes a
    // simple size check. Reading must fail later, at row 1, which promises two elements and has
    // none.
    PutS32(b, 3);
    PutS32(b, 1);
    PutS32(b, 0);
    PutF64(b, 1);
    PutS32(b, 2);
    cases.push_back({"rows missing", b});
  }
  for (const Case& c : cases) {
    RValue back;
    back.flags = 0;
    EXPECT_FALSE(Read(c.bytes, &back)) << c.name;
    EXPECT_EQ(back.Kind(), KIND_UNDEFINED) << c.name;
  }
}

TEST_F(SerialiseTest, UnknownKindWordsAreKeptAndReadNothingMore) {
  std::vector<uint8_t> b;
  PutS32(b, 0x00123456);
  PutS32(b, 99);
  RValue back;
  int32_t consumed = 0;
  ASSERT_TRUE(Read(b, &back, &consumed));
  // The kind word is kept whole with a zero payload. Only its 4 bytes are consumed; the 99 stays
  // in the buffer for the next read.
  EXPECT_EQ(back.kind, 0x00123456u);
  EXPECT_EQ(back.v64, 0);
  EXPECT_EQ(consumed, 4);
}

TEST_F(SerialiseTest, ArrayHoldingItselfIsWrittenOnce) {
  RValue a = RValue_MakeUndefined();
  RValue one = Number(1);
  RValue_SetIndexed(&a, &one, 0);
  // The array now holds a reference to its own record, so releasing the variable alone would not
  // free it.
  RValue_SetIndexed(&a, &a, 1);
  std::vector<uint8_t> b;
  PutS32(b, 2);
  PutS32(b, 1);
  PutS32(b, 2);
  PutS32(b, 0);
  PutF64(b, 1);
  PutS32(b, 2);
  PutS32(b, 0);  // the inner occurrence: an empty array
  EXPECT_EQ(Bytes(a), b);
  RValue_SetIndexed(&a, &one, 1);  // break the cycle
  RValue_Release(&a);
}

}  // namespace
