/*
 * Holds the window handle and the run's pending mouse input, and links the error reports to the
 * input and window code through hooks. Quitting is a latch: a post sets it and the next take
 * clears it, so several posts before a take count as one.
 */
#include "input/input_services.h"
#include "input/virtual_keys.h"

#include <cstring>

#include "input/input_state.h"
#include "platform/game_window.h"
#include "script/error_report.h"

void* g_hWnd = nullptr;

InputRunState g_InputRunState;

void Input_ResetRunState() {
  // Assigned in place, so the header's references to these members stay valid.
  g_InputRunState = InputRunState{};
  g_InputState = InputState{};
  VirtualKey_ResetTable();
}

void Input_InstallErrorReportHooks() {
  g_ErrorReportHooks.clearInput = Input_Clear;
  g_ErrorReportHooks.postQuit = MainWindow_PostQuit;
}

void Input_Clear() {
  IO_Clear();
  std::memset(g_PendingMouseButtons, 0, sizeof g_PendingMouseButtons);
}

void MainWindow_BringToFront() {
  if (g_hWnd != nullptr) GameWindow_BringToFront();
}

void MainWindow_PostQuit() { g_InputRunState.quitPosted = true; }

bool MainWindow_TakeQuit() {
  const bool posted = g_InputRunState.quitPosted;
  g_InputRunState.quitPosted = false;
  return posted;
}

namespace {
InputQuitQuery s_QuitQuery = nullptr;
}  // namespace

void Input_SetQuitQuery(InputQuitQuery query) { s_QuitQuery = query; }
InputQuitQuery Input_QuitQuery() { return s_QuitQuery; }
