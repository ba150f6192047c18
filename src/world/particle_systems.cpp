// Particle types, systems and emitters: their tables and settings, the making
// of particles, the systems' elements on the current room's layers, and one
// step of a system.
#include "world/particle_systems.h"

#include <cmath>

#include "core/colour.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/random.h"
#include "core/run_settings.h"
#include "script/error_report.h"
#include "world/effects.h"
#include "world/room_layers.h"
#include "world/room_services.h"
#include "script/profiler.h"

namespace {

// Slots of freed types and systems hold null and are reused.
std::vector<ParticleType*> s_types;
// The tables hold pointers, so a record stays where it is when its table grows; only its slot
// number is its id.
std::vector<ParticleSystem*> s_systems;

// Slots added at a time when a system's particle array is full.
constexpr int32_t kParticleGrowth = 100;
// Degrees to radians as the motion works it out (pi rounded to a float).
constexpr double kDegreesToRadians = 3.1415927410125732 / 180.0;

// The first empty slot wins: a table of A, null, C gives id 1. An id kept after its record was
// freed can therefore come to mean a newer record.
template <typename T>
int32_t TakeSlot(std::vector<T*>& table, T* record) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == nullptr) {
      table[i] = record;
      return (int32_t)i;
    }
  }
  table.push_back(record);
  return (int32_t)table.size() - 1;
}

// Negative ids, ids past the end and freed slots all come out as null, which the getters below
// rely on.
template <typename T>
T* SlotOf(const std::vector<T*>& table, int32_t id) {
  return (id >= 0 && (size_t)id < table.size()) ? table[(size_t)id] : nullptr;
}

// The pointer leads into the system's emitter array, so it is good only until that array grows or
// is cleared.
ParticleEmitter* EmitterOf(int32_t system, int32_t emitter) {
  ParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr || emitter < 0 || (size_t)emitter >= s->emitters.size()) return nullptr;
  ParticleEmitter* e = &s->emitters[(size_t)emitter];
  return e->exists ? e : nullptr;
}

// A draw in [min, max) by the distribution; min without a draw when the range
// is empty or reversed.
double RandomInRange(double min, double max, int32_t distribution) {
  if (max - min <= 0.0) return min;
  if (distribution != ParticleDistribution_Gaussian && distribution != ParticleDistribution_InverseGaussian)
    return min + Random_Real(1.0) * (max - min);
  double x;
  // Rejection sampling of a bell curve: x is spread evenly from -3 to 3 and kept with the chance
  // exp(-x*x/2), about 0.14 at x = 2. Each round takes two random numbers, so how many a call uses
  // up varies.
  do {
    x = (Random_Real(1.0) - 0.5) * 6.0;
  } while (!(Random_Real(1.0) < std::exp(-0.5 * x * x)));
  // Maps -3..3 onto the range, so x = 0 lands in its middle.
  if (distribution == ParticleDistribution_Gaussian) return min + (x + 3.0) * 0.1666666716337204 * (max - min);
  // Swaps the two halves of the curve, so values crowd at both ends: x = 0.5 lands at 0.08 of the
  // range, and x = -0.5 becomes 5.5 and lands at 0.92.
  if (x < 0.0) x += 6.0;
  return min + x * 0.1666666716337204 * (max - min);
}

double Linear(float min, float max) { return RandomInRange(min, max, ParticleDistribution_Linear); }

// Three channels, each drawn in its range (min, max pairs) and truncated.
void DrawChannels(const int32_t ranges[6], int32_t out[3]) {
  // A pair with equal ends gives that value and uses up no random number.
  for (int k = 0; k < 3; ++k) out[k] = Crt_DoubleToInt32(Linear((float)ranges[2 * k], (float)ranges[2 * k + 1]));
}

