// Script front ends of functions in external dynamic libraries: definition,
// call and release through the library-function table, which the files and
// extensions subsystem provides.
#pragma once
#include <cstdint>

#include "data/builtin_signature.h"

// Argument kinds of a definition.
constexpr int32_t EXTERNAL_KIND_REAL = 0;
constexpr int32_t EXTERNAL_KIND_TEXT = 1;
constexpr int32_t EXTERNAL_MAX_ARGS = 16;

// The library-function table. Until a subsystem installs one, the null table
// answers: no library can be loaded (definitions fail with -1, calls give 0).
// The wiring installs it once; it lasts the whole process.
struct ExternalLibraryTable {
  // The index of the defined function, or -1. kinds: n entries of
  // EXTERNAL_KIND_*.
  int32_t (*define)(const char* library, const char* name, int32_t callType, int32_t n, const int32_t* kinds,
                    bool returnsText);
  // Sets result to 0 first; nothing more for an undefined index or a count
  // that differs from the definition.
  void (*call)(int32_t index, int32_t argc, RValue* args, RValue* result);
  void (*free)(const char* library);
};
extern ExternalLibraryTable g_ExternalLibraries;
// Puts the null table back (the wiring test empties its row with it).
void ExternalLibraries_UseNullTable();

DATA_BUILTIN(F_ExternalDefine);
DATA_BUILTIN(F_ExternalCall);
DATA_BUILTIN(F_ExternalFree);
DATA_BUILTIN(F_ExternalDefine0);
DATA_BUILTIN(F_ExternalDefine1);
DATA_BUILTIN(F_ExternalDefine2);
DATA_BUILTIN(F_ExternalDefine3);
DATA_BUILTIN(F_ExternalDefine4);
DATA_BUILTIN(F_ExternalDefine5);
DATA_BUILTIN(F_ExternalDefine6);
DATA_BUILTIN(F_ExternalDefine7);
DATA_BUILTIN(F_ExternalDefine8);
// external_call0 .. external_call8: the count comes from the registered range.
DATA_BUILTIN(F_ExternalCallN);
