// The entry points through which everything that shows a sprite draws it:
// each picks the frame (wrapping modulo the frame count), culls against the
// visible area where it says so, and hands the frame's texture-page item (or,
// without items, its texture) to the quad writers. A writer's refusal (no
// item, no texture, a tiny scale) is reported on the debug console and
// drawing goes on. Vector sprites are drawn whole by their renderer
// (vector_drawing.cpp); skeleton frames are not read by this runtime: such
// sprites draw nothing.
#include <algorithm>
#include <cmath>

#include "core/console.h"
#include "core/run_settings.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/textured_quads.h"
#include "graphics/view_area.h"
#include "resources/sprite.h"
#include "script/profiler.h"

namespace {

// Positions of the edges in g_CullRect: left, top, right, bottom.
enum { L = 0, T = 1, R = 2, B = 3 };

// Angles arrive in degrees while the quad writers take radians; 90 degrees becomes about 1.5708.
constexpr float kRadPerDegree = 3.14159265358979323846f / 180.0f;

void ReportFailure(const CSprite* sprite) {
  // A sprite may have no name, and a null pointer must not reach %s.
  g_DebugConsole->Output("Error attempting to draw sprite %s\n", sprite->name != nullptr ? sprite->name : "");
}

// The culling rectangle, worked out again when a matrix changed.
void RefreshCullRect() {
  // Has to run before Visible, which reads g_CullRect as it stands; after a matrix change the old
  // rectangle would cull against the previous view.
  if (g_MatrixDirty) GR_ViewArea_Update();
}

// A circle of radius r about (x, y) reaches the visible area, or a camera
// that is not 2-D shows what the flat test would skip.
bool Visible(float x, float y, float r) {
  // Each edge may be overshot by up to r. With the right edge at 640 and r at 16, a circle at x
  // 650 is 10 beyond and is kept, while one at 660 is 20 beyond and is dropped. Near a corner this
  // keeps a few circles that just miss the area, which costs a draw but loses nothing.
  const bool inside = (float)g_CullRect[T] - y <= r && y - (float)g_CullRect[B] <= r &&
                      (float)g_CullRect[L] - x <= r && x - (float)g_CullRect[R] <= r;
  return inside || (g_PackageV2 && !GR_Quads_ActiveCameraIs2D());
}

int32_t TextureId(const CSprite* sprite, int32_t frame) {
  // The cast turns a negative frame into a huge number, so one comparison catches both ends; -1
  // then stands for no texture.
  return (size_t)frame < sprite->textureIds.size() ? sprite->textureIds[(size_t)frame] : -1;
}

// Frames are wrapped modulo the frame count, so a count of 0 must be turned away before
// Sprite_WrapFrame is called.
bool Drawable(const CSprite* sprite) { return sprite != nullptr && sprite->frameCount > 0; }

}  // namespace

void SpriteDraw(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                uint32_t colour, float alpha) {
  ProfileSection section(kSection_SpriteDraw);
  if (!Drawable(sprite)) return;
  // With 4 frames, frame 5 becomes 1.
  const int32_t f = Sprite_WrapFrame(frame, sprite->frameCount);
  RefreshCullRect();
  // The circle test is made only while g_SpriteCulling is false, and is left out in 3-D mode and
  // for skeleton sprites.
  if (!g_3DMode && !g_SpriteCulling && sprite->type != SpriteType_Skeleton) {
    // A negative scale mirrors the sprite but does not shrink it, hence the absolute values:
    // radius 20 with scales -2 and 1 gives 40.
    const float r = (float)sprite->cullRadius * std::max(std::fabs(xscale), std::fabs(yscale));
    if (!Visible(x, y, r)) return;
  }
  if (sprite->type == SpriteType_Vector) {
    // The vector renderer is given the angle in degrees, unlike the quad writers below.
    sprite->DrawVectorFrame(f, (float)sprite->xOrigin, (float)sprite->yOrigin, x, y, xscale, yscale, angle, colour,
                            alpha);
    return;
  }
  if (sprite->type == SpriteType_Skeleton) {
    // The skeleton receives the frame as the caller gave it, not the wrapped one, and without
    // skeleton data nothing is drawn.
    if (sprite->skeleton) sprite->skeleton->DrawForInstance(frame, x, y, xscale, yscale, angle, colour, alpha);
    return;
  }
  if (sprite->type != SpriteType_Bitmap) return;
  const float radians = angle * kRadPerDegree;
  const float xo = (float)sprite->xOrigin, yo = (float)sprite->yOrigin;
  // Sprites with texture-page items draw from those; the others draw from a texture of their own,
  // found by frame number.
  const bool drawn = sprite->HasItems()
                         ? GR_TPageEntry_Draw(sprite->FrameItem(f), xo, yo, x, y, xscale, yscale, radians, colour,
                                              alpha)
                         : GR_Texture_DrawExt(TextureId(sprite, f), xo, yo, x, y, xscale, yscale, radians, colour,
                                              alpha);
  // A culled sprite returned earlier, so only a refusal by the writer is reported.
  if (!drawn) ReportFailure(sprite);
}

