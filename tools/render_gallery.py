"""Renders what the example scripts wrote into the README's pictures (used by tools/docs): the
frames as one animated GIF, the bundle's frame, the chord's waveform and spectrum, the MIDI sketch
as a piano roll and the world as a map, each with axes, units and a legend; and what the library
examples wrote: the SVG drawing, the gradient picture in colour and grey, the ABC tune (through
abc2midi) as a piano roll and the table of the voices' frequencies as a chart.

Usage: render_gallery.py OUT_DIR IMAGES_DIR [CHORD_OUTPUT]
CHORD_OUTPUT is what chord.lx printed; its "voice N: F Hz" lines mark the voices in the spectrum.
The spectrum needs sox, the drawing rsvg-convert and the tune abc2midi; without one of them its
picture is left out.
"""
import csv
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

import mido
from PIL import Image, ImageDraw, ImageFont

INK = (40, 40, 40)
GRID = (225, 225, 225)
PAPER = "white"
# Colours that stay apart for most kinds of colour vision.
CHANNEL_COLOURS = [(0, 114, 178), (213, 94, 0), (0, 158, 115), (204, 121, 167),
                   (230, 159, 0), (86, 180, 233), (240, 228, 66), (100, 100, 100)]
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def font(size):
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/dejavu/DejaVuSans.ttf"):
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


SMALL, NORMAL = font(11), font(13)


class Plot:
    """A drawing area with a title, two labelled axes and a mapping from data to pixels."""

    def __init__(self, width, height, x_range, y_range, title, x_label, y_label,
                 margin=(62, 34, 20, 44)):
        self.img = Image.new("RGB", (width, height), PAPER)
        self.draw = ImageDraw.Draw(self.img)
        self.left, self.top, self.right, self.bottom = margin
        self.x0, self.x1 = x_range
        self.y0, self.y1 = y_range
        self.width, self.height = width, height
        self.draw.text((self.left, 8), title, fill=INK, font=NORMAL)
        self.x_label, self.y_label = x_label, y_label

    def px(self, x):
        span = self.width - self.left - self.right
        return self.left + (x - self.x0) / (self.x1 - self.x0) * span

    def py(self, y):
        span = self.height - self.top - self.bottom
        return self.height - self.bottom - (y - self.y0) / (self.y1 - self.y0) * span

    def axes(self, x_ticks, y_ticks):
        """x_ticks and y_ticks are (value, label) pairs; grid lines at each, labels outside."""
        d = self.draw
        for value, label in x_ticks:
            x = self.px(value)
            d.line([(x, self.top), (x, self.height - self.bottom)], fill=GRID)
            w = d.textlength(label, font=SMALL)
            d.text((x - w / 2, self.height - self.bottom + 4), label, fill=INK, font=SMALL)
        for value, label in y_ticks:
            y = self.py(value)
            d.line([(self.left, y), (self.width - self.right, y)], fill=GRID)
            w = d.textlength(label, font=SMALL)
            d.text((self.left - 6 - w, y - 6), label, fill=INK, font=SMALL)
        d.rectangle([self.left, self.top, self.width - self.right, self.height - self.bottom],
                    outline=INK)
        w = d.textlength(self.x_label, font=SMALL)
        d.text(((self.left + self.width - self.right - w) / 2, self.height - 18), self.x_label,
               fill=INK, font=SMALL)
        label = Image.new("RGBA", (int(d.textlength(self.y_label, font=SMALL)) + 2, 14))
        ImageDraw.Draw(label).text((0, 0), self.y_label, fill=INK, font=SMALL)
        label = label.rotate(90, expand=True)
        y = (self.top + self.height - self.bottom - label.size[1]) / 2
        self.img.paste(label, (4, int(y)), label)

    def legend(self, entries, x=None, y=None):
        """entries: (colour, text) pairs, drawn as a boxed list in the top right corner."""
        d = self.draw
        width = max(d.textlength(text, font=SMALL) for _, text in entries) + 30
        x = self.width - self.right - width - 6 if x is None else x
        y = self.top + 6 if y is None else y
        d.rectangle([x, y, x + width, y + 16 * len(entries) + 6], fill=PAPER, outline=GRID)
        for i, (colour, text) in enumerate(entries):
            d.rectangle([x + 6, y + 8 + 16 * i, x + 18, y + 16 + 16 * i], fill=colour)
            d.text((x + 24, y + 5 + 16 * i), text, fill=INK, font=SMALL)

    def save(self, path):
        self.img.save(path)


def numbered_frames(src):
    names = sorted(n for n in os.listdir(src) if re.fullmatch(r"frame_\d+\.ppm", n))
    return [(int(n[6:-4]), Image.open(os.path.join(src, n)).convert("RGB")) for n in names]


