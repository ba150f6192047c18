#include "script/function_registry.h"

#include <cstring>

#include "core/memory_manager.h"
#include "script/script_names.h"

BuiltinFunction* g_BuiltinFunctions = nullptr;
int32_t g_BuiltinFunctionCount = 0;
int32_t g_BuiltinFunctionCapacity = 0;
BuiltinFunction* g_CurrentBuiltin = nullptr;

namespace {
// Built-in names to their ids: an open-addressed table of (hash, id) pairs
// whose names are the records' own, so that registering the few thousand
// built-ins at start-up allocates nothing per name. A name already present
// keeps its first id, so look-ups find the first record of a name.
struct NameSlot {
  uint32_t hash;
  int32_t id;  // -1: empty
};
NameSlot* s_nameSlots = nullptr;
uint32_t s_nameMask = 0;  // slot count - 1; the slot count is 0 or a power of two

// The hash of a name in a field of BUILTIN_NAME_SIZE bytes cleared after its
// `length` characters, taken eight bytes at a time.
uint32_t HashField(const char* field, size_t length) {
  uint64_t h = length;
  for (size_t i = 0; i < length; i += 8) {
    uint64_t word;
    memcpy(&word, field + i, sizeof word);
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  // Every byte of the name reaches the low bits the table indexes with.
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return (uint32_t)h;
}

// The slot holding the name, or the empty slot where it would go.
NameSlot* ProbeName(const char* name, uint32_t hash) {
  for (uint32_t i = hash & s_nameMask;; i = (i + 1) & s_nameMask) {
    NameSlot* slot = &s_nameSlots[i];
    if (slot->id < 0) return slot;
    if (slot->hash == hash && strcmp(g_BuiltinFunctions[slot->id].name, name) == 0) return slot;
  }
}

// Room for `count` names at most half full, the present ones kept.
void ReserveNames(size_t count) {
  size_t slots = 16;
  while (slots < count * 2) slots *= 2;
  if (s_nameSlots != nullptr && slots <= (size_t)s_nameMask + 1) return;
  NameSlot* old = s_nameSlots;
  const size_t oldSlots = old != nullptr ? (size_t)s_nameMask + 1 : 0;
  s_nameSlots = new NameSlot[slots];
  for (size_t i = 0; i < slots; ++i) s_nameSlots[i] = {0, -1};
  s_nameMask = (uint32_t)(slots - 1);
  for (size_t i = 0; i < oldSlots; ++i) {
    if (old[i].id < 0) continue;
    uint32_t j = old[i].hash & s_nameMask;
    while (s_nameSlots[j].id >= 0) j = (j + 1) & s_nameMask;
    s_nameSlots[j] = old[i];
  }
  delete[] old;
}

void FreeNames() {
  delete[] s_nameSlots;
  s_nameSlots = nullptr;
  s_nameMask = 0;
}

int32_t FindBuiltin(const char* name) {
  if (s_nameSlots == nullptr) return -1;
  // No record's name is longer than the field holds.
  const size_t length = strnlen(name, BUILTIN_NAME_SIZE);
  if (length >= BUILTIN_NAME_SIZE) return -1;
  char field[BUILTIN_NAME_SIZE] = {};
  memcpy(field, name, length);
  return ProbeName(name, HashField(field, length))->id;
}
ExtensionHooks s_extensions;

}  // namespace

int32_t Function_Add(const char* name, BuiltinRoutine routine, int32_t argCount, uint8_t flag) {
  if (g_BuiltinFunctionCount >= g_BuiltinFunctionCapacity) {
    int32_t capacity = g_BuiltinFunctionCapacity + BUILTIN_TABLE_GROWTH;
    // The record being called may move with the table: keep pointing at it.
    intptr_t current = g_CurrentBuiltin != nullptr ? g_CurrentBuiltin - g_BuiltinFunctions : -1;
    // Only the records in use are kept; each new record is cleared when added.
    g_BuiltinFunctions = (BuiltinFunction*)MM_Grow(g_BuiltinFunctions, sizeof(BuiltinFunction) * (size_t)capacity,
                                                   sizeof(BuiltinFunction) * (size_t)g_BuiltinFunctionCount);
    g_BuiltinFunctionCapacity = capacity;
    // The index makes room along with the table instead of rehashing as it fills.
    ReserveNames((size_t)capacity);
    if (current >= 0) g_CurrentBuiltin = g_BuiltinFunctions + current;
  }
  BuiltinFunction* record = &g_BuiltinFunctions[g_BuiltinFunctionCount];
  memset(record, 0, sizeof(*record));
  const size_t length = name != nullptr ? strnlen(name, BUILTIN_NAME_SIZE - 1) : 0;
  // Names longer than the field are cut to 63 characters rather than overrun
  // it; the cleared record ends the name.
  if (length > 0) memcpy(record->name, name, length);
  record->routine = routine;
  record->argCount = argCount;
  record->flag = flag;
  record->minArgs = argCount < 0 ? 0 : (int16_t)argCount;
  record->maxArgs = argCount < 0 ? -1 : (int16_t)argCount;
  const uint32_t hash = HashField(record->name, length);
  NameSlot* slot = ProbeName(record->name, hash);
  if (slot->id < 0) *slot = {hash, g_BuiltinFunctionCount};
  return ++g_BuiltinFunctionCount;
}

int32_t Function_AddRange(const char* name, BuiltinRoutine routine, int16_t minArgs, int16_t maxArgs, uint8_t flag) {
  int32_t count = Function_Add(name, routine, minArgs == maxArgs ? minArgs : -1, flag);
  BuiltinFunction* record = &g_BuiltinFunctions[count - 1];
  record->minArgs = minArgs < 0 ? 0 : minArgs;
  record->maxArgs = maxArgs;
  return count;
}

void Function_Replace(const char* name, BuiltinRoutine routine) {
  if (name == nullptr) return;
  int32_t index = FindBuiltin(name);
  if (index >= 0) g_BuiltinFunctions[index].routine = routine;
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
