// Readers of the files a script writes, for the previews: WAV, PPM and PGM (binary and plain text),
// Standard MIDI Files, JSON, sounds as text (.dat), and the texts that the Luvex library writes:
// ABC tunes and CSV tables. Each takes the file's bytes (or text) and returns plain data, or throws an Error that
// says what is wrong with the file.

function ascii(bytes, at, length) {
  return String.fromCharCode(...bytes.subarray(at, at + length));
}

// RIFF/WAVE with 8-, 16-, 24- or 32-bit integer PCM: the sample rate, the channel count and the
// first channel's samples scaled to -1 .. 1.
export function readWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12 || ascii(bytes, 0, 4) !== "RIFF" || ascii(bytes, 8, 4) !== "WAVE") {
    throw new Error("not a RIFF/WAVE file");
  }
  let format = null;
  let data = null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = ascii(bytes, at, 4);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === "fmt " && size >= 16 && body + 16 <= bytes.length) {
      format = {
        code: view.getUint16(body, true),
        channels: view.getUint16(body + 2, true),
        rate: view.getUint32(body + 4, true),
        bits: view.getUint16(body + 14, true),
      };
    } else if (id === "data") {
      data = {at: body, size: Math.min(size, bytes.length - body)};
    }
    at = body + size + (size & 1);
  }
  if (!format || !data) throw new Error("no fmt or data chunk");
  if (format.code !== 1 || ![8, 16, 24, 32].includes(format.bits) || format.channels < 1) {
    throw new Error("not integer PCM");
  }
  const width = format.bits / 8;
  const frame = width * format.channels;
  const count = Math.floor(data.size / frame);
  const samples = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    const p = data.at + i * frame;
    let v;
    if (width === 1) v = (bytes[p] - 128) / 128;
    else if (width === 2) v = view.getInt16(p, true) / 32768;
    else if (width === 3) v = (((bytes[p + 2] << 24) | (bytes[p + 1] << 16) | (bytes[p] << 8)) >> 8) / 8388608;
    else v = view.getInt32(p, true) / 2147483648;
    samples[i] = v;
  }
  return {rate: format.rate, channels: format.channels, bits: format.bits, samples, seconds: count / format.rate};
}

// A sound as text, in the .dat form that SoX reads and writes: comment lines that start with ";",
// among them "; Sample Rate R" and "; Channels N" before the first sample (one channel when there
// is no Channels line), then one line per frame: its time in seconds, then one value per channel
// from -1 to 1. Blank lines, comments between the samples and anything after a frame's values are
// passed over. Values beyond -1 .. 1 are clipped, as SoX clips them, and counted.
// Returns {rate, channels: [Float32Array per channel], frames, seconds, clipped}.
const DAT_NUMBER = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?$/;

export function readDat(text) {
  let rate = null;
  let count = 1;
  let channels = null;
  let frames = 0;
  let clipped = 0;
  const lines = text.split("\n");
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    const first = line.search(/\S/);
    if (first < 0) continue;
    if (line[first] === ";") {
      if (channels) continue;
      const field = /^;\s*(Sample\s+Rate|Channels)\s+(\S+)\s*$/.exec(line.slice(first));
      if (!field) continue;
      const value = Number(field[2]);
      if (field[1] === "Channels") {
        if (!(Number.isInteger(value) && value >= 1 && value <= 32)) throw new Error(`line ${n + 1}: "${field[2]}" is not a channel count from 1 to 32`);
        count = value;
      } else {
        if (!(value > 0 && value < Infinity)) throw new Error(`line ${n + 1}: "${field[2]}" is not a sample rate`);
        rate = value;
      }
      continue;
    }
    if (rate === null) throw new Error(`line ${n + 1}: a sample before the "; Sample Rate" line`);
    if (!channels) channels = Array.from({length: count}, () => new Float32Array(lines.length - n));
    const words = line.trim().split(/\s+/);
    if (words.length < count + 1) {
      throw new Error(`line ${n + 1}: ${words.length - 1} ${words.length === 2 ? "value" : "values"} after the time, not ${count}`);
    }
    for (let c = 0; c < count; c++) {
      const word = words[c + 1];
      if (!DAT_NUMBER.test(word)) throw new Error(`line ${n + 1}: "${word.slice(0, 16)}" is not a number`);
      let v = Number(word);
      if (v > 1 || v < -1) {
        v = v > 1 ? 1 : -1;
        clipped++;
      }
      channels[c][frames] = v;
    }
    frames++;
  }
  if (rate === null) throw new Error('no "; Sample Rate" line');
  const samples = channels ? channels.map((c) => c.subarray(0, frames)) : Array.from({length: count}, () => new Float32Array(0));
  return {rate, channels: samples, frames, seconds: frames / rate, clipped};
}

