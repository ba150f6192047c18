// Script arrays: copy on write, ownership, growth, the failure record of
// out-of-range access, and release of whole arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/array_reading.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "script/interpreter/vm_error.h"
#include "interpreter_fakes.h"
#include "run_harness.h"

namespace {

// Checks how script arrays behave when they are shared, written, grown, read out of range and
// released. A slot holds a counted array record, and the record remembers the address of one
// owning slot. The owner writes in place, while another holder gets its own copy on its first
// write. Tests build arrays through the Set helper or RValue_SetIndexed, then look straight into
// the record's count, owner, rows and lengths. The fixture compares the memory manager's bytes in
// use before and after the test, so each test must release what it made before it returns.
class ArrayTest : public ::testing::Test {
 protected:
  // The failure flag is global, so it is cleared here to keep a failed access in one test from
  // showing up in the next.
  void SetUp() override {
    state_.ArrayIndexError(false);
    bytesAtStart_ = MemoryManager_BytesInUse();
  }
  // Swapping with an empty vector gives back the vector's storage, which clear() would keep, so
  // captured messages do not count as memory left behind by the arrays.
  void TearDown() override {
    std::vector<std::string>().swap(errors_);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytesAtStart_);
  }

  // Goes through the general store, so a slot that holds no array becomes one. The temporary is a
  // plain real and needs no release.
  static void Set(RValue* slot, int32_t index, double number) {
    RValue v = RValue_MakeReal(number);
    RValue_SetIndexed(slot, &v, index);
  }
  // Reads through the checked path and fails the test if the index is out of range. The number is
  // taken out before the result is released, so it serves only for elements that hold reals.
  static double Get(RValue* slot, int32_t index) {
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(RValue_GetIndexed(&result, slot, index)) << index;
    double d = result.val;
    RValue_Release(&result);
    return d;
  }

  // Must stay declared before errors_, which is a reference bound to its list while the members
  // are initialised in declaration order.
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();
  harness::FakeState state_;

 private:
  int64_t bytesAtStart_ = 0;
};

// Counts its own destructions through the given pointer, so a test can tell a leak (0) from a
// single release (1). The counter has to outlive the object.
struct Tracked : OwnedObject {
  explicit Tracked(int* deaths) : deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }
  int* deaths_;
};

// Makes a pointer value whose FLAG_OWNED tells the holder to destroy the object. A plain copy of
// the value carries the same flag, so after a hand-over one side must clear its flags or both
// would delete the object.
RValue OwnedPointer(int* deaths) {
  RValue v = RValue_MakeUndefined();
  v.kind = KIND_PTR;
  v.flags = FLAG_OWNED;
  v.ptr = new Tracked(deaths);
  return v;
}

// Packs row and column into the single index that the array calls take. Index(0, 5) is just 5, and
// Index(1, 0) is ARRAY_ROW_STRIDE, the first cell of the second row.
constexpr int32_t Index(int32_t row, int32_t column) { return row * ARRAY_ROW_STRIDE + column; }

TEST_F(ArrayTest, SharedArrayIsCopiedOnWriteByTheHolderThatDoesNotOwnIt) {
  RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
  Set(&a, 0, 1);
  Set(&a, 1, 2);
  // Ownership is the address of the slot, not of the value in it, so the first write has to record
  // &a here.
  ASSERT_EQ(a.arr->owner, &a);
  // ARRAY_INDEX_NONE assigns the whole value: b takes a second reference to the same record, and
  // the owner stays a.
  RValue_SetIndexed(&b, &a, ARRAY_INDEX_NONE);
  ASSERT_EQ(a.arr, b.arr);
  EXPECT_EQ(a.arr->count, 2);

  // The owner writes in place: the other holder sees it.
  Set(&a, 0, 10);
  EXPECT_EQ(a.arr, b.arr);
  EXPECT_EQ(Get(&b, 0), 10);

  // The other holder gets a private copy on its first write.
  RefArray* shared = a.arr;
  // The write leaves two records with one holder each: b's reference moves from the shared record
  // to its copy, taking the old count from 2 to 1. Element 1 was not written, so b still reads the
  // 2 it had before the copy.
  Set(&b, 0, 20);
  EXPECT_NE(b.arr, shared);
  EXPECT_EQ(b.arr->owner, &b);
  EXPECT_EQ(b.arr->count, 1);
  EXPECT_EQ(shared->count, 1);
  EXPECT_EQ(Get(&a, 0), 10);
  EXPECT_EQ(Get(&b, 0), 20);
  EXPECT_EQ(Get(&b, 1), 2);

  RValue_Release(&a);
  RValue_Release(&b);
}

