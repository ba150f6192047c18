/*
 * Lets the game ask the player for a file by running an external dialog program and reading the
 * chosen path from its output. The four built-ins all go through Pick, which calls FileDialog_Run;
 * that builds the command line from the game's filter, name, folder and title, waits for the
 * result and completes a save name. An empty string stands for every outcome without a file, be it
 * a cancel, a missing program or a run without a window. A chosen path is added to the open or the
 * save list before the game receives it.
 */
#include "input/file_dialogs.h"

#include <cctype>
#include <cstring>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/run_settings.h"
#include "input/input_state.h"
#include "platform/process.h"
#include "script/builtin_table.h"

namespace {

constexpr const char* kDialogProgram = "zenity";
// The file-name buffer of the dialog: 260 bytes with the terminator.
constexpr size_t kNameLimit = 259;

// Turns null into an empty string, since building a std::string from null is undefined.
std::string Text(const char* text) { return text ? text : ""; }

// A default extension is added to a chosen name without one only when it is
// a plain extension (letters and digits).
bool PlainExtension(const std::string& extension) {
  if (extension.empty()) return false;
  // The cast matters: isalnum is undefined for negative values, which bytes above 127 can have as
  // plain char.
  for (char c : extension)
    if (!std::isalnum((unsigned char)c)) return false;
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> FileDialog_Filters(const char* filter) {
  std::vector<std::string> parts;
  std::string text = Text(filter), part;
  for (char c : text) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last piece has no bar behind it and is added here; an empty filter gives no pieces at all.
  if (!text.empty()) parts.push_back(part);
  std::vector<std::pair<std::string, std::string>> filters;
  // Stepping by two with i + 1 in range drops a description left without patterns.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    for (char c : parts[i + 1]) patterns += c == ';' ? ' ' : c;
    filters.push_back({parts[i], patterns});
  }
  return filters;
}

// Takes what follows the first dot after the first bar, up to the next bar. "Text|*.txt" gives
// "txt", but "Text|*.txt;*.ini" gives "txt;*.ini" and "All|*.*" gives "*"; PlainExtension turns
// down the last two.
std::string FileDialog_DefaultExtension(const char* filter) {
  const std::string text = Text(filter);
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return "";
  const size_t dot = text.find('.', bar + 1);
  if (dot == std::string::npos) return "";
  const size_t end = text.find('|', dot + 1);
  return text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

std::vector<std::string> FileDialog_Arguments(bool save, const char* filter, const char* name, const char* folder,
                                              const char* title) {
  std::vector<std::string> argv = {kDialogProgram, "--file-selection"};
  if (save) {
    argv.emplace_back("--save");
    argv.emplace_back("--confirm-overwrite");
  }
  if (title && *title) argv.push_back(std::string("--title=") + title);
  // The limit cuts the name alone, before the folder goes in front.
  std::string start = Text(name).substr(0, kNameLimit);
  // Adds a slash only where the folder lacks one: "/data" and "a.txt" give "/data/a.txt". With an
  // empty name the path ends in a slash, which makes the dialog start in that folder.
  if (folder && *folder) start = std::string(folder) + (folder[std::strlen(folder) - 1] == '/' ? "" : "/") + start;
  if (!start.empty()) argv.push_back("--filename=" + start);
  for (const auto& [description, patterns] : FileDialog_Filters(filter))
    argv.push_back("--file-filter=" + description + " | " + patterns);
  return argv;
}

std::string FileDialog_Run(bool save, const char* filter, const char* name, const char* folder, const char* title) {
  const char* what = save ? "get_save_filename" : "get_open_filename";
  if (g_Headless) {
    if (g_DebugConsole) g_DebugConsole->Output("%s: no file dialog in a run without a window; cancelled\n", what);
    return "";
  }
  if (!Process_IsInstalled(kDialogProgram)) {
    if (g_DebugConsole) g_DebugConsole->Output("%s: no file dialog: %s is not installed\n", what, kDialogProgram);
    return "";
  }
  std::string output;
  int exitCode = -1;
  // A cancelled dialog ends with a non-zero exit code, so it leaves here just like a failed start.
  if (!Process_Capture(FileDialog_Arguments(save, filter, name, folder, title), &output, &exitCode) ||
      exitCode != 0)
    return "";
  // One path on one line.
  const size_t end = output.find('\n');
  if (end != std::string::npos) output.resize(end);
  if (output.empty()) return "";
  if (save) {
    const std::string extension = FileDialog_DefaultExtension(filter);
    const size_t slash = output.rfind('/');
    // Only the last path component is searched for a dot, so a dot in a folder name does not
    // count. With "txt", "/my.games/save" becomes "/my.games/save.txt", while "/my.games/save.dat"
    // stays.
    const std::string base = output.substr(slash == std::string::npos ? 0 : slash + 1);
    if (PlainExtension(extension) && base.find('.') == std::string::npos) output += "." + extension;
  }
  return output;
}

namespace {

// Picks a file, lets the file functions reach it, and forgets the input that
// closed the dialog.
void Pick(RValue& result, bool save, RValue* args, bool ext) {
  const char* filter = Arg_Text(args, 0);
  const char* name = Arg_Text(args, 1);
  // Folder and title exist only in the _ext calls; the plain ones pass two arguments, so args must
  // not be read beyond them.
  const char* folder = ext ? Arg_Text(args, 2) : nullptr;
  const char* title = ext ? Arg_Text(args, 3) : nullptr;
  const std::string path = FileDialog_Run(save, filter, name, folder, title);
  if (!path.empty()) LoadSave_AddAllowedPath(save ? &g_SaveDialogFiles : &g_OpenDialogFiles, path.c_str(), false);
  RValue_SetString(&result, path.c_str());
  IO_Clear();
}

void F_GetOpenFilename(RValue& result, CInstance*, CInstance*, int, RValue* args) { Pick(result, false, args, false); }
void F_GetSaveFilename(RValue& result, CInstance*, CInstance*, int, RValue* args) { Pick(result, true, args, false); }
void F_GetOpenFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Pick(result, false, args, true);
}
void F_GetSaveFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Pick(result, true, args, true);
}

// The numbers must agree with what Pick reads from args: two values for the plain functions, four
// for the _ext ones.
const BuiltinDef kFileDialogFunctions[] = {
    {"get_open_filename", F_GetOpenFilename, 2, 2},
    {"get_save_filename", F_GetSaveFilename, 2, 2},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4, 4},
};

}  // namespace

void FileDialog_RegisterFunctions() { Builtins_Register(kFileDialogFunctions); }
