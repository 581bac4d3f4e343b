// The script editor: a plain textarea laid exactly over a <pre> that shows the same text with the
// language's syntax coloured. The textarea's own text is transparent; only its caret and selection
// show, so typing, undo and the clipboard are the browser's own.

const KEYWORDS = new Set(["print", "if", "while", "func", "def", "return", "import", "let"]);
const WORDS = new Set(["and", "or", "not", "true", "false"]);
// The names below are generated from interp/builtins.cpp by tools/builtin_lists.py --write.
const CONSTANTS = new Set([
  "MEUM", "PI", "TAU", "PHI", "FINITE_INFINITY",
]);
const BUILTINS = new Set([
  "isn", "ics", "isx", "isy", "sin", "series_sin", "cos", "series_cos", "tan", "isn_inv",
  "isn.inverse", "ics_inv", "ics.inverse", "meum.residual", "eqr.z", "finite.index", "finite.hash",
  "grep.count", "compile.grep_count", "compile.grep_first", "abs", "sqrt", "pow", "min", "max",
  "str", "num", "lower", "env.get", "fs.exists", "fs.read_text", "fs.write_text",
  "audio.write_groove_wav", "wendrel.abi_version", "wendrel.fingerprint",
  "wendrel.fingerprint_hex", "wendrel.canonical_hz", "wendrel.write_wav", "wendrel.write_frame",
  "wendrel.write_midi", "wendrel.write_world", "wendrel.write_project",
  "wendrel.write_bundle_manifest", "input", "sleep", "ot.mul", "ot.div", "ot.pow", "ot.root",
  "ot.phase",
]);
// End of the generated names.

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

// The index into a line's JavaScript string of a 1-based byte column of its UTF-8 text, as the
// lint counts columns.
export function columnIndex(line, column) {
  let bytes = 0;
  let i = 0;
  while (i < line.length && bytes < column - 1) {
    const point = line.codePointAt(i);
    bytes += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    i += point > 0xffff ? 2 : 1;
  }
  return i;
}

// The stretch a diagnostic underlines: the name or number at its column, or one character.
function markedSpan(line, index) {
  const m = /^[A-Za-z0-9_.]+/.exec(line.slice(index));
  return [index, Math.min(line.length, index + (m ? m[0].length : 1))];
}

// The lines with the diagnostics' stretches wrapped in <mark>; the text itself is transparent.
function marked(text, diagnostics) {
  const lines = text.split("\n");
  const byLine = new Map();
  for (const d of diagnostics) {
    if (d.line >= 1 && d.line <= lines.length) byLine.set(d.line, [...(byLine.get(d.line) || []), d]);
  }
  return lines.map((line, n) => {
    const here = byLine.get(n + 1);
    if (!here) return escapeHtml(line);
    const spans = here.map((d) => markedSpan(line, columnIndex(line, d.column))).sort((a, b) => a[0] - b[0]);
    let html = "";
    let at = 0;
    for (const [from, to] of spans) {
      if (from < at) continue;
      html += escapeHtml(line.slice(at, from)) + `<mark>${escapeHtml(line.slice(from, to) || " ")}</mark>`;
      at = Math.max(to, from + 1);
    }
    return html + escapeHtml(line.slice(at));
  }).join("\n");
}

// Whether the text after an edit keeps neither the first nor the last of the lines it had.
function keepsNoEnd(before, after) {
  const lines = (text) => text.split("\n").filter((line) => line.trim() !== "");
  const a = lines(before);
  const b = lines(after);
  return a.length === 0 || b.length === 0 || (a[0] !== b[0] && a[a.length - 1] !== b[b.length - 1]);
}

