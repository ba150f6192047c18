#!/usr/bin/env python3
"""A command-line client for the runner's remote debugger.

Start a game with `runner -game data.win -debugger [-debuggerport N]`; it
prints "Debugger listening on 127.0.0.1:PORT" and waits before its first room.
Then, for example:

    tools/debug_client.py --port PORT attach
    tools/debug_client.py --port PORT resume
    tools/debug_client.py --port PORT break obj_player_Step_0 16
    tools/debug_client.py --port PORT stack

The module is usable on its own: DebugClient speaks the protocol (handshake,
requests, replies) and the parse_* functions read every reply. Python 3 with
the standard library only. The wire format is described in tools/README.md
("The debugger client").
"""

import argparse
import socket
import struct
import sys
import time

PACKET_MARKER = 0x47554244  # the bytes "DBUG"
REQUEST_KIND = 44
REQUEST_HEADER = 16
REPLY_HEADER = 12
ERROR_BIT = 0x80000000

GREETING = b"TS:Strova-Connect\x00"
REFUSAL = b"TS:BYE"
ANSWER_WORDS = (0x7E4E5402, 0x7E4E5403)
REPLY_WORDS = (0x7E4E5404, 0x7E4E5405)

# Commands.
STATUS, GAME_STRUCTURE, PAUSE, RESUME, STEP = 1, 2, 3, 4, 6
INSTANCES, OBJECTS, BREAKPOINTS, WATCHES, VM_STATE = 7, 8, 9, 10, 11
ARRAYS, DATA_STRUCTURES, RESTART, PICKED_INSTANCE = 12, 13, 14, 15
BUFFERS, SET_DS_VALUE, IMAGES, BATCH = 16, 17, 18, 19

STEP_MODES = {"into": 0, "over": 1, "out": 2}

# VM-state flags.
VM_INSTANCE_LIST, VM_GRAPHICS, VM_SURFACES, VM_GLOBALS = 1, 2, 4, 8
VM_LOCALS, VM_SELF, VM_CALL_STACK = 16, 32, 64

NO_CODE = 0xFFFFFFFFFFFFFFFF
MISSING = 0xFFFFFFFF


class ProtocolError(Exception):
    """A reply that does not follow the format, or a connection that ended."""


class DebugError(Exception):
    """The runner answered a request with an error reply."""

    def __init__(self, command, reason):
        super().__init__("command %d refused: %s" % (command, reason))
        self.command = command
        self.reason = reason


class Refused(Exception):
    """The server refused the connection (another debugger is attached)."""


# ---- Reading replies ----

class Reader:
    """Little-endian fields from a byte string; never reads past its end."""

    def __init__(self, data, at=0):
        self.data = data
        self.at = at

    def remaining(self):
        return len(self.data) - self.at

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise ProtocolError("reply ends early: %d bytes wanted at %d of %d" % (n, self.at, len(self.data)))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def f64(self):
        return struct.unpack("<d", self.take(8))[0]

    def peek_u32(self):
        if self.remaining() < 4:
            raise ProtocolError("reply ends early")
        return struct.unpack_from("<I", self.data, self.at)[0]

    def string(self):
        """A text: uint32 n (length + 1), then n bytes ending in a zero."""
        n = self.u32()
        raw = self.take(n)
        if n == 0:
            return ""
        if raw[-1] != 0:
            raise ProtocolError("a text does not end in its zero byte")
        return raw[:-1].decode("utf-8", "replace")


def parse_value(r):
    """One script value: its kind word, then the payload its kind carries."""
    word = r.u32()
    kind = word & 0x0FFFFFFF
    value = {"kind_word": word, "kind": kind}
    if kind in (0, 13):
        value["value"] = r.f64()
    elif kind == 1:
        value["value"] = r.string()
    elif kind in (2, 3, 6):
        value["handle"] = r.u64()
    elif kind == 7:
        value["value"] = r.i32()
    elif kind == 10:
        value["value"] = r.u64()
    return value


