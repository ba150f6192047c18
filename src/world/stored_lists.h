// The lists of the stored room and layer records: {u32 count; u32 record
// offsets}, offsets from the start of the package image; offset 0 is an
// empty list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byte_reader.h"

// The part of a list that a check found outside the image (or too long).
enum class StoredListFault { None, Header, Entries, Record, TooLong };

// Checks that the list at offset, its entries and each of its records of
// recordSize bytes lie inside the image and that it has at most maxCount
// records.
inline StoredListFault StoredList_Check(const uint8_t* image, size_t size, uint32_t offset, uint32_t recordSize,
                                        uint32_t maxCount = UINT32_MAX) {
  if (offset == 0) return StoredListFault::None;
  if (!Inside(size, offset, 4)) return StoredListFault::Header;
  const uint32_t count = ReadU32(image + offset);
  if (count > maxCount) return StoredListFault::TooLong;
  if (!Inside(size, (uint64_t)offset + 4, (uint64_t)count * 4)) return StoredListFault::Entries;
  for (uint32_t i = 0; i < count; ++i)
    if (!Inside(size, ReadU32(image + offset + 4 + 4 * (uint64_t)i), recordSize)) return StoredListFault::Record;
  return StoredListFault::None;
}

// The count and the records of a list that passed the check.
inline uint32_t StoredList_Count(const uint8_t* image, uint32_t offset) {
  return offset == 0 ? 0 : ReadU32(image + offset);
}
inline const uint8_t* StoredList_Record(const uint8_t* image, uint32_t offset, uint32_t i) {
  return image + ReadU32(image + offset + 4 + 4 * (uint64_t)i);
}
