// The bytecode encoding shared by the loader, the preparation pass, the run
// loops and the listing: instruction words, data types, opcodes, branch
// offsets, variable and function reference words, instance types, and the
// rewrite of the older opcode numbering.
//
// Every instruction is one little-endian 32-bit word, optionally followed by
// an inline operand whose size is given by the first data type (T1):
//   bits 31-24 opcode byte (bit 30 operand flag, bit 29 branch flag, bits 28-24
//   handler index), bits 23-20 T2, bits 19-16 T1, bits 15-0 immediate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- data types (the four-bit T1 / T2 codes) ----
enum : int32_t {
  VM_TYPE_DOUBLE = 0,  // ".d": 8-byte operand, 8-byte stack item
  VM_TYPE_FLOAT = 1,   // ".f": 4 / 4
  VM_TYPE_INT = 2,     // ".i": 4 / 4
  VM_TYPE_LONG = 3,    // ".l": 8 / 8
  VM_TYPE_BOOL = 4,    // ".b": 4 / 4
  VM_TYPE_VAR = 5,     // ".v": 4-byte reference word / 16-byte RValue
  VM_TYPE_STRING = 6,  // ".s": 4-byte string-table index / 4-byte string handle
  VM_TYPE_DEBUGSTRING = 7,  // ".ds": 4-byte watch-string index / 4-byte string handle
  VM_TYPE_DELETE = 8,       // pop: delete marker
  VM_TYPE_UNDEFINED = 9,    // pop: declaration; operand reader: undefined
  VM_TYPE_IMMEDIATE = 15,   // ".e": the 16-bit immediate; 4 bytes when pushed
};

// ---- opcode bytes ----
enum : uint8_t {
  OP_POPV = 0x05,
  OP_CONV = 0x07,
  OP_MUL = 0x08,
  OP_DIV = 0x09,
  OP_REM = 0x0A,
  OP_MOD = 0x0B,
  OP_ADD = 0x0C,
  OP_SUB = 0x0D,
  OP_AND = 0x0E,
  OP_OR = 0x0F,
  OP_XOR = 0x10,
  OP_NEG = 0x11,
  OP_NOT = 0x12,
  OP_SHL = 0x13,
  OP_SHR = 0x14,
  OP_SET = 0x15,
  OP_POP = 0x45,
  OP_PUSHV = 0x80,
  OP_PUSHI = 0x84,
  OP_DUP = 0x86,
  OP_CALLV = 0x99,
  OP_RET = 0x9C,
  OP_EXIT = 0x9D,
  OP_POPZ = 0x9E,
  OP_B = 0xB6,
  OP_BT = 0xB7,
  OP_BF = 0xB8,
  OP_PUSHENV = 0xBA,
  OP_POPENV = 0xBB,
  OP_PUSH = 0xC0,
  OP_PUSHLOC = 0xC1,
  OP_PUSHGLB = 0xC2,
  OP_PUSHBLTN = 0xC3,
  OP_CALL = 0xD9,
  OP_BREAK = 0xFF,
};

// ---- handler indexes (the low five bits of the opcode) ----
enum : int32_t {
  VMH_PUSH = 0,
  VMH_PUSHLOC = 1,
  VMH_PUSHGLB = 2,
  VMH_PUSHBLTN = 3,
  VMH_PUSHI = 4,
  VMH_POP = 5,
  VMH_DUP = 6,
  VMH_CONV = 7,
  VMH_MUL = 8,
  VMH_DIV = 9,
  VMH_REM = 10,
  VMH_MOD = 11,
  VMH_ADD = 12,
  VMH_SUB = 13,
  VMH_AND = 14,
  VMH_OR = 15,
  VMH_XOR = 16,
  VMH_NEG = 17,
  VMH_NOT = 18,
  VMH_SHL = 19,
  VMH_SHR = 20,
  VMH_SET = 21,
  VMH_B = 22,
  VMH_BT = 23,
  VMH_BF = 24,
  VMH_CALL = 25,
  VMH_PUSHENV = 26,
  VMH_POPENV = 27,
  VMH_RET = 28,
  VMH_EXIT = 29,
  VMH_POPZ = 30,
  VMH_BREAK = 31,
  VMH_COUNT = 32,
};

// ---- instance types (signed immediate of variable references) ----
enum : int32_t {
  VM_INST_SELF = -1,
  VM_INST_OTHER = -2,
  VM_INST_ALL = -3,
  VM_INST_NOONE = -4,
  VM_INST_GLOBAL = -5,
  VM_INST_BUILTIN = -6,
  VM_INST_LOCAL = -7,
  VM_INST_LOCAL_OR_SELF = -8,
  VM_INST_STACKTOP = -9,
  VM_INST_STACKTOP_KEY = -10,
  VM_INST_SCOPECHAIN = -11,
  VM_INST_CLOSURE = -12,
  VM_INST_ARGUMENT = -13,
  VM_INST_UNSET = -14,
};

// ---- reference words ----
constexpr uint32_t VM_REF_PLAIN = 0x80000000u;      // no array index on the stack
constexpr uint32_t VM_REF_PLUS100000 = 0x40000000u; // instance + 100000
constexpr uint32_t VM_REF_IMMEDIATE = 0x20000000u;  // instance is the immediate
constexpr uint32_t VM_REF_NOCONFIG = 0x10000000u;   // pop: clear FLAG_CONFIGURABLE
constexpr uint32_t VM_REF_ID_MASK = 0x0FFFFFFFu;
constexpr int32_t VM_VARIABLE_ID_BASE = 100000;     // slot n has id 100000 + n