TEST_F(ArrayTest, CopyingSharesNestedArraysAndStrings) {
  RValue outer = RValue_MakeUndefined(), inner = RValue_MakeUndefined(), text = RValue_MakeUndefined();
  RValue_SetString(&text, "shared");
  Set(&inner, 0, 5);
  RValue_SetIndexed(&outer, &inner, 0);
  RValue_SetIndexed(&outer, &text, 1);

  // The copy is one level deep. It has its own rows, but a nested array or string inside it is the
  // same record with its count raised by one.
  RefArray* copy = RefArray_Copy(outer.arr, nullptr);
  EXPECT_EQ(copy->count, 1);
  EXPECT_EQ(copy->rows[0].length, 2);
  EXPECT_EQ(copy->rows[0].elements[0].arr, inner.arr);
  EXPECT_EQ(inner.arr->count, 3);  // inner, outer's element, the copy's element
  EXPECT_EQ(text.str->count, 3);

  // The copy was made without a holder, so it is wrapped in a value here to be released like any
  // other. That must lower the nested counts from 3 to 2 and free neither record.
  RValue holder = RValue_MakeUndefined();
  holder.kind = KIND_ARRAY;
  holder.arr = copy;
  RValue_Release(&holder);
  EXPECT_EQ(inner.arr->count, 2);
  EXPECT_EQ(text.str->count, 2);
  EXPECT_EQ(RefArray_Copy(nullptr, nullptr), nullptr);
  RValue_Release(&outer);
  RValue_Release(&inner);
  RValue_Release(&text);
}

TEST_F(ArrayTest, WritesGrowRowsAndColumnsWithZeroes) {
  // A store creates all that lies before its cell. Index(2, 1) gives three rows of which the first
  // two stay at length 0, and the third gets length 2 with a zero in column 0.
  struct Case {
    int32_t index;
    int32_t rows;
    std::vector<int32_t> lengths;
  } cases[] = {
      {5, 1, {6}},
      {Index(2, 1), 3, {0, 0, 2}},
      {0, 1, {1}},
  };
  for (const Case& c : cases) {
    RValue a = RValue_MakeUndefined();
    Set(&a, c.index, 9);
    ASSERT_EQ(a.arr->rowCount, c.rows) << c.index;
    for (int32_t r = 0; r < c.rows; ++r) EXPECT_EQ(a.arr->rows[r].length, c.lengths[r]) << c.index;
    const ArrayRow& last = a.arr->rows[c.rows - 1];
    // The loop stops one cell short of the end because the last cell is the one that was written,
    // which Get checks below.
    for (int32_t col = 0; col + 1 < last.length; ++col) {
      EXPECT_EQ(last.elements[col].Kind(), KIND_NUMBER);
      EXPECT_EQ(last.elements[col].val, 0.0);
      EXPECT_EQ(last.elements[col].flags, 0u);
    }
    EXPECT_EQ(Get(&a, c.index), 9);
    RValue_Release(&a);
  }
}

TEST_F(ArrayTest, AscendingFillKeepsExactLengthsAndGeometricCapacity) {
  RValue a = RValue_MakeUndefined();
  int32_t reallocations = 0;
  RValue* lastBlock = nullptr;
  for (int32_t i = 0; i < 20000; ++i) {
    Set(&a, i, i);
    ASSERT_EQ(a.arr->rows[0].length, i + 1);
    // Counts changes of the block's address, so a resize that stays in place is not counted. The
    // first store counts as one because lastBlock starts as null.
    if (a.arr->rows[0].elements != lastBlock) {
      ++reallocations;
      lastBlock = a.arr->rows[0].elements;
    }
  }
  const ArrayRow& row = a.arr->rows[0];
  EXPECT_GE(row.capacity, row.length);
  EXPECT_LE(row.capacity, 2 * row.length);
  // Doubling needs about log2(20000) growths; an exact growth would need 20000.
  EXPECT_LT(reallocations, 40);

  // Each store opens one more row, so this drives the growth of the row table as the loop above
  // drove the growth of one row. The reads afterwards show that row 0 survived the table being
  // moved.
  for (int32_t r = 1; r < 200; ++r) Set(&a, Index(r, 0), r);
  EXPECT_EQ(a.arr->rowCount, 200);
  EXPECT_GE(a.arr->rowCapacity, 200);
  EXPECT_LE(a.arr->rowCapacity, 400);
  EXPECT_EQ(Get(&a, 19999), 19999);
  EXPECT_EQ(Get(&a, Index(199, 0)), 199);
  RValue_Release(&a);
}

