// The language chunk ("LANG"): a table of entry keys and, per language, its
// name, region and one text per key. All texts point into the package image.
#pragma once
#include <cstddef>
#include <cstdint>

struct LanguageRecord {
  const char* name;
  const char* region;
  const char** texts;  // g_LanguageEntryCount entries (owned array)
};

extern int32_t g_LanguageCount;
extern int32_t g_LanguageEntryCount;
extern const char** g_LanguageKeys;     // owned array
extern LanguageRecord* g_Languages;     // owned array
extern int32_t g_CurrentLanguage;       // -1 when the table is empty

// Builds the table from the chunk's contents and selects language 0. A chunk
// whose records run past its end is refused (false) and leaves the table
// empty.
bool Language_Load(const uint8_t* data, size_t size, const uint8_t* base, size_t baseSize);
void Language_Free();
