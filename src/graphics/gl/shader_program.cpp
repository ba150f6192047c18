/*
 * Compiles script shaders into GL programs, keeps a table of their uniforms and readies the
 * selected shader for drawing. A request only marks a shader as pending; Shader_Apply flushes,
 * makes it current and fills its matrix and light uniforms, and Shader_PrepareDraw puts its
 * program in use, or hands over to the built-in one. Setters take a handle, a row number in the
 * current shader's table: values are stored there in registers of four lanes, then packed and
 * sent. GL keeps uniforms per program, so a setter reaches only the current shader.
 */
#include "graphics/shader_program.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/device_ops.h"
#include "graphics/gl/fixed_function_shader.h"
#include "graphics/gl/gl_program.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/glsl_adapter.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_services.h"
#include "graphics/light_state.h"
#include "graphics/shader_error.h"
#include "graphics/vertex_batch.h"
#include "script/error_report.h"

ShaderSelectionState g_ShaderSelection;

namespace {

// The texture stages samplers can be given.
constexpr int32_t kSamplerStages = 8;

// The program GL has in use as far as this file made it so; 0 when the
// built-in drawing's may be.
unsigned int s_InUse = 0;

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The vertex input a name stands for, by the word it holds: the locations
// the vertex layouts feed (position 0, colour 1, texture coordinates 2,
// normal 3), or -1.
int AttributeLocation(const char* name) {
  // Case is ignored and the first test that succeeds wins, so their order decides names that hold
  // two of the words: "NormalPosition" gives 0, not 3. The cast to unsigned char is needed because
  // tolower is undefined for negative values.
  std::string lower;
  for (const char* p = name; *p; p++) lower += (char)std::tolower((unsigned char)*p);
  if (lower.find("position") != std::string::npos) return 0;
  if (lower.find("normal") != std::string::npos) return 3;
  if (lower.find("colour") != std::string::npos || lower.find("color") != std::string::npos) return 1;
  // The short form counts only as an ending: "a_uv" gives 2, "uv_scale" gives -1. The size test
  // keeps size() - 2 from wrapping round for a one-letter name.
  if (lower.find("texcoord") != std::string::npos || lower.find("texturecoord") != std::string::npos ||
      (lower.size() >= 2 && lower.compare(lower.size() - 2, 2, "uv") == 0)) {
    return 2;
  }
  return -1;
}

// Records a failure of the stage; the log is the error text.
void Fail(CShader* shader, uint8_t stage, const std::string& log) {
  const char* name = shader->name != nullptr ? shader->name : "";
  // With no text from the driver a fixed line becomes the error and the console gets nothing;
  // otherwise the console line also names the shader, while the stored error is the bare log.
  if (log.empty()) {
    shader->error = MM_CopyText("Compile failed - result\n");
  } else {
    const char* format =
        stage == 0 ? "Error in vertex shader \"%s\":\n\n %s\n" : "Error in fragment shader \"%s\"\n\n %s\n";
    g_DebugConsole->Output(format, name, log.c_str());
    shader->error = MM_CopyText(log.c_str());
  }
  // 0 is the vertex stage, 1 the fragment stage; Graphics_SetShader hands it to the error report.
  shader->failedStage = stage;
}

// The row's shape from its GL type: class, type, lanes per register and
// registers per element (a matrix's columns).
void Describe(ShaderUniform& u) {
  // `columns` counts the lanes used in one register and `rows` the registers of one element, so a
  // mat4x2 has columns 2 and rows 4.
  struct Shape {
    unsigned int glType;
    int32_t uniformClass, type, columns, rows;
  };
  static constexpr Shape kShapes[] = {
      {gl::kFloat, kUniformScalar, kUniformFloat, 1, 1},
      {gl::kFloatVec2, kUniformVector, kUniformFloat, 2, 1},
      {gl::kFloatVec3, kUniformVector, kUniformFloat, 3, 1},
      {gl::kFloatVec4, kUniformVector, kUniformFloat, 4, 1},
      {gl::kInt, kUniformScalar, kUniformInt, 1, 1},
      {gl::kIntVec2, kUniformVector, kUniformInt, 2, 1},
      {gl::kIntVec3, kUniformVector, kUniformInt, 3, 1},
      {gl::kIntVec4, kUniformVector, kUniformInt, 4, 1},
      {gl::kUnsignedInt, kUniformScalar, kUniformInt, 1, 1},
      {gl::kUnsignedIntVec2, kUniformVector, kUniformInt, 2, 1},
      {gl::kUnsignedIntVec3, kUniformVector, kUniformInt, 3, 1},
      {gl::kUnsignedIntVec4, kUniformVector, kUniformInt, 4, 1},
      {gl::kBool, kUniformScalar, kUniformBool, 1, 1},
      {gl::kBoolVec2, kUniformVector, kUniformBool, 2, 1},
      {gl::kBoolVec3, kUniformVector, kUniformBool, 3, 1},
      {gl::kBoolVec4, kUniformVector, kUniformBool, 4, 1},
      // matCxR: C registers (columns) of R lanes.
      {gl::kFloatMat2, kUniformMatrix, kUniformFloat, 2, 2},
      {gl::kFloatMat3, kUniformMatrix, kUniformFloat, 3, 3},
      {gl::kFloatMat4, kUniformMatrix, kUniformFloat, 4, 4},
      {gl::kFloatMat2x3, kUniformMatrix, kUniformFloat, 3, 2},
      {gl::kFloatMat2x4, kUniformMatrix, kUniformFloat, 4, 2},
      {gl::kFloatMat3x2, kUniformMatrix, kUniformFloat, 2, 3},
      {gl::kFloatMat3x4, kUniformMatrix, kUniformFloat, 4, 3},
      {gl::kFloatMat4x2, kUniformMatrix, kUniformFloat, 2, 4},
      {gl::kFloatMat4x3, kUniformMatrix, kUniformFloat, 3, 4},
      {gl::kSampler2D, kUniformObject, kUniformSampler2D, 1, 1},
      {gl::kSampler2DShadow, kUniformObject, kUniformSampler2D, 1, 1},
      {gl::kSampler3D, kUniformObject, kUniformSampler3D, 1, 1},
      {gl::kSamplerCube, kUniformObject, kUniformSamplerCube, 1, 1},
  };
  // Another kind (an integer sampler, say) is a sampler of its own: it takes
  // a stage and no setter reaches it.
  u.uniformClass = kUniformObject;
  u.type = kUniformSampler2D;
  u.columns = u.rows = 1;
  for (const Shape& shape : kShapes) {
    if (shape.glType == u.glType) {
      u.uniformClass = shape.uniformClass;
      u.type = shape.type;
      u.columns = shape.columns;
      u.rows = shape.rows;
    }
  }
  // For an array of two mat4x3 (3 lanes, 4 registers) elementSize is 12, registerCount 8 and bytes
  // 96, yet the store below holds 32 floats, because each register is kept at its full four lanes.
  u.elementSize = u.columns * u.rows;
  u.registerSet = u.uniformClass == kUniformObject ? kRegisterSampler
                  : u.type == kUniformBool         ? kRegisterBool
                  : u.type == kUniformInt          ? kRegisterInt
                                                   : kRegisterFloat;
  u.registerCount = u.elements * u.rows;
  u.bytes = u.uniformClass == kUniformObject ? 4 * u.elements : 4 * u.elementSize * u.elements;
  if (u.registerSet == kRegisterFloat) {
    u.floats.assign((size_t)u.registerCount * 4, 0.0f);
  } else {
    // Integer, bool and sampler rows share the integer store.
    u.ints.assign((size_t)u.registerCount * 4, 0);
  }
}

// The name a row's GL uniform belongs to as declared: up to the first '.'
// or '['.
std::string DeclaredName(const std::string& name) { return name.substr(0, name.find_first_of(".[")); }

// One uniform as the linked program reports it; `size` is its number of array elements, 1 for a
// plain uniform.
struct ActiveUniform {
  std::string name;
  int32_t size;
  unsigned int type;
  int location;
};

// Lists the uniforms that survived linking. GL's own names are left out, and so are the clip and
// alpha test uniforms, which Graphics_CompileShader looks up by itself and Shader_PrepareDraw
// sends; no handle leads to them.
std::vector<ActiveUniform> ActiveUniforms(const GlFunctions& gl, unsigned int program) {
  int count = 0;
  int longest = 0;
  gl.GetProgramiv(program, gl::kActiveUniforms, &count);
  gl.GetProgramiv(program, gl::kActiveUniformMaxLength, &longest);
  // The name buffer is as long as the longest name GL has, whatever length
  // the text gave its names.
  std::vector<char> name((size_t)std::max(longest, 1) + 1, '\0');
  std::vector<ActiveUniform> uniforms;
  for (int i = 0; i < count; i++) {
    int length = 0;
    int size = 0;
    unsigned int type = 0;
    gl.GetActiveUniform(program, (unsigned int)i, (int)name.size(), &length, &size, &type, name.data());
    std::string text(name.data(), (size_t)std::clamp(length, 0, (int)name.size() - 1));
    if (text.rfind("gl_", 0) == 0 || text == kGlslClipUniform || text == kGlslAlphaTestUniform) continue;
    // The location is asked for under the name as GL gave it, and only then is the suffix cut:
    // "lights[0]" is listed as "lights". An index in the middle, as in "lights[0].pos", stays.
    const int location = gl.GetUniformLocation(program, text.c_str());
    if (text.size() > 3 && text.compare(text.size() - 3, 3, "[0]") == 0) text.resize(text.size() - 3);
    uniforms.push_back({text, size, type, location});
  }
  return uniforms;
}

// The rows: the vertex program's declared uniforms first, then the fragment
// program's, each in declaration order; a uniform GL reports that neither
// text seems to declare goes last.
void BuildUniformTable(CShader* shader, const std::string& vertexText, const std::string& fragmentText) {
  // Needs a device and a linked program already stored in the record, and leaves that program in
  // use.
  CShaderProgram& program = *shader->program;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  std::vector<ActiveUniform> active = ActiveUniforms(gl, program.program);
  std::vector<bool> placed(active.size(), false);
  // Registers are numbered apart for each stage and register set, while samplers share one run
  // across both stages. A vec4 followed by a mat4 in the vertex text gets float registers 0 and 1
  // to 4; the first float row of the fragment text starts at 0 again.
  int32_t nextRegister[2][3] = {};
  int32_t nextSampler = 0;
  auto place = [&](const ActiveUniform& a, bool vertex) {
    ShaderUniform u;
    u.name = a.name;
    u.location = a.location;
    u.vertex = vertex ? 1 : 0;
    u.glType = a.type;
    u.elements = std::max(a.size, 1);
    Describe(u);
    if (u.registerSet == kRegisterSampler) {
      u.registerIndex = nextSampler;
      nextSampler += u.elements;
    } else {
      int32_t& next = nextRegister[vertex ? 0 : 1][u.registerSet];
      u.registerIndex = next;
      next += u.registerCount;
    }
    program.uniforms.push_back(std::move(u));
  };
  const std::vector<std::string> declared[2] = {Glsl_DeclaredNames(vertexText, "uniform"),
                                                Glsl_DeclaredNames(fragmentText, "uniform")};
  for (int stage = 0; stage < 2; stage++) {
    for (const std::string& name : declared[stage]) {
      for (size_t i = 0; i < active.size(); i++) {
        // Comparing the declared part alone gathers the members of a struct: "light.pos" and
        // "light.colour" both belong to the declared "light" and are placed together, in GL's
        // order.
        if (DeclaredName(active[i].name) != name) continue;
        // A uniform both texts declare has a row in each.
        if (stage == 0 || !placed[i] || std::count(declared[0].begin(), declared[0].end(), name) > 0) {
          place(active[i], stage == 0);
          placed[i] = true;
        }
      }
    }
  }
  // These rows take their register numbers from the fragment stage's counters.
  for (size_t i = 0; i < active.size(); i++) {
    if (!placed[i]) place(active[i], false);
  }
  // Each sampler reads its stage.
  gl.UseProgram(program.program);
  // Uniform1iv writes to the program in use, hence the switch before the loop. This record has to
  // follow the direct call, or a later UseProgram could skip a switch that is needed.
  s_InUse = program.program;
  FixedFunction_ProgramChanged();
  for (const ShaderUniform& u : program.uniforms) {
    if (u.registerSet != kRegisterSampler || u.location < 0) continue;
    std::vector<int> stages;
    // Array elements take consecutive units, and numbers above 8 are held at 8: an array of three
    // that starts at 7 gets 7, 8 and 8.
    for (int32_t e = 0; e < u.elements; e++) stages.push_back(std::min(u.registerIndex + e, kSamplerStages));
    gl.Uniform1iv(u.location, u.elements, stages.data());
  }
  // Made after the last row is placed, since a growing vector may move the names that c_str()
  // points into. Entries stand in the order of the rows, with -1 as the stage of a row that is no
  // sampler.
  program.lookup.clear();
  for (const ShaderUniform& u : program.uniforms) {
    program.lookup.push_back({u.name.c_str(), u.location, u.registerSet == kRegisterSampler ? u.registerIndex : -1});
  }
  const ShaderUniformTable table = program.Table();
  // The names a script shader declares to be fed by the engine. Their handles are looked up once
  // here, so that Shader_Apply and Shader_MatricesChanged need no search by name; Row turns a
  // negative handle away.
  shader->baseTextureSampler = Graphics_GetShaderSampler(&table, "ts_BaseTexture");
  shader->matrices = Graphics_GetShaderUniform(&table, "ts_Matrices");
  shader->lightsDirection = Graphics_GetShaderUniform(&table, "ts_Lights_Direction");
  shader->lightsPosRange = Graphics_GetShaderUniform(&table, "ts_Lights_PosRange");
  shader->lightsColour = Graphics_GetShaderUniform(&table, "ts_Lights_Colour");
  shader->ambientColour = Graphics_GetShaderUniform(&table, "ts_AmbientColour");
  shader->lightingEnabled = Graphics_GetShaderUniform(&table, "ts_LightingEnabled");
}

// Setters and draws both switch programs through here. The built-in drawing is told of a real
// switch, because its own program is then no longer the current one.
void UseProgram(unsigned int program) {
  if (s_InUse == program) return;
  g_GraphicsDevice.gl->UseProgram(program);
  s_InUse = program;
  FixedFunction_ProgramChanged();
}

// The row a setter writes: on the current shader, with a program, inside
// its table.
ShaderUniform* Row(int32_t handle) {
  // A handle is checked against the size of the table alone, so it must come from the shader that
  // is current now; a number taken from another shader would pick whatever row stands at that
  // place.
  CShader* shader = g_CurrentShader;
  if (handle < 0 || shader == nullptr || shader->program == nullptr || !Graphics_HasDevice()) return nullptr;
  std::vector<ShaderUniform>& rows = shader->program->uniforms;
  return handle < (int32_t)rows.size() ? &rows[(size_t)handle] : nullptr;
}

// Sends the elements the first `registers` registers touch.
void Send(const ShaderUniform& u, int32_t registers) {
  if (u.location < 0 || registers <= 0 || u.registerSet == kRegisterSampler) return;
  // Rounded up to whole elements: 5 registers of a mat4 array give (5 + 3) / 4 = 2 elements. The
  // registers of the second that were not written go out with the values the row already holds.
  const int32_t elements = std::min(u.elements, (registers + u.rows - 1) / u.rows);
  const size_t lanes = (size_t)u.columns;
  UseProgram(g_CurrentShader->program->program);
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  if (u.registerSet == kRegisterFloat) {
    std::vector<float> data;
    // GL wants the elements tightly packed, so the unused lanes are dropped: two vec3 stored as a
    // b c 0 and d e f 0 are sent as a b c d e f.
    for (int32_t r = 0; r < elements * u.rows; r++) {
      data.insert(data.end(), u.floats.begin() + 4 * r, u.floats.begin() + 4 * r + (ptrdiff_t)lanes);
    }
    if (u.uniformClass != kUniformMatrix) {
      auto* vector = lanes == 1 ? gl.Uniform1fv : lanes == 2 ? gl.Uniform2fv : gl.Uniform3fv;
      if (lanes == 4) vector = gl.Uniform4fv;
      vector(u.location, elements, data.data());
      return;
    }
    // GL takes matrices column by column, as the registers hold them.
    struct MatrixSender {
      // A pointer to a member, so the table can be constant while the function itself is taken
      // from the device's GlFunctions.
      unsigned int glType;
      void (*GlFunctions::*send)(int, int, unsigned char, const float*);
    };
    static constexpr MatrixSender kSenders[] = {
        {gl::kFloatMat2, &GlFunctions::UniformMatrix2fv},     {gl::kFloatMat3, &GlFunctions::UniformMatrix3fv},
        {gl::kFloatMat4, &GlFunctions::UniformMatrix4fv},     {gl::kFloatMat2x3, &GlFunctions::UniformMatrix2x3fv},
        {gl::kFloatMat2x4, &GlFunctions::UniformMatrix2x4fv}, {gl::kFloatMat3x2, &GlFunctions::UniformMatrix3x2fv},
        {gl::kFloatMat3x4, &GlFunctions::UniformMatrix3x4fv}, {gl::kFloatMat4x2, &GlFunctions::UniformMatrix4x2fv},
        {gl::kFloatMat4x3, &GlFunctions::UniformMatrix4x3fv},
    };
    for (const MatrixSender& sender : kSenders) {
      if (sender.glType == u.glType) (gl.*sender.send)(u.location, elements, gl::kFalse, data.data());
    }
    return;
  }
  // Bool rows are sent by the integer calls too; GL takes any value but 0 as true.
  std::vector<int> data;
  for (int32_t r = 0; r < elements * u.rows; r++) {
    data.insert(data.end(), u.ints.begin() + 4 * r, u.ints.begin() + 4 * r + (ptrdiff_t)lanes);
  }
  auto* vector = lanes == 1 ? gl.Uniform1iv : lanes == 2 ? gl.Uniform2iv : lanes == 3 ? gl.Uniform3iv : gl.Uniform4iv;
  vector(u.location, elements, data.data());
}

// Writes `registers` registers of four values from the row's first register
// on (at most the row's own) and sends them. A float row takes integers as
// they are; an integer or bool row takes floats truncated towards zero.
template <typename T>
bool Write(int32_t handle, const T* values, int32_t registers) {
  ShaderUniform* u = Row(handle);
  if (u == nullptr) return false;
  // The cap comes before the values are read, so `values` must hold four for each register that is
  // left, and registers past the end of the row are ignored.
  registers = std::min(registers, u->registerCount);
  // A sampler keeps the unit it got when the table was built; writing to one changes nothing and
  // still counts as success.
  if (registers <= 0 || u->registerSet == kRegisterSampler) return true;
  for (int32_t i = 0; i < registers * 4; i++) {
    if (u->registerSet == kRegisterFloat) {
      u->floats[(size_t)i] = (float)values[i];
    } else {
      const double value = (double)values[i];
      // Converting a value outside the range of int32_t is undefined in C++, so such values are
      // caught first: 3.7 gives 3, -3.7 gives -3, while 3e9, infinity and NaN give 0.
      u->ints[(size_t)i] = std::isfinite(value) && std::fabs(value) < 2147483648.0 ? (int32_t)value : 0;
    }
  }
  Send(*u, registers);
  return true;
}

// Fills one register: count 2 with 5 and 6 stores 5, 6, 0, 0, and a count of 0 or less clears it.
// On a matrix row only the first column changes; the others are sent again as stored.
template <typename T>
bool WriteSingle(int32_t handle, int32_t count, const T values[4]) {
  // The given values, the missing ones 0; the first register takes them.
  T block[4] = {};
  for (int32_t i = 0; i < std::clamp(count, 0, 4); i++) block[i] = values[i];
  return Write(handle, block, 1);
}

// Takes values lying close together, without padding between elements. A count of 0 or less writes
// nothing and only tells whether the handle is valid.
template <typename T>
bool WriteArray(int32_t handle, int32_t count, const T* values) {
  const ShaderUniform* u = Row(handle);
  if (u == nullptr || count <= 0) return u != nullptr;
  // A vec4 row already has four values to a register, so the array can be passed on as it is. With
  // a count that is no multiple of 4 this would read past its end, as Write takes whole registers.
  if (u->columns == 4 && u->rows == 1 && count % 4 == 0) return Write(handle, values, count / 4);
  // Repacked: each group of `columns` values starts a register.
  const int32_t items = (count + u->elementSize - 1) / u->elementSize;
  // Seven values for a vec3 array give (7 + 2) / 3 = 3 items and, if the row is that long, 3
  // registers: v0 v1 v2 0, v3 v4 v5 0, v6 0 0 0. The lanes not given overwrite what was stored
  // with 0.
  const int32_t registers = std::min(items * u->rows, u->registerCount);
  std::vector<T> packed((size_t)registers * 4, T());
  for (int32_t i = 0; i < count; i++) {
    const int32_t reg = i / u->columns;
    // Values beyond the end of the row are dropped.
    if (reg >= registers) break;
    packed[(size_t)reg * 4 + (size_t)(i % u->columns)] = values[i];
  }
  return Write(handle, packed.data(), registers);
}

}  // namespace

