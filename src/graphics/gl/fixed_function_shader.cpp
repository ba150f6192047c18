#include "graphics/gl/fixed_function_shader.h"

#include <cstring>

#include "graphics/gl/gl_program.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/glsl_adapter.h"

namespace {

// The program comes in variants, one for each set of the features below that
// a draw needs, made when first needed: a software rasteriser runs every
// instruction of a shader, so a quad drawn without lighting, fog or alpha
// test must not pay for them. How a texel meets the vertex colour is a
// feature too, not a uniform branch: the plain textured variant is then the
// bare texel-times-colour program the rasteriser draws fastest.
constexpr uint32_t kLighting = 1, kFog = 2, kAlphaTest = 4, kFlat = 8, kTextured = 16, kModulate = 32,
                   kDarkTint = 64, kVariants = 128;
constexpr int kFeatureCount = 7;
const char* const kFeatureNames[kFeatureCount] = {"LIGHTING", "FOG", "ALPHA_TEST", "FLAT", "TEXTURED", "MODULATE",
                                                  "DARK_TINT"};

// Positions arrive in the engine's convention; clip z is moved from 0..1 to
// GL's -w..w unless the context takes 0..1 itself, and x and y by half a
// pixel so that GL, whose pixel centres lie on half coordinates, covers the
// pixels the engine's whole-coordinate centres would (u_rasterOffset, set by
// FixedFunction_Prepare).
const char* const kVertexSource = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec3 a_normal;
uniform mat4 u_world;
uniform mat4 u_wvp;
uniform vec2 u_rasterOffset;
uniform int u_depthZeroToOne;
uniform int u_orthographic;
uniform vec4 u_ambient;
uniform vec4 u_lightPosition[8];
uniform vec4 u_lightColour[8];
uniform vec4 u_lightRange[8];
out vec4 v_colour;
flat out vec4 v_flatColour;
out vec2 v_uv;
out float v_fogDistance;
void main() {
  vec4 clip = u_wvp * vec4(a_position, 1.0);
  vec4 colour = a_colour;
#if LIGHTING
  vec3 worldPosition = (u_world * vec4(a_position, 1.0)).xyz;
  vec3 normal = mat3(u_world) * a_normal;
  if (dot(normal, normal) > 0.0) normal = normalize(normal);
  vec3 lit = u_ambient.rgb;
  for (int i = 0; i < 8; i++) {
    if (u_lightRange[i].z == 0.0) continue;
    vec3 toLight;
    float attenuation = 1.0;
    if (u_lightPosition[i].w == 0.0) {
      toLight = -normalize(u_lightPosition[i].xyz);
    } else {
      vec3 offset = u_lightPosition[i].xyz - worldPosition;
      float distance = length(offset);
      if (distance > u_lightRange[i].x) continue;
      toLight = distance > 0.0 ? offset / distance : vec3(0.0);
      attenuation = 1.0 / (1.0 + u_lightRange[i].y * distance);
    }
    lit += a_colour.rgb * u_lightColour[i].rgb * max(dot(normal, toLight), 0.0) * attenuation;
  }
  colour = vec4(min(lit, vec3(1.0)), a_colour.a);
#endif
  v_colour = colour;
  v_flatColour = colour;
  v_uv = a_uv;
  v_fogDistance = u_orthographic != 0 ? clip.z / clip.w : clip.w;
  // Every frame buffer drawn into stores its rows from the top of the
  // image: drawn upside down in clip space.
  clip.y = -clip.y;
  clip.xy += u_rasterOffset * clip.w;
  if (u_depthZeroToOne == 0) clip.z = clip.z * 2.0 - clip.w;
  gl_Position = clip;
}
)";

