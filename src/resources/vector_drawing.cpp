// Vector sprites as sprites: reading their payload into the sprite, and the
// drawing of a frame (placed shapes with their fills, the fading fringe and
// the stencil clipping of placed masks) and of tiled frames.
#include <algorithm>
#include <cmath>

#include "core/memory_stream.h"
#include "core/matrix.h"
#include "graphics/display_builtins.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/gpu_state.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_startup.h"
#include "graphics/shader_program.h"
#include "graphics/vertex_batch.h"
#include "resources/sprite.h"

namespace {

// Loads vector-sprite payloads into a sprite and draws their frames as triangles. Loading parses
// the payload, makes its textures, then settles size, masks, box and origin in an order where
// later steps use earlier results. Drawing a frame builds one map from payload units to the room,
// takes the placed objects in list order, and turns their parts into paints and then vertices.
// Masks are counted up in the stencil buffer, and the objects they cover draw where the count
// equals the number of open masks. The helpers share a scratch buffer and the global render
// states, which the frame drawing saves first and puts back at the end.
enum { L = 0, T = 1, R = 2, B = 3 };

// Device numbering of the states the clipping sets.
constexpr uint32_t kCompareEqual = 3, kCompareAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 1;

// An affine map of the plane: x' = x * a + y * b + c, y' = x * d + y * e + f.
struct Affine {
  // The defaults form the identity map.
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
  void Apply(double x, double y, float* ox, float* oy) const {
    *ox = (float)(x * a + y * b + c);
    *oy = (float)(x * d + y * e + f);
  }
};
Affine FromPayload(const VectorAffine& m) { return {m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]}; }
// Points are row vectors here, so the shift c, f goes to At(3, 0) and At(3, 1), the same places
// FringeWidth reads when it multiplies a point by hand.
Matrix ToMatrix(const Affine& t) {
  Matrix out;
  Matrix::BuildIdentity(out);
  out.At(0, 0) = (float)t.a;
  out.At(1, 0) = (float)t.b;
  out.At(3, 0) = (float)t.c;
  out.At(0, 1) = (float)t.d;
  out.At(1, 1) = (float)t.e;
  out.At(3, 1) = (float)t.f;
  return out;
}
// Undoes ToMatrix for flat maps; whatever a matrix holds for z or w is dropped.
Affine FromMatrix(const Matrix& m) { return {m.At(0, 0), m.At(1, 0), m.At(3, 0), m.At(0, 1), m.At(1, 1), m.At(3, 1)}; }
// a then b.
Affine Then(const Affine& a, const Affine& b) {
  // The product goes through float matrices, so the result has float precision although Affine
  // holds doubles.
  Matrix out;
  Matrix::Multiply(out, ToMatrix(a), ToMatrix(b));
  return FromMatrix(out);
}

uint32_t Channel(uint32_t colour, int k) {
  // k: 0 red, 1 green, 2 blue, 3 alpha of 0xAARRGGBB.
  static constexpr int kShift[4] = {16, 8, 0, 24};
  // The shift binds tighter than the mask: for 0x80FF4020 and k = 0 it yields 0x80FF, then 0xFF.
  return colour >> kShift[k] & 0xFF;
}
// The four values must already lie in 0..255, otherwise their upper bits would spill into the
// neighbouring channel. Both callers clamp first.
uint32_t Pack(const int32_t c[4]) {
  return (uint32_t)c[3] << 24 | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | (uint32_t)c[2];
}

// A solid fill's colour under the blend colour and the object's transform.
uint32_t SolidColour(uint32_t fill, uint32_t blend, const VectorPlacedObject& o) {
  // The blend product is divided by 256, so full on full gives 255 * 255 / 256 = 254. A multiplier
  // of 256 then leaves the value as it is, and the added term comes last, before the clamp. With
  // the fringe colour as blend, whose alpha is 0, the resulting alpha is just the clamped added
  // term.
  int32_t c[4];
  for (int k = 0; k < 4; ++k) {
    const int32_t v = (int32_t)(Channel(fill, k) * Channel(blend, k) / 256);
    c[k] = std::clamp(((v * o.multiply[k]) >> 8) + o.add[k], 0, 255);
  }
  return Pack(c);
}
// A textured fill's vertex colour.
uint32_t TexturedColour(uint32_t blend, const VectorPlacedObject& o) {
  // The fill's own colour comes from the texture, so the blend colour alone is transformed. The
  // division rounds toward zero while the shift in SolidColour rounds down: a product of -100
  // gives 0 here and -1 there.
  int32_t c[4];
  for (int k = 0; k < 4; ++k) c[k] = std::clamp((int32_t)Channel(blend, k) * o.multiply[k] / 256 + o.add[k], 0, 255);
  return Pack(c);
}

