// What the browser tests share: a static server for the built site, headless Chromium driven by
// puppeteer-core, runs of a script in the page and in the native `luvex run`, and reads of media
// files with Debian's own parsers.
//
// Settings, from the environment:
//   LUVEX_SITE       the assembled site (the wasm build's playground folder)
//   LUVEX_NATIVE     the native luvex command the page's results are compared with
//   LUVEX_ARTIFACTS  where screenshots are kept
//   LUVEX_CHROMIUM   the browser (else chromium or chromium-browser on PATH, else /usr/bin/chromium)
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import puppeteer from "puppeteer-core";

export const SITE = requireSetting("LUVEX_SITE");
export const NATIVE = requireSetting("LUVEX_NATIVE");
export const ARTIFACTS = process.env.LUVEX_ARTIFACTS || path.join(os.tmpdir(), "luvex-web-test");
const LIBRARY_ROOT = path.join(SITE, "examples", "luvex", "libs");

function requireSetting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (tools/web-test sets it)`);
  return path.resolve(value);
}

function findChromium() {
  if (process.env.LUVEX_CHROMIUM) return process.env.LUVEX_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return "/usr/bin/chromium";
}

const MIME = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css",
  ".json": "application/json", ".wasm": "application/wasm", ".lx": "text/plain; charset=utf-8",
};

// The page's Content-Security-Policy, from its meta tag, and the header a server sends with every
// file: the same policy, and no framing of the page by another site (which only a header can say).
export function sitePolicy() {
  const page = fs.readFileSync(path.join(SITE, "index.html"), "utf8");
  const meta = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(page);
  if (!meta) throw new Error("index.html has no Content-Security-Policy meta tag");
  return {meta: meta[1], header: meta[1] + "; frame-ancestors 'none'"};
}

// Serves SITE on a free port of 127.0.0.1, as any static file server would, with the policy header
// that the README asks a server to send (unless header is false). requests lists the paths asked
// for, in order.
export async function serveSite({header = true} = {}) {
  const policy = header ? {"Content-Security-Policy": sitePolicy().header} : {};
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    requests.push(url.pathname);
    let file = path.join(SITE, decodeURIComponent(url.pathname));
    if (!file.startsWith(SITE)) file = SITE;
    if (url.pathname.endsWith("/")) file = path.join(file, "index.html");
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end("not found");
        return;
      }
      response.writeHead(200, {"Content-Type": MIME[path.extname(file)] || "application/octet-stream", ...policy});
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`, requests,
    close: () => new Promise((resolve) => server.close(resolve))};
}

// Headless Chromium with a fresh profile and everything that would reach the network switched off.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "luvex-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
    "--autoplay-policy=no-user-gesture-required", "--disable-dev-shm-usage",
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, args, protocolTimeout: 240000, timeout: 120000,
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {browser, close};
}

// A page of the playground, loaded and ready to run; errors of the page, and anything its
// Content-Security-Policy refused, fail the test.
export async function openPlayground(browser, url, {viewport = {width: 1400, height: 1000}} = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) problems.push(message.text());
  });
  await page.setViewport(viewport);
  await page.goto(url, {waitUntil: "load", timeout: 120000});
  await page.waitForFunction(() => window.playground && ["idle", "failed"].includes(window.playground.phase), {timeout: 120000});
  const phase = await page.evaluate(() => window.playground.phase + " " + (window.playground.error || ""));
  if (!phase.startsWith("idle")) throw new Error("the playground did not start: " + phase);
  page.problems = problems;
  return page;
}

// Runs source in the page (standard input stdin, script file name; files beside it {path: Buffer}
// and environment variables {NAME: value} when given) and returns what it printed and wrote:
// {status, error, stdout: Buffer, stderr: Buffer, shown: text, files: Map(path -> Buffer)}.
// The site served, a browser and the playground open in it, for a test file's tests to share.
export async function startPlayground() {
  const server = await serveSite();
  const browser = await launchBrowser();
  const page = await openPlayground(browser.browser, server.url);
  return {server, browser, page};
}

export async function stopPlayground({server, browser} = {}) {
  if (browser) await browser.close();
  if (server) await server.close();
}

