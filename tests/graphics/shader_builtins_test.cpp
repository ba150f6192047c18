// The shader built-ins as scripts call them, on an off-screen device: their
// reports of misuse, the fatal report of a shader that did not compile, the
// array and matrix forms, and the texture arguments of texture_set_stage and
// the texel sizes (an unknown number from 16385 up names no texture).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/device_ops.h"
#include "graphics/device_textures.h"
#include "graphics/shader_builtins.h"
#include "graphics/shader_error.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "run_harness.h"
#include "script/builtin_table.h"
#include "shader_device.h"

namespace {

// An argument: a number, a text or an array of numbers.
struct Arg {
  RValue v = RValue_MakeUndefined();
  Arg(double d) : v(RValue_MakeReal(d)) {}
  Arg(const char* text) { RValue_InitString(&v, text); }
  explicit Arg(const std::vector<double>& values) {
    v.kind = KIND_ARRAY;
    v.flags = 0;
    v.arr = RefArray_Create(&v);
    for (size_t i = 0; i < values.size(); i++) *RValue_ArrayElement(&v, (int32_t)i) = RValue_MakeReal(values[i]);
  }
};

class ShaderBuiltinsTest : public shaderdevice::ShaderDeviceTest {
 protected:
  void SetUp() override {
    ShaderDeviceTest::SetUp();
    if (IsSkipped()) return;
    int32_t id = -1;
    if (!Function_Find("shader_set", &id)) Shader_RegisterFunctions();
  }
  void TearDown() override {
    Shader_FreeAll();
    GR_Texture_FreeAll();
    ShaderDeviceTest::TearDown();
  }

  double Call(const char* name, std::vector<Arg> args = {}) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = RValue_MakeReal(0.0);
    if (id < 0) return 0;
    std::vector<RValue> raw;
    for (Arg& a : args) raw.push_back(a.v);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)raw.size(), raw.data());
    for (Arg& a : args) RValue_Release(&a.v);
    return result.val;
  }

  // Everything reported so far (run-time reports and fatal messages).
  std::string Reported() {
    std::string text = errors_.Reports();
    for (const std::string& fatal : errors_.Fatal()) text += fatal;
    return text;
  }

  harness::ErrorCapture errors_;
};

TEST_F(ShaderBuiltinsTest, SelectionAndItsReports) {
  CShader* tint = FromFixture("tint");
  EXPECT_EQ(Call("shader_current"), -1);
  Call("shader_set", {0.0});
  EXPECT_EQ(g_CurrentShader, tint);
  EXPECT_EQ(Call("shader_current"), 0);
  EXPECT_EQ(Call("shader_is_compiled", {0.0}), 1);
  EXPECT_EQ(Call("shaders_are_supported"), 1);
  EXPECT_TRUE(errors_.Empty()) << Reported();
  // A handle outside the table changes nothing.
  for (double bad : {1.0, -2.0, 1e9}) {
    Call("shader_set", {bad});
    EXPECT_EQ(g_CurrentShader, tint);
  }
  EXPECT_EQ(Call("shader_is_compiled", {5.0}), 0);
  EXPECT_EQ(Call("shader_get_uniform", {3.0, "u_tint"}), 0);
  const std::string reports = Reported();
  size_t count = 0;
  for (size_t at = reports.find("Illegal shader handle"); at != std::string::npos;
       at = reports.find("Illegal shader handle", at + 1)) {
    count++;
  }
  EXPECT_EQ(count, 5u) << reports;
  // shader_reset takes no argument at all.
  Call("shader_reset", {0.0});
  EXPECT_NE(Reported().find("shader_set: Illegal argument count"), std::string::npos);
  EXPECT_EQ(g_CurrentShader, tint);
  Call("shader_reset");
  EXPECT_EQ(g_CurrentShader, nullptr);
  EXPECT_EQ(Call("shader_current"), -1);
  Call("shader_set", {0.0});
  Call("shader_set", {-1.0});
  EXPECT_EQ(g_CurrentShader, nullptr);
}

TEST_F(ShaderBuiltinsTest, SelectingAShaderThatDidNotCompileIsAFatalReport) {
  // An empty fragment text: the loader's "Invalid shader".
  CShader* invalid = Shader_Create();
  invalid->name = "sh_invalid";
  invalid->sources[2] = "void main() { gl_Position = vec4(0.0); }";
  invalid->sources[3] = "";
  ASSERT_FALSE(Graphics_CompileShader(invalid));
  invalid->error = MM_CopyText("Invalid shader");
  invalid->failedStage = 1;
  bool compiled = true;
  FromTexts("sh_vertex", "void main() { gl_Position = nothing; }", "void main() { gl_FragColor = vec4(1.0); }", 2,
            &compiled);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(Call("shader_is_compiled", {0.0}), 0);
  EXPECT_EQ(Call("shader_is_compiled", {1.0}), 0);
  Call("shader_set", {0.0});
  EXPECT_NE(Reported().find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_invalid\n\n\nInvalid shader\n"),
            std::string::npos)
      << Reported();
  // A fatal report is shown once; the next is another run's.
  harness::ClearErrors();
  Call("shader_set", {1.0});
  EXPECT_NE(Reported().find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_vertex\n\n\n"),
            std::string::npos)
      << Reported();
  EXPECT_EQ(g_ShaderErrorState.reporting, 0);
}