// Returns false when a text is missing or the build fails, but only a failed build records an
// error in the shader. Without a device it returns true and makes no program, so success does not
// mean that shader->program is set.
bool Graphics_CompileShader(CShader* shader) {
  // The desktop texts, or the ES ones when the desktop pair is empty.
  GlslDialect dialect = GlslDialect::Desktop;
  const char* vertex = shader->sources[2];
  const char* fragment = shader->sources[3];
  // Both desktop texts must be empty for the ES pair to be taken; a single desktop text is not
  // completed from the other pair and ends in the false return below.
  if (IsEmpty(vertex) && IsEmpty(fragment)) {
    dialect = GlslDialect::Es;
    vertex = shader->sources[0];
    fragment = shader->sources[1];
  }
  if (IsEmpty(vertex) || IsEmpty(fragment)) return false;
  if (!Graphics_HasDevice()) return true;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  const std::string vertexText = Glsl_Adapt(vertex, true, dialect);
  const std::string fragmentText = Glsl_Adapt(fragment, false, dialect);
  // The vertex inputs the record names, and those the text declares, read
  // the layouts' elements by what their names say.
  auto bindInputs = [&](unsigned int program) {
    // Runs inside GlProgram_Build before the link, when bindings still count. GL accepts names the
    // program does not have; an input whose name says nothing gets its location from the linker.
    for (int32_t j = 0; j < shader->attributeCount; j++) {
      const char* name = shader->attributes[j];
      const int location = name != nullptr ? AttributeLocation(name) : -1;
      if (location >= 0) gl.BindAttribLocation(program, location, name);
    }
    for (const std::string& name : Glsl_DeclaredNames(vertexText, "in")) {
      const int location = AttributeLocation(name.c_str());
      if (location >= 0) gl.BindAttribLocation(program, location, name.c_str());
    }
  };
  GlProgramStage failed = kGlProgramVertex;
  std::string log;
  const unsigned int program = GlProgram_Build(vertexText, fragmentText, bindInputs, &failed, &log);
  if (program == 0) {
    // Programs that do not link are counted as the fragment program's.
    Fail(shader, failed == kGlProgramVertex ? 0 : 1, log);
    return false;
  }
  // The record must be in place before BuildUniformTable fills its rows. Either location is -1
  // when the linker dropped the uniform, and GL ignores values sent to -1.
  shader->program = new CShaderProgram();
  shader->program->program = program;
  shader->program->clipLocation = gl.GetUniformLocation(program, kGlslClipUniform);
  shader->program->alphaTestLocation = gl.GetUniformLocation(program, kGlslAlphaTestUniform);
  BuildUniformTable(shader, vertexText, fragmentText);
  return true;
}

