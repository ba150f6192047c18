#include "script/interpreter/vm_exec.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter/vm_calls.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_diagnostics.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_handlers.h"
#include "script/interpreter/vm_run_loop.h"

void (*g_DebugTickHook)() = nullptr;
void (*g_ProfilerPushHook)(int32_t type, int32_t id) = nullptr;
void (*g_ProfilerPopHook)() = nullptr;

namespace {

const char kStackFile[] = "Files/Code/VM_Exec";

// ---- string handles ----
// Handle h (1-based) names entry h - 1. Each live entry remembers the nesting
// level of the execution that made it, so that the end of an execution can
// release what its stack still held.
struct HandleEntry {
  RefString* record;
  int32_t level;  // -1: free
};
std::vector<HandleEntry>& Handles() {
  static std::vector<HandleEntry>* table = new std::vector<HandleEntry>();
  return *table;
}
std::vector<uint32_t>& FreeHandles() {
  static std::vector<uint32_t>* list = new std::vector<uint32_t>();
  return *list;
}
std::vector<int32_t>& LiveByLevel() {
  static std::vector<int32_t>* counts = new std::vector<int32_t>();
  return *counts;
}
int32_t s_liveHandles = 0;

int32_t CurrentLevel() { return g_CurrentVMExec ? g_CurrentVMExec->nesting : 0; }

// Releases every handle made at this nesting level (the execution's stack is
// about to go away).
[[gnu::noinline]] void SweepLiveHandles(int32_t level) {
  auto& counts = LiveByLevel();
  if (level < 0 || (size_t)level >= counts.size() || counts[level] == 0) return;
  auto& table = Handles();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].level != level) continue;
    RefString* s = VM_StringHandleTake((uint32_t)i + 1);
    if (s) s->Release();
  }
}

inline void SweepHandles(int32_t level) {
  if (s_liveHandles != 0) SweepLiveHandles(level);  // the common case: no string item is alive anywhere
}

// ---- machine stack ----
thread_local uintptr_t t_stackLow = 0;  // lowest usable address of this thread's stack

#if defined(RUNNER_SANITIZE)
constexpr uintptr_t kMachineStackMargin = 1024 * 1024;
#else
constexpr uintptr_t kMachineStackMargin = 256 * 1024;
#endif

uintptr_t StackLow() {
  if (t_stackLow == 0) {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &addr, &size);
      pthread_attr_destroy(&attr);
    }
    t_stackLow = addr ? (uintptr_t)addr : 1;
  }
  return t_stackLow;
}

// The exact lowest address above comes from the thread library; for the main
// thread that answer is costly (it reads the process's memory map), and a run
// that never nests deeply does not need it. The main thread's stack may grow
// to its size limit from the top of its area, and the program's arguments and
// environment at that top take at most a quarter of the limit (plus a few
// words), so the stack reaches more than half the limit below the start of
// the main thread's frames; the system keeps other mappings out of that
// reach. A frame in the window from there (plus the margin and some slack) up
// to that start is on the main thread and far above the margin: it needs no
// exact answer. Other threads' stacks lie outside the window.
struct SafeStackWindow {
  uintptr_t low = 0;
  uintptr_t size = 0;  // empty: every check asks for the exact answer
};

extern "C" void* __libc_stack_end;  // the start of the main thread's frames

SafeStackWindow MakeSafeStackWindow() {
  SafeStackWindow window;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return window;
  const uintptr_t top = (uintptr_t)__libc_stack_end;
  const uintptr_t reach = (uintptr_t)limit.rlim_cur / 2;
  constexpr uintptr_t kSlack = 64 * 1024;  // page rounding, the loader's words above the arguments
  if (top == 0 || reach <= kMachineStackMargin + kSlack || top < reach) return window;
  window.low = top - reach + kMachineStackMargin + kSlack;
  window.size = top - window.low;
  return window;
}

// ---- value stacks ----
// One block per nesting level and thread, kept from one execution to the
// next: an execution takes the block of its level (or a new one) and gives
// it back at its end, without clearing it. Only the guard above the top is
// zero, and stays so (nothing writes above the top).
//
// Nested executions do not share one block: a nested execution that grows
// its stack would move the block under the executions that called it, whose
// stack positions live on in native frames.
//
// The kept blocks of a thread sit in a plain thread-local array (reached
// without the guard of a thread-local object); the object that frees them
// when the thread ends is made with the array.
struct StackBlock {
  uint8_t* base = nullptr;
  int32_t size = 0;  // usable size (guard excluded)
};
thread_local StackBlock* t_kept = nullptr;  // VM_MAX_EXEC_NESTING entries once made

struct KeptStacksOwner {
  ~KeptStacksOwner() {
    if (t_kept == nullptr) return;
    for (int32_t i = 0; i < VM_MAX_EXEC_NESTING; ++i) {
      if (t_kept[i].base) MemoryManager_Free(t_kept[i].base);
    }
    delete[] t_kept;
    t_kept = nullptr;
  }
};

