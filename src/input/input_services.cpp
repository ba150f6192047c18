#include "input/input_services.h"

#include <cstring>

#include "script/error_report.h"

void* g_hWnd = nullptr;

InputRunState g_InputRunState;

void Input_ResetRunState() { g_InputRunState = InputRunState{}; }

void Input_InstallErrorReportHooks() {
  g_ErrorReportHooks.clearInput = Input_Clear;
  g_ErrorReportHooks.postQuit = MainWindow_PostQuit;
}

void Input_Clear() {
  // The keyboard and wheel state join this when the input back end exists.
  std::memset(g_PendingMouseButtons, 0, sizeof g_PendingMouseButtons);
}

void MainWindow_BringToFront() {}

void MainWindow_PostQuit() { g_InputRunState.quitPosted = true; }

bool MainWindow_TakeQuit() {
  const bool posted = g_InputRunState.quitPosted;
  g_InputRunState.quitPosted = false;
  return posted;
}
