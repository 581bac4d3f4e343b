"""The REPL on a terminal: with line editing (when the build has it) the up arrow recalls the
previous line, also one typed in an earlier session, and end of input echoes nothing; either way
lines run, input() reads the next line, and end of input ends it."""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

import luvex_e2e

EDITING = os.environ.get("LUVEX_LINE_EDITING") == "ON"

# Every conversation has a home folder of its own, for the history file.
SCRATCH_HOME = tempfile.TemporaryDirectory(prefix="luvex-terminal-")


def converse(keystrokes, home=SCRATCH_HOME.name, env=None):
    """Runs `luvex repl` on a pseudo-terminal, types each piece after the previous one was
    answered, and returns everything it wrote and its exit status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["HOME"] = home
        for name, value in (env or {}).items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        os.execv(luvex_e2e.LUVEX, [luvex_e2e.LUVEX, "repl"])
    seen = b""

    def drain(quiet_for=0.3, limit=10):
        nonlocal seen
        end = time.time() + limit
        last = time.time()
        while time.time() < end and time.time() - last < quiet_for:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    return False
                if not chunk:
                    return False
                seen += chunk
                last = time.time()
        return True

    drain()
    for keys in keystrokes:
        os.write(fd, keys)
        if not drain():
            break
    _, status = os.waitpid(pid, 0)
    drain(0.05, 1)
    os.close(fd)
    return seen, os.waitstatus_to_exitcode(status)


class Terminal(unittest.TestCase):
    def test_lines_input_and_end_of_input(self):
        out, status = converse([b"print 6 * 7\r", b"x = input('? ')\r", b"hello\r",
                                b"print 'end'\r", b"\x04"])
        self.assertEqual(status, 0)
        text = out.replace(b"\r\n", b"\n")
        self.assertTrue(text.startswith(b"Luvex 10 Wendrel Native Host REPL\n> "), text)
        self.assertIn(b"\n42\n", text)
        self.assertIn(b"? hello\n", text)
        self.assertIn(b"\nend\n", text)
        # End of input echoes nothing; a line end puts the shell's prompt on a line of its own.
        self.assertTrue(text.endswith(b"\nend\n> \n"), text[-40:])

    @unittest.skipUnless(EDITING, "built without line editing")
    def test_up_arrow_recalls_the_previous_line(self):
        out, status = converse([b"print 6 * 7\r", b"\x1b[A\r", b":q\r"])
        self.assertEqual(status, 0)
        self.assertEqual(out.replace(b"\r\n", b"\n").count(b"\n42\n"), 2, out)

    @unittest.skipUnless(EDITING, "built without line editing")
    def test_tabs_are_typed_and_long_lines_run_in_pieces(self):
        # 4,097 characters and a newline: the first 4,095 run as one program, the rest as the next.
        long_line = b"print 1" + b" " * 4090 + b"print 2\r"
        out, status = converse([b"print 'a\tb'\r", long_line, b"\x04"])
        self.assertEqual(status, 0)
        self.assertIn(b"\r\na\tb\r\n", out)
        text = out.replace(b"\r\n", b"\n")
        self.assertTrue(text.endswith(b"\n1\n> 2\n> \n"), text[-80:])


def history_lines(path):
    """The lines of a history file, in either library's format."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    return [line.replace("\\040", " ") for line in lines if line != "_HiStOrY_V2_"]


@unittest.skipUnless(EDITING, "built without line editing")
class History(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="luvex-home-")
        self.file = os.path.join(self.home.name, ".luvex_history")

    def tearDown(self):
        self.home.cleanup()

    def test_a_line_of_one_session_is_recalled_in_the_next(self):
        out, status = converse([b"print 6 * 7\r", b"\x04"], self.home.name)
        self.assertEqual(status, 0)
        self.assertEqual(history_lines(self.file), ["print 6 * 7"])
        self.assertEqual(os.stat(self.file).st_mode & 0o777, 0o600)
        out, status = converse([b"\x1b[A\r", b":q\r"], self.home.name)
        self.assertEqual(status, 0)
        self.assertIn(b"\n42\n", out.replace(b"\r\n", b"\n"))

    def test_the_file_keeps_the_newest_thousand_lines(self):
        lines = b"".join(b"print %d\r" % n for n in range(1010))
        out, status = converse([lines, b"\x04"], self.home.name)
        self.assertEqual(status, 0)
        self.assertIn(b"\n1009\n", out.replace(b"\r\n", b"\n"))
        kept = history_lines(self.file)
        self.assertEqual(kept, ["print %d" % n for n in range(10, 1010)])

    def test_no_file_without_a_writable_home_and_none_for_piped_input(self):
        missing = os.path.join(self.home.name, "missing")
        out, status = converse([b"print 6 * 7\r", b"\x04"], missing)
        self.assertEqual(status, 0)
        self.assertIn(b"\n42\n", out.replace(b"\r\n", b"\n"))
        self.assertFalse(os.path.exists(missing))
        done = subprocess.run([luvex_e2e.LUVEX, "repl"], input=b"print 1\n",
                              env=dict(os.environ, HOME=self.home.name), capture_output=True)
        self.assertEqual(done.stdout, b"Luvex 10 Wendrel Native Host REPL\n> 1\n> ")
        self.assertEqual(os.listdir(self.home.name), [])

    def test_typed_bytes_come_back_as_typed_in_every_locale(self):
        no_locale = {name: None for name in ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE")}
        # UTF-8 text, and a byte that is no UTF-8 at all.
        typed = "h\u00e9 \u20ac".encode() + b" \xff"
        for env in ({"LC_ALL": "C.UTF-8"}, {"LC_ALL": "C"}, no_locale):
            out, status = converse([b"print '" + typed + b"'\r", b"\x04"], self.home.name, env)
            self.assertEqual(status, 0, env)
            self.assertIn(b"\n" + typed + b"\n", out.replace(b"\r\n", b"\n"), env)
            self.assertNotIn(b"\x07", out, env)  # no bell


if __name__ == "__main__":
    luvex_e2e.main()
