/*
 * Builds sprites from a package record, from bitmaps or from another bitmap sprite, and keeps
 * their frames, textures, bounding box and cull radius in step. A bitmap sprite loaded from a
 * package points into the package image for its page items and masks, while one made from bitmaps
 * owns its pixels, textures and page entries. FrameItem and GetFrameBounds serve both kinds. Each
 * way of filling a sprite goes through Clear first, so nothing of the old frames survives.
 * Textures must be made before page entries, because the entries store the texture ids.
 */
#include "resources/sprite.h"

#include <algorithm>
#include <cmath>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "graphics/texture_handles.h"

namespace {

// Index order of the box arrays here. Other sources differ: a package record stores left, right,
// bottom, top, and vector bounds run left, right, top, bottom, so those are copied element by
// element.
enum { L = 0, T = 1, R = 2, B = 3 };

// Bytes of one stored mask: height rows of ceil(width / 8) bytes.
uint64_t StoredMaskBytes(int32_t width, int32_t height) { return (uint64_t)height * (((uint64_t)width + 7) / 8); }

// Handles scripts hold of own items name nothing once the items go.
void ForgetHandles(const std::vector<TPageEntry>& items) {
  // Handles are looked up by the entry's address, so this has to run while the vector still holds
  // its storage, before a clear or reassign.
  for (const TPageEntry& item : items) TextureItem_ForgetHandle(&item);
}

}  // namespace

// Maps any frame number into 0..count-1. The C++ remainder keeps the dividend's sign, so with 4
// frames -1 gives -1 and is lifted to 3, while 9 gives 1.
int32_t Sprite_WrapFrame(int32_t frame, int32_t count) {
  if (count < 1) return 0;
  int32_t f = frame % count;
  return f < 0 ? f + count : f;
}

CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

void CSprite::Clear() {
  FreeVectorData();
  skeleton.reset();
  ForgetHandles(ownItems);
  ownItems.clear();
  ownsItems = false;
  // The ids must still be in textureIds here; clearing that vector first would leak the textures.
  FreeTextures();
  bitmaps.clear();
  textureIds.clear();
  frameCount = 0;
  bbox[L] = bbox[T] = bbox[R] = bbox[B] = 0;
  width = height = 1;
  transparent = true;
  smooth = false;
  preload = true;
  bboxMode = BBoxMode_Automatic;
  precise = true;
  xOrigin = yOrigin = 0;
  // Drops only this sprite's reference; a copy made by Assign may still share the list.
  packageItems.reset();
  FreeMasks();
  name = nullptr;
  index = 0;
  type = SpriteType_Bitmap;
}

