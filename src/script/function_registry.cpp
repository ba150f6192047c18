#include "script/function_registry.h"

#include <cstring>

#include "core/memory_manager.h"
#include "script/builtin_table.h"
#include "script/script_names.h"

BuiltinFunction* g_BuiltinFunctions = nullptr;
int32_t g_BuiltinFunctionCount = 0;
int32_t g_BuiltinFunctionCapacity = 0;
BuiltinFunction* g_CurrentBuiltin = nullptr;
uint32_t g_BuiltinRecordChanges = 0;

namespace {
// Built-in names to their ids: an open-addressed table of ids (-1: empty)
// whose names and hashes are the records' own, so that filing a built-in
// reads only its record and the slot. A name already present keeps its first
// id, so look-ups find the first record of a name.
int32_t* s_nameSlots = nullptr;
uint32_t s_nameMask = 0;  // slot count - 1; the slot count is 0 or a power of two

// The copies of the names Function_Add was given, in blocks the registry
// frees as a whole. Names from the static tables are not copied.
struct NameBlock {
  NameBlock* next;
  size_t used;
  char text[4096 - 2 * sizeof(void*)];
};
NameBlock* s_nameBlocks = nullptr;

// A terminated copy of the first `length` (< BUILTIN_NAME_SIZE) bytes of name.
const char* CopyName(const char* name, size_t length) {
  if (s_nameBlocks == nullptr || sizeof(s_nameBlocks->text) - s_nameBlocks->used < length + 1) {
    NameBlock* block = (NameBlock*)MM_Alloc(sizeof(NameBlock));
    block->next = s_nameBlocks;
    block->used = 0;
    s_nameBlocks = block;
  }
  char* copy = s_nameBlocks->text + s_nameBlocks->used;
  if (length > 0) memcpy(copy, name, length);
  copy[length] = '\0';
  s_nameBlocks->used += length + 1;
  return copy;
}

// The slot holding the first record of the name, or the empty slot where it
// would go.
int32_t* ProbeName(const char* name, uint32_t hash) {
  for (uint32_t i = hash & s_nameMask;; i = (i + 1) & s_nameMask) {
    int32_t* slot = &s_nameSlots[i];
    if (*slot < 0) return slot;
    const BuiltinFunction& record = g_BuiltinFunctions[*slot];
    if (record.nameHash == hash && strcmp(record.name, name) == 0) return slot;
  }
}

// Room for `count` names at most two thirds full, the present ones kept.
void ReserveNames(size_t count) {
  size_t slots = 16;
  while (slots < count + count / 2) slots *= 2;
  if (s_nameSlots != nullptr && slots <= (size_t)s_nameMask + 1) return;
  int32_t* old = s_nameSlots;
  const size_t oldSlots = old != nullptr ? (size_t)s_nameMask + 1 : 0;
  s_nameSlots = new int32_t[slots];
  memset(s_nameSlots, 0xFF, slots * sizeof(int32_t));
  s_nameMask = (uint32_t)(slots - 1);
  for (size_t i = 0; i < oldSlots; ++i) {
    if (old[i] < 0) continue;
    uint32_t j = g_BuiltinFunctions[old[i]].nameHash & s_nameMask;
    while (s_nameSlots[j] >= 0) j = (j + 1) & s_nameMask;
    s_nameSlots[j] = old[i];
  }
  delete[] old;
}

void FreeNames() {
  delete[] s_nameSlots;
  s_nameSlots = nullptr;
  s_nameMask = 0;
  while (s_nameBlocks != nullptr) {
    NameBlock* next = s_nameBlocks->next;
    MM_Free(s_nameBlocks);
    s_nameBlocks = next;
  }
}

int32_t FindBuiltin(const char* name) {
  if (s_nameSlots == nullptr) return -1;
  // No record's name is longer than 63 characters.
  const size_t length = strnlen(name, BUILTIN_NAME_SIZE);
  if (length >= BUILTIN_NAME_SIZE) return -1;
  return *ProbeName(name, Function_NameHash(name, length));
}

// Gives the table room for `capacity` records, the present ones kept.
void GrowTable(int32_t capacity) {
  // The record being called may move with the table: keep pointing at it.
  intptr_t current = g_CurrentBuiltin != nullptr ? g_CurrentBuiltin - g_BuiltinFunctions : -1;
  // Only the records in use are copied.
  BuiltinFunction* records = (BuiltinFunction*)MM_Alloc(sizeof(BuiltinFunction) * (size_t)capacity);
  if (g_BuiltinFunctionCount > 0)
    memcpy(records, g_BuiltinFunctions, sizeof(BuiltinFunction) * (size_t)g_BuiltinFunctionCount);
  MM_Free(g_BuiltinFunctions);
  g_BuiltinFunctions = records;
  g_BuiltinFunctionCapacity = capacity;
  // The index makes room along with the table instead of rehashing as it fills.
  ReserveNames((size_t)capacity);
  if (current >= 0) g_CurrentBuiltin = g_BuiltinFunctions + current;
}

// Appends the record and files its name.
int32_t AddRecord(const BuiltinFunction& record) {
  if (g_BuiltinFunctionCount >= g_BuiltinFunctionCapacity) GrowTable(g_BuiltinFunctionCapacity + BUILTIN_TABLE_GROWTH);
  const int32_t id = g_BuiltinFunctionCount;
  g_BuiltinFunctions[id] = record;
  int32_t* slot = ProbeName(record.name, record.nameHash);
  if (*slot < 0) *slot = id;
  return ++g_BuiltinFunctionCount;
}

ExtensionHooks s_extensions;

}  // namespace

