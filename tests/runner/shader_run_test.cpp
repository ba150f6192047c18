// A whole headless run of a package that carries shaders: the shaders are
// compiled at load, the invalid one is logged, and the game's code reaches
// them through the shader built-ins until it selects the invalid one, which
// is a fatal report.
#include <string>

#include "headless_process.h"

namespace {

std::string Source() {
  const std::string fixtures = std::string(RUNNER_TEST_SOURCE_DIR) + "/graphics/shaders/";
  return R"(
format 15
general
  rooms 0
end
shader sh_tint
  vertex 2 file ")" + fixtures + R"(tint.vsh"
  fragment 2 file ")" + fixtures + R"(tint.fsh"
  attribute "in_Position"
  attribute "in_Colour"
end
shader -
shader sh_invalid
  vertex 2 "void main() { gl_Position = vec4(0.0); }"
  fragment 2 ""
end
code probe_create
    push.i.e 0
    conv.i.v
    call.i shader_is_compiled, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i shader_is_compiled, 1
    call.i show_debug_message, 1
    popz.v
    push.s "u_tint"
    conv.s.v
    push.i.e 0
    conv.i.v
    call.i shader_get_uniform, 2
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i shader_set, 1
    popz.v
    call.i shader_current, 0
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i shader_set, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_probe
  event create 0 probe_create
end
room rm_first speed=60
  instance 0 0 obj_probe
end
)";
}

// The lines that are numbers only, among the start-up chatter.
std::string NumberLines(const std::string& output) {
  std::string numbers;
  for (const std::string& line : headless::Lines(output)) {
    if (!line.empty() && line.find_first_not_of("-0123456789") == std::string::npos) numbers += line + "\n";
  }
  return numbers;
}

class ShaderRunTest : public headless::HeadlessProcessTest {};

TEST_F(ShaderRunTest, AHeadlessRunCompilesItsShadersAndReportsTheInvalidOneWhenSelected) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const headless::RunResult r = RunPackage(BuildPackage(Source()), true);
  // The empty slot is no shader: the invalid one is index 1. Its uniform
  // handle: ts_Matrices is row 0, u_tint row 1.
  EXPECT_EQ(NumberLines(r.output), "1\n0\n1\n0\n") << r.output;
  const std::string logs = r.output + r.debugOutput;
  EXPECT_NE(logs.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_invalid\":"),
            std::string::npos)
      << logs;
  // The invalid shader keeps the stage of a shader not compiled: the vertex one.
  EXPECT_NE(r.stderrText.find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_invalid\n\n\nInvalid shader"),
            std::string::npos)
      << r.stderrText;
}

}  // namespace
