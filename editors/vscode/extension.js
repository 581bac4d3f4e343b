// The Luvex extension: the grammar colours the text, and luvex-lsp (found on the PATH, or the
// program named by the setting luvex.server.path) gives diagnostics as you type, hover,
// completion, signature help, go to definition, symbols and quick fixes.
const vscode = require("vscode");
const {LanguageClient} = require("vscode-languageclient/node");

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration("luvex").get("server.path") || "luvex-lsp";
  const server = {command, args: ["--stdio"]};
  client = new LanguageClient("luvex", "Luvex", {run: server, debug: server}, {
    documentSelector: [{scheme: "file", language: "luvex"}, {scheme: "untitled", language: "luvex"}],
  });
  context.subscriptions.push({dispose: () => client && client.stop()});
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = {activate, deactivate};
