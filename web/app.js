// The playground page: the editor, the example picker, Run and Stop, the output and the files,
// the Share link and the script kept in local storage.
import {attachEditor} from "./editor.js";
import {renderFiles} from "./previews.js";

const STORAGE_KEY = "luvex.playground";
const $ = (id) => document.getElementById(id);

// What the page did last, for anyone who drives it (the browser tests read it).
const state = {phase: "loading", runs: 0, lastRun: null, firstRunMillis: null};
window.playground = state;

// base64url of the UTF-8 text, without padding, and back.
export function encodeScript(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function decodeScript(code) {
  const binary = atob(code.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder("utf-8", {fatal: true}).decode(bytes);
}

function scriptFromAddress() {
  const match = /^#code=([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!match) return null;
  try {
    return decodeScript(match[1]);
  } catch {
    return null;
  }
}

function saved() {
  try {
    return JSON.parse(localStorage.getItem(STORAGE_KEY)) || null;
  } catch {
    return null;
  }
}

function safeName(name) {
  return /^[A-Za-z0-9_][A-Za-z0-9_.-]*\.lx$/.test(name || "") ? name : "script.lx";
}

async function compileHost() {
  const response = fetch("luvex_web.wasm");
  try {
    return await WebAssembly.compileStreaming(response);
  } catch {
    // A server that does not say application/wasm: compile from the bytes instead.
    return WebAssembly.compile(await (await fetch("luvex_web.wasm")).arrayBuffer());
  }
}

// One worker at a time runs scripts; Stop ends it at once and starts the next.
class Runner {
  constructor(module, libraries) {
    this.module = module;
    this.libraries = libraries;
    this.current = null;  // {resolve, onOutput} of the running script
    this.tickets = 0;  // runs asked for
    this.spawn();
  }

  spawn() {
    this.worker = new Worker("worker.js");
    this.ready = new Promise((resolve) => (this.markReady = resolve));
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.finish({status: null, error: "The worker failed: " + (event.message || "unknown error"), millis: 0, files: []});
    };
    this.worker.postMessage({type: "init", module: this.module, libraries: this.libraries});
  }

  receive(message) {
    if (message.type === "ready") this.markReady();
    else if (message.type === "output" && this.current) this.current.onOutput(message.stream, message.bytes);
    else if (message.type === "done") this.finish(message);
  }

  finish(result) {
    const current = this.current;
    this.current = null;
    if (current) current.resolve(result);
  }

  // job: {name, source, stdin, files?, env?}, as the worker takes it.
  async run(job, onOutput) {
    const ticket = ++this.tickets;
    if (this.current) this.stop();
    await this.ready;
    // A run asked for while this one waited for its worker takes its place.
    if (ticket !== this.tickets) return {status: null, error: "Stopped.", stopped: true, millis: null, files: []};
    return new Promise((resolve) => {
      this.current = {resolve, onOutput};
      this.worker.postMessage({type: "run", ...job});
    });
  }

  stop() {
    if (!this.current) return false;
    this.worker.terminate();
    this.finish({status: null, error: "Stopped.", stopped: true, millis: null, files: []});
    this.spawn();
    return true;
  }
}

// The output pane: bytes are kept whole; the text shown follows at most once a frame.
class OutputView {
  constructor(pre, limit = 1 << 20) {
    this.pre = pre;
    this.limit = limit;
    this.reset();
  }

  reset() {
    this.chunks = [];
    this.size = 0;
    this.shown = 0;
    this.decoder = new TextDecoder();
    this.pending = "";
    this.pre.textContent = "";
    this.scheduled = false;
  }

  add(bytes) {
    this.chunks.push(bytes);
    this.size += bytes.length;
    if (this.shown < this.limit) {
      const room = this.limit - this.shown;
      const part = bytes.length > room ? bytes.subarray(0, room) : bytes;
      this.shown += part.length;
      this.pending += this.decoder.decode(part, {stream: true});
      if (this.shown >= this.limit) this.pending += "\n… (the rest is in the download)\n";
    }
    if (!this.scheduled) {
      this.scheduled = true;
      requestAnimationFrame(() => this.flush());
    }
  }

  flush() {
    this.scheduled = false;
    if (this.pending) {
      this.pre.append(this.pending);
      this.pending = "";
      this.pre.scrollTop = this.pre.scrollHeight;
    }
  }

  finish() {
    if (this.shown < this.limit) this.pending += this.decoder.decode();
    this.flush();
  }

  bytes() {
    const all = new Uint8Array(this.size);
    let at = 0;
    for (const chunk of this.chunks) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return all;
  }
}

async function main() {
  const status = $("status");
  const runButton = $("run");
  const stopButton = $("stop");
  const picker = $("examples");
  const stdinBox = $("stdin");
  const output = new OutputView($("output"));
  const errors = new OutputView($("errors"));
  let scriptName = "script.lx";

  const [manifest, module] = await Promise.all([fetch("examples.json").then((r) => r.json()), compileHost()]);
  const libraryTexts = await Promise.all(manifest.libraries.map((path) => fetch("examples/luvex/libs/" + path).then((r) => r.text())));
  const libraries = Object.fromEntries(manifest.libraries.map((path, i) => [path, libraryTexts[i]]));
  const runner = new Runner(module, libraries);

  const remember = () => {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify({name: scriptName, source: editor.value, stdin: stdinBox.value}));
    } catch {
      // Storage may be full or switched off; the page works without it.
    }
  };
  const setName = (name) => {
    scriptName = safeName(name);
    $("script-name").textContent = scriptName;
    picker.value = manifest.examples.includes(scriptName) ? scriptName : "";
  };
  // An edited example is the user's own script; picking the example again brings it back.
  const edited = () => {
    picker.value = "";
    remember();
  };
  const editor = attachEditor($("source"), $("highlight"), {onRun: () => run(), onChange: edited});
  stdinBox.addEventListener("input", remember);

  picker.append(new Option("(your script)", ""));
  for (const name of manifest.examples) picker.append(new Option(name, name));
  const loadExample = async (name) => {
    editor.value = await fetch("examples/" + name).then((r) => r.text());
    setName(name);
    remember();
  };
  picker.addEventListener("change", () => picker.value && loadExample(picker.value));

  const shared = scriptFromAddress();
  const last = saved();
  if (shared !== null) {
    editor.value = shared;
    setName("script.lx");
  } else if (last && typeof last.source === "string") {
    editor.value = last.source;
    stdinBox.value = last.stdin || "";
    setName(last.name);
  } else {
    await loadExample(manifest.examples[0]);
  }

  // Runs the editor's script, or the one given (source, stdin and optional files and env, which
  // are handed to the worker as they are).
  let latest = 0;  // the number of the last run started; an earlier one that ends shows nothing
  async function run(given = null) {
    const id = ++latest;
    const started = performance.now();
    output.reset();
    errors.reset();
    $("errors").hidden = true;
    $("output-download").hidden = true;
    renderFiles($("files"), []);
    $("file-count").textContent = "";
    state.phase = "running";
    runButton.disabled = false;
    stopButton.disabled = false;
    status.textContent = "Running…";
    remember();
    const job = given || {source: editor.value, stdin: stdinBox.value};
    const result = await runner.run({name: scriptName, ...job}, (stream, bytes) => {
      if (stream === "stdout") output.add(bytes);
      else {
        $("errors").hidden = false;
        errors.add(bytes);
      }
    });
    if (id !== latest) return null;  // stopped because a newer run started
    output.finish();
    errors.finish();
    stopButton.disabled = true;
    renderFiles($("files"), result.files);
    $("file-count").textContent = result.files.length ? `(${result.files.length} written)` : "(none written)";
    const stdout = output.bytes();
    const link = $("output-download");
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([stdout], {type: "text/plain"}));
    link.download = scriptName.replace(/\.lx$/, "") + "-output.txt";
    link.hidden = stdout.length === 0;
    if (result.error) {
      status.textContent = result.error;
    } else {
      const exit = result.status === 0 ? "" : `, exit status ${result.status}`;
      status.textContent = `Ran in ${result.millis.toFixed(result.millis < 10 ? 1 : 0)} ms${exit}`;
    }
    state.runs += 1;
    state.lastRun = {
      status: result.status,
      error: result.error,
      stopped: Boolean(result.stopped),
      millis: result.millis,
      pageMillis: performance.now() - started,
      stdout,
      stderr: errors.bytes(),
      files: result.files,
    };
    state.phase = "idle";
    return state.lastRun;
  }

  runButton.addEventListener("click", () => run());
  stopButton.addEventListener("click", () => runner.stop());
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && state.phase === "running") runner.stop();
  });
  $("share").addEventListener("click", async () => {
    const url = location.href.replace(/#.*$/, "") + "#code=" + encodeScript(editor.value);
    history.replaceState(null, "", url);
    const box = $("share-link");
    box.value = url;
    box.hidden = false;
    box.select();
    try {
      await navigator.clipboard.writeText(url);
      status.textContent = "Link copied";
    } catch {
      status.textContent = "Copy the link from the box";
    }
  });

  // For the tests and for anyone scripting the page: runs a text with a given input, and with more
  // files beside it and environment variables when given. The text runs exactly as given (a
  // textarea would turn a carriage return into a line feed).
  state.run = async (source, stdin = "", name = "script.lx", {files, env} = {}) => {
    editor.value = source;
    stdinBox.value = stdin;
    setName(name);
    return run({source, stdin, files, env});
  };
  state.stop = () => runner.stop();

  runButton.disabled = false;
  state.phase = "idle";
  status.textContent = "Ready";
  // The first visit shows what the playground is for: the first example runs at once.
  if (shared === null && !last) {
    await run();
    state.firstRunMillis = performance.now();
  } else {
    state.firstRunMillis = performance.now();
  }
}

main().catch((e) => {
  $("status").textContent = "The playground could not start: " + e;
  state.phase = "failed";
  state.error = String(e);
});
