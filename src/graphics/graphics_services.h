// Graphics services that the core runtime and the script engine use: the
// debug overlay's timing bars, the window caption, the shader table and
// leaving exclusive full screen.
#pragma once
#include <cstdint>

// Opens one bar of the debug overlay's frame timing; TimingBar_End closes the
// innermost open bar.
void TimingBar_Begin(uint32_t colour, const char* label);
void TimingBar_End();

// The current window caption (UTF-8); the title of the runtime's message boxes.
extern const char* g_WindowCaption;

// Leaves exclusive full screen before a modal box; nothing otherwise.
void Graphics_ExitFullscreen();
// The message box and the error report leave full screen before they show,
// and the message box takes its title from the window caption.
void Graphics_InstallWindowHooks();

// A compiled shader program pair.
class CShader {
 public:
  char* name = nullptr;  // the shader's resource name
};

extern CShader** g_Shaders;
extern int32_t g_ShaderCount;  // slots of the shader table

int32_t Shader_Count();
// Whether the index is inside the table and the slot holds a shader.
bool Shader_Exists(int32_t index);
// The shader of an index, null outside the table.
CShader* Shader_Get(int32_t index);
// The index of the first shader with exactly that name, or -1.
int32_t Shader_Find(const char* name);
// Lets constant look-ups find shaders by name.
void Shader_RegisterNameFinder();
