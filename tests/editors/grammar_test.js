// Tokenizes the example scripts and a fixture of every literal form with the TextMate grammar,
// through the engine editors use, and checks the scopes the tokens get.
// Usage: node grammar_test.js GRAMMAR EXAMPLES_DIR FIXTURE NODE_MODULES
"use strict";
const fs = require("fs");
const path = require("path");

const [grammarPath, examplesDir, fixturePath, modules] = process.argv.slice(2);
const oniguruma = require(path.join(modules, "vscode-oniguruma"));
const textmate = require(path.join(modules, "vscode-textmate"));

let failures = 0;
function fail(message) {
  console.log("FAIL: " + message);
  failures++;
}

async function loadGrammar() {
  const wasm = fs.readFileSync(path.join(modules, "vscode-oniguruma", "release", "onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === "source.luvex"
        ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, "utf8"), grammarPath)
        : null,
  });
  return registry.loadGrammar("source.luvex");
}

// The tokens of a file: per line, a list of {text, scopes}.
function tokenize(grammar, file) {
  let stack = textmate.INITIAL;
  return fs.readFileSync(file, "utf8").split("\n").map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens.map((t) => ({ text: line.slice(t.startIndex, t.endIndex), scopes: t.scopes }));
  });
}

// expect(file's lines, line that contains WHERE, TOKEN text, SCOPE the token must carry or
// "-" + SCOPE it must not). The token is the first one on that line whose text is TOKEN.
function expect(lines, file, where, token, scope) {
  const index = lines.findIndex((tokens) => tokens.map((t) => t.text).join("").includes(where));
  if (index < 0) return fail(`${file}: no line contains ${JSON.stringify(where)}`);
  const found = lines[index].find((t) => t.text === token);
  if (!found) {
    const got = lines[index].map((t) => JSON.stringify(t.text)).join(" ");
    return fail(`${file}:${index + 1}: no token ${JSON.stringify(token)} (tokens ${got})`);
  }
  const negate = scope.startsWith("-");
  const wanted = negate ? scope.slice(1) : scope;
  const has = found.scopes.some((s) => s.startsWith(wanted));
  if (has === negate)
    fail(`${file}:${index + 1}: ${JSON.stringify(token)} has ${found.scopes.join(" ")}, ` +
         `${negate ? "must not have" : "expected"} ${wanted}`);
}

const exampleCases = [
  // file, line containing, token, scope
  ["bundle.lx", "# The whole bundle", "#", "punctuation.definition.comment"],
  ["bundle.lx", "# The whole bundle", " The whole bundle of one piece: a project document, an eight-voice chord, a frame of the", "comment.line"],
  ["bundle.lx", "program bundle", "program", "keyword.other.program"],
  ["bundle.lx", "program bundle", "bundle", "entity.name.type.program"],
  ["bundle.lx", "func report(", "func", "storage.type.function"],
  ["bundle.lx", "func report(", "report", "entity.name.function"],
  ["bundle.lx", "func report(", "what", "variable.parameter"],
  ["bundle.lx", "func report(", "ok", "variable.parameter"],
  ["bundle.lx", "if not ok:", "if", "keyword.control.conditional"],
  ["bundle.lx", "if not ok:", "not", "keyword.operator.logical"],
  ["bundle.lx", "print 'could not write '", "print", "keyword.other.print"],
  ["bundle.lx", "print 'could not write '", "could not write ", "string.quoted.single"],
  ["bundle.lx", "eqr = eqr.z(MEUM", "eqr.z", "support.function.builtin"],
  ["bundle.lx", "eqr = eqr.z(MEUM", "MEUM", "support.constant"],
  ["bundle.lx", "eqr = eqr.z(MEUM", "eqr", "variable.other"],
  ["bundle.lx", "report('audio'", "wendrel.write_wav", "support.function.builtin"],
  ["bundle.lx", "report('audio'", "report", "entity.name.function.call"],
  ["bundle.lx", "report('audio'", "0.25", "constant.numeric.decimal"],
  ["bundle.lx", "report('project'", "true", "constant.language"],
  ["chord.lx", "chord('out/chord_e.wav'", "329.63", "constant.numeric.decimal"],
  ["chord.lx", "return ok", "return", "keyword.control.return"],
  ["chord.lx", "while v < 4:", "while", "keyword.control.conditional"],
  ["chord.lx", "while v < 4:", "<", "keyword.operator.comparison"],
  ["frames.lx", "t = i / count * TAU", "TAU", "support.constant"],
  ["frames.lx", "t = i / count * TAU", "/", "keyword.operator.arithmetic"],
  ["scale.lx", "import music.scale", "import", "keyword.control.import"],
  ["scale.lx", "import music.scale", "music.scale", "entity.name.namespace"],
  ["sketch.lx", "seed = finite.hash(word)", "finite.hash", "support.function.builtin"],
  ["world.lx", "seed = PHI - 1", "PHI", "support.constant"],
];

