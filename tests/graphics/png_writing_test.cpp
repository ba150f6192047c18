// PNG writing: files in the save area that the PNG checker passes and the
// Python image library reads back as the pixels given; folders on the way are
// made; a refused name or a failed stage gives false.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "graphics/image_files.h"
#include "image_oracle.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "save_area_fixture.h"
#include "string_console.h"

namespace {

class PngWriting : public SaveAreaFixture {};

// The file's pixels as red, green, blue, alpha hex, as the library reads it.
const char* const kReadBack = R"PY(
import sys
from PIL import Image
im = Image.open(sys.stdin.read().strip())
print(im.mode, im.size[0], im.size[1], im.tobytes().hex())
)PY";

TEST_F(PngWriting, WrittenFilesCheckAndReadBack) {
  const struct {
    const char* name;
    int32_t width, height;
  } cases[] = {{"shot.png", 1, 1}, {"shots/deep/er/odd.png", 13, 7}, {"wide.png", 300, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels((size_t)c.width * c.height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i * 37 + i / 5);
    ASSERT_TRUE(write_png_file(c.name, pixels.data(), c.width, c.height));
    const std::string path = save + "/" + c.name;
    ASSERT_TRUE(Exists(path));
    if (oracle::Installed("pngcheck")) {
      const std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck refused " << path;
    }
    std::istringstream back(oracle::RunPythonText(kReadBack, path));
    std::string mode, hex;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(back >> mode >> width >> height >> hex);
    EXPECT_EQ(mode, "RGBA");
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(image_oracle::Hex(image_oracle::FromHex(hex)), image_oracle::Hex(pixels));
  }
}

TEST_F(PngWriting, RefusedNamesAndFailedStagesGiveFalse) {
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  const uint8_t pixels[16] = {};
  // A name outside the save area is refused before anything is written.
  EXPECT_FALSE(write_png_file("/nowhere/else.png", pixels, 2, 2));
  EXPECT_FALSE(write_png_file(nullptr, pixels, 2, 2));
  // A size the format cannot hold fails in the header stage; no file is left.
  console.text.clear();
  EXPECT_FALSE(write_png_file("empty.png", pixels, 0, 2));
  EXPECT_EQ(console.text, "[write_png_file] Error during writing header\n");
  EXPECT_FALSE(Exists(save + "/empty.png"));
  EXPECT_FALSE(write_png_file("none.png", nullptr, 2, 2));
}

}  // namespace
