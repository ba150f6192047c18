#!/usr/bin/env python3
"""Reads a saved-game file with struct alone and prints what it holds, one
field a line: NAME OFFSET VALUE (OFFSET is where the field starts). The last
lines are "end OFFSET" (where the reading stopped) and "size BYTES".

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
            if field("camera.%d" % i, "<i"):
                r.at += 4 * (1 + 96 + 9 + 4 + 2)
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
            r.at += 8 * 17 * 4  # view slots
            tiles = field(p + "tiles", "<i")
            r.at += tiles * 14 * 4
            field(p + "layers", "<i")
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
