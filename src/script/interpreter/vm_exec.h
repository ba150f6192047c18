// The interpreter core: the exec context of one execution, the value stack
// and its typed items, call frames, the handler signature, and the entry
// points that run a code entry.
//
// Value stack: one block per execution; items are packed downward from the
// top with the sizes the bytecode counts on (d, l 8 bytes; f, i, b 4; v 16;
// s 4). Items are only 4-byte aligned, so every access goes through the
// memcpy helpers below (never through an RValue* or double* into the stack).
// A string item is a 32-bit handle into the string-handle table (a RefString
// pointer does not fit in 4 bytes); the item owns one reference of the record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/run_settings.h"
#include "core/rvalue.h"
#include "script/code.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_format.h"
#include "script/interpreter/vm_run_state.h"

struct KvObjectBase;
struct CVMExec;
struct VMBuffer;
struct VMDecodedOp;
class CCode;

// Handler: runs one instruction. word is the instruction word, sp the top of
// the value stack, operand the inline operand (the word after the instruction
// word; only valid when the operand flag is set: preparation guarantees that
// the operand lies inside the block). Returns the new sp. A handler that moves
// pc sets exec->next = exec->pcToIndex[pc / 4] itself.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);

// ---- sizes ----
constexpr int32_t VM_STACK_INITIAL = 16384;   // first value-stack block
constexpr int32_t VM_STACK_GROWTH = 16384;    // added each time the stack grows
constexpr int32_t VM_STACK_TOP_FREE = 16;     // left free above the arguments at entry
// Bytes below sp that the run loop keeps free before every instruction (the
// largest single instruction, dup of 256 values, pushes 4096 bytes).
constexpr int32_t VM_STACK_RESERVE = 8192;
// Zeroed guard bytes above the stack top, so that a pop past the top reads
// zeros inside the block; the loop then ends the execution.
constexpr int32_t VM_STACK_GUARD = 8192;
// The value stack never grows beyond this; runaway recursion stops here with
// a run-time error.
constexpr int32_t VM_STACK_MAX = 16 * 1024 * 1024;
// Script call depth limit (frames above the base frame of one execution).
constexpr int32_t VM_MAX_CALL_DEPTH = 16384;
// Nesting limit of executions (native code calling into bytecode).
constexpr int32_t VM_MAX_EXEC_NESTING = 1024;

// ---- call frames ----

// A call frame, written just below the callee's arguments; the callee's
// operand stack starts just below it. It keeps what the return puts back
// (and what error reports and the debugger show of the caller). Positions
// that must survive a move of the stack block are offsets. Read and write it
// with VM_ReadFrame / VM_WriteFrame: frames on the stack are only 4-byte
// aligned.
struct CVMCallFrame {
  int32_t returnPc;        // the caller's pc after the call
  int32_t argCount;        // this frame's own argument count (its arguments lie just above it)
  int32_t callerFrame;     // stack top - the caller's frame position; -1 in the base frame
  int32_t captureCount;    // the caller's capture count
  // 1 while the frame is as the plain loop's inline call made it: its locals
  // object, if any, the pooled one the call took, and no routine run with
  // the frame current since (VM_PlainReturn relies on it); 0 otherwise.
  int32_t plainCall;
  // Where plainCall is set: the caller's decoded record at returnPc, where
  // the plain loop's return runs on without looking returnPc up.
  const VMDecodedOp* returnOp;
  // The caller's running state, in the order of CVMExec (a call copies it
  // here in one step and a return copies it back: VM_KEPT_STATE_SIZE).
  KvObjectBase* self;
  KvObjectBase* other;
  union {
    KvObjectBase* locals;           // the caller's locals object
    KvObjectBase* argumentsObject;  // base frame (no caller): the execution's Arguments object, for
                                    // a locals object made later (VM_MakeLocals)
  };
  VMBuffer* buffer;        // the caller's code buffer; null in the base frame
  CCode* entry;            // the caller's code entry (error reports, debugger)
  const char* name;
  VMBuffer* lines;
  const char* source;
  void* tryRecords;        // head of this frame's try records (exceptions)
};
// The one size every frame computation uses (the base frame included).
constexpr int32_t VM_CALL_FRAME_SIZE = (int32_t)sizeof(CVMCallFrame);
static_assert(VM_CALL_FRAME_SIZE % 8 == 0, "frames keep 8-byte items aligned as they were");