BuiltinLean g_BuiltinLeans[BUILTIN_LEAN_CAPACITY];

namespace {
// By lean entry: the direct store beside it and the reader it follows, and
// the direct read.
BuiltinDirectStore s_DirectStores[BUILTIN_LEAN_CAPACITY];
BuiltinLean s_DirectStoreReaders[BUILTIN_LEAN_CAPACITY];
BuiltinDirectRead s_DirectReads[BUILTIN_LEAN_CAPACITY];

// The index of a filed lean entry in g_BuiltinLeans, 0 for none.
int32_t FiledLean(BuiltinLean lean) {
  if (lean == nullptr) return 0;
  for (int32_t i = 1; i < BUILTIN_LEAN_CAPACITY && g_BuiltinLeans[i] != nullptr; ++i) {
    if (g_BuiltinLeans[i] == lean) return i;
  }
  return 0;
}
}  // namespace

void Function_GiveDirectStore(BuiltinLean lean, BuiltinLean reader, BuiltinDirectStore store) {
  if (int32_t i = FiledLean(lean)) {
    s_DirectStores[i] = store;
    s_DirectStoreReaders[i] = reader;
  }
}

BuiltinDirectStore Function_DirectStore(BuiltinLean lean, BuiltinLean* reader) {
  const int32_t i = FiledLean(lean);
  *reader = i != 0 ? s_DirectStoreReaders[i] : nullptr;
  return i != 0 ? s_DirectStores[i] : nullptr;
}

void Function_GiveDirectRead(BuiltinLean lean, BuiltinDirectRead read) {
  if (int32_t i = FiledLean(lean)) s_DirectReads[i] = read;
}

BuiltinDirectRead Function_DirectRead(BuiltinLean lean) {
  const int32_t i = FiledLean(lean);
  return i != 0 ? s_DirectReads[i] : nullptr;
}

uint16_t Function_FileLean(BuiltinLean lean) {
  if (lean == nullptr) return 0;
  // Few built-ins have one: a walk finds an entry filed by an earlier
  // registration of the same table.
  int32_t i = 1;
  for (; i < BUILTIN_LEAN_CAPACITY && g_BuiltinLeans[i] != nullptr; ++i) {
    if (g_BuiltinLeans[i] == lean) return (uint16_t)i;
  }
  if (i == BUILTIN_LEAN_CAPACITY) return 0;
  g_BuiltinLeans[i] = lean;
  return (uint16_t)i;
}

// Here beside the index rather than with the tables, so that filing a row
// costs a record write and a probe.
void Builtins_Register(const BuiltinDef* defs, size_t count, const BuiltinLeanDef* leans, size_t leanCount) {
  // Room for the whole table at once, in the usual steps.
  int32_t capacity = g_BuiltinFunctionCapacity;
  while ((size_t)capacity < (size_t)g_BuiltinFunctionCount + count) capacity += BUILTIN_TABLE_GROWTH;
  if (capacity > g_BuiltinFunctionCapacity) GrowTable(capacity);
  BuiltinFunction* const records = g_BuiltinFunctions;
  const int32_t first = g_BuiltinFunctionCount;
  int32_t id = first;
  for (size_t i = 0; i < count; ++i) {
    const BuiltinDef& d = defs[i];
    if (d.nameHash == 0) [[unlikely]] {
      // A name the registry keeps a copy of (the table has room for it).
      g_BuiltinFunctionCount = id;
      id = Function_AddRange(d.name, d.routine, d.minArgs, d.maxArgs, d.flag);
      if (d.registeredCount != BUILTIN_COUNT_FROM_RANGE) records[id - 1].argCount = d.registeredCount;
      continue;
    }
    // The record points at the table's name: nothing is copied.
    BuiltinFunction& record = records[id];
    record.name = d.name;
    record.routine = d.routine;
    record.argCount = d.registeredCount != BUILTIN_COUNT_FROM_RANGE ? d.registeredCount
                      : d.minArgs == d.maxArgs                   ? d.minArgs
                                                                 : -1;
    record.flag = d.flag;
    record.minArgs = d.minArgs < 0 ? 0 : d.minArgs;
    record.maxArgs = d.maxArgs;
    record.nameHash = d.nameHash;
    record.leanIndex = 0;
    // A name already filed keeps its first id.
    int32_t* slot = ProbeName(d.name, d.nameHash);
    if (*slot < 0) *slot = id;
    ++id;
  }
  g_BuiltinFunctionCount = id;
  for (size_t i = 0; i < leanCount; ++i) {
    const uint16_t index = Function_FileLean(leans[i].lean);
    for (int32_t r = first; r < id; ++r) {
      if (records[r].routine == leans[i].routine) records[r].leanIndex = index;
    }
  }
}

