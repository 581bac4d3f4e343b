// Shows each file a run wrote as a user wants to see it: a WAV with a player and its waveform, a
// sound as text (.dat) with its waveform, played through Web Audio, a PPM or PGM drawn pixel for
// pixel, a MIDI file or an ABC tune as a piano roll that plays through Web Audio, an SVG drawing
// as an image, a CSV table as a table, JSON laid out, text as text; every file with a download link.
//
// What a file holds never runs in the page's origin: an SVG is shown from a data: address of a
// copy without its scripts, and every download is typed application/octet-stream, so opening one
// in a tab of its own saves it rather than showing it. Only the first files of a run get a
// preview, drawn one at a time after the run; the rest are listed with their sizes and downloads.
import {
  pitchName, prettyJson, readAbc, readCsv, readDat, readMidi, readPpm, readWav, secondsTick, tickSeconds,
} from "./formats.js";

const CHANNEL_COLOURS = [
  "#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4", "#f032e6", "#bfef45",
  "#fabed4", "#469990", "#dcbeff", "#9a6324", "#fffac8", "#800000", "#aaffc3", "#808000",
];

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") node.textContent = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

function sizeText(bytes) {
  if (bytes < 1024) return bytes + " bytes";
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + " KiB";
  return (bytes / 1024 / 1024).toFixed(2) + " MiB";
}

// The files of a run that get a preview; a page of the list that follows holds LIST_PAGE more.
export const MAX_PREVIEWS = 24;
const LIST_PAGE = 1000;

function kindOf(path, bytes) {
  const ext = ((/\.([A-Za-z0-9]+)$/.exec(path) || [])[1] || "").toLowerCase();
  const head = String.fromCharCode(...bytes.subarray(0, 4));
  if (head === "RIFF") return "wav";
  if (head === "MThd") return "midi";
  if (/^P[2356]\s/.test(head)) return "ppm";
  if (ext === "svg" || head === "<svg") return "svg";
  if (ext === "abc") return "abc";
  if (ext === "dat" && /^\s*;/.test(String.fromCharCode(...bytes.subarray(0, 64)))) return "dat";
  if (ext === "csv") return "csv";
  if (ext === "json") return "json";
  return "text";
}

function decodeText(bytes) {
  return new TextDecoder("utf-8", {fatal: true}).decode(bytes);
}

// Each channel's samples (-1 .. 1) as a band of the canvas, one above the other: a column per
// pixel from the lowest to the highest sample it covers.
function drawWaveform(canvas, channels) {
  const ctx = canvas.getContext("2d");
  const {width} = canvas;
  const band = canvas.height / channels.length;
  ctx.fillStyle = "#10141c";
  ctx.fillRect(0, 0, width, canvas.height);
  channels.forEach((samples, c) => {
    const y0 = c * band;
    ctx.fillStyle = "#2a3344";
    ctx.fillRect(0, Math.floor(y0 + band / 2), width, 1);
    ctx.fillStyle = "#5fd4a0";
    const per = samples.length / width;
    for (let x = 0; x < width; x++) {
      const from = Math.floor(x * per);
      const to = Math.max(Math.floor((x + 1) * per), from + 1);
      let lo = 1;
      let hi = -1;
      for (let i = from; i < to && i < samples.length; i++) {
        if (samples[i] < lo) lo = samples[i];
        if (samples[i] > hi) hi = samples[i];
      }
      if (hi < lo) continue;
      const top = y0 + ((1 - hi) / 2) * band;
      const bottom = y0 + ((1 - lo) / 2) * band;
      ctx.fillRect(x, top, 1, Math.max(bottom - top, 1));
    }
  });
}

function channelsText(count) {
  return count === 1 ? "mono" : count === 2 ? "stereo" : count + " channels";
}

