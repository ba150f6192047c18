// What the game package's general chunk sets for the run: its names, ids and
// flags, the window size, the game speed. The loader fills it; the game
// model reads it. Package_FreeFormatState puts it back.
#pragma once
#include <cstdint>

// The defaults are those of a process that has read no package;
// Package_FreeFormatState puts them back.
struct PackageFormatState {
  const uint8_t* gen8Header = nullptr;  // the general chunk's data
  uint32_t gen8HeaderSize = 0;
  uint8_t gen8DebugFlags = 0;           // non-zero: no remote-debugger server
  int32_t bytecodeVersion = 0;          // the format version (byte 1)
  int32_t generalChunkKind = 0;         // 800 for "GEN8", 700 for "GEN7"/"GENL"
  char* gameConfigName = nullptr;       // owned copies (managed), null when absent
  char* gameProjectName = nullptr;
  char* gameDisplayName = nullptr;
  uint8_t gameIdentifier[16] = {};      // 0x18, kept
  uint32_t gameWord48 = 0;              // 0x48, kept
  uint8_t pingIdentifier[16] = {};      // 0x4C, for the usage ping
  uint64_t pingValue = 0;               // 0x5C, for the usage ping
  uint64_t gameValue68 = 0;             // 0x68, kept (version 11+)
  int32_t defaultWindowWidth = 640;
  int32_t defaultWindowHeight = 480;
  uint32_t gameInfoFlags = 0;
  uint64_t gameOptionFlags = ~0ull;     // all bits below version 12
  uint32_t steamAppId = 0;
  uint32_t debuggerPort = 6502;
  // The general chunk's tail (version 14+ with major version 2+): the
  // position of its game speed, else null; the values read from it.
  const uint8_t* gen8Tail = nullptr;
  double gameSpeed = 0.0;
  uint32_t usagePingEnabled = 0;
  uint8_t pingTailIdentifier[16] = {};
};
extern PackageFormatState g_PackageFormat;

inline const uint8_t*& g_Gen8Header = g_PackageFormat.gen8Header;
inline uint32_t& g_Gen8HeaderSize = g_PackageFormat.gen8HeaderSize;
inline uint8_t& g_Gen8DebugFlags = g_PackageFormat.gen8DebugFlags;
inline int32_t& g_BytecodeVersion = g_PackageFormat.bytecodeVersion;
inline int32_t& g_GeneralChunkKind = g_PackageFormat.generalChunkKind;
inline char*& g_GameConfigName = g_PackageFormat.gameConfigName;
inline char*& g_GameProjectName = g_PackageFormat.gameProjectName;
inline char*& g_GameDisplayName = g_PackageFormat.gameDisplayName;
inline uint8_t (&g_GameIdentifier)[16] = g_PackageFormat.gameIdentifier;
inline uint32_t& g_GameWord48 = g_PackageFormat.gameWord48;
inline uint8_t (&g_PingIdentifier)[16] = g_PackageFormat.pingIdentifier;
inline uint64_t& g_PingValue = g_PackageFormat.pingValue;
inline uint64_t& g_GameValue68 = g_PackageFormat.gameValue68;
inline int32_t& g_DefaultWindowWidth = g_PackageFormat.defaultWindowWidth;
inline int32_t& g_DefaultWindowHeight = g_PackageFormat.defaultWindowHeight;
inline uint32_t& g_GameInfoFlags = g_PackageFormat.gameInfoFlags;
inline uint64_t& g_GameOptionFlags = g_PackageFormat.gameOptionFlags;
inline uint32_t& g_SteamAppId = g_PackageFormat.steamAppId;
inline uint32_t& g_DebuggerPort = g_PackageFormat.debuggerPort;
inline const uint8_t*& g_Gen8Tail = g_PackageFormat.gen8Tail;
inline double& g_GameSpeed = g_PackageFormat.gameSpeed;
inline uint32_t& g_UsagePingEnabled = g_PackageFormat.usagePingEnabled;
inline uint8_t (&g_PingTailIdentifier)[16] = g_PackageFormat.pingTailIdentifier;

// The name the game shows its players: the display name, else the project
// name (null when the package has neither).
inline const char* General_GameTitle() {
  return g_GameDisplayName != nullptr && g_GameDisplayName[0] != 0 ? g_GameDisplayName : g_GameProjectName;
}

// Info flags of the general chunk.
enum : uint32_t {
  INFO_FULLSCREEN = 0x1,
  INFO_VSYNC = 0x2,
  INFO_SOFTWARE_VERTEX = 0x4,
  INFO_LINEAR_FILTER = 0x8,
  INFO_KEEP_ASPECT = 0x10,
  INFO_SHOW_CURSOR = 0x20,
  INFO_SIZEABLE = 0x40,
  INFO_STEAM = 0x1000,
  INFO_ROAMING_SAVES = 0x2000,
  INFO_BORDERLESS = 0x4000,
  INFO_SCRIPT_OBJECTS = 0x8000,
};
