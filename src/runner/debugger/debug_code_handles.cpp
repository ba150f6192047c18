// Code handles: how the debugger names a code entry's bytecode and an
// instruction word in it. A handle is never an address: the high 32 bits are
// the code entry's index + 1 (so handle 0, the watch's own code, names no
// entry) and the low 32 bits a byte offset into the entry's bytecode. The
// debugger gets a handle with offset 0 in the game-structure reply and adds
// the offset of the word it wants to break on.
#include <cstdint>
#include <vector>

#include "runner/debugger/debug_vm_state.h"
#include "script/code.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_format.h"

uint64_t Debug_CodeHandle(int32_t codeIndex) {
  if (codeIndex < 0) return 0;
  return (uint64_t)((uint32_t)codeIndex + 1u) << 32;
}

namespace {

// The first live code entry of that index with a code buffer, or null.
// Entries of one index (an event and a script may share one) point at the
// same bytecode of the package, so any of them will do.
const CCode* LiveCodeOfIndex(int32_t index) {
  for (const CCode* c = g_CCodeList; c != nullptr; c = c->next) {
    if (c->index == index && c->code != nullptr && c->code->code != nullptr) return c;
  }
  return nullptr;
}

// Whether byte `offset` of the block is where an instruction starts, walking
// the instruction lengths from 0. A word the breakpoint table has replaced
// with the break word is read as the word it stands for, so a breakpoint on
// a two-word instruction does not throw the walk off.
bool IsInstructionStart(const uint8_t* code, int32_t size, int32_t offset) {
  std::vector<const VMBreakpoint*> patched;
  for (int32_t n = 0; n < VM_BREAKPOINT_SLOTS; ++n) {
    const VMBreakpoint& b = VM_GetBreakpoint(n);
    if (b.address != nullptr && b.address >= code && b.address < code + size) patched.push_back(&b);
  }
  for (int32_t pos = 0; pos < size;) {
    if (pos == offset) return true;
    if (pos > offset || size - pos < 4) return false;
    uint32_t word = VM_ReadWord(code + pos);
    if (word == VM_BREAKPOINT_WORD) {
      for (const VMBreakpoint* b : patched) {
        if (b->address == code + pos) {
          word = b->savedWord;
          break;
        }
      }
    }
    pos += VM_InstructionLength(word);
  }
  return false;
}

}  // namespace

uint8_t* Debug_CodeWordFromHandle(uint64_t handle) {
  const uint32_t high = (uint32_t)(handle >> 32);
  const uint32_t offset = (uint32_t)handle;
  if (high == 0 || high > (uint32_t)INT32_MAX) return nullptr;
  const CCode* entry = LiveCodeOfIndex((int32_t)(high - 1));
  if (entry == nullptr) return nullptr;
  const VMBuffer* buffer = entry->code;
  const int32_t size = buffer->size;
  // A whole word must fit after the offset.
  if ((offset & 3u) != 0 || size < 4 || offset > (uint32_t)(size - 4)) return nullptr;
  if (!IsInstructionStart(buffer->code, size, (int32_t)offset)) return nullptr;
  return buffer->code + offset;
}
