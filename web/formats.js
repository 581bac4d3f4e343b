// Readers of the files a script writes, for the previews: WAV, binary PPM, Standard MIDI Files and
// JSON. Each takes the file's bytes and returns plain data, or throws an Error that says what is
// wrong with the file.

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

// Binary PPM (P6) with a maximum value up to 255 or up to 65535: width, height and RGBA pixels.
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
  if (token() !== "P6") throw new Error("not a binary PPM (P6) file");
  const width = Number(token());
  const height = Number(token());
  const max = Number(token());
  if (!(width > 0 && height > 0 && max > 0 && max < 65536) || ![width, height, max].every(Number.isInteger)) {
    throw new Error("bad PPM header");
  }
  at += 1;  // the one white-space byte after the maximum value
  const wide = max > 255 ? 2 : 1;
  if (bytes.length - at < width * height * 3 * wide) throw new Error("PPM pixels cut short");
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    for (let c = 0; c < 3; c++) {
      const p = at + (i * 3 + c) * wide;
      const v = wide === 2 ? (bytes[p] << 8) | bytes[p + 1] : bytes[p];
      rgba[i * 4 + c] = Math.round((v * 255) / max);
    }
    rgba[i * 4 + 3] = 255;
  }
  return {width, height, max, rgba};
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
