// Collision masks of sprites and the per-pixel tests: a mask is one byte a
// frame pixel (1 solid). Package masks come bit-packed (each row ceil(width
// / 8) bytes, most significant bit first) and are unpacked on first use;
// sprites made at run time build theirs from the frame bitmaps. The tests
// place a frame with an instance's position, scales and angle, map room
// pixels into frame pixels and look at the mask. Without built masks a
// sprite counts as solid over its whole frame.
#include <algorithm>
#include <cmath>

#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "resources/sprite.h"
#include "script/profiler.h"

namespace {

enum { L = 0, T = 1, R = 2, B = 3 };

// A bitmap for every frame, each of the sprite's size: frames read back
// smaller than the sprite (a page that held them scaled down) have no pixel
// for every place of a mask.
bool BitmapsCoverFrames(const CSprite& sprite) {
  if (sprite.bitmaps.size() < (size_t)sprite.frameCount) return false;
  for (int32_t f = 0; f < sprite.frameCount; ++f) {
    const CBitmap32& bitmap = *sprite.bitmaps[(size_t)f];
    if (bitmap.width != sprite.width || bitmap.height != sprite.height) return false;
  }
  return true;
}

constexpr float kPi = 3.14159265358979323846f;

// Sine and cosine of -angle degrees, in single precision.
void TurnBack(float angle, float* s, float* c) {
  const float a = -angle * kPi / 180.0f;
  *s = (float)std::sin((double)a);
  *c = (float)std::cos((double)a);
}

// Where a room offset (dx, dy) from the instance falls in the frame, for the
// shape tests: rounded down.
struct ShapePlacement {
  const CSprite* sprite;
  float xscale, yscale;
  float s = 0.0f, c = 1.0f;
  bool plain;  // scales 1, no turn: whole-number offsets

  ShapePlacement(const CSprite* sp, float xs, float ys, float angle)
      : sprite(sp), xscale(xs), yscale(ys), plain(xs == 1.0f && ys == 1.0f && std::fabs(angle) < 0.0001f) {
    TurnBack(angle, &s, &c);
  }
  void Local(float dx, float dy, int32_t* lx, int32_t* ly) const {
    *lx = Crt_DoubleToInt32(std::floor((dx * c + dy * s) / xscale + (float)sprite->xOrigin));
    *ly = Crt_DoubleToInt32(std::floor((dy * c - dx * s) / yscale + (float)sprite->yOrigin));
  }
};

}  // namespace

bool CSprite::MaskSolid(int32_t frame, int32_t lx, int32_t ly) const {
  if (lx < 0 || ly < 0 || lx >= width || ly >= height) return false;
  const std::vector<uint8_t>& mask = masks[(size_t)Sprite_WrapFrame(frame, (int32_t)masks.size())];
  return mask[(size_t)lx + (size_t)ly * (size_t)width] == 1;
}

