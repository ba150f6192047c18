// The ready-made effects: their two systems, their particle types and the
// builders that set the types and make the particles of each kind.
#include "world/effects.h"

#include <cmath>

#include "core/random.h"
#include "core/run_settings.h"
#include "world/particle_systems.h"
#include "world/room_services.h"

namespace {

constexpr int kSizes = 3;

// Ids of the two shared systems; -1 until Effect_EnsureSystems makes them, and again after
// Effect_Reset.
int32_t s_systemBelow = -1;
int32_t s_systemAbove = -1;
bool s_typesMade = false;

// The effect types, one per size unless said otherwise.
struct EffectTypes {
  // For each size, index 0 is the burst of 20 coloured particles and index 1 the single particle
  // of colour 0 made with them.
  int32_t explosion[kSizes][2];
  int32_t ring[kSizes], ellipse[kSizes], firework[kSizes], smoke[kSizes], smokeUp[kSizes];
  int32_t star[kSizes], spark[kSizes], flare[kSizes], cloud[kSizes];
  int32_t rain, snow;
};
EffectTypes s_types;

// Only creates the types. Shapes, sizes, speeds and lives are set by the builders on every call,
// because they depend on the time factor k, which may differ from call to call.
void MakeTypes() {
  for (int i = 0; i < kSizes; ++i) {
    s_types.explosion[i][0] = ParticleType_Create();
    s_types.explosion[i][1] = ParticleType_Create();
  }
  // The list holds pointers to the first elements of the arrays, so row[i] writes into s_types
  // itself.
  for (int32_t* row : {s_types.ring, s_types.ellipse, s_types.firework, s_types.smoke, s_types.smokeUp, s_types.star,
                       s_types.spark, s_types.flare, s_types.cloud})
    for (int i = 0; i < kSizes; ++i) row[i] = ParticleType_Create();
  s_types.rain = ParticleType_Create();
  s_types.snow = ParticleType_Create();
  s_typesMade = true;
}

// A life in steps: the value rounded to the nearest integer, ties to even.
int32_t Steps(double v) { return (int32_t)std::nearbyint(v); }

// One value per size: small, medium, large.
struct Sized {
  double v[kSizes];
  double operator[](int i) const { return v[i]; }
};

void Spin(int32_t t) { ParticleType_Orientation(t, 0, 360, 0, 0, false); }

void Explosion(int32_t system, int s, float x, float y, int32_t colour, double k) {
  const int32_t first = s_types.explosion[s][0], second = s_types.explosion[s][1];
  const Sized size{{0.1, 0.3, 0.4}}, grow{{0.05, 0.1, 0.2}}, speed{{2, 4, 7}}, slow{{-0.1, -0.18, -0.2}};
  const Sized lifeMin{{10, 12, 15}}, lifeMax{{15, 17, 20}};
  ParticleType_Shape(first, ParticleShape_Explosion);
  ParticleType_Size(first, (float)size[s], (float)size[s], (float)(grow[s] * k), 0);
  ParticleType_Speed(first, (float)(speed[s] * k), (float)(speed[s] * k), (float)(slow[s] * k), 0);
  ParticleType_Life(first, Steps(lifeMin[s] / k), Steps(lifeMax[s] / k));
  Spin(first);
  ParticleType_Direction(first, 0, 360, 0, 0);
  ParticleType_Alpha2(first, 0.6f, 0);
  // The second type grows twice as fast as the first, gets no speed here, and has one fixed life
  // equal to the longest of the first type.
  const Sized grow2{{0.1, 0.2, 0.4}};
  ParticleType_Shape(second, ParticleShape_Explosion);
  ParticleType_Size(second, (float)size[s], (float)size[s], (float)(grow2[s] * k), 0);
  ParticleType_Life(second, Steps(lifeMax[s] / k), Steps(lifeMax[s] / k));
  Spin(second);
  ParticleType_Alpha2(second, 0.8f, 0);
  ParticleSystem_CreateParticlesColour(system, x, y, first, colour, 20);
  ParticleSystem_CreateParticlesColour(system, x, y, second, 0, 1);
}

// Ring and ellipse: one particle that grows from nothing and fades.
void Ring(int32_t system, int32_t t, int s, float x, float y, int32_t colour, double k, double grow[kSizes],
          float yscale) {
  // The size starts at 0, so growth times life gives the final size. A medium ring at k = 1 grows
  // 0.25 a step for 13 to 15 steps, to between 3.25 and 3.75; at k = 0.5 it grows 0.125 for 26 to
  // 30 steps and ends at the same size.
  const Sized lifeMin{{10, 13, 18}}, lifeMax{{12, 15, 20}};
  ParticleType_Shape(t, ParticleShape_Ring);
  ParticleType_Size(t, 0, 0, (float)(grow[s] * k), 0);
  ParticleType_Scale(t, 1, yscale);
  ParticleType_Life(t, Steps(lifeMin[s] / k), Steps(lifeMax[s] / k));
  ParticleType_Alpha2(t, 1, 0);
  ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Firework(int32_t system, int s, float x, float y, int32_t colour, double k) {
  // The medium type serves every size.
  const int32_t t = s_types.firework[1];
  const Sized count{{75, 150, 250}}, speed{{3, 6, 8}}, lifeMin{{15, 20, 30}}, lifeMax{{25, 30, 40}};
  const Sized gravity{{0.1, 0.15, 0.17}};
  ParticleType_Shape(t, ParticleShape_Flare);
  ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
  ParticleType_Speed(t, (float)(0.5 * k), (float)(speed[s] * k), 0, 0);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Life(t, Steps(lifeMin[s] / k), Steps(lifeMax[s] / k));
  // Directions are in degrees counterclockwise from the right, so 270 pulls the sparks down.
  ParticleType_Gravity(t, (float)(gravity[s] * k), 270);
  ParticleType_Alpha2(t, 1, 0.4f);
  ParticleSystem_CreateParticlesColour(system, x, y, t, colour, (int32_t)count[s]);
}

void Smoke(int32_t system, int32_t t, int s, float x, float y, int32_t colour, double k, bool up) {
  const Sized count{{6, 11, 16}}, spread{{10, 30, 60}}, sizeMin{{0.2, 0.4, 0.4}}, sizeMax{{0.4, 0.7, 1}};
  const Sized life{{25, 30, 50}};
  ParticleType_Shape(t, ParticleShape_Explosion);
  // The total shrink does not depend on k: 0.01 * k a step over 30 / k steps takes 0.3 off a
  // medium puff.
  ParticleType_Size(t, (float)sizeMin[s], (float)sizeMax[s], (float)(-0.01 * k), 0);
  ParticleType_Alpha2(t, 0.4f, 0);
  ParticleType_Life(t, Steps(life[s] / k), Steps(life[s] / k));
  // Only rising smoke sets a speed and direction. Nothing here sets them back, which is why the
  // two kinds need separate types: with a shared one, plain smoke would rise after the first
  // rising smoke.
  if (up) {
    const Sized speedMin{{3, 5, 6}}, speedMax{{4, 6, 7}};
    ParticleType_Speed(t, (float)(speedMin[s] * k), (float)(speedMax[s] * k), 0, 0);
    ParticleType_Direction(t, 90, 90, 0, 0);
  }
  const int32_t S = (int32_t)spread[s];
  for (int32_t i = 0; i < (int32_t)count[s]; ++i) {
    // The vertical offset is drawn before the horizontal one; swapping the two lines would change
    // the pattern that a given random seed produces. Each puff starts in a square around the
    // point: for medium, S = 30 and the offsets count from x - 15 and y - 15.
    const uint32_t dy = Random_Int(S);
    const uint32_t dx = Random_Int(S);
    ParticleSystem_CreateParticlesColour(system, x - (float)(S / 2) + (float)dx, y - (float)(S / 2) + (float)dy, t,
                                         colour, 1);
  }
}

// Star, spark and flare: one particle of a shape that shrinks away.
void Star(int32_t system, int32_t t, int32_t shape, int s, float x, float y, int32_t colour, double k) {
  // Shrink times life equals the size, so the particle reaches nothing just as it dies: medium
  // 0.03 * 25 = 0.75, large 0.04 * 30 = 1.2. Change one of the three values and the others must
  // follow.
  const Sized size{{0.4, 0.75, 1.2}}, shrink{{-0.02, -0.03, -0.04}}, life{{20, 25, 30}};
  ParticleType_Shape(t, shape);
  ParticleType_Size(t, (float)size[s], (float)size[s], (float)(shrink[s] * k), 0);
  ParticleType_Life(t, Steps(life[s] / k), Steps(life[s] / k));
  Spin(t);
  ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Cloud(int32_t system, int s, float x, float y, int32_t colour, double k) {
  const int32_t t = s_types.cloud[s];
  const Sized size{{2, 4, 8}};
  ParticleType_Shape(t, ParticleShape_Explosion);
  ParticleType_Size(t, (float)size[s], (float)size[s], 0, 0);
  ParticleType_Scale(t, 1, 0.5f);
  // Fades in from nothing to 0.3 and out again, over 100 steps at k = 1 or 200 at k = 0.5.
  ParticleType_Alpha3(t, 0, 0.3f, 0);
  ParticleType_Life(t, Steps(100 / k), Steps(100 / k));
  ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

// Rain and snow fall from along the top of the current room.
void Weather(int32_t system, bool snow, int s, int32_t colour, double k) {
  // Without a current room both sizes are 0: the lives come out as 0 and every particle starts at
  // the same x.
  const int32_t roomWidth = g_CurrentRoom != nullptr ? g_CurrentRoom->width : 0;
  const int32_t roomHeight = g_CurrentRoom != nullptr ? g_CurrentRoom->height : 0;
  int32_t t;
  int32_t count;
  double across;
  if (!snow) {
    t = s_types.rain;
    const Sized n{{2, 5, 9}};
    count = (int32_t)n[s];
    across = 0;
    ParticleType_Shape(t, ParticleShape_Line);
    ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
    ParticleType_Orientation(t, 0, 0, 0, 0, true);
    ParticleType_Speed(t, (float)(7 * k), (float)(7 * k), 0, 0);
    // 260 is ten degrees off straight down, leaning left. The start positions below therefore
    // reach past the right edge, so that the right side of the room gets rain too.
    ParticleType_Direction(t, 260, 260, 0, 0);
    ParticleType_Alpha1(t, 0.4f);
    // Speed times life is 1.4 room heights whatever k is, enough to cross the room from above its
    // top. With a height of 768 and k = 1, a drop lives 154 steps and travels 154 * 7 = 1078
    // pixels.
    ParticleType_Life(t, Steps(roomHeight * 0.2 / k), Steps(roomHeight * 0.2 / k));
  } else {
    t = s_types.snow;
    const Sized n{{1, 3, 7}};
    count = (int32_t)n[s];
    // Snow drifts to both sides (240 to 300 degrees), so its start range is moved 60 pixels to the
    // left.
    across = -60;
    ParticleType_Shape(t, ParticleShape_Snow);
    ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
    ParticleType_Alpha1(t, 0.6f);
    Spin(t);
    ParticleType_Speed(t, (float)(2.5 * k), (float)(3 * k), 0, 0);
    ParticleType_Direction(t, 240, 300, 0, 20);
    ParticleType_Life(t, Steps(roomHeight * 0.5 / k), Steps(roomHeight * 0.5 / k));
  }
  // One call makes only these few particles, so lasting rain or snow needs repeated calls.
  for (int32_t i = 0; i < count; ++i) {
    // The start height lies between -30 and -10, just above the room. For a room 1000 wide, x runs
    // from 0 to 1200 for rain and from -60 to 1140 for snow.
    const double py = Random_Real(20) - 30;
    const double px = Random_Real(1) * 1.2 * roomWidth + across;
    ParticleSystem_CreateParticlesColour(system, (float)px, (float)py, t, colour, 1);
  }
}

}  // namespace

// With target 60 and measured 58 the ratio is about 1.03, giving 30 / 60 = 0.5; with measured 40
// it is 1.5, giving 30 / 40 = 0.75. The first test also keeps a rate of 0 out of the divisions.
// The odd constant is the float 1.2 widened to double.
double Effect_TimeFactor(int32_t targetSpeed, int32_t measuredFps) {
  if (targetSpeed <= 30 || measuredFps <= 30) return 1.0;
  if ((double)targetSpeed / (double)measuredFps < 1.2000000476837158) return 30.0 / targetSpeed;
  return 30.0 / measuredFps;
}

// Runs on every effect and asks whether each system still exists rather than testing for -1, so a
// system destroyed in the meantime is made again with its depth.
void Effect_EnsureSystems() {
  if (!ParticleSystem_Exists(s_systemBelow)) {
    s_systemBelow = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(s_systemBelow, g_PackageV2 ? 50.0f : 100000.0f);
  }
  if (!ParticleSystem_Exists(s_systemAbove)) {
    s_systemAbove = ParticleSystem_Create(-1, true);
    ParticleSystem_Depth(s_systemAbove, g_PackageV2 ? -15000.0f : -100000.0f);
  }
  if (!s_typesMade) MakeTypes();
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour, double k) {
  Effect_EnsureSystems();
  // Read only after Effect_EnsureSystems, which may have just replaced the id.
  const int32_t system = below ? s_systemBelow : s_systemAbove;
  // Keeps the index within 0 to 2, the bounds of every per-size table.
  const int s = size == 0 ? 0 : size == 2 ? 2 : 1;
  switch (kind) {
    case Effect_Explosion:
      Explosion(system, s, x, y, colour, k);
      break;
    case Effect_Ring: {
      double grow[kSizes] = {0.15, 0.25, 0.4};
      Ring(system, s_types.ring[s], s, x, y, colour, k, grow, 1.0f);
      break;
    }
    case Effect_Ellipse: {
      double grow[kSizes] = {0.2, 0.35, 0.6};
      Ring(system, s_types.ellipse[s], s, x, y, colour, k, grow, 0.5f);
      break;
    }
    case Effect_Firework:
      Firework(system, s, x, y, colour, k);
      break;
    case Effect_Smoke:
      Smoke(system, s_types.smoke[s], s, x, y, colour, k, false);
      break;
    case Effect_SmokeUp:
      Smoke(system, s_types.smokeUp[s], s, x, y, colour, k, true);
      break;
    case Effect_Star:
      Star(system, s_types.star[s], ParticleShape_Star, s, x, y, colour, k);
      break;
    case Effect_Spark:
      Star(system, s_types.spark[s], ParticleShape_Spark, s, x, y, colour, k);
      break;
    case Effect_Flare:
      Star(system, s_types.flare[s], ParticleShape_Flare, s, x, y, colour, k);
      break;
    case Effect_Cloud:
      Cloud(system, s, x, y, colour, k);
      break;
    case Effect_Rain:
      Weather(system, false, s, colour, k);
      break;
    case Effect_Snow:
      Weather(system, true, s, colour, k);
      break;
    default:
      break;
  }
}

// Removes the particles but keeps the systems and types for the next effect.
void Effect_Clear() {
  ParticleSystem_ClearParticles(s_systemBelow);
  ParticleSystem_ClearParticles(s_systemAbove);
}

int32_t Effect_SystemBelow() { return s_systemBelow; }
int32_t Effect_SystemAbove() { return s_systemAbove; }

// Destroys nothing, only drops the ids. The flag must go with them, or the next effect would set
// types that the fresh run has freed.
void Effect_Reset() {
  s_systemBelow = -1;
  s_systemAbove = -1;
  s_typesMade = false;
}
