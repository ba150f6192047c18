// KvObjectBase: the property record of every script object, its slot-map cell
// pool and the table in which every live object is registered.
#include "script/kv_object.h"

#include <cstdlib>
#include <cstring>

#include "core/hash.h"
#include "core/memory_manager.h"
#include "script/gc.h"
#include "script/variable_list.h"
#include "core/containers.h"
#include "script/variables.h"
#include "script/object_model/js_object_model.h"

ObjectModelRunState g_ObjectModelRunState;

void KvObject_ResetRunState() {
  if (g_GlobalObject) KvObjectBase_Free(g_GlobalObject);
  g_ObjectModelRunState = ObjectModelRunState{};
}

// ---- Slot-map cell pool ----

MapCellPool g_MapCellPool;
static bool s_MapCellPoolStarted = false;

RValue* MapCellPool::Take() {
  RValue* cell;
  if (freeList != nullptr) {
    cell = freeList;
    freeList = (RValue*)cell->ptr;
  } else {
    if (freshLeft == 0) {
      uint8_t* block = (uint8_t*)MM_Alloc(MAP_CELL_BLOCK_BYTES);
      *(void**)block = blocks;
      blocks = block;
      fresh = (RValue*)(((uintptr_t)block + 20) & ~(uintptr_t)15);
      freshLeft = MAP_CELL_BLOCK_CELLS;
      freeCount += MAP_CELL_BLOCK_CELLS;
    }
    // The highest fresh cell comes out first.
    cell = &fresh[--freshLeft];
    std::memset((void*)cell, 0x78, sizeof(RValue));
  }
  ++used;
  --freeCount;
  return cell;
}

void MapCellPool::Give(RValue* cell) {
  if (cell == nullptr) return;
  for (uint8_t* block = (uint8_t*)blocks; block != nullptr; block = *(uint8_t**)block) {
    if ((uint8_t*)cell >= block && (uint8_t*)cell < block + MAP_CELL_BLOCK_BYTES) {
      cell->ptr = freeList;
      freeList = cell;
      --used;
      ++freeCount;
      return;
    }
  }
}

int32_t MapCellPool::BlockCount() const {
  int32_t n = 0;
  for (void* block = blocks; block != nullptr; block = *(void**)block) ++n;
  return n;
}

// ---- Global object table ----

KvObjectBase** g_GlobalObjectTable = nullptr;
int32_t g_GlobalObjectCapacity = 0;
int32_t g_GlobalObjectCount = 0;
int32_t g_GlobalObjectFreeHint = 0;

void GlobalObjectTable_Register(KvObjectBase* object) {
  if (g_GlobalObjectTable == nullptr) {
    g_GlobalObjectCapacity = GLOBAL_OBJECT_TABLE_INITIAL;
    g_GlobalObjectTable = (KvObjectBase**)MM_AllocClear(sizeof(KvObjectBase*) * (size_t)g_GlobalObjectCapacity);
    g_GlobalObjectCount = 0;
    g_GlobalObjectFreeHint = 0;
  }
  if (g_GlobalObjectCount >= g_GlobalObjectCapacity) {
    int32_t old = g_GlobalObjectCapacity;
    int32_t grown = old * 3 / 2;
    g_GlobalObjectTable = (KvObjectBase**)MM_Realloc(g_GlobalObjectTable, sizeof(KvObjectBase*) * (size_t)grown);
    std::memset(g_GlobalObjectTable + old, 0, sizeof(KvObjectBase*) * (size_t)(grown - old));
    g_GlobalObjectCapacity = grown;
  }
  int32_t start = g_GlobalObjectFreeHint;
  if (start < 0 || start >= g_GlobalObjectCapacity) start = 0;
  int32_t i = start;
  do {
    if (g_GlobalObjectTable[i] == nullptr) {
      g_GlobalObjectTable[i] = object;
      ++g_GlobalObjectCount;
      g_GlobalObjectFreeHint = i;
      object->tableIndex = i;
      return;
    }
    i = (i + 1 == g_GlobalObjectCapacity) ? 0 : i + 1;
  } while (i != start);
  // Unreachable: the live count is below the capacity, so a slot is empty.
  object->tableIndex = -1;
}