void CSprite::UnpackMasks() {
  if (masksBuilt || storedMaskCount == 0 || storedMasks == nullptr) return;
  // Masks stored for another size (the sprite was refilled since) would be
  // read past their data.
  if (width != storedWidth || height != storedHeight || width < 1 || height < 1) return;
  separateMasks = storedMaskCount == frameCount;
  const size_t rowBytes = ((size_t)width + 7) / 8;
  const uint8_t* packed = storedMasks;
  masks.assign((size_t)storedMaskCount, std::vector<uint8_t>((size_t)width * height));
  for (std::vector<uint8_t>& mask : masks) {
    for (int32_t y = 0; y < height; ++y, packed += rowBytes) {
      for (int32_t x = 0; x < width; ++x) mask[(size_t)y * width + x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
    }
  }
  masksBuilt = true;
}

void CSprite::FreeMasks() {
  masks.clear();
  masksBuilt = false;
}

void CSprite::BuildMasksFromBitmaps() {
  FreeMasks();
  if (!precise || !transparent || type != SpriteType_Bitmap || frameCount < 1 || HasPackageItems()) return;
  if (!BitmapsCoverFrames(*this)) return;
  masks.assign((size_t)frameCount, std::vector<uint8_t>((size_t)width * height));
  for (int32_t f = 0; f < frameCount; ++f) {
    const uint32_t* pixels = bitmaps[(size_t)f]->buffer.pixels;
    for (size_t i = 0; i < masks[(size_t)f].size(); ++i) masks[(size_t)f][i] = (pixels[i] >> 24) != 0;
  }
  masksBuilt = true;
}

void CSprite::SetPrecise(bool flag) {
  if (flag == precise) return;
  precise = flag;
  if (type == SpriteType_Bitmap) BuildMasksFromBitmaps();
}

void CSprite::BuildMask(const uint8_t* previous, uint8_t* target, const CBitmap32* bitmap, int32_t kind,
                        int32_t tolerance) const {
  const size_t size = (size_t)width * height;
  if (kind == MaskKind_Precise) {
    // The alpha byte is compared in place: any tolerance 0..255 lets every
    // pixel of non-zero alpha count, and a negative one (taken unsigned)
    // lets none.
    for (size_t i = 0; i < size; ++i) target[i] = (bitmap->buffer.pixels[i] & 0xFF000000u) > (uint32_t)tolerance;
  } else {
    std::fill_n(target, size, (uint8_t)0);
    const int32_t left = std::max(bbox[L], 0), right = std::min(bbox[R], width - 1);
    const int32_t top = std::max(bbox[T], 0), bottom = std::min(bbox[B], height - 1);
    const float cx = (float)((bbox[L] + bbox[R]) / 2), cy = (float)((bbox[T] + bbox[B]) / 2);
    const float rx = cx - (float)bbox[L] + 0.5f, ry = cy - (float)bbox[T] + 0.5f;
    for (int32_t y = top; y <= bottom; ++y) {
      for (int32_t x = left; x <= right; ++x) {
        const float ex = ((float)x - cx) / rx, ey = ((float)y - cy) / ry;
        bool solid = false;
        if (kind == MaskKind_Rectangle) {
          solid = true;
        } else if (kind == MaskKind_Ellipse) {
          solid = rx > 0.0f && ry > 0.0f && ex * ex + ey * ey < 1.0f;
        } else if (kind == MaskKind_Diamond) {
          solid = rx > 0.0f && ry > 0.0f && std::fabs(ex) + std::fabs(ey) < 1.0f;
        }
        target[(size_t)y * width + x] = solid;
      }
    }
  }
  if (previous != nullptr) {
    for (size_t i = 0; i < size; ++i) target[i] |= previous[i];
  }
}

void CSprite::BuildCollisionMasks(bool separate, int32_t mode, const int32_t manualBox[4], int32_t kind,
                                  int32_t tolerance) {
  if (type != SpriteType_Bitmap) return;
  FreeMasks();
  // Package sprites have no bitmaps to build from: their stored masks are
  // unpacked again on the next test.
  if (HasPackageItems() || frameCount < 1 || !BitmapsCoverFrames(*this)) return;
  masks.assign((size_t)frameCount, std::vector<uint8_t>((size_t)width * height));
  if (mode == BBoxMode_FullImage) {
    bbox[L] = bbox[T] = 0;
    bbox[R] = width - 1;
    bbox[B] = height - 1;
  } else if (mode == BBoxMode_Manual) {
    bbox[L] = std::clamp(manualBox[L], 0, width - 1);
    bbox[R] = std::clamp(manualBox[R], 0, width - 1);
    bbox[T] = std::clamp(manualBox[T], 0, height - 1);
    bbox[B] = std::clamp(manualBox[B], 0, height - 1);
  } else if (mode == BBoxMode_Automatic) {
    int32_t box[4] = {width, height, -1, -1};
    for (int32_t f = 0; f < frameCount; ++f) {
      const uint32_t* pixels = bitmaps[(size_t)f]->buffer.pixels;
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          if ((pixels[(size_t)y * width + x] & 0xFF000000u) <= (uint32_t)tolerance) continue;
          box[L] = std::min(box[L], x);
          box[T] = std::min(box[T], y);
          box[R] = std::max(box[R], x);
          box[B] = std::max(box[B], y);
        }
      }
    }
    if (box[R] < 0) box[L] = box[T] = box[R] = box[B] = 0;
    std::copy(box, box + 4, bbox);
    // Owned items shrink to the pixels that show, so that drawing skips the
    // empty border.
    if (ownsItems) {
      for (int32_t f = 0; f < frameCount && (size_t)f < ownItems.size(); ++f) {
        int32_t* opaque = bitmaps[(size_t)f]->GetOpaqueBounds();
        TPageEntry& item = ownItems[(size_t)f];
        if (opaque[L] > opaque[R]) {
          item.targetX = item.targetY = 0;
          item.targetWidth = item.targetHeight = 1;
        } else {
          item.sourceX = item.targetX = (int16_t)opaque[L];
          item.sourceY = item.targetY = (int16_t)opaque[T];
          item.sourceWidth = item.targetWidth = (int16_t)(opaque[R] - opaque[L] + 1);
          item.sourceHeight = item.targetHeight = (int16_t)(opaque[B] - opaque[T] + 1);
        }
        MM_Free(opaque);
      }
    }
  }
  // Without separate masks every later mask adds the first frame's mask to
  // its own frame's (not the union of all frames).
  for (int32_t f = 0; f < frameCount; ++f) {
    const uint8_t* previous = !separate && f > 0 ? masks[0].data() : nullptr;
    BuildMask(previous, masks[(size_t)f].data(), bitmaps[(size_t)f].get(), kind, tolerance);
  }
  masksBuilt = true;
}