// What a fill or a line is drawn with.
struct Paint {
  TextureEntry* texture = nullptr;  // null: untextured
  bool textured = false;            // 24-byte vertices
  Affine uv;                        // from the part's own points
  // The fringe colour is worked out from the same blend colour with its alpha cleared, so the edge
  // fades outward between the two.
  uint32_t colour = 0, fringeColour = 0;
};

// Kept between calls so the vectors' storage is reused. The contents hold for one WriteTriangles
// call, and two calls must not overlap.
struct Scratch {
  std::vector<float> points, fringe;
};
Scratch s_scratch;

// Writes the fringe quads and the triangles of one point set; returns the
// triangles written.
int32_t WriteTriangles(const Paint& paint, const Affine& m, const std::vector<float>& points,
                       const std::vector<uint16_t>& triangles, const std::vector<uint16_t>& fringeEdges,
                       const std::vector<float>& normals, bool antialias, float fringeWidth) {
  // Indexes are 16 bits wide, so points past the first 65536 could not be named by a triangle.
  const size_t count = std::min<size_t>(points.size() / 2, 65536);
  std::vector<float>& p = s_scratch.points;
  std::vector<float>& q = s_scratch.fringe;
  p.resize(count * 2);
  // The points are mapped once up front, since several triangles may share one.
  for (size_t i = 0; i < count; ++i) m.Apply(points[2 * i], points[2 * i + 1], &p[2 * i], &p[2 * i + 1]);
  const bool withFringe = antialias && !fringeEdges.empty();
  if (withFringe) {
    // Points without a normal get no fringe point. ReadPart refuses fringe edges that index past
    // the points or the normals, which keeps the reads of q below inside it.
    const size_t normalCount = std::min(count, normals.size() / 2);
    q.resize(normalCount * 2);
    for (size_t i = 0; i < normalCount; ++i) {
      // The offset is added before the map, in the part's own units, so the map scales it too;
      // FringeWidth has divided by that scale beforehand.
      m.Apply(points[2 * i] + normals[2 * i] * fringeWidth, points[2 * i + 1] + normals[2 * i + 1] * fringeWidth,
              &q[2 * i], &q[2 * i + 1]);
    }
  }
  // A fringe edge becomes a quad of two triangles, six vertices. The total must match what the
  // loops below write: 8 fringe indexes and 6 triangle indexes make 4 * 6 + 6 = 30 vertices.
  const int32_t fringeVerts = withFringe ? (int32_t)(fringeEdges.size() / 2) * 6 : 0;
  const int32_t total = fringeVerts + (int32_t)(triangles.size() / 3) * 3;
  if (total == 0) return 0;
  const float z = g_DrawDepth;
  CTexture* texture = paint.texture != nullptr ? paint.texture->texture : nullptr;
  // The vertex size passed here must agree with the struct written below: six 4-byte fields when
  // textured, four otherwise.
  void* room = Graphics_AllocVerts(kPrimitiveTriangleList, texture, paint.textured ? 24 : 16, total);
  if (room == nullptr) return 0;
  // Both pointers view the same room; paint.textured decides which of them is written through.
  auto* tv = static_cast<TexturedVertex*>(room);
  auto* cv = static_cast<ColourVertex*>(room);
  int32_t n = 0;
  // A vertex at a transformed point, with u and v from the point as stored.
  auto put = [&](float x, float y, uint32_t colour, double sx, double sy) {
    if (paint.textured) {
      float u = 0, v = 0;
      // A paint that uses the current texture, as SolidPaint sets up, keeps u and v at 0, so its
      // vertices all sample the same spot and the vertex colour decides the look.
      if (paint.texture != nullptr && paint.texture != g_CurrentTexture) paint.uv.Apply(sx, sy, &u, &v);
      tv[n++] = {x, y, z, colour, u, v};
    } else {
      cv[n++] = {x, y, z, colour};
    }
  };
  // The fringe is written before the triangles, so the full-colour triangles come over it where
  // the two overlap.
  if (withFringe) {
    for (size_t e = 0; e + 1 < fringeEdges.size(); e += 2) {
      const size_t a = fringeEdges[e], b = fringeEdges[e + 1];
      const double ax = points[2 * a], ay = points[2 * a + 1], bx = points[2 * b], by = points[2 * b + 1];
      // The unmapped outer points are needed for u and v, so that a texture runs on through the
      // fringe instead of stopping at the edge.
      const double fax = ax + normals[2 * a] * fringeWidth, fay = ay + normals[2 * a + 1] * fringeWidth;
      const double fbx = bx + normals[2 * b] * fringeWidth, fby = by + normals[2 * b + 1] * fringeWidth;
      // The quad is split into a, b, outer b and a, outer b, outer a. Inner corners carry the full
      // colour and outer ones the fringe colour.
      put(p[2 * a], p[2 * a + 1], paint.colour, ax, ay);
      put(p[2 * b], p[2 * b + 1], paint.colour, bx, by);
      put(q[2 * b], q[2 * b + 1], paint.fringeColour, fbx, fby);
      put(p[2 * a], p[2 * a + 1], paint.colour, ax, ay);
      put(q[2 * b], q[2 * b + 1], paint.fringeColour, fbx, fby);
      put(q[2 * a], q[2 * a + 1], paint.fringeColour, fax, fay);
    }
  }
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const size_t i = triangles[t + (size_t)k];
      put(p[2 * i], p[2 * i + 1], paint.colour, points[2 * i], points[2 * i + 1]);
    }
  }
  return withFringe ? (int32_t)(fringeEdges.size() / 2) * 2 + (int32_t)(triangles.size() / 3)
                    : (int32_t)(triangles.size() / 3);
}

