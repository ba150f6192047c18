// The images the runtime carries for its own use (the particle shapes and a
// few runner images), kept in one table from which textures are made on
// demand.
//
// Table layout, all numbers 32-bit little-endian: the count of images; count
// pairs of {size in bytes, offset of the image data from the table start};
// then the image data, the first at 0x100 and each following one at the
// previous offset plus the previous size rounded up to a multiple of 128.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CTexture;

// Images of the runtime's own table: 0 to 14 are 64 x 64 DDS textures in DXT5
// (the particle shapes are 1 to 14, in the order of the particle shape
// numbers), 15 is a 256 x 128 DDS texture in DXT5 and 16 is a PNG image.
constexpr int32_t BUILTIN_IMAGE_COUNT = 17;
constexpr uint32_t BUILTIN_IMAGE_FIRST_OFFSET = 0x100;
constexpr uint32_t BUILTIN_IMAGE_ALIGN = 128;
constexpr uint32_t BUILTIN_IMAGE_SHAPE_SIZE = 4224;   // 64 x 64 DXT5 with its DDS header
constexpr uint32_t BUILTIN_IMAGE_LARGE_SIZE = 32896;  // 256 x 128 DXT5 with its DDS header

// The runtime's own table with every image drawn, built once on first use and
// kept until exit.
const uint8_t* BuiltinImages_Table();
// The same table, its pictures drawn only as Common_GetBuiltinImage first
// fetches each of them (the layout and sizes are there at once): what the
// runner registers at start, so that a game that shows none of them does not
// pay for drawing them.
const uint8_t* BuiltinImages_TableOnDemand();
// How many pictures of the own table are drawn so far (tests).
int32_t BuiltinImages_DrawnCount();
// Draws and encodes the own table's PNG image from scratch (it compresses, so
// it is slow); the table holds a stored copy of its result (tests compare).
std::vector<uint8_t> BuiltinImages_EncodePng();

// Stores the table and measures its span (to the end of the furthest image).
// Null forgets it.
void Common_SetBuiltinImages(const uint8_t* table);
// The data address of an image, null for an index outside the table.
const uint8_t* Common_GetBuiltinImage(int32_t index);
// The size of an image in bytes, 0 for an index outside the table.
uint32_t Common_GetBuiltinImageSize(int32_t index);
// Hands the image's bytes to the graphics subsystem's texture creation from
// memory and returns its texture; null for an index outside the table.
CTexture* Common_CreateBuiltinImageTexture(int32_t index);
// Whether the address lies in the table's span, from its start to the end of
// its furthest image: such pixel data belongs to the table and is never freed.
bool Common_IsInBuiltinImages(const void* address);
