// Drawing of particle systems: each live particle as a frame of its type's
// sprite, as the package's own image of its shape, or as the runtime's own
// shape texture (batched as textured triangles); and the depth walk the rooms
// without layers draw their systems by.
#include <cmath>

#include "core/colour.h"
#include "graphics/builtin_images.h"
#include "graphics/device_textures.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/vertex_batch.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "world/particle_systems.h"

namespace {

// A shape number indexes this list, and the same number plus 1 goes to
// Common_CreateBuiltinImageTexture, so changing the order changes both the package image and the
// fallback texture a type gets.
const char* const kShapeNames[PARTICLE_SHAPE_COUNT] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square",    "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere",    "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow",
};

// Both arrays are indexed by shape number. The textures are released in Particle_FreeTextures; the
// items are only pointed to and are not freed here.
struct ShapePictures {
  // The package's own image of each shape, when it brings one.
  TPageEntry* items[PARTICLE_SHAPE_COUNT] = {};
  // The runtime's own shape textures, made on first use.
  CTexture* textures[PARTICLE_SHAPE_COUNT] = {};
  // Set even when a texture could not be made, so a failure is not tried again for each particle;
  // Particle_FreeTextures clears it.
  bool texturesMade = false;
};
ShapePictures s_shapes;

// Blend mode numbers.
constexpr int32_t kBlendNormal = 0;
constexpr int32_t kBlendAdd = 1;

// A triangle wave: p of 0, 1, 2 and 3 gives -1, 0, 1 and 0.
float Triangle(float p) { return (p > 2.0f ? 4.0f - p : p) - 1.0f; }

// The six corners of the shape texture's quad round the particle's centre,
// turned by h degrees.
void EmitShape(CTexture* texture, float x, float y, float xscale, float yscale, float h, uint32_t colour) {
  auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, 24, 6));
  if (v == nullptr) return;
  // The centre is cut to whole pixels toward zero, 10.7 to 10 and -3.5 to -3, while the corner
  // offsets keep their fractions.
  const float cx = std::trunc(x), cy = std::trunc(y);
  // Half the sides of the quad: at scale 1 it is 64 pixels wide and high.
  const float w = 32.0f * xscale, h2 = 32.0f * yscale;
  // Each row is a corner's side in x and y, then its texture coordinates; the two triangles share
  // the diagonal from top left to bottom right.
  static const float kCorners[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1},
                                       {1, 1, 1, 1},   {-1, 1, 0, 1}, {-1, -1, 0, 0}};
  const bool turned = std::fabs(h) >= 0.0001f;
  const float r = h * 0.017453292f;
  const float c = turned ? std::cos(r) : 1.0f, s = turned ? std::sin(r) : 0.0f;
  for (int i = 0; i < 6; ++i) {
    const float dx = kCorners[i][0] * w, dy = kCorners[i][1] * h2;
    // With y growing downward these signs turn the quad counterclockwise on screen: at 90 degrees
    // the right edge moves to the top.
    v[i].x = turned ? cx + (c * dx + s * dy) : cx + dx;
    v[i].y = turned ? cy + (-s * dx + c * dy) : cy + dy;
    v[i].z = g_DrawDepth;
    v[i].colour = colour;
    v[i].u = kCorners[i][2];
    v[i].v = kCorners[i][3];
  }
}

// Draws one particle; one without a picture is passed over.
void DrawParticle(const ParticleSystem& s, const Particle& p, const ParticleType& t, bool& additive) {
  const int32_t a = p.age, seed = p.wiggleSeed;
  // The wiggle is worked out for this drawing only and never stored in the particle. It repeats
  // every 16 steps: age 3 with seed 5 gives 13 % 16 * 0.25 = 3.25, which Triangle turns into -0.25
  // of the wiggle amount.
  const float h = p.angle + (t.orientationRelative ? p.direction : 0.0f) +
                  t.orientationWiggle * Triangle((float)((a + 2 * seed) % 16) * 0.25f);
  const float l = p.size + t.sizeWiggle * Triangle((float)((a + seed) % 16) * 0.25f);

  // An existing sprite goes before the shape; a type whose sprite is gone falls back to its shape.
  CSprite* sprite = Sprite_Exists(t.sprite) ? Sprite_Get(t.sprite) : nullptr;
  TPageEntry* item = nullptr;
  CTexture* texture = nullptr;
  int32_t frame = 0;
  if (sprite != nullptr) {
    if (sprite->frameCount < 1) return;
    // Stretching spreads the frames over the life: 8 frames at age 15 of 30 give 8 * 15 / 30 = 4.
    // Multiplying first keeps the integer division from giving 0. The result is passed on without
    // being reduced to the frame count.
    if (!t.animate)
      frame = p.startFrame;
    else if (t.stretch)
      frame = (p.life > 0 ? sprite->frameCount * a / p.life : 0) + p.startFrame;
    else
      frame = p.startFrame + a;
  } else {
    // Guards the indexing of both picture arrays below.
    if (t.shape < 0 || t.shape >= PARTICLE_SHAPE_COUNT) return;
    item = s_shapes.items[t.shape];
    if (item == nullptr) {
      Particle_CreateTextures();
      texture = s_shapes.textures[t.shape];
      if (texture == nullptr) return;
    }
  }

  // The mode is switched only where neighbouring particles differ; the flag is the caller's, so it
  // carries over from one particle to the next.
  if (t.additive != 0 && !additive) {
    GR_Draw_SetBlendMode(kBlendAdd);
    additive = true;
  } else if (t.additive == 0 && additive) {
    GR_Draw_SetBlendMode(kBlendNormal);
    additive = false;
  }

  // Particle positions are relative to the system's, so moving a system shifts its live particles
  // too.
  const float x = p.x + s.x, y = p.y + s.y;
  const float xscale = t.xscale * l, yscale = t.yscale * l;
  if (sprite != nullptr) {
    SpriteDraw(sprite, frame, x, y, xscale, yscale, h, (uint32_t)p.colour, p.alpha);
  } else if (item != nullptr) {
    // This call takes the angle in radians, the other two ways of drawing take degrees.
    GR_TPageEntry_Draw(item, 32.0f, 32.0f, x, y, xscale, yscale, h * 0.01745329238474369f, (uint32_t)p.colour,
                       p.alpha);
  } else {
    EmitShape(texture, x, y, xscale, yscale, h, Colour_ToVertex((uint32_t)p.colour, Colour_FloatToByte(p.alpha)));
  }
}

