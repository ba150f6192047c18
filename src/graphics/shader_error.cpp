#include "graphics/shader_error.h"

const char* g_ShaderErrorName = nullptr;
uint8_t g_ShaderErrorFragment = 0;
