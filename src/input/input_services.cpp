#include "input/input_services.h"

#include <cstring>

#include "script/error_report.h"

void* g_hWnd = nullptr;

uint8_t g_PendingMouseButtons[INPUT_MOUSE_BUTTON_COUNT] = {};
int32_t g_PendingMouseX = 0;
int32_t g_PendingMouseY = 0;

namespace {
bool s_quitPosted = false;

// An error report forgets the input gathered so far; a fatal one closes the
// main window.
[[maybe_unused]] const bool s_errorHooksFilled = [] {
  g_ErrorReportHooks.clearInput = Input_Clear;
  g_ErrorReportHooks.postQuit = MainWindow_PostQuit;
  return true;
}();
}  // namespace

void Input_Clear() {
  // The keyboard and wheel state join this when the input back end exists.
  std::memset(g_PendingMouseButtons, 0, sizeof g_PendingMouseButtons);
}

void MainWindow_BringToFront() {}

void MainWindow_PostQuit() { s_quitPosted = true; }

bool MainWindow_TakeQuit() {
  const bool posted = s_quitPosted;
  s_quitPosted = false;
  return posted;
}