// The colour over the particle's life; at creation the mode's first colour
// or a random one.
void UpdateColour(Particle& p, const ParticleType& t) {
  const int32_t* c = t.colours;
  // After creation only the two- and three-colour modes change the colour. The random modes keep
  // what they drew, because UpdateLooks runs after AgeParticles and so never sees an age of 0.
  if (p.age > 0 && p.life > 0) {
    if (t.colourMode == PartColourMode_Two) {
      float f = (float)p.age / (float)p.life;
      if (f > 1.0f) f = 1.0f;
      p.colour = (int32_t)Colour_Merge((uint32_t)c[0], (uint32_t)c[1], f);
    } else if (t.colourMode == PartColourMode_Three) {
      // Runs from 0 to 2 over the life, the second colour being reached at half of it: with a life
      // of 10, age 2 gives 0.4 between the first and second, age 7 gives 1.4, which is 0.4 between
      // the second and third.
      const float e = (float)(p.age * 2) / (float)p.life;
      if (e > 2.0f)
        p.colour = c[2];
      else if (e >= 1.0f)
        p.colour = (int32_t)Colour_Merge((uint32_t)c[1], (uint32_t)c[2], e - 1.0f);
      else
        p.colour = (int32_t)Colour_Merge((uint32_t)c[0], (uint32_t)c[1], e);
    }
    return;
  }
  switch (t.colourMode) {
    case PartColourMode_One:
    case PartColourMode_Two:
    case PartColourMode_Three:
      p.colour = c[0];
      break;
    case PartColourMode_RGB: {
      int32_t rgb[3];
      DrawChannels(c, rgb);
      // Red lies in the lowest byte. Each channel keeps only its low 8 bits, so 300 becomes 44.
      p.colour = (rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16;
      break;
    }
    case PartColourMode_HSV: {
      int32_t hsvDrawn[3];
      DrawChannels(c, hsvDrawn);
      HSVColour hsv;
      Colour_MakeHSV(&hsv, (uint8_t)hsvDrawn[0], (uint8_t)hsvDrawn[1], (uint8_t)hsvDrawn[2]);
      p.colour = (int32_t)Colour_FromHSV(&hsv);
      break;
    }
    case PartColourMode_Mix:
      // One random point between the two colours, kept for the whole life.
      p.colour = (int32_t)Colour_Merge((uint32_t)c[0], (uint32_t)c[1], (float)Random_Real(1.0));
      break;
    default:
      break;
  }
}

// A new particle of the type at (x, y); the random draws come in a fixed
// order, so a seeded game replays them.
void InitParticle(Particle& p, int32_t typeId, const ParticleType& t, float x, float y) {
  // The slot may still hold a dead particle's data, so every field is set back first.
  p = Particle();
  p.alive = true;
  p.type = typeId;
  p.x = p.xprevious = x;
  p.y = p.yprevious = y;
  p.speed = (float)Linear(t.speed.min, t.speed.max);
  p.direction = (float)Linear(t.direction.min, t.direction.max);
  p.angle = (float)Linear(t.orientation.min, t.orientation.max);
  p.life = Crt_DoubleToInt32(Linear((float)t.lifeMin, (float)t.lifeMax));
  p.age = 0;
  // Needs the age of 0 set above to take the creation branch. In the random modes it draws numbers
  // between those for life and size, so moving it would change what a seed gives.
  UpdateColour(p, t);
  p.alpha = t.alpha1;
  p.size = (float)Linear(t.size.min, t.size.max);
  // Without randomFrame no number is drawn, so the setting also shifts all later draws.
  p.startFrame = t.randomFrame ? (int32_t)Random_Int(10000) : 0;
  // Puts particles of one type out of step with each other in their wiggles.
  p.wiggleSeed = (int32_t)Random_Int(100000);
}

// Makes count particles; false (and a console line naming the caller's
// built-in) for a bad system or type.
bool MakeParticles(int32_t id, float x, float y, int32_t typeId, int32_t count, bool colour, int32_t newColour) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) {
    g_DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
    return false;
  }
  const ParticleType* t = ParticleType_Get(typeId);
  if (t == nullptr) {
    g_DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
    return false;
  }
  // A count of 0 or less makes nothing and still counts as success.
  for (int32_t k = 0; k < count; ++k) {
    // Resizing can move the array, so callers must not use a Particle reference after this. A full
    // array of 100 grows to 200 slots.
    if ((size_t)s->count >= s->particles.size()) s->particles.resize((size_t)s->count + kParticleGrowth);
    Particle& p = s->particles[(size_t)s->count];
    InitParticle(p, typeId, *t, x, y);
    // Set after the normal creation, so a given colour takes the same random draws as the type's
    // own.
    if (colour) p.colour = newColour;
    ++s->count;
  }
  return true;
}

// The number a negative spawn count n becomes: 1 with a chance of 1 in -n,
// else 0.
int32_t SpawnByChance(int32_t n) { return (int32_t)std::trunc(Random_Real(1.0) * -(double)n) == 0 ? 1 : 0; }