// The player's address: the file's bytes typed as audio, which a tab of its own plays and never
// runs. readWav has checked that they are RIFF/WAVE.
function wavPreview(file, urls) {
  const wav = readWav(file.bytes);
  const canvas = element("canvas", {width: 600, height: 100, class: "waveform", "data-preview": "waveform"});
  drawWaveform(canvas, [wav.samples]);
  const audio = element("audio", {controls: "", preload: "metadata", src: objectUrl(file.bytes, "audio/wav", urls)});
  const info = element("p", {class: "info", text: `${wav.seconds.toFixed(3)} s, ${wav.rate} Hz, ${wav.bits}-bit, ${wav.channels === 1 ? "mono" : wav.channels + " channels"}`});
  return [audio, canvas, info];
}

// A sound as text: its waveform, a channel a band, and a player that plays the samples as they are
// through Web Audio.
function datPreview(file) {
  const sound = readDat(decodeText(file.bytes));
  if (sound.frames === 0) return [element("p", {class: "info", text: `a sound without samples, ${sound.rate} Hz, ${channelsText(sound.channels.length)}`})];
  const count = sound.channels.length;
  const band = count === 1 ? 100 : Math.max(24, Math.floor(160 / count));
  const canvas = element("canvas", {width: 600, height: band * count, class: "waveform", "data-preview": "waveform"});
  canvas.style.height = band * count + "px";
  drawWaveform(canvas, sound.channels);
  const button = element("button", {type: "button", class: "play", text: "▶ Play"});
  button.addEventListener("click", () => {
    if (playing && playing.button === button) playing.stop();
    else playSamples(sound, button, info);
  });
  const clipped = sound.clipped ? `, ${sound.clipped} ${sound.clipped === 1 ? "value" : "values"} beyond ±1 clipped` : "";
  const info = element("p", {class: "info", text: `${sound.seconds.toFixed(3)} s, ${sound.rate} Hz, ${channelsText(count)}, ${sound.frames} frames${clipped}`});
  return [element("div", {class: "roll-head"}, button), canvas, info];
}

function ppmPreview(file) {
  const image = readPpm(file.bytes);
  const canvas = element("canvas", {width: image.width, height: image.height, class: "pixels", "data-preview": "image"});
  canvas.getContext("2d").putImageData(new ImageData(image.rgba, image.width, image.height), 0, 0);
  // Whole-number scaling keeps every pixel square and sharp.
  const scale = Math.max(1, Math.floor(Math.min(320 / image.width, 320 / image.height)));
  canvas.style.width = image.width * scale + "px";
  canvas.style.height = image.height * scale + "px";
  const form = {P6: "", P5: ", grey", P3: ", plain text", P2: ", grey, plain text"}[image.format];
  const info = element("p", {class: "info", text: `${image.width} × ${image.height} pixels${form}, shown at ${scale}×`});
  return [canvas, info];
}

const SVG_NS = "http://www.w3.org/2000/svg";
// Elements that run script or hold another kind of document, and the animations that could set a
// link or an event handler.
const SVG_UNSAFE = new Set(["script", "foreignobject", "iframe", "embed", "object", "handler", "listener"]);
const SVG_ANIMATIONS = new Set(["set", "animate", "animatemotion", "animatetransform", "discard"]);

function scriptAddress(value) {
  return /^(?:javascript|vbscript):/i.test(value.replace(/[\u0000-\u0020]/g, ""));
}

// Takes out of an SVG document, in place, whatever could run script once the drawing is opened by
// itself: elements of other languages, script and foreign elements, animations of links and event
// handlers, on* attributes, and links to javascript: addresses. Returns how many it took out.
export function cleanSvg(root) {
  let removed = 0;
  for (const node of Array.from(root.querySelectorAll("*"))) {
    if (!node.isConnected) continue;
    const name = node.localName.toLowerCase();
    const animated = SVG_ANIMATIONS.has(name) && /^(?:on|(?:xlink:)?href$)/i.test((node.getAttribute("attributeName") || "").trim());
    if (node.namespaceURI !== SVG_NS || SVG_UNSAFE.has(name) || animated) {
      node.remove();
      removed++;
      continue;
    }
    for (const attribute of Array.from(node.attributes)) {
      if (/^on/i.test(attribute.localName) || (attribute.localName.toLowerCase() === "href" && scriptAddress(attribute.value))) {
        node.removeAttributeNode(attribute);
        removed++;
      }
    }
  }
  for (const attribute of Array.from(root.attributes)) {
    if (/^on/i.test(attribute.localName)) {
      root.removeAttributeNode(attribute);
      removed++;
    }
  }
  return removed;
}

