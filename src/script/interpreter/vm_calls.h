// Script calls inside a running execution: a call pushes a frame on the
// value stack and switches the exec context to the callee's code; ret, exit
// and running off the end pop it again (VM_PopFrame, vm_handlers.h).
#pragma once
#include <cstdint>
#include <cstring>

#include "script/code.h"
#include "script/interpreter/vm_buffer.h"
#include "script/gc.h"
#include "script/scripts.h"
#include "script/interpreter/vm_exec.h"

class CScript;
class CCode;

// Room a call makes sure of below the callee's frame, besides the frame.
constexpr int32_t VM_CALL_MARGIN = 1024;

// Enters the script's code with argCount arguments whose argument 0 lies at
// args (argument k at args + 16 k). locals: the locals object to use (kept
// by the caller) or null for a new one that the return frees;
// argumentsObject: the callee's Arguments object or null. Returns the new
// sp (the callee's empty operand stack). A missing script is a run-time
// error; a script without code returns 0 at once. Arguments that do not lie
// inside the running code's operand stack, and calls past the depth limit,
// are run-time errors.
uint8_t* VM_CallScript(CScript* script, int32_t argCount, uint8_t* args, CVMExec* exec, KvObjectBase* locals,
                       KvObjectBase* argumentsObject);

// Script_Get inline, for the plain loop's calls.
inline CScript* VM_ScriptAt(int32_t index) {
  return (uint32_t)index < (uint32_t)g_ScriptCount && index < g_ScriptCapacity ? g_Scripts[index] : nullptr;
}

// The decoded record a call of entry may switch to at once, or null: set
// when an earlier call found the block prepared and accepted the entry's
// start (acceptedNext and acceptedLocals then describe it), and only for the
// buffer that was accepted.
inline const VMDecodedOp* VM_AcceptedStart(const CCode* entry) {
  return entry->acceptedCode == entry->code ? entry->acceptedOp : nullptr;
}
inline bool VM_EntryAccepted(const CCode* entry) { return VM_AcceptedStart(entry) != nullptr; }
// The size of the locals object of a call of entry (VM_InitLocals makes one
// of this size for a call).
inline int32_t VM_CallLocalsCount(const CCode* entry) {
  int32_t slots = entry->localCount;
  if (entry->code != nullptr && entry->code->localSlots > slots) slots = entry->code->localSlots;
  return slots;
}

// Records that the entry's block is prepared and its start passed the checks
// of a call (VM_CheckBuffer with entry true), for the calls that follow.
inline void VM_RecordAcceptedEntry(CCode* entry) {
  const VMBuffer* buffer = entry->code;
  entry->acceptedCode = buffer;
  entry->acceptedNext = buffer->pcToIndex[entry->startOffset / 4];
  int32_t locals = VM_CallLocalsCount(entry);
  // Without decoded records the entry is checked again at every call.
  entry->acceptedOp = buffer->decoded ? buffer->decoded + entry->acceptedNext : nullptr;
  // Code that starts by comparing its arguments and branching often returns
  // at once (the leaves of a recursion): its calls leave the locals object
  // to the first touch of a local (the size kept negated), which takes the
  // same object then (from the pool, its cells unset; VM_Locals where a
  // routine touches it first), and a call that never touches one neither
  // takes nor gives one back. With the collector the object is made at the
  // call.
  bool guarded = entry->acceptedOp != nullptr && VM_StartsWithArgumentGuard(entry->acceptedOp);
  entry->acceptedLocals = locals <= 0 ? 0 : guarded && !g_GcEnabled ? -locals : locals;
}
// The size of the locals object a call of the accepted entry leaves to the
// first touch of a local, or 0.
inline int32_t VM_LateLocalsCount(const CCode* entry) {
  return entry->acceptedLocals < 0 ? -entry->acceptedLocals : 0;
}

