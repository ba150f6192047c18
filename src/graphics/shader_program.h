// The device side of the package's shaders: compiling a shader's programs at
// load, the uniform table scripts reach by handle, selecting a shader for
// drawing (request, then apply) and the uniform setters.
//
// The uniform table keeps the register model of the engine's shaders over
// what GL reports: one row per uniform, the vertex program's first, then the
// fragment program's, each in the order its text declares them; every row
// takes whole four-lane registers (one per array element, one per matrix
// column: a matrix's register rows are GLSL's columns, each as many lanes as
// the matrix has rows), numbered per program and per kind (bool, integer,
// float); samplers take texture stages in row order. A setter writes
// registers, at most the row's own, and the row's GL uniform receives what
// they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/shader_uniforms.h"

class CShader;

enum ShaderRegisterSet : int32_t { kRegisterBool = 0, kRegisterInt = 1, kRegisterFloat = 2, kRegisterSampler = 3 };
enum ShaderUniformClass : int32_t { kUniformScalar = 0, kUniformVector = 1, kUniformMatrix = 3, kUniformObject = 4 };
enum ShaderUniformType : int32_t {
  kUniformBool = 1,
  kUniformInt = 2,
  kUniformFloat = 3,
  kUniformSampler2D = 12,
  kUniformSampler3D = 13,
  kUniformSamplerCube = 14,
};

struct ShaderUniform {
  std::string name;   // without the "[0]" GL gives an array
  int32_t location = -1;
  uint8_t vertex = 0;  // 1: declared by the vertex program
  int32_t registerSet = kRegisterFloat;
  int32_t registerIndex = 0;
  int32_t registerCount = 0;
  int32_t uniformClass = kUniformScalar;
  int32_t type = kUniformFloat;
  int32_t bytes = 0;
  int32_t columns = 1;  // lanes per register
  int32_t rows = 1;     // registers per element
  int32_t elementSize = 1;  // columns x rows
  int32_t elements = 1;
  unsigned int glType = 0;
  // The registers as last written, four lanes each (floats for float rows,
  // integers for the others).
  std::vector<float> floats;
  std::vector<int32_t> ints;
};

class CShaderProgram {
 public:
  unsigned int program = 0;
  std::vector<ShaderUniform> uniforms;
  // The rows as the look-up by name sees them (names point into uniforms).
  std::vector<ShaderUniformRow> lookup;
  int32_t clipLocation = -1;
  float clipSent[4] = {0, 0, 0, 0};
  // The alpha test's comparison and reference as last sent (a comparison of
  // -1: nothing sent yet).
  int32_t alphaTestLocation = -1;
  float alphaTestSent[2] = {-1.0f, 0.0f};

  ShaderUniformTable Table() const { return {lookup.data(), (int32_t)lookup.size()}; }
};

// Compiles the shader's texts: source pair 2 (desktop GLSL), or pair 1 (GLSL
// ES) when pair 2 is empty. False with no error text when the chosen pair
// lacks a text; false with the compiler's log as the error text and the
// failed stage when a program does not compile or the two do not link (a
// link failure counts as the fragment program's). Warnings are no failure.
// Without a device nothing is compiled and the answer is true.
bool Graphics_CompileShader(CShader* shader);
// Releases the shader's program (and its GL objects while there is a device).
void ShaderProgram_Free(CShader* shader);
// Releases every program's GL objects when the device's back end stops; the
// shaders stay, without programs, and none is selected.
void ShaderPrograms_ReleaseDevice();

// A uniform's handle or a sampler's register by name; -1 when absent or the
// shader has no program.
int32_t Shader_GetUniform(const CShader* shader, const char* name);
int32_t Shader_GetSampler(const CShader* shader, const char* name);

// ---- Selection ----

struct ShaderSelectionState {
  CShader* requested = nullptr;  // what scripts and the engine asked for
  CShader* current = nullptr;    // whose programs draw; null: the built-in drawing
  uint8_t pending = 0;           // requested differs from current
};
extern ShaderSelectionState g_ShaderSelection;
inline CShader*& g_RequestedShader = g_ShaderSelection.requested;
inline CShader*& g_CurrentShader = g_ShaderSelection.current;
inline uint8_t& g_ShaderPending = g_ShaderSelection.pending;

void Shader_Request(CShader* shader);
// Makes the requested shader current and sends its built-in uniforms.
void Shader_Apply();
// Records the shader as the device's; a shader with an error text raises the
// fatal compilation report instead.
void Graphics_SetShader(CShader* shader);
// Nothing requested or current (the table is going).
void Shader_ForgetSelection();
// Before a draw: the current shader's program in use with the clip
// correction of the moment, or the built-in drawing's.
void Shader_PrepareDraw();
// The engine's matrices changed: the current shader's ts_Matrices follow.
void Shader_MatricesChanged();

// ---- Setters (on the current shader; false when the handle names no row) ----

bool Graphics_SetUniformF(int32_t handle, int32_t count, const float values[4]);
bool Graphics_SetUniformI(int32_t handle, int32_t count, const int32_t values[4]);
bool Graphics_SetUniformB(int32_t handle, int32_t count, const int32_t values[4]);
bool Graphics_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool Graphics_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values);
// n matrices of 16 floats in the engine's row order.
bool Graphics_SetUniformMatrix(int32_t handle, int32_t n, const float* matrices);
