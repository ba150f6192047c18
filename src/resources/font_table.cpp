/*
 * Holds the fonts in a growing table whose index is the font id. Font_Load fills it from the
 * package, the add functions build a font and pass it to Append, and the replace functions put a
 * new font into an existing slot. Deleting empties a slot without removing it, so other ids stay
 * valid. The table also keeps a pointer into the package image for sprite font codes, so that
 * image must outlive its use. The FreeType library is held apart from the table and survives
 * Font_Init.
 */
#include "resources/font_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/package_image.h"
#include "core/utf8.h"
#include "resources/font.h"
#include "resources/sprite_table.h"

int32_t g_FontTexturePageSize = 1024;

namespace {

struct FontTable {
  // Runs parallel to names: both have the same length, and a null pointer marks an empty slot.
  std::vector<std::unique_ptr<CFontTS>> fonts;
  std::vector<std::string> names;
  // The FONT chunk's 256 codes, in the package image; null without one.
  const uint8_t* codeTable = nullptr;
};
FontTable s_Table;

// One library for the whole run: a package load does not make another.
FT_Library s_FreeType = nullptr;
// Remembers a failed start; without it every request would try again and print the message again.
bool s_FreeTypeFailed = false;

constexpr int32_t kCodeTableEntries = 256;
constexpr uint32_t kCodeTableBytes = 2 * kCodeTableEntries;

int32_t Append(std::unique_ptr<CFontTS> font) {
  // Taken before the push, so it is the new slot's own index; the eighth slot gets index 7 and the
  // name "__newfont7".
  const int32_t index = (int32_t)s_Table.fonts.size();
  s_Table.fonts.push_back(std::move(font));
  s_Table.names.push_back("__newfont" + std::to_string(index));
  return index;
}

// The UTF-8 map of a sprite's frames, frame i taking code(i); a code 0, or one
// that is no character, ends it.
template <typename CodeOf>
std::string FrameMap(int32_t sprite, CodeOf codeOf) {
  std::string map;
  const int32_t frames = Sprite_GetFrameCount(sprite);
  for (int32_t i = 0; i < frames; i++) {
    const uint32_t code = codeOf(i);
    // Negative codes end the map here too: -1 arrives as 0xFFFFFFFF, which is above the highest
    // code point.
    if (code == 0 || code > UTF8_MAX_CODE_POINT) break;
    char bytes[UTF8_MAX_BYTES];
    char* cursor = bytes;
    UTF8_EncodeChar(&cursor, code);
    // The encoder leaves cursor just past the last byte written, so the range holds exactly one
    // character and needs no terminator.
    map.append(bytes, cursor);
  }
  return map;
}

std::unique_ptr<CFontTS> SpriteFont(int32_t sprite, const char* map, bool proportional, int32_t separation) {
  auto font = std::make_unique<CFontTS>();
  font->CreateFromSprite(sprite, map, proportional, separation);
  return font;
}

}  // namespace

FT_LibraryRec_* Font_FreeTypeLibrary() {
  if (s_FreeType == nullptr && !s_FreeTypeFailed) {
    const FT_Error error = FT_Init_FreeType(&s_FreeType);
    if (error != 0) {
      g_DebugConsole->Output("Error while initialising FreeType %d\n", error);
      s_FreeType = nullptr;
      s_FreeTypeFailed = true;
    }
  }
  return s_FreeType;
}

void Font_Init() {
  s_Table.fonts.clear();
  s_Table.names.clear();
  // Points into the package image, so it must not outlast the package it came from.
  s_Table.codeTable = nullptr;
}

