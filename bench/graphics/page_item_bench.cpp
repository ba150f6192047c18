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
#include "cell_page.h"
#include "graphics/drawing_settings.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "runner/wiring.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 10000;

struct Sprite {
  int item;
  float x, y, scale, angle;
};

void DrawFrame(std::vector<TPageEntry>& items, const std::vector<Sprite>& sprites) {
  Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
  for (const Sprite& s : sprites) {
    GR_TPageEntry_Draw(&items[s.item], kCellSize / 2, kCellSize / 2, s.x, s.y, s.scale, s.scale, s.angle, 0xFFFFFF,
                       1.0f);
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

  const std::vector<uint8_t> pixels = CellPagePixels();
  const int32_t page = GR_Texture_CreateFromData(kCellPageSize, kCellPageSize, pixels.data(), (int32_t)pixels.size());
  if (GR_Texture_GetEntry(page) == nullptr || GR_Texture_GetEntry(page)->texture == nullptr) {
    std::fprintf(stderr, "the page texture could not be made\n");
    return 1;
  }
  std::vector<TPageEntry> items = CellPageItems(page);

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