function base64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// An SVG drawing as the browser draws it, in an image, from a data: address (an origin of its own)
// of a copy without the file's scripts, so that nothing runs even when it is opened in a tab of its
// own. The facts below it are those of the file as written.
function svgPreview(file) {
  const doc = new DOMParser().parseFromString(decodeText(file.bytes), "image/svg+xml");
  const error = doc.querySelector("parsererror");
  if (error) throw new Error("not well-formed XML: " + error.textContent.split("\n")[0]);
  const root = doc.documentElement;
  if (root.localName !== "svg") throw new Error("the document is not an <svg> element");
  if (root.namespaceURI !== SVG_NS) throw new Error(`the <svg> element lacks xmlns="${SVG_NS}", so browsers do not draw it`);
  const size = [root.getAttribute("width"), root.getAttribute("height")].filter(Boolean).join(" × ");
  const shapes = root.querySelectorAll("*").length;
  const removed = cleanSvg(root);
  // The root alone: no doctype with entities, no processing instruction such as a style sheet.
  const clean = new TextEncoder().encode(new XMLSerializer().serializeToString(root));
  const img = element("img", {src: "data:image/svg+xml;base64," + base64(clean), class: "drawing", alt: file.path,
    decoding: "async", "data-preview": "svg"});
  const left = removed ? `, ${removed} ${removed === 1 ? "part" : "parts"} that would run script left out of the preview` : "";
  const info = element("p", {class: "info", text: `${size ? size + ", " : ""}${shapes} elements${left}`});
  return [img, info];
}

// A CSV table as a table, the first row as its head; long tables show their first rows.
const MAX_TABLE_ROWS = 500;

function csvPreview(file) {
  const rows = readCsv(decodeText(file.bytes));
  if (rows.length === 0) return [element("p", {class: "info", text: "an empty table"})];
  const columns = Math.max(...rows.map((r) => r.length));
  const line = (cells, tag) => element("tr", {}, ...cells.map((cell) => element(tag, {text: cell})));
  const table = element("table", {class: "table", "data-preview": "table"},
    element("thead", {}, line(rows[0], "th")),
    element("tbody", {}, ...rows.slice(1, MAX_TABLE_ROWS + 1).map((r) => line(r, "td"))));
  const shown = rows.length - 1 > MAX_TABLE_ROWS ? `, the first ${MAX_TABLE_ROWS} shown` : "";
  const info = element("p", {class: "info", text: `${rows.length - 1} rows of ${columns} columns under a head row${shown}`});
  return [element("div", {class: "table-box"}, table), info];
}

// An ABC tune as a piano roll that plays, like a MIDI file, with its text below.
function abcPreview(file) {
  const text = decodeText(file.bytes);
  const tune = readAbc(text);
  const parts = rollPreview(tune, `${tune.title || "untitled"}, ${tune.voices} ${tune.voices === 1 ? "voice" : "voices"}: `);
  return [...parts, element("pre", {class: "file-text", "data-preview": "abc", text})];
}

