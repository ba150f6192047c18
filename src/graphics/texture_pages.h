// What the package readers of texture pages and embedded images keep beyond
// the texture table's interface: whether the texture chunk has been read, the
// rewrite of texture-page items for a package that places its texture-page
// chunk after the texture chunk, and the release of everything the readers
// made when the package goes.
#pragma once
#include <cstdint>
#include <string>

struct PackageImage;

// The number of texture pages the texture chunk gave (the length of
// g_TextureIdsByPage), or -1 while no texture chunk has been read.
int32_t TexturePages_Count();

// Rewrites the texture-page field of every item of a texture-page chunk from
// a page index into the texture id of that page, as the texture reader does
// for a texture-page chunk met before it. The chunk is checked whole before
// any item is changed; a damaged chunk is refused with a message in *error.
// A page outside the texture pages prints "what!!!!" on the debug console and
// leaves the item as it is.
bool Package_RewriteTexturePageItems(const uint8_t* tpageChunk, uint32_t tpageSize, const PackageImage& image,
                                     std::string* error);

// Frees g_TextureIdsByPage and the embedded-image table (both point into the
// package, or are indexed by its pages), forgets that the texture chunk was
// read and the handles of the package's items. The textures themselves stay
// in the texture table.
void TexturePages_Free();
