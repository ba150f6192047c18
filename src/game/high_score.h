// The table of the ten best scores with their names, kept between runs in
// "hiscore.dat" of the save area, and the display settings the high-score
// built-ins store. The table lives for the whole process, across game
// restarts: it is cleared before the window opens, read from its file when the
// built-ins are registered, and written at shutdown when an entry was added
// since it was last read or written.
//
// "hiscore.dat", little-endian: "HISC", u32 total size of the file, then ten
// records, place 1 first: {u32 name length n; n name bytes (UTF-8); 0xF0 pad
// bytes up to the next multiple of 4 of n; i32 score}. A place without a name
// is length 0 and score 0. Names are at most HIGHSCORE_NAME_MAX bytes (longer
// ones are cut, at a character boundary, when they enter the table), so that
// every table written can be read back whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t HIGHSCORE_PLACES = 10;
constexpr size_t HIGHSCORE_NAME_MAX = 256;
constexpr const char* HIGHSCORE_FILE = "hiscore.dat";

// What highscore_set_background, _set_border, _set_colors, _set_font,
// _set_strings and highscore_show_ext keep (there is no high-score window;
// the table is seen through draw_highscore and the show action).
struct HighScoreDisplay {
  int32_t background = -1;
  bool border = true;
  uint32_t backColour = 0xF0FBFF;
  uint32_t newColour = 0x0000FF;
  uint32_t otherColour = 0x000000;
  std::string fontName = "Times New Roman";
  int32_t fontSize = 12;
  std::string caption = "Top Ten Players";
  std::string nobody = "<nobody>";
  std::string escape = "press <Escape> to close";
};
extern HighScoreDisplay g_HighScoreDisplay;

// Replaces the name (null: the empty text) and score of a place 1..10;
// other places are ignored. The name is cut to HIGHSCORE_NAME_MAX bytes.
void HighScore_Set(int32_t place, const char* name, int32_t score);
// Every place gets the empty-entry text and 0; the changed flag stays.
void HighScore_Clear();
// Inserts above the first place with a strictly lower score (a tie goes
// below); nothing when no place has a lower score. Marks the table changed.
void HighScore_Add(const char* name, int32_t score);
// Places outside 1..10: 0 and no name (null).
int32_t HighScore_GetValue(int32_t place);
const char* HighScore_GetName(int32_t place);
bool HighScore_Changed();

// The file's bytes for the table as it stands.
std::vector<uint8_t> HighScore_Serialise();
// Reads file bytes over the table: nothing for a foreign or short file or a
// total size beyond the bytes; reading stops at a damaged record, the places
// from there on keeping what they held. Clears the changed flag when the
// header was good.
void HighScore_Deserialise(const uint8_t* bytes, size_t size);
// Reads "hiscore.dat" of the save area over the table (a missing file
// changes nothing).
void HighScore_Load();
// Writes the table to "hiscore.dat" through the crash-safe writer when it
// changed; the changed flag is cleared only when the file is in place, so a
// failed write is tried again at the next save. True when nothing needed
// writing or the write worked.
bool HighScore_Save();
// The display hook of highscore_show and highscore_show_ext: there is no
// high-score window here, so it does nothing.
void HighScore_Show();
// draw_highscore's work: the ten names at x1 and the scores right-aligned at
// x2, from y1 in rows of (y2 - y1) / 10, with the current font and colour.
void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The process start: the display settings and an empty, unchanged table
// (every place without a name).
void HighScore_Reset();

// The "HighScore" group: no built-ins; it reads the table's file.
void HighScore_RegisterGroup();

// The high-score built-ins of the interaction family (highscore_clear,
// highscore_add, highscore_add_current, highscore_value, highscore_name,
// highscore_show, highscore_show_ext, the display setters and
// draw_highscore).
void HighScore_RegisterFunctions();