// Wires a textarea and the <pre> behind it: the colouring follows every edit and scroll, Tab
// indents by two blanks, and onRun is called on Ctrl-Enter (Cmd-Enter on a Mac). A second <pre>
// underlines the diagnostics given to setDiagnostics; onHover is called with the line (1-based),
// the character index and the word under the mouse, and may answer with a text to show there.
// onChange is called with the text and {whole}: whether the edit replaced all of it.
export function attachEditor(textarea, pre, {onRun, onChange, onHover}) {
  const code = pre.querySelector("code") || pre;
  const marks = document.createElement("pre");
  marks.className = "marks";
  marks.setAttribute("aria-hidden", "true");
  pre.after(marks);
  const tip = document.createElement("div");
  tip.className = "tip";
  tip.hidden = true;
  textarea.after(tip);
  let diagnostics = [];
  const sync = () => {
    for (const layer of [pre, marks]) {
      layer.scrollTop = textarea.scrollTop;
      layer.scrollLeft = textarea.scrollLeft;
    }
  };
  const render = () => {
    // A trailing newline needs a character after it, or the <pre> is a line shorter.
    code.innerHTML = highlight(textarea.value) + "\n ";
    marks.innerHTML = marked(textarea.value, diagnostics) + "\n ";
    sync();
  };
  // Whether an edit replaces the whole text: the selection held all of it as the edit began, or
  // (for an input event that no beforeinput announced) the text keeps neither its first nor its
  // last line. An edit that leaves nothing replaces it too.
  let previous = textarea.value;
  let selectedAll = null;
  textarea.addEventListener("beforeinput", () => {
    const length = textarea.value.length;
    selectedAll = length > 0 && textarea.selectionStart === 0 && textarea.selectionEnd === length;
  });
  textarea.addEventListener("input", () => {
    const whole = textarea.value === "" || (selectedAll ?? keepsNoEnd(previous, textarea.value));
    selectedAll = null;
    previous = textarea.value;
    render();
    onChange && onChange(textarea.value, {whole});
  });
  textarea.addEventListener("scroll", sync);
  // The character under the mouse, from the monospaced font's cell size.
  const cell = () => {
    const probe = document.createElement("span");
    probe.textContent = "M".repeat(64);
    probe.style.font = getComputedStyle(textarea).font;
    probe.style.position = "absolute";
    probe.style.visibility = "hidden";
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width / 64;
    probe.remove();
    return {width, height: parseFloat(getComputedStyle(textarea).lineHeight)};
  };
  let hoverAt = "";
  textarea.addEventListener("mousemove", async (event) => {
    if (!onHover) return;
    const box = textarea.getBoundingClientRect();
    const style = getComputedStyle(textarea);
    const {width, height} = cell();
    const x = event.clientX - box.left - parseFloat(style.paddingLeft) + textarea.scrollLeft;
    const y = event.clientY - box.top - parseFloat(style.paddingTop) + textarea.scrollTop;
    const lines = textarea.value.split("\n");
    const n = Math.floor(y / height);
    const index = Math.floor(x / width);
    const line = lines[n];
    const key = `${n}:${index}`;
    if (key === hoverAt) return;
    hoverAt = key;
    if (line === undefined || x < 0 || index >= line.length) {
      tip.hidden = true;
      return;
    }
    let from = index;
    let to = index;
    while (from > 0 && /[A-Za-z0-9_.]/.test(line[from - 1])) from--;
    while (to < line.length && /[A-Za-z0-9_.]/.test(line[to])) to++;
    const text = await onHover({line: n + 1, index, word: line.slice(from, to)});
    if (hoverAt !== key) return;
    if (!text) {
      tip.hidden = true;
      return;
    }
    tip.textContent = text;
    tip.hidden = false;
    tip.style.left = `${Math.max(0, event.clientX - box.left + 8)}px`;
    tip.style.top = `${event.clientY - box.top + 16}px`;
  });
  textarea.addEventListener("mouseleave", () => {
    hoverAt = "";
    tip.hidden = true;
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
    // [{line, column, message}], as the lint reports them (1-based, byte columns).
    setDiagnostics(list) {
      diagnostics = list;
      marks.innerHTML = marked(textarea.value, diagnostics) + "\n ";
      sync();
    },
    // Whether a diagnostic's stretch holds the character `index` of line `line`.
    diagnosticsAt(line, index) {
      const text = textarea.value.split("\n")[line - 1] || "";
      return diagnostics.filter((d) => {
        if (d.line !== line) return false;
        const [from, to] = markedSpan(text, columnIndex(text, d.column));
        return index >= from && index < to;
      });
    },
    // Puts the cursor at a diagnostic's place and shows it.
    moveTo(line, column) {
      const lines = textarea.value.split("\n");
      let offset = 0;
      for (let k = 0; k < line - 1 && k < lines.length; k++) offset += lines[k].length + 1;
      offset += columnIndex(lines[line - 1] || "", column);
      textarea.focus();
      textarea.setSelectionRange(offset, offset);
      const height = parseFloat(getComputedStyle(textarea).lineHeight);
      const top = (line - 1) * height;
      if (top < textarea.scrollTop || top > textarea.scrollTop + textarea.clientHeight - height) {
        textarea.scrollTop = Math.max(0, top - textarea.clientHeight / 2);
      }
      sync();
    },
    get value() {
      return textarea.value;
    },
    set value(text) {
      textarea.value = text;
      previous = text;
      textarea.scrollTop = 0;
      render();
    },
  };
}
