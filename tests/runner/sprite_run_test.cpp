// Whole headless runs of packages whose room code makes sprites from an
// image file beside the package and saves their frames, once with the newer
// general chunk and once with the older one, each calling the sprite
// built-ins with the argument counts its form registers. Pillow makes the
// image and judges the saved files.
#include "headless_process.h"
#include "python_oracle.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

// The pushes of one argument; arguments go on the stack last first.
std::string Number(int value) { return "    push.i.e " + std::to_string(value) + "\n    conv.i.v\n"; }
std::string Text(const std::string& text) { return "    push.s \"" + text + "\"\n    conv.s.v\n"; }
std::string Global(const std::string& name) { return "    push.v global." + name + "\n"; }

std::string Call(const std::string& name, const std::vector<std::string>& args) {
  std::string code;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) code += *arg;
  return code + "    call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Show(const std::string& value) { return value + "    call.i show_debug_message, 1\n    popz.v\n"; }
std::string Drop(const std::string& value) { return value + "    popz.v\n"; }
std::string Keep(const std::string& value, const std::string& name) {
  return value + "    pop.v.v global." + name + "\n";
}

// A package of one room whose creation code is `code`, then the game ends.
std::string Package(const std::string& general, const std::string& code) {
  return "format 15\ngeneral\n  name \"SpriteRun\"\n  rooms 0\n" + general + "end\ncode room_create\n" + code +
         "    call.i game_end, 0\n    popz.v\n    exit.i\nend\nroom rm_sprites code=room_create\nend\n";
}

// strip.png, 96 x 32, every pixel different, alpha varying.
const char kMakeStrip[] = R"(
import sys
import numpy as np
from PIL import Image
folder = open(sys.argv[1]).read().strip()
y, x = np.mgrid[0:32, 0:96]
strip = np.stack([(x * 7) % 256, (y * 9) % 256, ((x + y) * 5) % 256, 255 - (x % 4) * 60], axis=-1)
Image.fromarray(strip.astype(np.uint8), 'RGBA').save(folder + '/strip.png')
)";

// For each "file left width" of the input after the folders: whether the
// saved file holds the columns left .. left + width of strip.png.
const char kCompareSaved[] = R"(
import sys
from PIL import Image
lines = open(sys.argv[1]).read().split('\n')
game, save = lines[0].split()
strip = Image.open(game + '/strip.png').convert('RGBA')
for line in lines[1:]:
    if not line.strip():
        continue
    name, left, width = line.split()
    left, width = int(left), int(width)
    saved = Image.open(save + '/' + name)
    print(name, saved.size, list(saved.getdata()) == list(strip.crop((left, 0, left + width, 32)).getdata()))
)";

class SpriteRunTest : public headless::HeadlessProcessTest {
 protected:
  void SetUp() override {
    HeadlessProcessTest::SetUp();
    oracle::RunPythonText(kMakeStrip, root_.string());
  }
  fs::path SaveArea() const { return root_ / "data" / "runner" / "local" / "SpriteRun"; }
  std::vector<std::string> Compare(const std::string& files) {
    return oracle::RunPython(kCompareSaved, root_.string() + " " + SaveArea().string() + "\n" + files);
  }
};

TEST_F(SpriteRunTest, TheNewerGeneralChunkAddsSavesAndDownloadsWithItsCounts) {
  std::string code;
  code += Keep(Call("sprite_add", {Text("strip.png"), Number(3), Number(0), Number(0), Number(0), Number(0)}), "s");
  code += Show(Global("s"));
  code += Show(Call("sprite_get_number", {Global("s")}));
  code += Show(Call("sprite_get_width", {Global("s")}));
  code += Drop(Call("sprite_save", {Global("s"), Number(1), Text("frame1.png")}));
  code += Drop(Call("sprite_save_strip", {Global("s"), Text("whole.png")}));
  code += Drop(Call("sprite_save", {Global("s"), Number(0), Text("../outside.png")}));
  code += Show(Call("sprite_get_speed_type", {Global("s")}));
  code += Show(Call("sprite_replace",
                    {Global("s"), Text("http://host.invalid/a.png"), Number(1), Number(0), Number(0), Number(0),
                     Number(0)}));
  const RunResult r = RunPackage(BuildPackage(Package("  version 2 0 0 0\n", code)));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // The save outside the save area is refused, and said.
  const std::string refused =
      "Error! not allowing save with filename '" + (root_.parent_path() / "outside.png").string() + "'";
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"0", "3", "32", refused, "0", "1"})) << r.stderrText;
  EXPECT_EQ(Compare("frame1.png 32 32\nwhole.png 0 96\n"),
            (std::vector<std::string>{"frame1.png (32, 32) True", "whole.png (96, 32) True"}));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "outside.png"));
  EXPECT_FALSE(fs::exists(SaveArea().parent_path() / "outside.png"));
}

TEST_F(SpriteRunTest, TheOlderGeneralChunkAddsWithItsCountsAndItsAlphaNames) {
  std::string code;
  code += Keep(Call("sprite_add", {Text("strip.png"), Number(4), Number(1), Number(0), Number(0), Number(1),
                                   Number(0), Number(0)}),
               "s");
  code += Show(Call("sprite_get_number", {Global("s")}));
  code += Show(Call("sprite_get_precise", {Global("s")}));
  code += Keep(Call("sprite_add_alpha", {Text("strip.png"), Number(1), Number(0), Number(1), Number(0), Number(0)}),
               "a");
  code += Show(Call("sprite_replace_alpha",
                    {Global("a"), Text("strip.png"), Number(2), Number(0), Number(1), Number(0), Number(0)}));
  code += Show(Call("sprite_get_width", {Global("a")}));
  code += Drop(Call("sprite_save", {Global("s"), Number(2), Text("frame2.png")}));
  const RunResult r = RunPackage(BuildPackage(Package("  tag GEN7\n", code)));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"4", "1", "1", "48"})) << r.stderrText;
  EXPECT_EQ(Compare("frame2.png 48 24\n"), (std::vector<std::string>{"frame2.png (24, 32) True"}));
}

}  // namespace
