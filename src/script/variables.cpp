/*
 * Maps variable names to numeric ids and moves values between those ids and the object that holds
 * them. Names are filed while a package loads; afterwards an id below 10000 picks an entry of the
 * built-in table, and an id from 100000 up becomes a slot number by subtracting that base. Reads
 * and writes then go to the object's slot array, or to its property list when it has no slots.
 * Lookups by name run through an index and a small cache, which are kept right by a table pointer,
 * a count and a stamp. Variable_FreeNames and Variable_FreeBuiltIns clear different state, so
 * emptying everything takes both calls.
 */
#include "script/variables.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/byte_reader.h"
#include "core/console.h"
#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "script/interpreter/vm_decode.h"
#include "core/buffer.h"
#include "platform/message_box.h"
#include "core/run_settings.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/script_instance.h"
#include "script/interpreter/vm_error.h"

// Entries are filled from the front without gaps, and an entry's position is the variable's id, so
// entries must not be reordered once ids have been handed out.
BuiltinVariable g_BuiltinVars[MAX_BUILTIN_VARIABLES];
int32_t g_BuiltinVarCount = 0;

VariableRunState g_VariableRunState;

// These names are references into g_VariableRunState, not copies. Assigning a fresh
// VariableRunState to that object therefore resets them too, while the references themselves stay
// valid.
static int32_t& s_GlobalVarNameCapacity = g_VariableRunState.globalVarNameCapacity;
static int32_t& s_InstanceVarNameCapacity = g_VariableRunState.instanceVarNameCapacity;
static char**& s_PackageVarNames = g_VariableRunState.packageVarNames;
static int32_t& s_PackageVarNameCount = g_VariableRunState.packageVarNameCount;
static LocalNameEntry*& s_LocalNames = g_VariableRunState.localNames;
static int32_t& s_LocalNameCount = g_VariableRunState.localNameCount;

// The local names of one code entry.
struct LocalNameEntry {
  char* codeName;
  // Number of pairs filled so far, raised after each pair is stored, so it is right even when
  // loading stops halfway.
  int32_t count;
  // Runs parallel to names: indexes[j] is the local slot whose name is names[j]. Both stay null
  // for a code entry without locals.
  int32_t* indexes;
  char** names;
};

// One byte per global slot, 1 when the slot was declared as a globalvar. It is separate from
// VariableRunState, so Variable_FreeNames leaves it alone and Variable_FreeBuiltIns releases it.
uint8_t* g_GlobalVarFlags = nullptr;
int32_t g_GlobalVarFlagCount = 0;

// Each non-null entry owns one reference to its record; null stands for a string that was not set.
RefString* g_StringBuiltinVars[STRING_VAR_COUNT] = {};

BuiltinFunctionObjectHook g_BuiltinFunctionObjectHook = nullptr;
AccessorGetHook g_AccessorGetHook = nullptr;
AccessorSetHook g_AccessorSetHook = nullptr;

// A slot index beyond this in a package's variable chunk is taken as damage.
static constexpr int32_t kMaxVariableSlot = 1 << 22;

// ---- built-in variables ----

namespace {
// Both public add routines end here; they differ only in whether the table owns the name. Once 500
// entries exist a further one is dropped, so a later lookup of its name gives -1.
void AddBuiltIn(const char* name, bool copy, BuiltinVarGetter getter, BuiltinVarSetter setter) {
  if (g_BuiltinVarCount >= MAX_BUILTIN_VARIABLES) {
    if (!g_Headless && !g_HeadlessNoDialogs)
      Platform_ShowMessageBox("INTERNAL ERROR: Adding too many variables", nullptr);
    return;
  }
  BuiltinVariable& entry = g_BuiltinVars[g_BuiltinVarCount++];
  // A null name takes the copying path whatever the flag says, and nameCopied below repeats the
  // same condition so that freeing matches how the name was obtained.
  entry.name = copy || name == nullptr ? MM_CopyText(name) : name;
  entry.getter = getter;
  entry.setter = setter;
  entry.canSet = setter != nullptr ? 1 : 0;
  entry.argument = 0;
  entry.notBuilt = 0;
  entry.inlineAccess = 0;
  entry.field = nullptr;
  entry.fieldOffset = 0;
  entry.changed = nullptr;
  entry.nameCopied = copy || name == nullptr ? 1 : 0;
}
}  // namespace

void Variable_AddBuiltIn(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter) {
  AddBuiltIn(name, true, getter, setter);
}

void Variable_AddBuiltInKeepingName(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter) {
  AddBuiltIn(name, false, getter, setter);
}

// Compares every name in turn, case included. With a name registered twice, the earlier entry is
// the one found.
int32_t Variable_FindBuiltIn(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_BuiltinVarCount; ++i) {
    if (strcmp(g_BuiltinVars[i].name, name) == 0) return i;
  }
  return -1;
}

const char* Variable_BuiltInName(int32_t index) {
  if (index < 0 || index >= g_BuiltinVarCount) return "<unknown built-in variable>";
  return g_BuiltinVars[index].name;
}

bool Variable_BuiltInNotBuilt(int32_t index) {
  return index >= 0 && index < g_BuiltinVarCount && g_BuiltinVars[index].notBuilt != 0;
}

// The names have to be freed before the memset, which wipes both the pointers and the nameCopied
// marks that tell which names the table owns.
void Variable_FreeBuiltIns() {
  for (int32_t i = 0; i < g_BuiltinVarCount; ++i) {
    if (g_BuiltinVars[i].nameCopied) MM_Free(const_cast<char*>(g_BuiltinVars[i].name));
  }
  // Entries past the count were never written or were cleared before.
  memset(g_BuiltinVars, 0, sizeof(BuiltinVariable) * (size_t)g_BuiltinVarCount);
  g_BuiltinVarCount = 0;
  // Decoded argument reads name the old table's arguments.
  VM_ForgetArgumentRecords();
  MM_Free(g_GlobalVarFlags);
  g_GlobalVarFlags = nullptr;
  g_GlobalVarFlagCount = 0;
}

