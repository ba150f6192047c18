// Whole headless runs of packages whose code calls the resource built-ins
// with the argument counts of their package form (a current general chunk
// with the newer package format, an older general chunk with the older
// format) and prints what they read back.
#include <algorithm>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_code_text.h"

namespace {

using headless::RunResult;
using pkgcode::CallAndDrop;
using pkgcode::Print;
using pkgcode::PrintCall;

// Objects: 0 obj_a, 1 obj_b (child of obj_a). Script 0 scr_add. Every line
// the room's creation code prints, then the game ends.
std::string Game(bool older, const std::string& calls) {
  return std::string("format 15\ngeneral\n  rooms 0\n") + (older ? "  tag GEN7\n  version 1 0 0 0\n"
                                                                 : "  tag GEN8\n  version 2 0 0 0\n") +
         R"(end
code code_scr_add args=2
    push.v argscope.#0
    push.v argscope.#1
    add.v.v
    ret.v
end
script scr_add code_scr_add
global bg
code rm_create
)" + calls + CallAndDrop("game_end") +
         R"(    exit.i
end
object obj_a depth=7
end
object obj_b parent=obj_a
end
room rm_first code=rm_create
end
)";
}

// What both forms offer, with the same counts.
std::string CommonCalls() {
  // First, so that its report comes before the printed lines.
  return CallAndDrop("object_set_parent", {"0", "1"}) +  // obj_b lies below obj_a: refused
         PrintCall("object_get_name", {"1"}) + PrintCall("object_get_parent", {"1"}) +
         PrintCall("object_get_parent", {"0"}) + PrintCall("object_is_ancestor", {"1", "0"}) +
         PrintCall("asset_get_index", {"\"obj_b\""}) + PrintCall("asset_get_type", {"\"obj_b\""}) +
         PrintCall("asset_get_type", {"\"scr_add\""}) + PrintCall("script_get_name", {"0"}) +
         PrintCall("script_exists", {"0"}) + PrintCall("timeline_add") + PrintCall("timeline_size", {"0"}) +
         PrintCall("sound_exists", {"0"}) + PrintCall("sound_get_kind", {"0"}) +
         PrintCall("background_exists", {"0"});
}

const char* kCommonLines[] = {"obj_b", "0", "-1", "1", "1", "0", "6", "scr_add", "1", "0", "0", "0", "-1", "0"};

class ResourceBuiltinsRun : public headless::HeadlessProcessTest {
 protected:
  // The printed lines after the start-up chatter: those of the -output file
  // that the calls printed, in order.
  static std::vector<std::string> Printed(const RunResult& r, size_t count) {
    std::vector<std::string> lines = headless::Lines(r.output);
    return lines.size() >= count ? std::vector<std::string>(lines.end() - (std::ptrdiff_t)count, lines.end())
                                 : lines;
  }
};

TEST_F(ResourceBuiltinsRun, ACurrentGeneralChunkTakesTheShorterCounts) {
  const std::string calls = CommonCalls() + Print("\"bg\"") + PrintCall("background_get_width", {"-1"}) +
                            pkgcode::Call("background_create_colour", {"32", "16", "8"}) +
                            "    pop.v.v global.bg\n" + PrintCall("background_get_width", {"global.bg"}) +
                            PrintCall("background_get_preload", {"global.bg"}) +
                            PrintCall("background_add_background", {"0"});
  const RunResult r = RunPackage(BuildPackage(Game(false, calls)));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  std::vector<std::string> want(std::begin(kCommonLines), std::end(kCommonLines));
  for (const char* line : {"bg", "-1", "32", "1", "-1"}) want.push_back(line);
  EXPECT_EQ(Printed(r, want.size()), want) << r.output;
  EXPECT_NE((r.output + r.stdoutText).find("Creating a cycle in the parent relation."), std::string::npos)
      << r.output << r.stdoutText;
}

TEST_F(ResourceBuiltinsRun, AnOlderGeneralChunkTakesTheOlderCountsAndNames) {
  const std::string calls = CommonCalls() + Print("\"bg\"") + PrintCall("object_get_depth", {"0"}) +
                            pkgcode::Call("background_create_colour", {"32", "16", "8", "0"}) +
                            "    pop.v.v global.bg\n" + PrintCall("background_get_width", {"global.bg"}) +
                            PrintCall("background_get_preload", {"global.bg"}) +
                            PrintCall("background_add_alpha", {"\"none.png\"", "1"});
  const RunResult r = RunPackage(BuildPackage(Game(true, calls)));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  std::vector<std::string> want(std::begin(kCommonLines), std::end(kCommonLines));
  for (const char* line : {"bg", "7", "32", "0", "-1"}) want.push_back(line);
  EXPECT_EQ(Printed(r, want.size()), want) << r.output;
}

}  // namespace
