"""Reads the media module's files back with independent parsers (wave, mido, Pillow, json) and
checks them against values computed here, in Python, from the documented steps.

Usage: read_back.py WENDREL_TOOL. A missing parser module is an import error, so the test fails.
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import mido
from PIL import Image

TOOL = None

MEUM = 1.1975807343385265
MEUM_MINUS_ONE = 0.19758073433852652
PHI = 1.618033988749895
PI = 3.141592653589793
TAU = 6.283185307179586
FOUR_PI = 12.566370614359172
MASK64 = (1 << 64) - 1

SINE_DIVISORS = [6, 20, 42, 72, 110, 156, 210, 272, 342, 420, 506, 600, 702, 812, 930, 1056, 1190]
COSINE_DIVISORS = [12, 30, 56, 90, 132, 182, 240, 306, 380, 462, 552, 650, 756, 870, 992, 1122]


# Python floats are IEEE doubles rounded to nearest and never fused, so these follow the same bits.
def reduce_half_angle(x):
    a = math.fmod(x + TAU, FOUR_PI) if math.isfinite(x) else math.nan
    if a < 0:
        a = a + FOUR_PI
    b = (a - TAU) * 0.5
    return b, -(b * b)


def isn(x):
    b, c = reduce_half_angle(x)
    t = b
    s = b
    for d in SINE_DIVISORS:
        t = (c / d) * t
        s = s + t
    return s + s


def ics(x):
    _, c = reduce_half_angle(x)
    t = 0.5 * c
    s = 1.0 + t
    for d in COSINE_DIVISORS:
        t = (c / d) * t
        s = s + t
    return s + s


def sin_compat(x):
    return isn(x + x) * 0.5


def mix64(z):
    z ^= z >> 30
    z = (z * 0xBF58476D1CE4E5B9) & MASK64
    z ^= z >> 27
    z = (z * 0x94D049BB133111EB) & MASK64
    z ^= z >> 31
    return z


def wrap_u64(v):
    return 0 if not math.isfinite(v) else math.trunc(v) % (1 << 64)


def canonical_hz(base_hz, phase, depth, voice):
    p = phase + (float(voice) * MEUM_MINUS_ONE) * PHI
    u = 1 + (isn(p) * 0.5) * MEUM_MINUS_ONE
    g = (depth * 0.125) * ics(MEUM * p) + u
    if 0.0625 > g:
        g = 0.0625
    return g * base_hz


def wav_samples(seconds, base_hz, phase, depth, gain, rate, voices):
    count = math.trunc(max(seconds * rate, 1.0)) if not math.isnan(seconds) else 1
    v = min(max(voices, 1), 64)
    samples = []
    for i in range(count):
        t = i / rate
        total = 0.0
        for j in range(v):
            w = canonical_hz(base_hz, phase, depth, j) * TAU
            q = PI * (j * MEUM_MINUS_ONE)
            s1 = sin_compat(t * w + q)
            s2 = sin_compat(t * (MEUM * w) + PHI * q)
            s3 = sin_compat(t * (PHI * w) - q)
            total = total + ((0.3333333 * s1 + 0.1975807343 * s2) + 0.05479 * s3) / 0.5857040343000001
        value = ((total / v) * gain) * (1 + MEUM_MINUS_ONE * depth)
        if value > 1:
            samples.append(32767)
        elif math.isnan(value):
            samples.append(0)
        else:
            samples.append(round(max(value, -1.0) * 32767.0))  # ties to even
    return samples


def frame_pixels(width, height, t, phase, offset, terms):
    k0 = max(terms, 1)

    def channel(v):
        return 0 if math.isnan(v) else math.trunc(v * 255.0) & 0xFF

    def coordinate(i, n):
        u = 0.0 if n == 1 else i / (n - 1)
        return u + u - 1

    pixels = []
    for y in range(height):
        ny = coordinate(y, height)
        for x in range(width):
            nx = coordinate(x, width)
            r = math.sqrt(nx * nx + ny * ny)
            theta = math.atan2(ny, nx)
            d = r * MEUM_MINUS_ONE + 1
            total = 0.0
            for k in range(min(k0, 64)):
                a = isn((((k + 1) * theta + t * MEUM) + phase) / d)
                b = ics(((r * TAU) * ((k % 7) + 1)) * MEUM + offset)
                total = total + b * a
            s = total / k0
            pixels.append((channel(sin_compat(phase + s) * 0.5 + 0.5),
                           channel(sin_compat(s * PHI + 2.1) * 0.5 + 0.5),
                           channel(sin_compat(s * MEUM + 4.2) * 0.5 + 0.5)))
    return pixels


def midi_notes(seed, steps, channels):
    s = wrap_u64(seed * 1000000.0)
    ch = min(max(channels, 1), 16)
    notes = []
    for i in range(16 * max(steps, 1)):
        h = mix64((s + ((i * 1315423911) & 0xFFFFFFFF)) & MASK64)
        notes.append((36 + h % 48, 60 + (h >> 8) % 67, i % ch))
    return notes


def world_objects(seed, objects, size):
    base = wrap_u64(seed * 1000000000.0)

    def unit(v):
        return (v >> 11) * 2.0 ** -53

    result = []
    for i in range(min(max(objects, 1), 64)):
        h = mix64((base + i) & MASK64)
        result.append({
            "id": i,
            "x": (unit(mix64(h)) - 0.5) * size,
            "y": unit(mix64(h ^ 0xABCDEF)) * 48 + 8,
            "z": (unit(mix64(h ^ 0x9E37)) - 0.5) * size,
            "energy": 0.5 * isn(i * MEUM_MINUS_ONE + seed) + 0.5,
        })
    return result


def finite_or_none(v):
    return v if math.isfinite(v) else None


class ReadBack(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, kind, name, *args):
        path = os.path.join(self.dir.name, name)
        result = subprocess.run([TOOL, kind, path] + [str(a) for a in args])
        self.assertEqual(result.returncode, 0, f"{kind} {args} was not written")
        return path

    def test_wav_reads_as_mono_16_bit_with_the_reference_samples(self):
        cases = [
            (0.01, 440.0, 0.3, 0.5, 0.8, 8000, 3),
            (0.005, 261.63, -1.0, 2.0, 3.0, 44100, 1),  # clipped at full scale
            (0.002, 880.0, 0.0, 0.0, 1.0, 22050, 65),
        ]
        for seconds, base, phase, depth, gain, rate, voices in cases:
            with self.subTest(rate=rate, voices=voices):
                path = self.write("wav", "tone.wav", seconds, base, phase, depth, gain, rate, voices)
                expected = wav_samples(seconds, base, phase, depth, gain, rate, voices)
                with wave.open(path, "rb") as w:
                    self.assertEqual(w.getnchannels(), 1)
                    self.assertEqual(w.getsampwidth(), 2)
                    self.assertEqual(w.getframerate(), rate)
                    self.assertEqual(w.getnframes(), len(expected))
                    frames = w.readframes(w.getnframes())
                got = [int.from_bytes(frames[i:i + 2], "little", signed=True)
                       for i in range(0, len(frames), 2)]
                self.assertEqual(got, expected)

    def test_ppm_reads_as_rgb_with_the_reference_pixels(self):
        for width, height, t, phase, offset, terms in [(5, 3, 0.25, 0.5, -0.75, 9),
                                                       (1, 4, 1.0, 0.0, 0.0, 70),
                                                       (1, 1, 0.0, 0.0, 0.0, 1)]:
            with self.subTest(width=width, height=height, terms=terms):
                path = self.write("ppm", "frame.ppm", width, height, t, phase, offset, terms)
                with Image.open(path) as image:
                    self.assertEqual(image.size, (width, height))
                    self.assertEqual(image.mode, "RGB")
                    got = list(image.getdata())
                self.assertEqual(got, frame_pixels(width, height, t, phase, offset, terms))

    def test_midi_reads_back_with_tempo_notes_and_channels(self):
        for bpm, seed, steps, channels in [(120, 0, 1, 1), (97.5, 3.25, 2, 5), (140, -2.5, 3, 20)]:
            with self.subTest(bpm=bpm, seed=seed, steps=steps, channels=channels):
                path = self.write("midi", "notes.mid", bpm, seed, steps, channels)
                song = mido.MidiFile(path)
                self.assertEqual(song.type, 0)
                self.assertEqual(len(song.tracks), 1)
                self.assertEqual(song.ticks_per_beat, 480)
                tempos = [m.tempo for m in song.tracks[0] if m.type == "set_tempo"]
                self.assertEqual(tempos, [math.trunc(60000000.0 / bpm)])
                self.assertAlmostEqual(mido.tempo2bpm(tempos[0]), bpm, places=3)
                ons = [m for m in song.tracks[0] if m.type == "note_on"]
                offs = [m for m in song.tracks[0] if m.type == "note_off"]
                expected = midi_notes(seed, steps, channels)
                self.assertEqual([(m.note, m.velocity, m.channel) for m in ons], expected)
                self.assertEqual([(m.note, m.channel) for m in offs], [(n, c) for n, _, c in expected])
                self.assertEqual({m.channel for m in ons}, set(range(min(max(channels, 1), 16))))
                self.assertEqual([m.time for m in ons[:2]], [0, 120])
                self.assertTrue(all(m.time == 60 for m in offs))

    def test_world_parses_as_json_with_the_reference_objects(self):
        for seed, eqr, objects, size in [(0, 1.5, 3, 100), (12.345, -0.25, 70, 37)]:
            with self.subTest(seed=seed, objects=objects):
                path = self.write("world", "world.json", seed, eqr, objects, size)
                with open(path, "rb") as f:
                    doc = json.load(f)
                self.assertEqual(doc["format"], "Qor-Wendrel-World-1")
                self.assertEqual((doc["seed"], doc["eqr"], doc["size"]), (seed, eqr, size))
                expected = world_objects(seed, objects, size)
                self.assertEqual(len(doc["objects"]), len(expected))
                for got, want in zip(doc["objects"], expected):
                    self.assertEqual(got["id"], want["id"])
                    for key, digits in (("x", 5), ("y", 5), ("z", 5), ("energy", 8)):
                        self.assertEqual(got[key], float(f"{want[key]:.{digits}f}"), key)

    def test_world_with_an_infinite_seed_writes_null(self):
        path = self.write("world", "world.json", "inf", 2.0, 2, 10)
        with open(path, "rb") as f:
            doc = json.load(f)
        self.assertIsNone(doc["seed"])
        self.assertEqual(doc["eqr"], 2.0)
        self.assertTrue(all(o["energy"] is None for o in doc["objects"]))
        self.assertTrue(all(isinstance(o["x"], float) for o in doc["objects"]))

    def test_project_parses_as_json(self):
        seed = 'say "hi" \\ then\ttab\x01'
        path = self.write("project", "project.json", seed, 261.63, "nan", 1.25, 2, 4, 8)
        with open(path, "rb") as f:
            doc = json.load(f)
        self.assertEqual(doc, {
            "type": "Wendrel Project",
            "native_luvex": True,
            "seed": seed,
            "base_hz": 261.63,
            "bpm": None,
            "eqr": 1.25,
            "symbols": True,
            "instruments": 4,
            "steps": 8,
            "math": ["MEUM", "EQR", "isn", "ics", "isx", "isy", "OT", "FiniteInfinity"],
        })

    def test_manifest_parses_as_json_with_awkward_paths(self):
        texts = ['out/"quoted".json', "back\\slash.wav", "line\nbreak.ppm", "caf\u00e9.mid",
                 "(null)", "35d0748bd7b28f95"]
        path = self.write("manifest", "bundle.json", *texts)
        with open(path, "rb") as f:
            doc = json.load(f)
        self.assertEqual(doc, {
            "format": "VK-Native-Bundle-1",
            "fingerprint": "35d0748bd7b28f95",
            "project": 'out/"quoted".json',
            "audio": "back\\slash.wav",
            "image": "line\nbreak.ppm",
            "midi": "caf\u00e9.mid",
            "world": "",
        })

    def test_fingerprint_matches_the_stated_value(self):
        out = subprocess.run([TOOL, "fingerprint", "abc", "440", "120", "4", "16"],
                             capture_output=True, text=True, check=True)
        self.assertEqual(out.stdout.strip(), "35d0748bd7b28f95")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    TOOL = sys.argv.pop(1)
    unittest.main()