// A triangle wave over p in [0, 4), from -1 through 1 and back.
float Triangle(float p) { return (p > 2.0f ? 4.0f - p : p) - 1.0f; }

// Ages each particle, lets it spawn, then closes the gaps the dead leave. The loop reads count
// afresh each round, so particles spawned into this system here are aged in the same pass.
void AgeParticles(int32_t id, ParticleSystem& s) {
  for (int32_t i = 0; i < s.count; ++i) {
    // Spawning may move the array: the particle is reached by index.
    Particle& p = s.particles[(size_t)i];
    const ParticleType* t = ParticleType_Get(p.type);
    // Counted before the test for death, so a particle with a life of 1 dies in its first step.
    ++p.age;
    // Position and type are copied now because spawning may leave p pointing at freed memory.
    const float x = p.x, y = p.y;
    const int32_t own = p.type;
    if (p.age >= p.life) {
      p.alive = false;
      if (t != nullptr) {
        int32_t n = t->deathNumber;
        // A negative number is a chance: -4 spawns one particle in about a quarter of the cases.
        if (n < 0) n = SpawnByChance(n);
        if (n > 0) ParticleSystem_CreateParticles(id, x, y, t->deathType, n);
      }
      // A dying particle makes its death spawn but not its step spawn.
      continue;
    }
    if (t == nullptr) continue;
    int32_t n = t->stepNumber;
    if (n < 0) n = SpawnByChance(n);
    if (n <= 0) continue;
    // The loop also visits what it spawns, so a type that spawned itself at each step could keep
    // one pass going without end.
    if (t->stepType == own) {
      Error_ShowRuntime("Error: a particle cannot spawn another of the same type", false);
      continue;
    }
    ParticleSystem_CreateParticles(id, x, y, t->stepType, n);
  }
  // Moves the living down in their order, which drawing by age depends on: of alive, dead, alive
  // the third goes to slot 1 and count becomes 2.
  int32_t kept = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    if (!s.particles[(size_t)i].alive) continue;
    if (kept != i) s.particles[(size_t)kept] = s.particles[(size_t)i];
    ++kept;
  }
  // Only the count drops; the slots behind it stay allocated and are filled again by
  // MakeParticles.
  s.count = kept;
}

// Moves each particle one step. Those whose type was destroyed stay where they are but go on
// ageing.
void MoveParticles(ParticleSystem& s) {
  for (int32_t i = 0; i < s.count; ++i) {
    Particle& p = s.particles[(size_t)i];
    const ParticleType* t = ParticleType_Get(p.type);
    if (t == nullptr) continue;
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t->speed.increase;
    // A negative increase brings a particle to a stop instead of turning it back.
    if (p.speed < 0.0f) p.speed = 0.0f;
    p.direction += t->direction.increase;
    p.angle += t->orientation.increase;
    // Gravity is added as a vector, and the sum is turned back into direction and speed. Speed 3
    // at direction 0 with gravity 4 at 270 gives hx = 3 and vy = 4, so the direction becomes about
    // 306.9 and the speed 5.
    if (t->gravityAmount != 0.0f) {
      const double d = p.direction * kDegreesToRadians, gd = t->gravityDirection * kDegreesToRadians;
      const double hx = p.speed * std::cos(d) + t->gravityAmount * std::cos(gd);
      const double vy = -p.speed * std::sin(d) - t->gravityAmount * std::sin(gd);
      double direction = p.direction;
      // With no sideways motion the heading is straight down or up; with no motion at all the old
      // direction is kept.
      if (hx != 0.0) {
        const double c = std::atan2(vy, hx) * 180.0 / 3.1415927;
        direction = c <= 0.0 ? -c : 360.0 - c;
      } else if (vy > 0.0) {
        direction = 270.0;
      } else if (vy < 0.0) {
        direction = 90.0;
      }
      // Brings the angle into 0 to 360: a kept direction of -45 becomes 315.
      direction -= 360.0 * std::floor(direction / 360.0);
      p.direction = (float)direction;
      p.speed = (float)std::sqrt(hx * hx + vy * vy);
    }
    const int32_t a = p.age, seed = p.wiggleSeed;
    // The wiggles bend only this step's movement and leave the stored direction and speed alone.
    // Direction repeats every 24 steps and speed every 20, and the different seed multiples keep a
    // particle's waves from running together.
    const double m =
        (p.direction + t->direction.wiggle * Triangle((float)((a + 3 * seed) % 24) / 6.0f)) * kDegreesToRadians;
    // May fall below 0, which moves the particle backward for that step: speed 1 with a wiggle of
    // 3 reaches -2.
    const double u = p.speed + t->speed.wiggle * Triangle((float)((a + 4 * seed) % 20) / 5.0f);
    p.x = (float)(p.x + std::cos(m) * u);
    // Subtracted because y grows downward while directions turn counterclockwise.
    p.y = (float)(p.y - std::sin(m) * u);
  }
}