// ---- package variable names ----

int32_t Variable_FindName(const char* name) {
  if (name == nullptr) return -1;
  // The table is searched from the start, and the position found is turned into an id: position 3
  // gives 100003.
  for (int32_t i = 0; i < s_PackageVarNameCount; ++i) {
    if (strcmp(s_PackageVarNames[i], name) == 0) return i + VARIABLE_ID_USER_BASE;
  }
  return -1;
}

// Adding a known name returns its existing id, so each name is held once and ids stay stable. The
// first name gets 100000, the second 100001; the count is raised only after it has been used for
// the returned id.
int32_t Variable_AddName(const char* name) {
  int32_t id = Variable_FindName(name);
  if (id >= 0) return id;
  s_PackageVarNames = (char**)MM_Realloc(s_PackageVarNames, sizeof(char*) * (size_t)(s_PackageVarNameCount + 1));
  s_PackageVarNames[s_PackageVarNameCount] = MM_CopyText(name);
  return VARIABLE_ID_USER_BASE + s_PackageVarNameCount++;
}

// Built-ins are tried first, so a package variable with the name of a built-in resolves to the
// built-in's id and is not added to the package table.
int32_t Variable_FindOrAdd(const char* name) {
  int32_t builtin = Variable_FindBuiltIn(name);
  if (builtin >= 0) return builtin;
  return Variable_AddName(name);
}

// ---- global and instance slot names ----

// Makes a name table hold at least `needed` entries (new entries null).
static void EnsureCapacity(char*** table, int32_t* capacity, int32_t needed) {
  // The table never shrinks here. Null entries mark free slots, which is why the loop below must
  // clear the new part: later code frees and compares those pointers.
  if (needed <= *capacity) return;
  *table = (char**)MM_Realloc(*table, sizeof(char*) * (size_t)needed);
  for (int32_t i = *capacity; i < needed; ++i) (*table)[i] = nullptr;
  *capacity = needed;
}

// Only sizes the tables ahead of filling them. A count that is zero, negative or above the slot
// limit is ignored, which costs nothing but later growth, since StoreSlotName enlarges the table
// itself.
void Variable_ReserveTables(int32_t globalCount, int32_t instanceCount) {
  if (globalCount > 0 && globalCount <= kMaxVariableSlot)
    EnsureCapacity(&g_GlobalVarNames, &s_GlobalVarNameCapacity, globalCount);
  if (instanceCount > 0 && instanceCount <= kMaxVariableSlot)
    EnsureCapacity(&g_InstanceVarNames, &s_InstanceVarNameCapacity, instanceCount);
}

// The lowest slot of each name of a slot-name table, so that a lookup by name
// hashes the name once instead of comparing it with every name of the table.
// Its keys view the table's own texts. It answers for the table and count it
// was built for: a table that moved, or a count that changed other than
// through StoreSlotName, makes it build anew.
struct SlotNameIndex {
  // The keys do not own their characters. When a text of the table is freed, the index must be
  // marked as not built before anyone looks a name up again.
  std::unordered_map<std::string_view, int32_t> slots;
  char** table = nullptr;
  int32_t count = -1;  // -1: not built
};
static SlotNameIndex s_GlobalSlotIndex;
static SlotNameIndex s_InstanceSlotIndex;

// Decides by the address of the table variable, not by its contents, so callers must pass the
// address of g_GlobalVarNames or g_InstanceVarNames and not of a local copy.
static SlotNameIndex& IndexOf(char** const* table) {
  return table == &g_GlobalVarNames ? s_GlobalSlotIndex : s_InstanceSlotIndex;
}

// Starts at 1 so that it differs from the stamp 0 of an empty TextSlot.
static uint32_t s_SlotNamesStamp = 1;

uint32_t Variable_SlotNamesStamp() { return s_SlotNamesStamp; }

// The single place where a slot name is written. It raises the stamp, makes room, swaps the text
// and then either extends the index or marks it for rebuilding. The caller must have checked that
// slot is not negative.
static void StoreSlotName(char*** table, int32_t* capacity, int32_t* count, int32_t slot, const char* name) {
  ++s_SlotNamesStamp;
  EnsureCapacity(table, capacity, slot + 1);
  SlotNameIndex& index = IndexOf(table);
  // Tested after the table may have moved and before the count is raised. Only an index that
  // matched the table up to this moment may be extended by one name.
  bool indexed = index.count == *count && index.table == *table;
  // A replaced name may be the lowest of its kind with another one above it:
  // the index is built anew then. A name put into an empty slot is added.
  if ((*table)[slot] != nullptr) indexed = false;
  MM_Free((*table)[slot]);
  (*table)[slot] = MM_CopyText(name);
  // The count is the highest filled slot plus one, not the number of names. With a count of 3,
  // filling slot 5 makes it 6 and leaves slots 3 and 4 null.
  if (*count < slot + 1) *count = slot + 1;
  if (indexed) {
    auto [at, added] = index.slots.emplace((*table)[slot], slot);
    // When the name is already indexed, the lower slot wins: with a name at slot 7, filing it at
    // slot 3 as well changes the answer to 3. This matches what a full rebuild would give.
    if (!added && slot < at->second) at->second = slot;
    index.count = *count;
  } else {
    // No real count is -1, so the next FindInTable sees a mismatch and rebuilds.
    index.count = -1;
  }
}