StackBlock* MakeKeptStacks() {
  thread_local KeptStacksOwner owner;
  (void)owner;
  t_kept = new StackBlock[VM_MAX_EXEC_NESTING];
  return t_kept;
}

// Blocks grown past this size go back to the memory manager at the end of
// their execution instead of being kept.
constexpr int32_t kKeptStackMax = 1024 * 1024;

[[maybe_unused]] bool GuardIsClear(const uint8_t* top) {
  for (int32_t i = 0; i < VM_STACK_GUARD; ++i) {
    if (top[i] != 0) return false;
  }
  return true;
}

uint8_t* TakeStack(int32_t level, int32_t need, int32_t* size) {
  StackBlock* kept = t_kept;
  if (kept != nullptr && level >= 0 && level < VM_MAX_EXEC_NESTING) {
    StackBlock& block = kept[level];
    if (block.base != nullptr && block.size >= need) {
      uint8_t* base = block.base;
      *size = block.size;
      block.base = nullptr;
      return base;
    }
  }
  *size = need;
  return (uint8_t*)MemoryManager_Alloc((uint32_t)(need + VM_STACK_GUARD), kStackFile, __LINE__, true);
}

// The rare ends of FreeStack: the first block kept on this thread, a block
// too big to keep, or a level whose place is taken.
[[gnu::noinline]] void KeepOrFreeStack(uint8_t* base, int32_t size, int32_t level) {
  if (size <= kKeptStackMax && level >= 0 && level < VM_MAX_EXEC_NESTING) {
    StackBlock* kept = t_kept != nullptr ? t_kept : MakeKeptStacks();
    StackBlock& block = kept[level];
    if (block.base == nullptr) {
      block.base = base;
      block.size = size;
      return;
    }
  }
  MemoryManager_Free(base);
}

// Gives the execution's block back to its level (or to the memory manager).
inline void FreeStack(CVMExec* exec) {
  uint8_t* base = exec->stackBase;
  if (base == nullptr) return;
  exec->stackBase = nullptr;
  // Nothing may write above the stack top: the guard must still be zero.
  assert(GuardIsClear(base + exec->stackSize));
  int32_t level = exec->nesting;
  StackBlock* kept = t_kept;
  bool keepable = kept != nullptr && exec->stackSize <= kKeptStackMax && (uint32_t)level < VM_MAX_EXEC_NESTING;
  if (__builtin_expect(keepable, 1)) {
    StackBlock& block = kept[level];
    if (block.base == nullptr) {
      block.base = base;
      block.size = exec->stackSize;
      return;
    }
  }
  KeepOrFreeStack(base, exec->stackSize, level);
}

// Writes the frame of an execution's base level at p (frames are only
// 4-byte aligned): no caller to return to, nothing to restore.
void WriteBaseFrame(uint8_t* p, int32_t argCount, KvObjectBase* argumentsObject) {
  auto put = [p](size_t offset, const auto& value) { std::memcpy(p + offset, &value, sizeof value); };
  static_assert(sizeof(CVMCallFrame) == 104, "a new frame field must be set in the base frame here");
  put(offsetof(CVMCallFrame, returnPc), (int32_t)0);
  put(offsetof(CVMCallFrame, argCount), argCount);
  put(offsetof(CVMCallFrame, callerFrame), (int32_t)-1);
  put(offsetof(CVMCallFrame, captureCount), (int32_t)0);
  put(offsetof(CVMCallFrame, plainCall), (int32_t)0);
  put(offsetof(CVMCallFrame, returnOp), (const VMDecodedOp*)nullptr);
  put(offsetof(CVMCallFrame, self), (KvObjectBase*)nullptr);
  put(offsetof(CVMCallFrame, other), (KvObjectBase*)nullptr);
  put(offsetof(CVMCallFrame, buffer), (VMBuffer*)nullptr);
  put(offsetof(CVMCallFrame, lines), (VMBuffer*)nullptr);
  put(offsetof(CVMCallFrame, source), (const char*)nullptr);
  put(offsetof(CVMCallFrame, name), (const char*)nullptr);
  put(offsetof(CVMCallFrame, tryRecords), (void*)nullptr);
  // For a locals object made later (VM_MakeLocals).
  put(offsetof(CVMCallFrame, argumentsObject), argumentsObject);
  put(offsetof(CVMCallFrame, entry), (CCode*)nullptr);
}

const char* NameOr(const char* name) { return name ? name : "<unknown>"; }

// The step rule of the debugger loop: true when the instruction at the
// current position should stop.
bool StepStops(CVMExec* exec) {
  if (g_StepBreakPending) return true;
  if (g_StepMode < 0) return false;
  if (exec->source == nullptr) return false;
  const int32_t* pair = VM_FindLineEntry(exec->lines, exec->current + 4);
  int32_t line = VM_GetSourceLine(pair, exec->source, nullptr);
  if (exec->buffer == g_StepCode && line == g_StepLine) return false;
  if (g_StepMode == 0) return true;
  if (g_StepMode == 2) return exec->depth <= g_StepDepth && exec->buffer != g_StepCode;
  return exec->depth <= g_StepDepth;
}

