// The shader that failed to compile, recorded for the run-time error report
// (which reports it while the event type is -1).
#pragma once
#include <cstdint>

extern const char* g_ShaderErrorName;     // the failing shader's resource name, or null
extern uint8_t g_ShaderErrorFragment;     // 1: the fragment stage failed, 0: the vertex stage
