#include "script/interpreter/vm_format.h"

namespace {
// Current handler index by the low five bits of an older opcode byte.
constexpr int8_t kOldToNew[32] = {
    0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31,
};
}  // namespace

int32_t Code_OldHandlerIndex(int32_t oldLow5) { return kOldToNew[oldLow5 & 0x1F]; }

uint32_t Code_RemapOldWord(uint32_t word) {
  uint32_t old = word >> 24;
  uint32_t low = old & 0x1F;
  uint32_t index = (uint32_t)kOldToNew[low];
  uint32_t out = (((old & 0xE0) | index) << 24) | (word & 0x00FFFFFFu);
  if (index == (uint32_t)21) {
    // The comparison kind is the old byte less 16, in bits 15-8.
    out = (out & ~0x0000FF00u) | (((old - 16) & 0xFF) << 8);
  }
  return out;
}

bool Code_RemapOldOpcodes(uint8_t* code, uint32_t size) {
  uint32_t pos = 0;
  while (pos < size) {
    if (size - pos < 4) return false;
    uint32_t word = VM_ReadWord(code + pos);
    uint32_t len = (uint32_t)VM_InstructionLength(word);
    if (size - pos < len) return false;
    VM_WriteWord(code + pos, Code_RemapOldWord(word));
    pos += len;
  }
  return true;
}