void GlobalObjectTable_Unregister(KvObjectBase* object) {
  int32_t i = object->tableIndex;
  if (i < 0 || i >= g_GlobalObjectCapacity || g_GlobalObjectTable[i] != object) {
    object->tableIndex = -1;
    return;
  }
  g_GlobalObjectTable[i] = nullptr;
  --g_GlobalObjectCount;
  g_GlobalObjectFreeHint = i;
  object->tableIndex = -1;
}

void GlobalObjectTable_Free() {
  MM_Free(g_GlobalObjectTable);
  g_GlobalObjectTable = nullptr;
  g_GlobalObjectCapacity = 0;
  g_GlobalObjectCount = 0;
  g_GlobalObjectFreeHint = 0;
}

// ---- Slot layouts ----

namespace {
// By key + 1 (0 for the negative keys); the layouts live for the process.
SlotLayout** s_SlotLayouts = nullptr;
int32_t s_SlotLayoutCount = 0;
}  // namespace

// Keys and slots past these share the first layout or stay out of the cell
// index (the slot map alone serves them): a damaged package's object index
// or variable id never sizes a table.
constexpr int32_t kMaxLayoutKey = 1 << 16;
constexpr int32_t kMaxIndexedSlot = 1 << 16;

SlotLayout* SlotLayout_For(int32_t key) {
  int32_t at = key < 0 || key >= kMaxLayoutKey ? 0 : key + 1;
  if (at >= s_SlotLayoutCount) {
    int32_t grown = at + 1 > s_SlotLayoutCount * 2 ? at + 1 : s_SlotLayoutCount * 2;
    auto** table = (SlotLayout**)std::realloc(s_SlotLayouts, sizeof(SlotLayout*) * (size_t)grown);
    if (table == nullptr) return nullptr;
    for (int32_t i = s_SlotLayoutCount; i < grown; ++i) table[i] = nullptr;
    s_SlotLayouts = table;
    s_SlotLayoutCount = grown;
  }
  if (s_SlotLayouts[at] == nullptr) s_SlotLayouts[at] = new SlotLayout();
  return s_SlotLayouts[at];
}

// ---- KvObjectBase ----

KvObjectBase::KvObjectBase(int32_t count, uint32_t kind, bool withList)
    : newSlotKind(kind), slotCount(count), slotCapacity((uint32_t)count) {
  if (!s_MapCellPoolStarted) {
    s_MapCellPoolStarted = true;
    g_MapCellPool.blocks = nullptr;
    g_MapCellPool.freeList = nullptr;
    g_MapCellPool.used = 0;
    g_MapCellPool.fresh = nullptr;
    g_MapCellPool.freshLeft = 0;
  }
  if (g_GcEnabled && withList) propertyList = new CVariableList();
}

KvObjectBase::~KvObjectBase() {
  // An object deleted while registered leaves no dangling table slot.
  if (tableIndex >= 0) GlobalObjectTable_Unregister(this);
  if (slotMap != nullptr) {
    int32_t position = -1;
    while (RValue** cell = slotMap->Next(position)) {
      if (*cell == nullptr) continue;
      RValue_Release(*cell);
      g_MapCellPool.Give(*cell);
    }
    delete slotMap;
    slotMap = nullptr;
  }
  if (slots != nullptr) {
    for (int32_t i = 0; i < slotCount; ++i) RValue_Release(&slots[i]);
    MM_Free(slots);
    slots = nullptr;
  }
  ForgetSlotCells();
  delete propertyList;
  propertyList = nullptr;
  slotCount = 0;
}

void KvObjectBase::FillLazyProperties() {
  uint8_t kind = lazyProperties;
  lazyProperties = LazyFill_None;  // cleared first: the fill reads and writes the list
  JS_FillLazyProperties(this, kind);
}