// Reads a fixed 60-byte head, then lets the word at 56 and the type choose between vector,
// skeleton and bitmap bodies. On failure the sprite is left cleared and `error` says why. Page
// items and masks are not copied but pointed to, so the image must outlive the sprite.
bool CSprite::Load(const PackageImage& image, size_t offset, size_t chunkStart, size_t chunkEnd, std::string* error) {
  Clear();
  auto fail = [&](const std::string& why) {
    Clear();
    storedMasks = nullptr;
    storedMaskCount = 0;
    *error = why;
    return false;
  };
  // The record's words lie inside the chunk.
  auto inChunk = [&](uint64_t at, uint64_t length) {
    // `at <= chunkEnd` is tested before the subtraction, which therefore cannot wrap; the 64-bit
    // length keeps large counts from overflowing.
    return at >= chunkStart && at <= chunkEnd && length <= chunkEnd - at;
  };
  if (!inChunk(offset, 60)) return fail("its record runs past the chunk");
  const uint8_t* r = image.base + offset;
  // Only checks that the name can be read; the `name` field stays null, as Clear left it.
  if (TextAt(image.base, image.size, ReadU32(r)) == nullptr) return fail("its name lies outside the package");
  width = ReadI32(r + 4);
  height = ReadI32(r + 8);
  if (width < 0 || height < 0) return fail("its size is negative");
  bbox[L] = ReadI32(r + 12);
  bbox[R] = ReadI32(r + 16);
  bbox[B] = ReadI32(r + 20);
  bbox[T] = ReadI32(r + 24);
  transparent = ReadU32(r + 28) != 0;
  smooth = ReadU32(r + 32) != 0;
  preload = ReadU32(r + 36) != 0;
  bboxMode = ReadI32(r + 40);
  precise = ReadU32(r + 44) != 0;
  xOrigin = ReadI32(r + 48);
  yOrigin = ReadI32(r + 52);
  const int32_t countWord = ReadI32(r + 56);
  size_t at = offset + 60;
  // A count of -1 marks a longer head: the type sits at 64, and newer packages add two playback
  // words, making it 76 bytes instead of 68.
  if (countWord == -1) {
    if (!inChunk(offset, g_PackageV2 ? 76 : 68)) return fail("its record runs past the chunk");
    type = ReadI32(r + 64);
    if (g_PackageV2) {
      playbackSpeed = ReadF32(r + 68);
      playbackSpeedType = ReadI32(r + 72);
    }
    at = offset + (g_PackageV2 ? 76 : 68);
    frameCount = 0;
  } else if (countWord < 0) {
    return fail("its frame count is negative");
  } else {
    type = SpriteType_Bitmap;
    frameCount = countWord;
  }
  if (type == SpriteType_Vector) {
    // One word the format skips, then the payload up to the chunk's end.
    if (!inChunk(at, 4)) return fail("its vector data runs past the chunk");
    vectorFromPackage = true;
    std::string why;
    // The check above guarantees at + 4 <= chunkEnd, so the remaining length cannot go below zero.
    if (!LoadVector(image.base + at + 4, chunkEnd - at - 4, xOrigin, yOrigin, &why)) {
      return fail("its vector data is damaged: " + why);
    }
    return true;
  }
  if (type != SpriteType_Bitmap) {
    if (type != SpriteType_Skeleton) return fail("its type is unknown");
    // One word the format skips, then the skeleton body.
    if (!inChunk(at, 4)) return fail("its skeleton body runs past the chunk");
    // Built in a local and moved into the sprite only once it has loaded; its name is set first
    // because messages use it.
    auto data = std::make_unique<CSkeletonSprite>();
    data->name = (const char*)TextAt(image.base, image.size, ReadU32(r));
    std::string why;
    if (!data->LoadFromPackage(image.base + at + 4, chunkEnd - at - 4, &why)) return fail("its skeleton is damaged: " + why);
    skeleton = std::move(data);
    type = SpriteType_Skeleton;
    // With a count this large, Sprite_WrapFrame leaves frames 0 to 0x7FFFFFFE as they are.
    frameCount = kSkeletonSpriteFrameCount;
    ComputeCullRadius();
    return true;
  }
  // The longer head carries no frame count, so in newer packages it is the next word.
  if (g_PackageV2 && frameCount == 0) {
    if (!inChunk(at, 4)) return fail("its frame count runs past the chunk");
    frameCount = ReadI32(image.base + at);
    if (frameCount < 0) return fail("its frame count is negative");
    at += 4;
  }
  // The extra 4 bytes cover the mask count after the item offsets: 3 frames need 16 bytes.
  // Checking before the allocation keeps a damaged count from asking for a huge list.
  if (!inChunk(at, (uint64_t)frameCount * 4 + 4)) return fail("its frames run past the chunk");
  auto items = std::make_shared<std::vector<TPageEntry*>>((size_t)frameCount, nullptr);
  for (int32_t f = 0; f < frameCount; ++f, at += 4) {
    const uint32_t item = ReadU32(image.base + at);
    // An offset of 0 leaves a null slot, so FrameItem can return null even for a valid frame
    // number.
    if (item == 0) continue;
    if (!Inside(image.size, item, sizeof(TPageEntry))) return fail("a frame's item lies outside the package");
    (*items)[(size_t)f] = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(image.base) + item);
  }
  packageItems = std::move(items);
  const int32_t stored = ReadI32(image.base + at);
  at += 4;
  if (stored < 0) return fail("its mask count is negative");
  if (stored >= 1) {
    // Rows are padded to whole bytes: a 10 by 4 mask takes 2 bytes a row, 8 in all, so 3 masks
    // need 24.
    if (!inChunk(at, (uint64_t)stored * StoredMaskBytes(width, height))) return fail("its masks run past the chunk");
    storedMaskCount = stored;
    storedMasks = image.base + at;
    storedWidth = width;
    storedHeight = height;
    // Masks are per frame only when the counts match: 4 frames with 4 masks are separate, 4 frames
    // with 1 mask are not.
    separateMasks = stored == frameCount;
  }
  ComputeCullRadius();
  return true;
}

// The radius is the distance from the origin to the farthest corner, rounded up. A 32 by 32 sprite
// with origin 16,16 gives sqrt(512), about 22.6, so 23; with origin 0,0 it gives 46.
void CSprite::ComputeCullRadius() {
  int32_t radius = 0;
  for (int32_t dx : {xOrigin, width - xOrigin}) {
    for (int32_t dy : {yOrigin, height - yOrigin}) {
      const float fx = (float)dx, fy = (float)dy;
      radius = std::max(radius, (int32_t)std::ceil(std::sqrt(fx * fx + fy * fy)));
    }
  }
  cullRadius = radius;
}