// The systems the depth walk draws.
bool DrawnByDepth(const ParticleSystem* s) { return s != nullptr && s->automaticDraw; }

// The answer when no system is left to draw; a system at this depth or below is never found by the
// walk.
constexpr float kNoDepth = -1e9f;

}  // namespace

// A null entry is what makes DrawParticle turn to the runtime's own texture.
void Particle_InitShapes() {
  for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i) {
    EmbeddedImage* image = GR_EmbeddedImage_Find(kShapeNames[i], true);
    s_shapes.items[i] = image != nullptr ? image->item : nullptr;
  }
}

void Particle_CreateTextures() {
  if (s_shapes.texturesMade) return;
  s_shapes.texturesMade = true;
  for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i) s_shapes.textures[i] = Common_CreateBuiltinImageTexture(i + 1);
}

// Clearing the flag lets the next particle that needs a texture make the set again.
void Particle_FreeTextures() {
  for (CTexture*& texture : s_shapes.textures) {
    if (texture != nullptr) Graphics_FreeTexture(texture);
    texture = nullptr;
  }
  s_shapes.texturesMade = false;
}

void ParticleSystem_Draw(int32_t id) {
  const ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) return;
  bool additive = false;
  // The array may hold spare slots past count, so its size must not be used here.
  const int32_t n = s->count;
  for (int32_t k = 0; k < n; ++k) {
    // Index 0 is the oldest particle. What is drawn later lies on top: with three particles and
    // oldestFirst off the order is 2, 1, 0, leaving the oldest on top.
    const Particle& p = s->particles[(size_t)(s->oldestFirst ? k : n - 1 - k)];
    // A particle made with no life yet to live shows nothing, and hides no
    // other.
    if (p.life < 1) continue;
    // Particles of a destroyed type are skipped here, though they still age and count.
    const ParticleType* t = ParticleType_Get(p.type);
    if (t == nullptr) continue;
    DrawParticle(*s, p, *t, additive);
  }
  GR_Draw_SetBlendMode(kBlendNormal);
}

// ParticleSystem_Draw itself ignores the automatic flag, so the check has to be made here.
void ParticleSystem_DrawIfAutomatic(int32_t id) {
  const ParticleSystem* s = ParticleSystem_Get(id);
  if (s != nullptr && s->automaticDraw) ParticleSystem_Draw(id);
}

float ParticleSystem_MaxDrawDepth() { return ParticleSystem_NextDrawDepth(INFINITY); }

// One step of the walk from the greatest depth down: with systems at 100, 50, 50 and -10
// successive calls give 100, 50, -10 and then kNoDepth. The strict comparison is what moves the
// walk on.
float ParticleSystem_NextDrawDepth(float depth) {
  float best = kNoDepth;
  for (int32_t id = 0; id < ParticleSystem_TableLength(); ++id) {
    const ParticleSystem* s = ParticleSystem_Get(id);
    if (DrawnByDepth(s) && s->depth < depth && s->depth > best) best = s->depth;
  }
  return best;
}

// Systems that share a depth are drawn in the order of their ids.
void ParticleSystem_DrawAtDepth(float depth) {
  for (int32_t id = 0; id < ParticleSystem_TableLength(); ++id) {
    const ParticleSystem* s = ParticleSystem_Get(id);
    if (DrawnByDepth(s) && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(id);
  }
}
