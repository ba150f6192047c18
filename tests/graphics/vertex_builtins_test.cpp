// The vertex-format and vertex-buffer built-ins as scripts call them: the
// shapes of formats, the bytes the builder writes (against Python's struct
// packing the same vertices), the reports of misuse, the release-mode
// writers, and the drawing of submitted and frozen buffers on the off-screen
// device against a Python model of the triangles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_builtins.h"
#include "graphics/vertex_formats.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "script/builtin_table.h"

namespace {

RValue CallWith(const char* name, std::vector<RValue> args) {
  int32_t id = -1;
  if (!Function_Find("vertex_format_begin", &id)) {
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
  }
  RValue result = RValue_MakeReal(0.0);
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
  return result;
}

double Call(const char* name, std::initializer_list<double> args = {}) {
  std::vector<RValue> raw;
  for (double a : args) raw.push_back(RValue_MakeReal(a));
  return CallWith(name, raw).val;
}

// A finished format made of the named adders ("position", "colour", ...) or
// of {type, usage} custom elements.
struct Element {
  const char* adder;
  int type = 0;
  int usage = 0;
};
int32_t MakeFormat(std::initializer_list<Element> elements) {
  Call("vertex_format_begin");
  for (const Element& e : elements) {
    if (e.adder[0] == '\0') {
      Call("vertex_format_add_custom", {(double)e.type, (double)e.usage});
    } else {
      Call((std::string("vertex_format_add_") + e.adder).c_str());
    }
  }
  return (int32_t)Call("vertex_format_end");
}
Element Custom(int type, int usage) { return {"", type, usage}; }

using oracle::Hex;

class VertexBuiltinsTest : public ::testing::Test {
 protected:
  void TearDown() override { Vertex_ResetRunState(); }

  // Everything reported so far, fatal and not.
  std::string Reported() {
    std::string text = errors_.Reports();
    for (const std::string& fatal : errors_.Fatal()) text += fatal + "\n";
    return text;
  }
  // The call reports exactly this fatal error.
  void ExpectFatal(const char* name, std::initializer_list<double> args, const std::string& message) {
    errors_.Fatal().clear();
    Call(name, args);
    EXPECT_EQ(errors_.Fatal(), std::vector<std::string>{message}) << name;
  }

