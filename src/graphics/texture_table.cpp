// The texture table's slots and the operations behind the texture_*
// built-ins. The package readers of texture pages and embedded images live
// with the package code.
#include "graphics/texture_table.h"

#include <cstring>

#include "core/memory_manager.h"
#include "graphics/bitmap32.h"
#include "graphics/device_textures.h"
#include "graphics/surfaces.h"
#include "graphics/texture_images.h"

TextureEntry** g_Textures = nullptr;
int32_t g_TextureCount = 0;
int32_t g_TextureTableLength = 0;

namespace {

// Marks the slot in use with the image's size and the size its u and v run over.
int32_t Fill(int32_t id, CTexture* texture, int32_t width, int32_t height, float uWidth, float vHeight) {
  TextureEntry* entry = g_Textures[id];
  entry->texture = texture;
  entry->width = (int16_t)width;
  entry->height = (int16_t)height;
  entry->inverseWidth = 1.0f / uWidth;
  entry->inverseHeight = 1.0f / vHeight;
  entry->inUse = 1;
  return id;
}

// A slot for a texture made from image data, with the size the creation
// reported. A texture made at once may be larger than the image (a raw block
// is padded to a power of two): u and v then run over the texture made, so
// that a pixel of the image stays a texel.
int32_t FillFromInfo(CTexture* texture, int32_t width, int32_t height, const TextureImageInfo& info) {
  const bool made = texture != nullptr && texture->glTexture != 0;
  const float uWidth = made ? (float)texture->width : (float)info.width;
  const float vHeight = made ? (float)texture->height : (float)info.height;
  return Fill(GR_Texture_AllocSlot(), texture, width, height, uWidth, vHeight);
}

// A slot for a texture of a requested size: u and v run over the texture
// made, or over 1 when none was made.
int32_t FillRequested(CTexture* texture, int32_t width, int32_t height) {
  const float uWidth = texture != nullptr ? (float)texture->width : 1.0f;
  const float vHeight = texture != nullptr ? (float)texture->height : 1.0f;
  return Fill(GR_Texture_AllocSlot(), texture, width, height, uWidth, vHeight);
}

}  // namespace

int32_t GR_Texture_AllocSlot() {
  for (int32_t id = 0; id < g_TextureCount; id++) {
    if (!g_Textures[id]->inUse) return id;
  }
  const size_t bytes = sizeof(TextureEntry*) * (size_t)(g_TextureCount + 1);
  g_Textures = static_cast<TextureEntry**>(MM_Realloc(g_Textures, bytes));
  g_Textures[g_TextureCount] = new TextureEntry();
  g_TextureTableLength = ++g_TextureCount;
  return g_TextureCount - 1;
}

void GR_Texture_MoveSlot(int32_t from, int32_t to) {
  if (from < 0 || to < 0 || from >= g_TextureCount || to >= g_TextureCount || from == to) return;
  TextureEntry* entry = g_Textures[to];
  g_Textures[to] = g_Textures[from];
  g_Textures[from] = entry;
  entry->texture = nullptr;
  entry->inUse = 0;
}

int32_t GR_Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, bool second,
                                      int32_t formatChoice) {
  const int32_t usage = renderTarget ? (second ? 10 : 2) : 0;
  const int32_t kind = formatChoice == 1 ? 12 : (formatChoice == 2 ? 13 : kTextureFormatArgb8);
  return FillRequested(Graphics_CreateTexture(width, height, 1, usage, kind), width, height);
}

int32_t GR_Texture_CreateFromImage(const void* data, int32_t length) {
  TextureImageInfo info;
  CTexture* texture =
      Graphics_CreateTextureFromMemory(data, length > 0 ? (size_t)length : 0, &info, kTextureFormatArgb8, 0);
  return FillFromInfo(texture, (int32_t)info.width, (int32_t)info.height, info);
}

int32_t GR_Texture_AddNative(CTexture* texture, int32_t width, int32_t height) {
  return Fill(GR_Texture_AllocSlot(), texture, width, height, (float)width, (float)height);
}

int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t length) {
  TextureImageInfo info;
  CTexture* texture = nullptr;
  if (width > 0 && height > 0 && (int64_t)width * height * 4 == length) {
    texture = Graphics_CreateTextureFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
  } else {
    texture =
        Graphics_CreateTextureFromMemory(data, length > 0 ? (size_t)length : 0, &info, kTextureFormatArgb8, 0);
  }
  return FillFromInfo(texture, width, height, info);
}

int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap) {
  if (bitmap == nullptr) return -1;
  const int64_t bytes = (int64_t)bitmap->width * bitmap->height * 4;
  return GR_Texture_CreateFromData(bitmap->width, bitmap->height, bitmap->buffer.pixels,
                                   bytes <= INT32_MAX ? (int32_t)bytes : -1);
}

