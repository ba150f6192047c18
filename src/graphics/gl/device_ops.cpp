#include "graphics/device_ops.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/device.h"
#include "graphics/device_buffers.h"
#include "graphics/device_textures.h"
#include "graphics/gl/fixed_function_shader.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/light_state.h"
#include "graphics/shader_program.h"
#include "graphics/state_translation.h"
#include "graphics/surfaces.h"
#include "graphics/texture_pixels.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"

uint8_t g_HalfPixelCorrection = 1;
LightState g_LightState;

namespace {

Matrix Identity() {
  Matrix identity;
  Matrix::BuildIdentity(identity);
  return identity;
}

// View, projection, world, world x view, world x view x projection.
Matrix s_Matrices[5] = {Identity(), Identity(), Identity(), Identity(), Identity()};

void SendMatrices() {
  FixedFunctionInputs& in = FixedFunction_Inputs();
  for (int i = 0; i < 16; i++) {
    in.world[i] = s_Matrices[kMatrixWorld].m[i];
    in.worldViewProjection[i] = s_Matrices[kMatrixWorldViewProjection].m[i];
  }
  in.orthographic = s_Matrices[kMatrixProjection].At(3, 3) == 1.0f;
  FixedFunction_Changed(kFixedMatrices);
}

// A script colour's channels as 0..1 floats.
void ScriptColour(float out[4], uint32_t colour, float alpha) {
  out[0] = (float)(colour & 0xFF) / 255.0f;
  out[1] = (float)((colour >> 8) & 0xFF) / 255.0f;
  out[2] = (float)((colour >> 16) & 0xFF) / 255.0f;
  out[3] = alpha;
}

// The clear for drivers whose own is unreliable: a quad over the whole
// target at the given depth, with the states that make it write only what
// the flags ask for.
void ManualClear(uint32_t colour, float depth, uint32_t flags) {
  // The quad is drawn by the built-in drawing, whatever shader is set.
  CShader* const shader = g_RequestedShader;
  Shader_Request(nullptr);
  if (g_ShaderPending) Shader_Apply();
  const Matrix saved[3] = {s_Matrices[kMatrixView], s_Matrices[kMatrixProjection], s_Matrices[kMatrixWorld]};
  g_RenderStates.Push();
  g_RenderStates.SetRenderState(kRenderZTestEnable, 1);
  g_RenderStates.SetRenderState(kRenderZFunc, 8);
  g_RenderStates.SetRenderState(kRenderBlendEnable, 0);
  g_RenderStates.SetRenderState(kRenderAlphaTestEnable, 0);
  g_RenderStates.SetRenderState(kRenderLighting, 0);
  g_RenderStates.SetRenderState(kRenderCullMode, 0);
  g_RenderStates.SetRenderState(kRenderColorWriteEnable, (flags & 1) ? 15 : 0);
  g_RenderStates.SetRenderState(kRenderZWriteEnable, (flags & 2) ? 1 : 0);
  g_HalfPixelCorrection = 0;
  const Matrix identity = Identity();
  for (int index : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(index, identity);
  const uint32_t argb = (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
  struct Vertex {
    float x, y, z;
    uint32_t colour;
  };
  auto* quad = static_cast<Vertex*>(Graphics_AllocVerts(kPrimitiveTriangleStrip, nullptr, kVertexTypeColour, 4));
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int i = 0; i < 4; i++) quad[i] = {corners[i][0], corners[i][1], depth, argb};
  GraphicsFlush();
  g_RenderStates.Pop();
  Graphics_SetMatrix(kMatrixView, saved[0]);
  Graphics_SetMatrix(kMatrixProjection, saved[1]);
  Graphics_SetMatrix(kMatrixWorld, saved[2]);
  g_HalfPixelCorrection = 1;
  Shader_Request(shader);
  if (g_ShaderPending) Shader_Apply();
}

}  // namespace

bool Graphics_StartBackEnd(std::string* error) {
  if (!Graphics_HasDevice()) {
    *error = "no device";
    return false;
  }
  if (!FixedFunction_Create(error)) return false;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  DeviceBuffers_CreateVertexArray();
  VertexBatch_Create();
  StateTranslation_Create();
  DeviceTextures_Create();
  gl.FrontFace(gl::kCw);
  gl.ProvokingVertex(gl::kFirstVertexConvention);
  SendMatrices();
  g_RenderStates.SetDevice(Graphics_StateDevice());
  // The new context knows none of the states: send every one.
  g_RenderStates.FlushAll();
  for (int stage = 1; stage < kSamplerStages; stage++) {
    for (int state = kSamplerMagFilter; state <= kSamplerAddressV; state++) {
      Graphics_ApplySamplerState(stage, state, g_RenderStates.GetSamplerState(stage, state));
    }
  }
  return true;
}

void Graphics_StopBackEnd() {
  g_RenderStates.SetDevice(nullptr);
  DeviceTextures_Release();
  StateTranslation_Release();
  VertexBatch_Release();
  DeviceBuffers_ReleaseVertexArray();
  ShaderPrograms_ReleaseDevice();
  FixedFunction_Release();
}

const Matrix& Graphics_MatrixSlot(int index) { return s_Matrices[(unsigned)index < 5u ? index : 0]; }

void Graphics_GetMatrix(int index, float out[16]) {
  if ((unsigned)index > (unsigned)kMatrixWorld) return;
  for (int i = 0; i < 16; i++) out[i] = s_Matrices[index].m[i];
}

void Graphics_SetMatrix(int index, const Matrix& matrix) {
  if (!Graphics_HasDevice() || (unsigned)index > (unsigned)kMatrixWorld) return;
  GraphicsFlush();
  Matrix& slot = s_Matrices[index];
  slot = matrix;
  if (index == kMatrixProjection && g_HalfPixelCorrection) {
    // Half a pixel of the current viewport, left and up.
    const int32_t width = g_Viewport[2] > 0 ? g_Viewport[2] : g_GraphicsDevice.backBufferWidth;
    const int32_t height = g_Viewport[3] > 0 ? g_Viewport[3] : g_GraphicsDevice.backBufferHeight;
    if (width > 0) slot.At(3, 0) = (float)((double)slot.At(3, 0) - 1.0 / width);
    if (height > 0) slot.At(3, 1) = (float)((double)slot.At(3, 1) + 1.0 / height);
  }
  Matrix::Multiply(s_Matrices[kMatrixWorldView], s_Matrices[kMatrixWorld], s_Matrices[kMatrixView]);
  Matrix::Multiply(s_Matrices[kMatrixWorldViewProjection], s_Matrices[kMatrixWorldView],
                   s_Matrices[kMatrixProjection]);
  SendMatrices();
  Shader_MatricesChanged();
}

void Graphics_Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags) {
  if (!Graphics_HasDevice() || (flags & 7) == 0 || g_GraphicsDevice.sceneDepth != 1) return;
  GraphicsFlush();
  if (flags & 1) Graphics_CountColourClear();
  if (g_GraphicsOptions.intelWorkaround & 2) {
    ManualClear(colour, depth, flags);
    return;
  }
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  unsigned int mask = 0;
  if (flags & 1) mask |= gl::kColorBufferBit;
  if (flags & 2) mask |= gl::kDepthBufferBit;
  if (flags & 4) mask |= gl::kStencilBufferBit;
  float rgba[4];
  ScriptColour(rgba, colour, (float)(colour >> 24) / 255.0f);
  gl.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  gl.ClearDepth(1.0);
  gl.ClearStencil(0);
  // The clear covers the viewport (and no more than the scissor rectangle
  // when one is set), whatever the write masks of the render states say.
  const bool scissor = gl.IsEnabled(gl::kScissorTest) != 0;
  int box[4] = {};
  if (!scissor && g_Viewport[2] >= 0 && g_Viewport[3] >= 0) {
    gl.GetIntegerv(gl::kScissorBox, box);
    gl.Enable(gl::kScissorTest);
    gl.Scissor(g_Viewport[0], g_Viewport[1], g_Viewport[2], g_Viewport[3]);
  }
  StateTranslation_OpenMasksForClear();
  gl.Clear(mask);
  StateTranslation_RestoreMasks();
  if (!scissor && g_Viewport[2] >= 0 && g_Viewport[3] >= 0) {
    gl.Scissor(box[0], box[1], box[2], box[3]);
    gl.Disable(gl::kScissorTest);
  }
}