// Slot 5 gives id 100005 whether or not a name is filed. For scopes other than global and self the
// id is returned but the name is stored in neither table.
int32_t Variable_DefineFromPackage(const char* name, int32_t scope, int32_t slot) {
  if (scope == VARSCOPE_BUILTIN) return Variable_FindBuiltIn(name);
  // A slot whose id would not fit (or would fall among the built-ins) names
  // nothing: the caller reports the name as not found.
  if (slot < 0 || slot >= kMaxVariableSlot) return -1;
  if (scope == VARSCOPE_GLOBAL)
    StoreSlotName(&g_GlobalVarNames, &s_GlobalVarNameCapacity, &g_GlobalVarNameCount, slot, name);
  else if (scope == VARSCOPE_SELF)
    StoreSlotName(&g_InstanceVarNames, &s_InstanceVarNameCapacity, &g_InstanceVarNameCount, slot, name);
  return slot + VARIABLE_ID_USER_BASE;
}

// The index is built on the first lookup after it went stale, so filing many names during loading
// does not rebuild it each time.
static int32_t FindInTable(char** table, int32_t count, SlotNameIndex& index, const char* name) {
  if (name == nullptr) return -1;
  if (index.count != count || index.table != table) {
    index.slots.clear();
    // Walks downwards so that, for a name held by several slots, the lowest slot is assigned last
    // and remains. Null slots are skipped.
    for (int32_t i = count - 1; i >= 0; --i) {
      if (table[i] != nullptr) index.slots[table[i]] = i;
    }
    index.table = table;
    index.count = count;
  }
  auto found = index.slots.find(name);
  return found != index.slots.end() ? found->second : -1;
}

int32_t Variable_FindInstanceSlot(const char* name) {
  return FindInTable(g_InstanceVarNames, g_InstanceVarNameCount, s_InstanceSlotIndex, name);
}

int32_t Variable_FindGlobalSlot(const char* name) {
  return FindInTable(g_GlobalVarNames, g_GlobalVarNameCount, s_GlobalSlotIndex, name);
}

// Whether a scope object files its names in the global table.
static bool UsesGlobalTable(KvObjectBase* scope) { return scope == g_GlobalObject && !g_GcEnabled; }

// With g_GcEnabled set, even the global object's names are looked up in the instance table, so the
// same object may use either table depending on that flag.
int32_t Variable_FindSlot(KvObjectBase* scope, const char* name) {
  return UsesGlobalTable(scope) ? Variable_FindGlobalSlot(name) : Variable_FindInstanceSlot(name);
}

// The slots found for the texts of records, each by its record's address:
// the record (with a reference of its own, so that it is neither freed nor
// appended to, and its text stays what it was), the stamp then, and the slot.
struct TextSlot {
  RefString* record = nullptr;
  uint32_t stamp = 0;
  int32_t slot = -1;
};
// Each record can go to one entry only; another record that maps to the same entry takes its
// place, so the cache needs no search and stays bounded at 64 held references.
static TextSlot s_TextSlots[64];

static void ForgetTextSlots() {
  for (TextSlot& kept : s_TextSlots) {
    if (kept.record != nullptr) kept.record->Release();
    kept = TextSlot{};
  }
}

// Only a hit is kept. A name without a slot returns -1 and leaves the entry as it was, so it is
// looked up afresh next time.
[[gnu::noinline]] static int32_t FindAndKeepTextSlot(TextSlot& kept, RefString* record, const char* name) {
  const int32_t slot = Variable_FindInstanceSlot(name);
  if (slot < 0) return slot;
  // The new reference is taken before the old one is given back, because both may be the same
  // record when only its stamp was out of date. The other order could release the last reference
  // to a record about to be kept.
  ++record->count;
  if (kept.record != nullptr) kept.record->Release();
  kept = TextSlot{record, s_SlotNamesStamp, slot};
  return slot;
}

int32_t Variable_FindSlotOfText(KvObjectBase* scope, RefString* record, const char* name) {
  if (name == nullptr || record == nullptr || UsesGlobalTable(scope)) return Variable_FindSlot(scope, name);
  // Drops the low four address bits and uses the next six as the entry number. Address 0x1230
  // gives 0x123, whose low six bits are 35; records 1024 bytes apart share an entry.
  TextSlot& kept = s_TextSlots[((uintptr_t)record >> 4) & 63];
  // Comparing addresses is enough to know the text: the held reference keeps the record alive, so
  // its address cannot have passed to another record. The stamp shows that no name was filed
  // since.
  if (kept.record == record && kept.stamp == s_SlotNamesStamp) return kept.slot;
  return FindAndKeepTextSlot(kept, record, name);
}

// Returns a plain slot number, without the id base added. A gap in the table is reused before the
// table is extended.
int32_t Variable_FindOrAddSlot(KvObjectBase* scope, const char* name) {
  int32_t slot = Variable_FindSlot(scope, name);
  if (slot >= 0) return slot;
  bool global = UsesGlobalTable(scope);
  char*** table = global ? &g_GlobalVarNames : &g_InstanceVarNames;
  int32_t* capacity = global ? &s_GlobalVarNameCapacity : &s_InstanceVarNameCapacity;
  int32_t* count = global ? &g_GlobalVarNameCount : &g_InstanceVarNameCount;
  // The first free slot below the used count, else the next one.
  for (slot = 0; slot < *count; ++slot) {
    if ((*table)[slot] == nullptr) break;
  }
  // Reached only when every slot is taken. Growing by half spares a reallocation for each added
  // name: an empty table goes to 17 entries, one of 16 to 25.
  if (slot == *capacity) EnsureCapacity(table, capacity, *capacity + (*capacity > 0 ? *capacity / 2 : 16) + 1);
  StoreSlotName(table, capacity, count, slot, name);
  return slot;
}

