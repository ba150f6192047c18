// Particle systems stepped through the C++ interface against a Python model
// that reproduces the random generator, the particle records' single
// precision and every rule of a step (spawning, death and step spawns,
// motion with gravity and wiggles, colour and alpha over life, emitter
// streams over shaped regions); and the rules a model run does not show by
// itself (the setters, emitter slots, a system's element on the current
// room's layers across room starts and ends).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "layer_room.h"
#include "particle_model.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "string_console.h"
#include "world/particle_systems.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

// The scenario both sides run, written once for the model as Python
// statements and once below in C++: the same types, emitters and steps.
// Input: the seed. Prints, after each step, "step n count", then one line
// per live particle.
const std::string kParticleModel = std::string(particlemodel::kLibrary) + R"(
types = [Type() for _ in range(4)]
A, B, C, D = types
A.speed = (f32(1), f32(3), f32(-0.05), f32(0.5)); A.dir = (f32(0), f32(360), f32(1), f32(10))
A.orient = (f32(0), f32(90), f32(2), f32(0)); A.size = (f32(0.5), f32(1.5), f32(0.01), f32(0.1))
A.life = (5, 12); A.grav = (f32(0.2), f32(270)); A.mode = 2; A.cols[:3] = [0x0000FF, 0x00FF00, 0xFF0000]
A.alpha = (f32(1), f32(0.2), f32(0.6))
B.life = (3, 6); B.mode = 3; B.cols = [10, 200, 0, 50, 100, 255]; B.step = (-3, 2); B.death = (2, 2)
B.speed = (f32(0.5), f32(0.5), f32(0), f32(0)); B.dir = (f32(90), f32(90), f32(0), f32(0))
C.life = (2, 4); C.mode = 5; C.cols[:2] = [0x204080, 0xF0E0D0]; C.speed = (f32(2), f32(2), f32(0), f32(0))
C.dir = (f32(45), f32(45), f32(0), f32(0))
D.life = (4, 4); D.mode = 1; D.cols[:2] = [0xFFFFFF, 0x000000]; D.step = (1, 3); D.size = (f32(0.4), f32(0.3), f32(0), f32(0))

parts = []
emitters = [
    dict(region=(f32(10), f32(90), f32(20), f32(60)), shape=1, dist=1, type=0, stream=2),
    dict(region=(f32(0), f32(40), f32(0), f32(40)), shape=2, dist=2, type=1, stream=-2),
    dict(region=(f32(100), f32(50), f32(0), f32(30)), shape=3, dist=0, type=2, stream=1),
]
create(parts, f32(50), f32(60), 0, 5)
create(parts, f32(10), f32(10), 1, 3, 0x123456)
create(parts, f32(5), f32(5), 3, 1)
burst(parts, emitters[2], 2, 3)
def g(v): return '%.9g' % float(v)
for step in range(1, 16):
    update(parts, emitters)
    print('step %d %d %d' % (step, len(parts), errors))
    for p in parts:
        print(' '.join([str(p['type']), str(p['age']), str(p['life'])] + [g(p[k]) for k in
              ('x', 'y', 'xp', 'yp', 'speed', 'dir', 'angle')] + ['%06X' % p['colour'], g(p['alpha']), g(p['size']),
              str(p['seed'])]))
)";

class ParticleUpdate : public testing::Test {
 protected:
  void SetUp() override {
    settings_.KeepRandom().HeadlessNoDialogs().ReleaseConsole(&console_).DebugConsole(&console_);
  }
  void TearDown() override { Particle_ResetAll(); }

  // The live particles of the system, one line each, as the model prints.
  static void Dump(int32_t id, std::vector<std::string>& out) {
    const ParticleSystem* s = ParticleSystem_Get(id);
    char line[512];
    for (int32_t i = 0; i < s->count; ++i) {
      const Particle& p = s->particles[(size_t)i];
      std::snprintf(line, sizeof line, "%d %d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %06X %.9g %.9g %d", p.type, p.age,
                    p.life, p.x, p.y, p.xprevious, p.yprevious, p.speed, p.direction, p.angle, (unsigned)p.colour,
                    p.alpha, p.size, p.wiggleSeed);
      out.push_back(line);
    }
  }

