// A whole headless run of a package (written by pkgtool) with a skeleton
// sprite whose rig has an IK constraint, an additive slot and a clipping
// slot: the create event draws the skeleton into a surface and saves it; the
// saved image against the frame a Python model composes (the IK turns the
// arm straight at its animated target; the additive arm adds to the
// background; the clipped region keeps only what lies in the triangle).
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

// Adds nothing to the base fixture and gives the suite its name. The test below first has Python
// write the rig into root_, then packs and runs a package that draws it, and last has Python turn
// the saved image back into text, so both pictures are compared as rows of hex words.
class SkeletonRunTest : public headless::HeadlessProcessTest {};

// Writes rig.json, rig.atlas and rig.png into the folder its input names and
// prints the expected 32 x 32 frame, one row of RRGGBB words a line.
const char kRig[] = R"(
import io, json, math, sys
import numpy as np
from PIL import Image
d = sys.stdin.readline().strip()
page = np.zeros((8, 16, 3), np.uint8)
for v in range(8):
    for u in range(16):
        page[v, u] = (12 * u + 20, 24 * v + 30, 200 - 9 * (u + v))
Image.fromarray(page, 'RGB').convert('RGBA').save(d + '/rig.png')
open(d + '/rig.atlas', 'w').write('rig.png\nsize: 16,8\nr\n  xy: 4, 2\n  size: 8, 4\nm\n  xy: 0, 0\n  size: 4, 8\n')
clip = [-16, -16, 0, -16, 0, -4]
goal = (0, 12)
skel = dict(skeleton=dict(spine='3.8.99'),
            bones=[dict(name='root'), dict(name='arm', parent='root', length=10), dict(name='goal', parent='root', x=12)],
            slots=[dict(name='bg', bone='root', attachment='r'),
                   dict(name='arm', bone='arm', attachment='m', blend='additive'),
                   dict(name='clip', bone='root', attachment='c'),
                   dict(name='clipped', bone='root', attachment='r')],
            ik=[dict(name='aim', bones=['arm'], target='goal')],
            skins=[dict(name='default', attachments=dict(
                bg=dict(r=dict(width=32, height=32)),
                arm=dict(m=dict(x=6, width=8, height=16)),
                clip=dict(c=dict(type='clipping', end='clipped', vertexCount=3, vertices=clip)),
                clipped=dict(r=dict(x=-8, y=-8, width=16, height=8))))],
            animations=dict(idle=dict(bones=dict(goal=dict(translate=[
                dict(time=0, x=goal[0] - 12, y=goal[1]), dict(time=1, x=goal[0] - 12, y=goal[1])])))))
open(d + '/rig.json', 'w').write(json.dumps(skel))
turn = math.atan2(goal[1], goal[0])  # the arm points at the goal
def texel(x0, y0, w, h, lx, ly, width, height):
    if not (0 <= lx < width and 0 <= ly < height): return None
    return page[y0 + int(ly / height * h), x0 + int(lx / width * w)] / 255.0
def inside(x, y):
    cr = lambda ax, ay, bx, by: (bx - ax) * (y - ay) - (by - ay) * (x - ax)
    return cr(clip[0], clip[1], clip[2], clip[3]) >= 0 and cr(clip[2], clip[3], clip[4], clip[5]) >= 0 and \
        cr(clip[4], clip[5], clip[0], clip[1]) >= 0
for sy in range(32):
    row = []
    for sx in range(32):
        x, y = sx + 0.5 - 16, 16 - (sy + 0.5)  # drawn at (16, 16), y up
        dst = texel(4, 2, 8, 4, x + 16, 16 - y, 32, 32)
        ax, ay = x * math.cos(-turn) - y * math.sin(-turn), x * math.sin(-turn) + y * math.cos(-turn)
        t = texel(0, 0, 4, 8, ax - 2, 8 - ay, 8, 16)
        if t is not None: dst = np.minimum(dst + t, 1)
        t = texel(4, 2, 8, 4, x + 16, -4 - y, 16, 8)
        if t is not None and inside(x, y): dst = t
        row.append('%02X%02X%02X' % tuple(int(round(c * 255)) for c in dst))
    print(' '.join(row))
)";

// Prints the image size on the first line and then one row of RRGGBB words a line, so a 32 x 32
// image gives 33 lines. Converting to RGB drops alpha, so the comparison sees colour alone.
const char kReader[] = R"(
import sys
from PIL import Image
image = Image.open(sys.stdin.readline().strip()).convert('RGB')
print(image.width, image.height)
for y in range(image.height):
    print(' '.join('%02X%02X%02X' % image.getpixel((x, y)) for x in range(image.width)))
)";

