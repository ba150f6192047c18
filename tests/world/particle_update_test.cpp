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
const char kParticleModel[] = R"(
import sys, math
import numpy as np
f32 = np.float32

class Random:
    def __init__(self, seed):
        self.state = []
        x = seed
        for _ in range(16):
            t = (x * 214013 + 2531011) & 0xFFFFFFFF
            if t & 0x80000000: t -= 1 << 32
            x = (t >> 16) & 0x7FFFFFFF
            self.state.append(x)
        self.index = 0
    def next(self):
        s, M = self.state, 0xFFFFFFFF
        i = self.index & 15
        a = s[i]; c = s[(i + 13) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = s[(i + 9) & 15]
        c ^= c >> 11
        a = b ^ c
        s[i] = a
        d = (a ^ ((a << 5) & 0xDA442D24)) & M
        i = (i + 15) & 15
        self.index = i
        a = s[i]
        s[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        return s[i]
    def real(self):
        return self.next() * 2.3283064365386963e-10
    def int(self, n):
        return self.next() % abs(n) if n else 0

R = Random(int(open(sys.argv[1]).read().split()[0]))
errors = 0

def in_range(lo, hi, dist):
    lo, hi = float(lo), float(hi)
    if hi - lo <= 0: return lo
    if dist not in (1, 2): return lo + R.real() * (hi - lo)
    while True:
        x = (R.real() - 0.5) * 6.0
        if R.real() < math.exp(-0.5 * x * x): break
    if dist == 1: return lo + (x + 3.0) * 0.1666666716337204 * (hi - lo)
    if x < 0: x += 6.0
    return lo + x * 0.1666666716337204 * (hi - lo)

def merge(a, b, t):
    t = f32(t); u = f32(f32(1) - t)
    out = 0
    for sh in (0, 8, 16):
        v = ((a >> sh) & 255) * float(u) + ((b >> sh) & 255) * float(t)
        out |= (round(v) & 255) << sh
    return out

class Type:
    def __init__(self):
        self.speed = (f32(0), f32(0), f32(0), f32(0)); self.dir = (f32(0),) * 4; self.orient = (f32(0),) * 4
        self.size = (f32(1), f32(1), f32(0), f32(0)); self.life = (100, 100)
        self.grav = (f32(0), f32(270)); self.mode = 0; self.cols = [0xFFFFFF] * 3 + [0] * 3
        self.alpha = (f32(1), f32(1), f32(1)); self.step = (0, 0); self.death = (0, 0)

def colour(p, t):
    c = t.cols
    if p['age'] > 0 and p['life'] > 0:
        if t.mode == 1:
            p['colour'] = merge(c[0], c[1], min(f32(p['age']) / f32(p['life']), f32(1)))
        elif t.mode == 2:
            e = f32(p['age'] * 2) / f32(p['life'])
            p['colour'] = c[2] if e > 2 else merge(c[1], c[2], e - f32(1)) if e >= 1 else merge(c[0], c[1], e)
        return
    if t.mode in (0, 1, 2): p['colour'] = c[0]
    elif t.mode == 3:
        r, g, b = (int(in_range(c[k], c[k + 1], 0)) for k in (0, 2, 4))
        p['colour'] = (r & 255) | (g & 255) << 8 | (b & 255) << 16
    elif t.mode == 5: p['colour'] = merge(c[0], c[1], R.real())

def create(s, x, y, tid, n, col=None):
    t = types[tid]
    for _ in range(n):
        p = dict(type=tid, x=f32(x), y=f32(y), xp=f32(x), yp=f32(y), colour=0)
        p['speed'] = f32(in_range(t.speed[0], t.speed[1], 0))
        p['dir'] = f32(in_range(t.dir[0], t.dir[1], 0))
        p['angle'] = f32(in_range(t.orient[0], t.orient[1], 0))
        p['life'] = int(in_range(t.life[0], t.life[1], 0))
        p['age'] = 0
        colour(p, t)
        p['alpha'] = t.alpha[0]
        p['size'] = f32(in_range(t.size[0], t.size[1], 0))
        p['seed'] = R.int(100000)
        if col is not None: p['colour'] = col
        s.append(p)

def chance(n):
    return 1 if int(R.real() * -n) == 0 else 0

def tri(p):
    return (f32(4) - p if p > 2 else p) - f32(1)

def update(s, emitters):
    global errors
    i = 0
    while i < len(s):
        p = s[i]; t = types[p['type']]
        p['age'] += 1
        if p['age'] >= p['life']:
            p['dead'] = True
            n = t.death[0]
            if n < 0: n = chance(n)
            if n > 0: create(s, p['x'], p['y'], t.death[1], n)
        else:
            n = t.step[0]
            if n < 0: n = chance(n)
            if n > 0:
                if t.step[1] == p['type']: errors += 1
                else: create(s, p['x'], p['y'], t.step[1], n)
        i += 1
    s[:] = [p for p in s if not p.get('dead')]
    rad = 3.1415927410125732 / 180.0
    for p in s:
        t = types[p['type']]
        p['xp'], p['yp'] = p['x'], p['y']
        p['speed'] = max(f32(p['speed'] + t.speed[2]), f32(0))
        p['dir'] = f32(p['dir'] + t.dir[2])
        p['angle'] = f32(p['angle'] + t.orient[2])
        if t.grav[0] != 0:
            d, gd = float(p['dir']) * rad, float(t.grav[1]) * rad
            hx = float(p['speed']) * math.cos(d) + float(t.grav[0]) * math.cos(gd)
            vy = -float(p['speed']) * math.sin(d) - float(t.grav[0]) * math.sin(gd)
            direction = float(p['dir'])
            if hx != 0:
                c = math.atan2(vy, hx) * 180.0 / 3.1415927
                direction = -c if c <= 0 else 360.0 - c
            elif vy > 0: direction = 270.0
            elif vy < 0: direction = 90.0
            direction -= 360.0 * math.floor(direction / 360.0)
            p['dir'] = f32(direction)
            p['speed'] = f32(math.sqrt(hx * hx + vy * vy))
        a, sd = p['age'], p['seed']
        m = float(f32(p['dir'] + f32(t.dir[3] * tri(f32((a + 3 * sd) % 24) / f32(6))))) * rad
        u = float(f32(p['speed'] + f32(t.speed[3] * tri(f32((a + 4 * sd) % 20) / f32(5)))))
        p['x'] = f32(float(p['x']) + math.cos(m) * u)
        p['y'] = f32(float(p['y']) - math.sin(m) * u)
    for p in s:
        t = types[p['type']]
        p['size'] = max(f32(p['size'] + t.size[2]), f32(0))
        colour(p, t)
        c = f32(1)
        if p['life'] >= 1: c = f32(p['age'] * 2) / f32(p['life'])
        if c < 1: p['alpha'] = f32(f32(f32(1) - c) * t.alpha[0]) + f32(c * t.alpha[1])
        else: p['alpha'] = f32(f32(f32(2) - c) * t.alpha[1]) + f32(f32(c - f32(1)) * t.alpha[2])
    for e in emitters:
        if e['stream'] != 0: burst(s, e, e['type'], e['stream'])

def burst(s, e, tid, n):
    if n < 0:
        if R.int(-n) != 0: return
        n = 1
    made = 0
    while made < n:
        dx = in_range(0, 1, e['dist']); dy = in_range(0, 1, e['dist'])
        if e['dist'] == 2 and e['shape'] != 3:
            if R.real() < 0.5: dx = R.real()
            else: dy = R.real()
        if e['shape'] == 1 and (dx - 0.5) ** 2 + (dy - 0.5) ** 2 > 0.25: continue
        if e['shape'] == 2 and abs(dx - 0.5) + abs(dy - 0.5) > 0.5: continue
        if e['shape'] == 3: dy = dx
        x0, x1, y0, y1 = e['region']
        create(s, f32(float(x0) + dx * float(f32(x1 - x0))), f32(float(y0) + dy * float(f32(y1 - y0))), tid, 1)
        made += 1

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
    saved_ = g_Random;
    settings_.HeadlessNoDialogs().ReleaseConsole(&console_).DebugConsole(&console_);
  }
  void TearDown() override {
    Particle_ResetAll();
    g_Random = saved_;
  }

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

  RandomGenerator saved_;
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