uint8_t* Graphics_ReadScreenPixels(int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t* width,
                                   int32_t* height) {
  if (!Graphics_HasDevice()) return nullptr;
  GraphicsFlush();
  // A rectangle reaching past the top-left corner loses the part outside
  // (in 64 bits: one far outside must not wrap around into the source).
  int64_t left = x, top = y, w = *width, h = *height;
  if (left < 0) w += left, left = 0;
  if (top < 0) h += top, top = 0;
  w = std::min<int64_t>(w, (int64_t)sourceWidth - left);
  h = std::min<int64_t>(h, (int64_t)sourceHeight - top);
  if (w <= 0 || h <= 0) return nullptr;
  // What is read is the current target of slot 0: the surface set as target
  // (the application surface while the room draws), else the back buffer.
  CTexture* surface = nullptr;
  if (g_RenderTargets[0] != -1) {
    surface = GR_Texture_GetNative(GR_Surface_GetTexture(g_RenderTargets[0]));
    if (surface == nullptr) return nullptr;
  }
  const int64_t targetWidth = surface != nullptr ? surface->width : g_GraphicsDevice.backBufferWidth;
  const int64_t targetHeight = surface != nullptr ? surface->height : g_GraphicsDevice.backBufferHeight;
  w = std::min<int64_t>(w, targetWidth - left);
  h = std::min<int64_t>(h, targetHeight - top);
  if (w <= 0 || h <= 0) return nullptr;
  *width = (int32_t)w;
  *height = (int32_t)h;
  if (surface != nullptr) return Graphics_ReadTexturePixels(surface, (int32_t)left, (int32_t)top, *width, *height);
  const size_t row = (size_t)w * 4;
  auto* pixels = static_cast<uint8_t*>(MM_Alloc(row * (size_t)h));
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  // A multisampled back buffer is read through its single-sample copy. Its
  // rows are stored from the top, as the caller wants them.
  gl.BindFramebuffer(gl::kReadFramebuffer, Graphics_ResolveBackBuffer());
  gl.PixelStorei(gl::kPackAlignment, 1);
  gl.ReadPixels((int)left, (int)top, (int)w, (int)h, gl::kBgra, gl::kUnsignedByte, pixels);
  return pixels;
}