# The instance record's fixed fields: name and type (I uint32, i int32, f float).
INSTANCE_FIELDS = (
    [("id", "I"), ("object_index", "I")]
    + [(n, "f") for n in ("x", "y", "direction", "friction", "gravity", "gravity_direction", "hspeed", "vspeed",
                          "speed", "xprevious", "yprevious")]
    + [("sprite_index", "I"), ("image_alpha", "f"), ("image_angle", "f"), ("image_blend", "I"),
       ("image_index", "f"), ("image_number", "I"), ("image_speed", "f"), ("image_xscale", "f"),
       ("image_yscale", "f")]
    + [("alarm%d" % i, "I") for i in range(12)]
    + [("path_index", "I"), ("path_position", "f"), ("path_positionprevious", "f"), ("path_endaction", "I"),
       ("path_scale", "f"), ("path_speed", "f"), ("path_orientation", "f"), ("xstart", "f"), ("ystart", "f"),
       ("persistent", "I"), ("depth", "f"), ("visible", "I"), ("mask_index", "i"), ("solid", "I"),
       ("bbox_top", "i"), ("bbox_bottom", "i"), ("bbox_left", "i"), ("bbox_right", "i"),
       ("sprite_width", "f"), ("sprite_height", "f"), ("sprite_xoffset", "f"), ("sprite_yoffset", "f"),
       ("phy_active", "I"), ("phy_fixed_rotation", "I"), ("phy_angular_velocity", "f"),
       ("phy_linear_velocity_x", "f"), ("phy_linear_velocity_y", "f"), ("phy_speed_x", "f"),
       ("phy_speed_y", "f"), ("phy_position_x", "f"), ("phy_position_y", "f"), ("phy_rotation", "f"),
       ("phy_bullet", "I"), ("phy_com_x", "f"), ("phy_com_y", "f"), ("phy_dynamic", "I"),
       ("phy_kinematic", "I"), ("phy_inertia", "f"), ("phy_mass", "f"), ("phy_sleeping", "I"),
       ("timeline_index", "I"), ("timeline_running", "I"), ("timeline_speed", "f"),
       ("timeline_position", "f"), ("timeline_loop", "I")])


def parse_instance(r):
    record = {}
    for name, kind in INSTANCE_FIELDS:
        record[name] = r.u32() if kind == "I" else r.i32() if kind == "i" else r.f32()
    record["variables"] = parse_id_values(r)
    return record


def parse_id_values(r):
    """A list of {int32 id, value}: locals, globals, an instance's own variables."""
    return {r.i32(): parse_value(r) for _ in range(r.u32())}


def parse_properties(r):
    return {r.string(): parse_value(r) for _ in range(r.u32())}


