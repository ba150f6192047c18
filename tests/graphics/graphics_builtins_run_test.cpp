// A whole headless run of a package that draws through the colour, primitive
// and texture built-ins into a surface and saves it: the saved file against
// the image Pillow composes from the package's own texture page, and the
// colour built-ins' answers printed along the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_code_text.h"
#include "python_oracle.h"

namespace {

namespace fs = std::filesystem;
using namespace pkgcode;

class GraphicsBuiltinsRunTest : public headless::HeadlessProcessTest {};

// The page's eight pixels, RRGGBBAA, as the package source gives them.
const char* const kPage[8] = {"FF0000FF", "00FF00FF", "0000FFFF", "FFFF00FF",
                              "00FFFFFF", "FF00FFFF", "808080FF", "FFFFFFFF"};

// Composes the surface: the cleared ground, the sprite's frame drawn as a
// 4 x 2 strip at (8, 0) and at twice its size at (2, 2), and one point.
const char kComposer[] = R"(
import sys
from PIL import Image
page = sys.stdin.readline().split()
ground = tuple(int(v) for v in sys.stdin.readline().split())
point = int(sys.stdin.readline())
image = Image.new('RGBA', (16, 8), ground + (255,))
frame = Image.new('RGBA', (4, 2))
frame.putdata([tuple(int(p[i:i + 2], 16) for i in (0, 2, 4, 6)) for p in page])
image.paste(frame, (8, 0))
image.paste(frame.resize((8, 4), Image.NEAREST), (2, 2))
image.putpixel((1, 6), (point & 255, point >> 8 & 255, point >> 16 & 255, 255))
print(' '.join('%02X%02X%02X%02X' % p for p in image.getdata()))
)";

const char kReader[] = R"(
import sys
from PIL import Image
image = Image.open(sys.stdin.readline().strip())
print(image.mode, image.width, image.height)
print(' '.join('%02X%02X%02X%02X' % p for p in image.getdata()))
)";

TEST_F(GraphicsBuiltinsRunTest, ASurfaceDrawnThroughTheBuiltinsIsSavedAsComposed) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  std::string pixels;
  for (int i = 0; i < 8; i++) pixels += std::string(i == 4 ? "\n  pixels " : " ") + kPage[i];
  // A quad of the frame's texture between two corners, through its uvs.
  auto quad = [](const std::string& l, const std::string& t, const std::string& r, const std::string& b) {
    return CallAndDrop("draw_primitive_begin_texture", {"5", "self.tex"}) +
           CallAndDrop("draw_vertex_texture", {l, t, "self.u0", "self.v0"}) +
           CallAndDrop("draw_vertex_texture", {r, t, "self.u1", "self.v0"}) +
           CallAndDrop("draw_vertex_texture", {l, b, "self.u0", "self.v1"}) +
           CallAndDrop("draw_vertex_texture", {r, b, "self.u1", "self.v1"}) + CallAndDrop("draw_primitive_end");
  };
  std::string create;
  create += Call("surface_create", {"16", "8"}) + "    pop.v.v self.surf\n";
  create += "    push.d 0.5\n    conv.d.v\n    pop.v.v self.half\n";
  create += Call("sprite_get_texture", {"0", "0"}) + "    pop.v.v self.tex\n";
  create += Call("sprite_get_uvs", {"0", "0"}) + "    pop.v.v self.uvs\n";
  // The array's elements 0 .. 3: left, top, right, bottom.
  const char* names[4] = {"self.u0", "self.v0", "self.u1", "self.v1"};
  for (int i = 0; i < 4; i++) {
    create += "    push.i.e " + std::to_string(i) + "\n    conv.i.i\n    push.v self.uvs[]\n";
    create += std::string("    pop.v.v ") + names[i] + "\n";
  }
  create += PrintCall("texture_exists", {"self.tex"});
  create += CallAndDrop("surface_set_target", {"self.surf"});
  create += Call("make_colour_rgb", {"16", "32", "48"}) + "    pop.v.v self.ground\n";
  create += CallAndDrop("draw_clear_alpha", {"self.ground", "1"});
  // The vertices take the draw colour: white leaves the texture as it is.
  create += Call("make_colour_rgb", {"255", "255", "255"}) + "    pop.v.v self.white\n";
  create += CallAndDrop("draw_set_colour", {"self.white"});
  create += quad("8", "0", "12", "2") + quad("2", "2", "10", "6");
  create += "    push.i 16711680\n    conv.i.v\n    pop.v.v self.blue\n";
  create += Call("merge_colour", {"255", "self.blue", "self.half"}) + "    pop.v.v self.point\n";
  create += CallAndDrop("draw_set_colour", {"self.point"});
  create += CallAndDrop("draw_point", {"1", "6"});
  create += PrintCall("draw_getpixel", {"1", "6"});
  create += CallAndDrop("surface_reset_target");
  create += CallAndDrop("surface_save", {"self.surf", "\"shots/surface.png\""});
  create += PrintCall("colour_get_hue", {"self.point"});
  create += CallAndDrop("game_end");

  const std::string source = R"(
format 15
general
  rooms 0
  size 64 32
end
texture page0 raw width=4 height=2
  pixels)" + pixels + R"(
end
tpage spr_strip_0 page=page0 x=0 y=0 width=4 height=2
sprite spr_strip width=4 height=2
  frames spr_strip_0
end
)" + Code("painter_create", create) + R"(
object obj_painter
  event create 0 painter_create
end
room rm_first
  instance 0 0 obj_painter
end
)";
  const headless::RunResult r = RunPackage(BuildPackage(source));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  // The item handle is no texture id; the point, red and blue merged half
  // and half (127.5 to the even 128), read back from the surface while it
  // was the target; its hue, 300 degrees.
  EXPECT_EQ(headless::Lines(r.output), (std::vector<std::string>{"0", "8388736", "213"})) << r.output;

  fs::path saved;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
    if (entry.path().filename() == "surface.png") saved = entry.path();
  }
  ASSERT_FALSE(saved.empty()) << "no saved surface in the save area";
  if (oracle::Installed("pngcheck")) {
    EXPECT_EQ(std::system(("pngcheck -q '" + saved.string() + "' >/dev/null").c_str()), 0);
  }
  std::string composerInput;
  for (const char* p : kPage) composerInput += std::string(p) + " ";
  composerInput += "\n16 32 48\n8388736\n";
  const std::vector<std::string> expected = oracle::RunPython(kComposer, composerInput);
  const std::vector<std::string> got = oracle::RunPython(kReader, saved.string() + "\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "RGBA 16 8");
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(got[1], expected[0]);
}

}  // namespace
