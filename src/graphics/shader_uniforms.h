// Finding a uniform or sampler of a shader program by the name a script
// gives: a row whose name is the given one with a leading underscore wins
// over a row of the name itself (the shader compiler's own decoration).
#pragma once

#include <cstdint>

struct ShaderUniformRow {
  const char* name;
  int32_t location;
  int32_t samplerRegister;
};

struct ShaderUniformTable {
  const ShaderUniformRow* rows = nullptr;
  int32_t count = 0;
};

// The row index, or -1 (also for a missing table or name).
int32_t Graphics_GetShaderUniform(const ShaderUniformTable* table, const char* name);
// The matching row's sampler register, or -1.
int32_t Graphics_GetShaderSampler(const ShaderUniformTable* table, const char* name);
