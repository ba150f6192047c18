#include "input/input_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.h"
#include "core/run_settings.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "input/window_messages.h"
#include "platform/event_pump.h"
#include "platform/game_window.h"
#include "platform/gl_window.h"

void Input_Init() {
  Input_Clear();
  IO_Init();
}

void Input_InstallWindowEventSink() { EventPump_SetSink(MainWindow_HandleEvent); }

void Input_End() { IO_End(); }

void MainWindow_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                            int32_t frameHeight, uint32_t optionFlags) {
  const bool keepAspect = (optionFlags & WINDOW_OPTION_KEEP_ASPECT) != 0;
  if (*width > screenWidth && *width > 0) {
    if (keepAspect) {
      const float factor = static_cast<float>(screenWidth) / static_cast<float>(*width);
      *height = static_cast<int32_t>(factor * static_cast<float>(*height));
    }
    *width = screenWidth;
  }
  const int32_t frame = (optionFlags & WINDOW_OPTION_BORDERLESS) != 0 ? 0 : frameHeight;
  const int32_t room = screenHeight - frame;
  if (*height > room && *height > 0) {
    if (keepAspect) {
      const float factor = static_cast<float>(room) / static_cast<float>(*height);
      *width = static_cast<int32_t>(factor * static_cast<float>(*width));
    }
    *height = room;
  }
}

std::vector<uint8_t> MainWindow_IconPixels(int32_t size) {
  // A rounded dark-blue tile with a light "play" triangle in its middle.
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
  const float s = static_cast<float>(size);
  const float radius = s * 0.2f;
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float cx = std::clamp(px, radius, s - radius), cy = std::clamp(py, radius, s - radius);
      if ((px - cx) * (px - cx) + (py - cy) * (py - cy) > radius * radius) continue;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
      // The triangle: left edge at 35%, tip at 72%, half height 22%.
      const float u = (px - s * 0.35f) / (s * 0.37f);
      const bool inTriangle = u >= 0.0f && u <= 1.0f && std::fabs(py - s * 0.5f) <= (1.0f - u) * s * 0.22f;
      p[0] = inTriangle ? 0xF0 : 0x20;
      p[1] = inTriangle ? 0xF0 : 0x40;
      p[2] = inTriangle ? 0xF0 : 0x90;
      p[3] = 0xFF;
    }
  }
  return pixels;
}

void MainWindow_Create(const char* caption, int32_t width, int32_t height, uint32_t optionFlags, bool showCursor) {
  if (g_Headless || g_hWnd != nullptr) return;
  std::string why;
  GlWindowStyle style;
  style.borderless = (optionFlags & WINDOW_OPTION_BORDERLESS) != 0;
  style.sizeable = (optionFlags & WINDOW_OPTION_SIZEABLE) != 0;
  bool noDisplay = false;
  std::unique_ptr<GlWindow> window = GlWindow::Create(caption, width, height, &why, style, &noDisplay);
  // Without a window the game draws off-screen, its frames paced as in a
  // window. With no display at all nothing else would tell the user why
  // nothing shows, nor how to run unattended.
  if (window == nullptr) {
    g_VerboseConsole->Output("No window: %s\n", why.c_str());
    static bool s_NoDisplaySaid = false;  // once a process, restarts too
    if (noDisplay && !s_NoDisplaySaid) {
      s_NoDisplaySaid = true;
      Console_ReportProblem("No window (%s): the game runs unseen. Run it with -headless to play it without a "
                            "window.\n",
                            why.c_str());
    }
    return;
  }
  g_hWnd = window.release();
  GameWindow_Attach(static_cast<GlWindow*>(g_hWnd));
  // The frame the window manager adds is known once the window exists; the
  // window is then fitted and centred before anyone sees it.
  int32_t screenWidth = 0, screenHeight = 0;
  if (GameWindow_ScreenSize(&screenWidth, &screenHeight)) {
    int32_t fittedWidth = width, fittedHeight = height;
    MainWindow_FitToScreen(&fittedWidth, &fittedHeight, screenWidth, screenHeight, GameWindow_FrameHeight(),
                           optionFlags);
    if (fittedWidth != width || fittedHeight != height) {
      static_cast<GlWindow*>(g_hWnd)->SetClientSize(fittedWidth, fittedHeight, false);
    }
  }
  constexpr int32_t kIconSize = 32;
  const std::vector<uint8_t> icon = MainWindow_IconPixels(kIconSize);
  if (!GameWindow_SetIcon(icon.data(), kIconSize, kIconSize)) g_ReleaseConsole->Output("Unable to load icon\n");
  const bool cursor = (optionFlags & WINDOW_OPTION_SHOW_CURSOR) != 0 && showCursor;
  GameWindow_SetCursor(cursor ? WindowCursor::Arrow : WindowCursor::None);
}

void MainWindow_Destroy(void* window) {
  if (window == nullptr) return;
  if (window == GameWindow_Get()) GameWindow_Attach(nullptr);
  delete static_cast<GlWindow*>(window);
  if (window == g_hWnd) g_hWnd = nullptr;
}

void InputQuery_FreeTable() {}
