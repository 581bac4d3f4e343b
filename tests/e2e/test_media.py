"""The media built-ins, driven from scripts: each file read back by an independent parser, the
argument conversions, and the interpreter's own tone writer checked byte for byte against a
reference written here from the documented arithmetic."""
import json
import math
import os
import resource
import struct
import sys
import unittest
import wave

import mido
from PIL import Image

import luvex_e2e
from luvex_e2e import ScratchTest

# The series, written from the documented steps, is shared with the library's read-back test.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "media"))
from read_back import MEUM, PHI, TAU, isn, sin_compat  # noqa: E402


def groove_wav(seconds, base, phase, gain, rate):
    count = int(max(seconds * rate, 1.0))
    freqs = [((isn(phase) * 0.5) * 0.1975807343 + 1) * base, MEUM * base, PHI * base]
    weights = [0.3333333, 0.1975807343, 0.05479]
    data = bytearray()
    for i in range(count):
        t = i / rate
        total = 0.0
        for f, w in zip(freqs, weights):
            total = total + sin_compat((TAU * f) * t) * w
        value = (total / 0.5857040343000001) * gain
        value = 1.0 if value > 1 else max(value, -1.0)
        data += struct.pack("<h", 0 if math.isnan(value) else int(value * 32767.0))
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
              struct.pack("<I", len(data)))
    return header + bytes(data)