// The record's own copy of row 0 (its length and elements) matches row 0
// after every kind of change: appends within and beyond the capacity (pool
// blocks, large blocks, a large first block of zeros), the inline store's
// append, a made element, new rows, a copy on write, and rows read back from
// saved data.
::testing::AssertionResult FirstRowMatches(const RValue& slot) {
  const RefArray* a = slot.arr;
  // With no rows the copy is expected to be length 0 and a null pointer, since there is no row 0
  // to compare with.
  const int32_t length = a->rowCount > 0 ? a->rows[0].length : 0;
  const RValue* elements = a->rowCount > 0 ? a->rows[0].elements : nullptr;
  if (a->firstLength == length && a->firstElements == elements) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "copy " << a->firstLength << " at " << a->firstElements << ", row 0 "
                                       << length << " at " << elements;
}

TEST_F(ArrayTest, TheRecordsCopyOfRowZeroFollowsEveryChange) {
  RValue number = RValue_MakeReal(5);
  // The steps run in order on the same two slots, and each relies on the state the one before it
  // left. The row has length 1 after the first step, 600 after the second, 601 after the inline
  // append and 3001 after the made element.
  struct Step {
    const char* name;
    void (*change)(RValue* a, RValue* b, const RValue* number);
  } steps[] = {
      {"first store", [](RValue* a, RValue*, const RValue* n) { RValue_SetIndexed(a, n, 0); }},
      {"appends through pool and large blocks",
       [](RValue* a, RValue*, const RValue* n) {
         for (int32_t i = 1; i < 600; ++i) RValue_SetIndexed(a, n, i);
       }},
      {"inline append within the capacity", [](RValue* a, RValue*, const RValue* n) {
         // The inline store refuses to grow a block, so this first makes sure that there is a
         // spare cell. Without one the step would not test the append.
         ASSERT_LT(a->arr->rows[0].length, a->arr->rows[0].capacity);
         ASSERT_TRUE(RefArray_TryStorePlain(a, n, a->arr->rows[0].length));
       }},
      {"made element past the end", [](RValue* a, RValue*, const RValue*) {
         ASSERT_NE(RValue_ArrayElement(a, 3000), nullptr);
       }},
      {"new rows", [](RValue* a, RValue*, const RValue* n) { RValue_SetIndexed(a, n, Index(40, 2)); }},
      {"copy on write", [](RValue* a, RValue* b, const RValue* n) {
         // Here b first shares the record and then writes, which makes it copy. Both records are
         // checked: b's inside the step, a's by the loop after it.
         RValue_SetIndexed(b, a, ARRAY_INDEX_NONE);
         RValue_SetIndexed(b, n, 1);
         ASSERT_NE(a->arr, b->arr);
         EXPECT_TRUE(FirstRowMatches(*b));
       }},
      {"release of the other holder", [](RValue*, RValue* b, const RValue*) { RValue_Release(b); }},
  };
  RValue a = RValue_MakeUndefined();
  RValue b = RValue_MakeUndefined();
  for (const Step& step : steps) {
    step.change(&a, &b, &number);
    EXPECT_TRUE(FirstRowMatches(a)) << step.name;
  }
  RValue_Release(&a);

  // A first row of many zeros made at once, then a new row 0 of an array
  // that had none, from an element of a later row.
  RValue zeros = RValue_MakeUndefined();
  // One store into an empty slot makes 5000 cells at once, so 4998 is the last of the cells that
  // were filled with zero and not written.
  RValue_SetIndexed(&zeros, &number, 4999);
  EXPECT_TRUE(FirstRowMatches(zeros));
  EXPECT_EQ(zeros.arr->firstElements[4998].Kind(), KIND_NUMBER);
  EXPECT_EQ(zeros.arr->firstElements[4998].val, 0.0);
  RValue_Release(&zeros);
  RValue later = RValue_MakeUndefined();
  // Rows 0 and 1 exist but are empty at this point. The store at 7 below then gives row 0 its
  // first block, and the record's copy has to pick that up.
  RValue_SetIndexed(&later, &number, Index(2, 1));
  EXPECT_TRUE(FirstRowMatches(later));
  RValue_SetIndexed(&later, &number, 7);
  EXPECT_TRUE(FirstRowMatches(later));
  RValue_Release(&later);

  // Rows read back, whole and cut short.
  for (int32_t available : {100, 3}) {
    RValue read = RValue_MakeUndefined();
    read.kind = KIND_ARRAY;
    read.arr = RefArray_Create(&read);
    // Two rows, each a length followed by its elements: 4 with 1, 2, 3, 4, then 2 with 5, 6.
    const int32_t words[] = {4, 1, 2, 3, 4, 2, 5, 6};
    int32_t next = 0;
    bool whole = RefArray_ReadRows(
        read.arr, 2, 1, [&](int32_t* out) { return next < available && (*out = words[next++], true); },
        [&]() -> int64_t { return 8 - next; },
        [&](RValue* element) {
          if (next >= available) return false;
          *element = RValue_MakeReal(words[next++]);
          return true;
        });
    EXPECT_EQ(whole, available == 100);
    // A read that breaks off inside a row must still leave row 0 and the record's copy in
    // agreement, and the array must be releasable as it stands.
    EXPECT_TRUE(FirstRowMatches(read)) << available;
    EXPECT_GT(read.arr->firstLength, 0) << available;
    RValue_Release(&read);
  }
}

