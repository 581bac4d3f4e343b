"""Outputs are replaced whole or not at all: a run killed halfway, a full file system and two runs
writing one name at once leave the old file or one whole new file, and nothing else beside it.
Permission bits and links are kept; FIFOs and devices are written directly. Reads stop at
256 MiB, names that would be cut are refused, and a read error at the REPL is reported."""
import os
import resource
import signal
import subprocess
import threading
import time
import unittest
import wave

import luvex_e2e
from luvex_e2e import WRITERS, ScratchTest

SANITIZED = os.environ.get("LUVEX_SANITIZED") == "1"

# Writers that take seconds for one file, so that a kill falls in the middle.
SLOW_WRITERS = [
    "wendrel.write_wav(p, 600, 440, 0, 0.5, 0.5, 48000, 8)",
    "audio.write_groove_wav(p, 900, 440, 0, 0.5, 48000)",
    "wendrel.write_frame(p, 12000, 12000, 0, 0, 0, 12)",
]


def start(args, cwd, env=None):
    return subprocess.Popen([luvex_e2e.LUVEX] + args, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def writing_into(proc, folder, script="w.lx", timeout=20.0):
    """Waits until the running process holds a file of `folder` other than its script open (its
    output, being written); false when it ends first."""
    folder = os.path.realpath(folder)
    script = os.path.join(folder, script)
    fds = f"/proc/{proc.pid}/fd"
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        try:
            for fd in os.listdir(fds):
                target = os.readlink(os.path.join(fds, fd))
                if target.startswith(folder + "/") and target != script:
                    return True
        except OSError:
            pass
        time.sleep(0.002)
    return False


class Replaced(ScratchTest):
    def writer_script(self, call, path="out"):
        return self.write("w.lx", f"p = '{path}'\nprint {call}\n")

    def test_a_killed_writer_leaves_the_old_file_and_nothing_else(self):
        for call in SLOW_WRITERS:
            with self.subTest(call=call):
                self.write("out", "old")
                self.writer_script(call)
                proc = start(["run", "w.lx"], self.dir, dict(os.environ, LUVEX_THREADS="1"))
                self.assertTrue(writing_into(proc, self.dir),
                                "the writer ended before it could be killed")
                time.sleep(0.3)  # well into the file, which takes a second or more on one thread
                self.assertIsNone(proc.poll(), "the writer ended before it could be killed")
                proc.send_signal(signal.SIGKILL)
                proc.communicate()
                self.assertEqual(self.read("out"), b"old")
                self.assertEqual(sorted(os.listdir(self.dir)), ["out", "w.lx"])

    def test_every_writer_replaces_whole_keeps_the_mode_and_follows_links(self):
        for call in WRITERS:
            with self.subTest(call=call):
                self.write("target", "old")
                os.chmod(self.path("target"), 0o640)
                if not os.path.lexists(self.path("link")):
                    os.symlink("target", self.path("link"))
                self.writer_script(call, "link")
                r = self.luvex("run", "w.lx")
                self.assertEqual(r.stdout, b"true\n")
                self.assertTrue(os.path.islink(self.path("link")))
                self.assertNotEqual(self.read("target"), b"old")
                self.assertEqual(os.stat(self.path("target")).st_mode & 0o777, 0o640)
                self.assertEqual(sorted(os.listdir(self.dir)), ["link", "target", "w.lx"])
        self.write("t.lx", "print 1\n")
        self.write("t.lbin", "old")
        os.chmod(self.path("t.lbin"), 0o600)
        self.assertEqual(self.luvex("build", "t.lx", "-o", "t.lbin").returncode, 0)
        self.assertTrue(self.read("t.lbin").startswith(b"LUVEX10N"))
        self.assertEqual(os.stat(self.path("t.lbin")).st_mode & 0o777, 0o600)

    def test_fifos_and_devices_are_written_directly(self):
        os.mkfifo(self.path("fifo"))
        got = []
        reader = threading.Thread(target=lambda: got.append(open(self.path("fifo"), "rb").read()))
        reader.start()
        self.write("w.lx", "print fs.write_text('fifo', 'through the fifo')\n"
                           "print wendrel.write_world('/dev/null', 1, 1, 1, 1)\n"
                           "x = fs.write_text('/dev/stdout', 'on stdout ')\n")
        r = self.luvex("run", "w.lx")
        reader.join(timeout=60)
        self.assertEqual(got, [b"through the fifo"])
        self.assertEqual(r.stdout, b"on stdout true\ntrue\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["fifo", "w.lx"])

    def test_two_writers_at_once_leave_one_whole_file(self):
        # Each run writes the same name several times over with its own parameters; whichever
        # rename comes last, the name holds one run's whole file.
        runs = {"a": "wendrel.write_wav(p, 1, 440, 0, 0.5, 0.5, 22050, 4)",
                "b": "wendrel.write_wav(p, 2, 330, 1, 0.5, 0.5, 8000, 3)"}
        whole = {}
        for key, call in runs.items():
            self.write(f"{key}.lx", f"p = '{key}.wav'\nx = {call}\n")
            self.luvex("run", f"{key}.lx")
            whole[key] = self.read(f"{key}.wav")
            self.write(f"{key}.lx", f"p = 'same.wav'\ni = 0\nwhile i < 6:\n  print {call}\n  i = i + 1\n")
        procs = [start(["run", f"{key}.lx"], self.dir) for key in runs]
        outs = [p.communicate()[0] for p in procs]
        self.assertEqual(outs, [b"true\n" * 6] * 2)
        self.assertIn(self.read("same.wav"), whole.values())
        with wave.open(self.path("same.wav")) as w:
            self.assertGreater(w.getnframes(), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.lx", "a.wav", "b.lx", "b.wav", "same.wav"])


@unittest.skipUnless(os.geteuid() == 0, "mounting a small file system needs root")
class FullFileSystem(ScratchTest):
    def setUp(self):
        super().setUp()
        self.small = self.path("small")
        os.mkdir(self.small)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.small],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("no tmpfs can be mounted here")

    def tearDown(self):
        subprocess.run(["umount", self.small], capture_output=True)
        super().tearDown()

    def test_a_full_disk_leaves_the_old_file(self):
        # The old file leaves less room than any of the new ones needs: 4 KiB of 64.
        old = b"o" * 60000
        big = [
            "fs.write_text(p, s)",
            "wendrel.write_wav(p, 1, 440, 0, 0.5, 0.5, 8000, 1)",
            "wendrel.write_frame(p, 100, 100, 0, 0, 0, 3)",
            "wendrel.write_midi(p, 120, 1, 4000, 4)",
            "wendrel.write_world(p, 1, 1, 64, 8)",
            "wendrel.write_project(p, s, 440, 120, 1, 1, 8, 3000)",
            "wendrel.write_bundle_manifest(p, s, 'b', 'c', 'd', 'e', 'f')",
            "audio.write_groove_wav(p, 1, 440, 0, 0.5, 8000)",
        ]
        out = os.path.join(self.small, "out")
        for call in big:
            with self.subTest(call=call):
                with open(out, "wb") as f:
                    f.write(old)
                self.write("w.lx", f"p = '{out}'\ns = 'x'\ni = 0\nwhile i < 13:\n  s = s + s\n"
                                   f"  i = i + 1\nprint {call}\n")
                r = self.luvex("run", "w.lx")
                self.assertEqual(r.stdout, b"false\n")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), old)
                self.assertEqual(os.listdir(self.small), ["out"])
        self.write("big.lx", "# " + "y" * 100000 + "\n")
        r = self.luvex("build", "big.lx", "-o", out)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.listdir(self.small), ["out"])


