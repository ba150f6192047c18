#include "core/digest.h"

#include <cstring>

// --- MD5 -------------------------------------------------------------------------------

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) | ((uint32_t)block[i * 4 + 2] << 16) |
           ((uint32_t)block[i * 4 + 3] << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + K[i] + x[g], S[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5_Init(MD5Context* ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* ctx, const uint8_t* bytes, uint32_t length) {
  if (!length) return;
  uint32_t index = (ctx->bitCount[0] >> 3) & 63;
  uint32_t bits = length << 3;
  ctx->bitCount[0] += bits;
  if (ctx->bitCount[0] < bits) ctx->bitCount[1]++;
  ctx->bitCount[1] += length >> 29;
  uint32_t room = 64 - index;
  uint32_t i = 0;
  if (length >= room) {
    std::memcpy(ctx->block + index, bytes, room);
    MD5_Transform(ctx->state, ctx->block);
    for (i = room; i + 63 < length; i += 64) MD5_Transform(ctx->state, bytes + i);
    index = 0;
  }
  std::memcpy(ctx->block + index, bytes + i, length - i);
}

void MD5_Final(MD5Context* ctx) {
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = (uint8_t)(ctx->bitCount[0] >> (8 * i));
    bits[i + 4] = (uint8_t)(ctx->bitCount[1] >> (8 * i));
  }
  static const uint8_t padding[64] = {0x80};
  uint32_t index = (ctx->bitCount[0] >> 3) & 63;
  uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5_Update(ctx, padding, padLen);
  MD5_Update(ctx, bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) ctx->digest[i * 4 + j] = (uint8_t)(ctx->state[i] >> (8 * j));
}

// --- SHA-1 ------------------------------------------------------------------------------

namespace {

void SHA1_ProcessMessageBlock(SHA1Context* ctx) {
  static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = ((uint32_t)ctx->block[t * 4] << 24) | ((uint32_t)ctx->block[t * 4 + 1] << 16) |
           ((uint32_t)ctx->block[t * 4 + 2] << 8) | (uint32_t)ctx->block[t * 4 + 3];
  for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = ctx->hash[0], b = ctx->hash[1], c = ctx->hash[2], d = ctx->hash[3], e = ctx->hash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20)
      f = (b & c) | (~b & d);
    else if (t < 40)
      f = b ^ c ^ d;
    else if (t < 60)
      f = (b & c) | (b & d) | (c & d);
    else
      f = b ^ c ^ d;
    uint32_t temp = Rol(a, 5) + f + e + w[t] + K[t / 20];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = temp;
  }
  ctx->hash[0] += a;
  ctx->hash[1] += b;
  ctx->hash[2] += c;
  ctx->hash[3] += d;
  ctx->hash[4] += e;
  ctx->blockIndex = 0;
}

void SHA1_PadMessage(SHA1Context* ctx) {
  ctx->block[ctx->blockIndex++] = 0x80;
  if (ctx->blockIndex > 56) {
    while (ctx->blockIndex < 64) ctx->block[ctx->blockIndex++] = 0;
    SHA1_ProcessMessageBlock(ctx);
  }
  while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
  for (int i = 0; i < 4; ++i) {
    ctx->block[56 + i] = (uint8_t)(ctx->lengthHigh >> (24 - 8 * i));
    ctx->block[60 + i] = (uint8_t)(ctx->lengthLow >> (24 - 8 * i));
  }
  SHA1_ProcessMessageBlock(ctx);
}

}  // namespace

void SHA1_Reset(SHA1Context* ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->hash[0] = 0x67452301;
  ctx->hash[1] = 0xEFCDAB89;
  ctx->hash[2] = 0x98BADCFE;
  ctx->hash[3] = 0x10325476;
  ctx->hash[4] = 0xC3D2E1F0;
}

void SHA1_Input(SHA1Context* ctx, const uint8_t* bytes, uint32_t length) {
  if (!length) return;
  if (ctx->computed || ctx->corrupted) {
    ctx->corrupted = 1;
    return;
  }
  for (uint32_t i = 0; i < length && !ctx->corrupted; ++i) {
    ctx->block[ctx->blockIndex++] = bytes[i];
    ctx->lengthLow += 8;
    if (ctx->lengthLow == 0) {
      ctx->lengthHigh++;
      if (ctx->lengthHigh == 0) ctx->corrupted = 1;
    }
    if (ctx->blockIndex == 64) SHA1_ProcessMessageBlock(ctx);
  }
}

bool SHA1_Result(SHA1Context* ctx) {
  if (ctx->corrupted) return false;
  if (!ctx->computed) {
    SHA1_PadMessage(ctx);
    std::memset(ctx->block, 0, sizeof(ctx->block));
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->computed = 1;
  }
  return true;
}

void SHA1_GetDigest(const SHA1Context* ctx, uint8_t out[20]) {
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = (uint8_t)(ctx->hash[i] >> (24 - 8 * j));
}

// --- Base64 -------------------------------------------------------------------------------

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void Base64_Encode(const uint8_t* bytes, uint32_t length, char* out) {
  uint32_t i = 0;
  char* o = out;
  for (; i + 2 < length; i += 3) {
    uint32_t v = ((uint32_t)bytes[i] << 16) | ((uint32_t)bytes[i + 1] << 8) | bytes[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < length) {
    uint32_t v = (uint32_t)bytes[i] << 16;
    if (i + 1 < length) v |= (uint32_t)bytes[i + 1] << 8;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  *o = 0;
}

int32_t Base64_Decode(const char* text, int32_t capacity, uint8_t* out, bool terminate) {
  if (!text || !out) return 0;
  int32_t written = 0;
  auto put = [&](uint8_t b) {
    if (written < capacity - 1) out[written++] = b;
  };
  uint32_t group = 0;
  int have = 0;
  for (const char* p = text; *p; ++p) {
    int s = Sextet(*p);
    if (s < 0) break;  // "=" or any character outside the alphabet, white space too, ends the data
    group = (group << 6) | (uint32_t)s;
    if (++have == 4) {
      put((uint8_t)(group >> 16));
      put((uint8_t)(group >> 8));
      put((uint8_t)group);
      group = 0;
      have = 0;
    }
  }
  if (have == 2) {
    put((uint8_t)(group >> 4));
  } else if (have == 3) {
    put((uint8_t)(group >> 10));
    put((uint8_t)(group >> 2));
  }
  if (terminate && written < capacity - 1) out[written] = 0;
  return written;
}

void Digest_HexText(const uint8_t* bytes, size_t n, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * n] = 0;
}
