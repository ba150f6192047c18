// 10,000 sprites a frame drawn from one texture page through the item writer
// (GR_TPageEntry_Draw), on an off-screen context (Mesa's software
// rasteriser): 64 items of a 256 x 256 page, each a 24 x 24 image trimmed
// into a 32 x 32 box, at random positions, half of them turned and all
// scaled 0.5 to 1.5. Reports frame time, sprites per second and draw calls
// per frame. run.sh sets the same sprites against a LOVE program (items
// mode) that draws them with a SpriteBatch or with love.graphics.draw.
//
//   bench_page_item_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_device.h"
#include "graphics/drawing_settings.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "runner/wiring.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 10000;
constexpr int kPageSize = 256;
constexpr int kCell = 32;
constexpr int kImage = 24;

struct Sprite {
  int item;
  float x, y, scale, angle;
};

// The page: every cell a 24 x 24 image of its own colour, opaque, with a
// lighter border, on a transparent ground.
std::vector<uint8_t> PagePixels() {
  std::vector<uint8_t> rgba(kPageSize * kPageSize * 4, 0);
  for (int y = 0; y < kPageSize; y++) {
    for (int x = 0; x < kPageSize; x++) {
      const int cx = x % kCell;
      const int cy = y % kCell;
      if (cx >= kImage || cy >= kImage) continue;
      const int cell = (y / kCell) * (kPageSize / kCell) + x / kCell;
      const bool border = cx == 0 || cy == 0 || cx == kImage - 1 || cy == kImage - 1;
      uint8_t* p = &rgba[(y * kPageSize + x) * 4];
      p[0] = border ? 255 : (uint8_t)(cell * 4);
      p[1] = border ? 255 : (uint8_t)(255 - cell * 4);
      p[2] = border ? 255 : (uint8_t)(cell * 37);
      p[3] = 255;
    }
  }
  return rgba;
}

void DrawFrame(std::vector<TPageEntry>& items, const std::vector<Sprite>& sprites) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
  for (const Sprite& s : sprites) {
    GR_TPageEntry_Draw(&items[s.item], kCell / 2, kCell / 2, s.x, s.y, s.scale, s.scale, s.angle, 0xFFFFFF, 1.0f);
  }
  BenchDevice_FinishFrame();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  // Linear filtering, as LOVE draws by default.
  GR_Texture_SetInterpolation(true);

  const std::vector<uint8_t> pixels = PagePixels();
  const int32_t page = GR_Texture_CreateFromData(kPageSize, kPageSize, pixels.data(), (int32_t)pixels.size());
  if (GR_Texture_GetEntry(page) == nullptr || GR_Texture_GetEntry(page)->texture == nullptr) {
    std::fprintf(stderr, "the page texture could not be made\n");
    return 1;
  }
  std::vector<TPageEntry> items;
  for (int cell = 0; cell < (kPageSize / kCell) * (kPageSize / kCell); cell++) {
    const int16_t sx = (int16_t)((cell % (kPageSize / kCell)) * kCell);
    const int16_t sy = (int16_t)((cell / (kPageSize / kCell)) * kCell);
    // The image sits 4 pixels in from the top-left of its 32 x 32 box.
    items.push_back({sx, sy, kImage, kImage, 4, 4, kImage, kImage, kCell, kCell, (int16_t)page});
  }

  std::mt19937 random(1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Sprite> sprites(kSprites);
  for (int i = 0; i < kSprites; i++) {
    Sprite& s = sprites[i];
    s.item = (int)(random() % items.size());
    s.x = unit(random) * kWidth;
    s.y = unit(random) * kHeight;
    s.scale = 0.5f + unit(random);
    s.angle = (i % 2) ? unit(random) * 6.2831853f : 0.0f;
  }
  DrawFrame(items, sprites);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    DrawFrame(items, sprites);
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (items): %d frames, %.2f ms/frame, %.2f M sprites/s, %.1f draw calls/frame\n", frames,
              1000.0 * seconds / frames, kSprites * frames / seconds / 1e6, (double)drawCalls / frames);
  GR_Texture_FreeAll();
  BenchDevice_Stop();
  return 0;
}
