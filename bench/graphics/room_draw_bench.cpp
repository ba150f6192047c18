// A whole room frame through DrawRoom, on an off-screen context (Mesa's
// software rasteriser): a 60 x 34 tilemap of 16 x 16 tiles (some mirrored,
// flipped or turned) under 2,000 sprite elements of 16 x 16 frames, each
// turning a little every frame, and over them a 5,000-particle system (the
// particles of particle_bench.cpp, stepped every frame), drawn through the
// application surface onto a 640 x 480 back buffer. Reports frame time and
// draw calls per frame. run.sh draws the same scene with LOVE (room mode): a
// SpriteBatch of the map, one of the sprites and a ParticleSystem, into a
// canvas drawn onto the window.
//
//   bench_room_draw_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_device.h"
#include "bench_particles.h"
#include "game/room_frame.h"
#include "graphics/drawing_settings.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "runner/wiring.h"
#include "sprite_fixture.h"
#include "world/room_drawing.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kMapW = 60, kMapH = 34, kTile = 16, kSetColumns = 8, kSetTiles = 32;
constexpr int kSprites = 2000;

// The tile set: 8 x 4 tiles of 16 x 16, each a colour of its own with a
// darker diagonal.
std::vector<uint8_t> TileSetPixels() {
  const int w = kSetColumns * kTile, h = kSetTiles / kSetColumns * kTile;
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int t = (y / kTile) * kSetColumns + x / kTile;
      const bool diagonal = x % kTile == y % kTile;
      uint8_t* p = &rgba[((size_t)y * w + x) * 4];
      p[0] = (uint8_t)(diagonal ? 40 : 60 + t * 6);
      p[1] = (uint8_t)(diagonal ? 40 : 200 - t * 5);
      p[2] = (uint8_t)(diagonal ? 40 : t * 8);
      p[3] = 255;
    }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  std::unique_ptr<GlContext> context = BenchDevice_Start(kWidth, kHeight);
  if (context == nullptr) return 1;
  GR_Texture_SetInterpolation(true);
  Layer_InitPools();

  const std::vector<uint8_t> setPixels = TileSetPixels();
  CBackground* tileSet = Background_Get(Background_AddEmpty());
  tileSet->texture = GR_Texture_CreateFromData(kSetColumns * kTile, kSetTiles / kSetColumns * kTile,
                                               setPixels.data(), (int32_t)setPixels.size());
  tileSet->tileWidth = tileSet->tileHeight = kTile;
  tileSet->columns = kSetColumns;
  tileSet->framesPerTile = 1;
  tileSet->tileCount = kSetTiles;
  std::vector<uint32_t> table(kSetTiles);
  for (int t = 0; t < kSetTiles; t++) table[t] = (uint32_t)t;
  tileSet->tileIds = reinterpret_cast<const uint8_t*>(table.data());

  // The sprite: one 16 x 16 frame, origin at its centre.
  testsprite::Shape shape;
  shape.frames = 1;
  shape.width = shape.height = 16;
  shape.originX = shape.originY = 8;
  CSprite* sprite = testsprite::Make(0, shape);
  for (int i = 0; i < 256; i++)
    sprite->bitmaps[0]->buffer.pixels[i] = (i % 16 == 0 || i / 16 == 0) ? 0xFFFFFFFFu : 0xFFE08020u;
  sprite->MakeTextures();
  sprite->MakeOwnEntries();

  CRoom* room = new CRoom();
  room->width = kMapW * kTile;
  room->height = kMapH * kTile;
  g_CurrentRoom = room;
  g_AppSurfaceWidth = kWidth;
  g_AppSurfaceHeight = kHeight;

  std::mt19937 random(1);
  std::vector<uint32_t> cells((size_t)kMapW * kMapH);
  for (uint32_t& cell : cells) cell = (1 + random() % (kSetTiles - 1)) | (random() % 8) << 28;
  CLayer* tiles = Layer_Create(room, 100, "Tiles");
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  map->tileSet = 0;
  map->width = kMapW;
  map->height = kMapH;
  map->cells = cells.data();
  Layer_AddElement(room, tiles, map, false);

  CLayer* assets = Layer_Create(room, 0, "Assets");
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<LayerSpriteElement*> elements;
  for (int i = 0; i < kSprites; i++) {
    LayerSpriteElement* e = g_SpriteElementPool.Take();
    e->spriteIndex = 0;
    e->x = unit(random) * kWidth;
    e->y = unit(random) * kHeight;
    e->angle = unit(random) * 360.0f;
    Layer_AddElement(room, assets, e, false);
    elements.push_back(e);
  }

  CLayer* effects = Layer_Create(room, -100, "Effects");
  const int32_t system = BenchParticles_Start(effects->id, kWidth, kHeight);

  auto frame = [&] {
    for (LayerSpriteElement* e : elements) e->angle += 1.0f;
    ParticleSystem_Update(system);
    DrawRoom();
    BenchDevice_FinishFrame();
  };
  frame();  // warm-up: the application surface is made
  const auto start = std::chrono::steady_clock::now();
  int drawCalls = 0;
  for (int f = 0; f < frames; f++) {
    frame();
    drawCalls += Graphics_LastFrameCounters().drawCalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("runner (room): %d frames, %.2f ms/frame, %d particles, %.1f draw calls/frame\n", frames,
              1000.0 * seconds / frames, ParticleSystem_ParticleCount(system), (double)drawCalls / frames);
  Particle_ResetAll();
  Particle_FreeTextures();
  g_CurrentRoom = nullptr;
  room->Clear();
  delete room;
  Background_Clear();
  Sprite_Reset();
  GR_Texture_FreeAll();
  BenchDevice_Stop();
  return 0;
}
