// MD5 (RFC 1321), SHA-1 (RFC 3174) and Base64 (RFC 4648, standard alphabet
// with padding), incremental, on caller-owned contexts and buffers.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5Context {
  uint32_t bitCount[2];  // low, high
  uint32_t state[4];
  uint8_t block[64];
  uint8_t digest[16];
};

void MD5_Init(MD5Context* ctx);
void MD5_Update(MD5Context* ctx, const uint8_t* bytes, uint32_t length);
void MD5_Final(MD5Context* ctx);

struct SHA1Context {
  uint32_t hash[5];           // H0..H4; the digest once computed
  uint32_t lengthLow;         // message length in bits
  uint32_t lengthHigh;
  uint8_t block[64];
  int32_t blockIndex;
  int32_t computed;
  int32_t corrupted;
};

void SHA1_Reset(SHA1Context* ctx);
void SHA1_Input(SHA1Context* ctx, const uint8_t* bytes, uint32_t length);
// False when the context is corrupted; otherwise finishes it (once).
bool SHA1_Result(SHA1Context* ctx);
// The 20 digest bytes (H0 first, each big-endian) of a computed context.
void SHA1_GetDigest(const SHA1Context* ctx, uint8_t out[20]);

// Lower-case hexadecimal of n bytes and a NUL (`out` holds 2n + 1 bytes).
void Digest_HexText(const uint8_t* bytes, size_t n, char* out);

// Writes the Base64 text and a NUL; `out` holds 4 * ceil(length / 3) + 1 bytes.
void Base64_Encode(const uint8_t* bytes, uint32_t length, char* out);
// Decodes `text` into `out` (at most capacity - 1 bytes, then a NUL when
// `terminate` is set and there is room). White space between the characters
// is skipped, so text wrapped over lines decodes whole; decoding stops at the
// first "=" or other character outside the alphabet. Returns the bytes written.
int32_t Base64_Decode(const char* text, int32_t capacity, uint8_t* out, bool terminate);
