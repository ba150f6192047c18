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

// MurmurHash3_x86_32 of `length` bytes with the given seed.
uint32_t MurmurHash3(const void* bytes, size_t length, uint32_t seed);
// MurmurHash3 of a text's bytes (terminator excluded) with seed 0; a null text
// hashes as the empty text.
uint32_t MurmurHash3_String(const char* text);
