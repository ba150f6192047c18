// The debugger's view of the data structures: the table sizes, a range of
// one structure's elements (sub-command 13) and the replacement of one
// element's value (sub-command 17).
#include <string>

#include "core/console.h"
#include "data/ds_tables.h"
#include "runner/debugger/debug_state_parts.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/debug_wire.h"

namespace {

// Written where the structure's size, or a grid's width, would stand when the index names no
// structure, so the reader can tell from that one word that no header or elements follow.
constexpr uint32_t kNoStructure = 0xFFFFFFFFu;
// Elements of one range sent at most.
constexpr int32_t kRangeElements = 50;
// A grid is sent whole from a negative start only up to this many cells.
constexpr int64_t kWholeGridCells = 400;

// These numbers travel in the requests of both sub-commands and come back in the range reply, so
// they must agree with the debugger's. They are not the order Debug_WriteDsCounts uses, where
// stacks come before maps.
enum : uint32_t {
  Range_List = 0,
  Range_Map = 1,
  Range_Stack = 2,
  Range_Queue = 3,
  Range_Priority = 4,
  Range_Grid = 5,
};

// The range header: size and the number of elements sent. A negative start
// means the whole structure when it is small and becomes 0 for the caller.
int32_t WriteRangeHeader(DebugWriter& reply, int32_t* start, int32_t size) {
  // With size 120, start 100 gives 20 elements, start 0 gives 50 and start 120 gives none. A start
  // of -1 also gives none, because 120 is over the limit, but the size still goes out and the
  // debugger can then ask for ranges.
  int32_t n;
  if (*start < 0) {
    *start = 0;
    n = size <= kRangeElements ? size : 0;
  } else {
    n = *start < size ? size - *start : 0;
    if (n > kRangeElements) n = kRangeElements;
  }
  reply.U32((uint32_t)size);
  reply.U32((uint32_t)n);
  return n;
}

// A priority as the range sends it: numbers as they are, anything else 0.
double PriorityNumber(const RValue& v) {
  // Numbers and bools both keep their value in the double field, while the two integer kinds need
  // their own fields read and converted.
  switch (v.Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return v.val;
    case KIND_INT32: return v.v32;
    case KIND_INT64: return (double)v.v64;
    default: return 0.0;
  }
}

// Gives the map's own iteration the DebugMapWalk shape, in which a null previous entry asks for
// the first one.
const DsMapEntry* NextMapEntry(const void* map, const DsMapEntry* previous) {
  const auto* m = static_cast<const CDS_Map*>(map);
  return previous == nullptr ? m->FindFirst() : m->After(previous);
}

// A grid has its own header of width, height and columns sent, followed by the cells column by
// column, height values for each. A single column is sent in full, without the kRangeElements
// limit.
void WriteGrid(DebugWriter& reply, const CDS_Grid* grid, int32_t start) {
  reply.U32((uint32_t)grid->width);
  reply.U32((uint32_t)grid->height);
  int32_t columns;
  if (start < 0) {
    start = 0;
    // The product is taken in 64 bits because two large sides could overflow 32. A 20 by 20 grid
    // has exactly 400 cells and goes whole; a 21 by 20 one sends no columns.
    columns = (int64_t)grid->width * grid->height <= kWholeGridCells ? grid->width : 0;
  } else {
    // One column, and none when it lies outside the grid.
    columns = start < grid->width ? 1 : 0;
  }
  reply.U32((uint32_t)columns);
  for (int32_t x = start; x < start + columns; ++x)
    for (int32_t y = 0; y < grid->height; ++y) Debug_WriteValue(reply, *grid->Cell(x, y));
}

// In this switch a break means the structure was not found and leads to the kNoStructure word at
// the end, while a return means the reply for this range is complete.
void WriteRange(DebugWriter& reply, uint32_t kind, int32_t index, int32_t start) {
  switch (kind) {
    case Range_List: {
      const CDS_List* list = g_DsLists.Get(index);
      if (list == nullptr) break;
      const int32_t n = WriteRangeHeader(reply, &start, list->count);
      for (int32_t i = 0; i < n; ++i) Debug_WriteValue(reply, list->values[start + i]);
      return;
    }
    case Range_Stack: {
      const CDS_Stack* stack = g_DsStacks.Get(index);
      if (stack == nullptr) break;
      const int32_t n = WriteRangeHeader(reply, &start, stack->count);
      // Position 0 is the last value of the array. With 5 values, start 1 and i 2 this reads
      // values[1]. Debug_SetStackValue counts the same way and the two must stay in step.
      for (int32_t i = 0; i < n; ++i) Debug_WriteValue(reply, stack->values[stack->count - 1 - start - i]);
      return;
    }
    case Range_Queue: {
      const CDS_Queue* queue = g_DsQueues.Get(index);
      if (queue == nullptr) break;
      const int32_t n = WriteRangeHeader(reply, &start, queue->Size());
      // Positions count from head, not from the start of the array, as they do in
      // Debug_SetQueueValue.
      for (int32_t i = 0; i < n; ++i) Debug_WriteValue(reply, queue->values[queue->head + start + i]);
      return;
    }
    case Range_Priority: {
      const CDS_Priority* priority = g_DsPriorities.Get(index);
      if (priority == nullptr) break;
      const int32_t n = WriteRangeHeader(reply, &start, priority->count);
      for (int32_t i = 0; i < n; ++i) {
        Debug_WriteValue(reply, priority->values[start + i]);
        reply.F64(PriorityNumber(priority->priorities[start + i]));
      }
      return;
    }
    case Range_Map: {
      // Held until the entries are written, since the walk keeps pointers into the map between
      // steps.
      CDsLock lock;
      const CDS_Map* map = g_DsMaps.Get(index);
      if (map == nullptr) break;
      const int32_t size = map->Size();
      // The count is the second word of the header, 4 bytes past the current position, so this has
      // to be worked out before the header is written.
      const int32_t countAt = reply.Position() + 4;
      const int32_t n = WriteRangeHeader(reply, &start, size);
      Debug_WriteMapEntries(reply, map, NextMapEntry, size, start, n, countAt);
      return;
    }
    case Range_Grid: {
      const CDS_Grid* grid = g_DsGrids.Get(index);
      if (grid == nullptr) break;
      WriteGrid(reply, grid, start);
      return;
    }
    default:
      return;  // nothing more for a kind the range does not know
  }
  reply.U32(kNoStructure);
}

// Releases what the element holds and stores a counted copy of the value.
void Replace(RValue* element, const RValue* value) { DS_StoreCopy(element, value); }

}  // namespace

