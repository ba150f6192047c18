#!/usr/bin/env python3
"""Reads a saved-game file with struct alone and prints what it holds, one
field a line: NAME OFFSET VALUE (OFFSET is where the field starts). The
cameras, the rooms' view slots, legacy tiles and layers with their elements
are read field by field; a matrix or a tilemap's cells are one line of
comma-separated values. The last lines are "end OFFSET" (where the reading
stopped) and "size BYTES".

Usage: save_file_reader.py FILE
The instance records are read as a package without the script-object model
writes them: no variable list, then the instance variable slots."""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise EOFError("ends at %d inside %s" % (self.at, fmt))
        (v,) = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return v

    def text(self):
        end = self.data.index(b"\0", self.at)
        v = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return v

    def value(self):
        kind = self.take("<i")
        if kind in (0, 13):
            return self.take("<d")
        if kind == 1:
            return repr(self.text())
        if kind == 2:
            rows = self.take("<i")
            return [[self.value() for _ in range(self.take("<i"))] for _ in range(rows)]
        if kind in (3, 10):
            return self.take("<Q")
        if kind == 7:
            return self.take("<i")
        return "kind%d" % kind


def main():
    data = open(sys.argv[1], "rb").read()
    r = Reader(data)
    out = []

    def field(name, fmt):
        at = r.at
        v = r.take(fmt)
        out.append("%s %d %s" % (name, at, v))
        return v

    def text(name):
        at = r.at
        out.append("%s %d %r" % (name, at, r.text()))

    try:
        for name in ("header", "game_id", "room", "new_room", "transition_kind", "score", "show_score",
                     "caption_set"):
            field(name, "<i")
        text("caption_score")
        field("lives", "<i")
        field("show_lives", "<i")
        text("caption_lives")
        field("health", "<d")
        field("show_health", "<i")
        text("caption_health")
        for name in ("cursor_sprite", "room_steps", "draw_enabled"):
            field(name, "<i")
        globals_count = field("globals", "<i")
        for i in range(globals_count):
            at = r.at
            out.append("global.%d %d %s" % (i, at, r.value()))
        flags = field("global_flags", "<i")
        r.at += 4 * flags
        cameras = field("cameras", "<i")
        for i in range(cameras):
            if not field("camera.%d" % i, "<i"):
                continue
            c = "camera.%d." % i
            field(c + "id", "<i")
            for m in ("proj", "view", "view_proj", "inv_proj", "inv_view", "inv_view_proj"):
                at = r.at
                values = [r.take("<f") for _ in range(16)]
                out.append("%s%s %d %s" % (c, m, at, ",".join("%.9g" % v for v in values)))
            for name in ("x", "y", "width", "height", "speed_x", "speed_y", "border_x", "border_y", "angle"):
                field(c + name, "<f")
            for name in ("target", "begin_script", "end_script", "update_script", "is_2d", "view_params"):
                field(c + name, "<i")
        rooms = field("rooms", "<i")
        field("last_instance_id", "<i")
        field("last_tile_id", "<i")
        for n in range(rooms):
            if not field("room.%d" % n, "<i"):
                continue
            p = "room.%d." % n
            text(p + "caption")
            for name in ("width", "height", "speed", "persistent"):
                field(p + name, "<i")
            field(p + "colour", "<I")
            field(p + "show_colour", "<i")
            text(p + "code")
            r.at += 8 * 13 * 4  # background slots
            field(p + "views_enabled", "<i")
            for v in range(8):
                q = "%sview.%d." % (p, v)
                for name in ("visible", "x", "y", "width", "height", "xport", "yport", "wport", "hport"):
                    field(q + name, "<i")
                field(q + "angle", "<f")
                for name in ("hborder", "vborder", "hspeed", "vspeed", "object", "surface", "camera"):
                    field(q + name, "<i")
            tiles = field(p + "tiles", "<i")
            for t in range(tiles):
                q = "%stile.%d." % (p, t)
                for name, fmt in (("x", "<f"), ("y", "<f"), ("background", "<i"), ("left", "<i"), ("top", "<i"),
                                  ("width", "<i"), ("height", "<i"), ("depth", "<f"), ("id", "<i"),
                                  ("xscale", "<f"), ("yscale", "<f"), ("blend", "<i"), ("alpha", "<f"),
                                  ("visible", "<i")):
                    field(q + name, fmt)
            layers = field(p + "layers", "<i")
            for n_layer in range(layers):
                q = "%slayer.%d." % (p, n_layer)
                for name in ("id", "depth"):
                    field(q + name, "<i")
                for name in ("x", "y", "hspeed", "vspeed"):
                    field(q + name, "<f")
                for name in ("visible", "dynamic", "begin_script", "end_script", "shader"):
                    field(q + name, "<i")
                for e in range(field(q + "backgrounds", "<i")):
                    b = "%sbackground.%d." % (q, e)
                    for name, fmt in (("visible", "<i"), ("foreground", "<i"), ("sprite", "<i"), ("htiled", "<i"),
                                      ("vtiled", "<i"), ("xscale", "<f"), ("yscale", "<f"), ("blend", "<i"),
                                      ("alpha", "<f"), ("image_index", "<f"), ("image_speed", "<f"),
                                      ("speed_type", "<i")):
                        field(b + name, fmt)
                for e in range(field(q + "tilemaps", "<i")):
                    b = "%stilemap.%d." % (q, e)
                    field(b + "tile_set", "<i")
                    field(b + "x", "<f")
                    field(b + "y", "<f")
                    w = field(b + "width", "<i")
                    h = field(b + "height", "<i")
                    field(b + "frame", "<f")
                    at = r.at
                    cells = [r.take("<I") for _ in range(w * h)]
                    out.append("%scells %d %s" % (b, at, ",".join("%d" % c for c in cells)))
                    field(b + "mask", "<I")
                for e in range(field(q + "sprites", "<i")):
                    b = "%ssprite.%d." % (q, e)
                    for name, fmt in (("sprite", "<i"), ("image_speed", "<f"), ("speed_type", "<i"),
                                      ("xscale", "<f"), ("yscale", "<f"), ("angle", "<f"), ("blend", "<I"),
                                      ("alpha", "<f"), ("x", "<f"), ("y", "<f")):
                        field(b + name, fmt)
                for e in range(field(q + "tile_elements", "<i")):
                    b = "%stile.%d." % (q, e)
                    for name, fmt in (("visible", "<i"), ("sprite", "<i"), ("x", "<f"), ("y", "<f"),
                                      ("width", "<i"), ("height", "<i"), ("xscale", "<f"), ("yscale", "<f"),
                                      ("extra", "<f"), ("blend", "<I"), ("alpha", "<f"), ("left", "<i"),
                                      ("top", "<i")):
                        field(b + name, fmt)
            for chain in ("active", "deactivated"):
                count = field(p + chain, "<i")
                for i in range(count):
                    q = "%s%s.%d." % (p, chain, i)
                    field(q + "id", "<i")
                    field(q + "deactivated", "<i")
                    field(q + "object", "<i")
                    field(q + "sprite", "<i")
                    r.at += 6 * 4 + 4  # image values, blend
                    field(q + "mask", "<i")
                    field(q + "depth", "<f")
                    field(q + "precise", "<i")
                    field(q + "x", "<f")
                    field(q + "y", "<f")
                    r.at += 11 * 4 + 4 * 4 + 3 * 4 + 12 * 4 + 4  # motion, box, flags, alarms, marked
                    field(q + "path", "<i")
                    r.at += 5 * 4 + 4 + 2 * 4
                    field(q + "timeline", "<i")
                    r.at += 3 * 4 + 3 * 4
                    field(q + "layer", "<i")
                    slots = field(q + "slots", "<i")
                    for s in range(slots):
                        at = r.at
                        out.append("%sslot.%d %d %s" % (q, s, at, r.value()))
        field("virtual_keys", "<i")
        keys = field("virtual_key_count", "<i")
        r.at += keys * (2 * 2 + 10 * 4)
    except (EOFError, ValueError) as e:
        out.append("error %d %s" % (r.at, e))
    out.append("end %d" % r.at)
    out.append("size %d" % len(data))
    print("\n".join(out))


main()