// Sets next from pc; false when pc is no place to run from.
inline void SyncNext(CVMExec* exec) { exec->next = exec->pcToIndex[exec->pc / 4]; }

// True when sp needs the slow checks: fewer than VM_STACK_RESERVE bytes free
// below it, or above the frame.
inline bool OutsideSafeRange(const uint8_t* sp, const CVMExec* exec) {
  return sp - exec->stackBase < VM_STACK_RESERVE || sp > exec->frame;
}

// Inlined into the entry (the plain form), so that an execution pays one
// call less.
// kKeepStack: the caller keeps the stack block for its next run. kStarted:
// the caller made exec the running execution and puts the running arguments
// back itself (StartExec, EndExec).
template <bool kDebug, bool kKeepStack = false, bool kStarted = false>
[[gnu::always_inline]] inline void RunLoop(CVMExec* exec, RValue* result, bool freeLocals) {
  uint8_t* sp = exec->frame;
  [[maybe_unused]] int32_t savedArgCount = 0;
  if constexpr (!kStarted) {
    savedArgCount = g_ArgumentCount;
    g_CurrentVMExec = exec;
  }
  for (;;) {
    if (!exec->aborted && exec->pc < exec->size) {
      SyncNext(exec);
      if constexpr (!kDebug) {
        sp = VM_PlainInstructions(exec, sp);
      } else {
        // The debugger loop: the dispatch table (a step stop replaces the
        // word) and the hooks before every instruction.
        while (exec->pc < exec->size) {
          int32_t pos = exec->pc;
          exec->current = pos;
          uint32_t word = VM_ReadWord(exec->code + pos);
          if (g_DebugServer) {
            if (++g_DebugInstructionCount > 20000) {
              g_DebugInstructionCount = 0;
              if (Timing_Time() - g_DebugLastTick > 500000 && g_DebugTickHook) g_DebugTickHook();
            }
            if (StepStops(exec)) {
              word = VM_STEP_BREAK_WORD;
              g_StepBreakPending = 0;
              g_StepMode = -1;
            }
          }
          exec->pc = pos + VM_InstructionLength(word);
          VMHandler routine = g_VMDispatch[VM_WordHandler(word)];
          g_CurrentVMExec = exec;
          sp = routine(word, sp, exec->code + pos + 4, exec);
          g_CurrentVMExec = exec;
          if (__builtin_expect(OutsideSafeRange(sp, exec) || g_JSUnwinding, 0)) {
            if (!VM_AfterInstruction(exec, sp)) break;
          }
          if (exec->pc < exec->size) SyncNext(exec);
        }
      }
    }
    if (g_JSUnwinding) break;
    if (exec->aborted) {
      // Leave every frame so that the callees' locals and arguments are released.
      while (exec->depth > 0) {
        int32_t before = exec->depth;
        sp = VM_PopFrame(sp, exec);
        if (exec->depth >= before) break;
      }
      exec->pc = exec->size;
      break;
    }
    if (exec->depth <= 0) break;
    // A called script ran off the end of its code: it returns 0.
    sp = VM_PopFrame(sp, exec);
    if (exec->aborted) continue;
    sp = VM_PushValue(sp, RValue_MakeReal(0.0));
  }
  if constexpr (!kStarted) g_ArgumentCount = savedArgCount;
  // Raw items on top are no value: code that ends so leaves no result.
  if (result && !exec->aborted && !g_JSUnwinding && exec->frame - sp >= 16 &&
      !(exec->buffer && exec->buffer->EndsWithRawItems(exec->current))) {
    std::memcpy(result, sp, 16);
  }
  if constexpr (!kKeepStack) FreeStack(exec);
  if (freeLocals && exec->captureCount == 0 && exec->locals) {
    KvObjectBase_FreeLocals(exec->locals);
    exec->locals = nullptr;
  }
}

// The fields every execution starts with, apart from its stack block,
// nesting and frame.
[[gnu::always_inline]] inline void ResetExec(CVMExec& exec, KvObjectBase* self, KvObjectBase* other, CCode* entry,
                                             const char* name, VMBuffer* lines, const char* source) {
  static_assert(sizeof(CVMExec) == 160, "a new exec field must be set here");
  exec.self = self;
  exec.other = other;
  exec.captureCount = 0;
  exec.locals = nullptr;
  exec.native = 0;
  exec.current = 0;
  exec.aborted = 0;
  exec.name = name;
  exec.lines = lines;
  exec.source = source;
  exec.entry = entry;
  exec.depth = 0;
  exec.child = nullptr;
}

