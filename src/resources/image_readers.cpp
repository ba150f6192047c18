/*
 * Turns outside images into memory the caller owns. Encoded bytes go to the decoder their
 * signature calls for; a texture-page item is read back, laid into a TBitmap at its place in the
 * full frame, and converted to a CBitmap32. Both routes answer null on failure.
 */
#include "resources/image_readers.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/bitmap32.h"
#include "graphics/image_files.h"
#include "graphics/texture_table.h"
#include "resources/memory_bitmap.h"

namespace {

bool StartsWith(const uint8_t* data, int32_t size, const char* signature, int32_t length) {
  return size >= length && std::memcmp(data, signature, (size_t)length) == 0;
}

}  // namespace

uint32_t* Image_DecodeBySignature(const uint8_t* data, int32_t size, int32_t* w, int32_t* h) {
  if (data == nullptr || size <= 0) return nullptr;
  uint32_t* pixels = nullptr;
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) pixels = JPEG_Decode(data, size, w, h);
  if (pixels == nullptr && StartsWith(data, size, "GIF8", 4)) pixels = GIF_Decode(data, size, w, h);
  if (pixels == nullptr && StartsWith(data, size, "\x89PNG", 4)) {
    // The decoded pixels stay the decoder's own, so they are copied into a managed block before
    // PNG_FreeDecoded, which also runs after a failed decode.
    const uint32_t* decoded = PNG_Decode(data, size, w, h, true);
    if (decoded != nullptr && *w > 0 && *h > 0) {
      pixels = static_cast<uint32_t*>(MM_Alloc((size_t)*w * *h * 4));
      std::memcpy(pixels, decoded, (size_t)*w * *h * 4);
    }
    PNG_FreeDecoded();
  }
  return pixels;
}

std::unique_ptr<CBitmap32> TextureItem_ReadBitmap(const TPageEntry& item, int32_t* scale) {
  uint32_t* pixels =
      Graphics_GetTexturePixels(item.texturePage, item.sourceX, item.sourceY, item.sourceWidth, item.sourceHeight);
  if (pixels == nullptr) return nullptr;
  // A target narrower than its source (or a damaged item) gives 0: taken as 1,
  // so the sizes below are never divided by 0.
  *scale = std::max(1, item.sourceWidth > 0 ? item.targetWidth / item.sourceWidth : 1);
  // A 16-pixel source with target width 32 has scale 2, so a bounding width of 64 gives a frame 32
  // wide.
  const int32_t w = std::max(item.boundingWidth / *scale, 1), h = std::max(item.boundingHeight / *scale, 1);
  TBitmap frame;
  frame.SetWidth(w);
  frame.SetHeight(h);
  // The size must be set before this first Lock, which allocates from it; the block comes cleared,
  // so pixels outside the item stay transparent.
  uint8_t* rows = frame.Lock(0, nullptr, nullptr);
  if (rows == nullptr) {
    MM_Free(pixels);
    return nullptr;
  }
  // The source rows at the target offset, clipped to the frame.
  const int32_t left = item.targetX / *scale, top = item.targetY / *scale;
  for (int32_t row = 0; row < item.sourceHeight; row++) {
    const int32_t y = top + row;
    if (y < 0 || y >= h) continue;
    // With w 10, left -3 and a source 20 wide, first is 3 and last is 13: source pixels 3 to 12
    // land in columns 0 to 9.
    const int32_t first = std::max(0, -left), last = std::min<int32_t>(item.sourceWidth, w - left);
    if (last <= first) continue;
    std::memcpy(rows + ((size_t)y * w + left + first) * 4, pixels + (size_t)row * item.sourceWidth + first,
                (size_t)(last - first) * 4);
  }
  MM_Free(pixels);
  auto bitmap = std::make_unique<CBitmap32>();
  Bitmap32_From32BitTBitmap(bitmap.get(), &frame, false, false);
  return bitmap;
}
