/*
 * Holds one background's image and draws it, choosing at each draw between a page item and a bare
 * texture. The creation methods share one path: ClearImage, a new 32-bit bitmap, RefreshTexture,
 * then MakeOwnPageEntry, which comes last because the item stores the texture id. LoadFromFile
 * feeds LoadFromData, which feeds CreateFromBitmap. The flag ownsPageEntry decides whether an item
 * may be freed or rewritten, since a package item belongs to the package image.
 */
#include "resources/background.h"

#include <algorithm>
#include <cstring>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "graphics/bitmap32.h"
#include "graphics/device_textures.h"
#include "graphics/image_files.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "resources/image_readers.h"
#include "resources/memory_bitmap.h"

namespace {

float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

// A page item's fields are 16-bit.
int16_t ItemSide(int64_t v) { return (int16_t)std::clamp<int64_t>(v, 0, INT16_MAX); }

}  // namespace

CBackground::~CBackground() { ClearImage(); }

intptr_t CBackground::GetTexture() const {
  return pageEntry != nullptr ? reinterpret_cast<intptr_t>(pageEntry) : texture;
}

uint32_t CBackground::GetTileId(int32_t tile, int32_t frame) const {
  if (tileIds == nullptr || tile < 0 || tile >= tileCount || frame < 0 || frame >= framesPerTile) return 0;
  // Entries are 4 bytes each: with 2 frames per tile, tile 3 at frame 1 is entry 7, at byte 28.
  // The cast widens the product before it is multiplied.
  return ReadU32(tileIds + ((size_t)tile * framesPerTile + frame) * 4);
}

// ---- Drawing ----

bool CBackground::Draw(float x, float y) const {
  return pageEntry ? GR_TPageEntry_DrawSimple(pageEntry, x, y) : GR_Texture_Draw(texture, x, y);
}

bool CBackground::DrawExt(float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                          float alpha) const {
  const float radians = Radians(angle);
  return pageEntry ? GR_TPageEntry_Draw(pageEntry, 0, 0, x, y, xScale, yScale, radians, colour, alpha)
                   : GR_Texture_DrawExt(texture, 0, 0, x, y, xScale, yScale, radians, colour, alpha);
}

bool CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const {
  // True, because false is kept for a missing texture. The test also keeps the divisions below
  // from a zero size; an emptied record, whose size is 0, returns here.
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return true;
  return DrawExt(x, y, w / (float)width, h / (float)height, 0, colour, alpha);
}

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xScale, float yScale,
                           uint32_t colour, float alpha) const {
  return pageEntry ? GR_TPageEntry_DrawPart(pageEntry, left, top, w, h, x, y, xScale, yScale, 0, colour, alpha)
                   : GR_Texture_DrawPart(texture, left, top, w, h, x, y, xScale, yScale, 0, colour, alpha);
}

bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xScale, float yScale,
                              float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                              float alpha) const {
  const float radians = Radians(angle);
  return pageEntry ? GR_TPageEntry_DrawGeneral(pageEntry, left, top, w, h, x, y, xScale, yScale, radians, colour1,
                                               colour2, colour3, colour4, alpha)
                   : GR_Texture_DrawGeneral(texture, left, top, w, h, x, y, xScale, yScale, radians, colour1,
                                            colour2, colour3, colour4, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xScale, float yScale, bool tileHorizontally, bool tileVertically,
                            float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                            float alpha) const {
  return pageEntry ? GR_TPageEntry_DrawTiled(pageEntry, 0, 0, x, y, xScale, yScale, tileHorizontally,
                                             tileVertically, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha)
                   : GR_Texture_DrawTiled(texture, 0, 0, x, y, xScale, yScale, tileHorizontally, tileVertically,
                                          areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
}

// ---- Image state ----

void CBackground::ClearImage() {
  delete bitmap;
  bitmap = nullptr;
  if (texture >= 0) GR_Texture_Free(texture);
  texture = -1;
  if (ownsPageEntry) {
    // A handle scripts hold of the item names nothing from now on.
    TextureItem_ForgetHandle(pageEntry);
    MM_Free(pageEntry);
  }
  // Pointer and flag are reset together, so a second ClearImage, such as the destructor's, finds
  // nothing to free.
  pageEntry = nullptr;
  ownsPageEntry = 0;
  width = height = 0;
}

void CBackground::RefreshTexture() {
  // The texture id may change here, so an own item holds a stale id until MakeOwnPageEntry has
  // run.
  if (texture >= 0) GR_Texture_Free(texture);
  texture = bitmap != nullptr && bitmap->valid ? GR_Texture_CreateFromBitmap32(bitmap) : -1;
  if (preload && texture >= 0) GR_Texture_Preload(texture);
}

void CBackground::MakeOwnPageEntry() {
  if (pageEntry != nullptr && !ownsPageEntry) return;
  // An existing own item is rewritten in place, so the address that GetTexture hands out stays the
  // same.
  if (pageEntry == nullptr) pageEntry = static_cast<TPageEntry*>(MM_Alloc(sizeof(TPageEntry)));
  ownsPageEntry = 1;
  // The size comes from the bitmap, not from width and height. A side of 40000 becomes 32767, and
  // a record without a bitmap gets an item of size 0.
  const int16_t w = ItemSide(bitmap ? bitmap->width : 0), h = ItemSide(bitmap ? bitmap->height : 0);
  *pageEntry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, (int16_t)texture};
}

// ---- Run-time creation ----

void CBackground::BitmapFrom(TBitmap* source, bool removeBack, bool smooth, bool keep32) {
  // Overwrites the pointer without freeing it, so ClearImage must have run before.
  bitmap = new CBitmap32();
  if (keep32) {
    Bitmap32_From32BitTBitmap(bitmap, source, removeBack, smooth);
  } else {
    Bitmap32_FromTBitmap(bitmap, source, removeBack, smooth);
  }
}

void CBackground::CreateFromBitmap(TBitmap* source, bool removeBack, bool smoothEdges, bool preloadTexture,
                                   bool keep32) {
  // Has to precede the assignments below, as it sets width and height to 0.
  ClearImage();
  transparent = removeBack;
  smooth = smoothEdges;
  preload = preloadTexture;
  // Provisional sizes for the limit test; the final ones are read from the finished bitmap.
  width = source ? source->GetWidth() : 0;
  height = source ? source->GetHeight() : 0;
  const int32_t limit = Graphics_GetMaxTextureSize();
  if (width > limit || height > limit) {
    g_DebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                           limit);
    // Each side is clamped by itself: with a limit of 4096, an image of 5000 x 300 becomes 4096 x
    // 300.
    width = std::min(width, limit);
    height = std::min(height, limit);
    // The script colour 0xFFFF0000 (blue) in place of the image.
    CBitmap32 blue;
    blue.ConstructFilled(width, height, 0xFFFF0000u);
    TBitmap* replacement = Bitmap32_ToTBitmap32(&blue);
    BitmapFrom(replacement, removeBack, smoothEdges, keep32);
    delete replacement;
  } else {
    BitmapFrom(source, removeBack, smoothEdges, keep32);
  }
  width = bitmap->width;
  height = bitmap->height;
  RefreshTexture();
  MakeOwnPageEntry();
}

void CBackground::CreateFilled(int32_t w, int32_t h, uint32_t colour, bool preloadTexture) {
  ClearImage();
  transparent = smooth = 0;
  preload = preloadTexture;
  bitmap = new CBitmap32();
  bitmap->ConstructFilled(w, h, colour);
  width = bitmap->width;
  height = bitmap->height;
  RefreshTexture();
  MakeOwnPageEntry();
}

void CBackground::CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preloadTexture) {
  ClearImage();
  transparent = smooth = 0;
  preload = preloadTexture;
  bitmap = new CBitmap32();
  bitmap->ConstructGradient(w, h, colour1, colour2, kind);
  width = bitmap->width;
  height = bitmap->height;
  RefreshTexture();
  MakeOwnPageEntry();
}

