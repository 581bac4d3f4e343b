// The lint inside the page: its reports equal native luvex-lint's byte for byte over the examples
// and the lint's case table; a mistake typed into the editor is underlined on its line after a
// pause, its message shown on hover and in the list below, where a click moves the cursor to it;
// hover texts of the built-ins; Share carries the standard input; the title follows the script.
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {after, before, test} from "node:test";
import {NATIVE, SITE, manifest, readExample, startPlayground, stopPlayground} from "./harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SOURCE = path.join(HERE, "..", "..");
const LINT = path.join(path.dirname(path.dirname(NATIVE)), "lint", "luvex-lint");

let playground;
let page;

before(async () => {
  playground = await startPlayground();
  page = playground.page;
  await page.waitForFunction(() => window.playground.phase === "idle", {timeout: 60000});
});

after(() => stopPlayground(playground));

// What native luvex-lint prints for the script, in a folder laid out as the page's.
function lintNative(source, name) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "luvex-lint-"));
  try {
    fs.cpSync(path.join(SITE, "examples", "luvex", "libs"), path.join(work, "luvex", "libs"), {recursive: true});
    fs.mkdirSync(path.join(work, "out"));
    fs.writeFileSync(path.join(work, name), source);
    const env = {...process.env};
    delete env.LUVEX_LIB_PATH;
    const run = spawnSync(LINT, [name], {cwd: work, env});
    if (run.error) throw run.error;
    return run.stdout.toString("utf8");
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

// The scripts of the lint's case table, read from the lint's own test.
function lintCases() {
  const run = spawnSync("/usr/bin/python3", ["-c",
    "import json, sys; sys.path.insert(0, sys.argv[1]); sys.argv = ['x', 'x', 'x', 'x']; import test_lint;" +
    " print(json.dumps([[c[0], c[1]] for c in test_lint.CASES]))", path.join(SOURCE, "tests", "lint")]);
  assert.equal(run.status, 0, run.stderr.toString());
  return JSON.parse(run.stdout.toString("utf8"));
}

async function typeScript(text) {
  const rounds = await page.evaluate(() => window.playground.lint.rounds);
  await page.evaluate((text) => {
    const box = document.getElementById("source");
    box.value = text;
    box.dispatchEvent(new Event("input"));
  }, text);
  await page.waitForFunction((rounds) => window.playground.lint.rounds > rounds, {timeout: 30000}, rounds);
}

test("the page's reports equal native luvex-lint's over the examples and the case table", async () => {
  const scripts = manifest().examples.map((name) => [name, readExample(name)]);
  const cases = lintCases();
  assert.ok(cases.length > 10);
  for (const [k, [, source]] of cases.entries()) scripts.push([`case${k}.lx`, source]);
  let reported = 0;
  for (const [name, source] of scripts) {
    const shown = await page.evaluate((name, source) => window.playground.lintText(name, source), name, source);
    assert.equal(shown, lintNative(source, name), name);
    reported += shown.length > 0;
  }
  assert.ok(reported >= cases.length - 2, "the cases are reported");
});

test("the examples show no diagnostic", async () => {
  for (const name of manifest().examples) {
    const rounds = await page.evaluate(() => window.playground.lint.rounds);
    await page.select("#examples", name);
    await page.waitForFunction((rounds) => window.playground.lint.rounds > rounds, {timeout: 30000}, rounds);
    const shown = await page.evaluate(() => ({
      report: window.playground.lint.report,
      marks: document.querySelectorAll(".marks mark").length,
      problems: document.querySelectorAll("#problems li").length,
      title: document.title,
    }));
    assert.deepEqual([shown.report, shown.marks, shown.problems], ["", 0, 0], name);
    assert.equal(shown.title, `${name} · Luvex playground`);
  }
});

test("print(oops) is underlined on its line, with its message on hover and in the list", async () => {
  await typeScript("x = 1\nprint x\nprint(oops)\n");
  const shown = await page.evaluate(() => {
    const lines = document.querySelector(".marks").innerHTML.split("\n");
    return {
      marked: lines.findIndex((l) => l.includes("<mark>")),
      mark: document.querySelector(".marks mark").textContent,
      problems: Array.from(document.querySelectorAll("#problems li"), (li) => li.textContent),
      title: document.title,
    };
  });
  assert.equal(shown.marked, 2, "the third line");
  assert.equal(shown.mark, "print");
  assert.equal(shown.problems.length, 2);
  assert.match(shown.problems[0], /^3:1 'print\(' is not a print statement.*\[keyword-blank\]$/);
  assert.match(shown.problems[1], /^3:7 'oops' is read here.*\[undefined-name\]$/);
  // The whole text replaced is a new script of the user's, no longer the example.
  assert.equal(shown.title, "script.lx · Luvex playground");

  // The mouse over the underline shows the message.
  const box = await page.$eval(".marks mark", (m) => {
    const r = m.getBoundingClientRect();
    return {x: r.left + 4, y: r.top + r.height / 2};
  });
  await page.mouse.move(box.x, box.y);
  await page.waitForFunction(() => !document.querySelector(".editor .tip").hidden, {timeout: 10000});
  assert.match(await page.$eval(".editor .tip", (t) => t.textContent), /not a print statement/);

  // A click on the second entry puts the cursor on 'oops'.
  await page.click("#problems li:nth-child(2)");
  const cursor = await page.$eval("#source", (t) => [t.selectionStart, document.activeElement === t]);
  assert.deepEqual(cursor, ["x = 1\nprint x\nprint(".length, true]);

  // Mended, the line loses its diagnostics.
  await typeScript("x = 1\nprint x\nprint x\n");
  assert.equal(await page.$$eval(".marks mark", (m) => m.length), 0);
  assert.equal(await page.$$eval("#problems li", (l) => l.length), 0);
});

test("typing is linted once it pauses", async () => {
  const rounds = await page.evaluate(() => window.playground.lint.rounds);
  await page.evaluate(async () => {
    const box = document.getElementById("source");
    for (const text of ["print(a", "print(ab", "print(abc)\n"]) {
      box.value = text;
      box.dispatchEvent(new Event("input"));
      await new Promise((r) => setTimeout(r, 20));
    }
  });
  await page.waitForFunction((rounds) => window.playground.lint.rounds > rounds, {timeout: 30000}, rounds);
  await new Promise((r) => setTimeout(r, 600));
  const lint = await page.evaluate(() => window.playground.lint);
  assert.equal(lint.rounds, rounds + 1, "one lint for the burst");
  assert.equal(lint.source, "print(abc)\n");
});

test("hover texts of the built-ins come from the table", async () => {
  const text = await page.evaluate(() => window.playground.hover("wendrel.write_wav"));
  assert.match(text, /^wendrel\.write_wav\(path, seconds, base_hz, phase, depth, gain, sample_rate, voices\)/);
  for (const p of ["seconds", "base_hz", "phase", "depth", "gain", "sample_rate", "voices"]) {
    assert.match(text, new RegExp(`\\| ${p} \\|`), p);
  }
  assert.match(text, /\| sample_rate \| samples per second \| Hz \| 8,000 or more \|/);
  assert.equal(await page.evaluate(() => window.playground.hover("no.such")), "");
});

test("Share carries the standard input and the example's name", async () => {
  await page.select("#examples", "chord.lx");
  await page.waitForFunction(() => document.title === "chord.lx · Luvex playground");
  await page.evaluate(() => {
    const box = document.getElementById("stdin");
    box.value = "first line\nsecond ♪\n";
    box.dispatchEvent(new Event("input"));
  });
  await page.click("#share");
  const link = await page.$eval("#share-link", (box) => box.value);
  assert.match(link, /#code=[A-Za-z0-9_-]+&stdin=[A-Za-z0-9_-]+&name=chord\.lx$/);
  const other = await playground.browser.browser.newPage();
  try {
    await other.goto(link, {waitUntil: "load"});
    await other.waitForFunction(() => window.playground && window.playground.phase === "idle", {timeout: 60000});
    const shown = await other.evaluate(() => ({
      source: document.getElementById("source").value,
      stdin: document.getElementById("stdin").value,
      title: document.title,
    }));
    assert.deepEqual(shown, {source: readExample("chord.lx"), stdin: "first line\nsecond ♪\n",
                             title: "chord.lx · Luvex playground"});
  } finally {
    await other.close();
  }
});

test("the page reported no errors", () => {
  assert.deepEqual(page.problems, []);
});
