/*
 * Gathers 3-D vertices in one static primitive, sends them as whole primitives to the vertex batch
 * or to a recorder, and builds the ready-made shapes on the same path. A begin fixes the kind,
 * capacity and resolved texture; the vertex writers all end in Put, some by way of PutTextured,
 * and the end sends what is buffered. When the buffer is full, Put calls Continue, which sends it
 * and keeps the vertices the next piece depends on. Primitives cannot nest: a shape drawn between
 * another primitive's begin and end discards the vertices gathered so far and leaves its own kind
 * and texture behind.
 */
#include "graphics/primitives_3d.h"

#include <algorithm>
#include <cmath>

#include "core/colour.h"
#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/models_3d.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"

namespace {

struct Primitive3D {
  int32_t kind = 0;
  int32_t count = 0;
  int32_t capacity = 0;
  Texture3D texture;
  // Not touched by a begin, so it stays in force across primitives until it is set again.
  GraphicsRecorder* recorder = nullptr;
  Vertex3D vertices[kPrimitive3DMaxVertices];
};
Primitive3D s_Primitive;

// Relies on the kind constants being consecutive from point list to triangle fan.
bool IsKind(int32_t kind) { return kind >= kPrimitivePointList && kind <= kPrimitiveTriangleFan; }

// The leading vertices that make whole primitives of the kind: a list's
// unfinished last primitive is left out (the batch joins consecutive lists,
// so a stray vertex would shift every later triangle), a strip or fan too
// short for one primitive sends nothing.
int32_t WholeVertices(int32_t kind, int32_t count) {
  // With 8 vertices a triangle list gives 8 - 8 % 3 = 6, while a strip or fan gives all 8. An
  // unknown kind gives 0, so Send drops it before it reaches the recorder or the batch.
  switch (kind) {
    case kPrimitivePointList:
      return count;
    case kPrimitiveLineList:
      return count - count % 2;
    case kPrimitiveTriangleList:
      return count - count % 3;
    case kPrimitiveLineStrip:
      return count >= 2 ? count : 0;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan:
      return count >= 3 ? count : 0;
    default:
      return 0;
  }
}

// Leaves count and the vertices as they are, because Continue still reads the tail of the buffer
// after sending.
void Send() {
  Primitive3D& p = s_Primitive;
  const int32_t n = WholeVertices(p.kind, p.count);
  if (n <= 0) return;
  if (p.recorder != nullptr) {
    // The recorder is handed a pointer into the shared buffer, which later vertices overwrite.
    p.recorder->AddPrimitive(p.kind, n, p.vertices);
    return;
  }
  // 36 is the size of Vertex3D, which the header asserts; the copy below writes straight into the
  // memory returned, so the two must stay equal.
  auto* out = static_cast<Vertex3D*>(Graphics_AllocVerts(p.kind, p.texture.native, 36, n));
  // Without room in the batch this piece is dropped, and gathering goes on as usual.
  if (out == nullptr) return;
  std::copy(p.vertices, p.vertices + n, out);
}

// Sends the full buffer and starts it again with what the primitive still
// needs: a strip keeps its last vertex (lines) or two (triangles, with the
// second-last doubled after an odd count so that the following triangles
// keep their winding), a fan its centre and last vertex, a list nothing.
void Continue() {
  Primitive3D& p = s_Primitive;
  Send();
  Vertex3D* v = p.vertices;
  const int32_t n = p.count;
  switch (p.kind) {
    case kPrimitiveLineStrip:
      if (n >= 1) {
        // The last point becomes the start of the next segment, so the line has no gap where the
        // buffer was split.
        v[0] = v[n - 1];
        p.count = 1;
      }
      return;
    case kPrimitiveTriangleStrip:
      if (n >= 2) {
        const Vertex3D a = v[n - 2], b = v[n - 1];
        // At the capacity of 1000 the old vertices 998 and 999 become 0 and 1, and the next one
        // lands at index 2. Its triangle then starts at an even index, as it would have in the
        // unbroken strip, and keeps its winding.
        if (n % 2 == 0) {
          v[0] = a;
          v[1] = b;
          p.count = 2;
        } else {
          v[0] = a;
          v[1] = a;
          v[2] = b;
          p.count = 3;
        }
      }
      return;
    case kPrimitiveTriangleFan:
      if (n >= 2) {
        // The centre is already in v[0], so just the last rim vertex has to move.
        v[1] = v[n - 1];
        p.count = 2;
      }
      return;
    default:
      p.count = 0;
      return;
  }
}

// A draw colour of 0xFFFFFFFF goes out as 0xFFFFFFFE, one step less in the lowest channel.
uint32_t DrawColourVertex() { return g_DrawColour & ~1u; }
uint32_t OwnColourVertex(uint32_t colour, float alpha) { return Colour_ToVertex(colour | 1u, Colour_FloatToByte(alpha)); }

void Put(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
  Primitive3D& p = s_Primitive;
  // Checked before storing, so a primitive that exactly fills the buffer is sent by its end and
  // not split; a triangle list goes out when vertex 1000 arrives, not at 999. For an unknown kind
  // the capacity is 0, so each vertex replaces the one before.
  if (p.count >= p.capacity) Continue();
  // Defensive: a continuation always leaves room, but the buffer is never
  // overrun whatever the kind.
  if (p.count >= kPrimitive3DMaxVertices) p.count = 0;
  p.vertices[p.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

// Texture coordinates over an item's image become coordinates on its page.
void PutTextured(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
  const Texture3D& t = s_Primitive.texture;
  if (t.item != nullptr) {
    // With targetWidth 64, sourceX 128 and a page 512 wide, u = 0.5 becomes (32 + 128) / 512 =
    // 0.3125. The page size cannot be zero here, since GR_3D_ResolveTexture sets an item only for
    // a page with positive sides.
    u = (u * (float)t.item->targetWidth + (float)t.item->sourceX) / t.pageWidth;
    v = (v * (float)t.item->targetHeight + (float)t.item->sourceY) / t.pageHeight;
  }
  Put(x, y, z, nx, ny, nz, colour, u, v);
}

// ---- Shapes ----

constexpr float kPi = 3.1415927f;

// Every shape draws apart from what is batched before and after it, with
// texture repeating on.
class ShapeScope {
 public:
  ShapeScope() : repeat_(GR_Texture_GetRepeat()) {
    // The flush must come before the setting changes, or vertices already waiting in the batch
    // would be drawn with repeating on.
    GraphicsFlush();
    GR_Texture_SetRepeat(true);
  }
  ~ShapeScope() {
    // Draws the shape while repeating is still on; restoring the setting first would apply the old
    // one to it.
    GraphicsFlush();
    GR_Texture_SetRepeat(repeat_);
  }
  ShapeScope(const ShapeScope&) = delete;
  ShapeScope& operator=(const ShapeScope&) = delete;

 private:
  bool repeat_;
};

void NormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  PutTextured(x, y, z, nx, ny, nz, DrawColourVertex(), u, v);
}

// The upper limit matches the 129 entries of Ring, and the lower one keeps its division away from
// zero, so steps must pass through here before a Ring is built.
int32_t ClampSteps(int32_t steps) { return std::clamp(steps, 3, 128); }

// The cosine and sine of i x 2 pi / steps for i = 0..steps.
struct Ring {
  // Room for 128 steps plus the closing entry at i = steps, which comes back to the start angle so
  // that strips and fans can close. For 4 steps the entries lie at 0, 90, 180, 270 and 360
  // degrees.
  float c[129];
  float s[129];
  explicit Ring(int32_t steps) {
    for (int32_t i = 0; i <= steps; i++) {
      const auto angle = (float)((double)i * 2.0 * (double)kPi / (double)steps);
      c[i] = (float)std::cos((double)angle);
      s[i] = (float)std::sin((double)angle);
    }
  }
};

// The bottom cap of the round shapes at z1, as a fan going round the other
// way.
void BottomFan(const Ring& ring, int32_t steps, float cx, float cy, float rx, float ry, float z1, int32_t texture) {
  GR_3D_PrimitiveBegin(kPrimitiveTriangleFan, texture);
  NormalTexture(cx, cy, z1, 0, 0, -1, 0, 0);
  // Running the rim backwards makes the cap face down, in line with its normal. At most 130
  // vertices are used, so the fan never needs a continuation.
  for (int32_t i = steps; i >= 0; i--) NormalTexture(ring.c[i] * rx + cx, ring.s[i] * ry + cy, z1, 0, 0, -1, 0, 0);
  GR_3D_PrimitiveEnd();
}

}  // namespace

int32_t GR_3D_PrimitiveCapacity(int32_t kind) {
  if (!IsKind(kind)) return 0;
  // 999 is 333 whole triangles and 1000 is 500 whole lines, so a full list splits without leaving
  // vertices behind. The even 1000 also suits triangle strips, whose winding alternates.
  return kind == kPrimitiveTriangleList ? 999 : 1000;
}

// Tries no texture, then a plain texture id, then an item handle; any failed lookup returns the
// defaults, id -1 and a null native texture. The item pointer and page size are those found at the
// time of the call.
Texture3D GR_3D_ResolveTexture(int32_t texture) {
  Texture3D t;
  if (texture == -1) return t;
  if (!TextureItem_IsHandleValue(texture)) {
    if (GR_Texture_Exists(texture)) {
      t.id = texture;
      t.native = GR_Texture_GetNative(texture);
    }
    return t;
  }
  const TPageEntry* item = TextureItem_FromHandle(texture);
  const TextureEntry* page = item != nullptr ? GR_Texture_GetEntry(item->texturePage) : nullptr;
  if (page == nullptr || page->width <= 0 || page->height <= 0) return t;
  t.id = item->texturePage;
  t.native = page->texture;
  t.item = item;
  t.pageWidth = (float)page->width;
  t.pageHeight = (float)page->height;
  return t;
}

void GR_3D_PrimitiveBegin(int32_t kind, int32_t texture) {
  Primitive3D& p = s_Primitive;
  p.kind = kind;
  p.count = 0;
  p.capacity = GR_3D_PrimitiveCapacity(kind);
  // Resolved once here and used for every piece of the primitive, so texture coordinates depend on
  // the begin having come first.
  p.texture = GR_3D_ResolveTexture(texture);
}

void GR_3D_Vertex(float x, float y, float z) { Put(x, y, z, 0, 0, 0, DrawColourVertex(), 0, 0); }
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha) {
  Put(x, y, z, 0, 0, 0, OwnColourVertex(colour, alpha), 0, 0);
}
void GR_3D_VertexTexture(float x, float y, float z, float u, float v) {
  PutTextured(x, y, z, 0, 0, 0, DrawColourVertex(), u, v);
}
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha) {
  PutTextured(x, y, z, 0, 0, 0, OwnColourVertex(colour, alpha), u, v);
}
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Put(x, y, z, nx, ny, nz, DrawColourVertex(), 0, 0);
}
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha) {
  Put(x, y, z, nx, ny, nz, OwnColourVertex(colour, alpha), 0, 0);
}
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  PutTextured(x, y, z, nx, ny, nz, DrawColourVertex(), u, v);
}
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha) {
  PutTextured(x, y, z, nx, ny, nz, OwnColourVertex(colour, alpha), u, v);
}

