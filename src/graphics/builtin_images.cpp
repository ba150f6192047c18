#include "graphics/builtin_images.h"
#include "core/byte_reader.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/builtin_images_png.h"
#include "graphics/device_textures.h"

namespace {

// The built-in image table is the program's own, not a game's: it lasts the
// whole process on purpose.
const uint8_t* s_table = nullptr;
uint32_t s_count = 0;
uint64_t s_span = 0;  // from the table start to the end of the furthest image

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

void WriteU32BE(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// ---- The pictures ----------------------------------------------------------
// Every picture is white with a coverage in alpha; a shape is a coverage
// function over [-1, 1] x [-1, 1], sampled 4 x 4 times per pixel.

enum Shape : int {
  SHAPE_FULL = -1,
  SHAPE_PIXEL = 0,
  SHAPE_DISK,
  SHAPE_SQUARE,
  SHAPE_LINE,
  SHAPE_STAR,
  SHAPE_CIRCLE,
  SHAPE_RING,
  SHAPE_SPHERE,
  SHAPE_FLARE,
  SHAPE_SPARK,
  SHAPE_EXPLOSION,
  SHAPE_CLOUD,
  SHAPE_SMOKE,
  SHAPE_SNOW,
};

constexpr double kPi = 3.14159265358979323846;

// Smooth value noise on an 8 x 8 lattice, wrapping, deterministic per seed.
double LatticeValue(int x, int y, uint32_t seed) {
  uint32_t h = (uint32_t)(x & 7) * 374761393u + (uint32_t)(y & 7) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (double)(h & 0xFFFF) / 65535.0;
}

double Noise(double u, double v, uint32_t seed) {
  const double x = (u + 1.0) * 4.0, y = (v + 1.0) * 4.0;
  const int ix = (int)std::floor(x), iy = (int)std::floor(y);
  double fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const double a = LatticeValue(ix, iy, seed), b = LatticeValue(ix + 1, iy, seed);
  const double c = LatticeValue(ix, iy + 1, seed), d = LatticeValue(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

bool InsideStar(double u, double v) {
  // Five points, the first straight up; inside when inside the polygon of
  // alternating outer and inner corners.
  const double outer = 0.95, inner = 0.38;
  double px[10], py[10];
  for (int i = 0; i < 10; ++i) {
    const double angle = -kPi / 2 + i * kPi / 5;
    const double r = (i & 1) ? inner : outer;
    px[i] = r * std::cos(angle);
    py[i] = r * std::sin(angle);
  }
  bool inside = false;
  for (int i = 0, j = 9; i < 10; j = i++) {
    if ((py[i] > v) != (py[j] > v) && u < (px[j] - px[i]) * (v - py[i]) / (py[j] - py[i]) + px[i]) inside = !inside;
  }
  return inside;
}

double Coverage(int shape, double u, double v) {
  if (shape == SHAPE_FULL) return 1;
  const double r = std::sqrt(u * u + v * v);
  switch (shape) {
    case SHAPE_PIXEL:
      return (std::fabs(u) < 0.0625 && std::fabs(v) < 0.0625) ? 1 : 0;
    case SHAPE_DISK:
      return r < 0.95 ? 1 : 0;
    case SHAPE_SQUARE:
      return (std::fabs(u) < 0.95 && std::fabs(v) < 0.95) ? 1 : 0;
    case SHAPE_LINE:
      return (std::fabs(u) < 0.95 && std::fabs(v) < 0.07) ? 1 : 0;
    case SHAPE_STAR:
      return InsideStar(u, v) ? 1 : 0;
    case SHAPE_CIRCLE:
      return std::fabs(r - 0.9) < 0.05 ? 1 : 0;
    case SHAPE_RING:
      return Clamp01(1 - std::fabs(r - 0.65) / 0.3);
    case SHAPE_SPHERE:
      return r < 0.95 ? std::sqrt(Clamp01(1 - r * r / 0.9025)) : 0;
    case SHAPE_FLARE:
      return Clamp01(std::exp(-r * 5) * 1.2 + Clamp01(1 - r) * 0.15);
    case SHAPE_SPARK: {
      const double beam = std::max(std::exp(-std::fabs(u) * 25) * Clamp01(1 - std::fabs(v)),
                                   std::exp(-std::fabs(v) * 25) * Clamp01(1 - std::fabs(u)));
      return Clamp01(beam + std::exp(-r * 8));
    }
    case SHAPE_EXPLOSION: {
      const double angle = std::atan2(v, u);
      const double edge = 0.55 + 0.4 * Noise(std::cos(angle) * 0.5, std::sin(angle) * 0.5, 11);
      return r < edge ? Clamp01(0.55 + 0.45 * Noise(u, v, 12)) : 0;
    }
    case SHAPE_CLOUD:
      return Clamp01((1 - r) * 1.6) * (0.55 + 0.45 * Noise(u, v, 21));
    case SHAPE_SMOKE: {
      const double n = Noise(u, v, 31) * 0.6 + Noise(u * 2, v * 2, 32) * 0.4;
      return Clamp01((1 - r) * 1.3) * Clamp01(n * 1.5 - 0.2);
    }
    case SHAPE_SNOW: {
      if (r > 0.92) return 0;
      // Six arms with a pair of twigs on each.
      const double angle = std::atan2(v, u);
      double a = std::fmod(angle + 2 * kPi, kPi / 3);
      if (a > kPi / 6) a -= kPi / 3;
      const double along = r * std::cos(a), across = std::fabs(r * std::sin(a));
      if (across < 0.05) return 1;
      for (double at : {0.45, 0.7}) {
        const double d = along - at;
        if (d > 0 && std::fabs(across - d) < 0.05 && across < 0.22) return 1;
      }
      return r < 0.12 ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Alpha of every pixel of a width x height picture, row by row.
std::vector<uint8_t> RenderAlpha(int shape, int width, int height) {
  std::vector<uint8_t> alpha((size_t)width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double u = (x + (sx + 0.5) / 4) / width * 2 - 1;
          const double v = (y + (sy + 0.5) / 4) / height * 2 - 1;
          sum += Coverage(shape, u, v);
        }
      }
      alpha[(size_t)y * width + x] = (uint8_t)std::lround(Clamp01(sum / 16) * 255);
    }
  }
  return alpha;
}

// ---- DDS with DXT5 -----------------------------------------------------------

constexpr uint32_t kDdsHeaderSize = 128;

void WriteDdsHeader(uint8_t* out, uint32_t width, uint32_t height) {
  std::memset(out, 0, kDdsHeaderSize);
  std::memcpy(out, "DDS ", 4);
  WriteU32(out + 4, 124);                                      // header size
  WriteU32(out + 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);      // caps, height, width, pixel format, linear size
  WriteU32(out + 12, height);
  WriteU32(out + 16, width);
  WriteU32(out + 20, (width / 4) * (height / 4) * 16);         // bytes of the top level
  WriteU32(out + 76, 32);                                       // pixel format size
  WriteU32(out + 80, 0x4);                                      // four-character code present
  std::memcpy(out + 84, "DXT5", 4);
  WriteU32(out + 108, 0x1000);                                  // a texture
}

// One 4 x 4 block: interpolated alpha between the block's extremes, colour
// white throughout.
void EncodeDxt5Block(const uint8_t alpha[16], uint8_t out[16]) {
  uint8_t lo = 255, hi = 0;
  for (int i = 0; i < 16; ++i) {
    lo = std::min(lo, alpha[i]);
    hi = std::max(hi, alpha[i]);
  }
  uint64_t bits = 0;
  if (hi != lo) {
    // Eight-value mode (a0 > a1): codes 0 and 1 are the ends, 2..7 the six
    // steps from a0 towards a1.
    int values[8];
    values[0] = hi;
    values[1] = lo;
    for (int k = 2; k < 8; ++k) values[k] = ((8 - k) * hi + (k - 1) * lo) / 7;
    for (int i = 0; i < 16; ++i) {
      int best = 0;
      for (int k = 1; k < 8; ++k) {
        if (std::abs(values[k] - alpha[i]) < std::abs(values[best] - alpha[i])) best = k;
      }
      bits |= (uint64_t)best << (3 * i);
    }
  }
  out[0] = hi;
  out[1] = lo;
  for (int i = 0; i < 6; ++i) out[2 + i] = (uint8_t)(bits >> (8 * i));
  out[8] = out[9] = out[10] = out[11] = 0xFF;  // both colour ends white (RGB 565)
  out[12] = out[13] = out[14] = out[15] = 0;   // every texel takes the first end
}

void WriteDxt5Image(uint8_t* out, int shape, int width, int height) {
  WriteDdsHeader(out, (uint32_t)width, (uint32_t)height);
  const std::vector<uint8_t> alpha = RenderAlpha(shape, width, height);
  uint8_t* block = out + kDdsHeaderSize;
  for (int by = 0; by < height; by += 4) {
    for (int bx = 0; bx < width; bx += 4) {
      uint8_t texels[16];
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) texels[y * 4 + x] = alpha[(size_t)(by + y) * width + bx + x];
      }
      EncodeDxt5Block(texels, block);
      block += 16;
    }
  }
}

// ---- PNG ---------------------------------------------------------------------

void AppendPngChunk(std::vector<uint8_t>& png, const char type[4], const uint8_t* data, uint32_t length) {
  uint8_t word[4];
  WriteU32BE(word, length);
  png.insert(png.end(), word, word + 4);
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  if (length) png.insert(png.end(), data, data + length);
  const uint32_t crc = (uint32_t)crc32(0, png.data() + start, (uInt)(png.size() - start));
  WriteU32BE(word, crc);
  png.insert(png.end(), word, word + 4);
}

}  // namespace

// A 32 x 32 white disk, RGBA with 8 bits per channel.
std::vector<uint8_t> BuiltinImages_EncodePng() {
  constexpr int kSize = 32;
  const std::vector<uint8_t> alpha = RenderAlpha(SHAPE_DISK, kSize, kSize);
  std::vector<uint8_t> raw;
  raw.reserve((size_t)kSize * (kSize * 4 + 1));
  for (int y = 0; y < kSize; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kSize; ++x) {
      raw.insert(raw.end(), {255, 255, 255, alpha[(size_t)y * kSize + x]});
    }
  }
  uLongf packedSize = compressBound((uLong)raw.size());
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 9) != Z_OK) packedSize = 0;
  packed.resize(packedSize);

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  uint8_t header[13];
  WriteU32BE(header, kSize);
  WriteU32BE(header + 4, kSize);
  header[8] = 8;   // bits per channel
  header[9] = 6;   // RGBA
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filters
  header[12] = 0;  // not interlaced
  AppendPngChunk(png, "IHDR", header, 13);
  AppendPngChunk(png, "IDAT", packed.data(), (uint32_t)packed.size());
  AppendPngChunk(png, "IEND", nullptr, 0);
  return png;
}

