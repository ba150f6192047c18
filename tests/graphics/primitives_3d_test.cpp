// The 3-D primitives and shapes: what reaches a recorder (the pieces a full
// buffer is sent in, strips and fans carried on across it, the vertex
// colours and the texture coordinates on a page), the shapes' primitives
// from their closed formulas, and on the off-screen device that a list's
// unfinished primitive never shifts what is batched after it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/models_3d.h"
#include "graphics/primitives_3d.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "run_harness.h"

namespace {

// Vertices written while this lives go to `recorder` instead of the batch.
struct Recording {
  GraphicsRecorder recorder;
  Recording() { GR_3D_SetRecorder(&recorder); }
  ~Recording() { GR_3D_SetRecorder(nullptr); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

struct Point {
  float x, y, z;
  bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

Point At(const Vertex3D& v) { return {v.x, v.y, v.z}; }

// Vertex i of a long primitive: positions that never repeat.
Point Numbered(int i) { return {(float)i, (float)(i % 7), (float)(i % 11)}; }

// The triangles (three points each) of a list, degenerate ones (two equal
// corners: a continued strip's joint) left out.
std::vector<Point> Triangles(const std::vector<Vertex3D>& list) {
  std::vector<Point> out;
  for (size_t i = 0; i + 2 < list.size(); i += 3) {
    const Point a = At(list[i]), b = At(list[i + 1]), c = At(list[i + 2]);
    if (a == b || b == c || a == c) continue;
    out.insert(out.end(), {a, b, c});
  }
  return out;
}

class Primitives3DTest : public testsupport::OffscreenDeviceTest {
 protected:
  Primitives3DTest() : OffscreenDeviceTest(32, 24) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    TextureItem_ForgetAllHandles();
    GR_Draw_SetAlpha(1.0f);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Texture_SetRepeat(false);
  }
  void TearDown() override {
    GR_3D_SetRecorder(nullptr);
    TextureItem_ForgetAllHandles();
    OffscreenDeviceTest::TearDown();
  }

  static void Write(int32_t kind, int count) {
    GR_3D_PrimitiveBegin(kind, -1);
    for (int i = 0; i < count; i++) {
      const Point p = Numbered(i);
      GR_3D_Vertex(p.x, p.y, p.z);
    }
    GR_3D_PrimitiveEnd();
  }
};

// A list is sent in whole primitives: 999 triangle vertices, 1000 line or
// point vertices at a time; an unfinished last primitive is not sent.
TEST_F(Primitives3DTest, ListsAreSentInWholePrimitives) {
  struct Case {
    int32_t kind;
    int written;
    size_t triangles, lines, points;
  };
  const Case cases[] = {
      {kPrimitiveTriangleList, 1000, 999, 0, 0},
      {kPrimitiveTriangleList, 2998, 2997, 0, 0},
      {kPrimitiveLineList, 1001, 0, 1000, 0},
      {kPrimitiveLineList, 2500, 0, 2500, 0},
      {kPrimitivePointList, 2345, 0, 0, 2345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.written << " vertices");
    Recording r;
    Write(c.kind, c.written);
    EXPECT_EQ(r.recorder.triangles.vertices.size(), c.triangles);
    EXPECT_EQ(r.recorder.lines.vertices.size(), c.lines);
    EXPECT_EQ(r.recorder.points.vertices.size(), c.points);
    // In the order written, none lost or repeated.
    for (const auto* list : {&r.recorder.triangles, &r.recorder.lines, &r.recorder.points}) {
      for (size_t i = 0; i < list->vertices.size(); i++) ASSERT_EQ(At(list->vertices[i]), Numbered((int)i)) << i;
    }
  }
}

// A strip or fan longer than the buffer draws the triangles (and lines) the
// same vertices make in one piece, each with the same winding.
TEST_F(Primitives3DTest, StripsAndFansCarryOnAcrossTheBuffer) {
  for (int count : {999, 1000, 1001, 2500, 2501}) {
    SCOPED_TRACE(count);
    std::vector<Point> strip, fan, lines;
    for (int i = 0; i + 2 < count; i++) {
      // Triangle i of a strip: (i, i+1, i+2), turned round for odd i.
      if (i % 2 == 0) {
        strip.insert(strip.end(), {Numbered(i), Numbered(i + 1), Numbered(i + 2)});
      } else {
        strip.insert(strip.end(), {Numbered(i + 2), Numbered(i + 1), Numbered(i)});
      }
      fan.insert(fan.end(), {Numbered(0), Numbered(i + 1), Numbered(i + 2)});
    }
    for (int i = 0; i + 1 < count; i++) lines.insert(lines.end(), {Numbered(i), Numbered(i + 1)});
    {
      Recording r;
      Write(kPrimitiveTriangleStrip, count);
      EXPECT_EQ(Triangles(r.recorder.triangles.vertices), strip);
    }
    {
      Recording r;
      Write(kPrimitiveTriangleFan, count);
      EXPECT_EQ(Triangles(r.recorder.triangles.vertices), fan);
    }
    {
      Recording r;
      Write(kPrimitiveLineStrip, count);
      std::vector<Point> got;
      for (const Vertex3D& v : r.recorder.lines.vertices) got.push_back(At(v));
      EXPECT_EQ(got, lines);
    }
  }
}

// Ending again sends the same vertices again; a begin empties the buffer,
// and kinds outside 1..6 send nothing.
TEST_F(Primitives3DTest, EndingTwiceSendsTwiceAndOtherKindsNothing) {
  Recording r;
  GR_3D_PrimitiveBegin(kPrimitiveTriangleList, -1);
  for (int i = 0; i < 3; i++) GR_3D_Vertex((float)i, 0, 0);
  GR_3D_PrimitiveEnd();
  GR_3D_PrimitiveEnd();
  EXPECT_EQ(r.recorder.triangles.vertices.size(), 6u);
  GR_3D_PrimitiveBegin(kPrimitiveTriangleList, -1);
  EXPECT_EQ(GR_3D_PrimitiveVertexCount(), 0);
  for (int32_t kind : {0, 7, -1}) {
    Write(kind, 1500);
    EXPECT_LE(GR_3D_PrimitiveVertexCount(), 1) << kind;
  }
  EXPECT_EQ(r.recorder.triangles.vertices.size(), 6u);
  EXPECT_TRUE(r.recorder.points.vertices.empty());
}

// A vertex without a colour takes the draw colour with bit 0 clear; one
// with its own colour has bit 0 set, red and blue exchanged and the alpha
// byte truncated from alpha x 255.
TEST_F(Primitives3DTest, VertexColoursMarkTheDrawColour) {
  GR_Draw_SetColour(0x123457);  // blue 0x12, green 0x34, red 0x57
  GR_Draw_SetAlpha(0.5f);
  const uint32_t drawColour = g_DrawColour;
  Recording r;
  GR_3D_PrimitiveBegin(kPrimitivePointList, -1);
  GR_3D_Vertex(0, 0, 0);
  GR_3D_VertexColour(0, 0, 0, 0x102030, 0.6f);
  GR_3D_VertexNormalTextureColour(0, 0, 0, 0, 0, 1, 0, 0, 0xABCDEE, 2.0f);
  GR_3D_VertexNormal(0, 0, 0, 0, 0, 1);
  GR_3D_PrimitiveEnd();
  const std::vector<Vertex3D>& v = r.recorder.points.vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].colour, drawColour & ~1u);
  EXPECT_EQ(v[0].colour & 1u, 0u);
  EXPECT_EQ(v[1].colour, 0x99312010u);  // 153 = int(0.6 x 255); red 0x30 | 1
  EXPECT_EQ(v[2].colour, 0xFFEFCDABu);
  EXPECT_EQ(v[3].colour, drawColour & ~1u);
}

// On a texture-page item, the writers with texture coordinates turn 0..1
// over the image into page coordinates; the others store (0, 0).
TEST_F(Primitives3DTest, TextureCoordinatesOnAnItemsPage) {
  std::vector<uint32_t> pixels(256 * 256, 0xFFFFFFFFu);
  const int32_t page = GR_Texture_CreateFromData(256, 256, pixels.data(), (int32_t)(pixels.size() * 4));
  ASSERT_TRUE(GR_Texture_Exists(page));
  // Source (64, 0), 32 x 32, untrimmed.
  TPageEntry item = {64, 0, 32, 32, 0, 0, 32, 32, 32, 32, (int16_t)page};
  const int32_t handle = TextureItem_Handle(&item);
  Recording r;
  GR_3D_PrimitiveBegin(kPrimitivePointList, handle);
  GR_3D_VertexTexture(0, 0, 0, 0.5f, 0.5f);
  GR_3D_Vertex(0, 0, 0);
  GR_3D_VertexNormalTexture(0, 0, 0, 0, 0, 1, 1, 1);
  GR_3D_PrimitiveEnd();
  GR_3D_PrimitiveBegin(kPrimitivePointList, page);
  GR_3D_VertexTexture(0, 0, 0, 0.5f, 0.5f);
  GR_3D_PrimitiveEnd();
  const std::vector<Vertex3D>& v = r.recorder.points.vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_FLOAT_EQ(v[0].u, 0.3125f);
  EXPECT_FLOAT_EQ(v[0].v, 0.0625f);
  EXPECT_EQ(v[1].u, 0.0f);
  EXPECT_EQ(v[1].v, 0.0f);
  EXPECT_FLOAT_EQ(v[2].u, 0.375f);
  EXPECT_FLOAT_EQ(v[2].v, 0.125f);
  EXPECT_FLOAT_EQ(v[3].u, 0.5f) << "a texture id spans the whole texture";
  EXPECT_FLOAT_EQ(v[3].v, 0.5f);
  EXPECT_EQ(r.recorder.texture.native, nullptr) << "the recorder is the model's to fill";
  GR_Texture_Free(page);
}

// The triangles each shape makes, from its closed formula: a closed round
// shape of n steps has n triangles in each cap and 2n (cylinder) or 2n
// (cone, half of them degenerate at the apex) in its side; an ellipsoid of
// n steps (n + 1) / 2 rings of 2n triangles.
TEST_F(Primitives3DTest, ShapesMakeTheirTriangles) {
  struct Case {
    const char* name;
    void (*draw)();
    size_t triangleVertices;
  };
  const Case cases[] = {
      {"block", [] { GR_3D_DrawBlock(0, 0, 0, 1, 2, 3, -1, 1, 1); }, 36},
      {"closed cylinder, 200 steps is 128",
       [] { GR_3D_DrawCylinder(0, 0, 0, 4, 4, 4, -1, 1, 1, true, 200); }, 3 * 4 * 128},
      {"open cylinder, 2 steps is 3", [] { GR_3D_DrawCylinder(0, 0, 0, 4, 4, 4, -1, 1, 1, false, 2); }, 3 * 2 * 3},
      {"closed cone, 10 steps", [] { GR_3D_DrawCone(0, 0, 0, 4, 4, 4, -1, 1, 1, true, 10); }, 3 * 3 * 10},
      {"ellipsoid, 24 steps", [] { GR_3D_DrawEllipsoid(0, 0, 0, 4, 4, 4, -1, 1, 1, 24); }, 3 * 12 * 48},
      {"ellipsoid, 1 step is 3", [] { GR_3D_DrawEllipsoid(0, 0, 0, 4, 4, 4, -1, 1, 1, 1); }, 3 * 2 * 6},
      {"wall", [] { GR_3D_DrawWall(0, 0, 0, 3, 4, 5, -1, 1, 1); }, 6},
      {"floor", [] { GR_3D_DrawFloor(0, 0, 0, 3, 4, 5, -1, 1, 1); }, 6},
      {"wall of length 0", [] { GR_3D_DrawWall(1, 1, 0, 1, 1, 5, -1, 1, 1); }, 0},
      {"floor of length 0", [] { GR_3D_DrawFloor(1, 0, 1, 1, 5, 1, -1, 1, 1); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r;
    c.draw();
    EXPECT_EQ(r.recorder.triangles.vertices.size(), c.triangleVertices);
    EXPECT_TRUE(r.recorder.lines.vertices.empty());
    EXPECT_EQ(GR_Texture_GetRepeat(), false) << "the repeat setting is put back";
  }
}

// A closed cylinder is its top fan (normal +z, at z2), its side and its
// bottom fan (normal -z, at z1), in that order; the wall's and floor's
// normals are their unit perpendiculars; the ellipsoid starts at z2.
TEST_F(Primitives3DTest, ShapeNormalsAndOrder) {
  {
    Recording r;
    GR_3D_DrawCylinder(0, 0, 1, 4, 4, 9, -1, 1, 1, true, 8);
    const std::vector<Vertex3D>& v = r.recorder.triangles.vertices;
    ASSERT_EQ(v.size(), 3u * 32);
    for (int i = 0; i < 24; i++) EXPECT_EQ(v[i].nz, 1.0f) << i;
    for (int i = 0; i < 24; i++) EXPECT_EQ(v[i].z, 9.0f) << i;
    for (size_t i = v.size() - 24; i < v.size(); i++) EXPECT_EQ(v[i].nz, -1.0f) << i;
    for (size_t i = v.size() - 24; i < v.size(); i++) EXPECT_EQ(v[i].z, 1.0f) << i;
    for (int i = 24; i < 72; i++) EXPECT_NEAR(std::hypot(v[i].nx, v[i].ny), 1.0, 1e-6) << i;
  }
  {
    Recording r;
    GR_3D_DrawWall(0, 0, 0, 3, 4, 5, -1, 1, 1);
    for (const Vertex3D& v : r.recorder.triangles.vertices) {
      EXPECT_FLOAT_EQ(v.nx, 0.8f);
      EXPECT_FLOAT_EQ(v.ny, -0.6f);
      EXPECT_EQ(v.nz, 0.0f);
    }
  }
  {
    Recording r;
    GR_3D_DrawFloor(0, 0, 0, 4, 1, 3, -1, 1, 1);
    for (const Vertex3D& v : r.recorder.triangles.vertices) {
      EXPECT_FLOAT_EQ(v.nx, -0.6f);
      EXPECT_EQ(v.ny, 0.0f);
      EXPECT_FLOAT_EQ(v.nz, 0.8f);
    }
  }
  {
    Recording r;
    GR_3D_DrawEllipsoid(-2, -2, -3, 2, 2, 3, -1, 1, 1, 12);
    ASSERT_FALSE(r.recorder.triangles.vertices.empty());
    EXPECT_FLOAT_EQ(r.recorder.triangles.vertices[0].z, 3.0f);
    for (const Vertex3D& v : r.recorder.triangles.vertices) {
      // Every vertex lies on the ellipsoid and its normal is the unit
      // sphere's point.
      EXPECT_NEAR(v.x * v.x / 4 + v.y * v.y / 4 + v.z * v.z / 9, 1.0, 1e-5);
      EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0, 1e-5);
    }
  }
}

// A shape turns texture repeating on while it draws and puts it back after,
// whatever it was.
TEST_F(Primitives3DTest, ShapesDrawWithRepeatingOn) {
  for (bool before : {false, true}) {
    GR_Texture_SetRepeat(before);
    GR_3D_DrawBlock(0, 0, 0, 4, 4, 4, -1, 2, 2);
    EXPECT_EQ(GR_Texture_GetRepeat(), before);
  }
}

// On the device: a triangle list of 1000 vertices whose 999 make invisible
// triangles leaves its lone vertex out, so the triangle listed next (in the
// same batch) still covers the pixels it should.
TEST_F(Primitives3DTest, ALoneVertexDoesNotShiftTheNextTriangle) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
  GR_3D_PrimitiveBegin(kPrimitiveTriangleList, -1);
  for (int i = 0; i < 1000; i++) GR_3D_Vertex(-10, -10, 0);
  GR_3D_PrimitiveEnd();
  GR_3D_PrimitiveBegin(kPrimitiveTriangleList, -1);
  GR_3D_Vertex(0, 0, 0);
  GR_3D_Vertex(32, 0, 0);
  GR_3D_Vertex(0, 24, 0);
  GR_3D_PrimitiveEnd();
  GraphicsFlush();
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  EXPECT_EQ(pixels[2 * width_ + 2], (testsupport::Rgba{255, 255, 254, 255})) << "inside the triangle";
  EXPECT_EQ(pixels[22 * width_ + 30], (testsupport::Rgba{0, 0, 0, 255})) << "outside it";
}

}  // namespace