// Deletes the GL program and its uniform table; the CShader itself stays. Without a device only
// the table is deleted. A null shader, or one without a program, is left alone.
void ShaderProgram_Free(CShader* shader) {
  if (shader == nullptr || shader->program == nullptr) return;
  if (Graphics_HasDevice()) {
    // GL puts off deleting a program that is in use, so it is released first. Clearing s_InUse
    // matters as well: GL may give the same number to a later program, which UseProgram would then
    // take for current.
    if (s_InUse == shader->program->program) {
      g_GraphicsDevice.gl->UseProgram(0);
      s_InUse = 0;
      FixedFunction_ProgramChanged();
    }
    g_GraphicsDevice.gl->DeleteProgram(shader->program->program);
  }
  delete shader->program;
  shader->program = nullptr;
}

// Has to run while the device still exists, or the GL programs are not deleted. The selection goes
// first, so that no current shader is left while the programs are freed.
void ShaderPrograms_ReleaseDevice() {
  Shader_ForgetSelection();
  for (int32_t i = 0; i < g_ShaderCount; i++) ShaderProgram_Free(g_Shaders[i]);
  s_InUse = 0;
}

// Gives the handle the setters take, or -1 for a shader that has no program.
int32_t Shader_GetUniform(const CShader* shader, const char* name) {
  if (shader == nullptr || shader->program == nullptr) return -1;
  const ShaderUniformTable table = shader->program->Table();
  return Graphics_GetShaderUniform(&table, name);
}