def frames_animation(src, png_dir, scale=2):
    """frames.lx's frames as one looping GIF, each with its number and time parameter."""
    frames = numbered_frames(src)
    count = len(frames)
    shown = []
    for number, tile in frames:
        w, h = tile.size
        canvas = Image.new("RGB", (w * scale, h * scale + 22), PAPER)
        canvas.paste(tile.resize((w * scale, h * scale), Image.NEAREST), (0, 0))
        draw = ImageDraw.Draw(canvas)
        t = number / count * 6.283185307179586
        draw.text((6, h * scale + 4), "frame %d of %d   t = %.3f   offset = %.1f" %
                  (number + 1, count, t, number * 0.1), fill=INK, font=SMALL)
        shown.append(canvas)
    # One palette for all frames, taken from all of them, and no dithering: smaller and steadier.
    mosaic = Image.new("RGB", (shown[0].width, shown[0].height * len(shown)))
    for i, frame in enumerate(shown):
        mosaic.paste(frame, (0, i * frame.height))
    palette = mosaic.quantize(colors=96, method=Image.MEDIANCUT)
    shown = [frame.quantize(palette=palette, dither=Image.Dither.NONE) for frame in shown]
    shown[0].save(os.path.join(png_dir, "frames.gif"), save_all=True, append_images=shown[1:],
                  duration=160, loop=0)


def waveform(wav_path, png_path, seconds=0.05):
    with wave.open(wav_path) as w:
        rate = w.getframerate()
        data = w.readframes(int(rate * seconds))
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    plot = Plot(680, 260, (0, seconds * 1000), (-1, 1),
                "%s: the first %d ms (%d Hz, 16-bit mono)" % (os.path.basename(wav_path),
                                                            seconds * 1000, rate),
                "time (ms)", "amplitude (full scale)")
    plot.axes([(ms, "%d" % ms) for ms in range(0, int(seconds * 1000) + 1, 5)],
              [(v / 2, "%g" % (v / 2)) for v in range(-2, 3)])
    points = [(plot.px(i / rate * 1000), plot.py(s / 32768)) for i, s in enumerate(samples)]
    plot.draw.line(points, fill=CHANNEL_COLOURS[0], width=1)
    plot.save(png_path)


def spectrum(wav_path, png_path, voices, top_hz=500):
    """Magnitudes from sox's DFT of the first two seconds, in dB below the strongest bin, with
    the voice frequencies the script printed."""
    result = subprocess.run(["sox", wav_path, "-n", "trim", "0", "2", "rate", str(2 * top_hz),
                             "stat", "-freq"], capture_output=True, text=True, check=True)
    bins = {}
    for line in result.stderr.splitlines():
        parts = line.split()
        if len(parts) == 2 and re.fullmatch(r"[0-9.]+", parts[0]):
            hz, magnitude = float(parts[0]), float(parts[1])
            bins[hz] = max(bins.get(hz, 0), magnitude)
    peak = max(bins.values())
    floor_db = -80
    plot = Plot(680, 290, (0, top_hz), (floor_db, 0),
                "%s: spectrum of the first 2 s, and the voices chord.lx printed" %
                os.path.basename(wav_path), "frequency (Hz)", "level (dB below the peak)",
                margin=(62, 44, 20, 44))
    plot.axes([(hz, "%d" % hz) for hz in range(0, top_hz + 1, 50)],
              [(db, "%d" % db) for db in range(floor_db, 1, 20)])
    points = []
    for hz in sorted(bins):
        db = 20 * math.log10(bins[hz] / peak) if bins[hz] > 0 else floor_db
        points.append((plot.px(hz), plot.py(max(db, floor_db))))
    plot.draw.line(points, fill=INK, width=1)
    # Each voice's frequency as a triangle above the plot.
    entries = []
    for i, (voice, hz) in enumerate(voices):
        colour = CHANNEL_COLOURS[(i + 1) % len(CHANNEL_COLOURS)]
        x, y = plot.px(hz), plot.top - 2
        plot.draw.polygon([(x - 4, y - 8), (x + 4, y - 8), (x, y)], fill=colour)
        entries.append((colour, "voice %s: %.2f Hz" % (voice, hz)))
    if entries:
        plot.legend(entries)
    plot.save(png_path)