  testsupport::StringConsole console_;
  harness::RunSettings settings_;
};

TEST_F(ParticleUpdate, StepsMatchTheModelWithTheSameSeed) {
  const uint32_t seed = 4242;
  Random_SetSeed(seed);
  const int32_t A = ParticleType_Create(), B = ParticleType_Create(), C = ParticleType_Create(),
                D = ParticleType_Create();
  ASSERT_EQ(D, 3);
  ParticleType_Speed(A, 1, 3, -0.05f, 0.5f);
  ParticleType_Direction(A, 0, 360, 1, 10);
  ParticleType_Orientation(A, 0, 90, 2, 0, false);
  ParticleType_Size(A, 0.5f, 1.5f, 0.01f, 0.1f);
  ParticleType_Life(A, 5, 12);
  ParticleType_Gravity(A, 0.2f, 270);
  ParticleType_Colour3(A, 0x0000FF, 0x00FF00, 0xFF0000);
  ParticleType_Alpha3(A, 1, 0.2f, 0.6f);
  ParticleType_Life(B, 3, 6);
  ParticleType_ColourRGB(B, 10, 200, 0, 50, 100, 255);
  ParticleType_Step(B, -3, C);
  ParticleType_Death(B, 2, C);
  ParticleType_Speed(B, 0.5f, 0.5f, 0, 0);
  ParticleType_Direction(B, 90, 90, 0, 0);
  ParticleType_Life(C, 2, 4);
  ParticleType_ColourMix(C, 0x204080, 0xF0E0D0);
  ParticleType_Speed(C, 2, 2, 0, 0);
  ParticleType_Direction(C, 45, 45, 0, 0);
  ParticleType_Life(D, 4, 4);
  ParticleType_Colour2(D, 0xFFFFFF, 0x000000);
  ParticleType_Step(D, 1, D);
  ParticleType_Size(D, 0.4f, 0.3f, 0, 0);

  const int32_t s = ParticleSystem_Create(-1, true);
  struct Emitter {
    float region[4];
    int32_t shape, distribution, type, stream;
  };
  const Emitter emitters[] = {{{10, 90, 20, 60}, 1, 1, A, 2}, {{0, 40, 0, 40}, 2, 2, B, -2}, {{100, 50, 0, 30}, 3, 0, C, 1}};
  for (const Emitter& e : emitters) {
    const int32_t k = ParticleEmitter_Create(s);
    ParticleEmitter_Region(s, k, e.region[0], e.region[1], e.region[2], e.region[3], e.shape, e.distribution);
    ParticleEmitter_Stream(s, k, e.type, e.stream);
  }
  ParticleSystem_CreateParticles(s, 50, 60, A, 5);
  ParticleSystem_CreateParticlesColour(s, 10, 10, B, 0x123456, 3);
  ParticleSystem_CreateParticles(s, 5, 5, D, 1);
  ParticleEmitter_Burst(s, 2, C, 3);

  std::vector<std::string> got;
  for (int step = 1; step <= 15; ++step) {
    ParticleSystem_UpdateAll();
    size_t errors = 0;
    for (size_t at = 0; (at = console_.text.find("a particle cannot spawn another of the same type", at)) !=
                        std::string::npos;
         ++at)
      ++errors;
    got.push_back("step " + std::to_string(step) + " " + std::to_string(ParticleSystem_ParticleCount(s)) + " " +
                  std::to_string(errors));
    Dump(s, got);
  }
  const std::vector<std::string> want = oracle::RunPython(kParticleModel, std::to_string(seed) + "\n");
  ASSERT_GT(want.size(), 30u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
}

}  // namespace

