// Extensions: the extension packages of the game package (chunk EXTN). Each
// package names files, each file is a library or a script file, and each file
// lists functions with their external names and argument and result types
// and may name an initialisation and a finalisation function. Game code calls
// extension functions by id through the function registry, from
// FUNCTION_ID_EXTENSION_BASE on; library functions are defined and called
// through the library-function table (library_calls.h), script-file
// functions run the game script of their external name.
#pragma once
#include <cstdint>
#include <string>

#include "core/package_image.h"

struct RValue;

// The EXTN chunk: reads every package, file and function record, checking
// each count and offset against the bytes present first; false with the
// reason in *error for a damaged chunk (nothing is kept then).
bool Extension_LoadChunk(const uint8_t* data, size_t size, const PackageImage& image, std::string* error);
// Gives every function of the kept packages its id: library functions are
// defined (a failure leaves the id without a library: calls give real 0).
// Returns true.
bool Extension_Prepare();
// Runs extension function `index` with the arguments and writes its result;
// false when the id is outside the table or nothing was run.
bool Extension_Call(int32_t index, int32_t argc, RValue* args, RValue* result);
// The id of the first function of exactly that name (case-sensitive) in
// package, file and function order, or -1.
int32_t Extension_FindFunction(const char* name);
// Lets the interpreter find and call extension functions through the two
// above (Function_SetExtensionHooks).
void Extension_InstallHooks();
// Forgets the packages and ids and the library definitions (a new run, the
// tests).
void Extension_ResetRunState();
