// Drives luvex-lsp through the protocol with vscode-jsonrpc, the transport of VS Code's own
// client, sending the capabilities VS Code's client sends (vscode_capabilities.json), over the
// fixture workspace: every capability on a script and an imported library, and the messages and
// texts that clients get wrong (broken frames, changes that are no changes, a second initialize,
// lone carriage returns).
// Usage: node --test lsp_test.mjs, with LUVEX_LSP (the server), LUVEX_LINT (the lint) and
// LUVEX_NODE_MODULES set.
import {test} from "node:test";
import assert from "node:assert/strict";
import {spawn, spawnSync} from "node:child_process";
import {createRequire} from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const require = createRequire(path.join(process.env.LUVEX_NODE_MODULES, "x.js"));
const rpc = require("vscode-jsonrpc/node");

const here = path.dirname(fileURLToPath(import.meta.url));
const workspace = path.join(here, "workspace");
const songPath = path.join(workspace, "song.lx");
const libraryPath = path.join(workspace, "luvex/libs/tones/pitch.lx");
const uri = (p) => pathToFileURL(p).href;
const vscode = JSON.parse(fs.readFileSync(path.join(here, "vscode_capabilities.json"), "utf8"));

// A server with a connection to it; diagnostics are kept per URI as they come.
function start(env = {}) {
  const child = spawn(process.env.LUVEX_LSP, [], {
    cwd: here,
    env: {...process.env, LUVEX_LIB_PATH: "", ...env},
    stdio: ["pipe", "pipe", "inherit"],
  });
  const connection = rpc.createMessageConnection(
      new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const waiters = [];
  const latest = new Map();
  const logged = [];
  connection.onNotification("textDocument/publishDiagnostics", (params) => {
    latest.set(params.uri, params);
    for (const w of waiters.splice(0)) w();
  });
  connection.onNotification("window/logMessage", (params) => logged.push(params));
  connection.listen();
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({code, signal})));
  return {
    child, connection, exited, latest, logged,
    // The next diagnostics of `docUri` that satisfy `ok`, with the milliseconds they took. VS
    // Code's client pulls them (textDocument/diagnostic), as its capabilities tell the server.
    async diagnostics(docUri, ok = () => true, since = performance.now()) {
      const until = performance.now() + 10000;
      for (;;) {
        const report = await connection.sendRequest("textDocument/diagnostic", {textDocument: {uri: docUri}});
        if (report.kind === "full" && ok(report.items)) {
          return {list: report.items, ms: performance.now() - since};
        }
        if (performance.now() > until) throw new Error(`no fitting diagnostics for ${docUri}`);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    },
    // Diagnostics pushed to a client that does not pull them.
    async pushed(docUri, ok = () => true) {
      for (;;) {
        const got = latest.get(docUri);
        if (got && ok(got.diagnostics)) {
          latest.delete(docUri);
          return got.diagnostics;
        }
        let timer;
        await new Promise((resolve, reject) => {
          waiters.push(resolve);
          timer = setTimeout(() => reject(new Error(`no fitting diagnostics for ${docUri}`)), 10000);
        }).finally(() => clearTimeout(timer));
      }
    },
  };
}

// The initialize that VS Code's client sends for the workspace folder.
const initializeParams = () => ({
  processId: process.pid,
  ...vscode,
  rootPath: workspace,
  rootUri: uri(workspace),
  workspaceFolders: [{uri: uri(workspace), name: "workspace"}],
});

async function initialized(server) {
  const result = await server.connection.sendRequest("initialize", initializeParams());
  server.connection.sendNotification("initialized", {});
  return result;
}

function open(server, file, text = fs.readFileSync(file, "utf8")) {
  server.connection.sendNotification("textDocument/didOpen",
      {textDocument: {uri: uri(file), languageId: "luvex", version: 1, text}});
  return text;
}

