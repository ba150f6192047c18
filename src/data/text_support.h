// Text support: the old convention in which "#" means a new line, counting
// line breaks, the comma-separated-text reader behind load_csv, and the
// byte-order query.
#pragma once
#include <cstdint>

// Packages of the older format: rewrites the text in place, every "#" a CR
// and every "\#" a "#". Newer packages: the text is left as it is. Returns the
// number of characters of the result (0 for null).
int32_t Support_HashToNewline(char* text);
// CR, LF and CR LF each count once; 0 for null or empty text.
int32_t Support_CountLineBreaks(const char* text);
// Reads a comma-separated text file (save area first, else the game folder)
// into a new grid of strings; -1 for a missing or empty file.
int32_t Support_LoadCSV(const char* name);
bool Support_IsBigEndian();