int32_t Shader_GetSampler(const CShader* shader, const char* name) {
  if (shader == nullptr || shader->program == nullptr) return -1;
  const ShaderUniformTable table = shader->program->Table();
  return Graphics_GetShaderSampler(&table, name);
}

// ---- Selection ----

void Shader_Request(CShader* shader) {
  if (shader == g_RequestedShader) return;
  g_RequestedShader = shader;
  // Nothing is switched yet. Requesting B and then the current A again leaves nothing pending, so
  // that detour needs no flush.
  g_ShaderPending = shader != g_CurrentShader;
}

// Selects nothing, despite its name: it raises the stored compile error of a shader that has one
// and returns at once for the others.
void Graphics_SetShader(CShader* shader) {
  if (shader == nullptr || shader->error == nullptr) return;
  // The report names the shader and the stage that failed.
  g_ShaderErrorName = shader->name;
  g_ShaderErrorFragment = shader->failedStage;
  g_ShaderErrorState.reporting = 1;
  Error_ShowRuntime(shader->error, true);
  g_ShaderErrorState.reporting = 0;
}

void Shader_Apply() {
  // What is already batched belongs to the old shader and must be drawn before the current one
  // changes.
  GraphicsFlush();
  g_CurrentShader = g_RequestedShader;
  g_ShaderPending = 0;
  CShader* shader = g_CurrentShader;
  Graphics_SetShader(shader);
  if (shader == nullptr) {
    g_BaseTextureStage = 0;
    return;
  }
  // From here on the setters write to the new shader, as g_CurrentShader is already set. Its
  // values must be sent anew, since changes made while another shader was current never reached
  // this program.
  Shader_MatricesChanged();
  // A shader without a program leaves the drawing to the built-in one.
  g_BaseTextureStage = shader->program != nullptr ? shader->baseTextureSampler : 0;
  const LightState& lights = g_LightState;
  float colours[kShaderLights][4];
  for (int i = 0; i < kShaderLights; i++) {
    // The enabled factor is multiplied into the colour, so a light whose factor is 0 arrives
    // black.
    for (int c = 0; c < 4; c++) colours[i][c] = lights.colour[i][c] * lights.enabled[i];
  }
  float ambient[4];
  // The lowest byte goes to lane 0: 0x00FF8000 gives 0, 128 / 255 = 0.502, 1 and 0.
  for (int c = 0; c < 4; c++) ambient[c] = (float)((lights.ambientColour >> (8 * c)) & 0xFF) / 255.0f;
  // A uniform the shader lacks has a negative handle, which the setters refuse without effect, so
  // none of these calls needs a test; the same holds for a shader without a program.
  Graphics_SetUniformFArray(shader->ambientColour, 4, ambient);
  Graphics_SetUniformFArray(shader->lightsDirection, 4 * kShaderLights, &lights.direction[0][0]);
  Graphics_SetUniformFArray(shader->lightsColour, 4 * kShaderLights, &colours[0][0]);
  Graphics_SetUniformFArray(shader->lightsPosRange, 4 * kShaderLights, &lights.posRange[0][0]);
  const int32_t lighting[4] = {g_RenderStates.GetRenderState(kRenderLighting) != 0 ? 1 : 0, 0, 0, 0};
  Graphics_SetUniformB(shader->lightingEnabled, 1, lighting);
}

