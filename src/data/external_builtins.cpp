/*
 * Lets scripts define, call and free functions of external libraries by turning script arguments
 * into calls through the g_ExternalLibraries function pointers. The definition entries gather
 * argument kinds into an array and meet in Define, which returns the table's index to the script
 * as a real. A script passes that index to a call entry, which forwards the remaining arguments.
 * Until another table is installed, the null functions answer, so the pointers can be called
 * without a check.
 */
#include "data/external_builtins.h"

#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

int32_t NullDefine(const char*, const char*, int32_t, int32_t, const int32_t*, bool) { return -1; }
void NullCall(int32_t, int32_t, RValue*, RValue* result) { *result = RValue_MakeReal(0.0); }
void NullFree(const char*) {}

// Defines a function and reports a failed definition; the index is the result.
void Define(RValue& result, const char* library, const char* name, int32_t callType, int32_t n, const int32_t* kinds,
            bool returnsText) {
  int32_t index = g_ExternalLibraries.define(library, name, callType, n, kinds, returnsText);
  // The message does not end the work: the script still receives -1 as its result.
  if (index == -1) Error_ShowRuntime("Error defining an external function.", false);
  result = RValue_MakeReal(index);
}

// external_define0 .. external_define4: N kinds after the name, then the
// result kind.
void DefineFixed(RValue& result, RValue* args, int32_t n) {
  result = RValue_MakeReal(-1);
  int32_t kinds[4] = {};
  // With n = 2, arguments 2 and 3 are the kinds and argument 4 is the result kind. Any code other
  // than EXTERNAL_KIND_TEXT counts as a real.
  for (int32_t i = 0; i < n; ++i) kinds[i] = Arg_Int32(args, 2 + i) == EXTERNAL_KIND_TEXT ? 1 : 0;
  bool returnsText = Arg_Int32(args, 2 + n) == EXTERNAL_KIND_TEXT;
  Define(result, Arg_Text(args, 0), Arg_Text(args, 1), 0, n, kinds, returnsText);
}

// external_define5 .. external_define8: N real arguments.
void DefineReals(RValue& result, RValue* args, int32_t n) {
  result = RValue_MakeReal(-1);
  // The zeros mean real for every argument, so the script gives no argument kinds and the result
  // kind comes straight after the name.
  int32_t kinds[8] = {};
  bool returnsText = Arg_Int32(args, 2) == EXTERNAL_KIND_TEXT;
  Define(result, Arg_Text(args, 0), Arg_Text(args, 1), 0, n, kinds, returnsText);
}

}  // namespace

ExternalLibraryTable g_ExternalLibraries = {NullDefine, NullCall, NullFree};

void ExternalLibraries_UseNullTable() { g_ExternalLibraries = {NullDefine, NullCall, NullFree}; }

DATA_BUILTIN(F_ExternalDefine) {
  result = RValue_MakeReal(-1);
  // Five fixed arguments come first, the last being the count of kinds that follow: a count of 2
  // needs argc 7. Testing argc < 5 first ensures that argument 4 exists.
  if (argc < 5 || argc != Arg_Int32(args, 4) + 5) {
    Error_ShowRuntime("Wrong number of arguments to external_define()", false);
    return;
  }
  int32_t n = argc - 5;
  // Must come before the loop, since kinds has room for only EXTERNAL_MAX_ARGS entries.
  if (n > EXTERNAL_MAX_ARGS) {
    Error_ShowRuntime("DLL functions can have at most 16 arguments", false);
    return;
  }
  int32_t kinds[EXTERNAL_MAX_ARGS] = {};
  for (int32_t i = 0; i < n; ++i) {
    int32_t kind = Arg_Int32(args, 5 + i);
    // Up to four arguments may mix reals and texts; from five on, one kind that is not real
    // refuses the whole definition.
    if (n > 4 && kind != EXTERNAL_KIND_REAL) {
      Error_ShowRuntime("DLL functions with more than 4 arguments cannot have string arguments", false);
      return;
    }
    kinds[i] = kind == EXTERNAL_KIND_TEXT ? 1 : 0;
  }
  Define(result, Arg_Text(args, 0), Arg_Text(args, 1), Arg_Int32(args, 2), n, kinds,
         Arg_Int32(args, 3) == EXTERNAL_KIND_TEXT);
}

DATA_BUILTIN(F_ExternalCall) {
  int32_t index = Arg_Int32(args, 0);
  // A failed definition gives -1, so calling with that index answers -1 without reaching the
  // table.
  if (index < 0) {
    result = RValue_MakeReal(-1);
    return;
  }
  // The library functions take at most 16 arguments: a call with more is refused.
  if (argc - 1 > EXTERNAL_MAX_ARGS) return;
  g_ExternalLibraries.call(index, argc - 1, args + 1, &result);
}

DATA_BUILTIN(F_ExternalFree) {
  // A null library name frees nothing.
  if (const char* library = Arg_Text(args, 0)) g_ExternalLibraries.free(library);
}

DATA_BUILTIN(F_ExternalDefine0) { DefineFixed(result, args, 0); }
DATA_BUILTIN(F_ExternalDefine1) { DefineFixed(result, args, 1); }
DATA_BUILTIN(F_ExternalDefine2) { DefineFixed(result, args, 2); }
DATA_BUILTIN(F_ExternalDefine3) { DefineFixed(result, args, 3); }
DATA_BUILTIN(F_ExternalDefine4) { DefineFixed(result, args, 4); }
DATA_BUILTIN(F_ExternalDefine5) { DefineReals(result, args, 5); }
DATA_BUILTIN(F_ExternalDefine6) { DefineReals(result, args, 6); }
DATA_BUILTIN(F_ExternalDefine7) { DefineReals(result, args, 7); }
DATA_BUILTIN(F_ExternalDefine8) { DefineReals(result, args, 8); }

// A negative index goes on to the table here, where F_ExternalCall would answer -1 itself; the
// null table gives 0 for it.
DATA_BUILTIN(F_ExternalCallN) { g_ExternalLibraries.call(Arg_Int32(args, 0), argc - 1, args + 1, &result); }
