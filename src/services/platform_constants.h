// The platform's identity for game code and tools: its operating-system type
// and the named constants of operating systems, devices and browsers.
#pragma once
#include <cstdint>

// The operating-system type of this runner (0, os_windows).
int32_t Platform_GetOSType();

// Registers the operating-system, device, browser, service and asset
// constants; called at the end of the built-in constant registration.
void Constants_RegisterPlatform();
