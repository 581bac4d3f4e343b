// The JSON documents: a world of seeded objects, a project's settings, and a bundle manifest,
// written piece by piece. Texts are escaped and numbers that are not finite are written as null,
// so every document is valid JSON.
#include <cstdint>
#include <string>
#include <utility>

#include "c_boundary.h"
#include "common/constants.h"
#include "conversions.h"
#include "mathbridge/qor_mathbridge.h"
#include "output_file.h"
#include "qor_wendrel.h"
#include "text_format.h"

namespace {

using wendrel::decimal;
using wendrel::json_number;

// Upper end of the object count: a request for 100 objects writes 64, and one for 0 or -5 writes
// 1.
constexpr int kMaxObjects = 64;

// A double in [0, 1) from the top 53 bits, exactly.
double unit(std::uint64_t v) { return static_cast<double>(v >> 11) * 0x1p-53; }

// For a positive size, x and z lie in [-size/2, size/2) and y in [8, 56) whatever the size: with
// size 100, a unit value of 0.25 gives x = -25, and for y it gives 20.
struct WorldObject {
  double x;
  double y;
  double z;
  double energy;
};

// The same base, id, seed and size give the same object. One hash h is made from base + id, where
// the unsigned sum may wrap, and is mixed again with a different constant for y and for z, so the
// three coordinates do not repeat one value. The energy uses no hash: it follows from id and seed
// alone, with a sine value of -1 mapped to 0 and 1 to 1.
WorldObject world_object(std::uint64_t base, int id, double seed, int size) {
  const std::uint64_t h = qor_wendrel_mix64(base + static_cast<std::uint64_t>(id));
  const double s = static_cast<double>(size);
  return {
      (unit(qor_wendrel_mix64(h)) - 0.5) * s,
      unit(qor_wendrel_mix64(h ^ 0xABCDEFu)) * 48 + 8,
      (unit(qor_wendrel_mix64(h ^ 0x9E37u)) - 0.5) * s,
      0.5 * qor_isn(static_cast<double>(id) * luvex::kMeumMinusOne + seed) + 0.5,
  };
}

// Each document is put twice: once into a ByteCount for its size, which a write in place
// reserves, then into the file.

template <class Out>
void put_world(Out& out, double seed, double eqr, int n, int size) {
  out.put("{\n  \"format\":\"Qor-Wendrel-World-1\",\n  \"seed\":");
  // 17 significant digits are enough to read back the same double; the objects' members below are
  // rounded to fixed decimals instead.
  out.put(json_number("%.17g", seed));
  out.put(",\n  \"eqr\":");
  out.put(json_number("%.17g", eqr));
  out.put(",\n  \"size\":");
  out.put(decimal(size));
  out.put(",\n  \"objects\":[\n");
  // Seeds are told apart here down to about the ninth decimal: 0.5 gives base 500000000, and what
  // is left after the scaling is truncated. A NaN or infinite seed gives base 0, so the positions
  // stay defined.
  const std::uint64_t base = wendrel::wrap_to_u64(seed * 1000000000.0);
  for (int id = 0; id < n; ++id) {
    const WorldObject o = world_object(base, id, seed, size);
    out.put("    {\"id\":");
    out.put(decimal(id));
    out.put(",\"x\":");
    out.put(json_number("%.5f", o.x));
    out.put(",\"y\":");
    out.put(json_number("%.5f", o.y));
    out.put(",\"z\":");
    out.put(json_number("%.5f", o.z));
    out.put(",\"energy\":");
    out.put(json_number("%.8f", o.energy));
    // JSON allows no comma after the last element. The caller passes n of at least 1, so the array
    // has a last object to close.
    out.put(id + 1 < n ? "},\n" : "}\n");
  }
  out.put("  ]\n}\n");
}

int write_world(const char* path, double seed, double eqr, int objects, int size) {
  if (path == nullptr) return 0;
  // Has to outlive both passes: a locale with a decimal comma would break the JSON numbers, and a
  // change between the passes could make the counted size wrong.
  const wendrel::CLocaleScope c_locale;
  // Clamped once, before the first pass, so that both passes write the same number of objects.
  const int n = objects < 1 ? 1 : (objects > kMaxObjects ? kMaxObjects : objects);
  wendrel::ByteCount count;
  put_world(count, seed, eqr, n, size);
  wendrel::OutputFile out(path, count.size());
  if (!out.is_open()) return 0;
  put_world(out, seed, eqr, n, size);
  return out.finish() ? 1 : 0;
}

// Here the seed is text, quoted and escaped, not the number that put_world takes.
template <class Out>
void put_project(Out& out, const char* seed, double base_hz, double bpm, double eqr, int symbols,
                 int instruments, int steps) {
  out.put("{\n \"type\":\"Wendrel Project\",\n \"native_luvex\":true,\n \"seed\":\"");
  wendrel::put_json_text(out, seed);
  out.put("\",\n \"base_hz\":");
  out.put(json_number("%.17g", base_hz));
  out.put(",\n \"bpm\":");
  out.put(json_number("%.17g", bpm));
  out.put(",\n \"eqr\":");
  out.put(json_number("%.17g", eqr));
  out.put(",\n \"symbols\":");
  // Any nonzero value counts as true, so 2 and -1 both write true.
  out.put(symbols != 0 ? "true" : "false");
  out.put(",\n \"instruments\":");
  out.put(decimal(instruments));
  out.put(",\n \"steps\":");
  out.put(decimal(steps));
  out.put(
      ",\n "
      "\"math\":[\"MEUM\",\"EQR\",\"isn\",\"ics\",\"isx\",\"isy\",\"OT\",\"FiniteInfinity\"]\n}\n");
}

// Instruments and steps go out as passed, without the clamping that write_world applies to its
// objects.
int write_project(const char* path, const char* seed, double base_hz, double bpm, double eqr,
                  int symbols, int instruments, int steps) {
  if (path == nullptr) return 0;
  const wendrel::CLocaleScope c_locale;
  wendrel::ByteCount count;
  put_project(count, seed, base_hz, bpm, eqr, symbols, instruments, steps);
  wendrel::OutputFile out(path, count.size());
  if (!out.is_open()) return 0;
  put_project(out, seed, base_hz, bpm, eqr, symbols, instruments, steps);
  return out.finish() ? 1 : 0;
}

template <class Out>
void put_bundle_manifest(Out& out, const char* project, const char* audio, const char* image,
                         const char* midi, const char* world, const char* fingerprint) {
  // The fingerprint is the last parameter but the first member.
  const std::pair<const char*, const char*> members[] = {
      {"fingerprint", fingerprint},
      {"project", project},
      {"audio", audio},
      {"image", image},
      {"midi", midi},
      {"world", world},
  };
  out.put("{\n \"format\":\"VK-Native-Bundle-1\"");
  // Each member brings its own leading comma, which works because the format member always
  // precedes it. The names are put without escaping, so a new one must need none.
  for (const auto& [name, text] : members) {
    out.put(",\n \"");
    out.put(name);
    out.put("\":\"");
    wendrel::put_json_text(out, text);
    out.put("\"");
  }
  out.put("\n}\n");
}

// No locale scope is needed as long as the manifest holds only texts; a number formatted here
// would need one, as in write_project.
int write_bundle_manifest(const char* path, const char* project, const char* audio,
                          const char* image, const char* midi, const char* world,
                          const char* fingerprint) {
  if (path == nullptr) return 0;
  wendrel::ByteCount count;
  put_bundle_manifest(count, project, audio, image, midi, world, fingerprint);
  wendrel::OutputFile out(path, count.size());
  if (!out.is_open()) return 0;
  put_bundle_manifest(out, project, audio, image, midi, world, fingerprint);
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" {

QOR_EXPORT int qor_wendrel_write_world(const char* path, double seed, double eqr, int objects,
                                       int size) {
  return wendrel::guarded([&] { return write_world(path, seed, eqr, objects, size); });
}

QOR_EXPORT int qor_wendrel_write_project(const char* path, const char* seed, double base_hz,
                                         double bpm, double eqr, int symbols, int instruments,
                                         int steps) {
  return wendrel::guarded(
      [&] { return write_project(path, seed, base_hz, bpm, eqr, symbols, instruments, steps); });
}

// All parameters have the same type, so swapped arguments compile and end up under the wrong
// names; the order must match write_bundle_manifest, with the fingerprint last.
QOR_EXPORT int qor_wendrel_write_bundle_manifest(const char* path, const char* project,
                                                 const char* audio, const char* image,
                                                 const char* midi, const char* world,
                                                 const char* fingerprint) {
  return wendrel::guarded(
      [&] { return write_bundle_manifest(path, project, audio, image, midi, world, fingerprint); });
}

}  // extern "C"
