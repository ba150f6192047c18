// The light settings as the shaders' built-in uniforms receive them: the
// ambient colour and the eight lights, each with the direction of its last
// definition as a directional light and the position and range of its last
// definition as a point light. The light operations of the device write them
// beside the built-in drawing's own inputs.
#pragma once

#include <cstdint>

constexpr int kShaderLights = 8;

struct LightState {
  uint32_t ambientColour = 0xFFFFFFFF;  // 0xAABBGGRR
  int32_t type[kShaderLights] = {};     // 0 directional, 1 point
  float enabled[kShaderLights] = {};    // 1 on, 0 off
  float colour[kShaderLights][4] = {};  // red, green, blue in 0..1 and 1
  float direction[kShaderLights][4] = {};
  float posRange[kShaderLights][4] = {};  // x, y, z, range
};
extern LightState g_LightState;
