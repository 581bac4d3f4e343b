// The page prints and writes the same bytes as the native `luvex run`: for every example and for a
// table of scripts that reach every writer, `input`, the number and text forms and the limits.
import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";
import {
  manifest, readExample, runInPage, runNative, scriptTests, startPlayground, stopPlayground,
} from "./harness.mjs";

// Script tests that recurse deeper than a browser's stack holds: the page ends them with its report,
// and what they printed up to there is what luvex printed first.

const SCRIPTS = [
  {
    name: "every writer",
    source: String.raw`
print wendrel.write_wav('out/tone.wav', 0.0101, 440, 0.3, 0.5, 0.9, 8000, 3)
print wendrel.write_wav('out/many.wav', 0.05, 110, 0.1, 0.9, 0.5, 22050, 64)
print audio.write_groove_wav('out/groove.wav', 0.05, 220, 0.25, 0.7, 11025)
print wendrel.write_frame('out/frame.ppm', 7, 5, 0.5, 0.25, 0.1, 8)
print wendrel.write_midi('out/tune.mid', 132, 0.618, 3, 4)
print wendrel.write_world('out/world.json', 0.3, eqr.z(MEUM, 2, 1), 5, 50)
print wendrel.write_project('out/project.json', 'seed "quoted" \\ é', 196, 90, 1.5, false, 3, 2)
print wendrel.write_bundle_manifest('out/bundle.json', 'a.json', 'b.wav', 'c.ppm', 'd.mid', 'e.json', wendrel.fingerprint_hex('x', 1, 2, 3, 4))
print fs.write_text('notes.txt', 'line one\nline two é ♪\n')
print fs.read_text('notes.txt')
print fs.exists('notes.txt') + ' ' + fs.exists('out') + ' ' + fs.exists('nothing.here')
`,
  },
  {
    // The series reduce huge, infinite and NaN arguments apart from the others, lane by lane.
    name: "writers at arguments past the series' exact range",
    source: String.raw`
print wendrel.write_frame('out/huge.ppm', 6, 4, 1e300, 1e20, -3e9, 8)
print wendrel.write_frame('out/nan.ppm', 5, 3, 0 / 0, 1 / 0, 0.5, 6)
print wendrel.write_wav('out/huge.wav', 0.002, 1e25, 1e12, 0.5, 0.9, 8000, 5)
print wendrel.write_wav('out/nan.wav', 0.002, 0 / 0, 0.25, 1 / 0, 0.9, 8000, 2)
print audio.write_groove_wav('out/huge_groove.wav', 0.002, 3e9, -1e15, 0.8, 8000)
print wendrel.canonical_hz(1e300, 1e300, 2, 7) + ' ' + isn(1e300) + ' ' + ics(-3e9) + ' ' + isn(2147483648 * 12.56)
`,
  },
  {
    name: "writers that refuse or cannot open",
    source: String.raw`
print wendrel.write_wav('out/low.wav', 1, 440, 0, 0, 0.5, 7999, 1)
print wendrel.write_wav('missing/dir.wav', 0.01, 440, 0, 0, 0.5, 8000, 1)
print wendrel.write_frame('out/empty.ppm', 0, 10, 0, 0, 0, 4)
print audio.write_groove_wav('out/short.wav', 0, 220, 0, 1, 44100)
print fs.write_text('missing/dir.txt', 'x')
print fs.read_text('missing/none.txt') + '|'
`,
  },
  {
    name: "input, a line at a time, to the end of input",
    stdin: "alpha\nbeta gamma\n\n" + "x".repeat(5000) + "\nlast line without end",
    source: String.raw`
a = input('first? ')
print '[' + a + ']'
print '[' + input() + ']'
print '[' + input(42) + ']'
print '[' + input('long: ') + ']'
print '[' + input('') + ']'
print '[' + input() + ']'
print '[' + input() + ']'
b = input('at the end: ')
print '[' + b + ']' + (b == '')
input('a prompt with no line after it ')
`,
  },
  {
    name: "number forms",
    source: String.raw`
print 0 / 0
print 1 / 0
print -1 / 0
print 0.1 + 0.2
print 1e300 * 1e10
print -0
print 0 - 0
print 9007199254740993
print 2 / 3
print num('0x1F') + num(' 12abc') + num('1e400')
print num('nan') + ' ' + num('-inf') + ' ' + num('inf')
print sqrt(-1) + ' ' + pow(-8, 1 / 3) + ' ' + pow(2, 0.5)
print sin(1) + ' ' + cos(1) + ' ' + tan(PI / 2) + ' ' + sin(1e22) + ' ' + sin(1 / 0)
print isn(3) + ' ' + ics(3) + ' ' + isx(0.5) + ' ' + isy(0.5) + ' ' + isn_inv(1) + ' ' + ics_inv(0.5)
print meum.residual(3) + ' ' + eqr.z(0.1, 0.2, 0.3) + ' ' + ot.mul(0, 0) + ' ' + ot.mul(-2, -3)
print ot.div(1, 0) + ' ' + ot.pow(2, 10) + ' ' + ot.root(27, 3) + ' ' + ot.phase(-7, 3) + ' ' + (-7 % 3)
print finite.hash('Luvex') + ' ' + finite.index(-5) + ' ' + finite.index(1e300) + ' ' + FINITE_INFINITY
print wendrel.fingerprint('luvex', 220, 96, 4, 8) + ' ' + wendrel.fingerprint_hex('é♪', -1, 0.5, 7, 2)
print wendrel.canonical_hz(220, 0.2, 0.35, 63) + ' ' + wendrel.abi_version()
print MEUM + ' ' + PI + ' ' + TAU + ' ' + PHI
print abs(-3.5) + min(2, 1) + max(2, 1)
i = 0
x = 0
while i < 2000:
  x = x + sin(i * 0.37) * cos(i / 7)
  i = i + 1
print x
`,
  },
  {
    name: "text, search and truth",
    source: String.raw`
print 'a' + 1 + 2
print 1 + 2 + 'a'
print '5' - 2
print 'abc' * 2
print 1 == '1'
print 0.1 + 0.2 == 0.3
print 0 == -0
print '10' > '9'
print lower('MiXeD Ünïcode ÄB')
print str(1 / 3) + str(true) + str(null)
print 'tab\there' + "quote\"s" + 'back\\slash' + 'new\nline'
print grep.count('the cat and The dog and the_end', 'the')
print compile.grep_count('print') + ' ' + compile.grep_first('zebra')
# zebra
print not 0
print !''
print 'x' and 0 or 1
print undefined_name
print true(1)
`,
  },
  {
    name: "imports, a missing library and a top-level return",
    source: String.raw`
import music.scale
import no.such.library
print note_name(3) + ' ' + semitone(7)
if 1:
  return
print 'not reached'
`,
  },
  {
    name: "limits: the loop cap, and deep recursion",
    source: String.raw`
n = 0
while 1:
  n = n + 1
print n
func down(k):
  if k == 0:
    return 0
  return down(k - 1) + 1
print down(1000)
func fib(k):
  if k < 2:
    return k
  return fib(k - 1) + fib(k - 2)
print fib(18)
print sleep(0.01)
print env.get('LUVEX_NO_SUCH_VARIABLE') + '|'
`,
  },
  {
    name: "a lot of output",
    source: String.raw`
i = 0
while i < 30000:
  print 'line ' + i + ' ' + (i * 0.001)
  i = i + 1
`,
  },
];