// Cells skipped over by a store read as the number 0 however the row's
// block grew (pool blocks, blocks the C library resizes), and the stored
// cells keep their values across growth.
TEST_F(ArrayTest, SkippedCellsReadAsZeroAfterGrowth) {
  const std::vector<std::vector<int32_t>> writes = {
      {0, 1, 2, 3, 4, 50}, {3, 3000}, {0, 1000, 1001, 31999}, {Index(3, 7), Index(3, 20000), Index(1, 2)}};
  for (const auto& w : writes) {
    RValue a = RValue_MakeUndefined();
    // Written values start at 100, so a stored cell can never be mistaken for a skipped one, which
    // must read 0.
    for (size_t k = 0; k < w.size(); ++k) Set(&a, w[k], 100.0 + (double)k);
    for (int32_t r = 0; r < a.arr->rowCount; ++r) {
      const ArrayRow& row = a.arr->rows[r];
      for (int32_t col = 0; col < row.length; ++col) {
        int32_t index = Index(r, col);
        // Finds which write, if any, went to this cell. A cell not in the list gives k equal to
        // w.size() and so expects 0. The indices within a list are distinct, so the first match is
        // the only one.
        size_t k = std::find(w.begin(), w.end(), index) - w.begin();
        const RValue& e = row.elements[col];
        // Compares the raw kind field and not Kind(), so a cell with leftover bits beside its kind
        // would fail.
        ASSERT_EQ(e.kind, (uint32_t)KIND_NUMBER) << index;
        EXPECT_EQ(e.flags, 0u) << index;
        EXPECT_EQ(e.val, k < w.size() ? 100.0 + (double)k : 0.0) << index;
      }
    }
    RValue_Release(&a);
  }
}

