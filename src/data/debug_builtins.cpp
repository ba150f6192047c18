/*
 * Prints a script value on the release console: a string goes out as it is, while other kinds are
 * first turned into text in a heap buffer.
 */
#include "data/debug_builtins.h"

#include "core/console.h"
#include "script/builtin_table.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"

void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  RValue* v = &args[0];
  if (v->Kind() == KIND_STRING) {
    const char* text = v->str && v->str->text ? v->str->text : "";
    g_ReleaseConsole->Output("%s\n", text);
    return;
  }
  int32_t capacity = 256;
  char* buffer = (char*)MM_Alloc((size_t)capacity);
  buffer[0] = 0;
  char* cursor = buffer;
  // The call receives the address of buffer, so MM_Free below releases whichever block the pointer
  // names afterwards.
  RValue_AppendText(&cursor, &buffer, &capacity, v);
  g_ReleaseConsole->Output("%s\n", buffer);
  MM_Free(buffer);
}

static const BuiltinDef kDebugFunctions[] = {
    {"show_debug_message", F_ShowDebugMessage, 1, 1},
};

void Debug_RegisterFunctions() { Builtins_Register(kDebugFunctions); }
