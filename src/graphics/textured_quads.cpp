/*
 * Turns a texture id, a texture-page item or a bare texture pointer into textured vertices in the
 * vertex batch. The writers that go through the texture table look up the slot first and return
 * false when there is none; they then work out corners, texture coordinates and colours and hand
 * them to Emit. The two tilers ask the batch for vertices themselves, since they write many tiles
 * in one call. Depth, draw alpha, the corner-id switch and the view area are globals read while a
 * call runs, so they must be set before it.
 */
#include "graphics/textured_quads.h"

#include <algorithm>
#include <cmath>

#include "core/crt_compat.h"
#include "core/run_settings.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"

namespace {

// Goes with every vertex request here, and the memory that comes back is filled as TexturedVertex,
// so the two must change together.
constexpr int32_t kQuadVertexType = 24;

// Below these angles (radians) an image is not turned at all; the general
// writers use the finer one.
constexpr float kAngleThreshold = 0.001f;
constexpr float kFineAngleThreshold = 0.0001f;
// The smallest scale the item tiler draws at.
constexpr float kTileMinScale = 0.0001f;

// While this is null the camera counts as 2D.
ActiveCameraIs2DQuery s_ActiveCameraIs2D = nullptr;

// The four corners of a quad: top-left, top-right, bottom-right, bottom-left
// of the unturned image.
struct Corners {
  float x[4];
  float y[4];
};

// One upright rectangle on the texture. Turning an image moves only its corners, never these
// values.
struct TexCoords {
  float uLeft, vTop, uRight, vBottom;
};

// The rectangle left..right x top..bottom, given as offsets from (x, y),
// turned about (x, y) unless the angle is below the threshold.
Corners Place(float x, float y, float left, float top, float right, float bottom, float angle, float threshold) {
  const float dx[4] = {left, right, right, left};
  const float dy[4] = {top, top, bottom, bottom};
  Corners corners;
  // The absolute value lets small negative angles take this path too. Plain sums keep an unturned
  // image's edges free of sine and cosine rounding.
  if (std::fabs(angle) < threshold) {
    for (int i = 0; i < 4; i++) {
      corners.x[i] = x + dx[i];
      corners.y[i] = y + dy[i];
    }
    return corners;
  }
  // With y growing downward a positive angle turns the image anticlockwise: at a quarter turn s is
  // 1 and c is 0, so the offset (10, 0) lands at (x, y - 10), straight above the anchor.
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  for (int i = 0; i < 4; i++) {
    corners.x[i] = x + dx[i] * c + dy[i] * s;
    corners.y[i] = y - dx[i] * s + dy[i] * c;
  }
  return corners;
}

// One colour for the four corners, marked with the corner ids when asked and
// the shader wants them.
struct CornerColours {
  uint32_t c[4];
};

CornerColours MarkCorners(CornerColours colours) {
  // The loop index is cast to QuadCorner, so the colours must stand in the corner order of
  // Corners. The argument is a copy, and the caller's colours stay unmarked.
  if (g_ShaderCornerId) {
    for (int i = 0; i < 4; i++) colours.c[i] = Colour_WithCornerId(colours.c[i], (QuadCorner)i);
  }
  return colours;
}

// With ids false the colours stay unmarked even while the shader asks for corner ids; the scaled
// and part writers for whole textures call it that way.
CornerColours Colours(uint32_t colour, bool ids) {
  const CornerColours all = {{colour, colour, colour, colour}};
  return ids ? MarkCorners(all) : all;
}

// Appends the quad as six vertices of a triangle list: top-left, top-right,
// bottom-right, bottom-right, bottom-left, top-left.
void Emit(CTexture* texture, const Corners& corners, const TexCoords& uv, const CornerColours& colours) {
  auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, kQuadVertexType, 6));
  // A refused request drops the quad silently: the writers that call this still return true, so
  // their result tells only whether the image had a texture.
  if (v == nullptr) return;
  const float z = g_DrawDepth;
  const float u[4] = {uv.uLeft, uv.uRight, uv.uRight, uv.uLeft};
  const float w[4] = {uv.vTop, uv.vTop, uv.vBottom, uv.vBottom};
  // Corners 0 and 2 are the ends of the shared diagonal, so they appear in both triangles.
  constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; i++) {
    const int k = kOrder[i];
    v[i] = {corners.x[k], corners.y[k], z, colours.c[k], u[k], w[k]};
  }
}

