"""Hostile and huge inputs: each ends normally (or, for exhausted memory, with the one fatal
report), never with a signal, a hang or a lost file."""
import os
import pwd
import random
import resource
import shutil
import subprocess
import unittest

import luvex_e2e
from luvex_e2e import ScratchTest

SANITIZED = os.environ.get("LUVEX_SANITIZED") == "1"


class HugeInputs(ScratchTest):
    def run_text(self, text, **kw):
        self.write("s.lx", text)
        r = self.luvex("run", "s.lx", **kw)
        self.assertGreaterEqual(r.returncode, 0, "ended by a signal")
        return r

    def test_ten_megabytes_on_one_line(self):
        r = self.run_text("# " + "x" * (10 << 20) + "\nprint 2\n")
        self.assertEqual((r.returncode, r.stdout), (0, b"2\n"))
        r = self.run_text("print '" + "a" * (10 << 20) + "'\n")
        self.assertEqual((r.returncode, r.stdout), (0, b"a" * 8191 + b"\n"))
        r = self.run_text("print 1" + " + 1" * 200000 + "\n")
        self.assertEqual((r.returncode, r.stdout), (0, b"200001\n"))

    def test_lines_past_8192_are_dropped(self):
        text = "n = 0\n" + "n = n + 1\n" * 8190 + "print n\n" + "print 'dropped'\n" * 11808
        r = self.run_text(text)
        self.assertEqual((r.returncode, r.stdout), (0, b"8190\n"))

    def test_long_string_literal(self):
        r = self.run_text("x = '" + "q" * 100000 + "'\nprint x + '!'\n")
        self.assertEqual(r.stdout, b"q" * 8191 + b"!\n")

    def test_binary_garbage_and_nul_bytes(self):
        rng = random.Random(7)
        for _ in range(20):
            data = bytes(rng.randrange(256) for _ in range(4000))
            r = self.run_text(data)
            self.assertEqual(r.returncode, 0)
        r = self.run_text(b"print 1\n\0print 2\n")
        self.assertEqual(r.stdout, b"1\n")
        r = self.run_text(b"print 'a\xff\x80b'\n")
        self.assertEqual(r.stdout, b"a\xff\x80b\n")

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit allows")
    def test_exhausted_memory_ends_with_the_report(self):
        limit = 256 << 20

        def cap():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        self.write("grow.lx", "t = 'abcdefgh'\nwhile 1:\n  t = t + t\nprint 'not reached'\n")
        r = subprocess.run([luvex_e2e.LUVEX, "run", "grow.lx"], cwd=self.dir, preexec_fn=cap,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertIn(r.stderr, (b"malloc: Cannot allocate memory\n",
                                 b"realloc: Cannot allocate memory\n"))


class OutsideWorld(ScratchTest):
    def test_libraries_that_are_not_files(self):
        os.makedirs(self.path("luvex/libs/adir.lx"))
        os.mkfifo(self.path("luvex/libs/afifo.lx"))
        self.write("s.lx", "import adir\nimport afifo\nprint compile.grep_count('imported')\n")
        r = self.luvex("run", "s.lx")
        self.assertEqual((r.returncode, r.stdout), (0, b"1\n"))

    def test_writers_into_places_that_refuse(self):
        script = "".join(
            f"print {call}\n" for call in [
                "fs.write_text(p, 'x')",
                "wendrel.write_wav(p, 0.01, 440, 0, 0, 1, 8000, 1)",
                "wendrel.write_frame(p, 2, 2, 0, 0, 0, 1)",
                "wendrel.write_midi(p, 120, 0, 1, 1)",
                "wendrel.write_world(p, 1, 1, 1, 1)",
                "wendrel.write_project(p, 's', 1, 1, 1, 1, 1, 1)",
                "wendrel.write_bundle_manifest(p, 'a', 'b', 'c', 'd', 'e', 'f')",
                "audio.write_groove_wav(p, 0.01, 440, 0, 1, 8000)",
            ])
        for target in ("/dev/full", "missing/dir/out"):
            self.write("w.lx", f"p = '{target}'\n" + script)
            r = self.luvex("run", "w.lx")
            self.assertEqual(r.stdout, b"false\n" * 8, target)

    @unittest.skipUnless(os.geteuid() == 0, "needs to run the command as another user")
    def test_read_only_file_is_refused_and_kept(self):
        self.write("ro.txt", "keep me")
        os.chmod(self.path("ro.txt"), 0o444)
        os.chmod(self.dir, 0o755)
        self.write("w.lx", "print fs.write_text('ro.txt', 'lost')\n"
                           "print wendrel.write_world('ro.txt', 1, 1, 1, 1)\n")
        os.chmod(self.path("w.lx"), 0o644)
        nobody = pwd.getpwnam("nobody")
        # A copy in the scratch folder, which the other user can reach wherever the build is.
        binary = self.path("luvex")
        shutil.copy(luvex_e2e.LUVEX, binary)
        os.chmod(binary, 0o755)
        r = subprocess.run([binary, "run", "w.lx"], cwd=self.dir, user=nobody.pw_uid,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.stdout, b"false\nfalse\n")
        self.assertEqual(self.read("ro.txt"), b"keep me")


if __name__ == "__main__":
    luvex_e2e.main()
