// Encoded images in memory: PNG, JPEG and GIF decoding into 32-bit pixel
// blocks, PNG writing into the save area, and the pixel conversions that
// screenshots share.
//
// A decoded block is width x height pixels, rows from the top, rows back to
// back; each pixel is 0xAARRGGBB (in memory blue, green, red, alpha), the
// layout of CBitmap32 and of the device textures. The decoders never keep the
// input bytes after they return, and refuse damaged input with a null result
// instead of ending the program.
#pragma once
#include <cstdint>

// The scale by which textures made from files are divided (1 unless a game
// sets it); a decode asked for "scaled" halves the image while the remaining
// factor is 2 or more.
extern int32_t g_TextureGlobalScale;

// Decodes into the one cached decode slot and returns the slot's pixel block
// (owned by the slot), or null with *width and *height set to -1. When the
// slot already holds an image, that image is returned without decoding: pair
// every decode with PNG_FreeDecoded.
uint32_t* PNG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height, bool scaled);
// Empties the decode slot; nothing when it is empty.
void PNG_FreeDecoded();
// Reads only the header and reports the (scaled) size, then empties the slot;
// false with -1, -1 when the data is not a readable PNG.
bool PNG_GetSize(const void* data, int32_t size, int32_t* width, int32_t* height, bool scaled);

// A new block allocated through the memory manager (the caller frees it with
// MM_Free), or null.
uint32_t* JPEG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height);
uint32_t* GIF_Decode(const void* data, int32_t size, int32_t* width, int32_t* height);

// Writes width x height pixels, as they lie in memory (red, green, blue,
// alpha each), as an 8-bit RGBA PNG file at `path` inside the save area,
// creating the folders on the way; true on success.
bool write_png_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height);

// A 2 x 2 box-filter downscale of a 32-bit block to newWidth x newHeight; the
// destination may be the source.
void Image_HalveRGBA(int32_t newWidth, int32_t newHeight, uint32_t* destination, int32_t sourceWidth,
                     int32_t sourceHeight, const uint32_t* source);
// Exchanges the first and third byte of every pixel; sets every alpha to 255.
void Pixels_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height);
void Pixels_SetOpaque(uint8_t* pixels, int32_t width, int32_t height);