inline CVMCallFrame VM_ReadFrame(const uint8_t* p) {
  CVMCallFrame f;
  std::memcpy(&f, p, sizeof f);
  return f;
}
inline void VM_WriteFrame(uint8_t* p, const CVMCallFrame& f) { std::memcpy(p, &f, sizeof f); }
// One field of the frame at p, read or written in place (a call and a
// return touch only some fields).
template <typename T>
inline T VM_FrameGet(const uint8_t* p, size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}
template <typename T>
inline void VM_FramePut(uint8_t* p, size_t offset, T v) {
  std::memcpy(p + offset, &v, sizeof v);
}
#define VM_FRAME_GET(p, field) VM_FrameGet<decltype(CVMCallFrame::field)>(p, offsetof(CVMCallFrame, field))
#define VM_FRAME_PUT(p, field, value) \
  VM_FramePut<decltype(CVMCallFrame::field)>(p, offsetof(CVMCallFrame, field), value)

// Makes the arguments of the frame at p the running code's arguments
// (g_Arguments, g_ArgumentCount): every frame keeps its own, so leaving a
// frame and resuming in a handler never depend on what ran in between.
void VM_UseFrameArguments(uint8_t* frame);

// ---- the exec context ----

struct CVMExec {
  CVMExec* child;          // execution started from this one while it runs
  CVMExec* caller;         // execution current when this one started
  uint8_t* stackBase;      // the value-stack block
  // What a call keeps in its frame and a return puts back, in the frame's
  // order (self .. source).
  KvObjectBase* self;
  KvObjectBase* other;
  KvObjectBase* locals;    // null until first use when the code names no local (VM_Locals)
  VMBuffer* buffer;        // the code buffer being run
  CCode* entry;            // the running code entry (null for a bare buffer)
  const char* name;        // the running code entry's name
  VMBuffer* lines;         // the running entry's line table, or null
  const char* source;      // the running entry's source text, or null
  uint8_t* code;           // the bytecode block being run
  uint8_t* frame;          // the current call frame
  int32_t captureCount;    // 1: locals supplied by the caller or captured; 0: freed at the end
  int32_t native;          // 0, kept with each frame
  int32_t stackSize;       // usable size of the stack block (guard excluded)
  int32_t pc;              // position of the next instruction
  int32_t next;            // number of the next instruction the plain loop runs
  int32_t depth;           // script call frames above the base frame
  int32_t size;            // length of the running block
  int32_t current;         // position of the instruction being run
  VMHandler* handlers;     // the running buffer's prepared routines
  int32_t* pcToIndex;      // the running buffer's position-to-instruction table
  int32_t nesting;         // 0 for the outermost execution, +1 per nested one
  uint8_t aborted;         // a fatal error ended this execution
};

// The running state a call keeps in its frame: self .. source of CVMExec,
// laid out alike in CVMCallFrame.
constexpr size_t VM_KEPT_STATE_SIZE = offsetof(CVMExec, code) - offsetof(CVMExec, self);
static_assert(offsetof(CVMCallFrame, tryRecords) - offsetof(CVMCallFrame, self) == VM_KEPT_STATE_SIZE &&
                  offsetof(CVMExec, source) - offsetof(CVMExec, self) ==
                      offsetof(CVMCallFrame, source) - offsetof(CVMCallFrame, self) &&
                  offsetof(CVMExec, buffer) - offsetof(CVMExec, self) ==
                      offsetof(CVMCallFrame, buffer) - offsetof(CVMCallFrame, self) &&
                  offsetof(CVMExec, locals) - offsetof(CVMExec, self) ==
                      offsetof(CVMCallFrame, locals) - offsetof(CVMCallFrame, self),
              "the kept state lies alike in the exec context and the frame");