// Brings size, colour and alpha up to the new age, so it has to run after AgeParticles.
void UpdateLooks(ParticleSystem& s) {
  for (int32_t i = 0; i < s.count; ++i) {
    Particle& p = s.particles[(size_t)i];
    const ParticleType* t = ParticleType_Get(p.type);
    if (t == nullptr) continue;
    p.size += t->size.increase;
    if (p.size < 0.0f) p.size = 0.0f;
    UpdateColour(p, *t);
    // Runs from 0 to 2 over the life, as the colours do: alpha1 to alpha2 in the first half,
    // alpha2 to alpha3 in the second. At age 8 of 10 it is 1.6, giving 0.4 of alpha2 and 0.6 of
    // alpha3.
    float c = 1.0f;
    if (p.life >= 1) c = (float)(p.age * 2) / (float)p.life;
    if (c < 1.0f)
      p.alpha = (1.0f - c) * t->alpha1 + c * t->alpha2;
    else
      p.alpha = (2.0f - c) * t->alpha2 + (c - 1.0f) * t->alpha3;
  }
}

// ---- elements (newer packages) ----

LayerParticleElement* NewElement(int32_t id) {
  // Whoever takes an element must either place it in a room or hand it back to the pool.
  LayerParticleElement* element = g_ParticleElementPool.Take();
  element->systemIndex = id;
  return element;
}

// Takes the system's element out of the current room (an emptied dynamic
// layer goes too).
void RemoveElement(ParticleSystem& s) {
  if (s.elementId != -1) Layer_DestroyElement(g_CurrentRoom, s.elementId, true, false);
  // -1 marks a system without an element, so a second call does nothing and
  // ParticleSystem_AttachToRoom knows to place it again.
  s.elementId = -1;
}

// Places a new element for the system at a depth of the current room; its
// id, or -1 (and no element) when there is no room.
int32_t PlaceAtDepth(int32_t id, float depth) {
  LayerParticleElement* element = NewElement(id);
  const int32_t elementId = Layer_AddElementAtDepth(g_CurrentRoom, Crt_DoubleToInt32(depth), element, true, true);
  // The room did not take the element, so it goes back to the pool.
  if (elementId < 0) g_ParticleElementPool.Return(element);
  return elementId;
}

}  // namespace

// ---- types ----

int32_t ParticleType_Create() { return TakeSlot(s_types, new ParticleType()); }

bool ParticleType_Exists(int32_t id) { return ParticleType_Get(id) != nullptr; }

ParticleType* ParticleType_Get(int32_t id) { return SlotOf(s_types, id); }

// Live particles keep the id. They are neither moved nor drawn while the slot is empty, and follow
// the new type once the slot is used again.
void ParticleType_Destroy(int32_t id) {
  ParticleType* t = ParticleType_Get(id);
  if (t == nullptr) return;
  delete t;
  s_types[(size_t)id] = nullptr;
}

void ParticleType_Clear(int32_t id) {
  ParticleType* t = ParticleType_Get(id);
  if (t == nullptr) return;
  const ParticleType kept = *t;
  *t = ParticleType();
  // The last three colour values and the blend setting outlive a clear; everything else returns to
  // its default.
  for (int i = 3; i < 6; ++i) t->colours[i] = kept.colours[i];
  t->additive = kept.additive;
}

// Ids start again from 0 afterwards.
void ParticleType_FreeAll() {
  for (ParticleType* t : s_types) delete t;
  s_types.clear();
  s_types.shrink_to_fit();
}

void ParticleType_Shape(int32_t id, int32_t shape) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->shape = shape;
    // Drawing prefers an existing sprite, so it must be unset for the shape to show.
    t->sprite = -1;
  }
}

// The shape is left as it was and serves again if the sprite stops existing.
void ParticleType_Sprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool randomFrame) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = randomFrame;
  }
}

