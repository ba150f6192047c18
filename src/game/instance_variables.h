// The built-in variables of instances (x, speed, alarm, ...) and the start-up
// registration of every built-in variable set in its fixed order.
#pragma once
#include <cstdint>

class CInstance;

constexpr int32_t INSTANCE_BUILTIN_VAR_COUNT = 86;

// Clears the built-in variable table and registers the instance set, then
// the global set (Variable_RegisterGlobalVars).
void Variable_InitBuiltIns();
// Registers the 86 instance variables (ids 0..85).
void Variable_RegisterInstanceVars();
// Notes where the global set begins and registers it: the argument and
// special variables that open it, then the game-wide variables.
void Variable_RegisterGlobalVars();
