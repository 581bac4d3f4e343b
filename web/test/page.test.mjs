// The page as a user meets it: the first example runs on the first visit, Stop ends a runaway
// script at once, every written file gets its preview and a download, the Share link and local
// storage bring a script back, the editor colours what it shows.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";
import {
  artifactPath, manifest, mediaFacts, readExample, runInPage, runNative, startPlayground, stopPlayground,
} from "./harness.mjs";

let playground;
let page;

before(async () => {
  playground = await startPlayground();
  page = playground.page;
});

after(() => stopPlayground(playground));

// Types a script the way a user does: into the textarea, with its input event.
async function typeScript(text) {
  await page.evaluate((text) => {
    const box = document.getElementById("source");
    box.value = text;
    box.dispatchEvent(new Event("input"));
  }, text);
}

async function waitIdle(runs, timeout = 60000) {
  await page.waitForFunction((runs) => window.playground.phase === "idle" && window.playground.runs >= runs, {timeout}, runs);
}

test("a first visit runs the first example at once", async () => {
  const first = manifest().examples[0];
  await waitIdle(1);
  const state = await page.evaluate(() => ({
    runs: window.playground.runs,
    name: document.getElementById("script-name").textContent,
    source: document.getElementById("source").value,
    output: document.getElementById("output").textContent,
  }));
  assert.equal(state.runs, 1);
  assert.equal(state.name, first);
  assert.equal(state.source, readExample(first));
  assert.equal(state.output, runNative(readExample(first), "", first).stdout.toString("utf8"));
});

test("Stop ends a runaway script at once, and the next run works", async () => {
  const runs = await page.evaluate(() => window.playground.runs);
  // Each loop stops after a million runs of its block; nested, they run for hours.
  // Every line printed before the loop is shown while it runs.
  await typeScript("print 'started'\nprint 'looping'\nwhile 1:\n  while 1:\n    while 1:\n      x = 1\n");
  await page.click("#run");
  await page.waitForFunction(() => document.getElementById("output").textContent === "started\nlooping\n", {timeout: 30000});
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await page.evaluate(() => window.playground.phase), "running");
  await page.click("#stop");
  await waitIdle(runs + 1, 5000);
  const stopped = await page.evaluate(() => ({
    last: window.playground.lastRun.stopped,
    status: document.getElementById("status").textContent,
    stopDisabled: document.getElementById("stop").disabled,
  }));
  assert.deepEqual(stopped, {last: true, status: "Stopped.", stopDisabled: true});

  // Run while a script runs stops it and runs the new text in its place.
  await typeScript("print 'first'\nwhile 1:\n  while 1:\n    x = 1\n");
  await page.click("#run");
  await page.waitForFunction(() => document.getElementById("output").textContent === "first\n", {timeout: 30000});
  await typeScript("print 'second'\n");
  await page.click("#run");
  await waitIdle(runs + 2);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("output").textContent, window.playground.lastRun.stopped]),
    ["second\n", false]);

  // Escape stops a run as the button does.
  await typeScript("while 1:\n  while 1:\n    x = 1\n");
  await page.click("#run");
  await page.waitForFunction(() => window.playground.phase === "running");
  await page.keyboard.press("Escape");
  await waitIdle(runs + 3, 5000);
  assert.equal(await page.evaluate(() => window.playground.lastRun.stopped), true);

  // Ctrl-Enter in the editor runs the script on the fresh worker.
  await typeScript("print 'again ' + (6 * 7)\n");
  await page.focus("#source");
  await page.keyboard.down("Control");
  await page.keyboard.press("Enter");
  await page.keyboard.up("Control");
  await waitIdle(runs + 4);
  assert.equal(await page.evaluate(() => document.getElementById("output").textContent), "again 42\n");
});

test("a run that exhausts memory ends with a report, its output kept; deep recursion ends as natively", async () => {
  const cases = [
    // Memory: the text doubles past the 2 GiB a WebAssembly instance may grow to.
    {source: "print 'before'\nt = 'abcdefgh'\ni = 0\nwhile i < 40:\n  t = t + t\n  i = i + 1\nprint 'after'\n",
     stdout: "before\n", status: 2, error: null, stderr: "malloc: Cannot allocate memory\n"},
    // Calls live in the engine's own frames, so the call 100,000 deep yields null as natively.
    {source: "print 'before'\nfunc down(n):\n  return down(n + 1)\nprint down(0)\nprint 'after'\n",
     stdout: "before\nnull\nafter\n", status: 0, error: null, stderr: ""},
  ];
  for (const c of cases) {
    const run = await runInPage(page, c.source);
    assert.equal(run.stdout.toString(), c.stdout);
    assert.equal(run.stderr.toString(), c.stderr);
    assert.equal(run.status, c.status);
    if (c.error) assert.match(run.error, c.error);
    else assert.equal(run.error, null);
  }
  const next = await runInPage(page, "print 'fine'\n");
  assert.equal(next.stdout.toString(), "fine\n");
});

