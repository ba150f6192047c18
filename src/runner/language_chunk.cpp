/*
 * Turns the language chunk into g_LanguageTable. Language_Load drops the old table, checks the
 * whole chunk's size once, then allocates and fills the keys and the records, and sets the counts
 * last. Language_Free relies on g_LanguageCount to find each record's text array.
 */
#include "runner/language_chunk.h"

#include "core/byte_reader.h"
#include "core/memory_manager.h"

LanguageTable g_LanguageTable;

void Language_Free() {
  for (int32_t i = 0; i < g_LanguageCount && g_Languages != nullptr; ++i) MM_Free(g_Languages[i].texts);
  MM_Free(g_Languages);
  MM_Free(g_LanguageKeys);
  g_LanguageTable = LanguageTable{};
}

bool Language_Load(const uint8_t* data, size_t size, const uint8_t* base, size_t baseSize) {
  Language_Free();
  if (size < 12) return false;
  const int32_t languages = ReadI32(data + 4);
  const int32_t entries = ReadI32(data + 8);
  // A chunk without languages or entries is valid: the table stays empty and the current language
  // stays -1.
  if (languages <= 0 || entries <= 0) return true;
  // Keys, then per language 8 + 4N bytes: all inside the chunk.
  const uint64_t need = 12 + 4ull * (uint64_t)entries + (uint64_t)languages * (8 + 4ull * (uint64_t)entries);
  // With 2 languages and 3 entries the need is 12 + 12 + 2 * 20 = 64 bytes.
  if (need > size) return false;
  auto text = [&](const uint8_t* p) { return TextAt(base, baseSize, ReadU32(p)); };
  g_LanguageKeys = (const char**)MM_AllocClear(sizeof(char*) * (size_t)entries);
  for (int32_t k = 0; k < entries; ++k) g_LanguageKeys[k] = text(data + 12 + 4 * (size_t)k);
  g_Languages = (LanguageRecord*)MM_AllocClear(sizeof(LanguageRecord) * (size_t)languages);
  const uint8_t* record = data + 12 + 4 * (size_t)entries;
  for (int32_t l = 0; l < languages; ++l) {
    LanguageRecord& r = g_Languages[l];
    r.name = text(record);
    r.region = text(record + 4);
    r.texts = (const char**)MM_AllocClear(sizeof(char*) * (size_t)entries);
    for (int32_t k = 0; k < entries; ++k) r.texts[k] = text(record + 8 + 4 * (size_t)k);
    record += 8 + 4 * (size_t)entries;
  }
  g_LanguageCount = languages;
  g_LanguageEntryCount = entries;
  g_CurrentLanguage = 0;
  return true;
}
