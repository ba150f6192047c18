// The file built-ins: binary, text and legacy files, the file search, the
// file-system, file-name, ini, program, parameter and unzip built-ins.
#pragma once
#include <cstdint>

// The command-line parameters that parameter_count and parameter_string
// read; the runner points these at its own list at start-up.
void File_SetParameterSource(char** params, const int32_t* count);

// Registers the file group (JSON built-ins included).
void File_RegisterFunctions();
// Shutdown: closes every open file handle, frees the names and forgets the
// asynchronous request list.
void FileSlots_Free();
