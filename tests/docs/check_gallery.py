"""Runs the examples in a scratch copy, renders the gallery from what they wrote, and reads the
pictures back with Pillow: the frames as an animation of as many frames as frames.lx writes, and
each of the other pictures as a PNG. Catches a renderer that no longer fits what the examples
write. Usage: check_gallery.py LUVEX EXAMPLES_DIR RENDERER SCRATCH_DIR (Debian's python3)."""
import os
import shutil
import subprocess
import sys

from PIL import Image

luvex, examples, renderer, scratch = (os.path.abspath(a) for a in sys.argv[1:5])
shutil.rmtree(scratch, ignore_errors=True)
shutil.copytree(examples, os.path.join(scratch, "examples"), ignore=shutil.ignore_patterns("out"))
work = os.path.join(scratch, "examples")
os.makedirs(os.path.join(work, "out"))
images = os.path.join(scratch, "images")
os.makedirs(images)
printed = {}
for script in ("bundle.lx", "frames.lx", "sketch.lx", "world.lx", "chord.lx", "drawing.lx",
               "gradient.lx", "melody.lx", "voices.lx"):
    printed[script] = subprocess.run([luvex, "run", script], cwd=work, capture_output=True,
                                     text=True, check=True).stdout
with open(os.path.join(work, "out", "chord.txt"), "w") as f:
    f.write(printed["chord.lx"])
subprocess.run([sys.executable, renderer, os.path.join(work, "out"), images,
                os.path.join(work, "out", "chord.txt")], check=True)

failures = []
frames = sum(1 for n in os.listdir(os.path.join(work, "out")) if n.startswith("frame_"))
with Image.open(os.path.join(images, "frames.gif")) as gif:
    if gif.format != "GIF" or getattr(gif, "n_frames", 1) != frames or frames != 12:
        failures.append("frames.gif holds %s frames of %d" % (getattr(gif, "n_frames", 1), frames))
    if gif.info.get("loop") != 0:
        failures.append("frames.gif does not loop")
wanted = ["bundle_frame.png", "chord_waveform.png", "sketch_roll.png", "world_map.png",
          "gradient.png", "voices_chart.png"]
for program, name in (("sox", "chord_frequencies.png"), ("rsvg-convert", "drawing.png"),
                      ("abc2midi", "melody_roll.png")):
    if shutil.which(program):
        wanted.append(name)
for name in wanted:
    try:
        with Image.open(os.path.join(images, name)) as png:
            if png.format != "PNG" or min(png.size) < 200:
                failures.append("%s is a %s of %s" % (name, png.format, png.size))
    except OSError as error:
        failures.append("%s: %s" % (name, error))
for failure in failures:
    print("FAIL: " + failure)
if failures:
    sys.exit(1)
shutil.rmtree(scratch)
print("gallery: ok")
