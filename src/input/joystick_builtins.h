// The two legacy joysticks: the joystick_ built-ins over the system's first
// and second joystick devices, and their polled position as it drives the
// joystick events of objects.
#pragma once
#include <cstdint>
#include <string>

// A joystick as the legacy interface reads it: positions 0..65535 (centre
// 32767), the pressed-buttons mask of buttons 1..32, the point of view in
// hundredths of a degree (65535 centred), the capabilities.
struct LegacyJoystick {
  uint32_t x = 32767, y = 32767, z = 32767, r = 32767, u = 32767, v = 32767;
  uint32_t buttons = 0;
  uint32_t pov = 65535;
  int32_t axisCount = 0;
  int32_t buttonCount = 0;
  uint32_t capabilities = 0;  // has z 1, r 2, u 4, v 8, point of view 16
  std::string name;
};

// Reads joystick 0 (the first device) or 1 (the second); false when there is
// no such device or the device layer cannot be had.
bool LegacyJoystick_Read(int32_t which, LegacyJoystick* out);

// Registers the joystick_ built-ins (older packages only).
void Joystick_RegisterFunctions();
