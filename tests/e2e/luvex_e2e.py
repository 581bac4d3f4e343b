"""Shared helpers for the end-to-end tests: running luvex, scratch folders, and an independent
implementation of the finite hash for checking token indexes.

LUVEX_TEST_WRAPPER, when set, is a command that runs luvex (for example valgrind and its options).
"""
import os
import subprocess
import sys
import tempfile
import unittest

LUVEX = None

# Every writer, each with arguments that it accepts; `p` is the output's name.
WRITERS = [
    "fs.write_text(p, 'new text')",
    "wendrel.write_wav(p, 0.5, 440, 0, 0.5, 0.5, 8000, 2)",
    "wendrel.write_frame(p, 40, 30, 0, 0, 0, 3)",
    "wendrel.write_midi(p, 120, 1, 64, 4)",
    "wendrel.write_world(p, 1, 1, 8, 8)",
    "wendrel.write_project(p, 's', 440, 120, 1, 1, 4, 16)",
    "wendrel.write_bundle_manifest(p, 'a', 'b', 'c', 'd', 'e', 'f')",
    "audio.write_groove_wav(p, 0.5, 440, 0, 0.5, 8000)",
]


def finite_hash(token: bytes) -> int:
    if token == b"":
        return 47897495
    h = 1469598103934665603
    for b in token:
        if 0x41 <= b <= 0x5A:
            b += 32
        h ^= b
        h = (h * 1099511628211) % (1 << 64)
    return h % 134964356


def run(args, stdin=b"", cwd=None, env=None, timeout=120, preexec_fn=None):
    full_env = dict(os.environ)
    full_env.pop("LUVEX_LIB_PATH", None)
    if env:
        full_env.update(env)
    wrapper = os.environ.get("LUVEX_TEST_WRAPPER", "").split()
    return subprocess.run(wrapper + [LUVEX] + list(args), input=stdin, cwd=cwd, env=full_env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout * 5,
                          preexec_fn=preexec_fn)


class ScratchTest(unittest.TestCase):
    """A test with a scratch folder that is also the working folder of every run."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return full

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def luvex(self, *args, stdin=b"", env=None):
        return run(args, stdin=stdin, cwd=self.dir, env=env)

    def long_script(self, length):
        """Makes a script "print 1" whose relative name has `length` characters, in folders of
        200 below the scratch folder (too long for an absolute path), and returns the name."""
        parts, used = [], 0
        while used + 201 < length - 10:
            parts.append("d" * 200)
            used += 201
        name = "/".join(parts) + "/" + "f" * (length - used - 3) + ".lx"
        assert len(name) == length
        here = os.getcwd()
        os.chdir(self.dir)
        try:
            os.makedirs(os.path.dirname(name))
            with open(name, "wb") as f:
                f.write(b"print 1\n")
        finally:
            os.chdir(here)
        return name


def main():
    global LUVEX
    LUVEX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