namespace {

uint32_t RoundUp(uint32_t size) { return (size + BUILTIN_IMAGE_ALIGN - 1) / BUILTIN_IMAGE_ALIGN * BUILTIN_IMAGE_ALIGN; }

// The runtime's own table. The layout and the PNG (a stored copy of what
// BuiltinImages_EncodePng gives, which spares compressing it at every start)
// are made when the table is first asked for; each DDS picture is drawn when
// first fetched (drawing all of them costs more than the rest of starting the
// runner). The storage (a large block of the memory manager, kept until
// exit) is not cleared as a whole: only the header and the gaps after the
// images are, so that the pages of pictures never drawn are never touched.
struct OwnTable {
  uint8_t* bytes = nullptr;
  std::once_flag drawn[BUILTIN_IMAGE_COUNT];
  std::atomic<int32_t> drawnCount{0};
};

OwnTable* BuildLayout() {
  auto* own = new OwnTable();
  uint32_t sizes[BUILTIN_IMAGE_COUNT];
  uint32_t offsets[BUILTIN_IMAGE_COUNT];
  for (int i = 0; i < 15; ++i) sizes[i] = BUILTIN_IMAGE_SHAPE_SIZE;
  sizes[15] = BUILTIN_IMAGE_LARGE_SIZE;
  sizes[16] = (uint32_t)sizeof kBuiltinImagePng;
  uint32_t at = BUILTIN_IMAGE_FIRST_OFFSET;
  for (int i = 0; i < BUILTIN_IMAGE_COUNT; ++i) {
    offsets[i] = at;
    at += RoundUp(sizes[i]);
  }
  auto* table = static_cast<uint8_t*>(MM_Alloc(at));
  if (!table) MemoryManager_OutOfMemory(at);
  own->bytes = table;
  std::memset(table, 0, BUILTIN_IMAGE_FIRST_OFFSET);
  for (int i = 0; i < BUILTIN_IMAGE_COUNT; ++i)
    std::memset(table + offsets[i] + sizes[i], 0, RoundUp(sizes[i]) - sizes[i]);
  WriteU32(table, BUILTIN_IMAGE_COUNT);
  for (int i = 0; i < BUILTIN_IMAGE_COUNT; ++i) {
    WriteU32(table + 4 + 8 * i, sizes[i]);
    WriteU32(table + 8 + 8 * i, offsets[i]);
  }
  std::memcpy(table + offsets[16], kBuiltinImagePng, sizeof kBuiltinImagePng);
  return own;
}

OwnTable& Own() {
  static OwnTable* own = BuildLayout();
  return *own;
}

// Draws image index of the own table unless it is drawn already: 0 is the
// full square, 1 to 14 the particle shapes, 15 the large full picture; the
// PNG (16) comes with the layout.
void DrawOwnImage(int32_t index) {
  OwnTable& own = Own();
  if (index < 0 || index >= 16) return;
  std::call_once(own.drawn[index], [&own, index] {
    uint8_t* at = own.bytes + ReadU32(own.bytes + 8 + 8 * (size_t)index);
    if (index == 0) {
      WriteDxt5Image(at, SHAPE_FULL, 64, 64);
    } else if (index < 15) {
      WriteDxt5Image(at, SHAPE_PIXEL + index - 1, 64, 64);
    } else {
      WriteDxt5Image(at, SHAPE_FULL, 256, 128);
    }
    own.drawnCount.fetch_add(1, std::memory_order_relaxed);
  });
}

bool IsOwnTable(const uint8_t* table) { return table != nullptr && table == Own().bytes; }

}  // namespace

