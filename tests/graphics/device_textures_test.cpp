// Device textures on the off-screen device: their sizes, the "RAW " blocks
// and image files they are made from, the pixels that reach GL, on-demand
// creation, binding for drawing, and render targets with their stack.
#include "graphics/device_textures.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/builtin_images.h"
#include "graphics/graphics_vertices.h"
#include "graphics/image_files.h"
#include "graphics/texture_images.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "run_harness.h"
#include "string_console.h"

namespace {

using testgraphics::TexturedVertex;
using testsupport::Rgba;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

std::vector<uint8_t> RawHeader(uint32_t width, uint32_t height, uint32_t format) {
  std::vector<uint8_t> block = {'R', 'A', 'W', ' '};
  PutU32(block, width);
  PutU32(block, height);
  PutU32(block, format);
  return block;
}

// A DDS file of one level of DXT blocks (the blocks follow the header).
std::vector<uint8_t> DdsFile(uint32_t width, uint32_t height, const char* code, const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> file(128, 0);
  std::memcpy(file.data(), "DDS ", 4);
  file[4] = 124;
  std::memcpy(file.data() + 12, &height, 4);
  std::memcpy(file.data() + 16, &width, 4);
  file[76] = 32;
  file[80] = 0x4;
  std::memcpy(file.data() + 84, code, 4);
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

void PutU32BigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}

void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  PutU32BigEndian(png, (uint32_t)data.size());
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutU32BigEndian(png, (uint32_t)crc32(0, body.data(), (uInt)body.size()));
}

// An 8-bit RGBA PNG file of the rows (R, G, B, A bytes each).
std::vector<uint8_t> PngFile(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32BigEndian(header, width);
  PutU32BigEndian(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  PngChunk(png, "IHDR", header);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), rgba.begin() + y * width * 4, rgba.begin() + (y + 1) * width * 4);
  }
  uLongf packedSize = compressBound((uLong)raw.size());
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), (uLong)raw.size());
  packed.resize(packedSize);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", {});
  return png;
}

class DeviceTexturesTest : public testsupport::OffscreenDeviceTest {
 protected:
  DeviceTexturesTest() : OffscreenDeviceTest(16, 8) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    settings_.DebugConsole(&console_);
    testgraphics::SetPixelCamera(width_, height_);
    // Point sampling: every pixel shows one texel.
    g_RenderStates.SetSamplerState(0, kSamplerMagFilter, 0);
    g_RenderStates.SetSamplerState(0, kSamplerMinFilter, 0);
  }

  void TearDown() override {
    if (context_ == nullptr) return;
    Graphics_PopAllRenderTargets();
    while (g_TextureList != nullptr) Graphics_FreeTexture(g_TextureList);
    OffscreenDeviceTest::TearDown();
  }

  // Level 0 of the texture as 0xAARRGGBB pixels, rows from the top.
  std::vector<uint32_t> TexturePixels(const CTexture* texture) {
    std::vector<uint32_t> pixels((size_t)texture->width * texture->height);
    Gl().BindTexture(gl::kTexture2D, texture->glTexture);
    Gl().GetTexImage(gl::kTexture2D, 0, gl::kBgra, gl::kUnsignedByte, pixels.data());
    Gl().BindTexture(gl::kTexture2D, 0);
    Graphics_SetTexture(0, nullptr);
    return pixels;
  }

  // A quad over [x0, x1) x [y0, y1) showing the whole texture.
  void Quad(CTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFFu) {
    auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, 24, 6));
    ASSERT_NE(v, nullptr);
    const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                                 {x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (int i = 0; i < 6; i++) v[i] = {corners[i][0], corners[i][1], 0.0f, colour, corners[i][2], corners[i][3]};
  }

  bool Listed(const CTexture* texture) {
    for (CTexture* t = g_TextureList; t != nullptr; t = t->next) {
      if (t == texture) return true;
    }
    return false;
  }

  testsupport::StringConsole console_;
  // Run state that is not the device's own; it goes back after the device
  // is taken down. The device's limits are set by a settings object of the
  // test's own, which puts them back before.
  harness::RunSettings settings_;
};

Rgba FromArgb(uint32_t p) { return {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)}; }

