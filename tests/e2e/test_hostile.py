"""Hostile and huge inputs: each ends normally (or, for exhausted memory, with the one fatal
report), never with a signal, a hang or a lost file."""
import json
import os
import pwd
import random
import resource
import shutil
import signal
import struct
import subprocess
import threading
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


def luvex_with(args, cwd, stdout, stdin=b"", limits=()):
    """Runs luvex with stdout an open file (or descriptor) and optional resource limits."""
    def cap():
        for which, value in limits:
            resource.setrlimit(which, (value, value))

    wrapper = os.environ.get("LUVEX_TEST_WRAPPER", "").split()
    env = dict(os.environ)
    env.pop("LUVEX_LIB_PATH", None)
    return subprocess.run(wrapper + [luvex_e2e.LUVEX] + list(args), cwd=cwd, input=stdin,
                          stdout=stdout, stderr=subprocess.PIPE, env=env, preexec_fn=cap,
                          timeout=120)


class LostOutput(ScratchTest):
    def test_every_command_reports_a_full_device(self):
        self.write("t.lx", "print 1\n")
        self.write("many.lx", "i = 0\nwhile i < 20000:\n  print 'line of output ' + str(i)\n  i = i + 1\n")
        self.assertEqual(self.luvex("build", "t.lx", "-o", "t.lbin").returncode, 0)
        cases = [
            (["run", "t.lx"], b""),
            (["run", "many.lx"], b""),  # the buffer fills and fails long before the end
            (["index", "t.lbin"], b""),
            (["check", "t.lx"], b""),
            (["version"], b""),
            (["build", "t.lx", "-o", "u.lbin"], b""),
            (["repl"], b"print 1\nprint 2\n"),
            (["repl"], b""),
        ]
        with open("/dev/full", "wb") as full:
            for args, stdin in cases:
                r = luvex_with(args, self.dir, full, stdin)
                self.assertEqual((r.returncode, r.stderr), (1, b"stdout: No space left on device\n"), args)

    def test_closed_pipe_still_ends_with_the_signal(self):
        self.write("many.lx", "while 1:\n  print 'more'\n")
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            r = luvex_with(["run", "many.lx"], self.dir, write_end)
        finally:
            os.close(write_end)
        self.assertEqual(r.returncode, -signal.SIGPIPE)


class BuildKeepsItsSource(ScratchTest):
    def test_output_that_is_the_source_is_refused(self):
        text = b"print 'keep me'\n"
        os.mkdir(self.path("sub"))
        self.write("t.lx", text)
        os.symlink("t.lx", self.path("link.lx"))
        os.link(self.path("t.lx"), self.path("hard.lx"))
        for out in ["t.lx", "./t.lx", "sub/../t.lx", "link.lx", "hard.lx", self.path("t.lx")]:
            r = self.luvex("build", "t.lx", "-o", out)
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (1, b"", out.encode() + b": output file is the source file\n"), out)
            self.assertEqual(self.read("t.lx"), text, out)
        self.assertEqual(self.luvex("build", "link.lx", "-o", "t.lx").returncode, 1)
        self.assertEqual(self.read("t.lx"), text)
        self.assertEqual(self.luvex("build", "t.lx", "-o", "other.lbin").returncode, 0)

    def test_default_name_cut_to_the_source_name(self):
        # A FILE of 4,095 characters: FILE + ".lbin" cut to 4,095 characters is FILE itself.
        name = self.long_script(4095)
        # The name is too long for the absolute path: it is read from the folder.
        here = os.getcwd()
        os.chdir(self.dir)
        try:
            r = self.luvex("build", name)
            with open(name, "rb") as f:
                kept = f.read()
        finally:
            os.chdir(here)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertTrue(r.stderr.endswith(b": output file is the source file\n"))
        self.assertEqual(kept, b"print 1\n")


