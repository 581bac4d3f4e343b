// Checks the VS Code extension's manifest: no workspace can choose the program the extension
// starts (every setting that names a program is machine-overridable and restricted in untrusted
// workspaces), every setting the extension reads is declared, and every file it names is there.
// Usage: node vscode_manifest_test.js EXTENSION_DIR
"use strict";
const fs = require("fs");
const path = require("path");

const dir = process.argv[2];
const manifest = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8"));
const code = fs.readFileSync(path.join(dir, manifest.main), "utf8");
let failures = 0;
const fail = (message) => {
  console.log("FAIL: " + message);
  failures++;
};

const settings = manifest.contributes.configuration.properties;
const untrusted = (manifest.capabilities || {}).untrustedWorkspaces || {};
const restricted = untrusted.restrictedConfigurations || [];
if (untrusted.supported !== "limited") fail(`untrustedWorkspaces.supported is ${JSON.stringify(untrusted.supported)}, not "limited"`);
if (!untrusted.description) fail("untrustedWorkspaces has no description of what is limited");
for (const name of restricted) if (!(name in settings)) fail(`${name} is restricted but not declared`);

// The settings the code reads: getConfiguration("luvex").get("server.path") reads luvex.server.path.
const read = [...code.matchAll(/getConfiguration\("([\w.]+)"\)\.get\("([\w.]+)"\)/g)].map((m) => `${m[1]}.${m[2]}`);
if (read.length === 0) fail(`${manifest.main} reads no setting the check recognises`);
for (const name of read) if (!(name in settings)) fail(`${manifest.main} reads ${name}, which is not declared`);

// A setting names a program when its name says so, or when the code makes it the server's command.
const command = /const command = [^;]*getConfiguration\("([\w.]+)"\)\.get\("([\w.]+)"\)/.exec(code);
if (!command) fail(`${manifest.main} takes the server's command from no setting the check recognises`);
for (const name of Object.keys(settings)) {
  if (!/\.(path|command|program)$/.test(name) && !(command && name === `${command[1]}.${command[2]}`)) continue;
  if (!["machine", "machine-overridable"].includes(settings[name].scope)) fail(`${name} has the scope ${settings[name].scope}, so a workspace can set it`);
  if (!restricted.includes(name)) fail(`${name} is not restricted in untrusted workspaces`);
}

const files = [manifest.main, ...manifest.contributes.languages.map((l) => l.configuration),
  ...manifest.contributes.grammars.map((g) => g.path)];
for (const file of files) if (!fs.existsSync(path.join(dir, file))) fail(`the manifest names ${file}, which is missing`);

if (failures) process.exit(1);
console.log(`vscode manifest: ok (${Object.keys(settings).length} settings, ${restricted.length} restricted)`);