// Writes the frame of a call of the accepted entry just below args (room for
// it made sure of) with what the caller was running (its frame is
// callerFrame, exec->frame) and where it resumes (returnPc), and makes exec run the callee's buffer with argCount arguments
// at args, one call deeper, without a locals object yet (the caller gives it
// one when the entry wants it). The buffer's tables, the position and the
// running arguments (g_Arguments, g_ArgumentCount) are left to the caller:
// VM_PushCallFrame sets them, the plain loop reads the arguments from the
// frame and keeps its own tables until something outside it looks
// (VM_UseBufferTables, VM_UseFrameArguments). Returns the frame, which is
// the callee's empty operand stack.
// returnOp: the caller's decoded record at returnPc, given where the plain
// loop makes the call and gives the callee a pooled locals object or none
// (the frame's plainCall is then set), else null.
[[gnu::always_inline]] inline uint8_t* VM_EnterCallee(CVMExec* exec, CCode* entry, int32_t argCount, uint8_t* args,
                                                      const uint8_t* callerFrame, int32_t returnPc,
                                                      const VMDecodedOp* returnOp = nullptr) {
  uint8_t* frame = args - VM_CALL_FRAME_SIZE;
  VM_FRAME_PUT(frame, returnPc, returnPc);
  VM_FRAME_PUT(frame, argCount, argCount);
  VM_FRAME_PUT(frame, plainCall, returnOp != nullptr ? 1 : 0);
  VM_FRAME_PUT(frame, returnOp, returnOp);
  // Kept as a distance from the stack top: a growing stack moves its
  // contents to the top of the new block, so distances from the top stay.
  // A running execution always has a frame (its base frame at the least).
  VM_FRAME_PUT(frame, callerFrame, (int32_t)(VM_StackTop(exec) - callerFrame));
  VM_FRAME_PUT(frame, captureCount, exec->captureCount);
  VM_SaveKeptState(frame, exec);
  VM_FRAME_PUT(frame, tryRecords, static_cast<void*>(nullptr));

  exec->buffer = entry->code;
  exec->frame = frame;
  exec->name = entry->name;
  exec->lines = entry->lines;
  exec->source = entry->sourceCopy;
  exec->entry = entry;
  exec->depth += 1;
  exec->captureCount = 0;
  exec->locals = nullptr;
  return frame;
}

// VM_EnterCallee with exec running the callee from its start.
[[gnu::always_inline]] inline uint8_t* VM_PushCallFrame(CVMExec* exec, CCode* entry, int32_t argCount, uint8_t* args,
                                                        int32_t returnPc) {
  uint8_t* frame = VM_EnterCallee(exec, entry, argCount, args, exec->frame, returnPc);
  VM_SwitchToPreparedAt(exec, entry->code, entry->startOffset, entry->acceptedNext);
  VM_UseFrameArguments(frame);
  return frame;
}

// Frees the running code's locals object (the callee's, at a return),
// leaving exec without one: into the locals pool as KvObjectBase_PoolLocals
// does with fewer checks (the object a call made for itself comes from
// KvObjectBase_AllocLocals, so when it is unregistered it is one the pool
// gave out: a plain object with a slot array, new slots unset, its count
// within the array; only what code may have added to it since, a slot map or
// named properties, is looked at again), else KvObjectBase_FreeLocals. Out
// of line: inlined into the plain loop, it costs the loop's other forms
// registers.
void VM_GiveBackOwnLocals(CVMExec* exec);
// The same unless the object was supplied or captured.
[[gnu::always_inline]] inline void VM_ReleaseOwnLocals(CVMExec* exec) {
  if (exec->captureCount == 0 && exec->locals) VM_GiveBackOwnLocals(exec);
}

// The caller's state kept in frame comes back in one step (self, other,
// its locals object, buffer, entry and what names it; the buffer's tables
// are the switch's) with its capture count; the callee's own locals object
// is freed unless it was supplied or captured.
[[gnu::always_inline]] inline void VM_LoadCallerState(CVMExec* exec, const uint8_t* frame) {
  VM_LoadKeptState(exec, frame);
  exec->captureCount = VM_FRAME_GET(frame, captureCount);
}
[[gnu::always_inline]] inline void VM_RestoreCaller(CVMExec* exec, const uint8_t* frame) {
  VM_ReleaseOwnLocals(exec);
  VM_LoadCallerState(exec, frame);
}

// Releases the count argument values at args that hold a reference; the
// others are dead stack once their frame is gone and are left as they are.
void VM_ReleaseHeldArguments(uint8_t* args, int32_t count);
// The same, looking first whether any holds one (most calls pass one;
// most arguments are numbers, whose kind word is 0: one test of all the
// words or'ed together clears them).
[[gnu::always_inline]] inline void VM_ReleaseArguments(uint8_t* args, int32_t count) {
  if (count == 1) {
    uint32_t kind;
    std::memcpy(&kind, args + 12, 4);
    if (__builtin_expect(!RValue_NothingToRelease(kind & KIND_MASK), 0)) VM_ReleaseHeldArguments(args, 1);
    return;
  }
  auto kindAt = [args](int32_t i) {
    uint32_t kind;
    std::memcpy(&kind, args + 16 * i + 12, 4);
    return kind;
  };
  // The usual counts unrolled: a loop over a count known only now costs
  // more than its few tests.
  uint32_t any = 0;
  switch (count) {
    case 2:
      any = kindAt(0) | kindAt(1);
      break;
    case 3:
      any = kindAt(0) | kindAt(1) | kindAt(2);
      break;
    default:
      for (int32_t i = 0; i < count; ++i) any |= kindAt(i);
      break;
  }
  if (__builtin_expect((any & KIND_MASK) != KIND_NUMBER, 0)) VM_ReleaseHeldArguments(args, count);
}