class ContainersThroughPipes(ScratchTest):
    SOURCE = b"print 'from a pipe'\n"

    def container(self, cut=None):
        self.write("c.lx", self.SOURCE)
        self.assertEqual(self.luvex("build", "c.lx", "-o", "c.lbin").returncode, 0)
        data = self.read("c.lbin")
        return data if cut is None else data[:cut]

    def test_standard_input_as_a_container(self):
        data = self.container()
        index = data[24 + len(self.SOURCE):]
        os.symlink("/dev/stdin", self.path("s.lbin"))
        cases = [
            (["run", "s.lbin"], data, 0, b"from a pipe\n", b""),
            (["check", "s.lbin"], data, 0, b"OK native Luvex C bootstrap\n", b""),
            (["index", "s.lbin"], data, 0, index, b""),
            (["run", "s.lbin"], data[:20], 1, b"", b"s.lbin: Exec format error\n"),
            (["index", "s.lbin"], data[:12], 1, b"", b""),
            (["index", "s.lbin"], data[:-1], 1, b"", b""),
            # A source length far beyond what comes is not claimed up front; one beyond the
            # 256 MiB a source may have is refused as too large, before anything is read.
            (["run", "s.lbin"], b"LUVEX10N" + struct.pack("<Q", 1 << 20), 1, b"",
             b"s.lbin: Exec format error\n"),
            (["run", "s.lbin"], b"LUVEX10N" + struct.pack("<Q", 1 << 62), 1, b"",
             b"s.lbin: File too large\n"),
        ]
        for args, stdin, status, out, err in cases:
            r = self.luvex(*args, stdin=stdin)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (status, out, err), (args, len(stdin)))

    def test_fifo_as_a_container(self):
        data = self.container()
        os.mkfifo(self.path("f.lbin"))

        def feed():
            with open(self.path("f.lbin"), "wb") as f:
                for k in range(0, len(data), 5):
                    f.write(data[k:k + 5])
                    f.flush()

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        r = self.luvex("run", "f.lbin")
        writer.join(timeout=60)
        self.assertEqual((r.returncode, r.stdout), (0, b"from a pipe\n"))


class WriterLimits(ScratchTest):
    def test_midi_track_beyond_32_bits_is_refused(self):
        # Capped file size: a writer that wrongly starts writing ends with SIGXFSZ, not a full disk.
        self.write("m.lx", "print wendrel.write_midi('big.mid', 120, 1, 33554432, 2)\n"
                           "print wendrel.write_midi('big.mid', 120, 1, 2147483647, 2)\n"
                           "print fs.exists('big.mid')\n"
                           "print wendrel.write_midi('small.mid', 120, 1, 2, 2)\n")
        r = luvex_with(["run", "m.lx"], self.dir, subprocess.PIPE,
                       limits=[(resource.RLIMIT_FSIZE, 1 << 20)])
        self.assertEqual((r.returncode, r.stdout), (0, b"false\nfalse\nfalse\ntrue\n"))
        self.assertEqual(len(self.read("small.mid")), 22 + 2 * 16 * 8 + 11)

    def test_json_texts_that_are_not_utf8(self):
        # Python's decoder replaces each maximal subpart of an ill-formed sequence by one U+FFFD,
        # the practice the writer follows; valid UTF-8 passes unchanged.
        cases = [b"a\x80b", b"\xc3", b"\xc0\xaf", b"\xed\xa0\x80", b"\xe2\x82z", b"\xf0\x9f\x8e",
                 b"\xf4\x90\x80\x80", b"\xf5\xff", b"\xe0\x80\x80", b"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5",
                 b"\xef\xbf\xbd", b"\xf4\x8f\xbf\xbf", b"\xed\x9f\xbf\xee\x80\x80"]
        # Quotes, line ends, "=" and backslashes would change what the script line means.
        rng = random.Random(17)
        allowed = [b for b in range(1, 256) if b not in b"'\n\r=\\"]
        cases += [bytes(rng.choice(allowed) for _ in range(40)) for _ in range(30)]
        script = b""
        for k, raw in enumerate(cases):
            script += b"wendrel.write_project('p%d.json', '%s', 1, 1, 1, 0, 1, 1)\n" % (k, raw)
            script += b"wendrel.write_bundle_manifest('b%d.json', '%s', '', '', '', '', 'x')\n" % (k, raw)
        self.write("j.lx", script)
        self.assertEqual(self.luvex("run", "j.lx").returncode, 0)
        for k, raw in enumerate(cases):
            want = raw.decode("utf-8", errors="replace")
            project = json.loads(self.read("p%d.json" % k).decode("utf-8"))
            manifest = json.loads(self.read("b%d.json" % k).decode("utf-8"))
            self.assertEqual((project["seed"], manifest["project"]), (want, want), raw)


if __name__ == "__main__":
    luvex_e2e.main()