TEST_F(DeviceTexturesTest, SizesRoundUpToPowersOfTwoWithinTheLimitExceptRenderTargets) {
  harness::RunSettings device;
  device.MaxTextureSize(256);
  struct Case {
    int32_t width, height, usage, wantWidth, wantHeight;
  };
  const Case cases[] = {
      {300, 200, 0, 256, 256}, {100, 64, 0, 128, 64}, {1, 3, 0, 1, 4}, {300, 200, 2, 300, 200}, {6, 5, 2, 6, 5}};
  for (const Case& c : cases) {
    CTexture* texture = Graphics_CreateTexture(c.width, c.height, 1, c.usage, kTextureFormatArgb8);
    ASSERT_NE(texture, nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(texture->width, c.wantWidth) << c.width << "x" << c.height << " usage " << c.usage;
    EXPECT_EQ(texture->height, c.wantHeight) << c.width << "x" << c.height << " usage " << c.usage;
    EXPECT_NE(texture->glTexture, 0u);
    EXPECT_EQ(texture->renderFramebuffer != 0, c.usage == 2);
  }
  // Without a limit from the device, 8192 stands in.
  device.MaxTextureSize(0);
  EXPECT_EQ(Graphics_GetMaxTextureSize(), 8192);
}

// A raw page narrower than a power of two is padded on the device: u and v
// run over the texture made, so a pixel of the page is still one texel.
TEST_F(DeviceTexturesTest, APaddedRawPageMapsItsPixelsOntoTexels) {
  std::vector<uint8_t> block = RawHeader(3, 1, 0);
  block.insert(block.end(), {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255});
  const int32_t id = GR_Texture_Load(block.data(), (int32_t)block.size(), 0);
  ASSERT_GE(id, 0);
  const TextureEntry* entry = GR_Texture_GetEntry(id);
  ASSERT_NE(entry->texture, nullptr);
  ASSERT_EQ(entry->texture->width, 4);
  EXPECT_EQ(entry->width, 3);
  EXPECT_FLOAT_EQ(entry->inverseWidth, 0.25f);
  EXPECT_FLOAT_EQ(entry->width * entry->inverseWidth, 0.75f);
  GR_Texture_Free(id);
}

TEST_F(DeviceTexturesTest, RawBlocksKeepTheirPixelsInTheDeviceLayout) {
  // 32-bit: two pixels stored R, G, B, A.
  std::vector<uint8_t> block = RawHeader(2, 1, 0);
  block.insert(block.end(), {0x10, 0x20, 0x30, 0x40, 0xA0, 0xB0, 0xC0, 0xFF});
  TextureImageInfo info;
  CTexture* texture = Graphics_CreateTextureFromMemory(block.data(), block.size(), &info, kTextureFormatArgb8, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(info.bitsPerPixel, 32u);
  EXPECT_EQ(TexturePixels(texture), (std::vector<uint32_t>{0x40102030u, 0xFFA0B0C0u}));
  // The block itself is left as it was.
  EXPECT_EQ(block[16], 0x10);

  // 16-bit: the nibbles of 0x1234 reversed.
  std::vector<uint8_t> block16 = RawHeader(1, 1, 1);
  block16.insert(block16.end(), {0x34, 0x12});
  texture = Graphics_CreateTextureFromMemory(block16.data(), block16.size(), &info, kTextureFormatArgb8, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->formatKind, kTextureFormatArgb4);
  EXPECT_EQ(info.bitsPerPixel, 16u);
  uint16_t stored = 0;
  std::memcpy(&stored, texture->keptPixels, 2);
  EXPECT_EQ(stored, 0x4321);
  uint16_t onDevice = 0;
  Gl().BindTexture(gl::kTexture2D, texture->glTexture);
  Gl().GetTexImage(gl::kTexture2D, 0, gl::kBgra, gl::kUnsignedShort4444Rev, &onDevice);
  EXPECT_EQ(onDevice, 0x4321);
  // As A4R4G4B4: alpha 4, red 3, green 2, blue 1.
  EXPECT_EQ(TexturePixels(texture)[0], 0x44332211u);
}

TEST_F(DeviceTexturesTest, DamagedRawBlocksAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> oneShort = RawHeader(2, 2, 0);
  oneShort.resize(16 + 15);
  // 65536 x 65536 x 4 bytes is 2^34: 0 in 32-bit arithmetic.
  std::vector<uint8_t> wraps = RawHeader(65536, 65536, 0);
  wraps.resize(64);
  std::vector<uint8_t> short16 = RawHeader(3, 3, 1);
  short16.resize(16 + 17);
  std::vector<uint8_t> format2 = RawHeader(1, 1, 2);
  format2.resize(20);
  std::vector<uint8_t> empty = RawHeader(0, 5, 0);
  std::vector<uint8_t> header = RawHeader(1, 1, 0);
  header.resize(12);
  const Case cases[] = {{"one byte short", oneShort}, {"size wraps in 32 bits", wraps}, {"16-bit short", short16},
                        {"pixel format 2", format2},  {"no width", empty},           {"cut header", header}};
  for (bool onDemand : {false, true}) {
    settings_.CreateTexturesOnDemand(onDemand);
    for (const Case& c : cases) {
      console_.text.clear();
      TextureImageInfo info;
      EXPECT_EQ(Graphics_CreateTextureFromMemory(c.data.data(), c.data.size(), &info, kTextureFormatArgb8, 0),
                nullptr)
          << c.what << (onDemand ? " on demand" : "");
      EXPECT_NE(console_.text.find("RAW texture block"), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(g_TextureList, nullptr);
}

TEST_F(DeviceTexturesTest, UploadsKeepOnlyWhatFitsInATextureCappedAtTheLimit) {
  harness::RunSettings device;
  device.MaxTextureSize(4);
  for (int32_t kind : {kTextureFormatArgb4, kTextureFormatArgb8}) {
    CTexture* texture = Graphics_CreateTexture(8, 8, 1, 0, kind);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->width, 4);
    const size_t bytesPerPixel = kind == kTextureFormatArgb4 ? 2 : 4;
    std::vector<uint8_t> source(8 * 8 * bytesPerPixel);
    for (size_t i = 0; i < source.size(); i++) source[i] = (uint8_t)i;
    ASSERT_TRUE(Graphics_UploadTexture(texture, 0, 8, 8, source.data()));
    // The top-left 4 x 4 pixels, row by row.
    for (size_t y = 0; y < 4; y++) {
      EXPECT_EQ(std::memcmp(texture->keptPixels + y * 4 * bytesPerPixel, source.data() + y * 8 * bytesPerPixel,
                            4 * bytesPerPixel),
                0)
          << "kind " << kind << " row " << y;
    }
  }
}

TEST_F(DeviceTexturesTest, DdsFilesDecodeToTheirBlockColours) {
  // DXT1, 4 x 4: red and blue ends; rows take indices 0, 1, 2 and 3.
  const std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
  // DXT5, 4 x 4: alpha ends 255 and 0 with every texel at code 1 (0), colour
  // white.
  std::vector<uint8_t> dxt5 = {0xFF, 0x00, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
  dxt5.insert(dxt5.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  const uint32_t rows1[4] = {red, blue, 0xFFAA0055u, 0xFF5500AAu};
  for (int32_t kind : {kTextureFormatArgb8, kTextureFormatNone}) {
    const std::vector<uint8_t> file = DdsFile(4, 4, "DXT1", dxt1);
    TextureImageInfo info;
    CTexture* texture = Graphics_CreateTextureFromMemory(file.data(), file.size(), &info, kind, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.format, kind == kTextureFormatNone ? (uint32_t)kTextureFormatDxt1 : (uint32_t)kind);
    const std::vector<uint32_t> pixels = TexturePixels(texture);
    for (int y = 0; y < 4; y++) {
      for (int c = 0; c < 4; c++) {
        // Two-thirds blends may round either way on the device.
        const uint32_t got = pixels[y * 4], want = rows1[y];
        EXPECT_NEAR((int)((got >> (8 * c)) & 0xFF), (int)((want >> (8 * c)) & 0xFF), 1) << "kind " << kind;
      }
    }
    const std::vector<uint8_t> file5 = DdsFile(4, 4, "DXT5", dxt5);
    texture = Graphics_CreateTextureFromMemory(file5.data(), file5.size(), &info, kind, 0);
    ASSERT_NE(texture, nullptr);
    for (uint32_t p : TexturePixels(texture)) EXPECT_EQ(p, 0x00FFFFFFu) << "kind " << kind;
  }
  // Blocks reaching past the data are refused.
  const std::vector<uint8_t> cut = DdsFile(8, 8, "DXT1", dxt1);
  TextureImageInfo info;
  EXPECT_EQ(Graphics_CreateTextureFromMemory(cut.data(), cut.size(), &info, kTextureFormatArgb8, 0), nullptr);

  // 32768 x 32768 DXT1 blocks are all there (512 MiB, mapped lazily), but
  // their 4 GiB of pixels do not fit one block of memory: refused.
  const std::vector<uint8_t> header = DdsFile(32768, 32768, "DXT1", {});
  const size_t huge = header.size() + (size_t)8192 * 8192 * 8;
  auto* file = static_cast<uint8_t*>(std::calloc(huge, 1));
  ASSERT_NE(file, nullptr);
  std::memcpy(file, header.data(), header.size());
  DdsImage image;
  EXPECT_FALSE(Dds_Read(file, huge, &image));
  std::free(file);
}

TEST_F(DeviceTexturesTest, PngFilesGiveTheirPixels) {
  // 3 x 2: not a power of two, made at its own size.
  const std::vector<uint8_t> rgba = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,
                                     10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
  const std::vector<uint32_t> want = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0x280A141Eu, 0x50323C46u, 0x785A646Eu};
  const std::vector<uint8_t> png = PngFile(3, 2, rgba);
  for (bool onDemand : {false, true}) {
    settings_.CreateTexturesOnDemand(onDemand);
    TextureImageInfo info;
    CTexture* texture = Graphics_CreateTextureFromMemory(png.data(), png.size(), &info, kTextureFormatArgb8, 0);
    ASSERT_NE(texture, nullptr) << onDemand;
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(texture->glTexture == 0, onDemand);
    Graphics_SetTexture(0, texture);
    ASSERT_EQ(texture->width, 3);
    EXPECT_EQ(TexturePixels(texture), want) << onDemand;
  }
  // A damaged file makes nothing, in either mode.
  std::vector<uint8_t> damaged = png;
  damaged.resize(40);
  for (bool onDemand : {false, true}) {
    settings_.CreateTexturesOnDemand(onDemand);
    TextureImageInfo info;
    EXPECT_EQ(Graphics_CreateTextureFromMemory(damaged.data(), damaged.size(), &info, kTextureFormatArgb8, 0),
              nullptr);
  }
}

TEST_F(DeviceTexturesTest, BuiltinImagesMakeTexturesWithoutCopyingTheirData) {
  Common_SetBuiltinImages(BuiltinImages_Table());
  int32_t width = 0, height = 0;
  const uint32_t* decoded = PNG_Decode(Common_GetBuiltinImage(16), (int32_t)Common_GetBuiltinImageSize(16), &width,
                                       &height, false);
  ASSERT_NE(decoded, nullptr);
  const std::vector<uint32_t> png(decoded, decoded + (size_t)width * height);
  PNG_FreeDecoded();
  for (bool onDemand : {false, true}) {
    settings_.CreateTexturesOnDemand(onDemand);
    // A particle shape: 64 x 64 DXT5, white with its own alpha.
    CTexture* shape = Common_CreateBuiltinImageTexture(1);
    ASSERT_NE(shape, nullptr);
    Graphics_SetTexture(0, shape);
    ASSERT_EQ(shape->width, 64);
    bool someAlpha = false;
    for (uint32_t p : TexturePixels(shape)) {
      EXPECT_EQ(p & 0xFFFFFFu, 0xFFFFFFu);
      someAlpha |= (p >> 24) != 0;
    }
    EXPECT_TRUE(someAlpha);
    EXPECT_EQ(shape->fileData, Common_GetBuiltinImage(1));
    CTexture* image = Common_CreateBuiltinImageTexture(16);
    ASSERT_NE(image, nullptr);
    Graphics_SetTexture(0, image);
    EXPECT_EQ(TexturePixels(image), png);
  }
  Common_SetBuiltinImages(nullptr);
}

TEST_F(DeviceTexturesTest, OnDemandTexturesReachTheDeviceOnFirstUseAndFlushReleasesThem) {
  const uint32_t pixels[3] = {0xFF112233u, 0x80445566u, 0x40778899u};
  // Without on-demand mode a flush releases nothing.
  CTexture* kept = Graphics_CreateTextureFromPixels(pixels, 2, 1, nullptr);
  ASSERT_NE(kept, nullptr);
  Graphics_FlushTexture(kept);
  EXPECT_NE(kept->glTexture, 0u);

  settings_.CreateTexturesOnDemand(true);
  TextureImageInfo info;
  // Pixels reach the device with their upload; the size stays exact.
  CTexture* texture = Graphics_CreateTextureFromPixels(pixels, 3, 1, &info);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 3);
  EXPECT_EQ(info.width, 3u);
  // Image data waits for its first use.
  std::vector<uint8_t> block = RawHeader(1, 1, 0);
  block.insert(block.end(), {1, 2, 3, 4});
  CTexture* raw = Graphics_CreateTextureFromMemory(block.data(), block.size(), &info, kTextureFormatArgb8, 0);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->glTexture, 0u);
  EXPECT_EQ(info.width, 1u);
  // The record keeps its own copy of data that does not stay for the run.
  EXPECT_NE(raw->fileData, block.data());
  block.assign(block.size(), 0);

  for (int round = 0; round < 2; round++) {
    Graphics_SetTexture(0, texture);
    ASSERT_NE(texture->glTexture, 0u) << round;
    EXPECT_EQ(TexturePixels(texture), (std::vector<uint32_t>{0xFF112233u, 0x80445566u, 0x40778899u}));
    Graphics_SetTexture(0, raw);
    EXPECT_EQ(TexturePixels(raw), (std::vector<uint32_t>{0x04010203u}));
    Graphics_FlushTexture(texture);
    Graphics_FlushTexture(raw);
    EXPECT_EQ(texture->glTexture, 0u);
    EXPECT_EQ(raw->glTexture, 0u);
  }
}

// With textures made on first use, preloading a page makes its device
// texture at once, from the page's data; ids of no texture are passed over.
TEST_F(DeviceTexturesTest, PreloadingAnOnDemandPageMakesItsTextureNow) {
  settings_.CreateTexturesOnDemand(true);
  std::vector<uint8_t> block = RawHeader(2, 1, 0);
  block.insert(block.end(), {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80});
  const int32_t id = GR_Texture_Load(block.data(), (int32_t)block.size(), 0);
  ASSERT_GE(id, 0);
  CTexture* texture = GR_Texture_GetNative(id);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->glTexture, 0u);
  for (const int32_t none : {-1, id + 1, 1 << 20}) GR_Texture_Preload(none);
  EXPECT_EQ(texture->glTexture, 0u);
  GR_Texture_Preload(id);
  ASSERT_NE(texture->glTexture, 0u);
  // RAW bytes are R, G, B, A.
  EXPECT_EQ(TexturePixels(texture), (std::vector<uint32_t>{0xFF102030u, 0x80405060u}));
  GR_Texture_Free(id);
}

TEST_F(DeviceTexturesTest, ABoundTextureColoursTheQuadsDrawnWithIt) {
  // 2 x 2 texels, each drawn over a 4 x 4 block of pixels.
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  CTexture* texture = Graphics_CreateTextureFromPixels(texels, 2, 2, nullptr);
  ASSERT_NE(texture, nullptr);
  Quad(texture, 0, 0, 8, 8);
  // Half-strength vertex colour: the texel modulated.
  Quad(texture, 8, 0, 16, 8, 0xFF808080u);
  GraphicsFlush();
  const std::vector<Rgba> pixels = ReadBack();
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) {
      if (x % 4 == 0 || y % 4 == 0) continue;  // texel edges may fall either way
      const uint32_t texel = texels[(y / 4) * 2 + (x % 8) / 4];
      Rgba want = FromArgb(texel);
      if (x >= 8) {
        want = {(uint8_t)(want.r * 128 / 255), (uint8_t)(want.g * 128 / 255), (uint8_t)(want.b * 128 / 255), 255};
      }
      const Rgba got = pixels[y * width_ + x];
      EXPECT_NEAR(got.r, want.r, 1) << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 1) << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 1) << x << "," << y;
    }
  }
  // Blending off: the texel alone.
  Graphics_SetTextureBlending(false);
  Quad(texture, 8, 0, 16, 8, 0xFF000000u);
  GraphicsFlush();
  Graphics_SetTextureBlending(true);
  EXPECT_EQ(ReadBack()[2 * width_ + 10], FromArgb(texels[0]));
}

