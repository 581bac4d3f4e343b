// The dispatch table of the built-in functions and the shared argument conversions.
#include "interp/builtins.h"

#include <array>
#include <cmath>
#include <limits>

#include "common/constants.h"

namespace luvex {

// Gives slot k's text by reference, so nothing is copied here. A value of another kind reads as
// the empty text, so a handler that must tell an empty string from a number or null has to look at
// the Value itself through operator[].
const std::string& CallArgs::text(std::size_t k) const {
  // The index is not checked, and reading past the end of a span is undefined. The row's minimum
  // count is what makes a slot present. A handler whose row has a minimum of 0, such as input, has
  // to ask has_arg() before it reads slot 0 this way.
  return args_[k].stored_text();
}

// Narrows slot k to 32 bits without an error path: 3.9 gives 3, -3.9 gives -3, and 3000000000
// gives -2147483648. That last result is also what a genuine -2147483648 gives, so a caller can't
// tell the two apart. As with text(), slot k must exist; only first_num() copes with a call
// without arguments.
std::int32_t CallArgs::integer(std::size_t k) const {
  // The fraction is dropped before the range test, so a value just past a bound by its fraction
  // still counts as inside: 2147483647.9 becomes 2147483647 and is accepted. Testing the
  // untruncated number would turn it into the out-of-range result.
  double n = std::trunc(number(k));
  // The test is written as "not inside" because every comparison with NaN is false: NaN fails the
  // inner condition and takes this return. Rewritten as n < low || n > high, it would let NaN
  // through to the cast. Infinities are caught here as well. Both bounds are whole numbers that a
  // double holds exactly, so the extreme 32-bit values themselves are accepted.
  if (!(n >= -2147483648.0 && n <= 2147483647.0)) return std::numeric_limits<std::int32_t>::min();
  // Converting a double that the target type can't hold is undefined behaviour in C++, so this
  // cast depends on the range test above it.
  return static_cast<std::int32_t>(n);
}

namespace {

using namespace builtin;

#ifdef LUVEX_INERT_OUTSIDE_WORLD
// Fuzzing builds: no script may touch files, the console, the clock or the environment, so those
// rows answer as the outside world answers when it refuses (false, the empty text), and sleep
// returns at once.
#define OUTSIDE(handler, inert) (&inert)
#else
#define OUTSIDE(handler, inert) (&handler)
#endif

// ORDER: the rows are tried in this order; a name that appears in a row whose minimum a call
// does not meet goes on to the user functions.
constexpr BuiltinRow kRows[] = {
    BuiltinRow{"isn", "", 0, 1, Kind::Num, &isn,
               "isn(x)",
               "a number: the series 2 sin(x/2), between −2 and 2",
               "print isn(1.5)",
               1, {{
         {"x", "the argument", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"ics", "", 0, 1, Kind::Num, &ics,
               "ics(x)",
               "a number: the series 2 cos(x/2), between −2 and 2",
               "print ics(1.5)",
               1, {{
         {"x", "the argument", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"isx", "", 0, 1, Kind::Num, &isx,
               "isx(x)",
               "a number: 1 − isn(x)",
               "print isx(1.5)",
               1, {{
         {"x", "the argument", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"isy", "", 0, 1, Kind::Num, &isy,
               "isy(x)",
               "a number: 1 − isn(x − π/2)",
               "print isy(1.5)",
               1, {{
         {"x", "the argument", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"sin", "series_sin", 0, 1, Kind::Num, &builtin::sin,
               "sin(x)",
               "a number: the series sine of x",
               "print sin(1.5)",
               1, {{
         {"x", "the angle", "radians", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"cos", "series_cos", 0, 1, Kind::Num, &builtin::cos,
               "cos(x)",
               "a number: the series cosine of x",
               "print cos(1.5)",
               1, {{
         {"x", "the angle", "radians", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"tan", "", 0, 1, Kind::Num, &builtin::tan,
               "tan(x)",
               "a number: the series tangent of x; +inf or −inf where the cosine vanishes",
               "print tan(1.5)",
               1, {{
         {"x", "the angle", "radians", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"isn_inv", "isn.inverse", 0, 1, Kind::Num, &isn_inv,
               "isn_inv(y)",
               "a number: 2 asin(y/2), with y/2 clamped to −1 … 1",
               "print isn_inv(1)",
               1, {{
         {"y", "a value of isn", "number", "−2 to 2; values beyond are clamped", ArgKind::Number}}}},
    BuiltinRow{"ics_inv", "ics.inverse", 0, 1, Kind::Num, &ics_inv,
               "ics_inv(y)",
               "a number: 2 acos(y/2), with y/2 clamped to −1 … 1",
               "print ics_inv(1)",
               1, {{
         {"y", "a value of ics", "number", "−2 to 2; values beyond are clamped", ArgKind::Number}}}},
    BuiltinRow{"meum.residual", "", 0, 1, Kind::Num, &meum_residual,
               "meum.residual(p)",
               "a number: ((2^p − p⁴) − p²) + p",
               "print meum.residual(3)",
               1, {{
         {"p", "the exponent", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"eqr.z", "", 3, 3, Kind::Num, &eqr_z,
               "eqr.z(a, b, c)",
               "a number: a × b + c, the product rounded first; with fewer than 3 arguments it is no built-in and yields null",
               "print eqr.z(2, 10, 1)",
               3, {{
         {"a", "first factor", "number", "any", ArgKind::Number},
         {"b", "second factor", "number", "any", ArgKind::Number},
         {"c", "what is added", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"finite.index", "", 0, 1, Kind::Num, &finite_index,
               "finite.index(n)",
               "a number: n reduced into 0 … 134964355",
               "print finite.index(12345)",
               1, {{
         {"n", "the number to reduce, truncated to a 64-bit integer", "integer", "any; NaN and values beyond 64 bits count as −2^63", ArgKind::Number}}}},
    BuiltinRow{"finite.hash", "", 1, 1, Kind::Num, &finite_hash,
               "finite.hash(text)",
               "a number: the case-folded finite hash of a text, 0 … 134964355",
               "print finite.hash('Sea Song')",
               1, {{
         {"text", "what is hashed", "text", "a string; any other value hashes the empty text", ArgKind::Text}}}},
    BuiltinRow{"grep.count", "", 2, 2, Kind::Num, &grep_count,
               "grep.count(text, word)",
               "a number: how often the word occurs as a token of the text, ignoring case; 0 for a word with a blank or other separator in it",
               "print grep.count('sea and sea', 'sea')",
               2, {{
         {"text", "where to search", "text", "a string; any other value is the empty text", ArgKind::Text},
         {"word", "the token to count", "text", "letters, digits, `_` and `.`", ArgKind::Text}}}},
    BuiltinRow{"compile.grep_count", "", 1, 1, Kind::Num, &compile_grep_count,
               "compile.grep_count(word)",
               "a number: how often the word occurs as a token of the running program's text (imported text, comments and strings included)",
               "print compile.grep_count('print')",
               1, {{
         {"word", "the token to count", "text", "letters, digits, `_` and `.`", ArgKind::Text}}}},
    BuiltinRow{"compile.grep_first", "", 1, 1, Kind::Num, &compile_grep_first,
               "compile.grep_first(word)",
               "a number: the line of the running program's text where the word first occurs as a token; 0 when it does not occur",
               "print compile.grep_first('print')",
               1, {{
         {"word", "the token to find", "text", "letters, digits, `_` and `.`", ArgKind::Text}}}},
    BuiltinRow{"abs", "", 0, 1, Kind::Num, &builtin::abs,
               "abs(x)",
               "a number: the magnitude of x (abs(−0) is +0)",
               "print abs(1.5)",
               1, {{
         {"x", "the argument", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"sqrt", "", 0, 1, Kind::Num, &builtin::sqrt,
               "sqrt(x)",
               "a number: the square root of x; NaN for negative x",
               "print sqrt(1.5)",
               1, {{
         {"x", "the argument", "number", "any; 0 when missing", ArgKind::Number}}}},
    BuiltinRow{"pow", "", 2, 2, Kind::Num, &builtin::pow,
               "pow(a, b)",
               "a number: a raised to the power b",
               "print pow(2, 10)",
               2, {{
         {"a", "the base", "number", "any", ArgKind::Number},
         {"b", "the exponent", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"min", "", 2, 2, Kind::Num, &builtin::min,
               "min(a, b)",
               "a number: the smaller of a and b; a NaN gives the other",
               "print min(2, 10)",
               2, {{
         {"a", "first value", "number", "any", ArgKind::Number},
         {"b", "second value", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"max", "", 2, 2, Kind::Num, &builtin::max,
               "max(a, b)",
               "a number: the larger of a and b; a NaN gives the other",
               "print max(2, 10)",
               2, {{
         {"a", "first value", "number", "any", ArgKind::Number},
         {"b", "second value", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"str", "", 1, 1, Kind::Str, &str,
               "str(v)",
               "a text: v as print writes it (numbers as %.15g, \"true\", \"false\", \"null\")",
               "print 'n = ' + str(42)",
               1, {{
         {"v", "the value to convert", "any", "any", ArgKind::Any}}}},
    BuiltinRow{"num", "", 1, 1, Kind::Num, &num,
               "num(v)",
               "a number: v as a number (a string by its leading number, true as 1, null as 0)",
               "print num('42') + 1",
               1, {{
         {"v", "the value to convert", "any", "any", ArgKind::Any}}}},
    BuiltinRow{"lower", "", 1, 1, Kind::Str, &lower,
               "lower(text)",
               "a text: the text in lower case, its first 4,095 bytes; the empty text for a value that is not a string",
               "print lower('Sea')",
               1, {{
         {"text", "what to lower", "text", "a string", ArgKind::Text}}}},
    BuiltinRow{"env.get", "", 1, 1, Kind::Str, OUTSIDE(env_get, inert_empty_text),
               "env.get(name)",
               "a text: the environment variable's value; the empty text when it is not set",
               "home = env.get('HOME')",
               1, {{
         {"name", "the variable's name", "text", "a string", ArgKind::Text}}}},
    BuiltinRow{"fs.exists", "", 1, 1, Kind::Bool, OUTSIDE(fs_exists, inert_false),
               "fs.exists(path)",
               "a boolean: true when the path exists; false otherwise and for a value that is not a string",
               "print fs.exists('notes.txt')",
               1, {{
         {"path", "what to look for", "path", "a string", ArgKind::Text}}}},
    BuiltinRow{"fs.read_text", "", 1, 1, Kind::Str, OUTSIDE(fs_read_text, inert_empty_text),
               "fs.read_text(path)",
               "a text: the file's text up to its first NUL byte; the empty text when it cannot be read",
               "notes = fs.read_text('notes.txt')",
               1, {{
         {"path", "the file to read", "path", "a string", ArgKind::Text}}}},
    BuiltinRow{"fs.write_text", "", 2, 2, Kind::Bool, OUTSIDE(fs_write_text, inert_false),
               "fs.write_text(path, text)",
               "a boolean: true when the file was written; false when it cannot be opened",
               "ok = fs.write_text('out/notes.txt', 'C D E')",
               2, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"text", "what to write", "text", "a string; any other value writes an empty file", ArgKind::Text}}}},
    BuiltinRow{"audio.write_groove_wav", "", 6, 6, Kind::Bool, OUTSIDE(audio_write_groove_wav, inert_false),
               "audio.write_groove_wav(path, seconds, base_hz, phase, gain, sample_rate)",
               "a boolean: one tone of three partials as WAV",
               "ok = audio.write_groove_wav('out/groove.wav', 1, 220, 0, 0.8, 44100)",
               6, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"seconds", "length", "seconds", "above 0; `seconds × sample_rate` below 2,147,483,630 samples", ArgKind::Number},
         {"base_hz", "the fundamental's frequency before `phase` moves it", "Hz", "any", ArgKind::Number},
         {"phase", "moves the fundamental by up to ±19.8 %", "radians", "any", ArgKind::Number},
         {"gain", "the level: the voices are averaged, then multiplied by `gain`; values past ±1 are clipped", "factor (1 = full scale)", "any; 0 to 1 without clipping (with `depth` 0)", ArgKind::Number},
         {"sample_rate", "samples per second", "Hz", "8,000 or more", ArgKind::Number}}}},
    BuiltinRow{"wendrel.abi_version", "", 0, 0, Kind::Num, &wendrel_abi_version,
               "wendrel.abi_version()",
               "a number: the media module's interface version, 1",
               "print wendrel.abi_version()",
               0, {}},
    BuiltinRow{"wendrel.fingerprint", "", 5, 5, Kind::Num, &wendrel_fingerprint,
               "wendrel.fingerprint(text, x, y, m, n)",
               "a number: the fingerprint's low 53 bits",
               "print wendrel.fingerprint('song', 1, 2, 3, 4)",
               5, {{
         {"text", "the text fingerprinted", "text", "a string; any other value is the empty text", ArgKind::Text},
         {"x", "first number mixed in", "number", "any", ArgKind::Number},
         {"y", "second number mixed in", "number", "any", ArgKind::Number},
         {"m", "first integer mixed in", "integer", "32 bits", ArgKind::Number},
         {"n", "second integer mixed in", "integer", "32 bits", ArgKind::Number}}}},
    BuiltinRow{"wendrel.fingerprint_hex", "", 5, 5, Kind::Str, &wendrel_fingerprint_hex,
               "wendrel.fingerprint_hex(text, x, y, m, n)",
               "a text: the whole fingerprint as 16 lower-case hexadecimal digits",
               "print wendrel.fingerprint_hex('song', 1, 2, 3, 4)",
               5, {{
         {"text", "the text fingerprinted", "text", "a string; any other value is the empty text", ArgKind::Text},
         {"x", "first number mixed in", "number", "any", ArgKind::Number},
         {"y", "second number mixed in", "number", "any", ArgKind::Number},
         {"m", "first integer mixed in", "integer", "32 bits", ArgKind::Number},
         {"n", "second integer mixed in", "integer", "32 bits", ArgKind::Number}}}},
    BuiltinRow{"wendrel.canonical_hz", "", 4, 4, Kind::Num, &wendrel_canonical_hz,
               "wendrel.canonical_hz(base_hz, phase, depth, voice)",
               "a number: the frequency voice `voice` of wendrel.write_wav sounds at; NaN where the arithmetic gives one",
               "print wendrel.canonical_hz(440, 0, 0, 0)",
               4, {{
         {"base_hz", "the frequency the voices spread around", "Hz", "any", ArgKind::Number},
         {"phase", "moves the frequency", "radians", "any", ArgKind::Number},
         {"depth", "spreads the voices apart", "factor", "any", ArgKind::Number},
         {"voice", "which voice", "integer", "0 to 63", ArgKind::Number}}}},
    BuiltinRow{"wendrel.write_wav", "", 8, 8, Kind::Bool, OUTSIDE(wendrel_write_wav, inert_false),
               "wendrel.write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices)",
               "a boolean: a mix of up to 64 voices as WAV",
               "ok = wendrel.write_wav('out/tone.wav', 1, 440, 0, 0, 0.8, 44100, 1)",
               8, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"seconds", "length", "seconds", "above 0; `seconds × sample_rate` below 2,147,483,630 samples", ArgKind::Number},
         {"base_hz", "the frequency the voices spread around: voice j sounds at `wendrel.canonical_hz(base_hz, phase, depth, j)`, within about ±20 % + `depth`/4 of it, never below 1/16 of it", "Hz", "any", ArgKind::Number},
         {"phase", "moves every voice's frequency (through `isn(phase + j × 0.1976 × PHI)`)", "radians", "any", ArgKind::Number},
         {"depth", "spreads the voices apart (by up to `depth`/4 of `base_hz`) and raises the level by 1 + 0.1976 × `depth`; 0 leaves the level to `gain`", "factor", "any; 0 to 1 keeps the spread moderate", ArgKind::Number},
         {"gain", "the level: the voices are averaged, then multiplied by `gain`; values past ±1 are clipped", "factor (1 = full scale)", "any; 0 to 1 without clipping (with `depth` 0)", ArgKind::Number},
         {"sample_rate", "samples per second", "Hz", "8,000 or more", ArgKind::Number},
         {"voices", "how many voices", "count", "1 to 64 (others are clamped)", ArgKind::Number}}}},
    BuiltinRow{"wendrel.write_frame", "", 7, 7, Kind::Bool, OUTSIDE(wendrel_write_frame, inert_false),
               "wendrel.write_frame(path, width, height, t, phase, offset, terms)",
               "a boolean: one PPM frame, a radial interference pattern",
               "ok = wendrel.write_frame('out/frame.ppm', 64, 48, 0, 0.25, 0, 8)",
               7, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"width", "size of the image", "pixels", "1 or more", ArgKind::Number},
         {"height", "size of the image", "pixels", "1 or more", ArgKind::Number},
         {"t", "time: turns the pattern (it adds `t × MEUM` to the angle); step it to animate, as `frames.lx` does from 0 towards TAU", "radians", "any finite number", ArgKind::Number},
         {"phase", "turns the pattern as `t` does and shifts the red channel", "radians", "any", ArgKind::Number},
         {"offset", "shifts the rings outward or inward", "radians", "any", ArgKind::Number},
         {"terms", "how many waves are summed: more terms, finer detail", "count", "1 to 64; below 1 counts as 1, above 64 sums 64 and divides by `terms`, which fades the image", ArgKind::Number}}}},
    BuiltinRow{"wendrel.write_midi", "", 5, 5, Kind::Bool, OUTSIDE(wendrel_write_midi, inert_false),
               "wendrel.write_midi(path, bpm, seed, steps, channels)",
               "a boolean: a MIDI file of 16 notes per step",
               "ok = wendrel.write_midi('out/tune.mid', 120, 7, 4, 1)",
               5, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"bpm", "tempo", "quarter notes per minute", "above 0 (below about 3.58 the tempo is capped at its 24-bit maximum)", ArgKind::Number},
         {"seed", "chooses the notes; seeds that agree in their first six decimals give the same tune", "number", "any; `seed × 1,000,000` is taken as an integer", ArgKind::Number},
         {"steps", "16 notes per step", "count", "1 to 134,217,727; below 1 counts as 1", ArgKind::Number},
         {"channels", "the notes cycle through MIDI channels 1 to `channels`", "count", "1 to 16 (others are clamped)", ArgKind::Number}}}},
    BuiltinRow{"wendrel.write_world", "", 5, 5, Kind::Bool, OUTSIDE(wendrel_write_world, inert_false),
               "wendrel.write_world(path, seed, eqr, objects, size)",
               "a boolean: a world document of up to 64 objects",
               "ok = wendrel.write_world('out/world.json', 7, 1, 8, 64)",
               5, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"seed", "chooses the objects' places (`seed × 10⁹` taken as an integer); energies follow `isn(id × 0.1976 + seed)`", "number", "any", ArgKind::Number},
         {"eqr", "recorded in the document, no other effect", "number", "any", ArgKind::Number},
         {"objects", "how many objects; the first k are the same for any count", "count", "1 to 64 (others are clamped)", ArgKind::Number},
         {"size", "the side of the square the objects lie in: x and z within ±`size`/2; heights y are 8 to 56, energies about −0.5 to 1.5", "world units", "any integer", ArgKind::Number}}}},
    BuiltinRow{"wendrel.write_project", "", 8, 8, Kind::Bool, OUTSIDE(wendrel_write_project, inert_false),
               "wendrel.write_project(path, seed, base_hz, bpm, eqr, symbols, instruments, steps)",
               "a boolean: a project document recording its arguments as they are",
               "ok = wendrel.write_project('out/project.json', '7', 440, 120, 1, 1, 4, 16)",
               8, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"seed", "recorded as text", "text", "a string", ArgKind::Text},
         {"base_hz", "recorded", "Hz", "any", ArgKind::Number},
         {"bpm", "recorded", "quarter notes per minute", "any", ArgKind::Number},
         {"eqr", "recorded", "number", "any", ArgKind::Number},
         {"symbols", "recorded as true or false", "integer", "0 is false, anything else true", ArgKind::Number},
         {"instruments", "recorded", "integer", "32 bits", ArgKind::Number},
         {"steps", "recorded", "integer", "32 bits", ArgKind::Number}}}},
    BuiltinRow{"wendrel.write_bundle_manifest", "", 7, 7, Kind::Bool, OUTSIDE(wendrel_write_bundle_manifest, inert_false),
               "wendrel.write_bundle_manifest(path, project, audio, image, midi, world, fingerprint)",
               "a boolean: a bundle manifest recording six texts unchecked",
               "ok = wendrel.write_bundle_manifest('out/bundle.json', 'out/project.json', 'out/tone.wav', 'out/frame.ppm', 'out/tune.mid', 'out/world.json', wendrel.fingerprint_hex('7', 1, 2, 3, 4))",
               7, {{
         {"path", "the file to write, relative to the working folder", "path", "a string naming a file in an existing folder; any other value is the empty path, which cannot be opened", ArgKind::Text},
         {"project", "the project document's path", "text", "a string", ArgKind::Text},
         {"audio", "the WAV file's path", "text", "a string", ArgKind::Text},
         {"image", "the PPM file's path", "text", "a string", ArgKind::Text},
         {"midi", "the MIDI file's path", "text", "a string", ArgKind::Text},
         {"world", "the world document's path", "text", "a string", ArgKind::Text},
         {"fingerprint", "usually `wendrel.fingerprint_hex(…)`", "text", "a string", ArgKind::Text}}}},
    BuiltinRow{"input", "", 0, 1, Kind::Str, OUTSIDE(input, inert_empty_text),
               "input(prompt)",
               "a text: one line read from standard input, without its line end; the empty text at the end of input",
               "answer = input('name? ')",
               1, {{
         {"prompt", "written first, without a line end, when it is a string", "text", "optional", ArgKind::Text}}}},
    BuiltinRow{"sleep", "", 0, 1, Kind::Bool, OUTSIDE(builtin::sleep, inert_true),
               "sleep(seconds)",
               "a boolean: true, after the wait",
               "sleep(0.5)",
               1, {{
         {"seconds", "how long to wait", "seconds", "0 or more; negative waits not at all", ArgKind::Number}}}},
    BuiltinRow{"ot.mul", "", 2, 2, Kind::Num, &ot_mul,
               "ot.mul(a, b)",
               "a number: a × b, but 0 × 0 is 1 and two negatives give a negative",
               "print ot.mul(2, 10)",
               2, {{
         {"a", "first factor", "number", "any", ArgKind::Number},
         {"b", "second factor", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"ot.div", "", 2, 2, Kind::Num, &ot_div,
               "ot.div(a, b)",
               "a number: a / b; NaN for b = 0",
               "print ot.div(2, 10)",
               2, {{
         {"a", "the dividend", "number", "any", ArgKind::Number},
         {"b", "the divisor", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"ot.pow", "", 2, 2, Kind::Num, &ot_pow,
               "ot.pow(a, b)",
               "a number: a raised to the power b, as pow",
               "print ot.pow(2, 10)",
               2, {{
         {"a", "the base", "number", "any", ArgKind::Number},
         {"b", "the exponent", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"ot.root", "", 2, 2, Kind::Num, &ot_root,
               "ot.root(a, b)",
               "a number: a raised to the power 1/b",
               "print ot.root(2, 10)",
               2, {{
         {"a", "the radicand", "number", "any", ArgKind::Number},
         {"b", "the degree of the root", "number", "any", ArgKind::Number}}}},
    BuiltinRow{"ot.phase", "", 2, 2, Kind::Num, &ot_phase,
               "ot.phase(a, b)",
               "a number: the remainder of a / b, with the sign of a; NaN for b = 0",
               "print ot.phase(2, 10)",
               2, {{
         {"a", "the dividend", "number", "any", ArgKind::Number},
         {"b", "the divisor", "number", "any", ArgKind::Number}}}},
};

// Each row's parameter list holds exactly its count of parameters.
constexpr bool params_counted() {
  // Walks the rows at compile time and stops at the first mismatch. Only the parameter names and
  // param_count are compared. min_args and max_args take no part, so whoever adds a parameter to a
  // row has to bring those two, and the call form, into step by hand.
  for (const BuiltinRow& row : kRows) {
    // Looks at all eight slots, not just the first param_count of them, so that a parameter
    // written beyond the count is noticed too.
    for (std::size_t k = 0; k < kMaxBuiltinParams; ++k) {
      // A slot must be unnamed exactly when it lies at or past the count. For pow the count is 2,
      // so slots 0 and 1 need names and slots 2 to 7 must be empty. Were its count 3, slot 2 would
      // be empty although 2 >= 3 is false, and the check would fail. Were it 1, slot 1 would be
      // named although 1 >= 1 is true, and it would fail again. An empty name therefore means "no
      // parameter here", and a real parameter can't go without one.
      if (row.param_rows[k].name.empty() != (k >= row.param_count)) return false;
    }
  }
  return true;
}
// BuiltinRow::params() makes its span straight from param_count. A count too small would hide a
// parameter from the readers of that span, such as the JSON dump, and one too large would show
// them blank entries. Checking here stops the build instead.
static_assert(params_counted(), "a built-in's parameter count differs from its parameter rows");

// A lambda called on the spot, so the smaller dispatch rows are computed by the compiler and need
// no setup at run time, nor any care about the order in which static objects start. Its length
// comes from kRows, so a row added there appears here without a second edit. What a call needs is
// copied; the texts for people, the parameters and max_args stay behind in kRows and are reached
// through row_of().
constexpr auto kBuiltins = [] {
  // Each element starts as a default Builtin with a null handler, and the loop overwrites all of
  // them, since both arrays have the same length.
  std::array<Builtin, std::size(kRows)> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const BuiltinRow& row = kRows[k];
    // Element k must come from row k: row_of() uses the position in one array as the index into
    // the other, so sorting or skipping rows here would pair names with the wrong texts. The
    // values are matched to Builtin's members by position. name and alias have the same type, so
    // exchanging them would still compile. The string views are copied but go on pointing at the
    // same string literals.
    table[k] = Builtin{row.name, row.alias, row.min_args, row.result, row.fn};
  }
  return table;
}();

#undef OUTSIDE

}  // namespace

// A linear search with exact, case-sensitive comparison; the first row that matches wins. A new
// name or alias must therefore not repeat one from an earlier row, or the later row could not be
// reached by it. The argument count plays no part: "pow" yields its row even for a call with one
// argument, and the caller has to compare min_args. The pointer leads into a constant array that
// lives as long as the program, so it may be kept.
const Builtin* find_builtin(std::string_view name) {
  // No row has an empty name, so the search would find nothing anyway; this answers at once.
  if (name.empty()) return nullptr;
  for (const Builtin& row : kBuiltins) {
    // Most rows have an empty alias, and the emptiness test keeps that from counting as a name. On
    // its own it would already stop an empty name from matching isn, the first row, so the search
    // does not lean on the early return alone. Name and alias are tried together, row by row:
    // "sin" and "series_sin" both give the address of the same element, and the caller can't see
    // which spelling was used.
    if (row.name == name || (!row.alias.empty() && row.alias == name)) return &row;
  }
  // Null is an ordinary answer, not a failure: the word is neither a name nor an alias in the
  // table, and may still be a user function.
  return nullptr;
}

// A view of the dispatch array itself, not a copy. Its elements can therefore be handed to
// row_of(), as long as the caller takes them by reference.
std::span<const Builtin> builtin_table() { return kBuiltins; }

// Position k here and position k in builtin_table() are the same built-in; sin, for example, is at
// index 4 in both. Unlike the dispatch rows, these carry max_args, the texts and the parameters.
std::span<const BuiltinRow> builtin_rows() { return kRows; }

// Goes through find_builtin() rather than searching kRows, so aliases and the first-match rule
// work the same for tools as for calls. "ics.inverse" finds element 8 of the dispatch array, and
// row_of() turns that into row 8, whose name is ics_inv.
const BuiltinRow* builtin_row(std::string_view name) {
  const Builtin* b = find_builtin(name);
  // The null test has to come first, because row_of() takes a reference and works from its
  // address. The result points into kRows and stays valid for the whole run.
  return b == nullptr ? nullptr : &row_of(*b);
}

// The argument must be an element of the dispatch array itself, as find_builtin() and
// builtin_table() supply it. A copy holds the same values but has another address, so a loop that
// takes each Builtin by value and passes it on would break this. Nothing checks for that.
const BuiltinRow& row_of(const Builtin& b) {
  // Subtracting the pointers counts elements, not bytes. For the row of sin the address is data()
  // + 4, so the difference is 4 and the result is kRows[4]. The difference is signed but can't be
  // negative for a real element, so the cast to an index loses nothing. For an object outside the
  // array the subtraction itself is undefined.
  return kRows[static_cast<std::size_t>(&b - kBuiltins.data())];
}

namespace {

// Each number is held twice: as the value a program computes with, taken from common/constants.h,
// and as text written out by hand. The JSON dump prints the text and never formats the value, so a
// change to a constant has to be made in its text as well; nothing here compares the two. The cast
// gives the last constant the table's double type. 134964356 is far below 2^53, so it is held
// exactly, and it is one more than the upper end 134964355 stated for finite.index and
// finite.hash.
constexpr PredefinedConstant kConstants[] = {
    {"MEUM", kMeum, "1.1975807343385265", "the math bridge's constant"},
    {"PI", kPi, "3.141592653589793", "half a turn, in radians"},
    {"TAU", kTau, "6.283185307179586", "a whole turn, in radians"},
    {"PHI", kPhi, "1.618033988749895", "the golden ratio"},
    {"FINITE_INFINITY", static_cast<double>(kFiniteInfinity), "134964356",
     "one past the largest value of finite.index and finite.hash"},
};

}  // namespace

// The order of the array is the order callers see, so moving an entry also moves it in the dump
// and in the order the variables are created. The span refers to constant static data and stays
// valid throughout the run.
std::span<const PredefinedConstant> predefined_constants() { return kConstants; }

}  // namespace luvex