inline void VM_SaveKeptState(uint8_t* frame, const CVMExec* exec) {
  std::memcpy(frame + offsetof(CVMCallFrame, self), reinterpret_cast<const uint8_t*>(exec) + offsetof(CVMExec, self),
              VM_KEPT_STATE_SIZE);
}
inline void VM_LoadKeptState(CVMExec* exec, const uint8_t* frame) {
  std::memcpy(reinterpret_cast<uint8_t*>(exec) + offsetof(CVMExec, self), frame + offsetof(CVMCallFrame, self),
              VM_KEPT_STATE_SIZE);
}

// Top of the usable stack block (the guard lies above it).
inline uint8_t* VM_StackTop(const CVMExec* exec) { return exec->stackBase + exec->stackSize; }

// ---- globals ----
// The running code (VMRunState, vm_run_state.h).
inline CVMExec*& g_CurrentVMExec = g_VMRunState.currentExec;  // innermost running execution, null when none
inline RValue*& g_Arguments = g_VMRunState.arguments;         // argument values of the running code
inline int32_t& g_ArgumentCount = g_VMRunState.argumentCount;
// g_LocalVarCount (core/package_image.h) sizes the locals objects of VM_Execute.

// Script exception state: set while a thrown exception unwinds to its
// handler (the handler search fills it). The loops resume the execution that
// holds the handler with the exception value pushed at g_JSUnwindStack - 16.
inline bool& g_JSUnwinding = g_VMRunState.jsUnwinding;
inline uint8_t*& g_JSUnwindStack = g_VMRunState.jsUnwindStack;
inline CVMExec*& g_JSHandlerExec = g_VMRunState.jsHandlerExec;
inline RValue& g_JSException = g_VMRunState.jsException;

// ---- typed stack items (sp points at the top item) ----

inline uint8_t* VM_PushI32(uint8_t* sp, int32_t v) { sp -= 4; std::memcpy(sp, &v, 4); return sp; }
inline uint8_t* VM_PushF32(uint8_t* sp, float v) { sp -= 4; std::memcpy(sp, &v, 4); return sp; }
inline uint8_t* VM_PushF64(uint8_t* sp, double v) { sp -= 8; std::memcpy(sp, &v, 8); return sp; }
inline uint8_t* VM_PushI64(uint8_t* sp, int64_t v) { sp -= 8; std::memcpy(sp, &v, 8); return sp; }
// Pushes the 16 bytes of a value (ownership of its references moves to the item).
inline uint8_t* VM_PushValue(uint8_t* sp, const RValue& v) { sp -= 16; std::memcpy(sp, &v, 16); return sp; }

inline int32_t VM_PeekI32(const uint8_t* sp) { int32_t v; std::memcpy(&v, sp, 4); return v; }
inline float VM_PeekF32(const uint8_t* sp) { float v; std::memcpy(&v, sp, 4); return v; }
inline double VM_PeekF64(const uint8_t* sp) { double v; std::memcpy(&v, sp, 8); return v; }
inline int64_t VM_PeekI64(const uint8_t* sp) { int64_t v; std::memcpy(&v, sp, 8); return v; }
inline RValue VM_PeekValue(const uint8_t* sp) { RValue v; std::memcpy(&v, sp, 16); return v; }
inline void VM_PokeI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void VM_PokeF64(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
inline void VM_PokeI64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }
inline void VM_PokeValue(uint8_t* p, const RValue& v) { std::memcpy(p, &v, 16); }
// Copies the 16 bytes of a value at from to to as two 8-byte halves: a value
// just written in two 8-byte stores (a built-in's result, a local's step)
// cannot be taken from the store queue by one 16-byte load, which waits for
// the stores to reach the cache; two 8-byte loads take them at once. (The
// empty asm keeps the compiler from merging the halves into one copy.)
[[gnu::always_inline]] inline void VM_CopyByHalves(void* to, const void* from) {
  uint64_t low, high;
  std::memcpy(&low, from, 8);
  std::memcpy(&high, static_cast<const uint8_t*>(from) + 8, 8);
#if defined(__GNUC__)
  asm("" : "+r"(low), "+r"(high));
#endif
  std::memcpy(to, &low, 8);
  std::memcpy(static_cast<uint8_t*>(to) + 8, &high, 8);
}
// A plain number (KIND_NUMBER, flags 0: the upper half all zero) written in
// one 16-byte store: a 16-byte copy of the item that follows soon (a return,
// a pop into a local) then reads it straight from that store instead of
// stalling on two halves written apart.
inline void VM_PokeNumber(uint8_t* p, double x) {
  static_assert(KIND_NUMBER == 0, "a number item's upper half is zero");
#if defined(__SSE2__)
  _mm_storeu_pd(reinterpret_cast<double*>(p), _mm_set_sd(x));
#else
  VM_PokeValue(p, RValue_MakeReal(x));
#endif
}

