# Composes the frames the demo game should draw, from its own image page and
# the layout its source gives, and compares them with the frames a run saved.
#
# Input (the file named by the first argument): the demo's source file, the
# folder holding the saved frames, then the run's log lines. For every
# "frame N ..." line of the log it prints one line:
#   frame N: A pixels differ off edges, B on edges
# where a pixel "differs" when a colour channel is more than 8 apart and lies
# "on an edge" when the model's pixel or one of its eight neighbours differs
# from the rest of that 3 x 3 block (anti-aliased glyph rims, sprite borders).
import pathlib
import re
import sys

import numpy as np
from PIL import Image

lines = pathlib.Path(sys.argv[1]).read_text().splitlines()
source = pathlib.Path(lines[0])
frames = pathlib.Path(lines[1])
log = lines[2:]
text = source.read_text()

page = np.asarray(Image.open(source.parent / "assets" / "atlas.png").convert("RGBA")).astype(np.float64)
items = {}
for m in re.finditer(r"^tpage (\w+) page=\w+ x=(\d+) y=(\d+) width=(\d+) height=(\d+)", text, re.M):
    x, y, w, h = map(int, m.groups()[1:])
    items[m.group(1)] = page[y:y + h, x:x + w]
glyphs = {}
for m in re.finditer(r"^  glyph (\d+) (\d+) (\d+) (\d+) (\d+) (-?\d+) (-?\d+)", text, re.M):
    code, gx, gy, gw, gh, shift, offset = map(int, m.groups())
    glyphs[code] = (items["fnt_score_glyphs"][gy:gy + gh, gx:gx + gw], shift, offset)

play = text[text.index("room rm_play"):]
play = play[:play.index("\nend")]
tiles = [tuple(map(int, m.groups())) for m in
         re.finditer(r"^  tile x=(\d+) y=(\d+) background=1 left=(\d+) top=(\d+) width=16 height=16", play, re.M)]
placed = [(m.group(3), int(m.group(1)), int(m.group(2))) for m in
          re.finditer(r"^  instance (\d+) (\d+) (obj_\w+)", play, re.M)]

W, H = 320, 240


def blit(canvas, image, x, y, colour=None):
    """Draws an RGBA image with its alpha at (x, y), clipped; colour, when
    given, replaces the image's colour (text is drawn white-on-alpha tinted)."""
    h, w = image.shape[:2]
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
    if x0 >= x1 or y0 >= y1:
        return
    src = image[y0 - y:y1 - y, x0 - x:x1 - x]
    rgb = src[..., :3] if colour is None else np.broadcast_to(np.array(colour, np.float64), src[..., :3].shape)
    a = src[..., 3:4] / 255.0
    canvas[y0:y1, x0:x1] = rgb * a + canvas[y0:y1, x0:x1] * (1.0 - a)


def draw_text(canvas, x, y, s):
    for ch in s:
        g = glyphs.get(ord(ch))
        if g is None:
            continue
        image, shift, offset = g
        blit(canvas, image, x + offset, y, (0, 0, 0))
        x += shift


def title(best):
    c = items["bg_sky_0"][..., :3].copy()
    draw_text(c, 124, 56, "COIN DASH")
    draw_text(c, 48, 96, "Arrow keys move. Enter plays.")
    draw_text(c, 48, 116, "Take coins, miss the spikes.")
    draw_text(c, 48, 144, "Best score: " + best)
    draw_text(c, 48, 164, "Escape quits.")
    return c


def play_frame(px, py, score, best, taken):
    c = items["bg_sky_0"][..., :3].copy()
    ground = items["ts_ground_0"]
    for tx, ty, left, top in tiles:
        blit(c, ground[top:top + 16, left:left + 16], tx, ty)
    for obj, x, y in placed:  # depth 10, in the room's order
        if obj == "obj_coin" and (x, y) not in taken:
            blit(c, items["spr_coin_0"], x, y)
        elif obj == "obj_spike":
            blit(c, items["spr_spike_0"], x, y)
    blit(c, items["spr_player_0"], px, py)
    draw_text(c, 8, 4, "Score: " + score)
    draw_text(c, 232, 4, "Best: " + best)
    return c


best = "0"
taken = set()
for line in log:
    words = line.split()
    if line.startswith("best so far "):
        best = words[3]
    elif line.startswith("new best "):
        best = words[2]
    elif line == "play":
        taken = set()
    elif line.startswith("coin "):
        taken.add((int(words[1]), int(words[2])))
    elif line.startswith("frame "):
        n = words[1]
        if words[2] == "title":
            model = title(words[4])
        else:
            model = play_frame(int(words[4]), int(words[5]), words[7], best, taken)
        model = np.round(model)
        saved = np.asarray(Image.open(frames / f"frame_{n}.png").convert("RGB")).astype(np.float64)
        if saved.shape != model.shape:
            print(f"frame {n}: size {saved.shape[1]}x{saved.shape[0]}, not {W}x{H}")
            continue
        differs = np.abs(saved - model).max(axis=2) > 8
        padded = np.pad(model, ((1, 1), (1, 1), (0, 0)), mode="edge")
        lo = np.full(model.shape, 255.0)
        hi = np.zeros(model.shape)
        for dy in range(3):
            for dx in range(3):
                block = padded[dy:dy + H, dx:dx + W]
                lo, hi = np.minimum(lo, block), np.maximum(hi, block)
        edge = (hi - lo).max(axis=2) > 8
        off, on = int((differs & ~edge).sum()), int((differs & edge).sum())
        print(f"frame {n}: {off} pixels differ off edges, {on} on edges")
        if len(sys.argv) > 2:
            Image.fromarray(model.astype(np.uint8)).save(pathlib.Path(sys.argv[2]) / f"model_{n}.png")