int32_t Variable_FindAnyId(const char* name) {
  int32_t id = Variable_FindBuiltIn(name);
  if (id >= 0) return id;
  id = Variable_FindInstanceSlot(name);
  if (id >= 0) return id;
  id = Variable_FindGlobalSlot(name);
  if (id >= 0) return id + VARIABLE_ID_USER_BASE;
  return -1;
}

static const char* LocalName(const char* codeName, int32_t index) {
  if (codeName == nullptr) return nullptr;
  for (int32_t i = 0; i < s_LocalNameCount; ++i) {
    const LocalNameEntry& entry = s_LocalNames[i];
    if (entry.codeName == nullptr || strcmp(entry.codeName, codeName) != 0) continue;
    for (int32_t j = 0; j < entry.count; ++j) {
      if (entry.indexes[j] == index) return entry.names[j];
    }
    // The first entry with this code name decides; a second entry of the same name is not
    // searched.
    return nullptr;
  }
  return nullptr;
}

// Turns an id back into text. Ids below 100000 go to the built-in table, so an id in the unused
// range above the built-ins yields that table's placeholder text. Otherwise the scope chooses the
// name table, and the result is never null for a user id.
const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id) {
  if (id < VARIABLE_ID_USER_BASE) return Variable_BuiltInName(id);
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  const char* name = nullptr;
  // Without g_BytecodeV15 the package has one name table for its variables, so the scope plays no
  // part.
  if (!g_BytecodeV15) {
    if (slot < s_PackageVarNameCount) name = s_PackageVarNames[slot];
  } else if (scope == VARSCOPE_GLOBAL) {
    if (slot < g_GlobalVarNameCount) name = g_GlobalVarNames[slot];
  } else if (scope == VARSCOPE_LOCAL || scope == VARSCOPE_CLOSURE) {
    // Local slots have meaning only within one code entry, so a null codeName finds no name here.
    name = LocalName(codeName, slot);
  } else if (scope == VARSCOPE_SELF || scope == VARSCOPE_STACKTOP || scope == VARSCOPE_SCOPECHAIN ||
             scope > VARIABLE_ID_USER_BASE) {
    if (slot < g_InstanceVarNameCount) name = g_InstanceVarNames[slot];
  }
  return name != nullptr ? name : "<unknown variable>";
}

static bool ReadU32(const uint8_t* table, size_t tableSize, size_t* pos, uint32_t* out) {
  // Compares the bytes left instead of adding 4 to the position, so the test cannot overflow. On
  // failure neither the position nor the output is changed.
  if (*pos > tableSize || tableSize - *pos < 4) return false;
  // Copying bytes avoids any need for the table to be aligned to four bytes.
  memcpy(out, table + *pos, 4);
  *pos += 4;
  return true;
}

// Relies on s_LocalNameCount and each entry's count covering only what was filled, so it can also
// clean up after a load that stopped early.
static void FreeLocalNames() {
  for (int32_t i = 0; i < s_LocalNameCount; ++i) {
    LocalNameEntry& entry = s_LocalNames[i];
    MM_Free(entry.codeName);
    for (int32_t j = 0; j < entry.count; ++j) MM_Free(entry.names[j]);
    MM_Free(entry.names);
    MM_Free(entry.indexes);
  }
  MM_Free(s_LocalNames);
  s_LocalNames = nullptr;
  s_LocalNameCount = 0;
}

// Replaces the table loaded before, even when the new data turns out to be damaged. Names are
// copied, so the package memory need not outlive the call.
bool Variable_LoadLocalNames(const uint8_t* table, size_t tableSize, const uint8_t* packageBase,
                             size_t packageSize) {
  FreeLocalNames();
  size_t pos = 0;
  uint32_t entryCount;
  if (table == nullptr || !ReadU32(table, tableSize, &pos, &entryCount)) return false;
  // Every entry takes at least 8 bytes: a larger count is damage.
  if (entryCount > (tableSize - pos) / 8) return false;
  if (entryCount == 0) return true;
  s_LocalNames = (LocalNameEntry*)MM_AllocClear(sizeof(LocalNameEntry) * entryCount);
  for (uint32_t e = 0; e < entryCount; ++e) {
    uint32_t localCount, nameOffset;
    if (!ReadU32(table, tableSize, &pos, &localCount) || !ReadU32(table, tableSize, &pos, &nameOffset))
      return false;
    // Each local is a pair of 4-byte values. This check covers all of them at once, which is why
    // the results of the two reads in the inner loop need no test.
    if (localCount > (tableSize - pos) / 8) return false;
    const char* codeName = ImageText(packageBase, packageSize, nameOffset);
    if (codeName == nullptr) return false;
    // The entry is counted before its locals are read, so that a return from the inner loop leaves
    // it reachable for FreeLocalNames. Its fields start at zero from MM_AllocClear.
    LocalNameEntry& entry = s_LocalNames[s_LocalNameCount++];
    entry.codeName = MM_CopyText(codeName);
    if (localCount > 0) {
      entry.indexes = (int32_t*)MM_AllocClear(sizeof(int32_t) * localCount);
      entry.names = (char**)MM_AllocClear(sizeof(char*) * localCount);
    }
    for (uint32_t j = 0; j < localCount; ++j) {
      uint32_t index = 0, localNameOffset = 0;
      ReadU32(table, tableSize, &pos, &index);
      ReadU32(table, tableSize, &pos, &localNameOffset);
      const char* localName = ImageText(packageBase, packageSize, localNameOffset);
      if (localName == nullptr) return false;
      entry.indexes[entry.count] = (int32_t)index;
      entry.names[entry.count] = MM_CopyText(localName);
      ++entry.count;
    }
  }
  return true;
}

