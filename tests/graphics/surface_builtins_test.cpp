// The surface built-ins called by name on the off-screen device: their
// reports of misuse, the application surface's parked resize, pixels with
// their alpha, copies clipped at the edges, and saved files that keep the
// alpha as drawn (read back by the Python image library).
#include "graphics/surface_builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/memory_manager.h"
#include "graphics/display_size.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "image_oracle.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "save_area_fixture.h"
#include "surface_device_test.h"

namespace {

// The report expected from each built-in in the misuse table when its surface id names nothing.
constexpr const char* kMissing = "Trying to use non-existing surface.";

using builtincall::Arg;
using builtincall::Call;
using builtincall::Number;

// Surfaces are made and changed mostly through the built-ins, called by name as a script would,
// while results are often checked through the GR_Surface functions, so a built-in is not judged by
// another built-in alone.
class SurfaceBuiltinsTest : public SurfaceDeviceTest {
 protected:
  SurfaceBuiltinsTest() : SurfaceDeviceTest(32, 16) {}

  void SetUp() override {
    SurfaceDeviceTest::SetUp();
    int32_t id;
    // One name stands for the whole set: if it is found, the built-ins are registered already and
    // are not added again. A skipped test registers nothing.
    if (!IsSkipped() && !Function_Find("surface_create", &id)) Surface_RegisterFunctions();
  }


  // A w x h surface cleared to the colour (0xAABBGGRR).
  static int32_t Filled(int32_t width, int32_t height, uint32_t colour) {
    // The clear goes to whatever target is set, so the surface has to be the target first, and the
    // earlier target has to come back before the test draws or reads anything else.
    const int32_t id = (int32_t)Number("surface_create", {(double)width, (double)height});
    EXPECT_EQ(Number("surface_set_target", {(double)id}), 1);
    Graphics_Clear(colour, 1.0f, 0, 1);
    EXPECT_EQ(Number("surface_reset_target", {}), 1);
    return id;
  }

  // Reads the surface row by row, so pixel (x, y) is word y * width + x. A word reads as
  // 0xAARRGGBB, with red and blue the other way round from the clear colour. If the read gives
  // null the words stay zero, which no opaque colour equals. The buffer read is released here.
  static std::vector<uint32_t> Words(int32_t id) {
    const int32_t width = GR_Surface_GetWidth(id), height = GR_Surface_GetHeight(id);
    uint8_t* read = GR_Surface_ToBitmap(id, 0, 0, width, height);
    std::vector<uint32_t> words((size_t)width * height);
    if (read != nullptr) std::memcpy(words.data(), read, words.size() * 4);
    MM_Free(read);
    return words;
  }
};

TEST_F(SurfaceBuiltinsTest, MisuseIsReportedOnceAndChangesNothing) {
  harness::ErrorCapture errors;
  // Made and freed at once, so the id is one that was valid and no longer is.
  const int32_t id = (int32_t)Number("surface_create", {8.0, 8.0});
  Number("surface_free", {(double)id});
  EXPECT_FALSE(Call("surface_exists", {(double)id}).val);
  EXPECT_EQ(Call("surface_exists", {(double)id}).Kind(), (uint32_t)KIND_BOOL);

  const struct {
    const char* name;
    std::vector<Arg> args;
  } missing[] = {
      {"draw_surface", {(double)id, 0.0, 0.0}},
      {"draw_surface_ext", {(double)id, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0}},
      {"draw_surface_stretched", {(double)id, 0.0, 0.0, 4.0, 4.0}},
      {"draw_surface_stretched_ext", {(double)id, 0.0, 0.0, 4.0, 4.0, 0.0, 1.0}},
      {"draw_surface_part", {(double)id, 0.0, 0.0, 4.0, 4.0, 0.0, 0.0}},
      {"draw_surface_part_ext", {(double)id, 0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0}},
      {"draw_surface_general",
       {(double)id, 0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0}},
      {"draw_surface_tiled", {(double)id, 0.0, 0.0}},
      {"draw_surface_tiled_ext", {(double)id, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0}},
      {"surface_save", {(double)id, std::string("never.png")}},
      {"surface_save_part", {(double)id, std::string("never.png"), 0.0, 0.0, 2.0, 2.0}},
      {"surface_getpixel", {(double)id, 0.0, 0.0}},
      {"surface_getpixel_ext", {(double)id, 0.0, 0.0}},
      {"surface_copy", {(double)id, 0.0, 0.0, (double)id}},
      {"surface_copy_part", {(double)id, 0.0, 0.0, (double)id, 0.0, 0.0, 2.0, 2.0}},
  };
  for (const auto& call : missing) {
    SCOPED_TRACE(call.name);
    // The reports pile up through the loop, so the count is taken before each call and must grow
    // by exactly one.
    const size_t before = CountOf(errors.Reports(), kMissing);
    EXPECT_EQ(Number(call.name, call.args), 0);
    EXPECT_EQ(CountOf(errors.Reports(), kMissing), before + 1);
  }

  const int32_t live = (int32_t)Number("surface_create", {8.0, 8.0});
  // Zero, one past the largest side, and a negative side: each is refused with its own report, and
  // the width stays 8.
  for (const std::vector<Arg>& size : std::vector<std::vector<Arg>>{{0.0, 10.0}, {8193.0, 10.0}, {10.0, -1.0}}) {
    EXPECT_EQ(Number("surface_resize", {(double)live, size[0], size[1]}), 0);
  }
  EXPECT_EQ(CountOf(errors.Reports(), "Invalid surface dimensions"), 3u);
  EXPECT_EQ(GR_Surface_GetWidth(live), 8);
  // Resizing has its own wording for a missing surface, unlike the table above. The freed id must
  // still name nothing here, although another surface has been created since.
  EXPECT_EQ(Number("surface_resize", {(double)id, 10.0, 10.0}), 0);
  EXPECT_EQ(CountOf(errors.Reports(), "Surface does not exist"), 1u);
  // 8192 itself is still accepted, which fixes the upper limit together with the refused 8193.
  EXPECT_EQ(Number("surface_resize", {(double)live, 8192.0, 2.0}), 1);
  EXPECT_EQ(GR_Surface_GetWidth(live), 8192);

  EXPECT_EQ(Number("surface_create_ext", {std::string("name"), 8.0, 8.0}), -1);
  EXPECT_EQ(CountOf(errors.Reports(), "surface_create_ext() not supported"), 1u);
  EXPECT_TRUE(errors.Fatal().empty());
}

// A side outside 1..8192 is refused before the device is asked: -1 and one
// line naming the built-in and the size, and no surface is taken.
TEST_F(SurfaceBuiltinsTest, SidesBeyondTheLargestSurfaceAreRefusedWithALine) {
  harness::ErrorCapture errors;
  const struct {
    const char* name;
    std::vector<Arg> args;
    const char* line;
  } cases[] = {
      {"surface_create", {16384.0, 16384.0}, "surface_create: a surface of 16384 by 16384 pixels is outside 1 to 8192"},
      {"surface_create", {4294967304.0, 8.0}, "surface_create: a surface of 4294967304 by 8 pixels is outside"},
      {"surface_create", {8.0, 0.0}, "surface_create: a surface of 8 by 0 pixels is outside"},
      {"surface_create_special", {8193.0, 8.0, 0.0}, "surface_create_special: a surface of 8193 by 8 pixels"},
  };
  // 4294967304 is 2^32 + 8: cut to 32 bits before the check it would pass as a valid 8, so the
  // line has to show the number whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Number(c.name, c.args), -1);
    EXPECT_EQ(CountOf(errors.Reports(), c.line), 1u);
  }
  const int32_t made = (int32_t)Number("surface_create", {8.0, 8.0});
  EXPECT_EQ(GR_Surface_GetWidth(made), 8);
  // The id after the accepted surface is still free.
  EXPECT_FALSE(GR_Surface_Exists(made + 1));
  EXPECT_TRUE(errors.Fatal().empty());
}

