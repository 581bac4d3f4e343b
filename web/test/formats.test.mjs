// The previews' readers on the forms a script can write but the examples never do: PPM comments
// and 16-bit samples, plain P3 and P2, MIDI running status and note-offs as zero-velocity
// note-ons, 8-bit WAV, sounds as text in every layout SoX reads, JSON whose tokens must survive
// the layout unchanged, ABC key signatures, accidentals and lengths, CSV quoting.
import assert from "node:assert/strict";
import {test} from "node:test";
import {
  pitchName, prettyJson, readAbc, readCsv, readDat, readMidi, readPpm, readWav, secondsTick, tickSeconds,
} from "../formats.js";

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...Buffer.from(p, "latin1")] : p)));

test("PPM: comments in the header, one- and two-byte samples", () => {
  const small = readPpm(bytes("P6\n# made by hand\n2 1 # width height\n255\n", [255, 0, 10, 1, 2, 3]));
  assert.deepEqual([small.width, small.height, Array.from(small.rgba)], [2, 1, [255, 0, 10, 255, 1, 2, 3, 255]]);
  const wide = readPpm(bytes("P6 1 1 65535 ", [0xff, 0xff, 0x80, 0x00, 0x00, 0x00]));
  assert.deepEqual(Array.from(wide.rgba), [255, 128, 0, 255]);
  assert.throws(() => readPpm(bytes("P4\n1 1\n0\n")), /not a PPM or PGM/);
  assert.throws(() => readPpm(bytes("P6 2 2 255\n", [1, 2, 3])), /cut short/);
  const grey = readPpm(bytes("P5 2 1 255\n", [0, 200]));
  assert.deepEqual([grey.format, Array.from(grey.rgba)], ["P5", [0, 0, 0, 255, 200, 200, 200, 255]]);
});

test("PPM and PGM as plain text: comments anywhere, any white space, the maximum value", () => {
  const colour = readPpm(bytes("P3\n# a comment\n2 1\n15\n15 0 0 # red\n  0\t15\n15\n"));
  assert.deepEqual([colour.format, colour.width, colour.height, Array.from(colour.rgba)],
    ["P3", 2, 1, [255, 0, 0, 255, 0, 255, 255, 255]]);
  const grey = readPpm(bytes("P2 3 1 255 0 128 255"));
  assert.deepEqual(Array.from(grey.rgba), [0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255]);
  assert.throws(() => readPpm(bytes("P3 2 1 255 1 2 3 4 5")), /cut short: 5 of 6/);
  assert.throws(() => readPpm(bytes("P2 2 1 255 1 256")), /sample 2 is "256"/);
  assert.throws(() => readPpm(bytes("P2 1 1 255 -1")), /not a number/);
});

test("MIDI: running status, zero-velocity note-offs, tempo and tick times", () => {
  const track = [
    0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,  // 120 bpm -> 500000 us a beat
    0x00, 0x91, 60, 100,  // note on, channel 2
    0x00, 64, 90,  // running status: a second note on
    0x83, 0x60, 60, 0,  // 480 ticks later: note on, velocity 0 = off
    0x00, 0x81, 64, 0,  // note off
    0x00, 0xff, 0x2f, 0x00,
  ];
  const file = bytes("MThd", [0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0], "MTrk", [0, 0, 0, track.length], track);
  const midi = readMidi(file);
  assert.equal(midi.ticksPerQuarter, 480);
  assert.deepEqual(midi.notes.map((n) => [n.channel, n.pitch, n.velocity, n.start, n.length]),
    [[1, 60, 100, 0, 480], [1, 64, 90, 0, 480]]);
  assert.equal(tickSeconds(midi, 960), 1);
  // Across a tempo change: 480 ticks at 120 bpm, then 60 bpm.
  const changing = {ticksPerQuarter: 480, tempos: [{tick: 0, microsPerQuarter: 500000}, {tick: 480, microsPerQuarter: 1000000}]};
  assert.deepEqual([0, 240, 480, 720, 960].map((t) => tickSeconds(changing, t)), [0, 0.25, 0.5, 1, 1.5]);
  assert.deepEqual([0, 0.25, 0.5, 1, 1.5].map((s) => secondsTick(changing, s)), [0, 240, 480, 720, 960]);
  assert.deepEqual([pitchName(60), pitchName(69), pitchName(0)], ["C4", "A4", "C-1"]);
});

test("WAV: 8-bit and 16-bit samples, chunks before the data", () => {
  const wav = (bits, data) => {
    const header = Buffer.alloc(36 + 12);
    header.write("RIFF", 0, "latin1");
    header.writeUInt32LE(40 + data.length, 4);
    header.write("WAVE", 8, "latin1");
    header.write("LIST", 12, "latin1");
    header.writeUInt32LE(4, 16);
    header.write("INFO", 20, "latin1");
    header.write("fmt ", 24, "latin1");
    header.writeUInt32LE(16, 28);
    header.writeUInt16LE(1, 32);
    header.writeUInt16LE(1, 34);
    header.writeUInt32LE(8000, 36);
    header.writeUInt16LE(bits, 46);
    const tail = Buffer.alloc(8);
    tail.write("data", 0, "latin1");
    tail.writeUInt32LE(data.length, 4);
    return new Uint8Array(Buffer.concat([header, tail, Buffer.from(data)]));
  };
  assert.deepEqual(Array.from(readWav(wav(8, [0, 128, 192])).samples), [-1, 0, 0.5]);
  const sixteen = readWav(wav(16, [0x00, 0x80, 0xff, 0x7f]));
  assert.deepEqual(Array.from(sixteen.samples), [-1, 32767 / 32768]);
  assert.equal(sixteen.seconds, 2 / 8000);
});