struct SavedArguments {
  int32_t count;
  RValue* values;
};

// Lays the arguments and the base frame at the top of exec's stack block and
// makes exec the running execution, called from current. Answers the running
// arguments it replaced.
[[gnu::always_inline]] inline SavedArguments StartExec(CVMExec& exec, CVMExec* current, int32_t argCount,
                                                       const RValue* args, KvObjectBase* argumentsObject) {
  uint8_t* top = VM_StackTop(&exec);
  uint8_t* argBase = top - VM_STACK_TOP_FREE - 16 * argCount;
  if (argCount > 0) std::memcpy(argBase, args, 16 * (size_t)argCount);
  SavedArguments saved{g_ArgumentCount, g_Arguments};
  g_ArgumentCount = argCount;
  g_Arguments = reinterpret_cast<RValue*>(argBase);

  // The base frame is written in place, field by field: building it aside
  // and copying it made the copy wait for the stores just made.
  exec.frame = argBase - VM_CALL_FRAME_SIZE;
  WriteBaseFrame(exec.frame, argCount, argumentsObject);

  // The caller's exec outlives the link: ending the run takes it out again.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  if (current) current->child = &exec;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  exec.caller = current;
  g_CurrentVMExec = &exec;
  return saved;
}

// The debugger loop of a started execution, out of line: the plain entries
// need not carry it.
[[gnu::noinline]] void RunDebugStarted(CVMExec* exec, RValue* result) { RunLoop<true, false, true>(exec, result, false); }

// Runs an execution whose code is in place to its end. freeLocals false:
// a locals object of its own that nothing captured outlives the run (the
// caller takes it, or EndExec frees it).
template <bool kKeepStack>
[[gnu::always_inline]] inline void RunExec(CVMExec& exec, VMBuffer* buffer, KvObjectBase* locals,
                                           KvObjectBase* argumentsObject, RValue* result, bool ownLocals = false,
                                           bool freeLocals = true) {
  exec.captureCount = locals ? 1 : 0;
  exec.locals = locals;
  // Code that names no local and has no Arguments object to hold gets its
  // locals object only when something asks for it (VM_Locals).
  if (locals || buffer->localSlots > 0 || (g_GcEnabled && argumentsObject)) {
    VM_InitLocals(&exec, locals, argumentsObject);
  }
  if (ownLocals) exec.captureCount = 0;
  // A kept stack is only run by the plain loop (its caller checks for the
  // debugger first).
  if (!kKeepStack && g_DebugServer) {
    RunDebugStarted(&exec, result);
  } else {
    RunLoop<false, kKeepStack, true>(&exec, result, freeLocals);
  }
}

// Makes the caller's execution and arguments current again and frees the
// locals object nobody holds.
[[gnu::always_inline]] inline void EndExec(CVMExec& exec, SavedArguments saved) {
  if (exec.caller) exec.caller->child = nullptr;
  g_CurrentVMExec = exec.caller;
  g_ArgumentCount = saved.count;
  g_Arguments = saved.values;
  if (exec.captureCount == 0 && exec.locals) {
    KvObjectBase_FreeLocals(exec.locals);
    exec.locals = nullptr;
  }
}

// Whether an execution may start from current; reports the overflow when not.
[[gnu::always_inline]] inline bool MayNest(CVMExec* current, const char* name) {
  if ((current && current->nesting + 1 >= VM_MAX_EXEC_NESTING) || VM_MachineStackLow()) {
    if (current) {
      VM_StackOverflow(current);
    } else {
      VM_FatalError("Stack overflow...\n%s", NameOr(name));
    }
    return false;
  }
  return true;
}