void SpriteDrawSimple(CSprite* sprite, int32_t frame, float x, float y) {
  ProfileSection section(kSection_SpriteDrawSimple);
  if (!Drawable(sprite)) return;
  const int32_t f = Sprite_WrapFrame(frame, sprite->frameCount);
  RefreshCullRect();
  // There is no scaling on this path, so the stored radius is used as it is.
  if (!g_SpriteCulling && sprite->type != SpriteType_Skeleton && !Visible(x, y, (float)sprite->cullRadius)) return;
  if (sprite->type == SpriteType_Vector) {
    sprite->DrawVectorFrame(f, (float)sprite->xOrigin, (float)sprite->yOrigin, x, y, 1, 1, 0, 0xFFFFFFFF, 1);
    return;
  }
  if (sprite->type == SpriteType_Skeleton) {
    // g_DrawAlpha runs from 0 to 255 and is brought to the 0 to 1 range here; 128 becomes about
    // 0.5.
    if (sprite->skeleton) sprite->skeleton->DrawForInstance(frame, x, y, 1, 1, 0, 0xFFFFFF, (float)g_DrawAlpha / 255.0f);
    return;
  }
  if (sprite->type != SpriteType_Bitmap) return;
  // The simple writers take the top left corner and know no origin, so it is subtracted first: x
  // 100 with an origin of 16 draws from 84.
  const float left = x - (float)sprite->xOrigin, top = y - (float)sprite->yOrigin;
  const bool drawn = sprite->HasItems() ? GR_TPageEntry_DrawSimple(sprite->FrameItem(f), left, top)
                                        : GR_Texture_Draw(TextureId(sprite, f), left, top);
  if (!drawn) ReportFailure(sprite);
}

