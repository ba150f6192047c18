// The texture page of the sprite benchmarks: a 256 x 256 page of 64 cells of
// 32 x 32, each holding a 24 x 24 opaque image of its own colour with a
// lighter border, on a transparent ground; and its 64 items, each image
// trimmed 4 pixels in from the top-left of its 32 x 32 box.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/texture_table.h"

constexpr int kCellPageSize = 256;
constexpr int kCellSize = 32;
constexpr int kCellImage = 24;

inline std::vector<uint8_t> CellPagePixels() {
  std::vector<uint8_t> rgba(kCellPageSize * kCellPageSize * 4, 0);
  for (int y = 0; y < kCellPageSize; y++) {
    for (int x = 0; x < kCellPageSize; x++) {
      const int cx = x % kCellSize;
      const int cy = y % kCellSize;
      if (cx >= kCellImage || cy >= kCellImage) continue;
      const int cell = (y / kCellSize) * (kCellPageSize / kCellSize) + x / kCellSize;
      const bool border = cx == 0 || cy == 0 || cx == kCellImage - 1 || cy == kCellImage - 1;
      uint8_t* p = &rgba[(y * kCellPageSize + x) * 4];
      p[0] = border ? 255 : (uint8_t)(cell * 4);
      p[1] = border ? 255 : (uint8_t)(255 - cell * 4);
      p[2] = border ? 255 : (uint8_t)(cell * 37);
      p[3] = 255;
    }
  }
  return rgba;
}

// The items of the cells on the page with that texture id, row by row.
inline std::vector<TPageEntry> CellPageItems(int32_t page) {
  std::vector<TPageEntry> items;
  for (int cell = 0; cell < (kCellPageSize / kCellSize) * (kCellPageSize / kCellSize); cell++) {
    const int16_t sx = (int16_t)((cell % (kCellPageSize / kCellSize)) * kCellSize);
    const int16_t sy = (int16_t)((cell / (kCellPageSize / kCellSize)) * kCellSize);
    items.push_back(
        {sx, sy, kCellImage, kCellImage, 4, 4, kCellImage, kCellImage, kCellSize, kCellSize, (int16_t)page});
  }
  return items;
}
