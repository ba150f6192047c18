#include "runner/options_chunk.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_reader.h"
#include "script/constants.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "runner/command_line.h"
#include "game/object.h"
#include "graphics/window_control.h"
#include "runner/package_format.h"
#include "core/run_settings.h"

OptionsState g_Options;

void Options_Reset() {
  Options_Free();
  g_Options = OptionsState{};
  // The switches that other modules keep.
  g_CollisionModeOptions = CollisionModeOptions{};
  g_AudioSwitches = AudioSwitches{};
}

namespace {

constexpr int32_t kBitNewAudio = 2;
constexpr int32_t kBitUnchangedFrom = 23;  // 0x800000 and above keep their value

// Bits whose default is 1: 0x10, 0x200, 0x400..0x4000, 0x10000, 0x40000.
constexpr uint32_t kDefaultOn = 0x10 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x10000 | 0x40000;

// The byte each named switch mirrors.
uint8_t* NamedSwitch(int32_t bit) {
  switch (bit) {
    case 2: return &g_UseNewAudio;
    case 4: return &g_ShowCursor;
    case 7: return &g_OptChangeDisplayMode;
    case 9: return &g_FullscreenKeyEnabled;
    case 15: return &g_FreezeOnLostFocus;
    case 21: return &g_OptionErrorsFatal;
    case 22: return &g_UninitVarsOption;
    case 26: return &g_UseCollisionTree;
    case 27: return &g_OptCollisionTreeBoxes;
    default: return nullptr;
  }
}

void SetSwitch(int32_t bit, bool on) {
  g_OptionSwitches[bit] = on ? 1 : 0;
  if (uint8_t* named = NamedSwitch(bit)) *named = on ? 1 : 0;
}

// An unsigned number in any C base notation as a 32-bit unsigned long reads
// it: a positive value past 32 bits clamps to 0xFFFFFFFF, a negative one
// wraps.
uint32_t ParseUnsigned32(const char* text) {
  unsigned long long v = std::strtoull(text, nullptr, 0);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '-' && v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return (uint32_t)v;
}

// The word at offset of an old-layout chunk.
uint32_t OldWord(const uint8_t* data, uint32_t offset) { return ReadU32(data + offset); }

// Old layout: the switch word offsets per bit (0: the bit has no word).
struct OldSwitch {
  uint32_t offset;
  int32_t bit;
};
constexpr OldSwitch kOldSwitches[] = {
    {0x00, 0},  {0x04, 1},  {0x08, 2},  {0x0C, 3},  {0x10, 4},  {0x18, 5},  {0x1C, 6},  {0x24, 7},
    {0x34, 8},  {0x3C, 9},  {0x40, 10}, {0x44, 11}, {0x48, 12}, {0x4C, 13}, {0x50, 14}, {0x58, 15},
    {0x5C, 16}, {0x6C, 17}, {0x74, 18}, {0x7C, 20}, {0x80, 21}, {0x84, 22},
};

// Reads the constants table at offset: false when it runs past the chunk or
// names a text outside the image.
bool ReadConstants(const uint8_t* data, size_t size, size_t offset, const uint8_t* base, size_t baseSize) {
  if (!Inside(size, offset, 4)) return false;
  uint32_t n = ReadU32(data + offset);
  if (n > (size - offset - 4) / 8) return false;
  const uint8_t* table = data + offset + 4;
  // First walk: the two run settings; every text must lie inside the image.
  uint32_t stored = n;
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = TextAt(base, baseSize, ReadU32(table + 8 * i));
    const char* value = TextAt(base, baseSize, ReadU32(table + 8 * i + 4));
    if (name == nullptr || value == nullptr) return false;
    if (std::strcmp(name, "@@SleepMargin") == 0) {
      g_SleepMargin = Crt_StrToLong(value, nullptr, 10);
      --stored;
    } else if (std::strcmp(name, "@@DrawColour") == 0) {
      g_DrawColour = g_StartDrawColour = ParseUnsigned32(value);
      --stored;
    }
  }
  Options_Free();
  g_OptionConstNames = stored ? (char**)MM_Alloc(sizeof(char*) * stored) : nullptr;
  g_OptionConstValues = stored ? (char**)MM_Alloc(sizeof(char*) * stored) : nullptr;
  int32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = TextAt(base, baseSize, ReadU32(table + 8 * i));
    const char* value = TextAt(base, baseSize, ReadU32(table + 8 * i + 4));
    if (std::strcmp(name, "@@SleepMargin") == 0 || std::strcmp(name, "@@DrawColour") == 0) continue;
    g_OptionConstNames[k] = MM_CopyText(name);
    g_OptionConstValues[k] = MM_CopyText(value);
    ++k;
    if (std::strcmp(name, "VersionMajor") == 0) g_OptVersionMajor = Crt_StrToLong(value, nullptr, 10);
    if (std::strcmp(name, "VersionMinor") == 0) g_OptVersionMinor = Crt_StrToLong(value, nullptr, 10);
  }
  g_OptionConstCount = k;
  return true;
}

}  // namespace

