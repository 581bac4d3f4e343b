// The multi-voice WAV writer: up to 64 three-partial voices at their canonical frequencies,
// averaged into one channel of 16-bit PCM.
#include <cmath>
#include <cstdint>

#include "c_boundary.h"
#include "common/constants.h"
#include "mathbridge/qor_mathbridge.h"
#include "output_file.h"
#include "qor_wendrel.h"

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kPi;
using luvex::kTau;

static_assert(kMeum - 1.0 == kMeumMinusOne);

constexpr double kWeight1 = 0.3333333;
constexpr double kWeight2 = 0.1975807343;
constexpr double kWeight3 = 0.05479;
constexpr double kWeightSum = 0.5857040343000001;
static_assert((kWeight1 + kWeight2) + kWeight3 == kWeightSum);

// The first sample count whose RIFF size, 36 + 2 * count, no longer fits its 32-bit field.
constexpr double kSampleLimit = 2147483630.0;

// One voice's contribution to the sample at time t.
double voice_value(double t, double base_hz, double phase, double depth, int j) {
  const double f = qor_wendrel_canonical_hz(base_hz, phase, depth, j);
  const double w = f * kTau;
  const double q = kPi * (static_cast<double>(j) * kMeumMinusOne);
  const double s1 = qor_sin_compat(t * w + q);
  const double s2 = qor_sin_compat(t * (kMeum * w) + kPhi * q);
  const double s3 = qor_sin_compat(t * (kPhi * w) - q);
  return ((kWeight1 * s1 + kWeight2 * s2) + kWeight3 * s3) / kWeightSum;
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
  if (count_d >= kSampleLimit) return 0;
  const auto count = static_cast<std::uint32_t>(count_d);

  wendrel::OutputFile out(path);
  if (!out.is_open()) return 0;
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  qor_wendrel_wav_header(header, static_cast<std::uint32_t>(sample_rate), 2u * count);
  out.put(header, sizeof header);

  const int v = voices < 1 ? 1 : (voices > 64 ? 64 : voices);
  const double level = 1.0 + kMeumMinusOne * depth;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(sample_rate);
    double sum = 0.0;
    for (int j = 0; j < v; ++j) sum = sum + voice_value(t, base_hz, phase, depth, j);
    const double value = ((sum / static_cast<double>(v)) * gain) * level;
    out.put_u16le(static_cast<std::uint16_t>(sample_of(value)));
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
