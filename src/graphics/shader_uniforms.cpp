#include "graphics/shader_uniforms.h"

#include <cstring>

namespace {

// The underscored form is compared in place rather than built into a buffer,
// so a name of any length (script strings reach here) is safe.
bool IsUnderscored(const char* row, const char* name) { return row[0] == '_' && std::strcmp(row + 1, name) == 0; }

int32_t FindRow(const ShaderUniformTable* table, const char* name) {
  if (table == nullptr || table->rows == nullptr || name == nullptr) return -1;
  for (int32_t i = 0; i < table->count; i++) {
    if (table->rows[i].name != nullptr && IsUnderscored(table->rows[i].name, name)) return i;
  }
  for (int32_t i = 0; i < table->count; i++) {
    if (table->rows[i].name != nullptr && std::strcmp(table->rows[i].name, name) == 0) return i;
  }
  return -1;
}

}  // namespace

int32_t Graphics_GetShaderUniform(const ShaderUniformTable* table, const char* name) { return FindRow(table, name); }

int32_t Graphics_GetShaderSampler(const ShaderUniformTable* table, const char* name) {
  const int32_t row = FindRow(table, name);
  return row < 0 ? -1 : table->rows[row].samplerRegister;
}