// The untextured paint of a solid colour: 24-byte vertices with the white
// texture while a shader is in use, plain coloured ones otherwise.
Paint SolidPaint(uint32_t fill, uint32_t blend, uint32_t fringe, const VectorPlacedObject& o) {
  Paint paint;
  paint.colour = SolidColour(fill, blend, o);
  paint.fringeColour = SolidColour(fill, fringe, o);
  // Setting the texture to g_CurrentTexture is also the sign by which WriteTriangles leaves u and
  // v at 0; the paint's uv map goes unused.
  if (g_CurrentShader != nullptr && g_CurrentTexture != nullptr && g_CurrentTexture->texture != nullptr) {
    paint.textured = true;
    paint.texture = g_CurrentTexture;
  }
  return paint;
}

// The mode stays set after the shape is drawn. DrawVectorFrame restores the caller's modes at its
// end.
void SetAddress(uint32_t mode) {
  g_RenderStates.SetSamplerState(0, kSamplerAddressU, mode);
  g_RenderStates.SetSamplerState(0, kSamplerAddressV, mode);
}

// The paint of a fill style; false when the fill draws nothing.
bool FillPaint(const VectorData& data, const VectorFillStyle& fill, uint32_t blend, uint32_t fringe,
               const VectorPlacedObject& o, Paint* paint) {
  if (fill.kind == VectorFill_Solid) {
    *paint = SolidPaint(fill.colour, blend, fringe, o);
    return true;
  }
  TextureEntry* entry = nullptr;
  Affine uv;
  // The fill's matrix leads into gradient space and the second map into texture space: -16384
  // gives -0.5 + 0.5 = 0, the middle gives 0.5 and 16384 gives 1.
  if (fill.kind == VectorFill_Gradient) {
    entry = GR_Texture_GetEntry(fill.textureId);
    // Gradient space runs over -16384..16384 on both axes.
    uv = Then(FromPayload(fill.matrix), Affine{1.0 / 32768.0, 0, 0.5, 0, 1.0 / 32768.0, 0.5});
    // Clamping lets the end colours carry on for points outside the gradient's square.
    if (entry != nullptr) SetAddress(kAddressClamp);
  } else if (fill.kind == VectorFill_Bitmap) {
    // A fill whose bitmap was not found among the items draws nothing.
    if (fill.bitmapItem < 0 || (size_t)fill.bitmapItem >= data.items.size()) return false;
    entry = GR_Texture_GetEntry(data.items[(size_t)fill.bitmapItem].textureId);
    if (entry == nullptr) return false;
    // The matrix yields bitmap pixels, which the entry's inverse size scales to texture
    // coordinates.
    uv = Then(FromPayload(fill.matrix), Affine{entry->inverseWidth, 0, 0, 0, entry->inverseHeight, 0});
    SetAddress(fill.bitmapKind == 0 || fill.bitmapKind == 2 ? kAddressWrap : kAddressClamp);
  } else {
    return false;
  }
  // The paint is filled in after this last test, so a false return leaves it untouched.
  if (entry == nullptr || entry->texture == nullptr) return false;
  paint->texture = entry;
  paint->textured = true;
  paint->uv = uv;
  paint->colour = TexturedColour(blend, o);
  paint->fringeColour = TexturedColour(fringe, o);
  return true;
}

