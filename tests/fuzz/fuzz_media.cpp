// Fuzz target: the media writers through their C interface, with arguments drawn from the input.
// Each file written is checked by a reader of its own: the RIFF sizes and format fields of a WAV
// file, the header and size of a PPM frame, every chunk length and event of a MIDI file, and the
// JSON documents parsed strictly, as UTF-8, with each text read back as the writer must have
// replaced its ill-formed bytes. A refused call must create no file. Arguments that would make a
// file larger than a few tens of kilobytes are left out, except where the writer must refuse them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/qor_wendrel.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"
#include "tests/fuzz/strict_json.h"

namespace {

using namespace std::string_view_literals;
using luvex_fuzz::check;
using luvex_fuzz::json::Value;

// For a call that should succeed, 4096 samples with one voice is the most that is run, a file of
// 44 + 2 * 4096 = 8236 bytes.
constexpr double kMaxSamples = 4096;  // samples times voices
// fuzz_ppm multiplies this by 16, so width * height * terms may reach 4096: 16 x 16 pixels with 16
// terms still runs, 17 x 16 with 16 terms is left out.
constexpr int kMaxPixels = 256;       // pixels times terms / 16
constexpr int kMaxSteps = 64;

// The single output path of all six writers. It is set once at start-up and removed before each
// input, so a file found here after a call comes from that call.
std::string g_path;

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the higher
// bits. There is no bounds check, so the caller must have checked the size first.
std::uint32_t u32le(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint32_t u16le(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// MIDI lengths are big-endian: the bytes 00 00 00 06 give 6. The caller must know that at + 3 is
// inside the view.
std::uint32_t u32be(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
  return v;
}

// Written when and only when the call reports success; a refusal leaves nothing behind.
std::optional<std::string> written(int result) {
  // The writer has already run by the time this is entered, because its call is the argument. The
  // checks therefore look at the state it left on disk.
  check(result == 0 || result == 1, "a writer answers 0 or 1");
  bool there = exists(g_path);
  if (result == 0) {
    check(!there, "a refused call creates no file");
    return std::nullopt;
  }
  check(there, "a successful call leaves its file");
  return luvex_fuzz::read_file(g_path);
}

// Predicts from the arguments alone whether the call must be refused and how many samples it must
// give, then compares the answer and the file with that prediction.
void fuzz_wav(FuzzedDataProvider& in) {
  double seconds = in.ConsumeFloatingPoint<double>();
  int rate = in.ConsumeIntegral<int>();
  int voices = in.ConsumeIntegralInRange<int>(-2, 70);
  double base = in.ConsumeFloatingPoint<double>();
  double phase = in.ConsumeFloatingPoint<double>();
  double depth = in.ConsumeFloatingPoint<double>();
  double gain = in.ConsumeFloatingPoint<double>();
  // Half the inputs get a length of 1/4096 to 1/64 second, because a double from the whole range
  // seldom gives a sample count small enough to run.
  if (in.ConsumeBool()) seconds = std::ldexp(in.ConsumeIntegralInRange<int>(1, 64), -12);
  // The range starts just under 8000, so both sides of the lowest accepted rate are reached.
  if (in.ConsumeBool()) rate = in.ConsumeIntegralInRange<int>(7990, 48000);
  // This clamped count only estimates the cost. The writer gets the raw value, and a voice count
  // outside 1 to 64 is no ground for refusal.
  int v = voices < 1 ? 1 : (voices > 64 ? 64 : voices);
  // Zero and negative lengths are refused, but NaN is expected to be accepted. It needs its own
  // test because NaN > 0 is false.
  bool refused = !(seconds > 0 || std::isnan(seconds)) || rate < 8000;
  double product = seconds * rate;
  // The count is cut down to a whole number and is at least 1: 3/4096 s at 8000 Hz is 5.86, so 5
  // samples. It stays a double, so that a huge or infinite product can be compared with the limit
  // without an overflowing conversion.
  double count = std::isnan(product) || product < 1 ? 1 : std::trunc(product);
  refused = refused || count >= QOR_WENDREL_WAV_SAMPLE_LIMIT;
  // Costly calls are skipped only when they should succeed. One that must be refused is still
  // made, however large its arguments.
  if (!refused && count * v > kMaxSamples) return;
  std::optional<std::string> file =
      written(qor_wendrel_write_wav(g_path.c_str(), seconds, base, phase, depth, gain, rate, voices));
  check(file.has_value() != refused, "the WAV writer refuses exactly the calls it must");
  if (!file) return;
  auto n = static_cast<std::uint32_t>(count);
  // This has to come before the reads at fixed offsets, which rely on the full header being there.
  // Five samples make 54 bytes, with a RIFF size of 46 and a data size of 10.
  check(file->size() == 44 + 2 * static_cast<std::size_t>(n), "the WAV file holds its samples");
  std::string_view b = *file;
  check(b.substr(0, 4) == "RIFF" && b.substr(8, 8) == "WAVEfmt " && b.substr(36, 4) == "data",
        "the WAV chunk names");
  check(u32le(b, 4) == b.size() - 8, "the RIFF size is the file less 8 bytes");
  check(u32le(b, 16) == 16 && u16le(b, 20) == 1 && u16le(b, 22) == 1 && u16le(b, 32) == 2 &&
            u16le(b, 34) == 16,
        "the format chunk: PCM, mono, 16 bits");
  // The doubling is done unsigned: the largest int rate gives 4294967294, which still fits 32
  // bits, where a signed product would overflow.
  check(u32le(b, 24) == static_cast<std::uint32_t>(rate) &&
            u32le(b, 28) == static_cast<std::uint32_t>(rate) * 2u,
        "the sample and byte rates");
  check(u32le(b, 40) == b.size() - 44, "the data size is the samples' bytes");
  // The size is known to be 44 plus an even number, so each step has two bytes to read. 0x8000 is
  // the bit pattern of -32768, so samples must stay within -32767 to 32767.
  for (std::size_t at = 44; at < b.size(); at += 2) {
    check(u16le(b, at) != 0x8000, "no sample is -32768");
  }
}

// The frame is refused for its width or height alone; terms outside 1 to 64 and any values of the
// three doubles must still give a file.
void fuzz_ppm(FuzzedDataProvider& in) {
  int width = in.ConsumeIntegralInRange<int>(-3, 40);
  int height = in.ConsumeIntegralInRange<int>(-3, 40);
  int terms = in.ConsumeIntegralInRange<int>(-2, 130);
  // A width from the whole int range reaches large negative values and very wide frames, most of
  // which the size test below then leaves out.
  if (in.ConsumeBool()) width = in.ConsumeIntegral<int>();
  double t = in.ConsumeFloatingPoint<double>();
  double phase = in.ConsumeFloatingPoint<double>();
  double offset = in.ConsumeFloatingPoint<double>();
  bool refused = width <= 0 || height <= 0;
  int k = terms < 1 ? 1 : (terms > 64 ? 64 : terms);
  // The product is formed in double, since a width near the int limit times the height would
  // overflow an int.
  if (!refused && static_cast<double>(width) * height * k > kMaxPixels * 16.0) return;
  std::optional<std::string> file =
      written(qor_wendrel_write_ppm(g_path.c_str(), width, height, t, phase, offset, terms));
  check(file.has_value() != refused, "the frame writer refuses exactly the calls it must");
  if (!file) return;
  std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  check(file->starts_with(head), "the PPM header");
  // A 2 x 3 frame has an 11-byte header and 18 bytes of pixels, 29 in all. An exact size also
  // rules out trailing bytes.
  check(file->size() == head.size() + 3 * static_cast<std::size_t>(width) * height,
        "three bytes per pixel after the header");
}

void fuzz_midi(FuzzedDataProvider& in) {
  double bpm = in.ConsumeFloatingPoint<double>();
  double seed = in.ConsumeFloatingPoint<double>();
  int steps = in.ConsumeIntegralInRange<int>(-2, kMaxSteps);
  int channels = in.ConsumeIntegralInRange<int>(-2, 20);
  // Whole tempos from -10 to 400 cover zero and negative values, which must be refused, as well as
  // ordinary ones.
  if (in.ConsumeBool()) bpm = in.ConsumeIntegralInRange<int>(-10, 400);
  // A seed whose micro-units leave the 64-bit range is outside the writer's interface.
  if (!(std::fabs(seed) < 1e12)) seed = 0;
  // Half the inputs replace the small step count with one at or above the limit. Those calls must
  // be refused, so they cost no large file.
  if (in.ConsumeBool()) steps = in.ConsumeIntegralInRange<int>(QOR_WENDREL_MIDI_STEP_LIMIT, 1 << 30);
  // Written as a negation so that a NaN tempo counts as refused too, unlike a NaN length in
  // fuzz_wav.
  bool refused = !(bpm > 0) || steps >= QOR_WENDREL_MIDI_STEP_LIMIT;
  std::optional<std::string> file =
      written(qor_wendrel_write_midi(g_path.c_str(), bpm, seed, steps, channels));
  check(file.has_value() != refused, "the MIDI writer refuses exactly the calls it must");
  if (!file) return;
  std::string_view b = *file;
  // The length 14 is given because the literal holds NUL bytes that would otherwise end it. It
  // spells a header of 6 bytes, format 0, one track and 0x01E0 = 480 ticks per quarter note.
  check(b.size() >= 22 && b.substr(0, 14) == std::string_view("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) &&
            b.substr(14, 4) == "MTrk",
        "the MIDI header chunk and the track chunk's name");
  check(u32be(b, 18) == b.size() - 22, "the track length is what follows it");
  // Each step gives 16 notes, and a step count below 1 is taken as 1.
  std::size_t notes = 16 * static_cast<std::size_t>(steps < 1 ? 1 : steps);
  unsigned ch = static_cast<unsigned>(channels < 1 ? 1 : (channels > 16 ? 16 : channels));
  // One step makes 22 + 7 + 8 * 16 + 4 = 161 bytes. With the size settled here, the event offsets
  // below stay inside the file.
  check(b.size() == 22 + 7 + 8 * notes + 4, "the track holds the tempo, the notes and the end");
  double tempo = 60000000.0 / bpm;
  // The tempo is in microseconds per quarter note and has three bytes: 120 bpm gives 500000, while
  // 3 bpm would give 20000000 and is held at 0xFFFFFF. Testing first also keeps an infinite
  // quotient away from the integer cast.
  std::uint32_t want = tempo >= 0x1p24 ? 0xFFFFFFu : static_cast<std::uint32_t>(tempo);
  // The tempo's three bytes start at 26. Reading four from 25 takes in the length byte 0x03 as
  // well, and the mask drops it.
  check(b.substr(22, 4) == "\0\xFF\x51\x03"sv && (u32be(b, 25) & 0xFFFFFF) == want,
        "the tempo event");
  // Each note is eight bytes: delta, status, note and velocity for its start, then the same four
  // for its end. Every event carries its own status byte, which keeps the stride fixed.
  for (std::size_t i = 0; i < notes; ++i) {
    std::string_view e = b.substr(29 + 8 * i, 8);
    auto at = [&](int k) { return static_cast<unsigned char>(e[k]); };
    // A note ends 60 ticks after it starts and the next begins 120 ticks later, so starts are 180
    // ticks apart. Both deltas are below 0x80 and so fit one byte.
    check(at(0) == (i == 0 ? 0x00 : 0x78) && at(4) == 0x3C, "the delta times");
    // Notes go round the channels in turn: with 4 channels, note 5 has the status bytes 0x91 and
    // 0x81.
    check(at(1) == (0x90 | (i % ch)) && at(5) == (0x80 | (i % ch)), "note on and off, channel");
    check(at(2) == at(6) && at(2) >= 36 && at(2) <= 83, "the note");
    check(at(3) >= 60 && at(3) <= 126 && at(7) == 0, "the velocities");
  }
  check(b.substr(b.size() - 4) == "\0\xFF\x2F\0"sv, "the end of the track");
}

// The text of a JSON string member, which must be present.
const std::string& text_member(const Value& doc, const char* key) {
  const Value* v = doc.member(key);
  check(v != nullptr && v->kind == Value::Kind::String, "a text member is a string");
  return v->text;
}

// JSON has no form for NaN or infinity, hence null. Only the kind of the value is compared, not
// its digits.
void check_number_or_null(const Value& doc, const char* key, double given) {
  const Value* v = doc.member(key);
  check(v != nullptr, "a number member is present");
  if (!std::isfinite(given)) {
    check(v->kind == Value::Kind::Null, "a number that is not finite is null");
  } else {
    check(v->kind == Value::Kind::Number, "a finite number is a number");
  }
}

Value parsed(const std::string& file) {
  std::optional<Value> doc = luvex_fuzz::json::parse_strict(file);
  check(doc.has_value(), "the document is valid JSON in valid UTF-8");
  check(doc->kind == Value::Kind::Object, "the document is an object");
  return *doc;
}

// No argument is a reason for refusal here, so a missing file is a failure whatever was drawn.
void fuzz_world(FuzzedDataProvider& in) {
  double seed = in.ConsumeFloatingPoint<double>();
  double eqr = in.ConsumeFloatingPoint<double>();
  int objects = in.ConsumeIntegral<int>();
  int size = in.ConsumeIntegral<int>();
  // Values around the clamp's two ends, 1 and 64, would be rare among arbitrary ints.
  if (in.ConsumeBool()) objects = in.ConsumeIntegralInRange<int>(-2, 70);
  // The seed is replaced before the call, so the later check of the "seed" member compares with
  // what the writer was really given.
  if (!(std::fabs(seed) < 1e9)) seed = 0;  // the base conversion's interface
  std::optional<std::string> file = written(qor_wendrel_write_world(g_path.c_str(), seed, eqr, objects, size));
  check(file.has_value(), "the world is written");
  Value doc = parsed(*file);
  check(text_member(doc, "format") == "Qor-Wendrel-World-1", "the world's format");
  check_number_or_null(doc, "seed", seed);
  check_number_or_null(doc, "eqr", eqr);
  const Value* list = doc.member("objects");
  check(list != nullptr && list->kind == Value::Kind::Array, "the objects are a list");
  std::size_t n = static_cast<std::size_t>(objects < 1 ? 1 : (objects > 64 ? 64 : objects));
  check(list->items.size() == n, "the object count is clamped to 1 .. 64");
  for (std::size_t id = 0; id < n; ++id) {
    // The id is compared as text, so 3 must be written as "3"; a form such as "3.0" fails.
    const Value* v = list->items[id].member("id");
    check(v != nullptr && v->kind == Value::Kind::Number && v->text == std::to_string(id),
          "the objects are numbered in order");
  }
}

void fuzz_project(FuzzedDataProvider& in) {
  double base = in.ConsumeFloatingPoint<double>();
  double bpm = in.ConsumeFloatingPoint<double>();
  double eqr = in.ConsumeFloatingPoint<double>();
  int symbols = in.ConsumeIntegral<int>();
  int instruments = in.ConsumeIntegral<int>();
  int steps = in.ConsumeIntegral<int>();
  bool null_seed = in.ConsumeBool();
  // The drawn text may hold a NUL. The writer and the expected value both go through c_str(), so
  // "ab", NUL, "cd" counts as "ab" on both sides.
  std::string seed = in.ConsumeRandomLengthString(512);
  std::optional<std::string> file = written(qor_wendrel_write_project(
      g_path.c_str(), null_seed ? nullptr : seed.c_str(), base, bpm, eqr, symbols, instruments, steps));
  check(file.has_value(), "the project is written");
  Value doc = parsed(*file);
  // A null seed must come out as an empty string, not as null or a missing member.
  check(text_member(doc, "seed") ==
            (null_seed ? "" : luvex_fuzz::json::replace_ill_formed(seed.c_str())),
        "the project's seed is the text, its ill-formed bytes replaced");
  check_number_or_null(doc, "base_hz", base);
  check_number_or_null(doc, "bpm", bpm);
  // Any nonzero int has to become true, so -7 counts the same as 1.
  const Value* sym = doc.member("symbols");
  check(sym != nullptr && sym->kind == Value::Kind::Bool && sym->truth == (symbols != 0),
        "symbols is a truth value");
}

void fuzz_bundle(FuzzedDataProvider& in) {
  // The order must match the writer's text arguments, since key k is checked against arg(k).
  static constexpr const char* kKeys[] = {"project", "audio", "image", "midi", "world", "fingerprint"};
  std::string texts[6];
  bool null_text[6];
  // Null and empty are drawn separately, so each argument can be either; both must read back as an
  // empty text.
  for (int k = 0; k < 6; ++k) {
    null_text[k] = in.ConsumeBool();
    texts[k] = in.ConsumeRandomLengthString(256);
  }
  auto arg = [&](int k) { return null_text[k] ? nullptr : texts[k].c_str(); };
  std::optional<std::string> file = written(qor_wendrel_write_bundle_manifest(
      g_path.c_str(), arg(0), arg(1), arg(2), arg(3), arg(4), arg(5)));
  check(file.has_value(), "the manifest is written");
  Value doc = parsed(*file);
  check(text_member(doc, "format") == "VK-Native-Bundle-1", "the manifest's format");
  for (int k = 0; k < 6; ++k) {
    std::string want = null_text[k] ? "" : luvex_fuzz::json::replace_ill_formed(texts[k].c_str());
    check(text_member(doc, kKeys[k]) == want, "each manifest text, its ill-formed bytes replaced");
  }
}

// The checks' own reader must be right before it judges the writers.
void check_the_reader() {
  // Some literals are split because a following "b" would be read as part of the hex escape. The
  // cases fix how many replacement characters are due: one for a cut-off but valid start such as
  // E2 82, and one per byte for a surrogate or a value above U+10FFFF.
  static constexpr struct {
    const char* text;
    const char* replaced;
  } kReplacements[] = {
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82" "z", "\xEF\xBF\xBD" "z"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : kReplacements) {
    check(luvex_fuzz::json::replace_ill_formed(c.text) == c.replaced, "the reference replacement");
  }
  // These include slips that a lenient reader may let pass: a trailing comma, a leading zero, a
  // raw control byte, a lone surrogate escape and a second value after the first.
  static constexpr const char* kInvalid[] = {"", "{", "{\"a\":1,}", "[1 2]", "\"\x01\"", "\"\\x\"",
                                             "01", "1.", "\"\\ud800\"", "\"\xC3\"", "{} {}", "nul"};
  for (const char* doc : kInvalid) {
    check(!luvex_fuzz::json::parse_strict(doc).has_value(), "the strict reader refuses bad JSON");
  }
  std::optional<Value> doc = luvex_fuzz::json::parse_strict(
      " {\"s\":\"a\\n\\u00e9\\ud83c\\udfb5\",\"n\":-1.5e3,\"t\":true,\"l\":[null,false]}\n");
  check(doc && doc->member("s") && doc->member("s")->text == "a\n\xC3\xA9\xF0\x9F\x8E\xB5" &&
            doc->member("n")->text == "-1.5e3" && doc->member("t")->truth &&
            doc->member("l")->items.size() == 2,
        "the strict reader reads good JSON");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Runs before any input, so a fault in the reader shows up here and is not blamed on a writer.
  check_the_reader();
  g_path = luvex_fuzz::make_scratch_dir("media") + "/out";
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Without this, a file left by the previous input would make a refused call look as if it had
  // written one. The result is ignored because there is often nothing to remove.
  std::remove(g_path.c_str());
  // Each input drives one writer. An input with no bytes draws 0 and goes to the WAV writer.
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: fuzz_wav(in); break;
    case 1: fuzz_ppm(in); break;
    case 2: fuzz_midi(in); break;
    case 3: fuzz_world(in); break;
    case 4: fuzz_project(in); break;
    default: fuzz_bundle(in); break;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
