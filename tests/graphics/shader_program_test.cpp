// Shader programs on an off-screen device: which texts are compiled and how
// failures are kept, the uniform table's register model over GL's uniforms,
// the setters (read back from GL) and the built-in uniforms a selection
// sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/matrix.h"
#include "graphics/device_ops.h"
#include "graphics/gpu_state.h"
#include "graphics/light_state.h"
#include "graphics/vertex_batch.h"
#include "run_settings_builder.h"
#include "shader_device.h"

namespace {

using shaderdevice::ShaderDeviceTest;

const char* const kPlainVertex =
    "attribute vec3 in_Position;\nuniform mat4 ts_Matrices[5];\n"
    "void main() { gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0); }\n";
const char* const kPlainFragment = "uniform vec4 u_colour;\nvoid main() { gl_FragColor = u_colour; }\n";

class ShaderProgramTest : public ShaderDeviceTest {};

TEST_F(ShaderProgramTest, TheDesktopPairIsCompiledAndTheEsPairWhenItIsEmpty) {
  bool compiled = false;
  // Pair 2 compiles; a broken pair 1 beside it is never looked at.
  CShader* desktop = Shader_Create();
  desktop->sources[0] = "broken";
  desktop->sources[1] = "broken";
  desktop->sources[2] = kPlainVertex;
  desktop->sources[3] = kPlainFragment;
  desktop->sources[4] = "not GLSL: the pair no device here compiles";
  desktop->sources[5] = "";
  EXPECT_TRUE(Graphics_CompileShader(desktop));
  EXPECT_NE(desktop->program, nullptr);
  // Pair 1 when pair 2 is empty.
  CShader* es = FromTexts("es", kPlainVertex, kPlainFragment, 1, &compiled);
  EXPECT_TRUE(compiled);
  EXPECT_NE(es->program, nullptr);
  // A chosen pair missing a text: false, and no error text of its own.
  for (int missing : {2, 3}) {
    CShader* half = Shader_Create();
    half->sources[2] = kPlainVertex;
    half->sources[3] = kPlainFragment;
    half->sources[missing] = missing == 2 ? nullptr : "";
    EXPECT_FALSE(Graphics_CompileShader(half));
    EXPECT_EQ(half->error, nullptr);
    EXPECT_EQ(half->program, nullptr);
  }
}

TEST_F(ShaderProgramTest, FailuresKeepTheLogAndTheStageAndWarningsAreNoFailure) {
  struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
    bool compiles;
    uint8_t stage;
  };
  const Case cases[] = {
      {"vertex error", "void main() { gl_Position = undeclared; }", kPlainFragment, false, 0},
      {"fragment error", kPlainVertex, "void main() { gl_FragColor = vec3(1.0); }", false, 1},
      // The stages do not agree on a varying: the link fails, counted as the
      // fragment program's.
      {"link error", "varying vec2 v;\nvoid main() { v = vec2(0.0); gl_Position = vec4(0.0); }",
       "varying vec3 v;\nvoid main() { gl_FragColor = vec4(v, 1.0); }", false, 1},
      {"warnings only", "#extension GL_RUNNER_no_such_extension : warn\nvoid main() { gl_Position = vec4(0.0); }",
       kPlainFragment, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool compiled = false;
    CShader* shader = FromTexts(c.name, c.vertex, c.fragment, 2, &compiled);
    EXPECT_EQ(compiled, c.compiles);
    EXPECT_EQ(shader->program != nullptr, c.compiles);
    if (c.compiles) {
      EXPECT_EQ(shader->error, nullptr) << shader->error;
      continue;
    }
    ASSERT_NE(shader->error, nullptr);
    EXPECT_GT(std::string(shader->error).size(), 0u);
    EXPECT_EQ(shader->failedStage, c.stage);
  }
}

TEST_F(ShaderProgramTest, TheUniformTableKeepsTheRegisterModel) {
  CShader* shader = FromFixture("every_uniform");
  ASSERT_NE(shader->program, nullptr);
  struct Row {
    const char* name;
    bool vertex;
    int32_t set, index, count, uniformClass, type, columns, rows, elements;
  };
  // The vertex program's uniforms in the order its text declares them, then
  // the fragment program's; registers counted per program and kind.
  const Row expected[] = {
      {"ts_Matrices", true, kRegisterFloat, 0, 20, kUniformMatrix, kUniformFloat, 4, 4, 5},
      {"ts_Lights_Direction", true, kRegisterFloat, 20, 8, kUniformVector, kUniformFloat, 4, 1, 8},
      {"ts_Lights_PosRange", true, kRegisterFloat, 28, 8, kUniformVector, kUniformFloat, 4, 1, 8},
      {"ts_Lights_Colour", true, kRegisterFloat, 36, 8, kUniformVector, kUniformFloat, 4, 1, 8},
      {"ts_AmbientColour", true, kRegisterFloat, 44, 1, kUniformVector, kUniformFloat, 4, 1, 1},
      {"ts_LightingEnabled", true, kRegisterBool, 0, 1, kUniformScalar, kUniformBool, 1, 1, 1},
      {"u_scale", true, kRegisterFloat, 45, 1, kUniformScalar, kUniformFloat, 1, 1, 1},
      {"u_offset", true, kRegisterFloat, 46, 1, kUniformVector, kUniformFloat, 2, 1, 1},
      {"u_mode", true, kRegisterInt, 0, 1, kUniformScalar, kUniformInt, 1, 1, 1},
      {"u_flag", true, kRegisterBool, 1, 1, kUniformScalar, kUniformBool, 1, 1, 1},
      {"u_transform", true, kRegisterFloat, 47, 4, kUniformMatrix, kUniformFloat, 4, 4, 1},
      {"u_normalMatrix", true, kRegisterFloat, 51, 3, kUniformMatrix, kUniformFloat, 3, 3, 1},
      {"u_weights", true, kRegisterFloat, 54, 3, kUniformVector, kUniformFloat, 4, 1, 3},
      {"ts_BaseTexture", false, kRegisterSampler, 0, 1, kUniformObject, kUniformSampler2D, 1, 1, 1},
      {"u_fog", false, kRegisterFloat, 0, 1, kUniformVector, kUniformFloat, 3, 1, 1},
      {"u_steps", false, kRegisterInt, 0, 1, kUniformVector, kUniformInt, 3, 1, 1},
      {"u_switches", false, kRegisterBool, 0, 1, kUniformVector, kUniformBool, 2, 1, 1},
      {"u_rotation", false, kRegisterFloat, 1, 2, kUniformMatrix, kUniformFloat, 2, 2, 1},
      {"u_levels", false, kRegisterFloat, 3, 4, kUniformScalar, kUniformFloat, 1, 1, 4},
  };
  const std::vector<ShaderUniform>& rows = shader->program->uniforms;
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); i++) {
    const Row& e = expected[i];
    const ShaderUniform& u = rows[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(u.name, e.name);
    EXPECT_EQ(u.vertex != 0, e.vertex);
    EXPECT_EQ(u.registerSet, e.set);
    EXPECT_EQ(u.registerIndex, e.index);
    EXPECT_EQ(u.registerCount, e.count);
    EXPECT_EQ(u.uniformClass, e.uniformClass);
    EXPECT_EQ(u.type, e.type);
    EXPECT_EQ(u.columns, e.columns);
    EXPECT_EQ(u.rows, e.rows);
    EXPECT_EQ(u.elements, e.elements);
    EXPECT_EQ(Shader_GetUniform(shader, e.name), (int32_t)i);
  }
  // The built-in uniforms' handles, and the sampler's register.
  EXPECT_EQ(shader->matrices, 0);
  EXPECT_EQ(shader->lightsDirection, 1);
  EXPECT_EQ(shader->lightsPosRange, 2);
  EXPECT_EQ(shader->lightsColour, 3);
  EXPECT_EQ(shader->ambientColour, 4);
  EXPECT_EQ(shader->lightingEnabled, 5);
  EXPECT_EQ(shader->baseTextureSampler, 0);
  EXPECT_EQ(Shader_GetSampler(shader, "ts_BaseTexture"), 0);
  EXPECT_EQ(Shader_GetSampler(shader, "u_fog"), -1);
  EXPECT_EQ(Shader_GetUniform(shader, "u_missing"), -1);
}

