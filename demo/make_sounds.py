#!/usr/bin/env python3
"""Makes the demo's sounds with Python's wave module.

Writes demo/assets/coin.wav (a rising two-note blip), demo/assets/spike.wav
(a falling buzz) and demo/assets/music.wav (a two-second arpeggio that loops
seamlessly: every note is whole periods long). All are 16-bit mono at
22050 Hz, made from closed formulas, so a run gives the same bytes each
time. The files are committed; building the demo needs no Python.

    python3 demo/make_sounds.py
"""
import math
import pathlib
import struct
import wave

HERE = pathlib.Path(__file__).resolve().parent
RATE = 22050


def write(name, samples):
    with wave.open(str(HERE / "assets" / name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s))))) for s in samples))


def tone(frequency, seconds, level, decay=0.0):
    n = int(seconds * RATE)
    return [level * math.exp(-decay * i / RATE) * math.sin(2 * math.pi * frequency * i / RATE) for i in range(n)]


def coin():
    return tone(988, 0.06, 9000, 8) + tone(1319, 0.14, 9000, 14)


def spike():
    n = int(0.3 * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        frequency = 220 - 400 * t  # falling
        square = 1 if math.sin(2 * math.pi * frequency * t) >= 0 else -1
        out.append(7000 * square * (1 - i / n))
    return out


def music():
    # Eight notes of a quarter second; each frequency is a whole number of
    # periods in its note, so the loop has no click.
    notes = [262, 330, 392, 524, 392, 330, 262, 196]
    out = []
    for f in notes:
        periods = round(f * 0.25)
        n = int(round(0.25 * RATE))
        out += [5000 * math.sin(2 * math.pi * periods * i / n) * min(1, (n - i) / 400, (i + 1) / 400) for i in range(n)]
    return out


write("coin.wav", coin())
write("spike.wav", spike())
write("music.wav", music())
