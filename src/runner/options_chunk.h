// The options chunk ("OPTN") of the game package: the game's option switches
// and values and its named option constants. Options_SetDefaults runs at the
// start of the main chunk pass; Options_Load reads the chunk when there is
// one. Switches that belong to the window, the display, the overlay or the
// cursor are stored here for those subsystems.
#pragma once
#include <cstddef>
#include <cstdint>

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

// One byte per flag bit (index = bit number); the named switches below are
// the ones other subsystems read.
extern uint8_t g_OptionSwitches[OPTION_SWITCH_COUNT];
extern uint8_t g_UseNewAudio;
extern uint8_t g_ShowCursor;
extern uint8_t g_OptChangeDisplayMode;
extern uint8_t g_FullscreenKeyEnabled;
extern uint8_t g_FreezeOnLostFocus;
// (g_UseCollisionTree and g_OptCollisionTreeBoxes live with the objects, g_OptionErrorsFatal and
// g_UninitVarsOption with the run globals.)

extern uint32_t g_OptValueA;         // default 100
extern uint32_t g_OptWindowColour;   // default 0xFFFFFF; the window applies it
extern uint32_t g_OptColourDepth;    // display-mode codes
extern uint32_t g_OptResolution;
extern uint32_t g_OptFrequency;
extern uint32_t g_OptValueB;
extern uint32_t g_OptValueC;
extern const char* g_OptString;      // points into the package image; null when none
extern uint32_t g_OptValueD;         // default 255; 0 or 1 after a load
extern uint32_t g_DrawColour;        // current draw colour
extern uint32_t g_StartDrawColour;   // the draw colour every game start begins with
extern int32_t g_OptVersionMajor;
extern int32_t g_OptVersionMinor;

// The option constants, in chunk order without the "@@" entries: owned texts.
extern char** g_OptionConstNames;
extern char** g_OptionConstValues;
extern int32_t g_OptionConstCount;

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