namespace {

int LightSlot(int32_t index) { return ((index % kFixedFunctionLights) + kFixedFunctionLights) % kFixedFunctionLights; }

// A light's position (w 1) or direction (w 0), colour and attenuation; it
// stays on or off as it was.
void DefineLight(int32_t index, const std::array<float, 4>& where, uint32_t colour, float range, float linear) {
  FixedFunctionInputs& in = FixedFunction_Inputs();
  const int i = LightSlot(index);
  GraphicsFlush();
  std::copy(where.begin(), where.end(), in.lightPosition[i]);
  ScriptColour(in.lightColour[i], colour, 0.0f);
  in.lightRange[i][0] = range;
  in.lightRange[i][1] = linear;
  FixedFunction_Changed(kFixedLights);
  // What shaders receive: a point light's position and range, a directional
  // light's direction; the other of the two stays as it was.
  const bool point = where[3] != 0.0f;
  g_LightState.type[i] = point ? 1 : 0;
  float* target = point ? g_LightState.posRange[i] : g_LightState.direction[i];
  std::copy(where.begin(), where.begin() + 3, target);
  target[3] = point ? range : 0.0f;
  ScriptColour(g_LightState.colour[i], colour, 1.0f);
}

}  // namespace

int32_t Graphics_GetFogSupport() { return 1; }

void Graphics_SetAmbientLight(uint32_t colour) {
  FixedFunctionInputs& in = FixedFunction_Inputs();
  GraphicsFlush();
  ScriptColour(in.ambient, colour, (float)(colour >> 24) / 255.0f);
  FixedFunction_Changed(kFixedLights);
  g_LightState.ambientColour = colour;
}

void Graphics_DefineDirectionalLight(int32_t index, float dx, float dy, float dz, uint32_t colour) {
  DefineLight(index, {dx, dy, dz, 0.0f}, colour, 0.0f, 0.0f);
}

void Graphics_DefinePointLight(int32_t index, float x, float y, float z, float range, uint32_t colour) {
  DefineLight(index, {x, y, z, 1.0f}, colour, range, range > 0.0f ? 1.0f / range : 0.0f);
}

void Graphics_EnableLight(int32_t index, bool on) {
  GraphicsFlush();
  FixedFunction_Inputs().lightRange[LightSlot(index)][2] = on ? 1.0f : 0.0f;
  FixedFunction_Changed(kFixedLights);
  g_LightState.enabled[LightSlot(index)] = on ? 1.0f : 0.0f;
}