let playground;
let page;

before(async () => {
  playground = await startPlayground();
  page = playground.page;
});

after(() => stopPlayground(playground));

function assertSameRun(inPage, native) {
  assert.equal(inPage.error, null, "the page reported: " + inPage.error);
  assert.equal(inPage.status, native.status, "exit status");
  assert.ok(inPage.stdout.equals(native.stdout),
    `printed output differs\n--- page\n${inPage.stdout.toString("latin1").slice(0, 2000)}\n--- native\n${native.stdout.toString("latin1").slice(0, 2000)}`);
  assert.ok(inPage.stderr.equals(native.stderr), "standard error differs");
  assert.deepEqual([...inPage.files.keys()].sort(), [...native.files.keys()].sort(), "the files written");
  for (const [name, bytes] of native.files) {
    assert.ok(inPage.files.get(name).equals(bytes), `${name}: the bytes differ`);
  }
  // What the output pane shows is the printed bytes as UTF-8 text.
  assert.equal(inPage.shown, native.stdout.toString("utf8"), "the text shown in the output pane");
}

describe("every example prints and writes what luvex run does", () => {
  const {examples} = manifest();
  test("the examples are offered", () => {
    assert.ok(examples.length >= 6, "examples: " + examples.join(", "));
  });
  for (const name of examples) {
    test(name, async () => {
      const source = readExample(name);
      const native = runNative(source, "", name);
      assert.equal(native.status, 0);
      assertSameRun(await runInPage(page, source, "", name), native);
    });
  }
});

describe("scripts print and write what luvex run does", () => {
  for (const script of SCRIPTS) {
    test(script.name, async () => {
      const native = runNative(script.source, script.stdin || "");
      assertSameRun(await runInPage(page, script.source, script.stdin || ""), native);
    });
  }
});

describe("the script tests print and write what luvex run does", () => {
  const scripts = scriptTests();
  test("the script tests are found", () => {
    assert.ok(scripts.length >= 10, scripts.map((s) => s.rel).join(", "));
  });
  for (const script of scripts) {
    test(script.rel, async () => {
      const source = script.source.toString("utf8");
      const extra = {files: script.files, env: script.env};
      const native = runNative(source, script.stdin, script.name, extra);
      const inPage = await runInPage(page, source, script.stdin, script.name, extra);
      assertSameRun(inPage, native);
    });
  }
});

test("the page itself reported no errors", () => {
  assert.deepEqual(page.problems, []);
});