// Reaches an entry by stepping from the first one, since the map is walked and not indexed. When
// the walk ends before n entries are written, the count already in the reply at countAt is
// corrected. Returns the number written.
int32_t Debug_WriteMapEntries(DebugWriter& reply, const void* map, DebugMapWalk next, int32_t size, int32_t start,
                              int32_t n, int32_t countAt) {
  if (n <= 0) return 0;
  const DsMapEntry* entry = nullptr;
  bool missing = false;
  // Takes start + 1 steps, because the first step only yields entry 0. For start 2 the entries
  // reached are 0, 1 and 2.
  for (int32_t i = 0; i <= start && !missing; ++i) {
    entry = next(map, entry);
    missing = entry == nullptr;
  }
  int32_t written = 0;
  while (!missing && written < n) {
    Debug_WriteValue(reply, entry->key);
    Debug_WriteValue(reply, entry->value);
    ++written;
    // Steps on only when another entry is wanted, so a range that ends at the map's last entry
    // does not count as cut short.
    if (written < n) {
      entry = next(map, entry);
      missing = entry == nullptr;
    }
  }
  if (written < n) {
    g_DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
    // The count says what follows, so that the reply still reads.
    reply.PatchU32(countAt, (uint32_t)written);
  }
  return written;
}

void Debug_WriteDsCounts(DebugWriter& reply) {
  // Copied out so that the lock covers just the read of the count and not the writing of the
  // reply.
  int32_t maps;
  {
    CDsLock lock;
    maps = g_DsMaps.count;
  }
  reply.U32((uint32_t)g_DsLists.count);
  reply.U32((uint32_t)g_DsStacks.count);
  reply.U32((uint32_t)maps);
  reply.U32((uint32_t)g_DsQueues.count);
  reply.U32((uint32_t)g_DsPriorities.count);
  reply.U32((uint32_t)g_DsGrids.count);
}

// Replaces an existing element only; a position equal to the count is refused, so the list never
// grows here. The value stays the caller's to free, as with the other setters.
bool Debug_SetListValue(int32_t index, int32_t position, const RValue* value) {
  CDS_List* list = g_DsLists.Get(index);
  if (list == nullptr || position < 0 || position >= list->count) return false;
  Replace(&list->values[position], value);
  return true;
}

