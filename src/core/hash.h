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

// MurmurHash3_x86_32 of `length` bytes with the given seed.
uint32_t MurmurHash3(const void* bytes, size_t length, uint32_t seed);
// MurmurHash3 of a text's bytes (terminator excluded) with seed 0; a null text
// hashes as the empty text.
uint32_t MurmurHash3_String(const char* text);