void GR_3D_PrimitiveEnd() { Send(); }

int32_t GR_3D_PrimitiveVertexCount() { return s_Primitive.count; }

// The recorder is looked up when a piece is sent, not at the begin, so a change in the middle of a
// primitive redirects its remaining vertices. Only the pointer is kept, so it must be reset before
// the recorder is destroyed.
void GR_3D_SetRecorder(GraphicsRecorder* recorder) { s_Primitive.recorder = recorder; }
GraphicsRecorder* GR_3D_Recorder() { return s_Primitive.recorder; }

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                     float vrep) {
  ShapeScope scope;
  const float a = x1, b = y1, c = z1, d = x2, e = y2, f = z2, g = hrep, h = vrep;
  struct Corner {
    float x, y, z, u, v;
  };
  struct Face {
    float nx, ny, nz;
    Corner corners[6];
  };
  // Six faces of two triangles each, 36 vertices in all. Corners are not shared between faces
  // because each face needs its own normal and its own 0..hrep by 0..vrep texture span. The
  // normals are fixed, so they point outwards only when x1 < x2, y1 < y2 and z1 < z2.
  const Face faces[6] = {
      {0, 0, -1, {{a, b, c, 0, 0}, {a, e, c, 0, h}, {d, e, c, g, h}, {d, e, c, g, h}, {d, b, c, g, 0}, {a, b, c, 0, 0}}},
      {0, 0, 1, {{a, b, f, 0, 0}, {d, b, f, g, 0}, {d, e, f, g, h}, {d, e, f, g, h}, {a, e, f, 0, h}, {a, b, f, 0, 0}}},
      {0, 1, 0, {{a, e, c, 0, 0}, {a, e, f, 0, h}, {d, e, f, g, h}, {d, e, f, g, h}, {d, e, c, g, 0}, {a, e, c, 0, 0}}},
      {1, 0, 0, {{d, e, c, 0, 0}, {d, e, f, 0, h}, {d, b, f, g, h}, {d, b, f, g, h}, {d, b, c, g, 0}, {d, e, c, 0, 0}}},
      {0, -1, 0, {{d, b, c, 0, 0}, {d, b, f, 0, h}, {a, b, f, g, h}, {a, b, f, g, h}, {a, b, c, g, 0}, {d, b, c, 0, 0}}},
      {-1, 0, 0, {{a, b, c, 0, 0}, {a, b, f, 0, h}, {a, e, f, g, h}, {a, e, f, g, h}, {a, e, c, g, 0}, {a, b, c, 0, 0}}},
  };
  GR_3D_PrimitiveBegin(kPrimitiveTriangleList, texture);
  for (const Face& face : faces) {
    for (const Corner& k : face.corners) NormalTexture(k.x, k.y, k.z, face.nx, face.ny, face.nz, k.u, k.v);
  }
  GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                        float vrep, bool closed, int32_t steps) {
  ShapeScope scope;
  steps = ClampSteps(steps);
  const Ring ring(steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  if (closed) {
    GR_3D_PrimitiveBegin(kPrimitiveTriangleFan, texture);
    NormalTexture(cx, cy, z2, 0, 0, 1, 0, vrep);
    // Every cap vertex has the same texture coordinates, so the cap takes its colour from a single
    // spot of the texture.
    for (int32_t i = 0; i <= steps; i++) NormalTexture(ring.c[i] * rx + cx, ring.s[i] * ry + cy, z2, 0, 0, 1, 0, vrep);
    GR_3D_PrimitiveEnd();
  }
  GR_3D_PrimitiveBegin(kPrimitiveTriangleStrip, texture);
  for (int32_t i = 0; i <= steps; i++) {
    // The closing pair repeats the first position but with u = hrep instead of 0, so the last side
    // does not run the texture backwards. With 4 steps and hrep 2, u goes 0, 0.5, 1, 1.5, 2.
    const float x = ring.c[i] * rx + cx, y = ring.s[i] * ry + cy, u = (float)i * hrep / (float)steps;
    // The normal is the unit circle's direction and is not adjusted for unequal rx and ry.
    NormalTexture(x, y, z2, ring.c[i], ring.s[i], 0, u, vrep);
    NormalTexture(x, y, z1, ring.c[i], ring.s[i], 0, u, 0);
  }
  GR_3D_PrimitiveEnd();
  if (closed) BottomFan(ring, steps, cx, cy, rx, ry, z1, texture);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                    float vrep, bool closed, int32_t steps) {
  ShapeScope scope;
  steps = ClampSteps(steps);
  const Ring ring(steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  GR_3D_PrimitiveBegin(kPrimitiveTriangleStrip, texture);
  for (int32_t i = 0; i <= steps; i++) {
    const float u = (float)i * hrep / (float)steps;
    // The tip is repeated for each step so that it can carry that step's u; every second triangle
    // of the strip therefore has no area.
    NormalTexture(cx, cy, z2, 0, 0, 1, u, vrep);
    NormalTexture(ring.c[i] * rx + cx, ring.s[i] * ry + cy, z1, ring.c[i], ring.s[i], 0, u, 0);
  }
  GR_3D_PrimitiveEnd();
  if (closed) BottomFan(ring, steps, cx, cy, rx, ry, z1, texture);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                         float vrep, int32_t steps) {
  ShapeScope scope;
  steps = ClampSteps(steps);
  const Ring ring(steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
  const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
  // Half as many bands as steps, rounded up: 24 steps give 12 bands, 3 give 2.
  const int32_t rings = (steps + 1) / 2;
  for (int32_t r = 0; r < rings; r++) {
    // Angles run from 0 at z2 to pi at z1, so v is 0 at the z2 end, the reverse of the cylinder. A
    // band's lower angle comes from the same expression as the next band's upper one, so their
    // edges match exactly.
    const auto p0 = (float)((double)r * (double)kPi / (double)rings);
    const auto p1 = (float)((double)(r + 1) * (double)kPi / (double)rings);
    const auto k0 = (float)std::cos((double)p0), q0 = (float)std::sin((double)p0);
    const auto k1 = (float)std::cos((double)p1), q1 = (float)std::sin((double)p1);
    const float v0 = (float)r * vrep / (float)rings, v1 = (float)(r + 1) * vrep / (float)rings;
    GR_3D_PrimitiveBegin(kPrimitiveTriangleStrip, texture);
    for (int32_t i = 0; i <= steps; i++) {
      const float c = ring.c[i], s = ring.s[i], u = (float)i * hrep / (float)steps;
      NormalTexture(c * q0 * rx + cx, s * q0 * ry + cy, k0 * rz + cz, c * q0, s * q0, k0, u, v0);
      NormalTexture(c * q1 * rx + cx, s * q1 * ry + cy, k1 * rz + cz, c * q1, s * q1, k1, u, v1);
    }
    GR_3D_PrimitiveEnd();
  }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                    float vrep) {
  const float dx = x2 - x1, dy = y2 - y1;
  const auto length = (float)std::sqrt((double)(dx * dx + dy * dy));
  // Returns before the scope is made, so an empty wall causes no flush. Only x and y count towards
  // the length; the height is not checked.
  if (length == 0.0f) return;
  ShapeScope scope;
  // The normal is the wall's direction turned a quarter in the x-y plane: from (0, 0) to (4, 0) it
  // is (0, -1, 0). Swapping the two ends turns it round.
  const float nx = dy / length, ny = -dx / length;
  GR_3D_PrimitiveBegin(kPrimitiveTriangleFan, texture);
  NormalTexture(x1, y1, z1, nx, ny, 0, 0, 0);
  NormalTexture(x2, y2, z1, nx, ny, 0, hrep, 0);
  NormalTexture(x2, y2, z2, nx, ny, 0, hrep, vrep);
  NormalTexture(x1, y1, z2, nx, ny, 0, 0, vrep);
  GR_3D_PrimitiveEnd();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float hrep,
                     float vrep) {
  const float dx = x2 - x1, dz = z2 - z1;
  const auto length = (float)std::sqrt((double)(dz * dz + dx * dx));
  if (length == 0.0f) return;
  ShapeScope scope;
  // The floor may slope along x, from z1 at x1 to z2 at x2, and its normal tilts with it: dx = 3
  // and dz = 4 give (-0.8, 0, 0.6), while a level floor with x1 < x2 gives (0, 0, 1).
  const float nx = -dz / length, nz = dx / length;
  GR_3D_PrimitiveBegin(kPrimitiveTriangleFan, texture);
  NormalTexture(x1, y1, z1, nx, 0, nz, 0, 0);
  NormalTexture(x1, y2, z1, nx, 0, nz, 0, vrep);
  NormalTexture(x2, y2, z2, nx, 0, nz, hrep, vrep);
  NormalTexture(x2, y1, z2, nx, 0, nz, hrep, 0);
  GR_3D_PrimitiveEnd();
}
