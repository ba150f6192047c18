// Functions of external libraries that game code calls with script values:
// a function is defined once (library, exported name, argument kinds, result
// kind) and gets an index from 0; calls pass script values by that index and
// get a real or a text back.
//
// Libraries are found only inside the game's folder, by the naming rule of
// DLL_ResolveLibrary, and opened through the extension back end in use
// (extension_back_end.h). A library that exports "RegisterCallbacks" is
// handed, when that function is defined, the entry points through which it
// may post asynchronous events with maps from any thread
// (LibraryCallbacks below).
#pragma once
#include <cstdint>
#include <string>

struct RValue;

constexpr int32_t DLL_MAX_ARGS = 16;
// Above this many arguments all must be reals.
constexpr int32_t DLL_MAX_MIXED_ARGS = 4;
constexpr int32_t DLL_KIND_REAL = 0;
constexpr int32_t DLL_KIND_TEXT = 1;

// The index of the new definition, or -1 (the reason is logged): too many
// arguments, a text argument among more than four, no such library in the
// game's folder, a library that does not open, or no such export. callType
// is accepted and not used: on this platform there is one convention.
// kinds: n entries, 0 a real (passed as a double), non-zero a text (passed as
// a pointer to its characters).
int32_t DLL_Define(const char* library, const char* name, int32_t callType, int32_t n, const int32_t* kinds,
                   bool returnsText);
// Sets *result to real 0, then calls definition `index` when it exists, its
// library is loaded and argc is its argument count: reads args[0 .. argc-1]
// and nothing more. The result is the function's real or a copy of its text.
void DLL_Call(int32_t index, int32_t argc, RValue* args, RValue* result);
// Closes the library of that name and marks every function defined from it
// unloaded; calls to them give real 0 until the library is defined again.
void DLL_Free(const char* library);

// The naming rule: the library file a name stands for, inside the game's
// folder only ('\\' and '/' both separate, and the name is taken relative to
// the game's folder). A name ending in ".so" is that file. Any other name
// drops a final ".dll" or ".dylib" (any case) and is looked for as
// "lib<name>.so", then "<name>.so", in the folder the name gives. The
// absolute path of the first regular file found, or false.
bool DLL_ResolveLibrary(const char* name, std::string* path);

// The -ext switch: while set, calls give real 0 without calling; definitions
// still load libraries and still hand out the entry points.
void DLL_SetCallsSwitchedOff(bool off);

// Forgets every definition (a new run, the tests). The libraries stay open:
// a library may still run threads that use the entry points.
void DLL_ResetRunState();

// The entry points a library's "RegisterCallbacks" receives, in this order,
// as plain C functions:
//   void post(int32_t map, int32_t event)          queues an asynchronous event with the map
//   int32_t create(int32_t n, ...)                 a map from n groups (const char* key,
//                                                  double value, const char* text or null)
//   void addReal(int32_t map, const char* key, double value)
//   void addText(int32_t map, const char* key, const char* text)
// All four may be called from any thread.
using LibraryPostMap = void (*)(int32_t map, int32_t event);
using LibraryCreateMap = int32_t (*)(int32_t n, ...);
using LibraryAddReal = void (*)(int32_t map, const char* key, double value);
using LibraryAddText = void (*)(int32_t map, const char* key, const char* text);
using LibraryRegisterCallbacks = void (*)(LibraryPostMap, LibraryCreateMap, LibraryAddReal, LibraryAddText);

// Installs the table above as the one the external_* built-ins use
// (g_ExternalLibraries); a row of the wiring table.
void DLL_InstallTable();
bool DLL_TableInstalled();