int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha) {
  if (alpha == nullptr || width <= 0 || height <= 0 || (int64_t)width * height * 4 > INT32_MAX) return -1;
  auto* pixels = static_cast<uint32_t*>(MM_Alloc((size_t)width * height * 4));
  for (size_t i = 0; i < (size_t)width * height; i++) pixels[i] = ((uint32_t)alpha[i] << 24) | 0x00FFFFFFu;
  CTexture* texture = Graphics_CreateTexture(width, height, 1, 0, kTextureFormatArgb8);
  int32_t id = FillRequested(texture, width, height);
  if (!Graphics_UploadTexture(texture, 0, width, height, pixels)) {
    GR_Texture_Free(id);
    id = -1;
  }
  MM_Free(pixels);
  return id;
}

int32_t GR_Texture_Load(const void* data, int32_t lengthBound, int32_t flag) {
  TextureImageInfo info;
  // The package image holds the data for the whole run.
  CTexture* texture = Graphics_CreateTextureFromMemory(data, lengthBound > 0 ? (size_t)lengthBound : 0, &info,
                                                       kTextureFormatArgb8, flag, true);
  return FillFromInfo(texture, (int32_t)info.width, (int32_t)info.height, info);
}

TextureEntry* GR_Texture_GetEntry(int32_t id) {
  if (id < 0 || id >= g_TextureCount) return nullptr;
  TextureEntry* entry = g_Textures[id];
  return entry->inUse && entry->texture != nullptr ? entry : nullptr;
}

bool GR_Texture_Exists(int32_t id) { return GR_Texture_GetEntry(id) != nullptr; }

CTexture* GR_Texture_GetNative(int32_t id) {
  const TextureEntry* entry = GR_Texture_GetEntry(id);
  return entry != nullptr ? entry->texture : nullptr;
}

void GR_Texture_Free(int32_t id) {
  if (id < 0 || id >= g_TextureCount || !g_Textures[id]->inUse) return;
  TextureEntry* entry = g_Textures[id];
  Graphics_FreeTexture(entry->texture);
  entry->texture = nullptr;
  entry->inUse = 0;
}

float GR_Texture_GetUVWidth(int32_t id) {
  if (id < 0 || id >= g_TextureCount || !g_Textures[id]->inUse) return 1.0f;
  return g_Textures[id]->width * g_Textures[id]->inverseWidth;
}

float GR_Texture_GetUVHeight(int32_t id) {
  if (id < 0 || id >= g_TextureCount || !g_Textures[id]->inUse) return 1.0f;
  return g_Textures[id]->height * g_Textures[id]->inverseHeight;
}

// A texture is made on the device when it is created, unless textures are
// made on first use: then preloading makes it now, so that its first draw
// does not pay for it.
void GR_Texture_Preload(int32_t id) { Graphics_PrefetchTexture(GR_Texture_GetNative(id)); }

uint32_t* Graphics_GetTexturePixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  const CTexture* texture = GR_Texture_GetNative(id);
  if (texture == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0) return nullptr;
  const uint32_t* image = nullptr;
  uint32_t* decoded = nullptr;
  int32_t imageWidth = 0, imageHeight = 0;
  if (texture->keptPixels != nullptr && texture->formatKind == kTextureFormatArgb8) {
    image = reinterpret_cast<const uint32_t*>(texture->keptPixels);
    imageWidth = texture->width;
    imageHeight = texture->height;
  } else if (texture->fileData != nullptr) {
    const size_t size = (size_t)texture->fileDataSize;
    RawBlock raw;
    if (RawBlock_Is(texture->fileData, size)) {
      if (RawBlock_Read(texture->fileData, size, &raw) && raw.bytesPerPixel == 4) {
        decoded = static_cast<uint32_t*>(MM_Alloc((size_t)raw.width * raw.height * 4));
        RawBlock_Convert(raw, reinterpret_cast<uint8_t*>(decoded));
        imageWidth = raw.width;
        imageHeight = raw.height;
      }
    } else {
      // Decoded as the device texture was made from it.
      decoded = TextureFile_Decode(texture->fileData, size, &imageWidth, &imageHeight, g_CreateTexturesOnDemand != 0);
    }
    image = decoded;
  }
  uint32_t* out = nullptr;
  if (image != nullptr && (int64_t)x + width <= imageWidth && (int64_t)y + height <= imageHeight) {
    out = static_cast<uint32_t*>(MM_Alloc((size_t)width * height * 4));
    for (int32_t row = 0; row < height; row++) {
      std::memcpy(out + (size_t)row * width, image + (size_t)(y + row) * imageWidth + x, (size_t)width * 4);
    }
  }
  MM_Free(decoded);
  return out;
}
void GR_Texture_SetPriority(int32_t, int32_t) {}

void GR_Texture_FlushAll() {
  for (CTexture* texture = g_TextureList; texture != nullptr; texture = texture->next) Graphics_FlushTexture(texture);
}

void GR_Texture_ResetTable() {
  for (int32_t id = 0; id < g_TextureCount; id++) delete g_Textures[id];
  MM_Free(g_Textures);
  g_Textures = nullptr;
  g_TextureCount = g_TextureTableLength = 0;
}

void GR_Texture_FreeAll() {
  GR_Surface_FreeAll();
  for (int32_t id = 0; id < g_TextureCount; id++) GR_Texture_Free(id);
  GR_Texture_ResetTable();
}

void GR_Texture_Shutdown() { GR_Texture_FreeAll(); }