test("every file a run wrote is shown as its kind and can be downloaded", async () => {
  const runs = await page.evaluate(() => window.playground.runs);
  await page.select("#examples", "bundle.lx");
  await page.waitForFunction(() => document.getElementById("script-name").textContent === "bundle.lx");
  await page.click("#run");
  await waitIdle(runs + 1);

  const native = runNative(readExample("bundle.lx"), "", "bundle.lx");
  const facts = mediaFacts(Object.fromEntries(native.files));
  const cards = await page.evaluate(async () => {
    const cards = [];
    for (const card of document.querySelectorAll("#files .file")) {
      const link = card.querySelector("a.download");
      const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
      cards.push({
        path: card.dataset.path,
        kind: card.dataset.kind,
        download: link.getAttribute("download"),
        bytes: Array.from(bytes),
        info: (card.querySelector(".info") || {}).textContent || "",
        error: Boolean(card.querySelector(".info.error")),
      });
    }
    return cards;
  });
  assert.deepEqual(cards.map((c) => c.path), [...native.files.keys()].sort());
  for (const card of cards) {
    assert.equal(card.error, false, card.path + ": " + card.info);
    assert.equal(card.download, card.path.slice(card.path.lastIndexOf("/") + 1));
    assert.ok(Buffer.from(card.bytes).equals(native.files.get(card.path)), card.path + ": the download's bytes");
  }
  const kinds = Object.fromEntries(cards.map((c) => [c.path, c.kind]));
  assert.deepEqual(kinds, {
    "out/bundle_audio.wav": "wav", "out/bundle_frame.ppm": "ppm", "out/bundle_manifest.json": "json",
    "out/bundle_midi.mid": "midi", "out/bundle_project.json": "json", "out/bundle_world.json": "json",
  });

  // The WAV: a player that knows the length, and a waveform drawn on its canvas.
  const wav = facts["out/bundle_audio.wav"];
  const audio = await page.evaluate(async () => {
    const card = document.querySelector('.file[data-kind="wav"]');
    const player = card.querySelector("audio");
    if (!(player.duration > 0)) await new Promise((resolve) => player.addEventListener("loadedmetadata", resolve, {once: true}));
    const canvas = card.querySelector("canvas");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 1] > 150) lit++;
    return {duration: player.duration, src: player.src, lit, area: canvas.width * canvas.height};
  });
  assert.ok(audio.src.startsWith("blob:"));
  assert.ok(Math.abs(audio.duration - wav.frames / wav.rate) < 0.01, `duration ${audio.duration}`);
  assert.ok(audio.lit > audio.area / 20, "the waveform is drawn");

  // The PPM: pixel for pixel on its canvas, scaled by a whole number, without smoothing.
  const ppm = facts["out/bundle_frame.ppm"];
  const image = await page.evaluate((points) => {
    const canvas = document.querySelector('.file[data-kind="ppm"] canvas');
    const context = canvas.getContext("2d");
    return {
      size: [canvas.width, canvas.height],
      shown: [parseFloat(canvas.style.width), parseFloat(canvas.style.height)],
      rendering: getComputedStyle(canvas).imageRendering,
      pixels: points.map(([x, y]) => [x, y, Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3))]),
    };
  }, ppm.pixels.map(([x, y]) => [x, y]));
  assert.deepEqual(image.size, ppm.size);
  assert.equal(image.rendering, "pixelated");
  assert.equal(image.shown[0] / image.size[0], image.shown[1] / image.size[1]);
  assert.ok(Number.isInteger(image.shown[0] / image.size[0]) && image.shown[0] >= image.size[0]);
  assert.deepEqual(image.pixels, ppm.pixels);

  // The MIDI file: a piano roll with its notes, tempo and channels, and a player.
  const midi = facts["out/bundle_midi.mid"];
  const roll = await page.evaluate(async () => {
    const card = document.querySelector('.file[data-kind="midi"]');
    const canvas = card.querySelector("canvas");
    const button = card.querySelector("button.play");
    button.click();
    const playing = button.textContent;
    button.click();
    return {
      info: card.querySelector(".info").textContent,
      legend: Array.from(card.querySelectorAll(".legend span"), (s) => s.textContent),
      width: canvas.width,
      height: canvas.height,
      playing,
      stopped: button.textContent,
    };
  });
  assert.match(roll.info, new RegExp(`^${midi.notes} notes, ${midi.bpm} bpm, .* ${midi.ticks} ticks a beat$`));
  assert.deepEqual(roll.legend, midi.channels.map((c) => `channel ${c + 1}`));
  assert.ok(roll.width > 100 && roll.height > 50);
  assert.deepEqual([roll.playing, roll.stopped], ["■ Stop", "▶ Play"]);

  // JSON: laid out with indentation, the same document.
  const documents = await page.evaluate(() =>
    Array.from(document.querySelectorAll('.file[data-kind="json"]'), (card) => [card.dataset.path, card.querySelector("pre").textContent]));
  for (const [name, text] of documents) {
    assert.deepEqual(JSON.parse(text), JSON.parse(native.files.get(name).toString("utf8")), name);
    assert.match(text, /^\{\n  "/, name + " is laid out");
  }

  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({path: artifactPath("playground.png")});
});