// The piano roll: one row per pitch between the lowest and highest note, one column group per
// beat, each note a bar in its channel's colour.
function drawRoll(canvas, midi) {
  const notes = midi.notes;
  let low = 127;
  let high = 0;
  for (const note of notes) {
    low = Math.min(low, note.pitch);
    high = Math.max(high, note.pitch);
  }
  const beats = Math.max(Math.ceil(midi.lastTick / midi.ticksPerQuarter), 1);
  const rows = high - low + 1;
  const left = 40;
  const top = 16;
  const rowHeight = Math.max(4, Math.min(12, Math.floor(300 / rows)));
  const beatWidth = Math.max(8, Math.min(48, Math.floor(600 / beats)));
  canvas.width = left + beats * beatWidth + 1;
  canvas.height = top + rows * rowHeight + 1;
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = "#10141c";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.font = "10px system-ui, sans-serif";
  ctx.textBaseline = "middle";
  for (let pitch = low; pitch <= high; pitch++) {
    const y = top + (high - pitch) * rowHeight;
    const black = [1, 3, 6, 8, 10].includes(pitch % 12);
    ctx.fillStyle = black ? "#161b26" : "#1b2230";
    ctx.fillRect(left, y, beats * beatWidth, rowHeight);
    if (pitch % 12 === 0 || rowHeight >= 10 || pitch === low || pitch === high) {
      ctx.fillStyle = "#9aa5b8";
      ctx.fillText(pitchName(pitch), 2, y + rowHeight / 2);
    }
  }
  ctx.textBaseline = "top";
  const labelEvery = Math.ceil(24 / beatWidth);
  for (let beat = 0; beat <= beats; beat++) {
    const x = left + beat * beatWidth;
    ctx.fillStyle = beat % 4 === 0 ? "#3b475e" : "#262f40";
    ctx.fillRect(x, top, 1, rows * rowHeight);
    if (beat < beats && beat % labelEvery === 0) {
      ctx.fillStyle = "#9aa5b8";
      ctx.fillText(String(beat + 1), x + 2, 2);
    }
  }
  for (const note of notes) {
    const x = left + (note.start / midi.ticksPerQuarter) * beatWidth;
    const w = Math.max((note.length / midi.ticksPerQuarter) * beatWidth - 1, 4);
    const y = top + (high - note.pitch) * rowHeight;
    ctx.fillStyle = CHANNEL_COLOURS[note.channel];
    ctx.fillRect(x, y + 1, w, rowHeight - 1);
  }
  return {left, beatWidth};
}

let audioContext = null;
let playing = null;  // {stop()} of the piano roll that is playing

// Plays the notes with one oscillator each: a short attack, a decay to a held level and a release.
// onTime is told the time played, in seconds, once a frame.
function playMidi(midi, button, onTime) {
  if (playing) playing.stop();
  audioContext = audioContext || new AudioContext();
  const ctx = audioContext;
  const start = ctx.currentTime + 0.05;
  const master = ctx.createGain();
  master.gain.value = 0.8 / Math.max(1, Math.min(8, new Set(midi.notes.map((n) => n.channel)).size * 2));
  master.connect(ctx.destination);
  const waves = ["triangle", "square", "sawtooth", "sine"];
  let end = start;
  for (const note of midi.notes) {
    const t0 = start + tickSeconds(midi, note.start);
    const t1 = start + tickSeconds(midi, note.start + note.length);
    const osc = ctx.createOscillator();
    osc.type = waves[note.channel % waves.length];
    osc.frequency.value = 440 * Math.pow(2, (note.pitch - 69) / 12);
    const env = ctx.createGain();
    const level = (note.velocity / 127) * 0.6;
    env.gain.setValueAtTime(0, t0);
    env.gain.linearRampToValueAtTime(level, t0 + 0.01);
    env.gain.linearRampToValueAtTime(level * 0.6, t0 + 0.08);
    env.gain.setValueAtTime(level * 0.6, Math.max(t1, t0 + 0.08));
    env.gain.linearRampToValueAtTime(0, Math.max(t1, t0 + 0.08) + 0.05);
    osc.connect(env).connect(master);
    osc.start(t0);
    osc.stop(Math.max(t1, t0 + 0.08) + 0.06);
    end = Math.max(end, t1 + 0.1);
  }
  button.textContent = "■ Stop";
  let frame = 0;
  const follow = () => {
    onTime(Math.max(ctx.currentTime - start, 0));
    frame = requestAnimationFrame(follow);
  };
  follow();
  const timer = setTimeout(() => stop(), (end - ctx.currentTime) * 1000);
  const stop = () => {
    clearTimeout(timer);
    cancelAnimationFrame(frame);
    onTime(null);
    master.disconnect();
    button.textContent = "▶ Play";
    if (playing && playing.button === button) playing = null;
  };
  playing = {stop, button};
}

