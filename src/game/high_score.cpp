/*
 * Keeps the high score table in memory, sorts new scores into it, draws it and moves it to and
 * from a save file. Registration loads the file; HighScore_Add marks the table changed, and
 * HighScore_Save writes it out when that mark is set. Places are numbered from 1 for callers and
 * stored from 0.
 */
#include "game/high_score.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "resources/text_drawing.h"

HighScoreDisplay g_HighScoreDisplay;

namespace {

// A missing name differs from an empty one: HighScore_GetName returns null for the first and ""
// for the second.
struct Entry {
  std::optional<std::string> name;
  int32_t score = 0;
};

struct Table {
  Entry places[HIGHSCORE_PLACES];
  // While this is false, HighScore_Save succeeds without writing.
  bool changed = false;
};
Table s_table;

// At most HIGHSCORE_NAME_MAX bytes, not ending inside a character: the cut
// steps back over continuation bytes (10xxxxxx) to the lead byte it would
// split.
std::string FitName(const char* name) {
  if (name == nullptr) return std::string();
  size_t length = std::strlen(name);
  if (length <= HIGHSCORE_NAME_MAX) return std::string(name, length);
  size_t cut = HIGHSCORE_NAME_MAX;
  while (cut > 0 && ((uint8_t)name[cut] & 0xC0) == 0x80) --cut;
  return std::string(name, cut);
}

// Turns a place into its entry, or null outside 1..HIGHSCORE_PLACES, which callers must test.
Entry* PlaceOf(int32_t place) { return place >= 1 && place <= HIGHSCORE_PLACES ? &s_table.places[place - 1] : nullptr; }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}
// Lowest byte first. The top byte is widened to unsigned before the shift, so values from 0x80 up
// do not reach a sign bit.
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

}  // namespace

void HighScore_Set(int32_t place, const char* name, int32_t score) {
  Entry* entry = PlaceOf(place);
  if (entry == nullptr) return;
  entry->name = FitName(name);
  entry->score = score;
}

void HighScore_Clear() {
  for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) HighScore_Set(place, g_HighScoreDisplay.nobody.c_str(), 0);
}

void HighScore_Add(const char* name, int32_t score) {
  // Ties go below the older entry: with 50, 40, 30 in the table, a new 40 takes index 2.
  int32_t at = 0;
  while (at < HIGHSCORE_PLACES && s_table.places[at].score >= score) ++at;
  if (at == HIGHSCORE_PLACES) return;
  // Moves from the bottom up, so no entry is overwritten before it has been passed down; the last
  // one drops out.
  for (int32_t i = HIGHSCORE_PLACES - 1; i > at; --i) s_table.places[i] = std::move(s_table.places[i - 1]);
  s_table.places[at].name = FitName(name);
  s_table.places[at].score = score;
  s_table.changed = true;
}

int32_t HighScore_GetValue(int32_t place) {
  const Entry* entry = PlaceOf(place);
  return entry != nullptr ? entry->score : 0;
}

const char* HighScore_GetName(int32_t place) {
  const Entry* entry = PlaceOf(place);
  return entry != nullptr && entry->name ? entry->name->c_str() : nullptr;
}

bool HighScore_Changed() { return s_table.changed; }

std::vector<uint8_t> HighScore_Serialise() {
  // The four zero bytes hold the place of the total size, filled in at the end.
  std::vector<uint8_t> out = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
  for (const Entry& entry : s_table.places) {
    if (!entry.name) {
      PutU32(out, 0);
      PutU32(out, 0);
      continue;
    }
    const std::string& name = *entry.name;
    // The length excludes padding: for "Bob" it is 3, followed by three letters, one filler byte
    // and the score, 12 bytes in all.
    PutU32(out, (uint32_t)name.size());
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4 != 0) out.push_back(0xF0);
    PutU32(out, (uint32_t)entry.score);
  }
  const uint32_t total = (uint32_t)out.size();
  for (int i = 0; i < 4; ++i) out[4 + i] = (uint8_t)(total >> (8 * i));
  return out;
}

void HighScore_Deserialise(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < 8 || std::memcmp(bytes, "HISC", 4) != 0 || GetU32(bytes + 4) > size) return;
  size_t at = 8;
  for (Entry& entry : s_table.places) {
    if (size - at < 4) break;
    const uint32_t length = GetU32(bytes + at);
    if (length > HIGHSCORE_NAME_MAX) break;
    const size_t padded = (length + 3u) & ~3u;
    // Padding and score must fit as well. Stopping here keeps the places already read and leaves
    // the rest as they were.
    if (size - at - 4 < padded + 4) break;
    if (length == 0) {
      entry.name.reset();
    } else {
      entry.name = std::string((const char*)bytes + at + 4, length);
    }
    entry.score = (int32_t)GetU32(bytes + at + 4 + padded);
    at += 4 + padded + 4;
  }
  s_table.changed = false;
}

void HighScore_Load() {
  size_t size = 0;
  uint8_t* bytes = LoadSave_ReadSaveFile(HIGHSCORE_FILE, &size);
  if (bytes == nullptr) return;
  HighScore_Deserialise(bytes, size);
  MM_Free(bytes);
}

bool HighScore_Save() {
  if (!s_table.changed) return true;
  const std::vector<uint8_t> bytes = HighScore_Serialise();
  if (!LoadSave_WriteSaveFile(HIGHSCORE_FILE, bytes.data(), bytes.size())) return false;
  // Cleared after a successful write, so a failed save is tried again on the next call.
  s_table.changed = false;
  return true;
}

void HighScore_Show() {}

void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t row = (y2 - y1) / 10;
  int32_t y = y1;
  for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) {
    const char* name = HighScore_GetName(place);
    GR_Text_Draw((float)x1, (float)y, name != nullptr ? name : "", -1, -1);
    char score[16];
    std::snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
    // Subtracting the text's width aligns the scores to the right edge x2.
    GR_Text_Draw((float)(x2 - GR_Text_StringWidth(score, -1, -1)), (float)y, score, -1, -1);
    y += row;
  }
}

void HighScore_Reset() {
  g_HighScoreDisplay = HighScoreDisplay();
  s_table = Table();
}

void HighScore_RegisterGroup() { HighScore_Load(); }