// The fringe width in the object's own units: the level in pixels over the
// pixels one unit spans on the screen.
float FringeWidth(const Affine& m) {
  const float level = g_DisplaySwitches.swfAntialiasLevel;
  // Chains the object's map with the world, view and projection matrices, so the camera's zoom
  // counts as well as the sprite's scale.
  Matrix full = ToMatrix(m), device;
  for (int which : {kMatrixWorld, kMatrixView, kMatrixProjection}) {
    Graphics_GetMatrix(which, device.m);
    Matrix::Multiply(full, full, device);
  }
  // Without a viewport size the display's size stands in.
  const float vw = (float)(g_Viewport[2] > 0 ? g_Viewport[2] : g_DisplayWidth);
  const float vh = (float)(g_Viewport[3] > 0 ? g_Viewport[3] : g_DisplayHeight);
  float sx[3], sy[3];
  // The origin and a unit step along each axis; the distances between their images tell how far
  // one unit reaches on the screen.
  const float local[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    const float x = local[i][0], y = local[i][1];
    const float cx = x * full.At(0, 0) + y * full.At(1, 0) + full.At(3, 0);
    const float cy = x * full.At(0, 1) + y * full.At(1, 1) + full.At(3, 1);
    float w = x * full.At(0, 3) + y * full.At(1, 3) + full.At(3, 3);
    // Avoids dividing by zero.
    if (w == 0.0f) w = 1.0f;
    // After the division by w the view is 2 wide, from -1 to 1, so this is twice the distance in
    // pixels. The halving of step below makes up for it.
    sx[i] = cx / w * vw;
    sy[i] = cy / w * vh;
  }
  // The longer axis decides, so with uneven scaling the fringe does not grow past the level along
  // it.
  const float step = std::max(std::hypot(sx[1] - sx[0], sy[1] - sy[0]), std::hypot(sx[2] - sx[0], sy[2] - sy[0]));
  // With level 1 and a unit covering 20 pixels, step is 40 and the width 1 / 20 = 0.05 units. A
  // map that shrinks everything to a point falls back to the plain level.
  return step * 0.5f > 0.0f ? level / (step * 0.5f) : level;
}

// Draws one placed shape; the number of triangles written.
int32_t DrawShape(const VectorData& data, const VectorPlacedObject& o, const Affine& world, uint32_t blend,
                  uint32_t fringe, bool antialias) {
  // Kind 0 comes first because the payload reader does not check the item number of such an
  // object.
  if (o.kind == 0 || o.item < 0 || (size_t)o.item >= data.items.size()) return 0;
  const VectorItem& item = data.items[(size_t)o.item];
  // Bitmap items are reached through the fills of shapes and are not drawn by themselves.
  if (item.kind != VectorItem_Shape) return 0;
  const Affine m = Then(FromPayload(o.matrix), world);
  // Worked out per object, since each has its own matrix, and skipped when no fringe is wanted.
  const float fringeWidth = antialias ? FringeWidth(m) : 0.0f;
  int32_t written = 0;
  for (const VectorShapeGroup& group : item.groups) {
    for (const VectorShapePart& part : group.parts) {
      Paint paint;
      // The triangle test stands before FillPaint, which may change the sampler's address mode.
      if (part.fillStyle >= 0 && (size_t)part.fillStyle < group.fills.size() && !part.fillTriangles.empty() &&
          FillPaint(data, group.fills[(size_t)part.fillStyle], blend, fringe, o, &paint)) {
        written += WriteTriangles(paint, m, part.fillPoints, part.fillTriangles, part.fillFringeEdges,
                                  part.fillFringeNormals, antialias, fringeWidth);
      }
      // The line follows the fill of the same part so that it lies on top.
      if (part.lineStyle >= 0 && (size_t)part.lineStyle < group.lineColours.size() && !part.lineTriangles.empty()) {
        paint = SolidPaint(group.lineColours[(size_t)part.lineStyle], blend, fringe, o);
        written += WriteTriangles(paint, m, part.linePoints, part.lineTriangles, part.lineFringeEdges,
                                  part.lineFringeNormals, antialias, fringeWidth);
      }
    }
  }
  return written;
}

