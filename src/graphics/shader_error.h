// The shader that failed to compile, recorded for the run-time error report
// (which reports it while the event type is -1).
#pragma once
#include <cstdint>

struct ShaderErrorState {
  const char* name = nullptr;  // the failing shader's resource name, or null
  uint8_t fragment = 0;        // 1: the fragment stage failed, 0: the vertex stage
  // 1 while the failure is being reported (as while the event type is -1).
  uint8_t reporting = 0;
};
extern ShaderErrorState g_ShaderErrorState;

inline const char*& g_ShaderErrorName = g_ShaderErrorState.name;
inline uint8_t& g_ShaderErrorFragment = g_ShaderErrorState.fragment;
