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

// The script, its standard input and its name from a Share link ("#code=…&stdin=…&name=…", the
// last two optional), or null.
function scriptFromAddress() {
  const match = /^#code=([A-Za-z0-9_-]*)(?:&stdin=([A-Za-z0-9_-]*))?(?:&name=([A-Za-z0-9_.-]*))?$/.exec(location.hash);
  if (!match) return null;
  try {
    return {source: decodeScript(match[1]), stdin: match[2] ? decodeScript(match[2]) : "", name: match[3] || "script.lx"};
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

// The lint and the built-ins' hover texts, in a worker of their own that keeps one instance, so
// that neither a run nor Stop holds them up. Only the answer to the latest request counts.
class Linter {
  constructor(module, libraries) {
    this.worker = new Worker("worker.js");
    this.waiting = new Map();
    this.ids = 0;
    this.worker.onmessage = (event) => {
      const {id} = event.data;
      const resolve = this.waiting.get(id);
      this.waiting.delete(id);
      if (resolve) resolve(event.data);
    };
    this.worker.postMessage({type: "init", module, libraries});
  }

  ask(message) {
    const id = ++this.ids;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({...message, id});
    });
  }

  // The report luvex-lint prints for the script, or null when the lint failed.
  async lint(name, source) {
    return (await this.ask({type: "lint", name, source})).report;
  }

  async hover(name) {
    return (await this.ask({type: "hover", name})).text;
  }
}

// The lines of a luvex-lint report: "FILE:LINE:COLUMN: warning: MESSAGE [CHECK]".
export function parseReport(report) {
  const found = [];
  for (const line of report.split("\n")) {
    const m = /^(.*?):(\d+):(\d+): warning: (.*) \[([a-z-]+)\]$/.exec(line);
    if (m) found.push({file: m[1], line: Number(m[2]), column: Number(m[3]), message: m[4], check: m[5], text: line});
  }
  return found;
}

// A built-in's Markdown hover text as plain text for the tooltip.
function plainHover(markdown) {
  return markdown.replace(/```luvex\n|```\n?/g, "").replace(/`/g, "").replace(/^\|---.*\n/m, "").trim();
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
  const linter = new Linter(module, libraries);

  const remember = () => {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify({name: scriptName, source: editor.value, stdin: stdinBox.value}));
    } catch {
      // Storage may be full or switched off; the page works without it.
    }
  };
  // The title follows the script shown: its name, and whether it is an example as it stands.
  const showTitle = () => {
    const mine = picker.value === "" ? " (edited)" : "";
    $("script-name").textContent = scriptName + (manifest.examples.includes(scriptName) ? mine : "");
    document.title = `${scriptName}${manifest.examples.includes(scriptName) ? mine : ""} · Luvex playground`;
  };
  const setName = (name) => {
    scriptName = safeName(name);
    picker.value = manifest.examples.includes(scriptName) ? scriptName : "";
    showTitle();
  };

  // The lint runs a moment after the typing stops; its report is shown as underlines in the
  // editor and as a list below it.
  const problems = $("problems");
  let lintTimer = null;
  let lintRound = 0;
  state.lint = {rounds: 0, report: null, diagnostics: []};
  const showDiagnostics = (report) => {
    const all = parseReport(report || "");
    const own = all.filter((d) => d.file === scriptName);
    editor.setDiagnostics(own);
    problems.replaceChildren(...all.map((d) => {
      const item = document.createElement("li");
      const where = d.file === scriptName ? `${d.line}:${d.column}` : `${d.file}:${d.line}:${d.column}`;
      item.textContent = `${where} ${d.message} [${d.check}]`;
      item.title = d.text;
      if (d.file === scriptName) {
        item.tabIndex = 0;
        item.addEventListener("click", () => editor.moveTo(d.line, d.column));
        item.addEventListener("keydown", (e) => e.key === "Enter" && editor.moveTo(d.line, d.column));
      }
      return item;
    }));
    $("problem-count").textContent = all.length ? `(${all.length})` : "(none)";
  };
  const lintNow = async () => {
    clearTimeout(lintTimer);
    const round = ++lintRound;
    const source = editor.value;
    const name = scriptName;
    const report = await linter.lint(name, source);
    if (round !== lintRound) return;
    showDiagnostics(report);
    state.lint = {rounds: state.lint.rounds + 1, report, source, diagnostics: parseReport(report || "")};
  };
  const lintSoon = () => {
    clearTimeout(lintTimer);
    lintTimer = setTimeout(lintNow, 300);
  };
  state.lintNow = lintNow;
  state.lintText = (name, source) => linter.lint(name, source);

  // An edited example is the user's own script; picking the example again brings it back. A text
  // that replaces the whole script is a new script, named as a new one is.
  const edited = (text, {whole = false} = {}) => {
    if (whole) scriptName = "script.lx";
    picker.value = "";
    showTitle();
    remember();
    lintSoon();
  };
  const onHover = async ({line, index, word}) => {
    const here = editor.diagnosticsAt(line, index);
    if (here.length) return here.map((d) => `${d.message} [${d.check}]`).join("\n");
    if (!word) return "";
    const text = await linter.hover(word);
    return text ? plainHover(text) : "";
  };
  state.hover = async (word) => plainHover(await linter.hover(word));
  const editor = attachEditor($("source"), $("highlight"), {onRun: () => run(), onChange: edited, onHover});
  stdinBox.addEventListener("input", remember);

  picker.append(new Option("(your script)", ""));
  for (const name of manifest.examples) picker.append(new Option(name, name));
  // An example comes with an empty standard input: what the last script read is not its.
  const loadExample = async (name) => {
    editor.value = await fetch("examples/" + name).then((r) => r.text());
    stdinBox.value = "";
    setName(name);
    remember();
    lintNow();
  };
  picker.addEventListener("change", () => picker.value && loadExample(picker.value));

  const shared = scriptFromAddress();
  const last = saved();
  if (shared !== null) {
    editor.value = shared.source;
    stdinBox.value = shared.stdin;
    setName(shared.name);
    // A shared example that was changed is not that example.
    if (manifest.examples.includes(scriptName)) {
      const original = await fetch("examples/" + scriptName).then((r) => r.text());
      if (original !== shared.source) picker.value = "";
      showTitle();
    }
    lintNow();
  } else if (last && typeof last.source === "string") {
    editor.value = last.source;
    stdinBox.value = last.stdin || "";
    setName(last.name);
    lintNow();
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
    const drawn = renderFiles($("files"), result.files);
    $("file-count").textContent = result.files.length ? `(${result.files.length.toLocaleString("en")} written)` : "(none written)";
    const stdout = output.bytes();
    const link = $("output-download");
    if (link.href) URL.revokeObjectURL(link.href);
    // Typed so that no browser shows it as a page of this origin, even opened in a tab of its own.
    link.href = URL.createObjectURL(new Blob([stdout], {type: "application/octet-stream"}));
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
    // The previews are drawn one at a time; the run counts as done once they are all there.
    await drawn;
    if (id === latest) state.phase = "idle";
    return state.lastRun;
  }

  runButton.addEventListener("click", () => run());
  stopButton.addEventListener("click", () => runner.stop());
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && state.phase === "running") runner.stop();
  });
  $("share").addEventListener("click", async () => {
    const stdin = stdinBox.value ? "&stdin=" + encodeScript(stdinBox.value) : "";
    // An example as it stands keeps its name; an edited one is the user's script.
    const name = picker.value !== "" ? "&name=" + scriptName : "";
    const url = location.href.replace(/#.*$/, "") + "#code=" + encodeScript(editor.value) + stdin + name;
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
    lintSoon();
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