// Stencil writes only: what a mask is drawn with.
void MaskWrites(uint32_t operation) {
  // Colour and depth writes stay off until InsideMasks or the end of DrawVectorFrame sets the
  // saved values again.
  g_RenderStates.SetRenderState(kRenderStencilEnable, 1);
  g_RenderStates.SetRenderState(kRenderStencilFunc, kCompareAlways);
  g_RenderStates.SetRenderState(kRenderStencilPass, operation);
  g_RenderStates.SetRenderState(kRenderColorWriteEnable, 0);
  g_RenderStates.SetRenderState(kRenderZWriteEnable, 0);
}
// Drawing inside the masks drawn so far.
void InsideMasks(int32_t reference, uint32_t colourWrites, uint32_t depthWrites) {
  // The reference is the number of open masks: with two open, pixels counted twice pass, which are
  // those inside both. This takes the count to start from 0. The stencil test itself was switched
  // on by MaskWrites.
  g_RenderStates.SetRenderState(kRenderStencilRef, (uint32_t)reference);
  g_RenderStates.SetRenderState(kRenderStencilFunc, kCompareEqual);
  g_RenderStates.SetRenderState(kRenderStencilPass, kStencilKeep);
  g_RenderStates.SetRenderState(kRenderColorWriteEnable, colourWrites);
  g_RenderStates.SetRenderState(kRenderZWriteEnable, depthWrites);
}

// Rounding down brings negative values into 0..b as well: -30 with b = 100 becomes -30 + 100 = 70.
// A b of 0 or less returns a unchanged and avoids the division.
double WrapCoordinate(double a, double b) { return b > 0 ? a - std::floor(a / b) * b : a; }

}  // namespace

// The textures live in the texture table, so they are given back before the data that holds their
// ids goes away.
void CSprite::FreeVectorData() {
  if (vector != nullptr) VectorData_FreeTextures(*vector);
  vector.reset();
}

// Reads precise, width and height, so LoadVector has to set those three before calling it. The
// masks count as built even when there are none.
void CSprite::SetMasksFromRuns(const std::vector<std::vector<uint8_t>>& runs) {
  FreeMasks();
  if (precise && !runs.empty()) masks = VectorMasks_FromRuns(runs, width, height);
  masksBuilt = true;
}

bool CSprite::LoadVector(const uint8_t* payload, size_t size, int32_t xOrigin_, int32_t yOrigin_,
                         std::string* error) {
  // The old data goes first, so a load that fails leaves the sprite without vector data.
  FreeVectorData();
  auto data = std::make_unique<VectorData>();
  std::vector<VectorBitmapBlocks> bitmaps;
  if (!VectorData_Read(payload, size, data.get(), &bitmaps, error)) return false;
  const int32_t unreadable = VectorData_MakeTextures(*data, bitmaps);
  // In a package such an image is a damaged part; a file added at run time
  // keeps its other items and draws nothing for it.
  if (vectorFromPackage && unreadable >= 0) {
    // The data is still local at this point, so its textures are freed by hand before it is
    // dropped.
    VectorData_FreeTextures(*data);
    *error = "its bitmap item " + std::to_string(unreadable) + " cannot be read as an image";
    return false;
  }
  const float* tb = data->bounds;  // xmin, xmax, ymin, ymax
  // Masks are laid out by the payload's own size, so the sprite must take that size too. Otherwise
  // the right and bottom bounds serve, cut to whole numbers: 120.7 becomes 120.
  if (data->maskCount > 0) {
    width = data->width;
    height = data->height;
  } else {
    width = (int32_t)tb[1];
    height = (int32_t)tb[3];
  }
  // Must precede SetMasksFromRuns, which makes no masks for a sprite that is not precise. A
  // package sprite keeps the setting it came with.
  if (!vectorFromPackage) precise = data->maskCount > 0;
  // tb stays valid: the move hands over ownership while the object stays where it is.
  vector = std::move(data);
  if (vector->maskCount > 0) SetMasksFromRuns(vector->maskRuns);
  // A package sprite that is not precise keeps its present box and origin, and the origin
  // arguments go unused.
  if (!vectorFromPackage || precise) {
    if (!vectorFromPackage) {
      bboxMode = BBoxMode_Automatic;
      preload = true;
    }
    bbox[L] = (int32_t)tb[0];
    bbox[R] = (int32_t)tb[1];
    bbox[T] = (int32_t)tb[2];
    bbox[B] = (int32_t)tb[3];
    xOrigin = xOrigin_;
    yOrigin = yOrigin_;
  }
  frameCount = vector->frameCount;
  transparent = true;
  float radius = 0.0f;
  // The radius is the distance from the origin to the farthest corner of the box, so it needs the
  // box and origin settled above. A box of 0..30 by 0..40 with its origin at 0, 0 gives 50.
  for (int32_t cx : {bbox[L], bbox[R]}) {
    for (int32_t cy : {bbox[T], bbox[B]}) {
      const float dx = (float)(cx - xOrigin), dy = (float)(cy - yOrigin);
      radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
    }
  }
  cullRadius = (int32_t)radius;
  return true;
}