const char* const kFragmentSource = R"(
in vec4 v_colour;
flat in vec4 v_flatColour;
in vec2 v_uv;
in float v_fogDistance;
uniform sampler2D u_texture;
uniform int u_darkTint;
uniform vec3 u_dark;
uniform int u_alphaFunc;
uniform float u_alphaRef;
uniform int u_fogMode;
uniform vec4 u_fogColour;
uniform vec2 u_fogRange;
out vec4 o_colour;
void main() {
#if FLAT
  vec4 colour = v_flatColour;
#else
  vec4 colour = v_colour;
#endif
#if TEXTURED
  vec4 texel = texture(u_texture, v_uv);
#if DARK_TINT
  // Two colours: the light one where the texel is bright, the dark one
  // where it is dark.
  vec3 room = u_darkTint == 2 ? (vec3(texel.a) - texel.rgb) * colour.a : vec3(1.0) - texel.rgb;
  colour = vec4(colour.rgb * texel.rgb + u_dark * room, colour.a * texel.a);
#elif MODULATE
  colour = colour * texel;
#else
  colour = texel;
#endif
#endif
#if ALPHA_TEST
  if (!ts_AlphaPasses_(u_alphaFunc, floor(colour.a * 255.0 + 0.5), u_alphaRef)) discard;
#endif
#if FOG
  float d = v_fogDistance;
  float f = u_fogMode == 3 ? (u_fogRange.y - d) / (u_fogRange.y - u_fogRange.x)
                           : (u_fogMode == 1 ? exp(-d) : exp(-d * d));
  colour.rgb = mix(u_fogColour.rgb, colour.rgb, clamp(f, 0.0, 1.0));
#endif
  o_colour = colour;
}
)";

#define RUNNER_FIXED_UNIFORMS(X)                                                                             \
  X(world) X(wvp) X(rasterOffset) X(depthZeroToOne) X(orthographic) X(ambient) X(lightPosition)      \
  X(lightColour) X(lightRange) X(texture) X(darkTint) X(dark) X(alphaFunc) X(alphaRef) X(fogMode) X(fogColour) \
  X(fogRange)

struct Variant {
  unsigned int program = 0;
#define RUNNER_FIXED_FIELD(name) int name = -1;
  RUNNER_FIXED_UNIFORMS(RUNNER_FIXED_FIELD)
#undef RUNNER_FIXED_FIELD
};

FixedFunctionInputs s_Inputs = [] {
  FixedFunctionInputs inputs;
  for (int i = 0; i < 16; i++) inputs.world[i] = inputs.worldViewProjection[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return inputs;
}();
uint32_t s_Changed = kFixedAll;
Variant s_Variants[kVariants];
// The variant in use; -1 for none (everything is sent to the next one).
int s_Current = -1;
// The raster offset follows the viewport, which other parts set, and the
// depth mapping the device chose.
float s_RasterOffset[2] = {0.0f, 0.0f};
int s_DepthZeroToOne = 0;

std::string Source(uint32_t features, const char* body) {
  std::string source = "#version 330 core\n";
  for (int bit = 0; bit < kFeatureCount; bit++) {
    source += std::string("#define ") + kFeatureNames[bit] + ((features >> bit) & 1 ? " 1\n" : " 0\n");
  }
  return source + body;
}

// Makes the variant's program; false with the reason in *error.
bool MakeVariant(uint32_t features, std::string* error) {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  GlProgramStage failed = kGlProgramVertex;
  std::string log;
  // The alpha comparison is the one adapted script programs use.
  const std::string fragment = std::string(kGlslAlphaPasses) + kFragmentSource;
  const unsigned int program =
      GlProgram_Build(Source(features, kVertexSource), Source(features, fragment.c_str()), nullptr, &failed, &log);
  if (program == 0) {
    const char* what = failed == kGlProgramLink ? "link: " : "compile: ";
    *error = std::string("the fixed-function shader does not ") + what + log;
    return false;
  }
  Variant& variant = s_Variants[features];
  variant.program = program;
#define RUNNER_FIXED_LOCATE(name) variant.name = gl.GetUniformLocation(program, "u_" #name);
  RUNNER_FIXED_UNIFORMS(RUNNER_FIXED_LOCATE)
#undef RUNNER_FIXED_LOCATE
  gl.UseProgram(program);
  gl.Uniform1i(variant.texture, 0);
  s_Current = -1;
  return true;
}

uint32_t FeaturesOf(const FixedFunctionInputs& in) {
  uint32_t features = (in.lighting ? kLighting : 0) | (in.fogMode != 0 ? kFog : 0) | (in.alphaTest ? kAlphaTest : 0) |
                      (in.flatShading ? kFlat : 0);
  if (in.textured) {
    // The dark colour only tints a modulated texel.
    features |= kTextured;
    if (in.textureModulate != 0) features |= in.darkTint != 0 ? kDarkTint : kModulate;
  }
  return features;
}

}  // namespace

FixedFunctionInputs& FixedFunction_Inputs() { return s_Inputs; }

void FixedFunction_Changed(uint32_t groups) { s_Changed |= groups; }

