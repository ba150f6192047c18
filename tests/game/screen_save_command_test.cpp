// The screen_save instance command on the off-screen device: the client area
// lands in the save area as an opaque RGBA PNG file that Pillow reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/instance_commands.h"
#include "graphics/gl/graphics_device.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "save_area_fixture.h"

namespace {

class ScreenSaveCommandTest : public testsupport::OffscreenDeviceTest {
 protected:
  ScreenSaveCommandTest() : OffscreenDeviceTest(6, 3) {}
};

TEST_F(ScreenSaveCommandTest, WritesTheClientAreaAsAnOpaquePng) {
  SaveAreaScope area;
  area.Open();
  // Half-transparent green (0xAABBGGRR): the file shows it opaque.
  Graphics_Clear(0x8000FF00u, 1.0f, 0, 1);
  EXPECT_TRUE(Command_SaveScreen("shot.png"));
  const std::vector<std::string> rows = oracle::RunPython(R"(
import sys
from PIL import Image
image = Image.open(sys.stdin.readline().strip())
print(image.mode, image.size, sorted(set(image.getdata())))
)", area.Folder() + "shot.png\n");
  EXPECT_EQ(rows, (std::vector<std::string>{"RGBA (6, 3) [(0, 255, 0, 255)]"}));
  area.Close();
}

}  // namespace
