/*
 * Builds and edits images of 32-bit pixels held in one block of the memory manager, rows packed so
 * that pixel (x, y) is at y * width + x. The Construct methods get their block from Allocate,
 * which empties the bitmap first and sets the sizes and the valid flag only once the block exists,
 * so a failure leaves an empty bitmap. The editing steps do nothing on an invalid bitmap and work
 * in place, except Stretch, which swaps in a new block. ApplyColourKey has to run before
 * SmoothEdges, which fades the surroundings of the alpha 0 pixels the key produces.
 */
#include "graphics/bitmap32.h"

#include <algorithm>
#include <cstring>

#include "core/colour.h"
#include "core/memory_manager.h"
#include "core/memory_stream.h"

namespace {

// The pixel of a script colour, opaque.
inline uint32_t OpaquePixel(uint32_t colour) { return Colour_ToVertex(colour, 0xFF); }

// Whether (x, y) lies in the ellipse of step i of the ellipse gradient.
bool InEllipseStep(int32_t x, int32_t y, int32_t w, int32_t h, int32_t i) {
  // Besides cutting off the corners, this keeps the division below valid: a pixel can only pass
  // when w - 2i and h - 2i are at least 1, so neither radius is 0.
  if (y < i || y > h - 1 - i || x < i || x > w - 1 - i) return false;
  // Distances run from the centre to the pixel's top-left corner. For 4 x 4 and step 0, pixel (0,
  // 2) gives 4/4 + 0 = 1 and is inside; (0, 0) gives 2 and is not.
  const double dx = x - w / 2.0, dy = y - h / 2.0;
  const double rx = (w - 2.0 * i) / 2.0, ry = (h - 2.0 * i) / 2.0;
  return dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0;
}

}  // namespace

CBitmap32::~CBitmap32() { Clear(); }

void CBitmap32::Clear() {
  MM_Free(buffer.pixels);
  buffer.pixels = nullptr;
  buffer.byteSize = 0;
  valid = 0;
  width = 0;
  height = 0;
}

bool CBitmap32::Allocate(int32_t w, int32_t h, bool zeroed) {
  Clear();
  // Computed in 64 bits: 32768 x 32768 gives 4294967296 and is refused, where 32 bits would wrap
  // to 0. The limit is what byteSize can hold.
  const int64_t bytes = (int64_t)w * h * 4;
  if (w < 1 || h < 1 || bytes > INT32_MAX) return false;
  buffer.pixels = (uint32_t*)(zeroed ? MM_AllocClear((size_t)bytes) : MM_Alloc((size_t)bytes));
  if (!buffer.pixels) return false;
  buffer.byteSize = (int32_t)bytes;
  width = w;
  height = h;
  valid = 1;
  return true;
}

void CBitmap32::ConstructCopy(const CBitmap32* other) {
  // Copying onto itself must stop here, since Allocate would free the pixels about to be copied.
  if (other == this) return;
  if (!other || !other->valid || !Allocate(other->width, other->height, false)) {
    Clear();
    return;
  }
  std::memcpy(buffer.pixels, other->buffer.pixels, (size_t)buffer.byteSize);
}

void CBitmap32::Assign(const CBitmap32* other) { ConstructCopy(other); }

void CBitmap32::ConstructRegion(const CBitmap32* other, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Allocate stands last because it discards the old pixels; a bitmap cannot be its own source for
  // the same reason. The sums are 64-bit so that a large x + w cannot overflow past the test, and
  // Allocate refuses sizes below 1.
  if (!other || !other->valid || x < 0 || y < 0 || (int64_t)x + w > other->width ||
      (int64_t)y + h > other->height || other == this || !Allocate(w, h, false)) {
    Clear();
    return;
  }
  // Copied row by row because the two bitmaps have different row lengths.
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(buffer.pixels + (size_t)row * w, other->buffer.pixels + (size_t)(y + row) * other->width + x,
                (size_t)w * 4);
}