TEST_F(SurfaceBuiltinsTest, TheApplicationSurfaceIsResizedByTheRoomDrawing) {
  settings_.AppSurface(GR_Surface_Create(8, 8, -1));
  // The direct call resizes at once, to a width that is neither the first 8 nor the 64 asked for
  // next.
  ASSERT_TRUE(GR_Surface_Resize(g_AppSurface, 32, 16));
  // The built-in answers 1 but only notes the new size and raises the pending flag; the surface
  // keeps its width of 32 for now.
  EXPECT_EQ(Number("surface_resize", {(double)g_AppSurface, 64.0, 48.0}), 1);
  EXPECT_EQ(g_AppSurfaceResizePending, 1);
  EXPECT_EQ(g_AppSurfaceNewWidth, 64);
  EXPECT_EQ(g_AppSurfaceNewHeight, 48);
  EXPECT_EQ(Number("surface_get_width", {(double)g_AppSurface}), 32);
  // Nor can a script free it.
  Number("surface_free", {(double)g_AppSurface});
  EXPECT_TRUE(GR_Surface_Exists(g_AppSurface));
}

TEST_F(SurfaceBuiltinsTest, TheTextureComesAsAPointerAndTargetsAsTruthValues) {
  const int32_t id = (int32_t)Number("surface_create", {8.0, 4.0});
  const RValue texture = Call("surface_get_texture", {(double)id});
  // The pointer carries the texture's number, not an address to follow, and a missing surface
  // gives -1 in the same form.
  EXPECT_EQ(texture.Kind(), (uint32_t)KIND_PTR);
  EXPECT_EQ((intptr_t)texture.ptr, GR_Surface_GetTexture(id));
  EXPECT_EQ((intptr_t)Call("surface_get_texture", {(double)id + 1}).ptr, -1);
  EXPECT_EQ(Number("surface_get_height", {(double)id + 1}), -1);
  const RValue set = Call("surface_set_target_ext", {0.0, (double)id});
  EXPECT_EQ(set.Kind(), (uint32_t)KIND_BOOL);
  EXPECT_EQ(set.val, 1);
  // One target was set, so the first reset succeeds and the second finds none to undo.
  EXPECT_EQ(Number("surface_reset_target", {}), 1);
  EXPECT_EQ(Number("surface_reset_target", {}), 0);
  EXPECT_EQ(Call("surface_set_target", {(double)id + 1}).val, 0);
}

