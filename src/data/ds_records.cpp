// Lists, stacks, queues and priority queues.
#include "data/ds_records.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/random.h"
#include "data/ds_tables.h"
#include "script/gc.h"

// ---- Shared helpers ----

RValue* DS_GrowValues(RValue* values, int32_t oldCapacity, int32_t newCapacity) {
  // The caller has to store both the returned pointer and the new capacity itself, because the old
  // block may have moved. A request that is no larger changes nothing, so this never shrinks an
  // array.
  if (newCapacity <= oldCapacity) return values;
  RValue* grown = (RValue*)MM_Realloc(values, sizeof(RValue) * (size_t)newCapacity);
  // The new cells are zeroed because the containers release and overwrite cells across the whole
  // capacity, not just those in use. Growing from 16 to 32 clears cells 16 to 31 and leaves 0 to
  // 15 as they were.
  std::memset((void*)(grown + oldCapacity), 0, sizeof(RValue) * (size_t)(newCapacity - oldCapacity));
  return grown;
}

void DS_ReleaseValues(RValue* values, int64_t n) {
  if (values == nullptr) return;
  for (int64_t i = 0; i < n; ++i) RValue_Release(&values[i]);
}

// Reports the objects that the first n values refer to, without changing the values. A container
// that has no array yet passes null and marks nothing.
void DS_MarkValues(const RValue* values, int64_t n, uint8_t* marks, int32_t length) {
  if (values == nullptr) return;
  for (int64_t i = 0; i < n; ++i) RValue_MarkObject(&values[i], marks, length);
}

void DS_CopyUnmarked(RValue* dest, const RValue* src) {
  // The marks are stripped from the copy alone, after the store, so the source cell keeps its
  // ownership of a nested list or map.
  DS_StoreCopy(dest, src);
  dest->kind &= ~(DS_MARK_LIST | DS_MARK_MAP);
}

namespace {

// Copies every cell of a source array into a destination array grown to at
// least the source's capacity; cells past the source's capacity are released.
void CopyCells(RValue*& values, int32_t& capacity, const RValue* source, int32_t sourceCapacity, bool unmark) {
  // Growth comes first so that every source cell has a slot. With a capacity of 32 here and 16 in
  // the source, nothing grows, cells 0 to 15 are copied, 16 to 31 are released, and the capacity
  // stays 32. Element counts are left to the caller.
  values = DS_GrowValues(values, capacity, sourceCapacity);
  for (int32_t i = 0; i < sourceCapacity; ++i) {
    if (unmark)
      DS_CopyUnmarked(&values[i], &source[i]);
    else
      DS_StoreCopy(&values[i], &source[i]);
  }
  for (int32_t i = sourceCapacity; i < capacity; ++i) RValue_Release(&values[i]);
  if (sourceCapacity > capacity) capacity = sourceCapacity;
}

// Swaps the records bit for bit. No reference is gained or lost, so nothing is copied or released
// through the counting helpers.
void Exchange(RValue* a, RValue* b) {
  RValue t = *a;
  *a = *b;
  *b = t;
}

// Lists up to this length sort by exchanging neighbours (the result for any
// mixture of kinds and tolerances is the one of the classic insertion sort);
// longer ones by a merge that agrees with it whenever the comparison is
// consistent, in n log n.
constexpr int32_t kInsertionSortLimit = 2048;

// Whether b must come before a: ascending when a compares above b, descending
// when a compares at or below b (so equal values end in reverse order).
inline bool Before(const RValue* a, const RValue* b, bool ascending) {
  // The comparison uses the shared tolerance g_DsPrecision, so values that differ slightly can
  // count as equal, and changing the tolerance can change a sort's result.
  int32_t c = DS_CompareValues(a, b, g_DsPrecision);
  return ascending ? c > 0 : c <= 0;
}

// Each value sinks left until its neighbour is already in order. Ascending, 3 1 2 becomes 1 3 2
// and then 1 2 3. The inner loop stops at the first pair in order and looks no further left.
void InsertionSort(RValue* v, int32_t n, bool ascending) {
  for (int32_t i = 1; i < n; ++i) {
    for (int32_t j = i; j > 0 && Before(&v[j - 1], &v[j], ascending); --j) Exchange(&v[j - 1], &v[j]);
  }
}

// Bottom-up merge sort moving the records whole through a scratch array.
void MergeSort(RValue* v, int32_t n, bool ascending) {
  RValue* scratch = (RValue*)MM_Alloc(sizeof(RValue) * (size_t)n);
  RValue* from = v;
  RValue* to = scratch;
  // Runs of width records are merged in pairs, and the width doubles each pass. The 64-bit
  // positions keep lo + 2 * width from overflowing near the top of the int32 range.
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clipped to n. With n = 5 and width = 2, the pass at lo = 4 gets mid = hi =
      // 5, so the lone last record is simply carried over.
      int64_t mid = lo + width < n ? lo + width : n;
      int64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // On a tie, ascending order takes the left run first and keeps equal values in their
        // order; descending takes the right run first and reverses them, just as the insertion
        // sort does.
        if (Before(&from[i], &from[j], ascending))
          to[k++] = from[j++];
        else
          to[k++] = from[i++];
      }
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    RValue* t = from;
    from = to;
    to = t;
  }
  // After an odd number of passes the sorted records lie in the scratch array and must be brought
  // back. Five records take three passes (widths 1, 2 and 4), so they are copied.
  if (from != v) std::memcpy((void*)v, from, sizeof(RValue) * (size_t)n);
  // Only the block is freed. Its records are bitwise duplicates of those in v, and releasing them
  // would drop references that the list still holds.
  MM_Free(scratch);
}

}  // namespace

