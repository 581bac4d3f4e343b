// The multi-voice WAV writer: up to 64 three-partial voices at their canonical frequencies,
// averaged into one channel of 16-bit PCM.
#include <array>
#include <cmath>
#include <cstdint>

#include "c_boundary.h"
#include "common/constants.h"
#include "mathbridge/series.h"
#include "output_file.h"
#include "qor_wendrel.h"

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kPi;
using luvex::kTau;
using L = qor::series::TwoLanes;
using qor::series::sin_compat;

static_assert(kMeum - 1.0 == kMeumMinusOne);

constexpr double kWeight1 = 0.3333333;
constexpr double kWeight2 = 0.1975807343;
constexpr double kWeight3 = 0.05479;
constexpr double kWeightSum = 0.5857040343000001;
static_assert((kWeight1 + kWeight2) + kWeight3 == kWeightSum);

constexpr int kMaxVoices = 64;

// What a voice needs at every sample, worked out once: nothing here depends on time.
struct Voice {
  double w;       // canonical frequency * TAU
  double meum_w;  // MEUM * w, the second partial
  double phi_w;   // PHI * w, the third partial
  double q;       // phase offset PI * (j * (MEUM - 1))
  double phi_q;   // PHI * q
};

Voice voice(double base_hz, double phase, double depth, int j) {
  const double w = qor_wendrel_canonical_hz(base_hz, phase, depth, j) * kTau;
  const double q = kPi * (static_cast<double>(j) * kMeumMinusOne);
  return {w, kMeum * w, kPhi * w, q, kPhi * q};
}

// The values of two samples at times t (one per lane), before clipping: each voice's three
// partials normalised by their weight sum, averaged over the voices, scaled by gain and level.
L::V sample_values(L::V t, const Voice* voices, int count, double gain, double level) {
  L::V sum = L::set(0.0);
  for (int j = 0; j < count; ++j) {
    const Voice& v = voices[j];
    const L::V s1 = sin_compat<L>(L::add(L::mul(t, L::set(v.w)), L::set(v.q)));
    const L::V s2 = sin_compat<L>(L::add(L::mul(t, L::set(v.meum_w)), L::set(v.phi_q)));
    const L::V s3 = sin_compat<L>(L::sub(L::mul(t, L::set(v.phi_w)), L::set(v.q)));
    const L::V partials = L::add(L::add(L::mul(L::set(kWeight1), s1), L::mul(L::set(kWeight2), s2)),
                                 L::mul(L::set(kWeight3), s3));
    sum = L::add(sum, L::div(partials, L::set(kWeightSum)));
  }
  const L::V mean = L::div(sum, L::set(static_cast<double>(count)));
  return L::mul(L::mul(mean, L::set(gain)), L::set(level));
}

// Full scale is 32767 both ways, so -32768 never occurs; the rounding is to nearest, ties to
// even (lrint in the default rounding mode).
std::int16_t sample_of(double value) {
  if (value > 1.0) return 32767;
  if (std::isnan(value)) return 0;
  if (value < -1.0) value = -1.0;
  return static_cast<std::int16_t>(std::lrint(value * 32767.0));
}

int write_wav(const char* path, double seconds, double base_hz, double phase, double depth,
              double gain, int sample_rate, int voices) {
  // A seconds that is not a number passes and gives one sample.
  if (path == nullptr || seconds <= 0.0 || sample_rate < 8000) return 0;
  const double count_d = std::fmax(seconds * static_cast<double>(sample_rate), 1.0);
  // Refused rather than written with a header that misstates the length.
  if (count_d >= QOR_WENDREL_WAV_SAMPLE_LIMIT) return 0;
  const auto count = static_cast<std::uint32_t>(count_d);

  wendrel::OutputFile out(path);
  if (!out.is_open()) return 0;
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  qor_wendrel_wav_header(header, static_cast<std::uint32_t>(sample_rate), 2u * count);
  out.put(header, sizeof header);

  const int v = voices < 1 ? 1 : (voices > kMaxVoices ? kMaxVoices : voices);
  std::array<Voice, kMaxVoices> table;
  for (int j = 0; j < v; ++j) table[j] = voice(base_hz, phase, depth, j);
  const double level = 1.0 + kMeumMinusOne * depth;
  const auto rate = static_cast<double>(sample_rate);
  // Two samples at a time; an odd last sample shares the pair with itself.
  for (std::uint32_t i = 0; i < count; i += 2) {
    const double t0 = static_cast<double>(i) / rate;
    const double t1 = i + 1 < count ? static_cast<double>(i + 1) / rate : t0;
    double values[2];
    L::store(sample_values(L::pair(t0, t1), table.data(), v, gain, level), values);
    out.put_u16le(static_cast<std::uint16_t>(sample_of(values[0])));
    if (i + 1 < count) out.put_u16le(static_cast<std::uint16_t>(sample_of(values[1])));
  }
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_wav(const char* path, double seconds, double base_hz,
                                                double phase, double depth, double gain,
                                                int sample_rate, int voices) {
  return wendrel::guarded(
      [&] { return write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices); });
}