// Alpha goes in the top byte above white: a draw alpha of 128 gives 0x80FFFFFF.
uint32_t WhiteWithDrawAlpha() { return ((uint32_t)g_DrawAlpha << 24) | 0xFFFFFFu; }

int32_t Truncate(double value) { return Crt_DoubleToInt32(value); }
int32_t RoundToInt(double value) { return Crt_DoubleToInt32(std::nearbyint(value)); }

// The item's page field is used as a texture id, so this holds only once the texture pages have
// been read and the items rewritten.
TextureEntry* ItemSlot(const TPageEntry* item) {
  return item == nullptr ? nullptr : GR_Texture_GetEntry(item->texturePage);
}

// The item's whole stored image on its page.
TexCoords ItemCoords(const TPageEntry* item, const TextureEntry* slot) {
  // The source size is used, not the target size, so an image stored smaller than its target is
  // stretched over the quad. With sourceX 64, sourceWidth 32 and a texture 256 wide, u runs from
  // 0.25 to 0.375.
  return {item->sourceX * slot->inverseWidth, item->sourceY * slot->inverseHeight,
          (item->sourceX + item->sourceWidth) * slot->inverseWidth,
          (item->sourceY + item->sourceHeight) * slot->inverseHeight};
}

// An empty target size is taken as 1 and kept in the item.
void MendTargetSize(TPageEntry* item) {
  if (item->targetWidth == 0) item->targetWidth = 1;
  if (item->targetHeight == 0) item->targetHeight = 1;
}

// The first cell of a tiled row or column: the position rounded, then, when
// tiling, moved back by whole pitches to the last cell that still reaches
// into the region.
int64_t FirstCell(float position, int32_t pitch, bool tiled, float regionStart) {
  // Needs a pitch above 0 when tiling. Position 37 with pitch 32 leaves 5, moved back to -27. For
  // a region starting at 100 that cell ends at 5, so it moves on by ceil(95 / 32) = 3 pitches to
  // 69, whose end at 101 reaches into the region. A negative position keeps its sign in the
  // remainder and needs no step back.
  int64_t cell = RoundToInt(position);
  if (!tiled) return cell;
  cell %= pitch;
  if (cell > 0) cell -= pitch;
  if (regionStart > cell + pitch) {
    cell += (int64_t)std::ceil((regionStart - (double)(cell + pitch)) / pitch) * pitch;
  }
  return cell;
}

// A part of an item's image (left, top, width, height in image pixels, drawn
// at x, y) with its left and top edges clipped to the target rectangle, the
// pixels the page holds: a clipped edge moves the anchor along the turned
// image. ox and oy: where the part starts within the stored pixels.
struct ClippedPart {
  float x, y, width, height, ox, oy;
};

ClippedPart ClipToTarget(const TPageEntry* item, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle) {
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  // Only the left and top edges are clipped here; the callers limit the right and bottom in
  // different ways.
  ClippedPart part = {x, y, width, height, left - item->targetX, top - item->targetY};
  // With targetX 4, left 0, width 20, xScale 2 and no angle, 4 pixels are cut: the width becomes
  // 16, x moves right by 8 and the part starts at stored pixel 0. Without the move the remaining
  // pixels would slide towards the anchor. The move is cut to whole pixels.
  if (item->targetX > left) {
    const float d = item->targetX - left;
    part.width -= d;
    part.x += Truncate(d * c * xScale);
    part.y -= Truncate(d * s * yScale);
    part.ox = 0.0f;
  }
  // The turned image's downward direction is (s, c), the same as in Place, so cutting the top can
  // move x as well as y.
  if (item->targetY > top) {
    const float e = item->targetY - top;
    part.height -= e;
    part.x += Truncate(e * s * xScale);
    part.y += Truncate(e * c * yScale);
    part.oy = 0.0f;
  }
  return part;
}

}  // namespace

void GR_Quads_SetActiveCameraIs2DQuery(ActiveCameraIs2DQuery query) { s_ActiveCameraIs2D = query; }
ActiveCameraIs2DQuery GR_Quads_ActiveCameraIs2DQuery() { return s_ActiveCameraIs2D; }

// The null test comes first, so drawing works before any query has been set.
bool GR_Quads_ActiveCameraIs2D() { return s_ActiveCameraIs2D == nullptr || s_ActiveCameraIs2D(); }

