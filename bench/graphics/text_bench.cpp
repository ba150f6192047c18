// Wrapped text through the text layer (GR_Text_Draw with a maximum width) in
// a TrueType font, on an off-screen context (Mesa's software rasteriser):
// 10,000 characters a frame of DejaVu Sans at 16 points, wrapped at 600
// pixels. Reports frame time, characters per second and draw calls per
// frame. Then the line splitting of one unbroken word of 25, 50 and 100 KB
// at 600 pixels, measured (string_width_ext): the time per character stays
// flat, the work being linear in the length. run.sh sets the same text
// against a LOVE program (text mode) that draws it with love.graphics.printf.
//
//   bench_text_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_device.h"
#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/texture_table.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/text_drawing.h"
#include "runner/wiring.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCharacters = 10000;
constexpr int kWrap = 600;

// The same sentence again and again, cut to the length: the text of text.lua.
std::string Text(size_t length) {
  const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
  std::string text;
  while (text.size() < length) text += sentence;
  text.resize(length);
  return text;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  // Linear filtering, as LOVE draws by default.
  GR_Texture_SetInterpolation(true);
  const int32_t font = Font_Add("DejaVu Sans", 16, false, false, 32, 127);
  if (Font_Get(font)->Glyphs().empty()) {
    std::fprintf(stderr, "DejaVu Sans is missing: scripts/install_deps.sh installs fonts-dejavu-core\n");
    return 1;
  }
  GR_Text_SetFont(font);
  g_DrawColour = 0xFFFFFFFFu;
  const std::string text = Text(kCharacters);
  auto frame = [&] {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
    GR_Text_Draw(20, 10, text.c_str(), -1, kWrap);
    BenchDevice_FinishFrame();
  };
  frame();  // warm-up: the glyphs reach the cache
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    frame();
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = Seconds(start);
  std::printf("runner (text): %d frames, %.2f ms/frame, %.2f M characters/s, %.1f draw calls/frame\n", frames,
              1000.0 * seconds / frames, kCharacters * frames / seconds / 1e6, (double)drawCalls / frames);

  for (size_t length : {25000u, 50000u, 100000u}) {
    const std::string word(length, 'W');
    const auto begin = std::chrono::steady_clock::now();
    const int32_t width = GR_Text_StringWidth(word.c_str(), -1, kWrap);
    const double taken = Seconds(begin);
    std::printf("runner (unbroken word of %zu KB): %.2f ms, %.1f ns/character, widest line %d\n", length / 1000,
                1000.0 * taken, 1e9 * taken / length, width);
  }
  Font_Free();
  GR_Texture_FreeAll();
  BenchDevice_Stop();
  return 0;
}
