// The one shader program the back end draws with when no script shader is
// set: it does in GL what the fixed-function pipeline of the engine's own
// conventions does (row-vector matrices, depth 0..1, pixel centres on whole
// coordinates), plus alpha test, fog, the eight lights, flat shading and the
// modulation of the vertex colour by the texture of stage 0.
//
// The other device parts write its inputs here (the state translation the
// render states, the device operations the matrices and lights); they reach
// GL only when a draw call is about to be made (FixedFunction_Prepare), and
// only the groups that changed.
#pragma once

#include <cstdint>
#include <string>

constexpr int kFixedFunctionLights = 8;

struct FixedFunctionInputs {
  // The products the vertex stage needs: world, and world x view x
  // projection; whether the projection is orthographic (fog then uses depth).
  float world[16];
  float worldViewProjection[16];
  int32_t orthographic = 1;

  int32_t alphaTest = 0;
  int32_t alphaFunc = 5;
  float alphaRef = 0.0f;
  // 0 none, 1 exponential, 2 squared exponential, 3 linear.
  int32_t fogMode = 0;
  float fogColour[4] = {};
  float fogStart = 0.0f;
  float fogEnd = 1.0f;
  int32_t flatShading = 0;
  int32_t lighting = 0;
  float ambient[4] = {};
  // Per light: position (w 1) or direction (w 0); diffuse colour; range,
  // linear attenuation and whether it is on.
  float lightPosition[kFixedFunctionLights][4] = {};
  float lightColour[kFixedFunctionLights][4] = {};
  float lightRange[kFixedFunctionLights][4] = {};
  int32_t textured = 0;
  // 1: the texture modulates the vertex colour; 0: the texture alone.
  int32_t textureModulate = 1;
  // Two-colour tint: 0 off, 1 straight texture, 2 premultiplied texture;
  // the dark colour (r, g, b).
  int32_t darkTint = 0;
  float dark[3] = {};
};

// The inputs, and what changed since the last upload.
FixedFunctionInputs& FixedFunction_Inputs();
enum FixedFunctionGroup : uint32_t { kFixedMatrices = 1, kFixedPixel = 2, kFixedLights = 4, kFixedAll = 7 };
void FixedFunction_Changed(uint32_t groups);

// Compiles and links the program for the current device; false with the
// compiler's log in *error.
bool FixedFunction_Create(std::string* error);
void FixedFunction_Release();
// Makes the program current and sends the inputs that changed.
void FixedFunction_Prepare();
// Another program was made current: the next Prepare takes this one up again
// and sends it every input.
void FixedFunction_ProgramChanged();

// What every vertex program does to its clip-space position after the
// matrices: x and y move by out[0], out[1] (times w), y is multiplied by
// out[2] (-1: every frame buffer stores its rows from the top), and depth moves from 0..1
// to GL's -1..1 when out[3] is 1.
void Graphics_ClipCorrection(float out[4]);
