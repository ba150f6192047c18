#include "input/shell_builtins.h"

#include "input/input_services.h"
#include "platform/dialogs.h"
#include "script/builtin_table.h"

namespace {

void SetPointer(RValue& result, void* pointer) {
  RValue_SetReleased(&result);
  result.ptr = pointer;
  result.kind = KIND_PTR;
}

}  // namespace

void F_WindowHandle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  SetPointer(result, g_hWnd);
}

// No graphics device exists yet.
void F_WindowDevice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  SetPointer(result, nullptr);
}

// Not applied: the window shell that owns the process settings is not built.
void F_SetProgramPriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  (void)Arg_Int32(args, 0);
}

void F_SetApplicationTitle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  (void)Arg_Text(args, 0);
}

void F_ClipboardHasText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  result = RValue_MakeBool(Platform_HasClipboardText());
}

void F_ClipboardSetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  const char* text = Arg_Text(args, 0);
  Platform_SetClipboardText(text ? text : "");
}

void F_ClipboardGetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  RValue_SetString(&result, Platform_GetClipboardText().c_str());
}