test("the library's files are shown: SVG as an image, P3 and P2 pixel for pixel, ABC as a piano roll that plays, CSV as a table", async () => {
  // The four library examples as one script.
  const script = ["drawing.lx", "gradient.lx", "melody.lx", "voices.lx"].map(readExample).join("\n");
  const run = await runInPage(page, script);
  const native = runNative(script);
  assert.deepEqual(run.stdout, native.stdout);
  const facts = mediaFacts(Object.fromEntries(native.files));
  const shown = await page.evaluate(async (points) => {
    const card = (path) => document.querySelector(`.file[data-path="${path}"]`);
    const img = card("out/drawing.svg").querySelector("img");
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    canvas.getContext("2d").drawImage(img, 0, 0);
    const pixels = (path) => {
      const context = card(path).querySelector("canvas").getContext("2d");
      return points.map(([x, y]) => [x, y, Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3))]);
    };
    const abc = card("out/melody.abc");
    const button = abc.querySelector("button.play");
    button.click();
    const playing = button.textContent;
    button.click();
    const table = card("out/voices.csv").querySelector("table");
    return {
      kinds: Array.from(document.querySelectorAll("#files .file"), (c) => [c.dataset.path, c.dataset.kind, Boolean(c.querySelector(".info.error"))]),
      svg: {size: [img.naturalWidth, img.naturalHeight], corner: Array.from(canvas.getContext("2d").getImageData(2, 2, 1, 1).data.slice(0, 3)),
        info: card("out/drawing.svg").querySelector(".info").textContent},
      ppm: pixels("out/gradient.ppm"),
      pgm: pixels("out/gradient.pgm"),
      ppmInfo: card("out/gradient.ppm").querySelector(".info").textContent,
      abc: {info: abc.querySelector(".info").textContent, roll: abc.querySelector("canvas").width, text: abc.querySelector("pre").textContent, playing, stopped: button.textContent},
      csv: Array.from(table.querySelectorAll("tr"), (tr) => Array.from(tr.children, (c) => [c.tagName, c.textContent])),
    };
  }, facts["out/gradient.ppm"].pixels.map(([x, y]) => [x, y]));
  assert.deepEqual(shown.kinds, [["out/drawing.svg", "svg", false], ["out/gradient.pgm", "ppm", false],
    ["out/gradient.ppm", "ppm", false], ["out/melody.abc", "abc", false], ["out/voices.csv", "csv", false]]);

  const svg = facts["out/drawing.svg"];
  assert.deepEqual(shown.svg.size, svg.size);
  assert.deepEqual(shown.svg.corner, svg.corner);  // the background, as rsvg-convert paints it
  assert.equal(shown.svg.info, `${svg.size[0]} × ${svg.size[1]}, ${svg.elements} elements`);

  assert.deepEqual(shown.ppm, facts["out/gradient.ppm"].pixels);
  assert.deepEqual(shown.pgm, facts["out/gradient.pgm"].pixels.map(([x, y, v]) => [x, y, [v, v, v]]));
  assert.match(shown.ppmInfo, /^256 × 256 pixels, plain text, shown at \d+×$/);

  // The tune: as many notes as abc2midi plays, at its tempo, and the page's reading of each note
  // (pitch and start) agrees with abc2midi's to within the few ticks abc2midi delays a note.
  const abc = facts["out/melody.abc"];
  assert.match(shown.abc.info, new RegExp(`^Sunflower, 2 voices: ${abc.notes.length} notes, ${abc.bpm} bpm, `));
  const read = await page.evaluate(async (text) => (await import("./formats.js")).readAbc(text).notes.map((n) => [n.pitch, n.start]),
    native.files.get("out/melody.abc").toString("utf8"));
  const order = (notes) => notes.map(([p, t]) => [p, Math.round(t / 60)]).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
  assert.equal(abc.ticks, 480);
  assert.deepEqual(order(read), order(abc.notes));
  assert.ok(shown.abc.roll > 100);
  assert.equal(shown.abc.text, native.files.get("out/melody.abc").toString("utf8"));
  assert.deepEqual([shown.abc.playing, shown.abc.stopped], ["■ Stop", "▶ Play"]);

  const rows = facts["out/voices.csv"].rows;
  assert.deepEqual(shown.csv, rows.map((row, i) => row.map((cell) => [i === 0 ? "TH" : "TD", cell])));
  // A page tall enough for every card, for a look at the previews.
  const viewport = page.viewport();
  await page.setViewport({...viewport, height: 2400});
  await page.screenshot({path: artifactPath("playground_library.png")});
  await page.setViewport(viewport);
});