// The inline store takes only the cases it can do alone and leaves the rest,
// untouched, to the general store.
TEST_F(ArrayTest, InlineStoreTakesOnlyItsOwnCases) {
  RValue number = RValue_MakeReal(7);
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "t");

  RValue a = RValue_MakeUndefined();
  for (int32_t i = 0; i < 3; ++i) Set(&a, i, i);  // one row: length 3, capacity 4
  // The cases below depend on exactly one free cell: index 3 fits, and index 4 does not.
  ASSERT_EQ(a.arr->rows[0].capacity, 4);
  RValue_SetIndexed(&a, &text, 1);  // an element holding a string
  struct Case {
    const char* name;
    int32_t index;
    const RValue* value;
    bool taken;
  } cases[] = {
      {"overwrite", 0, &number, true},      {"next within capacity", 3, &number, true},
      {"beyond capacity", 4, &number, false}, {"gap", 7, &number, false},
      {"element holds a string", 1, &number, false}, {"string value", 2, &text, false},
      {"new row", Index(1, 0), &number, false}, {"negative", -1, &number, false},
      {"none", ARRAY_INDEX_NONE, &number, false},
  };
  // The order of the cases matters. Storing at 3 raises the length from 3 to 4 and fills the
  // block, so the next case at 4 needs a larger one and is refused.
  for (const Case& c : cases) {
    int32_t length = a.arr->rows[0].length;
    EXPECT_EQ(RefArray_TryStorePlain(&a, c.value, c.index), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(Get(&a, c.index), 7) << c.name;
    } else {
      // A refusal must leave the array as it was, because the general store then starts from that
      // state.
      EXPECT_EQ(a.arr->rows[0].length, length) << c.name;
      EXPECT_EQ(a.arr->rowCount, 1) << c.name;
    }
  }
  EXPECT_EQ(a.arr->rows[0].length, 4);

  // A holder that does not own a shared array leaves the write to the copy on
  // write; so does an array nobody owns.
  RValue b = RValue_MakeUndefined();
  RValue_SetIndexed(&b, &a, ARRAY_INDEX_NONE);
  EXPECT_FALSE(RefArray_TryStorePlain(&b, &number, 0));
  EXPECT_TRUE(RefArray_TryStorePlain(&a, &number, 0));
  RefArray* shared = a.arr;
  // Releasing the owning slot clears the owner but keeps the record alive for b. Being the only
  // holder does not make b the owner, so the inline store still refuses it.
  RValue_Release(&a);
  ASSERT_EQ(shared->count, 1);
  ASSERT_EQ(shared->owner, nullptr);
  EXPECT_FALSE(RefArray_TryStorePlain(&b, &number, 0));
  RValue notArray = RValue_MakeReal(1);
  EXPECT_FALSE(RefArray_TryStorePlain(&notArray, &number, 0));
  RValue_Release(&b);
  RValue_Release(&text);
}

TEST_F(ArrayTest, OutOfRangeReadsFillTheFailureRecord) {
  RValue a = RValue_MakeUndefined();
  Set(&a, 2, 1);  // one row of length 3
  // Expected split of the index and the bounds found. C++ division rounds toward zero, so -1 gives
  // row 0, column -1, while -ARRAY_ROW_STRIDE gives row -1, column 0. A row that does not exist
  // reports length -1.
  struct Case {
    int32_t index;
    int32_t row, column, rowCount, rowLength;
  } cases[] = {
      {7, 0, 7, 1, 3},
      {Index(4, 0), 4, 0, 1, -1},
      {-1, 0, -1, 1, 3},
      {-ARRAY_ROW_STRIDE, -1, 0, 1, -1},
  };
  for (const Case& c : cases) {
    state_.ArrayIndexError(false);
    RValue result = RValue_MakeUndefined();
    // The result starts with a string and a flag. A failed read must release the string, or the
    // byte count in TearDown would differ, write the number 0 and leave the flag in place.
    RValue_SetString(&result, "old");
    result.flags = FLAG_WRITABLE;
    EXPECT_FALSE(RValue_GetIndexed(&result, &a, c.index));
    EXPECT_EQ(result.Kind(), KIND_NUMBER);
    EXPECT_EQ(result.val, 0.0);
    EXPECT_EQ(result.flags, (uint32_t)FLAG_WRITABLE);
    EXPECT_EQ(g_ArrayIndexError, 1);
    EXPECT_EQ(g_ArrayIndexErrorIndex[0], c.row) << c.index;
    EXPECT_EQ(g_ArrayIndexErrorIndex[1], c.column) << c.index;
    EXPECT_EQ(g_ArrayIndexErrorBounds[0], c.rowCount) << c.index;
    EXPECT_EQ(g_ArrayIndexErrorBounds[1], c.rowLength) << c.index;
  }
  RValue_Release(&a);

  // An array value without a record.
  RValue empty = RValue_MakeUndefined();
  // The kind says array but there is no record behind it. The read reports zero rows and length -1
  // and does not follow the pointer.
  empty.kind = KIND_ARRAY;
  RValue result = RValue_MakeUndefined();
  EXPECT_FALSE(RValue_GetIndexed(&result, &empty, 0));
  EXPECT_EQ(g_ArrayIndexErrorBounds[0], 0);
  EXPECT_EQ(g_ArrayIndexErrorBounds[1], -1);
  // An out-of-range read only fills the record; it raises no fatal message by itself.
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ArrayTest, NegativeIndexStoresNothing) {
  RValue a = RValue_MakeUndefined();
  Set(&a, 0, 1);
  // Covers a negative column, a negative row and both together. None may store, grow the row or
  // hand out an element.
  for (int32_t index : {-1, -ARRAY_ROW_STRIDE, Index(-3, -5)}) {
    state_.ArrayIndexError(false);
    int deaths = 0;
    RValue owned = OwnedPointer(&deaths);
    RValue_SetIndexed(&a, &owned, index);
    EXPECT_EQ(g_ArrayIndexError, 1) << index;
    EXPECT_EQ(a.arr->rows[0].length, 1);
    EXPECT_EQ(RValue_ArrayElement(&a, index), nullptr);
    // The value stays its holder's: released once, by the holder.
    owned.flags = 0;
    delete static_cast<Tracked*>(owned.ptr);
    EXPECT_EQ(deaths, 1);
  }
  RValue_Release(&a);
}

