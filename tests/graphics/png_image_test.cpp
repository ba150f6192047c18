// PNG decoding: every colour type and bit depth decodes to the same pixels as
// the Python image library reads, the decode slot caches until freed, the
// size probe and the scaled forms agree, and damaged data gives null.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/builtin_images_png.h"
#include "graphics/image_files.h"
#include "image_oracle.h"
#include "python_oracle.h"
#include "run_settings_builder.h"

namespace {

// Writes PNG files by hand (every colour type and bit depth, transparency
// chunks, an interlaced one) and prints for each: name, width, height, the
// file in hex, and the library's reading of it as blue, green, red, alpha in
// hex. 16-bit channels keep their high byte; grey and colour transparency
// chunks are not used (the decoder keeps those images opaque).
const char* const kPngCases = R"PY(
import io, struct, zlib, random
import numpy as np
from PIL import Image
random.seed(7)

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def pack_row(values, depth):
    if depth == 16:
        return b''.join(struct.pack('>H', v) for v in values)
    if depth == 8:
        return bytes(values)
    bits = ''.join(format(v, '0%db' % depth) for v in values)
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}

def adam7(rows, w, h, ch, depth):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = b''
    for x0, y0, dx, dy in passes:
        for y in range(y0, h, dy):
            px = [rows[y][x * ch:(x + 1) * ch] for x in range(x0, w, dx)]
            if px:
                out += b'\0' + pack_row([v for p in px for v in p], depth)
    return out

def png(w, h, ctype, depth, rows, extra=b'', interlace=0):
    ch = CHANNELS[ctype]
    if interlace:
        raw = adam7(rows, w, h, ch, depth)
    else:
        raw = b''.join(b'\0' + pack_row(r, depth) for r in rows)
    ihdr = struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, interlace)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')

def reference(data):
    im = Image.open(io.BytesIO(data))
    im.load()
    if im.mode.startswith('I'):
        g = (np.array(im).astype(np.uint32) >> 8).astype(np.uint8)
        rgba = np.dstack([g, g, g, np.full_like(g, 255)])
    elif im.mode == 'P' and 'transparency' in im.info or im.mode in ('LA', 'RGBA', 'PA'):
        rgba = np.array(im.convert('RGBA'))
    else:
        rgb = np.array(im.convert('RGB'))
        rgba = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)])
    return rgba[..., [2, 1, 0, 3]].astype(np.uint8).tobytes()

W, H = 7, 5
cases = []
for ctype, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))):
    for depth in depths:
        top = (1 << depth) - 1
        ch = CHANNELS[ctype]
        rows = [[random.randint(0, top) for _ in range(W * ch)] for _ in range(H)]
        extra = b''
        if ctype == 3:
            colours = 1 << depth
            extra = chunk(b'PLTE', bytes(random.randint(0, 255) for _ in range(3 * colours)))
        cases.append(('type%d_depth%d' % (ctype, depth), png(W, H, ctype, depth, rows, extra)))
        if ctype == 3:
            trns = chunk(b'tRNS', bytes(random.randint(0, 255) for _ in range(colours)))
            cases.append(('type3_depth%d_trns' % depth, png(W, H, ctype, depth, rows, extra + trns)))
rows = [[random.randint(0, 255) for _ in range(W * 3)] for _ in range(H)]
cases.append(('type2_trns_ignored', png(W, H, 2, 8, rows, chunk(b'tRNS', struct.pack('>HHH', *rows[0][:3])))))
rows = [[random.randint(0, 255) for _ in range(W)] for _ in range(H)]
cases.append(('type0_trns_ignored', png(W, H, 0, 8, rows, chunk(b'tRNS', struct.pack('>H', rows[0][0])))))
rows = [[random.randint(0, 255) for _ in range(11 * 4)] for _ in range(9)]
cases.append(('type6_interlaced', png(11, 9, 6, 8, rows, interlace=1)))
rows = [[random.randint(0, 65535) for _ in range(11 * 3)] for _ in range(9)]
cases.append(('type2_depth16_interlaced', png(11, 9, 2, 16, rows, interlace=1)))
for name, data in cases:
    im = Image.open(io.BytesIO(data))
    print(name, im.size[0], im.size[1], data.hex(), reference(data).hex())
)PY";

TEST(PngDecode, EveryColourTypeAndDepthMatchesTheLibraryReading) {
  const std::vector<image_oracle::Case> cases = image_oracle::ReadCases(oracle::RunPythonText(kPngCases));
  ASSERT_EQ(cases.size(), 23u);
  image_oracle::ExpectDecodesAsTheOracle(
      cases,
      [](const void* data, int32_t size, int32_t* width, int32_t* height) {
        return PNG_Decode(data, size, width, height, false);
      },
      [](uint32_t*) { PNG_FreeDecoded(); });
}