void Options_SetDefaults() {
  for (int32_t bit = 0; bit < kBitUnchangedFrom; ++bit) {
    if (bit == kBitNewAudio) continue;
    SetSwitch(bit, (kDefaultOn >> bit) & 1);
  }
  g_OptValueA = 100;
  g_OptWindowColour = 0xFFFFFF;
  GR_Window_SetColour(g_OptWindowColour);
  g_OptColourDepth = g_OptResolution = g_OptFrequency = 0;
  g_OptValueB = g_OptValueC = 0;
  g_OptValueD = 255;
  g_OptString = nullptr;
  // The error-dialog switch is left to the command line: -noerrors must hold
  // for the whole run.
  Options_Free();
}

bool Options_Load(const uint8_t* data, size_t size, const uint8_t* base, size_t baseSize, bool* damaged) {
  bool scratch = false;
  if (damaged == nullptr) damaged = &scratch;
  *damaged = true;
  if (size < 8) return false;
  const bool newLayout = ReadI32(data) < 0;
  if (newLayout) {
    if (ReadU32(data + 4) != 2) {
      *damaged = false;
      return false;
    }
    if (size < 0x40) return false;
    uint64_t flags = ReadU64(data + 8);
    for (int32_t bit = 0; bit < OPTION_SWITCH_COUNT; ++bit) {
      if (bit == 19) continue;  // no switch
      if (bit == 23 && g_BytecodeVersion <= 4) continue;
      SetSwitch(bit, (flags >> bit) & 1);
    }
    g_OptValueA = ReadU32(data + 0x10);
    g_OptWindowColour = ReadU32(data + 0x14);
    g_OptColourDepth = ReadU32(data + 0x18);
    g_OptResolution = ReadU32(data + 0x1C);
    g_OptFrequency = ReadU32(data + 0x20);
    g_OptValueB = ReadU32(data + 0x24);
    g_OptValueC = ReadU32(data + 0x28);
    g_OptString = TextAt(base, baseSize, ReadU32(data + 0x34));
    g_OptValueD = ReadU32(data + 0x38) != 0 ? 1 : 0;
  } else {
    if (size < 0x90) return false;
    for (const OldSwitch& s : kOldSwitches) SetSwitch(s.bit, OldWord(data, s.offset) != 0);
    if (g_BytecodeVersion > 4) SetSwitch(23, OldWord(data, 0x88) != 0);
    SetSwitch(24, false);
    SetSwitch(25, false);
    g_OptValueA = OldWord(data, 0x14);
    g_OptWindowColour = OldWord(data, 0x20);
    g_OptColourDepth = OldWord(data, 0x28);
    g_OptResolution = OldWord(data, 0x2C);
    g_OptFrequency = OldWord(data, 0x30);
    g_OptValueB = OldWord(data, 0x38);
    g_OptValueC = OldWord(data, 0x54);
    g_OptString = TextAt(base, baseSize, OldWord(data, 0x68));
    g_OptValueD = OldWord(data, 0x70);
  }
  if (g_ForceWindowed) SetSwitch(0, false);
  // The window starts in the game's colour (window_set_colour changes it).
  GR_Window_SetColour(g_OptWindowColour);
  *damaged = !ReadConstants(data, size, newLayout ? 0x3C : 0x8C, base, baseSize);
  return !*damaged;
}

void Options_DefineConstants() {
  for (int32_t i = 0; i < g_OptionConstCount; ++i) {
    RValue text;
    text.kind = KIND_STRING;
    text.flags = 0;
    text.str = RefString_Create(g_OptionConstValues[i]);
    Constant_Add(g_OptionConstNames[i], &text);
    text.str->Release();
  }
}

void Options_Free() {
  for (int32_t i = 0; i < g_OptionConstCount; ++i) {
    MM_Free(g_OptionConstNames[i]);
    MM_Free(g_OptionConstValues[i]);
  }
  MM_Free(g_OptionConstNames);
  MM_Free(g_OptionConstValues);
  g_OptionConstNames = g_OptionConstValues = nullptr;
  g_OptionConstCount = 0;
}