def note_name(note):
    return "%s%d" % (NOTE_NAMES[note % 12], note // 12 - 1)


def piano_roll(midi_path, png_path, title=None):
    """Every track's notes (a file of several tracks, as abc2midi writes, is merged into one)."""
    midi = mido.MidiFile(midi_path)
    events = mido.merge_tracks(midi.tracks)
    notes, now, start = [], 0, {}
    for msg in events:
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            start[(msg.channel, msg.note)] = now
        elif msg.type in ("note_off", "note_on"):
            t0 = start.pop((msg.channel, msg.note), now)
            notes.append((t0, now, msg.note, msg.channel))
    tempo = next((m.tempo for m in events if m.type == "set_tempo"), 500000)
    beat = midi.ticks_per_beat
    beats = -(-max(n[1] for n in notes) // beat)
    low = min(n[2] for n in notes) // 12 * 12
    high = (max(n[2] for n in notes) // 12 + 1) * 12
    plot = Plot(760, 340, (0, beats), (low, high),
                "%s: %d notes at %g bpm" % (title or os.path.basename(midi_path), len(notes),
                                           round(60e6 / tempo, 1)),
                "beat (%d ticks each)" % beat, "pitch", margin=(56, 34, 100, 44))
    step = 2 if beats > 24 else 1
    plot.axes([(b, "%d" % b) for b in range(0, beats + 1, step)],
              [(n, note_name(n)) for n in range(low, high + 1, 12)])
    d = plot.draw
    for n in range(low, high):
        if NOTE_NAMES[n % 12].endswith("#"):  # black keys as faint bands
            d.rectangle([plot.left + 1, plot.py(n + 1), plot.width - plot.right - 1, plot.py(n)],
                        fill=(246, 246, 246))
    for t0, t1, note, channel in notes:
        x0, x1 = plot.px(t0 / beat), max(plot.px(t1 / beat), plot.px(t0 / beat) + 3)
        d.rectangle([x0, plot.py(note + 1) + 1, x1, plot.py(note) - 1],
                    fill=CHANNEL_COLOURS[channel % len(CHANNEL_COLOURS)])
    channels = sorted({n[3] for n in notes})
    plot.legend([(CHANNEL_COLOURS[c % len(CHANNEL_COLOURS)], "channel %d" % (c + 1))
                 for c in channels], x=plot.width - plot.right + 8)
    plot.save(png_path)


def colour_scale(v):
    """0 → blue, 1 → orange-red."""
    v = max(0.0, min(1.0, v))
    low, high = (40, 90, 200), (230, 80, 30)
    return tuple(int(a + (b - a) * v) for a, b in zip(low, high))


def world_map(json_path, png_path):
    world = json.load(open(json_path))
    half = (world["size"] or 1) / 2
    objects = world["objects"]
    plot = Plot(520, 440, (-half, half), (-half, half),
                "%s: %d objects seen from above (seed %.4g)" % (os.path.basename(json_path),
                                                               len(objects), world["seed"]),
                "x (world units)", "z (world units)", margin=(62, 34, 110, 44))
    ticks = [(v, "%g" % v) for v in (-half, -half / 2, 0, half / 2, half)]
    plot.axes(ticks, ticks)
    heights = [o["y"] for o in objects]
    lo, hi = min(heights), max(heights)
    # The colours span the energies present, in steps of 0.1.
    e_lo = math.floor(min(o["energy"] for o in objects) * 10) / 10
    e_hi = math.ceil(max(o["energy"] for o in objects) * 10) / 10
    e_hi = e_hi if e_hi > e_lo else e_lo + 0.1
    d = plot.draw
    for o in sorted(objects, key=lambda o: o["y"]):
        r = 4 + (o["y"] - lo) / ((hi - lo) or 1) * 10
        x, y = plot.px(o["x"]), plot.py(o["z"])
        colour = colour_scale((o["energy"] - e_lo) / (e_hi - e_lo))
        d.ellipse([x - r, y - r, x + r, y + r], fill=colour, outline=INK)
    # The colour scale of the energy and the size key of the height, right of the map.
    left = plot.width - plot.right + 24
    top, bottom = plot.top + 20, plot.top + 180
    d.text((left - 6, plot.top + 2), "energy", fill=INK, font=SMALL)
    for y in range(top, bottom):
        d.line([(left, y), (left + 14, y)], fill=colour_scale(1 - (y - top) / (bottom - top)))
    d.rectangle([left, top, left + 14, bottom], outline=INK)
    for v in (0, 0.5, 1):
        y = bottom - v * (bottom - top)
        d.text((left + 20, y - 6), "%.2f" % (e_lo + v * (e_hi - e_lo)), fill=INK, font=SMALL)
    d.text((left - 6, bottom + 24), "height y", fill=INK, font=SMALL)
    for i, h in enumerate((lo, hi)):
        r = 4 + i * 10
        cy = bottom + 56 + i * 36
        d.ellipse([left + 7 - r, cy - r, left + 7 + r, cy + r], outline=INK)
        d.text((left + 26, cy - 6), "%.0f" % h, fill=INK, font=SMALL)
    plot.save(png_path)


def svg_picture(svg_path, png_path):
    subprocess.run(["rsvg-convert", svg_path, "-o", png_path], check=True)


def gradient_pictures(ppm_path, pgm_path, png_path):
    """The colour picture and its grey twin side by side, each at twice its size."""
    colour = Image.open(ppm_path).convert("RGB")
    grey = Image.open(pgm_path).convert("RGB")
    w, h = colour.size
    gap, caption = 16, 22
    canvas = Image.new("RGB", (4 * w + gap, 2 * h + caption), PAPER)
    canvas.paste(colour.resize((2 * w, 2 * h), Image.NEAREST), (0, 0))
    canvas.paste(grey.resize((2 * w, 2 * h), Image.NEAREST), (2 * w + gap, 0))
    draw = ImageDraw.Draw(canvas)
    draw.text((6, 2 * h + 4), "%s: P3, %d x %d, shown at twice its size" %
              (os.path.basename(ppm_path), w, h), fill=INK, font=SMALL)
    draw.text((2 * w + gap + 6, 2 * h + 4), "%s: P2, in grey" %
              os.path.basename(pgm_path), fill=INK, font=SMALL)
    canvas.save(png_path)


def abc_roll(abc_path, png_path):
    """The tune turned into MIDI by abc2midi, then drawn like the MIDI sketch."""
    midi_path = abc_path[:-4] + ".mid"
    subprocess.run(["abc2midi", abc_path, "-o", midi_path], check=True, stdout=subprocess.DEVNULL)
    piano_roll(midi_path, png_path, title=os.path.basename(abc_path) + " through abc2midi")


def voices_chart(csv_path, png_path):
    """Each voice's frequency from the table, one colour per chord, beside the nearest note."""
    with open(csv_path, newline="") as f:
        rows = list(csv.DictReader(f))
    hz = [float(r["hz"]) for r in rows] + [float(r["note_hz"]) for r in rows]
    low, high = math.floor(min(hz) / 20) * 20, math.ceil(max(hz) / 20) * 20
    voices = max(int(r["voice"]) for r in rows)
    plot = Plot(760, 320, (-0.5, voices + 0.5), (low, high),
                "%s: each voice's frequency, and the nearest note" % os.path.basename(csv_path),
                "voice", "frequency (Hz)", margin=(62, 34, 190, 44))
    plot.axes([(v, "%d" % v) for v in range(voices + 1)],
              [(v, "%d" % v) for v in range(low, high + 1, 20)])
    d = plot.draw
    chords = list(dict.fromkeys(r["chord"] for r in rows))
    for r in rows:
        colour = CHANNEL_COLOURS[chords.index(r["chord"]) % len(CHANNEL_COLOURS)]
        x, y, note_y = plot.px(int(r["voice"])), plot.py(float(r["hz"])), plot.py(float(r["note_hz"]))
        d.line([(x - 14, note_y), (x + 14, note_y)], fill=colour, width=1)
        d.text((x + 16, note_y - 7), r["nearest_note"], fill=colour, font=SMALL)
        d.ellipse([x - 4, y - 4, x + 4, y + 4], fill=colour, outline=INK)
    plot.legend([(CHANNEL_COLOURS[i % len(CHANNEL_COLOURS)], "chord %s, base %s Hz" %
                  (c, next(r["base_hz"] for r in rows if r["chord"] == c)))
                 for i, c in enumerate(chords)], x=plot.width - plot.right + 8)
    plot.save(png_path)


def voices_from(output_path):
    if not output_path or not os.path.exists(output_path):
        return []
    with open(output_path) as f:
        return [(m.group(1), float(m.group(2)))
                for m in re.finditer(r"^voice (\d+): ([0-9.]+) Hz$", f.read(), re.M)]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    chord_output = sys.argv[3] if len(sys.argv) > 3 else None
    frames_animation(src, dst)
    Image.open(os.path.join(src, "bundle_frame.ppm")).save(os.path.join(dst, "bundle_frame.png"))
    waveform(os.path.join(src, "chord_a.wav"), os.path.join(dst, "chord_waveform.png"))
    if shutil.which("sox"):
        spectrum(os.path.join(src, "chord_a.wav"), os.path.join(dst, "chord_frequencies.png"),
                 voices_from(chord_output))
    piano_roll(os.path.join(src, "sketch.mid"), os.path.join(dst, "sketch_roll.png"))
    world_map(os.path.join(src, "world.json"), os.path.join(dst, "world_map.png"))
    if shutil.which("rsvg-convert"):
        svg_picture(os.path.join(src, "drawing.svg"), os.path.join(dst, "drawing.png"))
    gradient_pictures(os.path.join(src, "gradient.ppm"), os.path.join(src, "gradient.pgm"),
                      os.path.join(dst, "gradient.png"))
    if shutil.which("abc2midi"):
        abc_roll(os.path.join(src, "melody.abc"), os.path.join(dst, "melody_roll.png"))
    voices_chart(os.path.join(src, "voices.csv"), os.path.join(dst, "voices_chart.png"))


if __name__ == "__main__":
    main()
