// The value comparison shared by every data structure, and four of the six
// script data structures: lists, stacks, queues and priority queues. Maps and
// grids have their own headers.
#pragma once
#include <cstdint>

#include "core/rvalue.h"
#include "data/data_run_state.h"
#include "script/value_compare.h"

// ---- Comparison ----

// The tolerance with which the data structures compare numbers is
// g_DsPrecision (data/data_run_state.h).

// DS_CompareValues (script/value_compare.h) compares with this tolerance.

// ds_set_precision: stores the absolute value.
void DS_SetPrecision(double precision);

// Releases what a cell holds and stores a counted copy of the value (kind word
// with marks, flags and payload); a cell given itself keeps its value.
inline void DS_StoreCopy(RValue* cell, const RValue* value) { RValue_Assign(cell, value); }

// Shared value-array helpers of the structures.
// Grows a value array from oldCapacity to newCapacity cells (never shrinks);
// the new cells read as the number 0.
RValue* DS_GrowValues(RValue* values, int32_t oldCapacity, int32_t newCapacity);
// Releases n cells (left undefined).
void DS_ReleaseValues(RValue* values, int64_t n);
// The collector's marking step over n cells.
void DS_MarkValues(const RValue* values, int64_t n, uint8_t* marks, int32_t length);
// A counted copy of a value without its ownership marks.
void DS_CopyUnmarked(RValue* dest, const RValue* src);

// The most cells any one list or grid may hold (a script asking for more gets
// an error instead of an allocation of many gigabytes).
constexpr int64_t DS_MAX_CELLS = int64_t(1) << 24;

// What reading a structure's text form gave.
enum class DsReadResult {
  Ok,
  WrongId,  // not a text of this kind of structure: nothing changed
  Damaged,  // counts, sizes or lengths the text cannot hold: nothing changed
};

// ---- Records ----

class CDS_List {
 public:
  int32_t count = 0;
  int32_t capacity = 0;
  RValue* values = nullptr;

  CDS_List() = default;
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;
  virtual ~CDS_List();

  void Add(const RValue* value);
  // Nothing when position < 0 or > count.
  void Insert(int32_t position, const RValue* value);
  // Extends the list to position + 1 when needed; previousOut (when given,
  // holding nothing) receives a copy of the slot's old content. False (and no
  // change) for a negative position or one at or beyond DS_MAX_CELLS.
  bool Set(int32_t position, const RValue* value, RValue* previousOut);
  void Replace(int32_t position, const RValue* value);
  void Delete(int32_t position);
  RValue* GetItem(int32_t position) const;
  int32_t Size() const { return count; }
  bool Empty() const { return count == 0; }
  int32_t FindIndex(const RValue* value) const;
  void Sort(bool ascending);
  void Shuffle();
  // Destroys the structures that marked values own, then releases every value.
  void Clear();
  // Becomes a copy of the source (null: cleared). The copies carry no
  // ownership marks: the source alone keeps owning its structures.
  void Copy(const CDS_List* source);
  void MarkObjects(uint8_t* marks, int32_t length);

  // Text form (see ds_text_forms.h).
  char* Write() const;
  DsReadResult Read(const char* text, bool legacy);

  bool clearing = false;  // a clear is under way (guards ownership cycles)

 private:
  void Grow(int32_t newCapacity);
};

class CDS_Stack {
 public:
  int32_t count = 0;
  int32_t capacity = 0;
  RValue* values = nullptr;  // the top is values[count - 1]

  CDS_Stack() = default;
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;
  virtual ~CDS_Stack();

  void Push(const RValue* value);
  // The vacated top slot (it keeps its value until a later push), null when empty.
  RValue* Pop();
  RValue* Top() const { return count > 0 ? &values[count - 1] : nullptr; }
  int32_t Size() const { return count; }
  bool Empty() const { return count == 0; }
  void Clear();
  void Copy(const CDS_Stack* source);
  void MarkObjects(uint8_t* marks, int32_t length);

  char* Write() const;
  DsReadResult Read(const char* text, bool legacy);
};

class CDS_Queue {
 public:
  int32_t tail = 0;  // one past the last value
  int32_t head = 0;  // the first value
  int32_t capacity = 0;
  RValue* values = nullptr;

  CDS_Queue() = default;
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;
  virtual ~CDS_Queue();

  void Enqueue(const RValue* value);
  // The slot of the old head (still holding the value), null when empty.
  RValue* Dequeue();
  RValue* Head() const { return head < tail ? &values[head] : nullptr; }
  RValue* Tail() const { return head < tail ? &values[tail - 1] : nullptr; }
  int32_t Size() const { return tail - head; }
  bool Empty() const { return head == tail; }
  void Clear();
  void Copy(const CDS_Queue* source);
  void MarkObjects(uint8_t* marks, int32_t length);

  char* Write() const;
  DsReadResult Read(const char* text, bool legacy);
};

class CDS_Priority {
 public:
  int32_t count = 0;
  int32_t valueCapacity = 0;
  RValue* values = nullptr;
  int32_t priorityCapacity = 0;
  RValue* priorities = nullptr;

  CDS_Priority() = default;
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;
  virtual ~CDS_Priority();

  void Add(const RValue* value, const RValue* priority);
  RValue* FindMin() const;
  RValue* FindMax() const;
  // result becomes the number 0, then a copy of the removed value.
  void DeleteMin(RValue* result);
  void DeleteMax(RValue* result);
  RValue* FindPriority(const RValue* value) const;
  void ChangePriority(const RValue* value, const RValue* priority);
  void DeleteValue(const RValue* value);
  int32_t Size() const { return count; }
  bool Empty() const { return count == 0; }
  void Clear();
  void Copy(const CDS_Priority* source);
  void MarkObjects(uint8_t* marks, int32_t length);

  char* Write() const;
  DsReadResult Read(const char* text, bool legacy);

 private:
  // Position of the lowest (sign -1) or highest (sign 1) priority, -1 when empty.
  int32_t FindExtreme(int32_t sign) const;
  int32_t FindValue(const RValue* value) const;
  void RemoveAt(int32_t position);
};