// Releases the value item at p (strings and arrays drop their reference) and
// leaves the released state (undefined) in its place. p need not be aligned.
void VM_ReleaseValueAt(uint8_t* p);

// ---- string items ----

// Registers a record (which keeps the one reference the item owns) and
// returns its handle; null gives handle 0.
uint32_t VM_StringHandleNew(RefString* record);
// The record of a handle, or null for 0, an unknown or a freed handle.
RefString* VM_StringHandleGet(uint32_t handle);
// Frees the handle (not the record) and returns the record it held, or null.
RefString* VM_StringHandleTake(uint32_t handle);
// Number of live handles (tests).
int32_t VM_StringHandleLiveCount();

// Pushes a string item that owns one reference of record (null allowed).
inline uint8_t* VM_PushString(uint8_t* sp, RefString* record) {
  return VM_PushI32(sp, (int32_t)VM_StringHandleNew(record));
}
// The record of the string item at sp (no change of count or handle).
inline RefString* VM_PeekString(const uint8_t* sp) { return VM_StringHandleGet((uint32_t)VM_PeekI32(sp)); }
// Pops the string item at sp: frees its handle and hands over its reference
// (the caller releases it or keeps it). Returns the position past the item.
inline uint8_t* VM_PopString(uint8_t* sp, RefString** out) {
  RefString* s = VM_StringHandleTake((uint32_t)VM_PeekI32(sp));
  if (out) *out = s; else if (s) s->Release();
  return sp + 4;
}

// Reads one typed stack item into out: d a number; f, i, l numbers (l
// rounded to the nearest double); b a bool; v all 16 bytes; s a string
// holding the same record (no count change); type 9 undefined taking no
// room; any other type writes nothing and takes no room. Apart from v only
// the kind word and the payload are written. Returns the position after the
// item.
uint8_t* VM_OperandToValue(RValue* out, int32_t type, uint8_t* item);

// ---- entry points ----

// One run of bytecode started from native code (an event, a script run from
// a built-in, a function object called from the library): who runs it, what
// runs, where the result goes.
struct VMCall {
  KvObjectBase* self = nullptr;
  KvObjectBase* other = nullptr;
  CCode* code = nullptr;           // the code entry: its buffer, name, lines, source and start
  RValue* result = nullptr;        // receives the result; may be null
  KvObjectBase* locals = nullptr;  // supplied (and kept) locals object, or null for a new one
  int32_t argCount = 0;
  RValue* args = nullptr;          // argCount values, copied bitwise (the caller keeps their references)
  KvObjectBase* argumentsObject = nullptr;
  // The supplied locals object belongs to this call: freed when it ends
  // unless code captured it meanwhile (a function made inside keeps it as
  // its scope), as the locals the call would make itself.
  bool ownLocals = false;
  // A bare code buffer in place of a code entry (name may be null).
  VMBuffer* buffer = nullptr;
  const char* name = nullptr;
  int32_t startPc = 0;
};

// Runs the call to its end: the one way from native code into the interpreter.
void VM_Enter(const VMCall& call);
// VM_Enter of a code entry with no arguments and no supplied locals (events,
// code run as it stands).
void VM_EnterCode(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result);