bool Font_Load(const uint8_t* chunk, uint32_t chunkSize, const PackageImage& image, std::string* error) {
  Font_Init();
  if (chunkSize < 4) {
    *error = "The game package's font chunk is damaged: it has no count";
    return false;
  }
  const uint32_t count = ReadU32(chunk);
  // Dividing the space avoids the overflow that multiplying a huge count by 4 could cause. A chunk
  // of 12 bytes allows at most 2 offsets.
  if (count > (chunkSize - 4) / 4) {
    *error = "The game package's font chunk is damaged: its offsets run past the chunk";
    return false;
  }
  // The code table is taken only if 512 bytes remain after the offsets. With 2 fonts and a chunk
  // of 524 bytes, 524 - 4 - 8 = 512, so it starts at byte 12. The check above keeps the
  // subtraction from wrapping.
  if (chunkSize - 4 - 4 * count >= kCodeTableBytes) s_Table.codeTable = chunk + chunkSize - kCodeTableBytes;
  s_Table.fonts.resize(count);
  s_Table.names.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t offset = ReadU32(chunk + 4 + 4 * (size_t)i);
    // The slot stays null but keeps its number, so the fonts after it keep their ids.
    if (offset == 0) continue;
    auto font = std::make_unique<CFontTS>();
    // Preset for a bad name; when the name is good and Load fails, Load puts its own reason here.
    std::string why = "a font's name lies outside the package";
    // The record's first field is the offset of the name. It is read only once its four bytes are
    // known to lie inside the image.
    const char* name =
        Inside(image.size, offset, 4) ? ImageText(image.base, image.size, ReadU32(image.base + offset)) : nullptr;
    if (name == nullptr || !font->Load(image, offset, &why)) {
      *error = "The game package's font chunk is damaged: " + why;
      // Drops the fonts read so far as well, so a failed load leaves an empty table, not a partial
      // one.
      Font_Init();
      return false;
    }
    s_Table.fonts[i] = std::move(font);
    s_Table.names[i] = name;
  }
  return true;
}

void Font_FreeTextures() {
  for (auto& font : s_Table.fonts) {
    if (font != nullptr) font->FreeTexture();
  }
}

void Font_Free() {
  Font_FreeTextures();
  // The fonts must go before the library: FT_Done_FreeType destroys the faces made from it, and a
  // font deleted later would hold a dangling face.
  Font_Init();
  if (s_FreeType != nullptr) FT_Done_FreeType(s_FreeType);
  s_FreeType = nullptr;
  s_FreeTypeFailed = false;
}

int32_t Font_Count() { return (int32_t)s_Table.fonts.size(); }

bool Font_Exists(int32_t index) { return Font_Get(index) != nullptr; }

const char* Font_GetName(int32_t index) {
  // The pointer leads into the table's own string, so it holds only until the slot's name changes
  // or an append moves the strings.
  return Font_Exists(index) ? s_Table.names[(size_t)index].c_str() : "<undefined>";
}

int32_t Font_Find(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < s_Table.fonts.size(); i++) {
    // Empty slots are skipped, so the cleared name of a deleted font is never matched.
    if (s_Table.fonts[i] != nullptr && s_Table.names[i] == name) return (int32_t)i;
  }
  return -1;
}

CFontTS* Font_Get(int32_t index) {
  if (index < 0 || index >= Font_Count()) return nullptr;
  return s_Table.fonts[(size_t)index].get();
}

int32_t Font_Add(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
  auto font = std::make_unique<CFontTS>();
  font->CreateFromFile(fileName, size, bold, italic, first, last);
  return Append(std::move(font));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  const std::string map = FrameMap(sprite, [first](int32_t i) -> uint32_t {
    // Added in 64 bits so that a first near the int32 limit cannot overflow.
    const int64_t entry = (int64_t)first + i;
    // With a code table and first 250, frames 0 to 5 read entries 250 to 255 and frame 6 takes
    // code 256 itself. A negative entry becomes a huge code, at which FrameMap stops.
    if (s_Table.codeTable == nullptr || entry < 0 || entry >= kCodeTableEntries) return (uint32_t)entry;
    return ReadU16(s_Table.codeTable + 2 * entry);
  });
  return Append(SpriteFont(sprite, map.c_str(), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation) {
  return Append(SpriteFont(sprite, map, proportional, separation));
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  if (index < 0 || index >= Font_Count()) return false;
  // The code table is not consulted: with first 65, frame 2 is always code 67.
  const std::string map = FrameMap(sprite, [first](int32_t i) { return (uint32_t)(first + i); });
  // Destroys the font that was in the slot, so pointers got from Font_Get for it are dead
  // afterwards. The slot's name stays as it was.
  s_Table.fonts[(size_t)index] = SpriteFont(sprite, map.c_str(), proportional, separation);
  return true;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation) {
  if (index < 0 || index >= Font_Count()) return false;
  s_Table.fonts[(size_t)index] = SpriteFont(sprite, map, proportional, separation);
  return true;
}

bool Font_Delete(int32_t index) {
  if (!Font_Exists(index)) return false;
  s_Table.fonts[(size_t)index].reset();
  s_Table.names[(size_t)index].clear();
  return true;
}

int32_t Font_AddNamed(const char* name) {
  const int32_t index = Append(std::make_unique<CFontTS>());
  s_Table.names[(size_t)index] = name != nullptr ? name : "";
  return index;
}
