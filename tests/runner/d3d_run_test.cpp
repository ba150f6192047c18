// Whole runs of packages written from the package source that call the
// 3-D built-ins: an older package builds, saves and loads a model through
// the d3d_ names and draws it off-screen; a newer one uses the matrix stack
// and the draw_light names, and cannot name a d3d_ built-in at all.
#include <string>

#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::RunResult;

// The lines of the -output file that are a single number.
std::string NumberLines(const std::string& output) {
  std::string numbers;
  for (const std::string& line : headless::Lines(output)) {
    if (!line.empty() && line.find_first_not_of("-0123456789.") == std::string::npos) numbers += line + "\n";
  }
  return numbers;
}

// Prints the number the last call left on the stack.
constexpr const char* kPrint = R"(
    call.i show_debug_message, 1
    popz.v
)";

std::string Push(double value) { return "    push.d " + std::to_string(value) + "\n    conv.d.v\n"; }

// Pushes the numbers for a call, last argument first.
std::string PushAll(std::initializer_list<double> values) {
  std::string code;
  for (auto it = std::rbegin(values); it != std::rend(values); ++it) code += Push(*it);
  return code;
}

// An older package (version major 1): a model with a block is saved (1),
// loaded into a second model (1), a missing file answers 0, both models are
// drawn, and the matrix built-ins every package has answer (a sphere passes
// the frustum before it is built: 1).
std::string OlderPackage() {
  std::string code = "    call.i d3d_model_create, 0\n    pop.v.v global.m\n";
  code += PushAll({30, 20, 10, 3, 2, 1, 0.5, 4});
  code += "    push.v global.m\n    call.i d3d_model_block, 9\n    popz.v\n";
  code += "    push.s \"models/m.d3d\"\n    conv.s.v\n    push.v global.m\n    call.i d3d_model_save, 2\n";
  code += kPrint;
  code += "    call.i d3d_model_create, 0\n    pop.v.v global.n\n";
  code += "    push.s \"models/m.d3d\"\n    conv.s.v\n    push.v global.n\n    call.i d3d_model_load, 2\n";
  code += kPrint;
  code += "    push.s \"absent.d3d\"\n    conv.s.v\n    push.v global.n\n    call.i d3d_model_load, 2\n";
  code += kPrint;
  code += PushAll({0, 0, 0, -1}) + "    push.v global.n\n    call.i d3d_model_draw, 5\n    popz.v\n";
  code += PushAll({0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 8}) + "    call.i d3d_draw_cylinder, 11\n    popz.v\n";
  code += PushAll({1, 1, 1, 0}) + "    call.i frustum_test_sphere, 4\n" + kPrint;
  return R"(format 15
general
  rooms 0
  size 64 48
end
global m
global n
code room_draw
)" + code + R"(
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_drawer
  event draw 0 room_draw
end
room rm_first
  instance 0 0 obj_drawer
end
)";
}

// A newer package (version major 2): the matrix stack is empty (1), a push
// makes it not (0), and the lights go by their draw_ names.
std::string NewerPackage(const char* extra) {
  std::string code = "    call.i matrix_stack_is_empty, 0\n" + std::string(kPrint);
  code += "    call.i matrix_stack_push, 0\n    popz.v\n";
  code += "    call.i matrix_stack_is_empty, 0\n" + std::string(kPrint);
  code += PushAll({0, 1}) + "    call.i draw_light_enable, 2\n    popz.v\n";
  code += extra;
  return R"(format 15
general
  rooms 0
  version 2 0 0 0
end
code room_create
)" + code + R"(
    call.i game_end, 0
    popz.v
    exit.i
end
room rm_first code=room_create
end
)";
}

class D3DRunTest : public headless::HeadlessProcessTest {
 protected:
  // The one file of that name under the data home, or "".
  std::string FindSaved(const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
      if (entry.path().filename() == name) return headless::ReadFile(entry.path());
    }
    return "";
  }
};

TEST_F(D3DRunTest, AnOlderPackageSavesLoadsAndDrawsModels) {
  const RunResult r = RunPackage(BuildPackage(OlderPackage()));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  EXPECT_EQ(NumberLines(r.output), "1\n1\n0\n1\n") << r.output;
  // One block command: type 10, its eight floats, two zero words.
  EXPECT_EQ(FindSaved("m.d3d"),
            "100\n1\n10    30.0000    20.0000    10.0000     3.0000     2.0000     1.0000     0.5000     4.0000"
            "     0.0000     0.0000\n");
}

TEST_F(D3DRunTest, ANewerPackageHasTheMatrixStackAndNoD3DNames) {
  const RunResult r = RunPackage(BuildPackage(NewerPackage("")));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  EXPECT_EQ(NumberLines(r.output), "1\n0\n") << r.output;
  // A d3d_ name cannot be linked in a newer package: the run ends with 1.
  const RunResult refused =
      RunPackage(BuildPackage(NewerPackage("    call.i d3d_model_create, 0\n    popz.v\n"), "newer_d3d.win"));
  EXPECT_EQ(refused.exitCode, 1) << refused.stderrText << refused.output;
}

}  // namespace
