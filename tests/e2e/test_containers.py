"""Compiled containers: the bytes build writes, index, and run and check of .lbin files."""
import re
import struct
import unittest

import luvex_e2e
from luvex_e2e import ScratchTest, finite_hash

LEGACY = b"legacy Luvex binary: no embedded finite-grep index\n"


def expected_index(source: bytes) -> bytes:
    lines = [b"finite_infinity=134964356\n"]
    for token in re.findall(rb"[A-Za-z0-9_.]+", source.split(b"\0")[0]):
        token = token.lower()[:255]
        lines.append(b"%d:%s\n" % (finite_hash(token), token))
    return b"".join(lines)


def container(marker: bytes, source: bytes, index: bytes = None) -> bytes:
    data = marker + struct.pack("<Q", len(source)) + source
    if index is not None:
        data += struct.pack("<Q", len(index)) + index
    return data


class Build(ScratchTest):
    def test_container_bytes_for_a_program_with_an_import(self):
        self.write("luvex/libs/tune.lx", "func tone():\n  return 440\n")
        self.write("song.lx", "import tune\n\nprint tone()\n")
        r = self.luvex("build", "song.lx")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"song.lx.lbin\n", b""))
        source = b"# imported tune\nfunc tone():\n  return 440\n\nprint tone()\n"
        self.assertEqual(self.read("song.lx.lbin"), container(b"LUVEX10N", source, expected_index(source)))
        self.assertEqual(self.luvex("run", "song.lx.lbin").stdout, b"440\n")

    def test_index_of_print_pi(self):
        self.write("pi.lx", "print PI\n")
        self.luvex("build", "pi.lx", "-o", "pi.lbin")
        r = self.luvex("index", "pi.lbin")
        self.assertEqual((r.returncode, r.stdout),
                         (0, b"finite_infinity=134964356\n71835030:print\n20880632:pi\n"))

    def test_token_rule(self):
        cases = {
            "+-*/ ()\n": b"finite_infinity=134964356\n",
            "Foo foo FOO\n": expected_index(b"foo foo foo"),
            "a.b_c a-b 1e-5 x2 3.14\n": expected_index(b"a.b_c a b 1e 5 x2 3.14"),
            "Z" * 300 + "\n": expected_index(b"z" * 300),
            "caf\xc3\xa9 ok\n": expected_index(b"caf ok"),
        }
        for text, index in cases.items():
            self.write("t.lx", text.encode("latin-1") if "\xc3" in text else text)
            self.assertEqual(self.luvex("build", "t.lx", "-o", "t.lbin").returncode, 0)
            self.assertEqual(self.luvex("index", "t.lbin").stdout, index, text[:20])
        self.assertIn(b":" + b"z" * 255 + b"\n", expected_index(b"z" * 300))

    def test_output_name_rules(self):
        self.write("song.lx", "print 1\n")
        r = self.luvex("build", "song.lx", "-o", "out.lbin", "ignored")
        self.assertEqual(r.stdout, b"out.lbin\n")
        r = self.luvex("build", "song.lx", "-o")
        self.assertEqual(r.stdout, b"song.lx.lbin\n")
        r = self.luvex("build", "song.lx", "-x", "other.lbin")
        self.assertEqual(r.stdout, b"song.lx.lbin\n")

    def test_failures_print_nothing(self):
        self.write("open.lx", "print (1\n")
        r = self.luvex("build", "open.lx")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", b""))
        with self.assertRaises(FileNotFoundError):
            self.read("open.lx.lbin")
        self.assertEqual(self.luvex("build", "missing.lx").returncode, 1)
        self.write("ok.lx", "print 1\n")
        for target in ("/dev/full", "no/such/dir/x.lbin"):
            r = self.luvex("build", "ok.lx", "-o", target)
            self.assertEqual((r.returncode, r.stdout), (1, b""), target)

    def test_source_length_counts_the_expanded_text(self):
        self.write("gaps.lx", "\n\nprint 1\n\n\nprint 2\n")
        self.luvex("build", "gaps.lx")
        data = self.read("gaps.lx.lbin")
        self.assertEqual(struct.unpack("<Q", data[8:16])[0], len(b"print 1\nprint 2\n"))


