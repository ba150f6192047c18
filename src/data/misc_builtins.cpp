/*
 * Carries out script calls for events, alarms, game speed, debug output and access to variables by
 * name, and registers them around the date group. Whatever depends on the running game goes
 * through the pointers in g_MiscRunnerServices, which are tested for null before use. Variable
 * calls find their scope first, either g_GlobalObject or an instance, and then share ReadByName
 * and WriteByName, which try built-in variables before user slots. Values read travel in a
 * temporary RValue that is either handed to the result or freed.
 */
#include "data/misc_builtins.h"

#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "script/variables.h"
#include "data/date_builtins.h"
#include "data/external_builtins.h"
#include "data/string_builtins.h"
#include "input/shell_builtins.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/kv_object.h"

MiscRunnerServices g_MiscRunnerServices;
// While this start value stands, any built-in index below MAX_BUILTIN_VARIABLES counts as an
// instance variable, so the global calls below neither read nor write it.
int32_t g_FirstGlobalBuiltinVar = MAX_BUILTIN_VARIABLES;

namespace {

// Returns a const reference, so the built-ins can call the services but can't replace them.
const MiscRunnerServices& Runner() { return g_MiscRunnerServices; }

// ---- events ----

constexpr int32_t EVENT_TYPE_OTHER = 7;
constexpr int32_t EVENT_OTHER_USER0 = 10;

DATA_BUILTIN(F_EventInherited) {
  if (Runner().performInheritedEvent) Runner().performInheritedEvent(self, other);
}

DATA_BUILTIN(F_EventPerform) {
  int32_t type = Arg_Int32(args, 0), number = Arg_Int32(args, 1);
  if (Runner().performInstanceEvent) Runner().performInstanceEvent(self, other, type, number);
}

DATA_BUILTIN(F_EventUser) {
  // User events are numbered from 10 within type 7: event_user(3) performs event 13. The number is
  // passed on without a range check here.
  int32_t number = Arg_Int32(args, 0) + EVENT_OTHER_USER0;
  if (Runner().performInstanceEvent) Runner().performInstanceEvent(self, other, EVENT_TYPE_OTHER, number);
}

DATA_BUILTIN(F_EventPerformObject) {
  int32_t object = Arg_Int32(args, 0), type = Arg_Int32(args, 1), number = Arg_Int32(args, 2);
  if (Runner().performObjectEvent) Runner().performObjectEvent(self, other, object, type, number);
}

// ---- alarms ----

DATA_BUILTIN(F_AlarmSet) {
  int32_t index = Arg_Int32(args, 0), steps = Arg_Int32(args, 1);
  // Alarms belong to an instance, so the call is ignored when there is no self.
  if (self && Runner().setAlarm) Runner().setAlarm(self, index, steps);
}

DATA_BUILTIN(F_AlarmGet) {
  int32_t index = Arg_Int32(args, 0);
  // -1 is the answer when there is no instance or no alarm service.
  int32_t value = self && Runner().getAlarm ? Runner().getAlarm(self, index) : -1;
  result = RValue_MakeReal(value);
}

// ---- game speed ----

DATA_BUILTIN(F_GameSetSpeed) {
  double speed = Arg_Real(args, 0);
  int32_t type = Arg_Int32(args, 1);
  // The speed is checked before the timer, so a negative value is reported even when no timer is
  // set.
  if (speed < 0.0) {
    Error_Show("game_set_speed() - game time can't run backwards", false);
    return;
  }
  CFrameTimer* timer = Runner().frameTimer;
  if (!timer) return;
  // Zero is handled before the type is looked at, so the division for type 1 never has a zero
  // divisor.
  if (speed == 0.0) {
    timer->SetFPS(0.0);  // free running
  } else if (type == 0) {
    timer->SetFPS(speed);
  } else if (type == 1) {
    // Type 1 gives the speed as microseconds per frame: 16667 becomes about 60 frames per second.
    // Types other than 0 and 1 leave the timer unchanged.
    timer->SetFPS(1000000.0 / speed);
  }
}

DATA_BUILTIN(F_GameGetSpeed) {
  int32_t type = Arg_Int32(args, 0);
  CFrameTimer* timer = Runner().frameTimer;
  // Without a timer, or while it runs free with a target of 0, result is left as the caller
  // prepared it.
  if (!timer || !(timer->targetFPS > 0.0)) return;
  double fps = timer->GetFPS();
  // Any type other than 0 is answered in microseconds per frame: 60 frames per second gives about
  // 16666.67.
  result = RValue_MakeReal(type == 0 ? fps : 1000000.0 / fps);
}

// ---- debug ----

DATA_BUILTIN(F_ShowDebugMessage) {
  RValue* v = &args[0];
  if (v->Kind() == KIND_STRING) {
    // Strings are printed straight from their own storage, with a null string or null text shown
    // as an empty line. The text is an argument to %s, so percent signs in it are printed as they
    // are.
    g_ReleaseConsole->Output("%s\n", v->str && v->str->text ? v->str->text : "");
    return;
  }
  // Other kinds are turned into newly allocated text, which belongs to this function and must be
  // released with MM_Free after printing.
  char* text = RValue_ToNewText(v);
  g_ReleaseConsole->Output("%s\n", text);
  MM_Free(text);
}

DATA_BUILTIN(F_ShowDebugOverlay) {
  bool on = Arg_Bool(args, 0);
  int32_t* flags = Runner().debugOverlayFlags;
  // The flags are the runner's own variable, reached through the pointer. Only the
  // DEBUG_OVERLAY_SHOW bit is set or cleared, so the other bits keep their state.
  if (!flags) return;
  *flags = on ? (*flags | DEBUG_OVERLAY_SHOW) : (*flags & ~DEBUG_OVERLAY_SHOW);
}

DATA_BUILTIN(F_DebugEvent) {
  const char* text = Arg_Text(args, 0);
  // A null text is replaced because both the log call and strncmp need a real string.
  if (!text) text = "";
  MemoryManager_LogEvent("%s", text);  // never used as a format
  if (std::strncmp(text, "DumpMemory", 6) == 0) MemoryManager_DumpUsage();
}

// The running code and each calling frame as "name:line", or the name alone
// without line information; innermost first.
DATA_BUILTIN(F_DebugGetCallstack) {
  ErrorContext context = Error_GatherContext();
  RValue_SetReleased(&result);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  auto describe = [](const ErrorStackFrame& frame) {
    return frame.hasDebugInfo ? frame.codeName + ":" + std::to_string(frame.line) : frame.codeName;
  };
  // The array is made before this test, so a script gets an empty array rather than no array when
  // no code is running.
  if (!context.hasExec) return;
  int32_t index = 0;
  auto append = [&](const std::string& text) {
    RValue v;
    RValue_InitString(&v, text.c_str());
    RValue_ArraySet(&result, &v, index++);
    // The temporary is freed after every store, so this relies on RValue_ArraySet keeping its own
    // hold on the text.
    RValue_Free(&v);
  };
  append(describe(context.current));
  for (const ErrorStackFrame& frame : context.callers) append(describe(frame));
}

// ---- variables by name ----

inline bool HasValue(const RValue* v) { return v->Kind() != KIND_UNSET; }

// Reads a variable of an instance or of the global scope by name into out
// (unset when there is none): a built-in, then the scope's slot, then its
// variable list.
void ReadByName(KvObjectBase* scope, bool global, const char* name, RValue* out) {
  *out = RValue_MakeUnset();
  // Built-in names come first and end the search, so a user variable with the same name can't be
  // reached through this function.
  int32_t builtin = Variable_FindBuiltIn(name);
  if (builtin >= 0) {
    // Leaves out unset, so the name counts as missing in the global scope.
    if (global && builtin < g_FirstGlobalBuiltinVar) return;  // an instance variable is not global
    RValue v = RValue_MakeReal(0.0);
    // The global scope is no instance: its built-ins ignore the instance.
    const BuiltinVarGetter getter = g_BuiltinVars[builtin].getter;
    const bool read = global ? getter != nullptr && getter(nullptr, ARRAY_INDEX_NONE, &v)
                             : Variable_GetValue(scope, builtin, ARRAY_INDEX_NONE, &v);
    if (read) {
      *out = v;
    } else {
      // A failed read may have left something in v, so it is freed and out stays unset. On success
      // v is handed over to out and must not be freed.
      RValue_Free(&v);
    }
    return;
  }
  int32_t slot = Variable_FindSlot(scope, name);
  if (slot >= 0) {
    RValue v = RValue_MakeUnset();
    // Slots are numbered from 0 while variable ids for them start at VARIABLE_ID_USER_BASE, so the
    // base is added before the id-based calls.
    bool ok = global ? Variable_GlobalGet(slot + VARIABLE_ID_USER_BASE, ARRAY_INDEX_NONE, &v)
                     : Variable_GetValue(scope, slot + VARIABLE_ID_USER_BASE, ARRAY_INDEX_NONE, &v);
    if (ok) {
      *out = v;
      return;
    }
    // A slot that can't be read doesn't end the search; the variable list is still tried.
    RValue_Free(&v);
  }
  if (scope->Properties()) {
    // The node goes on owning its value, so it is copied here, whereas the temporaries above are
    // handed over.
    if (VariableNode* node = scope->Properties()->FindByName(name)) RValue_Copy(out, &node->value);
  }
}

// Writes a variable of an instance or of the global scope by name, adding a
// slot when it has none.
void WriteByName(KvObjectBase* scope, bool global, const char* name, RValue* value) {
  int32_t builtin = Variable_FindBuiltIn(name);
  if (builtin >= 0) {
    if (global && builtin < g_FirstGlobalBuiltinVar) return;  // ignored in the global scope
    const BuiltinVariable& entry = g_BuiltinVars[builtin];
    if (!global) {
      Variable_SetValue(scope, builtin, ARRAY_INDEX_NONE, value);
    } else if (entry.canSet && entry.setter != nullptr) {
      entry.setter(nullptr, ARRAY_INDEX_NONE, value);
    }
    return;
  }
  // The variable list is not consulted here. A name found only there gets a slot, and ReadByName
  // then tries that slot before the list.
  int32_t id = Variable_FindOrAddSlot(scope, name) + VARIABLE_ID_USER_BASE;
  if (global) {
    Variable_GlobalSet(id, ARRAY_INDEX_NONE, value);
  } else {
    Variable_SetValue(scope, id, ARRAY_INDEX_NONE, value);
  }
}

// Testing for a variable performs a full read, so a built-in's getter runs here too. The value is
// freed once its kind has been checked, and only the unset kind counts as missing.
bool HasVariable(KvObjectBase* scope, bool global, const char* name) {
  RValue v;
  ReadByName(scope, global, name, &v);
  bool has = HasValue(&v);
  RValue_Free(&v);
  return has;
}

// The value read becomes the result; unset reads as undefined.
void ResultOfRead(RValue& result, KvObjectBase* scope, bool global, const char* name) {
  RValue v;
  ReadByName(scope, global, name, &v);
  if (HasValue(&v)) {
    // Ownership passes from v to result, so v is not freed. In the other branch v is unset and
    // holds nothing to release.
    result = v;
  } else {
    RValue_SetReleased(&result);
  }
}

DATA_BUILTIN(F_VariableGlobalExists) {
  const char* name = Arg_Text(args, 0);
  result = RValue_MakeBool(name && g_GlobalObject && HasVariable(g_GlobalObject, true, name));
}

DATA_BUILTIN(F_VariableGlobalGet) {
  const char* name = Arg_Text(args, 0);
  if (!name || !g_GlobalObject) {
    // A missing name or missing global scope reads as undefined, the same answer as for an unknown
    // variable.
    RValue_SetReleased(&result);
    return;
  }
  ResultOfRead(result, g_GlobalObject, true, name);
}

DATA_BUILTIN(F_VariableGlobalSet) {
  const char* name = Arg_Text(args, 0);
  if (name && g_GlobalObject) WriteByName(g_GlobalObject, true, name, &args[1]);
}

KvObjectBase* InstanceOf(int32_t id) {
  // Negative ids are refused, so the special targets such as -1 for self work with
  // variable_instance_exists, which uses anyInstance, but not with the get, set and name-listing
  // calls.
  if (id < 0 || !Runner().findInstance) return nullptr;
  return Runner().findInstance(id);
}

DATA_BUILTIN(F_VariableInstanceExists) {
  int32_t target = Arg_Int32(args, 0);
  const char* name = Arg_Text(args, 1);
  bool found = false;
  if (name && Runner().anyInstance) {
    // The visitor is a plain function pointer, so the lambda can't capture anything and the name
    // travels through the context pointer instead. The answer is true as soon as one instance of
    // the target has the variable.
    found = Runner().anyInstance(target, self, other,
                                 [](KvObjectBase* i, const void* context) {
                                   return HasVariable(i, false, static_cast<const char*>(context));
                                 },
                                 name);
  }
  result = RValue_MakeBool(found);
}

DATA_BUILTIN(F_VariableInstanceGet) {
  KvObjectBase* instance = InstanceOf(Arg_Int32(args, 0));
  const char* name = Arg_Text(args, 1);
  if (!instance || !name) {
    RValue_SetReleased(&result);
    return;
  }
  ResultOfRead(result, instance, false, name);
}

DATA_BUILTIN(F_VariableInstanceSet) {
  KvObjectBase* instance = InstanceOf(Arg_Int32(args, 0));
  const char* name = Arg_Text(args, 1);
  if (instance && name) WriteByName(instance, false, name, &args[2]);
}

DATA_BUILTIN(F_VariableInstanceGetNames) {
  KvObjectBase* instance = InstanceOf(Arg_Int32(args, 0));
  RValue_SetReleased(&result);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  // An unknown instance gives an empty array, since the array has already been created.
  if (!instance) return;
  // One index runs across the variable list, the slot array and the slot map, so the names are
  // numbered without gaps. Names are not compared with each other, and the table of built-in
  // variables is not consulted.
  int32_t index = 0;
  auto append = [&](const char* name) {
    RValue v;
    RValue_InitString(&v, name);
    RValue_ArraySet(&result, &v, index++);
    RValue_Free(&v);
  };
  if (instance->Properties()) {
    CVariableListIterator it(instance->Properties());
    for (VariableNode* node = it.Current(); node; node = it.Next()) {
      // Unset entries are skipped in all three passes, which agrees with HasVariable treating
      // unset as missing.
      if (!HasValue(&node->value)) continue;
      if (node->key.Kind() == KIND_STRING) {
        append(RValue_GetStringPointer(&node->key));
      } else {
        // A key that is not a string holds a variable id, which has to be turned into its name.
        int32_t id = RValue_ToInt32(&node->key);
        append(Variable_GetName(nullptr, VARSCOPE_SELF, id));
      }
    }
  }
  // The slots: the slot array in index order, then the slot map in its
  // storage order.
  for (int32_t s = 0; instance->slots && s < instance->slotCount; ++s) {
    if (HasValue(&instance->slots[s])) append(Variable_GetName(nullptr, VARSCOPE_SELF, s + VARIABLE_ID_USER_BASE));
  }
  instance->PrepareSlots();
  if (instance->slotMap) {
    // Entries are spread over the whole table, so the loop runs to the capacity and skips places
    // that are not in use. The keys are slot numbers and need the same base added as the array
    // indices above.
    for (int32_t i = 0; i < instance->slotMap->capacity; ++i) {
      const auto& entry = instance->slotMap->entries[i];
      if (entry.used && entry.value && HasValue(entry.value)) {
        append(Variable_GetName(nullptr, VARSCOPE_SELF, entry.key + VARIABLE_ID_USER_BASE));
      }
    }
  }
}

constexpr int16_t ANY = BUILTIN_ARGS_ANY;

// The order of this table fixes the built-in ids.
const BuiltinDef kMiscBeforeDates[] = {
    {"event_inherited", F_EventInherited, 0, 0},
    {"event_perform", F_EventPerform, 2, 2},
    {"event_user", F_EventUser, 1, 1},
    {"event_perform_object", F_EventPerformObject, 3, 3},
    {"external_define", F_ExternalDefine, 0, ANY, BUILTIN_FLAG_1},
    {"external_call", F_ExternalCall, 1, ANY, BUILTIN_FLAG_1},
    {"external_free", F_ExternalFree, 1, 1, BUILTIN_FLAG_1},
    {"external_define0", F_ExternalDefine0, 3, 3, BUILTIN_FLAG_1},
    {"external_call0", F_ExternalCallN, 1, 1, BUILTIN_FLAG_1},
    {"external_define1", F_ExternalDefine1, 4, 4, BUILTIN_FLAG_1},
    {"external_call1", F_ExternalCallN, 2, 2, BUILTIN_FLAG_1},
    {"external_define2", F_ExternalDefine2, 5, 5, BUILTIN_FLAG_1},
    {"external_call2", F_ExternalCallN, 3, 3, BUILTIN_FLAG_1},
    {"external_define3", F_ExternalDefine3, 6, 6, BUILTIN_FLAG_1},
    {"external_call3", F_ExternalCallN, 4, 4, BUILTIN_FLAG_1},
    {"external_define4", F_ExternalDefine4, 7, 7, BUILTIN_FLAG_1},
    {"external_call4", F_ExternalCallN, 5, 5, BUILTIN_FLAG_1},
    {"external_define5", F_ExternalDefine5, 3, 3, BUILTIN_FLAG_1},
    {"external_call5", F_ExternalCallN, 6, 6, BUILTIN_FLAG_1},
    {"external_define6", F_ExternalDefine6, 3, 3, BUILTIN_FLAG_1},
    {"external_call6", F_ExternalCallN, 7, 7, BUILTIN_FLAG_1},
    {"external_define7", F_ExternalDefine7, 3, 3, BUILTIN_FLAG_1},
    {"external_call7", F_ExternalCallN, 8, 8, BUILTIN_FLAG_1},
    {"external_define8", F_ExternalDefine8, 3, 3, BUILTIN_FLAG_1},
    {"external_call8", F_ExternalCallN, 9, 9, BUILTIN_FLAG_1},
    {"window_handle", F_WindowHandle, 0, 0},
    {"window_device", F_WindowDevice, 0, 0},
    {"show_debug_message", F_ShowDebugMessage, 1, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, 1},
    {"debug_event", F_DebugEvent, 1, 1},
    {"debug_get_callstack", F_DebugGetCallstack, 0, 0},
    {"set_program_priority", F_SetProgramPriority, 1, 1},
    {"set_application_title", F_SetApplicationTitle, 1, 1},
    {"alarm_set", F_AlarmSet, 2, 2},
    {"alarm_get", F_AlarmGet, 1, 1},
    {"variable_global_exists", F_VariableGlobalExists, 1, 1},
    {"variable_global_get", F_VariableGlobalGet, 1, 1},
    {"variable_global_set", F_VariableGlobalSet, 2, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1, 1},
    {"clipboard_has_text", F_ClipboardHasText, 0, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0, 0},
};

// These entries stand in a table of their own because the date built-ins are registered between
// them and the first table.
const BuiltinDef kMiscAfterDates[] = {
    {"game_set_speed", F_GameSetSpeed, 2, 2, BUILTIN_FLAG_1},
    {"game_get_speed", F_GameGetSpeed, 1, 1, BUILTIN_FLAG_1},
};

}  // namespace

void Misc_RegisterFunctions() {
  // The three registrations must stay in this order, as the position of an entry fixes its id.
  // Moving the date group would shift the ids of the names registered after it.
  Builtins_Register(kMiscBeforeDates);
  Date_RegisterFunctions();
  Builtins_Register(kMiscAfterDates);
}
