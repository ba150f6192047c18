// Extensions: functions of external libraries and script-defined extension
// functions that game code calls by id. No extension is loaded on this
// platform yet: nothing is found and nothing runs.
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