// Function ids of call (the registry's numbering).
constexpr int32_t VM_FUNC_SCRIPT_BASE = 100000;
constexpr int32_t VM_FUNC_SCRIPT_EXECUTE = 499999;
constexpr int32_t VM_FUNC_EXTENSION_BASE = 500000;

// Special words of the break opcode.
constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;  // written into code by the debugger
constexpr uint32_t VM_STEP_BREAK_WORD = 0xFF0F0000u;  // run in place of a word when a step ends
constexpr uint16_t VM_BREAK_INDEX_CHECK = 0xFFFF;     // break immediate: array index check

// ---- word decoding ----
inline uint8_t VM_WordOpcode(uint32_t word) { return (uint8_t)(word >> 24); }
inline int32_t VM_WordHandler(uint32_t word) { return (int32_t)((word >> 24) & 0x1F); }
inline bool VM_WordHasOperand(uint32_t word) { return (word & 0x40000000u) != 0; }
inline bool VM_WordIsBranch(uint32_t word) { return (word & 0x20000000u) != 0; }
inline int32_t VM_WordT1(uint32_t word) { return (int32_t)((word >> 16) & 0xF); }
inline int32_t VM_WordT2(uint32_t word) { return (int32_t)((word >> 20) & 0xF); }
// The byte of bits 23-16 (T1 in the low, T2 in the high nibble).
inline int32_t VM_WordTypeByte(uint32_t word) { return (int32_t)((word >> 16) & 0xFF); }
inline int32_t VM_WordImmediate(uint32_t word) { return (int32_t)(int16_t)(word & 0xFFFF); }
inline uint32_t VM_WordImmediateU(uint32_t word) { return word & 0xFFFF; }
// Bits 11-8: the mode of operators and conversions, the comparison kind of set.
inline int32_t VM_WordMode(uint32_t word) { return (int32_t)((word >> 8) & 0xF); }
// Signed 23-bit word count of a branch.
inline int32_t VM_WordBranchOffset(uint32_t word) {
  return (int32_t)((word & 0x007FFFFFu) << 9) >> 9;
}
// Target of a branch word at position pos.
inline int32_t VM_BranchTarget(uint32_t word, int32_t pos) {
  return (int32_t)((int64_t)pos + 4 * (int64_t)VM_WordBranchOffset(word));
}

// Inline operand size of a data type (low four bits looked at).
inline int32_t Code_DataTypeSize(int32_t type) {
  static constexpr int8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 0xF];
}
// Length of the instruction that starts with word.
inline int32_t VM_InstructionLength(uint32_t word) {
  return VM_WordHasOperand(word) ? 4 + Code_DataTypeSize(VM_WordT1(word)) : 4;
}
// Value-stack item size of a data type: d, l 8; f, i, b, s, ds 4; v 16;
// e 4 (when pushed); others 0.
inline int32_t VM_StackItemSize(int32_t type) {
  static constexpr int8_t kSizes[16] = {8, 4, 4, 8, 4, 16, 4, 4, 0, 0, 0, 0, 0, 0, 0, 4};
  return kSizes[type & 0xF];
}
// Stack room of the item types that pop.e and popz move: d and l 8, v 16,
// f, i, b and s 4; any other type 0 (nothing to move).
inline int32_t VM_PoppedItemSize(int32_t type) {
  static constexpr int8_t kSizes[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 0xF];
}

// What a pop.e word does to the stack, in bytes from the top: the item on top
// (itemSize bytes, by T2) moves d bytes down past the region it leaves, then
// the stack pointer moves by `move`. [low, high) holds every byte read or
// written: the item [0, itemSize), the region [d, d + region), its new place
// [d - itemSize, d - itemSize + region) and the item's new place [d, d + itemSize).
struct VMShuffle {
  int32_t itemSize;
  int32_t d;
  int32_t region;
  int32_t move;
  int32_t low;
  int32_t high;
};
inline VMShuffle VM_ShuffleOf(uint32_t word) {
  VMShuffle s;
  s.itemSize = VM_PoppedItemSize(VM_WordT2(word));
  const uint32_t immediate = VM_WordImmediateU(word);
  s.d = 4 * (int32_t)(int8_t)(immediate & 0xFF);
  s.move = 4 * (int32_t)(int8_t)(immediate >> 8);
  s.region = s.d > 0 ? s.d : 0;
  s.low = 0;
  s.high = s.itemSize;
  auto cover = [&s](int32_t from, int32_t length) {
    if (length <= 0) return;
    if (from < s.low) s.low = from;
    if (from + length > s.high) s.high = from + length;
  };
  cover(s.d, s.region);
  cover(s.d - s.itemSize, s.region);
  cover(s.d, s.itemSize);
  return s;
}

// Unaligned little-endian word access into code blocks.
inline uint32_t VM_ReadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline void VM_WriteWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// ---- older opcode numbering ----

// The current handler index for the low five bits of an older opcode byte.
int32_t Code_OldHandlerIndex(int32_t oldLow5);
// The current word for a word of the older numbering: opcode byte (old AND
// 0xE0) OR the mapped index; a compare (old low bits 0x11-0x16) becomes set
// with the comparison kind (old byte - 16) in bits 15-8; everything else kept.
uint32_t Code_RemapOldWord(uint32_t word);
// Rewrites every instruction of a block in place, walking by instruction
// length (the old T1 and operand flag, which the rewrite keeps). An
// instruction whose operand would run past the end stops the walk; returns
// false in that case (the words before it are rewritten).
bool Code_RemapOldOpcodes(uint8_t* code, uint32_t size);
