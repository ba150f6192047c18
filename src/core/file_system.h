// Small file-system services: existence tests, path splitting, folder
// creation and recursive deletion, the temporary folder, environment
// variables, opening a document or address, and starting a program.
//
// Names may use '\\' or '/' as separators; both are accepted everywhere.
// Every returned char* text is a new managed block (MM_Free it).
#pragma once
#include <string>

// --- Path texts (no file-system access) -------------------------------------

// The position of the last separator ('/' or '\\') of a path: the length of
// its folder part. std::string::npos for a bare name or null.
size_t Path_LastSeparator(const char* path);

// The absolute, lexically resolved form of a name: '\\' becomes '/', a
// relative name is taken against the current folder, empty and "." parts are
// dropped and ".." removes the part before it (never climbing above "/").
// The result has no trailing '/' except for the root itself.
std::string Path_Lexical(const char* name);
// True when `path` is `folder` itself or lies inside it, comparing whole
// folder names (never a raw prefix). Both texts in Path_Lexical form; a
// trailing '/' on `folder` is allowed.
bool Path_IsInside(const std::string& path, const std::string& folder);
// The real form of a path whose tail may not exist yet: the real path of its
// deepest existing ancestor followed by the rest. False when a part of the
// tail exists but cannot be resolved (a dangling symbolic link, a loop).
bool Path_Canonical(const std::string& path, std::string* out);
// `path` (inside `base`, both in Path_Lexical form) with every part below
// `base` that does not exist under its exact name replaced by an existing
// entry whose name differs only in the case of ASCII letters.
std::string Path_MatchCase(const std::string& base, const std::string& path);

// --- The file-system utilities ------------------------------------------------

char* Support_GetCurrentDirectory();
bool Support_FileExists(const char* path);
bool Support_DirectoryExists(const char* path);
bool Support_CreateDirectory(const char* path);
// Creates a folder and every missing parent. A trailing separator is removed
// from the caller's text in place.
bool Support_ForceDirectories(char* path);
char* Support_ExtractFileDir(const char* path);
char* Support_ExtractFileName(const char* path);
char* Support_ExtractFileExt(const char* path);
char* Support_ExtractFileDrive(const char* path);
// The variable's value, or null when it is not set.
char* Support_GetEnvironmentVariable(const char* name);
// Finds the temporary folder ($TMPDIR, $TEMP, $TMP, else "/tmp"; no trailing
// separator), keeps a copy for the run and returns another copy.
char* Support_GetTempDirectory();
const char* Support_TempDirectory();
// Deletes a folder and everything in it. Symbolic links inside are removed,
// never followed.
bool Support_DeleteDirectory(const char* path);
// Opens a document or address with the desktop's handler. When `parameters`
// is given and `file` is an executable program, the program is started with
// the parameters as its arguments instead.
bool Support_ShellExecute(const char* file, const char* parameters, const char* folder);
// Starts `program` with `arguments` split into an argument vector the way a
// Windows command line is split (blanks separate, double quotes group,
// backslashes escape quotes); no shell sees them. With `wait`, returns when
// the program has ended, calling the wait hook every 50 ms meanwhile.
bool Support_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait);
// Called while Support_ExecuteProgram waits (the runner points it at its
// message pump); null does nothing.
extern void (*g_ExecuteWaitHook)();

// Full path of the running executable (kept for the process).
const char* Support_GetExecutablePath();
