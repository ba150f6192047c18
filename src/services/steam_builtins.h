// The steam_ built-ins and their registrar. The registrar starts the Steam
// layer first (services/steam_layer.h), so Steam is running or known absent
// before any name is registered; without it every built-in answers its off
// value and calls nothing.
#pragma once
#include <cstdint>

// appId: the package's Steam app id (0 for none).
void Steam_InitFunctions(int32_t appId);
