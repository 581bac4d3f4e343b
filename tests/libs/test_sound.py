"""The module sound.dat (examples/luvex/libs/sound/dat.lx) and the example sound.lx: the results
the module's header promises, its oscillators and envelope against their shapes worked out here,
its text against Python's own series sine and "%.15g", and its files read back by SoX, which turns
them into 16-bit WAV for Python's wave module.

How the chord is measured: the whole file, every sample of its four seconds, is multiplied by a
four-term Blackman-Harris window (side lobes below -92 dB) and transformed with numpy's real FFT;
levels are in dB against the strongest bin. Each expected peak is the highest bin within 5 Hz of
its note, placed between bins by a parabola through the log magnitudes of it and its neighbours,
and must lie within 1 Hz of the note. Every bin further than 3 Hz from all three notes (the
window's main lobe is 4 bins, 1 Hz, wide on each side) must stay below -60 dB.

Usage: test_sound.py LUVEX EXAMPLES_DIR (Debian's python3, with numpy; and sox)
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

LUVEX, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:3])
LIBS = os.path.join(EXAMPLES, "luvex", "libs")
RATE = 44100
CHORD = (440.0, 554.37, 659.26)

# (expression, what print writes), from the examples in the module's header comments, then edges.
RESULTS = [
    ("dat_open(44100, 1)", "; Sample Rate 44100\n; Channels 1\n"),
    ("dat_open(8000, 2)", "; Sample Rate 8000\n; Channels 2\n"),
    ("dat_sample(0.5, 0.25)", "0.5 0.25\n"),
    ("dat_sample(1 / 44100, -1)", "2.26757369614512e-05 -1\n"),
    ("dat_frame(0.5, 0.25, -0.25)", "0.5 0.25 -0.25\n"),
    ("dat_sine(440, 0)", "0"),
    ("dat_sine(1, 0.25)", "1"),
    ("dat_square(1, 0.25)", "1"),
    ("dat_square(1, 0.75)", "-1"),
    ("dat_saw(1, 0.25)", "0.5"),
    ("dat_saw(1, 0.75)", "-0.5"),
    ("dat_triangle(1, 0.25)", "1"),
    ("dat_triangle(1, 0.125)", "0.5"),
    ("dat_adsr(0.005, 1, 0.01, 0.1, 0.5, 0.2)", "0.5"),
    ("dat_adsr(0.5, 1, 0.01, 0.1, 0.5, 0.2)", "0.5"),
    ("dat_adsr(1.1, 1, 0.01, 0.1, 0.5, 0.2)", "0.25"),
    ("dat_gain(3, 0.9)", "0.3"),
    ("dat_gain(2, 5)", "0.5"),
    ("dat_gain(0, 0.5)", "0.5"),
    ("dat_gain(4, -1)", "0"),
    # The oscillators start each period at 0 (the square at 1), before and after time 0 alike.
    ("dat_square(440, 0)", "1"),
    ("dat_saw(440, 0)", "0"),
    ("dat_triangle(440, 0)", "0"),
    ("dat_square(1, -0.25)", "-1"),
    ("dat_saw(1, -0.25)", "-0.5"),
    ("dat_triangle(1, -0.25)", "-1"),
]

# (t, held, attack, decay, sustain, release): the envelope's corners and its edge cases.
ENVELOPES = [
    (0.0025, 1, 0.01, 0.1, 0.5, 0.2),   # a quarter of the way up
    (0.06, 1, 0.01, 0.1, 0.5, 0.2),     # half way down to the sustain
    (0.7, 1, 0.01, 0.1, 0.5, 0.2),      # the sustain
    (1.15, 1, 0.01, 0.1, 0.5, 0.2),     # a quarter of the release left
    (1.2, 1, 0.01, 0.1, 0.5, 0.2),      # the end
    (5, 1, 0.01, 0.1, 0.5, 0.2),        # long after the end
    (-0.001, 1, 0.01, 0.1, 0.5, 0.2),   # before the note
    (0.009, 0.005, 0.01, 0.1, 0.5, 0.008),  # let go while still rising: down from 0.5
    (0.05, 0.02, 0.01, 0.1, 0.5, 0.1),  # let go while falling to the sustain
    (0, 1, 0, 0.1, 0.5, 0.2),           # no attack: at full level at once
    (0.02, 1, 0.01, 0, 0.5, 0.2),       # no decay: straight to the sustain
    (0.01, 1, 0.01, 0, 1, 0.2),         # no decay, full sustain, at the attack's end
    (1.0001, 1, 0.01, 0.1, 0.5, 0),     # no release: silent once let go
    (0.3, 1, 0.005, 1, 0, 0.05),        # the pluck of the header
]


def adsr(t, held, attack, decay, sustain, release):
    """The envelope as the header describes it, piece by piece."""
    def level(k):
        if k < attack:
            return k / attack
        if k < attack + decay:
            return 1 - (1 - sustain) * (k - attack) / decay
        return sustain
    if not t >= 0:
        return 0.0
    if t <= held:
        return level(t)
    if release == 0 or t >= held + release:
        return 0.0
    return level(held) * (1 - (t - held) / release)


D_SIN = [6, 20, 42, 72, 110, 156, 210, 272, 342, 420, 506, 600, 702, 812, 930, 1056, 1190]


def series_sin(x):
    """The language's sin: the 18-term series of the half angle, in its order of operations."""
    tau, four_pi = 6.283185307179586, 12.566370614359172
    x = x + x
    a = math.fmod(x + tau, four_pi)
    if a < 0:
        a += four_pi
    b = (a - tau) * 0.5
    c = -(b * b)
    term = s = b
    for d in D_SIN:
        term = (c / d) * term
        s = s + term
    return (s + s) * 0.5