TEST_F(ArrayTest, WholeValueReadTakesOwnershipAndCopies) {
  RValue a = RValue_MakeUndefined();
  Set(&a, 0, 3);
  // Takes the owner away by hand. Reading the whole value through &a must then make a the owner
  // again, and not the result that receives the second reference.
  a.arr->owner = nullptr;
  RValue result = RValue_MakeReal(1);
  EXPECT_TRUE(RValue_GetIndexed(&result, &a, ARRAY_INDEX_NONE));
  EXPECT_EQ(a.arr->owner, &a);
  EXPECT_EQ(result.arr, a.arr);
  EXPECT_EQ(a.arr->count, 2);
  RValue_Release(&result);
  RValue_Release(&a);
}

TEST_F(ArrayTest, IndexingANonArrayIsFatalAndGivesTheValue) {
  RValue number = RValue_MakeReal(4);
  RValue result = RValue_MakeUndefined();
  // The call reports the error and still returns true with the number copied into the result, so a
  // caller cannot detect this case from the return value.
  EXPECT_TRUE(RValue_GetIndexed(&result, &number, 3));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "trying to index a variable which is not an array");
  EXPECT_EQ(result.val, 4);

  errors_.clear();
  EXPECT_TRUE(RValue_GetIndexed(&result, &number, ARRAY_INDEX_NONE));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ArrayTest, AssigningOverTheLastReferenceFreesEverythingInside) {
  int deaths = 0;
  RValue a = RValue_MakeUndefined(), inner = RValue_MakeUndefined();
  RValue owned = OwnedPointer(&deaths);
  RValue_SetIndexed(&inner, &owned, 0);
  owned.flags = 0;  // the array element owns it now
  RValue_SetIndexed(&a, &inner, Index(1, 1));
  // From here the element in a holds the last reference to the inner array, so freeing a's record
  // must release the inner record and then the tracked object.
  RValue_Release(&inner);
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "replacement");
  RValue_SetIndexed(&a, &text, ARRAY_INDEX_NONE);
  EXPECT_EQ(deaths, 1);
  EXPECT_STREQ(RValue_GetStringPointer(&a), "replacement");
  RValue_Release(&text);
  RValue_Release(&a);
}

TEST_F(ArrayTest, WritingAnElementIntoAStringSlotReleasesTheString) {
  RValue slot = RValue_MakeUndefined();
  RValue_SetString(&slot, "gone");
  RefString* record = slot.str;
  ++record->count;  // keep it to look at
  Set(&slot, 0, 1);
  EXPECT_EQ(slot.Kind(), KIND_ARRAY);
  // The slot's reference is gone, and only the one added above is left.
  EXPECT_EQ(record->count, 1);
  record->Release();
  RValue_Release(&slot);
}

TEST_F(ArrayTest, ElementOfTheSameArrayCanBeStoredWhileTheRowGrows) {
  RValue a = RValue_MakeUndefined();
  RValue text = RValue_MakeUndefined();
  RValue_SetString(&text, "moved");
  RValue_SetIndexed(&a, &text, 0);
  // Leaves element 0 as the string's only holder, so the count of 2 below is exactly elements 0
  // and 5000. A store that moved the row before taking the value would read it from a freed block.
  RValue_Release(&text);
  // The value lives inside the row that the store reallocates.
  RValue_SetIndexed(&a, &a.arr->rows[0].elements[0], 5000);
  EXPECT_STREQ(RValue_GetStringPointer(RefArray_ElementAt(&a, 5000)), "moved");
  EXPECT_EQ(RefArray_ElementAt(&a, 0)->str->count, 2);
  // And an element stored over itself.
  RValue_SetIndexed(&a, &a.arr->rows[0].elements[0], 0);
  EXPECT_STREQ(RValue_GetStringPointer(RefArray_ElementAt(&a, 0)), "moved");
  RValue_Release(&a);
}