  harness::ErrorCapture errors_;
};

TEST_F(VertexBuiltinsTest, FormatsLayTheirElementsOutOneAfterAnother) {
  const int32_t id = MakeFormat({{"position_3d"}, {"colour"}, {"texcoord"}});
  // The serials last the whole process: a format made by an earlier test
  // moves the number on, never the tag bit.
  EXPECT_EQ(id & ~0xFFFFFF, 0x1000000);
  const CVertexFormat* format = VertexFormat_Find(id);
  ASSERT_NE(format, nullptr);
  ASSERT_EQ(format->elements.size(), 3u);
  const uint32_t offsets[] = {0, 12, 16};
  for (int i = 0; i < 3; i++) EXPECT_EQ(format->elements[i].offset, offsets[i]);
  EXPECT_EQ(format->stride, 24);
  EXPECT_EQ(format->bitMask, 7u);
  EXPECT_EQ(format->usageMask, 0x16u);

  // Serials are never reused; a deleted format is gone.
  Call("vertex_format_delete", {(double)id});
  EXPECT_EQ(VertexFormat_Find(id), nullptr);
  const int32_t next = MakeFormat({});
  EXPECT_EQ(next, id + 1);
  EXPECT_EQ(VertexFormat_Find(next)->stride, 0);
  EXPECT_EQ(VertexFormat_Find(next)->bitMask, 0u);
  // Every type has its size; the colour and texcoord spellings are one.
  const int32_t all = MakeFormat({Custom(1, 12), Custom(2, 5), Custom(3, 8), Custom(4, 9), Custom(5, 2),
                                  Custom(6, 6), {"color"}, {"textcoord"}, {"normal"}, {"position"}});
  EXPECT_EQ(VertexFormat_Find(all)->stride, 4 + 8 + 12 + 16 + 4 + 4 + 4 + 8 + 12 + 8);
  EXPECT_TRUE(errors_.Empty()) << Reported();
}

TEST_F(VertexBuiltinsTest, FormatMisuseIsReportedAndLeavesTheFormatAsItWas) {
  Call("vertex_format_add_position");
  Call("vertex_format_end");
  Call("vertex_format_begin", {1});
  std::string reports = Reported();
  EXPECT_NE(reports.find("vertex_format_add_position(): haven't started a new format."), std::string::npos) << reports;
  EXPECT_NE(reports.find("vertex_format_end(): Can't end format, you haven't started one yet."), std::string::npos);
  EXPECT_NE(reports.find("vertex_format_begin(): Illegal argument count"), std::string::npos);

  Call("vertex_format_begin");
  Call("vertex_format_add_colour");
  Call("vertex_format_begin");
  EXPECT_NE(Reported().find("still creating another one."), std::string::npos);
  Call("vertex_format_add_custom", {7, 1});
  Call("vertex_format_add_custom", {1, 0});
  Call("vertex_format_add_custom", {1, 15});
  reports = Reported();
  EXPECT_NE(reports.find("vertex_format_add_custom(): illegal types"), std::string::npos);
  EXPECT_NE(reports.find("vertex_format_add_custom(): illegal usage"), std::string::npos);
  // 31 more make 32; the 33rd fixed add is refused, a custom one is taken
  // with no element bit.
  for (int i = 0; i < 31; i++) Call("vertex_format_add_texcoord");
  Call("vertex_format_add_normal");
  EXPECT_NE(Reported().find("vertex_format_add_normal(): Too many elements"), std::string::npos);
  Call("vertex_format_add_custom", {1, 12});
  const CVertexFormat* format = VertexFormat_Find((int32_t)Call("vertex_format_end"));
  ASSERT_NE(format, nullptr);
  ASSERT_EQ(format->elements.size(), 33u);
  EXPECT_EQ(format->elements[0].usage, (uint32_t)kUsageColour) << "kept through the refused begin";
  EXPECT_EQ(format->elements[31].bit, 0x80000000u);
  EXPECT_EQ(format->elements[32].bit, 0u);
  EXPECT_EQ(format->bitMask, 0xFFFFFFFFu);
}

// A starting size beyond the largest vertex buffer, a negative one taken as
// unsigned included, is refused at once: -1 and one line each, never a buffer
// cut to fit. One within the bound is made with the size asked.
TEST_F(VertexBuiltinsTest, StartingSizesBeyondTheLargestBufferAreRefusedWithALine) {
  const struct {
    double size;
    const char* line;
  } cases[] = {
      {1e12, "vertex_create_buffer_ext: a size of 1000000000000 bytes is beyond the largest vertex buffer"},
      {4294967552.0, "vertex_create_buffer_ext: a size of 4294967552 bytes is beyond the largest vertex buffer"},
      {2147483648.0, "vertex_create_buffer_ext: a size of 2147483648 bytes is beyond the largest vertex buffer"},
      {-1.0, "vertex_create_buffer_ext: a size of -1 bytes is beyond the largest vertex buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Call("vertex_create_buffer_ext", {c.size}), -1);
    EXPECT_EQ(errors_.ReportCount(c.line), 1u);
  }
  const int32_t buffer = (int32_t)Call("vertex_create_buffer_ext", {100000.0});
  EXPECT_EQ(Call("vertex_get_buffer_size", {(double)buffer}), 100000);
  EXPECT_TRUE(errors_.Fatal().empty());
}

// The bytes of a buffer written through every writer, the elements of the
// second vertex in another order than the format's, against Python packing
// the same values little-endian.
TEST_F(VertexBuiltinsTest, TheBuilderWritesEachElementWhereTheFormatPutsIt) {
  const int32_t format = MakeFormat({{"position_3d"}, {"colour"}, {"texcoord"}, Custom(6, 6), Custom(1, 12),
                                     {"normal"}, Custom(4, 8)});
  const int32_t buffer = (int32_t)Call("vertex_create_buffer_ext", {10});
  EXPECT_EQ(Call("vertex_get_buffer_size", {(double)buffer}), 256) << "sizes below 256 become 256";
  Call("vertex_begin", {(double)buffer, (double)format});
  // Vertex 0 in the format's order.
  Call("vertex_position_3d", {(double)buffer, 1.5, -2, 3});
  Call("vertex_colour", {(double)buffer, 0x3366FF, 0.5});
  Call("vertex_texcoord", {(double)buffer, 0.25, 0.75});
  Call("vertex_ubyte4", {(double)buffer, 1, 2, 300, -1});
  Call("vertex_float1", {(double)buffer, 7.125});
  Call("vertex_normal", {(double)buffer, 0, 0, -1});
  Call("vertex_float4", {(double)buffer, 1, 2, 3, 4});
  EXPECT_EQ(Call("vertex_get_number", {(double)buffer}), 1);
  // Vertex 1 backwards, the colour as ARGB; then alphas past the ends of
  // 0..1 and at 1.
  Call("vertex_float4", {(double)buffer, -1, -2, -3, -4});
  Call("vertex_normal", {(double)buffer, 1, 0, 0});
  Call("vertex_float1", {(double)buffer, -0.5});
  Call("vertex_ubyte4", {(double)buffer, 255, 256, 0, 128});
  Call("vertex_texcoord", {(double)buffer, 1, 0});
  Call("vertex_argb", {(double)buffer, 0x80112233});
  Call("vertex_position_3d", {(double)buffer, -100, 200.25, 0});
  for (double alpha : {1.2, -0.5, 1.0}) {
    Call("vertex_position_3d", {(double)buffer, 0, 0, 0});
    Call("vertex_color", {(double)buffer, 0x00FF00, alpha});
    Call("vertex_texcoord", {(double)buffer, 0, 0});
    Call("vertex_ubyte4", {(double)buffer, 0, 0, 0, 0});
    Call("vertex_float1", {(double)buffer, 0});
    Call("vertex_normal", {(double)buffer, 0, 0, 0});
    Call("vertex_float4", {(double)buffer, 0, 0, 0, 0});
  }
  Call("vertex_end", {(double)buffer});
  EXPECT_TRUE(errors_.Empty()) << Reported();
  EXPECT_EQ(Call("vertex_get_number", {(double)buffer}), 5);
  EXPECT_GT(Call("vertex_get_buffer_size", {(double)buffer}), 256) << "the data grew";

  const std::string expected = oracle::RunPythonText(R"(
import struct
def colour(c, a):
    r, g, b = c & 255, (c >> 8) & 255, (c >> 16) & 255
    a = max(0, min(255, int(a * 255)))
    return a << 24 | r << 16 | g << 8 | b
def vertex(pos, argb, uv, ub, f1, normal, f4):
    return struct.pack('<3fI2f4Bf3f4f', *pos, argb, *uv, *[v & 255 for v in ub], f1, *normal, *f4)
data = vertex((1.5, -2, 3), colour(0x3366FF, 0.5), (0.25, 0.75), (1, 2, 300, 2**32 - 1), 7.125, (0, 0, -1),
              (1, 2, 3, 4))
data += vertex((-100, 200.25, 0), 0x80112233, (1, 0), (255, 256, 0, 128), -0.5, (1, 0, 0), (-1, -2, -3, -4))
for a in (1.2, -0.5, 1.0):
    data += vertex((0, 0, 0), colour(0x00FF00, a), (0, 0), (0, 0, 0, 0), 0, (0, 0, 0), (0, 0, 0, 0))
print(data.hex())
)");
  const CVertexBuffer* written = VertexBuffer_Get(buffer);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(Hex(written->data, written->writeOffset) + "\n", expected);
}

TEST_F(VertexBuiltinsTest, MisuseOfTheBuilderIsAFatalReport) {
  const int32_t format = MakeFormat({{"position_3d"}, {"colour"}});
  const double b = Call("vertex_create_buffer");
  const double f = format;
  ExpectFatal("vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count");
  ExpectFatal("vertex_position_3d", {b, 1, 2, 3}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  ExpectFatal("vertex_submit", {b, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting.");
  ExpectFatal("vertex_begin", {b}, "vertex_begin: Illegal argument count");
  ExpectFatal("vertex_begin", {b + 1, f}, "vertex_begin: Illegal vertex buffer specified.");
  ExpectFatal("vertex_begin", {b, f + 1}, "vertex_create_buffer: Illegal vertex format specified");
  Call("vertex_begin", {b, f});
  for (double bad : {-1.0, b + 1, 1e6}) {
    ExpectFatal("vertex_colour", {bad, 0, 1}, "VERTEX BUILDER: Illegal vertex buffer specified.");
  }
  ExpectFatal("vertex_colour", {b, 0}, "VERTEX BUILDER: Illegal argument count");
  ExpectFatal("vertex_texcoord", {b, 0, 0}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  ExpectFatal("vertex_position", {b, 0, 0}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  errors_.Fatal().clear();
  Call("vertex_colour", {b, 0, 1});
  EXPECT_TRUE(errors_.Fatal().empty());
  ExpectFatal("vertex_argb", {b, 0}, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
  ExpectFatal("vertex_end", {b}, "vertex_end: Must finish writing vertex before end.");
  ExpectFatal("vertex_freeze", {b}, "vertex_freeze: must end the vertex builder first");
  Call("vertex_position_3d", {b, 0, 0, 0});
  ExpectFatal("vertex_end", {b, 1}, "vertex_end: Illegal argument count");
  Call("vertex_end", {b});
  EXPECT_EQ(Call("vertex_get_number", {b}), 1);
  ExpectFatal("vertex_submit", {b, 7, -1}, "vertex_submit: Primitive type error.");
  ExpectFatal("vertex_submit", {b, 0, -1}, "vertex_submit: Primitive type error.");
  ExpectFatal("vertex_submit", {b + 1, 4, -1}, "vertex_submit: Illegal vertex buffer specified.");
  ExpectFatal("vertex_get_number", {b + 1}, "vertex_get_number: specified vertex buffer doesn't exists");
  ExpectFatal("vertex_get_buffer_size", {b + 1}, "Vertex Buffer index is out of range");
  EXPECT_EQ(Call("vertex_get_buffer_size", {-1}), -1);
  ExpectFatal("vertex_delete_buffer", {b + 1}, "vertex_delete_buffer: Invalid vertex buffer specified");

  // A frozen buffer draws no fans, takes no writes and keeps its count.
  Call("vertex_freeze", {b});
  EXPECT_TRUE(VertexBuffer_Get((int32_t)b)->frozen);
  EXPECT_EQ(VertexBuffer_Get((int32_t)b)->data, nullptr);
  ExpectFatal("vertex_submit", {b, 6, -1}, "vertex_submit: Primitive type error.");
  ExpectFatal("vertex_begin", {b, f}, "vertex_begin: Illegal vertex buffer specified.");
  ExpectFatal("vertex_freeze", {b}, "vertex_freeze: Illegal vertex buffer specified.");
  EXPECT_EQ(Call("vertex_get_number", {b}), 1);
  EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 32768);

  // A format deleted under a buffer is found missing, never followed.
  const double other = Call("vertex_create_buffer");
  Call("vertex_begin", {other, f});
  Call("vertex_format_delete", {f});
  ExpectFatal("vertex_colour", {other, 0, 1}, "VERTEX BUILDER: vertex format invalid\n\n");
  ExpectFatal("vertex_submit", {b, 4, -1}, "vertex_submit: vertex format invalid");
  Call("vertex_delete_buffer", {b});
  EXPECT_EQ(VertexBuffer_Get((int32_t)b), nullptr);
  EXPECT_EQ(Call("vertex_create_buffer"), b) << "the lowest free slot is taken again";
}

TEST_F(VertexBuiltinsTest, BuffersAreMadeFromBinaryBuffers) {
  const int32_t format = MakeFormat({{"position_3d"}, {"colour"}, {"texcoord"}});
  uint8_t bytes[100];
  for (int i = 0; i < 100; i++) bytes[i] = (uint8_t)(i * 7 + 1);
  const int32_t binary = Buffer_Create(100, BUFFER_FIXED, 1);
  std::memcpy(Buffer_Get(binary)->GetData(), bytes, 100);
  const double b = Call("vertex_create_buffer_from_buffer", {(double)binary, (double)format});
  EXPECT_EQ(Call("vertex_get_number", {b}), 4) << "whole vertices only";
  EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 256);
  EXPECT_EQ(Hex(VertexBuffer_Get((int32_t)b)->data, 100), Hex(bytes, 100));

  // The ext form copies count vertices from the offset: a wrap buffer runs
  // on round its end, a fixed one stops there.
  const int32_t wrap = Buffer_Create(100, BUFFER_WRAP, 1);
  std::memcpy(Buffer_Get(wrap)->GetData(), bytes, 100);
  const double fromWrap = Call("vertex_create_buffer_from_buffer_ext", {(double)wrap, (double)format, 90, 1});
  const double fromFixed = Call("vertex_create_buffer_from_buffer_ext", {(double)binary, (double)format, 90, 1});
  EXPECT_EQ(Call("vertex_get_number", {fromWrap}), 1);
  EXPECT_EQ(Call("vertex_get_buffer_size", {fromWrap}), 24);
  std::vector<uint8_t> wrapped(bytes + 90, bytes + 100);
  wrapped.insert(wrapped.end(), bytes, bytes + 14);
  EXPECT_EQ(Hex(VertexBuffer_Get((int32_t)fromWrap)->data, 24), Hex(wrapped.data(), 24));
  EXPECT_EQ(Hex(VertexBuffer_Get((int32_t)fromFixed)->data, 10), Hex(bytes + 90, 10));
  EXPECT_TRUE(errors_.Empty()) << Reported();

  ExpectFatal("vertex_create_buffer_from_buffer", {(double)binary + 5, (double)format},
              "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
  ExpectFatal("vertex_create_buffer_from_buffer", {(double)binary, (double)format + 9},
              "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
  ExpectFatal("vertex_create_buffer_from_buffer_ext", {(double)binary, (double)format, 0, -1},
              "vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
  ExpectFatal("vertex_create_buffer_from_buffer_ext", {(double)binary, (double)format, 0, 2e8},
              "vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
  Buffer_ResetRunState();
}

// The release-mode writers trust the order of the calls but not the index:
// a number that names no open buffer being built changes nothing.
TEST_F(VertexBuiltinsTest, ReleaseModeWritersAppendAndIgnoreBuffersTheyCannotWrite) {
  const int32_t format = MakeFormat({{"position"}, {"colour"}});
  const double b = Call("vertex_create_buffer");
  const double frozen = Call("vertex_create_buffer");
  const double deleted = Call("vertex_create_buffer");
  Call("vertex_delete_buffer", {deleted});
  Call("vertex_begin", {frozen, (double)format});
  Call("vertex_position", {frozen, 1, 2});
  Call("vertex_argb", {frozen, 0xFF000000});
  Call("vertex_end", {frozen});
  Call("vertex_freeze", {frozen});
  VertexBuffer_UseCheckedWriters(false);
  for (double bad : {-1.0, 1e6, deleted, frozen, b}) {
    Call("vertex_position", {bad, 1, 2});
    Call("vertex_float4", {bad, 1, 2, 3, 4});
    Call("vertex_submit", {bad, 4, -1});
    Call("vertex_freeze", {bad});
  }
  EXPECT_EQ(VertexBuffer_Get((int32_t)b)->writeOffset, 0u) << "not begun";
  EXPECT_EQ(VertexBuffer_Get((int32_t)frozen)->data, nullptr);
  EXPECT_EQ(VertexBuffer_Get((int32_t)deleted), nullptr);

  Call("vertex_begin", {b, (double)format});
  Call("vertex_position", {b, 0.5, -1});
  Call("vertex_colour", {b, 0xFF, 1});
  Call("vertex_position", {b, 2, 3});
  EXPECT_EQ(Call("vertex_get_number", {b}), 1) << "one whole vertex";
  EXPECT_TRUE(errors_.Fatal().empty());
  Call("vertex_end", {b});
  EXPECT_EQ(errors_.Fatal(), std::vector<std::string>{"vertex_end: Must finish writing vertex before end."})
      << "the part-written vertex is refused";
  const float position[2] = {0.5f, -1.0f};
  const uint32_t red = 0xFFFF0000u;
  uint8_t expected[12];
  std::memcpy(expected, position, 8);
  std::memcpy(expected + 8, &red, 4);
  EXPECT_EQ(Hex(VertexBuffer_Get((int32_t)b)->data, 12), Hex(expected, 12));
  VertexBuffer_UseCheckedWriters(true);
  errors_.Fatal().clear();
  Call("vertex_position", {1e6, 1, 2});
  EXPECT_EQ(errors_.Fatal(), std::vector<std::string>{"VERTEX BUILDER: Illegal vertex buffer specified."});
}

// ---- Drawing ----

// The triangles a buffer draws, as the model takes them: three corners and
// one colour (0xBBGGRR) each. A pixel is lit when its centre (i + 0.5,
// j + 0.5) lies inside; pixels within a pixel of an edge are not compared.
const char* const kTriangleModel = R"(
import sys, numpy as np
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split())
ys, xs = np.mgrid[0:H, 0:W]
CX, CY = xs + 0.5, ys + 0.5
for line in lines[1:]:
    out = np.full((H, W), '.', dtype=object)
    unsure = np.zeros((H, W), bool)
    f = line.split()
    for t in range(0, len(f), 7):
        x0, y0, x1, y1, x2, y2 = map(float, f[t:t + 6])
        c = int(f[t + 6])
        area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0)
        d = []
        for (ax, ay), (bx, by) in (((x0, y0), (x1, y1)), ((x1, y1), (x2, y2)), ((x2, y2), (x0, y0))):
            d.append(np.sign(area) * ((bx - ax) * (CY - ay) - (by - ay) * (CX - ax)) / np.hypot(bx - ax, by - ay))
        d = np.array(d)
        inside = np.all(d > 0, axis=0)
        out[inside] = '%02x%02x%02x' % (c & 255, (c >> 8) & 255, (c >> 16) & 255)
        unsure |= np.all(d > -1, axis=0) & ~np.all(d > 1, axis=0)
    out[unsure] = '?'
    print(' '.join(out.flatten()))
)";

struct Triangle {
  float x0, y0, x1, y1, x2, y2;
  uint32_t colour;
};

class VertexBufferDrawTest : public testsupport::OffscreenDeviceTest {
 protected:
  VertexBufferDrawTest() : OffscreenDeviceTest(32, 24) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    format_ = MakeFormat({{"position"}, {"colour"}});
  }
  void TearDown() override {
    Vertex_ResetRunState();
    TextureItem_ForgetAllHandles();
    GR_Texture_FreeAll();
    OffscreenDeviceTest::TearDown();
  }

  // A buffer holding the triangles as a list, each corner in its colour.
  double ListOf(const std::vector<Triangle>& triangles) {
    const double b = Call("vertex_create_buffer");
    Call("vertex_begin", {b, (double)format_});
    for (const Triangle& t : triangles) {
      for (int k = 0; k < 3; k++) {
        const float* xy = &t.x0 + 2 * k;
        Call("vertex_position", {b, xy[0], xy[1]});
        Call("vertex_colour", {b, (double)t.colour, 1});
      }
    }
    Call("vertex_end", {b});
    return b;
  }

  // The frame after `draw`, against the model's picture of the triangles.
  void ExpectPicture(const std::vector<Triangle>& triangles, const std::function<void()>& draw) {
    std::ostringstream input;
    input << width_ << " " << height_ << "\n";
    for (const Triangle& t : triangles) {
      input << t.x0 << " " << t.y0 << " " << t.x1 << " " << t.y1 << " " << t.x2 << " " << t.y2 << " " << t.colour
            << " ";
    }
    input << "\n";
    const std::vector<std::string> expected = oracle::RunPython(kTriangleModel, input.str());
    ASSERT_EQ(expected.size(), 1u);
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    draw();
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    std::istringstream words(expected[0]);
    std::string want;
    std::string got;
    std::string wanted;
    int lit = 0;
    for (int i = 0; i < width_ * height_ && words >> want; i++) {
      if (want == "?") continue;
      const testsupport::Rgba& p = pixels[i];
      char seen[8];
      std::snprintf(seen, sizeof seen, "%02x%02x%02x", p.r, p.g, p.b);
      const std::string have = std::string(seen) == "000000" ? "." : seen;
      if (want != ".") lit++;
      if (have != want) {
        got += " (" + std::to_string(i % width_) + "," + std::to_string(i / width_) + ")=" + have;
        wanted += " " + want;
      }
    }
    EXPECT_GT(lit, 0) << "the model lights some pixels";
    EXPECT_EQ(got, "") << "expected" << wanted;
  }

  int32_t format_ = -1;
};

TEST_F(VertexBufferDrawTest, ASubmittedBufferDrawsItsTrianglesAndSoDoesItsFrozenCopy) {
  const std::vector<Triangle> triangles = {{2, 2, 20, 3, 4, 18, 0x0000FF}, {30, 4, 29, 22, 12, 21, 0xFF8000}};
  const double b = ListOf(triangles);
  ExpectPicture(triangles, [&] { Call("vertex_submit", {b, kPrimitiveTriangleList, -1}); });
  Call("vertex_freeze", {b});
  ASSERT_TRUE(VertexBuffer_Get((int32_t)b)->frozen);
  ExpectPicture(triangles, [&] { Call("vertex_submit", {b, kPrimitiveTriangleList, -1}); });
  // A strip of the same four corners of a quad fills it.
  const double strip = Call("vertex_create_buffer");
  Call("vertex_begin", {strip, (double)format_});
  for (auto [x, y] : {std::pair{4, 4}, {28, 4}, {4, 20}, {28, 20}}) {
    Call("vertex_position", {strip, (double)x, (double)y});
    Call("vertex_colour", {strip, 0x00FF00, 1});
  }
  Call("vertex_end", {strip});
  ExpectPicture({{4, 4, 28, 4, 4, 20, 0x00FF00}, {28, 4, 4, 20, 28, 20, 0x00FF00}},
                [&] { Call("vertex_submit", {strip, kPrimitiveTriangleStrip, -1}); });
}

// Buffers too large for one batch request are drawn in pieces; strips and
// fans carry on across the pieces, so the triangles that span a cut are
// drawn too. All vertices but a few sit on one corner of the visible ones,
// so only the visible triangles cover pixels.
TEST_F(VertexBufferDrawTest, LargeListsStripsAndFansAreDrawnWhole) {
  struct Case {
    int32_t kind;
    int32_t count;
    std::vector<Triangle> visible;
    // The position of vertex i.
    std::pair<float, float> (*at)(int32_t i);
  };
  const Case cases[] = {
      // The list's piece is 65535 vertices: the triangle at 65535..65537
      // is the first of the second piece.
      {kPrimitiveTriangleList, 100000, {{4, 4, 28, 4, 4, 20, 0xFFFFFF}},
       [](int32_t i) {
         if (i == 65536) return std::pair{28.0f, 4.0f};
         if (i == 65537) return std::pair{4.0f, 20.0f};
         return std::pair{4.0f, 4.0f};
       }},
      // The quad's four corners straddle the cut at 65536.
      {kPrimitiveTriangleStrip, 70000, {{4, 4, 28, 4, 4, 20, 0xFFFFFF}, {28, 4, 4, 20, 28, 20, 0xFFFFFF}},
       [](int32_t i) {
         if (i <= 65533) return std::pair{4.0f, 4.0f};
         if (i == 65534) return std::pair{28.0f, 4.0f};
         if (i == 65535) return std::pair{4.0f, 20.0f};
         return std::pair{28.0f, 20.0f};
       }},
      // The fan's one visible triangle is centre, 65535 and 65536.
      {kPrimitiveTriangleFan, 70000, {{16, 12, 28, 2, 28, 22, 0xFFFFFF}},
       [](int32_t i) {
         if (i == 0) return std::pair{16.0f, 12.0f};
         return i <= 65535 ? std::pair{28.0f, 2.0f} : std::pair{28.0f, 22.0f};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const double b = Call("vertex_create_buffer");
    Call("vertex_begin", {b, (double)format_});
    for (int32_t i = 0; i < c.count; i++) {
      const auto [x, y] = c.at(i);
      Call("vertex_position", {b, x, y});
      Call("vertex_argb", {b, 0xFFFFFFFF});
    }
    Call("vertex_end", {b});
    ASSERT_EQ(Call("vertex_get_number", {b}), c.count);
    ExpectPicture(c.visible, [&] { Call("vertex_submit", {b, (double)c.kind, -1}); });
    Call("vertex_delete_buffer", {b});
  }
}

// The texture argument: a texture id in use or an item handle draws the
// texture; a freed id, a made-up handle and a forgotten handle name no
// texture and are never followed: the vertices draw in their own colours.
TEST_F(VertexBufferDrawTest, OnlyLiveTexturesAndItemHandlesAreDrawnWith) {
  const int32_t textured = MakeFormat({{"position"}, {"colour"}, {"texcoord"}});
  const uint32_t texel = 0xFF20C040u;
  const int32_t page = GR_Texture_CreateFromData(1, 1, &texel, 4);
  const int32_t freed = GR_Texture_CreateFromData(1, 1, &texel, 4);
  GR_Texture_Free(freed);
  TPageEntry item = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, (int16_t)page};
  TPageEntry gone = item;
  const int32_t handle = TextureItem_Handle(&item);
  const int32_t forgotten = TextureItem_Handle(&gone);
  TextureItem_ForgetHandle(&gone);

  const double b = Call("vertex_create_buffer");
  Call("vertex_begin", {b, (double)textured});
  for (auto [x, y] : {std::pair{2, 2}, {30, 2}, {2, 22}}) {
    Call("vertex_position", {b, (double)x, (double)y});
    Call("vertex_colour", {b, 0x0000FF, 1});
    Call("vertex_texcoord", {b, 0.5, 0.5});
  }
  Call("vertex_end", {b});
  const Triangle inRed = {2, 2, 30, 2, 2, 22, 0x0000FF};
  for (double texture : {(double)page, (double)handle}) {
    SCOPED_TRACE(texture);
    // The texel 0xFF20C040 is red 0x20, green 0xC0, blue 0x40, modulated by red.
    ExpectPicture({{2, 2, 30, 2, 2, 22, 0x000020}}, [&] { Call("vertex_submit", {b, 4, texture}); });
  }
  for (double texture : {-1.0, (double)freed, 20000.0, (double)forgotten, 1e9}) {
    SCOPED_TRACE(texture);
    ExpectPicture({inRed}, [&] { Call("vertex_submit", {b, 4, texture}); });
  }
  // A handle held as a pointer-kind value is the same handle.
  RValue pointer;
  pointer.kind = KIND_PTR;
  pointer.flags = 0;
  pointer.v64 = (int64_t)forgotten;
  ExpectPicture({inRed}, [&] { CallWith("vertex_submit", {RValue_MakeReal(b), RValue_MakeReal(4), pointer}); });
}

// A format without a colour draws its vertices in opaque white.
TEST_F(VertexBufferDrawTest, AFormatWithoutColourDrawsWhite) {
  const int32_t plain = MakeFormat({{"position"}});
  const double b = Call("vertex_create_buffer");
  Call("vertex_begin", {b, (double)plain});
  for (auto [x, y] : {std::pair{2, 2}, {30, 2}, {2, 22}}) Call("vertex_position", {b, (double)x, (double)y});
  Call("vertex_end", {b});
  ExpectPicture({{2, 2, 30, 2, 2, 22, 0xFFFFFF}}, [&] { Call("vertex_submit", {b, 4, -1}); });
  // A format drawn after it gets its own colours back.
  const std::vector<Triangle> red = {{2, 2, 30, 2, 2, 22, 0x0000FF}};
  const double coloured = ListOf(red);
  ExpectPicture(red, [&] { Call("vertex_submit", {coloured, 4, -1}); });
}

}  // namespace
