// The font table: every font of the game by index (the font id scripts
// see), the package's fonts read from the FONT chunk and the fonts scripts
// add while the game runs, from TrueType files or from sprites. Deleted
// slots stay empty and ids are not reused. Also the FreeType library that
// every run-time font shares, made on first use and kept until Font_Free.
#pragma once
#include <cstdint>
#include <string>

class CFontTS;
struct PackageImage;
struct FT_LibraryRec_;

// The side of the glyph cache texture of run-time fonts made from now on.
extern int32_t g_FontTexturePageSize;

// The FreeType library; null when it cannot be set up (reported once).
FT_LibraryRec_* Font_FreeTypeLibrary();

// Empties the table (every font deleted). Run before a package's chunks are read.
void Font_Init();
// Reads the FONT chunk: a count, one record offset a slot (0: empty; offsets
// from the package start), and in its last 512 bytes the code table of
// sprite fonts (256 16-bit codes). False with the reason in *error for a
// damaged chunk.
bool Font_Load(const uint8_t* chunk, uint32_t chunkSize, const PackageImage& image, std::string* error);
// Deletes every font and releases FreeType (shutdown).
void Font_Free();
// Releases the textures fonts own.
void Font_FreeTextures();

int32_t Font_Count();
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);  // "<undefined>" for no font
int32_t Font_Find(const char* name);      // first occupied slot of that name, else -1
CFontTS* Font_Get(int32_t index);         // null for an empty slot or outside the table

// Appends a slot holding a TrueType font of the file ("__newfont%d"); the
// slot exists also when the file could not be loaded.
int32_t Font_Add(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
// Appends a sprite font whose frame i is the character of entry first + i of
// the package's code table; a code 0 ends the map. Where the table has no
// such entry (no FONT chunk, or first + i outside its 256 entries) the code
// is first + i itself.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
// The same with the characters of the frames given as UTF-8 text.
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
// Puts a sprite font into an existing slot (an empty one too), frame i being
// the character first + i; false for an index outside the table.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
// False for an index outside the table or an empty slot.
bool Font_Delete(int32_t index);
// Appends an empty font of that name (tests of look-ups by name).
int32_t Font_AddNamed(const char* name);
