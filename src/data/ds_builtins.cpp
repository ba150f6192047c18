// Registration of the "DS.." group, the built-ins over every kind
// (ds_exists, ds_set_precision) and the shared helpers of the families.
#include "data/ds_builtins.h"

#include <cstdarg>
#include <string>

#include "core/console.h"
#include "core/crt_compat.h"
#include "data/ds_builtin_support.h"

void DS_ReportBadIndex() { Error_ShowRuntime("Data structure with index does not exist.", false); }

void DS_ReportError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = Crt_FormatV(format, ap);
  va_end(ap);
  Error_ShowRuntime(text.c_str(), false);
}

void DS_ReportRefusal(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = Crt_FormatV(format, ap);
  va_end(ap);
  text += "; refused\n";
  Console_ReportWarning(text.c_str());
}

void DS_ReturnValue(RValue& result, const RValue* value) {
  RValue_Release(&result);
  if (value == nullptr) return;
  // A number (marked or not) holds nothing to count: copied here.
  if (value->Kind() == KIND_NUMBER) {
    result.v64 = value->v64;
    result.flags = value->flags;
    result.kind = value->kind & ~(DS_MARK_LIST | DS_MARK_MAP);
    return;
  }
  RValue_Copy(&result, value);
  result.kind &= ~(DS_MARK_LIST | DS_MARK_MAP);
}

void DS_ReturnText(RValue& result, char* text) {
  RValue_SetString(&result, text != nullptr ? text : "");
  MM_Free(text);
}

void DS_ReportDamagedText(DsReadResult read) {
  if (read == DsReadResult::Damaged) DS_ReportError("%s: the text is damaged and was not read", g_CurrentBuiltin ? g_CurrentBuiltin->name : "ds read");
}

namespace {

void ds_set_precision(RValue&, CInstance*, CInstance*, int, RValue* args) { DS_SetPrecision(Arg_Real(args, 0)); }

void ds_exists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  int32_t index = Arg_Int32(args, 0);
  int32_t kind = Arg_Int32(args, 1);
  DS_ReturnReal(result, DS_Exists(index, kind) ? 1 : 0);
}

const BuiltinDef kGeneralFunctions[] = {
    {"ds_set_precision", ds_set_precision, 1, 1, BUILTIN_FLAG_1},
    {"ds_exists", ds_exists, 2, 2, BUILTIN_FLAG_1},
};

// Kept in the group so that the ids of the grid built-ins after them stay
// where they belong; the file subsystem gives them their routines at start-up
// (DsSecure_InstallFunctions). Without it a save gives its usual 0, a load
// the -1 of a file that cannot be read.
void SecureNotBuilt(const char* name) {
  g_DebugConsole->Output("%s: device-bound map files are not available in this build\n", name);
}

void SecureSaveNotBuilt(RValue&, CInstance*, CInstance*, int, RValue*) {
  SecureNotBuilt(g_CurrentBuiltin ? g_CurrentBuiltin->name : "ds_map_secure_save");
}

void SecureLoadNotBuilt(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SecureNotBuilt(g_CurrentBuiltin ? g_CurrentBuiltin->name : "ds_map_secure_load");
  DS_ReturnReal(result, -1);
}

const BuiltinDef kSecureMapFunctions[] = {
    {"ds_map_secure_save", SecureSaveNotBuilt, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_secure_load", SecureLoadNotBuilt, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_secure_save_buffer", SecureSaveNotBuilt, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_secure_load_buffer", SecureLoadNotBuilt, 1, 1, BUILTIN_FLAG_1},
};

}  // namespace

void DsGeneral_RegisterFunctions() { Builtins_Register(kGeneralFunctions); }

void DS_RegisterFunctions() {
  DsGeneral_RegisterFunctions();
  DsStack_RegisterFunctions();
  DsQueue_RegisterFunctions();
  DsPriority_RegisterFunctions();
  DsList_RegisterFunctions();
  DsMap_RegisterFunctions();
  Builtins_Register(kSecureMapFunctions);
  DsGrid_RegisterFunctions();
  DsGrid_BindAccessors(g_ChecksEnabled != 0);
  DS_RegisterCollectorRoot();
}
