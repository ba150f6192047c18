// Variable registries (built-in variables, global, instance, local and package
// variable names) and the access layer that reads and writes variables on
// instances, on the global object, along the scope chain and on dotted targets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/rvalue.h"

class CInstance;
struct KvObjectBase;
struct BuiltinFunction;

// ---- ids and scopes ----

constexpr int32_t MAX_BUILTIN_VARIABLES = 500;
// Every id below this names a built-in variable.
constexpr int32_t VARIABLE_ID_BUILTIN_LIMIT = 10000;
// User variable n has id VARIABLE_ID_USER_BASE + n.
constexpr int32_t VARIABLE_ID_USER_BASE = 100000;
// The globalvar flag table starts with this many clear entries.
constexpr int32_t GLOBALVAR_FLAG_INITIAL = 10000;

enum : int32_t {
  VARSCOPE_SELF = -1,
  VARSCOPE_GLOBAL = -5,
  VARSCOPE_BUILTIN = -6,
  VARSCOPE_LOCAL = -7,
  VARSCOPE_STACKTOP = -9,
  VARSCOPE_SCOPECHAIN = -11,
  VARSCOPE_CLOSURE = -12,
};

// Targets of dotted access besides object indexes and instance ids.
constexpr int32_t TARGET_ALL = -3;

// ---- built-in variables ----

// self is null when the access has no instance (the global object, a struct,
// the interpreter's built-in push): the game's variables ignore it, those of
// an instance then fail.
using BuiltinVarGetter = bool (*)(CInstance* self, int32_t index, RValue* result);
using BuiltinVarSetter = bool (*)(CInstance* self, int32_t index, RValue* value);

struct BuiltinVariable {
  // A static table's own text, or the table's copy when nameCopied is set.
  const char* name;
  BuiltinVarGetter getter;
  BuiltinVarSetter setter;  // null for a read-only variable
  uint8_t canSet;
  // n + 1 when reading the variable gives argument n of the running script
  // (the interpreter then reads the argument in place); 0 otherwise.
  uint8_t argument;
  // 1 when the subsystem behind the variable is not built yet and it answers
  // what the runtime gives without that subsystem.
  uint8_t notBuilt;
  uint8_t nameCopied;  // 1: name is a managed copy the table frees
  // 1 when the interpreter's loop may call the getter and setter itself, in
  // place of the push and pop routines: registered as BUILTIN_VAR_PLAIN.
  uint8_t inlineAccess;
  // For such a variable that reads a float field of the instance: the field
  // of an instance, and its offset from the instance once the loop has
  // found it (0 before; every instance has the same layout), after which
  // the loop reads the field in place.
  float* (*field)(CInstance* self);
  int32_t fieldOffset;
  // For such a field: what a store of a number that changes it marks
  // besides (BuiltinVarDef::changed), so that the loop stores it in place;
  // null where the setter does more.
  void (*changed)(CInstance* self);
};

extern BuiltinVariable g_BuiltinVars[MAX_BUILTIN_VARIABLES];
extern int32_t g_BuiltinVarCount;
// Counts the emptyings of the table (Variable_FreeBuiltIns). Between two, an
// entry's argument byte only goes from 0 to its final value, so what was
// read from the table stays true while the count is the same.

// Appends a built-in variable with a copy of the name.
void Variable_AddBuiltIn(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter);
// The same for a name the caller keeps for as long as the table lives (a
// static table's): the name is not copied.
void Variable_AddBuiltInKeepingName(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter);
// Index of the built-in of exactly that name, or -1.
int32_t Variable_FindBuiltIn(const char* name);
// The name, or "<unknown built-in variable>" outside the table.
const char* Variable_BuiltInName(int32_t index);
// Whether the entry was registered as not built (false outside the table).
bool Variable_BuiltInNotBuilt(int32_t index);
// Shutdown: frees the names, empties the table and frees the globalvar flags.
void Variable_FreeBuiltIns();

// ---- name registries ----

// Package variable-name table (older variable layout): id = index + 100000.
int32_t Variable_AddName(const char* name);
int32_t Variable_FindName(const char* name);
int32_t Variable_FindOrAdd(const char* name);

void Variable_ReserveTables(int32_t globalCount, int32_t instanceCount);
// Files a variable of the package's variable chunk; returns its id (the
// built-in index for scope -6, -1 when that name is no built-in).
int32_t Variable_DefineFromPackage(const char* name, int32_t scope, int32_t slot);
int32_t Variable_FindInstanceSlot(const char* name);
// Changes whenever a name is filed in a slot-name table or the tables are
// emptied: a slot found for a name stays right while the stamp (and the
// table and its count) stay the same.
uint32_t Variable_SlotNamesStamp();
int32_t Variable_FindGlobalSlot(const char* name);
int32_t Variable_FindSlot(KvObjectBase* scope, const char* name);
// Variable_FindSlot for the text (name) of a text record, remembered by the
// record: an object literal names its members with the same constant texts
// each time it runs. The record remembered is held (a reference of its own,
// given back when another takes its place or the names are freed), so its
// text cannot change; its slot holds while the stamp stays the same.
int32_t Variable_FindSlotOfText(KvObjectBase* scope, RefString* record, const char* name);
int32_t Variable_FindOrAddSlot(KvObjectBase* scope, const char* name);
int32_t Variable_FindAnyId(const char* name);
// The name of a variable for messages and saves, "<unknown variable>" when unknown.
const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id);