int32_t Variable_LocalNameEntryCount() { return s_LocalNameCount; }

// The returned text belongs to the table and is valid until the local names are loaded again or
// freed. localCount may be null when it is not wanted.
const char* Variable_LocalNameEntry(int32_t e, int32_t* localCount) {
  if (e < 0 || e >= s_LocalNameCount) return nullptr;
  if (localCount) *localCount = s_LocalNames[e].count;
  return s_LocalNames[e].codeName;
}

bool Variable_LocalNameAt(int32_t e, int32_t j, int32_t* slot, const char** name) {
  if (e < 0 || e >= s_LocalNameCount || j < 0 || j >= s_LocalNames[e].count) return false;
  if (slot) *slot = s_LocalNames[e].indexes[j];
  if (name) *name = s_LocalNames[e].names[j];
  return true;
}

// All owned texts are freed first, while the pointers and counts are still there, and only then is
// the state replaced by an empty one.
void Variable_FreeNames() {
  for (int32_t i = 0; i < s_PackageVarNameCount; ++i) MM_Free(s_PackageVarNames[i]);
  MM_Free(s_PackageVarNames);
  // Runs to the capacity, not the count; this is sound because EnsureCapacity sets every unused
  // entry to null.
  for (int32_t i = 0; i < s_GlobalVarNameCapacity; ++i) MM_Free(g_GlobalVarNames[i]);
  MM_Free(g_GlobalVarNames);
  for (int32_t i = 0; i < s_InstanceVarNameCapacity; ++i) MM_Free(g_InstanceVarNames[i]);
  MM_Free(g_InstanceVarNames);
  FreeLocalNames();
  ForgetTextSlots();
  g_VariableRunState = VariableRunState{};
  // The index keys view texts freed above, so both indexes are dropped before any later lookup.
  s_GlobalSlotIndex = SlotNameIndex{};
  s_InstanceSlotIndex = SlotNameIndex{};
  // The stamp moves on instead of going back to 1, so slots remembered under the old tables do not
  // match the new ones.
  ++s_SlotNamesStamp;
}

// ---- access on one object ----

// The cell of a user slot, or null when the object cannot hold that slot.
static RValue* SlotCell(KvObjectBase* object, int32_t slot) {
  if (object == nullptr || slot < 0) return nullptr;
  // The bound is checked here, before GetSlotRef, when the object has a slot array. A slot past
  // its capacity counts as not held, and the callers report failure.
  if (object->slots != nullptr && (uint32_t)slot >= object->slotCapacity) return nullptr;
  return object->GetSlotRef(slot);
}

// An object without slots keeps its user variables in its list.
static bool UsesList(KvObjectBase* object) { return object->slotCount <= 0 && object->Properties() != nullptr; }

// The id is handled in two ways: a list is asked with the full id, a slot array with the id less
// 100000. Ids from 10000 to 99999 give a negative slot and so fail on objects with slots.
bool Variable_GetValue(KvObjectBase* instance, int32_t id, int32_t index, RValue* result) {
  if (instance == nullptr) return false;
  if (id < VARIABLE_ID_BUILTIN_LIMIT) {
    if (id < 0 || id >= g_BuiltinVarCount || g_BuiltinVars[id].getter == nullptr) return false;
    // A built-in variable of the game ignores the instance and takes none
    // (self may be the global object or a struct); one of the instance
    // fails without an instance.
    return g_BuiltinVars[id].getter(AsInstance(instance), index, result);
  }
  if (UsesList(instance)) return instance->Properties()->GetValue(id, index, result);
  RValue* cell = SlotCell(instance, id - VARIABLE_ID_USER_BASE);
  if (cell == nullptr) return false;
  return RValue_GetIndexed(result, cell, index);
}

bool Variable_SetValue(KvObjectBase* instance, int32_t id, int32_t index, RValue* value) {
  if (instance == nullptr) return false;
  if (id < VARIABLE_ID_BUILTIN_LIMIT) {
    if (id < 0 || id >= g_BuiltinVarCount) return false;
    const BuiltinVariable& entry = g_BuiltinVars[id];
    // Both marks must allow the write; a read-only variable makes the call return false without
    // touching anything.
    if (!entry.canSet || entry.setter == nullptr) return false;
    return entry.setter(AsInstance(instance), index, value);
  }
  if (UsesList(instance)) {
    instance->Properties()->SetValue(id, index, value);
    return true;
  }
  RValue* cell = SlotCell(instance, id - VARIABLE_ID_USER_BASE);
  if (cell == nullptr) return false;
  RValue_SetIndexed(cell, value, index);
  return true;
}

// Writes into a cell keeping its property flags (a new variable gets
// enumerable, configurable and writable).
static void WriteKeepingFlags(RValue* cell, RValue* value, int32_t index) {
  // The flags are taken before the write and put back after it, so assigning to a variable does
  // not change whether it can be deleted or written.
  uint32_t flags = cell->Kind() == KIND_UNSET ? FLAGS_NEW_VARIABLE : cell->flags;
  RValue_SetIndexed(cell, value, index);
  cell->flags = flags;
}

// A function object for a name that is a built-in function; false when the
// name is none or the object model cannot make one yet.
static bool BuiltinFunctionFallback(const char* name, RValue* result) {
  int32_t functionId;
  if (!Function_Find(name, &functionId)) return false;
  if (functionId < 0 || functionId >= g_BuiltinFunctionCount) return false;
  if (g_BuiltinFunctionObjectHook == nullptr) return false;
  // The result is cleared only after every check has passed. When the function returns false the
  // caller's result is as it was, and GlobalGet goes on using it.
  RValue_Free(result);
  RValue_SetReleased(result);
  g_BuiltinFunctionObjectHook(result, &g_BuiltinFunctions[functionId]);
  return true;
}

