// The platform's identity for game code and tools: its operating-system type
// and the named constants of operating systems, devices and browsers.
#pragma once
#include <cstdint>

// The operating-system type of this runner (6, os_linux).
int32_t Platform_GetOSType();

// Registers the operating-system, device, browser, service and asset
// constants: the platform's constant table, run after the built-in constants
// each time they are registered.
void Constants_RegisterPlatform();
// Adds the platform's constants to the built-in set as a subsystem table.
void PlatformConstants_Register();