void CSprite::ComputeBoundingBox() {
  ComputeCullRadius();
  // Manual boxes and skeleton sprites keep their box, but the cull radius above is still
  // refreshed.
  if (bboxMode == BBoxMode_Manual || type == SpriteType_Skeleton) return;
  if (frameCount == 0) {
    bbox[L] = bbox[T] = bbox[R] = bbox[B] = 0;
    return;
  }
  if (type == SpriteType_Vector) {
    if (vector != nullptr) {
      bbox[L] = (int32_t)vector->bounds[0];
      bbox[R] = (int32_t)vector->bounds[1];
      bbox[T] = (int32_t)vector->bounds[2];
      bbox[B] = (int32_t)vector->bounds[3];
    }
    return;
  }
  if (bboxMode == BBoxMode_FullImage || !transparent) {
    bbox[L] = bbox[T] = 0;
    // Right and bottom are the last pixel inside, so a width of 32 gives 31.
    bbox[R] = width - 1;
    bbox[B] = height - 1;
    return;
  }
  // A sprite drawn only from package items has no pixels to measure: its
  // box stays as the package gave it.
  if (bitmaps.empty()) return;
  // Starts inside out so the first frame's bounds can replace it. Frames spanning 2..5 and 4..8
  // across then join to 2..8.
  int32_t box[4] = {width - 1, height - 1, 0, 0};
  for (const std::unique_ptr<CBitmap32>& bitmap : bitmaps) {
    int32_t* b = bitmap->GetOpaqueBounds();
    box[L] = std::min(box[L], b[L]);
    box[T] = std::min(box[T], b[T]);
    box[R] = std::max(box[R], b[R]);
    box[B] = std::max(box[B], b[B]);
    // GetOpaqueBounds hands over an allocated array that must be freed for each frame.
    MM_Free(b);
  }
  std::copy(box, box + 4, bbox);
}

// Ignored outside manual mode, so the mode has to be set first.
void CSprite::SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (bboxMode != BBoxMode_Manual) return;
  bbox[L] = left;
  bbox[T] = top;
  bbox[R] = right;
  bbox[B] = bottom;
}

void CSprite::SetBoundingBoxMode(int32_t mode) {
  // The unsigned cast turns negative modes into large numbers, so one test rejects both ends of
  // the range.
  if ((uint32_t)mode > 2 || mode == bboxMode) return;
  bboxMode = mode;
  ComputeBoundingBox();
}

void CSprite::FreeTextures() {
  for (int32_t& id : textureIds) {
    if (id != -1) GR_Texture_Free(id);
    // Marking the slot empty makes a repeated call harmless.
    id = -1;
  }
}

void CSprite::MakeTextures() {
  FreeTextures();
  if (HasPackageItems()) return;
  textureIds.assign(bitmaps.size(), -1);
  for (size_t f = 0; f < bitmaps.size(); ++f) {
    textureIds[f] = GR_Texture_CreateFromBitmap32(bitmaps[f].get());
    if (preload && textureIds[f] != -1) GR_Texture_Preload(textureIds[f]);
  }
}

void CSprite::MakeOwnEntries() {
  // Package sprites already have page items; entries are made only for bitmap frames, each
  // covering its whole bitmap with no offset.
  if (HasPackageItems()) return;
  ForgetHandles(ownItems);
  ownItems.assign(bitmaps.size(), TPageEntry{});
  for (size_t f = 0; f < bitmaps.size(); ++f) {
    const int16_t w = (int16_t)bitmaps[f]->width, h = (int16_t)bitmaps[f]->height;
    const int16_t texture = f < textureIds.size() ? (int16_t)textureIds[f] : (int16_t)-1;
    ownItems[f] = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, texture};
  }
  ownsItems = true;
}

// The result is a page item's address for package sprites, a texture id for the others, or -1 when
// there is none; an empty package slot gives 0.
intptr_t CSprite::GetTexture(int32_t frame) const {
  if (type == SpriteType_Vector || frameCount <= 0) return -1;
  if (!HasPackageItems() && textureIds.empty()) return -1;
  const int32_t f = Sprite_WrapFrame(frame, frameCount);
  if (HasPackageItems()) return (intptr_t)FrameItem(f);
  return (size_t)f < textureIds.size() ? textureIds[(size_t)f] : -1;
}

// Does not wrap the frame, unlike GetTexture; out-of-range numbers give null. Pointers to own
// entries last only until MakeOwnEntries or Clear runs.
TPageEntry* CSprite::FrameItem(int32_t frame) const {
  if (frame < 0) return nullptr;
  if (packageItems != nullptr) return (size_t)frame < packageItems->size() ? (*packageItems)[(size_t)frame] : nullptr;
  if (ownsItems && (size_t)frame < ownItems.size()) return const_cast<TPageEntry*>(&ownItems[(size_t)frame]);
  return nullptr;
}