// ---- List ----

CDS_List::~CDS_List() {
  // Clear has to run first, since it destroys the nested structures the elements own. The release
  // after it covers the cells beyond count as well.
  Clear();
  DS_ReleaseValues(values, capacity);
  MM_Free(values);
}

void CDS_List::Grow(int32_t newCapacity) {
  values = DS_GrowValues(values, capacity, newCapacity);
  if (newCapacity > capacity) capacity = newCapacity;
}

void CDS_List::Add(const RValue* value) {
  if (count >= capacity) {
    // Grows by an eighth of the capacity, but by at least 16 cells: a capacity of 80 gains 16, one
    // of 800 gains 100. Long lists therefore reallocate less often.
    int32_t step = (capacity >> 3) > 16 ? (capacity >> 3) : 16;
    Grow(count + step);
  }
  DS_StoreCopy(&values[count], value);
  ++count;
}

void CDS_List::Insert(int32_t position, const RValue* value) {
  // A position equal to count is allowed and appends; anything beyond it is ignored.
  if (position < 0 || position > count) return;
  if (count >= capacity) Grow(count + 16);
  RValue copy;
  copy.v64 = 0;
  RValue_Copy(&copy, value);  // before the move: the value may be a slot of this list
  // The cell just past the end is about to be overwritten by the raw move, so whatever it holds is
  // let go first.
  RValue_Release(&values[count]);
  std::memmove((void*)&values[position + 1], &values[position], sizeof(RValue) * (size_t)(count - position));
  values[position] = copy;
  // An array that names the local copy as its owner is pointed at the slot instead, because the
  // local is gone once this returns.
  if (copy.Kind() == KIND_ARRAY && copy.arr != nullptr && copy.arr->owner == &copy) copy.arr->owner = &values[position];
  ++count;
}

bool CDS_List::Set(int32_t position, const RValue* value, RValue* previousOut) {
  if (position < 0 || position >= DS_MAX_CELLS) return false;
  // Writing past the end lengthens the list. With 3 elements, a store at position 10 makes the
  // count 11, and cells 3 to 9 become elements without being written here.
  int32_t newCount = position >= count ? position + 1 : count;
  if (newCount >= capacity) Grow(newCount + 16);
  count = newCount;
  // The old value is copied out before the store replaces it.
  if (previousOut != nullptr) RValue_Copy(previousOut, &values[position]);
  DS_StoreCopy(&values[position], value);
  return true;
}

void CDS_List::Replace(int32_t position, const RValue* value) {
  if (position < 0 || position >= count) return;
  DS_StoreCopy(&values[position], value);
}

void CDS_List::Delete(int32_t position) {
  if (position < 0 || position >= count) return;
  RValue_Release(&values[position]);
  std::memmove((void*)&values[position], &values[position + 1], sizeof(RValue) * (size_t)(count - position - 1));
  // After the move the last cell duplicates the bits of the one before it. It is overwritten
  // without a release, so that the reference they share is still counted once.
  values[count - 1] = RValue_MakeReal(0);
  --count;
}

// The pointer leads into the list's own array, so it holds only until the list grows or its
// elements move.
RValue* CDS_List::GetItem(int32_t position) const {
  return (position >= 0 && position < count) ? &values[position] : nullptr;
}

