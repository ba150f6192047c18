#!/usr/bin/env python3
"""Draws the demo's images and cuts its font's glyph page.

Writes demo/assets/atlas.png (one 512 x 512 texture page: the sky background,
the three sprites, the four ground tiles and the font's glyphs) and rewrites
the block of demo/game.txt between the two "assets" marker lines with the
texture, texture-page item, background, sprite and font statements that
describe it. The font is DejaVu Sans Bold from Debian's fonts-dejavu-core,
rasterised by FreeType through Pillow. Run it again after changing a picture;
both outputs are committed, so building the demo needs neither Python nor
Pillow.

    python3 demo/make_assets.py
"""
import math
import pathlib
import re

from PIL import Image, ImageDraw, ImageFont

HERE = pathlib.Path(__file__).resolve().parent
FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_SIZE = 13
ATLAS_SIZE = 512
BEGIN = "; ---- assets: written by make_assets.py, do not edit by hand ----"
END = "; ---- end of assets ----"

# Where each picture lies on the page: name -> (x, y, width, height).
PLACES = {
    "bg_sky_0": (0, 0, 320, 240),
    "spr_player_0": (328, 0, 16, 16),
    "spr_coin_0": (352, 0, 12, 12),
    "spr_spike_0": (376, 0, 16, 16),
    "ts_ground_0": (328, 24, 64, 16),
}
FONT_ORIGIN = (0, 248)


def sky(img):
    d = ImageDraw.Draw(img)
    w, h = img.size
    for y in range(h):
        t = y / (h - 1)
        d.line([(0, y), (w - 1, y)], fill=(int(70 + 90 * t), int(130 + 80 * t), int(220 + 25 * t), 255))
    d.ellipse([250, 18, 290, 58], fill=(255, 236, 140, 255))
    for cx, cy in ((60, 40), (170, 62), (230, 110)):
        for dx, dy, r in ((-14, 4, 10), (0, 0, 14), (14, 4, 10)):
            d.ellipse([cx + dx - r, cy + dy - r, cx + dx + r, cy + dy + r], fill=(250, 250, 255, 255))
    # Far hills.
    for x in range(w):
        top = int(170 + 18 * math.sin(x / 37.0) + 9 * math.sin(x / 13.0 + 1.0))
        d.line([(x, top), (x, h - 1)], fill=(92, 168, 96, 255))


def player(img):
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([1, 2, 14, 15], radius=4, fill=(40, 70, 200, 255), outline=(20, 30, 90, 255))
    d.rectangle([4, 5, 6, 8], fill=(255, 255, 255, 255))
    d.rectangle([9, 5, 11, 8], fill=(255, 255, 255, 255))
    d.point([(5, 7), (10, 7)], fill=(0, 0, 0, 255))
    d.line([(5, 12), (10, 12)], fill=(255, 200, 200, 255))


def coin(img):
    d = ImageDraw.Draw(img)
    d.ellipse([0, 0, 11, 11], fill=(250, 200, 30, 255), outline=(170, 110, 0, 255))
    d.line([(5, 3), (5, 8)], fill=(255, 245, 170, 255))


def spike(img):
    d = ImageDraw.Draw(img)
    d.polygon([(0, 15), (4, 2), (8, 15)], fill=(200, 40, 40, 255), outline=(90, 10, 10, 255))
    d.polygon([(7, 15), (11, 2), (15, 15)], fill=(200, 40, 40, 255), outline=(90, 10, 10, 255))


def ground(img):
    d = ImageDraw.Draw(img)
    # Tile 0: grass over earth; 1: earth; 2: a stone block; 3: grass with a flower.
    for t in range(4):
        x0 = t * 16
        d.rectangle([x0, 0, x0 + 15, 15], fill=(130, 84, 44, 255))
        for i in range(6):
            d.point([(x0 + (i * 5 + t * 3) % 16, (i * 7 + 3) % 16)], fill=(100, 62, 30, 255))
    for t in (0, 3):
        x0 = t * 16
        d.rectangle([x0, 0, x0 + 15, 4], fill=(60, 170, 60, 255))
        d.line([(x0, 5), (x0 + 15, 5)], fill=(40, 120, 40, 255))
    d.rectangle([32, 0, 47, 15], fill=(128, 128, 136, 255), outline=(70, 70, 80, 255))
    d.line([(32, 7), (47, 7)], fill=(70, 70, 80, 255))
    d.ellipse([53, 0, 58, 4], fill=(240, 80, 160, 255))