// VM_EnterCode of one code entry run many times in a row (an event on each
// instance of an object). Each run behaves as VM_EnterCode; the value stack
// and the nesting checks are taken by the first run and kept for the next
// ones, until the object goes or another entry or calling execution comes.
// What cannot run so (an entry not prepared to start at 0, tracing, the
// debugger, a run started from inside a run) goes through VM_EnterCode.
// An entry whose code ends at its first instruction (only an exit) is known
// as such when its state is kept: its later runs change nothing and return
// at once, as long as it is still the entry's code, the calling execution
// is the same and neither tracing nor the debugger would see the run.
class VMRepeatedRun {
 public:
  VMRepeatedRun() = default;
  ~VMRepeatedRun() { Release(); }
  VMRepeatedRun(const VMRepeatedRun&) = delete;
  VMRepeatedRun& operator=(const VMRepeatedRun&) = delete;
  void Run(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result) {
    if (Skips(code)) return;
    RunEntry(self, other, code, result);
  }
  // Whether a run of code now would return at once, changing nothing.
  bool Skips(const CCode* code) const {
    return code != nullptr && code == empty_ && code->code == emptyBuffer_ && g_CurrentVMExec == exec_.caller &&
           !g_TraceScriptCalls && g_DebugServer == nullptr;
  }

 private:
  void RunEntry(KvObjectBase* self, KvObjectBase* other, CCode* code, RValue* result);
  // Gives the kept stack back.
  void Release();
  CVMExec exec_{};
  CCode* code_ = nullptr;  // the entry the state is kept for; null: none kept
  // code_ when its code (emptyBuffer_) ends at once; null otherwise.
  CCode* empty_ = nullptr;
  const VMBuffer* emptyBuffer_ = nullptr;
  bool running_ = false;
};

// VM_Enter of one code entry called many times in a row from native code,
// each time with its arguments and a locals object of its own (the
// comparisons of a sort, the callback of an array walk). Each call behaves
// as VM_Enter with ownLocals, but for the end of the locals object: one that
// no code captured is not freed, and Call answers true, so that the caller
// may empty it and hand it to the next call (false: it is freed or belongs
// to what captured it). The value stack and the start of the entry are taken
// by the first call that can keep them and serve the next ones while they
// come from the same execution with the same code; what cannot run so (the
// debugger, tracing, a start not accepted yet, many arguments) goes through
// VM_Enter, whose first run accepts the start.
class VMRepeatedCall {
 public:
  explicit VMRepeatedCall(CCode* code) : code_(code) {}
  ~VMRepeatedCall() { Release(); }
  VMRepeatedCall(const VMRepeatedCall&) = delete;
  VMRepeatedCall& operator=(const VMRepeatedCall&) = delete;
  bool Call(KvObjectBase* self, RValue* result, KvObjectBase* locals, int32_t argCount, RValue* args,
            KvObjectBase* argumentsObject);

 private:
  // Takes the stack and the start for calls from current; false when the
  // calls must go through VM_Enter.
  bool Keep(CVMExec* current, int32_t argCount);
  // Gives the kept stack back.
  void Release();
  static constexpr int32_t kKeptArguments = 16;
  CVMExec exec_{};
  CCode* code_;
  VMBuffer* buffer_ = nullptr;  // the block the kept state runs; null: none kept
  int32_t next_ = 0;            // the instruction number of the entry's start
};

// Runs a code entry to its end and leaves its result in result (may be null).
// locals: the locals object to use (captured by the caller) or null; args:
// argCount values, copied bitwise (the caller keeps their references).
void VM_Execute(CCode* code, KvObjectBase* self, KvObjectBase* other, RValue* result, KvObjectBase* locals,
                int32_t argCount, RValue* args, int32_t unused, KvObjectBase* argumentsObject);
// Runs a bare code buffer (no code entry) the same way: name, lines and
// source may be null; startPc is the first position.
void VM_ExecuteBuffer(VMBuffer* buffer, const char* name, int32_t startPc, KvObjectBase* self,
                      KvObjectBase* other, RValue* result, KvObjectBase* locals, int32_t argCount,
                      RValue* args, KvObjectBase* argumentsObject);