def parse_profile(r):
    """The profile block that ends a status reply."""
    frames = r.i32()
    if frames == 0:
        return {"frames": 0}
    profile = {"frames": frames, "frame_ms": r.f32(), "step_ms": r.f32(), "period_ms": r.f32()}
    count = r.i32()
    nodes = []
    if count > 1:
        for _ in range(count):
            key, calls, total, child, sibling = r.u32(), r.u32(), r.u32(), r.i32(), r.i32()
            nodes.append({"type": key // 100000, "id": key % 100000, "calls": calls, "micros": total,
                          "first_child": child, "next_sibling": sibling})
    profile["node_count"] = count
    profile["nodes"] = nodes
    samples = []
    if r.u32() == 1:
        # The sample words reach to the end of the reply.
        samples = [r.u32() for _ in range(r.remaining() // 4)]
    profile["samples"] = samples
    return profile


def parse_status(r):
    status = {"paused": r.u32(), "echo": r.u32(), "fps": r.i32(), "memory": r.u32()}
    r.u64()
    status["output"] = r.string()
    status["profile"] = parse_profile(r)
    return status


def parse_call_stack(r):
    arguments = [parse_value(r) for _ in range(r.u32())]
    frames = []
    for _ in range(r.u32()):
        frame = {"code": r.u64(), "position": r.u32(), "self": r.u32(), "other": r.u32()}
        frame["arguments"] = [parse_value(r) for _ in range(r.u32())]
        frame["locals"] = parse_id_values(r)
        frames.append(frame)
    return {"arguments": arguments, "frames": frames}


def parse_instance_list(r):
    return [(r.u32(), r.u32()) for _ in range(r.u32())]


def parse_ds_counts(r):
    return dict(zip(("list", "stack", "map", "queue", "priority", "grid"), [r.u32() for _ in range(6)]))


def parse_vm_state(r, flags):
    """Sub-command 11's reply; `flags` as sent (they decide what is there)."""
    state = {"paused": r.u32()}
    if not state["paused"]:
        state["globals"] = parse_id_values(r)
        state["ds_counts"] = parse_ds_counts(r)
        state["instances"] = parse_instance_list(r)
        return state
    state["memory"] = r.u32()
    r.u64()
    code = r.u64()
    state["code"] = None if code == NO_CODE else code
    if code != NO_CODE:
        state["position"], state["self"], state["other"] = r.u32(), r.u32(), r.u32()
        state["locals"] = parse_id_values(r)
        state["self_record"] = parse_instance(r) if r.u32() == 1 else None
        if flags & VM_CALL_STACK:
            state["call_stack"] = parse_call_stack(r)
        elif r.u32() != MISSING:
            raise ProtocolError("a call stack that was not asked for")
    state["globals"] = parse_id_values(r)
    state["output"] = r.string()
    state["ds_counts"] = parse_ds_counts(r)
    state["instances"] = parse_instance_list(r)
    words = r.u32()
    state["graphics"] = [r.u32() for _ in range(words)]
    slots = r.i32()
    state["surfaces"] = None
    if slots >= 1:
        application = r.i32()
        state["surfaces"] = {"texture_slots": slots, "application": application,
                             "ids": [r.u32() for _ in range(r.u32())]}
    state["error"] = r.string()
    return state


def parse_instances(r):
    out = []
    for _ in range(r.u32()):
        entry = {"id": r.u32(), "found": r.u32()}
        if entry["found"]:
            entry["record"] = parse_instance(r)
        out.append(entry)
    return out


def parse_objects(r):
    out = []
    for _ in range(r.u32()):
        entry = {"handle": r.u64(), "found": r.u32()}
        if entry["found"]:
            entry["properties"] = parse_properties(r)
        out.append(entry)
    return out


def parse_arrays(r):
    out = []
    for _ in range(r.u32()):
        entry = {"handle": r.u64(), "rows": r.u32(), "first": r.u32()}
        entry["data"] = [[parse_value(r) for _ in range(r.u32())] for _ in range(r.u32())]
        out.append(entry)
    return out


def parse_data_structures(r):
    out = []
    for _ in range(r.u32()):
        entry = {"kind": r.u32(), "index": r.u32(), "start": r.u32()}
        kind = entry["kind"]
        if kind <= 5:
            if r.peek_u32() == MISSING:
                r.u32()
                entry["missing"] = True
            elif kind == 5:
                width, height, columns = r.u32(), r.u32(), r.u32()
                entry.update(width=width, height=height,
                             columns=[[parse_value(r) for _ in range(height)] for _ in range(columns)])
            else:
                size, n = r.u32(), r.u32()
                entry["size"] = size
                if kind == 4:
                    entry["elements"] = [(parse_value(r), r.f64()) for _ in range(n)]
                elif kind == 1:
                    entry["elements"] = [(parse_value(r), parse_value(r)) for _ in range(n)]
                else:
                    entry["elements"] = [parse_value(r) for _ in range(n)]
        out.append(entry)
    return out


def parse_buffers(r):
    out = []
    for _ in range(r.u32()):
        entry = {"id": r.u32()}
        size = r.u32()
        if size == MISSING:
            entry["missing"] = True
        else:
            entry.update(size=size, kind=r.u32(), alignment=r.u32(), position=r.u32(), offset=r.u32())
            entry["bytes"] = r.take(r.u32())
        out.append(entry)
    return out


def parse_watches(r):
    return [(r.u32(), parse_value(r)) for _ in range(r.u32())]


def parse_images(r):
    out = []
    for _ in range(r.u32()):
        texture = r.i32()
        if texture == -1:
            out.append(None)
            continue
        entry = {"texture": texture, "surface": r.i32(), "width": r.u32(), "height": r.u32()}
        entry["pixels"] = r.take(r.u32())
        out.append(entry)
    return out


def parse_structure(r):
    """The game-structure reply (command 2): seven tagged sections."""
    def tag(name):
        got = r.u32()
        want = struct.unpack(">I", name.encode())[0]
        if got != want:
            raise ProtocolError("section %s expected, found 0x%08X" % (name, got))

    s = {}
    tag("VER_")
    s["version"], s["platform"] = r.u32(), r.u32()
    tag("CODE")
    s["code"] = []
    for _ in range(r.u32()):
        index, name = r.u32(), r.string()
        size = r.u32()
        body = r.take(size)
        r.take((4 - size % 4) % 4)
        s["code"].append({"index": index, "name": name, "bytes": body})
    tag("OBJ_")
    s["objects"] = []
    for _ in range(r.u32()):
        obj = {"index": r.u32(), "flags": r.u32(), "sprite": r.i32(), "mask": r.i32(), "depth": r.i32(),
               "parent": r.i32(), "name": r.string(), "events": {}}
        for event_type in range(14):
            for _ in range(r.u32()):
                number, code, handle, name = r.u32(), r.u32(), r.u64(), r.string()
                obj["events"][(event_type, number)] = {"code": code, "handle": handle, "name": name}
        s["objects"].append(obj)
    tag("SCRT")
    s["scripts"] = []
    for _ in range(r.u32()):
        code = r.i32()
        handle = r.u64() if code >= 0 else None
        s["scripts"].append({"code": code, "handle": handle, "name": r.string()})
    tag("FUNC")
    s["functions"] = [r.string() for _ in range(r.u32())]
    s["builtin_variables"] = [r.string() for _ in range(r.u32())]
    s["globals"] = {r.i32(): r.string() for _ in range(r.u32())}
    s["instance_variables"] = {r.i32(): r.string() for _ in range(r.u32())}
    s["locals"] = []
    for _ in range(r.u32()):
        name = r.string()
        s["locals"].append((name, {r.i32(): r.string() for _ in range(r.u32())}))
    s["string_table"] = r.u64()
    s["strings"] = [r.string() for _ in range(r.u32())]
    tag("CCOD")
    s["rooms"] = []
    for _ in range(r.u32()):
        room = {"name": r.string()}
        code = r.u32()
        room["code"] = None if code == MISSING else {"index": code, "handle": r.u64()}
        room["instances"] = [{"code": r.u32(), "handle": r.u64(), "name": r.string(), "object": r.u32()}
                             for _ in range(r.u32())]
        s["rooms"].append(room)
    tag("TMLN")
    s["timelines"] = []
    for _ in range(r.u32()):
        name = r.string()
        moments = [{"step": r.u32(), "code": r.u32(), "handle": r.u64()} for _ in range(r.u32())]
        s["timelines"].append({"name": name, "moments": moments})
    return s


# Each read sub-command's reply parser (sub-command 11 also needs its flags).
READ_PARSERS = {STATUS: parse_status, INSTANCES: parse_instances, OBJECTS: parse_objects, WATCHES: parse_watches,
                ARRAYS: parse_arrays, DATA_STRUCTURES: parse_data_structures, BUFFERS: parse_buffers,
                SET_DS_VALUE: lambda r: r.u32(), IMAGES: parse_images}


# ---- Writing requests ----

def pack_string(text):
    raw = text.encode("utf-8") + b"\x00"
    return struct.pack("<I", len(raw)) + raw


def request_packet(command, payload=b""):
    return struct.pack("<IIII", PACKET_MARKER, REQUEST_KIND, REQUEST_HEADER + len(payload), command) + payload


def watch_variable_code(name):
    """The bytecode of a watch that returns one variable, and its fix-ups.

    "local.x", "global.x" and "self.x" (or a bare "x", the same) name the
    variable's scope. The reference word's id is left 0 for the runner to fill
    in from the variable fix-up at offset 0.
    """
    scope, _, variable = name.rpartition(".")
    instance = {"": -1, "self": -1, "local": -7, "global": -5, "other": -2}.get(scope)
    if instance is None:
        raise ValueError("unknown scope %r" % scope)
    push = (0xC0 << 24) | (5 << 16) | (instance & 0xFFFF)  # push.v, instance type in the immediate
    reference = 0xA0000000  # a plain variable, its instance from the immediate
    ret = (0x9C << 24) | (5 << 16)  # ret.v
    return struct.pack("<III", push, reference, ret), variable


def watch_record(watch_id, name, code, variables=(), functions=(), strings=(), string_uses=()):
    """One watch of sub-command 10: `variables` and `functions` are (name, [offsets])."""
    out = struct.pack("<I", watch_id) + pack_string(name) + struct.pack("<I", len(code)) + code
    for fixups in (variables, functions):
        out += struct.pack("<I", len(fixups))
        for fixup_name, offsets in fixups:
            out += pack_string(fixup_name) + struct.pack("<I", len(offsets))
            out += b"".join(struct.pack("<I", o) for o in offsets)
    out += struct.pack("<I", len(strings)) + b"".join(pack_string(s) for s in strings)
    out += struct.pack("<I", len(string_uses)) + b"".join(struct.pack("<I", o) for o in string_uses)
    return out


# ---- The connection ----

class DebugClient:
    """One debugger connection: connect() and handshake(), then requests."""

    def __init__(self, timeout=10.0):
        self.sock = None
        self.timeout = timeout

    def connect(self, host="127.0.0.1", port=6502):
        self.sock = socket.create_connection((host, port), timeout=self.timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return self

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            piece = self.sock.recv(n - len(data))
            if not piece:
                raise ProtocolError("the connection closed after %d of %d bytes" % (len(data), n))
            data += piece
        return data

    def handshake(self):
        """Reads the greeting, answers it and reads the reply; Refused when turned away."""
        first = self.recv_exact(len(REFUSAL))
        if first == REFUSAL:
            raise Refused("the runner already has a debugger")
        greeting = first + self.recv_exact(len(GREETING) - len(first))
        if greeting != GREETING:
            raise ProtocolError("unexpected greeting %r" % greeting)
        self.sock.sendall(struct.pack("<III", ANSWER_WORDS[0], ANSWER_WORDS[1], 16) + b"\x00" * 4)
        words = struct.unpack("<III", self.recv_exact(12))
        if words != (REPLY_WORDS[0], REPLY_WORDS[1], 12):
            raise ProtocolError("unexpected handshake reply %r" % (words,))
        return self

    def send(self, command, payload=b""):
        self.sock.sendall(request_packet(command, payload))

    def read_reply(self):
        """One reply: (command, payload bytes). An error reply raises DebugError."""
        marker, total, command = struct.unpack("<III", self.recv_exact(REPLY_HEADER))
        if marker != PACKET_MARKER:
            raise ProtocolError("a reply without the packet marker: 0x%08X" % marker)
        if total < REPLY_HEADER or total > 256 * 1024 * 1024:
            raise ProtocolError("a reply length out of bounds: %d" % total)
        payload = self.recv_exact(total - REPLY_HEADER)
        if command & ERROR_BIT:
            raise DebugError(command & ~ERROR_BIT, Reader(payload).string())
        return command, payload

    def request(self, command, payload=b""):
        self.send(command, payload)
        answered, body = self.read_reply()
        if answered != command:
            raise ProtocolError("reply for command %d to command %d" % (answered, command))
        return Reader(body)

    # Commands without a reply.
    def pause(self):
        self.send(PAUSE)

    def resume(self):
        self.send(RESUME)

    def step(self, mode):
        self.send(STEP, struct.pack("<I", STEP_MODES.get(mode, mode)))

    def restart(self):
        self.send(RESTART)

    def set_breakpoints(self, entries):
        """entries: (code handle + byte offset, set) pairs."""
        payload = struct.pack("<I", len(entries))
        payload += b"".join(struct.pack("<QI", handle, 1 if on else 0) for handle, on in entries)
        self.send(BREAKPOINTS, payload)

    # Commands with a reply.
    def status(self, echo=0, flags=0):
        return parse_status(self.request(STATUS, struct.pack("<Ii", echo, flags)))

    def game_structure(self):
        return parse_structure(self.request(GAME_STRUCTURE))

    def picked_instance(self):
        return self.request(PICKED_INSTANCE).i32()

    def vm_state(self, flags=0x7F):
        return parse_vm_state(self.request(VM_STATE, struct.pack("<i", flags)), flags)

    def instances(self, ids):
        return parse_instances(self.request(INSTANCES, struct.pack("<I", len(ids)) +
                                            b"".join(struct.pack("<I", i & 0xFFFFFFFF) for i in ids)))

    def objects(self, handles):
        return parse_objects(self.request(OBJECTS, struct.pack("<I", len(handles)) +
                                          b"".join(struct.pack("<Q", h) for h in handles)))

    def arrays(self, entries):
        return parse_arrays(self.request(ARRAYS, struct.pack("<I", len(entries)) +
                                         b"".join(struct.pack("<Qi", h, s) for h, s in entries)))

    def data_structures(self, entries):
        return parse_data_structures(self.request(DATA_STRUCTURES, struct.pack("<I", len(entries)) +
                                                  b"".join(struct.pack("<IIi", k, i, s) for k, i, s in entries)))

    def buffers(self, entries):
        return parse_buffers(self.request(BUFFERS, struct.pack("<i", len(entries)) +
                                          b"".join(struct.pack("<iI", i, p) for i, p in entries)))

    def set_ds_value(self, kind, index, position, row, value):
        payload = struct.pack("<IIII", kind, index, position, row)
        if isinstance(value, str):
            payload += struct.pack("<I", 1) + pack_string(value)
        else:
            payload += struct.pack("<Id", 0, float(value))
        return self.request(SET_DS_VALUE, payload).u32()

    def images(self, entries):
        return parse_images(self.request(IMAGES, struct.pack("<i", len(entries)) +
                                         b"".join(struct.pack("<II", i, s) for i, s in entries)))

    def watches(self, records):
        """records: the bytes of watch_record() for each watch."""
        return parse_watches(self.request(WATCHES, struct.pack("<I", len(records)) + b"".join(records)))

    def watch_variables(self, names):
        records = []
        for i, name in enumerate(names):
            code, variable = watch_variable_code(name)
            records.append(watch_record(i, name, code, variables=[(variable, [0])]))
        return {names[i]: value for i, value in self.watches(records)}


# ---- The command line ----

def find_code(structure, name):
    for entry in structure["code"]:
        if entry["name"] == name:
            return entry
    return None


def code_handle(structure, name):
    """The handle of a code entry by its name (events, scripts, room code)."""
    entry = find_code(structure, name)
    if entry is None:
        raise SystemExit("no code entry named %s" % name)
    for obj in structure["objects"]:
        for event in obj["events"].values():
            if event["code"] == entry["index"]:
                return event["handle"]
    for script in structure["scripts"]:
        if script["code"] == entry["index"]:
            return script["handle"]
    for room in structure["rooms"]:
        if room["code"] is not None and room["code"]["index"] == entry["index"]:
            return room["code"]["handle"]
        for inst in room["instances"]:
            if inst["code"] == entry["index"]:
                return inst["handle"]
    for timeline in structure["timelines"]:
        for moment in timeline["moments"]:
            if moment["code"] == entry["index"]:
                return moment["handle"]
    raise SystemExit("the code entry %s has no handle" % name)


def wait_stopped(client, seconds):
    """Polls the VM state until the game stands in code (None on time out)."""
    end = time.time() + seconds
    while time.time() < end:
        state = client.vm_state(VM_LOCALS | VM_GLOBALS | VM_CALL_STACK | VM_SELF)
        if state["paused"] and state.get("code") is not None:
            return state
        time.sleep(0.02)
    return None


def code_name(names, handle):
    """A code handle is (code index + 1) << 32; its entry's name."""
    index = (handle >> 32) - 1
    return names.get(index, "code handle 0x%x" % handle)


def show_value(value):
    if "value" in value:
        return repr(value["value"])
    if "handle" in value:
        return "<kind %d handle 0x%x>" % (value["kind"], value["handle"])
    return "<kind %d>" % value["kind"]


def show_names(values, names):
    for ident, value in sorted(values.items()):
        print("  %-24s %s" % (names.get(ident, str(ident)), show_value(value)))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Drive a runner started with -debugger.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=6502)
    parser.add_argument("--timeout", type=float, default=10.0)
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("attach", help="log in and show the status")
    sub.add_parser("pause")
    sub.add_parser("resume")
    p = sub.add_parser("step")
    p.add_argument("mode", choices=sorted(STEP_MODES))
    p = sub.add_parser("break", help="set a breakpoint at a byte offset of a code entry")
    p.add_argument("code_name")
    p.add_argument("offset", help="the byte offset of an instruction in the code")
    p.add_argument("--clear", action="store_true")
    sub.add_parser("stack", help="the paused code's call stack")
    sub.add_parser("locals")
    sub.add_parser("globals")
    p = sub.add_parser("watch")
    p.add_argument("names", nargs="+", help="variables: x, self.x, local.x, global.x")
    p = sub.add_parser("profile")
    p.add_argument("frames", type=int, help="how many frames to let run before reading the profile")
    sub.add_parser("structure")
    args = parser.parse_args(argv)

    client = DebugClient(args.timeout)
    try:
        client.connect(args.host, args.port).handshake()
    except Refused as e:
        print(e, file=sys.stderr)
        return 2
    with client:
        try:
            return run_command(client, args)
        except DebugError as e:
            print(e, file=sys.stderr)
            return 1


def run_command(client, args):
    if True:
        if args.command == "attach":
            s = client.status()
            print("paused %d, average fps %d, memory %d" % (s["paused"], s["fps"], s["memory"]))
            if s["output"]:
                print(s["output"], end="" if s["output"].endswith("\n") else "\n")
        elif args.command == "pause":
            client.pause()
        elif args.command == "resume":
            client.resume()
        elif args.command == "step":
            client.step(args.mode)
        elif args.command == "break":
            structure = client.game_structure()
            client.set_breakpoints([(code_handle(structure, args.code_name) + int(args.offset, 0), not args.clear)])
            client.status()  # an error reply to the breakpoints would arrive before this one
            if not args.clear:
                # Waits for the game to stop there and shows where and what.
                names = {e["index"]: e["name"] for e in structure["code"]}
                state = wait_stopped(client, args.timeout)
                if state is None:
                    print("the breakpoint was not reached")
                    return 1
                print("stopped in %s at offset %d" % (code_name(names, state["code"]), state["position"]))
                for frame in state["call_stack"]["frames"]:
                    print("  called from %s offset %d" % (code_name(names, frame["code"]), frame["position"]))
                show_names(state["locals"], {})
        elif args.command in ("stack", "locals", "globals"):
            structure = client.game_structure()
            state = client.vm_state(VM_LOCALS | VM_GLOBALS | VM_CALL_STACK | VM_SELF)
            if not state["paused"] or state.get("code") is None:
                print("the game is not stopped in code")
                if args.command != "globals":
                    return 1
            if args.command == "stack":
                names = {e["index"]: e["name"] for e in structure["code"]}
                print("%s offset %d" % (code_name(names, state["code"]), state["position"]))
                for frame in state["call_stack"]["frames"]:
                    print("  called from %s offset %d" % (code_name(names, frame["code"]), frame["position"]))
            elif args.command == "locals":
                # The local names of the paused code's entry.
                names = {e["index"]: e["name"] for e in structure["code"]}
                entry = code_name(names, state["code"])
                show_names(state["locals"], dict(next((ls for n, ls in structure["locals"] if n == entry), {})))
            else:
                show_names(state["globals"], structure["globals"])
        elif args.command == "watch":
            for name, value in client.watch_variables(args.names).items():
                print("%-24s %s" % (name, show_value(value)))
        elif args.command == "profile":
            client.status(0, 1)
            deadline = time.time() + 60
            frames = 0
            while frames < args.frames and time.time() < deadline:
                time.sleep(0.1)
                profile = client.status(0, 1)["profile"]
                frames += profile["frames"]
                for node in profile["nodes"]:
                    print("type %d id %d calls %d us %d" % (node["type"], node["id"], node["calls"], node["micros"]))
            client.status(0, 0)
            print("%d frames profiled" % frames)
        elif args.command == "structure":
            s = client.game_structure()
            print("version %d, %d code entries, %d objects, %d scripts, %d rooms, %d timelines" % (
                s["version"], len(s["code"]), len(s["objects"]), len(s["scripts"]), len(s["rooms"]),
                len(s["timelines"])))
            for entry in s["code"]:
                print("  code %d %s (%d bytes)" % (entry["index"], entry["name"], len(entry["bytes"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