TEST_F(ShaderProgramTest, NamesOfAnyLengthAreKeptWholeAndFound) {
  const std::string longName = "u_" + std::string(300, 'n');
  const std::string fragment = "uniform vec4 " + longName + ";\nvoid main() { gl_FragColor = " + longName + "; }\n";
  bool compiled = false;
  CShader* shader = FromTexts("long", kPlainVertex, fragment, 2, &compiled);
  ASSERT_TRUE(compiled) << shader->error;
  const int32_t handle = Shader_GetUniform(shader, longName.c_str());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(shader->program->uniforms[(size_t)handle].name, longName);
  EXPECT_EQ(Shader_GetUniform(shader, std::string(100000, 'u').c_str()), -1);
}

class UniformSetterTest : public ShaderDeviceTest {
 protected:
  void SetUp() override {
    ShaderDeviceTest::SetUp();
    if (IsSkipped()) return;
    shader_ = FromFixture("every_uniform");
    Select(shader_);
  }
  int32_t Handle(const char* name) { return Shader_GetUniform(shader_, name); }
  CShader* shader_ = nullptr;
};

TEST_F(UniformSetterTest, SingleValuesFillTheFirstRegisterWithZeros) {
  const float two[4] = {1.0f, 2.0f, 7.0f, 7.0f};
  EXPECT_TRUE(Graphics_SetUniformF(Handle("u_fog"), 2, two));
  EXPECT_EQ(Floats(shader_, "u_fog", 3), (std::vector<float>{1.0f, 2.0f, 0.0f}));
  // Only the uniform's own lanes reach it.
  EXPECT_TRUE(Graphics_SetUniformF(Handle("u_offset"), 3, two));
  EXPECT_EQ(Floats(shader_, "u_offset", 2), (std::vector<float>{1.0f, 2.0f}));
  // Integers and booleans take script numbers truncated towards zero; a
  // float setter on an integer uniform truncates as well.
  const int32_t mode[4] = {2, 0, 0, 0};
  EXPECT_TRUE(Graphics_SetUniformI(Handle("u_mode"), 1, mode));
  EXPECT_EQ(Ints(shader_, "u_mode", 1), (std::vector<int>{2}));
  const float almostTwo[4] = {-1.9f, 0, 0, 0};
  EXPECT_TRUE(Graphics_SetUniformF(Handle("u_mode"), 1, almostTwo));
  EXPECT_EQ(Ints(shader_, "u_mode", 1), (std::vector<int>{-1}));
  const int32_t on[4] = {5, 0, 0, 0};
  EXPECT_TRUE(Graphics_SetUniformB(Handle("u_flag"), 1, on));
  EXPECT_EQ(Ints(shader_, "u_flag", 1), (std::vector<int>{1}));
  // Handles that name no row: nothing is set.
  EXPECT_FALSE(Graphics_SetUniformF(-1, 2, two));
  EXPECT_FALSE(Graphics_SetUniformF((int32_t)shader_->program->uniforms.size(), 2, two));
}