int32_t CDS_List::FindIndex(const RValue* value) const {
  for (int32_t i = 0; i < count; ++i)
    if (DS_CompareValues(&values[i], value, g_DsPrecision) == 0) return i;
  return -1;
}

void CDS_List::Sort(bool ascending) {
  if (count <= kInsertionSortLimit)
    InsertionSort(values, count, ascending);
  else
    MergeSort(values, count, ascending);
}

void CDS_List::Shuffle() {
  if (count <= 0) return;
  // Eight random exchanges per element, so 5 elements take 40. The product is computed in 64 bits
  // because count * 8 can exceed int32. Drawing the same cell twice does no harm.
  int64_t exchanges = (int64_t)count * 8;
  for (int64_t i = 0; i < exchanges; ++i) {
    uint32_t r1 = Random_Int(count);
    uint32_t r2 = Random_Int(count);
    Exchange(&values[r1], &values[r2]);
  }
}

void CDS_List::Clear() {
  CDsLock lock;
  clearing = true;
  for (int32_t i = 0; i < count; ++i) {
    // The owned structure is destroyed while the cell still names it; a release beforehand could
    // lose the index and the mark.
    DS_DestroyOwned(&values[i]);
    RValue_Release(&values[i]);
  }
  // The array and its capacity are kept for reuse, unlike in a stack, whose Clear frees them.
  count = 0;
  clearing = false;
}

void CDS_List::Copy(const CDS_List* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  // The copy is made without ownership marks. Its elements still name the same nested structures,
  // but only the source destroys them; with marks on both sides, clearing each list would destroy
  // them twice.
  CopyCells(values, capacity, source->values, source->capacity, true);
  count = source->count;
}

void CDS_List::MarkObjects(uint8_t* marks, int32_t length) { DS_MarkValues(values, count, marks, length); }

// ---- Stack ----

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value) {
  if (count >= capacity) {
    values = DS_GrowValues(values, capacity, count + 16);
    capacity = count + 16;
  }
  DS_StoreCopy(&values[count], value);
  ++count;
}

// The value stays in its cell and is not released, so the caller gets a pointer into the stack. It
// must be used before the next Push, which may overwrite the cell or move the array.
RValue* CDS_Stack::Pop() {
  if (count == 0) return nullptr;
  --count;
  return &values[count];
}

void CDS_Stack::Clear() {
  // Every cell of the capacity: a popped cell still holds its value.
  DS_ReleaseValues(values, capacity);
  MM_Free(values);
  values = nullptr;
  count = capacity = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  CopyCells(values, capacity, source->values, source->capacity, false);
  count = source->count;
}

void CDS_Stack::MarkObjects(uint8_t* marks, int32_t length) { DS_MarkValues(values, count, marks, length); }

// ---- Queue ----

CDS_Queue::~CDS_Queue() {
  Clear();
  MM_Free(values);
}

void CDS_Queue::Enqueue(const RValue* value) {
  // Space is judged by tail alone. Slots freed at the front are not reused here; Dequeue recovers
  // them when it moves the live values down.
  if (tail >= capacity) {
    values = DS_GrowValues(values, capacity, tail + 16);
    capacity = tail + 16;
  }
  DS_StoreCopy(&values[tail], value);
  ++tail;
}

RValue* CDS_Queue::Dequeue() {
  if (head == tail) return nullptr;
  int32_t h = head;
  head = h + 1;
  // With tail at 20, the dequeue that brings head to 17 moves slots 17 to 19 down to 0 to 2,
  // leaving head 0 and tail 3, and returns slot 16. Since head is past half of tail, the live
  // values fit below slot h.
  if (head > 16 && head > tail / 2) {
    // Move the live values to the front; slot h lies past them and keeps the
    // dequeued value for the caller.
    for (int32_t i = 0; i < tail - head; ++i) DS_StoreCopy(&values[i], &values[head + i]);
    tail -= head;
    head = 0;
  }
  return &values[h];
}

void CDS_Queue::Clear() {
  DS_ReleaseValues(values, capacity);
  // The block itself stays allocated. With the capacity at 0, the next Enqueue resizes that block
  // and zeroes it from the start, and the destructor frees it.
  tail = head = capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  CopyCells(values, capacity, source->values, source->capacity, false);
  tail = source->tail;
  head = source->head;
}

