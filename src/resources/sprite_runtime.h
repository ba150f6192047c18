// Sprites made while the game runs, at the level of the sprite table: added
// or replaced from image files or downloads, duplicated, assigned, and their
// frames saved as PNG files. New slots are named "__newsprite<index>".
//
// File names are looked up in the save area first, then among the game's
// files. A name starting "http://" or "https://" (compared with its case) is
// downloaded instead: the slot is there at once, empty, and the outcome
// arrives as asynchronous event 60 with the map keys "filename", "id",
// "http_status" and "status" (0 when the image was decoded into the sprite,
// -1 when nothing usable arrived).
#pragma once
#include <cstdint>

#include "resources/sprite.h"

struct HTTP_REQ_CONTEXT;

// The new index, or -1 (the slot given back) for a null name, a file that
// cannot be found or decoded, and a vector sprite file (".kvs"), which this
// runtime does not read.
int32_t Sprite_Add(const char* path, const SpriteBuildOptions& options);
// False for an index outside the table and for a file that cannot be found
// or decoded; true for a download that has started (its outcome comes with
// its event). An empty slot gets a new sprite.
bool Sprite_Replace(int32_t index, const char* path, const SpriteBuildOptions& options);
// The file forms only (a URL is taken as a file name), keeping the image's
// own alpha: transparent, not smooth. Replace needs a slot of the table.
int32_t Sprite_AddAlpha(const char* path, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* path, int32_t frames, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin);
// The index of a copy of the sprite, or -1 for a missing one. A package
// sprite's copy reads its frames back from the texture pages so that it
// owns bitmaps; when that fails the copy shares the package's frames.
int32_t Sprite_Duplicate(int32_t index);
// Makes sprite a a copy of sprite b (both must exist; an empty slot a gets a
// new sprite). Package frames stay shared.
bool Sprite_Assign(int32_t a, int32_t b);

// The completion of a sprite download (run on the main thread): decodes the
// data into the sprite when the answer is 200 with data, builds the event's
// map and answers 60. And the clean-up that frees the download's record.
int32_t Sprite_OnHttpDone(HTTP_REQ_CONTEXT* request, void* download, int32_t* outMap);
void Sprite_FreeDownload(HTTP_REQ_CONTEXT* request);

// Writes a frame (0 .. count - 1) as a PNG file of the save area; false with
// a debug-console line when the sprite holds no bitmap for it or the file
// cannot be written there.
bool Sprite_SaveFrame(const CSprite& sprite, int32_t frame, const char* file);
// Writes every frame side by side as one PNG file of the save area; false
// with a debug-console line when a frame bitmap is missing.
bool Sprite_SaveStrip(const CSprite& sprite, const char* file);