// Where the plain loop runs on after an inline return.
struct VMReturnPoint {
  VMBuffer* buffer;        // the caller's code
  const VMDecodedOp* op;   // the record it resumes at
  uint8_t* frame;    // the caller's frame
  uint8_t* sp;       // the returned value, in place of the callee's arguments
};

// The end of an inline return of the value at sp from frame, once the
// callee's locals object is given back: exec runs the caller's buffer (its
// tables, position and running arguments left to the plain loop, as after
// VM_EnterCallee) and *to is filled. kPlainCall: the frame's plainCall is
// set, so the record to resume at is its returnOp.
template <bool kPlainCall>
[[gnu::always_inline]] inline void VM_LeaveToCaller(CVMExec* exec, uint8_t* frame, uint8_t* sp, VMReturnPoint* to) {
  VMBuffer* buffer = VM_FRAME_GET(frame, buffer);
  int32_t returnPc = VM_FRAME_GET(frame, returnPc);
  uint32_t count = (uint32_t)VM_FRAME_GET(frame, argCount);
  uint8_t* top = VM_StackTop(exec);
  uint8_t* args = frame + VM_CALL_FRAME_SIZE;
  uint8_t* end = args + 16 * (size_t)count;  // just above the arguments
  uint8_t* callerFrame = top - (uint32_t)VM_FRAME_GET(frame, callerFrame);

  VM_LoadCallerState(exec, frame);
  exec->frame = callerFrame;
  exec->depth -= 1;
  const VMDecodedOp* op = kPlainCall ? VM_FRAME_GET(frame, returnOp)
                                    : buffer->decoded + buffer->pcToIndex[(uint32_t)returnPc / 4];
  VM_ReleaseArguments(args, (int32_t)count);
  uint8_t* at = end - 16;
  std::memcpy(at, sp, 16);
  *to = {buffer, op, callerFrame, at};
}

// ret.v of the value at sp (its 16 bytes below frame, profiling off; no
// array, whose owner a general return clears: the caller checks) in the
// common case: the frame is a call frame (not the base frame of an execution, which has
// no caller buffer) whose caller frame lies above its arguments and whose
// caller code is prepared. False with nothing changed otherwise (the general
// return then runs, with its reports); true with exec running the caller's
// buffer and *to filled (VM_LeaveToCaller).
[[gnu::always_inline]] inline bool VM_InlineReturn(CVMExec* exec, uint8_t* frame, uint8_t* sp, VMReturnPoint* to) {
  {
    const VMBuffer* buffer = VM_FRAME_GET(frame, buffer);
    if (buffer == nullptr || buffer->decoded == nullptr) return false;
    if ((uint32_t)VM_FRAME_GET(frame, returnPc) > (uint32_t)buffer->size) return false;
    // The arguments, then the caller's frame, lie between the arguments'
    // start and the top (unsigned: a negative count or offset is too large;
    // the sum cannot wrap).
    uint64_t span = 16 * (uint64_t)(uint32_t)VM_FRAME_GET(frame, argCount) +
                    (uint32_t)VM_FRAME_GET(frame, callerFrame);
    if ((int64_t)span > VM_StackTop(exec) - (frame + VM_CALL_FRAME_SIZE)) return false;
  }
  // The callee's locals object goes first, and what follows is read from the
  // frame again: nothing checked above has to live across the free (the
  // empty asm keeps the compiler from carrying the loads above over it,
  // which costs more registers than reading them again).
  VM_ReleaseOwnLocals(exec);
  asm("" : "+r"(frame), "+r"(exec));
  VM_LeaveToCaller<false>(exec, frame, sp, to);
  return true;
}

// VM_InlineReturn of a frame whose plainCall is set. The plain loop's call
// wrote the frame from a running prepared caller, so the frame checks hold
// by construction; no routine has run in the callee, so its locals object
// is the pooled one the call or its first store into a local took (or there
// is none), unregistered, plain,
// uncaptured, and its cells hold only kinds with nothing to release (the
// inline forms store no other): it goes back to the pool without a look at
// its cells. False with nothing changed where the pool is full
// (VM_InlineReturn then frees the object as it does).
[[gnu::always_inline]] inline bool VM_PlainReturn(CVMExec* exec, uint8_t* frame, uint8_t* sp, VMReturnPoint* to) {
  if (KvObjectBase* locals = exec->locals) {
    if (g_LocalsPooled == LOCALS_POOL_SIZE) return false;
    KvObjectBase_RefilePlain(locals);
  }
  VM_LeaveToCaller<true>(exec, frame, sp, to);
  return true;
}