bool CBackground::SetAlphaFrom(const CBackground* other) {
  // A package background has no bitmap and fails here until BitmapFromTexturePage has given it
  // one.
  if (other == nullptr || bitmap == nullptr || other->bitmap == nullptr) {
    g_DebugConsole->Output("Both bitmaps need to be duplicated first\n");
    return false;
  }
  bitmap->SetAlphaFromIntensity(other->bitmap);
  // Drawing uses the texture, not the bitmap, so the new alpha shows only once the texture is made
  // again and the item has its id.
  RefreshTexture();
  MakeOwnPageEntry();
  return true;
}

bool CBackground::LoadFromData(const char* name, const uint8_t* data, int32_t size, bool removeBack,
                               bool smoothEdges, bool preloadTexture, bool keep32) {
  int32_t w = 0, h = 0;
  uint32_t* pixels = Image_DecodeBySignature(data, size, &w, &h);
  if (pixels == nullptr) {
    g_DebugConsole->Output("Failed to decode background data in %s\n", name ? name : "");
    ClearImage();
    return false;
  }
  const BitmapLoader loader(pixels, w, h);
  MM_Free(pixels);
  TBitmap* image = loader.GetBitmap(0);
  CreateFromBitmap(image, removeBack, smoothEdges, preloadTexture, keep32);
  delete image;
  // CreateFromBitmap returns nothing, so success is read from the bitmap it left.
  return bitmap != nullptr && bitmap->valid;
}

bool CBackground::LoadFromFile(const char* name, bool removeBack, bool smoothEdges, bool preloadTexture,
                               bool keep32) {
  size_t size = 0;
  uint8_t* data = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size) : nullptr;
  // Reached both when the save area lacks the file and when reading it there gave nothing.
  if (data == nullptr) data = LoadSave_ReadGameFile(name, &size);
  // Nothing has been changed yet, so an unreadable file leaves the old image in place, unlike
  // bytes that do not decode.
  if (data == nullptr) return false;
  // LoadFromData takes a 32-bit size; a larger file counts as not loaded and is not handed on.
  const bool loaded = size <= INT32_MAX &&
                      LoadFromData(name, data, (int32_t)size, removeBack, smoothEdges, preloadTexture, keep32);
  MM_Free(data);
  return loaded;
}

void CBackground::Assign(const CBackground* other) {
  // Without the self test, ClearImage would destroy the image about to be copied.
  if (other == nullptr || other == this) return;
  ClearImage();
  width = other->width;
  height = other->height;
  transparent = other->transparent;
  smooth = other->smooth;
  preload = other->preload;
  // An own item is freed by its owner, so sharing it would leave the copy with a dangling pointer;
  // only a package item may be shared.
  const bool sharesItem = other->pageEntry != nullptr && !other->ownsPageEntry;
  if (sharesItem) pageEntry = other->pageEntry;
  if (other->bitmap != nullptr) {
    bitmap = new CBitmap32();
    bitmap->ConstructCopy(other->bitmap);
  }
  RefreshTexture();
  // An empty source also comes here, and the copy ends with an own item of size 0 and texture -1.
  if (!sharesItem) MakeOwnPageEntry();
}

bool CBackground::BitmapFromTexturePage() {
  if (bitmap != nullptr || pageEntry == nullptr) return false;
  int32_t scale = 1;
  std::unique_ptr<CBitmap32> read = TextureItem_ReadBitmap(*pageEntry, &scale);
  if (read == nullptr) return false;
  bitmap = read.release();
  // The package item must be dropped first: otherwise MakeOwnPageEntry would return early and the
  // size lines below would write into the package's item.
  if (!ownsPageEntry) pageEntry = nullptr;
  RefreshTexture();
  MakeOwnPageEntry();
  // The read bitmap may be smaller than the drawn image by the factor scale. With a bitmap 128
  // wide and scale 2, the item's source stays 128 while target and bounding width become 256. The
  // record's own width and height are not touched.
  pageEntry->targetWidth = pageEntry->boundingWidth = ItemSide((int64_t)bitmap->width * scale);
  pageEntry->targetHeight = pageEntry->boundingHeight = ItemSide((int64_t)bitmap->height * scale);
  return true;
}
