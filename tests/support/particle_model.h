// A Python model of particle systems for tests: the runtime's random
// generator, the particle records' single precision and every rule of a step
// (spawning, death and step spawns, motion with gravity and wiggles, colour
// and alpha over life, emitter bursts and streams over shaped regions). A
// test appends its scenario, which sets `types` (a list of Type) and makes
// and steps lists of particles with create, burst and update; the seed is
// the first word of the input.
#pragma once

namespace particlemodel {

// Python source that draws every random number from the one generator R, so a result depends on
// the exact order of draws; in_range draws nothing when hi is not above lo, and reordering the
// fields in create would shift all later values. update rereads len(s) as it walks, so particles
// spawned by a death or step are aged and moved in the same pass, while the dead leave only after
// it. Emitter streams run last, so their particles stay at age 0 until the next update. A negative
// spawn count is a chance: -4 spawns one particle when int(R.real() * 4) is 0, about one time in
// four.
inline constexpr char kLibrary[] = R"(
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

)";

}  // namespace particlemodel
