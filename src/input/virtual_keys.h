// Virtual keys: rectangles in GUI coordinates that act as a keyboard key or
// a mouse button of device 0 while a pointer is down inside them. Each step
// the pressed pointer records are tested against the table; shown keys are
// drawn as white rectangles after the step; the table is part of the game
// save.
#pragma once
#include <bitset>
#include <cstdint>

class IniFile;
struct IBuffer;

constexpr int32_t VIRTUAL_KEY_COUNT = 128;
constexpr uint16_t VIRTUAL_KEY_IN_USE = 1;
constexpr uint16_t VIRTUAL_KEY_SHOWN = 2;
// The tag of the game-save section.
constexpr int32_t VIRTUAL_KEY_SAVE_TAG = 851;

struct VirtualKey {
  uint16_t flags;
  uint16_t index;
  int32_t left, top, right, bottom;  // right and bottom exclusive
  int32_t width, height;
  int32_t u, v;
  int32_t key;     // virtual key code 1..255, or 0
  int32_t button;  // mouse button 1..3 when key is 0
};

struct VirtualKeyState {
  VirtualKeyState() {
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; i++) keys[i].index = (uint16_t)i;
  }
  VirtualKey keys[VIRTUAL_KEY_COUNT] = {};
  // The records touched in the previous step: every record of the table.
  std::bitset<VIRTUAL_KEY_COUNT> touched;
};
extern VirtualKeyState g_VirtualKeyState;

// What the virtual keys need from above: the window-to-GUI matrix (16
// floats) and the drawing of the shown keys.
struct VirtualKeyHooks {
  const float* (*windowToGui)() = nullptr;
  void (*draw)() = nullptr;
};
void VirtualKey_SetHooks(const VirtualKeyHooks& hooks);
const VirtualKeyHooks& VirtualKey_Hooks();

// Every record cleared, each with its index (IO_Init), and the touch set.
void VirtualKey_ResetTable();
// The first free record (flags 0), or null.
VirtualKey* VirtualKey_FindFree();
void VirtualKey_Delete(int32_t position);
// The per-step test against the frame's pointer records (not during playback).
void VirtualKey_Test();
// Reads the declarations of options.ini (section IO_VIRTUAL_BUTTONS).
void IO_LoadVirtualButtons(IniFile* ini);
// The game-save section: tag, count and the records up to the last one that
// exists (count 0 when no key does).
void VirtualKey_SaveState(IBuffer* buffer);
// False (and nothing changed) when the tag is not the section's or the count
// is not 0 .. 128; the records after the count are freed.
bool VirtualKey_LoadState(IBuffer* buffer);
// virtual_key_add .. virtual_key_hide and their older names.
void VirtualKey_RegisterFunctions();
// The number of shown records.
int32_t VirtualKey_ShownCount();
