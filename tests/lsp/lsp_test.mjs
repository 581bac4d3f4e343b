// Drives luvex-lsp through the protocol with vscode-jsonrpc, the transport of VS Code's own
// client, over the fixture workspace: every capability on a script and an imported library.
// Usage: node --test lsp_test.mjs, with LUVEX_LSP (the server) and LUVEX_NODE_MODULES set.
import {test} from "node:test";
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import {createRequire} from "node:module";
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const require = createRequire(path.join(process.env.LUVEX_NODE_MODULES, "x.js"));
const rpc = require("vscode-jsonrpc/node");

const here = path.dirname(fileURLToPath(import.meta.url));
const workspace = path.join(here, "workspace");
const songPath = path.join(workspace, "song.lx");
const libraryPath = path.join(workspace, "luvex/libs/tones/pitch.lx");
const uri = (p) => pathToFileURL(p).href;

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
  connection.onNotification("textDocument/publishDiagnostics", (params) => {
    latest.set(params.uri, params);
    for (const w of waiters.splice(0)) w();
  });
  connection.listen();
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({code, signal})));
  return {
    child, connection, exited, latest,
    // The next diagnostics of `docUri` that satisfy `ok`, with the milliseconds they took.
    async diagnostics(docUri, ok = () => true, since = performance.now()) {
      for (;;) {
        const got = latest.get(docUri);
        if (got && ok(got.diagnostics)) {
          latest.delete(docUri);
          return {list: got.diagnostics, ms: performance.now() - since};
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

async function initialized(server) {
  const result = await server.connection.sendRequest("initialize", {
    processId: process.pid,
    rootUri: uri(workspace),
    capabilities: {},
    workspaceFolders: [{uri: uri(workspace), name: "workspace"}],
  });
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
        contentChanges: [{range: {start: {line, character: from}, end: {line, character: to}}, text: newText}],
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
