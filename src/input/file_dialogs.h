// The open and save file dialogs of get_open_filename, get_save_filename and
// their _ext forms, shown by "zenity" when it is installed. Without it the
// dialogs answer as cancelled (an empty path) and say so in one line on the
// debug console; so they do in a run without a window (-headless).
#pragma once
#include <string>
#include <utility>
#include <vector>

// The filter text "description|pattern|description|pattern..." as
// (description, patterns) pairs; the patterns of one entry, separated by ";"
// in the text, are separated by blanks here. A last description without a
// pattern is dropped.
std::vector<std::pair<std::string, std::string>> FileDialog_Filters(const char* filter);
// The save dialog's default extension: the text after the first "." that
// follows the first "|", up to the next "|" ("" when there is none).
std::string FileDialog_DefaultExtension(const char* filter);
// The program's argument vector for the dialog.
std::vector<std::string> FileDialog_Arguments(bool save, const char* filter, const char* name, const char* folder,
                                              const char* title);
// Runs the dialog; the chosen path, or "" when cancelled or not shown.
std::string FileDialog_Run(bool save, const char* filter, const char* name, const char* folder, const char* title);

// Registers the four file-name built-ins.
void FileDialog_RegisterFunctions();
