// Built-in functions and variables are declared as static tables, one per
// family, in the folder of the subsystem that owns the family; the start-up
// sequence registers the tables in a fixed order, and a built-in's id is the
// position at which it lands. The argument count of every call is checked
// here, once, against the table's range before the routine runs, so a
// routine may read args[0 .. minArgs-1] without checking argc.
//
//   static const BuiltinDef kMathFunctions[] = {
//     {"abs",   F_Abs,   1, 1},
//     {"max",   F_Max,   1, BUILTIN_ARGS_ANY},
//     {"clamp", F_Clamp, 3, 3, BUILTIN_FLAG_1},
//   };
//   void Math_RegisterFunctions() { Builtins_Register(kMathFunctions); }
//
// A routine that needs its own message for a wrong count (a family whose
// messages differ) registers the full range it accepts and checks inside.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/function_registry.h"
#include "core/rvalue.h"
#include "core/crt_compat.h"
#include "script/variables.h"

// maxArgs of a built-in that takes any number of arguments from minArgs on.
constexpr int16_t BUILTIN_ARGS_ANY = -1;
// registeredCount of an entry whose registered count follows from its range.
constexpr int16_t BUILTIN_COUNT_FROM_RANGE = -2;
// The per-function flag byte the registry keeps and reports (Function_GetInfo).
constexpr uint8_t BUILTIN_FLAG_NONE = 0;
constexpr uint8_t BUILTIN_FLAG_1 = 1;

// The hash a table entry keeps for its name (Function_NameHash), worked out
// when the table is compiled; 0 for a name the registry must copy (null,
// empty or longer than 63 characters), which registers the slower way.
constexpr uint32_t Builtin_TableNameHash(const char* name) {
  if (name == nullptr) return 0;
  size_t length = 0;
  while (name[length] != '\0') {
    if (++length >= (size_t)BUILTIN_NAME_SIZE) return 0;
  }
  return length == 0 ? 0 : Function_NameHash(name, length);
}

struct BuiltinDef {
  const char* name = nullptr;  // set before nameHash is worked out from it
  BuiltinRoutine routine;
  int16_t minArgs;
  int16_t maxArgs;  // BUILTIN_ARGS_ANY: no upper bound
  uint8_t flag = BUILTIN_FLAG_NONE;
  // The count the registry records when it is not the one the range gives:
  // a routine that checks its own count with its own message accepts every
  // count but is still registered with the count its family gives.
  int16_t registeredCount = BUILTIN_COUNT_FROM_RANGE;
  // Follows from the name; never given.
  uint32_t nameHash = Builtin_TableNameHash(name);
};

// The entry of a routine that checks its own argument count: every call
// reaches it, and the registry records `count`.
constexpr BuiltinDef SelfChecked(const char* name, BuiltinRoutine routine, int16_t count,
                                 uint8_t flag = BUILTIN_FLAG_NONE) {
  return {name, routine, 0, BUILTIN_ARGS_ANY, flag, count};
}

// A routine's lean entry (BuiltinLean), which the interpreter's inline call
// forms try before the routine. A family lists its few in a second table,
// keyed by the routine, so that the rows of every table stay as they are:
//   const BuiltinLeanDef kMapLeans[] = {{ds_map_set, ds_map_set_lean}};
//   Builtins_Register(kMapFunctions, kMapLeans);
struct BuiltinLeanDef {
  BuiltinRoutine routine;
  BuiltinLean lean;
};

// Appends every entry of the table to the function registry, in table order;
// the rows whose routine has an entry in leans get that lean entry.
void Builtins_Register(const BuiltinDef* defs, size_t count, const BuiltinLeanDef* leans = nullptr,
                       size_t leanCount = 0);
template <size_t N>
inline void Builtins_Register(const BuiltinDef (&defs)[N]) {
  Builtins_Register(defs, N);
}
template <size_t N, size_t M>
inline void Builtins_Register(const BuiltinDef (&defs)[N], const BuiltinLeanDef (&leans)[M]) {
  Builtins_Register(defs, N, leans, M);
}

// Whether argc lies in the registered range of the record. On false the
// caller reports Builtin_WrongArgCount and does not run the routine.
inline bool Builtin_AcceptsArgCount(const BuiltinFunction* f, int argc) {
  return argc >= f->minArgs && (f->maxArgs < 0 || argc <= f->maxArgs);
}

// The run-time error for a call with a count outside the range:
// "NAME() - wrong number of arguments". Not fatal; the result stays 0.
void Builtin_WrongArgCount(const BuiltinFunction* f);

