// The variables that open the global built-in set: argument_relative,
// argument, argument0..argument15, argument_count, debug_mode,
// pointer_invalid, pointer_null and undefined. They ignore the instance.
#pragma once

constexpr int ARGUMENT_BUILTIN_VAR_COUNT = 23;

void Variable_RegisterArgumentVars();