// Takes the texture directly, with no table lookup, and uses the colours as given, without corner
// ids. The points must run top-left, top-right, bottom-right, bottom-left, or the texture is laid
// on wrongly.
void GR_Quad_Add(CTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 float uLeft, float vTop, float uRight, float vBottom, uint32_t colour1, uint32_t colour2,
                 uint32_t colour3, uint32_t colour4) {
  const Corners corners = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  Emit(texture, corners, {uLeft, vTop, uRight, vBottom}, {{colour1, colour2, colour3, colour4}});
}

// The coordinates end at the image's share of the texture, not at 1: an image 100 wide on a
// texture 128 wide stops at u = 0.78125, which keeps padding out of the quad.
bool GR_Texture_Draw(int32_t id, float x, float y) {
  const TextureEntry* slot = GR_Texture_GetEntry(id);
  if (slot == nullptr) return false;
  const Corners corners = Place(x, y, 0.0f, 0.0f, slot->width, slot->height, 0.0f, kAngleThreshold);
  Emit(slot->texture, corners, {0.0f, 0.0f, slot->width * slot->inverseWidth, slot->height * slot->inverseHeight},
       Colours(WhiteWithDrawAlpha(), true));
  return true;
}

bool GR_TPageEntry_DrawSimple(TPageEntry* item, float x, float y) {
  const TextureEntry* slot = ItemSlot(item);
  if (slot == nullptr) return false;
  // This changes the item itself, so it has to come before the target size is read for the
  // corners.
  MendTargetSize(item);
  const float left = item->targetX;
  const float top = item->targetY;
  const Corners corners =
      Place(x, y, left, top, left + item->targetWidth, top + item->targetHeight, 0.0f, kAngleThreshold);
  Emit(slot->texture, corners, ItemCoords(item, slot), Colours(WhiteWithDrawAlpha(), true));
  return true;
}

// The given corners are those of the stored image, not of its bounding box: the target offset and
// size play no part.
bool GR_TPageEntry_DrawPos(TPageEntry* item, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha) {
  const TextureEntry* slot = ItemSlot(item);
  if (slot == nullptr) return false;
  const Corners corners = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  Emit(slot->texture, corners, ItemCoords(item, slot), Colours(GR_Colour_ToARGB(colour, alpha), true));
  return true;
}

bool GR_Texture_DrawExt(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha) {
  TextureEntry* slot = GR_Texture_GetEntry(id);
  if (slot == nullptr) return false;
  // A slot without a size is drawn as 8 x 8, with inverses of 1/8 so that u and v still end at 1.
  // The sizes are written to the slot, so later calls see them too.
  if (slot->width == 0 || slot->height == 0) {
    slot->width = slot->height = 8;
    slot->inverseWidth = slot->inverseHeight = 0.125f;
  }
  // The origin is taken off before scaling and turning, so that point of the image stays on (x,
  // y). For a width of 64, origin 16 and scale 2 the edges lie at -32 and 96 from x.
  const Corners corners = Place(x, y, -xOrigin * xScale, -yOrigin * yScale, (slot->width - xOrigin) * xScale,
                                (slot->height - yOrigin) * yScale, angle, kAngleThreshold);
  Emit(slot->texture, corners, {0.0f, 0.0f, slot->width * slot->inverseWidth, slot->height * slot->inverseHeight},
       Colours(GR_Colour_ToARGB(colour, alpha), false));
  return true;
}

bool GR_TPageEntry_Draw(TPageEntry* item, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha) {
  const TextureEntry* slot = ItemSlot(item);
  if (slot == nullptr) return false;
  MendTargetSize(item);
  // The origin counts from the corner of the bounding box, while the stored pixels start at the
  // target offset. With targetX 4, origin 10 and scale 2 the left edge lies 12 before x.
  const float left = (item->targetX - xOrigin) * xScale;
  const float top = (item->targetY - yOrigin) * yScale;
  const Corners corners = Place(x, y, left, top, left + item->targetWidth * xScale,
                                top + item->targetHeight * yScale, angle, kAngleThreshold);
  Emit(slot->texture, corners, ItemCoords(item, slot), Colours(GR_Colour_ToARGB(colour, alpha), true));
  return true;
}