// The body of VM_Enter, inlined into each entry point so that a call with
// fixed fields (VM_EnterCode: no arguments, no locals) drops what it does not use.
[[gnu::always_inline]] inline void Enter(const VMCall& call) {
  CCode* entry = call.code;
  VMBuffer* buffer = entry ? entry->code : call.buffer;
  if (buffer == nullptr) return;
  const char* name = entry ? entry->name : call.name;
  int32_t startPc = entry ? entry->startOffset : call.startPc;
  KvObjectBase* locals = call.locals;
  int32_t argCount = call.argCount;
  RValue* args = call.args;
  KvObjectBase* argumentsObject = call.argumentsObject;
  if (g_TraceScriptCalls) g_DebugConsole->Output("script = %s\n", NameOr(name));
  if (argCount < 0 || args == nullptr) argCount = 0;

  CVMExec* current = g_CurrentVMExec;
  if (!MayNest(current, name)) return;

  // Every field is set one by one: zero-filling the whole record first (and
  // the base frame) cost more than the rest of an empty execution.
  CVMExec exec;
  ResetExec(exec, call.self, call.other, entry, name, entry ? entry->lines : nullptr,
            entry ? entry->sourceCopy : nullptr);
  int64_t need = (int64_t)VM_STACK_TOP_FREE + 16 * (int64_t)argCount + VM_CALL_FRAME_SIZE + VM_STACK_RESERVE;
  int64_t stackSize = VM_STACK_INITIAL;
  while (stackSize < need) stackSize += VM_STACK_GROWTH;
  if (stackSize > VM_STACK_MAX) {
    VM_FatalError("Stack overflow...\n%s", NameOr(name));
    return;
  }
  exec.nesting = current ? current->nesting + 1 : 0;
  exec.stackBase = TakeStack(exec.nesting, (int32_t)stackSize, &exec.stackSize);
  SavedArguments saved = StartExec(exec, current, argCount, args, argumentsObject);

  // A prepared buffer accepted position 0 as a start once for all runs: the
  // usual start needs no check at all. Another start position, or a buffer
  // not prepared yet, goes through the checks.
  bool ready;
  if (startPc == 0 && buffer->handlers != nullptr) {
    VM_SwitchToPrepared(&exec, buffer, 0);
    ready = true;
  } else if (entry != nullptr && VM_EntryAccepted(entry)) {
    // An entry whose start a call or an earlier run accepted.
    VM_SwitchToPreparedAt(&exec, buffer, startPc, entry->acceptedNext);
    ready = true;
  } else {
    // What an error report of a refused start reads.
    exec.code = buffer->code;
    exec.buffer = buffer;
    exec.size = buffer->size;
    exec.pc = startPc;
    exec.next = 0;
    exec.handlers = nullptr;
    exec.pcToIndex = nullptr;
    ready = VM_EnterBuffer(&exec, buffer, startPc, startPc != 0);
    // The start passed the checks of a call's: later runs and calls switch to it at once.
    if (ready && entry != nullptr && startPc != 0) VM_RecordAcceptedEntry(entry);
  }
  if (ready) {
    RunExec<false>(exec, buffer, locals, argumentsObject, call.result, call.ownLocals);
  } else {
    FreeStack(&exec);
  }
  EndExec(exec, saved);
  if (exec.stackBase) FreeStack(&exec);
  SweepHandles(exec.nesting);
}

// Whether a run of the prepared buffer from 0 ends at once: its first record
// is an exit the plain loop runs inline (the interpreter's own routine), or
// the end of an empty block.
inline bool BodyIsEmpty(const VMBuffer* buffer) {
  const uint8_t kind = buffer->decoded[0].kind;
  return kind == VMF_EXIT || kind == VMF_END;
}

// Gives exec, kept across runs or calls from current, a value stack one
// nesting level below current's.
inline void TakeKeptStack(CVMExec& exec, CVMExec* current) {
  exec.nesting = current ? current->nesting + 1 : 0;
  exec.stackBase = TakeStack(exec.nesting, VM_STACK_INITIAL, &exec.stackSize);
  exec.caller = current;
}

}  // namespace

void VM_Enter(const VMCall& call) { Enter(call); }

void VM_EnterCode(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result) {
  Enter({.self = self, .other = other, .code = code, .result = result});
}

void VMRepeatedRun::RunEntry(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result) {
  VMBuffer* buffer = code ? code->code : nullptr;
  CVMExec* current = g_CurrentVMExec;
  // Only an entry prepared to start at 0 runs from the kept state, and only
  // while the plain loop runs it; the kept state belongs to one entry and
  // one calling execution.
  if (running_ || buffer == nullptr || code->startOffset != 0 || buffer->handlers == nullptr || g_TraceScriptCalls ||
      g_DebugServer) {
    VM_EnterCode(self, other, code, result);
    return;
  }
  if (code != code_ || current != exec_.caller) {
    Release();
    if (!MayNest(current, code->name)) return;
    TakeKeptStack(exec_, current);
    code_ = code;
    // Code that ends at its first instruction changes nothing and leaves no
    // result: the next runs return before they get here (Run). Looked at
    // when the state is taken: code replaced later just runs.
    if (BodyIsEmpty(buffer)) {
      empty_ = code;
      emptyBuffer_ = buffer;
      return;
    }
  }
  empty_ = nullptr;
  ResetExec(exec_, self, other, code, code->name, code->lines, code->sourceCopy);
  SavedArguments saved = StartExec(exec_, current, 0, nullptr, nullptr);
  VM_SwitchToPrepared(&exec_, buffer, 0);
  running_ = true;
  RunExec<true>(exec_, buffer, nullptr, nullptr, result);
  running_ = false;
  // Nothing may write above the stack top: the guard must still be zero.
  assert(GuardIsClear(VM_StackTop(&exec_)));
  EndExec(exec_, saved);
  SweepHandles(exec_.nesting);
}

void VMRepeatedRun::Release() {
  if (code_ == nullptr) return;
  FreeStack(&exec_);
  code_ = nullptr;
  empty_ = nullptr;
}