test("a long MIDI file is shown up to a length a canvas holds", async () => {
  const run = await runInPage(page, "print wendrel.write_midi('out/long.mid', 240, 0.5, 20000, 16)\n");
  assert.equal(run.stdout.toString(), "true\n");
  const card = await page.evaluate(() => {
    const card = document.querySelector('.file[data-kind="midi"]');
    return {info: card.querySelector(".info").textContent, width: card.querySelector("canvas").width,
      legend: card.querySelectorAll(".legend span").length};
  });
  assert.match(card.info, /^320000 notes, 240 bpm, .*, the first 1024 beats shown$/);
  assert.ok(card.width > 1024 && card.width <= 40 + 1024 * 48 + 1, "width " + card.width);
  assert.equal(card.legend, 16);
});

test("a sound written as text (.dat) is drawn and plays, sample for sample as sox reads it", async () => {
  // A stereo sound (a sine, and a ramp from -1 up), and a mono one with a value past 1.
  const source = String.raw`
t = '; Sample Rate 8000\n; Channels 2\n'
i = 0
while i < 400:
  t = t + '  ' + (i / 8000) + '\t' + sin(i * 0.25) * 0.8 + '  ' + (i / 200 - 1) + '\n'
  i = i + 1
print fs.write_text('out/stereo.dat', t)
print fs.write_text('out/mono.dat', '; Sample Rate 11025\n; Channels 1\n0 0.5\n; a comment\n0.0001 1.5\n0.0002 -0.25\n')
`;
  const run = await runInPage(page, source);
  assert.equal(run.stdout.toString(), "true\ntrue\n");
  const native = runNative(source);
  assert.deepEqual([...run.files.keys()], [...native.files.keys()].sort());
  const facts = mediaFacts(Object.fromEntries(native.files));
  for (const path of ["out/mono.dat", "out/stereo.dat"]) {
    const sox = facts[path];
    const shown = await page.evaluate(async (path) => {
      const card = document.querySelector(`.file[data-path="${path}"]`);
      const canvas = card.querySelector("canvas");
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let lit = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 1] > 150) lit++;
      const button = card.querySelector("button.play");
      const {nowPlaying} = await import("./previews.js");
      // Read at once: the shortest sound ends within a millisecond.
      button.click();
      const playing = nowPlaying();
      const buffer = playing && playing.buffer;
      const heard = buffer && {rate: buffer.sampleRate, channels: Array.from({length: buffer.numberOfChannels}, (_, c) => Array.from(buffer.getChannelData(c)))};
      const label = button.textContent;
      button.click();
      return {kind: card.dataset.kind, info: card.querySelector(".info").textContent, lit, heard, label, after: button.textContent};
    }, path);
    assert.equal(shown.kind, "dat", path);
    assert.deepEqual([shown.label, shown.after], ["■ Stop", "▶ Play"], path);
    assert.ok(shown.lit > 100, `${path}: the waveform is drawn`);
    assert.equal(shown.heard.rate, sox.rate, path);
    assert.equal(shown.heard.channels.length, sox.channels, path);
    const frames = sox.samples.length / sox.channels;
    assert.match(shown.info, new RegExp(`^${(frames / sox.rate).toFixed(3)} s, ${sox.rate} Hz, ${sox.channels === 1 ? "mono" : "stereo"}, ${frames} frames`), path);
    shown.heard.channels.forEach((samples, c) => {
      assert.equal(samples.length, frames, path);
      samples.forEach((v, i) => assert.ok(Math.abs(v - sox.samples[i * sox.channels + c]) < 1e-6, `${path} channel ${c + 1} frame ${i}: ${v}`));
    });
  }
  assert.match(await page.$eval('.file[data-path="out/mono.dat"] .info', (p) => p.textContent), /, 1 value beyond ±1 clipped$/);
});

