// Locating and reading the game package: the package path (from the command
// line, mapped through the game's file layer), the optional options.ini beside
// it, the optional debug-information file, and the whole package read into
// memory for the two loader passes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class IniFile;

// The whole package file (managed) and its size; null and 0 until read.
extern uint8_t* g_PackageImage;
extern size_t g_PackageImageSize;
// The parsed options.ini beside the package, or null; the paths tried.
extern IniFile* g_OptionsIni;
extern char* g_OptionsIniPath;
extern char* g_DebugInfoPath;
// The package path of the first load of the process (the game a player-run
// game returns to).
extern char* g_RunningGamePath;

// Settings that options.ini may give.
extern uint8_t g_CreateTexturesOnDemand;
extern uint8_t g_RemoteDebuggerEnabled;  // NewDebugger, or a debugIP with a port
extern char* g_DebuggerAddress;          // debugIP: the address part (or the whole text)
extern int32_t g_DebuggerAddressPort;    // debugIP: the port after the last colon

// Settles the package path (g_GameFilePath), reads options.ini and the
// debug-information file beside it, and reads the whole package into
// g_PackageImage. False with a message when there is no package path or the
// package cannot be read; the caller must then end the run (exit code 1) or,
// after a player-run game, return to the exit game. A package that does not
// start with "FORM" is not refused here: its framing is checked by the passes.
bool RunnerLoadGame(std::string* error);

// The [Windows] and [DEFAULT] readers of options.ini (the second calls the first).
void Runner_ReadWindowsOptions(IniFile* ini);
void Runner_ReadOptionsIni(IniFile* ini);

// The open-file dialog for a package: no such dialog exists on this platform,
// so there is never a choice (null).
char* Runner_ChooseGameFile();

// Walks the debug-information image: keeps the DBGI, SCPT and INST tables for
// the code entries and the debugger. A damaged file is ignored (false), never
// read out of bounds.
bool DebugInfo_Read(const uint8_t* image, size_t size);

// The hooks behind show_video, show_image, show_text and their splash forms:
// nothing to show here; each answers true.
bool Runner_ShowVideo(const char* file, bool fullScreen, bool loop);
bool Runner_ShowImage(const char* file, bool fullScreen, int32_t delay);
bool Runner_ShowText(const char* file, bool fullScreen, int32_t background, int32_t delay);

// Frees the package image, the debug-information image, options.ini and the
// paths kept here (Package_Free calls it).
void PackageReader_Free();