const uint8_t* BuiltinImages_Table() {
  for (int32_t i = 0; i < BUILTIN_IMAGE_COUNT; ++i) DrawOwnImage(i);
  return Own().bytes;
}

const uint8_t* BuiltinImages_TableOnDemand() { return Own().bytes; }

int32_t BuiltinImages_DrawnCount() { return Own().drawnCount.load(std::memory_order_relaxed); }

void Common_SetBuiltinImages(const uint8_t* table) {
  s_table = table;
  s_count = 0;
  s_span = 0;
  if (!table) return;
  s_count = ReadU32(table);
  // The span covers the header, the gaps and every image whole, so that the
  // data of the last images counts as the table's too.
  for (uint32_t i = 0; i < s_count; ++i) {
    const uint64_t end = (uint64_t)ReadU32(table + 8 + 8 * (size_t)i) + ReadU32(table + 4 + 8 * (size_t)i);
    s_span = std::max(s_span, end);
  }
}

const uint8_t* Common_GetBuiltinImage(int32_t index) {
  if (!s_table || index < 0 || (uint32_t)index >= s_count) return nullptr;
  if (IsOwnTable(s_table)) DrawOwnImage(index);
  return s_table + ReadU32(s_table + 8 + 8 * (size_t)index);
}

uint32_t Common_GetBuiltinImageSize(int32_t index) {
  if (!s_table || index < 0 || (uint32_t)index >= s_count) return 0;
  return ReadU32(s_table + 4 + 8 * (size_t)index);
}

CTexture* Common_CreateBuiltinImageTexture(int32_t index) {
  const uint8_t* bytes = Common_GetBuiltinImage(index);
  if (!bytes) return nullptr;
  TextureImageInfo info;
  return Graphics_CreateTextureFromMemory(bytes, Common_GetBuiltinImageSize(index), &info, 0, 1);
}

bool Common_IsInBuiltinImages(const void* address) {
  if (!s_table || !address) return false;
  const uintptr_t at = (uintptr_t)address, start = (uintptr_t)s_table;
  return at >= start && at - start < s_span;
}