int32_t Function_Add(const char* name, BuiltinRoutine routine, int32_t argCount, uint8_t flag) {
  // Names longer than 63 characters are cut to 63.
  const size_t length = name != nullptr ? strnlen(name, BUILTIN_NAME_SIZE - 1) : 0;
  BuiltinFunction record;
  record.name = CopyName(name, length);
  record.routine = routine;
  record.argCount = argCount;
  record.flag = flag;
  record.minArgs = argCount < 0 ? 0 : (int16_t)argCount;
  record.maxArgs = argCount < 0 ? -1 : (int16_t)argCount;
  record.leanIndex = 0;
  record.nameHash = Function_NameHash(record.name, length);
  return AddRecord(record);
}

void Function_Reserve(int32_t count) {
  if (count > g_BuiltinFunctionCapacity) GrowTable(count);
}

int32_t Function_AddRange(const char* name, BuiltinRoutine routine, int16_t minArgs, int16_t maxArgs, uint8_t flag) {
  int32_t count = Function_Add(name, routine, minArgs == maxArgs ? minArgs : -1, flag);
  BuiltinFunction* record = &g_BuiltinFunctions[count - 1];
  record->minArgs = minArgs < 0 ? 0 : minArgs;
  record->maxArgs = maxArgs;
  return count;
}

namespace {
void CountRecordChange() {
  if (g_BuiltinRecordChanges != BUILTIN_RECORD_CHANGES_LAST) ++g_BuiltinRecordChanges;
}
}  // namespace

void Function_Replace(const char* name, BuiltinRoutine routine) {
  if (name == nullptr) return;
  int32_t index = FindBuiltin(name);
  if (index >= 0) {
    g_BuiltinFunctions[index].routine = routine;
    g_BuiltinFunctions[index].leanIndex = 0;
    CountRecordChange();
  }
}

void Function_GiveLean(int32_t id, BuiltinLean lean) {
  if (id < 0 || id >= g_BuiltinFunctionCount) return;
  g_BuiltinFunctions[id].leanIndex = Function_FileLean(lean);
  CountRecordChange();
}

bool Function_Find(const char* name, int32_t* outId) {
  *outId = -1;
  if (name == nullptr || name[0] == '\0') return false;
  int32_t script = Script_Find(name);
  if (script >= 0) {
    *outId = FUNCTION_ID_SCRIPT_BASE + script;
    return true;
  }
  int32_t extension = s_extensions.find != nullptr ? s_extensions.find(name) : -1;
  if (extension >= 0) {
    *outId = FUNCTION_ID_EXTENSION_BASE + extension;
    return true;
  }
  if (strcmp(name, "script_execute") == 0) {
    *outId = FUNCTION_ID_SCRIPT_EXECUTE;
    return true;
  }
  int32_t index = FindBuiltin(name);
  if (index >= 0) {
    *outId = index;
    return true;
  }
  return false;
}

void Function_GetInfo(int32_t index, const char** outName, BuiltinRoutine* outRoutine,
                      int32_t* outArgCount, uint8_t* outFlag) {
  if (index < 0 || index >= g_BuiltinFunctionCount) return;
  const BuiltinFunction& record = g_BuiltinFunctions[index];
  if (outName != nullptr) *outName = record.name;
  if (outRoutine != nullptr) *outRoutine = record.routine;
  if (outArgCount != nullptr) *outArgCount = record.argCount;
  if (outFlag != nullptr) *outFlag = record.flag;
}

void Function_FreeAll() {
  CountRecordChange();
  MM_Free(g_BuiltinFunctions);
  g_BuiltinFunctions = nullptr;
  g_BuiltinFunctionCount = 0;
  g_BuiltinFunctionCapacity = 0;
  g_CurrentBuiltin = nullptr;
  FreeNames();
}

void Function_SetExtensionHooks(const ExtensionHooks& hooks) { s_extensions = hooks; }

const ExtensionHooks& Function_ExtensionHooks() { return s_extensions; }

bool Function_CallExtension(int32_t index, int32_t argc, RValue* args, RValue* result) {
  return s_extensions.call != nullptr && s_extensions.call(index, argc, args, result);
}