// An unset slot does not end the search: the global object's list is tried by name, then the
// built-in functions. The list is skipped entirely when the object has no slots, since UsesList
// already answered from it.
bool Variable_GlobalGet(int32_t id, int32_t index, RValue* result) {
  KvObjectBase* global = g_GlobalObject;
  if (global == nullptr) return false;
  if (UsesList(global)) return global->Properties()->GetValue(id, index, result);
  RValue* cell = SlotCell(global, id - VARIABLE_ID_USER_BASE);
  if (cell == nullptr) return false;
  if (cell->Kind() == KIND_UNSET && global->Properties() != nullptr) {
    const char* name = Variable_GetName(nullptr, VARSCOPE_GLOBAL, id);
    VariableNode* node = global->Properties()->FindByName(name);
    if (node != nullptr) {
      RValue_Free(result);
      RValue_Copy(result, &node->value);
      return true;
    }
    if (BuiltinFunctionFallback(name, result)) return true;
  }
  // Reached for a set slot, and also for an unset one that neither the list nor a built-in
  // function could supply.
  return RValue_GetIndexed(result, cell, index);
}

bool Variable_GlobalSet(int32_t id, int32_t index, RValue* value) {
  KvObjectBase* global = g_GlobalObject;
  if (global == nullptr) return false;
  if (UsesList(global)) {
    global->Properties()->SetValue(id, index, value);
    return true;
  }
  const int32_t slot = id - VARIABLE_ID_USER_BASE;
  // A name added while the game runs (variable_global_set of a name the
  // package never declared) may lie past the slot array the package sized:
  // the array grows to hold it. An id that names no variable stays refused.
  const int32_t named = UsesGlobalTable(global) ? g_GlobalVarNameCount : g_InstanceVarNameCount;
  if (global->slots != nullptr && slot >= 0 && slot < named && (uint32_t)slot >= global->slotCapacity) {
    // Leaves spare room beyond the slot needed: slot 40 with a capacity of 32 gives 41 + 16 = 57.
    const int32_t capacity = slot + 1 + (int32_t)global->slotCapacity / 2;
    KvObjectBase_GrowSlotArray(global, capacity, capacity);
  }
  // The cell is fetched after the growth, because a pointer into the old array might no longer be
  // valid.
  RValue* cell = SlotCell(global, slot);
  if (cell == nullptr) return false;
  WriteKeepingFlags(cell, value, index);
  return true;
}

// ---- scope chain ----

static bool IsAccessor(const RValue* v) {
  return v->Kind() == KIND_OBJECT && v->obj != nullptr && v->obj->objectKind == ObjKind_Accessor;
}

// The set cell of the variable in one scope: its slot, else the node of that
// name in its list; null when the scope does not have it.
static RValue* ScopeCell(KvObjectBase* scope, int32_t slot, const char* name, VariableNode** outNode) {
  *outNode = nullptr;
  // Uses slotCount as the bound, so a scope with fewer slots than the id asks for goes straight to
  // the search by name.
  if (slot >= 0 && slot < scope->slotCount) {
    RValue* cell = SlotCell(scope, slot);
    if (cell != nullptr && cell->Kind() != KIND_UNSET) return cell;
  }
  if (scope->Properties() != nullptr) {
    VariableNode* node = scope->Properties()->FindByName(name);
    if (node != nullptr && node->value.Kind() != KIND_UNSET) {
      *outNode = node;
      return &node->value;
    }
  }
  return nullptr;
}

// Walks outwards from g_GlobalScope through outerScope and takes the first scope that yields a set
// value, so inner variables hide outer ones. The result is unset before the walk, which lets each
// step tell whether a value was read.
bool Variable_ScopeGet(int32_t id, int32_t index, RValue* result) {
  const char* name = Variable_GetName(nullptr, VARSCOPE_SCOPECHAIN, id);
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  RValue_Free(result);
  *result = RValue_MakeUnset();
  for (KvObjectBase* scope = g_GlobalScope; scope != nullptr; scope = scope->outerScope) {
    VariableNode* node;
    RValue* cell = ScopeCell(scope, slot, name, &node);
    if (cell == nullptr) continue;
    bool ok = RValue_GetIndexed(result, cell, index);
    // A cell can be set and still give nothing for this index; the search then continues in the
    // next outer scope.
    if (result->Kind() == KIND_UNSET) continue;
    if (IsAccessor(result)) {
      KvObjectBase* accessor = result->obj;
      *result = RValue_MakeUnset();
      // The hook gets the scope where the accessor was found as self, not the scope where the
      // search began. The result was put back to unset first, so without a hook the accessor
      // object does not leak out as the value.
      return g_AccessorGetHook != nullptr && g_AccessorGetHook(accessor, scope, result);
    }
    return ok;
  }
  return BuiltinFunctionFallback(name, result);
}

bool Variable_ScopeSet(int32_t id, int32_t index, RValue* value) {
  const char* name = Variable_GetName(nullptr, VARSCOPE_SCOPECHAIN, id);
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  KvObjectBase* target = nullptr;
  RValue* cell = nullptr;
  // The loop stops as soon as a cell is found, so target is the scope that owns it, which the
  // accessor call below needs.
  for (KvObjectBase* scope = g_GlobalScope; scope != nullptr && cell == nullptr; scope = scope->outerScope) {
    VariableNode* node;
    cell = ScopeCell(scope, slot, name, &node);
    if (cell != nullptr) target = scope;
  }
  // A name that no scope has is created in g_GlobalScope, where the search started, and not in the
  // outermost scope.
  if (cell == nullptr) {
    target = g_GlobalScope;
    if (target == nullptr) return false;
    if (target->slotCount <= 0) {
      if (target->Properties() == nullptr) return false;
      target->Properties()->SetValue(id, index, value);
      return true;
    }
    cell = SlotCell(target, slot);
    if (cell == nullptr) return false;
  }
  if (IsAccessor(cell)) {
    if (g_AccessorSetHook == nullptr) return false;
    return g_AccessorSetHook(cell->obj, target, value);
  }
  WriteKeepingFlags(cell, value, index);
  return true;
}

