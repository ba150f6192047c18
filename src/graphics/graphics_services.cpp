// Graphics services used before the graphics back end exists: there is no
// shader. The timing bars are the debug overlay's (debug_overlay.cpp);
// leaving full screen is the device's (frame.cpp).
#include "graphics/graphics_services.h"
#include "script/constants.h"

#include <cstring>

#include "core/show_message.h"
#include "graphics/shader_error.h"
#include "graphics/shader_table.h"
#include "script/error_report.h"

const char* g_WindowCaption = "";

void Graphics_InstallWindowHooks() {
  // The message box leaves full screen and takes its title from the window.
  ShowMessage_SetWindowHooks({Graphics_ExitFullscreen, [] { return g_WindowCaption; }});
  // So does the error report before its dialog.
  g_ErrorReportHooks.leaveFullscreen = Graphics_ExitFullscreen;
}

ShaderTableState g_ShaderTableState;

void Shader_ResetRunState() {
  Shader_FreeAll();
  g_ShaderErrorState = ShaderErrorState{};
}

int32_t Shader_Count() { return g_ShaderCount; }

bool Shader_Exists(int32_t index) { return Shader_Get(index) != nullptr; }

CShader* Shader_Get(int32_t index) {
  if (index < 0 || index >= g_ShaderCount || g_Shaders == nullptr) return nullptr;
  return g_Shaders[index];
}

int32_t Shader_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_ShaderCount; ++i) {
    CShader* shader = Shader_Get(i);
    if (shader != nullptr && shader->name != nullptr && std::strcmp(shader->name, name) == 0) return i;
  }
  return -1;
}

void Shader_RegisterNameFinder() { Constants_SetResourceFinder(ConstantResourceKind::Shader, Shader_Find); }