TEST_F(UniformSetterTest, ArraysArePackedIntoRegistersOfFour) {
  const float nines[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(Graphics_SetUniformFArray(Handle("u_weights"), 12, nines));
  // Five values on three registers: values 1 to 4, then (5, 0, 0, 0); the
  // third register is not written.
  const float five[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(Graphics_SetUniformFArray(Handle("u_weights"), 5, five));
  EXPECT_EQ(Floats(shader_, "u_weights[0]", 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(Floats(shader_, "u_weights[1]", 4), (std::vector<float>{5, 0, 0, 0}));
  EXPECT_EQ(Floats(shader_, "u_weights[2]", 4), (std::vector<float>{9, 9, 9, 9}));
  // A float array: one value a register; more values than registers stop at
  // the last.
  const float levels[6] = {0.5f, 0.25f, 0.125f, 1, 2, 3};
  EXPECT_TRUE(Graphics_SetUniformFArray(Handle("u_levels"), 6, levels));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(Floats(shader_, ("u_levels[" + std::to_string(i) + "]").c_str(), 1)[0], levels[i]);
  }
  // A 2 x 2 matrix: two registers of two values, GLSL's columns.
  const float rotation[4] = {1, 2, 3, 4};
  EXPECT_TRUE(Graphics_SetUniformFArray(Handle("u_rotation"), 4, rotation));
  EXPECT_EQ(Floats(shader_, "u_rotation", 4), (std::vector<float>{1, 2, 3, 4}));
  const int32_t steps[3] = {1, 8, 4};
  EXPECT_TRUE(Graphics_SetUniformIArray(Handle("u_steps"), 3, steps));
  EXPECT_EQ(Ints(shader_, "u_steps", 3), (std::vector<int>{1, 8, 4}));
}

TEST_F(UniformSetterTest, MatricesNeverReachPastTheirUniform) {
  float normal[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(Graphics_SetUniformFArray(Handle("u_normalMatrix"), 9, normal));
  // Two matrices on one 4 x 4 uniform: the first is set, the registers after
  // it (the next uniform's) are not.
  std::vector<float> two(32);
  for (int i = 0; i < 32; i++) two[(size_t)i] = (float)(i + 100);
  EXPECT_TRUE(Graphics_SetUniformMatrix(Handle("u_transform"), 2, two.data()));
  EXPECT_EQ(Floats(shader_, "u_transform", 16), std::vector<float>(two.begin(), two.begin() + 16));
  EXPECT_EQ(Floats(shader_, "u_normalMatrix", 9), std::vector<float>(normal, normal + 9));
  // A 3 x 3 uniform takes three registers of three lanes from one matrix.
  EXPECT_TRUE(Graphics_SetUniformMatrix(Handle("u_normalMatrix"), 1, two.data()));
  EXPECT_EQ(Floats(shader_, "u_normalMatrix", 9), (std::vector<float>{100, 101, 102, 104, 105, 106, 108, 109, 110}));
}

TEST_F(UniformSetterTest, SelectionSendsTheMatricesAndTheLights) {
  harness::RunSettings settings;
  settings.KeepLights();
  Matrix world;
  Matrix::BuildIdentity(world);
  world.At(3, 0) = 5.0f;
  Graphics_SetMatrix(kMatrixWorld, world);
  // The engine's five matrices, rows as GLSL columns, follow every change.
  for (int slot = 0; slot < 5; slot++) {
    const Matrix& m = Graphics_MatrixSlot(slot);
    EXPECT_EQ(Floats(shader_, ("ts_Matrices[" + std::to_string(slot) + "]").c_str(), 16),
              std::vector<float>(m.m, m.m + 16))
        << "matrix " << slot;
  }
  Graphics_SetAmbientLight(0x80402010u);
  Graphics_DefineDirectionalLight(3, 0.0f, 1.0f, 0.0f, 0x0000FFu);
  Graphics_DefinePointLight(3, 10.0f, 20.0f, 30.0f, 40.0f, 0x00FF00u);
  Graphics_EnableLight(3, true);
  g_RenderStates.SetRenderState(kRenderLighting, 1);
  Select(nullptr);
  Select(shader_);
  EXPECT_EQ(Floats(shader_, "ts_AmbientColour", 4),
            (std::vector<float>{0x10 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f}));
  EXPECT_EQ(Floats(shader_, "ts_Lights_Colour[3]", 4), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(Floats(shader_, "ts_Lights_Direction[3]", 4), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(Floats(shader_, "ts_Lights_PosRange[3]", 4), (std::vector<float>{10, 20, 30, 40}));
  EXPECT_EQ(Ints(shader_, "ts_LightingEnabled", 1), (std::vector<int>{1}));
  // A disabled light sends black with alpha 0; where it is stays.
  Graphics_EnableLight(3, false);
  Select(nullptr);
  Select(shader_);
  EXPECT_EQ(Floats(shader_, "ts_Lights_Colour[3]", 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(Floats(shader_, "ts_Lights_PosRange[3]", 4), (std::vector<float>{10, 20, 30, 40}));
}

TEST_F(UniformSetterTest, WithoutTheShaderCurrentNoSetterActs) {
  const float one[4] = {1, 1, 1, 1};
  Select(nullptr);
  EXPECT_EQ(g_CurrentShader, nullptr);
  EXPECT_FALSE(Graphics_SetUniformF(Handle("u_fog"), 3, one));
  EXPECT_EQ(Floats(shader_, "u_fog", 3), (std::vector<float>{0, 0, 0}));
}

}  // namespace
