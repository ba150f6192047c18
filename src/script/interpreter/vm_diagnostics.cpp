/*
 * Turns bytecode into a readable listing and maps code positions back to source text. The listing
 * half walks a block: VM_ListCode feeds each position that VM_DisassembleInstruction returns into
 * the next call, and each instruction is written to the console piece by piece while a column
 * count keeps the fields aligned. The look-up half works in two steps: VM_FindLineEntry picks a
 * pair from the line table, and that pair, together with the source text, gives either the line
 * number or the line's text.
 */
#include "script/interpreter/vm_diagnostics.h"

#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "core/utf8.h"
#include "script/variables.h"
#include "core/package_image.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_format.h"

namespace {

// Copies the bytes instead of dereferencing, so the pair need not be aligned for int32_t: line
// tables are plain byte blocks.
int32_t PairOffset(const int32_t* pair) {
  int32_t v;
  std::memcpy(&v, pair, 4);
  return v;
}
int32_t PairPosition(const int32_t* pair) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(pair) + 4, 4);
  return v;
}

// Advances col along with the output. A field that already reaches the target column gets no space
// at all.
void Pad(tagIConsole* console, int32_t& col, int32_t to) {
  while (col < to) {
    console->Output(" ");
    ++col;
  }
}

}  // namespace

const char* VM_OpcodeName(uint8_t opcode) {
  switch (opcode) {
    case OP_POPV: return "popv";
    case OP_CONV: return "conv";
    case OP_MUL: return "mul";
    case OP_DIV: return "div";
    case OP_REM: return "rem";
    case OP_MOD: return "mod";
    case OP_ADD: return "add";
    case OP_SUB: return "sub";
    case OP_AND: return "and";
    case OP_OR: return "or";
    case OP_XOR: return "xor";
    case OP_NEG: return "neg";
    case OP_NOT: return "not";
    case OP_SHL: return "shl";
    case OP_SHR: return "shr";
    case OP_SET: return "set";
    case OP_POP: return "pop";
    case OP_PUSHV: return "pushv";
    case OP_PUSHI: return "push.i";
    case OP_DUP: return "dup";
    // Both call opcodes print the same mnemonic; only the hex bytes in the listing tell them
    // apart.
    case OP_CALLV: return "call";
    case OP_CALL: return "call";
    case OP_RET: return "ret";
    case OP_EXIT: return "exit";
    case OP_POPZ: return "popz";
    case OP_B: return "b";
    case OP_BT: return "bt";
    case OP_BF: return "bf";
    case OP_PUSHENV: return "pushenv";
    case OP_POPENV: return "popenv";
    case OP_PUSH: return "push";
    case OP_PUSHLOC: return "push.l";
    case OP_PUSHGLB: return "push.g";
    case OP_PUSHBLTN: return "push.b";
    case OP_BREAK: return "break";
    default: return "unknown";
  }
}

const char* VM_TypeSuffix(int32_t type) {
  static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            "",   "",   "",   "",   "",   "",   "",   ".e"};
  // The mask keeps any int inside the 16 entries, negative ones included: -1 selects entry 15,
  // ".e".
  return kSuffixes[type & 0xF];
}