// Min and max matter only when a particle is made. The increase is read at every step and the
// wiggle at every drawing, so changing those also affects live particles; the same holds for
// orientation.
void ParticleType_Size(int32_t id, float min, float max, float increase, float wiggle) {
  if (ParticleType* t = ParticleType_Get(id)) t->size = {min, max, increase, wiggle};
}

// Read when drawing, so live particles change at once.
void ParticleType_Scale(int32_t id, float x, float y) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->xscale = x;
    t->yscale = y;
  }
}

// Drawn once at creation; particles already alive keep their life.
void ParticleType_Life(int32_t id, int32_t min, int32_t max) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->lifeMin = min;
    t->lifeMax = max;
  }
}

// The number is per particle and step: 0 spawns nothing, and a negative one is a chance, as in
// SpawnByChance. The type id is not checked until something is spawned.
void ParticleType_Step(int32_t id, int32_t number, int32_t type) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->stepNumber = number;
    t->stepType = type;
  }
}

void ParticleType_Death(int32_t id, int32_t number, int32_t type) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->deathNumber = number;
    t->deathType = type;
  }
}

void ParticleType_Speed(int32_t id, float min, float max, float increase, float wiggle) {
  if (ParticleType* t = ParticleType_Get(id)) t->speed = {min, max, increase, wiggle};
}

void ParticleType_Direction(int32_t id, float min, float max, float increase, float wiggle) {
  if (ParticleType* t = ParticleType_Get(id)) t->direction = {min, max, increase, wiggle};
}

// When relative, the particle's direction of motion is added to its angle at drawing time, without
// changing the stored angle.
void ParticleType_Orientation(int32_t id, float min, float max, float increase, float wiggle, bool relative) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->orientation = {min, max, increase, wiggle};
    t->orientationRelative = relative;
  }
}

// An amount of 0 turns off the whole vector calculation in MoveParticles, whatever the direction.
void ParticleType_Gravity(int32_t id, float amount, float direction) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->gravityAmount = amount;
    t->gravityDirection = direction;
  }
}

namespace {
// Writes only as many slots as there are values and leaves the rest as they were; the longest list
// passed is six.
void SetColours(int32_t id, int32_t mode, std::initializer_list<int32_t> values) {
  ParticleType* t = ParticleType_Get(id);
  if (t == nullptr) return;
  t->colourMode = mode;
  int i = 0;
  for (int32_t v : values) t->colours[i++] = v;
}
}  // namespace

void ParticleType_Colour1(int32_t id, int32_t c1) { SetColours(id, PartColourMode_One, {c1}); }
void ParticleType_Colour2(int32_t id, int32_t c1, int32_t c2) { SetColours(id, PartColourMode_Two, {c1, c2}); }
void ParticleType_Colour3(int32_t id, int32_t c1, int32_t c2, int32_t c3) {
  SetColours(id, PartColourMode_Three, {c1, c2, c3});
}
void ParticleType_ColourRGB(int32_t id, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax) {
  // DrawChannels reads the values as min, max pairs, so this order must stay.
  SetColours(id, PartColourMode_RGB, {rmin, rmax, gmin, gmax, bmin, bmax});
}
void ParticleType_ColourHSV(int32_t id, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax) {
  SetColours(id, PartColourMode_HSV, {hmin, hmax, smin, smax, vmin, vmax});
}
void ParticleType_ColourMix(int32_t id, int32_t c1, int32_t c2) { SetColours(id, PartColourMode_Mix, {c1, c2}); }

void ParticleType_Alpha1(int32_t id, float a) { ParticleType_Alpha3(id, a, a, a); }
// The middle value is the mean, which makes the two halves one straight fade: 1 and 0 give 1, 0.5,
// 0.
void ParticleType_Alpha2(int32_t id, float a1, float a2) { ParticleType_Alpha3(id, a1, (a1 + a2) * 0.5f, a2); }
void ParticleType_Alpha3(int32_t id, float a1, float a2, float a3) {
  if (ParticleType* t = ParticleType_Get(id)) {
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
  }
}

void ParticleType_Blend(int32_t id, bool additive) {
  if (ParticleType* t = ParticleType_Get(id)) t->additive = additive ? 1 : 0;
}

