// The file built-ins: binary, text and legacy files, the file search, the
// file-system, file-name, ini, program, parameter and unzip built-ins.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The command-line parameters that parameter_count and parameter_string
// read; the runner points this at its own list at start-up.
void File_SetParameterSource(const std::vector<std::string>* params);
const std::vector<std::string>* File_ParameterSource();

// Registers the file group (JSON built-ins included).
void File_RegisterFunctions();
// Closes every open file (the ini file writes itself first), frees the names
// and ends the file search (Runner_ResetRunState, tests).
void FileSlots_Free();
