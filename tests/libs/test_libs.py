"""The library modules under examples/luvex/libs, run by luvex: the results their header comments
promise, and every kind of file they write read back by a reader of its own: SVG by an XML parser
and rendered by rsvg-convert, PPM and PGM by Pillow, ABC turned into MIDI by abc2midi and read by
mido, CSV by Python's csv module. The modules and the examples are also clean under luvex-lint.

Usage: test_libs.py LUVEX LUVEX_LINT EXAMPLES_DIR (Debian's python3, with Pillow and mido)
"""
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import mido
from PIL import Image

LUVEX, LINT, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
LIBS = os.path.join(EXAMPLES, "luvex", "libs")
SVG_NS = "{http://www.w3.org/2000/svg}"

# (module, expression, what print writes), from the examples in the header comments.
RESULTS = [
    ("image.ppm", "ppm_open(256, 128)", "P3\n256 128\n255\n"),
    ("image.ppm", "pgm_open(64, 64)", "P2\n64 64\n255\n"),
    ("image.ppm", "ppm_pixel(255, 127.6, -3)", "255 128 0\n"),
    ("image.ppm", "ppm_pixel(0 / 0, -0.2, 254.4)", "0 0 254\n"),
    ("image.ppm", "pgm_pixel(300)", "255\n"),
    ("image.ppm", "ppm_clamp(99.5)", "100"),
    ("image.ppm", "ppm_clamp(-4)", "0"),
    ("image.ppm", "ppm_mix(0, 200, 0.25)", "50"),
    ("image.ppm", "ppm_hsl(120, 1, 0.5)", "0 255 0\n"),
    ("image.ppm", "ppm_hsl(-120, 1, 0.5)", "0 0 255\n"),
    ("image.ppm", "ppm_hsl(0, 0, 1)", "255 255 255\n"),
    ("draw.svg", "svg_point(3, 4)", "3,4 "),
    ("draw.svg", "svg_stroke('black', 2)", ' stroke="black" stroke-width="2"'),
    ("draw.svg", "svg_opacity(0.5)", ' opacity="0.5"'),
    ("draw.svg", "svg_translate(10, 20)", ' transform="translate(10 20)"'),
    ("draw.svg", "svg_rgb(255, 127.6, 0)", "rgb(255,128,0)"),
    ("draw.svg", "svg_hsl(240, 1, 0.5)", "rgb(0,0,255)"),
    ("draw.svg", "svg_hsl(420, 1, 0.5)", "rgb(255,255,0)"),
    ("draw.svg", "svg_move(1, 2) + svg_to(3, 4) + svg_curve(1, 2, 3, 4, 5, 6) + svg_end()",
     "M 1 2 L 3 4 C 1 2 3 4 5 6 Z "),
    ("music.notes", "note_number('A', 4)", "69"),
    ("music.notes", "note_number('C#', 4)", "61"),
    ("music.notes", "note_number('Cb', 4)", "59"),
    ("music.notes", "note_number('bb', 3)", "58"),
    ("music.notes", "note_number('H', 4)", "-nan"),
    ("music.notes", "note_hz('A', 3)", "220"),
    ("music.notes", "midi_hz(81)", "880"),
    ("music.notes", "hz_midi(445)", "69"),
    ("music.notes", "hz_midi(261.63)", "60"),
    ("music.notes", "hz_midi(1)", "0"),
    ("music.notes", "hz_midi(-5)", "-nan"),
    ("music.notes", "midi_name(61)", "C#4"),
    ("music.notes", "midi_name(0)", "C-1"),
    ("music.notes", "midi_name(-12)", "C-2"),
    ("music.notes", "midi_name(-1)", "B-2"),
    ("music.notes", "midi_pitch(70)", "A#"),
    ("music.notes", "midi_octave(59)", "3"),
    ("music.scale", "note_name(-12)", "A"),
    ("music.scale", "note_name(-1)", "G#"),
    ("music.scale", "note_name(-24)", "A"),
    ("music.scale", "note_name(3)", "C"),
    ("music.abc", "abc_tune(1, 'Scale')", "X:1\nT:Scale\n"),
    ("music.abc", "abc_tempo(96)", "Q:1/4=96\n"),
    ("music.abc", "abc_note(60, 1)", "=C"),
    ("music.abc", "abc_note(61, 2)", "^C2"),
    ("music.abc", "abc_note(74, 0.5)", "=d/2"),
    ("music.abc", "abc_note(48, 3)", "=C,3"),
    ("music.abc", "abc_note(84, 1.5)", "=c'3/2"),
    ("music.abc", "abc_note(-12, 1)", "=C,,,,,,"),
    ("music.abc", "abc_named('Eb', 4, 2)", "_E2"),
    ("music.abc", "abc_named('a', 5, 1)", "=a"),
    ("music.abc", "abc_named('H', 5, 1)", ""),
    ("music.abc", "abc_rest(4)", "z4"),
    ("music.abc", "abc_chord(abc_note(57, 1) + abc_note(61, 1) + abc_note(64, 1), 4)",
     "[=A,^C=E]4"),
    ("music.abc", "abc_length(0.25)", "/4"),
    ("music.abc", "abc_length(3.5)", "7/2"),
    ("music.abc", "abc_length(0.1)", "3/32"),
    ("music.abc", "abc_length(6)", "6"),
    ("data.csv", "csv_value('a,b')", '"a,b"'),
    ("data.csv", "csv_value(0.5)", "0.5"),
    ("data.csv", "csv_value(null)", ""),
    ("data.csv", "csv_value('')", '""'),
    ("data.csv", "csv_value('5')", '"5"'),
    ("data.csv", "csv_value(false)", "false"),
    ("data.csv", "csv_cell('voice') + csv_cell(3) + csv_last(true)", '"voice",3,true\n'),
    ("data.csv", "csv_value('6' + csv_quote() + ' wide')", '"6"" wide"'),
]