def need_sox():
    path = shutil.which("sox")
    if not path:
        raise unittest.SkipTest("sox is missing (Debian's sox; tools/run-tests installs it)")
    return path


def read_wav(path):
    """(rate, samples as a frames x channels array of floats) of a 16-bit WAV."""
    with wave.open(path) as w:
        if w.getsampwidth() != 2:
            raise AssertionError("%s: %d bytes a sample" % (path, w.getsampwidth()))
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return w.getframerate(), data.reshape(-1, w.getnchannels()) / 32768.0


def spectrum_db(x, rate, pad=1):
    """Frequencies and levels in dB against the strongest bin, under a Blackman-Harris window."""
    n = len(x)
    k = np.arange(n) * (2 * np.pi / (n - 1))
    window = 0.35875 - 0.48829 * np.cos(k) + 0.14128 * np.cos(2 * k) - 0.01168 * np.cos(3 * k)
    mag = np.abs(np.fft.rfft(x * window, n * pad))
    db = 20 * np.log10(np.maximum(mag, 1e-300) / mag.max())
    return np.fft.rfftfreq(n * pad, 1 / rate), db


def peak_hz(freqs, db, near, within):
    """The highest bin within `within` Hz of `near`, placed between bins by a parabola."""
    inside = np.flatnonzero(np.abs(freqs - near) <= within)
    j = inside[np.argmax(db[inside])]
    y0, y1, y2 = db[j - 1], db[j], db[j + 1]
    shift = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2)
    return freqs[j] + shift * (freqs[1] - freqs[0])


class SoundTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="luvex-sound-")
        os.makedirs(os.path.join(self.work, "out"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_script(self, script):
        with open(os.path.join(self.work, "case.lx"), "w") as f:
            f.write("import sound.dat\n" + script)
        done = subprocess.run([LUVEX, "run", "case.lx"], cwd=self.work, capture_output=True,
                              text=True, timeout=300, env=dict(os.environ, LUVEX_LIB_PATH=LIBS))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return done.stdout

    def sox(self, *args, cwd=None):
        done = subprocess.run([need_sox()] + list(args), cwd=cwd or self.work,
                              capture_output=True, timeout=120)
        # SoX warns of every sample it has to clip, and fails on a line it cannot read.
        self.assertEqual((done.returncode, done.stderr), (0, b""), args)
        return done.stdout

    def sox_samples(self, path, channels):
        """The samples SoX reads from a file, as a frames x channels array of floats."""
        raw = self.sox(path, "-t", "f64", "-")
        return np.frombuffer(raw, dtype="<f8").reshape(-1, channels)

    def test_results_as_documented(self):
        script = "".join("print '<<'\nprint %s\n" % expr for expr, _ in RESULTS)
        printed = self.run_script(script).split("<<\n")[1:]
        self.assertEqual(len(printed), len(RESULTS))
        for (expr, wanted), got in zip(RESULTS, printed):
            with self.subTest(expr):
                self.assertEqual(got, wanted + "\n")

    def test_oscillators_follow_their_shapes(self):
        # Three periods either side of 0 at 16 points a period, off the square's and saw's jumps.
        times = [(k + 0.3) / 16 / 3.0 for k in range(-48, 48)]
        shapes = {
            "dat_sine": lambda x: math.sin(2 * math.pi * x),
            "dat_square": lambda x: math.copysign(1, math.sin(2 * math.pi * x)),
            "dat_saw": lambda x: 2 * (x - round(x)),
            "dat_triangle": lambda x: 2 / math.pi * math.asin(math.sin(2 * math.pi * x)),
        }
        script = "".join("print %s(3, %r)\n" % (name, t) for name in shapes for t in times)
        got = [float(v) for v in self.run_script(script).split()]
        wanted = [shape(3 * t) for shape in shapes.values() for t in times]
        self.assertEqual(len(got), len(wanted))
        for i, (g, w) in enumerate(zip(got, wanted)):
            self.assertAlmostEqual(g, w, delta=1e-9, msg=script.splitlines()[i])

    def test_envelope(self):
        script = "".join("print dat_adsr(%r, %r, %r, %r, %r, %r)\n" % case for case in ENVELOPES)
        script += "print dat_adsr(0 / 0, 1, 0.01, 0.1, 0.5, 0.2)\n"
        got = [float(v) for v in self.run_script(script).split()]
        wanted = [adsr(*case) for case in ENVELOPES] + [0.0]
        for case, g, w in zip(ENVELOPES + [("nan",)], got, wanted):
            self.assertAlmostEqual(g, w, delta=1e-12, msg=case)
        self.assertEqual(len(got), len(wanted))

    def test_text_exact(self):
        # Every time and value is the "%.15g" text of the number, and the sine is the language's
        # series sine to the last bit: the same bytes as worked out here, line for line.
        self.run_script(
            "d = dat_open(8000, 2)\nn = 0\nwhile n < 400:\n  t = n / 8000\n"
            "  d = d + dat_frame(t, dat_sine(440.5, t), 0.25 * dat_sine(3001, t))\n  n = n + 1\n"
            "fs.write_text('out/t.dat', d)\n")
        lines = ["; Sample Rate 8000", "; Channels 2"]
        for n in range(400):
            t = n / 8000
            lines.append("%.15g %.15g %.15g" % (t, series_sin(6.283185307179586 * 440.5 * t),
                                                0.25 * series_sin(6.283185307179586 * 3001 * t)))
        with open(os.path.join(self.work, "out", "t.dat")) as f:
            self.assertEqual(f.read(), "\n".join(lines) + "\n")

    def test_sox_reads_mono_and_stereo(self):
        # SoX takes rate and channels from the header and every line's values in order; its
        # 32-bit samples keep them to 2^-31. Three squares at full level sum to exactly the most
        # the gain allows, which SoX takes without clipping.
        self.run_script(
            "g = dat_gain(3, 1)\nm = dat_open(8000, 1)\ns = dat_open(22050, 2)\nn = 0\n"
            "while n < 800:\n  t = n / 8000\n"
            "  m = m + dat_sample(t, g * (dat_square(100, t) + dat_square(200, t) + dat_square(300, t)))\n"
            "  s = s + dat_frame(n / 22050, dat_triangle(50, n / 22050), dat_saw(70, n / 22050) / 2)\n"
            "  n = n + 1\n"
            "fs.write_text('out/m.dat', m)\nfs.write_text('out/s.dat', s)\n")
        for name, rate, channels in (("m", 8000, 1), ("s", 22050, 2)):
            with self.subTest(name):
                info = self.sox("--i", "out/%s.dat" % name).decode()
                self.assertIn("Sample Rate    : %d\n" % rate, info)
                self.assertIn("Channels       : %d\n" % channels, info)
                got = self.sox_samples("out/%s.dat" % name, channels)
                with open(os.path.join(self.work, "out", name + ".dat")) as f:
                    lines = f.read().splitlines()[2:]
                wanted = np.array([[float(v) for v in line.split()[1:]] for line in lines])
                self.assertEqual(got.shape, (800, channels))
                self.assertLess(np.abs(got - wanted).max(), 2.0 ** -30)
        mono = np.loadtxt(os.path.join(self.work, "out", "m.dat"), comments=";")[:, 1]
        self.assertEqual(mono.max(), 1)

    def test_long_sound_in_a_loop_per_second(self):
        # 25 seconds at 44,100 Hz are more samples than one loop runs; the header's recipe, a
        # loop per second, writes them all, each with its own exact time.
        self.run_script(
            "rate = 44100\nd = dat_open(rate, 1)\ns = 0\nwhile s < 25:\n  i = 0\n"
            "  while i < rate:\n    t = (s * rate + i) / rate\n"
            "    d = d + dat_sample(t, 0.5 * dat_sine(220, t))\n    i = i + 1\n  s = s + 1\n"
            "fs.write_text('out/long.dat', d)\n")
        path = os.path.join(self.work, "out", "long.dat")
        with open(path) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2 + 25 * RATE)
        for n in (0, 1, 999999, 1000000, 25 * RATE - 1):
            self.assertEqual(lines[2 + n].split()[0], "%.15g" % (n / RATE))
        samples = self.sox_samples(path, 1)
        self.assertEqual(samples.shape, (25 * RATE, 1))
        self.assertAlmostEqual(samples[-1, 0], 0.5 * math.sin(2 * math.pi * 220 * (25 - 1 / RATE)),
                               delta=1e-9)

    def example(self):
        """Runs sound.lx in a copy of examples/ and returns its output folder and printed text."""
        folder = os.path.join(self.work, "examples")
        if not os.path.isdir(folder):
            shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("out"))
            os.makedirs(os.path.join(folder, "out"))
        env = dict(os.environ)
        env.pop("LUVEX_LIB_PATH", None)
        done = subprocess.run([LUVEX, "run", "sound.lx"], cwd=folder, env=env,
                              capture_output=True, text=True, timeout=300)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return os.path.join(folder, "out"), done.stdout

    def test_example_chord_is_pure(self):
        out, printed = self.example()
        self.assertIn("wrote out/chord.dat: 4 s of A major", printed)
        with open(os.path.join(out, "chord.dat"), "rb") as f:
            first = f.read()
        _, again = self.example()
        with open(os.path.join(out, "chord.dat"), "rb") as f:
            self.assertEqual(f.read(), first)  # the same bytes on every run
        self.assertEqual(again, printed)
        self.assertTrue(first.startswith(b"; Sample Rate 44100\n; Channels 1\n0 0\n"))
        # The README's command, then a 16-bit WAV for the wave module.
        self.sox("out/chord.dat", "out/chord.wav", cwd=out + "/..")
        self.sox("out/chord.dat", "-b", "16", "out/chord16.wav", cwd=out + "/..")
        rate, samples = read_wav(os.path.join(out, "chord16.wav"))
        self.assertEqual((rate, samples.shape), (RATE, (4 * RATE, 1)))
        freqs, db = spectrum_db(samples[:, 0], rate)
        for hz in CHORD:
            self.assertAlmostEqual(peak_hz(freqs, db, hz, 5), hz, delta=1, msg=hz)
        far = np.ones(len(freqs), dtype=bool)
        for hz in CHORD:
            far &= np.abs(freqs - hz) > 3
        loudest = np.argmax(np.where(far, db, -np.inf))
        self.assertLess(db[loudest], -60, "%.2f Hz" % freqs[loudest])

    def test_example_melody(self):
        out, printed = self.example()
        self.assertIn("wrote out/pluck.dat: 14 plucked notes", printed)
        self.sox("out/pluck.dat", "-b", "16", "out/pluck16.wav", cwd=out + "/..")
        rate, samples = read_wav(os.path.join(out, "pluck16.wav"))
        self.assertEqual((rate, samples.shape), (RATE, (4 * RATE, 2)))
        # (MIDI note, eighth notes, place from left 0 to right 1), one after another.
        notes = [(69, 1, 0.3), (73, 1, 0.7), (76, 1, 0.3), (81, 1, 0.7), (80, 1, 0.3), (76, 1, 0.7),
                 (71, 2, 0.5), (78, 1, 0.3), (74, 1, 0.7), (71, 1, 0.3), (74, 1, 0.7), (76, 1, 0.3),
                 (73, 1, 0.7), (69, 2, 0.5)]
        at = 0
        for midi, eighths, pan in notes:
            part = samples[at:at + eighths * RATE // 4]
            at += len(part)
            with self.subTest(midi=midi, at=at):
                # Each note's fundamental is the strongest tone, and it stands where it is placed.
                hz = 440 * 2 ** ((midi - 69) / 12)
                freqs, db = spectrum_db(part.sum(axis=1), rate, pad=8)
                self.assertAlmostEqual(freqs[np.argmax(db)], hz, delta=2)
                left, right = np.abs(part).sum(axis=0)
                self.assertAlmostEqual(right / (left + right), pan, delta=0.01)
        self.assertEqual(at, 4 * RATE)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