TEST_F(DeviceTexturesTest, ARenderTargetKeepsTheImageTheRightWayUp) {
  // 6 x 4: not a power of two, kept as it is.
  CTexture* target = Graphics_CreateTexture(6, 4, 1, 2, kTextureFormatArgb8);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->width, 6);
  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, target));
  EXPECT_EQ(g_Viewport[2], 6);
  testgraphics::SetPixelCamera(6, 4);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  // Red over the top row and the left column of the rest.
  Quad(nullptr, 0, 0, 6, 1, 0xFFFF0000u);
  Quad(nullptr, 0, 1, 1, 4, 0xFF00FF00u);
  GraphicsFlush();
  ASSERT_TRUE(Graphics_PopRenderTarget());
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
  EXPECT_EQ(g_Viewport[2], width_);
  testgraphics::SetPixelCamera(width_, height_);

  const std::vector<uint32_t> pixels = TexturePixels(target);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[5], 0xFFFF0000u);
  EXPECT_EQ(pixels[6], 0xFF00FF00u);
  EXPECT_EQ(pixels[3 * 6], 0xFF00FF00u);
  EXPECT_EQ(pixels[3 * 6 + 5], 0xFF000000u);

  // Drawn onto the back buffer at double size: the red band on top.
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  Quad(target, 0, 0, 12, 8);
  GraphicsFlush();
  const std::vector<Rgba> screen = ReadBack();
  EXPECT_EQ(screen[0 * width_ + 6], (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(screen[5 * width_ + 0], (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(screen[7 * width_ + 10], (Rgba{0, 0, 0, 255}));
}

TEST_F(DeviceTexturesTest, TheStackHoldsEightTargets) {
  EXPECT_FALSE(Graphics_PopRenderTarget());
  CTexture* target = Graphics_CreateTexture(4, 4, 1, 2, kTextureFormatArgb8);
  ASSERT_TRUE(Graphics_SetRenderTarget(0, target));
  for (int i = 0; i < 8; i++) EXPECT_TRUE(Graphics_PushRenderTarget()) << i;
  ASSERT_TRUE(Graphics_SetRenderTarget(0, nullptr));
  EXPECT_FALSE(Graphics_PushRenderTarget());
  // The ninth changed nothing: eight pops, each back to the target.
  for (int i = 0; i < 8; i++) {
    EXPECT_TRUE(Graphics_PopRenderTarget()) << i;
    EXPECT_NE(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer) << i;
  }
  EXPECT_FALSE(Graphics_PopRenderTarget());
}

TEST_F(DeviceTexturesTest, AStackedTargetFreedIsFreedByThePopThatReleasesIt) {
  harness::ErrorCapture errors;
  CTexture* first = Graphics_CreateTexture(4, 4, 1, 2, kTextureFormatArgb8);
  CTexture* second = Graphics_CreateTexture(4, 4, 1, 2, kTextureFormatArgb8);
  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, first));
  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, second));

  Graphics_FreeTexture(first);
  EXPECT_NE(errors.Reports().find("Cannot free this surface - call surface_reset_target before calling surface_free"),
            std::string::npos);
  EXPECT_TRUE(Listed(first));
  ASSERT_TRUE(Graphics_PopRenderTarget());
  EXPECT_FALSE(Listed(first));
  // The freed target no longer draws: the back buffer does.
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
  ASSERT_TRUE(Graphics_PopRenderTarget());
  // The current target itself is freed at once.
  ASSERT_TRUE(Graphics_SetRenderTarget(0, second));
  Graphics_FreeTexture(second);
  EXPECT_FALSE(Listed(second));
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
}

}  // namespace