// The whole capacity is marked, not just head to tail, because dequeued slots keep their values
// until they are overwritten or cleared.
void CDS_Queue::MarkObjects(uint8_t* marks, int32_t length) { DS_MarkValues(values, capacity, marks, length); }

// ---- Priority queue ----

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (count >= valueCapacity) {
    // Values and priorities are parallel arrays: cell i of one belongs to cell i of the other, so
    // both grow together and to the same size.
    values = DS_GrowValues(values, valueCapacity, count + 16);
    priorities = DS_GrowValues(priorities, priorityCapacity, count + 16);
    valueCapacity = priorityCapacity = count + 16;
  }
  DS_StoreCopy(&values[count], value);
  DS_StoreCopy(&priorities[count], priority);
  ++count;
}

int32_t CDS_Priority::FindExtreme(int32_t sign) const {
  if (count == 0) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < count; ++i) {
    int32_t c = DS_CompareValues(&priorities[i], &priorities[best], g_DsPrecision);
    // A sign of 1 looks for the highest priority and -1 for the lowest. For priorities 5, 2, 2 and
    // a sign of -1, index 1 wins: the later tie compares as 0 and does not replace it.
    if (c * sign > 0) best = i;
  }
  return best;
}

RValue* CDS_Priority::FindMin() const {
  int32_t i = FindExtreme(-1);
  return i < 0 ? nullptr : &values[i];
}

RValue* CDS_Priority::FindMax() const {
  int32_t i = FindExtreme(1);
  return i < 0 ? nullptr : &values[i];
}

void CDS_Priority::RemoveAt(int32_t position) {
  RValue_Release(&values[position]);
  RValue_Release(&priorities[position]);
  int32_t last = count - 1;
  if (position != last) {
    // The last pair fills the gap, which avoids shifting but changes the storage order, and with
    // it which of several equal priorities is found first.
    values[position] = values[last];
    priorities[position] = priorities[last];
    // The last cells were moved, not copied, so they are marked as released. Otherwise Clear,
    // which goes over the whole capacity, would release the same references twice.
    RValue_SetReleased(&values[last]);
    RValue_SetReleased(&priorities[last]);
  }
  --count;
}

void CDS_Priority::DeleteMin(RValue* result) {
  // The result must come in as a valid value, since it is released first. An empty queue leaves it
  // at the number 0.
  RValue_Release(result);
  *result = RValue_MakeReal(0);
  int32_t i = FindExtreme(-1);
  if (i < 0) return;
  // The value is copied out before RemoveAt releases its cell.
  RValue_Copy(result, &values[i]);
  RemoveAt(i);
}

void CDS_Priority::DeleteMax(RValue* result) {
  RValue_Release(result);
  *result = RValue_MakeReal(0);
  int32_t i = FindExtreme(1);
  if (i < 0) return;
  RValue_Copy(result, &values[i]);
  RemoveAt(i);
}

int32_t CDS_Priority::FindValue(const RValue* value) const {
  for (int32_t i = 0; i < count; ++i)
    if (DS_CompareValues(&values[i], value, g_DsPrecision) == 0) return i;
  return -1;
}

RValue* CDS_Priority::FindPriority(const RValue* value) const {
  int32_t i = FindValue(value);
  return i < 0 ? nullptr : &priorities[i];
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  // Only the first entry that matches the value is changed, even if the value was added several
  // times; an absent value is ignored.
  int32_t i = FindValue(value);
  if (i >= 0) DS_StoreCopy(&priorities[i], priority);
}

void CDS_Priority::DeleteValue(const RValue* value) {
  int32_t i = FindValue(value);
  if (i >= 0) RemoveAt(i);
}

void CDS_Priority::Clear() {
  DS_ReleaseValues(values, valueCapacity);
  DS_ReleaseValues(priorities, priorityCapacity);
  MM_Free(values);
  MM_Free(priorities);
  values = priorities = nullptr;
  count = valueCapacity = priorityCapacity = 0;
}

void CDS_Priority::Copy(const CDS_Priority* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  CopyCells(values, valueCapacity, source->values, source->valueCapacity, false);
  CopyCells(priorities, priorityCapacity, source->priorities, source->priorityCapacity, false);
  count = source->count;
}

void CDS_Priority::MarkObjects(uint8_t* marks, int32_t length) {
  DS_MarkValues(values, valueCapacity, marks, length);
  DS_MarkValues(priorities, priorityCapacity, marks, length);
}