// The part is not clipped to the image, so a rectangle reaching past it gives coordinates past it
// too. The part's own top-left corner sits on (x, y) and is the point it turns about.
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t colour, float alpha) {
  const TextureEntry* slot = GR_Texture_GetEntry(id);
  if (slot == nullptr) return false;
  const Corners corners = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, kAngleThreshold);
  const TexCoords uv = {left * slot->inverseWidth, top * slot->inverseHeight, (left + width) * slot->inverseWidth,
                        (top + height) * slot->inverseHeight};
  Emit(slot->texture, corners, uv, Colours(GR_Colour_ToARGB(colour, alpha), false));
  return true;
}

bool GR_TPageEntry_DrawPart(TPageEntry* item, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour, float alpha) {
  const TextureEntry* slot = ItemSlot(item);
  if (slot == nullptr) return false;
  ClippedPart part = ClipToTarget(item, left, top, width, height, x, y, xScale, yScale, angle);
  // The limit counts from where the part starts: with ox 10 and a target width of 16, at most 6
  // pixels remain.
  if (part.ox + part.width > item->targetWidth) part.width = item->targetWidth - part.ox;
  if (part.oy + part.height > item->targetHeight) part.height = item->targetHeight - part.oy;
  // An empty part counts as drawn. The test also guards the divisions below: a target size of 0
  // has cut the part to -ox or -oy, which is never above 0, so the call ends here.
  if (part.width <= 0.0f || part.height <= 0.0f) return true;

  const Corners corners =
      Place(part.x, part.y, 0.0f, 0.0f, part.width * xScale, part.height * yScale, angle, kAngleThreshold);
  // The page may hold the image scaled: kx and ky turn image pixels into
  // page pixels.
  const float kx = (float)item->sourceWidth / item->targetWidth;
  // A target height of 64 stored in 32 rows gives ky = 0.5, so a part 10 rows high covers 5 rows
  // of the page.
  const float ky = (float)item->sourceHeight / item->targetHeight;
  const float uLeft = (item->sourceX + part.ox * kx) * slot->inverseWidth;
  const float vTop = (item->sourceY + part.oy * ky) * slot->inverseHeight;
  const TexCoords uv = {uLeft, vTop, uLeft + part.width * kx * slot->inverseWidth,
                        vTop + part.height * ky * slot->inverseHeight};
  Emit(slot->texture, corners, uv, Colours(GR_Colour_ToARGB(colour, alpha), true));
  return true;
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                            uint32_t colour3, uint32_t colour4, float alpha) {
  const TextureEntry* slot = GR_Texture_GetEntry(id);
  if (slot == nullptr) return false;
  const uint32_t a = Colour_FloatToByte(alpha);
  // The finer threshold means an angle of 0.0005 turns the image here, while the simpler writers
  // leave it upright.
  const Corners corners = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, kFineAngleThreshold);
  const TexCoords uv = {left * slot->inverseWidth, top * slot->inverseHeight, (left + width) * slot->inverseWidth,
                        (top + height) * slot->inverseHeight};
  Emit(slot->texture, corners, uv,
       {{Colour_ToVertex(colour1, a), Colour_ToVertex(colour2, a), Colour_ToVertex(colour3, a),
         Colour_ToVertex(colour4, a)}});
  return true;
}

bool GR_TPageEntry_DrawGeneral(TPageEntry* item, float left, float top, float width, float height, float x, float y,
                               float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                               uint32_t colour3, uint32_t colour4, float alpha) {
  const TextureEntry* slot = ItemSlot(item);
  if (slot == nullptr) return false;
  const uint32_t a = GR_Alpha_ToRoundedByte(alpha);
  const CornerColours colours = MarkCorners({{Colour_ToVertex(colour1, a), Colour_ToVertex(colour2, a),
                                              Colour_ToVertex(colour3, a), Colour_ToVertex(colour4, a)}});
  // The colours belong to the corners of what is left after clipping; they are not blended to
  // match the part cut away.
  const ClippedPart part = ClipToTarget(item, left, top, width, height, x, y, xScale, yScale, angle);
  // Unlike the part writer, the offsets into the stored pixels do not shorten
  // the part and an empty part is not refused.
  const float drawnWidth = std::min(part.width, (float)item->targetWidth);
  const float drawnHeight = std::min(part.height, (float)item->targetHeight);
  const Corners corners =
      Place(part.x, part.y, 0.0f, 0.0f, drawnWidth * xScale, drawnHeight * yScale, angle, kFineAngleThreshold);
  const TexCoords uv = {(item->sourceX + part.ox) * slot->inverseWidth, (item->sourceY + part.oy) * slot->inverseHeight,
                        (item->sourceX + part.ox + drawnWidth) * slot->inverseWidth,
                        (item->sourceY + part.oy + drawnHeight) * slot->inverseHeight};
  Emit(slot->texture, corners, uv, colours);
  return true;
}