// ---- systems ----

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
  LayerParticleElement* element = nullptr;
  int32_t elementId = -1;
  // The element is placed before a slot is taken, so the early returns leave no half-made system
  // behind. Its index is -1 until the id is known.
  if (g_PackageV2) {
    element = NewElement(-1);
    if (layerId == -1) {
      elementId = Layer_AddElementAtDepth(g_CurrentRoom, 0, element, true, true);
    } else {
      CRoom* target = Layer_GetTargetRoom();
      CLayer* layer = Layer_Get(target, layerId);
      if (target == nullptr || layer == nullptr) {
        g_ParticleElementPool.Return(element);
        return -1;
      }
      // The layer belongs to another room than the current one, so for now the element goes to
      // depth 0 here; the layer id is still remembered for ParticleSystem_AttachToRoom.
      if (target != g_CurrentRoom) {
        elementId = Layer_AddElementAtDepth(g_CurrentRoom, 0, element, true, true);
      } else {
        // A named layer that will not take the element ends the creation, while a failed placing
        // by depth does not.
        elementId = Layer_AddElement(target, layer, element, true);
        if (elementId < 0) {
          g_ParticleElementPool.Return(element);
          return -1;
        }
      }
    }
    if (elementId < 0) {
      // No room to hold it yet: the next room start gives it an element.
      g_ParticleElementPool.Return(element);
      element = nullptr;
    }
  }
  const int32_t id = TakeSlot(s_systems, new ParticleSystem());
  ParticleSystem& s = *s_systems[(size_t)id];
  if (g_PackageV2) {
    if (element != nullptr) element->systemIndex = id;
    s.elementId = elementId;
    s.destroyAtRoomEnd = !persistent;
    if (layerId != -1) {
      s.layerId = layerId;
      // Remembering the layer's depth gives the system a place in later rooms that lack this
      // layer.
      if (element != nullptr && element->layer != nullptr) s.depth = (float)element->layer->depth;
    }
  }
  return id;
}

bool ParticleSystem_Exists(int32_t id) { return ParticleSystem_Get(id) != nullptr; }

ParticleSystem* ParticleSystem_Get(int32_t id) { return SlotOf(s_systems, id); }

int32_t ParticleSystem_TableLength() { return (int32_t)s_systems.size(); }

void ParticleSystem_Clear(int32_t id) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) return;
  // Must come before the reset, which forgets the element's id and would leave the element in the
  // room.
  if (g_PackageV2) RemoveElement(*s);
  *s = ParticleSystem();
}

void ParticleSystem_Destroy(int32_t id) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) return;
  // Clearing first takes the element out of the room before the record it refers to is deleted.
  ParticleSystem_Clear(id);
  delete s;
  s_systems[(size_t)id] = nullptr;
}

// Goes through ParticleSystem_Destroy, not a plain delete, so that each element leaves the current
// room too.
void ParticleSystem_FreeAll() {
  for (size_t i = 0; i < s_systems.size(); ++i) ParticleSystem_Destroy((int32_t)i);
  s_systems.clear();
  s_systems.shrink_to_fit();
}

int32_t ParticleSystem_GetLayer(int32_t id) {
  const ParticleSystem* s = ParticleSystem_Get(id);
  return s != nullptr ? s->layerId : -1;
}

void ParticleSystem_SetLayer(int32_t id, int32_t layerId) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr || !g_PackageV2) return;
  RemoveElement(*s);
  // Kept even when the layer is not found below; the system then has no element until a room start
  // places it.
  s->layerId = layerId;
  CRoom* target = Layer_GetTargetRoom();
  CLayer* layer = Layer_Get(target, layerId);
  if (layer == nullptr || target != g_CurrentRoom) return;
  LayerParticleElement* element = NewElement(id);
  s->elementId = Layer_AddElement(target, layer, element, true);
  if (s->elementId < 0) {
    g_ParticleElementPool.Return(element);
    // If the layer refuses the element, the system is placed by its own depth instead.
    s->elementId = PlaceAtDepth(id, s->depth);
  }
}

void ParticleSystem_Depth(int32_t id, float depth) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) return;
  s->depth = depth;
  // Without layers the stored depth is all that is needed: the depth walk reads it when drawing.
  if (!g_PackageV2) return;
  RemoveElement(*s);
  // Forgetting the layer makes later rooms place the system by depth as well.
  s->layerId = -1;
  s->elementId = PlaceAtDepth(id, depth);
}

void ParticleSystem_DrawOrder(int32_t id, bool oldestFirst) {
  if (ParticleSystem* s = ParticleSystem_Get(id)) s->oldestFirst = oldestFirst;
}

