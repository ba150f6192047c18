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

class CShaderProgram;

// A shader of the package: its texts point into the package image, which
// lives for the run; the program is made from them at load.
class CShader {
 public:
  int32_t index = -1;              // its slot in the shader table
  const char* name = nullptr;      // the shader's resource name
  uint32_t type = 0;               // the record's type (bits 0..30 of its type word)
  const char* sources[8] = {};     // pair p (0..3): vertex text [2p], fragment text [2p + 1]; null when absent
  const uint8_t* blobs[6] = {};    // kept from newer records, not used
  uint32_t blobSizes[4] = {};
  char* error = nullptr;           // why the program could not be made (own copy); null when it was
  uint8_t failedStage = 0;         // 0 the vertex program failed, 1 the fragment program
  int32_t attributeCount = 0;
  const char** attributes = nullptr;  // the vertex inputs' names (null for an absent one)
  CShaderProgram* program = nullptr;  // null until compiled
  // The engine's own uniforms: the sampler's register, the others uniform
  // handles; -1 when the shader does not declare them.
  int32_t baseTextureSampler = -1;
  int32_t matrices = -1;
  int32_t lightsDirection = -1;
  int32_t lightsPosRange = -1;
  int32_t lightsColour = -1;
  int32_t ambientColour = -1;
  int32_t lightingEnabled = -1;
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
// them (Runner_ResetRunState): every shader and its program are freed (the
// table is the loaded game's and goes with it; the record's name points into
// that game), and no shader is selected.
void Shader_ResetRunState();