// The position follows the same walk as the range reply, so it means the entry the debugger saw
// only while the map's order is unchanged. The key is kept.
bool Debug_SetMapValue(int32_t index, int32_t position, const RValue* value) {
  CDsLock lock;
  CDS_Map* map = g_DsMaps.Get(index);
  if (map == nullptr || position < 0 || position >= map->Size()) return false;
  DsMapEntry* entry = map->FindFirst();
  for (int32_t i = 0; i < position && entry != nullptr; ++i) entry = map->After(entry);
  if (entry == nullptr) return false;
  Replace(&entry->value, value);
  return true;
}

bool Debug_SetStackValue(int32_t index, int32_t position, const RValue* value) {
  CDS_Stack* stack = g_DsStacks.Get(index);
  if (stack == nullptr || position < 0 || position >= stack->count) return false;
  Replace(&stack->values[stack->count - 1 - position], value);
  return true;
}

bool Debug_SetQueueValue(int32_t index, int32_t position, const RValue* value) {
  CDS_Queue* queue = g_DsQueues.Get(index);
  if (queue == nullptr || position < 0 || position >= queue->Size()) return false;
  Replace(&queue->values[queue->head + position], value);
  return true;
}

// Only the value changes; the element keeps its priority.
bool Debug_SetPriorityValue(int32_t index, int32_t position, const RValue* value) {
  CDS_Priority* priority = g_DsPriorities.Get(index);
  if (priority == nullptr || position < 0 || position >= priority->count) return false;
  Replace(&priority->values[position], value);
  return true;
}

bool Debug_SetGridValue(int32_t index, int32_t x, int32_t y, const RValue* value) {
  CDS_Grid* grid = g_DsGrids.Get(index);
  if (grid == nullptr || !grid->Contains(x, y)) return false;
  grid->SetCell(x, y, value);
  return true;
}

bool DebugSub_DataStructures(DebugReader& request, DebugWriter& reply) {
  uint32_t n = 0;
  if (!request.U32(&n) || !request.CountFits(n, 12)) return false;
  reply.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t kind = 0, index = 0;
    int32_t start = 0;
    if (!request.U32(&kind) || !request.U32(&index) || !request.I32(&start)) return false;
    reply.U32(kind);
    reply.U32(index);
    // The reply carries the start really used, 0 for a negative one, but WriteRange gets the
    // original because the sign asks for the whole structure.
    reply.U32(start < 0 ? 0u : (uint32_t)start);
    WriteRange(reply, kind, (int32_t)index, start);
  }
  return true;
}

// The result says whether the request could be read; whether a value was stored is the word in the
// reply. An unknown kind or a refused position therefore answers 0 and still returns true.
bool DebugSub_SetDSValue(DebugReader& request, DebugWriter& reply) {
  uint32_t kind = 0, index = 0, position = 0, row = 0, type = 0;
  if (!request.U32(&kind) || !request.U32(&index) || !request.U32(&position) || !request.U32(&row) ||
      !request.U32(&type)) {
    return false;
  }
  RValue value = RValue_MakeUndefined();
  // Type 1 is followed by a string, every other type by a double. Both early returns come before
  // the value holds anything to free.
  if (type == 1) {
    std::string text;
    if (!request.String(&text)) return false;
    RValue_InitString(&value, text.c_str());
  } else {
    double number = 0.0;
    if (!request.F64(&number)) return false;
    value = RValue_MakeReal(number);
  }
  // For a grid this is the column. The row is in every request but used for grids alone.
  const int32_t at = (int32_t)position;
  bool stored = false;
  switch (kind) {
    case Range_List: stored = Debug_SetListValue((int32_t)index, at, &value); break;
    case Range_Map: stored = Debug_SetMapValue((int32_t)index, at, &value); break;
    case Range_Stack: stored = Debug_SetStackValue((int32_t)index, at, &value); break;
    case Range_Queue: stored = Debug_SetQueueValue((int32_t)index, at, &value); break;
    case Range_Priority: stored = Debug_SetPriorityValue((int32_t)index, at, &value); break;
    case Range_Grid: stored = Debug_SetGridValue((int32_t)index, at, (int32_t)row, &value); break;
    default: break;
  }
  // The structure took its own reference; the request's goes.
  RValue_Free(&value);
  reply.U32(stored ? 1 : 0);
  return true;
}