// Added only when drawing; the stored particle coordinates and emitter regions do not include it.
void ParticleSystem_Position(int32_t id, float x, float y) {
  if (ParticleSystem* s = ParticleSystem_Get(id)) {
    s->x = x;
    s->y = y;
  }
}

// Only ParticleSystem_UpdateAll looks at this; a direct ParticleSystem_Update works either way.
void ParticleSystem_AutomaticUpdate(int32_t id, bool on) {
  if (ParticleSystem* s = ParticleSystem_Get(id)) s->automaticUpdate = on;
}

void ParticleSystem_AutomaticDraw(int32_t id, bool on) {
  if (ParticleSystem* s = ParticleSystem_Get(id)) s->automaticDraw = on;
}

void ParticleSystem_CreateParticles(int32_t id, float x, float y, int32_t type, int32_t count) {
  MakeParticles(id, x, y, type, count, false, 0);
}

void ParticleSystem_CreateParticlesColour(int32_t id, float x, float y, int32_t type, int32_t colour, int32_t count) {
  MakeParticles(id, x, y, type, count, true, colour);
}

// Frees the array itself as well; emitters and settings stay, so streams go on filling the system.
void ParticleSystem_ClearParticles(int32_t id) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) return;
  s->particles.clear();
  s->particles.shrink_to_fit();
  s->count = 0;
}

int32_t ParticleSystem_ParticleCount(int32_t id) {
  const ParticleSystem* s = ParticleSystem_Get(id);
  return s != nullptr ? s->count : 0;
}

// Run at a room's start for systems without an element: those RoomEnd detached, and those made,
// cleared or given a layer while they could not be placed.
void ParticleSystem_AttachToRoom() {
  if (!g_PackageV2 || g_CurrentRoom == nullptr) return;
  for (size_t i = 0; i < s_systems.size(); ++i) {
    ParticleSystem* s = s_systems[i];
    if (s == nullptr || s->elementId != -1) continue;
    const int32_t id = (int32_t)i;
    // The same layer id is looked for in the new room; without it the system falls back to its
    // depth.
    CLayer* layer = s->layerId != -1 ? Layer_Get(g_CurrentRoom, s->layerId) : nullptr;
    if (layer != nullptr) {
      LayerParticleElement* element = NewElement(id);
      s->elementId = Layer_AddElement(g_CurrentRoom, layer, element, true);
      if (s->elementId < 0) g_ParticleElementPool.Return(element);
    } else {
      s->elementId = PlaceAtDepth(id, s->depth);
    }
  }
}

void ParticleSystem_RoomEnd() {
  if (!g_PackageV2) return;
  for (size_t i = 0; i < s_systems.size(); ++i) {
    ParticleSystem* s = s_systems[i];
    if (s == nullptr) continue;
    // Kept systems lose their element too, as it belongs to the ending room, so g_CurrentRoom must
    // still be that room here.
    RemoveElement(*s);
    // Destroying only empties the slot, so the loop's indices stay right.
    if (s->destroyAtRoomEnd) ParticleSystem_Destroy((int32_t)i);
  }
}

void Particle_ResetAll() {
  ParticleSystem_FreeAll();
  ParticleType_FreeAll();
  Effect_Reset();
}

// ---- emitters ----

int32_t ParticleEmitter_Create(int32_t system) {
  ParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) return -1;
  size_t slot = 0;
  while (slot < s->emitters.size() && s->emitters[slot].exists) ++slot;
  // Growing the array can move the emitters, which makes pointers from EmitterOf stale.
  if (slot == s->emitters.size()) s->emitters.emplace_back();
  // A reused slot still holds the region and stream of the emitter destroyed there.
  s->emitters[slot] = ParticleEmitter();
  s->emitters[slot].exists = true;
  return (int32_t)slot;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
  // The record stays as a free slot, so the other emitters keep their ids.
  if (ParticleEmitter* e = EmitterOf(system, emitter)) e->exists = false;
}