// Netpbm pictures: colour PPM and grey PGM, binary (P6, P5) or plain text (P3, P2), with a
// maximum value up to 255 or up to 65535: width, height and RGBA pixels.
const NETPBM = {P6: {channels: 3, binary: true}, P5: {channels: 1, binary: true},
  P3: {channels: 3, binary: false}, P2: {channels: 1, binary: false}};

export function readPpm(bytes) {
  let at = 0;
  const token = () => {
    for (;;) {
      while (at < bytes.length && /\s/.test(String.fromCharCode(bytes[at]))) at++;
      if (bytes[at] !== 35) break;  // "#" starts a comment up to the line's end
      while (at < bytes.length && bytes[at] !== 10) at++;
    }
    const start = at;
    while (at < bytes.length && !/\s/.test(String.fromCharCode(bytes[at]))) at++;
    return ascii(bytes, start, at - start);
  };
  const magic = token();
  const form = NETPBM[magic];
  if (!form) throw new Error("not a PPM or PGM file (P6, P5, P3 or P2)");
  const width = Number(token());
  const height = Number(token());
  const max = Number(token());
  if (!(width > 0 && height > 0 && max > 0 && max < 65536) || ![width, height, max].every(Number.isInteger)) {
    throw new Error("bad " + magic + " header");
  }
  const count = width * height * form.channels;
  let sample;
  if (form.binary) {
    at += 1;  // the one white-space byte after the maximum value
    const wide = max > 255 ? 2 : 1;
    if (bytes.length - at < count * wide) throw new Error("PPM pixels cut short");
    sample = (k) => {
      const p = at + k * wide;
      return wide === 2 ? (bytes[p] << 8) | bytes[p + 1] : bytes[p];
    };
  } else {
    // Plain text: the samples are decimal numbers between white space, comments allowed.
    const words = new TextDecoder("latin1").decode(bytes.subarray(at)).replace(/#[^\n]*/g, " ").split(/\s+/);
    const values = new Uint16Array(count);
    let k = 0;
    for (const word of words) {
      if (word === "") continue;
      if (k === count) break;
      const v = /^\d+$/.test(word) ? Number(word) : NaN;
      if (!(v <= max)) throw new Error(`sample ${k + 1} is "${word.slice(0, 12)}", not a number from 0 to ${max}`);
      values[k++] = v;
    }
    if (k < count) throw new Error(`${magic} pixels cut short: ${k} of ${count} samples`);
    sample = (k) => values[k];
  }
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    for (let c = 0; c < 3; c++) {
      const v = sample(i * form.channels + (form.channels === 3 ? c : 0));
      rgba[i * 4 + c] = Math.round((v * 255) / max);
    }
    rgba[i * 4 + 3] = 255;
  }
  return {format: magic, width, height, max, rgba};
}

