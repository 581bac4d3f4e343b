"""Renders the example outputs into PNG pictures for the README (used by tools/docs)."""
import json
import os
import struct
import sys
import wave

import mido
from PIL import Image, ImageDraw


def frames_sheet(src, dst):
    names = sorted(n for n in os.listdir(src) if n.startswith("frame_") and n.endswith(".ppm"))
    tiles = [Image.open(os.path.join(src, n)).convert("RGB") for n in names]
    w, h = tiles[0].size
    cols = 6
    sheet = Image.new("RGB", (cols * w, ((len(tiles) + cols - 1) // cols) * h))
    for i, tile in enumerate(tiles):
        sheet.paste(tile, ((i % cols) * w, (i // cols) * h))
    sheet.save(os.path.join(dst, "frames.png"))
    Image.open(os.path.join(src, "bundle_frame.ppm")).save(os.path.join(dst, "bundle_frame.png"))


def waveform(wav_path, png_path, seconds=0.05):
    with wave.open(wav_path) as w:
        rate = w.getframerate()
        data = w.readframes(int(rate * seconds))
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    width, height = 640, 200
    img = Image.new("RGB", (width, height), "white")
    draw = ImageDraw.Draw(img)
    draw.line([(0, height // 2), (width, height // 2)], fill=(200, 200, 200))
    points = [(i * width / len(samples), height / 2 - s / 32768 * (height / 2 - 4))
              for i, s in enumerate(samples)]
    draw.line(points, fill=(30, 60, 160), width=1)
    img.save(png_path)


def piano_roll(midi_path, png_path):
    midi = mido.MidiFile(midi_path)
    notes, now, start = [], 0, {}
    for msg in midi.tracks[0]:
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            start[(msg.channel, msg.note)] = (now, msg.velocity)
        elif msg.type in ("note_off", "note_on"):
            t0, vel = start.pop((msg.channel, msg.note), (now, 0))
            notes.append((t0, now, msg.note, msg.channel, vel))
    end = max(n[1] for n in notes)
    width, height = 640, 240
    img = Image.new("RGB", (width, height), "white")
    draw = ImageDraw.Draw(img)
    colours = [(200, 60, 60), (60, 140, 60), (60, 90, 200), (200, 150, 40)]
    for t0, t1, note, channel, vel in notes:
        x0, x1 = t0 / end * width, max(t1 / end * width, t0 / end * width + 2)
        y = height - (note - 34) / 52 * height
        draw.rectangle([x0, y - 3, x1, y + 1], fill=colours[channel % len(colours)])
    img.save(png_path)


def world_map(json_path, png_path):
    world = json.load(open(json_path))
    size = world["size"] or 1
    width = height = 320
    img = Image.new("RGB", (width, height), (245, 245, 240))
    draw = ImageDraw.Draw(img)
    for o in world["objects"]:
        x = (o["x"] / size + 0.5) * width
        y = (o["z"] / size + 0.5) * height
        r = 3 + (o["y"] - 8) / 48 * 8
        shade = int(max(0, min(1, o["energy"])) * 200)
        draw.ellipse([x - r, y - r, x + r, y + r], fill=(shade, 80, 220 - shade))
    img.save(png_path)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    frames_sheet(src, dst)
    waveform(os.path.join(src, "chord_a.wav"), os.path.join(dst, "chord_waveform.png"))
    piano_roll(os.path.join(src, "sketch.mid"), os.path.join(dst, "sketch_roll.png"))
    world_map(os.path.join(src, "world.json"), os.path.join(dst, "world_map.png"))


if __name__ == "__main__":
    main()
