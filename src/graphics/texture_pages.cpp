// The package side of texture pages: the texture chunk (TXTR) fills the
// texture table with the pages and turns the page index of every
// texture-page item (TPAG) into the texture id of its page; the
// embedded-image chunk (EMBI) names a few items.
//
// Every offset these chunks hold is from the start of the package and is
// checked before it is read: a texture entry, its image data and a
// texture-page item must lie inside their own chunk, an embedded image's name
// and item inside the package. A chunk with a fault is refused whole, before
// anything is loaded or changed.
#include "graphics/texture_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "graphics/device_textures.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"

EmbeddedImage* g_EmbeddedImages = nullptr;
int32_t g_EmbeddedImageCount = 0;
int32_t* g_TextureIdsByPage = nullptr;

namespace {

// Pages of the texture chunk read so far; -1 before the chunk.
int32_t s_PageCount = -1;

constexpr uint32_t kItemSize = sizeof(TPageEntry);
constexpr uint32_t kPageFieldOffset = offsetof(TPageEntry, texturePage);
// No texture with 32-bit sizes has more levels than this.
constexpr uint32_t kMaxMipLevels = 32;

// A chunk's data as file offsets [start, end).
struct ChunkSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  bool Holds(uint64_t offset, uint64_t length) const { return offset >= start && Inside(end, offset, length); }
};

// Where the chunk's data lie in the package; false when they are not inside
// the package image.
bool LocateChunk(const uint8_t* chunk, uint32_t size, const PackageImage& image, ChunkSpan* span) {
  if (chunk == nullptr || image.base == nullptr) return false;
  const uintptr_t base = reinterpret_cast<uintptr_t>(image.base);
  const uintptr_t at = reinterpret_cast<uintptr_t>(chunk);
  if (at < base || !Inside(image.size, at - base, size)) return false;
  span->start = at - base;
  span->end = span->start + size;
  return true;
}

bool Damaged(std::string* error, const std::string& why) {
  if (error) *error = "The game package is damaged: " + why;
  return false;
}

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)v);
  return text;
}

// The count at the head of a chunk of a count and that many u32 offsets,
// checked against the chunk's size.
bool ReadOffsetTable(const uint8_t* chunk, uint32_t size, const char* what, uint32_t* count, std::string* error) {
  if (size < 4) return Damaged(error, std::string("its ") + what + " chunk is too short to hold its count");
  *count = ReadU32(chunk);
  if (*count > (size - 4) / 4) {
    return Damaged(error, std::string("its ") + what + " chunk counts " + std::to_string(*count) +
                              " entries but holds room for " + std::to_string((size - 4) / 4) + " offsets");
  }
  return true;
}

// The file offsets of the items of a texture-page chunk, each checked: not 0,
// and its 22 bytes inside the chunk.
bool ReadItemOffsets(const uint8_t* tpage, uint32_t size, const PackageImage& image, std::vector<uint32_t>* items,
                     std::string* error) {
  ChunkSpan span;
  if (!LocateChunk(tpage, size, image, &span)) return Damaged(error, "its texture-page chunk lies outside the package");
  uint32_t count = 0;
  if (!ReadOffsetTable(tpage, size, "texture-page", &count, error)) return false;
  items->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadU32(tpage + 4 + 4 * (size_t)i);
    if (offset == 0) return Damaged(error, "texture-page item " + std::to_string(i) + " has the offset 0");
    if (!span.Holds(offset, kItemSize)) {
      return Damaged(error, "texture-page item " + std::to_string(i) + " at offset " + Hex(offset) +
                                " lies outside its chunk");
    }
    (*items)[i] = offset;
  }
  return true;
}

// Turns each item's page index into the texture id of that page. The items
// are used in place: the package image is the loader's own writable copy
// (read into managed memory), which the readers see as const so that nothing
// else writes to it; the texture-page items are the one part meant to be
// changed (their page field here, a corrected target size when drawn).
void RewriteItems(const std::vector<uint32_t>& items, const PackageImage& image) {
  uint8_t* base = const_cast<uint8_t*>(image.base);
  for (uint32_t offset : items) {
    uint8_t* field = base + offset + kPageFieldOffset;
    const int16_t page = (int16_t)ReadU16(field);
    if (page < 0 || page >= s_PageCount) {
      g_DebugConsole->Output("what!!!!\n");
      continue;
    }
    const uint16_t id = (uint16_t)(g_TextureIdsByPage[page] & 0xFFFF);
    std::memcpy(field, &id, sizeof id);
  }
}