bool VMRepeatedCall::Keep(CVMExec* current, int32_t argCount) {
  Release();
  CCode* code = code_;
  VMBuffer* buffer = code->code;
  if (buffer == nullptr || argCount > kKeptArguments || g_TraceScriptCalls || g_DebugServer) return false;
  if (code->startOffset == 0 && buffer->handlers != nullptr) {
    next_ = buffer->pcToIndex[0];
  } else if (VM_EntryAccepted(code)) {
    next_ = code->acceptedNext;
  } else {
    return false;
  }
  TakeKeptStack(exec_, current);
  buffer_ = buffer;
  return true;
}

bool VMRepeatedCall::Call(KvObjectBase* self, RValue* result, KvObjectBase* locals, int32_t argCount, RValue* args,
                          KvObjectBase* argumentsObject) {
  CCode* code = code_;
  CVMExec* current = g_CurrentVMExec;
  if (argCount < 0 || args == nullptr) argCount = 0;
  bool kept = buffer_ != nullptr && buffer_ == code->code && current == exec_.caller && argCount <= kKeptArguments &&
              !g_TraceScriptCalls && !g_DebugServer;
  if (!kept && !Keep(current, argCount)) {
    VM_Enter({.self = self, .other = self, .code = code, .result = result, .locals = locals, .argCount = argCount,
              .args = args, .argumentsObject = argumentsObject, .ownLocals = true});
    return false;
  }
  if (!MayNest(current, code->name)) return false;
  ResetExec(exec_, self, self, code, code->name, code->lines, code->sourceCopy);
  SavedArguments saved = StartExec(exec_, current, argCount, args, argumentsObject);
  VM_SwitchToPreparedAt(&exec_, buffer_, code->startOffset, next_);
  RunExec<true>(exec_, buffer_, locals, argumentsObject, result, true, false);
  bool back = locals != nullptr && exec_.locals == locals && exec_.captureCount == 0;
  if (back) exec_.locals = nullptr;
  EndExec(exec_, saved);
  SweepHandles(exec_.nesting);
  return back;
}

void VMRepeatedCall::Release() {
  if (buffer_ == nullptr) return;
  FreeStack(&exec_);
  buffer_ = nullptr;
}

// ---- string handles ----

uint32_t VM_StringHandleNew(RefString* record) {
  if (record == nullptr) return 0;
  auto& table = Handles();
  auto& freeList = FreeHandles();
  int32_t level = CurrentLevel();
  uint32_t handle;
  if (!freeList.empty()) {
    handle = freeList.back();
    freeList.pop_back();
    table[handle - 1] = {record, level};
  } else {
    table.push_back({record, level});
    handle = (uint32_t)table.size();
  }
  auto& counts = LiveByLevel();
  if ((size_t)level >= counts.size()) counts.resize((size_t)level + 1, 0);
  ++counts[level];
  ++s_liveHandles;
  return handle;
}

RefString* VM_StringHandleGet(uint32_t handle) {
  auto& table = Handles();
  if (handle == 0 || handle > table.size()) return nullptr;
  const HandleEntry& e = table[handle - 1];
  return e.level < 0 ? nullptr : e.record;
}

RefString* VM_StringHandleTake(uint32_t handle) {
  auto& table = Handles();
  if (handle == 0 || handle > table.size()) return nullptr;
  HandleEntry& e = table[handle - 1];
  if (e.level < 0) return nullptr;
  RefString* record = e.record;
  auto& counts = LiveByLevel();
  if ((size_t)e.level < counts.size()) --counts[e.level];
  e.record = nullptr;
  e.level = -1;
  FreeHandles().push_back(handle);
  --s_liveHandles;
  return record;
}

int32_t VM_StringHandleLiveCount() { return s_liveHandles; }

// ---- items ----

void VM_ReleaseValueAt(uint8_t* p) {
  RValue v = VM_PeekValue(p);
  uint32_t kind = v.Kind();
  if (kind != KIND_STRING && kind != KIND_ARRAY && kind != KIND_PTR) {
    // Nothing held: only the released state is left.
    VM_PokeValue(p, RValue_MakeUndefined());
    return;
  }
  if (kind == KIND_ARRAY) {
    // The array may name this stack slot as its owner: release it as that holder.
    if (v.arr) RefArray_Release(v.arr, reinterpret_cast<RValue*>(p));
  } else {
    RValue_Free(&v);
  }
  VM_PokeValue(p, RValue_MakeUndefined());
}