test("the title and the standard input follow the script chosen", async () => {
  const title = () => page.evaluate(() => [document.getElementById("script-name").textContent, document.title]);
  await page.select("#examples", "chord.lx");
  await page.waitForFunction(() => document.title === "chord.lx · Luvex playground");
  // A change typed into the example keeps its name, marked as edited.
  await page.focus("#source");
  await page.keyboard.down("Control");
  await page.keyboard.press("End");
  await page.keyboard.up("Control");
  await page.keyboard.type("# mine\n");
  assert.deepEqual(await title(), ["chord.lx (edited)", "chord.lx (edited) · Luvex playground"]);
  // Select all and type: a new script of the user's, as is any text put in place of the whole.
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyA");
  await page.keyboard.up("Control");
  await page.keyboard.type("print 'new'\n");
  assert.deepEqual(await title(), ["script.lx", "script.lx · Luvex playground"]);
  await page.select("#examples", "world.lx");
  await page.waitForFunction(() => document.title === "world.lx · Luvex playground");
  await typeScript("print 'pasted'\n");
  assert.deepEqual(await title(), ["script.lx", "script.lx · Luvex playground"]);

  // Another example comes with an empty standard input, which its Share link then lacks.
  await page.select("#examples", "chord.lx");
  await page.waitForFunction(() => document.title === "chord.lx · Luvex playground");
  await page.type("#stdin", "an answer\n");
  await page.select("#examples", "world.lx");
  await page.waitForFunction(() => document.title === "world.lx · Luvex playground");
  assert.equal(await page.$eval("#stdin", (box) => box.value), "");
  await page.click("#share");
  const link = await page.$eval("#share-link", (box) => box.value);
  assert.match(link, /#code=[A-Za-z0-9_-]+&name=world\.lx$/);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("luvex.playground")).stdin), "");
});

test("a run that writes 5,000 files keeps the page answering: previews for the first, a list of the rest", async () => {
  const source = [
    "i = 0",
    "while i < 5000:",
    `  ok = fs.write_text('out/f' + (10000 + i) + '.svg', "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><circle cx='12' cy='12' r='" + (i % 12) + "' fill='teal'/></svg>")`,
    "  i = i + 1",
    "print 'written'",
  ].join("\n") + "\n";
  await typeScript(source);
  const runs = await page.evaluate(() => {
    // Time the main thread spends in tasks and frames of 50 ms or more, from Run to the last preview.
    window.blocked = {tasks: 0, frames: 0};
    window.watchers = [["longtask", "tasks", "duration"], ["long-animation-frame", "frames", "blockingDuration"]].map(([type, key, field]) => {
      const watcher = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.blocked[key] += entry[field];
      });
      watcher.observe({type});
      return watcher;
    });
    return window.playground.runs;
  });
  await page.click("#run");
  await waitIdle(runs + 1, 120000);
  const blocked = await page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 200)));
    for (const watcher of window.watchers) watcher.disconnect();
    return window.blocked;
  });
  assert.ok(blocked.tasks < 1000 && blocked.frames < 1000, `the main thread was blocked for ${JSON.stringify(blocked)} ms`);

  const shown = await page.evaluate(async () => {
    const list = document.querySelector("#files .file-list");
    const rows = () => list.querySelectorAll("tr").length;
    const before = [rows(), list.querySelector("button.more").textContent];
    list.querySelector("button.more").click();
    const row = list.querySelector('tr[data-path="out/f14999.svg"]');
    const download = row && row.querySelector("a.download");
    return {
      cards: Array.from(document.querySelectorAll("#files .file"), (c) => [c.dataset.path, Boolean(c.querySelector("img[data-preview=svg]"))]),
      count: document.getElementById("file-count").textContent,
      head: list.querySelector(".info").textContent,
      before, after: rows(), row: row && row.textContent,
      download: download && [download.getAttribute("download"), await (await fetch(download.href)).text()],
    };
  });
  assert.equal(shown.count, "(5,000 written)");
  assert.deepEqual(shown.cards, Array.from({length: 24}, (_, i) => [`out/f${10000 + i}.svg`, true]));
  assert.equal(shown.head, "4,976 more files, without previews:");
  assert.deepEqual(shown.before, [1000, "Show 1,000 more of 3,976"]);
  assert.equal(shown.after, 2000);
  assert.equal(shown.row, null, "a row past the second page waits for its page");
  const last = await page.evaluate(async () => {
    const list = document.querySelector("#files .file-list");
    while (!list.querySelector("button.more").hidden) list.querySelector("button.more").click();
    const row = list.querySelector('tr[data-path="out/f14999.svg"]');
    const link = row.querySelector("a.download");
    link.focus();
    return {rows: list.querySelectorAll("tr").length, cells: Array.from(row.cells, (c) => c.textContent),
      download: [link.getAttribute("download"), await (await fetch(link.href)).text()]};
  });
  const expected = "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><circle cx='12' cy='12' r='7' fill='teal'/></svg>";
  assert.deepEqual(last, {rows: 4976, cells: ["out/f14999.svg", `${expected.length} bytes`, "Download"],
    download: ["f14999.svg", expected]});
});

