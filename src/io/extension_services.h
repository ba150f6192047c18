// Extensions: functions of external libraries and script-defined extension
// functions that game code calls by id, reached through the extension back
// end in use (extension_back_end.h).
#pragma once
#include <cstdint>

struct RValue;

// Runs extension function `index` with the arguments and writes its result;
// false when nothing was run.
bool Extension_Call(int32_t index, int32_t argc, RValue* args, RValue* result);
// The id of the extension function of exactly that name, or -1.
int32_t Extension_FindFunction(const char* name);
// Prepares the extension packages of the game; false when that fails.
bool Extension_Prepare();
// Lets the interpreter find and call extension functions through the two
// above (Function_SetExtensionHooks).
void Extension_InstallHooks();