// Runs a built-in record: checks the count, sets g_CurrentBuiltin around the
// call. The result must come in cleared (the number 0). Every path that calls
// a built-in routine by its record goes through here.
inline void Builtin_Invoke(BuiltinFunction* f, RValue& result, CInstance* self, CInstance* other, int argc,
                           RValue* args) {
  if (!Builtin_AcceptsArgCount(f, argc)) [[unlikely]] {
    Builtin_WrongArgCount(f);
    return;
  }
  BuiltinFunction* previous = g_CurrentBuiltin;
  g_CurrentBuiltin = f;
  if (f->routine) f->routine(result, self, other, argc, args);
  g_CurrentBuiltin = previous;
}

// ---- Argument getters ----
// Each converts argument i with the conversion rules of the value record and
// reports a wrong kind as a run-time error naming the current built-in and
// the argument ("%s argument %d incorrect type (%s) expecting a Number (KvGI32)").
inline double Arg_Real(RValue* args, int i) {
  // A finite number, the usual argument, without the call.
  const RValue& a = args[i];
  if (a.Kind() == KIND_NUMBER && (a.v64 & 0x7FF0000000000000) != 0x7FF0000000000000) return a.val;
  return KvGR(args, i);
}
inline float Arg_Float(RValue* args, int i) { return KvGF(args, i); }
// Whether args[i] is a number within 32 bits, the usual argument: then *out
// is its value, taken without the conversion routine.
inline bool Arg_PlainInt32(const RValue* args, int i, int32_t* out) {
  const RValue& a = args[i];
  if (a.Kind() != KIND_NUMBER || !Crt_TruncatesToInt32(a.val)) return false;
  *out = (int32_t)a.val;
  return true;
}
inline int32_t Arg_Int32(RValue* args, int i) {
  int32_t value;
  if (Arg_PlainInt32(args, i, &value)) return value;
  return KvGI32(args, i);
}
// A colour or other bit pattern: a number outside the int32 range keeps the
// low 32 bits of its truncation (0xFF123456 stays that pattern).
inline uint32_t Arg_UInt32(RValue* args, int i) {
  int32_t value;
  if (Arg_PlainInt32(args, i, &value)) return (uint32_t)value;
  return KvGU32(args, i);
}
inline int64_t Arg_Int64(RValue* args, int i) { return KvGI64(args, i); }
inline bool Arg_Bool(RValue* args, int i) { return KvGB(args, i); }
// Text of a string argument (null for a value that has no text: callers guard it).
inline const char* Arg_Text(RValue* args, int i) {
  const RValue& a = args[i];
  if (a.Kind() == KIND_STRING) return a.str ? a.str->text : nullptr;
  return KvGS(args, i);
}

// ---- Built-in variables ----

struct BuiltinVarDef {
  const char* name;
  BuiltinVarGetter getter;
  BuiltinVarSetter setter;  // null: read-only
  int32_t arrayLength = 0;  // 0: not an array; otherwise the number of elements
  uint8_t flags = 0;        // BUILTIN_VAR_* bits
  // For a variable of the instance whose getter reads a float field of it as
  // a number (BUILTIN_VAR_PLAIN): the field of the instance, so that the
  // interpreter's loop can read it in place.
  float* (*field)(CInstance* self) = nullptr;
  // For such a field whose setter, storing a number, does nothing but what
  // follows when the number as a float differs from the field (NaN differs
  // from everything): the field takes it and then this marks what depends
  // on it. The loop then stores such a number itself and calls this;
  // an equal number still takes the setter.
  void (*changed)(CInstance* self) = nullptr;
};

// The variable belongs to a subsystem that is not built yet: it answers the
// value the runtime gives when that subsystem is absent.
constexpr uint8_t BUILTIN_VAR_NOT_BUILT = 1;
// The getter and setter only read and write fields of the game (for a number
// stored, and for any read): they report nothing, run no code and read
// nothing of the running interpreter, and one that fails changes nothing. The
// interpreter's loop may then call them in place of its routines
// (BuiltinVariable::inlineAccess).
constexpr uint8_t BUILTIN_VAR_PLAIN = 2;

void Builtins_RegisterVariables(const BuiltinVarDef* defs, size_t count);
template <size_t N>
inline void Builtins_RegisterVariables(const BuiltinVarDef (&defs)[N]) {
  Builtins_RegisterVariables(defs, N);
}
