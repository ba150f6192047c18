// The registry of built-in functions: every script-callable routine of the
// runtime, filed by name at start-up; the index is the function id.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

// The common signature of every built-in: it writes its answer into result and
// reads its arguments from args[0 .. argc-1].
using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A built-in's lean entry, which the interpreter may try before the routine
// without publishing its own state: given the n arguments (a count the
// routine's range takes) and a cleared result, it either completes the call
// exactly as the routine would (same result, same effects) and answers true,
// or changes nothing at all and answers false, after which the routine runs
// (and reports what it reports). It never reports, runs script, reads self,
// other or the running built-in, nor touches the interpreter.
using BuiltinLean = bool (*)(RValue* args, int32_t n, RValue* result);

constexpr int32_t BUILTIN_NAME_SIZE = 64;

struct BuiltinFunction {
  // NUL-terminated, at most 63 characters, never null: the static table's own
  // text for a built-in registered from one, else the registry's copy.
  const char* name;
  BuiltinRoutine routine;
  int32_t argCount;              // registered count; -1: any number of arguments
  uint8_t flag;
  int16_t minArgs;               // calls outside [minArgs, maxArgs] never reach the routine
  int16_t maxArgs;               // -1: no upper bound
  uint16_t leanIndex;            // its lean entry in g_BuiltinLeans; 0: none, every call runs the routine
  uint32_t nameHash;             // Function_NameHash of the name, for the name index
};

// The lean entries of the registered built-ins, filed once each (a record
// keeps a 16-bit index, so that it stays 32 bytes); entry 0 is none. A table
// that is full files no more: those built-ins run their routines.
constexpr int32_t BUILTIN_LEAN_CAPACITY = 256;
extern BuiltinLean g_BuiltinLeans[BUILTIN_LEAN_CAPACITY];
// The index of the lean entry in g_BuiltinLeans, filing it if new; 0 for
// null or when the table is full.
uint16_t Function_FileLean(BuiltinLean lean);
// The lean entry of a record, or null.
inline BuiltinLean Function_Lean(const BuiltinFunction* f) { return g_BuiltinLeans[f->leanIndex]; }
static_assert(sizeof(BuiltinFunction) == 32, "the interpreter indexes the records by a shift");

// The hash the name index files a name under: FNV-1a over its bytes, mixed so
// every byte reaches the low bits. Kept in the static tables, so registering
// a table computes nothing per name.
constexpr uint32_t Function_NameHash(const char* name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ (uint8_t)name[i]) * 16777619u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}

// Function ids.
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_SCRIPT_EXECUTE = 499999;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;
// The table grows by this many records at a time.
constexpr int32_t BUILTIN_TABLE_GROWTH = 500;

extern BuiltinFunction* g_BuiltinFunctions;
extern int32_t g_BuiltinFunctionCount;
extern int32_t g_BuiltinFunctionCapacity;
// The record of the built-in being called (null outside a call).
extern BuiltinFunction* g_CurrentBuiltin;

// Appends a record with a copy of the name and files it in the name index;
// returns the new count. Duplicate names are kept (look-ups find the first).
int32_t Function_Add(const char* name, BuiltinRoutine routine, int32_t argCount, uint8_t flag);
// Makes room for `count` records in all, so that registering that many moves
// nothing; a later add past it grows the table as usual.
void Function_Reserve(int32_t count);
// The same with an accepted range; the registered count is minArgs when the
// range is one number, else -1.
int32_t Function_AddRange(const char* name, BuiltinRoutine routine, int16_t minArgs, int16_t maxArgs, uint8_t flag);
// Gives the first record of exactly that name a new routine (and no lean
// entry: one stands for the routine it came with); unknown names are ignored.
void Function_Replace(const char* name, BuiltinRoutine routine);
// Gives record id (a registered one) the lean entry, or none for null.
void Function_GiveLean(int32_t id, BuiltinLean lean);

// A store that a lean entry of three arguments may offer beside itself
// (a map's replace), for a call whose first two arguments are a caller's
// locals and whose answer nobody reads, made shortly after a call of
// another built-in (a map's lookup) whose lean entry may have found the
// place for the same two: the arguments given apart, where they lie. It
// either completes the call exactly as the routine would (the answer
// aside) and answers true, or changes nothing and answers false, after
// which the call runs as usual. The same rules hold as for a lean entry.
using BuiltinDirectStore = bool (*)(const RValue* first, const RValue* second, const RValue* third);
// Files the direct store of the (filed) lean entry lean, which follows
// calls whose lean entry is reader; a lean entry not filed gets none.
void Function_GiveDirectStore(BuiltinLean lean, BuiltinLean reader, BuiltinDirectStore store);
// The direct store offered beside the lean entry, with the lean entry of
// the calls it follows (*reader); null for none.
BuiltinDirectStore Function_DirectStore(BuiltinLean lean, BuiltinLean* reader);
// The same for a lean entry of two arguments (a map's lookup): the call
// made with its two arguments given apart, where they lie (a caller's
// locals), into a result that holds nothing on success; the same rules.
using BuiltinDirectRead = bool (*)(const RValue* first, const RValue* second, RValue* result);
void Function_GiveDirectRead(BuiltinLean lean, BuiltinDirectRead read);
BuiltinDirectRead Function_DirectRead(BuiltinLean lean);

// How many times a registered record has been changed (a routine replaced, a
// lean entry given, the table freed); adding records changes none. Code
// prepared against the records keeps what it resolved from them with the
// count it saw, and trusts it only while the count is the same. The count
// stops at BUILTIN_RECORD_CHANGES_LAST; from there on the count seen is
// BUILTIN_RECORD_CHANGES_NONE, which the count never equals.
constexpr uint32_t BUILTIN_RECORD_CHANGES_LAST = UINT32_MAX - 1;
constexpr uint32_t BUILTIN_RECORD_CHANGES_NONE = UINT32_MAX;
extern uint32_t g_BuiltinRecordChanges;
inline uint32_t Function_RecordChangesSeen() {
  return g_BuiltinRecordChanges != BUILTIN_RECORD_CHANGES_LAST ? g_BuiltinRecordChanges
                                                                : BUILTIN_RECORD_CHANGES_NONE;
}
// Resolves a callable name: script, extension function, "script_execute", built-in.
bool Function_Find(const char* name, int32_t* outId);
// Fills the outputs for a built-in index; leaves them untouched for any other index.
void Function_GetInfo(int32_t index, const char** outName, BuiltinRoutine* outRoutine,
                      int32_t* outArgCount, uint8_t* outFlag);
// Shutdown: frees the table.
void Function_FreeAll();

// The game's extension functions, reached by id from FUNCTION_ID_EXTENSION_BASE
// on. The io layer fills these at start-up (Extension_InstallHooks); while
// they are empty no extension function is found and a call runs nothing.
struct ExtensionHooks {
  // The id of the extension function of exactly that name, or -1.
  int32_t (*find)(const char* name) = nullptr;
  // Runs extension function `index`; false when nothing was run.
  bool (*call)(int32_t index, int32_t argc, RValue* args, RValue* result) = nullptr;
};
void Function_SetExtensionHooks(const ExtensionHooks& hooks);
const ExtensionHooks& Function_ExtensionHooks();
// Runs extension function `index` through the hooks; false when nothing ran.
bool Function_CallExtension(int32_t index, int32_t argc, RValue* args, RValue* result);
