// Where the game's files live: the game folder (the folder of the package),
// the per-user save area, and the working folder the game sees.
//
// The save area is kept under the XDG data home ($XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share):
//
//   <data home>/runner/local/<project>/     packages that use the local kind
//   <data home>/runner/roaming/<project>/   packages that ask for the roaming kind
//
// Linux has no separate roaming profile, so the two kinds are simply two
// sibling folders that never share files. Every folder text handed out here
// ends with '/'. The texts are computed on first use and kept; any setter
// drops the kept texts so that the next call computes them again.
#pragma once

// The folder of the game package, with a trailing separator.
const char* SaveArea_GetGameDirectory();
// The save-area prefix "<data home>/runner/<kind>/<project>/".
const char* SaveArea_GetSavePrePend();

// The folder the game sees as working_directory (trailing separator), or
// null before start-up sets it.
extern char* g_WorkingDirectory;

// Set by the runner's start-up (and by tests).
void SaveArea_SetGameDirectory(const char* folder);  // the folder holding the package
void SaveArea_SetProjectName(const char* name);      // null or empty: "default"
void SaveArea_SetRoaming(bool roaming);              // the package's roaming flag
void SaveArea_SetDataHome(const char* folder);       // overrides $XDG_DATA_HOME; null: back to the environment
void SaveArea_SetWorkingDirectory(const char* folder);  // null clears it

// Folder texts as the save area uses them: '\\' becomes '/', "." and ".."
// are resolved lexically, and a trailing '/' is added.
char* SaveArea_MakeFolderText(const char* folder);