void CBitmap32::ConstructFilled(int32_t w, int32_t h, uint32_t colour) {
  if (!Allocate(std::max(w, 1), std::max(h, 1), false)) return;
  std::fill(buffer.pixels, buffer.pixels + (size_t)width * height, OpaquePixel(colour));
}

void CBitmap32::ConstructGradient(int32_t w, int32_t h, uint32_t c1, uint32_t c2, int32_t kind) {
  if (!Allocate(std::max(w, 1), std::max(h, 1), false)) return;
  // Takes over the raised sizes, so a request for 0 x 0 is drawn as 1 x 1 and no division below is
  // by 0.
  w = width;
  h = height;
  const double f = std::min(w, h) * 0.5;
  // The ellipses of successive steps lie inside one another (radii and
  // bounds shrink, and the rounded sums grow with them), so a pixel ends with
  // the colour of the last step that contains it, found by halving.
  // Steps i = 0, 1, ... while i < f: ceil(f) of them.
  const int32_t steps = (std::min(w, h) + 1) / 2;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = buffer.pixels + (size_t)y * w;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t colour;
      switch (kind) {
        case 0:
          // The fraction stops short of 1: a width of 4 gives 0, 0.25, 0.5 and 0.75.
          colour = OpaquePixel(Colour_Lerp(c1, c2, (double)x / w));
          break;
        case 1:
          colour = OpaquePixel(Colour_Lerp(c1, c2, (double)y / h));
          break;
        case 2:
          // The distance to the nearest edge over half the shorter side: in 5 x 5 the border gives
          // 0 and the centre 2 / 2.5 = 0.8.
          colour = OpaquePixel(Colour_Lerp(c1, c2, std::min({x, w - 1 - x, y, h - 1 - y}) / f));
          break;
        case 3: {
          // inside is the last step known to contain the pixel (-1 for none), outside the first
          // known not to. For the centre of 5 x 5 there are 3 steps: step 1 contains it, step 2
          // does not, so the fraction is 1 / 2.5 = 0.4.
          int32_t inside = -1, outside = steps;
          while (outside - inside > 1) {
            const int32_t mid = (inside + outside) / 2;
            (InEllipseStep(x, y, w, h, mid) ? inside : outside) = mid;
          }
          colour = OpaquePixel(inside < 0 ? c1 : Colour_Lerp(c1, c2, inside / f));
          break;
        }
        case 4:
          colour = OpaquePixel(Colour_Lerp(c1, c2, std::min(x, w - 1 - x) / (w * 0.5)));
          break;
        case 5:
          colour = OpaquePixel(Colour_Lerp(c1, c2, std::min(y, h - 1 - y) / (h * 0.5)));
          break;
        default:
          colour = 0xFF000000u;
          break;
      }
      row[x] = colour;
    }
  }
}

void CBitmap32::ConstructFromStream(CStream* stream) {
  Clear();
  if (!stream) return;
  const int32_t tag = stream->ReadInteger();
  if (tag != 540 && tag != 800) return;
  // Only the 540 form carries the flag; for 800 the next integer is already the width.
  if (tag == 540 && !stream->ReadBoolean()) return;
  const int32_t w = stream->ReadInteger();
  const int32_t h = stream->ReadInteger();
  CStream* block = tag == 540 ? ZDecompressStream(stream) : stream->ReadStream();
  // The block must hold every pixel the sizes claim.
  if (block && w > 0 && h > 0 && (int64_t)w * h * 4 <= (int64_t)block->GetSize() - block->GetPosition() &&
      Allocate(w, h, false))
    block->ReadBuffer(buffer.pixels, buffer.byteSize);
  // Reached whether or not the block was accepted, so the temporary stream is released in either
  // case.
  delete block;
}