// One texture entry as read and checked.
struct TextureEntryFields {
  uint32_t flags = 0;
  uint32_t mipLevels = 0;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
};

// Reads and checks every entry of a texture chunk. An entry lies inside the
// chunk; so does its image data, which runs up to the next image data start
// of the chunk (the nearest larger data offset of any entry) or to the
// chunk's end: the images of a page set are stored one after another, so
// none of them may reach into the next.
bool ReadTextureEntries(const uint8_t* chunk, uint32_t size, const PackageImage& image,
                        std::vector<TextureEntryFields>* entries, std::string* error) {
  ChunkSpan span;
  if (!LocateChunk(chunk, size, image, &span)) return Damaged(error, "its texture chunk lies outside the package");
  uint32_t count = 0;
  if (!ReadOffsetTable(chunk, size, "texture", &count, error)) return false;
  const bool v2 = g_PackageV2 != 0;
  const uint32_t entrySize = v2 ? 12 : 8;
  entries->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string page = "texture page " + std::to_string(i);
    const uint32_t offset = ReadU32(chunk + 4 + 4 * (size_t)i);
    if (offset == 0) return Damaged(error, page + " has the entry offset 0");
    if (!span.Holds(offset, entrySize)) {
      return Damaged(error, "the entry of " + page + " at offset " + Hex(offset) + " runs outside the texture chunk");
    }
    const uint8_t* entry = image.base + offset;
    TextureEntryFields& e = (*entries)[i];
    e.flags = ReadU32(entry);
    e.mipLevels = v2 ? ReadU32(entry + 4) : 0;
    e.dataOffset = ReadU32(entry + (v2 ? 8 : 4));
    if (e.mipLevels > kMaxMipLevels) {
      return Damaged(error, page + " gives " + std::to_string(e.mipLevels) + " mip levels, more than any texture has");
    }
    if (e.dataOffset == 0) return Damaged(error, page + " has the image data offset 0");
    if (!span.Holds(e.dataOffset, 1)) {
      return Damaged(error, "the image data of " + page + " at offset " + Hex(e.dataOffset) +
                                " lie outside the texture chunk");
    }
  }
  std::vector<uint32_t> starts;
  starts.reserve(count);
  for (const TextureEntryFields& e : *entries) starts.push_back(e.dataOffset);
  std::sort(starts.begin(), starts.end());
  for (TextureEntryFields& e : *entries) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), e.dataOffset);
    const uint64_t end = next == starts.end() ? span.end : *next;
    // The texture creation takes a signed length bound.
    e.dataLength = (uint32_t)std::min<uint64_t>(end - e.dataOffset, INT32_MAX);
  }
  return true;
}

void FreeEmbeddedImages() {
  MM_Free(g_EmbeddedImages);
  g_EmbeddedImages = nullptr;
  g_EmbeddedImageCount = 0;
}

}  // namespace

int32_t TexturePages_Count() { return s_PageCount; }

bool Package_ReadTextures(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* tpageChunk, uint32_t tpageSize,
                          const PackageImage& image, std::string* error) {
  // A second texture chunk would take the texture ids its items were given
  // by the first for page indices.
  if (s_PageCount >= 0) return Damaged(error, "it holds a second texture chunk");
  std::vector<uint32_t> items;
  if (tpageChunk != nullptr && !ReadItemOffsets(tpageChunk, tpageSize, image, &items, error)) return false;
  std::vector<TextureEntryFields> entries;
  if (!ReadTextureEntries(chunk, chunkSize, image, &entries, error)) return false;

  const int32_t count = (int32_t)entries.size();
  g_TextureIdsByPage = count ? (int32_t*)MM_Alloc(sizeof(int32_t) * (size_t)count) : nullptr;
  std::fill_n(g_TextureIdsByPage, count, -1);
  s_PageCount = count;
  for (int32_t i = 0; i < count; ++i) {
    const TextureEntryFields& e = entries[i];
    const int32_t id = GR_Texture_Load(image.base + e.dataOffset, (int32_t)e.dataLength, (int32_t)(e.flags & 1));
    g_TextureIdsByPage[i] = id;
    // A page that cannot be read as an image would leave every sprite,
    // background and font drawn from it without pixels: the package is
    // refused instead of played without them.
    if (GR_Texture_GetNative(id) == nullptr) {
      return Damaged(error, "texture page " + std::to_string(i) + " at offset " + Hex(e.dataOffset) +
                                " cannot be read as an image");
    }
    if (e.mipLevels != 0) {
      if (CTexture* texture = GR_Texture_GetNative(id)) {
        texture->mipLevels = (int32_t)e.mipLevels;
        texture->flags |= kTextureFlagMipChain;
      }
    }
  }
  RewriteItems(items, image);
  return true;
}