class Index(ScratchTest):
    def test_kinds(self):
        self.write("v8.lbin", container(b"LUVEX8N?", b"print 8\n", b"stored index\n"))
        self.write("v10.lbin", container(b"LUVEX10X", b"print 10\n", b"other index\n"))
        self.write("v7.lbin", container(b"LUVEX7N!", b"print 7\n"))
        self.write("plain.lx", "print 1\n")
        self.assertEqual(self.luvex("index", "v8.lbin").stdout, b"stored index\n")
        self.assertEqual(self.luvex("index", "v10.lbin").stdout, b"other index\n")
        for name in ("v7.lbin", "plain.lx"):
            r = self.luvex("index", name)
            self.assertEqual((r.returncode, r.stdout), (0, LEGACY), name)
        r = self.luvex("index", "missing.lbin")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", b""))

    def test_damaged_lengths_are_not_followed(self):
        self.write("huge.lbin", b"LUVEX10N" + struct.pack("<Q", 1 << 62) + b"print 1\n")
        self.write("long_index.lbin", b"LUVEX10N" + struct.pack("<Q", 2) + b"ab" + struct.pack("<Q", 1 << 40) + b"xy")
        self.write("marker_only.lbin", b"LUVEX10N")
        self.write("no_index_length.lbin", b"LUVEX8N?" + struct.pack("<Q", 2) + b"ab\0\0")
        for name in ("huge.lbin", "long_index.lbin", "marker_only.lbin", "no_index_length.lbin"):
            r = self.luvex("index", name)
            self.assertEqual((r.returncode, r.stdout), (1, b""), name)


class RunContainers(ScratchTest):
    def test_all_three_kinds_run_and_are_expanded_again(self):
        self.write("luvex/libs/late.lx", "print 'late library'\n")
        self.write("v7.lbin", container(b"LUVEX7NN", b"print 7\nimport late\n"))
        self.write("v8.lbin", container(b"LUVEX8NN", b"print 8\n", b""))
        self.write("v10.lbin", container(b"LUVEX10Z", b"print 10\n", b""))
        self.assertEqual(self.luvex("run", "v7.lbin").stdout, b"7\nlate library\n")
        self.assertEqual(self.luvex("run", "v8.lbin").stdout, b"8\n")
        self.assertEqual(self.luvex("run", "v10.lbin").stdout, b"10\n")
        r = self.luvex("check", "v7.lbin")
        self.assertEqual((r.returncode, r.stdout), (0, b"OK native Luvex C bootstrap\n"))

    def test_unknown_or_damaged_containers_are_reported(self):
        self.write("bad.lbin", "print 1\n")
        self.write("short.lbin", b"LUVEX10N" + struct.pack("<Q", 100) + b"print 1\n")
        self.write("huge.lbin", b"LUVEX10N" + struct.pack("<Q", (1 << 64) - 1))
        self.write(".lbin", b"LUVEX9NN")
        for name in ("bad.lbin", "short.lbin", "huge.lbin", ".lbin", "missing.lbin"):
            for cmd in ("run", "check"):
                r = self.luvex(cmd, name)
                self.assertEqual((r.returncode, r.stdout), (1, b""), (cmd, name))
                self.assertTrue(r.stderr.startswith(name.encode() + b": "), r.stderr)

    def test_a_container_under_another_name_is_read_as_text(self):
        self.write("song.lx", "print 'stored'\n")
        self.luvex("build", "song.lx", "-o", "song.bin")
        r = self.luvex("run", "song.bin")
        self.assertEqual((r.returncode, r.stdout), (0, b""))


if __name__ == "__main__":
    luvex_e2e.main()
