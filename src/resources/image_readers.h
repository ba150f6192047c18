// Images read into memory for resources made while the game runs: encoded
// file bytes decoded by their signature, and a texture-page item read back
// from its page into a bitmap of its own.
#pragma once
#include <cstdint>
#include <memory>

class CBitmap32;
struct TPageEntry;

// Decodes image bytes by their first bytes: JPEG (FF D8 FF), GIF ("GIF8"),
// PNG (89 "PNG"), each tried only when its signature matches, a failed one
// falling through to the next. A new managed block (MM_Free it) of w x h
// pixels (0xAARRGGBB, rows from the top), or null.
uint32_t* Image_DecodeBySignature(const uint8_t* data, int32_t size, int32_t* w, int32_t* h);

// The pixels of a texture-page item read back from its page: a 32-bit bitmap
// of the item's bounding size divided by *scale, the factor by which the page
// holds the image smaller than it is drawn (target width / source width,
// taken as 1 when that is 0 or the item is damaged), with the read pixels at
// the item's target offset divided by the same factor and clear elsewhere.
// Null when the page's pixels cannot be read.
std::unique_ptr<CBitmap32> TextureItem_ReadBitmap(const TPageEntry& item, int32_t* scale);
