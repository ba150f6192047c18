// Start and end of the input and window-shell subsystem for one run.
#pragma once
#include <cstdint>
#include <vector>

// Clears every input state and the touch records' readers for a new run.
void Input_Init();
// Releases the gamepads, the input recording or playback file and the
// virtual keys of the run.
void Input_End();
// The window's keyboard, pointer, focus and size events reach the input state
// (MainWindow_HandleEvent) from the event pump.
void Input_InstallWindowEventSink();
// The package's option flags that shape the window.
constexpr uint32_t WINDOW_OPTION_KEEP_ASPECT = 0x10;
constexpr uint32_t WINDOW_OPTION_SHOW_CURSOR = 0x20;
constexpr uint32_t WINDOW_OPTION_SIZEABLE = 0x40;
constexpr uint32_t WINDOW_OPTION_BORDERLESS = 0x4000;

// Fits a requested client size to a screen of screenWidth x screenHeight
// whose framed windows take frameHeight more: a width above the screen's
// becomes the screen's, then a height above the screen's less the frame
// (none when borderless) becomes that; with keep-aspect the other side
// shrinks by the same factor (single-precision factor, truncated).
void MainWindow_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                            int32_t frameHeight, uint32_t optionFlags);
// The runner's own window icon, size x size pixels of 8-bit red, green,
// blue and alpha.
std::vector<uint8_t> MainWindow_IconPixels(int32_t size);
// Creates the game window, hidden until its first frame, with the caption and
// the client size the package asks for fitted to the screen, framed as its
// option flags say (borderless, sizeable), with the runner's icon, and
// without a cursor unless the options and showCursor both ask for one:
// g_hWnd is then the platform's GlWindow, which the graphics device draws
// into. Without a display (or under -headless) no window is made and g_hWnd
// stays null.
void MainWindow_Create(const char* caption, int32_t width, int32_t height, uint32_t optionFlags = 0,
                       bool showCursor = true);
// Destroys the game window.
void MainWindow_Destroy(void* window);
// Frees every entry of the dialog-query table.
void InputQuery_FreeTable();
