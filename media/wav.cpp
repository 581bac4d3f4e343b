// The multi-voice WAV writer: up to 64 three-partial voices at their canonical frequencies,
// averaged into one channel of 16-bit PCM.
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>


#include "c_boundary.h"
#include "common/constants.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "output_file.h"
#include "pieces.h"
#include "sample_runs.h"
#include "qor_wendrel.h"

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kPi;
using luvex::kTau;
using qor::series::sin_compat_any_nan;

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

struct Tone {
  std::array<Voice, kMaxVoices> voices;
  int count;     // V, 1 .. 64
  double gain;
  double level;  // 1 + (MEUM - 1) * depth
  double rate;
};

constexpr double kRoundingShift = 0x1.8p52;

// The sums over the voices of L::kWidth samples at times t (one per lane): each voice's three
// partials normalised by their weight sum.
template <class L>
QOR_SERIES_INLINE typename L::V voice_sums(typename L::V t, const Tone& tone) {
  using V = typename L::V;
  V sum = L::set(0.0);
  for (int j = 0; j < tone.count; ++j) {
    const Voice& v = tone.voices[j];
    const V s1 = sin_compat_any_nan<L>(L::add(L::mul(t, L::set(v.w)), L::set(v.q)));
    const V s2 = sin_compat_any_nan<L>(L::add(L::mul(t, L::set(v.meum_w)), L::set(v.phi_q)));
    const V s3 = sin_compat_any_nan<L>(L::sub(L::mul(t, L::set(v.phi_w)), L::set(v.q)));
    const V partials = L::add(L::add(L::mul(L::set(kWeight1), s1), L::mul(L::set(kWeight2), s2)),
                              L::mul(L::set(kWeight3), s3));
    sum = L::add(sum, L::div(partials, L::set(kWeightSum)));
  }
  return sum;
}

// Samples first .. first + n - 1 as 16-bit little-endian bytes, in runs: the times of the run
// first, then the voices' sums kWidth samples at a time, then, in a pass of their own so that
// the series' pass holds little else, the samples.
template <class L>
QOR_SERIES_INLINE void put_samples(const Tone& tone, std::uint32_t first, int n,
                                   unsigned char* out) {
  using V = typename L::V;
  constexpr std::uint32_t kWidth = L::kWidth;
  constexpr std::uint32_t kRun = wendrel::kSampleRun;
  const auto count = static_cast<std::uint32_t>(n);
  V t[kRun / kWidth];
  V sums[kRun / kWidth];
  for (std::uint32_t run = 0; run < count; run += kRun) {
    const std::uint32_t m = count - run < kRun ? count - run : kRun;
    wendrel::sample_times<L>(first + run, m, tone.rate, t);
    for (std::uint32_t g = 0; g * kWidth < m; ++g) sums[g] = voice_sums<L>(t[g], tone);
    for (std::uint32_t g = 0; g * kWidth < m; ++g) {
      // The mean scaled by gain and level, clipped, scaled to full scale and rounded to the
      // nearest integer, ties to even: below 2^51 in magnitude, adding 1.5 * 2^52 rounds away
      // the fraction, and subtracting it again is exact.
      const V mean = L::div(sums[g], L::set(static_cast<double>(tone.count)));
      const V value = L::mul(L::mul(mean, L::set(tone.gain)), L::set(tone.level));
      const V scaled = L::mul(L::clip_unit(value), L::set(32767.0));
      const V rounded = L::sub(L::add(scaled, L::set(kRoundingShift)), L::set(kRoundingShift));
      wendrel::store_samples<L>(rounded, m - g * kWidth < kWidth ? m - g * kWidth : kWidth,
                                out + 2 * (run + g * kWidth));
    }
  }
}

void put_samples_scalar(const Tone& tone, std::uint32_t first, int n, unsigned char* out) {
  put_samples<qor::series::OneLane>(tone, first, n, out);
}

void put_samples_sse2(const Tone& tone, std::uint32_t first, int n, unsigned char* out) {
  put_samples<qor::series::TwoLanes>(tone, first, n, out);
}

QOR_SERIES_AVX2 void put_samples_avx2(const Tone& tone, std::uint32_t first, int n,
                                      unsigned char* out) {
  put_samples<qor::series::FourLanes>(tone, first, n, out);
}

int write_wav(const char* path, double seconds, double base_hz, double phase, double depth,
              double gain, int sample_rate, int voices) {
  // A seconds that is not a number passes and gives one sample.
  if (path == nullptr || seconds <= 0.0 || sample_rate < 8000) return 0;
  const double count_d = std::fmax(seconds * static_cast<double>(sample_rate), 1.0);
  // Refused rather than written with a header that misstates the length.
  if (count_d >= QOR_WENDREL_WAV_SAMPLE_LIMIT) return 0;
  const auto count = static_cast<std::uint32_t>(count_d);

  wendrel::OutputFile out(path, QOR_WENDREL_WAV_HEADER_SIZE + 2 * std::uint64_t{count});
  if (!out.is_open()) return 0;
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  qor_wendrel_wav_header(header, static_cast<std::uint32_t>(sample_rate), 2u * count);
  out.put(header, sizeof header);

  Tone tone;
  tone.count = voices < 1 ? 1 : (voices > kMaxVoices ? kMaxVoices : voices);
  for (int j = 0; j < tone.count; ++j) tone.voices[j] = voice(base_hz, phase, depth, j);
  tone.gain = gain;
  tone.level = 1.0 + kMeumMinusOne * depth;
  tone.rate = static_cast<double>(sample_rate);

  // Blocks of samples go out in order as they are made, on as many threads as are set, so memory
  // does not grow with the duration; the first failed write ends the work.
  const auto put_samples =
      qor::series::for_current_path(put_samples_scalar, put_samples_sse2, put_samples_avx2);
  constexpr std::uint32_t kBlock = 4096;
  wendrel::make_in_order(
      (static_cast<std::uint64_t>(count) + kBlock - 1) / kBlock, 2 * kBlock,
      [&](std::uint64_t block, unsigned char* bytes) {
        const auto first = static_cast<std::uint32_t>(block * kBlock);
        const std::uint32_t n = count - first < kBlock ? count - first : kBlock;
        put_samples(tone, first, static_cast<int>(n), bytes);
        return 2 * static_cast<std::size_t>(n);
      },
      [&](const unsigned char* bytes, std::size_t size) {
        out.put(bytes, size);
        return !out.failed();
      });
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_wav(const char* path, double seconds, double base_hz,
                                                double phase, double depth, double gain,
                                                int sample_rate, int voices) {
  return wendrel::guarded(
      [&] { return write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices); });
}
