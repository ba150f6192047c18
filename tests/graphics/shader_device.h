// Shaders made on an off-screen device from the fixtures of
// tests/graphics/shaders (or from texts), and freed with the table.
#pragma once
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "graphics/graphics_services.h"
#include "graphics/shader_program.h"
#include "graphics/shader_table.h"
#include "offscreen_gl.h"
#include "shader_texts.h"

namespace shaderdevice {

class ShaderDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  ShaderDeviceTest(int width = 16, int height = 8) : OffscreenDeviceTest(width, height) {}

  void TearDown() override {
    Shader_FreeAll();
    OffscreenDeviceTest::TearDown();
  }

  // A shader of the texts in source pair `pair` (1..4), compiled; *compiled
  // says what the compilation answered.
  CShader* FromTexts(const std::string& name, const std::string& vertex, const std::string& fragment, int pair = 2,
                     bool* compiled = nullptr) {
    CShader* shader = Shader_Create();
    shader->name = Keep(name);
    shader->sources[2 * (pair - 1)] = Keep(vertex);
    shader->sources[2 * (pair - 1) + 1] = Keep(fragment);
    const bool ok = Graphics_CompileShader(shader);
    if (compiled != nullptr) *compiled = ok;
    return shader;
  }

  // A fixture pair (NAME.vsh, NAME.fsh) that must compile.
  CShader* FromFixture(const std::string& name, int pair = 2) {
    bool compiled = false;
    CShader* shader =
        FromTexts(name, shadertext::Fixture(name + ".vsh"), shadertext::Fixture(name + ".fsh"), pair, &compiled);
    EXPECT_TRUE(compiled) << (shader->error ? shader->error : "");
    EXPECT_NE(shader->program, nullptr);
    return shader;
  }

  // Makes the shader current as shader_set does.
  void Select(CShader* shader) {
    Shader_Request(shader);
    if (g_ShaderPending) Shader_Apply();
  }

  // The GL values of a uniform of the current program.
  std::vector<float> Floats(CShader* shader, const char* name, int count) {
    std::vector<float> values((size_t)count, -99.0f);
    Gl().GetUniformfv(shader->program->program, Gl().GetUniformLocation(shader->program->program, name), values.data());
    return values;
  }
  std::vector<int> Ints(CShader* shader, const char* name, int count) {
    std::vector<int> values((size_t)count, -99);
    Gl().GetUniformiv(shader->program->program, Gl().GetUniformLocation(shader->program->program, name), values.data());
    return values;
  }

 private:
  const char* Keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }
  std::list<std::string> texts_;
};

}  // namespace shaderdevice