// A Standard MIDI File: its ticks per quarter note, tempo changes and notes (channel, pitch,
// velocity, start and length in ticks) from every track, notes in order of their start.
export function readMidi(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 14 || ascii(bytes, 0, 4) !== "MThd") throw new Error("not a MIDI file");
  const headerSize = view.getUint32(4);
  const format = view.getUint16(8);
  const trackCount = view.getUint16(10);
  const division = view.getUint16(12);
  if (division & 0x8000) throw new Error("time code divisions are not shown");
  const notes = [];
  const tempos = [];
  let at = 8 + headerSize;
  let lastTick = 0;
  for (let t = 0; t < trackCount && at + 8 <= bytes.length; t++) {
    if (ascii(bytes, at, 4) !== "MTrk") throw new Error("track " + t + " has no MTrk header");
    const end = Math.min(at + 8 + view.getUint32(at + 4), bytes.length);
    let p = at + 8;
    let tick = 0;
    let status = 0;
    const open = new Map();  // channel * 128 + pitch -> started notes
    const varlen = () => {
      let value = 0;
      for (let i = 0; i < 4 && p < end; i++) {
        const b = bytes[p++];
        value = (value << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
      }
      return value;
    };
    const close = (channel, pitch) => {
      const started = open.get(channel * 128 + pitch);
      if (started && started.length) {
        const note = started.shift();
        note.length = tick - note.start;
      }
    };
    while (p < end) {
      tick += varlen();
      let b = bytes[p];
      if (b & 0x80) {
        p++;
        if (b < 0xf0) status = b;
      } else {
        b = status;  // running status: the byte read is the first data byte
      }
      if (b === 0xff) {
        const type = bytes[p++];
        const length = varlen();
        if (type === 0x51 && length === 3) {
          tempos.push({tick, microsPerQuarter: (bytes[p] << 16) | (bytes[p + 1] << 8) | bytes[p + 2]});
        }
        p += length;
        if (type === 0x2f) break;
      } else if (b === 0xf0 || b === 0xf7) {
        p += varlen();
      } else if (b >= 0x80) {
        const kind = b & 0xf0;
        const channel = b & 0x0f;
        const d1 = bytes[p++];
        const d2 = kind === 0xc0 || kind === 0xd0 ? 0 : bytes[p++];
        if (kind === 0x90 && d2 > 0) {
          const note = {channel, pitch: d1, velocity: d2, start: tick, length: 0};
          notes.push(note);
          const key = channel * 128 + d1;
          if (!open.has(key)) open.set(key, []);
          open.get(key).push(note);
        } else if (kind === 0x80 || kind === 0x90) {
          close(channel, d1);
        }
      } else {
        throw new Error("data byte without a status at byte " + p);
      }
    }
    for (const started of open.values()) for (const note of started) note.length = Math.max(tick - note.start, 0);
    lastTick = Math.max(lastTick, tick);
    at = end;
  }
  notes.sort((a, b) => a.start - b.start || a.pitch - b.pitch);
  tempos.sort((a, b) => a.tick - b.tick);
  return {format, ticksPerQuarter: division, notes, tempos, lastTick};
}

const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

// "C4" for MIDI note 60.
export function pitchName(pitch) {
  return NOTE_NAMES[pitch % 12] + (Math.floor(pitch / 12) - 1);
}

// The time in seconds of a tick, by the file's tempo changes (120 bpm until the first one).
export function tickSeconds(midi, tick) {
  let seconds = 0;
  let from = 0;
  let micros = 500000;
  for (const tempo of midi.tempos) {
    if (tempo.tick >= tick) break;
    seconds += ((tempo.tick - from) * micros) / midi.ticksPerQuarter / 1e6;
    from = tempo.tick;
    micros = tempo.microsPerQuarter;
  }
  return seconds + ((tick - from) * micros) / midi.ticksPerQuarter / 1e6;
}

// The tick at a time in seconds: tickSeconds turned round.
export function secondsTick(midi, seconds) {
  let at = 0;
  let from = 0;
  let micros = 500000;
  for (const tempo of midi.tempos) {
    const next = at + ((tempo.tick - from) * micros) / midi.ticksPerQuarter / 1e6;
    if (next >= seconds) break;
    at = next;
    from = tempo.tick;
    micros = tempo.microsPerQuarter;
  }
  return from + ((seconds - at) * 1e6 * midi.ticksPerQuarter) / micros;
}

// JSON text laid out with two-blank indentation. Every token is kept as written (numbers are not
// re-read, so 1e400 or -0 stay as they are); the text must parse as JSON.
export function prettyJson(text) {
  JSON.parse(text);
  let out = "";
  let depth = 0;
  const newline = () => "\n" + "  ".repeat(depth);
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (text[j] !== '"') j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j;
    } else if (c === "{" || c === "[") {
      const close = c === "{" ? "}" : "]";
      let j = i + 1;
      while (/\s/.test(text[j])) j++;
      if (text[j] === close) {
        out += c + close;
        i = j;
      } else {
        depth++;
        out += c + newline();
      }
    } else if (c === "}" || c === "]") {
      depth--;
      out += newline() + c;
    } else if (c === ",") {
      out += "," + newline();
    } else if (c === ":") {
      out += ": ";
    } else if (!/\s/.test(c)) {
      out += c;
    }
  }
  return out;
}

// A tune in ABC notation, in the part of it that the library's music.abc writes: the header
// fields X, T, M, L, Q, V and K, notes with accidentals, octave marks and lengths, rests, chords,
// bar lines, voices and "%%MIDI program" lines, besides chord names and annotations in quotes,
// decorations, slurs and ties, which are passed over. The result has the form readMidi gives
// (480 ticks a quarter note, a channel per voice in the order the voices first appear), with the
// tune's title and voice count, so the piano roll shows and plays it. Only the first tune of a
// file is read.
const ABC_TICKS = 480;
const ABC_LETTERS = {C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11};
const ABC_ACCIDENTALS = {"^^": 2, "^": 1, "=": 0, "_": -1, "__": -2};

