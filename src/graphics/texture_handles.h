// Handles of texture-page items as scripts hold them. A texture value in a
// script is either a texture id (0..16384, a slot of the texture table) or a
// handle from 16385 up that names one texture-page item (TPageEntry). Items
// are never reached through a number taken as an address: a handle is given
// out by TextureItem_Handle and looked up in this registry, so a number no
// handle was given out for, or one whose item has gone, names no item.
#pragma once
#include <cstdint>

struct TPageEntry;

// The first handle; values below it are texture ids.
constexpr int32_t kTextureItemHandleBase = 16385;

// True for values in the handle range (from 16385 up), known or not.
inline bool TextureItem_IsHandleValue(int32_t value) { return value >= kTextureItemHandleBase; }

// The item's handle, given out on the first request and the same on every
// later one while the item is known; -1 for null.
int32_t TextureItem_Handle(TPageEntry* item);
// The item a handle names, or null for any value that names none (texture
// ids, -1, handles never given out or forgotten).
TPageEntry* TextureItem_FromHandle(int32_t value);
// The item's handle names nothing any more (its owner frees it). Nothing for
// an item without a handle.
void TextureItem_ForgetHandle(const TPageEntry* item);
// Every handle names nothing any more (the package's items go away).
void TextureItem_ForgetAllHandles();

// The texture coordinates scripts read of an item: left u, top v, right u,
// bottom v (the right and bottom from the item's target size), the target x
// and y offsets, and the source size as fractions of the bounding size. For
// null, or an item whose page is no texture, 0, 0, 1, 1, 0, 0, 1, 1.
void TextureItem_UVs(const TPageEntry* item, double out[8]);