void CBitmap32::ApplyColourKey() {
  if (!valid) return;
  const int32_t w = width, h = height;
  uint32_t* p = buffer.pixels;
  // The top byte is masked off, so pixels match the key by colour alone, whatever their alpha.
  const uint32_t key = p[(size_t)(h - 1) * w] & 0xFFFFFF;
  const size_t count = (size_t)w * h;
  for (size_t i = 0; i < count; ++i)
    if ((p[i] & 0xFFFFFF) == key) p[i] &= 0xFFFFFF;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& pixel = p[(size_t)y * w + x];
      // Alpha stays 0 when a colour is taken over, so a filled pixel never serves as a source for
      // the next one and the colours spread just one pixel outwards.
      if (pixel >> 24) continue;
      const uint32_t* neighbours[4] = {x > 0 ? &pixel - 1 : nullptr, x < w - 1 ? &pixel + 1 : nullptr,
                                       y > 0 ? &pixel - w : nullptr, y < h - 1 ? &pixel + w : nullptr};
      for (const uint32_t* n : neighbours)
        if (n && (*n >> 24)) {
          pixel = *n & 0xFFFFFF;
          break;
        }
    }
}

void CBitmap32::SmoothEdges() {
  if (!valid) return;
  const int32_t w = width, h = height;
  uint32_t* p = buffer.pixels;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (p[(size_t)y * w + x] >> 24) continue;
      for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
        for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
          uint32_t& n = p[(size_t)ny * w + nx];
          // The test keeps the subtraction from borrowing below 0, and the colour bits are
          // untouched. An alpha of 0xFF can lose 0x20 seven times and then stays at 0x1F.
          if ((n >> 24) >= 0x20) n -= 0x20000000u;
        }
    }
}

void CBitmap32::SetAlphaFromIntensity(const CBitmap32* other) {
  if (!valid || !other || !other->valid) return;
  const int32_t w = std::min(width, other->width), h = std::min(height, other->height);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& pixel = buffer.pixels[(size_t)y * width + x];
      const uint32_t source = other->buffer.pixels[(size_t)y * other->width + x];
      const uint32_t intensity = (((source >> 16) & 0xFF) + ((source >> 8) & 0xFF) + (source & 0xFF)) / 3;
      // A source of red 255, green 128, blue 64 has intensity 149: alpha 255 drops to 149, alpha
      // 100 stays. Pixels beyond the overlap keep their alpha.
      pixel = (pixel & 0xFFFFFF) | std::min(pixel >> 24, intensity) << 24;
    }
}

void CBitmap32::Stretch(int32_t w, int32_t h) {
  if (!valid || w < 1 || h < 1 || (w == width && h == height)) return;
  const int64_t bytes = (int64_t)w * h * 4;
  if (bytes > INT32_MAX) return;
  // The old block is freed only after the new one is filled from it, so a failed allocation leaves
  // the bitmap as it was.
  auto* pixels = (uint32_t*)MM_AllocClear((size_t)bytes);
  if (!pixels) return;
  for (int32_t y = 0; y < h; ++y) {
    // Rounds down, so the source row stays below height: stretching 2 rows to 3 reads rows 0, 0,
    // 1.
    const uint32_t* source = buffer.pixels + (size_t)((int64_t)y * height / h) * width;
    for (int32_t x = 0; x < w; ++x) pixels[(size_t)y * w + x] = source[(int64_t)x * width / w];
  }
  MM_Free(buffer.pixels);
  buffer.pixels = pixels;
  buffer.byteSize = (int32_t)bytes;
  width = w;
  height = h;
}

int32_t* CBitmap32::GetOpaqueBounds() const {
  auto* bounds = (int32_t*)MM_AllocClear(4 * sizeof(int32_t));
  if (!valid || width < 1 || height < 1) return bounds;
  // Starts inside out so that the first pixel with alpha sets all four sides. The sides are
  // inclusive: a lone pixel at (2, 1) gives {2, 1, 2, 1}, while a 4 x 3 bitmap without alpha gives
  // {3, 2, 0, 0}.
  int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (buffer.pixels[(size_t)y * width + x] >> 24) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  bounds[0] = left;
  bounds[1] = top;
  bounds[2] = right;
  bounds[3] = bottom;
  return bounds;
}