bool CSprite::LoadVectorFile(const char* path, int32_t xOrigin_, int32_t yOrigin_, std::string* error) {
  CStream file;
  file.LoadFromFile(path, 0);
  if (file.GetSize() <= 0 || file.GetMemory() == nullptr) {
    *error = std::string("the file ") + path + " could not be read";
    return false;
  }
  if (!LoadVector(file.GetMemory(), (size_t)file.GetSize(), xOrigin_, yOrigin_, error)) return false;
  // Set after the load succeeded, so a failed one does not change the sprite's type.
  type = SpriteType_Vector;
  return true;
}

void CSprite::DrawVectorFrame(int32_t frame, float xOrigin_, float yOrigin_, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha) {
  // Leaves before any render state is touched.
  if (vector == nullptr || vector->items.empty() || vector->frames.empty()) return;
  const VectorFrame& f = vector->frames[(size_t)Sprite_WrapFrame(frame, (int32_t)vector->frames.size())];
  CGPUState& gpu = g_RenderStates;
  const uint32_t savedU = gpu.GetSamplerState(0, kSamplerAddressU), savedV = gpu.GetSamplerState(0, kSamplerAddressV);
  const uint32_t savedRef = gpu.GetRenderState(kRenderStencilRef), savedEnable = gpu.GetRenderState(kRenderStencilEnable);
  const uint32_t savedFunc = gpu.GetRenderState(kRenderStencilFunc), savedPass = gpu.GetRenderState(kRenderStencilPass);
  // Also handed to InsideMasks, so objects between masks are drawn with the caller's own write
  // settings.
  const uint32_t colourWrites = gpu.GetRenderState(kRenderColorWriteEnable);
  const uint32_t depthWrites = gpu.GetRenderState(kRenderZWriteEnable);

  const uint32_t blend = GR_Colour_ToARGB(colour, alpha);
  const uint32_t fringe = blend & 0x00FFFFFFu;
  // Payload units to the room: about the origin, scaled, turned, placed.
  Matrix world, step;
  Matrix::BuildIdentity(world);
  // The origin is in pixels and the points are in payload units, hence the division. The scale
  // step multiplies it back: origin 16 at xscale 2 ends as a shift of -32 pixels.
  world.At(3, 0) = -xOrigin_ / VECTOR_SCALE;
  world.At(3, 1) = -yOrigin_ / VECTOR_SCALE;
  Matrix::BuildIdentity(step);
  step.At(0, 0) = VECTOR_SCALE * xscale;
  step.At(1, 1) = VECTOR_SCALE * yscale;
  Matrix::Multiply(world, world, step);
  // Turning after scaling stretches the sprite along its own axes rather than along the room's.
  Matrix::BuildRotationZ(step, angle);
  Matrix::Multiply(world, world, step);
  Matrix::BuildIdentity(step);
  step.At(3, 0) = x;
  step.At(3, 1) = y;
  Matrix::Multiply(world, world, step);
  const Affine worldMap = FromMatrix(world);
  const bool antialias = g_DisplaySwitches.swfAntialias != 0;

  // The masks open at the moment; the pointers lead into the frame's object list, which does not
  // change while drawing.
  std::vector<const VectorPlacedObject*> active;
  for (const VectorPlacedObject& o : f.objects) {
    for (size_t i = 0; i < active.size();) {
      // A mask covers objects up to its clip depth: with clipDepth 5 it still holds for depth 5
      // and is closed by the first object at depth 6.
      if (active[i]->clipDepth >= o.depth) {
        ++i;
        continue;
      }
      // Drawing the same mask again with the decrement takes back exactly what it added to the
      // count.
      MaskWrites(kStencilDecrement);
      DrawShape(*vector, *active[i], worldMap, blend, fringe, false);
      // The mask is still in the list here, so the new count is one less than its size.
      InsideMasks((int32_t)active.size() - 1, colourWrites, depthWrites);
      // The next mask slides into slot i, so i is not advanced.
      active.erase(active.begin() + (ptrdiff_t)i);
    }
    const bool mask = o.clipDepth >= 1;
    if (mask) {
      // Added before it is drawn, so that the stencil test stays on below and the count afterwards
      // includes it.
      active.push_back(&o);
      MaskWrites(kStencilIncrement);
    }
    if (active.empty()) gpu.SetRenderState(kRenderStencilEnable, 0);
    // Masks go without a fringe, both here and when they are closed; a difference between the two
    // drawings would leave counts behind.
    DrawShape(*vector, o, worldMap, blend, fringe, antialias && !mask);
    if (mask) InsideMasks((int32_t)active.size(), colourWrites, depthWrites);
  }
  // Masks still open after the last object are taken back out, so that the next drawing does not
  // meet their counts.
  for (const VectorPlacedObject* m : active) {
    MaskWrites(kStencilDecrement);
    DrawShape(*vector, *m, worldMap, blend, fringe, false);
  }
  gpu.SetSamplerState(0, kSamplerAddressU, savedU);
  gpu.SetSamplerState(0, kSamplerAddressV, savedV);
  gpu.SetRenderState(kRenderStencilRef, savedRef);
  gpu.SetRenderState(kRenderStencilEnable, savedEnable);
  gpu.SetRenderState(kRenderStencilFunc, savedFunc);
  gpu.SetRenderState(kRenderStencilPass, savedPass);
  gpu.SetRenderState(kRenderColorWriteEnable, colourWrites);
  gpu.SetRenderState(kRenderZWriteEnable, depthWrites);
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                              bool tileVertically, float regionX, float regionY, float regionWidth,
                              float regionHeight, uint32_t colour, float alpha) {
  if (xscale == 0.0f || yscale == 0.0f) return;
  const double tw = std::fabs(xscale) * width, th = std::fabs(yscale) * height;
  // The distance from a tile's left or top edge to its origin. A negative scale flips the tile
  // about the origin: width 100, origin 20 and scale -1 give -20 + 100 = 80.
  double ox = xOrigin * (double)xscale, oy = yOrigin * (double)yscale;
  if (xscale < 0) ox += tw;
  if (yscale < 0) oy += th;
  const double baseX = tileHorizontally ? regionX : 0.0, baseY = tileVertically ? regionY : 0.0;
  // Finds where the first tile starts, at or before the base: x = 130 with tiles 50 wide and no
  // offset wraps to 30, then moves to -20.
  double sx = WrapCoordinate(x - baseX - ox, tw), sy = WrapCoordinate(y - baseY - oy, th);
  if (sx > 0) sx -= tw;
  if (sy > 0) sy -= th;
  // One tile more than fits, because the first may start early: 200 pixels with 50-pixel tiles
  // take 5, which from -20 reach to 230.
  const int32_t columns = tileHorizontally && tw > 0 ? (int32_t)std::ceil(regionWidth / tw) + 1 : 1;
  const int32_t rows = tileVertically && th > 0 ? (int32_t)std::ceil(regionHeight / th) + 1 : 1;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) {
      // Adding ox and oy turns the tile's corner back into the position of its origin, which the
      // frame drawing expects.
      DrawVectorFrame(frame, (float)xOrigin, (float)yOrigin, (float)(ox + baseX + sx + j * tw),
                      (float)(oy + baseY + sy + i * th), xscale, yscale, 0.0f, colour, alpha);
    }
  }
}