TEST_F(ArrayTest, StoredArrayWithoutOwnerIsOwnedByItsElement) {
  RValue a = RValue_MakeUndefined(), inner = RValue_MakeUndefined();
  Set(&inner, 0, 1);
  inner.arr->owner = nullptr;
  RValue_SetIndexed(&a, &inner, 3);
  // The owner is the element's address inside a, not &inner, although inner still holds a
  // reference.
  EXPECT_EQ(inner.arr->owner, RefArray_ElementAt(&a, 3));
  RValue_Release(&inner);
  RValue_Release(&a);
}

TEST_F(ArrayTest, AStoreIntoAnArrayNobodyOwnsLeavesEveryHolderCopyingOnWrite) {
  // The stored value is often a temporary; a later holder of the same array
  // can sit where it sat. That holder must still copy on its write.
  RValue a = RValue_MakeUndefined();
  Set(&a, 0, 1);
  a.arr->owner = nullptr;  // its owner let it go
  RValue place = RValue_MakeReal(5);
  RValue_SetIndexed(&a, &place, 1);
  // The old value was a plain real, so overwriting it leaks nothing. Reusing the same variable
  // puts the new holder at the address the stored value had; had that address become the owner,
  // the write of 9 would change a as well.
  place = RValue_MakeUndefined();
  RValue_SetIndexed(&place, &a, ARRAY_INDEX_NONE);
  ASSERT_EQ(place.arr, a.arr);
  Set(&place, 0, 9);
  EXPECT_NE(place.arr, a.arr);
  EXPECT_EQ(Get(&a, 0), 1);
  EXPECT_EQ(Get(&a, 1), 5);
  EXPECT_EQ(Get(&place, 0), 9);
  RValue_Release(&place);
  RValue_Release(&a);
}

TEST_F(ArrayTest, ArrayElementMakesAndCopiesLikeAWrite) {
  RValue v = RValue_MakeReal(8);
  // Asking for an element to write turns the real into an array owned by v and makes the cells up
  // to it, here two rows with three cells in the second.
  RValue* element = RValue_ArrayElement(&v, Index(1, 2));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(v.Kind(), KIND_ARRAY);
  EXPECT_EQ(v.arr->owner, &v);
  EXPECT_EQ(v.arr->rowCount, 2);
  EXPECT_EQ(v.arr->rows[1].length, 3);
  element->val = 6;

  RValue other = RValue_MakeUndefined();
  RValue_Copy(&other, &v);
  // other shares v's record until this call, which copies it because other is not the owner. The
  // copy carries the 6 written through the first pointer.
  RValue* otherElement = RValue_ArrayElement(&other, Index(1, 2));
  EXPECT_NE(other.arr, v.arr);
  EXPECT_EQ(otherElement->val, 6);
  RValue_Release(&other);
  RValue_Release(&v);
}

TEST_F(ArrayTest, ElementAtIsReadOnly) {
  RValue a = RValue_MakeUndefined();
  Set(&a, 1, 4);
  EXPECT_EQ(RefArray_ElementAt(&a, 1)->val, 4);
  // Unlike RValue_ArrayElement, a lookup past the end gives null and makes nothing, so the length
  // below is still 2.
  EXPECT_EQ(RefArray_ElementAt(&a, 2), nullptr);
  EXPECT_EQ(RefArray_ElementAt(&a, Index(1, 0)), nullptr);
  EXPECT_EQ(RefArray_ElementAt(&a, -1), nullptr);
  EXPECT_EQ(a.arr->rows[0].length, 2);
  RValue number = RValue_MakeReal(1);
  EXPECT_EQ(RefArray_ElementAt(&number, 0), nullptr);
  EXPECT_TRUE(errors_.empty());

  // A value of another kind gives a silent null, but an unset one also raises a message.
  RValue unset = RValue_MakeUnset();
  EXPECT_EQ(RefArray_ElementAt(&unset, 0), nullptr);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "ARRAY argument is unset");
  RValue_Release(&a);
}

}  // namespace