namespace {

TEST_F(ParticleUpdate, SettersKeepWhatTheyShouldAndStoreTheRestAsGiven) {
  const int32_t t = ParticleType_Create();
  ParticleType_ColourRGB(t, 1, 2, 3, 4, 5, 6);
  ParticleType_Blend(t, true);
  ParticleType_Alpha2(t, 1.0f, 0.0f);
  const ParticleType* type = ParticleType_Get(t);
  EXPECT_EQ(type->alpha2, 0.5f);
  EXPECT_EQ(type->alpha3, 0.0f);
  // Clearing keeps the last three colour values and the blend.
  ParticleType_Clear(t);
  EXPECT_EQ(type->colourMode, PartColourMode_One);
  EXPECT_EQ(type->colours[0], 0xFFFFFF);
  EXPECT_EQ(type->colours[3], 4);
  EXPECT_EQ(type->colours[5], 6);
  EXPECT_EQ(type->additive, 1);
  EXPECT_EQ(type->alpha2, 1.0f);
  ParticleType_Destroy(t);
  EXPECT_FALSE(ParticleType_Exists(t));
  ParticleType_Life(t, 1, 2);  // an empty slot: nothing
  EXPECT_EQ(ParticleType_Create(), t);  // the slot is reused

  const int32_t s = ParticleSystem_Create(-1, true);
  EXPECT_EQ(ParticleEmitter_Create(s), 0);
  EXPECT_EQ(ParticleEmitter_Create(s), 1);
  ParticleEmitter_Destroy(s, 0);
  EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
  EXPECT_EQ(ParticleEmitter_Create(s), 0);
  EXPECT_EQ(ParticleEmitter_Create(s + 1), -1);
  ParticleEmitter_Stream(s, 7, t, 1);
  ParticleEmitter_Stream(s + 1, 0, t, 1);
  ParticleSystem_CreateParticles(s, 0, 0, t + 1, 1);
  EXPECT_NE(console_.text.find("part_emitter_stream :: specified emitter does not exist"), std::string::npos);
  EXPECT_NE(console_.text.find("part_emitter_stream :: particle system does not exist!"), std::string::npos);
  EXPECT_NE(console_.text.find("part_particles_create :: particle type does not exist!"), std::string::npos);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
  EXPECT_EQ(ParticleSystem_ParticleCount(s + 1), 0);
}

TEST_F(ParticleUpdate, LifeGravityAndMissingTypesFollowTheirRules) {
  const int32_t s = ParticleSystem_Create(-1, true);
  // Lives of 0 and 1 end at the first update.
  const int32_t brief = ParticleType_Create();
  ParticleType_Life(brief, 0, 1);
  ParticleSystem_CreateParticles(s, 0, 0, brief, 20);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);

  // Gravity alone turns a resting particle to the gravity's direction; a
  // negative speed increase stops at 0.
  const int32_t falling = ParticleType_Create();
  ParticleType_Gravity(falling, 0.5f, 270);
  ParticleType_Direction(falling, 30, 30, 0, 0);
  const int32_t slowing = ParticleType_Create();
  ParticleType_Speed(slowing, 1, 1, -3, 0);
  ParticleSystem_CreateParticles(s, 10, 10, falling, 1);
  ParticleSystem_CreateParticles(s, 10, 10, slowing, 1);
  ParticleSystem_Update(s);
  const ParticleSystem* system = ParticleSystem_Get(s);
  ASSERT_EQ(system->count, 2);
  EXPECT_EQ(system->particles[0].direction, 270.0f);
  EXPECT_FLOAT_EQ(system->particles[0].speed, 0.5f);
  EXPECT_FLOAT_EQ(system->particles[0].y, 10.5f);
  EXPECT_EQ(system->particles[1].speed, 0.0f);
  EXPECT_EQ(system->particles[1].x, 10.0f);

  // A destroyed type's particles keep ageing and end with their life, but
  // no longer move.
  ParticleType_Life(falling, 3, 3);
  ParticleSystem_ClearParticles(s);
  ParticleSystem_CreateParticles(s, 10, 10, falling, 1);
  ParticleType_Destroy(falling);
  ParticleSystem_Update(s);
  ParticleSystem_Update(s);
  ASSERT_EQ(system->count, 1);
  EXPECT_EQ(system->particles[0].age, 2);
  EXPECT_EQ(system->particles[0].y, 10.0f);
  ParticleSystem_Update(s);
  EXPECT_EQ(system->count, 0);
}