bool CSprite::CollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle, int32_t px,
                             int32_t py) {
  UnpackMasks();
  if (!masksBuilt) return true;
  if (frameCount <= 0) return false;
  int32_t lx, ly;
  if (std::fabs(angle) < 0.0001f) {
    lx = Crt_DoubleToInt32(std::floor((float)(px - x) / xscale + (float)xOrigin));
    ly = Crt_DoubleToInt32(std::floor((float)(py - y) / yscale + (float)yOrigin));
  } else {
    ShapePlacement(this, xscale, yscale, angle).Local((float)(px - x), (float)(py - y), &lx, &ly);
  }
  return MaskSolid(frame, lx, ly);
}

bool CSprite::CollisionRectangle(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                 float yscale, float angle, const int32_t rect[4]) {
  UnpackMasks();
  if (!masksBuilt) return true;
  if (frameCount <= 0) return false;
  const ShapePlacement place(this, xscale, yscale, angle);
  const int32_t left = std::max(box[L], rect[L]), right = std::min(box[R], rect[R]);
  const int32_t top = std::max(box[T], rect[T]), bottom = std::min(box[B], rect[B]);
  for (int32_t px = left; px <= right; ++px) {
    for (int32_t py = top; py <= bottom; ++py) {
      int32_t lx = xOrigin + px - x, ly = yOrigin + py - y;
      if (!place.plain) place.Local((float)(px - x), (float)(py - y), &lx, &ly);
      if (MaskSolid(frame, lx, ly)) return true;
    }
  }
  return false;
}

bool CSprite::CollisionEllipse(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                               float angle, const int32_t rect[4]) {
  UnpackMasks();
  if (!masksBuilt) return true;
  if (frameCount <= 0) return false;
  const ShapePlacement place(this, xscale, yscale, angle);
  const float cx = (float)((rect[L] + rect[R]) / 2), rx = (float)((rect[R] - rect[L]) / 2);
  const float cy = (float)((rect[T] + rect[B]) / 2), ry = (float)((rect[B] - rect[T]) / 2);
  const int32_t left = std::max(box[L], rect[L]), right = std::min(box[R], rect[R]);
  const int32_t top = std::max(box[T], rect[T]), bottom = std::min(box[B], rect[B]);
  for (int32_t px = left; px <= right; ++px) {
    for (int32_t py = top; py <= bottom; ++py) {
      const float ex = ((float)px - cx) / rx, ey = ((float)py - cy) / ry;
      if (ex * ex + ey * ey > 1.0f) continue;
      int32_t lx = xOrigin + px - x, ly = yOrigin + py - y;
      if (!place.plain) place.Local((float)(px - x), (float)(py - y), &lx, &ly);
      if (MaskSolid(frame, lx, ly)) return true;
    }
  }
  return false;
}

