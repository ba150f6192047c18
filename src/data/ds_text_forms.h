// The text form of a data structure: a little-endian binary record of the
// structure written into a memory stream, shown as upper-case hexadecimal
// digits. Each record starts with a format id; values are written as a kind
// word and a payload. Three value encodings are read: today's, an older one
// (records with the first id) and a legacy one (asked for by the script), and
// maps also read an older colon-separated text.
//
// A text is outside input: counts, sizes and lengths it gives are checked
// against the bytes it holds before anything is allocated, and a damaged text
// changes nothing.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

class CStream;

enum class DsValueForm {
  Current,
  Older,
  Legacy,
};

// Format ids: the first is still read, the second is read and written.
constexpr int32_t DS_TEXT_STACK_OLD = 101, DS_TEXT_STACK = 102;
constexpr int32_t DS_TEXT_QUEUE_OLD = 201, DS_TEXT_QUEUE = 202;
constexpr int32_t DS_TEXT_LIST_OLD = 301, DS_TEXT_LIST = 302;
constexpr int32_t DS_TEXT_MAP_OLD = 401, DS_TEXT_MAP = 402;
constexpr int32_t DS_TEXT_PRIORITY_OLD = 501, DS_TEXT_PRIORITY = 502;
constexpr int32_t DS_TEXT_GRID_OLD = 601, DS_TEXT_GRID = 602;

// Writes one value: kind word (marks included) and payload. Kinds without a
// text form (and marked values) write no payload and print a console line.
void DS_WriteValue(CStream* stream, const RValue* value);
// Reads one value into v (its old content released first). False when the
// text is damaged (a length the remaining bytes cannot hold, or arrays nested
// absurdly deep); v is then left undefined.
bool DS_ReadValue(RValue* v, CStream* stream, DsValueForm form);

// The older map text's field decoders: the cursor is left on the character
// that ended the field (',', ':' or the end).
char* DS_ReadHexText(const char** cursor);
double DS_ReadHexReal(const char** cursor);
