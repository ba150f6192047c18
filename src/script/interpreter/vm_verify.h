// The stack-kind check of a bytecode block, run once when the block is
// prepared: for every instruction it computes the kind of each item on the
// value stack (a 4-byte number, an 8-byte number, a string handle, a whole
// value, a with-block frame) and refuses a block in which an instruction
// reads an item of another kind than the one that was pushed, in which
// paths meet with items of different kinds, or that would hand raw items to
// its caller as a value. So no package can make a handler read raw numbers
// as a value (and so as a pointer).
//
// Where paths meet with different depths the items above the common part
// become unknown: the block is accepted only when nothing reads them (a loop
// that keeps pushing, which the stack limit ends at run time). A pop past
// the start of the operand stack ends that path of the check: the handlers'
// own underflow check stops it at run time with its message. Only code that
// an entry reaches is checked (and run): the start of the block when it is
// prepared, and each further start position when a run first starts there.
#pragma once
#include <cstddef>
#include <cstdint>

// Where a run may start: the instruction number and whether the operand
// stack holds one value there (the resume of a script exception) or nothing.
struct VMStackEntry {
  int32_t index;
  bool valueOnTop;
};

// Facts the check leaves per instruction.
enum : uint8_t {
  VM_STACK_REACHED = 1,  // some entry reaches the instruction
  VM_STACK_RAW_END = 2,  // the run may end after it with raw items on top:
                         // they are no result to hand on
};

// Checks the code that the entries reach; starts is the position of each
// of the count instructions in order (all inside the block, every branch
// target an instruction start or the end). facts (count entries) receives
// the facts above; depths (count entries, or null) the bytes the operand
// stack holds at least when each instruction starts, on every path from the
// entries (0 where no entry reaches it). False with a message "<what> at
// position <pos>" in error when the block is refused.
bool VM_VerifyStackKinds(const uint8_t* code, int32_t size, const int32_t* starts, int32_t count,
                         const VMStackEntry* entries, int32_t entryCount, uint8_t* facts, int32_t* depths,
                         char* error, size_t errorSize);

// The stack room (4, 8 or 16 bytes) of the item that the operator
// instruction word (mul .. shr, set, conv, neg, not) leaves when it
// succeeds, as the check assumes it; 0 when it leaves none.
int32_t VM_OperatorResultRoom(uint32_t word);