class ParticleElements : public layertest::LayerRoomTest {
 protected:
  void SetUp() override {
    LayerRoomTest::SetUp();
    settings_.PackageV2().CurrentRoom(&room_);
  }
  void TearDown() override {
    Particle_ResetAll();
    // No room in play while the rooms are emptied.
    settings_.CurrentRoom(nullptr);
    LayerRoomTest::TearDown();
  }

  // The particle element of the system in the current room, or null.
  LayerParticleElement* ElementOf(int32_t id) {
    const ParticleSystem* s = ParticleSystem_Get(id);
    LayerElement* e = s != nullptr ? Layer_GetElement(g_CurrentRoom, s->elementId) : nullptr;
    if (e == nullptr || e->type != LayerElementType_ParticleSystem) return nullptr;
    auto* element = static_cast<LayerParticleElement*>(e);
    EXPECT_EQ(element->systemIndex, id);
    return element;
  }
};

TEST_F(ParticleElements, SystemsLiveOnTheCurrentRoomsLayersAcrossRoomStartsAndEnds) {
  CLayer* effects = Layer_Create(&room_, 200, "effects");
  const int32_t onLayer = ParticleSystem_Create(effects->id, false);
  LayerParticleElement* element = ElementOf(onLayer);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->layer, effects);
  EXPECT_EQ(ParticleSystem_GetLayer(onLayer), effects->id);
  EXPECT_EQ(ParticleSystem_Get(onLayer)->depth, 200.0f);
  EXPECT_EQ(ParticleSystem_Create(effects->id + 1000, true), -1);

  // Placed by depth: on a dynamic layer, which follows the system's depth
  // and is dropped once empty.
  const int32_t kept = ParticleSystem_Create(-1, true);
  ASSERT_NE(ElementOf(kept), nullptr);
  EXPECT_EQ(ElementOf(kept)->layer->depth, 0);
  ParticleSystem_Depth(kept, 75);
  EXPECT_EQ(Layer_FindAtDepth(&room_, 0, true), nullptr);
  ASSERT_NE(ElementOf(kept), nullptr);
  EXPECT_EQ(ElementOf(kept)->layer->depth, 75);
  EXPECT_EQ(ParticleSystem_GetLayer(kept), -1);

  // Room end: every element leaves the room, the system made on a layer
  // without being kept goes.
  ParticleSystem_RoomEnd();
  EXPECT_FALSE(ParticleSystem_Exists(onLayer));
  ASSERT_TRUE(ParticleSystem_Exists(kept));
  EXPECT_EQ(ParticleSystem_Get(kept)->elementId, -1);
  EXPECT_EQ(effects->elements.count, 0);
  EXPECT_EQ(Layer_FindAtDepth(&room_, 75, true), nullptr);

  // The next room's start gives it an element at its depth again.
  settings_.CurrentRoom(&other_);
  ParticleSystem_AttachToRoom();
  ASSERT_NE(ElementOf(kept), nullptr);
  EXPECT_EQ(ElementOf(kept)->layer->depth, 75);
  CLayer* top = Layer_Create(&other_, -30, "top");
  ParticleSystem_SetLayer(kept, top->id);
  ASSERT_NE(ElementOf(kept), nullptr);
  EXPECT_EQ(ElementOf(kept)->layer, top);
  EXPECT_EQ(Layer_FindAtDepth(&other_, 75, true), nullptr);
  // A layer of another room: no element until the next room start.
  CLayer* elsewhere = Layer_Create(&room_, 5, "elsewhere");
  ParticleSystem_SetLayer(kept, elsewhere->id);
  EXPECT_EQ(ParticleSystem_Get(kept)->elementId, -1);
  EXPECT_EQ(top->elements.count, 0);
  ParticleSystem_RoomEnd();
  settings_.CurrentRoom(&room_);
  ParticleSystem_AttachToRoom();
  ASSERT_NE(ElementOf(kept), nullptr);
  EXPECT_EQ(ElementOf(kept)->layer, elsewhere);

  ParticleSystem_Clear(kept);
  EXPECT_EQ(ParticleSystem_Get(kept)->elementId, -1);
  EXPECT_EQ(elsewhere->elements.count, 0);
  // The freed slot is taken by the next system.
  EXPECT_EQ(ParticleSystem_Create(-1, true), onLayer);
}

}  // namespace