// Builds the local-name table from the function chunk's table of local names:
// u32 entry count, then per code entry {u32 local count n, u32 name offset}
// and n records {u32 local index, u32 name offset}; offsets are from the
// package base. Returns false (keeping what was read) when the table or an
// offset lies outside the given bounds.
bool Variable_LoadLocalNames(const uint8_t* table, size_t tableSize, const uint8_t* packageBase,
                             size_t packageSize);
// The local-name table as loaded, for the debugger: its entry count; the
// code-entry name and local count of entry e (null outside the table); and
// the slot and name of local j of entry e (false outside it).
int32_t Variable_LocalNameEntryCount();
const char* Variable_LocalNameEntry(int32_t e, int32_t* localCount);
bool Variable_LocalNameAt(int32_t e, int32_t j, int32_t* slot, const char** name);

// The variables' state of the loaded game: the package's name tables
// (global, instance, local and package variable names) and the flag of the
// last read on a target.
struct LocalNameEntry;
struct VariableRunState {
  char** globalVarNames = nullptr;
  int32_t globalVarNameCount = 0;  // highest filled slot + 1
  int32_t globalVarNameCapacity = 0;
  char** instanceVarNames = nullptr;
  int32_t instanceVarNameCount = 0;
  int32_t instanceVarNameCapacity = 0;
  // Package variable names of the older variable layout, in id order.
  char** packageVarNames = nullptr;
  int32_t packageVarNameCount = 0;
  // Local names per code entry.
  LocalNameEntry* localNames = nullptr;
  int32_t localNameCount = 0;
  uint8_t noInstanceFound = 0;
};
extern VariableRunState g_VariableRunState;

// Empties the name tables and puts the rest back as a fresh run has it,
// before a package is loaded again (Runner_ResetRunState).
void Variable_FreeNames();

inline char**& g_GlobalVarNames = g_VariableRunState.globalVarNames;
inline int32_t& g_GlobalVarNameCount = g_VariableRunState.globalVarNameCount;
inline char**& g_InstanceVarNames = g_VariableRunState.instanceVarNames;
inline int32_t& g_InstanceVarNameCount = g_VariableRunState.instanceVarNameCount;

// ---- access ----

// Set when a read on a target found no instance; cleared by every such read
// and by CVariableList::GetValue.
inline uint8_t& g_NoInstanceFound = g_VariableRunState.noInstanceFound;

// Access on one object: a built-in variable's getter or setter is called
// with the object as an instance, or null for any other object (see
// BuiltinVarGetter); user variables live in its slots or its list.
bool Variable_GetValue(KvObjectBase* instance, int32_t id, int32_t index, RValue* result);
bool Variable_SetValue(KvObjectBase* instance, int32_t id, int32_t index, RValue* value);

bool Variable_GlobalGet(int32_t id, int32_t index, RValue* result);
bool Variable_GlobalSet(int32_t id, int32_t index, RValue* value);

bool Variable_ScopeGet(int32_t id, int32_t index, RValue* result);
bool Variable_ScopeSet(int32_t id, int32_t index, RValue* value);
bool Variable_ScopeDelete(int32_t id, int32_t index);

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t index, RValue* result);
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, RValue* value);
const char* Variable_TargetName(int32_t target);

// ---- globals in game save ----

void Variable_SaveGlobals(IBuffer* buffer);
// Returns false when the save does not fit the package or the buffer is damaged.
bool Variable_LoadGlobals(IBuffer* buffer);
bool Variable_IsGlobalVarDeclared(int32_t id);
void Variable_DeclareGlobalVar(int32_t id);
void Variable_InitGlobalVarFlags();

extern uint8_t* g_GlobalVarFlags;
extern int32_t g_GlobalVarFlagCount;

// ---- string built-in variables ----

// The strings kept by caption_score, caption_lives, caption_health and error_last.
enum : int32_t {
  STRING_VAR_CAPTION_SCORE = 0,
  STRING_VAR_CAPTION_LIVES = 1,
  STRING_VAR_CAPTION_HEALTH = 2,
  STRING_VAR_ERROR_LAST = 3,
  STRING_VAR_COUNT = 4,
};
extern RefString* g_StringBuiltinVars[STRING_VAR_COUNT];
// Keeps the string of the value (one added reference) in place of the old one.
// A value of another kind is kept as its text.
void Variable_SetStringVar(int32_t which, const RValue* value);
// Writes the kept string into result (a string value with its own reference,
// the empty text when none was set).
void Variable_GetStringVar(int32_t which, RValue* result);
bool SV_CaptionScore(CInstance* self, int32_t index, RValue* value);
bool SV_CaptionLives(CInstance* self, int32_t index, RValue* value);
bool SV_CaptionHealth(CInstance* self, int32_t index, RValue* value);
bool SV_ErrorLast(CInstance* self, int32_t index, RValue* value);

// ---- services of the object model, filled in when it is built ----

// Makes a function object whose "[[Call_Cpp]]" is the built-in's routine.
// Until the object model sets it, reads that fall back to a built-in function
// leave the result unset.
using BuiltinFunctionObjectHook = void (*)(RValue* result, const BuiltinFunction* builtin);
extern BuiltinFunctionObjectHook g_BuiltinFunctionObjectHook;
// Calls the getter / setter of an accessor object (object kind 2) with the
// given self. Until set, an accessor reads as unset and ignores writes.
using AccessorGetHook = bool (*)(KvObjectBase* accessor, KvObjectBase* self, RValue* result);
using AccessorSetHook = bool (*)(KvObjectBase* accessor, KvObjectBase* self, RValue* value);
extern AccessorGetHook g_AccessorGetHook;
extern AccessorSetHook g_AccessorSetHook;