// Applies a WorkspaceEdit's edits of one document to its text (single-line edits).
function applyEdits(text, edits) {
  const lines = text.split("\n");
  for (const e of [...edits].sort((a, b) => b.range.start.character - a.range.start.character)) {
    const line = lines[e.range.start.line];
    lines[e.range.start.line] =
        line.slice(0, e.range.start.character) + e.newText + line.slice(e.range.end.character);
  }
  return lines.join("\n");
}

async function stop(server) {
  await server.connection.sendRequest("shutdown");
  server.connection.sendNotification("exit");
  const {code} = await server.exited;
  server.connection.dispose();
  return code;
}

test("capabilities, shutdown and exit", async () => {
  const server = start();
  const result = await initialized(server);
  const caps = result.capabilities;
  assert.equal(caps.textDocumentSync.change, 2, "incremental sync");
  for (const c of ["hoverProvider", "completionProvider", "signatureHelpProvider",
                   "definitionProvider", "documentSymbolProvider", "codeActionProvider"]) {
    assert.ok(caps[c], c);
  }
  assert.equal(await stop(server), 0);
});

test("a planted mistake is reported on its line and goes when the line is mended", async () => {
  const server = start();
  await initialized(server);
  const text = open(server, songPath);
  const clean = await server.diagnostics(uri(songPath));
  assert.deepEqual(clean.list, [], "the fixture is clean");
  const line = text.split("\n").indexOf("print level(hz)");
  // Incremental edit: "level" becomes "levle".
  const edit = (version, from, to, newText) => server.connection.sendNotification(
      "textDocument/didChange", {
        textDocument: {uri: uri(songPath), version},
        contentChanges: [{range: {start: {line, character: from}, end: {line, character: to}},
                          rangeLength: to - from, text: newText}],
      });
  let since = performance.now();
  edit(2, 6, 11, "levle");
  const planted = await server.diagnostics(uri(songPath), (l) => l.length > 0, since);
  assert.equal(planted.list.length, 1);
  const d = planted.list[0];
  assert.equal(d.code, "unknown-call");
  assert.equal(d.range.start.line, line);
  assert.equal(d.range.start.character, 6);
  assert.equal(d.range.end.character, 11);
  assert.match(d.message, /did you mean 'level'\?/);
  since = performance.now();
  edit(3, 6, 11, "level");
  const mended = await server.diagnostics(uri(songPath), () => true, since);
  assert.deepEqual(mended.list, []);
  console.log(`diagnostics after an edit: ${planted.ms.toFixed(1)} ms, after the mend ${mended.ms.toFixed(1)} ms`);
  assert.equal(await stop(server), 0);
});

