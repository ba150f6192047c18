// The particle and effect built-ins called by name: a scenario of types,
// systems, emitters and effects stepped with a fixed seed against the Python
// model (the effect builders written once more in Python from their table);
// the effects' time factor; the layer forms of the system built-ins; and the
// registered names with their argument counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/random.h"
#include "game/game_clock.h"
#include "game/particle_builtins.h"
#include "layer_room.h"
#include "particle_model.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "script/function_registry.h"
#include "string_console.h"
#include "world/effects.h"
#include "world/particle_systems.h"
#include "world/room_services.h"

namespace {

// A built-in of number arguments called by name; its numeric result.
double Number(const char* name, std::initializer_list<double> args) {
  // Taking a list of double lets a call mix ids held in variables with whole-number literals, as
  // in {A, 6, 10}.
  return builtincall::Number(name, std::vector<builtincall::Arg>(args.begin(), args.end()));
}

// Input: the seed, the time factor, the room's width and height. The
// builders set the same fields of the same types as the runtime's and make
// their particles in the same order; types are numbered as the runtime makes
// them (the scenario's two first, then the effects').
const std::string kEffectModel = std::string(particlemodel::kLibrary) + R"(
words = open(sys.argv[1]).read().split()
K = float(words[1]); RW = int(words[2]); RH = int(words[3])
types = [Type() for _ in range(2)]
A, B = types
A.life = (6, 10); A.speed = (f32(1), f32(2), f32(0), f32(0)); A.dir = (f32(0), f32(180), f32(0), f32(0))
A.grav = (f32(0.1), f32(270)); A.mode = 1; A.cols[:2] = [0x0000FF, 0xFF0000]; A.alpha = (f32(1), f32(0.5), f32(0))
A.death = (2, 1)
B.life = (3, 5); B.mode = 0; B.cols[0] = 0x00FF00; B.speed = (f32(1), f32(1), f32(0), f32(0))

def ids(n):
    first = len(types)
    for _ in range(n): types.append(Type())
    return list(range(first, first + n))
EXPL = [ids(2) for _ in range(3)]
RING, ELL, FIRE, SMOKE, SMOKEUP, STAR, SPARK, FLARE, CLOUD = (ids(3) for _ in range(9))
RAIN, SNOW = ids(1)[0], ids(1)[0]

def Rn(v): return int(round(v))
def size(t, lo, hi, inc): t.size = (f32(lo), f32(hi), f32(inc), f32(0))
def speed(t, lo, hi, inc=0.0): t.speed = (f32(lo), f32(hi), f32(inc), f32(0))
def life(t, lo, hi): t.life = (lo, hi)
def spin(t): t.orient = (f32(0), f32(360), f32(0), f32(0))
def alpha2(t, a, b): t.alpha = (f32(a), f32((f32(a) + f32(b)) * f32(0.5)), f32(b))
def sized(v, s): return v[s]

def effect(sys_, kind, x, y, size_, col):
    s = 0 if size_ == 0 else 2 if size_ == 2 else 1
    k = K
    x, y = f32(x), f32(y)
    if kind == 0:
        t = types[EXPL[s][0]]; u = types[EXPL[s][1]]
        size(t, [0.1, 0.3, 0.4][s], [0.1, 0.3, 0.4][s], [0.05, 0.1, 0.2][s] * k)
        speed(t, [2, 4, 7][s] * k, [2, 4, 7][s] * k, [-0.1, -0.18, -0.2][s] * k)
        life(t, Rn([10, 12, 15][s] / k), Rn([15, 17, 20][s] / k)); spin(t)
        t.dir = (f32(0), f32(360), f32(0), f32(0)); alpha2(t, 0.6, 0)
        size(u, [0.1, 0.3, 0.4][s], [0.1, 0.3, 0.4][s], [0.1, 0.2, 0.4][s] * k)
        life(u, Rn([15, 17, 20][s] / k), Rn([15, 17, 20][s] / k)); spin(u); alpha2(u, 0.8, 0)
        create(sys_, x, y, EXPL[s][0], 20, col); create(sys_, x, y, EXPL[s][1], 1, 0)
    elif kind in (1, 2):
        tid = (RING if kind == 1 else ELL)[s]; t = types[tid]
        grow = [0.15, 0.25, 0.4] if kind == 1 else [0.2, 0.35, 0.6]
        size(t, 0, 0, grow[s] * k); life(t, Rn([10, 13, 18][s] / k), Rn([12, 15, 20][s] / k)); alpha2(t, 1, 0)
        create(sys_, x, y, tid, 1, col)
    elif kind == 3:
        tid = FIRE[1]; t = types[tid]
        size(t, 0.1, 0.2, 0); speed(t, 0.5 * k, [3, 6, 8][s] * k); t.dir = (f32(0), f32(360), f32(0), f32(0))
        life(t, Rn([15, 20, 30][s] / k), Rn([25, 30, 40][s] / k)); t.grav = (f32([0.1, 0.15, 0.17][s] * k), f32(270))
        alpha2(t, 1, 0.4)
        create(sys_, x, y, tid, [75, 150, 250][s], col)
    elif kind in (4, 5):
        tid = (SMOKE if kind == 4 else SMOKEUP)[s]; t = types[tid]
        size(t, [0.2, 0.4, 0.4][s], [0.4, 0.7, 1][s], -0.01 * k); alpha2(t, 0.4, 0)
        life(t, Rn([25, 30, 50][s] / k), Rn([25, 30, 50][s] / k))
        if kind == 5:
            speed(t, [3, 5, 6][s] * k, [4, 6, 7][s] * k); t.dir = (f32(90), f32(90), f32(0), f32(0))
        S = [10, 30, 60][s]
        for _ in range([6, 11, 16][s]):
            dy = R.int(S); dx = R.int(S)
            create(sys_, f32(f32(x - f32(S // 2)) + f32(dx)), f32(f32(y - f32(S // 2)) + f32(dy)), tid, 1, col)
    elif kind in (6, 7, 8):
        tid = {6: STAR, 7: SPARK, 8: FLARE}[kind][s]; t = types[tid]
        v = [0.4, 0.75, 1.2][s]
        size(t, v, v, [-0.02, -0.03, -0.04][s] * k); life(t, Rn([20, 25, 30][s] / k), Rn([20, 25, 30][s] / k)); spin(t)
        create(sys_, x, y, tid, 1, col)
    elif kind == 9:
        tid = CLOUD[s]; t = types[tid]
        size(t, [2, 4, 8][s], [2, 4, 8][s], 0); t.alpha = (f32(0), f32(0.3), f32(0)); life(t, Rn(100 / k), Rn(100 / k))
        create(sys_, x, y, tid, 1, col)
    elif kind in (10, 11):
        tid = RAIN if kind == 10 else SNOW; t = types[tid]
        if kind == 10:
            n = [2, 5, 9][s]; c = 0
            size(t, 0.2, 0.3, 0); t.orient = (f32(0), f32(0), f32(0), f32(0)); speed(t, 7 * k, 7 * k)
            t.dir = (f32(260), f32(260), f32(0), f32(0)); t.alpha = (f32(0.4),) * 3
            life(t, Rn(RH * 0.2 / k), Rn(RH * 0.2 / k))
        else:
            n = [1, 3, 7][s]; c = -60
            size(t, 0.1, 0.25, 0); t.alpha = (f32(0.6),) * 3; spin(t); speed(t, 2.5 * k, 3 * k)
            t.dir = (f32(240), f32(300), f32(0), f32(20)); life(t, Rn(RH * 0.5 / k), Rn(RH * 0.5 / k))
        for _ in range(n):
            py = R.real() * 20 - 30
            px = R.real() * 1.2 * RW + c
            create(sys_, f32(px), f32(py), tid, 1, col)

S0, below, above = [], [], []
emitters = [dict(region=(f32(10), f32(50), f32(20), f32(40)), shape=0, dist=0, type=1, stream=1)]
create(S0, f32(30), f32(30), 0, 4, 0x808080)
burst(S0, emitters[0], 0, 3)
effect(below, 0, 40, 50, 0, 0x3020F0)
effect(above, 4, 100, 80, 1, 0x10E010)
effect(above, 10, 0, 0, 2, 0xFFFFFF)
effect(below, 3, 10, 10, 0, 0x0080FF)
effect(above, 1, 60, 60, 7, 0x123456)
effect(below, 11, 5, 5, 0, 0xFFFFFF)
effect(above, 6, 70, 20, 2, 0x00FFFF)
effect(below, 9, 90, 90, 0, 0x777777)
effect(above, 5, 20, 120, 2, 0x333333)
effect(below, 2, 50, 50, 1, 0xABCDEF)
def g(v): return '%.9g' % float(v)
for step in range(1, 13):
    update(S0, emitters); update(below, []); update(above, [])
    for name, s in (('s', S0), ('below', below), ('above', above)):
        print('step %d %s %d' % (step, name, len(s)))
        for p in s:
            print(' '.join([str(p['type']), str(p['age']), str(p['life'])] + [g(p[k]) for k in
                  ('x', 'y', 'speed', 'dir', 'angle')] + ['%06X' % p['colour'], g(p['alpha']), g(p['size'])]))
)";

// Gives each test the registered built-ins, a room of 200 by 150 and empty particle state.
// RunScenario performs the same calls as the Python model and compares the two dumps line by line;
// the other tests call single built-ins.
class ParticleBuiltinsTest : public testing::Test {
 protected:
  void SetUp() override {
    settings_.KeepRandom().HeadlessNoDialogs().PackageV2(false).ReleaseConsole(&console_).DebugConsole(&console_);
    Particle_RegisterFunctions();
    room_.width = 200;
    room_.height = 150;
    room_.speed = 30;
    // The room has its size before it becomes the current one. Rain and snow depend on it: with a
    // factor of 1, rain lives 150 * 0.2 = 30 steps.
    settings_.CurrentRoom(&room_);
  }
  void TearDown() override {
    // No room in play while the particle systems go.
    settings_.CurrentRoom(nullptr);
    Particle_ResetAll();
    // Empties the registry, so the next SetUp registers the group anew and not on top of this one.
    Function_FreeAll();
  }

  // Writes one header with the particle count and then one line per particle in the system's own
  // order. The text is compared with the model's as it stands, so the fields, their order and
  // their formats must change in both places together.
  static void Dump(int32_t id, const char* name, int step, std::vector<std::string>& out) {
    const ParticleSystem* s = ParticleSystem_Get(id);
    out.push_back("step " + std::to_string(step) + " " + name + " " + std::to_string(s->count));
    char line[512];
    for (int32_t i = 0; i < s->count; ++i) {
      const Particle& p = s->particles[(size_t)i];
      // Nine significant digits are enough to tell any two single-precision values apart, so a
      // difference in the last bit still shows.
      std::snprintf(line, sizeof line, "%d %d %d %.9g %.9g %.9g %.9g %.9g %06X %.9g %.9g", p.type, p.age, p.life,
                    p.x, p.y, p.speed, p.direction, p.angle, (unsigned)p.colour, p.alpha, p.size);
      out.push_back(line);
    }
  }

  // Runs the scenario through the built-ins and the model; the time factor
  // follows from the room speed and the measured rate.
  void RunScenario(int32_t roomSpeed, int32_t fps, double k) {
    // The speed and the measured rate must be in place before the first effect, because the
    // builders scale their types by the factor when an effect is made.
    room_.speed = roomSpeed;
    settings_.Fps(fps);
    const uint32_t seed = 9001;
    // The model receives the same seed with its input. Nothing between here and the first particle
    // may draw a random number, or the two runs part.
    Random_SetSeed(seed);
    const double A = Number("part_type_create", {}), B = Number("part_type_create", {});
    // The model counts its types from 0 with A first, so a type left over from an earlier test
    // would shift every number that is compared.
    ASSERT_EQ(A, 0);
    Number("part_type_life", {A, 6, 10});
    Number("part_type_speed", {A, 1, 2, 0, 0});
    Number("part_type_direction", {A, 0, 180, 0, 0});
    Number("part_type_gravity", {A, 0.1, 270});
    Number("part_type_colour2", {A, 0x0000FF, 0xFF0000});
    // Only the two ends are given; the middle value is their mean, which is why the model has
    // alpha 1, 0.5 and 0 for this type.
    Number("part_type_alpha2", {A, 1, 0});
    Number("part_type_death", {A, 2, B});
    Number("part_type_life", {B, 3, 5});
    Number("part_type_color1", {B, 0x00FF00});
    Number("part_type_speed", {B, 1, 1, 0, 0});
    const double s = Number("part_system_create", {});
    const double e = Number("part_emitter_create", {s});
    Number("part_emitter_region", {s, e, 10, 50, 20, 40, 0, 0});
    Number("part_emitter_stream", {s, e, B, 1});
    // From here on particles are made, and the order has to be the model's: four at a point, then
    // a burst of three, then the effects. The stream set above makes its particle of type B during
    // the updates.
    Number("part_particles_create_colour", {s, 30, 30, A, 0x808080, 4});
    Number("part_emitter_burst", {s, e, A, 3});
    // Each row holds 1 for below or 0 for above, then the kind, x, y, size and colour, in the
    // order of the model's effect calls. Size 7 is there on purpose: a size other than 0 or 2
    // counts as 1, the middle one.
    const std::vector<std::vector<double>> effects = {
        {1, 0, 40, 50, 0, 0x3020F0},  {0, 4, 100, 80, 1, 0x10E010}, {0, 10, 0, 0, 2, 0xFFFFFF},
        {1, 3, 10, 10, 0, 0x0080FF},  {0, 1, 60, 60, 7, 0x123456},  {1, 11, 5, 5, 0, 0xFFFFFF},
        {0, 6, 70, 20, 2, 0x00FFFF},  {1, 9, 90, 90, 0, 0x777777},  {0, 5, 20, 120, 2, 0x333333},
        {1, 2, 50, 50, 1, 0xABCDEF},
    };
    for (const std::vector<double>& c : effects)
      Number(c[0] != 0 ? "effect_create_below" : "effect_create_above", {c[1], c[2], c[3], c[4], c[5]});
    // The scenario's own system has id 0, so the two effect systems follow as 1 and 2. The dumps
    // of a step are written in that order.
    ASSERT_EQ(Effect_SystemBelow(), 1);
    ASSERT_EQ(Effect_SystemAbove(), 2);
    std::vector<std::string> got;
    // One call advances the three systems, and the model updates its lists in the same order: the
    // scenario's own, below, above. As new particles draw random numbers during an update, another
    // order would give other particles.
    for (int step = 1; step <= 12; ++step) {
      ParticleSystem_UpdateAll();
      Dump((int32_t)s, "s", step, got);
      Dump(Effect_SystemBelow(), "below", step, got);
      Dump(Effect_SystemAbove(), "above", step, got);
    }
    char input[128];
    // Seventeen digits carry the factor over without loss, so 0.5 or 30/49 arrives in Python as
    // the same double.
    std::snprintf(input, sizeof input, "%u %.17g %d %d\n", seed, k, room_.width, room_.height);
    const std::vector<std::string> want = oracle::RunPython(kEffectModel, input);
    // Guards against a comparison that proves little: the headers alone would give 12 * 3 = 36
    // lines, so more than 200 means that particles were alive.
    ASSERT_GT(want.size(), 200u);
    ASSERT_EQ(got.size(), want.size());
    // Stops at the first difference, since after one wrong draw most of the later lines would
    // differ as well and hide where it began.
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
  }

  // The settings hold pointers to the room and the console. Members are destroyed in reverse
  // order, so settings_ stays last and goes while both still exist.
  CRoom room_;
  testsupport::StringConsole console_;
  harness::RunSettings settings_;
};

TEST_F(ParticleBuiltinsTest, ScenarioAndEffectsMatchTheModelAtRoomSpeed30) { RunScenario(30, 30, 1.0); }

// A factor of 0.5 halves speeds and growth per step and doubles lifetimes, so an effect looks the
// same at twice the steps: the second type of a small explosion lives 15 / 0.5 = 30 steps and not
// 15.
TEST_F(ParticleBuiltinsTest, ScenarioAndEffectsMatchTheModelAtRoomSpeed60) { RunScenario(60, 60, 0.5); }

// While target / measured stays within the bound the factor is 30 / target, else 30 / measured.
// For 120 and 40 the ratio is 3, so the factor is 30 / 40 = 0.75; for 30 and 60 it is 0.5, so the
// target counts and the factor is 1.
TEST(EffectTimeFactorTest, FollowsTheTargetWhileTheGameKeepsUpElseTheMeasuredRate) {
  struct Case {
    int32_t target, measured;
    double k;
  } cases[] = {
      {30, 30, 1.0}, {60, 30, 1.0}, {30, 60, 1.0},  {60, 60, 0.5},
      // The bound is 1.2 in single precision, a little above 1.2: 60 / 50
      // still counts as keeping up, 60 / 49 does not.
      {60, 50, 0.5}, {60, 49, 30.0 / 49.0}, {120, 40, 0.75}, {31, 31, 30.0 / 31.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Effect_TimeFactor(c.target, c.measured), c.k) << c.target << " " << c.measured;
}

TEST_F(ParticleBuiltinsTest, EffectsKeepTheirSystemsAndTypesAndClearOnlyParticles) {
  Number("effect_create_above", {0, 10, 10, 1, 0xFFFFFF});
  // One effect above is enough for both systems to exist, so the ids can be read here before
  // anything was made below.
  const int32_t below = Effect_SystemBelow(), above = Effect_SystemAbove();
  // An explosion: 20 coloured particles and one black one last.
  EXPECT_EQ(Number("part_particles_count", {(double)above}), 21);
  EXPECT_EQ(ParticleSystem_Get(above)->particles[20].colour, 0);
  // The depths lie far out on both sides of 0, so that things at ordinary depths come between the
  // two systems.
  EXPECT_EQ(ParticleSystem_Get(below)->depth, 100000.0f);
  EXPECT_EQ(ParticleSystem_Get(above)->depth, -100000.0f);
  // A kind outside the twelve makes nothing.
  Number("effect_create_below", {12, 10, 10, 1, 0xFFFFFF});
  EXPECT_EQ(Number("part_particles_count", {(double)below}), 0);
  // The id of this new type marks where the numbering stands. If the next effect made its types
  // again, the type created after it would be further on than typesBefore + 1.
  const int32_t typesBefore = (int32_t)Number("part_type_create", {});
  Number("effect_clear", {});
  EXPECT_EQ(Number("part_particles_count", {(double)above}), 0);
  EXPECT_EQ(Number("part_system_exists", {(double)above}), 1);
  // The effect types are made once.
  Number("effect_create_above", {6, 10, 10, 0, 0xFFFFFF});
  EXPECT_EQ(Number("part_type_create", {}), typesBefore + 1);
  // A destroyed effect system is made again on the next effect.
  Number("part_system_destroy", {(double)below});
  Number("effect_create_below", {6, 10, 10, 0, 0xFFFFFF});
  // The id is asked for again because the system is a new one and need not have the number held in
  // below.
  EXPECT_EQ(Number("part_system_exists", {(double)Effect_SystemBelow()}), 1);
  EXPECT_EQ(Number("part_particles_count", {(double)Effect_SystemBelow()}), 1);
}

// A destroyed id is answered, not reported as an error: 0 where the question is whether or how
// many, -1 where an id would be returned.
TEST_F(ParticleBuiltinsTest, TypeAndSystemQueriesAnswerForDestroyedIds) {
  const double t = Number("part_type_create", {});
  EXPECT_EQ(Number("part_type_exists", {t}), 1);
  Number("part_type_destroy", {t});
  EXPECT_EQ(Number("part_type_exists", {t}), 0);
  const double s = Number("part_system_create", {});
  Number("part_system_destroy", {s});
  EXPECT_EQ(Number("part_system_exists", {s}), 0);
  EXPECT_EQ(Number("part_particles_count", {s}), 0);
  EXPECT_EQ(Number("part_emitter_create", {s}), -1);
  EXPECT_EQ(Number("part_system_get_layer", {s}), -1);
}

TEST_F(ParticleBuiltinsTest, TheGroupRegistersItsSixtyFourNamesWithTheirCounts) {
  // SetUp has already registered the group, so the registry is emptied first and the difference
  // below counts a single registration.
  Function_FreeAll();
  const int32_t before = g_BuiltinFunctionCount;
  Particle_RegisterFunctions();
  EXPECT_EQ(g_BuiltinFunctionCount - before, 64);
  const std::pair<const char*, int> counts[] = {
      {"part_type_create", 0},         {"part_type_sprite", 5},        {"part_type_orientation", 6},
      {"part_type_color_rgb", 7},      {"part_type_colour", 4},        {"part_system_create_layer", 2},
      {"part_emitter_region", 8},      {"part_particles_create_color", 6}, {"effect_create_below", 5},
      {"effect_clear", 0},
  };
  for (const auto& [name, argc] : counts) {
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    // Starts at a value that is no expected count, so a call that leaves it unset cannot pass for
    // a function without arguments.
    int32_t registered = -99;
    Function_GetInfo(id, nullptr, nullptr, &registered, nullptr);
    EXPECT_EQ(registered, argc) << name;
  }
}

}  // namespace
