// The call of a built-in by its record with the arguments where they lie on
// the value stack, and the store of a native call's result in their place:
// shared by the call routine (vm_calls.cpp) and the plain loop's inline call
// form (vm_run_loop.cpp), so that both run a built-in alike.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/rvalue.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "script/script_instance.h"
#include "script/interpreter/vm_exec.h"

// The built-in record a call names when the call may run it in place: a
// registered id whose routine is set and whose range takes n arguments
// (every other call goes through the routine, which reports what it
// reports). Null otherwise.
inline BuiltinFunction* VM_BuiltinForCall(int32_t id, int32_t n) {
  if ((uint32_t)id >= (uint32_t)g_BuiltinFunctionCount) return nullptr;
  BuiltinFunction* f = &g_BuiltinFunctions[id];
  if (f->routine == nullptr || !Builtin_AcceptsArgCount(f, n)) return nullptr;
  return f;
}

// Whether n arguments at sp may be handed to a routine as they lie: stack
// items are only 4-byte aligned, a value array must be aligned for RValue.
inline bool VM_ArgumentsInPlace(const uint8_t* sp) { return ((uintptr_t)sp % alignof(RValue)) == 0; }

// An array made for a built-in's result may name the result record as its
// owner; that record is gone once the value sits on the stack.
inline void VM_DetachResultArray(const RValue& result) {
  if (result.Kind() == KIND_ARRAY && result.arr && result.arr->owner == &result) result.arr->owner = nullptr;
}

// Puts a built-in's result in the 16 bytes at `at`, copied by halves (a
// built-in writes its result in two 8-byte stores). A plain number goes in
// one 16-byte store, which the next instruction's copy of the item reads at
// once.
[[gnu::always_inline]] inline void VM_PutResult(uint8_t* at, const RValue& result) {
  VM_DetachResultArray(result);
  uint64_t kindWord;
  std::memcpy(&kindWord, reinterpret_cast<const uint8_t*>(&result) + 8, 8);
  if (kindWord == 0) {
    VM_PokeNumber(at, result.val);
    return;
  }
  VM_CopyByHalves(at, &result);
}

// Releases the n arguments at args and puts result in the 16 bytes just
// below the position above them; returns that position.
[[gnu::always_inline]] inline uint8_t* VM_StoreNativeResult(uint8_t* args, int32_t n, const RValue& result) {
  // Plain values hold nothing: their items are dead once the result is in.
  // A text held elsewhere too (a variable's, usually) only loses a reference.
  // The walk goes by position up to the last argument, whose 16 bytes the
  // result takes: nothing but that position lives across it (a count kept
  // for afterwards costs the plain loop's other forms a register).
  uint8_t* const at = args + 16 * n - 16;
  for (uint8_t* item = args; item <= at; item += 16) {
    uint32_t kind;
    std::memcpy(&kind, item + 12, 4);
    if (RValue_NothingToRelease(kind & KIND_MASK)) continue;
    RefString* text;
    std::memcpy(&text, item, sizeof text);
    if ((kind & KIND_MASK) == KIND_STRING && text != nullptr && text->count > 1) {
      --text->count;
    } else {
      VM_ReleaseValueAt(item);
    }
  }
  VM_PutResult(at, result);
  return at;
}

// Runs built-in f (VM_BuiltinForCall took it for n) on the n arguments at sp
// (VM_ArgumentsInPlace) with the profiler off, as the routine's general path
// does: the result comes in cleared, the running built-in is f for the
// call, the running execution is exec again afterwards, and the result
// replaces the arguments unless an exception is on its way. Returns the new
// sp.
[[gnu::always_inline]] inline uint8_t* VM_RunBuiltinInPlace(BuiltinFunction* f, int32_t n, uint8_t* sp,
                                                             CVMExec* exec) {
  RValue result;
  std::memset(&result, 0, sizeof result);
  BuiltinFunction* previous = g_CurrentBuiltin;
  g_CurrentBuiltin = f;
  f->routine(result, AsInstance(exec->self), AsInstance(exec->other), n,
             n > 0 ? reinterpret_cast<RValue*>(sp) : nullptr);
  g_CurrentBuiltin = previous;
  g_CurrentVMExec = exec;
  if (__builtin_expect(g_JSUnwinding, 0)) {
    RValue_Free(&result);
    return sp;
  }
  return VM_StoreNativeResult(sp, n, result);
}

// The lean entry of built-in id for a call with n arguments as the records
// now stand (a registered id whose routine is set, whose range takes n and
// which has one), else null: for a call record prepared before the records
// changed. Out of line: they seldom change.
BuiltinLean VM_LeanEntryForCall(int32_t id, int32_t n);

// Puts a lean entry's result other than a plain number in the 16 bytes at
// `at` (the last argument's, released), as VM_StoreNativeResult puts it. Out
// of line, so that the plain loop's call forms stay small.
void VM_PutLeanResult(uint8_t* at, const RValue& result);