uint8_t* VM_OperandToValue(RValue* out, int32_t type, uint8_t* item) {
  switch (type) {
    case VM_TYPE_DOUBLE:
      out->val = VM_PeekF64(item);
      out->kind = KIND_NUMBER;
      return item + 8;
    case VM_TYPE_FLOAT:
      out->val = (double)VM_PeekF32(item);
      out->kind = KIND_NUMBER;
      return item + 4;
    case VM_TYPE_INT:
      out->val = (double)VM_PeekI32(item);
      out->kind = KIND_NUMBER;
      return item + 4;
    case VM_TYPE_LONG:
      out->val = (double)VM_PeekI64(item);
      out->kind = KIND_NUMBER;
      return item + 8;
    case VM_TYPE_BOOL:
      out->val = (double)VM_PeekI32(item);
      out->kind = KIND_BOOL;
      return item + 4;
    case VM_TYPE_VAR:
      std::memcpy(out, item, 16);
      return item + 16;
    case VM_TYPE_STRING:
      out->v64 = 0;
      out->str = VM_PeekString(item);
      out->kind = KIND_STRING;
      return item + 4;
    case VM_TYPE_UNDEFINED:
      out->val = 0.0;
      out->kind = KIND_UNDEFINED;
      return item;
    default:
      return item;
  }
}

// ---- objects ----

KvObjectBase* VM_NewLocals(int32_t slotCount) {
  if (slotCount < 0) slotCount = 0;
  KvObjectBase* o = KvObjectBase_Alloc(slotCount, KIND_UNSET, true);
  if (o) o->outerScope = nullptr;
  return o;
}

// The size of a locals object made for the running code: a base execution
// answers for every local of the package, a script call for its own.
static int32_t LocalsSlotCount(const CVMExec* exec) {
  if (exec->depth > 0 && exec->entry != nullptr) return VM_CallLocalsCount(exec->entry);
  int32_t slots = g_LocalVarCount;
  if (exec->buffer != nullptr && exec->buffer->localSlots > slots) slots = exec->buffer->localSlots;
  return slots;
}

void VM_InitLocals(CVMExec* exec, KvObjectBase* locals, KvObjectBase* argumentsObject) {
  if (exec->frame != nullptr) VM_FRAME_PUT(exec->frame, plainCall, 0);
  if (locals) {
    exec->locals = locals;
    exec->captureCount = 1;
  } else {
    exec->locals = KvObjectBase_AllocLocals(LocalsSlotCount(exec));
    if (exec->locals) exec->locals->outerScope = nullptr;
    exec->captureCount = 0;
  }
  if (g_GcEnabled && exec->locals && exec->locals->slotCount >= 1) {
    RValue* slot0 = exec->locals->GetSlotRef(0);
    RValue_Free(slot0);
    slot0->v64 = 0;
    slot0->obj = argumentsObject;
    slot0->kind = KIND_OBJECT;
    slot0->flags = 5;
  }
}

KvObjectBase* VM_MakeLocals(CVMExec* exec) {
  if (exec->locals) return exec->locals;
  // Only the base frame keeps an Arguments object for later: a call that
  // passes one makes the callee's locals object at once.
  KvObjectBase* argumentsObject =
      exec->frame && exec->depth == 0 ? VM_ReadFrame(exec->frame).argumentsObject : nullptr;
  // Made now, it belongs to the running code as one made at entry would:
  // freed when the code ends unless something captured it meanwhile.
  exec->captureCount = 0;
  VM_InitLocals(exec, nullptr, argumentsObject);
  return exec->locals;
}

KvObjectBase* VM_CreateObject(RValue* value, bool withList) {
  KvObjectBase* o = KvObjectBase_Alloc(g_InstanceVarCount, KIND_UNSET, false, withList);
  // Its slots are the instance variables: the cells of those it uses are
  // filed by the positions one layout shared by every such object hands out.
  static SlotLayout* const s_ObjectLayout = SlotLayout_For(-1);
  o->slotLayout = s_ObjectLayout;
  value->v64 = 0;
  value->obj = o;
  value->kind = KIND_OBJECT;
  return o;
}

// ---- execution ----

void VM_Execute(CCode* code, KvObjectBase* self, KvObjectBase* other, RValue* result, KvObjectBase* locals,
                int32_t argCount, RValue* args, int32_t, KvObjectBase* argumentsObject) {
  if (code == nullptr || code->code == nullptr) return;
  VM_Enter({.self = self, .other = other, .code = code, .result = result, .locals = locals, .argCount = argCount,
            .args = args, .argumentsObject = argumentsObject});
}

void VM_ExecuteBuffer(VMBuffer* buffer, const char* name, int32_t startPc, KvObjectBase* self,
                      KvObjectBase* other, RValue* result, KvObjectBase* locals, int32_t argCount,
                      RValue* args, KvObjectBase* argumentsObject) {
  VM_Enter({.self = self, .other = other, .result = result, .locals = locals, .argCount = argCount, .args = args,
            .argumentsObject = argumentsObject, .buffer = buffer, .name = name, .startPc = startPc});
}

void VM_Run(CVMExec* exec, RValue* result) { RunLoop<false>(exec, result, true); }

void VM_RunDebug(CVMExec* exec, RValue* result, bool freeLocals) { RunLoop<true>(exec, result, freeLocals); }

