#include "game/script_resource_builtins.h"

#include <vector>

#include "core/memory_manager.h"
#include "game/instance.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/kv_object.h"
#include "script/object_model/js_object_model.h"
#include "script/scripts.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Script_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RValue_Release(&result);
  RValue_SetString(&result, Script_GetName(Arg_Int32(args, 0)));
}

void F_ScriptGetText(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CScript* script = Script_Get(Arg_Int32(args, 0));
  RValue_Release(&result);
  if (script == nullptr) {
    RValue_SetString(&result, "");
    return;
  }
  char* text = script->GetText();
  RValue_SetString(&result, text);
  MM_Free(text);
}

// script_execute(script, arguments...): a method value is called with the
// calling instance as self; otherwise the script of that index runs through
// the interpreter with every argument after the first.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  SetReal(result, 0);
  if (argc < 1) return;
  if (g_GcEnabled && args[0].Kind() == KIND_OBJECT && JS_IsCallable(&args[0])) {
    JS_CallValue(self, &result, &args[0], argc - 1, args + 1);
    return;
  }
  const int32_t index = Arg_Int32(args, 0);
  if (!Script_Exists(index)) {
    Error_ShowRuntime("Trying to execute non-existing script.", false);
    return;
  }
  // The script consumes what it is given: it gets copies. A script with
  // empty code runs nothing and leaves them, so they are released here.
  std::vector<RValue> copies((size_t)(argc - 1));
  for (int i = 1; i < argc; ++i) {
    copies[(size_t)(i - 1)] = RValue_MakeReal(0);
    RValue_Copy(&copies[(size_t)(i - 1)], &args[i]);
  }
  Script_Perform(index, self, other, argc - 1, &result, copies.data());
  for (RValue& copy : copies) RValue_Release(&copy);
}

const BuiltinDef kScriptResourceFunctions[] = {
    {"script_name", F_ScriptGetName, 1, 1},
    {"script_exists", F_ScriptExists, 1, 1},
    {"script_get_name", F_ScriptGetName, 1, 1},
    {"script_get_text", F_ScriptGetText, 1, 1},
    {"script_execute", F_ScriptExecute, 0, BUILTIN_ARGS_ANY},
};

}  // namespace

void ScriptResource_RegisterFunctions() { Builtins_Register(kScriptResourceFunctions); }