void CSprite::DrawPart(int32_t frame, float left, float top, float partWidth, float partHeight, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha) {
  // Other sprite types leave here without a message; the built-ins report them beforehand. The
  // origin is not used, so x and y place the piece itself, and no culling is done.
  if (frameCount <= 0 || type != SpriteType_Bitmap) return;
  const int32_t f = Sprite_WrapFrame(frame, frameCount);
  const bool drawn = HasItems() ? GR_TPageEntry_DrawPart(FrameItem(f), left, top, partWidth, partHeight, x, y,
                                                         xscale, yscale, 0.0f, colour, alpha)
                                : GR_Texture_DrawPart(TextureId(this, f), left, top, partWidth, partHeight, x, y,
                                                      xscale, yscale, 0.0f, colour, alpha);
  if (!drawn) ReportFailure(this);
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float partWidth, float partHeight, float x, float y,
                          float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                          uint32_t colour3, uint32_t colour4, float alpha) {
  if (frameCount <= 0 || type != SpriteType_Bitmap) return;
  const int32_t f = Sprite_WrapFrame(frame, frameCount);
  RefreshCullRect();
  const float radians = angle * kRadPerDegree;
  if (!g_SpriteCulling) {
    // The part's bounding circle, with the larger scale as it is signed.
    const float c = std::cos(radians), s = std::sin(radians), m = std::max(xscale, yscale);
    // Half the diagonal of the piece, scaled: 30 by 40 at scale 1 gives a radius of 25.
    const float r = std::sqrt(partWidth * partWidth + partHeight * partHeight) * m * 0.5f;
    // The centre is the offset of half the width and half the height, turned by the angle with y
    // pointing down. For the 30 by 40 piece, angle 0 puts it at x + 15, y + 20, and 90 degrees at
    // x + 20, y - 15.
    const float cx = x + (c * partWidth / 2 + s * partHeight / 2) * m;
    const float cy = y - (s * partWidth / 2 - c * partHeight / 2) * m;
    if (!Visible(cx, cy, r)) return;
  }
  const bool drawn =
      HasItems() ? GR_TPageEntry_DrawGeneral(FrameItem(f), left, top, partWidth, partHeight, x, y, xscale, yscale,
                                             radians, colour1, colour2, colour3, colour4, alpha)
                 : GR_Texture_DrawGeneral(TextureId(this, f), left, top, partWidth, partHeight, x, y, xscale, yscale,
                                          radians, colour1, colour2, colour3, colour4, alpha);
  if (!drawn) ReportFailure(this);
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float stretchWidth, float stretchHeight, uint32_t colour,
                            float alpha) {
  // Besides refusing an empty target, this keeps the divisions below from dividing by zero. A
  // negative size draws nothing instead of mirroring.
  if (stretchWidth <= 0.0f || stretchHeight <= 0.0f || width <= 0 || height <= 0) return;
  if (frameCount <= 0) return;
  const int32_t f = Sprite_WrapFrame(frame, frameCount);
  // A sprite 32 wide stretched to 48 gets a scale of 1.5.
  const float xscale = stretchWidth / (float)width, yscale = stretchHeight / (float)height;
  if (type == SpriteType_Vector) {
    // The origin is given as 0, 0 here and for bitmaps below, so x and y mark the top left corner
    // of the stretched picture wherever the sprite's own origin lies.
    DrawVectorFrame(f, 0, 0, x, y, xscale, yscale, 0, colour, alpha);
    return;
  }
  if (type != SpriteType_Bitmap) return;
  const bool drawn =
      HasItems() ? GR_TPageEntry_Draw(FrameItem(f), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)
                 : GR_Texture_DrawExt(TextureId(this, f), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
  if (!drawn) ReportFailure(this);
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                        bool tileVertically, float regionX, float regionY, float regionWidth, float regionHeight,
                        uint32_t colour, float alpha) {
  if (frameCount <= 0) return;
  if (type == SpriteType_Vector) {
    // The frame goes on as the caller gave it, since wrapping happens only on the bitmap path
    // below.
    DrawVectorTiled(frame, x, y, xscale, yscale, tileHorizontally, tileVertically, regionX, regionY, regionWidth,
                    regionHeight, colour, alpha);
    return;
  }
  if (type != SpriteType_Bitmap) return;
  const int32_t f = Sprite_WrapFrame(frame, frameCount);
  // Unlike stretching, tiling passes the sprite's origin on to the writer along with x and y.
  const float xo = (float)xOrigin, yo = (float)yOrigin;
  const bool drawn =
      HasItems() ? GR_TPageEntry_DrawTiled(FrameItem(f), xo, yo, x, y, xscale, yscale, tileHorizontally,
                                           tileVertically, regionX, regionY, regionWidth, regionHeight, colour, alpha)
                 : GR_Texture_DrawTiled(TextureId(this, f), xo, yo, x, y, xscale, yscale, tileHorizontally,
                                        tileVertically, regionX, regionY, regionWidth, regionHeight, colour, alpha);
  if (!drawn) ReportFailure(this);
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) {
  // There is no fallback to a plain texture here: a sprite without texture-page items draws
  // nothing and reports nothing.
  if (frameCount <= 0 || type != SpriteType_Bitmap || !HasItems()) return;
  const int32_t f = Sprite_WrapFrame(frame, frameCount);
  // The four points place the corners directly, so origin, scale and angle play no part.
  if (!GR_TPageEntry_DrawPos(FrameItem(f), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) ReportFailure(this);
}
