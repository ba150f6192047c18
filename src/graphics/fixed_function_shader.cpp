/*
 * Draws with one GLSL program that reproduces fixed-function transform, lighting, texturing, alpha
 * test and fog. Other code writes its values into one shared input block and marks the groups it
 * touched. FixedFunction_Prepare then binds the program and uploads just the marked groups, plus
 * the raster offset and depth mapping when they differ from what the program holds. The program
 * must have been created on a live device before that.
 */
#include "graphics/fixed_function_shader.h"

#include <cstring>

#include "graphics/graphics_device.h"

namespace {

// Positions arrive in the engine's convention; clip z is moved from 0..1 to
// GL's -w..w unless the context takes 0..1 itself, and x and y by half a pixel so that GL, whose pixel centres lie
// on half coordinates, covers the pixels the engine's whole-coordinate
// centres would (u_rasterOffset, set by FixedFunction_Prepare).
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec3 a_normal;
uniform mat4 u_world;
uniform mat4 u_wvp;
uniform vec2 u_rasterOffset;
uniform int u_depthZeroToOne;
uniform int u_orthographic;
uniform int u_lighting;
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
  if (u_lighting != 0) {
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
  }
  v_colour = colour;
  v_flatColour = colour;
  v_uv = a_uv;
  v_fogDistance = u_orthographic != 0 ? clip.z / clip.w : clip.w;
  clip.xy += u_rasterOffset * clip.w;
  if (u_depthZeroToOne == 0) clip.z = clip.z * 2.0 - clip.w;
  gl_Position = clip;
}
)";

// The order matters: texture, alpha test, then fog, so fog never affects which pixels are
// discarded. Alpha is compared as a rounded byte: 0.5 becomes 128, which passes function 7 against
// a reference of 128 but fails function 5. Linear fog from 100 to 300 at distance 150 gives (300 -
// 150) / 200 = 0.75, so the pixel keeps three quarters of its colour; its alpha is untouched.
const char* const kFragmentSource = R"(#version 330 core
in vec4 v_colour;
flat in vec4 v_flatColour;
in vec2 v_uv;
in float v_fogDistance;
uniform sampler2D u_texture;
uniform int u_textured;
uniform int u_flat;
uniform int u_alphaTest;
uniform int u_alphaFunc;
uniform float u_alphaRef;
uniform int u_fogMode;
uniform vec4 u_fogColour;
uniform vec2 u_fogRange;
out vec4 o_colour;
bool Passes(int func, float value, float reference) {
  if (func == 1) return false;
  if (func == 2) return value < reference;
  if (func == 3) return value == reference;
  if (func == 4) return value <= reference;
  if (func == 5) return value > reference;
  if (func == 6) return value != reference;
  if (func == 7) return value >= reference;
  return true;
}
void main() {
  vec4 colour = u_flat != 0 ? v_flatColour : v_colour;
  if (u_textured != 0) colour *= texture(u_texture, v_uv);
  if (u_alphaTest != 0 && !Passes(u_alphaFunc, floor(colour.a * 255.0 + 0.5), u_alphaRef)) discard;
  if (u_fogMode != 0) {
    float d = v_fogDistance;
    float f = u_fogMode == 3 ? (u_fogRange.y - d) / (u_fogRange.y - u_fogRange.x)
                             : (u_fogMode == 1 ? exp(-d) : exp(-d * d));
    colour.rgb = mix(u_fogColour.rgb, colour.rgb, clamp(f, 0.0, 1.0));
  }
  o_colour = colour;
}
)";

// The single list of uniforms, from which both the location fields and their lookups are
// generated. A name added here must exist in the shader source with the prefix u_.
#define RUNNER_FIXED_UNIFORMS(X)                                                                             \
  X(world) X(wvp) X(rasterOffset) X(depthZeroToOne) X(orthographic) X(lighting) X(ambient) X(lightPosition)   \
  X(lightColour) X(lightRange) X(texture) X(textured) X(flat) X(alphaTest) X(alphaFunc) X(alphaRef) X(fogMode)  \
  X(fogColour) X(fogRange)

