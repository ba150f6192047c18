// Locating and reading the game package: the package path (from the command
// line, mapped through the game's file layer), the optional options.ini beside
// it, the optional debug-information file, and the whole package read into
// memory for the two loader passes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// g_CreateTexturesOnDemand, which options.ini sets.
#include "graphics/device_textures.h"

class IniFile;

// What reading one package keeps, as a run starts with it.
struct PackageReaderState {
  // The whole package file (managed) and its size; null and 0 until read.
  uint8_t* image = nullptr;
  size_t imageSize = 0;
  // The parsed options.ini beside the package, or null; the paths tried.
  IniFile* optionsIni = nullptr;
  char* optionsIniPath = nullptr;
  char* debugInfoPath = nullptr;
  // Settings that options.ini may give.
  uint8_t remoteDebuggerEnabled = 0;  // NewDebugger, or a debugIP with a port
  char* debuggerAddress = nullptr;    // debugIP: the address part (or the whole text)
  int32_t debuggerAddressPort = 0;    // debugIP: the port after the last colon
  // The debug-information file's bytes and its owned copies of the line,
  // script and instance tables (the code module's g_DebugInfo* point at
  // them).
  uint8_t* debugInfoOwned = nullptr;
  uint32_t* debugDBGI = nullptr;
  uint32_t* debugSCPT = nullptr;
  uint32_t* debugINST = nullptr;
};
extern PackageReaderState g_PackageReaderState;

inline uint8_t*& g_PackageImage = g_PackageReaderState.image;
inline size_t& g_PackageImageSize = g_PackageReaderState.imageSize;
inline IniFile*& g_OptionsIni = g_PackageReaderState.optionsIni;
inline char*& g_OptionsIniPath = g_PackageReaderState.optionsIniPath;
inline char*& g_DebugInfoPath = g_PackageReaderState.debugInfoPath;
inline uint8_t& g_RemoteDebuggerEnabled = g_PackageReaderState.remoteDebuggerEnabled;
inline char*& g_DebuggerAddress = g_PackageReaderState.debuggerAddress;
inline int32_t& g_DebuggerAddressPort = g_PackageReaderState.debuggerAddressPort;

// The package path of the first load of the process (the game a player-run
// game returns to); kept across passes.
extern char* g_RunningGamePath;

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
// texts kept here, and puts the options.ini settings back to their defaults
// (Package_Free calls it).
void PackageReader_Free();