TEST_F(SurfaceBuiltinsTest, PixelsAreReadWithTheirAlphaOrWithout) {
  // Alpha 0x80, blue 0x40, green 0x20, red 0x10.
  const int32_t id = Filled(4, 4, 0x80402010u);
  EXPECT_EQ(Number("surface_getpixel_ext", {(double)id, 1.0, 2.0}), (double)0x80402010u);
  // The plain form drops the top byte, the alpha, and keeps blue, green and red in place.
  EXPECT_EQ(Number("surface_getpixel", {(double)id, 1.0, 2.0}), (double)0x402010);
  // Outside the surface there is nothing to read.
  for (double x : {-1.0, 4.0}) EXPECT_EQ(Number("surface_getpixel_ext", {(double)id, x, 0.0}), 0) << x;
}

TEST_F(SurfaceBuiltinsTest, CopiesAreClippedToBothSurfaces) {
  const uint32_t a = 0xFF0000FFu, b = 0xFFFF0000u;  // red, blue (0xAABBGGRR)
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;  // as read (0xAARRGGBB)
  const int32_t destination = Filled(4, 3, a);
  const int32_t source = Filled(2, 2, b);
  // The whole source at (3, -1): one pixel lands, at (3, 0).
  Number("surface_copy", {(double)destination, 3.0, -1.0, (double)source});
  // The source would cover columns 3 to 4 and rows -1 to 0. Of these only (3, 0) lies in the 4 x 3
  // destination, which is word 3.
  EXPECT_EQ(Words(destination),
            (std::vector<uint32_t>{red, red, red, blue, red, red, red, red, red, red, red, red}));
  // A part from (-1, 0) of 2 x 2: its right column only, landing at (1, 1).
  const int32_t again = Filled(4, 3, a);
  // Clipping the missing column -1 also moves the landing place: source column 0 goes to 0 + 1 =
  // 1, not to 0. With rows 1 and 2 that makes words 5 and 9 blue.
  Number("surface_copy_part", {(double)again, 0.0, 1.0, (double)source, -1.0, 0.0, 2.0, 2.0});
  EXPECT_EQ(Words(again), (std::vector<uint32_t>{red, red, red, red, red, blue, red, red, red, blue, red, red}));
}

// Takes the path from standard input and prints mode, width, height and the raw bytes in hex,
// parted by spaces so the test can read them back as four fields.
const char* const kReadBack = R"PY(
import sys
from PIL import Image
im = Image.open(sys.stdin.read().strip())
print(im.mode, im.size[0], im.size[1], im.tobytes().hex())
)PY";

TEST_F(SurfaceBuiltinsTest, SavedFilesKeepTheAlphaAsDrawn) {
  SaveAreaScope area;
  area.Open();
  // Red at half alpha, and a transparent pixel.
  const int32_t id = Filled(3, 2, 0x800000FFu);
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  // The 1 x 1 viewport holds the next clear to pixel (2, 1), the last of the six; the others stay
  // half-transparent red.
  GR_Device_SetViewport(2, 1, 1, 1);
  Graphics_Clear(0x00FF0000u, 1.0f, 0, 1);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  Number("surface_save", {(double)id, std::string("whole.png")});
  // The part reaches past the right edge: the file keeps its size, zero beyond.
  Number("surface_save_part", {(double)id, std::string("part.png"), 1.0, 1.0, 3.0, 1.0});

  // Bytes in the file's order, red, green, blue, alpha. The clear pixel keeps its blue of ff under
  // an alpha of zero. The part starts at (1, 1), so its three pixels are half, clear, and one
  // beyond the edge.
  const std::string half = "ff000080", clear = "0000ff00", none = "00000000";
  const struct {
    const char* name;
    int width, height;
    std::string rgba;
  } files[] = {{"whole.png", 3, 2, half + half + half + half + half + clear}, {"part.png", 3, 1, half + clear + none}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    std::istringstream back(oracle::RunPythonText(kReadBack, area.Folder() + file.name));
    std::string mode, hex;
    int width = 0, height = 0;
    // Fails here if the script printed fewer than four fields, for example because the file could
    // not be opened.
    ASSERT_TRUE(back >> mode >> width >> height >> hex);
    EXPECT_EQ(mode, "RGBA");
    EXPECT_EQ(width, file.width);
    EXPECT_EQ(height, file.height);
    EXPECT_EQ(image_oracle::Hex(image_oracle::FromHex(hex)), image_oracle::Hex(image_oracle::FromHex(file.rgba)));
  }
  area.Close();
}

}  // namespace
