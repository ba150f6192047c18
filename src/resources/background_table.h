// The background table: the slot index is the id scripts see. Slots come
// from the package's background chunk or are appended at run time (named
// "__newbackground<index>"); the table only grows, and a deleted slot stays
// empty and is never reused.
#pragma once
#include <cstdint>
#include <string>

class CBackground;
struct HTTP_REQ_CONTEXT;
struct PackageImage;

int32_t Background_Count();
// 0 <= index < count and the slot holds a record.
bool Background_Exists(int32_t index);
// The slot's name, or "<undefined>" for a bad index or an empty slot.
const char* Background_GetName(int32_t index);
// The first occupied slot of exactly that name, -1 when none.
int32_t Background_Find(const char* name);
// The slot's record; null for an empty slot or an index outside the table.
CBackground* Background_Get(int32_t index);
// Deletes every record and name (their textures and own items with them)
// and empties the table.
void Background_Clear();

// The background chunk reader: the table is rebuilt from the chunk. Every
// count and offset is checked first (the records and their tile ids inside
// the chunk, names and page items inside the package); a damaged chunk
// empties the table and is refused with a message in *error.
bool Background_Load(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
// Makes every record's texture and own item again (after the graphics device
// is made).
void Background_InitTextures();

// Appends a slot holding an empty record; its index.
int32_t Background_AddEmpty();
// Appends an empty record with that name (asset-name look-ups in tests).
int32_t Background_AddNamed(const char* name);
// A file of the save area or the game's files as a new slot, keep32 = not
// removeBack; the new index, or -1 (and no slot) when the file is missing or
// does not decode. A name beginning "http://" or "https://" starts a
// download into a new empty slot instead and answers its index at once.
int32_t Background_Add(const char* name, bool removeBack, bool smooth, bool preload);
// The same into an existing slot (an empty one first gets an empty record).
// False for an index outside the table, a null name, a missing or
// undecodable file, and a URL (whose download fills the slot later).
bool Background_Replace(int32_t index, const char* name, bool removeBack, bool smooth, bool preload);
// As the file forms above with removeBack on, smoothing off and the 32-bit
// pixels' own alpha kept.
int32_t Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload);
// False for a bad index or an empty slot.
bool Background_Delete(int32_t index);
// A new slot holding a copy that owns its pixels (read back from the texture
// page for a package background); -1 for a bad index or an empty slot.
int32_t Background_Duplicate(int32_t index);
// False unless source is occupied and destination lies inside the table (an
// empty destination first gets an empty record).
bool Background_Assign(int32_t destination, int32_t source);

// A new slot whose image is the rectangle of the drawn screen; its index,
// also when nothing could be read (the slot then stays empty).
int32_t Background_CreateFromScreen(int32_t x, int32_t y, int32_t w, int32_t h, bool removeBack, bool smooth,
                                    bool preload, bool keep32);
// The same from a surface (nothing read for a missing surface: the slot
// stays empty).
int32_t Background_CreateFromSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool removeBack,
                                     bool smooth, bool preload, bool keep32);

// ---- Downloads ----
// What a download remembers: the slot and the flag bits 1 removeBack,
// 2 smooth, 4 preload.
struct BackgroundHttpRequest {
  int32_t slot;
  uint32_t flags;
};
// The completion of a download: decodes the bytes into the slot when the
// HTTP status is 200 and the slot is still occupied, and builds the map of
// asynchronous event 60: "filename" the URL, "id" the slot, "http_status",
// and "status" 0 when the image is now in the slot, else -1 (no data, another
// HTTP status, a deleted slot, or bytes that do not decode). Answers the map.
int32_t Background_FinishDownload(const BackgroundHttpRequest& request, const char* url, int32_t httpStatus,
                                  const uint8_t* data, int32_t size);
// The same as the transfer layer's callbacks: the map into *outMap, answers
// 60; and the release of the request.
int32_t Background_OnHttpImage(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap);
void Background_FreeHttpUserData(HTTP_REQ_CONTEXT* record);
