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

// The run's shader table.
struct ShaderTableState {
  CShader** shaders = nullptr;
  int32_t count = 0;  // slots of the shader table
};
extern ShaderTableState g_ShaderTableState;

inline CShader**& g_Shaders = g_ShaderTableState.shaders;
inline int32_t& g_ShaderCount = g_ShaderTableState.count;

int32_t Shader_Count();
// Whether the index is inside the table and the slot holds a shader.
bool Shader_Exists(int32_t index);
// The shader of an index, null outside the table.
CShader* Shader_Get(int32_t index);
// The index of the first shader with exactly that name, or -1.
int32_t Shader_Find(const char* name);
// Lets constant look-ups find shaders by name.
void Shader_RegisterNameFinder();
// Puts the shader table and the failed-shader record back as a fresh run has
// them (Runner_ResetRunState). The table is the loaded game's and goes with
// it; the record's name points into that game.
void Shader_ResetRunState();
