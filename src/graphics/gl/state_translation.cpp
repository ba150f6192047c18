/*
 * Turns numbered render and sampler states into GL calls, or into inputs of the fixed-function
 * shader where GL has no such state, as with alpha test, fog and flat shading. GL sets blend
 * factors, stencil operations and stencil tests in groups, so s_Sent remembers the other members
 * of a group when one changes. Sampler states go to one GL sampler object per stage, which
 * StateTranslation_Create must make first. A clear is bracketed by
 * StateTranslation_OpenMasksForClear and StateTranslation_RestoreMasks, which reads the masks back
 * from s_Sent.
 */
#include "graphics/state_translation.h"

#include <bit>

#include "graphics/gl/fixed_function_shader.h"
#include "graphics/gl/graphics_device.h"

namespace {

// What was last sent of the states that GL sets in groups.
struct SentGroups {
  // Values are kept in the engine's numbering, not GL's, and are translated each time a group is
  // sent. StateTranslation_Create puts these defaults back without sending them.
  uint32_t srcBlend = 5;
  uint32_t destBlend = 6;
  uint32_t stencilOps[3] = {1, 1, 1};
  uint32_t stencilFunc = 8;
  uint32_t stencilRef = 0;
  uint32_t stencilMask = 0xFFFFFFFFu;
  uint32_t stencilWriteMask = 0xFFFFFFFFu;
  uint32_t colorWrite = 15;
  uint32_t depthWrite = 1;
  uint32_t fogEnable = 0;
  // A table mode other than 0 hides the vertex mode, so with these defaults fogVertexMode has no
  // effect until the table mode is set to 0.
  uint32_t fogTableMode = 1;
  uint32_t fogVertexMode = 3;
};

SentGroups s_Sent;
// GL sampler names by stage; 0 means none exists, and Graphics_ApplySamplerState then ignores the
// stage.
unsigned int s_Samplers[kSamplerStages] = {};

// The value indexes the table directly, so 5 gives source alpha and 6 its inverse. Entries 0 and 1
// are padding, and values outside 2 to 17 give zero.
unsigned int BlendFactor(uint32_t value) {
  static constexpr unsigned int kFactors[18] = {
      gl::kZero, gl::kZero, gl::kOne, gl::kSrcColor, gl::kOneMinusSrcColor, gl::kSrcAlpha, gl::kOneMinusSrcAlpha,
      gl::kDstAlpha, gl::kOneMinusDstAlpha, gl::kDstColor, gl::kOneMinusDstColor, gl::kSrcAlphaSaturate,
      // both-source-alpha and its inverse (the pair is resolved in SendBlend)
      gl::kSrcAlpha, gl::kOneMinusSrcAlpha,
      // the blend factor, white by default, and its inverse
      gl::kOne, gl::kZero,
      // a second source colour the shader does not write: the first one
      gl::kSrcColor, gl::kOneMinusSrcColor};
  return value >= 2 && value <= 17 ? kFactors[value] : gl::kZero;
}

// Both factors go out together because BlendFunc takes the pair. With source 12 the result is
// source alpha and its inverse whatever destBlend holds, and destBlend keeps its own value for
// when the source changes again.
void SendBlend(const GlFunctions& gl) {
  unsigned int source = BlendFactor(s_Sent.srcBlend);
  unsigned int destination = BlendFactor(s_Sent.destBlend);
  // As a source factor, both-source-alpha sets the destination factor too.
  if (s_Sent.srcBlend == 12) destination = gl::kOneMinusSrcAlpha;
  if (s_Sent.srcBlend == 13) destination = gl::kSrcAlpha;
  gl.BlendFunc(source, destination);
}

// Relies on GL numbering its comparisons consecutively from never: 1 gives never and 4 gives never
// + 3, less or equal. The value 8, like anything out of range, gives always.
unsigned int Comparison(uint32_t value) { return value >= 1 && value <= 7 ? gl::kNever + value - 1 : gl::kAlways; }

// Values outside 2 to 8, including 1, keep the stored stencil value. 4 and 5 stop at the ends of
// the range, while 7 and 8 wrap round.
unsigned int StencilOperation(uint32_t value) {
  static constexpr unsigned int kOperations[9] = {gl::kKeep, gl::kKeep,     gl::kZero,     gl::kReplace, gl::kIncr,
                                                  gl::kDecr, gl::kInvert, gl::kIncrWrap, gl::kDecrWrap};
  return value >= 2 && value <= 8 ? kOperations[value] : gl::kKeep;
}

// Bits 0 to 3 are red, green, blue and alpha, so a mask of 7 writes colour and leaves alpha alone.
void SendColorMask(const GlFunctions& gl, uint32_t mask) {
  gl.ColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
}

void SetCapability(const GlFunctions& gl, unsigned int capability, uint32_t on) {
  if (on != 0) {
    gl.Enable(capability);
  } else {
    gl.Disable(capability);
  }
}

// Must run after a change to any of the three fog fields, since the shader sees one combined mode.
// With fog enabled, table 0 and vertex 3 give 3; with fog disabled the mode is 0 and both choices
// stay remembered.
void UpdateFogMode() {
  FixedFunctionInputs& in = FixedFunction_Inputs();
  const uint32_t mode = s_Sent.fogTableMode != 0 ? s_Sent.fogTableMode : s_Sent.fogVertexMode;
  in.fogMode = s_Sent.fogEnable != 0 ? (int32_t)mode : 0;
  FixedFunction_Changed(kFixedPixel);
}

// Unpacks alpha from the top byte and blue from the lowest into red, green, blue, alpha order:
// 0xFF8000FF becomes about 1.0, 0.5, 0.0, 1.0 only after reordering to 0x80, 0x00, 0xFF, that is
// 0.5, 0.0, 1.0 with alpha 1.0.
void SetColour(float out[4], uint32_t argb) {
  out[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
  out[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (float)(argb & 0xFF) / 255.0f;
  out[3] = (float)(argb >> 24) / 255.0f;
}

// Holds no state of its own; it lets code that knows only the interface reach the free functions
// below.
class GlStateDevice : public IGpuStateDevice {
 public:
  void ApplyRenderState(int index, uint32_t value) override { Graphics_ApplyRenderState(index, value); }
  void ApplySamplerState(int stage, int state, uint32_t value) override {
    Graphics_ApplySamplerState(stage, state, value);
  }
};

GlStateDevice s_Device;

}  // namespace

// The object has static storage, so the caller must not delete it.
IGpuStateDevice* Graphics_StateDevice() { return &s_Device; }

// Without a device the call returns before s_Sent is touched, so the value is not remembered for
// later. States the shader handles are written to its inputs and then reported through
// FixedFunction_Changed.
void Graphics_ApplyRenderState(int index, uint32_t value) {
  if (!Graphics_HasDevice()) return;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  FixedFunctionInputs& in = FixedFunction_Inputs();
  switch (index) {
    case kRenderZTestEnable:
      SetCapability(gl, gl::kDepthTest, value);
      break;
    case kRenderFillMode:
      gl.PolygonMode(gl::kFrontAndBack, value == 1 ? gl::kPoint : value == 2 ? gl::kLine : gl::kFill);
      break;
    case kRenderShadeMode:
      in.flatShading = value == 1;
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderZWriteEnable:
      s_Sent.depthWrite = value;
      gl.DepthMask(value != 0);
      break;
    case kRenderAlphaTestEnable:
      in.alphaTest = value != 0;
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderSrcBlend:
      s_Sent.srcBlend = value;
      SendBlend(gl);
      break;
    case kRenderDestBlend:
      s_Sent.destBlend = value;
      SendBlend(gl);
      break;
    case kRenderCullMode:
      // Front faces are counter-clockwise (GL's default), and a triangle
      // keeps its turning sense from the engine's screen to GL's: clockwise
      // ones are GL's back faces.
      if (value == 1 || value == 2) {
        gl.Enable(gl::kCullFace);
        gl.CullFace(value == 1 ? gl::kBack : gl::kFront);
      } else {
        gl.Disable(gl::kCullFace);
      }
      break;
    case kRenderZFunc:
      gl.DepthFunc(Comparison(value));
      break;
    case kRenderAlphaTestRef:
      // The reference stays on the 0 to 255 scale, unlike the fog colour, which is scaled to 0 to
      // 1.
      in.alphaRef = (float)(value & 0xFF);
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderAlphaTestFunc:
      in.alphaFunc = value >= 1 && value <= 7 ? (int32_t)value : 8;
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderBlendEnable:
      SetCapability(gl, gl::kBlend, value);
      break;
    case kRenderFogEnable:
      s_Sent.fogEnable = value;
      UpdateFogMode();
      break;
    case kRenderFogColor:
      SetColour(in.fogColour, value);
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderFogTableMode:
      // Modes 0 to 2 pass through and anything larger becomes 3, so the shader receives no mode
      // beyond 3.
      s_Sent.fogTableMode = value <= 2 ? value : 3;
      UpdateFogMode();
      break;
    case kRenderFogStart:
      // The 32 bits are a float's bit pattern, not an integer to convert: 0x42C80000 means 100.0.
      in.fogStart = std::bit_cast<float>(value);
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderFogEnd:
      in.fogEnd = std::bit_cast<float>(value);
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderLighting:
      in.lighting = value != 0;
      FixedFunction_Changed(kFixedPixel);
      break;
    case kRenderFogVertexMode:
      s_Sent.fogVertexMode = value <= 2 ? value : 3;
      UpdateFogMode();
      break;
    case kRenderColorWriteEnable:
      s_Sent.colorWrite = value & 15;
      SendColorMask(gl, s_Sent.colorWrite);
      break;
    case kRenderStencilEnable:
      SetCapability(gl, gl::kStencilTest, value);
      break;
    case kRenderStencilFail:
    case kRenderStencilZFail:
    case kRenderStencilPass:
      // The subtraction needs the fail, depth-fail and pass indices to be consecutive in that
      // order, which is also the order of StencilOp's arguments.
      s_Sent.stencilOps[index - kRenderStencilFail] = value;
      gl.StencilOp(StencilOperation(s_Sent.stencilOps[0]), StencilOperation(s_Sent.stencilOps[1]),
                   StencilOperation(s_Sent.stencilOps[2]));
      break;
    case kRenderStencilFunc:
    case kRenderStencilRef:
    case kRenderStencilMask:
      (index == kRenderStencilFunc ? s_Sent.stencilFunc
                                   : index == kRenderStencilRef ? s_Sent.stencilRef : s_Sent.stencilMask) = value;
      // The function, reference and read mask share one GL call, so changing one resends the other
      // two from s_Sent.
      gl.StencilFunc(Comparison(s_Sent.stencilFunc), (int)s_Sent.stencilRef, s_Sent.stencilMask);
      break;
    case kRenderStencilWriteMask:
      s_Sent.stencilWriteMask = value;
      gl.StencilMask(value);
      break;
    default:
      // Range fog is what the shader does anyway; the reserved indices and
      // separate alpha blending send nothing.
      break;
  }
}

void Graphics_ApplySamplerState(int stage, int state, uint32_t value) {
  // The stage is checked before it indexes s_Samplers.
  if (!Graphics_HasDevice() || !Gpu_IsSamplerStage(stage) || s_Samplers[stage] == 0) return;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  switch (state) {
    case kSamplerMagFilter:
    case kSamplerMinFilter:
      gl.SamplerParameteri(s_Samplers[stage],
                           state == kSamplerMagFilter ? gl::kTextureMagFilter : gl::kTextureMinFilter,
                           value == 1 ? gl::kLinear : gl::kNearest);
      break;
    case kSamplerAddressU:
    case kSamplerAddressV:
      gl.SamplerParameteri(s_Samplers[stage], state == kSamplerAddressU ? gl::kTextureWrapS : gl::kTextureWrapT,
                           value != 0 ? gl::kClampToEdge : gl::kRepeat);
      break;
    default:
      break;
  }
}

// Needs a live device, as the function table is used unchecked. Each sampler stays bound to its
// stage, so later parameter changes take effect without binding again.
void StateTranslation_Create() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  s_Sent = SentGroups();
  gl.GenSamplers(kSamplerStages, s_Samplers);
  for (int stage = 0; stage < kSamplerStages; stage++) gl.BindSampler(stage, s_Samplers[stage]);
}

// The names are zeroed even when the device is already gone, so later sampler states are ignored
// and a second release deletes nothing.
void StateTranslation_Release() {
  if (Graphics_HasDevice() && s_Samplers[0] != 0) g_GraphicsDevice.gl->DeleteSamplers(kSamplerStages, s_Samplers);
  for (unsigned int& sampler : s_Samplers) sampler = 0;
}

// GL clears obey the write masks, so a masked channel would keep its old contents. s_Sent is left
// untouched on purpose for StateTranslation_RestoreMasks; a mask state applied between the two
// calls would close that mask again.
void StateTranslation_OpenMasksForClear() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  gl.ColorMask(1, 1, 1, 1);
  gl.DepthMask(1);
  gl.StencilMask(0xFFFFFFFFu);
}

void StateTranslation_RestoreMasks() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  SendColorMask(gl, s_Sent.colorWrite);
  gl.DepthMask(s_Sent.depthWrite != 0);
  gl.StencilMask(s_Sent.stencilWriteMask);
}