void KvObjectBase::FillLazySlots() {
  lazySlots = 0;  // cleared first: the fill writes the slots
  JS_FillLazySlots(this);
}

void KvObjectBase::ForgetSlotCells() {
  MM_Free(slotCells);
  slotCells = nullptr;
  slotCellCount = 0;
}

void KvObjectBase::IndexMapSlot(int32_t index, RValue* cell) {
  SlotLayout* layout = slotLayout;
  if (layout == nullptr || index < 0 || index >= kMaxIndexedSlot) return;
  if (index >= layout->size) {
    int32_t size = index + 1 > layout->size * 2 ? index + 1 : layout->size * 2;
    auto* position = (uint16_t*)std::realloc(layout->position, sizeof(uint16_t) * (size_t)size);
    if (position == nullptr) return;
    for (int32_t i = layout->size; i < size; ++i) position[i] = SLOT_POSITION_NONE;
    layout->position = position;
    layout->size = size;
  }
  uint32_t at = layout->position[index];
  if (at == SLOT_POSITION_NONE) {
    if (layout->used >= SLOT_POSITION_NONE) return;  // the index is full: the map alone
    at = (uint32_t)layout->used++;
    layout->position[index] = (uint16_t)at;
  }
  if (at >= (uint32_t)slotCellCount) {
    // Room for every position the layout has handed out, and a few more.
    int32_t count = layout->used + 4;
    slotCells = (RValue**)MM_Realloc(slotCells, sizeof(RValue*) * (size_t)count);
    for (int32_t i = slotCellCount; i < count; ++i) slotCells[i] = nullptr;
    slotCellCount = count;
  }
  slotCells[at] = cell;
}

RValue* KvObjectBase::FindMapSlotInMap(int32_t index) {
  PrepareSlots();
  if (slotMap == nullptr) return nullptr;
  RValue** found = slotMap->Find(index);
  if (found == nullptr) return nullptr;
  IndexMapSlot(index, *found);
  return *found;
}

RValue* KvObjectBase::GetSlot(int32_t index) { return GetSlotRef(index); }

RValue* KvObjectBase::GetSlotRef(int32_t index) {
  if (slots != nullptr) return &slots[index];
  return FindOrAddMapSlot(index);
}

RValue* KvObjectBase::FindOrAddMapSlot(int32_t index) {
  if (RValue* cell = IndexedMapSlot(index)) return cell;
  PrepareSlots();
  if (slotMap == nullptr) {
    // Room for four variables at first (what most objects of scripts hold),
    // growing as the map does.
    slotMap = new CHashMap<int32_t, RValue*>(4);
    mapWord = 0;
  } else if (RValue** found = slotMap->Find(index)) {
    IndexMapSlot(index, *found);
    return *found;
  }
  RValue* cell = g_MapCellPool.Take();
  cell->v64 = 0;
  cell->flags = 0;  // a fresh cell holds the pool's fill pattern, which reads as FLAG_OWNED
  cell->kind = newSlotKind;
  slotMap->InsertAbsent(index, cell);
  IndexMapSlot(index, cell);
  return cell;
}

RValue* KvObjectBase::GetPropertyRef(const char* name) {
  int32_t slot = (this == g_GlobalObject) ? Variable_FindGlobalSlot(name) : Variable_FindInstanceSlot(name);
  if (slot >= 0 && slot < slotCount) return GetSlotRef(slot);
  CVariableList*& properties = Properties();
  if (properties == nullptr) properties = new CVariableList();
  // The name is hashed once, for the lookup and for a new node.
  const HashedName hashed{name, (int32_t)CRC32_String(name)};
  VariableNode* node = properties->FindByName(hashed);
  if (node == nullptr) {
    node = VariableNode_CreateNamed(hashed);
    properties->Link(node);
  }
  return &node->value;
}

