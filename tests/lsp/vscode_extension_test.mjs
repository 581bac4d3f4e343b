// The VS Code extension's client (editors/vscode/extension.js) with stand-ins for the editor's
// API and the client library: it starts luvex-lsp (or the program the setting names) over
// standard input and output for Luvex documents, and stops it when deactivated.
import {test} from "node:test";
import assert from "node:assert/strict";
import Module from "node:module";
import path from "node:path";
import fs from "node:fs";
import {fileURLToPath} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = path.join(here, "..", "..", "editors", "vscode");
const require = Module.createRequire(import.meta.url);

function load(setting) {
  const started = [];
  const stubs = {
    vscode: {workspace: {getConfiguration: (section) => ({get: (key) => (section === "luvex" && key === "server.path" ? setting : undefined)})}},
    "vscode-languageclient/node": {
      LanguageClient: class {
        constructor(id, name, server, options) {
          Object.assign(this, {id, name, server, options, running: false});
          started.push(this);
        }
        start() { this.running = true; return Promise.resolve(); }
        stop() { this.running = false; return Promise.resolve(); }
      },
    },
  };
  const original = Module._load;
  Module._load = (request, parent, isMain) => (request in stubs ? stubs[request] : original(request, parent, isMain));
  try {
    const file = path.join(folder, "extension.js");
    delete require.cache[file];
    return {extension: require(file), started};
  } finally {
    Module._load = original;
  }
}

test("the extension starts luvex-lsp for Luvex documents and stops it", async () => {
  const {extension, started} = load(undefined);
  const context = {subscriptions: []};
  await extension.activate(context);
  assert.equal(started.length, 1);
  const client = started[0];
  assert.deepEqual(client.server.run, {command: "luvex-lsp", args: ["--stdio"]});
  assert.ok(client.options.documentSelector.some((s) => s.language === "luvex" && s.scheme === "file"));
  assert.ok(client.running);
  await extension.deactivate();
  assert.ok(!client.running);
  const other = load("/opt/luvex/bin/luvex-lsp");
  await other.extension.activate({subscriptions: []});
  assert.equal(other.started[0].server.run.command, "/opt/luvex/bin/luvex-lsp");
});

test("the manifest activates the client for the language and keeps the grammar", () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, "package.json"), "utf8"));
  assert.equal(manifest.main, "./extension.js");
  assert.deepEqual(manifest.activationEvents, ["onLanguage:luvex"]);
  assert.ok(manifest.dependencies["vscode-languageclient"]);
  const grammar = manifest.contributes.grammars[0];
  assert.equal(grammar.scopeName, "source.luvex");
  assert.ok(fs.existsSync(path.join(folder, grammar.path)));
  assert.equal(manifest.contributes.configuration.properties["luvex.server.path"].default, "luvex-lsp");
});
