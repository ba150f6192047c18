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

// The language table of one run, as a run starts with it (empty).
struct LanguageTable {
  int32_t count = 0;
  int32_t entryCount = 0;
  const char** keys = nullptr;         // owned array
  LanguageRecord* languages = nullptr; // owned array
  int32_t current = -1;                // -1 when the table is empty
};
extern LanguageTable g_LanguageTable;

inline int32_t& g_LanguageCount = g_LanguageTable.count;
inline int32_t& g_LanguageEntryCount = g_LanguageTable.entryCount;
inline const char**& g_LanguageKeys = g_LanguageTable.keys;
inline LanguageRecord*& g_Languages = g_LanguageTable.languages;
inline int32_t& g_CurrentLanguage = g_LanguageTable.current;

// Builds the table from the chunk's contents and selects language 0. A chunk
// whose records run past its end is refused (false) and leaves the table
// empty.
bool Language_Load(const uint8_t* data, size_t size, const uint8_t* base, size_t baseSize);
// Frees the table and puts it back as a fresh run has it (the package's free
// in Runner_ResetRunState).
void Language_Free();
