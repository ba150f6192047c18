// The options chunk ("OPTN") of the game package: the game's option switches
// and values and its named option constants. Options_SetDefaults runs at the
// start of the main chunk pass; Options_Load reads the chunk when there is
// one. Switches that belong to the window, the display, the overlay or the
// cursor are stored here for those subsystems.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/sound_tables.h"
// The draw colour an "@@DrawColour" constant sets.
#include "graphics/draw_colour.h"

// Option flag bits of the chunk and the switch each sets.
enum : uint64_t {
  OPTION_FULLSCREEN = 0x1,
  OPTION_NEW_AUDIO = 0x4,
  OPTION_SHOW_CURSOR = 0x10,
  OPTION_CHANGE_DISPLAY_MODE = 0x80,
  OPTION_FULLSCREEN_KEY = 0x200,
  OPTION_FREEZE_ON_LOST_FOCUS = 0x8000,
  OPTION_ALL_ERRORS_FATAL = 0x200000,
  OPTION_UNINIT_VARS = 0x400000,
  OPTION_COLLISION_TREE = 0x4000000,
  OPTION_COLLISION_TREE_BOXES = 0x8000000,
};
constexpr int32_t OPTION_SWITCH_COUNT = 28;

// The options of one run, as a run starts with them.
struct OptionsState {
  // One byte per flag bit (index = bit number); the named switches below are
  // the ones other subsystems read. (g_UseCollisionTree and
  // g_OptCollisionTreeBoxes live with the objects, g_OptionErrorsFatal and
  // g_UninitVarsOption with the run settings, g_UseNewAudio with the sound
  // tables.)
  uint8_t switches[OPTION_SWITCH_COUNT] = {};
  uint8_t showCursor = 1;
  uint8_t changeDisplayMode = 0;
  uint8_t fullscreenKeyEnabled = 1;
  uint8_t freezeOnLostFocus = 0;

  uint32_t valueA = 100;
  uint32_t windowColour = 0xFFFFFF;  // the window applies it
  uint32_t colourDepth = 0;          // display-mode codes
  uint32_t resolution = 0;
  uint32_t frequency = 0;
  uint32_t valueB = 0;
  uint32_t valueC = 0;
  const char* text = nullptr;   // points into the package image; null when none
  uint32_t valueD = 255;        // 0 or 1 after a load
  uint32_t startDrawColour = 0; // the draw colour every game start begins with
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;

  // The option constants, in chunk order without the "@@" entries: owned
  // texts (Options_Free).
  char** constNames = nullptr;
  char** constValues = nullptr;
  int32_t constCount = 0;
};
extern OptionsState g_Options;

inline uint8_t (&g_OptionSwitches)[OPTION_SWITCH_COUNT] = g_Options.switches;
inline uint8_t& g_ShowCursor = g_Options.showCursor;
inline uint8_t& g_OptChangeDisplayMode = g_Options.changeDisplayMode;
inline uint8_t& g_FullscreenKeyEnabled = g_Options.fullscreenKeyEnabled;
inline uint8_t& g_FreezeOnLostFocus = g_Options.freezeOnLostFocus;
inline uint32_t& g_OptValueA = g_Options.valueA;
inline uint32_t& g_OptWindowColour = g_Options.windowColour;
inline uint32_t& g_OptColourDepth = g_Options.colourDepth;
inline uint32_t& g_OptResolution = g_Options.resolution;
inline uint32_t& g_OptFrequency = g_Options.frequency;
inline uint32_t& g_OptValueB = g_Options.valueB;
inline uint32_t& g_OptValueC = g_Options.valueC;
inline const char*& g_OptString = g_Options.text;
inline uint32_t& g_OptValueD = g_Options.valueD;
inline uint32_t& g_StartDrawColour = g_Options.startDrawColour;
inline int32_t& g_OptVersionMajor = g_Options.versionMajor;
inline int32_t& g_OptVersionMinor = g_Options.versionMinor;
inline char**& g_OptionConstNames = g_Options.constNames;
inline char**& g_OptionConstValues = g_Options.constValues;
inline int32_t& g_OptionConstCount = g_Options.constCount;

// Frees the option constants and puts every option back as a fresh run has
// it, the collision-mode switches of the objects with them
// (Runner_ResetRunState).
void Options_Reset();

void Options_SetDefaults();
// data/size: the chunk's contents; base/baseSize: the package image that the
// string offsets point into. False for a new-layout chunk of a version other
// than 2 (nothing read) and for a damaged chunk, which also sets *damaged
// (options keep what was read before the fault).
bool Options_Load(const uint8_t* data, size_t size, const uint8_t* base, size_t baseSize,
                  bool* damaged = nullptr);
// Registers every option constant as a script constant holding its text;
// called just before the package's constants are prepared, so that they
// belong to this package's load.
void Options_DefineConstants();
// Frees the option constants.
void Options_Free();
