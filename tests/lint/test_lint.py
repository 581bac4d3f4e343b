"""luvex-lint end to end: each check over a table of small scripts (the line, column and check of
every report), no report on the examples, the reports on the project's script tests as reviewed,
the JSON form read back with the json module, exit statuses, imports and containers traced to
their files, and --trace runs that leave standard output, files and exit status exactly as
`luvex run` does.

Usage: test_lint.py LUVEX_LINT LUVEX SOURCE_DIR [LUVEX_LSP]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LINT, LUVEX, SOURCE = (os.path.abspath(p) for p in sys.argv[1:4])
LSP = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
HERE = os.path.dirname(os.path.abspath(__file__))

# (name, script, {(line, column, check), ...}, words some message must hold)
CASES = [
    ("else runs its block", "x = 1\nif x > 5:\n  print 'big'\nelse:\n  print 'small'\n",
     {(4, 1, "no-such-statement")}, "always run"),
    ("compound assignment", "count = 0\ncount += 1\nprint count\n",
     {(2, 1, "compound-assignment")}, "'count +'"),
    ("keyword without its blank", "x = 1\nif(x > 5):\n  print 'runs'\nprint(x)\nwhile(x < 3):\n  x = x + 1\n"
     "func f():\n  return(1)\nprint f()\n",
     {(2, 1, "keyword-blank"), (4, 1, "keyword-blank"), (5, 1, "keyword-blank"), (8, 3, "keyword-blank")},
     "one blank"),
    ("a user function named print is called", "func print(a):\n  return a\nprint(1)\n", set(), None),
    ("operators the language lacks", "print 7 // 2\nprint 2 ** 3\nx = 1\nx++\ny = [1, 2]\nz = {1}\n",
     {(1, 9, "no-such-operator"), (2, 9, "no-such-operator"), (4, 1, "no-such-operator"),
      (5, 5, "no-such-operator"), (6, 5, "no-such-operator")}, "pow(a, b)"),
    ("misspelt built-in", "ok = wendrel.write_wave('a.wav', 1, 220, 0, 0, 1, 44100, 1)\n",
     {(1, 6, "unknown-call")}, "did you mean 'wendrel.write_wav'?"),
    ("misspelt function", "func scale(n):\n  return n\nprint scael(2)\n",
     {(3, 7, "unknown-call")}, "did you mean 'scale'?"),
    ("too few arguments", "ok = wendrel.write_wav('a.wav', 1, 220, 0, 0, 1, 44100)\nprint min(5)\n"
     "func f(a, b, c):\n  return a\nprint f(1)\nprint f(1, 2, 3)\n",
     {(1, 6, "too-few-args"), (2, 7, "too-few-args"), (5, 7, "too-few-args")}, "b, c are null"),
    ("a user function takes the call a built-in's minimum refuses",
     "func min(a):\n  return a\nprint min(5)\n", {(1, 6, "shadowed-function")}, "2 or more"),
    ("33 arguments", "print max(" + ", ".join(["1"] * 33) + ")\n",
     {(1, 7, "too-many-args"), (1, 107, "ignored-text")}, "32"),
    ("counter never incremented", "i = 0\nwhile i < 10:\n  print i\n",
     {(2, 7, "endless-loop")}, "1,000,000"),
    ("loops that end", "i = 0\nwhile i < 10:\n  i = i + 1\nwhile 1:\n  return\nwhile 0:\n  print 1\n"
     "line = 'x'\nwhile line != '':\n  line = input()\nwhile input() != '':\n  print 'read'\n"
     "while never_set:\n  print 1\n", {(5, 3, "top-level-return"), (13, 7, "undefined-name")}, None),
    ("import with a comment", "import music.scale   # comment\n",
     {(1, 8, "import")}, "'import music.scale'"),
    ("import of a missing library", "import no.such.lib\n", {(1, 8, "import")},
     "luvex/libs/no/such/lib.lx"),
    ("names never assigned", "count = 1\nprint cout\nprint null\nprint PI + TAU\nnot_done = 1\nprint not_done\n",
     {(2, 7, "undefined-name"), (5, 1, "bad-name"), (6, 10, "undefined-name")}, "did you mean 'count'?"),
    ("a misspelt keyword", "x = 1\npritn x\n", {(2, 1, "undefined-name")}, "did you mean 'print'?"),
    ("a function named without its parentheses", "func scale():\n  return 2\nprint scale\nx = input\n",
     {(3, 7, "undefined-name"), (4, 5, "undefined-name")}, "write 'input()'"),
    ("names a function body reads from its caller", "func f():\n  return label\nlabel = 1\nprint f()\n",
     set(), None),
    ("assignments no expression can read", "a b = 6\nx[0] = 1\n= 4\n",
     {(1, 1, "bad-name"), (2, 1, "bad-name"), (3, 1, "bad-name")}, "'a b'"),
    ("indentation", "x = 1\n  y = 2\nif x:\n  a = 1\n# a comment at width 0\n  b = 2\nif x:\nprint 1\n"
     "while x > 5:\nfunc g():\n",
     {(2, 3, "stray-indent"), (5, 1, "block-cut"), (7, 1, "empty-block"), (9, 1, "empty-block"),
      (9, 7, "endless-loop"), (10, 1, "empty-block")}, "opens no block"),
    ("missing colons and headers", "x = 1\nif x > 0\n  print 1\nwhile x > 0\ndef g:\n  print 1\n"
     "func f(a)\n  return a\nif x: # a comment\n  print 2\n",
     {(2, 1, "no-colon"), (4, 1, "no-colon"), (5, 1, "bad-header"), (7, 1, "no-colon"),
      (8, 10, "undefined-name"), (9, 1, "no-colon")}, "a comment after the ':' is part of the line"),
    ("statements the language lacks", "for k in 3:\n  print 1\nend\nbreak\nelif 1:\n  print 2\n",
     {(1, 1, "no-such-statement"), (3, 1, "no-such-statement"), (4, 1, "no-such-statement"),
      (5, 1, "no-such-statement")}, "while"),
    ("unread text and statements without effect", "x = 1\nprint 1 < 2 < 3\nprint x[0]\nx == 2\n"
     "x = 2; print x\n",
     {(2, 13, "ignored-text"), (3, 8, "ignored-text"), (4, 1, "no-effect"), (5, 6, "ignored-text")},
     "'x = 2'"),
    ("unbalanced brackets", "x = (1 + 2\nprint 'a)'\nprint ']'\n",
     {(3, 8, "unbalanced")}, "closes no bracket"),
    ("lines after a return", "func f():\n  return 1\n  print 'never'\nfunc g():\n  if 1:\n    return 2\n"
     "  print 'runs when the if does not'\nprint f() + g()\nreturn\nprint 'never either'\n",
     {(3, 3, "unreachable"), (10, 1, "unreachable")}, "never runs"),
    ("a call does not go on to the next line", "x = max(1,\n  2)\n", {(2, 3, "continuation")},
     "statement of its own"),
    ("functions", "func twin():\n  return 1\nfunc twin():\n  return 2\nfunc abs(a):\n  return a\n"
     "func weird name(a):\n  return a\nprint twin() + abs(1)\n",
     {(3, 6, "duplicate-function"), (5, 6, "shadowed-function"), (7, 6, "bad-name")}, "line 1"),
    ("writer arguments the writer refuses",
     "a = wendrel.write_wav('a.wav', 0, 220, 0, 0, 1, 44100, 1)\n"
     "b = wendrel.write_wav('b.wav', 1, 220, 0, 0, 1, 7999.9, 1)\n"
     "c = wendrel.write_frame('c.ppm', 0, 10, 0, 0, 0, 8)\n"
     "d = wendrel.write_midi('d.mid', -5, 1, 4, 4)\n"
     "e = audio.write_groove_wav(5, 1, 220, 0, 1, 8000)\n"
     "f = fs.write_text('no/such/folder/x.txt', 'x')\n"
     "g = wendrel.write_wav('g.wav', 100000, 220, 0, 0, 1, 44100, 1)\n"
     "h = wendrel.write_wav('h.wav', 1, 220, 0, 0, 1, 8000, 1)\n",
     {(1, 32, "writer-args"), (2, 49, "writer-args"), (3, 34, "writer-args"), (4, 33, "writer-args"),
      (5, 28, "writer-args"), (6, 19, "writer-args"), (7, 32, "writer-args")}, "no/such/folder"),
    ("indentation between the open blocks", "k = 0\nwhile k < 4:\n    if k > 1:\n        print k\n"
     "      k = k + 1\nif k:\n  a = 1\n   b = 2\n",
     {(5, 1, "indent"), (8, 4, "stray-indent")}, "indent it 8 to stay in the block, or 4 to leave it"),
    ("a block deeper than the others", "i = 0\nwhile i < 3:\n  if i > 1:\n     print i\n    print 2\n"
     "  i = i + 1\n", {(4, 1, "indent"), (5, 1, "indent")}, "indent this line 4"),
    ("tabs and blanks mixed", "x = 1\nif x:\n  \tprint 1\nif x:\n\tprint 2\n\tif x:\n\t\tprint 3\n",
     {(3, 1, "indent")}, "tab stops every 8 shows it at 8"),
    ("a tab among lines of blanks", "i = 0\nwhile i < 4:\n    if i > 1:\n        print i\n\tprint 9\n"
     "    i = i + 1\n", {(5, 1, "indent")}, "indent it with blanks like the rest"),
    ("constants through single assignments", "rate = 4410\nsecs = 2\nhz = 220\n"
     "a = wendrel.write_wav('a.wav', secs, hz, 0, 0, 0.8, rate, 1)\n"
     "b = wendrel.write_wav('b.wav', 44100, hz, 0, 0, 0.8, secs, 1)\n"
     "func w(rate):\n  return wendrel.write_wav('c.wav', 1, 220, 0, 0, 0.8, rate, 1)\nprint w(44100)\n",
     {(4, 53, "writer-args"), (5, 54, "writer-args")}, "(rate is 4410)"),
    ("assigned on some paths only", "mode = input()\nif mode == 'major':\n  third = 4\n"
     "if mode == 'minor':\n  third = 3\nprint third\nif mode == '':\n  fifth = 7\nif mode != '':\n"
     "  fifth = 6\nprint fifth\nfound = false\nif mode == 'x':\n  found = true\n  at = 3\n"
     "if found:\n  print at\nk = 0\nwhile k < 3:\n  if k == 0:\n    first = k\n  print first\n  k = k + 1\n"
     "def g:\n  if mode:\n    h = 1\n  print h\ni = 0\nwhile i < 8:\n  if i < 3:\n    octave = 3\n"
     "  if i > 5:\n    octave = 5\n  print octave\n  if i < 2:\n    v = 1\n  if i > 2:\n    v = 2\n"
     "  print v\n  v = 0\n  i = i + 1\n",
     {(6, 7, "some-paths"), (24, 1, "bad-header"), (34, 9, "some-paths")},
     "the ifs at line 2 and line 4"),
    ("an assignment a call puts back", "count = 0\nfunc bump():\n  count = count + 1\n"
     "func total(n):\n  sum = 0\n  sum = sum + n\n  return sum\nfunc show():\n  print count\n"
     "bump()\nshow()\nprint total(2)\nprint count\nwritten = 0\nfunc save(t):\n"
     "  if fs.write_text('w.txt', t):\n    written = written + 1\nwhile written < 3:\n  x = save('x')\n"
     "  written = written + 1\nlevel = 1\nfunc draw():\n  print level\nfunc setup():\n  level = 3\n"
     "  draw()\nsetup()\nprint level\n",
     {(3, 3, "lost-assignment"), (17, 5, "lost-assignment")}, "line 13 reads 'count'"),
    ("a top-level return used as a break", "i = 0\nwhile true:\n  i = i + 1\n  if i > 3:\n    return\n"
     "print 'done'\nif input() == '':\n  return\nprint 'went on'\n",
     {(5, 5, "top-level-return")}, "from line 6"),
    ("quotes, <> and %", "a = fs.write_text('out/c5.txt\", 'x')\nb = fs.write_text('c5.txt\", 1)\n"
     "x = 1\nif x <> 2:\n  print 'tone at %d Hz' % x\nprint \"it's\" + ' \"fine\"'\n"
     "fmt = '%d Hz'\nprint fmt % x\nprint x % 2\n",
     {(1, 19, "unclosed-text"), (2, 19, "unclosed-text"), (4, 6, "no-such-operator"),
      (5, 25, "no-such-operator"), (8, 11, "no-such-operator")}, "write '!='"),
    ("a program header is no assignment", "program = 'Evening Raga'\nprint program\nprogram raga\n",
     {(1, 1, "program-header"), (2, 7, "undefined-name")}, "title = 'Evening Raga'"),
    ("texts that look like numbers", "a = input()\nb = input()\nprint a + b\nprint input() + input()\n"
     "n = 3\nok = fs.write_text('n.txt', n * 2)\nprint 'hi ' + a\nok = fs.write_text('m.txt', str(n))\n",
     {(3, 9, "text-number"), (4, 15, "text-number"), (6, 29, "text-number")}, "num(input())"),
    ("a sum of numbers written as the content", "a = num(input())\nb = num(input())\ntotal = a + b\n"
     "ok = fs.write_text('t.txt', total)\nok = fs.write_text('u.txt', 'sum ' + total)\n",
     {(4, 29, "text-number")}, "write str(total)"),
    ("a read text with a default of digits", "base = env.get('BASE')\nif base == '':\n  base = '57'\n"
     "up = base + 12\nx = input()\nif x == '':\n  x = 'none'\nprint x + 1\n",
     {(4, 11, "text-number")}, "'base' holds the text env.get() gave"),
    ("numbers that numeric built-ins give from texts", "song = 'C D E'\n"
     "n = grep.count(song, 'C') + grep.count(song, 'D')\nn = n + grep.count(song, 'E')\n"
     "ok = fs.write_text('n.txt', n)\nt = grep.count(song, 'C') + ' notes'\nok = fs.write_text('t.txt', t)\n",
     {(4, 29, "text-number")}, "write str(n)"),
    ("a path made in the loop's body", "i = 0\nwhile i < 3:\n  path = 'renders/f_' + i + '.ppm'\n"
     "  ok = wendrel.write_frame(path, 8, 8, 0, 0, 0, 4)\n  if i > 0:\n    late = 'late/f_' + i + '.ppm'\n"
     "  ok = wendrel.write_frame(late, 8, 8, 0, 0, 0, 4)\n  i = i + 1\n",
     {(4, 28, "writer-args")}, "no folder 'renders'"),
    ("too many arguments", "func add(a, b):\n  return a + b\nprint add(1, 2, 3)\nprint sqrt(4, 5)\n"
     "print min(1, 2, 3)\nprint add(1, 2)\n",
     {(3, 17, "too-many-args"), (4, 15, "too-many-args"), (5, 17, "too-many-args")}, "min(a, min(b, c))"),
    ("an output folder that is not there", "func save(path, hz):\n"
     "  return wendrel.write_wav(path, 1, hz, 0, 0, 0.8, 44100, 1)\nprint save('gone/a.wav', 220)\n"
     "hz = 440\npath = 'gone/tone_' + hz + '.wav'\nok = wendrel.write_wav(path, 1, hz, 0, 0, 0.8, 44100, 1)\n",
     {(3, 12, "writer-args"), (6, 24, "writer-args")}, "no folder 'gone'"),
]


def lint(args, cwd, env=None):
    e = dict(os.environ)
    e.pop("LUVEX_LIB_PATH", None)
    e.update(env or {})
    return subprocess.run([LINT] + args, cwd=cwd, env=e, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def parse_text(out):
    reports = []
    for line in out.decode().splitlines():
        head, _, rest = line.partition(": warning: ")
        file, line_no, column = head.rsplit(":", 2)
        message, _, check = rest.rpartition(" [")
        reports.append((file, int(line_no), int(column), check.rstrip("]"), message))
    return reports


def directives(path):
    env, stdin = {}, []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for raw in f:
            line = raw.rstrip("\n").lstrip(" \t")
            if line.startswith("# env: "):
                name, _, value = line[7:].partition("=")
                env[name] = value
            elif line.startswith("# stdin:"):
                stdin.append(line[8:].removeprefix(" "))
    return env, "".join(s + "\n" for s in stdin).encode()


def script_tests():
    root = os.path.join(SOURCE, "tests", "scripts")
    found = []
    for folder, _, files in os.walk(root):
        if "/libs" in folder.replace(os.sep, "/"):
            continue
        found += [os.path.join(folder, f) for f in files if f.endswith(".lx")]
    return sorted(found)


def examples():
    folder = os.path.join(SOURCE, "examples")
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".lx"))


class Checks(unittest.TestCase):
    def test_table(self):
        with tempfile.TemporaryDirectory() as work:
            for name, script, expected, words in CASES:
                with self.subTest(name):
                    with open(os.path.join(work, "case.lx"), "w") as f:
                        f.write(script)
                    proc = lint(["case.lx"], work)
                    reports = parse_text(proc.stdout)
                    self.assertEqual({(r[1], r[2], r[3]) for r in reports}, expected, proc.stdout.decode())
                    self.assertEqual(proc.returncode, 1 if expected else 0)
                    if words:
                        self.assertTrue(any(words in r[4] for r in reports), proc.stdout.decode())

    def test_examples_are_clean(self):
        for path in examples():
            with self.subTest(os.path.basename(path)):
                proc = lint([os.path.basename(path)], os.path.dirname(path))
                self.assertEqual(proc.stdout.decode(), "")
                self.assertEqual(proc.returncode, 0)

    def test_correct_scripts_stay_clean_static_and_traced(self):
        # Realistic scripts without a mistake, written the ways people write them: no check may
        # report anything on them, and neither may a run under --trace, which must run them as
        # `luvex run` does.
        clean = os.path.join(HERE, "clean")
        for name in sorted(f for f in os.listdir(clean) if f.endswith(".lx")):
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as work:
                    for tool in ("run", "trace"):
                        shutil.copytree(clean, os.path.join(work, tool))
                    static = lint([name], os.path.join(work, "run"))
                    self.assertEqual((static.stdout.decode(), static.returncode), ("", 0))
                    run = subprocess.run([LUVEX, "run", name], cwd=os.path.join(work, "run"),
                                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                    trace = subprocess.run([LINT, "--trace", name], cwd=os.path.join(work, "trace"),
                                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                    self.assertEqual(trace.stderr.decode(), "")
                    self.assertEqual((trace.stdout, trace.returncode), (run.stdout, run.returncode))

    def test_script_tests_as_reviewed(self):
        # The script tests show the language's odd corners on purpose; every report on them was
        # read and is true. A change here is a change of the checks.
        got = []
        for path in script_tests():
            env, _ = directives(path)
            proc = lint([os.path.basename(path)], os.path.dirname(path), env)
            rel = os.path.relpath(os.path.dirname(path), os.path.join(SOURCE, "tests", "scripts"))
            got += [rel + "/" + line for line in proc.stdout.decode().splitlines()]
        with open(os.path.join(HERE, "script_tests.expected"), encoding="utf-8") as f:
            want = f.read().splitlines()
        self.assertEqual(got, want)

    def test_json_form_matches_text_form(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "a.lx"), "w") as f:
                f.write("print cout\nx = 'quote \" and \\\\ back'\nprint \"caf\xe9\" + nope_\xe9\n")
            with open(os.path.join(work, "b.lx"), "wb") as f:
                f.write(b"print z\xff\n")
            text = lint(["a.lx", "b.lx"], work)
            js = lint(["--format=json", "a.lx", "b.lx"], work)
            self.assertEqual(js.returncode, 1)
            objects = json.loads(js.stdout.decode("utf-8"))
            self.assertIsInstance(objects, list)
            self.assertEqual(len(objects), len(text.stdout.splitlines()))
            for obj in objects:
                self.assertEqual(set(obj), {"file", "line", "column", "check", "message"})
            self.assertEqual([(o["file"], o["line"], o["column"], o["check"]) for o in objects],
                             [(r[0], r[1], r[2], r[3]) for r in parse_text(text.stdout.replace(b"\xff", b"?"))])
            self.assertIn("\ufffd", objects[-1]["message"])
            clean = lint(["--format=json", os.path.join(SOURCE, "examples", "chord.lx")],
                         os.path.join(SOURCE, "examples"))
            self.assertEqual(json.loads(clean.stdout), [])
            self.assertEqual(clean.returncode, 0)

    def test_json_strings_are_well_formed_utf8_for_any_bytes(self):
        # Each ill-formed part becomes one U+FFFD: a byte F5..FF leads nothing, a truncated
        # sequence is one part, and an overlong or surrogate lead stands alone.
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "bytes.lx"), "wb") as f:
                f.write(b"print z\xf5\xfe\xf0\x9f\x98 + y\xe0\x80\xed\xa0\x80 + w\xc3\xa9\n")
            js = lint(["--format=json", "bytes.lx"], work)
            objects = json.loads(js.stdout.decode("utf-8"))
            messages = [o["message"] for o in objects]
            self.assertTrue(any("'\ufffd\ufffd\ufffd + y\ufffd\ufffd\ufffd\ufffd\ufffd + w\u00e9'" in m
                                for m in messages), messages)

    def test_deep_nesting_needs_no_stack(self):
        # The reading keeps its own stack: 1,000 nested brackets and prefixes pass with a
        # 256 KiB machine stack, and 20,000 (past the nesting limit) are read as luvex reads them.
        import resource

        def small_stack():
            resource.setrlimit(resource.RLIMIT_STACK, (256 * 1024, 256 * 1024))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "deep.lx"), "w") as f:
                f.write("x = " + "(" * 1000 + "1" + ")" * 1000 + "\nprint " + "-" * 1000 + "x\n"
                        "y = " + "max(" * 1000 + "1" + ", 2)" * 1000 + "\nprint y\n")
            with open(os.path.join(work, "deeper.lx"), "w") as f:
                f.write("x = " + "(" * 20000 + "1" + ")" * 20000 + "\nprint x\n")
            proc = subprocess.run([LINT, "deep.lx"], cwd=work, capture_output=True, timeout=120,
                                  preexec_fn=small_stack)
            self.assertEqual((proc.returncode, proc.stdout), (0, b""), proc.stderr)
            proc = subprocess.run([LINT, "deeper.lx"], cwd=work, capture_output=True, timeout=120,
                                  preexec_fn=small_stack)
            self.assertEqual(proc.returncode, 1, proc.stderr)
            self.assertEqual({r[3] for r in parse_text(proc.stdout)}, {"ignored-text"})

    def test_a_misspelt_module_is_named(self):
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "luvex", "libs", "music"))
            with open(os.path.join(work, "luvex", "libs", "music", "scale.lx"), "w") as f:
                f.write("func degree(n):\n  return n\n")
            with open(os.path.join(work, "song.lx"), "w") as f:
                f.write("import music.scales\nimport music.scale\nprint degree(1)\n")
            reports = parse_text(lint(["song.lx"], work).stdout)
            self.assertEqual([(r[1], r[2], r[3]) for r in reports], [(1, 8, "import")])
            self.assertIn("did you mean 'music.scale'?", reports[0][4])
            shutil.rmtree(os.path.join(work, "luvex"))
            reports = parse_text(lint(["song.lx"], work).stdout)
            self.assertIn("there is no folder 'luvex/libs' here", reports[0][4])

    @unittest.skipUnless(shutil.which("vim"), "vim is not installed")
    def test_vim_reads_the_text_form_with_the_documented_errorformat(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "song.lx"), "w") as f:
                f.write("count = 0\ncount += 1\nprint cout\n")
            with open(os.path.join(work, "reports.txt"), "wb") as f:
                f.write(lint(["song.lx"], work).stdout)
            subprocess.run(["vim", "-u", "NONE", "-N", "-es",
                            "-c", r"set errorformat=%f:%l:%c:\ %tarning:\ %m", "-c", "cfile reports.txt",
                            "-c", "redir! > qf.txt",
                            "-c", "for e in getqflist() | echo bufname(e.bufnr) e.lnum e.col e.type | endfor",
                            "-c", "redir END", "-c", "qa!"], cwd=work, timeout=60, check=False,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            with open(os.path.join(work, "qf.txt")) as f:
                entries = f.read().split()
            self.assertEqual(entries, ["song.lx", "2", "1", "w", "song.lx", "3", "7", "w"])

    def test_exit_statuses_and_usage(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "ok.lx"), "w") as f:
                f.write("print 1\n")
            self.assertEqual(lint(["ok.lx"], work).returncode, 0)
            for args in ([], ["--format=xml", "ok.lx"], ["--bogus", "ok.lx"], ["--trace"]):
                with self.subTest(args):
                    proc = lint(args, work)
                    self.assertEqual(proc.returncode, 2)
                    self.assertIn(b"usage: luvex-lint", proc.stderr)
                    self.assertEqual(proc.stdout, b"")
            missing = lint(["ok.lx", "missing.lx"], work)
            self.assertEqual(missing.returncode, 2)
            self.assertIn(b"missing.lx", missing.stderr)
            self.assertEqual(lint(["--", "ok.lx"], work).returncode, 0)

    def test_imports_and_containers_report_the_line_where_the_text_stands(self):
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "luvex", "libs", "util"))
            with open(os.path.join(work, "luvex", "libs", "util", "tone.lx"), "w") as f:
                f.write("func tone(n):\n\n  return n * undefined_step\n")
            with open(os.path.join(work, "main.lx"), "w") as f:
                f.write("# header\n\nimport util.tone\nprint tone(1)\nprint missing_here\n")
            reports = parse_text(lint(["main.lx"], work).stdout)
            self.assertEqual([(r[0], r[1], r[2], r[3]) for r in reports],
                             [("luvex/libs/util/tone.lx", 3, 14, "undefined-name"),
                              ("main.lx", 5, 7, "undefined-name")])
            subprocess.run([LUVEX, "build", "main.lx", "-o", "main.lbin"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            # The container holds the expanded text: library text still found in its library is
            # reported there, the rest at its line of the stored text.
            reports = parse_text(lint(["main.lbin"], work).stdout)
            self.assertEqual([(r[0], r[1], r[3]) for r in reports],
                             [("luvex/libs/util/tone.lx", 3, "undefined-name"),
                              ("main.lbin", 8, "undefined-name")])
            with open(os.path.join(work, "luvex", "libs", "util", "tone.lx"), "a") as f:
                f.write("# changed since the build\n")
            reports = parse_text(lint(["main.lbin"], work).stdout)
            self.assertEqual([(r[0], r[1], r[3]) for r in reports],
                             [("main.lbin", 5, "undefined-name"), ("main.lbin", 8, "undefined-name")])

    def test_a_script_linted_from_another_folder_is_told_to_run_from_its_own(self):
        with tempfile.TemporaryDirectory() as work:
            shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(work, "ex"))
            reports = parse_text(lint(["ex/scale.lx", "ex/sketch.lx"], work).stdout)
            self.assertEqual([(r[0], r[1], r[2], r[3]) for r in reports], [
                ("ex/scale.lx", 4, 8, "import"), ("ex/scale.lx", 8, 9, "unknown-call"),
                ("ex/scale.lx", 8, 31, "unknown-call"), ("ex/sketch.lx", 10, 23, "writer-args")])
            self.assertIn("'ex/luvex/libs/music/scale.lx' exists: run the script from its own folder",
                          reports[0][4])
            self.assertIn("run the script from its own folder", reports[3][4])

    def test_capacity_limits(self):
        with tempfile.TemporaryDirectory() as work:
            lines = ["x = %d" % k for k in range(8200)]
            funcs = ["func f%d():\n  return %d" % (k, k) for k in range(130)]
            params = "func wide(" + ", ".join("p%d" % k for k in range(26)) + "):\n  return p0\n"
            with open(os.path.join(work, "big.lx"), "w") as f:
                f.write(params + "\n".join(funcs + lines) + "\n")
            reports = {(r[1], r[2], r[3]) for r in parse_text(lint(["big.lx"], work).stdout)}
            # wide and f0 .. f126 register; f127, f128 and f129 do not.
            self.assertEqual(reports, {(1, 6, "capacity"), (257, 6, "capacity"), (259, 6, "capacity"),
                                       (261, 6, "capacity"), (8193, 1, "capacity")})


class Trace(unittest.TestCase):
    def run_both(self, path, work_root):
        """Runs `luvex run` and `luvex-lint --trace` on copies of the script's folder."""
        env_extra, stdin = directives(path)
        results = []
        for tool in ([LUVEX, "run"], [LINT, "--trace"]):
            work = os.path.join(work_root, os.path.basename(tool[0]))
            shutil.copytree(os.path.dirname(path), work)
            env = dict(os.environ)
            env.pop("LUVEX_LIB_PATH", None)
            env.update(env_extra)
            proc = subprocess.run(tool + [os.path.basename(path)], cwd=work, env=env, input=stdin,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
            files = {}
            for folder, _, names in os.walk(work):
                for n in names:
                    full = os.path.join(folder, n)
                    with open(full, "rb") as f:
                        files[os.path.relpath(full, work)] = f.read()
            results.append((proc, files))
        return results

    def test_trace_leaves_output_files_and_status_as_luvex_run(self):
        for path in script_tests() + examples():
            with self.subTest(os.path.relpath(path, SOURCE)):
                with tempfile.TemporaryDirectory() as work:
                    (run, run_files), (trace, trace_files) = self.run_both(path, work)
                    self.assertEqual(trace.stdout, run.stdout)
                    self.assertEqual(trace.returncode, run.returncode)
                    self.assertEqual(sorted(trace_files), sorted(run_files))
                    for name in run_files:
                        self.assertEqual(trace_files[name], run_files[name], name)

    def test_trace_reports_each_silent_failure_once_at_its_line(self):
        script = ("print y\nprint nosuch(1)\nprint sqrt(-1)\n"
                  "ok = wendrel.write_frame('a.ppm', 0, 10, 0, 0, 0, 8)\n"
                  "n = 0\nwhile n < 5:\n  n = n + 0 * missing\n"
                  "func forever(k):\n  return forever(k + 1)\nprint forever(0)\n"
                  "func g():\n  return inner_undefined\nprint g()\nprint fs.exists('nowhere')\n"
                  "import util.lib\nprint from_lib()\nprint eqr.z(1, 2)\n")
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "luvex", "libs", "util"))
            with open(os.path.join(work, "luvex", "libs", "util", "lib.lx"), "w") as f:
                f.write("func from_lib():\n  return lib_undefined\n")
            with open(os.path.join(work, "t.lx"), "w") as f:
                f.write(script)
            proc = subprocess.run([LINT, "--trace", "t.lx"], cwd=work, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(proc.returncode, 0)
            run = subprocess.run([LUVEX, "run", "t.lx"], cwd=work, stdout=subprocess.PIPE, timeout=120)
            self.assertEqual(proc.stdout, run.stdout)
            got = [(r[0], r[1], r[3]) for r in parse_text(proc.stderr)]
            self.assertEqual(got, [
                ("t.lx", 1, "undefined-name"), ("t.lx", 2, "unknown-call"), ("t.lx", 3, "refused"),
                ("t.lx", 4, "refused"), ("t.lx", 7, "undefined-name"), ("t.lx", 6, "loop-cap"),
                ("t.lx", 9, "depth-limit"), ("t.lx", 12, "undefined-name"),
                ("luvex/libs/util/lib.lx", 2, "undefined-name"), ("t.lx", 17, "too-few-args")])
            js = subprocess.run([LINT, "--trace", "--format=json", "t.lx"], cwd=work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual([(o["file"], o["line"], o["check"]) for o in json.loads(js.stderr)], got)

    def test_trace_reports_what_the_capacities_drop(self):
        lines = ["func wide(" + ", ".join("p%d" % k for k in range(26)) + "):", "  return p0"]
        for k in range(130):
            lines += ["func f%d():" % k, "  return %d" % k]
        lines += ["v%d = %d" % (k, k) for k in range(510)]  # 5 predefined + 507 fit
        lines += ["# filler"] * (8200 - len(lines))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "cap.lx"), "w") as f:
                f.write("\n".join(lines) + "\n")
            proc = subprocess.run([LINT, "--trace", "cap.lx"], cwd=work, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            got = sorted((r[1], r[3], r[4].split(":")[0]) for r in parse_text(proc.stderr))
            self.assertEqual(got, sorted([
                (1, "capacity", "the parameters of 'wide' past the 24th are dropped"),
                (257, "capacity", "function 'f127' is not registered"),
                (259, "capacity", "function 'f128' is not registered"),
                (261, "capacity", "function 'f129' is not registered"),
                (770, "capacity", "no variable 'v507' is created"),
                (771, "capacity", "no variable 'v508' is created"),
                (772, "capacity", "no variable 'v509' is created"),
                (8193, "capacity", "this line and all after it are dropped")]))

    def test_trace_runs_a_container_as_luvex_run(self):
        with tempfile.TemporaryDirectory() as work:
            shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(work, "ex"))
            ex = os.path.join(work, "ex")
            subprocess.run([LUVEX, "build", "scale.lx", "-o", "scale.lbin"], cwd=ex, check=True,
                           stdout=subprocess.DEVNULL)
            run = subprocess.run([LUVEX, "run", "scale.lbin"], cwd=ex, stdout=subprocess.PIPE)
            trace = subprocess.run([LINT, "--trace", "scale.lbin"], cwd=ex, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            self.assertEqual((trace.stdout, trace.returncode, trace.stderr),
                             (run.stdout, run.returncode, b""))
            self.assertGreater(len(run.stdout), 0)

    def test_trace_of_an_unloadable_file_fails_as_luvex_run(self):
        with tempfile.TemporaryDirectory() as work:
            run = subprocess.run([LUVEX, "run", "missing.lx"], cwd=work, stderr=subprocess.PIPE)
            trace = subprocess.run([LINT, "--trace", "missing.lx"], cwd=work, stderr=subprocess.PIPE)
            self.assertEqual(trace.returncode, run.returncode)
            self.assertEqual(trace.stderr, run.stderr)


    def test_explain_prints_each_checks_documentation(self):
        page = open(os.path.join(SOURCE, "docs", "luvex-lint.1"), encoding="utf-8").read()
        checks = page.split(".SH CHECKS", 1)[1].split(".SH ", 1)[0]
        ids = [line[3:].replace("\\-", "-") for line in checks.splitlines() if line.startswith(".B ")
               and not line.startswith('.B "')]
        reported = {check for _, _, expected, _ in CASES for _, _, check in expected}
        self.assertLessEqual(reported, set(ids))
        for check in ids:
            with self.subTest(check):
                proc = subprocess.run([LINT, "--explain", check], capture_output=True)
                text = proc.stdout.decode()
                self.assertEqual(proc.returncode, 0)
                self.assertTrue(text.startswith(check + ": "), text)
                for part in ("What it finds: ", "Why it matters: ", "\nWrong:\n    ", "\nRight:\n    "):
                    self.assertIn(part, text)
        proc = subprocess.run([LINT, "--explain", "no-such-check"], capture_output=True)
        self.assertEqual((proc.returncode, proc.stdout), (2, b""))
        self.assertIn(b"unknown-call", proc.stderr)

    @unittest.skipIf(LSP is None, "needs luvex-lsp")
    def test_installed_library_is_named_where_luvex_libs_is_missing(self):
        # The programs installed below a prefix find the library in its share/luvex/libs.
        with tempfile.TemporaryDirectory() as root:
            prefix = os.path.join(root, "prefix")
            os.makedirs(os.path.join(prefix, "bin"))
            shutil.copytree(os.path.join(SOURCE, "examples", "luvex", "libs"),
                            os.path.join(prefix, "share", "luvex", "libs"))
            for program in (LINT, LSP):
                shutil.copy(program, os.path.join(prefix, "bin"))
            lint_copy = os.path.join(prefix, "bin", os.path.basename(LINT))
            installed = os.path.join(prefix, "share", "luvex", "libs")
            note = ("the library is installed in '%s': run with LUVEX_LIB_PATH=%s, or make the link "
                    "luvex/libs here (ln -s %s luvex/libs)" % (installed, installed, installed))
            work = os.path.join(root, "work")
            os.makedirs(work)
            with open(os.path.join(work, "pic.lx"), "w") as f:
                f.write("import draw.svg\nprint 1\n")
            env = dict(os.environ)
            env.pop("LUVEX_LIB_PATH", None)
            static = subprocess.run([lint_copy, "pic.lx"], cwd=work, env=env, capture_output=True)
            self.assertEqual(static.returncode, 1)
            self.assertIn(note, static.stdout.decode())
            trace = subprocess.run([lint_copy, "--trace", "pic.lx"], cwd=work, env=env,
                                   capture_output=True, stdin=subprocess.DEVNULL)
            self.assertEqual((trace.stdout, trace.returncode), (b"1\n", 0))
            self.assertEqual(trace.stderr.decode().count(note), 1)
            self.assertTrue(trace.stderr.decode().startswith("pic.lx:1:8: warning: no library file "))
            uri = "file://" + os.path.join(work, "pic.lx")
            def frames(*messages):
                out = b""
                for message in messages:
                    body = json.dumps(message).encode()
                    out += b"Content-Length: %d\r\n\r\n" % len(body) + body
                return out
            server = subprocess.Popen([os.path.join(prefix, "bin", os.path.basename(LSP))],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work, env=env)
            server.stdin.write(frames(
                {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                 "params": {"rootUri": "file://" + work, "capabilities": {}}},
                {"jsonrpc": "2.0", "method": "initialized", "params": {}},
                {"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "luvex", "version": 1,
                                             "text": "import draw.svg\n"}}}))
            server.stdin.flush()
            # The server publishes its diagnostics once nothing more comes in.
            published = None
            while published is None:
                length = 0
                while True:
                    header = server.stdout.readline()
                    self.assertTrue(header, "the server ended before it published")
                    if header == b"\r\n":
                        break
                    if header.lower().startswith(b"content-length:"):
                        length = int(header.split(b":")[1])
                message = json.loads(server.stdout.read(length))
                if message.get("method") == "textDocument/publishDiagnostics":
                    published = message["params"]["diagnostics"]
            server.communicate(frames({"jsonrpc": "2.0", "id": 2, "method": "shutdown"},
                               {"jsonrpc": "2.0", "method": "exit"}), timeout=60)
            self.assertEqual([d["code"] for d in published], ["import"])
            self.assertIn(note, published[0]["message"])
            # Where the library is found, or the folder is there, nothing more is said.
            env["LUVEX_LIB_PATH"] = installed
            self.assertEqual(subprocess.run([lint_copy, "pic.lx"], cwd=work, env=env,
                                            capture_output=True).returncode, 0)
            env.pop("LUVEX_LIB_PATH")
            os.makedirs(os.path.join(work, "luvex", "libs"))
            there = subprocess.run([lint_copy, "pic.lx"], cwd=work, env=env, capture_output=True)
            self.assertEqual(there.returncode, 1)
            self.assertNotIn(b"installed", there.stdout)

    def test_help_prints_the_usage_the_options_and_an_example(self):
        with tempfile.TemporaryDirectory() as work:
            for args in (["--help"], ["-h"], ["--help", "missing.lx"]):
                with self.subTest(args):
                    proc = lint(args, work)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                    text = proc.stdout.decode()
                    self.assertTrue(text.startswith("usage: luvex-lint [--trace] [--format=text|json] FILE...\n"))
                    for option in ("--format=text", "--format=json", "--trace", "-h, --help"):
                        self.assertIn("\n  " + option + " ", text)
                    self.assertRegex(text, r"\nExample:\n  luvex-lint \S+\.lx\n")
                    self.assertLessEqual(max(len(line) for line in text.split("\n")), 80)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