// Drops the selection at once, without a flush or a GL call, so anything still batched has to be
// drawn beforehand if it needs the shader.
void Shader_ForgetSelection() {
  if (g_CurrentShader != nullptr) g_BaseTextureStage = 0;
  g_RequestedShader = nullptr;
  g_CurrentShader = nullptr;
  g_ShaderPending = 0;
}

void Shader_PrepareDraw() {
  CShader* shader = g_CurrentShader;
  if (shader == nullptr || shader->program == nullptr) {
    // The built-in program is about to take over, so the record is cleared; otherwise the next
    // script draw could believe its program still in use and skip the switch.
    s_InUse = 0;
    FixedFunction_Prepare();
    return;
  }
  CShaderProgram& program = *shader->program;
  UseProgram(program.program);
  float correction[4];
  Graphics_ClipCorrection(correction);
  // The last values sent are kept with each program, because GL keeps uniforms per program: after
  // a change of shader the comparison is still against what this one received.
  if (std::memcmp(correction, program.clipSent, sizeof correction) != 0) {
    std::memcpy(program.clipSent, correction, sizeof correction);
    g_GraphicsDevice.gl->Uniform4fv(program.clipLocation, 1, correction);
  }
  // The alpha test of the render states holds for script programs too.
  const FixedFunctionInputs& in = FixedFunction_Inputs();
  // A first lane of 0 stands for no test: function 5 with reference 0.5 is sent as 5, 0.5, and as
  // 0, 0.5 while the test is off.
  const float alphaTest[2] = {in.alphaTest ? (float)in.alphaFunc : 0.0f, in.alphaRef};
  if (std::memcmp(alphaTest, program.alphaTestSent, sizeof alphaTest) != 0) {
    std::memcpy(program.alphaTestSent, alphaTest, sizeof alphaTest);
    g_GraphicsDevice.gl->Uniform2fv(program.alphaTestLocation, 1, alphaTest);
  }
}