bool Package_RewriteTexturePageItems(const uint8_t* tpageChunk, uint32_t tpageSize, const PackageImage& image,
                                     std::string* error) {
  if (s_PageCount < 0) {
    if (error) *error = "The texture-page items cannot be given texture ids before the texture chunk is read";
    return false;
  }
  std::vector<uint32_t> items;
  if (!ReadItemOffsets(tpageChunk, tpageSize, image, &items, error)) return false;
  RewriteItems(items, image);
  return true;
}

bool GR_EmbeddedImage_Load(const uint8_t* chunk, uint32_t chunkSize, const PackageImage& image, std::string* error) {
  FreeEmbeddedImages();
  if (chunkSize < 4) return Damaged(error, "its embedded-image chunk is too short to hold its version");
  // Another version is not understood: the package then has no embedded
  // images, and that is not a fault.
  if (ReadU32(chunk) != 1) return true;
  if (chunkSize < 8) return Damaged(error, "its embedded-image chunk is too short to hold its count");
  const uint32_t count = ReadU32(chunk + 4);
  if (count > (chunkSize - 8) / 8) {
    return Damaged(error, "its embedded-image chunk counts " + std::to_string(count) + " images but holds room for " +
                              std::to_string((chunkSize - 8) / 8));
  }
  std::vector<EmbeddedImage> table(count);
  uint8_t* base = const_cast<uint8_t*>(image.base);  // the items are used in place (see RewriteItems)
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = ReadU32(chunk + 8 + 8 * (size_t)i);
    const uint32_t itemOffset = ReadU32(chunk + 12 + 8 * (size_t)i);
    const std::string which = "embedded image " + std::to_string(i);
    if (nameOffset != 0) {
      table[i].name = ImageText(image.base, image.size, nameOffset);
      if (table[i].name == nullptr) {
        return Damaged(error, "the name of " + which + " at offset " + Hex(nameOffset) +
                                  " does not end inside the package");
      }
    }
    if (itemOffset != 0) {
      if (!Inside(image.size, itemOffset, kItemSize)) {
        return Damaged(error, "the item of " + which + " at offset " + Hex(itemOffset) + " lies outside the package");
      }
      table[i].item = reinterpret_cast<TPageEntry*>(base + itemOffset);
    }
  }
  if (count != 0) {
    g_EmbeddedImages = (EmbeddedImage*)MM_Alloc(sizeof(EmbeddedImage) * count);
    std::memcpy((void*)g_EmbeddedImages, table.data(), sizeof(EmbeddedImage) * count);
  }
  g_EmbeddedImageCount = (int32_t)count;
  return true;
}

EmbeddedImage* GR_EmbeddedImage_Find(const char* name, bool substring) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < g_EmbeddedImageCount; ++i) {
    const char* entry = g_EmbeddedImages[i].name;
    // An entry without a name matches nothing.
    if (entry == nullptr) continue;
    if (substring ? std::strstr(entry, name) != nullptr : std::strcmp(entry, name) == 0) return &g_EmbeddedImages[i];
  }
  return nullptr;
}

void TexturePages_Free() {
  MM_Free(g_TextureIdsByPage);
  g_TextureIdsByPage = nullptr;
  s_PageCount = -1;
  FreeEmbeddedImages();
  TextureItem_ForgetAllHandles();
}