test("sounds as text: the header, any white space, comments, CR LF, clipping, and what is wrong", () => {
  const sound = readDat("; Sample Rate 8000\r\n;   Channels   2\r\n\r\n  0\t0.5  -0.25 extra\r\n; a comment\r\n1.25e-4 -1.5 .5\r\n");
  assert.deepEqual([sound.rate, sound.frames, sound.seconds, sound.clipped], [8000, 2, 2 / 8000, 1]);
  assert.deepEqual(sound.channels.map((c) => Array.from(c)), [[0.5, -1], [-0.25, 0.5]]);
  // One channel when no line says otherwise; a "; Channels" among the samples is a comment.
  const mono = readDat("; Sample Rate 44100\n0 0.125\n; Channels 2\n1 -0.125\n");
  assert.deepEqual([mono.channels.length, Array.from(mono.channels[0])], [1, [0.125, -0.125]]);
  assert.deepEqual(readDat("; Sample Rate 22050\n; Channels 1\n").frames, 0);
  for (const [text, message] of [
    ["0 0.5\n", /line 1: a sample before the "; Sample Rate" line/],
    ["; Channels 1\n", /no "; Sample Rate" line/],
    ["; Sample Rate 0\n", /line 1: "0" is not a sample rate/],
    ["; Sample Rate 8000\n; Channels 0\n", /line 2: "0" is not a channel count/],
    ["; Sample Rate 8000\n; Channels 2\n0 0.5 0.5\n1 0.5\n", /line 4: 1 value after the time, not 2/],
    ["; Sample Rate 8000\n0 inf\n", /line 2: "inf" is not a number/],
    ["; Sample Rate 8000\n0 0.5x\n", /line 2: "0.5x" is not a number/],
  ]) {
    assert.throws(() => readDat(text), message, JSON.stringify(text));
  }
});

test("JSON is laid out with every token as written", () => {
  assert.equal(prettyJson('{"a":[1e400,-0,0.30000000000000004],"b":{},"c":[],"d":"x{,}\\"]"}'),
    '{\n  "a": [\n    1e400,\n    -0,\n    0.30000000000000004\n  ],\n  "b": {},\n  "c": [],\n  "d": "x{,}\\"]"\n}');
  assert.throws(() => prettyJson("{'a': 1}"));
});

test("ABC: header fields, lengths, octave marks, key signatures, accidentals to the bar's end", () => {
  const tune = readAbc([
    "X:1", "T:Test", "M:3/4", "L:1/4", "Q:1/4=90", "K:D",
    "% F and C are sharp in D; an accidental holds to the end of its bar",
    "F =F F | F C,2 | c' z/2 d// e3/2 |]",
  ].join("\n"));
  assert.equal(tune.title, "Test");
  assert.equal(tune.tempos[0].microsPerQuarter, Math.round(60e6 / 90));
  assert.deepEqual(tune.notes.map((n) => [n.pitch, n.start, n.length]), [
    [66, 0, 480], [65, 480, 480], [65, 960, 480], [66, 1440, 480], [49, 1920, 960],
    [85, 2880, 480], [74, 3600, 120], [76, 3720, 720],
  ]);
  assert.equal(tune.lastTick, 4440);
  // Keys: minor and flat keys, modes, and a key without a signature.
  const pitches = (key, notes) => readAbc(`X:1\nL:1/8\nK:${key}\n${notes}\n`).notes.map((n) => n.pitch);
  assert.deepEqual(pitches("Bb", "BEA"), [70, 63, 69]);
  assert.deepEqual(pitches("Em", "F"), [66]);
  assert.deepEqual(pitches("Ador", "F"), [66]);
  assert.deepEqual(pitches("none", "F^^F__B"), [65, 67, 69]);
});

test("ABC: what the library writes: chords, voices, programs, the default unit", () => {
  const tune = readAbc([
    "X:1", "T:Two", "M:4/4", "Q:1/4=120", "V:1", "V:2", "K:A",
    "V:1", "=A2^c2 | =e8 ||", "V:2", "%%MIDI program 48", "[=A,^C=E]4 z4 | [=D,^F,]8 ||",
  ].join("\n"));
  assert.equal(tune.voices, 2);
  assert.deepEqual(tune.programs, [0, 48]);
  assert.deepEqual(tune.notes.map((n) => [n.channel, n.pitch, n.start, n.length]), [
    [1, 57, 0, 960], [1, 61, 0, 960], [1, 64, 0, 960], [0, 69, 0, 480], [0, 73, 480, 480],
    [0, 76, 960, 1920], [1, 50, 1920, 1920], [1, 54, 1920, 1920],
  ]);
  // Only the first tune of a file; annotations and decorations are passed over.
  assert.equal(readAbc('X:1\nK:C\n"Am"!p!C\nX:2\nK:C\nDEF\n').notes.length, 1);
  assert.throws(() => readAbc("X:1\nT:no key\nCDE\n"), /no K: field/);
  assert.throws(() => readAbc("X:1\nK:C\nC>D\n"), /">" is not in the part of ABC/);
  assert.throws(() => readAbc("X:1\nK:C\n[CE\n"), /chord without/);
  assert.throws(() => readAbc("X:1\nQ:fast\nK:C\n"), /tempo "fast"/);
});

test("CSV: quoted cells with commas, line ends and doubled quotes; LF and CR LF rows", () => {
  assert.deepEqual(readCsv('"a, b",2,"say ""hi"""\n"two\nlines",,x\r\nlast'),
    [["a, b", "2", 'say "hi"'], ["two\nlines", "", "x"], ["last"]]);
  assert.deepEqual(readCsv("a,b\n"), [["a", "b"]]);
  assert.deepEqual(readCsv(""), []);
  assert.throws(() => readCsv('a,"open\n'), /runs to the end/);
});