test("the Share link and local storage bring a script back", async () => {
  const script = "# A shared script: é ♪ 日本\nprint 'shared ' + (1 + 1)\n";
  await typeScript(script);
  await page.click("#share");
  const link = await page.$eval("#share-link", (box) => box.value);
  const code = /#code=([A-Za-z0-9_-]+)$/.exec(link);
  assert.ok(code, link);
  assert.equal(Buffer.from(code[1], "base64url").toString("utf8"), script);

  const other = await playground.browser.browser.newPage();
  try {
    await other.goto(link, {waitUntil: "load"});
    await other.waitForFunction(() => window.playground && window.playground.phase === "idle", {timeout: 60000});
    assert.equal(await other.$eval("#source", (box) => box.value), script);
  } finally {
    await other.close();
  }

  // The last script typed is there again after a reload of the plain address.
  await typeScript(script + "print 'kept'\n");
  await page.goto(playground.server.url, {waitUntil: "load"});
  await page.waitForFunction(() => window.playground && window.playground.phase === "idle", {timeout: 60000});
  assert.equal(await page.$eval("#source", (box) => box.value), script + "print 'kept'\n");
  assert.equal(await page.evaluate(() => window.playground.runs), 0, "a returning visitor's script is not run by itself");
});

test("the examples can be picked, and the editor colours the text it shows", async () => {
  const offered = await page.$$eval("#examples option", (options) => options.map((o) => o.value).filter(Boolean));
  assert.deepEqual(offered, manifest().examples);
  await page.select("#examples", "world.lx");
  await page.waitForFunction(() => document.getElementById("script-name").textContent === "world.lx");
  const editor = await page.evaluate(() => {
    const spans = (kind) => Array.from(document.querySelectorAll("#highlight .tok-" + kind), (s) => s.textContent);
    return {
      source: document.getElementById("source").value,
      shown: document.querySelector("#highlight code").textContent,
      keyword: spans("keyword"), string: spans("string"), number: spans("number"),
      comment: spans("comment"), builtin: spans("builtin"), constant: spans("constant"),
    };
  });
  assert.equal(editor.source, readExample("world.lx"));
  assert.equal(editor.shown, editor.source + "\n ");
  assert.ok(editor.keyword.includes("if") && editor.keyword.includes("print"));
  assert.ok(editor.string.includes("'out/world.json'"));
  assert.ok(editor.number.includes("16") && editor.number.includes("196"));
  assert.ok(editor.comment.some((c) => c.startsWith("# A world")));
  assert.ok(editor.builtin.includes("wendrel.write_world") && editor.builtin.includes("eqr.z"));
  assert.ok(editor.constant.includes("PHI") && editor.constant.includes("MEUM"));
});

test("the page reported no errors", () => {
  assert.deepEqual(page.problems, []);
});