bool FixedFunction_Create(std::string* error) {
  if (!Graphics_HasDevice()) return false;
  s_Current = -1;
  // The plain variant and the one with every feature: if both build, so do
  // those between.
  return MakeVariant(0, error) && MakeVariant(kVariants - 1, error);
}

void FixedFunction_Release() {
  for (Variant& variant : s_Variants) {
    if (variant.program != 0 && Graphics_HasDevice()) g_GraphicsDevice.gl->DeleteProgram(variant.program);
    variant = Variant();
  }
  s_Current = -1;
}

void FixedFunction_Prepare() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  const FixedFunctionInputs& in = s_Inputs;
  const uint32_t features = FeaturesOf(in);
  if ((int)features != s_Current) {
    std::string ignored;
    if (s_Variants[features].program == 0 && !MakeVariant(features, &ignored)) return;
    gl.UseProgram(s_Variants[features].program);
    // A program keeps its own uniforms: the one taken up gets them all.
    s_Current = (int)features;
    s_Changed = kFixedAll;
    s_RasterOffset[0] = s_RasterOffset[1] = 0.0f;
    s_DepthZeroToOne = -1;
  }
  const Variant& v = s_Variants[features];
  float correction[4];
  Graphics_ClipCorrection(correction);
  const float* offset = correction;
  if (offset[0] != s_RasterOffset[0] || offset[1] != s_RasterOffset[1]) {
    s_RasterOffset[0] = offset[0];
    s_RasterOffset[1] = offset[1];
    gl.Uniform2f(v.rasterOffset, offset[0], offset[1]);
  }
  if ((int)g_GraphicsDevice.depthZeroToOne != s_DepthZeroToOne) {
    s_DepthZeroToOne = g_GraphicsDevice.depthZeroToOne;
    gl.Uniform1i(v.depthZeroToOne, s_DepthZeroToOne);
  }
  if (s_Changed & kFixedMatrices) {
    // Row-vector matrices read as GL's column-major ones are their own
    // transposes, which is what a column-vector shader multiplies by.
    gl.UniformMatrix4fv(v.world, 1, gl::kFalse, in.world);
    gl.UniformMatrix4fv(v.wvp, 1, gl::kFalse, in.worldViewProjection);
    gl.Uniform1i(v.orthographic, in.orthographic);
  }
  if (s_Changed & kFixedPixel) {
    gl.Uniform1i(v.darkTint, in.darkTint);
    gl.Uniform3fv(v.dark, 1, in.dark);
    gl.Uniform1i(v.alphaFunc, in.alphaFunc);
    gl.Uniform1fv(v.alphaRef, 1, &in.alphaRef);
    gl.Uniform1i(v.fogMode, in.fogMode);
    gl.Uniform4fv(v.fogColour, 1, in.fogColour);
    gl.Uniform2f(v.fogRange, in.fogStart, in.fogEnd);
  }
  if (s_Changed & kFixedLights) {
    gl.Uniform4fv(v.ambient, 1, in.ambient);
    gl.Uniform4fv(v.lightPosition, kFixedFunctionLights, &in.lightPosition[0][0]);
    gl.Uniform4fv(v.lightColour, kFixedFunctionLights, &in.lightColour[0][0]);
    gl.Uniform4fv(v.lightRange, kFixedFunctionLights, &in.lightRange[0][0]);
  }
  s_Changed = 0;
}

void FixedFunction_ProgramChanged() { s_Current = -1; }

void Graphics_ClipCorrection(float out[4]) {
  // Half a pixel of the current viewport in clip units, right and down,
  // less 1/128 of a pixel: a pixel centre exactly on an edge then belongs
  // to the primitive when the edge is its top or left one, as the engine's
  // rule has it, whatever GL's own tie rule is. Down is up in the clip
  // space of every frame buffer the device draws into (graphics_device.h),
  // which the y scale of -1 gives.
  const int32_t width = g_Viewport[2] > 0 ? g_Viewport[2] : g_GraphicsDevice.backBufferWidth;
  const int32_t height = g_Viewport[3] > 0 ? g_Viewport[3] : g_GraphicsDevice.backBufferHeight;
  constexpr float kHalfPixelLessTies = 2.0f * (0.5f - 1.0f / 128.0f);
  out[0] = width > 0 ? kHalfPixelLessTies / (float)width : 0.0f;
  out[1] = height > 0 ? kHalfPixelLessTies / (float)height : 0.0f;
  out[2] = -1.0f;
  out[3] = g_GraphicsDevice.depthZeroToOne ? 0.0f : 1.0f;
}
