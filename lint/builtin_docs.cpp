// The built-ins' texts. The parameter rows of the writers are the README's tables, word for word;
// tests/lsp/check_builtin_docs.py holds the two together.
#include "lint/builtin_docs.h"

namespace luvex::lint {
namespace {

// What every writer but fs.write_text adds to its result.
constexpr std::string_view kWrites =
    "; true when the file was written, false (and nothing written) when it refuses its arguments "
    "or cannot open the file";

// Shared by the rows of the built-ins that write a file, from fs.write_text to
// wendrel.write_bundle_manifest, so one edit here changes the documentation of them all, and the
// README's tables have to change with it. The four texts are, in order, the name, the meaning, the
// unit and the accepted values, which builtin_markdown prints as the columns of one table row.
// fs.exists and fs.read_text describe their own path instead, since theirs is not a file to write.
const ParamDoc kPath{"path", "the file to write, relative to the working folder", "path",
                     "a string naming a file in an existing folder; any other value is the empty "
                     "path, which cannot be opened"};
// For the functions of one plain number: isn, ics, isx, isy, abs and sqrt. The rows of sin, cos
// and tan spell out their own x because its unit is radians. "0 when missing" goes with a minimum
// of 0 arguments in those rows: a call without x still reaches the built-in.
const ParamDoc kX{"x", "the argument", "number", "any; 0 when missing"};

// Shared by the two WAV writers. The upper bound is on the product, so the longest file depends on
// the rate: at 44,100 samples per second it is just under 48,696 seconds (2,147,483,630 / 44,100),
// about 13.5 hours, and at the lowest rate, 8,000, about 268,435 seconds. sleep has a `seconds` of
// its own, with other limits.
const ParamDoc kSeconds{"seconds", "length", "seconds",
                        "above 0; `seconds × sample_rate` below 2,147,483,630 samples"};
const ParamDoc kGain{"gain",
                     "the level: the voices are averaged, then multiplied by `gain`; values past ±1 "
                     "are clipped",
                     "factor (1 = full scale)", "any; 0 to 1 without clipping (with `depth` 0)"};
// Goes with kSeconds in both WAV writers: raising the rate shortens the longest length that
// kSeconds allows.
const ParamDoc kSampleRate{"sample_rate", "samples per second", "Hz", "8,000 or more"};

// Holds the one copy of the documentation, which both the listing and the lookup below read. The
// rows are built on the first call, which the language makes safe even when several threads arrive
// at once, and stay unchanged until the program ends. That lifetime is what lets builtin_docs and
// builtin_doc hand out views and pointers into them.
const std::vector<BuiltinDoc>& table() {
  // Each row gives the name, a second name or an empty text, the call as shown to the reader, the
  // fewest arguments, the result, and the parameters in the order of the call. The fewest
  // arguments are either 0, where the call works with arguments left out, or the full number of
  // parameters. The result text starts with its type and has no full stop, because
  // builtin_markdown may add to the sentence before closing it. Names and second names must differ
  // across rows, as the lookup stops at the first match.
  static const std::vector<BuiltinDoc> rows = {
      {"isn", "", "isn(x)", 0, "a number: the series 2 sin(x/2), between −2 and 2", {kX}},
      {"ics", "", "ics(x)", 0, "a number: the series 2 cos(x/2), between −2 and 2", {kX}},
      {"isx", "", "isx(x)", 0, "a number: 1 − isn(x)", {kX}},
      {"isy", "", "isy(x)", 0, "a number: 1 − isn(x − π/2)", {kX}},
      {"sin", "series_sin", "sin(x)", 0, "a number: the series sine of x",
       {{"x", "the angle", "radians", "any; 0 when missing"}}},
      {"cos", "series_cos", "cos(x)", 0, "a number: the series cosine of x",
       {{"x", "the angle", "radians", "any; 0 when missing"}}},
      {"tan", "", "tan(x)", 0,
       "a number: the series tangent of x; +inf or −inf where the cosine vanishes",
       {{"x", "the angle", "radians", "any; 0 when missing"}}},
      {"isn_inv", "isn.inverse", "isn_inv(y)", 0,
       "a number: 2 asin(y/2), with y/2 clamped to −1 … 1",
       {{"y", "a value of isn", "number", "−2 to 2; values beyond are clamped"}}},
      {"ics_inv", "ics.inverse", "ics_inv(y)", 0,
       "a number: 2 acos(y/2), with y/2 clamped to −1 … 1",
       {{"y", "a value of ics", "number", "−2 to 2; values beyond are clamped"}}},
      {"meum.residual", "", "meum.residual(p)", 0, "a number: ((2^p − p⁴) − p²) + p",
       {{"p", "the exponent", "number", "any; 0 when missing"}}},
      {"eqr.z", "", "eqr.z(a, b, c)", 3,
       "a number: a × b + c, the product rounded first; with fewer than 3 arguments it is no "
       "built-in and yields null",
       {{"a", "first factor", "number", "any"},
        {"b", "second factor", "number", "any"},
        {"c", "what is added", "number", "any"}}},
      {"finite.index", "", "finite.index(n)", 0, "a number: n reduced into 0 … 134964355",
       {{"n", "the number to reduce, truncated to a 64-bit integer", "integer",
         "any; NaN and values beyond 64 bits count as −2^63"}}},
      {"finite.hash", "", "finite.hash(text)", 1,
       "a number: the case-folded finite hash of a text, 0 … 134964355",
       {{"text", "what is hashed", "text", "a string; any other value hashes the empty text"}}},
      {"grep.count", "", "grep.count(text, word)", 2,
       "a number: how often the word occurs as a token of the text, ignoring case; 0 for a word "
       "with a blank or other separator in it",
       {{"text", "where to search", "text", "a string; any other value is the empty text"},
        {"word", "the token to count", "text", "letters, digits, `_` and `.`"}}},
      {"compile.grep_count", "", "compile.grep_count(word)", 1,
       "a number: how often the word occurs as a token of the running program's text (imported "
       "text, comments and strings included)",
       {{"word", "the token to count", "text", "letters, digits, `_` and `.`"}}},
      {"compile.grep_first", "", "compile.grep_first(word)", 1,
       "a number: the line of the running program's text where the word first occurs as a "
       "token; 0 when it does not occur",
       {{"word", "the token to find", "text", "letters, digits, `_` and `.`"}}},
      {"abs", "", "abs(x)", 0, "a number: the magnitude of x (abs(−0) is +0)", {kX}},
      {"sqrt", "", "sqrt(x)", 0, "a number: the square root of x; NaN for negative x", {kX}},
      {"pow", "", "pow(a, b)", 2, "a number: a raised to the power b",
       {{"a", "the base", "number", "any"}, {"b", "the exponent", "number", "any"}}},
      {"min", "", "min(a, b)", 2, "a number: the smaller of a and b; a NaN gives the other",
       {{"a", "first value", "number", "any"}, {"b", "second value", "number", "any"}}},
      {"max", "", "max(a, b)", 2, "a number: the larger of a and b; a NaN gives the other",
       {{"a", "first value", "number", "any"}, {"b", "second value", "number", "any"}}},
      {"str", "", "str(v)", 1,
       "a text: v as print writes it (numbers as %.15g, \"true\", \"false\", \"null\")",
       {{"v", "the value to convert", "any", "any"}}},
      {"num", "", "num(v)", 1,
       "a number: v as a number (a string by its leading number, true as 1, null as 0)",
       {{"v", "the value to convert", "any", "any"}}},
      {"lower", "", "lower(text)", 1,
       "a text: the text in lower case, its first 4,095 bytes; the empty text for a value that "
       "is not a string",
       {{"text", "what to lower", "text", "a string"}}},
      {"env.get", "", "env.get(name)", 1,
       "a text: the environment variable's value; the empty text when it is not set",
       {{"name", "the variable's name", "text", "a string"}}},
      {"fs.exists", "", "fs.exists(path)", 1,
       "a boolean: true when the path exists; false otherwise and for a value that is not a "
       "string",
       {{"path", "what to look for", "path", "a string"}}},
      {"fs.read_text", "", "fs.read_text(path)", 1,
       "a text: the file's text up to its first NUL byte; the empty text when it cannot be read",
       {{"path", "the file to read", "path", "a string"}}},
      {"fs.write_text", "", "fs.write_text(path, text)", 2,
       "a boolean: true when the file was written; false when it cannot be opened",
       {kPath, {"text", "what to write", "text", "a string; any other value writes an empty file"}}},
      {"audio.write_groove_wav", "",
       "audio.write_groove_wav(path, seconds, base_hz, phase, gain, sample_rate)", 6,
       "a boolean: one tone of three partials as WAV",
       {kPath, kSeconds,
        {"base_hz", "the fundamental's frequency before `phase` moves it", "Hz", "any"},
        {"phase", "moves the fundamental by up to ±19.8 %", "radians", "any"},
        kGain, kSampleRate}},
      {"wendrel.abi_version", "", "wendrel.abi_version()", 0,
       "a number: the media module's interface version, 1", {}},
      {"wendrel.fingerprint", "", "wendrel.fingerprint(text, x, y, m, n)", 5,
       "a number: the fingerprint's low 53 bits",
       {{"text", "the text fingerprinted", "text", "a string; any other value is the empty text"},
        {"x", "first number mixed in", "number", "any"},
        {"y", "second number mixed in", "number", "any"},
        {"m", "first integer mixed in", "integer", "32 bits"},
        {"n", "second integer mixed in", "integer", "32 bits"}}},
      {"wendrel.fingerprint_hex", "", "wendrel.fingerprint_hex(text, x, y, m, n)", 5,
       "a text: the whole fingerprint as 16 lower-case hexadecimal digits",
       {{"text", "the text fingerprinted", "text", "a string; any other value is the empty text"},
        {"x", "first number mixed in", "number", "any"},
        {"y", "second number mixed in", "number", "any"},
        {"m", "first integer mixed in", "integer", "32 bits"},
        {"n", "second integer mixed in", "integer", "32 bits"}}},
      {"wendrel.canonical_hz", "", "wendrel.canonical_hz(base_hz, phase, depth, voice)", 4,
       "a number: the frequency voice `voice` of wendrel.write_wav sounds at; NaN where the "
       "arithmetic gives one",
       {{"base_hz", "the frequency the voices spread around", "Hz", "any"},
        {"phase", "moves the frequency", "radians", "any"},
        {"depth", "spreads the voices apart", "factor", "any"},
        {"voice", "which voice", "integer", "0 to 63"}}},
      {"wendrel.write_wav", "",
       "wendrel.write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices)", 8,
       "a boolean: a mix of up to 64 voices as WAV",
       {kPath, kSeconds,
        {"base_hz",
         "the frequency the voices spread around: voice j sounds at "
         "`wendrel.canonical_hz(base_hz, phase, depth, j)`, within about ±20 % + `depth`/4 of "
         "it, never below 1/16 of it",
         "Hz", "any"},
        {"phase", "moves every voice's frequency (through `isn(phase + j × 0.1976 × PHI)`)",
         "radians", "any"},
        {"depth",
         "spreads the voices apart (by up to `depth`/4 of `base_hz`) and raises the level by 1 + "
         "0.1976 × `depth`; 0 leaves the level to `gain`",
         "factor", "any; 0 to 1 keeps the spread moderate"},
        kGain, kSampleRate,
        {"voices", "how many voices", "count", "1 to 64 (others are clamped)"}}},
      {"wendrel.write_frame", "", "wendrel.write_frame(path, width, height, t, phase, offset, terms)",
       7, "a boolean: one PPM frame, a radial interference pattern",
       {kPath,
        {"width", "size of the image", "pixels", "1 or more"},
        {"height", "size of the image", "pixels", "1 or more"},
        {"t",
         "time: turns the pattern (it adds `t × MEUM` to the angle); step it to animate, as "
         "`frames.lx` does from 0 towards TAU",
         "radians", "any finite number"},
        {"phase", "turns the pattern as `t` does and shifts the red channel", "radians", "any"},
        {"offset", "shifts the rings outward or inward", "radians", "any"},
        {"terms", "how many waves are summed: more terms, finer detail", "count",
         "1 to 64; below 1 counts as 1, above 64 sums 64 and divides by `terms`, which fades the "
         "image"}}},
      {"wendrel.write_midi", "", "wendrel.write_midi(path, bpm, seed, steps, channels)", 5,
       "a boolean: a MIDI file of 16 notes per step",
       {kPath,
        {"bpm", "tempo", "quarter notes per minute",
         "above 0 (below about 3.58 the tempo is capped at its 24-bit maximum)"},
        {"seed", "chooses the notes; seeds that agree in their first six decimals give the same tune",
         "number", "any; `seed × 1,000,000` is taken as an integer"},
        {"steps", "16 notes per step", "count", "1 to 134,217,727; below 1 counts as 1"},
        {"channels", "the notes cycle through MIDI channels 1 to `channels`", "count",
         "1 to 16 (others are clamped)"}}},
      {"wendrel.write_world", "", "wendrel.write_world(path, seed, eqr, objects, size)", 5,
       "a boolean: a world document of up to 64 objects",
       {kPath,
        {"seed",
         "chooses the objects' places (`seed × 10⁹` taken as an integer); energies follow "
         "`isn(id × 0.1976 + seed)`",
         "number", "any"},
        {"eqr", "recorded in the document, no other effect", "number", "any"},
        {"objects", "how many objects; the first k are the same for any count", "count",
         "1 to 64 (others are clamped)"},
        {"size",
         "the side of the square the objects lie in: x and z within ±`size`/2; heights y are 8 "
         "to 56, energies about −0.5 to 1.5",
         "world units", "any integer"}}},
      {"wendrel.write_project", "",
       "wendrel.write_project(path, seed, base_hz, bpm, eqr, symbols, instruments, steps)", 8,
       "a boolean: a project document recording its arguments as they are",
       {kPath,
        {"seed", "recorded as text", "text", "a string"},
        {"base_hz", "recorded", "Hz", "any"},
        {"bpm", "recorded", "quarter notes per minute", "any"},
        {"eqr", "recorded", "number", "any"},
        {"symbols", "recorded as true or false", "integer", "0 is false, anything else true"},
        {"instruments", "recorded", "integer", "32 bits"},
        {"steps", "recorded", "integer", "32 bits"}}},
      {"wendrel.write_bundle_manifest", "",
       "wendrel.write_bundle_manifest(path, project, audio, image, midi, world, fingerprint)", 7,
       "a boolean: a bundle manifest recording six texts unchecked",
       {kPath,
        {"project", "the project document's path", "text", "a string"},
        {"audio", "the WAV file's path", "text", "a string"},
        {"image", "the PPM file's path", "text", "a string"},
        {"midi", "the MIDI file's path", "text", "a string"},
        {"world", "the world document's path", "text", "a string"},
        {"fingerprint", "usually `wendrel.fingerprint_hex(…)`", "text", "a string"}}},
      {"input", "", "input(prompt)", 0,
       "a text: one line read from standard input, without its line end; the empty text at the "
       "end of input",
       {{"prompt", "written first, without a line end, when it is a string", "text",
         "optional"}}},
      {"sleep", "", "sleep(seconds)", 0, "a boolean: true, after the wait",
       {{"seconds", "how long to wait", "seconds", "0 or more; negative waits not at all"}}},
      {"ot.mul", "", "ot.mul(a, b)", 2,
       "a number: a × b, but 0 × 0 is 1 and two negatives give a negative",
       {{"a", "first factor", "number", "any"}, {"b", "second factor", "number", "any"}}},
      {"ot.div", "", "ot.div(a, b)", 2, "a number: a / b; NaN for b = 0",
       {{"a", "the dividend", "number", "any"}, {"b", "the divisor", "number", "any"}}},
      {"ot.pow", "", "ot.pow(a, b)", 2, "a number: a raised to the power b, as pow",
       {{"a", "the base", "number", "any"}, {"b", "the exponent", "number", "any"}}},
      {"ot.root", "", "ot.root(a, b)", 2, "a number: a raised to the power 1/b",
       {{"a", "the radicand", "number", "any"}, {"b", "the degree of the root", "number", "any"}}},
      {"ot.phase", "", "ot.phase(a, b)", 2,
       "a number: the remainder of a / b, with the sign of a; NaN for b = 0",
       {{"a", "the dividend", "number", "any"}, {"b", "the divisor", "number", "any"}}},
  };
  // Returned by reference on purpose: a copy would die at the end of the caller's expression and
  // leave the pointers and spans taken from it dangling.
  return rows;
}

}  // namespace

// The rows in the order they are written above. The span owns nothing, but it stays valid for the
// rest of the run because the table is never resized or destroyed before exit.
std::span<const BuiltinDoc> builtin_docs() { return table(); }

// Finds a built-in by either of its names: "sin" and "series_sin" both give the row whose name is
// "sin", so a caller that needs the main name should read it from the result. Yields null for an
// unknown name, which the caller has to check for. The pointer is into the shared table and must
// not be freed.
const BuiltinDoc* builtin_doc(std::string_view name) {
  // Rows without a second name hold an empty alias, and an empty name would compare equal to it.
  // Without this test the lookup would answer with the first such row instead of null.
  if (name.empty()) return nullptr;
  for (const BuiltinDoc& d : table()) {
    // The comparison is exact, including case and the part before the dot: "write_wav" does not
    // find "wendrel.write_wav".
    if (d.name == name || d.alias == name) return &d;
  }
  return nullptr;
}

// Builds the Markdown text for one built-in: the call as a code block, the second name if there is
// one, a sentence on the result, a note on too few arguments, then the parameter table. For pow
// the sentences read "Yields a number: a raised to the power b. With fewer than 2 arguments the
// call is no built-in: …", followed by a table of two rows, a and b.
std::string builtin_markdown(const BuiltinDoc& doc) {
  // The closing fence needs a line to itself, so the line break after it has to stay, whichever
  // sentence comes next.
  std::string out = "```luvex\n" + std::string(doc.call) + "\n```\n";
  // Ends with a blank line, which makes this a paragraph of its own, apart from the sentence on
  // the result.
  if (!doc.alias.empty())
    out += "The same built-in is also named `" + std::string(doc.alias) + "`.\n\n";
  out += "Yields " + std::string(doc.yields);
  // Chosen by name, so a new built-in with ".write_" in its name gets the shared ending without
  // further work, and its row should not repeat it. fs.write_text matches the pattern too but is
  // left out because its own result text already says when it is true and when false.
  if (doc.name.find(".write_") != std::string_view::npos && doc.name != "fs.write_text") {
    out += kWrites;
  }
  // The full stop comes only now, after the possible ending, so that both parts form one sentence.
  out += ".";
  // A minimum of 0 prints no note, since no count of arguments is then too few: sin() takes x as
  // 0, and input() simply has no prompt.
  if (doc.min_args > 0) {
    out += " With fewer than " + std::to_string(doc.min_args) +
           " arguments the call is no built-in: it yields null unless a function of that name "
           "exists.";
  }
  out += "\n";
  // Skips the table for a built-in without parameters, such as wendrel.abi_version, which would
  // otherwise show a heading with no rows under it.
  if (!doc.params.empty()) {
    // The leading line break, after the one that ended the sentence, leaves a blank line that
    // keeps the table apart from the paragraph. The second line must have as many columns as the
    // heading, four, or Markdown does not read it as a table.
    out += "\n| Parameter | Meaning | Unit | Accepted |\n|---|---|---|---|\n";
    for (const ParamDoc& p : doc.params) {
      // The texts go in as they are, so they may use Markdown such as backticks, but a vertical
      // bar in one would start a new column and a line break would end the row. A new column here
      // also needs its place in the heading and the line below it.
      out += "| `" + std::string(p.name) + "` | " + std::string(p.meaning) + " | " +
             std::string(p.unit) + " | " + std::string(p.accepted) + " |\n";
    }
  }
  return out;
}

}  // namespace luvex::lint