void ParticleEmitter_DestroyAll(int32_t system) {
  if (ParticleSystem* s = ParticleSystem_Get(system)) {
    s->emitters.clear();
    s->emitters.shrink_to_fit();
  }
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return EmitterOf(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
  // Region and stream go back to their defaults, but the emitter itself goes on existing.
  if (ParticleEmitter* e = EmitterOf(system, emitter)) *e = ParticleEmitter{.exists = true};
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution) {
  ParticleEmitter* e = EmitterOf(system, emitter);
  if (e == nullptr) return;
  e->xmin = xmin;
  e->xmax = xmax;
  e->ymin = ymin;
  e->ymax = ymax;
  e->shape = shape;
  e->distribution = distribution;
}

// Only records the stream; ParticleSystem_Update makes the particles at each step. A number of 0
// stops it, a negative one is a chance.
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  ParticleSystem* s = ParticleSystem_Get(system);
  if (s == nullptr) {
    g_DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
    return;
  }
  if (emitter < 0 || (size_t)emitter >= s->emitters.size()) {
    g_DebugConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
    return;
  }
  s->emitters[(size_t)emitter].streamType = type;
  s->emitters[(size_t)emitter].streamNumber = number;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  ParticleSystem* s = ParticleSystem_Get(system);
  const ParticleEmitter* found = EmitterOf(system, emitter);
  // A found emitter also means the system exists, so s needs no check of its own.
  if (found == nullptr) return;
  // The record may move while particles are made: work on a copy.
  const ParticleEmitter e = *found;
  if (number < 0) {
    // A number of -5 makes one particle in one of five calls on average.
    if (Random_Int(-number) != 0) return;
    number = 1;
  }
  // Makes room for the whole burst at once instead of growing by steps; the array is never made
  // smaller here.
  if ((size_t)number + (size_t)s->count >= s->particles.size())
    s->particles.resize((size_t)number + (size_t)s->count);
  // Only accepted points are counted, so a burst gives its full number however many points the
  // shape rejects.
  for (int32_t made = 0; made < number;) {
    // The point is first chosen in a unit square and stretched to the region at the end, so the
    // shape tests need no sizes.
    double dx = RandomInRange(0.0, 1.0, e.distribution);
    double dy = RandomInRange(0.0, 1.0, e.distribution);
    // With both coordinates crowding at their ends the points would gather in the corners; making
    // one of them even spreads them along the edges.
    if (e.distribution == ParticleDistribution_InverseGaussian && e.shape != ParticleRegion_Line) {
      if (Random_Real(1.0) < 0.5)
        dx = Random_Real(1.0);
      else
        dy = Random_Real(1.0);
    }
    if (e.shape == ParticleRegion_Ellipse) {
      // Outside the circle of radius 0.5, which stretching turns into the ellipse: (0.9, 0.9)
      // gives 0.32 and is drawn again.
      if ((dx - 0.5) * (dx - 0.5) + (dy - 0.5) * (dy - 0.5) > 0.25) continue;
    } else if (e.shape == ParticleRegion_Diamond) {
      // Outside the diamond touching the middles of the sides: (0.9, 0.8) gives 0.7 and is drawn
      // again.
      if (std::fabs(dx - 0.5) + std::fabs(dy - 0.5) > 0.5) continue;
    } else if (e.shape == ParticleRegion_Line) {
      // One share for both axes keeps the point on the line from (xmin, ymin) to (xmax, ymax), so
      // swapping one pair tilts the line the other way.
      dy = dx;
    }
    ParticleSystem_CreateParticles(system, (float)(e.xmin + dx * (e.xmax - e.xmin)),
                                   (float)(e.ymin + dy * (e.ymax - e.ymin)), type, 1);
    ++made;
  }
}

// ---- update ----

void ParticleSystem_UpdateAll() {
  ProfileSection section(kSection_ParticleSystem_UpdateAll);
  for (size_t i = 0; i < s_systems.size(); ++i)
    if (s_systems[i] != nullptr && s_systems[i]->automaticUpdate) ParticleSystem_Update((int32_t)i);
}

void ParticleSystem_Update(int32_t id) {
  ParticleSystem* s = ParticleSystem_Get(id);
  if (s == nullptr) return;
  // The order matters: the dead are gone before anything moves, and colour and alpha use the new
  // age. Emitters come last, so streamed particles are first drawn where they were made, at age 0.
  AgeParticles(id, *s);
  MoveParticles(*s);
  UpdateLooks(*s);
  for (size_t i = 0; i < s->emitters.size(); ++i) {
    const ParticleEmitter& e = s->emitters[i];
    // A burst adds particles but no emitters, so the array being walked stays put.
    if (e.exists && e.streamNumber != 0) ParticleEmitter_Burst(id, (int32_t)i, e.streamType, e.streamNumber);
  }
}
