// The media module's small functions: interface version, mix64, the shared WAV header, the
// fingerprint and the canonical voice frequency.
#include "qor_wendrel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "c_boundary.h"
#include "common/constants.h"
#include "mathbridge/qor_mathbridge.h"
#include "pieces.h"
#include "text_format.h"

namespace {

static_assert(luvex::kWendrelAbiVersion == QOR_WENDREL_ABI_VERSION);

void put_u16le(unsigned char* out, std::uint16_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32le(unsigned char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

extern "C" {

QOR_EXPORT unsigned int qor_wendrel_abi_version(void) { return QOR_WENDREL_ABI_VERSION; }

QOR_EXPORT void qor_wendrel_set_threads(int n) { wendrel::set_thread_count(n); }

QOR_EXPORT uint64_t qor_wendrel_mix64(uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

QOR_EXPORT void qor_wendrel_wav_header(unsigned char out[QOR_WENDREL_WAV_HEADER_SIZE],
                                       uint32_t sample_rate, uint32_t data_size) {
  // Sizes are 32-bit fields and wrap there; the writers keep data_size small enough for 36 more.
  std::memcpy(out, "RIFF", 4);
  put_u32le(out + 4, 36u + data_size);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put_u32le(out + 16, 16);  // format chunk size
  put_u16le(out + 20, 1);   // PCM
  put_u16le(out + 22, 1);   // one channel
  put_u32le(out + 24, sample_rate);
  put_u32le(out + 28, sample_rate * 2u);  // bytes per second
  put_u16le(out + 32, 2);                 // bytes per sample frame
  put_u16le(out + 34, 16);                // bits per sample
  std::memcpy(out + 36, "data", 4);
  put_u32le(out + 40, data_size);
}

QOR_EXPORT uint64_t qor_wendrel_fingerprint(const char* text, double x, double y, int m, int n) {
  // The line keeps at most 511 characters; snprintf cuts a longer one there.
  char line[512] = "";
  {
    const wendrel::CLocaleScope c_locale;
    std::snprintf(line, sizeof line, "%s|%.17g|%.17g|%d|%d|M=%.17g|I=%llu", text ? text : "", x, y,
                  m, n, qor_meum(), static_cast<unsigned long long>(QOR_FINITE_INFINITY));
  }
  const std::uint64_t h = qor_finite_hash(line);
  const std::uint64_t key =
      (static_cast<std::uint64_t>(m & 0xFFFF) << 32) ^ static_cast<std::uint64_t>(n & 0xFFFF) ^ h;
  return qor_wendrel_mix64(key);
}

QOR_EXPORT double qor_wendrel_canonical_hz(double base_hz, double phase, double depth, int voice) {
  const double p = phase + (static_cast<double>(voice) * luvex::kMeumMinusOne) * luvex::kPhi;
  const double u = 1.0 + (qor_isn(p) * 0.5) * luvex::kMeumMinusOne;
  double g = (depth * 0.125) * qor_ics(luvex::kMeum * p) + u;
  if (0.0625 > g) g = 0.0625;  // NaN fails the test and stays NaN.
  return g * base_hz;
}

}  // extern "C"