// Only the nearest scope that has the variable is changed, so an outer variable of the same name
// becomes visible afterwards. A variable without the configurable flag is kept and the call
// returns false.
bool Variable_ScopeDelete(int32_t id, int32_t index) {
  (void)index;
  const char* name = Variable_GetName(nullptr, VARSCOPE_SCOPECHAIN, id);
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  for (KvObjectBase* scope = g_GlobalScope; scope != nullptr; scope = scope->outerScope) {
    VariableNode* node;
    RValue* cell = ScopeCell(scope, slot, name, &node);
    if (cell == nullptr) continue;
    if ((cell->flags & FLAG_CONFIGURABLE) == 0) return false;
    // A list variable loses its node. A slot variable only has its value cleared, because the slot
    // number belongs to the name table and must stay usable for that name.
    if (node != nullptr) {
      scope->Properties()->Remove(node);
    } else {
      RValue_Free(cell);
      *cell = RValue_MakeUnset();
    }
    return true;
  }
  // Deleting a name that no scope has counts as success.
  return true;
}

// ---- dotted targets ----

static CScriptInstance* FirstTargetInstance(int32_t target) {
  CScriptInstance* found = nullptr;
  Instance_ForEachTarget(
      target,
      [](CScriptInstance* instance, void* context) {
        *static_cast<CScriptInstance**>(context) = instance;
        return false;
      },
      &found);
  return found;
}

// The flag lets the caller tell a target without instances from an instance whose read failed, as
// both return false. It is cleared first so that an earlier miss does not linger.
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t index, RValue* result) {
  g_NoInstanceFound = 0;
  CScriptInstance* instance = FirstTargetInstance(target);
  if (instance == nullptr) {
    g_NoInstanceFound = 1;
    return false;
  }
  return Variable_GetValue(instance, id, index, result);
}

bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, RValue* value) {
  bool named = target == TARGET_ALL || target >= 0;
  if (!named) return false;
  // Bundles the arguments because the callback has no captures and receives only one context
  // pointer.
  struct Write {
    int32_t id;
    int32_t index;
    RValue* value;
  } write{id, index, value};
  int32_t written = Instance_ForEachTarget(
      target,
      [](CScriptInstance* instance, void* context) {
        auto* w = static_cast<Write*>(context);
        // The outcome of a single write is not collected: one instance refusing the value neither
        // stops the others nor makes the whole call fail.
        Variable_SetValue(instance, w->id, w->index, w->value);
        return true;
      },
      &write);
  if (written > 0) return true;
  // Targets below 100000 are object indexes and can be named in the message; instance ids and
  // TARGET_ALL are reported by number alone.
  if (target >= 0 && target < VARIABLE_ID_USER_BASE) {
    // An absent object or one without a name shows as "(null)".
    const char* name = Instance_ObjectName(target);
    if (name == nullptr || std::strcmp(name, "<undefined>") == 0) name = "(null)";
    VM_FatalError("Unable to find any instance for object index '%d' name '%s'", target, name);
  } else {
    VM_FatalError("Unable to find any instance for object index '%d'", target);
  }
  return false;
}

const char* Variable_TargetName(int32_t target) {
  const char* name = nullptr;
  // An instance id or TARGET_ALL must first be resolved to an instance, whose object index gives
  // the name; a smaller target is itself that index.
  if (target == TARGET_ALL || target >= VARIABLE_ID_USER_BASE) {
    CScriptInstance* instance = FirstTargetInstance(target);
    if (instance == nullptr) {
      if (target == TARGET_ALL) g_NoInstanceFound = 1;
      return "<unknown_object>";
    }
    name = Instance_ObjectName(instance->i_objindex);
  } else if (target >= 0) {
    name = Instance_ObjectName(target);
  }
  return name != nullptr ? name : "<unknown_object>";
}

// ---- globals in game save ----

void Variable_SaveGlobals(IBuffer* buffer) {
  // The layout is the slot count, one serialised value per slot, the flag count, then each flag as
  // a 32-bit number. Variable_LoadGlobals reads in exactly this order, so the two must change
  // together.
  RValue number = RValue_MakeReal((double)g_GlobalVarNameCount);
  buffer->Write(BUFFER_S32, &number);
  for (int32_t slot = 0; slot < g_GlobalVarNameCount; ++slot) {
    RValue* cell = SlotCell(g_GlobalObject, slot);
    RValue unset = RValue_MakeUnset();
    // A slot the global object cannot hold is written as an unset value, so the number of values
    // always equals the count written before them.
    RValue_Serialise(cell != nullptr ? cell : &unset, buffer);
  }
  number = RValue_MakeReal((double)g_GlobalVarFlagCount);
  buffer->Write(BUFFER_S32, &number);
  for (int32_t i = 0; i < g_GlobalVarFlagCount; ++i) {
    number = RValue_MakeReal(g_GlobalVarFlags[i] ? 1.0 : 0.0);
    buffer->Write(BUFFER_S32, &number);
  }
}

static bool ReadS32(IBuffer* buffer, int32_t* out) {
  RValue number = RValue_MakeReal(0.0);
  if (buffer->Read(BUFFER_S32, &number) != BUFFER_OK) return false;
  *out = RValue_ToInt32(&number);
  RValue_Free(&number);
  return true;
}

