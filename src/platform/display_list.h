// The screens the display server reports, with their current and possible
// modes, for the graphics layer's adapter list and display queries. Without a
// display (no server, SDL missing, -headless) the list is empty.
#pragma once

#include <string>
#include <vector>

struct DisplayModeInfo {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;  // 0 when the server does not say
};

struct DisplayInfo {
  std::string name;
  // The screen's rectangle on the desktop and its current mode.
  int x = 0;
  int y = 0;
  DisplayModeInfo desktop;
  // The part of the screen windows may take (without panels and docks), as
  // the window manager says; the whole screen when it says nothing.
  int workX = 0;
  int workY = 0;
  int workWidth = 0;
  int workHeight = 0;
  std::vector<DisplayModeInfo> modes;
};

// Opens the video subsystem for the query (and leaves it as it found it).
std::vector<DisplayInfo> DisplayList_Enumerate();

// The system cursor's place on the desktop; false (and *x, *y untouched)
// when no window has opened the display.
bool DisplayList_CursorPosition(int* x, int* y);
// Moves the system cursor to a place on the desktop; nothing without an open
// display.
void DisplayList_MoveCursor(int x, int y);