class MediaScripts(ScratchTest):
    def run_script(self, text):
        self.write("s.lx", text)
        r = self.luvex("run", "s.lx")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        return r.stdout.decode().splitlines()

    def test_groove_writer_matches_the_reference(self):
        out = self.run_script(
            "print audio.write_groove_wav('g.wav', 0.02, 440, 0.3, 0.9, 8000)\n"
            "print audio.write_groove_wav('loud.wav', 0.01, 97.5, -1, 4, 8000.5)\n"
            "print audio.write_groove_wav('quiet.wav', 0.001, 440, 0, 0, 8000)\n"
            "print audio.write_groove_wav('long.wav', 16385.5 / 8000, 261.6, 2, 0.7, 8000)\n")
        self.assertEqual(out, ["true", "true", "true", "true"])
        self.assertEqual(self.read("g.wav"), groove_wav(0.02, 440, 0.3, 0.9, 8000))
        self.assertEqual(self.read("loud.wav"), groove_wav(0.01, 97.5, -1, 4, 8000))
        # 16385 samples: more than the writer's block, and a number of samples that is no multiple
        # of the lanes they are evaluated in
        self.assertEqual(self.read("long.wav"), groove_wav(16385.5 / 8000, 261.6, 2, 0.7, 8000))
        self.assertEqual(self.read("quiet.wav")[44:], b"\0\0" * 8)
        with wave.open(self.path("g.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()),
                             (1, 2, 8000, 160))

    def test_groove_writer_refusals_create_no_file(self):
        out = self.run_script(
            "print audio.write_groove_wav('a.wav', 1, 440, 0, 1, 7999.9)\n"
            "print audio.write_groove_wav('b.wav', 0, 440, 0, 1, 8000)\n"
            "print audio.write_groove_wav('c.wav', -1, 440, 0, 1, 8000)\n"
            "print audio.write_groove_wav(5, 1, 440, 0, 1, 8000)\n"
            "print audio.write_groove_wav('d.wav', 1, 440, 0, 1, 3000000000)\n"
            "print audio.write_groove_wav('e.wav', 1e12, 440, 0, 1, 8000)\n"
            "print audio.write_groove_wav('/dev/full', 1, 440, 0, 1, 8000)\n"
            "print audio.write_groove_wav('g.wav', 2147483630 / 8192, 440, 0, 1, 8192)\n"
            "print audio.write_groove_wav('f.wav', 1, 440, 0, 1)\n")
        # g: 2147483630 samples would make the RIFF size 2^32
        self.assertEqual(out, ["false"] * 8 + ["null"])
        for name in "abcdefg":
            with self.assertRaises(FileNotFoundError):
                self.read(name + ".wav")

    def test_writers_stop_at_the_first_failed_write(self):
        # Every write to /dev/full fails; computing these in full would take many minutes.
        out = self.run_script(
            "print audio.write_groove_wav('/dev/full', 260000, 440, 0, 1, 8000)\n"
            "print wendrel.write_wav('/dev/full', 40000, 220, 0.1, 0.3, 0.7, 44100, 64)\n"
            "print wendrel.write_frame('/dev/full', 40000, 40000, 0.5, 0.25, 0, 64)\n")
        self.assertEqual(out, ["false"] * 3)

    LARGE_FILES = (
        "print wendrel.write_wav('w.wav', 0.3, 330, 0.7, 0.4, 0.9, 44100, 3)\n"
        "print wendrel.write_frame('f.ppm', 4100, 3, 0.3, 0.2, 0.1, 3)\n"
        "print audio.write_groove_wav('g.wav', 0.8, 261.6, 2, 0.7, 44100)\n")

    def large_files(self, threads, limits=None):
        self.write("s.lx", self.LARGE_FILES)
        r = luvex_e2e.run(["run", "s.lx"], cwd=self.dir, env={"LUVEX_THREADS": threads},
                          preexec_fn=limits)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"true\n" * 3, b""), threads)
        return [self.read(name) for name in ("w.wav", "f.ppm", "g.wav")]

    def test_every_thread_setting_writes_the_same_bytes(self):
        # Several blocks of samples, rows of two pieces; unset, 0 and junk mean every core.
        one = self.large_files("1")
        for threads in ["2", "3", "8", "", "0", "many", "100000"]:
            self.assertEqual(self.large_files(threads), one, threads)

    def test_threads_that_cannot_start_leave_the_work_to_the_main_thread(self):
        # A thread's stack is as large as the stack limit; one of 100 TiB cannot be mapped, so no
        # thread starts (whatever the user, root included).
        def huge_stacks():
            resource.setrlimit(resource.RLIMIT_STACK, (100 << 40, resource.RLIM_INFINITY))
        if os.environ.get("LUVEX_TEST_WRAPPER"):
            self.skipTest("the wrapper maps its own stacks")
        self.assertEqual(self.large_files("8", huge_stacks), self.large_files("1"))

    def test_fingerprint_number_and_text(self):
        out = self.run_script(
            "print wendrel.fingerprint_hex('abc', 440, 120, 4, 16)\n"
            "print wendrel.fingerprint('abc', 440, 120, 4, 16) == %d\n"
            "print wendrel.fingerprint_hex(5, 440, 120, 4, 16) == wendrel.fingerprint_hex('', 440, 120, 4, 16)\n"
            "print wendrel.fingerprint('abc', 440, 120, 4)\n"
            "print wendrel.abi_version()\nprint wendrel.abi_version(1, 2, 3)\n"
            % (0x35D0748BD7B28F95 & ((1 << 53) - 1)))
        self.assertEqual(out, ["35d0748bd7b28f95", "true", "true", "null", "1", "1"])

    def test_canonical_frequency(self):
        out = self.run_script("print wendrel.canonical_hz(440, 0, 0, 0)\n"
                              "print wendrel.canonical_hz(100, 0, -100, 0)\n"
                              "print wendrel.canonical_hz(440, 0, 0)\n")
        self.assertEqual(out, ["440", "6.25", "null"])

    def test_wav_frame_and_midi_read_back(self):
        out = self.run_script(
            "print wendrel.write_wav('v.wav', 0.5, 220, 0.1, 0.3, 0.7, 22050, 3000000000)\n"
            "print wendrel.write_wav('v7.wav', 0.5, 220, 0.1, 0.3, 0.7, 22050)\n"
            "print wendrel.write_frame('f.ppm', 7, 5, 0.5, 0.25, 0, 8)\n"
            "print wendrel.write_frame('z.ppm', 0, 5, 0.5, 0.25, 0, 8)\n"
            "print wendrel.write_midi('m.mid', 90, 0.5, 2, 3)\n"
            "print wendrel.write_midi('n.mid', 0, 0.5, 2, 3)\n")
        self.assertEqual(out, ["true", "null", "true", "false", "true", "false"])
        with wave.open(self.path("v.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()),
                             (1, 2, 22050, 11025))
        with Image.open(self.path("f.ppm")) as im:
            self.assertEqual((im.size, im.mode), ((7, 5), "RGB"))
            self.assertEqual(im.tobytes(), self.read("f.ppm")[len(b"P6\n7 5\n255\n"):])
        midi = mido.MidiFile(self.path("m.mid"))
        self.assertEqual((midi.type, midi.ticks_per_beat, len(midi.tracks)), (0, 480, 1))
        notes = [m for m in midi.tracks[0] if m.type == "note_on"]
        self.assertEqual(len(notes), 32)
        self.assertEqual({m.channel for m in notes}, {0, 1, 2})
        tempo = [m.tempo for m in midi.tracks[0] if m.type == "set_tempo"]
        self.assertEqual(tempo, [int(60000000.0 / 90)])
        for name in ("z.ppm", "n.mid"):
            with self.assertRaises(FileNotFoundError):
                self.read(name)

    def test_documents_are_valid_json(self):
        out = self.run_script(
            "print wendrel.write_world('w.json', 1 / 0, 2, 0, 10)\n"
            "print wendrel.write_world('w3.json', 0, 2, 3, 10)\n"
            "print wendrel.write_project('p.json', 'say \"hi\"', 440, 120, 1.5, true, 4, 2)\n"
            "print wendrel.write_project('q.json', 7, 440, 120, 1.5, 0.5, 4, 2)\n"
            "print wendrel.write_bundle_manifest('b.json', 'a\"b.json', 'c\\\\d.wav', 'e.ppm', 'f.mid', 'g.json', 'ff')\n"
            "print wendrel.write_bundle_manifest('/dev/full', 'a', 'b', 'c', 'd', 'e', 'f')\n")
        self.assertEqual(out, ["true", "true", "true", "true", "true", "false"])
        world = json.loads(self.read("w.json"))
        self.assertIsNone(world["seed"])
        self.assertEqual(len(world["objects"]), 1)
        world3 = json.loads(self.read("w3.json"))
        self.assertEqual([o["id"] for o in world3["objects"]], [0, 1, 2])
        self.assertEqual((world3["objects"][0]["x"], world3["objects"][0]["energy"]), (-5.0, 0.5))
        project = json.loads(self.read("p.json"))
        self.assertEqual((project["seed"], project["symbols"], project["steps"]), ('say "hi"', True, 2))
        other = json.loads(self.read("q.json"))
        self.assertEqual((other["seed"], other["symbols"]), ("", False))
        manifest = json.loads(self.read("b.json"))
        self.assertEqual((manifest["project"], manifest["audio"], manifest["fingerprint"]),
                         ('a"b.json', "c\\d.wav", "ff"))


if __name__ == "__main__":
    luvex_e2e.main()