bool GR_Texture_DrawTiled(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileHorizontally, bool tileVertically, float regionLeft, float regionTop,
                          float regionWidth, float regionHeight, uint32_t colour, float alpha) {
  const TextureEntry* slot = GR_Texture_GetEntry(id);
  if (slot == nullptr) return false;
  // The pitch is a whole number but the tile keeps its real size: a width of 10 at scale 1.25
  // steps by 12 and draws 12.5, so neighbours overlap by half a pixel.
  const int32_t pitchX = Truncate(slot->width * xScale);
  const int32_t pitchY = Truncate(slot->height * yScale);
  // A pitch of 0 would divide by zero in FirstCell and keep the loops from advancing. Negative
  // scales are refused here as well.
  if (pitchX <= 0 || pitchY <= 0) return false;
  const uint32_t vertexColour = Colour_ToVertex(colour, GR_Alpha_ToRoundedByte(alpha));
  // The edges of one tile from its cell; the tile itself is not rounded.
  const float leftOffset = -xScale * xOrigin;
  const float rightOffset = leftOffset + slot->width * xScale;
  const float topOffset = -yScale * yOrigin;
  const float bottomOffset = topOffset + slot->height * yScale;
  const float uMax = slot->width * slot->inverseWidth;
  const float vMax = slot->height * slot->inverseHeight;
  const float z = g_DrawDepth;

  // On an axis that does not tile, the rounded position is the only cell, and it is skipped when
  // it lies at or past the region's far edge.
  for (int64_t j = FirstCell(x, pitchX, tileHorizontally, regionLeft); j < regionLeft + regionWidth; j += pitchX) {
    for (int64_t k = FirstCell(y, pitchY, tileVertically, regionTop); k < regionTop + regionHeight; k += pitchY) {
      // Fans never join a batch: every tile is a draw of its own.
      auto* v =
          static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleFan, slot->texture, kQuadVertexType, 4));
      // No more vertices are to be had, so the tiling stops; tiles already written stay in place.
      if (v == nullptr) return true;
      const float left = (float)j + leftOffset;
      const float right = (float)j + rightOffset;
      const float top = (float)k + topOffset;
      const float bottom = (float)k + bottomOffset;
      v[0] = {left, top, z, vertexColour, 0.0f, 0.0f};
      v[1] = {right, top, z, vertexColour, uMax, 0.0f};
      v[2] = {right, bottom, z, vertexColour, uMax, vMax};
      v[3] = {left, bottom, z, vertexColour, 0.0f, vMax};
      if (!tileVertically) break;
    }
    if (!tileHorizontally) break;
  }
  return true;
}

