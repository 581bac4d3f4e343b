// The JSON documents: a world of seeded objects, a project's settings, and a bundle manifest.
// Texts are escaped and numbers that are not finite are written as null, so every document is
// valid JSON.
#include <cstdint>
#include <string>

#include "c_boundary.h"
#include "common/constants.h"
#include "conversions.h"
#include "mathbridge/qor_mathbridge.h"
#include "output_file.h"
#include "qor_wendrel.h"
#include "text_format.h"

namespace {

using wendrel::decimal;
using wendrel::json_escape;
using wendrel::json_number;

constexpr int kMaxObjects = 64;

// A double in [0, 1) from the top 53 bits, exactly.
double unit(std::uint64_t v) { return static_cast<double>(v >> 11) * 0x1p-53; }

struct WorldObject {
  double x;
  double y;
  double z;
  double energy;
};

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

int write_world(const char* path, double seed, double eqr, int objects, int size) {
  if (path == nullptr) return 0;
  wendrel::OutputFile out(path);
  if (!out.is_open()) return 0;
  const wendrel::CLocaleScope c_locale;
  const int n = objects < 1 ? 1 : (objects > kMaxObjects ? kMaxObjects : objects);

  out.put("{\n  \"format\":\"Qor-Wendrel-World-1\",\n  \"seed\":" + json_number("%.17g", seed) +
          ",\n  \"eqr\":" + json_number("%.17g", eqr) + ",\n  \"size\":" + decimal(size) +
          ",\n  \"objects\":[\n");
  const std::uint64_t base = wendrel::wrap_to_u64(seed * 1000000000.0);
  for (int id = 0; id < n; ++id) {
    const WorldObject o = world_object(base, id, seed, size);
    out.put("    {\"id\":" + decimal(id) + ",\"x\":" + json_number("%.5f", o.x) +
            ",\"y\":" + json_number("%.5f", o.y) + ",\"z\":" + json_number("%.5f", o.z) +
            ",\"energy\":" + json_number("%.8f", o.energy) + (id + 1 < n ? "},\n" : "}\n"));
  }
  out.put("  ]\n}\n");
  return out.finish() ? 1 : 0;
}

int write_project(const char* path, const char* seed, double base_hz, double bpm, double eqr,
                  int symbols, int instruments, int steps) {
  if (path == nullptr) return 0;
  wendrel::OutputFile out(path);
  if (!out.is_open()) return 0;
  const wendrel::CLocaleScope c_locale;
  out.put("{\n \"type\":\"Wendrel Project\",\n \"native_luvex\":true,\n \"seed\":\"" +
          json_escape(seed) + "\",\n \"base_hz\":" + json_number("%.17g", base_hz) +
          ",\n \"bpm\":" + json_number("%.17g", bpm) + ",\n \"eqr\":" +
          json_number("%.17g", eqr) + ",\n \"symbols\":" + (symbols != 0 ? "true" : "false") +
          ",\n \"instruments\":" + decimal(instruments) +
          ",\n \"steps\":" + decimal(steps) +
          ",\n \"math\":[\"MEUM\",\"EQR\",\"isn\",\"ics\",\"isx\",\"isy\",\"OT\","
          "\"FiniteInfinity\"]\n}\n");
  return out.finish() ? 1 : 0;
}

int write_bundle_manifest(const char* path, const char* project, const char* audio,
                          const char* image, const char* midi, const char* world,
                          const char* fingerprint) {
  if (path == nullptr) return 0;
  wendrel::OutputFile out(path);
  if (!out.is_open()) return 0;
  out.put("{\n \"format\":\"VK-Native-Bundle-1\",\n \"fingerprint\":\"" + json_escape(fingerprint) +
          "\",\n \"project\":\"" + json_escape(project) + "\",\n \"audio\":\"" +
          json_escape(audio) + "\",\n \"image\":\"" + json_escape(image) + "\",\n \"midi\":\"" +
          json_escape(midi) + "\",\n \"world\":\"" + json_escape(world) + "\"\n}\n");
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
  return wendrel::guarded([&] {
    return write_project(path, seed, base_hz, bpm, eqr, symbols, instruments, steps);
  });
}

QOR_EXPORT int qor_wendrel_write_bundle_manifest(const char* path, const char* project,
                                                 const char* audio, const char* image,
                                                 const char* midi, const char* world,
                                                 const char* fingerprint) {
  return wendrel::guarded([&] {
    return write_bundle_manifest(path, project, audio, image, midi, world, fingerprint);
  });
}

}  // extern "C"