class BoundedReads(ScratchTest):
    def luvex_capped(self, *args):
        def cap():
            if not SANITIZED:
                resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        return subprocess.run([luvex_e2e.LUVEX] + list(args), cwd=self.dir, capture_output=True,
                              preexec_fn=cap, timeout=300)

    def test_endless_and_huge_files_are_refused(self):
        with open(self.path("huge.lx"), "wb") as f:
            f.truncate((256 << 20) + 1)
        with open(self.path("limit.lx"), "wb") as f:
            f.truncate(256 << 20)
        for name in ("/dev/zero", "huge.lx"):
            for command in ("run", "check", "build"):
                r = self.luvex_capped(command, name)
                self.assertEqual((r.returncode, r.stdout), (1, b""), (command, name))
                self.assertEqual(r.stderr, b"" if command == "build" else
                                 name.encode() + b": File too large\n", (command, name))
        # Exactly 256 MiB is still read: of NUL bytes, an empty program.
        self.assertEqual(self.luvex_capped("run", "limit.lx").returncode, 0)
        self.write("r.lx", "print fs.read_text('/dev/zero') == ''\nprint fs.read_text('huge.lx') == ''\n")
        r = self.luvex_capped("run", "r.lx")
        self.assertEqual((r.returncode, r.stdout), (0, b"true\ntrue\n"))


class CutNames(ScratchTest):
    def test_build_refuses_a_default_name_that_would_be_cut(self):
        # FILE of 4,093 characters: FILE + ".lbin" cut to 4,095 would be FILE + ".l".
        name = self.long_script(4093)
        here = os.getcwd()
        os.chdir(self.dir)
        try:
            with open(name + ".l", "wb") as f:
                f.write(b"keep")
            r = self.luvex("build", name)
            with open(name + ".l", "rb") as f:
                kept = f.read()
            made = sorted(os.listdir(os.path.dirname(name)))
        finally:
            os.chdir(here)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", b""))
        self.assertEqual(kept, b"keep")
        self.assertEqual(made, sorted([os.path.basename(name), os.path.basename(name) + ".l"]))

    def test_a_library_path_that_would_be_cut_is_not_found(self):
        # A library folder whose "m.lx" path has 2,048 characters: cut, it would be ".../m.".
        libs = self.path("l")
        while len(libs) + 202 < 2048 - 8:
            libs += "/" + "l" * 200
        libs += "/" + "l" * (2048 - len(libs) - len("/m.lx") - 1)
        self.assertEqual(len(libs + "/m.lx"), 2048)
        os.makedirs(libs)
        with open(libs + "/m.", "w") as f:
            f.write("print 'the cut name'\n")
        self.write("t.lx", "import m\nprint 'after'\n")
        r = self.luvex("run", "t.lx", env={"LUVEX_LIB_PATH": libs})
        self.assertEqual((r.returncode, r.stdout), (0, b"after\n"))


class ReplInput(ScratchTest):
    def test_a_read_error_is_reported_and_end_of_input_is_success(self):
        folder = os.open(self.dir, os.O_RDONLY)
        try:
            r = subprocess.run([luvex_e2e.LUVEX, "repl"], stdin=folder, capture_output=True)
        finally:
            os.close(folder)
        self.assertEqual((r.returncode, r.stderr), (1, b"stdin: Is a directory\n"))
        r = self.luvex("repl", stdin=b"print 1\n")
        self.assertEqual((r.returncode, r.stdout), (0, b"Luvex 10 Wendrel Native Host REPL\n> 1\n> "))


if __name__ == "__main__":
    luvex_e2e.main()
