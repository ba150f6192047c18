// The texture table: every image the engine can draw lives on a texture,
// reached through a texture id, the index of a slot of g_Textures. The
// package's texture pages fill it at load; fonts, glyph caches, surfaces and
// run-time sprites and backgrounds take further slots. Texture-page items
// (TPageEntry) describe the images on a page; embedded images name a few
// items so that built-in images can be found by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CTexture;
class CBitmap32;
struct PackageImage;

struct TextureEntry {
  // Null when the creation failed or after the slot was freed.
  CTexture* texture = nullptr;
  int16_t width = 0;
  int16_t height = 0;
  // Turn a pixel position on the texture into u and v.
  float inverseWidth = 0.0f;
  float inverseHeight = 0.0f;
  uint8_t inUse = 0;
};

// A texture-page item: 22 bytes in the package, used in place; all fields
// signed 16-bit little-endian.
#pragma pack(push, 1)
struct TPageEntry {
  int16_t sourceX, sourceY, sourceWidth, sourceHeight;
  int16_t targetX, targetY, targetWidth, targetHeight;
  int16_t boundingWidth, boundingHeight;
  // The TXTR entry index in the package; the texture id once the texture
  // pages are read.
  int16_t texturePage;
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22);

struct EmbeddedImage {
  const char* name = nullptr;
  TPageEntry* item = nullptr;
};

extern TextureEntry** g_Textures;
extern int32_t g_TextureCount;
extern int32_t g_TextureTableLength;
extern EmbeddedImage* g_EmbeddedImages;
extern int32_t g_EmbeddedImageCount;
extern int32_t* g_TextureIdsByPage;

int32_t GR_Texture_AllocSlot();
// Puts the texture of slot `from` in slot `to` and the entry of `to` in
// `from`, which is left free.
void GR_Texture_MoveSlot(int32_t from, int32_t to);
int32_t GR_Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, bool second,
                                      int32_t formatChoice);
int32_t GR_Texture_CreateFromImage(const void* data, int32_t length);
int32_t GR_Texture_AddNative(CTexture* texture, int32_t width, int32_t height);
int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, int32_t length);
int32_t GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap);
int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha);
int32_t GR_Texture_Load(const void* data, int32_t lengthBound, int32_t flag);
bool GR_Texture_Exists(int32_t id);
CTexture* GR_Texture_GetNative(int32_t id);
// The slot of a valid id in use, else null (the quad writers' check).
TextureEntry* GR_Texture_GetEntry(int32_t id);
void GR_Texture_Free(int32_t id);
float GR_Texture_GetUVWidth(int32_t id);
float GR_Texture_GetUVHeight(int32_t id);
// Makes the device texture of the id now where textures are made on first
// use (nothing for an id of no texture, or one already made).
void GR_Texture_Preload(int32_t id);
// A new managed block (MM_Free it) of the width x height pixels (0xAARRGGBB,
// rows from the top) at (x, y) of the texture's image, read from the pixels
// it keeps or the image data it was made from; null when the texture keeps
// neither (a render target) or the rectangle does not lie inside the image.
uint32_t* Graphics_GetTexturePixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
void GR_Texture_SetPriority(int32_t id, int32_t priority);
void GR_Texture_FlushAll();
void GR_Texture_ResetTable();
void GR_Texture_FreeAll();
void GR_Texture_Shutdown();

// The package readers. Every offset and size is checked against the chunk
// and the package; a damaged chunk is refused with a message in *error.
// Offsets in these chunks are from the package start (image.base). The TPAG
// chunk must have been met before TXTR: its items are rewritten in place to
// name texture ids.
bool Package_ReadTextures(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* tpageChunk, uint32_t tpageSize,
                          const PackageImage& image, std::string* error);
bool GR_EmbeddedImage_Load(const uint8_t* chunk, uint32_t chunkSize, const PackageImage& image, std::string* error);
EmbeddedImage* GR_EmbeddedImage_Find(const char* name, bool substring);
