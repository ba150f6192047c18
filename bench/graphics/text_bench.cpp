// Wrapped text through the text layer (GR_Text_Draw with a maximum width) in
// a TrueType font, on an off-screen context (Mesa's software rasteriser), in
// two shapes: 10,000 characters a frame of DejaVu Sans at 16 points in one
// text wrapped at 600 pixels; then 2,000 short lines a frame of the same
// face, each its own call wrapped at 240 pixels (most take two rows), as a
// game's labels and dialogue are drawn. Reports frame time, characters per
// second and draw calls per frame. Then the line splitting of one unbroken
// word of 25, 50 and 100 KB at 600 pixels, measured (string_width_ext): the
// time per character stays flat, the work being linear in the length.
// run.sh sets the same texts against a LOVE program (text mode, MODE=chars
// and MODE=lines) that draws them with love.graphics.printf.
//
//   bench_text_bench [frames] [chars|lines|word]   (one shape only, e.g. for a profiler)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
constexpr int kLines = 2000;
constexpr int kLineWrap = 240;

// The same sentence again and again, cut to the length: the text of text.lua.
std::string Text(size_t length) {
  const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
  std::string text;
  while (text.size() < length) text += sentence;
  text.resize(length);
  return text;
}

// Line i of the second shape and where it is drawn: the lines of text.lua.
std::string Line(int i) {
  static const char* const kWords[] = {"quick", "brown", "lazy", "sleepy", "clever", "golden"};
  return "Line " + std::to_string(i + 1) + ": the " + kWords[i % 6] + " fox jumps over the " + kWords[(i / 6) % 6] +
         " dog.";
}
float LineX(int i) { return (float)(10 + (i % 3) * 200); }
float LineY(int i) { return (float)((i * 7) % 440); }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string only = argc > 2 ? argv[2] : "";
  auto runs = [&](const char* shape) { return only.empty() || only == shape; };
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
  std::vector<std::string> lines;
  size_t lineCharacters = 0;
  for (int i = 0; i < kLines; i++) {
    lines.push_back(Line(i));
    lineCharacters += lines.back().size();
  }
  // One warm-up frame (the glyphs reach the cache), then the timed ones.
  double drawCalls = 0.0;
  auto timed = [&](auto&& draw) {
    auto frame = [&] {
      Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
      draw();
      BenchDevice_FinishFrame();
    };
    frame();
    const auto start = std::chrono::steady_clock::now();
    int calls = 0;
    for (int f = 0; f < frames; f++) {
      frame();
      calls += Graphics_LastFrameCounters().drawCalls;
    }
    drawCalls = (double)calls / frames;
    return Seconds(start);
  };
  if (runs("chars")) {
    const double seconds = timed([&] { GR_Text_Draw(20, 10, text.c_str(), -1, kWrap); });
    std::printf("runner (text): %d frames, %.2f ms/frame, %.2f M characters/s, %.1f draw calls/frame\n", frames,
                1000.0 * seconds / frames, kCharacters * frames / seconds / 1e6, drawCalls);
  }
  if (runs("lines")) {
    const double seconds = timed([&] {
      for (int i = 0; i < kLines; i++) GR_Text_Draw(LineX(i), LineY(i), lines[(size_t)i].c_str(), -1, kLineWrap);
    });
    std::printf("runner (text, %d lines): %d frames, %.2f ms/frame, %.2f M characters/s, %.1f draw calls/frame\n",
                kLines, frames, 1000.0 * seconds / frames, (double)lineCharacters * frames / seconds / 1e6,
                drawCalls);
  }

  for (size_t length : {25000u, 50000u, 100000u}) {
    if (!runs("word")) break;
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
