// String built-ins: conversion of values to and from text, and measuring,
// searching, cutting and rebuilding UTF-8 texts. Positions count characters
// from 1, except the string_byte_* built-ins, which count bytes. A missing
// text (a string value without text, or an object where a text is expected)
// counts as the empty text.
#pragma once
#include <cstdint>

#include "data/builtin_signature.h"

// The character index (from 0) of the first occurrence of sub in text; -1
// when either is empty or missing, or when there is none.
int32_t UTF8_Pos(const char* sub, const char* text);
// A new managed text holding the value's text form; the caller frees it with
// MM_Free.
char* RValue_ToNewText(RValue* value);

DATA_BUILTIN(F_Real);
DATA_BUILTIN(F_String);
DATA_BUILTIN(F_Int64);
DATA_BUILTIN(F_Ptr);
DATA_BUILTIN(F_StringFormat);
DATA_BUILTIN(F_Chr);
DATA_BUILTIN(F_AnsiChar);
DATA_BUILTIN(F_Ord);
DATA_BUILTIN(F_StringLength);
DATA_BUILTIN(F_StringPos);
DATA_BUILTIN(F_StringCopy);
DATA_BUILTIN(F_StringCharAt);
// Lean entries (BuiltinLean) of string_length and string_char_at: a string
// (and a whole-number index) only, an ASCII character only; false, with
// nothing changed, for the routine to take the rest.
bool F_StringLengthLean(RValue* args, int32_t n, RValue* result);
bool F_StringCharAtLean(RValue* args, int32_t n, RValue* result);
DATA_BUILTIN(F_StringOrdAt);
DATA_BUILTIN(F_StringByteLength);
DATA_BUILTIN(F_StringByteAt);
DATA_BUILTIN(F_StringSetByteAt);
DATA_BUILTIN(F_StringDelete);
DATA_BUILTIN(F_StringInsert);
DATA_BUILTIN(F_StringLower);
DATA_BUILTIN(F_StringUpper);
DATA_BUILTIN(F_StringRepeat);
DATA_BUILTIN(F_StringLetters);
DATA_BUILTIN(F_StringDigits);
DATA_BUILTIN(F_StringLettersDigits);
DATA_BUILTIN(F_StringReplace);
DATA_BUILTIN(F_StringReplaceAll);
DATA_BUILTIN(F_StringCount);
DATA_BUILTIN(F_StringHashToNewline);