// Plays a sound's samples as they are, from an AudioBuffer at the sound's own rate.
function playSamples(sound, button, info) {
  if (playing) playing.stop();
  audioContext = audioContext || new AudioContext();
  const ctx = audioContext;
  let buffer;
  try {
    buffer = ctx.createBuffer(sound.channels.length, sound.frames, sound.rate);
  } catch {
    info.textContent += ` (this browser cannot play ${sound.rate} Hz)`;
    return;
  }
  sound.channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  source.connect(ctx.destination);
  const stop = () => {
    source.onended = null;
    try {
      source.stop();
    } catch {
      // already ended
    }
    source.disconnect();
    button.textContent = "▶ Play";
    if (playing && playing.button === button) playing = null;
  };
  source.onended = stop;
  source.start();
  button.textContent = "■ Stop";
  playing = {stop, button, buffer};
}

// What plays now: {button, buffer} for a sound, {button} for a piano roll, or null.
export function nowPlaying() {
  return playing && {button: playing.button, buffer: playing.buffer || null};
}

// The roll shows at most this many beats; a longer file is shown and played up to there.
const MAX_ROLL_BEATS = 1024;

function midiPreview(file) {
  return rollPreview(readMidi(file.bytes), "");
}

// The piano roll of notes in readMidi's form, with its player; title goes before the facts.
function rollPreview(whole, title) {
  if (whole.notes.length === 0) return [element("p", {class: "info", text: "a MIDI file without notes"})];
  let endTick = whole.lastTick;
  for (const note of whole.notes) endTick = Math.max(endTick, note.start + note.length);
  const limit = MAX_ROLL_BEATS * whole.ticksPerQuarter;
  const cut = endTick > limit;
  const midi = cut
    ? {...whole, notes: whole.notes.filter((n) => n.start < limit), lastTick: limit}
    : {...whole, lastTick: endTick};
  const canvas = element("canvas", {class: "roll", "data-preview": "piano-roll"});
  const {left, beatWidth} = drawRoll(canvas, midi);
  const playhead = element("div", {class: "playhead", hidden: ""});
  const box = element("div", {class: "roll-box"}, canvas, playhead);
  // The line that follows the music, placed in the canvas's shown (maybe scaled) size.
  const showTime = (seconds) => {
    playhead.hidden = seconds === null;
    if (seconds === null) return;
    const x = left + (secondsTick(midi, seconds) / midi.ticksPerQuarter) * beatWidth;
    playhead.style.left = (x * canvas.clientWidth) / canvas.width + "px";
  };
  const button = element("button", {type: "button", class: "play", text: "▶ Play"});
  button.addEventListener("click", () => {
    if (playing && playing.button === button) playing.stop();
    else playMidi(midi, button, showTime);
  });
  const channels = [...new Set(whole.notes.map((n) => n.channel))].sort((a, b) => a - b);
  const legend = element("p", {class: "legend"},
    ...channels.map((c) => {
      const span = element("span", {text: `channel ${c + 1}`});
      span.style.setProperty("--c", CHANNEL_COLOURS[c]);
      return span;
    }));
  const bpm = whole.tempos.length ? Math.round(60e6 / whole.tempos[0].microsPerQuarter) : 120;
  const seconds = tickSeconds(whole, endTick);
  const shown = cut ? `, the first ${MAX_ROLL_BEATS} beats shown` : "";
  const info = element("p", {class: "info", text: `${title}${whole.notes.length} notes, ${bpm} bpm, ${seconds.toFixed(1)} s, ${whole.ticksPerQuarter} ticks a beat${shown}`});
  return [element("div", {class: "roll-head"}, button, legend), box, info];
}

function textPreview(file, kind) {
  let text;
  try {
    text = decodeText(file.bytes);
  } catch {
    return [element("p", {class: "info", text: "binary data"})];
  }
  if (kind === "json") {
    try {
      text = prettyJson(text);
    } catch {
      // Not JSON after all: shown as it stands.
    }
  }
  return [element("pre", {class: "file-text", "data-preview": kind, text})];
}