bool Variable_LoadGlobals(IBuffer* buffer) {
  int32_t count;
  if (!ReadS32(buffer, &count)) return false;
  // Slots are saved without names, so a different count means the values could no longer be
  // matched to their variables.
  if (count != g_GlobalVarNameCount) {
    VM_FatalError("Save game format has changed");
    return false;
  }
  // Values are read straight into the live globals. If one fails to read, those before it keep
  // what was loaded and the failed slot has already lost its old value.
  for (int32_t slot = 0; slot < count; ++slot) {
    RValue* cell = SlotCell(g_GlobalObject, slot);
    RValue scratch = RValue_MakeUnset();
    // A value for a slot that cannot be held is still read, into scratch, because skipping it
    // would leave the buffer position wrong for the next one.
    RValue* target = cell != nullptr ? cell : &scratch;
    RValue_Release(target);
    bool ok = RValue_Deserialise(target, buffer);
    if (target == &scratch) RValue_Release(&scratch);
    if (!ok) return false;
  }
  int32_t flagCount;
  if (!ReadS32(buffer, &flagCount) || flagCount < 0) return false;
  // Each flag takes four bytes: a longer table than the buffer holds is damage.
  if (flagCount > (buffer->size - buffer->position) / 4) return false;
  if (flagCount == 0) {
    MM_Free(g_GlobalVarFlags);
    g_GlobalVarFlags = nullptr;
  } else {
    g_GlobalVarFlags = (uint8_t*)MM_Realloc(g_GlobalVarFlags, (size_t)flagCount);
  }
  g_GlobalVarFlagCount = flagCount;
  for (int32_t i = 0; i < flagCount; ++i) {
    int32_t flag;
    if (!ReadS32(buffer, &flag)) {
      // Memory gained from MM_Realloc has no defined content, so the flags not read are cleared
      // before giving up.
      memset(g_GlobalVarFlags + i, 0, (size_t)(flagCount - i));
      return false;
    }
    g_GlobalVarFlags[i] = flag != 0 ? 1 : 0;
  }
  return true;
}

bool Variable_IsGlobalVarDeclared(int32_t id) {
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  if (slot < 0 || slot >= g_GlobalVarFlagCount) return false;
  return g_GlobalVarFlags[slot] != 0;
}

// An id outside the flag table is ignored, and Variable_IsGlobalVarDeclared answers false for it;
// the table is not enlarged here.
void Variable_DeclareGlobalVar(int32_t id) {
  int32_t slot = id - VARIABLE_ID_USER_BASE;
  if (slot < 0 || slot >= g_GlobalVarFlagCount) return;
  g_GlobalVarFlags[slot] = 1;
}

// All flags start clear. With 10000 entries the table covers ids 100000 to 109999.
void Variable_InitGlobalVarFlags() {
  MM_Free(g_GlobalVarFlags);
  g_GlobalVarFlags = (uint8_t*)MM_AllocClear(GLOBALVAR_FLAG_INITIAL);
  g_GlobalVarFlagCount = GLOBALVAR_FLAG_INITIAL;
}

// ---- string built-in variables ----

void Variable_SetStringVar(int32_t which, const RValue* value) {
  if (which < 0 || which >= STRING_VAR_COUNT || value == nullptr) return;
  RefString* record = nullptr;
  if (value->Kind() == KIND_STRING) {
    record = value->str;
    // The reference is added before the old record is released below. Setting a variable to the
    // string it already holds would otherwise risk freeing that very record.
    if (record != nullptr) ++record->count;
  } else {
    // Any other value is kept as the text it prints as.
    RValue shown = *value;
    int32_t capacity = 64;
    char* text = (char*)MM_Alloc((size_t)capacity);
    text[0] = 0;
    char* cursor = text;
    // Gets the addresses of the buffer, cursor and capacity so that a long text can be given a
    // larger buffer; the text is therefore read and freed through the variable after the call.
    RValue_AppendText(&cursor, &text, &capacity, &shown);
    record = RefString_Create(text);
    MM_Free(text);
  }
  g_StringBuiltinVars[which] = RefString_ReleaseRecord(g_StringBuiltinVars[which]);
  g_StringBuiltinVars[which] = record;
}

void Variable_GetStringVar(int32_t which, RValue* result) {
  RValue_Free(result);
  RefString* record = which >= 0 && which < STRING_VAR_COUNT ? g_StringBuiltinVars[which] : nullptr;
  if (record == nullptr) {
    RValue_InitString(result, "");
    return;
  }
  ++record->count;
  // Clears the whole 64-bit value before the pointer goes in, so no old bits remain where a
  // pointer is narrower than that.
  result->v64 = 0;
  result->str = record;
  result->flags = 0;
  result->kind = KIND_STRING;
}

// Turns a null value into a failed write; any other value is stored, with non-strings converted to
// text.
static bool SetStringVar(int32_t which, RValue* value) {
  if (value == nullptr) return false;
  Variable_SetStringVar(which, value);
  return true;
}

// These setters fit the built-in table's signature but ignore the instance and the index, since
// each string exists once for the whole game.
bool SV_CaptionScore(CInstance*, int32_t, RValue* value) { return SetStringVar(STRING_VAR_CAPTION_SCORE, value); }
bool SV_CaptionLives(CInstance*, int32_t, RValue* value) { return SetStringVar(STRING_VAR_CAPTION_LIVES, value); }
bool SV_CaptionHealth(CInstance*, int32_t, RValue* value) { return SetStringVar(STRING_VAR_CAPTION_HEALTH, value); }
bool SV_ErrorLast(CInstance*, int32_t, RValue* value) { return SetStringVar(STRING_VAR_ERROR_LAST, value); }
