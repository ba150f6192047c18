// A whole headless run whose room's creation code asks the built-ins that
// allocate from an argument for sizes they cannot make and prints their
// answers: each refuses at once with its failure value, and its one line
// reaches the -output file. The run is held to allocations of 512 MB at most
// (where the runner carries the address sanitizer), so a refusal that came
// after a try would end the run instead.
#include <algorithm>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_code_text.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

class SizeRefusalsRunTest : public headless::HeadlessProcessTest {};

// A real operand pushed as a value (sizes beyond the 32-bit range).
std::string Real(const std::string& value) { return "    push.d " + value + "\n    conv.d.v\n"; }

// Calls the function with the operands, pushed last first; its result stays
// on the stack.
std::string CallOf(const std::string& function, const std::vector<std::string>& pushed) {
  std::string s;
  for (auto p = pushed.rbegin(); p != pushed.rend(); ++p) s += *p;
  return s + "    call.i " + function + ", " + std::to_string(pushed.size()) + "\n";
}

// Prints what the function gives for the operands.
std::string PrintCallOf(const std::string& function, const std::vector<std::string>& pushed) {
  return CallOf(function, pushed) + pkgcode::PrintTop();
}

std::string Game() {
  using pkgcode::Push;
  const std::string calls =
      PrintCallOf("buffer_create", {Real("2147483648"), Push("0"), Push("1")}) +
      PrintCallOf("surface_create", {Real("16384"), Real("16384")}) +
      PrintCallOf("layer_tilemap_create",
                  {Push("\"ground\""), Push("0"), Push("0"), Push("0"), Real("100000"), Real("100000")}) +
      PrintCallOf("array_create", {Real("300000000"), Push("0")}) +
      PrintCallOf("vertex_create_buffer_ext", {Real("1000000000000")}) +
      PrintCallOf("ds_grid_create", {Real("100000"), Real("100000")}) + pkgcode::Call("ds_list_create") +
      "    pop.v.v global.l\n" + CallOf("ds_list_set", {Push("global.l"), Real("4294967296"), Push("1")}) +
      "    popz.v\n" +
      PrintCallOf("ds_list_size", {Push("global.l")}) + pkgcode::CallAndDrop("game_end");
  return R"(format 15
general
  version 2 0 0 0
  rooms 0
end
global l
)" + pkgcode::Code("room_create", calls) +
         R"(background ts_ground tile_width=8 tile_height=8 columns=1 frames_per_tile=1 tile_count=1 tiles 0
room rm_sizes record_version=2 code=room_create
  layer Ground id=5 depth=100 type=3
end
)";
}

TEST_F(SizeRefusalsRunTest, EachSizeThatCannotBeMadeIsRefusedWithALineInTheOutputFile) {
  const fs::path package = BuildPackage(Game());
  const RunResult r = RunPackage(
      package, false, "timeout -s KILL 60 env ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  const char* lines[] = {
      "buffer_create: a size of 2147483648 bytes is beyond the largest buffer (2147482623 bytes); refused",
      "surface_create: a surface of 16384 by 16384 pixels is outside 1 to 8192 pixels a side; refused",
      "layer_tilemap_create: a tile map of 100000 by 100000 cells is outside 0 to 65536 cells a side or 16777216 "
      "cells in all; refused",
      "array_create: a size of 300000000 elements is beyond the most an array is made with (67108864); refused",
      "vertex_create_buffer_ext: a size of 1000000000000 bytes is beyond the largest vertex buffer (2147483647 "
      "bytes); refused",
      "ds_grid_create: a grid of 100000 by 100000 cells is outside 0 to 16777216 cells a side or in all; refused",
      "ds_list_set: a position of 4294967296 is beyond the largest list (16777216 values); refused",
  };
  const std::vector<std::string> out = Lines(r.output);
  for (const char* line : lines) EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << line << "\n" << r.output;
  // The answers in order, each after its call's line: the failure values,
  // and a list that stayed empty.
  std::vector<std::string> answers;
  for (const std::string& line : out)
    if (line.find("refused") == std::string::npos) answers.push_back(line);
  const std::vector<std::string> expected = {"-1", "-1", "-1", "undefined", "-1", "-1", "0"};
  ASSERT_GE(answers.size(), expected.size()) << r.output;
  EXPECT_EQ(std::vector<std::string>(answers.end() - (std::ptrdiff_t)expected.size(), answers.end()), expected)
      << r.output;
}

}  // namespace
