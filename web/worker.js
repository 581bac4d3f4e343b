// Runs scripts for the page, one fresh WebAssembly instance per run, so every run starts from a
// clean file system and heap, exactly as a new `luvex run` process does.
//
// Messages from the page:
//   {type: "init", module: WebAssembly.Module, libraries: {"music/scale.lx": text, ...}}
//   {type: "run", name: "chord.lx", source: text, stdin: text, files?, env?}
//     files: more files for the script's folder ({"data/x.txt": text or Uint8Array}), env: the
//     environment variables the script sees ({NAME: value}); both optional
// Messages to the page:
//   {type: "ready"}
//   {type: "output", stream: "stdout" | "stderr", bytes: Uint8Array}   while the script runs
//   {type: "done", status, error, millis, files: [{path, bytes}]}       once it has ended
// A worker that lints instead keeps one instance for all its requests:
//   {type: "lint", id, name, source} -> {type: "lint", id, report}  (what luvex-lint prints)
//   {type: "hover", id, name}        -> {type: "hover", id, text}   (a built-in's text, or "")
"use strict";

importScripts("luvex_web.js");

const WORK_DIR = "/playground";
const LIBRARY_DIR = WORK_DIR + "/luvex/libs";
const encoder = new TextEncoder();

let wasmModule = null;
let libraries = {};

// Output reaches the page a line at a time, so a script that goes quiet (or loops until it is
// stopped) has shown every line it printed. Only a flood of lines, past 64 in 16 ms, is gathered
// into larger batches, so heavy printing costs the run little.
class OutputStream {
  constructor(stream) {
    this.stream = stream;
    this.chunk = new Uint8Array(1 << 16);
    this.used = 0;
    this.windowStart = -Infinity;
    this.sentInWindow = 0;
  }

  put(byte) {
    if (this.used === this.chunk.length) this.send();
    this.chunk[this.used++] = byte;
    if (byte === 10) this.lineEnded();
  }

  lineEnded() {
    const now = performance.now();
    if (now - this.windowStart >= 16) {
      this.windowStart = now;
      this.sentInWindow = 0;
    }
    if (this.sentInWindow < 64) {
      this.sentInWindow++;
      this.send();
    }
  }

  send() {
    if (this.used === 0) return;
    const bytes = this.chunk.slice(0, this.used);
    this.used = 0;
    postMessage({type: "output", stream: this.stream, bytes}, [bytes.buffer]);
  }
}

function writeTree(FS, root, files) {
  for (const [path, text] of Object.entries(files)) {
    const full = root + "/" + path;
    FS.mkdirTree(full.slice(0, full.lastIndexOf("/")));
    FS.writeFile(full, typeof text === "string" ? encoder.encode(text) : text);
  }
}

// Every regular file below dir, by absolute path.
function listFiles(FS, dir, found) {
  for (const name of FS.readdir(dir)) {
    if (name === "." || name === "..") continue;
    const path = dir === "/" ? "/" + name : dir + "/" + name;
    if (path === "/dev" || path === "/proc") continue;
    const stat = FS.lstat(path);
    if (FS.isDir(stat.mode)) listFiles(FS, path, found);
    else if (FS.isFile(stat.mode)) found.push(path);
  }
  return found;
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The name a written file is shown under: relative to the script's folder when inside it.
function shownPath(path) {
  return path.startsWith(WORK_DIR + "/") ? path.slice(WORK_DIR.length + 1) : path;
}

async function run({name, source, stdin, files: extraFiles = {}, env = {}}) {
  const input = encoder.encode(stdin);
  let inputAt = 0;
  const stdout = new OutputStream("stdout");
  const stderr = new OutputStream("stderr");
  const luvex = await createLuvex({
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    stdin: () => (inputAt < input.length ? input[inputAt++] : null),
    stdout: (byte) => stdout.put(byte),
    stderr: (byte) => stderr.put(byte),
    print() {},
    printErr() {},
    // Before the C library reads its environment at start-up: only the variables given, none of
    // the toolchain's stand-ins (USER, HOME, PATH, ...).
    preRun: [(module) => {
      for (const name of ["USER", "LOGNAME", "PATH", "PWD", "HOME", "LANG", "_"]) module.ENV[name] = undefined;
      Object.assign(module.ENV, env);
    }],
  });
  const FS = luvex.FS;
  // The two devices of Linux that the in-memory file system lacks: both read as zero bytes,
  // /dev/zero takes every write and /dev/full refuses every one.
  FS.createDevice("/dev", "zero", () => 0, () => {});
  FS.createDevice("/dev", "full", () => 0, () => {
    throw new Error("no space left on the device");
  });
  FS.mkdirTree(LIBRARY_DIR);
  FS.mkdir(WORK_DIR + "/out");
  writeTree(FS, LIBRARY_DIR, libraries);
  writeTree(FS, WORK_DIR, {...extraFiles, [name]: source});
  FS.chdir(WORK_DIR);
  const before = new Map(listFiles(FS, "/", []).map((path) => [path, FS.readFile(path)]));

  let status = 0;
  let error = null;
  const started = performance.now();
  try {
    status = luvex.ccall("luvex_web_run", "number", ["string"], [name]);
  } catch (e) {
    if (e && e.name === "ExitStatus") {
      status = e.status;
    } else if (e instanceof RangeError) {
      error = "The browser's stack ran out: the script recurses or nests deeper than a browser allows.";
      status = null;
    } else {
      error = "The run stopped: " + e;
      status = null;
    }
  }
  const millis = performance.now() - started;
  stdout.send();
  stderr.send();

  const files = [];
  for (const path of listFiles(FS, "/", []).sort()) {
    const bytes = FS.readFile(path);
    const old = before.get(path);
    if (old && sameBytes(old, bytes)) continue;
    files.push({path: shownPath(path), bytes});
  }
  postMessage({type: "done", status, error, millis, files}, files.map((f) => f.bytes.buffer));
}

let linter = null;

// The instance that lints: the script's folder with the library folder, as each run has it.
async function lintInstance() {
  if (linter) return linter;
  linter = await createLuvex({
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    stdin: () => null,
    stdout() {},
    stderr() {},
    print() {},
    printErr() {},
  });
  linter.FS.mkdirTree(LIBRARY_DIR);
  linter.FS.mkdir(WORK_DIR + "/out");
  writeTree(linter.FS, LIBRARY_DIR, libraries);
  linter.FS.chdir(WORK_DIR);
  return linter;
}

async function lint({id, name, source}) {
  const instance = await lintInstance();
  instance.FS.writeFile(WORK_DIR + "/" + name, encoder.encode(source));
  const report = instance.ccall("luvex_web_lint", "string", ["string"], [name]);
  postMessage({type: "lint", id, report});
}

async function hover({id, name}) {
  const instance = await lintInstance();
  postMessage({type: "hover", id, text: instance.ccall("luvex_web_hover", "string", ["string"], [name])});
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === "init") {
    wasmModule = message.module;
    libraries = message.libraries;
    postMessage({type: "ready"});
  } else if (message.type === "run") {
    run(message).catch((e) => postMessage({type: "done", status: null, error: String(e), millis: 0, files: []}));
  } else if (message.type === "lint") {
    lint(message).catch(() => postMessage({type: "lint", id: message.id, report: null}));
  } else if (message.type === "hover") {
    hover(message).catch(() => postMessage({type: "hover", id: message.id, text: ""}));
  }
};