function abcFraction(text, what) {
  const m = /^\s*(\d+)\s*\/\s*(\d+)\s*$/.exec(text);
  if (!m || Number(m[2]) === 0) throw new Error(`${what} "${text}" is not a fraction such as 1/8`);
  return Number(m[1]) / Number(m[2]);
}

// The sharps (positive) or flats (negative) of a key such as "D", "F#m", "Bb", "Edor".
function abcKeyShifts(key) {
  const shifts = {};
  const m = /^\s*([A-G])([#b]?)\s*([A-Za-z]*)/.exec(key);
  if (!m) return shifts;  // K:none, K:HP and the like: no signature
  const majorFifths = {C: 0, G: 1, D: 2, A: 3, E: 4, B: 5, F: -1};
  const modes = {"": 0, maj: 0, ion: 0, m: -3, min: -3, aeo: -3, dor: -2, mix: -1, lyd: 1, phr: -4, loc: -5};
  const mode = m[3].toLowerCase();
  const fifths = majorFifths[m[1]] + (m[2] === "#" ? 7 : m[2] === "b" ? -7 : 0) + (modes[mode === "m" ? "m" : mode.slice(0, 3)] ?? 0);
  const order = fifths >= 0 ? "FCGDAEB" : "BEADGCF";
  for (let i = 0; i < Math.min(Math.abs(fifths), 7); i++) shifts[order[i]] = fifths >= 0 ? 1 : -1;
  return shifts;
}

export function readAbc(text) {
  let title = "";
  let metre = null;
  let unit = null;
  let microsPerQuarter = 500000;
  let key = {};
  let body = false;
  let tunes = 0;
  const voices = new Map();  // id -> {channel, tick, program, bar}
  let voice = null;
  const notes = [];
  const voiceNamed = (id) => {
    if (!voices.has(id)) voices.set(id, {channel: voices.size, tick: 0, program: 0, bar: {}});
    return voices.get(id);
  };
  const unitTicks = () => 4 * ABC_TICKS * (unit ?? (metre !== null && metre < 0.75 ? 1 / 16 : 1 / 8));
  const lines = text.split(/\r?\n/);
  for (let n = 0; n < lines.length; n++) {
    const where = `line ${n + 1}`;
    const raw = lines[n];
    const program = /^%%MIDI\s+program\s+(\d+)/.exec(raw);
    if (program) {
      if (voice) voice.program = Number(program[1]);
      continue;
    }
    const line = raw.replace(/%.*$/, "");
    const field = /^([A-Za-z]):(.*)$/.exec(line.trim());
    if (field) {
      const [, name, value] = field;
      if (name === "X") {
        if (++tunes > 1) break;
      } else if (name === "T") {
        title = title || value.trim();
      } else if (name === "M") {
        const m = value.trim();
        metre = m === "C" ? 1 : m === "C|" ? 1 : m === "none" ? null : abcFraction(m, "the metre");
      } else if (name === "L") {
        unit = abcFraction(value, "the unit length");
      } else if (name === "Q") {
        const q = /^\s*(?:(\d+)\/(\d+)\s*=\s*)?(\d+(?:\.\d+)?)\s*$/.exec(value);
        if (!q || Number(q[3]) <= 0) throw new Error(`${where}: the tempo "${value.trim()}" is not of the form 1/4=120`);
        const beat = q[1] ? Number(q[1]) / Number(q[2]) : unit ?? 1 / 8;
        microsPerQuarter = Math.round(60e6 / (Number(q[3]) * beat * 4));
      } else if (name === "K") {
        key = abcKeyShifts(value);
        body = true;
        voice = voice || voiceNamed("1");
      } else if (name === "V") {
        voice = voiceNamed(value.trim().split(/\s+/)[0]);
      }
      continue;
    }
    if (!body) continue;
    let i = 0;
    const readLength = () => {
      const m = /^(\d*)((?:\/\d*)*)/.exec(line.slice(i));
      i += m[0].length;
      let length = m[1] ? Number(m[1]) : 1;
      for (const slash of m[2].match(/\/\d*/g) || []) length /= slash.length > 1 ? Number(slash.slice(1)) : 2;
      return length;
    };
    // One note at i: its MIDI number and length in units, or null when no note stands there.
    const readNote = () => {
      const m = /^(\^\^|\^|__|_|=)?([A-Ga-g])([,']*)/.exec(line.slice(i));
      if (!m) return null;
      i += m[0].length;
      const letter = m[2].toUpperCase();
      let octave = m[2] === letter ? 0 : 1;
      for (const mark of m[3]) octave += mark === "'" ? 1 : -1;
      const place = letter + octave;
      if (m[1] !== undefined) voice.bar[place] = ABC_ACCIDENTALS[m[1]];
      const shift = place in voice.bar ? voice.bar[place] : key[letter] || 0;
      return {pitch: 60 + ABC_LETTERS[letter] + 12 * octave + shift, length: readLength()};
    };
    const sound = (pitch, units) => {
      if (pitch < 0 || pitch > 127) throw new Error(`${where}: a note beyond the MIDI range`);
      notes.push({channel: voice.channel, pitch, velocity: 90, start: Math.round(voice.tick), length: Math.round(units * unitTicks())});
    };
    while (i < line.length) {
      const c = line[i];
      if (/\s/.test(c) || c === "-" || c === "(" || c === ")" || c === "." || c === "~") {
        i++;
      } else if (c === "|" || c === ":" || (c === "[" && line[i + 1] === "|")) {
        while (/[|:\]]/.test(line[i] || "") || (line[i] === "[" && line[i + 1] === "|")) i++;
        while (/\d/.test(line[i] || "")) i++;  // the number of an ending
        voice.bar = {};  // accidentals hold to the end of their bar
      } else if (c === '"' || c === "!") {
        const end = line.indexOf(c, i + 1);
        if (end < 0) throw new Error(`${where}: ${c} without its closing ${c}`);
        i = end + 1;
      } else if (c === "[" && /^\[[A-Za-z]:/.test(line.slice(i))) {
        const end = line.indexOf("]", i);
        if (end < 0) throw new Error(`${where}: an inline field without its ]`);
        const inline = /^\[([A-Za-z]):(.*)\]$/.exec(line.slice(i, end + 1));
        if (inline && inline[1] === "V") voice = voiceNamed(inline[2].trim().split(/\s+/)[0]);
        if (inline && inline[1] === "K") key = abcKeyShifts(inline[2]);
        i = end + 1;
      } else if (c === "[") {
        i++;
        const chord = [];
        for (;;) {
          while (line[i] === " ") i++;
          const note = readNote();
          if (!note) break;
          chord.push(note);
        }
        if (line[i] !== "]" || chord.length === 0) throw new Error(`${where}: a chord without its notes and ]`);
        i++;
        const length = readLength();
        for (const note of chord) sound(note.pitch, note.length * length);
        voice.tick += chord[0].length * length * unitTicks();
      } else if (c === "z" || c === "x") {
        i++;
        voice.tick += readLength() * unitTicks();
      } else {
        const note = readNote();
        if (!note) throw new Error(`${where}: "${c}" is not in the part of ABC shown here`);
        sound(note.pitch, note.length);
        voice.tick += note.length * unitTicks();
      }
    }
  }
  if (!body) throw new Error("no K: field, so no tune");
  let lastTick = 0;
  for (const v of voices.values()) lastTick = Math.max(lastTick, Math.round(v.tick));
  notes.sort((a, b) => a.start - b.start || a.pitch - b.pitch);
  const programs = [...voices.values()].map((v) => v.program);
  return {format: 1, ticksPerQuarter: ABC_TICKS, notes, tempos: [{tick: 0, microsPerQuarter}], lastTick,
    title, voices: voices.size, programs};
}

// CSV as spreadsheets write it: rows of cells between commas, ended by a line feed or CR LF; a
// cell in double quotes may hold commas, line ends and doubled double quotes. Rows as arrays of
// texts; a final line end makes no empty row.
export function readCsv(text) {
  const rows = [];
  let row = [];
  let cell = "";
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"' && cell === "") {
      let j = i + 1;
      for (;;) {
        const q = text.indexOf('"', j);
        if (q < 0) throw new Error(`a quoted cell in row ${rows.length + 1} runs to the end of the file`);
        cell += text.slice(j, q);
        if (text[q + 1] === '"') {
          cell += '"';
          j = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
    } else if (c === ",") {
      row.push(cell);
      cell = "";
      i++;
    } else if (c === "\n" || (c === "\r" && text[i + 1] === "\n")) {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      i += c === "\r" ? 2 : 1;
    } else {
      cell += c;
      i++;
    }
  }
  if (cell !== "" || row.length) {
    row.push(cell);
    rows.push(row);
  }
  return rows;
}
