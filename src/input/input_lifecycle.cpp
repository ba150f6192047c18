#include "input/input_lifecycle.h"

#include <string>

#include "core/console.h"
#include "core/run_settings.h"
#include "input/input_services.h"
#include "platform/game_window.h"
#include "platform/gl_window.h"

void Input_Init() { Input_Clear(); }

void Input_End() {}

void MainWindow_Create(const char* caption, int32_t width, int32_t height) {
  if (g_Headless || g_hWnd != nullptr) return;
  std::string why;
  std::unique_ptr<GlWindow> window = GlWindow::Create(caption, width, height, &why);
  // Without a window the game draws off-screen.
  if (window == nullptr) {
    g_VerboseConsole->Output("No window: %s\n", why.c_str());
    return;
  }
  g_hWnd = window.release();
  GameWindow_Attach(static_cast<GlWindow*>(g_hWnd));
}

void MainWindow_Destroy(void* window) {
  if (window == nullptr) return;
  if (window == GameWindow_Get()) GameWindow_Attach(nullptr);
  delete static_cast<GlWindow*>(window);
  if (window == g_hWnd) g_hWnd = nullptr;
}

void InputQuery_FreeTable() {}