TEST_F(SkeletonRunTest, ARigWithIkClippingAndAnAdditiveSlotDrawsAsComposed) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  // The model does two jobs: it returns the expected rows and leaves rig.json, rig.atlas and
  // rig.png in root_. It has to run before BuildPackage, whose source names those files.
  const std::vector<std::string> want = oracle::Lines(oracle::RunPythonText(kRig, root_.string()));
  ASSERT_EQ(want.size(), 32u);
  std::string create;
  // The surface id stays on the stack after Call and is popped into self.surf; CallAndDrop below
  // is for calls whose result is not needed.
  create += Call("surface_create", {"32", "32"}) + "    pop.v.v self.surf\n";
  create += CallAndDrop("surface_set_target", {"self.surf"});
  create += CallAndDrop("draw_clear_alpha", {"0", "1"});
  create += "    push.i 16777215\n    conv.i.v\n    pop.v.v self.white\n";
  // Position 16, 16 matches the model's origin. Both idle keys move the goal from x 12 by (-12,
  // 12) to (0, 12), so the time within the animation does not matter: the arm points at atan2(12,
  // 0), a quarter turn up.
  create += CallAndDrop("draw_skeleton",
                        {"0", "\"idle\"", "\"default\"", "0", "16", "16", "1", "1", "0", "self.white", "1"});
  // The target is reset before the surface is saved, so the drawing is finished by the time its
  // pixels are read.
  create += CallAndDrop("surface_reset_target");
  create += CallAndDrop("surface_save", {"self.surf", "\"shots/rig.png\""});
  // Ending the game from the create event lets the process exit without a person closing it;
  // RunPackage's exit code is checked below.
  create += CallAndDrop("game_end");
  // The skeleton line repeats the 16 x 8 page size that kRig uses for its image and atlas. The
  // sprite is the first in the package, which is why draw_skeleton is given 0.
  const std::string source = R"(
format 15
general
  rooms 0
  size 64 32
end
sprite spr_rig width=32 height=32 form=extended type=2
  skeleton "rig.json" "rig.atlas" "rig.png" 16 8
end
)" + Code("rig_create", create) + R"(
object obj_rig
  event create 0 rig_create
end
room rm_first
  instance 0 0 obj_rig
end
)";
  const headless::RunResult r = RunPackage(BuildPackage(source));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  fs::path saved;
  // The search starts at root_/data and not at root_, because the model's own page image, also
  // called rig.png, lies directly in root_ and would match the name.
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "data"))
    if (entry.path().filename() == "rig.png") saved = entry.path();
  ASSERT_FALSE(saved.empty()) << r.output << r.stderrText;
  const std::vector<std::string> got = oracle::Lines(oracle::RunPythonText(kReader, saved.string()));
  ASSERT_EQ(got.size(), 33u);
  EXPECT_EQ(got[0], "32 32");
  int differences = 0;
  std::string report;
  // Row y of the model stands against got[y + 1], as the reader's first line holds the size.
  for (size_t y = 0; y < 32; y++) {
    std::vector<std::string> g, w;
    for (const auto* src : {&got[y + 1], &want[y]}) {
      // One loop splits both rows; comparing the pointer tells which vector receives the words.
      std::vector<std::string>& out = src == &want[y] ? w : g;
      size_t start = 0;
      while (start < src->size()) {
        size_t end = src->find(' ', start);
        // The last word has no space after it, so the end of the string closes it; start then
        // passes the size and the loop ends.
        if (end == std::string::npos) end = src->size();
        out.push_back(src->substr(start, end - start));
        start = end + 1;
      }
    }
    for (size_t x = 0; x < 32 && x < g.size() && x < w.size(); x++) {
      const uint32_t a = (uint32_t)std::stoul(g[x], nullptr, 16), b = (uint32_t)std::stoul(w[x], nullptr, 16);
      bool near = true;
      // Shifts 0, 8 and 16 pick blue, green and red. A channel may be off by 2 of 255 to absorb
      // rounding: 7F8081 against 81807F still passes, 7F8081 against 82807F does not.
      for (int k = 0; k < 24; k += 8) near = near && std::abs((int)((a >> k) & 255) - (int)((b >> k) & 255)) <= 2;
      // The counter goes up for a pixel that is off and for no other; the first 12 are spelled out
      // and the rest are just counted, which keeps the failure message short.
      if (!near && ++differences <= 12) report += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + g[x] + " not " + w[x];
    }
  }
  EXPECT_EQ(differences, 0) << report;
}

}  // namespace