def glyph_page(atlas):
    """Renders ASCII 32..126; returns the glyph statements and the line height."""
    font = ImageFont.truetype(FONT_FILE, FONT_SIZE)
    ascent, descent = font.getmetrics()
    line = ascent + descent
    x, y = FONT_ORIGIN
    lines = []
    for code in range(32, 127):
        ch = chr(code)
        left, _, right, _ = font.getbbox(ch)
        advance = int(round(font.getlength(ch)))
        width = max(right - left, 1)
        if x + width + 1 > ATLAS_SIZE:
            x = FONT_ORIGIN[0]
            y += line + 1
        # White glyphs: the coverage is the alpha.
        mask = Image.new("L", (width, line), 0)
        ImageDraw.Draw(mask).text((-left, 0), ch, font=font, fill=255)
        cell = Image.new("RGBA", (width, line), (255, 255, 255, 0))
        cell.putalpha(mask)
        atlas.paste(cell, (x, y))
        lines.append(f"  glyph {code} {x - FONT_ORIGIN[0]} {y - FONT_ORIGIN[1]} {width} {line} {advance} {left}")
        x += width + 1
    return lines, line, y + line - FONT_ORIGIN[1]


def main():
    atlas = Image.new("RGBA", (ATLAS_SIZE, ATLAS_SIZE), (0, 0, 0, 0))
    for name, draw in (("bg_sky_0", sky), ("spr_player_0", player), ("spr_coin_0", coin),
                       ("spr_spike_0", spike), ("ts_ground_0", ground)):
        x, y, w, h = PLACES[name]
        img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        draw(img)
        atlas.paste(img, (x, y))
    glyphs, line, font_height = glyph_page(atlas)
    (HERE / "assets").mkdir(exist_ok=True)
    atlas.save(HERE / "assets" / "atlas.png", optimize=True)

    block = [BEGIN, 'texture atlas file "assets/atlas.png"']
    for name, (x, y, w, h) in PLACES.items():
        block.append(f"tpage {name} page=atlas x={x} y={y} width={w} height={h}")
    fx, fy = FONT_ORIGIN
    block.append(f"tpage fnt_score_glyphs page=atlas x={fx} y={fy} width={ATLAS_SIZE - fx} height={font_height}")
    block += [
        "background bg_sky item=bg_sky_0",
        "background ts_ground item=ts_ground_0",
        "sprite spr_player width=16 height=16 left=2 top=3 right=13 bottom=15 bbox_mode=2",
        "  frames spr_player_0",
        "end",
        "sprite spr_coin width=12 height=12",
        "  frames spr_coin_0",
        "end",
        "sprite spr_spike width=16 height=16 left=2 top=4 right=13 bottom=15 bbox_mode=2",
        "  frames spr_spike_0",
        "end",
        f"font fnt_score size={FONT_SIZE} bold=1 first=32 last=126 item=fnt_score_glyphs antialias=1",
        '  face "DejaVu Sans"',
    ] + glyphs + ["end", END]
    game = HERE / "game.txt"
    text = game.read_text()
    pattern = re.compile(re.escape(BEGIN) + r".*?" + re.escape(END), re.S)
    if not pattern.search(text):
        raise SystemExit(f"{game}: the assets marker lines are missing")
    game.write_text(pattern.sub(lambda _: "\n".join(block), text))
    print(f"wrote {HERE / 'assets' / 'atlas.png'} and the assets block of {game} (line height {line})")


if __name__ == "__main__":
    main()
