// The shader built-ins (selection, uniforms, the compile query) and the
// texture built-ins that go with them (texture stages and texel sizes).
#pragma once

void Shader_RegisterFunctions();
