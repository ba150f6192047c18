// The model of a frame of textured quads that the pixel tests of the quad
// writers and of surfaces compare with, composed in numpy from the same
// textures and the same draw commands: the model places every image where
// its command says, in its own words, and samples the texture at each pixel
// centre with point filtering. Pixels within a hair of an image edge or of a
// texel edge are not compared: there the tie rules are the rasteriser's.
//
// Input lines: "frame W H"; "clear RRGGBB" (the ground, else black);
// "texture T W H" and W x H 0xAARRGGBB words in hex; then one line a
// command: KIND T and its numbers (see the commands below). Output: H rows
// of W words, RRGGBB or ?????? where the pixel is not compared.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "offscreen_gl.h"

namespace quadmodel {

inline const char* const kQuadFrameModel = R"(
import sys, math, numpy as np
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split()[1:])
textures = {}
quads = []  # texture, top-left, top-right, bottom-left, (u left, v top, u right, v bottom)

def at(x, y, dx, dy, angle):
    # A positive angle turns counter-clockwise on the y-down screen.
    s, c = math.sin(angle), math.cos(angle)
    return (x + dx * c + dy * s, y - dx * s + dy * c)

def image(t, x, y, left, top, right, bottom, angle, uv):
    quads.append((t, at(x, y, left, top, angle), at(x, y, right, top, angle), at(x, y, left, bottom, angle), uv))

background = 0
for line in lines[1:]:
    f = line.split()
    if f[0] == 'clear':
        background = int(f[1], 16) & 0xFFFFFF
        continue
    if f[0] == 'texture':
        t, w, h = map(int, f[1:4])
        textures[t] = np.array([int(v, 16) for v in f[4:]], dtype=np.int64).reshape(h, w)
        continue
    kind, t, a = f[0], int(f[1]), list(map(float, f[2:]))
    th_, tw_ = textures[t].shape
    if kind == 'tiletex':
        xo, yo, x, y, xs, ys, htile, vtile, rl, rt, rw, rh = a
        A, B = int(tw_ * xs), int(th_ * ys)
        # Cells on the tiling's grid that meet the region, or the one cell.
        cols = [j for j in range(int(rl) - 2 * A, int(rl + rw) + A) if (j - round(x)) % A == 0 and j + A > rl
                and j < rl + rw] if htile else [round(x)]
        rows = [k for k in range(int(rt) - 2 * B, int(rt + rh) + B) if (k - round(y)) % B == 0 and k + B > rt
                and k < rt + rh] if vtile else [round(y)]
        for j in cols:
            for k in rows:
                image(t, j, k, -xs * xo, -ys * yo, -xs * xo + tw_ * xs, -ys * yo + th_ * ys, 0, (0, 0, 1, 1))
        continue
    sx, sy, sw, sh, tx, ty, tw, th = a[:8]
    rest = a[8:]
    whole = (sx / tw_, sy / th_, (sx + sw) / tw_, (sy + sh) / th_)
    if kind == 'simple':
        x, y = rest
        image(t, x, y, tx, ty, tx + tw, ty + th, 0, whole)
    elif kind == 'draw':
        xo, yo, x, y, xs, ys, angle = rest
        image(t, x, y, (tx - xo) * xs, (ty - yo) * ys, (tx - xo + tw) * xs, (ty - yo + th) * ys, angle, whole)
    elif kind == 'part':
        # The part of the image's box that the page holds pixels for.
        left, top, w, h, x, y, xs, ys = rest
        L, R, T, Bm = max(left, tx), min(left + w, tx + tw), max(top, ty), min(top + h, ty + th)
        if R <= L or Bm <= T:
            continue
        kx, ky = sw / tw, sh / th
        uv = ((sx + (L - tx) * kx) / tw_, (sy + (T - ty) * ky) / th_, (sx + (R - tx) * kx) / tw_,
              (sy + (Bm - ty) * ky) / th_)
        image(t, x + (L - left) * xs, y + (T - top) * ys, 0, 0, (R - L) * xs, (Bm - T) * ys, 0, uv)
    elif kind == 'tileitem':
        bw, bh, x, y, xs, ys, htile, vtile, vl, vt, vr, vb = rest
        px, py = bw * xs, bh * ys
        # Every cell of the grid through (x, y) that meets the view.
        ks = range(math.floor((vl - x) / px) - 1, math.ceil((vr - x) / px) + 1) if htile else [0]
        ls = range(math.floor((vt - y) / py) - 1, math.ceil((vb - y) / py) + 1) if vtile else [0]
        for k in ks:
            for l in ls:
                cx, cy = x + k * px, y + l * py
                if htile and (cx + px <= vl or cx >= vr): continue
                if vtile and (cy + py <= vt or cy >= vb): continue
                image(t, cx, cy, tx * xs, ty * ys, (tx + tw) * xs, (ty + th) * ys, 0, whole)

ys_, xs_ = np.mgrid[0:H, 0:W]
px, py = xs_ + 0.5, ys_ + 0.5
frame = np.full((H, W), background, dtype=np.int64)
unsure = np.zeros((H, W), bool)
for t, o, r, b, uv in quads:
    o, r, b = np.array(o), np.array(r), np.array(b)
    e1, e2 = r - o, b - o
    det = e1[0] * e2[1] - e1[1] * e2[0]
    if abs(det) < 1e-9: continue
    dx, dy = px - o[0], py - o[1]
    s = (dx * e2[1] - dy * e2[0]) / det
    q = (e1[0] * dy - e1[1] * dx) / det
    # Distances in pixels from the four edges.
    ds = np.minimum(s, 1 - s) * abs(det) / np.hypot(*e2)
    dq = np.minimum(q, 1 - q) * abs(det) / np.hypot(*e1)
    inside = (ds > 0.02) & (dq > 0.02)
    near = (ds > -0.02) & (dq > -0.02) & ~inside
    tex = textures[t]
    th_, tw_ = tex.shape
    u = (uv[0] + s * (uv[2] - uv[0])) * tw_
    v = (uv[1] + q * (uv[3] - uv[1])) * th_
    edge = (np.abs(u - np.round(u)) < 0.02) | (np.abs(v - np.round(v)) < 0.02)
    tu = np.clip(np.floor(u).astype(np.int64), 0, tw_ - 1)
    tv = np.clip(np.floor(v).astype(np.int64), 0, th_ - 1)
    frame = np.where(inside, tex[tv, tu] & 0xFFFFFF, frame)
    unsure = np.where(inside, edge, unsure | near)
for row in range(H):
    print(' '.join('??????' if unsure[row, c] else '%06X' % frame[row, c] for c in range(W)))
)";


// The pixels that differ from the model's rows, as "(x,y) got not want";
// empty when all agree. *compared counts the pixels compared.
inline std::string Differences(const std::vector<std::string>& expected, const std::vector<testsupport::Rgba>& pixels,
                               int width, int height, int* compared) {
  *compared = 0;
  std::string differences;
  for (int y = 0; y < height && y < (int)expected.size(); y++) {
    std::istringstream row(expected[y]);
    for (int x = 0; x < width; x++) {
      std::string want;
      row >> want;
      if (want == "??????") continue;
      (*compared)++;
      const testsupport::Rgba& p = pixels[y * width + x];
      char got[8];
      std::snprintf(got, sizeof got, "%02X%02X%02X", p.r, p.g, p.b);
      if (want != got && differences.size() < 2000) {
        differences += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + got + " not " + want;
      }
    }
  }
  return differences;
}

}  // namespace quadmodel