test("hover, completion and signature help", async () => {
  const server = start();
  await initialized(server);
  const text = open(server, songPath,
      fs.readFileSync(songPath, "utf8") + "x = wendrel.\nimport \ny = wendrel.write_wav('a.wav', 1, \n");
  const lines = text.split("\n");
  const at = (line, character) => ({textDocument: {uri: uri(songPath)}, position: {line, character}});
  const wav = lines.findIndex((l) => l.startsWith("ok = wendrel.write_wav"));

  const hover = await server.connection.sendRequest("textDocument/hover", at(wav, 12));
  const value = hover.contents.value;
  assert.match(value, /wendrel\.write_wav\(path, seconds, base_hz, phase, depth, gain, sample_rate, voices\)/);
  const rows = value.split("\n").filter((l) => /^\| `/.test(l));
  assert.equal(rows.length, 8, "eight parameters");
  assert.ok(rows.some((r) => r.startsWith("| `sample_rate` | samples per second | Hz |")), value);
  assert.ok(rows.some((r) => r.startsWith("| `seconds` | length | seconds |")), value);

  const user = await server.connection.sendRequest("textDocument/hover",
      at(lines.indexOf("print level(hz)"), 8));
  assert.match(user.contents.value, /func level\(v\):/);
  assert.match(user.contents.value, /How loud every voice is\./);
  const lib = await server.connection.sendRequest("textDocument/hover",
      at(lines.indexOf("hz = semitone_hz(count)"), 7));
  assert.match(lib.contents.value, /func semitone_hz\(n\):[\s\S]*A4\.\nn may be negative\./);

  const dotted = await server.connection.sendRequest("textDocument/completion",
      at(lines.indexOf("x = wendrel."), 12));
  const labels = dotted.map((i) => i.label);
  for (const w of ["write_wav", "write_frame", "write_midi", "write_world", "write_project",
                   "write_bundle_manifest"]) {
    assert.ok(labels.includes(`wendrel.${w}`), w);
  }
  assert.ok(labels.every((l) => l.startsWith("wendrel.")), labels.join());
  const writeWav = dotted.find((i) => i.label === "wendrel.write_wav");
  assert.equal(writeWav.detail, "wendrel.write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices)");
  assert.equal(writeWav.textEdit.range.start.character, 4, "the edit replaces the dotted prefix");

  const modules = await server.connection.sendRequest("textDocument/completion",
      at(lines.indexOf("import "), 7));
  assert.deepEqual(modules.map((i) => i.label), ["tones.pitch"]);

  const plain = await server.connection.sendRequest("textDocument/completion",
      at(lines.indexOf("print ok"), 0));
  const names = plain.map((i) => i.label);
  for (const n of ["level", "semitone_hz", "octave_up", "count", "hz", "ok", "print", "while", "PI", "sqrt"]) {
    assert.ok(names.includes(n), n);
  }
  const early = await server.connection.sendRequest("textDocument/completion",
      at(lines.indexOf("count = 3"), 0));
  assert.ok(!early.map((i) => i.label).includes("hz"), "variables assigned so far only");

  const call = lines.findIndex((l) => l.startsWith("y = wendrel.write_wav"));
  const sig = await server.connection.sendRequest("textDocument/signatureHelp",
      at(call, lines[call].length));
  assert.equal(sig.activeParameter, 2);
  const s = sig.signatures[0];
  const [from, to] = s.parameters[2].label;
  assert.equal(s.label.slice(from, to), "base_hz");
  assert.match(s.parameters[2].documentation, /Hz/);
  const userSig = await server.connection.sendRequest("textDocument/signatureHelp",
      at(lines.indexOf("print level(hz)"), 12));
  assert.equal(userSig.signatures[0].label, "level(v)");
  assert.equal(await stop(server), 0);
});

test("definition, symbols and the library's own diagnostics", async () => {
  const server = start();
  await initialized(server);
  const lines = open(server, songPath).split("\n");
  const at = (line, character) => ({textDocument: {uri: uri(songPath)}, position: {line, character}});
  const lib = await server.connection.sendRequest("textDocument/definition",
      at(lines.indexOf("hz = semitone_hz(count)"), 8));
  assert.equal(lib.uri, uri(libraryPath));
  assert.equal(lib.range.start.line, 4);
  assert.equal(lib.range.start.character, 5);
  const local = await server.connection.sendRequest("textDocument/definition",
      at(lines.indexOf("print level(hz)"), 7));
  assert.equal(local.uri, uri(songPath));
  assert.equal(local.range.start.line, lines.indexOf("func level(v):"));
  const imported = await server.connection.sendRequest("textDocument/definition",
      at(lines.indexOf("import tones.pitch"), 9));
  assert.equal(imported.uri, uri(libraryPath));
  assert.equal(await server.connection.sendRequest("textDocument/definition", at(0, 0)), null);

  const symbols = await server.connection.sendRequest("textDocument/documentSymbol",
      {textDocument: {uri: uri(songPath)}});
  assert.deepEqual(symbols.map((s) => [s.name, s.kind]), [["song", 2], ["level", 12]]);
  assert.equal(symbols[1].range.end.line, lines.indexOf("  return v * 0.5"));

  open(server, libraryPath);
  const own = await server.diagnostics(uri(libraryPath), (l) => l.length > 0);
  assert.equal(own.list.length, 1);
  assert.equal(own.list[0].code, "undefined-name");
  assert.equal(own.list[0].range.start.line, 8);
  assert.equal(await stop(server), 0);
});

test("code actions fix the mistakes with one sure fix", async () => {
  const server = start();
  await initialized(server);
  const cases = [
    ["x = 1\nx += 1\n", "x = 1\nx = x + 1\n"],
    ["b = 2\ny = b ** 3 + 1\nprint y\n", "b = 2\ny = pow(b, 3) + 1\nprint y\n"],
    ["b = 2\ny = sqrt(b) ** (b + 1)\nprint y\n", "b = 2\ny = pow(sqrt(b), (b + 1))\nprint y\n"],
    ["x = 1\nprint(x)\n", "x = 1\nprint x\n"],
    ["print sqrtt(4)\n", "print sqrt(4)\n"],
    ["total = 1\nprint totl\n", "total = 1\nprint total\n"],
  ];
  for (const [k, [before, after]] of cases.entries()) {
    const file = path.join(workspace, `fix${k}.lx`);
    open(server, file, before);
    const {list} = await server.diagnostics(uri(file), (l) => l.length > 0);
    const line = list[0].range.start.line;
    const actions = await server.connection.sendRequest("textDocument/codeAction", {
      textDocument: {uri: uri(file)},
      range: {start: {line, character: 0}, end: {line, character: 0}},
      context: {diagnostics: list},
    });
    assert.equal(actions.length, 1, before);
    assert.equal(actions[0].kind, "quickfix");
    assert.equal(applyEdits(before, actions[0].edit.changes[uri(file)]), after, before);
  }
  assert.equal(await stop(server), 0);
});

test("odd messages get errors and the server goes on; end of input ends it", async () => {
  const server = start();
  await assert.rejects(server.connection.sendRequest("textDocument/hover", {}), /not initialized/);
  await initialized(server);
  await assert.rejects(server.connection.sendRequest("no/such", {}), /no such method/);
  assert.equal(await server.connection.sendRequest("textDocument/hover",
      {textDocument: {uri: "file:///nowhere.lx"}, position: {line: -4, character: "x"}}), null);
  server.connection.sendNotification("textDocument/didChange",
      {textDocument: {uri: "file:///nowhere.lx"}, contentChanges: 7});
  // Raw bytes: a header without a length, broken JSON, then a good request.
  server.child.stdin.write("Bogus: 1\r\n\r\nContent-Length: 3\r\n\r\n{x]");
  const file = path.join(workspace, "edge.lx");
  open(server, file, "x = 1\n\u{1F3B5} = 2\nprint zz\n");
  const {list} = await server.diagnostics(uri(file), (l) => l.length > 0);
  assert.ok(list.some((d) => d.code === "undefined-name" && d.range.start.line === 2));
  server.connection.sendNotification("textDocument/didChange", {
    textDocument: {uri: uri(file), version: 2},
    contentChanges: [{range: {start: {line: 1, character: 1}, end: {line: 99, character: 0}}, text: "é"}],
  });
  const symbols = await server.connection.sendRequest("textDocument/documentSymbol",
      {textDocument: {uri: uri(file)}});
  assert.deepEqual(symbols, []);
  server.child.stdin.end();
  const {code, signal} = await server.exited;
  server.connection.dispose();
  assert.equal(signal, null);
  assert.equal(code, 0);
});

// The messages framed in a byte stream the server wrote.
function unframe(bytes) {
  const messages = [];
  let at = 0;
  for (;;) {
    const end = bytes.indexOf("\r\n\r\n", at);
    if (end < 0) return messages;
    const length = Number(/Content-Length: (\d+)/.exec(bytes.subarray(at, end).toString())[1]);
    messages.push(JSON.parse(bytes.subarray(end + 4, end + 4 + length).toString()));
    at = end + 4 + length;
  }
}

test("a broken frame costs only itself, and a second initialize is refused", async () => {
  const body = (id, method = "textDocument/hover") => JSON.stringify({
    jsonrpc: "2.0", id, method,
    params: method === "initialize" ? initializeParams() :
      {textDocument: {uri: "file:///nowhere.lx"}, position: {line: 0, character: 0}},
  });
  const frame = (b, length = Buffer.byteLength(b)) => `Content-Length: ${length}\r\n\r\n${b}`;
  const stream = [
    "x" + frame(body(1, "initialize")),                      // a stray byte: the frame is read
    frame(body(2, "initialize")),                            // refused
    "Content-Type: application/json\r\n\r\n" + body(3),      // no length: lost
    "Content-Length: ten\r\n\r\n" + body(4),                 // no number: lost
    frame(body(5)),
    frame(body(6), Buffer.byteLength(body(6)) - 1),          // one short: no JSON
    frame(body(7)),
    frame(body(8), Buffer.byteLength(body(8)) + 1),          // one long: no JSON, and 9's header
    frame(body(9)),
    frame(body(10)),
    frame(JSON.stringify({jsonrpc: "2.0", id: 11, method: "shutdown"})),
    frame(JSON.stringify({jsonrpc: "2.0", method: "exit"})),
  ].join("");
  const child = spawn(process.env.LUVEX_LSP, [], {cwd: here, stdio: ["pipe", "pipe", "pipe"]});
  const out = [], err = [];
  child.stdout.on("data", (d) => out.push(d));
  child.stderr.on("data", (d) => err.push(d));
  const code = new Promise((resolve) => child.on("exit", resolve));
  child.stdin.end(stream);
  assert.equal(await code, 0);
  const messages = unframe(Buffer.concat(out));
  const answered = messages.map((m) => [m.id, m.error ? m.error.code : "result"]);
  assert.deepEqual(answered, [[1, "result"], [2, -32600], [5, "result"], [null, -32700], [7, "result"],
                              [null, -32700], [10, "result"], [11, "result"]]);
  assert.ok(messages[0].result.capabilities.hoverProvider);
  assert.match(Buffer.concat(err).toString(), /passed over bytes that frame no message/);

  const server = start();
  await initialized(server);
  await assert.rejects(server.connection.sendRequest("initialize", initializeParams()),
      (e) => e.code === -32600);
  assert.equal(await stop(server), 0);
});

test("a content change that is no change is logged and leaves the document as it was", async () => {
  const server = start();
  await initialized(server);
  const file = path.join(workspace, "change.lx");
  const docUri = uri(file);
  open(server, file, "x = 1\nprint x\n");
  assert.deepEqual((await server.diagnostics(docUri)).list, []);
  const change = (version, contentChanges) => server.connection.sendNotification(
      "textDocument/didChange", {textDocument: {uri: docUri, version}, contentChanges});
  change(2, ["print zz\n"]);
  // Then a ranged edit of the text as it was: "print x" becomes "print y".
  change(3, [{range: {start: {line: 1, character: 6}, end: {line: 1, character: 7}}, rangeLength: 1, text: "y"}]);
  const {list} = await server.diagnostics(docUri, (l) => l.length > 0);
  assert.deepEqual(list.map((d) => [d.code, d.range.start.line, d.range.start.character]),
                   [["undefined-name", 1, 6]]);
  assert.equal(server.logged.length, 1);
  assert.equal(server.logged[0].type, 1, "an error");
  assert.match(server.logged[0].message, /content change 1 is not an object/);
  assert.equal(await stop(server), 0);
});

test("after lone carriage returns, reports stand where the lint's lines put them", async () => {
  // The interpreter and the lint split lines at "\n" only; the protocol at "\r", "\n" and "\r\n".
  const text = "a = 1\r\nb = 2\rc = 3\nprint c\r\n\u00e9 = 1\rprint \u00e9, zz\n";
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "luvex-lsp-"));
  const file = path.join(dir, "cr.lx");
  fs.writeFileSync(file, text);
  const lint = spawnSync(process.env.LUVEX_LINT, ["cr.lx"], {cwd: dir, encoding: "utf8"});
  fs.rmSync(dir, {recursive: true});
  // Each report's line and byte column, as the protocol's position, worked out apart from the
  // server: the byte offset first, then the protocol's lines in UTF-16 units.
  const bytes = Buffer.from(text);
  const starts = [0];
  bytes.forEach((b, i) => { if (b === 0x0a) starts.push(i + 1); });
  const expected = [...lint.stdout.matchAll(/^cr\.lx:(\d+):(\d+): .*\[([a-z-]+)\]$/gm)].map(([, l, c, check]) => {
    const before = bytes.subarray(0, starts[l - 1] + Number(c) - 1).toString();
    const lines = before.split(/\r\n|\r|\n/);
    return [check, lines.length - 1, lines[lines.length - 1].length];
  });
  assert.ok(expected.length >= 3, lint.stdout);

  const server = start();
  await initialized(server);
  open(server, file, text);
  const {list} = await server.diagnostics(uri(file), (l) => l.length > 0);
  assert.deepEqual(list.map((d) => [d.code, d.range.start.line, d.range.start.character]), expected);
  assert.deepEqual(expected.slice(0, 2), [["ignored-text", 2, 0], ["undefined-name", 3, 6]]);
  assert.equal(await stop(server), 0);
});

test("names followed across files: references, rename, highlight, symbols, calls", async () => {
  const server = start();
  await initialized(server);
  const lines = open(server, songPath).split("\n");
  const at = (line, character, extra = {}) =>
    ({textDocument: {uri: uri(songPath)}, position: {line, character}, ...extra});
  const call = lines.indexOf("hz = semitone_hz(count)");
  const refs = await server.connection.sendRequest("textDocument/references",
      at(call, 7, {context: {includeDeclaration: true}}));
  assert.deepEqual(refs.map((r) => [path.basename(r.range && r.uri), r.range.start.line]).sort(),
                   [["pitch.lx", 4], ["song.lx", call]]);
  const highlights = await server.connection.sendRequest("textDocument/documentHighlight", at(call, 1));
  assert.deepEqual(highlights.map((h) => [h.range.start.line, h.kind]), [[call, 3], [lines.indexOf("print level(hz)"), 2],
                                                                        [lines.findIndex((l) => l.startsWith("ok =")), 2]]);
  const prepared = await server.connection.sendRequest("textDocument/prepareRename", at(call, 1));
  assert.equal(prepared.placeholder, "hz");
  await assert.rejects(server.connection.sendRequest("textDocument/prepareRename",
      at(lines.indexOf("print ok"), 2)), /keyword/);
  const edit = await server.connection.sendRequest("textDocument/rename", at(call, 1, {newName: "pitch"}));
  assert.equal(edit.changes[uri(songPath)].length, 3);
  await assert.rejects(server.connection.sendRequest("textDocument/rename", at(call, 1, {newName: "count"})),
                       /already uses the name 'count'/);
  const symbols = await server.connection.sendRequest("workspace/symbol", {query: "oct"});
  assert.deepEqual(symbols.map((s) => [s.name, path.basename(s.location.uri)]), [["octave_up", "pitch.lx"]]);
  const [item] = await server.connection.sendRequest("textDocument/prepareCallHierarchy", at(call, 7));
  const incoming = await server.connection.sendRequest("callHierarchy/incomingCalls", {item});
  assert.deepEqual(incoming.map((c) => c.from.name), ["song.lx"]);
  assert.equal(await stop(server), 0);
});

test("inlay names, tokens, folding, selection, formatting and hover of a variable", async () => {
  const server = start();
  await initialized(server);
  const lines = open(server, songPath).split("\n");
  const doc = {textDocument: {uri: uri(songPath)}};
  const wav = lines.findIndex((l) => l.startsWith("ok = wendrel.write_wav"));
  const hints = await server.connection.sendRequest("textDocument/inlayHint",
      {...doc, range: {start: {line: wav, character: 0}, end: {line: wav, character: 99}}});
  assert.deepEqual(hints.map((h) => h.label), ["path:", "seconds:", "base_hz:", "phase [radians]:",
                                               "depth:", "gain:", "sample_rate [Hz]:", "voices:"]);
  const tokens = await server.connection.sendRequest("textDocument/semanticTokens/full", doc);
  assert.equal(tokens.data.length % 5, 0);
  assert.ok(tokens.data.length > 5 * 20);
  const delta = await server.connection.sendRequest("textDocument/semanticTokens/full/delta",
      {...doc, previousResultId: tokens.resultId});
  assert.deepEqual(delta.edits, []);
  const folds = await server.connection.sendRequest("textDocument/foldingRange", doc);
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]), [[lines.indexOf("func level(v):"), lines.indexOf("  return v * 0.5")]]);
  const [selection] = await server.connection.sendRequest("textDocument/selectionRange",
      {...doc, positions: [{line: wav, character: 30}]});
  assert.equal(selection.range.start.character, 24, "the word song.wav first");
  assert.equal(selection.parent.range.start.character, 23, "then the argument");
  const hover = await server.connection.sendRequest("textDocument/hover",
      {...doc, position: {line: lines.indexOf("print level(hz)"), character: 13}});
  assert.match(hover.contents.value, /Assigned at line 9\./);
  const definition = await server.connection.sendRequest("textDocument/definition",
      {...doc, position: {line: lines.indexOf("print level(hz)"), character: 13}});
  assert.equal(definition.range.start.line, lines.indexOf("hz = semitone_hz(count)"));
  const messy = path.join(workspace, "messy.lx");
  open(server, messy, "x=1\nif x>0 :\n      print x*2\n");
  const edits = await server.connection.sendRequest("textDocument/formatting",
      {textDocument: {uri: uri(messy)}, options: {tabSize: 2, insertSpaces: true}});
  assert.deepEqual(edits.map((e) => e.newText), ["x = 1", "if x > 0:", "  print x * 2"]);
  assert.equal(await stop(server), 0);
});

test("a library buffer's change reaches its importers, which the client pulls again", async () => {
  const server = start();
  const refreshes = [];
  server.connection.onRequest("workspace/diagnostic/refresh", () => { refreshes.push(1); return null; });
  server.connection.onRequest("workspace/configuration", () => [{lint: {ignore: []}}]);
  server.connection.onRequest("client/registerCapability", () => null);
  await initialized(server);
  open(server, songPath);
  assert.deepEqual((await server.diagnostics(uri(songPath))).list, []);
  const library = fs.readFileSync(libraryPath, "utf8");
  open(server, libraryPath, library.replace("func semitone_hz(n):", "func semitone(n):"));
  const stale = await server.diagnostics(uri(songPath), (l) => l.length > 0);
  assert.deepEqual(stale.list.map((d) => d.code), ["unknown-call"]);
  assert.ok(refreshes.length > 0, "the server asks the client to pull again");
  server.connection.sendNotification("textDocument/didClose", {textDocument: {uri: uri(libraryPath)}});
  assert.deepEqual((await server.diagnostics(uri(songPath), (l) => l.length === 0)).list, []);
  // The workspace's scripts, pulled at once.
  const all = await server.connection.sendRequest("workspace/diagnostic", {previousResultIds: []});
  assert.ok(all.items.some((r) => r.uri === uri(songPath) && r.kind === "full"));
  assert.equal(await stop(server), 0);
});
