"""The command line: dispatch, usage errors, version, the REPL, run and check."""
import os

import luvex_e2e
from luvex_e2e import ScratchTest

BANNER = "Luvex 10 Wendrel Native Host 1.0 \u2014 Math ABI 2 \u2014 no C++/Julia/Python runtime\n"


class Dispatch(ScratchTest):
    def test_no_arguments_prints_usage(self):
        r = self.luvex()
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (2, b"", b"luvex: run/build/check/index/repl/version\n"))

    def test_version_ignores_further_arguments(self):
        r = self.luvex("version", "extra", "args")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, BANNER.encode(), b""))

    def test_invalid_commands(self):
        for args in (["run"], ["check"], ["build"], ["index"], ["Run", "x.lx"], ["VERSION"],
                     ["nothing"], [""]):
            r = self.luvex(*args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (2, b"", b"invalid command\n"),
                             args)


class Repl(ScratchTest):
    def repl(self, text):
        return self.luvex("repl", stdin=text.encode())

    def test_every_line_is_its_own_program(self):
        r = self.repl("x = 1\nprint x\nprint 1 + 2\n")
        self.assertEqual(r.stdout, b"Luvex 10 Wendrel Native Host REPL\n> > null\n> 3\n> ")
        self.assertEqual(r.returncode, 0)

    def test_quit_and_end_of_input(self):
        for text in (":q\nprint 1\n", ":quit\nprint 1\n", ""):
            r = self.repl(text)
            self.assertEqual((r.returncode, r.stdout),
                             (0, b"Luvex 10 Wendrel Native Host REPL\n> "), text)

    def test_imports_are_not_expanded(self):
        self.write("luvex/libs/m.lx", "print 'library ran'\n")
        r = self.repl("import m\nprint compile.grep_count('m')\n")
        self.assertEqual(r.stdout, b"Luvex 10 Wendrel Native Host REPL\n> > 1\n> ")

    def test_long_lines_run_in_pieces(self):
        line = "print 'a'" + " " * 4090 + "print 'b'\n"
        r = self.repl(line)
        self.assertEqual(r.stdout, b"Luvex 10 Wendrel Native Host REPL\n> a\n> b\n> ")

    def test_input_reads_the_following_line(self):
        r = self.repl("print input('? ')\nanswer\n")
        self.assertEqual(r.stdout, b"Luvex 10 Wendrel Native Host REPL\n> ? answer\n> ")


class RunAndCheck(ScratchTest):
    def test_run_prints_and_ignores_extra_arguments(self):
        self.write("a.lx", "print 'hi'\nreturn 5\nprint 'not reached'\n")
        r = self.luvex("run", "a.lx", "more", "args")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"hi\n", b""))

    def test_missing_file_is_reported(self):
        for cmd in ("run", "check"):
            r = self.luvex(cmd, "missing.lx")
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (1, b"", b"missing.lx: No such file or directory\n"))

    def test_directory_is_reported(self):
        os.mkdir(self.path("adir"))
        r = self.luvex("run", "adir")
        self.assertEqual((r.returncode, r.stderr), (1, b"adir: Is a directory\n"))

    def test_pipes_are_read_to_their_end(self):
        r = luvex_e2e.run(["run", "/dev/stdin"], stdin=b"print 1\nprint 2\n")
        self.assertEqual((r.returncode, r.stdout), (0, b"1\n2\n"))

    def test_check_reports_balance(self):
        cases = [("print (1]\n", 1), ("print 1\n", 0), (")(\n", 1), ("([)]\n", 0),
                 ("print \"(\"\n", 1), ("", 0)]
        for text, status in cases:
            self.write("c.lx", text)
            r = self.luvex("check", "c.lx", "extra")
            expected = b"OK native Luvex C bootstrap\n" if status == 0 else b"ERROR static check\n"
            self.assertEqual((r.returncode, r.stdout), (status, expected), text)

    def test_check_sees_the_expanded_text(self):
        self.write("luvex/libs/closer.lx", ")\n")
        self.write("c.lx", "x = (1\nimport closer\n")
        r = self.luvex("check", "c.lx")
        self.assertEqual((r.returncode, r.stdout), (0, b"OK native Luvex C bootstrap\n"))

    def test_check_does_not_run(self):
        self.write("c.lx", "print 'ran'\n")
        self.assertEqual(self.luvex("check", "c.lx").stdout, b"OK native Luvex C bootstrap\n")

    def test_imports_follow_the_library_path(self):
        self.write("luvex/libs/util/math.lx", "func twice(x):\n  return x * 2\n")
        self.write("elsewhere/util/math.lx", "func twice(x):\n  return 'elsewhere'\n")
        self.write("a.lx", "import util.math\nprint twice(21)\n")
        self.assertEqual(self.luvex("run", "a.lx").stdout, b"42\n")
        self.assertEqual(self.luvex("run", "a.lx", env={"LUVEX_LIB_PATH": ""}).stdout, b"42\n")
        r = self.luvex("run", "a.lx", env={"LUVEX_LIB_PATH": self.path("elsewhere")})
        self.assertEqual(r.stdout, b"elsewhere\n")

    def test_deep_recursion_and_nesting_end_normally(self):
        self.write("deep.lx", "func down(n):\n  if n == 0:\n    return 0\n  return 1 + down(n - 1)\n"
                              "print down(10000)\nfunc f(n):\n  return f(n + 1)\nprint f(0)\n"
                              "print " + "(" * 100000 + "1\nprint 'end'\n"
                              "func g(n):\n  return g(n + 1) + 1\nprint g(0)\n"
                              "print " + "(" * 10000 + "1" + ")" * 10000 + "\n"
                              "print " + "-(" * 5000 + "1" + ")" * 5000 + "\n"
                              "print " + "abs(" * 10001 + "1" + ")" * 10001 + "\n")
        r = self.luvex("run", "deep.lx")
        # g runs 100,000 bodies: the call below them yields null, which adds as 0. Expressions
        # nest 10,000 levels deep; the innermost argument list of 10,001 reads as null.
        self.assertEqual((r.returncode, r.stdout),
                         (0, b"10000\nnull\nnull\nend\n100000\n1\n1\n0\n"))

    def test_carriage_returns_end_blocks(self):
        self.write("crlf.lx", "if 0:\r\n  print 'a'\r\n\r\n  print 'b'\r\n")
        self.assertEqual(self.luvex("run", "crlf.lx").stdout, b"b\n")


if __name__ == "__main__":
    luvex_e2e.main()