export async function runInPage(page, source, stdin = "", name = "script.lx", {files = {}, env = {}} = {}) {
  const extra = Object.entries(files).map(([p, bytes]) => [p, Buffer.from(bytes).toString("base64")]);
  const result = await page.evaluate(async (source, stdin, name, extra, env) => {
    const toBase64 = (bytes) => {
      let binary = "";
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const files = Object.fromEntries(extra.map(([p, b]) => [p, Uint8Array.from(atob(b), (c) => c.charCodeAt(0))]));
    const run = await window.playground.run(source, stdin, name, {files, env});
    return {
      status: run.status,
      error: run.error,
      stdout: toBase64(run.stdout),
      stderr: toBase64(run.stderr),
      shown: document.getElementById("output").textContent,
      files: run.files.map((f) => [f.path, toBase64(f.bytes)]),
    };
  }, source, stdin, name, extra, env);
  return {
    status: result.status,
    error: result.error,
    shown: result.shown,
    stdout: Buffer.from(result.stdout, "base64"),
    stderr: Buffer.from(result.stderr, "base64"),
    files: new Map(result.files.map(([p, b]) => [p, Buffer.from(b, "base64")])),
  };
}

function listFiles(dir, prefix = "", found = new Map()) {
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) listFiles(path.join(dir, entry.name), rel + "/", found);
    else if (entry.isFile()) found.set(rel, fs.readFileSync(path.join(dir, entry.name)));
  }
  return found;
}

// Runs source with the native `luvex run` in a scratch folder laid out as the page lays out its
// file system: luvex/libs with the examples' libraries, an empty out/, the files given and the
// script; LUVEX_LIB_PATH is unset unless extraEnv sets it.
export function runNative(source, stdin = "", name = "script.lx", {files: extraFiles = {}, env: extraEnv = {}} = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "luvex-native-"));
  try {
    fs.cpSync(LIBRARY_ROOT, path.join(work, "luvex", "libs"), {recursive: true});
    fs.mkdirSync(path.join(work, "out"));
    for (const [rel, bytes] of Object.entries(extraFiles)) {
      fs.mkdirSync(path.dirname(path.join(work, rel)), {recursive: true});
      fs.writeFileSync(path.join(work, rel), bytes);
    }
    fs.writeFileSync(path.join(work, name), source);
    const before = listFiles(work);
    const env = {...process.env};
    delete env.LUVEX_LIB_PATH;
    Object.assign(env, extraEnv);
    const run = spawnSync(NATIVE, ["run", name], {cwd: work, input: stdin, env, maxBuffer: 1 << 30});
    if (run.error) throw run.error;
    const files = new Map();
    for (const [rel, bytes] of listFiles(work)) {
      const old = before.get(rel);
      if (!old || !old.equals(bytes)) files.set(rel, bytes);
    }
    return {status: run.status, stdout: run.stdout, stderr: run.stderr, files, dir: work};
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

// Facts about media files from Debian's Python parsers (wave, Pillow, mido, xml, csv) and, for
// SVG, ABC and sounds as text, rsvg-convert, abc2midi and sox, which read the files independently
// of the page's own readers. files: {name: Buffer}; returns {name: facts}.
export function mediaFacts(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "luvex-facts-"));
  try {
    const names = [];
    for (const [name, bytes] of Object.entries(files)) {
      const file = path.join(dir, String(names.length) + path.extname(name));
      fs.writeFileSync(file, bytes);
      names.push([name, file]);
    }
    const program = String.raw`
import json, sys, wave
out = {}
for name, file in json.loads(sys.argv[1]):
    if file.endswith(".wav"):
        with wave.open(file) as w:
            out[name] = {"frames": w.getnframes(), "rate": w.getframerate(), "channels": w.getnchannels(), "width": w.getsampwidth()}
    elif file.endswith(".ppm") or file.endswith(".pgm"):
        from PIL import Image
        with Image.open(file) as im:
            w, h = im.size
            points = [(0, 0), (w - 1, h - 1), (w // 2, h // 3), (w // 3, h // 2)]
            pixel = lambda x, y: list(im.getpixel((x, y))) if im.mode == "RGB" else im.getpixel((x, y))
            out[name] = {"size": [w, h], "mode": im.mode, "pixels": [[x, y, pixel(x, y)] for x, y in points]}
    elif file.endswith(".mid"):
        import mido
        m = mido.MidiFile(file)
        notes = sum(1 for t in m.tracks for msg in t if msg.type == "note_on" and msg.velocity > 0)
        tempo = next((msg.tempo for t in m.tracks for msg in t if msg.type == "set_tempo"), 500000)
        out[name] = {"notes": notes, "bpm": round(mido.tempo2bpm(tempo)), "ticks": m.ticks_per_beat, "channels": sorted({msg.channel for t in m.tracks for msg in t if msg.type == "note_on"})}
    elif file.endswith(".svg"):
        import subprocess
        import xml.etree.ElementTree as ET
        from PIL import Image
        root = ET.parse(file).getroot()
        subprocess.run(["rsvg-convert", file, "-o", file + ".png"], check=True)
        with Image.open(file + ".png") as im:
            out[name] = {"size": [int(root.get("width")), int(root.get("height"))], "elements": sum(1 for _ in root.iter()) - 1,
                         "corner": list(im.convert("RGB").getpixel((2, 2)))}
    elif file.endswith(".abc"):
        import subprocess
        import mido
        subprocess.run(["abc2midi", file, "-o", file + ".mid"], check=True, stdout=subprocess.DEVNULL)
        m = mido.MidiFile(file + ".mid")
        notes, now = [], 0
        for msg in mido.merge_tracks(m.tracks):
            now += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                notes.append([msg.note, now])
        tempo = next((msg.tempo for t in m.tracks for msg in t if msg.type == "set_tempo"), 500000)
        out[name] = {"notes": notes, "bpm": round(mido.tempo2bpm(tempo)), "ticks": m.ticks_per_beat}
    elif file.endswith(".dat"):
        import struct, subprocess
        info = lambda flag: subprocess.run(["sox", "--i", flag, file], check=True, capture_output=True, text=True).stdout
        raw = subprocess.run(["sox", file, "-t", "f32", "-"], check=True, capture_output=True).stdout
        out[name] = {"rate": float(info("-r")), "channels": int(info("-c")), "samples": list(struct.unpack("<%df" % (len(raw) // 4), raw))}
    elif file.endswith(".csv"):
        import csv
        with open(file, newline="") as f:
            out[name] = {"rows": list(csv.reader(f))}
print(json.dumps(out))
`;
    const text = execFileSync("/usr/bin/python3", ["-c", program, JSON.stringify(names)], {encoding: "utf8"});
    return JSON.parse(text);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

export function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  return path.join(ARTIFACTS, name);
}