// An address for bytes in this page, kept in urls until the next run's previews release it.
function objectUrl(bytes, type, urls) {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  urls.push(url);
  return url;
}

// A file's download. A lazy one gets its address only when the pointer or the focus comes to it,
// or it is clicked: a blob costs a fraction of a millisecond, which thousands of rows would add up.
function downloadLink(file, urls, {lazy = false} = {}) {
  const name = file.path.slice(file.path.lastIndexOf("/") + 1);
  const link = element("a", {href: lazy ? "#" : objectUrl(file.bytes, "application/octet-stream", urls), download: name,
    class: "download", text: "Download"});
  if (lazy) {
    const give = () => {
      if (link.getAttribute("href") === "#") link.href = objectUrl(file.bytes, "application/octet-stream", urls);
    };
    for (const type of ["pointerover", "pointerdown", "focus", "click"]) link.addEventListener(type, give);
  }
  return link;
}

function preview(kind, file, urls) {
  switch (kind) {
    case "wav": return wavPreview(file, urls);
    case "dat": return datPreview(file);
    case "ppm": return ppmPreview(file);
    case "midi": return midiPreview(file);
    case "svg": return svgPreview(file);
    case "abc": return abcPreview(file);
    case "csv": return csvPreview(file);
    default: return textPreview(file, kind);
  }
}

// A file's card: its name, size and download at once, and draw() to add its preview.
function fileCard(file, urls) {
  const kind = kindOf(file.path, file.bytes);
  const card = element("section", {class: "file", "data-kind": kind, "data-path": file.path},
    element("header", {}, element("h3", {text: file.path}), element("span", {class: "size", text: sizeText(file.bytes.length)}),
      downloadLink(file, urls)));
  const draw = () => {
    try {
      card.append(...preview(kind, file, urls));
    } catch (e) {
      card.append(element("p", {class: "info error", text: "No preview: " + e.message}));
    }
  };
  return {card, draw};
}

// The files past the previews: a table of names, sizes and downloads, a page of rows at a time.
function fileList(files, urls) {
  const body = element("tbody");
  const more = element("button", {type: "button", class: "more"});
  let shown = 0;
  const showMore = () => {
    const next = files.slice(shown, shown + LIST_PAGE);
    body.append(...next.map((file) => element("tr", {"data-path": file.path},
      element("td", {text: file.path}), element("td", {class: "size", text: sizeText(file.bytes.length)}),
      element("td", {}, downloadLink(file, urls, {lazy: true})))));
    shown += next.length;
    const rest = files.length - shown;
    more.hidden = rest === 0;
    more.textContent = `Show ${Math.min(rest, LIST_PAGE).toLocaleString("en")} more of ${rest.toLocaleString("en")}`;
  };
  more.addEventListener("click", showMore);
  showMore();
  const count = files.length.toLocaleString("en");
  return element("section", {class: "file-list", "data-preview": "list"},
    element("p", {class: "info", text: `${count} more ${files.length === 1 ? "file" : "files"}, without previews:`}),
    element("table", {class: "table"}, body), more);
}

// A fresh task, so that the page paints and answers input between two previews.
function nextTask() {
  if (globalThis.scheduler && scheduler.yield) return scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
}

let urls = [];
let generation = 0;  // the number of the latest renderFiles; an older one stops drawing

// The cards of a run's files, in the order given: the first MAX_PREVIEWS with their previews,
// drawn one a task after the cards are in place, then the list of the others. The promise is
// resolved once every preview is drawn, or once a later call took the container over.
export async function renderFiles(container, files) {
  const mine = ++generation;
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  if (playing) playing.stop();
  const cards = files.slice(0, MAX_PREVIEWS).map((file) => fileCard(file, urls));
  container.replaceChildren(...cards.map((c) => c.card));
  if (files.length > MAX_PREVIEWS) container.append(fileList(files.slice(MAX_PREVIEWS), urls));
  for (const {draw} of cards) {
    await nextTask();
    if (mine !== generation) return;
    draw();
  }
}
