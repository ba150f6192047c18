// Little-endian fields and NUL-terminated texts read out of byte images (the
// game package, saved data, network packets) at any alignment, with the
// bounds tests their readers share; and a word written into one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t ReadI32(const uint8_t* p) { return (int32_t)ReadU32(p); }
inline void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint64_t ReadU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline float ReadF32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// True when [offset, offset + length) lies inside an image of size bytes.
inline bool Inside(size_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// The NUL-terminated text at offset of an image, offset 0 an ordinary
// position, or null when the offset lies outside the image or the text does
// not end inside it: every text a reader takes from an image goes through
// here, so a damaged image fails its check instead of being read past its end.
inline const char* ImageText(const uint8_t* image, size_t size, uint64_t offset) {
  if (image == nullptr || offset >= size) return nullptr;
  const void* end = std::memchr(image + offset, 0, size - (size_t)offset);
  return end ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// ImageText for the fields where offset 0 is "no text" (null).
inline const char* TextAt(const uint8_t* image, size_t size, uint64_t offset) {
  return offset == 0 ? nullptr : ImageText(image, size, offset);
}

// The count of a package chunk that starts with a count of 32-bit offsets:
// false, with the reason naming the chunk ("sound data", ...), when the chunk
// has no count or the offsets would run past its end.
inline bool ReadChunkCount(const uint8_t* data, uint32_t size, const char* chunk, uint32_t* count,
                           std::string* error) {
  if (size < 4) {
    *error = std::string("The game package's ") + chunk + " chunk is damaged: it has no count";
    return false;
  }
  *count = ReadU32(data);
  if (*count > (size - 4) / 4) {
    *error = std::string("The game package's ") + chunk + " chunk is damaged: its count runs past the chunk";
    return false;
  }
  return true;
}