// Whether properties may be added or changed through the typed setters: the
// own or inherited "[[Extensible]]"; absent means extensible, NaN counts as
// true.
bool KvObjectBase::IsExtensible() {
  // Most objects answer from their own list: their own "[[GetOwnProperty]]"
  // is the default one, which reads their own "[[Extensible]]" as it stands
  // (unless it is unset or an accessor, which the general read follows).
  CVariableList* properties = Properties();
  if (properties != nullptr && properties->count != 0) {
    VariableNode* routine = properties->FindByName(Hashed("[[GetOwnProperty]]"));
    if (routine != nullptr && routine->value.Kind() == KIND_PTR &&
        routine->value.ptr == reinterpret_cast<void*>(&JS_DefaultGetOwnProperty)) {
      VariableNode* own = properties->FindByName(Hashed("[[Extensible]]"));
      if (own != nullptr && own->value.Kind() != KIND_UNSET && !JS_IsAccessorObject(&own->value))
        return !(own->value.val == 0.0);
    }
  }
  RValue flag;
  JS_GetProperty(this, &flag, "[[Extensible]]");
  if (flag.Kind() == KIND_UNSET) return true;
  return !(flag.val == 0.0);
}

// ---- Typed setters ----

namespace {
// The cell a typed setter writes, with its old value released; null when the
// object refuses new values.
RValue* SetterCell(KvObjectBase* object, const char* name) {
  if (!object->IsExtensible()) return nullptr;
  RValue* cell = object->GetPropertyRef(name);
  if (cell != nullptr) RValue_Free(cell);
  return cell;
}
}  // namespace

void KvObjectBase::AddObject(const char* name, KvObjectBase* object, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->v64 = 0;
    cell->obj = object;
    cell->kind = KIND_OBJECT;
    cell->flags = flags;
  }
}

void KvObjectBase::AddBool(const char* name, bool value, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->val = value ? 1.0 : 0.0;
    cell->kind = KIND_NUMBER;
    cell->flags = flags;
  }
}

void KvObjectBase::AddInt(const char* name, int32_t value, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->val = (double)value;
    cell->kind = KIND_NUMBER;
    cell->flags = flags;
  }
}

void KvObjectBase::AddReal(const char* name, double value, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->val = value;
    cell->kind = KIND_NUMBER;
    cell->flags = flags;
  }
}

void KvObjectBase::AddInt64(const char* name, int64_t value, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->v64 = value;
    cell->kind = KIND_INT64;
    cell->flags = flags;
  }
}

void KvObjectBase::AddString(const char* name, const char* text, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->v64 = 0;
    cell->str = RefString_Create(text);
    cell->kind = KIND_STRING;
    cell->flags = flags;
  }
}

void KvObjectBase::AddPointer(const char* name, void* pointer, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->v64 = 0;
    cell->ptr = pointer;
    cell->kind = KIND_PTR;
    cell->flags = flags;
  }
}

void KvObjectBase::AddNull(const char* name, uint32_t flags) {
  if (RValue* cell = SetterCell(this, name)) {
    cell->v64 = 0;
    cell->kind = KIND_NULL;
    cell->flags = flags;
  }
}

void KvObjectBase::AddValue(const char* name, const RValue* value, uint32_t flags) {
  if (!IsExtensible()) return;
  RValue* cell = GetPropertyRef(name);
  if (cell == nullptr) return;
  // The copy is taken first: the value may be the cell itself or live inside
  // what the cell releases.
  // Kinds whose payload is not copied keep the cell's payload, unless that is
  // a counted record about to be dropped.
  uint32_t oldKind = cell->Kind();
  bool counted = oldKind == KIND_STRING || oldKind == KIND_ARRAY;
  RValue copy;
  copy.v64 = counted ? 0 : cell->v64;
  RValue_Copy(&copy, value);
  // An old owned pointer is left alone here; only counted payloads are dropped.
  if (counted) RValue_Free(cell);
  *cell = copy;
  cell->flags = flags;
  if (cell->Kind() == KIND_ARRAY && cell->arr != nullptr && cell->arr->owner == &copy) cell->arr->owner = cell;
}