// Returns an array the caller must release with MM_Free, zeroed when the frame is out of range or
// has no item.
int32_t* CSprite::GetFrameBounds(int32_t frame) const {
  if (frame < 0 || frame >= frameCount) return (int32_t*)MM_AllocClear(4 * sizeof(int32_t));
  if (HasItems()) {
    auto* bounds = (int32_t*)MM_AllocClear(4 * sizeof(int32_t));
    if (const TPageEntry* item = FrameItem(frame)) {
      bounds[L] = item->targetX;
      bounds[T] = item->targetY;
      // The offset places the trimmed source area in the full frame: targetX 3 with sourceWidth 10
      // gives 3 and 13.
      bounds[R] = item->targetX + item->sourceWidth;
      bounds[B] = item->targetY + item->sourceHeight;
    }
    return bounds;
  }
  if (type == SpriteType_Vector && vector != nullptr && (size_t)frame < vector->frames.size()) {
    auto* bounds = (int32_t*)MM_AllocClear(4 * sizeof(int32_t));
    const float* b = vector->frames[(size_t)frame].bounds;
    bounds[L] = (int32_t)b[0];
    bounds[T] = (int32_t)b[2];
    bounds[R] = (int32_t)b[1];
    bounds[B] = (int32_t)b[3];
    return bounds;
  }
  if ((size_t)frame < bitmaps.size()) return bitmaps[(size_t)frame]->GetOpaqueBounds();
  return (int32_t*)MM_AllocClear(4 * sizeof(int32_t));
}

void CSprite::SetFrameBitmaps(std::vector<std::unique_ptr<CBitmap32>> frames, bool isPrecise, int32_t xOrigin_,
                              int32_t yOrigin_) {
  // Clear resets name and index, so they are carried across it. They are kept even when the first
  // frame is unusable and the sprite ends up empty.
  const char* keptName = name;
  const int32_t keptIndex = index;
  Clear();
  name = keptName;
  index = keptIndex;
  if (frames.empty() || frames[0] == nullptr || !frames[0]->valid) return;
  width = frames[0]->width;
  height = frames[0]->height;
  for (std::unique_ptr<CBitmap32>& frame : frames) {
    // Every frame takes the first one's size.
    if (frame == nullptr || !frame->valid) {
      // A missing frame becomes a blank one instead of being dropped, so later frames keep their
      // numbers.
      frame = std::make_unique<CBitmap32>();
      frame->ConstructFilled(width, height, 0);
      std::fill_n(frame->buffer.pixels, (size_t)width * height, 0u);
    } else if (frame->width != width || frame->height != height) {
      frame->Stretch(width, height);
    }
  }
  bitmaps = std::move(frames);
  frameCount = (int32_t)bitmaps.size();
  xOrigin = xOrigin_;
  yOrigin = yOrigin_;
  bboxMode = BBoxMode_Automatic;
  preload = true;
  precise = isPrecise;
  MakeTextures();
  MakeOwnEntries();
  ComputeBoundingBox();
  BuildMasksFromBitmaps();
}

void CSprite::Assign(const CSprite& other) {
  // Only bitmap sprites are copied. Returning before Clear leaves the target untouched for other
  // types and keeps self-assignment from wiping the source.
  if (&other == this || other.type != SpriteType_Bitmap) return;
  Clear();
  width = other.width;
  height = other.height;
  std::copy(other.bbox, other.bbox + 4, bbox);
  transparent = other.transparent;
  smooth = other.smooth;
  preload = other.preload;
  bboxMode = other.bboxMode;
  precise = other.precise;
  xOrigin = other.xOrigin;
  yOrigin = other.yOrigin;
  frameCount = other.frameCount;
  cullRadius = other.cullRadius;
  // The item list is shared, not duplicated; bitmaps below are copied in full, so each sprite owns
  // its pixels and textures.
  packageItems = other.packageItems;
  // A package sprite's masks come with it: the copy unpacks the same ones.
  storedMaskCount = other.storedMaskCount;
  storedMasks = other.storedMasks;
  storedWidth = other.storedWidth;
  storedHeight = other.storedHeight;
  separateMasks = other.separateMasks;
  for (const std::unique_ptr<CBitmap32>& bitmap : other.bitmaps) {
    auto copy = std::make_unique<CBitmap32>();
    copy->ConstructCopy(bitmap.get());
    bitmaps.push_back(std::move(copy));
  }
  MakeTextures();
  if (!HasPackageItems()) MakeOwnEntries();
  BuildMasksFromBitmaps();
}