int32_t VM_DisassembleInstruction(const char* entryName, const uint8_t* code, int32_t size, int32_t pos,
                                  tagIConsole* console) {
  // Without a whole 4-byte word left there is nothing to decode; returning size ends the caller's
  // walk.
  if (code == nullptr || pos < 0 || size - pos < 4) return size;
  uint32_t word = VM_ReadWord(code + pos);
  int32_t length = VM_InstructionLength(word);
  bool complete = size - pos >= length;
  // A cut-off instruction shows only its word. With size 20, pos 12 and length 12, just 8 bytes
  // remain, so 4 are shown and 20 is returned.
  int32_t shown = complete ? length : 4;

  int32_t col = 0;
  console->Output("%08x : ", (unsigned)pos);
  // Eight hex digits plus " : " make 11 columns. A 4-byte instruction then ends at 19, a 12-byte
  // one at 35, still short of the mnemonic column at 36.
  col = 11;
  for (int32_t i = 0; i < shown; ++i) {
    console->Output("%02x", code[pos + i]);
    col += 2;
  }
  Pad(console, col, 36);

  uint8_t opcode = VM_WordOpcode(word);
  const char* mnemonic = VM_OpcodeName(opcode);
  console->Output("%s", mnemonic);
  col += (int32_t)std::strlen(mnemonic);
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  // Bits 7 and 5 of the opcode choose the suffixes: bit 7 alone gives one type, both clear give
  // two, and bit 5 set gives none.
  if ((opcode & 0xA0) == 0x80) {
    console->Output("%s", VM_TypeSuffix(t1));
    col += 2;
  } else if ((opcode & 0xA0) == 0) {
    console->Output("%s%s", VM_TypeSuffix(t1), VM_TypeSuffix(t2));
    col += 4;
  }
  Pad(console, col, 46);

  const uint8_t* operand = code + pos + 4;
  if (VM_WordHasOperand(word) && complete) {
    switch (t1) {
      case VM_TYPE_DOUBLE: {
        double d;
        // The operand starts 4 bytes after the word, so an 8-byte value may not be 8-byte aligned;
        // memcpy avoids a misaligned read.
        std::memcpy(&d, operand, 8);
        console->Output("%f", d);
        break;
      }
      case VM_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, operand, 4);
        console->Output("%f", (double)f);
        break;
      }
      case VM_TYPE_INT: {
        int32_t v = (int32_t)VM_ReadWord(operand);
        const char* name = nullptr;
        // Only call operands from 0 up to VM_FUNC_SCRIPT_BASE are looked up in the function
        // registry. Others, and look-ups that leave name null, print as numbers.
        if (opcode == OP_CALL && v >= 0 && v < VM_FUNC_SCRIPT_BASE) {
          Function_GetInfo(v, &name, nullptr, nullptr, nullptr);
        }
        if (name) {
          console->Output("%s", name);
        } else {
          console->Output("%d", v);
        }
        break;
      }
      case VM_TYPE_LONG: {
        int64_t v;
        std::memcpy(&v, operand, 8);
        console->Output("%lld", (long long)v);
        break;
      }
      case VM_TYPE_BOOL:
        console->Output("%s", VM_ReadWord(operand) == 1 ? "true" : "false");
        break;
      case VM_TYPE_VAR: {
        uint32_t ref = VM_ReadWord(operand);
        if (ref & VM_REF_IMMEDIATE) {
          // The instance comes from the instruction word, not the operand: an immediate of 5 with
          // the VM_REF_PLUS100000 flag gives 100005.
          int32_t instance = VM_WordImmediate(word) + ((ref & VM_REF_PLUS100000) ? 100000 : 0);
          console->Output("$%s$", Variable_GetName(entryName, instance, (int32_t)(ref & VM_REF_ID_MASK)));
        } else {
          console->Output("$unknown$");
        }
        break;
      }
      case VM_TYPE_STRING: {
        const char* text = Package_GetString((int32_t)VM_ReadWord(operand));
        console->Output("\"%s\"", text ? text : "");
        break;
      }
      case VM_TYPE_DEBUGSTRING: {
        uint32_t index = VM_ReadWord(operand);
        // The unsigned comparison also turns away an index such as 0xFFFFFFFF, which would be
        // negative as a signed value.
        const char* text = (g_WatchStrings && index < (uint32_t)g_WatchStringCount) ? g_WatchStrings[index] : nullptr;
        console->Output("\"%s\"", text ? text : "");
        break;
      }
      case VM_TYPE_IMMEDIATE:
        console->Output("%d", VM_WordImmediate(word));
        break;
      default:
        break;
    }
  } else if (!VM_WordHasOperand(word) && VM_WordIsBranch(word)) {
    console->Output("0x%08x", (unsigned)VM_BranchTarget(word, pos));
  }
  console->Output("\n");
  return complete ? pos + length : size;
}

void VM_ListCode(const char* entryName, const VMBuffer* buffer, tagIConsole* console) {
  if (buffer == nullptr || buffer->code == nullptr) return;
  for (int32_t pos = 0; pos < buffer->size;) {
    int32_t next = VM_DisassembleInstruction(entryName, buffer->code, buffer->size, pos, console);
    // A step that does not advance would repeat the same instruction forever.
    if (next <= pos) break;
    pos = next;
  }
}