struct Locations {
// GL ignores uploads to location -1, so a uniform that the GLSL compiler drops does no harm.
#define RUNNER_FIXED_FIELD(name) int name = -1;
  RUNNER_FIXED_UNIFORMS(RUNNER_FIXED_FIELD)
#undef RUNNER_FIXED_FIELD
};

FixedFunctionInputs s_Inputs = [] {
  FixedFunctionInputs inputs;
  // Every fifth element (0, 5, 10, 15) is on the diagonal, so both matrices start as the identity.
  for (int i = 0; i < 16; i++) inputs.world[i] = inputs.worldViewProjection[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return inputs;
}();
// The groups whose inputs differ from what the program holds; all of them at first.
uint32_t s_Changed = kFixedAll;
unsigned int s_Program = 0;
Locations s_Locations;
// The raster offset follows the viewport, which other parts set, and the
// depth mapping the device chose.
float s_RasterOffset[2] = {0.0f, 0.0f};
// This and the raster offset mirror uniforms of the program and are compared on each prepare,
// since no change group covers them.
int s_DepthZeroToOne = 0;

// Returns the shader's id, or 0 with the compiler's log in error; the failed shader is deleted
// here, so the caller has nothing to free.
unsigned int Compile(const GlFunctions& gl, unsigned int type, const char* source, std::string* error) {
  const unsigned int shader = gl.CreateShader(type);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  int ok = 0;
  gl.GetShaderiv(shader, gl::kCompileStatus, &ok);
  if (ok == 0) {
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    *error = std::string("the fixed-function shader does not compile: ") + log;
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

FixedFunctionInputs& FixedFunction_Inputs() { return s_Inputs; }

// Must follow each write to the inputs: a change that is not marked stays out of the shader until
// its group is marked for another reason. Groups add up until the next prepare.
void FixedFunction_Changed(uint32_t groups) { s_Changed |= groups; }

bool FixedFunction_Create(std::string* error) {
  if (!Graphics_HasDevice()) return false;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  const unsigned int vertex = Compile(gl, gl::kVertexShader, kVertexSource, error);
  if (vertex == 0) return false;
  const unsigned int fragment = Compile(gl, gl::kFragmentShader, kFragmentSource, error);
  if (fragment == 0) {
    // The vertex shader compiled, so it must be released on this path.
    gl.DeleteShader(vertex);
    return false;
  }
  const unsigned int program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  gl.LinkProgram(program);
  // GL keeps attached shaders alive until the program goes, so their ids can be given up right
  // after linking, whether it worked or not.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  int ok = 0;
  gl.GetProgramiv(program, gl::kLinkStatus, &ok);
  if (ok == 0) {
    char log[1024] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    *error = std::string("the fixed-function shader does not link: ") + log;
    gl.DeleteProgram(program);
    return false;
  }
  // Taken over only after a successful link; a failed attempt leaves the earlier id in place.
  s_Program = program;
#define RUNNER_FIXED_LOCATE(name) s_Locations.name = gl.GetUniformLocation(program, "u_" #name);
  RUNNER_FIXED_UNIFORMS(RUNNER_FIXED_LOCATE)
#undef RUNNER_FIXED_LOCATE
  gl.UseProgram(program);
  // Uniform calls act on the program in use, hence the bind before this. The sampler reads texture
  // unit 0 for the program's whole life.
  gl.Uniform1i(s_Locations.texture, 0);
  // A freshly linked program has all its uniforms at 0. Marking every group makes the next prepare
  // fill them, and the two mirrors return to 0 to match.
  s_Changed = kFixedAll;
  s_RasterOffset[0] = s_RasterOffset[1] = 0.0f;
  s_DepthZeroToOne = 0;
  return true;
}

void FixedFunction_Release() {
  // The GL functions are reached through the device, so without one only the id is forgotten.
  if (s_Program != 0 && Graphics_HasDevice()) g_GraphicsDevice.gl->DeleteProgram(s_Program);
  s_Program = 0;
}

// Leaves the program bound with its uniforms up to date. It checks neither the device nor the
// program, so both must exist.
void FixedFunction_Prepare() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  gl.UseProgram(s_Program);
  const FixedFunctionInputs& in = s_Inputs;
  // Half a pixel of the current viewport in clip units, right and down,
  // less 1/128 of a pixel: a pixel centre exactly on an edge then belongs
  // to the primitive when the edge is its top or left one, as the engine's
  // rule has it, whatever GL's own tie rule is.
  const int32_t width = g_Viewport[2] > 0 ? g_Viewport[2] : g_GraphicsDevice.backBufferWidth;
  // Until a viewport with a positive size has been set, the back buffer's size stands in for it.
  const int32_t height = g_Viewport[3] > 0 ? g_Viewport[3] : g_GraphicsDevice.backBufferHeight;
  // Clip space is 2 units across the viewport, hence the factor 2: at a width of 640 the shift is
  // 0.984375 / 640, about 0.00154, just under half a pixel.
  constexpr float kHalfPixelLessTies = 2.0f * (0.5f - 1.0f / 128.0f);
  // The y offset is negative because clip y grows upwards. A size of 0 gives no offset instead of
  // a division by zero.
  const float offset[2] = {width > 0 ? kHalfPixelLessTies / (float)width : 0.0f,
                           height > 0 ? -kHalfPixelLessTies / (float)height : 0.0f};
  if (offset[0] != s_RasterOffset[0] || offset[1] != s_RasterOffset[1]) {
    s_RasterOffset[0] = offset[0];
    s_RasterOffset[1] = offset[1];
    gl.Uniform2f(s_Locations.rasterOffset, offset[0], offset[1]);
  }
  if (g_GraphicsDevice.depthZeroToOne != (s_DepthZeroToOne != 0)) {
    s_DepthZeroToOne = g_GraphicsDevice.depthZeroToOne;
    gl.Uniform1i(s_Locations.depthZeroToOne, s_DepthZeroToOne);
  }
  if (s_Changed & kFixedMatrices) {
    // Row-vector matrices read as GL's column-major ones are their own
    // transposes, which is what a column-vector shader multiplies by.
    gl.UniformMatrix4fv(s_Locations.world, 1, gl::kFalse, in.world);
    gl.UniformMatrix4fv(s_Locations.wvp, 1, gl::kFalse, in.worldViewProjection);
    // Sent with the matrices because it describes the projection. It selects the fog distance:
    // depth as a fraction for an orthographic view, clip w for a perspective one, so the fog range
    // must be in the same unit.
    gl.Uniform1i(s_Locations.orthographic, in.orthographic);
  }
  // The lighting switch travels in this group although the vertex shader reads it; turning
  // lighting on or off must mark kFixedPixel, not only kFixedLights.
  if (s_Changed & kFixedPixel) {
    gl.Uniform1i(s_Locations.textured, in.textured);
    gl.Uniform1i(s_Locations.flat, in.flatShading);
    gl.Uniform1i(s_Locations.alphaTest, in.alphaTest);
    gl.Uniform1i(s_Locations.alphaFunc, in.alphaFunc);
    gl.Uniform1fv(s_Locations.alphaRef, 1, &in.alphaRef);
    gl.Uniform1i(s_Locations.fogMode, in.fogMode);
    gl.Uniform4fv(s_Locations.fogColour, 1, in.fogColour);
    gl.Uniform2f(s_Locations.fogRange, in.fogStart, in.fogEnd);
    gl.Uniform1i(s_Locations.lighting, in.lighting);
  }
  // In each range entry x is the reach, y the attenuation factor and z the on switch; a position
  // with w 0 is a direction. At distance 100 a factor of 0.01 halves the light: 1 / (1 + 1). The
  // shader arrays hold 8 entries, so kFixedFunctionLights must not exceed that.
  if (s_Changed & kFixedLights) {
    gl.Uniform4fv(s_Locations.ambient, 1, in.ambient);
    gl.Uniform4fv(s_Locations.lightPosition, kFixedFunctionLights, &in.lightPosition[0][0]);
    gl.Uniform4fv(s_Locations.lightColour, kFixedFunctionLights, &in.lightColour[0][0]);
    gl.Uniform4fv(s_Locations.lightRange, kFixedFunctionLights, &in.lightRange[0][0]);
  }
  s_Changed = 0;
}
