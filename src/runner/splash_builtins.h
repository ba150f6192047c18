// The splash and show built-ins: settings of the splash screens, and the
// show functions, which go through the show hooks (nothing is shown on this
// platform; each hook answers success).
#pragma once
#include <cstdint>
#include <string>

struct SplashSettings {
  std::string caption;
  bool fullscreen = false;
  bool border = true;
  int32_t width = 0, height = 0;
  bool adapt = true;
  bool top = true;
  int32_t colour = 0;
  bool inMainWindow = true;
  double scale = 0.0;
  bool cursor = true;
  bool interrupt = false;
  bool stopKey = true;
  bool stopMouse = true;
};
extern SplashSettings g_SplashSettings;

void Splash_RegisterFunctions();

// Wires action_show_video to show_video's work (the start-up wiring).
void Splash_InstallActionVideo();
bool Splash_ActionVideoInstalled();