// The four unnamed region arguments are ignored: the area covered comes from g_ViewArea.
bool GR_TPageEntry_DrawTiled(TPageEntry* item, float xOrigin, float yOrigin, float x, float y, float xScale,
                             float yScale, bool tileHorizontally, bool tileVertically, float, float, float, float,
                             uint32_t colour, float alpha) {
  const TextureEntry* slot = ItemSlot(item);
  if (slot == nullptr) return false;
  // Negative scales fall under this limit too, so mirrored tiling is refused rather than drawn.
  if (xScale < kTileMinScale || yScale < kTileMinScale) return false;
  const bool camera2D = GR_Quads_ActiveCameraIs2D();
  // The slot was checked above, so the single draw finds its texture and its result need not be
  // passed on.
  if ((g_PackageV2 && !camera2D) || (!tileHorizontally && !tileVertically)) {
    GR_TPageEntry_Draw(item, xOrigin, yOrigin, x, y, xScale, yScale, 0.0f, colour, alpha);
    return true;
  }
  // Tiles step by the bounding box, not by the stored pixels, so empty borders trimmed from the
  // image reappear as gaps between tiles. Unlike the texture tiler, the pitch is not cut to whole
  // pixels.
  const float pitchX = item->boundingWidth * xScale;
  const float pitchY = item->boundingHeight * yScale;
  // An empty bounding box has no pitch to step by.
  if (!(pitchX > 0.0f) || !(pitchY > 0.0f)) return false;

  // The tiles cover the view being drawn, from one pitch before its edge.
  const float viewLeft = (float)g_ViewArea[0];
  const float viewTop = (float)g_ViewArea[1];
  // An axis that does not tile keeps its position and a span of one pitch, which comes out below
  // as one column or row.
  float spanWidth = pitchX;
  float spanHeight = pitchY;
  if (tileHorizontally) {
    // fmod keeps the sign of its first argument, so the start lies less than two pitches before
    // the view's edge. With the view at 100 and pitch 32, x = 170 gives 100 + 6 - 32 = 74, and x =
    // 30 gives 100 - 6 - 32 = 62.
    x = viewLeft + std::fmod(x - viewLeft, pitchX) - pitchX;
    // The two extra pitches make up for that early start. A view from 100 to 740 with pitch 32
    // gives 671 / 32 + 2, about 22.97, hence 22 columns; from 62 they reach 766, past the right
    // edge.
    spanWidth = (((float)g_ViewArea[2] - viewLeft + pitchX - 1.0f) / pitchX + 2.0f) * pitchX;
  }
  if (tileVertically) {
    y = viewTop + std::fmod(y - viewTop, pitchY) - pitchY;
    spanHeight = (((float)g_ViewArea[3] - viewTop + pitchY - 1.0f) / pitchY + 2.0f) * pitchY;
  }
  const int32_t columns = Truncate(spanWidth / pitchX);
  const int32_t rows = Truncate(spanHeight / pitchY);
  if (columns <= 0 || rows <= 0) return true;

  const CornerColours colours = Colours(GR_Colour_ToARGB(colour, alpha), true);
  const TexCoords uv = ItemCoords(item, slot);
  // The target offset is added once to the first tile and carried to the others by the pitch.
  const float firstLeft = x + item->targetX * xScale;
  const float firstTop = y + item->targetY * yScale;
  const float width = item->targetWidth * xScale;
  const float height = item->targetHeight * yScale;
  // Whole rows go out in groups that fit one request; a row too long for one
  // request goes out in pieces of columns.
  const int32_t maxQuads = Graphics_GetMaxVerts() / 6;
  const int32_t columnsPerPiece = std::min(columns, maxQuads);
  const int32_t rowsPerGroup = columns <= maxQuads ? maxQuads / columns : 1;
  for (int32_t row0 = 0; row0 < rows; row0 += rowsPerGroup) {
    const int32_t groupRows = std::min(rowsPerGroup, rows - row0);
    for (int32_t column0 = 0; column0 < columns; column0 += columnsPerPiece) {
      const int32_t pieceColumns = std::min(columnsPerPiece, columns - column0);
      auto* v = static_cast<TexturedVertex*>(
          Graphics_AllocVerts(kPrimitiveTriangleList, slot->texture, kQuadVertexType, groupRows * pieceColumns * 6));
      // Groups already written stay in the batch; the rest of the view is left untiled.
      if (v == nullptr) return true;
      const float z = g_DrawDepth;
      for (int32_t r = row0; r < row0 + groupRows; r++) {
        // Each edge is worked out from its row or column number rather than by adding pitches up,
        // so rounding errors do not pile up and separate pieces meet exactly.
        const float top = firstTop + r * pitchY;
        const float bottom = top + height;
        for (int32_t c = column0; c < column0 + pieceColumns; c++) {
          const float left = firstLeft + c * pitchX;
          const float right = left + width;
          // Written from the bottom-left corner round; the corner ids keep
          // the order of the other writers.
          v[0] = {left, bottom, z, colours.c[kCornerTopLeft], uv.uLeft, uv.vBottom};
          v[1] = {left, top, z, colours.c[kCornerTopRight], uv.uLeft, uv.vTop};
          v[2] = {right, top, z, colours.c[kCornerBottomRight], uv.uRight, uv.vTop};
          v[3] = {right, top, z, colours.c[kCornerBottomRight], uv.uRight, uv.vTop};
          v[4] = {right, bottom, z, colours.c[kCornerBottomLeft], uv.uRight, uv.vBottom};
          v[5] = {left, bottom, z, colours.c[kCornerTopLeft], uv.uLeft, uv.vBottom};
          v += 6;
        }
      }
    }
  }
  return true;
}
