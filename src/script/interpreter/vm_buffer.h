// The code buffer of a bytecode block with its prepared tables (one routine
// per instruction, the instruction number of every 4-byte position, the
// decoded records of the plain loop), the check that a block is safe to run,
// and the dispatch table.
#pragma once
#include <cstdint>
#include <vector>

#include "script/interpreter/vm_decode.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_verify.h"

struct VMBuffer {
  int32_t size = 0;        // length of the block in bytes
  int32_t localCount = 0;  // from the code record
  int32_t argCount = 0;
  uint8_t* code = nullptr;
  VMHandler* handlers = nullptr;  // count + 1 entries (the last null); null until prepared
  int32_t* pcToIndex = nullptr;   // size / 4 + 1 entries; null until prepared
  // One record per instruction and one for the end (vm_decode.h): what the
  // plain loop runs. Null until prepared.
  VMDecodedOp* decoded = nullptr;

  // Set by Prepare: the block passed its checks (1), failed them (-1), or was
  // not looked at yet (0). A failed block keeps null tables and never runs.
  int8_t checked = 0;
  // The buffer owns code (delete[] on destruction): debugger watch buffers.
  // Code entries point into the package and never own it.
  bool ownsCode = false;
  // Lowest number of slots a locals object needs so that every local slot
  // the block names directly lies inside it (set by Prepare): VM_Execute and
  // script calls make locals objects of at least this many slots.
  int32_t localSlots = 0;
  // Whether some function of the block may see its Arguments object (set by
  // Prepare; true until then): the block names `arguments` (local slot 0)
  // or a caller's local slot 0, writes an argument, reads an enclosing
  // function's arguments, or looks names up along the scope chain. A
  // function of a block that does none of these reads its arguments from
  // its frame, and a call from native code makes it no Arguments object.
  bool namesArguments = true;
  // Why the check failed (static text plus the position), empty otherwise.
  char checkError[160] = {0};

  // What the stack check found per instruction (VM_STACK_REACHED,
  // VM_STACK_RAW_END) for the entries checked so far.
  std::vector<uint8_t> stackFacts;
  // The operand-stack bytes each instruction finds at least on every path
  // from those entries (the decoded records drop the depth checks it covers).
  std::vector<int32_t> stackDepths;
  // The positions runs started from that passed the check (as instruction
  // numbers); the block start is the first.
  std::vector<VMStackEntry> entries;
  // Why the last entry was refused.
  char entryError[160] = {0};

  VMBuffer() = default;
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;
  virtual ~VMBuffer();

  // Builds handlers, pcToIndex and the decoded records once, after checking
  // the block; later calls only answer. False when the block is damaged (see checkError):
  //  - every instruction word and its inline operand lie inside the block;
  //  - string-table operands (push.s) index the package string table;
  //  - branch targets (b, bt, bf, pushenv, popenv) are instruction starts
  //    inside the block or its end;
  //  - push.l ids and the ids of references whose instance is the immediate
  //    -7 (local) name slots 0 .. 65535 (localSlots covers them); push.g ids
  //    and immediate -5 (global) ids of 100000 and above lie inside the global
  //    object's slot array. Other routes to a slot (-8, -12, an instance
  //    taken from the stack, a supplied locals object) are checked by the
  //    handlers against the object's slot count;
  //  - instructions whose routine reads an operand carry one.
  bool Prepare();

  // Makes sure a run may start at pos of the prepared block (valueOnTop: a
  // script exception's value lies on the otherwise empty operand stack):
  // the first start at a position checks the code it reaches. False (see
  // entryError) when that code is refused; the block stays usable from its
  // other entries.
  bool AcceptEntry(int32_t pos, bool valueOnTop);
  // True when a run that ends after the instruction at pos has raw items on
  // top, which are then no result.
  bool EndsWithRawItems(int32_t pos) const;

 private:
  std::vector<int32_t> starts_;  // position of each instruction
  // Bits per instruction: 1 checked as an entry with an empty stack, 2 with
  // a value on top.
  std::vector<uint8_t> entryBits_;
  bool CheckEntries(char* error, size_t errorSize);
};

// Whether a call of the code entry must make the callee its Arguments
// object (VMBuffer::namesArguments; prepares the block when it was not yet;
// true for a block that fails its checks).
bool VM_CodeNamesArguments(const CCode* entry);

// Takes the running code's tables (code, size, handlers, pcToIndex) from
// exec->buffer, which is prepared: the one place they are taken from a
// buffer. The plain loop's inline calls and returns switch exec->buffer
// alone and leave this to the first thing that looks at the tables.
inline void VM_UseBufferTables(CVMExec* exec) {
  const VMBuffer* buffer = exec->buffer;
  exec->code = buffer->code;
  exec->size = buffer->size;
  exec->handlers = buffer->handlers;
  exec->pcToIndex = buffer->pcToIndex;
}

// Makes exec run the prepared buffer from pc, which the caller knows to be
// an instruction start or the end (no checks), next being its instruction
// number (VM_EnterBuffer after its checks, calls of an accepted entry,
// returns).
inline void VM_SwitchToPreparedAt(CVMExec* exec, VMBuffer* buffer, int32_t pc, int32_t next) {
  exec->buffer = buffer;
  VM_UseBufferTables(exec);
  exec->pc = pc;
  exec->next = next;
}
inline void VM_SwitchToPrepared(CVMExec* exec, VMBuffer* buffer, int32_t pc) {
  VM_SwitchToPreparedAt(exec, buffer, pc, buffer->pcToIndex[pc / 4]);
}

// The routine of every handler index (the debugger loop and preparation).
extern VMHandler g_VMDispatch[VMH_COUNT];

// The routine preparation picks for the instruction word at pos of a block
// (specialised forms included); the block must hold the operand.
VMHandler VMBuffer_ChooseHandler(const uint8_t* code, int32_t pos);
