// draw_sprite_ext called 10,000 times a frame by a script, on an off-screen
// context (Mesa's software rasteriser): the script's loop works out each
// sprite's frame, place, scale and angle from its counter and calls the
// built-in through the interpreter, as a draw event would. The sprite has 64
// frames on one 256 x 256 page (24 x 24 images trimmed into 32 x 32 boxes,
// origin at the box's centre); every other sprite is turned, all are scaled
// 0.5 to 1.49. Reports frame time and sprites per second. run.sh runs the
// same loop written in Lua against LOVE's love.graphics.draw
// (builtin_sprites.lua).
//
//   bench_sprite_builtin_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_device.h"
#include "cell_page.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "game/general_settings.h"
#include "graphics/drawing_settings.h"
#include "graphics/texture_table.h"
#include "package_writer.h"
#include "resources/sprite.h"
#include "resources/sprite_draw_builtins.h"
#include "resources/sprite_table.h"
#include "runner/wiring.h"
#include "script/code.h"
#include "script/variables.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// for (i = 0; i < 10000; i++)
//   draw_sprite_ext(0, i & 63, i * 37 % 640, i * 101 % 480, s, s, (i & 1) * (i % 360), c_white, 1)
// with s = 0.5 + i % 100 / 100.
const char kLoop[] = R"(
        .local i 0
        .local s 1
        push.i 0
        conv.i.v
        pop.v.v local.i
loop:   push.l.v i
        push.i.e 100
        conv.i.v
        mod.v.v
        push.i.e 100
        conv.i.v
        div.v.v
        push.d 0.5
        conv.d.v
        add.v.v
        pop.v.v local.s
        push.i.e 1
        conv.i.v
        push.i 16777215
        conv.i.v
        push.l.v i
        push.i.e 1
        conv.i.v
        and.v.v
        push.l.v i
        push.i.e 360
        conv.i.v
        mod.v.v
        mul.v.v
        push.l.v s
        push.l.v s
        push.l.v i
        push.i.e 101
        conv.i.v
        mul.v.v
        push.i.e 480
        conv.i.v
        mod.v.v
        push.l.v i
        push.i.e 37
        conv.i.v
        mul.v.v
        push.i.e 640
        conv.i.v
        mod.v.v
        push.l.v i
        push.i.e 63
        conv.i.v
        and.v.v
        push.i.e 0
        conv.i.v
        call.i draw_sprite_ext, 9
        popz.v
        push.l.v i
        push.i.e 1
        conv.i.v
        add.v.v
        pop.v.v local.i
        push.l.v i
        push.i 10000
        conv.i.v
        set.v.v lt
        bt loop
        exit.i
)";

struct ChunkAt {
  uint32_t data = 0, size = 0;
};

ChunkAt Find(const std::vector<uint8_t>& image, const char* tag) {
  for (size_t pos = 8; pos + 8 <= image.size();) {
    uint32_t size;
    std::memcpy(&size, image.data() + pos + 4, 4);
    if (std::memcmp(image.data() + pos, tag, 4) == 0) return {(uint32_t)pos + 8, size};
    pos += 8 + size;
  }
  return {};
}

// The package of the loop, read as the loader reads its code; false with the
// reason on standard error.
bool LoadLoop(std::vector<uint8_t>& image) {
  tools::GamePackageBuilder builder(15);
  builder.add_code("draw", kLoop);
  image = builder.build();
  Package_SetImage(PackageImage{image.data(), image.size()});
  g_BytecodeV15 = 1;
  g_BytecodeVersion = 15;
  const ChunkAt code = Find(image, "CODE"), vari = Find(image, "VARI"), func = Find(image, "FUNC"),
                strg = Find(image, "STRG");
  if (strg.size >= 4) {
    std::memcpy(&g_StringCount, image.data() + strg.data, 4);
    g_StringTable = reinterpret_cast<const uint32_t*>(image.data() + strg.data + 4);
  }
  g_HasCodeChunk = 1;
  std::memcpy(&g_CodeEntryCount, image.data() + code.data, 4);
  g_CodeEntries = reinterpret_cast<const uint32_t*>(image.data() + code.data + 4);
  const PackageImage package{image.data(), image.size(), 15};
  std::string why;
  if ((vari.size > 0 && !Variable_LoadChunk(image.data() + vari.data, vari.size, package, &why)) ||
      !Function_LoadChunk(image.data() + func.data, func.size, package, &why) ||
      !Code_LoadChunk(image.data() + code.data, code.size, package, &why)) {
    std::fprintf(stderr, "the loop does not load: %s\n", why.c_str());
    return false;
  }
  return true;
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
  // Sprite 0: one frame an item of the page.
  std::vector<TPageEntry> items = CellPageItems(page);
  std::vector<TPageEntry*> frameItems;
  for (TPageEntry& item : items) frameItems.push_back(&item);
  CSprite* sprite = Sprite_Get(Sprite_AddNamed("spr_cells"));
  sprite->width = sprite->height = kCellSize;
  sprite->xOrigin = sprite->yOrigin = kCellSize / 2;
  sprite->frameCount = (int32_t)items.size();
  sprite->cullRadius = kCellSize;
  sprite->packageItems = std::make_shared<std::vector<TPageEntry*>>(frameItems);

  GR_RegisterSpriteDrawFunctions();
  std::vector<uint8_t> image;
  if (!LoadLoop(image)) return 1;
  CCode loop(0, 0);
  auto frame = [&] {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 3);
    Code_Execute(nullptr, nullptr, &loop, nullptr);
    BenchDevice_FinishFrame();
  };
  frame();  // warm-up
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    frame();
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (draw_sprite_ext from a script): %d frames, %.2f ms/frame, %.2f M sprites/s, %.1f draw "
              "calls/frame\n",
              frames, 1000.0 * seconds / frames, 10000.0 * frames / seconds / 1e6, (double)drawCalls / frames);
  Sprite_Reset();
  GR_Texture_FreeAll();
  BenchDevice_Stop();
  return 0;
}