def run(script, cwd, env=None):
    with open(os.path.join(cwd, "case.lx"), "w") as f:
        f.write(script)
    full_env = dict(os.environ, LUVEX_LIB_PATH=LIBS, **(env or {}))
    done = subprocess.run([LUVEX, "run", "case.lx"], cwd=cwd, env=full_env, capture_output=True,
                          text=True, timeout=120, check=True)
    return done.stdout


def need(program, package):
    path = shutil.which(program)
    if not path:
        raise unittest.SkipTest("%s is missing (Debian's %s; tools/run-tests installs it)" %
                                (program, package))
    return path


class LibraryTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="luvex-libs-")
        os.makedirs(os.path.join(self.work, "out"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def example(self, name):
        """Runs an example in a copy of examples/ and returns its output folder."""
        folder = os.path.join(self.work, "examples")
        if not os.path.isdir(folder):
            shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("out"))
            os.makedirs(os.path.join(folder, "out"))
        env = dict(os.environ)
        env.pop("LUVEX_LIB_PATH", None)
        done = subprocess.run([LUVEX, "run", name], cwd=folder, env=env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(done.stdout.startswith("wrote "), done.stdout)
        return os.path.join(folder, "out")

    def test_results_as_documented(self):
        # One script per module, printing each expression between markers.
        by_module = {}
        for module, expr, wanted in RESULTS:
            by_module.setdefault(module, []).append((expr, wanted))
        for module, cases in by_module.items():
            script = "import %s\n" % module
            script += "".join("print '<<'\nprint %s\n" % expr for expr, _ in cases)
            printed = run(script, self.work).split("<<\n")[1:]
            for (expr, wanted), got in zip(cases, printed):
                with self.subTest(expr):
                    self.assertEqual(got, wanted + "\n")
            self.assertEqual(len(printed), len(cases))

    def test_all_modules_in_one_program(self):
        # Together they pass the bracket check (a stray bracket in a text or comment of one would
        # make every program that imports it fail) and leave at least 48 of the 128 functions a
        # program may have, none of them defined twice.
        script = "".join("import %s\n" % m for m in
                         ("draw.svg", "image.ppm", "music.abc", "music.notes", "music.scale", "data.csv",
                          "sound.dat"))
        script += ("print svg_rgb(1, 2, 3) + ppm_pixel(4, 5, 6) + abc_note(69, 1) + midi_name(69) + "
                   "note_name(0) + csv_value('x') + dat_sample(1, 2)\n")
        self.assertEqual(run(script, self.work), 'rgb(1,2,3)4 5 6\n=AA4A"x"1 2\n\n')
        with open(os.path.join(self.work, "case.lx"), "w") as f:
            f.write(script)
        env = dict(os.environ, LUVEX_LIB_PATH=LIBS)
        done = subprocess.run([LUVEX, "check", "case.lx"], cwd=self.work, env=env,
                              capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, "OK native Luvex C bootstrap\n"))
        names = []
        for folder, _, files in os.walk(LIBS):
            for name in files:
                with open(os.path.join(folder, name)) as f:
                    names += [line.split()[1].split("(")[0] for line in f if line.startswith("func ")]
        self.assertEqual(len(names), len(set(names)))
        self.assertLessEqual(len(names), 80)

    def test_modules_and_examples_lint_clean(self):
        modules = [os.path.join(folder, f) for folder, _, files in os.walk(LIBS)
                   for f in files if f.endswith(".lx")]
        self.assertGreaterEqual(len(modules), 6)
        for name in modules + [os.path.join(EXAMPLES, f) for f in
                               ("drawing.lx", "gradient.lx", "melody.lx", "voices.lx")]:
            done = subprocess.run([LINT, name], cwd=EXAMPLES, capture_output=True, text=True)
            self.assertEqual((done.returncode, done.stdout), (0, ""), name)

    def render_svg(self, path):
        png = path + ".png"
        subprocess.run([need("rsvg-convert", "librsvg2-bin"), path, "-o", png], check=True)
        return Image.open(png).convert("RGB")

    def test_svg_every_shape_parses_and_renders(self):
        run("import draw.svg\n"
            "s = svg_open(100, 100) + svg_rect(0, 0, 100, 100, svg_fill('white'))\n"
            "s = s + svg_circle(25, 25, 10, svg_fill(svg_rgb(255, 0, 0)))\n"
            "s = s + svg_ellipse(75, 25, 15, 8, svg_fill(svg_hsl(120, 1, 0.5)))\n"
            "s = s + svg_group(svg_translate(50, 50) + svg_opacity(1))\n"
            "s = s + svg_rect(0, 0, 20, 20, svg_fill('blue')) + svg_group_end()\n"
            "s = s + svg_line(0, 95, 100, 95, svg_stroke('black', 4))\n"
            "p = svg_point(5, 60) + svg_point(20, 60) + svg_point(5, 80)\n"
            "s = s + svg_polygon(p, svg_fill('black')) + svg_polyline(p, svg_fill('none'))\n"
            "s = s + svg_path(svg_move(80, 60) + svg_to(95, 60) + svg_to(95, 75) + svg_end(), "
            "svg_fill('#ff00ff'))\n"
            "s = s + svg_text(30, 80, 8, 'a &amp; b', svg_fill('black')) + svg_close()\n"
            "fs.write_text('out/shapes.svg', s)\n"
            "fs.write_text('out/view.svg', svg_open_view(50, 50, -1, -1, 2, 2) + "
            "svg_circle(0, 0, 1, svg_fill('red')) + svg_close())\n", self.work)
        path = os.path.join(self.work, "out", "shapes.svg")
        root = ET.parse(path).getroot()
        self.assertEqual((root.tag, root.get("viewBox")), (SVG_NS + "svg", "0 0 100 100"))
        tags = [e.tag[len(SVG_NS):] for e in root.iter()]
        for tag in ("rect", "circle", "ellipse", "g", "line", "polygon", "polyline", "path",
                    "text"):
            self.assertIn(tag, tags)
        self.assertEqual(root.find(SVG_NS + "text").text, "a & b")
        img = self.render_svg(path)
        self.assertEqual(img.size, (100, 100))
        for (x, y), colour in [((25, 25), (255, 0, 0)), ((75, 25), (0, 255, 0)),
                               ((60, 60), (0, 0, 255)), ((50, 95), (0, 0, 0)),
                               ((8, 64), (0, 0, 0)), ((92, 63), (255, 0, 255)),
                               ((50, 5), (255, 255, 255))]:
            self.assertEqual(img.getpixel((x, y)), colour, (x, y))
        view = self.render_svg(os.path.join(self.work, "out", "view.svg"))
        self.assertEqual(view.size, (50, 50))
        self.assertEqual(view.getpixel((25, 25)), (255, 0, 0))

    def test_drawing_example(self):
        path = os.path.join(self.example("drawing.lx"), "drawing.svg")
        root = ET.parse(path).getroot()
        self.assertEqual(len(root.findall(".//%scircle" % SVG_NS)), 720)
        self.assertEqual(len(root.find(SVG_NS + "polygon").get("points").split()), 1400)
        img = self.render_svg(path)
        self.assertEqual(img.size, (480, 480))
        self.assertEqual(img.getpixel((2, 2)), (16, 18, 40))  # the background
        # The seeds are coloured: many hues, none of them the background.
        colours = set(img.resize((60, 60)).getdata())
        self.assertGreater(len(colours), 200)

    def test_gradient_example(self):
        out = self.example("gradient.lx")
        with Image.open(os.path.join(out, "gradient.ppm")) as ppm:
            self.assertEqual((ppm.format, ppm.mode, ppm.size), ("PPM", "RGB", (256, 256)))
            self.assertEqual(ppm.getpixel((0, 0)), (20, 40, 120))  # deep blue
            self.assertEqual(ppm.getpixel((255, 255)), (250, 140, 40))  # orange
            centre = ppm.getpixel((128, 128))  # the wheel's centre, next to white
            self.assertTrue(min(centre) >= 250, centre)
            rim = 127.5 + 90
            for (x, y), colour in [((rim, 127.5), (255, 0, 0)), ((127.5, 127.5 - 90), (128, 255, 0)),
                                   ((127.5 - 90, 127.5), (0, 255, 255))]:
                got = ppm.getpixel((int(x), int(y)))
                self.assertTrue(all(abs(a - b) <= 40 for a, b in zip(got, colour)), (x, y, got))
        with Image.open(os.path.join(out, "gradient.pgm")) as pgm:
            self.assertEqual((pgm.format, pgm.mode, pgm.size), ("PPM", "L", (256, 256)))
            self.assertGreaterEqual(pgm.getpixel((128, 128)), 250)
            self.assertEqual(pgm.getpixel((0, 0)), round(0.3 * 20 + 0.59 * 40 + 0.11 * 120))

    def midi_of(self, abc_path):
        mid = abc_path[:-4] + ".mid"
        done = subprocess.run([need("abc2midi", "abcmidi"), abc_path, "-o", mid],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotIn("Error", done.stdout + done.stderr)
        self.assertNotIn("Warning", done.stdout + done.stderr)
        return mido.MidiFile(mid)

    def notes_of(self, track):
        """(start, length, pitch) of each note of a track, in ticks."""
        notes, now, start = [], 0, {}
        for msg in track:
            now += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                start[msg.note] = now
            elif msg.type in ("note_on", "note_off") and msg.note in start:
                t0 = start.pop(msg.note)
                notes.append((t0, now - t0, msg.note))
        return sorted(notes)

    def assert_notes(self, got, wanted, beat):
        """wanted: (start, length, pitch) in quarter notes; abc2midi starts a note a few ticks
        late (and spreads a chord's notes), and ends it on time."""
        self.assertEqual([n[2] for n in got], [w[2] for w in wanted])
        for (t0, length, _), (w0, wlength, pitch) in zip(got, wanted):
            self.assertLessEqual(abs(t0 - w0 * beat), 30, pitch)
            self.assertEqual(t0 + length, round((w0 + wlength) * beat), pitch)

    def test_abc_every_pitch_and_length(self):
        # Every MIDI note from 12 to 120, each with its own length, through abc2midi.
        run("import music.abc\n"
            "t = abc_tune(3, 'All') + abc_metre('4/4') + abc_unit('1/8') + abc_tempo(120) + abc_key('Bb')\n"
            "n = 12\n"
            "while n <= 120:\n"
            "  t = t + abc_note(n, 0.5 + n % 4 * 0.25) + ' '\n"
            "  n = n + 1\n"
            "t = t + abc_named('Db', 4, 1) + abc_named('e#', 4, 1) + abc_rest(2)"
            " + abc_named('Cb', 5, 1) + abc_end()\n"
            "fs.write_text('out/all.abc', t)\n", self.work)
        midi = self.midi_of(os.path.join(self.work, "out", "all.abc"))
        beat = midi.ticks_per_beat
        wanted, at = [], 0.0
        for n in range(12, 121):
            length = (0.5 + n % 4 * 0.25) / 2  # in quarter notes: the unit is an eighth
            wanted.append((at, length, n))
            at += length
        wanted += [(at, 0.5, 61), (at + 0.5, 0.5, 65), (at + 2, 0.5, 71)]
        notes = [n for track in midi.tracks for n in self.notes_of(track)]
        self.assert_notes(sorted(notes), wanted, beat)

    def test_melody_example(self):
        midi = self.midi_of(os.path.join(self.example("melody.lx"), "melody.abc"))
        beat = midi.ticks_per_beat
        tempo = [m.tempo for t in midi.tracks for m in t if m.type == "set_tempo"]
        self.assertEqual(tempo[:1], [600000])  # 100 quarter notes a minute
        tracks = [self.notes_of(t) for t in midi.tracks]
        tracks = [t for t in tracks if t]
        self.assertEqual(len(tracks), 2)
        melody = [(69, 2), (73, 2), (76, 2), (73, 2), (71, 2), (76, 2), (80, 3), (78, 1),
                  (81, 4), (78, 2), (73, 2), (74, 3), (76, 1), (78, 2), (81, 2),
                  (76, 2), (73, 2), (69, 2), (64, 2), (68, 2), (71, 2), (76, 4),
                  (78, 2), (76, 2), (73, 3), (None, 1), (74, 2), (73, 2), (71, 2), (68, 2),
                  (69, 8)]
        wanted, at = [], 0.0
        for pitch, eighths in melody:
            if pitch is not None:
                wanted.append((at, eighths / 2, pitch))
            at += eighths / 2
        self.assert_notes(tracks[0], wanted, beat)
        chords = [(57, 61, 64), (52, 56, 59), (54, 57, 61), (50, 54, 57)] * 2 + [(57, 61, 64)]
        wanted = sorted((bar * 4, 4, p) for bar, chord in enumerate(chords) for p in chord)
        self.assert_notes(tracks[1], wanted, beat)
        programs = [m.program for t in midi.tracks for m in t if m.type == "program_change"]
        self.assertIn(48, programs)

    def test_csv_quoting(self):
        run("import data.csv\n"
            "t = csv_cell('plain') + csv_cell('a, b') + csv_cell('two\\nlines') + "
            "csv_cell('say ' + csv_quote() + 'hi' + csv_quote()) + csv_cell(null) + "
            "csv_cell(-2.5) + csv_cell(1e21) + csv_last('')\n"
            "t = t + csv_cell(true) + csv_last(0 / 0)\n"
            "fs.write_text('out/q.csv', t)\n", self.work)
        with open(os.path.join(self.work, "out", "q.csv"), newline="") as f:
            rows = list(csv.reader(f, strict=True))
        self.assertEqual(rows, [["plain", "a, b", "two\nlines", 'say "hi"', "", "-2.5", "1e+21", ""],
                                ["true", "-nan"]])

    def test_voices_example(self):
        out = self.example("voices.lx")
        with open(os.path.join(out, "voices.csv"), newline="") as f:
            rows = list(csv.DictReader(f, strict=True))
        self.assertEqual(len(rows), 10)
        self.assertEqual(list(rows[0]), ["chord", "base_hz", "voice", "hz", "ratio",
                                         "nearest_note", "note_hz"])
        # The first chord's voices are the ones chord.lx prints.
        printed = subprocess.run([LUVEX, "run", "chord.lx"], cwd=os.path.dirname(out),
                                 capture_output=True, text=True, check=True).stdout
        for row in rows[:4]:
            self.assertIn("voice %s: %s Hz" % (row["voice"], row["hz"]), printed)
        names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        for row in rows:
            hz, note_hz = float(row["hz"]), float(row["note_hz"])
            self.assertAlmostEqual(float(row["ratio"]), hz / float(row["base_hz"]), places=12)
            midi = round(69 + 12 * math.log2(hz / 440))
            self.assertEqual(row["nearest_note"], "%s%d" % (names[midi % 12], midi // 12 - 1))
            self.assertAlmostEqual(note_hz, 440 * 2 ** ((midi - 69) / 12), places=9)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