export function readExample(name) {
  return fs.readFileSync(path.join(SITE, "examples", name), "utf8");
}

// The script tests of tests/scripts: each .lx file (library files under a libs folder aside) with
// the other files of its folder and its "# stdin:" and "# env:" lines, as the script test runner
// reads them.
export function scriptTests() {
  const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "scripts");
  const tests = [];
  for (const rel of [...listFiles(root).keys()].sort()) {
    if (!rel.endsWith(".lx") || rel.split("/").includes("libs")) continue;
    const file = path.join(root, rel);
    const dir = path.dirname(file);
    const stdin = [];
    const env = {};
    for (const raw of fs.readFileSync(file, "utf8").split("\n")) {
      const line = raw.replace(/^[ \t]+/, "");
      for (const key of ["# stdin:", "# env:"]) {
        if (!line.startsWith(key)) continue;
        let value = line.slice(key.length);
        if (value.startsWith(" ")) value = value.slice(1);
        if (key === "# stdin:") stdin.push(value + "\n");
        else env[value.slice(0, value.indexOf("="))] = value.slice(value.indexOf("=") + 1);
      }
    }
    const files = {};
    for (const [other, bytes] of listFiles(dir)) if (other !== path.basename(file)) files[other] = bytes;
    tests.push({rel, name: path.basename(file), source: fs.readFileSync(file), stdin: stdin.join(""), env, files});
  }
  return tests;
}

export function manifest() {
  return JSON.parse(fs.readFileSync(path.join(SITE, "examples.json"), "utf8"));
}
