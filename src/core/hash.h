// Non-cryptographic hashes used as keys throughout the runtime: the engine's
// CRC-32 (reflected polynomial 0xEDB88320, register starts at 0xFFFFFFFF, no
// final inversion) and MurmurHash3 x86 32-bit.
#pragma once
#include <cstddef>
#include <cstdint>

// Builds the CRC table. Must run before any CRC is computed.
void CRC32_Init();
// CRC of a NUL-terminated text (terminator excluded); a null text gives
// 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);
// CRC of `length` bytes.
uint32_t CRC32_Buffer(const void* bytes, size_t length);

// The CRC table's entry for a byte, worked out bit by bit: what the table
// holds, where no table can be read (at compile time).
constexpr uint32_t CRC32_ByteBits(uint32_t c) {
  for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
  return c;
}
// CRC32_String of a text known when the program is compiled.
constexpr uint32_t CRC32_StringConstant(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (; *text != '\0'; ++text) crc = CRC32_ByteBits((crc ^ (uint8_t)*text) & 0xFF) ^ (crc >> 8);
  return crc;
}

// CRC32_Buffer of the eight bytes of `bits` (in memory order), eight table
// lookups at a time (slicing by eight) instead of a step per byte: the hash of
// a number key, kept inline for the maps' hot path.
struct CRC32_EightByteTables {
  uint32_t t[8][256];
};
constexpr CRC32_EightByteTables CRC32_BuildEightByteTables() {
  CRC32_EightByteTables tables{};
  for (uint32_t i = 0; i < 256; ++i) tables.t[0][i] = CRC32_ByteBits(i);
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
  return tables;
}
inline constexpr CRC32_EightByteTables kCRC32_EightByteTables = CRC32_BuildEightByteTables();
inline uint32_t CRC32_EightBytes(uint64_t bits) {
  const auto& t = kCRC32_EightByteTables.t;
  uint32_t low = (uint32_t)bits ^ 0xFFFFFFFFu;
  uint32_t high = (uint32_t)(bits >> 32);
  return t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
         t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
}

// MurmurHash3_x86_32 of `length` bytes with the given seed.
uint32_t MurmurHash3(const void* bytes, size_t length, uint32_t seed);
// MurmurHash3 of a text's bytes (terminator excluded) with seed 0; a null text
// hashes as the empty text.
uint32_t MurmurHash3_String(const char* text);
