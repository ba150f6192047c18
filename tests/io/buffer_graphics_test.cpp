// The buffer built-ins over surfaces and vertex buffers on the off-screen
// device: a surface's pixels copied into a buffer row by row with gaps and
// back, and vertex-buffer bytes (against Python's struct packing of the same
// vertices) copied into new and existing buffers, with the reports of
// misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/buffer.h"
#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_builtins.h"
#include "io/buffer_builtins.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_harness.h"

namespace {

using builtincall::Number;
using oracle::Hex;

// The report of the last run-time error holds the message.
::testing::AssertionResult Reported(const std::string& message) {
  const std::string last = harness::TakeLastError();
  if (last.find(message) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the last report is \"" << last << "\"";
}

std::string BufferHex(int32_t id) {
  IBuffer* buffer = Buffer_Get(id);
  return buffer != nullptr ? Hex(buffer->GetData(), (size_t)buffer->size) : "<no buffer>";
}

class BufferGraphicsTest : public testsupport::OffscreenDeviceTest {
 protected:
  BufferGraphicsTest() : OffscreenDeviceTest(8, 4) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    harness::ResetRun();
    Buffer_RegisterFunctions();
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
  }

  void TearDown() override {
    if (context_ != nullptr) GR_Texture_FreeAll();
    harness::ResetRun();
    OffscreenDeviceTest::TearDown();
  }

  static int32_t NewBuffer(int32_t size, int32_t kind) {
    return (int32_t)Number("buffer_create", {(double)size, (double)kind, 1.0});
  }

  // Clears the rectangle of the surface to the colour (0xAABBGGRR).
  static void ClearRect(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
    GR_Device_SetViewport(x, y, w, h);
    Graphics_Clear(colour, 1.0f, 0, 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
  }

  // The pixel's bytes as the device reads them back: blue, green, red, alpha.
  static std::string PixelHex(int32_t surface, int32_t x, int32_t y) {
    uint8_t* pixel = GR_Surface_ToBitmap(surface, x, y, 1, 1);
    if (pixel == nullptr) return "<unread>";
    std::string text = Hex(pixel, 4);
    MM_Free(pixel);
    return text;
  }

  harness::ErrorCapture errors_;
};

// A 3 x 2 surface, one pixel different, goes into a buffer from offset 2,
// each 12-byte row followed by a 1-byte gap that keeps what it held.
TEST_F(BufferGraphicsTest, GetSurfaceCopiesRowsWithTheirGapsFromTheOffset) {
  const int32_t surface = GR_Surface_Create(3, 2, -1);
  ASSERT_GE(surface, 0);
  ClearRect(surface, 0, 0, 3, 2, 0x80123456u);
  ClearRect(surface, 2, 1, 1, 1, 0xFF00FF00u);
  const std::string base = "12345680", other = "00ff00ff";
  const int32_t fits = NewBuffer(2 + 2 * 13, BUFFER_FIXED);
  Number("buffer_fill", {(double)fits, 0.0, (double)BUFFER_U8, 238.0, 28.0});
  Number("buffer_get_surface", {(double)fits, (double)surface, 0.0, 2.0, 1.0});
  EXPECT_EQ(BufferHex(fits), "eeee" + base + base + base + "ee" + base + base + other + "ee");
  EXPECT_EQ(harness::TakeLastError(), "");

  // One byte short of the last gap: nothing is copied.
  const int32_t shortBuffer = NewBuffer(2 + 2 * 13 - 1, BUFFER_FIXED);
  Number("buffer_get_surface", {(double)shortBuffer, (double)surface, 0.0, 2.0, 1.0});
  EXPECT_EQ(BufferHex(shortBuffer), std::string(2 * 27, '0'));
}

// Plain and multisampled surfaces: a multisampled one draws into a colour
// buffer that later drawing resolves over its texture, so the written pixels
// must reach that buffer too.
TEST_F(BufferGraphicsTest, SetSurfaceWritesThePixelsFromTheOffset) {
  int maxSamples = 0;
  Gl().GetIntegerv(gl::kMaxSamples, &maxSamples);
  for (int32_t samples : {0, 4}) {
    SCOPED_TRACE(samples);
    if (samples > maxSamples) continue;
    Graphics_SetAntialias(samples);
    const int32_t surface = GR_Surface_Create(2, 2, -1);
    ASSERT_GE(surface, 0);
    ClearRect(surface, 0, 0, 2, 2, 0xFF000000u);
    // Pixels, row by row from the top, as blue, green, red, alpha.
    const std::vector<std::string> pixels = {"01020304", "11121314", "21222324", "31323334"};
    const int32_t buffer = NewBuffer(3 + 16, BUFFER_FIXED);
    for (int i = 0; i < 16; ++i) {
      const double byte = (double)std::stoi(pixels[i / 4].substr((size_t)(i % 4) * 2, 2), nullptr, 16);
      Number("buffer_poke", {(double)buffer, 3.0 + i, (double)BUFFER_U8, byte});
    }

    // One byte short: the surface keeps its pixels.
    const int32_t shortBuffer = NewBuffer(3 + 15, BUFFER_FIXED);
    Number("buffer_set_surface", {(double)shortBuffer, (double)surface, 0.0, 3.0, 0.0});
    EXPECT_EQ(PixelHex(surface, 1, 1), "000000ff");

    Number("buffer_set_surface", {(double)buffer, (double)surface, 0.0, 3.0, 0.0});
    EXPECT_EQ(harness::TakeLastError(), "");
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(PixelHex(surface, i % 2, i / 2), pixels[(size_t)i]) << i;
    // Drawing into the surface afterwards keeps what was written elsewhere.
    ClearRect(surface, 0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(PixelHex(surface, 0, 0), "ffffffff");
    EXPECT_EQ(PixelHex(surface, 1, 1), pixels[3]);
    GR_Surface_Free(surface, false);
  }
  Graphics_SetAntialias(0);
}

TEST_F(BufferGraphicsTest, SurfaceCopiesReportMissingBuffersAndSurfaces) {
  const int32_t buffer = NewBuffer(64, BUFFER_FIXED);
  const int32_t surface = GR_Surface_Create(2, 2, -1);
  ASSERT_GE(surface, 0);
  const struct {
    const char* name;
    int32_t buffer, surface;
    const char* message;
  } cases[] = {
      {"buffer_get_surface", 9, surface, "Error in buffer_get_surface(): Illegal Buffer Index"},
      {"buffer_set_surface", 9, surface, "Error in buffer_set_surface(): Illegal Buffer Index"},
      {"buffer_get_surface", buffer, surface + 100, "Error in buffer_get_surface(): surface does not exist"},
      {"buffer_set_surface", buffer, surface + 100, "Error in buffer_set_surface(): surface does not exist"},
  };
  for (const auto& c : cases) {
    Number(c.name, {(double)c.buffer, (double)c.surface, 0.0, 0.0, 0.0});
    EXPECT_TRUE(Reported(c.message)) << c.name;
  }
}

class VertexCopyTest : public BufferGraphicsTest {
 protected:
  // A buffer of three vertices of a position and a colour (12 bytes each).
  void SetUp() override {
    BufferGraphicsTest::SetUp();
    if (IsSkipped()) return;
    Number("vertex_format_begin", {});
    Number("vertex_format_add_position", {});
    Number("vertex_format_add_colour", {});
    format_ = Number("vertex_format_end", {});
    vertices_ = Number("vertex_create_buffer", {});
    Number("vertex_begin", {vertices_, format_});
    for (const Vertex& v : kVertices) {
      Number("vertex_position", {vertices_, v.x, v.y});
      Number("vertex_colour", {vertices_, (double)v.colour, v.alpha});
    }
    Number("vertex_end", {vertices_});
  }

  struct Vertex {
    double x, y;
    uint32_t colour;
    double alpha;
  };
  static constexpr Vertex kVertices[] = {{1.5, -2.0, 0x0000FF, 1.0}, {100.25, 7.0, 0x123456, 0.0}, {-3.0, 0.0, 0xFFFFFF, 0.2}};

  // The packed bytes of vertices [first, first + count) as Python writes
  // them: two floats and the colour (0xBBGGRR) as an ARGB word.
  static std::string Packed(int first, int count) {
    std::string program =
        "import struct\n"
        "def argb(c, a):\n"
        "    return int(a * 255) << 24 | (c & 255) << 16 | (c >> 8 & 255) << 8 | c >> 16 & 255\n"
        "out = b''\n";
    for (int i = first; i < first + count; ++i) {
      const Vertex& v = kVertices[i];
      program += "out += struct.pack('<ffI', " + std::to_string(v.x) + ", " + std::to_string(v.y) + ", argb(" +
                 std::to_string(v.colour) + ", " + std::to_string(v.alpha) + "))\n";
    }
    return oracle::RunPythonText(program + "print(out.hex(), end='')\n");
  }

  double format_ = -1;
  double vertices_ = -1;
};

TEST_F(VertexCopyTest, NewBuffersHoldTheVertexBytes) {
  const double whole = Number("buffer_create_from_vertex_buffer", {vertices_, (double)BUFFER_FIXED, 1.0});
  ASSERT_GE(whole, 0);
  EXPECT_EQ(BufferHex((int32_t)whole), Packed(0, 3));
  // From vertex 1, five asked for: the two that exist.
  const double part =
      Number("buffer_create_from_vertex_buffer_ext", {vertices_, (double)BUFFER_GROW, 4.0, 1.0, 5.0});
  ASSERT_GE(part, 0);
  EXPECT_EQ(BufferHex((int32_t)part), Packed(1, 2));
  EXPECT_EQ(Number("buffer_get_type", {part}), BUFFER_GROW);
  EXPECT_EQ(Number("buffer_get_alignment", {part}), 4);
  EXPECT_EQ(harness::TakeLastError(), "");
}

TEST_F(VertexCopyTest, CopiesGoIntoTheDestinationAtTheOffset) {
  const int32_t fixed = NewBuffer(20, BUFFER_FIXED);
  Number("buffer_copy_from_vertex_buffer", {vertices_, 2.0, 1.0, (double)fixed, 4.0});
  EXPECT_EQ(BufferHex(fixed), "00000000" + Packed(2, 1) + "00000000");
  // A grow buffer grows to take them.
  const int32_t grow = NewBuffer(1, BUFFER_GROW);
  Number("buffer_copy_from_vertex_buffer", {vertices_, 0.0, 3.0, (double)grow, 8.0});
  EXPECT_EQ(BufferHex(grow).substr(16), Packed(0, 3));
  EXPECT_EQ(harness::TakeLastError(), "");
}

TEST_F(VertexCopyTest, MisuseIsReportedAndMakesNoBuffer) {
  const double empty = Number("vertex_create_buffer", {});
  const double frozen = Number("vertex_create_buffer", {});
  Number("vertex_begin", {frozen, format_});
  Number("vertex_position", {frozen, 1.0, 2.0});
  Number("vertex_colour", {frozen, 0.0, 1.0});
  Number("vertex_end", {frozen});
  Number("vertex_freeze", {frozen});
  const int32_t dest = NewBuffer(64, BUFFER_FIXED);
  const std::string create = "buffer_create_from_vertex_buffer: ";
  const std::string ext = "buffer_create_from_vertex_buffer_ext: ";
  const std::string copy = "buffer_copy_from_vertex_buffer: ";
  const struct {
    const char* name;
    std::vector<builtincall::Arg> args;
    std::string message;
  } cases[] = {
      {"buffer_create_from_vertex_buffer", {vertices_ + 50, 0.0, 1.0}, create + "Specified vertex buffer doesn't exist."},
      {"buffer_create_from_vertex_buffer", {frozen, 0.0, 1.0}, create + "Can't create buffer from frozen vertex buffer."},
      {"buffer_create_from_vertex_buffer", {empty, 0.0, 1.0}, create + "Can't create buffer from empty vertex buffer."},
      {"buffer_create_from_vertex_buffer", {vertices_, 0.0, 0.0}, create + "Illegal alignment size"},
      {"buffer_create_from_vertex_buffer", {vertices_, 0.0, 1025.0}, create + "Illegal alignment size"},
      {"buffer_create_from_vertex_buffer_ext", {vertices_, 0.0, 1.0, 0.0, 0.0}, ext + "Specified number of verts invalid."},
      {"buffer_create_from_vertex_buffer_ext", {vertices_, 0.0, 1.0, 3.0, 1.0}, ext + "Specified start vertex out of range."},
      {"buffer_create_from_vertex_buffer_ext", {vertices_, 0.0, 1.0, -1.0, 1.0}, ext + "Specified start vertex out of range."},
      {"buffer_copy_from_vertex_buffer", {vertices_ + 50, 0.0, 1.0, (double)dest, 0.0}, copy + "Illegal Vertex Buffer Index"},
      {"buffer_copy_from_vertex_buffer", {frozen, 0.0, 1.0, (double)dest, 0.0}, copy + "Can't copy from frozen vertex buffer."},
      {"buffer_copy_from_vertex_buffer", {empty, 0.0, 1.0, (double)dest, 0.0}, copy + "Can't copy from empty vertex buffer."},
      {"buffer_copy_from_vertex_buffer", {vertices_, 0.0, -2.0, (double)dest, 0.0}, copy + "Specified number of verts invalid."},
      {"buffer_copy_from_vertex_buffer", {vertices_, 5.0, 1.0, (double)dest, 0.0}, copy + "Specified start vertex out of range."},
      {"buffer_copy_from_vertex_buffer", {vertices_, 0.0, 1.0, dest + 9.0, 0.0}, copy + "Illegal Destination Buffer Index"},
  };
  const int32_t capacity = Buffer_TableCapacity();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Number(c.name, c.args), std::string(c.name) == "buffer_copy_from_vertex_buffer" ? 0 : -1);
    EXPECT_TRUE(Reported(c.message));
  }
  // No buffer was made, and the destination kept its zeros.
  for (int32_t id = 0; id < capacity; ++id) EXPECT_EQ(Buffer_Get(id) != nullptr, id == dest) << id;
  EXPECT_EQ(BufferHex(dest), std::string(128, '0'));
}

}  // namespace
