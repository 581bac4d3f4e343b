// The multi-voice WAV writer's samples, L::kWidth at a time in the lanes of the series: the tone
// the writer works out once, and the template that makes its samples, compiled for the scalar and
// SSE2 paths in wav.cpp and for the AVX2 path in wav_avx2.cpp. Internal.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "mathbridge/series.h"
#include "sample_runs.h"

namespace wendrel::wav {

inline constexpr int kMaxVoices = 64;

// What a voice needs at every sample, worked out once: nothing here depends on time.
struct Voice {
  double w;       // canonical frequency * TAU
  double meum_w;  // MEUM * w, the second partial
  double phi_w;   // PHI * w, the third partial
  double q;       // phase offset PI * (j * (MEUM - 1))
  double phi_q;   // PHI * q
};

struct Tone {
  Voice voices[kMaxVoices];
  int count;  // V, 1 .. 64
  double gain;
  double level;  // 1 + (MEUM - 1) * depth
  double rate;
};

// Samples first .. first + n - 1 of the tone as 16-bit little-endian bytes (2 * n of them), on
// each path of the series.
void samples_scalar(const Tone& tone, std::uint32_t first, std::uint32_t n, unsigned char* out);
void samples_sse2(const Tone& tone, std::uint32_t first, std::uint32_t n, unsigned char* out);
void samples_avx2(const Tone& tone, std::uint32_t first, std::uint32_t n, unsigned char* out);

inline namespace QOR_SERIES_ISA {

inline constexpr double kWeight1 = 0.3333333;
inline constexpr double kWeight2 = 0.1975807343;
inline constexpr double kWeight3 = 0.05479;
inline constexpr double kWeightSum = 0.5857040343000001;
static_assert((kWeight1 + kWeight2) + kWeight3 == kWeightSum);

inline constexpr double kRoundingShift = 0x1.8p52;

// The sums over the voices of L::kWidth samples at times t (one per lane): each voice's three
// partials normalised by their weight sum.
template <class L>
QOR_SERIES_INLINE typename L::V voice_sums(typename L::V t, const Tone& tone) {
  using V = typename L::V;
  using qor::series::sin_compat_any_nan;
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
QOR_SERIES_INLINE void put_samples(const Tone& tone, std::uint32_t first, std::uint32_t count,
                                   unsigned char* out) {
  using V = typename L::V;
  constexpr std::uint32_t kWidth = L::kWidth;
  constexpr std::uint32_t kRun = kSampleRun;
  V t[kRun / kWidth];
  V sums[kRun / kWidth];
  for (std::uint32_t run = 0; run < count; run += kRun) {
    const std::uint32_t m = count - run < kRun ? count - run : kRun;
    sample_times<L>(first + run, m, tone.rate, t);
    for (std::uint32_t g = 0; g * kWidth < m; ++g) sums[g] = voice_sums<L>(t[g], tone);
    for (std::uint32_t g = 0; g * kWidth < m; ++g) {
      // The mean scaled by gain and level, clipped, scaled to full scale and rounded to the
      // nearest integer, ties to even: below 2^51 in magnitude, adding 1.5 * 2^52 rounds away
      // the fraction, and subtracting it again is exact.
      const V mean = L::div(sums[g], L::set(static_cast<double>(tone.count)));
      const V value = L::mul(L::mul(mean, L::set(tone.gain)), L::set(tone.level));
      const V scaled = L::mul(L::clip_unit(value), L::set(32767.0));
      const V rounded = L::sub(L::add(scaled, L::set(kRoundingShift)), L::set(kRoundingShift));
      store_samples<L>(rounded, m - g * kWidth < kWidth ? m - g * kWidth : kWidth,
                       out + 2 * (run + g * kWidth));
    }
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace wendrel::wav