bool CSprite::CollisionLine(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                            float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2 || y1 == y2) {
    const int32_t rect[4] = {x1, std::min(y1, y2), x2, std::max(y1, y2)};
    return CollisionRectangle(frame, box, x, y, xscale, yscale, angle, rect);
  }
  UnpackMasks();
  if (!masksBuilt) return true;
  if (frameCount <= 0) return false;
  const ShapePlacement place(this, xscale, yscale, angle);
  const float fx1 = (float)x1, fy1 = (float)y1, spanX = (float)(x2 - x1), spanY = (float)(y2 - y1);
  auto solidAt = [&](float px, float py) {
    int32_t lx, ly;
    place.Local(px - (float)x, py - (float)y, &lx, &ly);
    return MaskSolid(frame, lx, ly);
  };
  if (std::abs((int64_t)x2 - x1) < std::abs((int64_t)y2 - y1)) {
    const int32_t from = std::max(box[T], std::min(y1, y2)), to = std::min(box[B], std::max(y1, y2));
    for (int32_t py = from; py <= to; ++py) {
      if (solidAt(fx1 + ((float)py - fy1) * spanX / spanY, (float)py)) return true;
    }
  } else {
    const int32_t from = std::max(box[L], x1), to = std::min(box[R], x2);
    for (int32_t px = from; px <= to; ++px) {
      if (solidAt((float)px, fy1 + ((float)px - fx1) * spanY / spanX)) return true;
    }
  }
  return false;
}

namespace {

// Where a room pixel falls in a sprite's frame for the sprite-against-sprite
// test: cut toward zero.
struct PrecisePlacement {
  const CSprite* sprite;
  int32_t x, y;
  float inverseX, inverseY, s = 0.0f, c = 1.0f;

  PrecisePlacement(const CSprite* sp, int32_t px, int32_t py, float xscale, float yscale, float angle)
      : sprite(sp), x(px), y(py), inverseX(1.0f / xscale), inverseY(1.0f / yscale) {
    TurnBack(angle, &s, &c);
  }
  // mode 0: whole numbers; 1: scaled; 2: scaled and turned.
  void Local(int mode, int32_t px, int32_t py, int32_t* lx, int32_t* ly) const {
    if (mode == 0) {
      *lx = sprite->xOrigin + px - x;
      *ly = sprite->yOrigin + py - y;
    } else if (mode == 1) {
      *lx = Crt_DoubleToInt32((float)(px - x) * inverseX + (float)sprite->xOrigin);
      *ly = Crt_DoubleToInt32((float)(py - y) * inverseY + (float)sprite->yOrigin);
    } else {
      const float dx = (float)(px - x), dy = (float)(py - y);
      *lx = Crt_DoubleToInt32((dy * s + dx * c) * inverseX + (float)sprite->xOrigin);
      *ly = Crt_DoubleToInt32((dy * c - dx * s) * inverseY + (float)sprite->yOrigin);
    }
  }
  bool Inside(int32_t lx, int32_t ly) const {
    return lx >= 0 && ly >= 0 && lx < sprite->width && ly < sprite->height;
  }
};

}  // namespace

bool PreciseCollision(CSprite* sprite1, int32_t frame1, const int32_t box1[4], int32_t x1, int32_t y1,
                      float xscale1, float yscale1, float angle1, CSprite* sprite2, int32_t frame2,
                      const int32_t box2[4], int32_t x2, int32_t y2, float xscale2, float yscale2, float angle2) {
  ProfileSection section(kSection_PreciseCollision);
  if (sprite1 == nullptr || sprite2 == nullptr || sprite1->frameCount < 1 || sprite2->frameCount < 1) return false;
  sprite1->UnpackMasks();
  sprite2->UnpackMasks();
  const PrecisePlacement a(sprite1, x1, y1, xscale1, yscale1, angle1);
  const PrecisePlacement b(sprite2, x2, y2, xscale2, yscale2, angle2);
  int mode = 2;
  if (angle1 == 0.0f && angle2 == 0.0f) {
    mode = xscale1 == 1.0f && yscale1 == 1.0f && xscale2 == 1.0f && yscale2 == 1.0f ? 0 : 1;
  }
  const int32_t left = std::max(box1[L], box2[L]), right = std::min(box1[R], box2[R]);
  const int32_t top = std::max(box1[T], box2[T]), bottom = std::min(box1[B], box2[B]);
  for (int32_t x = left; x <= right; ++x) {
    for (int32_t y = top; y <= bottom; ++y) {
      int32_t lx, ly;
      a.Local(mode, x, y, &lx, &ly);
      if (!a.Inside(lx, ly) || (sprite1->masksBuilt && !sprite1->MaskSolid(frame1, lx, ly))) continue;
      b.Local(mode, x, y, &lx, &ly);
      if (b.Inside(lx, ly) && (!sprite2->masksBuilt || sprite2->MaskSolid(frame2, lx, ly))) return true;
    }
  }
  return false;
}