bool VM_CheckBuffer(CVMExec* exec, VMBuffer* buffer, int32_t pc, bool entry) {
  if (buffer == nullptr) {
    VM_Error(exec, "Damaged bytecode in %s: no code", NameOr(exec->name));
    return false;
  }
  // A prepared buffer passed its checks once (calls and returns enter
  // prepared buffers); only the position is checked again.
  if (buffer->handlers == nullptr && !buffer->Prepare()) {
    VM_Error(exec, "Damaged bytecode in %s: %s", NameOr(exec->name), buffer->checkError);
    return false;
  }
  if (!VM_IsInstructionStart(buffer, pc)) {
    VM_Error(exec, "Damaged bytecode in %s: start position %d is not an instruction", NameOr(exec->name), pc);
    return false;
  }
  if (entry && !buffer->AcceptEntry(pc, false)) {
    VM_Error(exec, "Damaged bytecode in %s: %s", NameOr(exec->name), buffer->entryError);
    return false;
  }
  return true;
}

bool VM_EnterBuffer(CVMExec* exec, VMBuffer* buffer, int32_t pc, bool entry) {
  if (!VM_CheckBuffer(exec, buffer, pc, entry)) return false;
  VM_SwitchToPrepared(exec, buffer, pc);
  return true;
}

bool VM_IsInstructionStart(const VMBuffer* buffer, int32_t pos) {
  if (buffer == nullptr || buffer->pcToIndex == nullptr) return false;
  if (pos < 0 || pos > buffer->size || (pos & 3) != 0) return false;
  if (pos == buffer->size || pos == 0) return true;
  return buffer->pcToIndex[pos / 4] != 0;
}

uint8_t* VM_GrowStack(uint8_t* sp, CVMExec* exec, int32_t need) {
  int64_t free = sp - exec->stackBase;
  if (free >= need) return sp;
  // Whole steps of VM_STACK_GROWTH; at least half the current size, so that a
  // stack that keeps growing is copied a bounded number of times overall.
  int64_t growth = 0;
  while (free + growth < need || growth < exec->stackSize / 2) growth += VM_STACK_GROWTH;
  int64_t newSize = (int64_t)exec->stackSize + growth;
  if (newSize > VM_STACK_MAX) {
    newSize = VM_STACK_MAX;
    growth = newSize - exec->stackSize;
    if (growth <= 0 || free + growth < need) {
      VM_StackOverflow(exec);
      return sp;
    }
  }
  uint8_t* oldBase = exec->stackBase;
  uint8_t* oldEnd = oldBase + exec->stackSize + VM_STACK_GUARD;
  uint8_t* fresh = (uint8_t*)MemoryManager_Alloc((uint32_t)(newSize + VM_STACK_GUARD), kStackFile, __LINE__, true);
  std::memcpy(fresh + growth, oldBase, (size_t)exec->stackSize + VM_STACK_GUARD);
  ptrdiff_t delta = (fresh + growth) - oldBase;
  auto inOld = [&](const void* p) { return (const uint8_t*)p >= oldBase && (const uint8_t*)p < oldEnd; };
  if (inOld(exec->frame)) exec->frame += delta;
  if (inOld(g_Arguments)) g_Arguments = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(g_Arguments) + delta);
  if (g_JSUnwinding && inOld(g_JSUnwindStack)) g_JSUnwindStack += delta;
  exec->stackBase = fresh;
  exec->stackSize = (int32_t)newSize;
  MemoryManager_Free(oldBase);
  return sp + delta;
}

void VM_UseFrameArguments(uint8_t* frame) {
  if (frame == nullptr) {
    g_Arguments = nullptr;
    g_ArgumentCount = 0;
    return;
  }
  int32_t count;
  std::memcpy(&count, frame + offsetof(CVMCallFrame, argCount), sizeof count);
  g_Arguments = reinterpret_cast<RValue*>(frame + VM_CALL_FRAME_SIZE);
  g_ArgumentCount = count;
}

void VM_AbortExec(CVMExec* exec) {
  if (exec == nullptr) return;
  exec->aborted = 1;
  exec->pc = exec->size;
  exec->next = 0;
}

uint8_t* VM_StackUnderflow(uint8_t* sp, CVMExec* exec) {
  VM_Error(exec, "Stack underflow in %s at %d", NameOr(exec->name), exec->current);
  return sp;
}

void VM_StackOverflow(CVMExec* exec) { VM_Error(exec, "Stack overflow...\n%s", NameOr(exec->name)); }

bool VM_MachineStackLow() {
  uintptr_t here = (uintptr_t)__builtin_frame_address(0);
  static const SafeStackWindow window = MakeSafeStackWindow();
  if (here - window.low < window.size) return false;
  uintptr_t low = StackLow();
  if (low <= 1) return false;
  return here < low + kMachineStackMargin;
}

void VM_Init() {
  VM_ClearBreakpoints();
  g_DebugInstructionCount = 0;
}

void VM_Shutdown() {}