const int32_t* VM_FindLineEntry(const VMBuffer* lines, int32_t pc) {
  if (lines == nullptr || lines->code == nullptr) return nullptr;
  int32_t pairs = lines->size / 8;
  const int32_t* found = nullptr;
  for (int32_t i = 0; i < pairs; ++i) {
    const int32_t* pair = reinterpret_cast<const int32_t*>(lines->code + 8 * (size_t)i);
    // Stopping here relies on ascending offsets. With offsets 0, 8 and 20, pc 12 yields the pair
    // at 8; among equal offsets the last one wins.
    if (pc < PairOffset(pair)) break;
    found = pair;
  }
  return found;
}

int32_t VM_GetSourceLine(const int32_t* pair, const char* text, char** nameOut) {
  // Cleared before any return, so the caller can test the name even after a failure.
  if (nameOut) *nameOut = nullptr;
  if (pair == nullptr || text == nullptr) return -1;
  int32_t len = (int32_t)std::strlen(text);
  int32_t pos = PairPosition(pair);
  // Positions past the end fall back to the last byte; for empty text this gives -1, which the
  // next check rejects.
  if (pos > len - 1) pos = len - 1;
  if (pos < 0) return -1;

  int32_t count = 0;
  const char* directive = nullptr;
  const char* p = text + pos;
  // Walks backwards counting newlines until the nearest preceding "#line " directive or the start
  // of the text.
  for (;;) {
    if (*p == '\n') {
      if (std::strncmp(p + 1, "#line ", 6) == 0) {
        directive = p + 1;
        break;
      }
      ++count;
    }
    if (p == text) break;
    // One character back: skip continuation bytes.
    --p;
    while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
  }
  if (directive == nullptr) return count + 1;

  const char* q = directive + 6;
  while (*q == ' ' || *q == '\t') ++q;
  const char* nameStart = q;
  while (*q && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') ++q;
  size_t nameLength = (size_t)(q - nameStart);
  while (*q == ' ' || *q == '\t') ++q;
  int32_t number = (int32_t)std::strtol(q, nullptr, 10);
  if (nameOut) *nameOut = MM_CopyTextLength(nameStart, nameLength);
  // The newline ending the directive's own line is in count, hence the -1: with number 10, the
  // first line after the directive has count 1 and gives 10, the third gives 12.
  return number + count - 1;
}

const char* VM_GetSourceLineText(const int32_t* pair, const char* text) {
  static char s_line[256];
  if (pair == nullptr || text == nullptr) return "<unknown source line>";
  int32_t n = UTF8_Length(text);
  int32_t k = PairPosition(pair);
  if (k > n - 1) k = n - 1;
  if (k < 0) k = 0;
  const char* cursor = text;
  const char* lineStart = text;
  // Decodes the k characters before the position and remembers where the last newline left off.
  // For "ab\ncd" and k = 4, lineStart ends at "cd".
  for (int32_t i = 0; i < k; ++i) {
    uint32_t c = UTF8_DecodeChar(&cursor);
    if (c == 0) break;
    if (c == '\n') lineStart = cursor;
  }
  cursor = lineStart;
  char* out = s_line;
  char* end = s_line + sizeof s_line - 1;
  for (;;) {
    uint32_t c = UTF8_DecodeChar(&cursor);
    if (c == 0 || c == '\r' || c == '\n') break;
    // A character that does not fit whole ends the copy, so a long line is never cut inside a
    // UTF-8 sequence; end keeps one byte back for the terminator.
    if (end - out < UTF8_EncodedLength(c)) break;
    UTF8_EncodeChar(&out, c);
  }
  *out = 0;
  return s_line;
}

// Reads no byte at or beyond max, so text needs no terminator; a max of zero or less comes back
// unchanged without touching text.
int32_t VM_TextLength(const char* text, int32_t max) {
  for (int32_t i = 0; i < max; ++i) {
    if (text[i] == 0) return i;
  }
  return max;
}