// The plain loop and the loop with debugger hooks.
void VM_Run(CVMExec* exec, RValue* result);
void VM_RunDebug(CVMExec* exec, RValue* result, bool freeLocals);

// A new locals object with a slot array of slotCount unset slots.
KvObjectBase* VM_NewLocals(int32_t slotCount);
// The running code's locals object. Code that names no local (most event
// code) starts without one, so that an execution or call of it allocates
// nothing; the object is made here the first time anything asks for it, the
// same as it would have been made at entry (size, Arguments object in slot 0).
KvObjectBase* VM_MakeLocals(CVMExec* exec);
// Gives the running code its locals object: the supplied one (kept by the
// caller) or a new one; slot 0 holds the Arguments object when the collector
// is on. The running frame's plainCall mark is cleared: the object is none
// the plain loop's call took from the pool.
void VM_InitLocals(CVMExec* exec, KvObjectBase* locals, KvObjectBase* argumentsObject);
inline KvObjectBase* VM_Locals(CVMExec* exec) { return exec->locals ? exec->locals : VM_MakeLocals(exec); }
// What slot 0 of a call's locals holds in place of an Arguments object when
// the callee never sees one (VM_CodeNamesArguments): its argument reads take
// the frame's arguments, and the positions past them read undefined, as
// from the cells an Arguments object makes on demand. Never registered,
// never freed.
KvObjectBase* VM_FrameArgumentsMarker();
// Makes value a new plain object (kind KIND_OBJECT); its flags word is kept.
// withList false: a new record gets no property list, for an object whose
// list waits to be filled on first touch (the caller says what fills it).
KvObjectBase* VM_CreateObject(RValue* value, bool withList = true);

// Switches exec to the code of buffer at position pc: prepares the buffer,
// sets code, size, handlers, pcToIndex, pc and next. entry: a run starts at
// pc with an empty operand stack (the first start there checks the code it
// reaches); false for a return into code that was running. False (with the
// error reported and the execution ended) when the buffer fails its checks.
bool VM_EnterBuffer(CVMExec* exec, VMBuffer* buffer, int32_t pc, bool entry = true);
// The checks of VM_EnterBuffer without the switch: prepares the buffer and
// accepts pc as above, reporting a refusal under exec->name.
bool VM_CheckBuffer(CVMExec* exec, VMBuffer* buffer, int32_t pc, bool entry);

// Makes sure at least `need` bytes are free below sp, moving the stack to a
// larger block when needed (grown by whole VM_STACK_GROWTH steps, at least
// half its size). Every position into the stack (exec->frame,
// g_Arguments and the returned sp) moves with it; frames keep offsets. When
// the stack would pass VM_STACK_MAX the execution is ended with a run-time
// error and sp is returned unchanged (check exec->aborted).
uint8_t* VM_GrowStack(uint8_t* sp, CVMExec* exec, int32_t need);

// Ends the running execution after a fatal error: pc = size, depth = 0.
void VM_AbortExec(CVMExec* exec);

// True when `bytes` bytes of items lie between sp and the running code's
// frame: handlers check this before they pop (bad bytecode must never pop
// the frame, the arguments or another frame's items).
inline bool VM_StackHas(const uint8_t* sp, const CVMExec* exec, int32_t bytes) {
  return exec->frame - sp >= bytes;
}
// Reports "Stack underflow" for the running instruction and ends the
// execution; returns sp for the handler to return.
uint8_t* VM_StackUnderflow(uint8_t* sp, CVMExec* exec);
// Reports runaway recursion (call depth, value-stack or machine-stack limit)
// as a run-time error and ends the execution.
void VM_StackOverflow(CVMExec* exec);
// True when the machine stack of this thread has less than a safe margin
// left (nested executions through native calls).
bool VM_MachineStackLow();
// True when pos is the start of an instruction of the prepared buffer or
// its end (for handlers that take positions from data, not from code).
bool VM_IsInstructionStart(const VMBuffer* buffer, int32_t pos);

// Start-up and shutdown.
void VM_Init();
void VM_Shutdown();