const fixtureCases = [
  ["n = 12", "12", "constant.numeric.decimal"],
  ["n = 12", ".5", "constant.numeric.decimal"],
  ["n = 12", "3.", "constant.numeric.decimal"],
  ["n = 12", "1e-3", "constant.numeric.decimal"],
  ["n = 12", "1E+3", "constant.numeric.decimal"],
  ["n = 12", "0x1F", "constant.numeric.hex"],
  ["n = 12", "0x1p4", "constant.numeric.hex"],
  ["n = 12", "0X1.8P3", "constant.numeric.hex"],
  ["s = 'tab", "\\t", "constant.character.escape"],
  ["s = 'tab", "\\n", "constant.character.escape"],
  ["s = 'tab", "\\'", "constant.character.escape"],
  ["s = 'tab", "\\\\", "constant.character.escape"],
  ["s = 'tab", "\\q", "constant.character.escape"],
  ["s = 'tab", "quoted", "string.quoted.single"],
  ["s = 'tab", "\\\"", "constant.character.escape"],
  ["s = 'tab", "inner", "string.quoted.double"],
  ["s = 'tab", " it's", "string.quoted.double"],
  ["u = 'never", "never closed", "string.quoted.single"],
  // The line after an unclosed string is code again.
  ["print(n)", "print", "entity.name.function.call"],
  ["print(n)", "print", "-keyword"],
  ["else:", "else", "invalid.illegal"],
  ["x += 1", "+=", "invalid.illegal"],
  ["y = 2 ** 3", "**", "invalid.illegal"],
  ["y = 2 ** 3", "//", "invalid.illegal"],
  ["ok = true", "null", "constant.language"],
  ["ok = true", "False", "constant.language"],
  ["ok = true", "and", "keyword.operator.logical"],
  ["ok = true", "or", "keyword.operator.logical"],
  ["let z", "let", "storage.modifier.let"],
  ["let z", "my.helper", "entity.name.function.call"],
  ["let z", "x1", "variable.other"],
  ["let z", "a.5", "variable.other"],
  ["let z", "&&", "keyword.operator.logical"],
  ["let z", "!", "keyword.operator.logical"],
  ["print s  #", "# ignored by the evaluator", "comment.line"],
  ["if n > 1:", "# then the line does not end with a colon", "comment.line"],
  ["  return", "return", "keyword.control.return"],
];

(async () => {
  const grammar = await loadGrammar();
  const examples = fs.readdirSync(examplesDir).filter((f) => f.endsWith(".lx"));
  const tokens = Object.fromEntries(examples.map((f) => [f, tokenize(grammar, path.join(examplesDir, f))]));
  for (const [file, where, token, scope] of exampleCases) expect(tokens[file], file, where, token, scope);
  const fixture = tokenize(grammar, fixturePath);
  for (const [where, token, scope] of fixtureCases) expect(fixture, "fixture", where, token, scope);
  // In the examples every character outside blanks has a scope of its own.
  for (const [file, lines] of Object.entries(tokens)) {
    lines.forEach((line, i) => {
      for (const t of line)
        if (t.text.trim() !== "" && t.scopes.length === 1)
          fail(`${file}:${i + 1}: ${JSON.stringify(t.text)} has no scope`);
    });
  }
  // The VS Code extension folder contributes this grammar for .lx files.
  const extension = path.join(path.dirname(grammarPath), "vscode");
  const manifest = JSON.parse(fs.readFileSync(path.join(extension, "package.json"), "utf8"));
  const contributed = manifest.contributes.grammars[0];
  const raw = JSON.parse(fs.readFileSync(grammarPath, "utf8"));
  if (contributed.scopeName !== raw.scopeName ||
      fs.readFileSync(path.join(extension, contributed.path), "utf8") !== fs.readFileSync(grammarPath, "utf8"))
    fail("the VS Code extension does not contribute this grammar");
  if (!manifest.contributes.languages[0].extensions.includes(".lx")) fail("the extension misses .lx");
  if (failures) process.exit(1);
  console.log("grammar: ok");
})().catch((error) => {
  console.log(error.stack);
  process.exit(1);
});
