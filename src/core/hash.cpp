#include "core/hash.h"

#include <cstring>

namespace {
struct CrcTable {
  uint32_t entry[256];
};

constexpr CrcTable BuildCrcTable() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) t.entry[i] = CRC32_ByteBits(i);
  return t;
}

// Built at compile time, so a hash taken before start-up calls CRC32_Init (a
// static initialiser of another file, say) is still correct.
CrcTable g_CrcTable = BuildCrcTable();
}  // namespace

void CRC32_Init() { g_CrcTable = BuildCrcTable(); }

namespace {
inline uint32_t CrcStep(uint32_t crc, uint8_t byte) { return g_CrcTable.entry[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
}  // namespace

uint32_t CRC32_Buffer(const void* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  if (!bytes) return crc;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) crc = CrcStep(crc, p[i]);
  return crc;
}

// One pass over the text, ending at its terminator (no separate length scan).
uint32_t CRC32_String(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  if (!text) return crc;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) crc = CrcStep(crc, *p);
  return crc;
}

namespace {
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint32_t FMix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}
}  // namespace

uint32_t MurmurHash3(const void* bytes, size_t length, uint32_t seed) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const uint32_t c1 = 0xCC9E2D51u;
  const uint32_t c2 = 0x1B873593u;
  uint32_t h1 = seed;
  const size_t nblocks = length / 4;
  for (size_t i = 0; i < nblocks; ++i) {
    const uint8_t* b = data + i * 4;
    uint32_t k1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    k1 *= c1;
    k1 = Rotl32(k1, 15);
    k1 *= c2;
    h1 ^= k1;
    h1 = Rotl32(h1, 13);
    h1 = h1 * 5 + 0xE6546B64u;
  }
  const uint8_t* tail = data + nblocks * 4;
  uint32_t k1 = 0;
  switch (length & 3) {
    case 3: k1 ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
      k1 ^= tail[0];
      k1 *= c1;
      k1 = Rotl32(k1, 15);
      k1 *= c2;
      h1 ^= k1;
  }
  // The published algorithm mixes in the length as a 32-bit value.
  h1 ^= static_cast<uint32_t>(length);
  return FMix32(h1);
}

uint32_t MurmurHash3_String(const char* text) {
  if (!text) return MurmurHash3("", 0, 0);
  return MurmurHash3(text, std::strlen(text), 0);
}