TEST_F(ShaderBuiltinsTest, UniformBuiltinsTakeNumbersArraysAndMatrices) {
  CShader* shader = FromFixture("every_uniform");
  Call("shader_set", {0.0});
  const double fog = Call("shader_get_uniform", {0.0, "u_fog"});
  ASSERT_GE(fog, 0);
  EXPECT_EQ(Call("shader_get_sampler_index", {0.0, "ts_BaseTexture"}), 0);
  EXPECT_EQ(Call("shader_get_uniform", {0.0, std::string(5000, 'x').c_str()}), -1);
  // Numbers beyond the fourth are ignored; a handle of -1 sets nothing.
  Call("shader_set_uniform_f", {fog, 0.5, 0.25, 0.125, 9.0, 9.0});
  EXPECT_EQ(Floats(shader, "u_fog", 3), (std::vector<float>{0.5f, 0.25f, 0.125f}));
  Call("shader_set_uniform_f", {-1.0, 1.0});
  Call("shader_set_uniform_i", {Call("shader_get_uniform", {0.0, "u_mode"}), 2.9});
  EXPECT_EQ(Ints(shader, "u_mode", 1), (std::vector<int>{2}));
  const double steps = Call("shader_get_uniform", {0.0, "u_steps"});
  Call("shader_set_uniform_i_array", {steps, Arg(std::vector<double>{1.0, 2.0, 3.0})});
  EXPECT_EQ(Ints(shader, "u_steps", 3), (std::vector<int>{1, 2, 3}));
  const double levels = Call("shader_get_uniform", {0.0, "u_levels"});
  Call("shader_set_uniform_f_array", {levels, Arg(std::vector<double>{0.5})});
  EXPECT_EQ(Floats(shader, "u_levels[0]", 1), (std::vector<float>{0.5f}));
  EXPECT_TRUE(errors_.Empty()) << Reported();

  // 20 numbers are one matrix; 15 are too few.
  const double transform = Call("shader_get_uniform", {0.0, "u_transform"});
  std::vector<double> twenty;
  for (int i = 0; i < 20; i++) twenty.push_back(i);
  Call("shader_set_uniform_matrix_array", {transform, Arg(twenty)});
  std::vector<float> first16;
  for (int i = 0; i < 16; i++) first16.push_back((float)i);
  EXPECT_EQ(Floats(shader, "u_transform", 16), first16);
  EXPECT_TRUE(errors_.Empty()) << Reported();
  Call("shader_set_uniform_matrix_array", {transform, Arg(std::vector<double>(15, 1.0))});
  EXPECT_NE(Reported().find("Illegal array count"), std::string::npos);
  EXPECT_EQ(Floats(shader, "u_transform", 16), first16);
  // Not an array; an empty one.
  Call("shader_set_uniform_f_array", {fog, 1.0});
  EXPECT_NE(Reported().find("Illegal argument type"), std::string::npos);
  errors_.Fatal().clear();
  harness::ClearErrors();
  Call("shader_set_uniform_f_array", {fog, Arg(std::vector<double>{})});
  EXPECT_NE(Reported().find("Illegal array count"), std::string::npos);
  // shader_set_uniform_matrix sends the world matrix.
  Matrix world;
  Matrix::BuildIdentity(world);
  world.At(3, 1) = 7.0f;
  Graphics_SetMatrix(kMatrixWorld, world);
  Call("shader_set_uniform_matrix", {transform});
  EXPECT_EQ(Floats(shader, "u_transform", 16), std::vector<float>(world.m, world.m + 16));
}

TEST_F(ShaderBuiltinsTest, TextureArgumentsAreIdsOrHandlesTheRegistryGaveOut) {
  // A 100-pixel-wide image lies on a 128-wide texture.
  const std::vector<uint32_t> pixels(100 * 20, 0xFFFFFFFFu);
  const int32_t id = GR_Texture_CreateFromData(100, 20, pixels.data(), 100 * 20 * 4);
  ASSERT_GE(id, 0);
  TPageEntry item{};
  item.texturePage = (int16_t)id;
  const int32_t handle = TextureItem_Handle(&item);
  TPageEntry lost{};
  lost.texturePage = 999;
  const int32_t lostHandle = TextureItem_Handle(&lost);
  EXPECT_EQ(Call("texture_get_texel_width", {(double)id}), 1.0 / 128);
  EXPECT_EQ(Call("texture_get_texel_height", {(double)id}), 1.0 / 32);
  EXPECT_EQ(Call("texture_get_texel_width", {(double)handle}), 1.0 / 128);
  // Numbers no texture or handle stands for: no texture, never an address.
  for (double none : {-1.0, (double)id + 1, 16385.0 + 4096, 1e9, (double)lostHandle}) {
    EXPECT_EQ(Call("texture_get_texel_width", {none}), 1.0) << none;
  }

  auto bound = [&](int stage) {
    int name = -1;
    Gl().ActiveTexture(gl::kTexture0 + stage);
    Gl().GetIntegerv(0x8069 /* GL_TEXTURE_BINDING_2D */, &name);
    Gl().ActiveTexture(gl::kTexture0);
    return name;
  };
  const int glName = (int)GR_Texture_GetNative(id)->glTexture;
  Call("texture_set_stage", {2.0, (double)handle});
  EXPECT_EQ(bound(2), glName);
  // An item whose page is gone leaves the stage as it was.
  Call("texture_set_stage", {2.0, (double)lostHandle});
  EXPECT_EQ(bound(2), glName);
  // An unknown handle value unbinds.
  Call("texture_set_stage", {2.0, 16385.0 + 4096});
  EXPECT_EQ(bound(2), 0);
  Call("texture_set_stage", {2.0, (double)id});
  EXPECT_EQ(bound(2), glName);
  Call("texture_set_stage", {2.0, -1.0});
  EXPECT_EQ(bound(2), 0);
  TextureItem_ForgetHandle(&item);
  TextureItem_ForgetHandle(&lost);
  EXPECT_TRUE(errors_.Empty()) << Reported();
}

}  // namespace