// Sends all five matrix slots to the current shader if it declares ts_Matrices. Shader_Apply calls
// it too, so a newly selected shader starts with the present matrices.
void Shader_MatricesChanged() {
  CShader* shader = g_CurrentShader;
  if (shader == nullptr || shader->matrices < 0) return;
  float matrices[5 * 16];
  for (int i = 0; i < 5; i++) std::memcpy(matrices + 16 * i, Graphics_MatrixSlot(i).m, sizeof(float) * 16);
  Graphics_SetUniformMatrix(shader->matrices, 5, matrices);
}

// ---- Setters ----

bool Graphics_SetUniformF(int32_t handle, int32_t count, const float values[4]) {
  // The typed setters differ only in the type of their input; the row decides how a value is
  // stored, so an integer given to a float row becomes a float.
  return WriteSingle(handle, count, values);
}
bool Graphics_SetUniformI(int32_t handle, int32_t count, const int32_t values[4]) {
  return WriteSingle(handle, count, values);
}
bool Graphics_SetUniformB(int32_t handle, int32_t count, const int32_t values[4]) {
  return WriteSingle(handle, count, values);
}
bool Graphics_SetUniformFArray(int32_t handle, int32_t count, const float* values) {
  return WriteArray(handle, count, values);
}
bool Graphics_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values) {
  return WriteArray(handle, count, values);
}

bool Graphics_SetUniformMatrix(int32_t handle, int32_t n, const float* matrices) {
  // Each matrix is four registers, its rows; a row of fewer registers takes
  // as many as it has, so its neighbours are never written.
  if (n <= 0) return Row(handle) != nullptr;
  // `matrices` holds 16 floats for each matrix whatever the row's shape. A single mat3 row has 3
  // registers, so it takes the first 12 floats, and Send leaves out the fourth lane of each
  // register.
  return Write(handle, matrices, 4 * n);
}
