// The interpreter's words: opcode and type names, the one-line listing of an
// instruction, and the look-ups from a code position to a source line.
#pragma once
#include <cstdint>

struct VMBuffer;
struct tagIConsole;

// Mnemonic of an opcode byte ("unknown" for bytes without an operation).
const char* VM_OpcodeName(uint8_t opcode);
// Suffix of a data type (".d" ... ".e"; "" for 8-14).
const char* VM_TypeSuffix(int32_t type);

// Prints the listing line of the instruction at pos of code (a block of size
// bytes) and returns the next instruction's position. An instruction whose
// operand would run past the end of the block is listed without it and ends
// the listing (the size is returned).
int32_t VM_DisassembleInstruction(const char* entryName, const uint8_t* code, int32_t size, int32_t pos,
                                  tagIConsole* console);
// The listing of a whole block.
void VM_ListCode(const char* entryName, const VMBuffer* buffer, tagIConsole* console);

// The last pair {offset, source position} of a line table whose offset is at
// most pc; null without a table or when the first offset lies above pc.
const int32_t* VM_FindLineEntry(const VMBuffer* lines, int32_t pc);
// Line number of a pair's source position in text ("#line " directives
// honoured), -1 without a pair. nameOut, when given and a directive names a
// file, receives a managed copy of the name (the caller frees it with
// MM_Free); otherwise it is set to null.
int32_t VM_GetSourceLine(const int32_t* pair, const char* text, char** nameOut);
// Text of that line (static buffer of 256 bytes, valid until the next call);
// "<unknown source line>" without a pair.
const char* VM_GetSourceLineText(const int32_t* pair, const char* text);

// Index of the first NUL among the first max bytes, max when there is none.
int32_t VM_TextLength(const char* text, int32_t max);
