// The script editor: a plain textarea laid exactly over a <pre> that shows the same text with the
// language's syntax coloured. The textarea's own text is transparent; only its caret and selection
// show, so typing, undo and the clipboard are the browser's own.

const KEYWORDS = new Set(["print", "if", "while", "func", "def", "return", "import", "let"]);
const WORDS = new Set(["and", "or", "not", "true", "false"]);
const CONSTANTS = new Set(["MEUM", "PI", "TAU", "PHI", "FINITE_INFINITY"]);
const BUILTINS = new Set([
  "isn", "ics", "isx", "isy", "sin", "cos", "tan", "series_sin", "series_cos", "isn_inv", "ics_inv",
  "isn.inverse", "ics.inverse", "meum.residual", "eqr.z", "finite.index", "finite.hash", "grep.count",
  "compile.grep_count", "compile.grep_first", "abs", "sqrt", "pow", "min", "max", "num", "str", "lower",
  "ot.mul", "ot.div", "ot.pow", "ot.root", "ot.phase", "env.get", "fs.exists", "fs.read_text",
  "fs.write_text", "input", "sleep", "audio.write_groove_wav", "wendrel.abi_version",
  "wendrel.fingerprint", "wendrel.fingerprint_hex", "wendrel.canonical_hz", "wendrel.write_wav",
  "wendrel.write_frame", "wendrel.write_midi", "wendrel.write_world", "wendrel.write_project",
  "wendrel.write_bundle_manifest",
]);

function escapeHtml(text) {
  return text.replace(/[&<>]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : "&gt;"));
}

function span(kind, text) {
  return `<span class="tok-${kind}">${escapeHtml(text)}</span>`;
}

// The coloured HTML of one line. A line whose first non-blank character is "#" is a comment; in
// other lines "#" outside a string starts a trailing remark, which the interpreter never reads.
export function highlightLine(line) {
  if (/^[ \t]*#/.test(line)) return span("comment", line);
  let html = "";
  let i = 0;
  // A statement keyword counts only at the line's start and followed by one blank.
  const first = /^([ \t]*)([A-Za-z_]+) /.exec(line);
  const keywordAt = first && KEYWORDS.has(first[2]) ? first[1].length : -1;
  while (i < line.length) {
    const c = line[i];
    if (c === "'" || c === '"') {
      let j = i + 1;
      while (j < line.length && line[j] !== c) j += line[j] === "\\" ? 2 : 1;
      j = Math.min(j + 1, line.length);
      html += span("string", line.slice(i, j));
      i = j;
    } else if (c === "#") {
      html += span("comment", line.slice(i));
      i = line.length;
    } else if (/[0-9]/.test(c) || (c === "." && /[0-9]/.test(line[i + 1] || ""))) {
      const m = /^(0[xX][0-9A-Fa-f]+|[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?)/.exec(line.slice(i));
      const text = m ? m[0] : c;
      html += span("number", text);
      i += text.length;
    } else if (/[A-Za-z_]/.test(c)) {
      const word = /^[A-Za-z_][A-Za-z0-9_.]*/.exec(line.slice(i))[0];
      const called = line.slice(i + word.length).trimStart().startsWith("(");
      let kind = null;
      if (i === keywordAt) kind = "keyword";
      else if (WORDS.has(word)) kind = "keyword";
      else if (CONSTANTS.has(word)) kind = "constant";
      else if (called && BUILTINS.has(word)) kind = "builtin";
      else if (called) kind = "call";
      html += kind ? span(kind, word) : escapeHtml(word);
      i += word.length;
    } else {
      html += escapeHtml(c);
      i += 1;
    }
  }
  return html;
}

export function highlight(text) {
  return text.split("\n").map(highlightLine).join("\n");
}

// Wires a textarea and the <pre> behind it: the colouring follows every edit and scroll, Tab
// indents by two blanks, and onRun is called on Ctrl-Enter (Cmd-Enter on a Mac).
export function attachEditor(textarea, pre, {onRun, onChange}) {
  const code = pre.querySelector("code") || pre;
  const render = () => {
    // A trailing newline needs a character after it, or the <pre> is a line shorter.
    code.innerHTML = highlight(textarea.value) + "\n ";
    pre.scrollTop = textarea.scrollTop;
    pre.scrollLeft = textarea.scrollLeft;
  };
  textarea.addEventListener("input", () => {
    render();
    onChange && onChange(textarea.value);
  });
  textarea.addEventListener("scroll", () => {
    pre.scrollTop = textarea.scrollTop;
    pre.scrollLeft = textarea.scrollLeft;
  });
  textarea.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      onRun();
    } else if (event.key === "Tab" && !event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      // execCommand keeps the edit on the undo stack; setRangeText is the fallback.
      if (!document.execCommand("insertText", false, "  ")) {
        textarea.setRangeText("  ", textarea.selectionStart, textarea.selectionEnd, "end");
        render();
      }
    }
  });
  render();
  return {
    get value() {
      return textarea.value;
    },
    set value(text) {
      textarea.value = text;
      textarea.scrollTop = 0;
      render();
    },
  };
}