TEST(PngDecode, SlotKeepsItsImageUntilFreed) {
  // A 32 x 32 image (the built-in one) first; another decode before the free
  // returns the same block, and a failed decode after the free leaves -1.
  int32_t width = 0, height = 0;
  const uint32_t* first = PNG_Decode(kBuiltinImagePng, sizeof kBuiltinImagePng, &width, &height, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(width, 32);
  const uint8_t notPng[16] = {1, 2, 3};
  int32_t w2 = 0, h2 = 0;
  EXPECT_EQ(PNG_Decode(notPng, sizeof notPng, &w2, &h2, false), first);
  EXPECT_EQ(w2, 32);
  PNG_FreeDecoded();
  PNG_FreeDecoded();  // an empty slot: nothing
  EXPECT_EQ(PNG_Decode(notPng, sizeof notPng, &w2, &h2, false), nullptr);
  EXPECT_EQ(w2, -1);
  EXPECT_EQ(h2, -1);
  // The failed read left the slot empty: a good decode starts fresh.
  EXPECT_NE(PNG_Decode(kBuiltinImagePng, sizeof kBuiltinImagePng, &w2, &h2, false), nullptr);
  PNG_FreeDecoded();
}

TEST(PngDecode, ScaledDecodeAndSizeProbeAgree) {
  harness::RunSettings settings;
  const struct {
    int32_t scale, want;
  } cases[] = {{1, 32}, {2, 16}, {3, 16}, {4, 8}, {64, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    settings.TextureGlobalScale(c.scale);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(PNG_GetSize(kBuiltinImagePng, sizeof kBuiltinImagePng, &width, &height, true));
    EXPECT_EQ(width, c.want);
    EXPECT_EQ(height, c.want);
    ASSERT_NE(PNG_Decode(kBuiltinImagePng, sizeof kBuiltinImagePng, &width, &height, true), nullptr);
    EXPECT_EQ(width, c.want);
    EXPECT_EQ(height, c.want);
    PNG_FreeDecoded();
    ASSERT_TRUE(PNG_GetSize(kBuiltinImagePng, sizeof kBuiltinImagePng, &width, &height, false));
    EXPECT_EQ(width, 32);
  }
}

TEST(PngDecode, ScaledDecodeIsTheBoxFilteredHalf) {
  harness::RunSettings settings;
  int32_t width = 0, height = 0;
  const uint32_t* full = PNG_Decode(kBuiltinImagePng, sizeof kBuiltinImagePng, &width, &height, false);
  ASSERT_NE(full, nullptr);
  std::vector<uint32_t> want(16 * 16);
  Image_HalveRGBA(16, 16, want.data(), 32, 32, full);
  PNG_FreeDecoded();
  settings.TextureGlobalScale(2);
  const uint32_t* half = PNG_Decode(kBuiltinImagePng, sizeof kBuiltinImagePng, &width, &height, true);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(std::memcmp(half, want.data(), want.size() * 4), 0);
  PNG_FreeDecoded();
}

// The built-in PNG with its header's size replaced (the header checksum
// made anew).
std::vector<uint8_t> WithHeaderSize(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png(kBuiltinImagePng, kBuiltinImagePng + sizeof kBuiltinImagePng);
  const uint32_t values[2] = {width, height};
  for (int v = 0; v < 2; ++v)
    for (int i = 0; i < 4; ++i) png[16 + 4 * v + i] = (uint8_t)(values[v] >> (24 - 8 * i));
  const uint32_t crc = (uint32_t)crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
  return png;
}

TEST(PngDecode, DamagedDataGivesNull) {
  const std::vector<uint8_t> good(kBuiltinImagePng, kBuiltinImagePng + sizeof kBuiltinImagePng);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // Cut short anywhere: in the signature, the header, the image data, its
  // checksum.
  for (size_t length : {0, 1, 7, 8, 12, 20, 32, 33, 40, 60, 100, 150, 200, 220})
    cases.push_back({"cut at " + std::to_string(length), {good.begin(), good.begin() + length}});
  std::vector<uint8_t> garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = (uint8_t)(i * 97 + 13);
  cases.push_back({"garbage", garbage});
  std::vector<uint8_t> afterSignature = garbage;
  std::memcpy(afterSignature.data(), good.data(), 8);
  cases.push_back({"garbage after the signature", afterSignature});
  std::vector<uint8_t> badCrc = good;
  badCrc[30] ^= 0xFF;
  cases.push_back({"header checksum wrong", badCrc});
  std::vector<uint8_t> badData = good;
  for (size_t i = 45; i < 120; ++i) badData[i] ^= 0x5A;
  cases.push_back({"image data scrambled", badData});
  // Sizes beyond the bound per side, and one within it whose data could not
  // hold the rows: refused before the pixels are allocated.
  cases.push_back({"100000 x 100000", WithHeaderSize(100000, 100000)});
  cases.push_back({"16385 x 1", WithHeaderSize(16385, 1)});
  cases.push_back({"16384 x 16384 from 200 bytes", WithHeaderSize(16384, 16384)});
  cases.push_back({"0 x 32", WithHeaderSize(0, 32)});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    int32_t width = 0, height = 0;
    EXPECT_EQ(PNG_Decode(bytes.data(), (int32_t)bytes.size(), &width, &height, false), nullptr);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    PNG_FreeDecoded();
  }
  int32_t width = 0, height = 0;
  EXPECT_EQ(PNG_Decode(nullptr, 100, &width, &height, false), nullptr);
  EXPECT_EQ(PNG_Decode(good.data(), -5, &width, &height, false), nullptr);
  EXPECT_FALSE(PNG_GetSize(good.data(), 20, &width, &height, false));
  EXPECT_EQ(width, -1);
  // The size probe reads the header only: a huge but well-formed header is
  // still refused.
  const std::vector<uint8_t> huge = WithHeaderSize(100000, 100000);
  EXPECT_FALSE(PNG_GetSize(huge.data(), (int32_t)huge.size(), &width, &height, false));
}

}  // namespace
