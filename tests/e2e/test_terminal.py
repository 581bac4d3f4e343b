"""The REPL on a terminal: with line editing (when the build has it) the up arrow recalls the
previous line; either way lines run, input() reads the next line, and end of input ends it."""
import os
import pty
import select
import sys
import time
import unittest

import luvex_e2e

EDITING = os.environ.get("LUVEX_LINE_EDITING") == "ON"


def converse(keystrokes):
    """Runs `luvex repl` on a pseudo-terminal, types each piece after the previous one was
    answered, and returns everything it wrote and its exit status."""
    pid, fd = pty.fork()
    if pid == 0:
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
        text = out.replace(b"\r\n", b"\n").removesuffix(b"^D")  # libedit echoes the end of input
        self.assertTrue(text.endswith(b"\n1\n> 2\n> "), text[-80:])


if __name__ == "__main__":
    luvex_e2e.main()
