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
  // For the folded form of the samples (Tone::folded): the partials' frequencies doubled, and
  // their offsets doubled with the sign they are added with.
  double w2[3];  // 2w, 2 MEUM w, 2 PHI w
  double q2[3];  // 2q, 2 PHI q, -2q
};

struct Tone {
  Voice voices[kMaxVoices];
  int count;  // V, 1 .. 64
  double gain;
  double level;  // 1 + (MEUM - 1) * depth
  double rate;
  // The partials' arguments are doubled and their sines halved with the same results in fewer
  // operations (see voice_sums), and none of them exceeds the series' kInRangeArgument.
  bool folded;
};

// Whether the folded form serves the tone's samples 0 .. count - 1: every frequency of the voices
// is 0 or between 2^-900 and 2^900 in magnitude, and every argument of the series, at most
// 2 * (t * |w| + q) for the last sample's time t, is below the series' kInRangeArgument with room
// to spare for rounding.
bool can_fold(const Tone& tone, std::uint32_t count);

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
inline constexpr double kHalfWeights[3] = {kWeight1 * 0.5, kWeight2 * 0.5, kWeight3 * 0.5};

inline constexpr double kRoundingShift = 0x1.8p52;

// The sums over the voices of L::kWidth samples at times t (one per lane): each voice's three
// partials normalised by their weight sum.
//
// A partial is weight * sin_compat(t * w + q), that is weight * (isn(x + x) * 0.5) with
// x = t * w + q. The folded form computes the same: x + x is (t * 2w) + 2q, because doubling
// commutes with each rounding where nothing overflows or falls below the normal range, and
// weight * (s * 0.5) is (weight / 2) * s for the same reason, since an isn result is 0 or at least
// about 2^-130 in magnitude. That spares two operations of every partial.
template <class L, bool kFolded>
QOR_SERIES_INLINE typename L::V voice_sums(typename L::V t, const Tone& tone) {
  using V = typename L::V;
  using qor::series::sin_compat_any_nan;
  V sum = L::set(0.0);
  for (int j = 0; j < tone.count; ++j) {
    const Voice& v = tone.voices[j];
    V partials = L::set(0.0);
    if constexpr (kFolded) {
      // t * w - q is t * w + -q. A loop: unrolled, three series and their constants would need
      // more registers than there are, and the spills cost more than the loop.
#pragma GCC unroll 1
      for (int k = 0; k < 3; ++k) {
        const V x = L::add(L::mul(t, L::set(v.w2[k])), L::set(v.q2[k]));
        const V p = L::mul(qor::series::isn_any_nan<L, qor::series::Domain::kInRange>(x),
                           L::set(kHalfWeights[k]));
        partials = k == 0 ? p : L::add(partials, p);
      }
    } else {
      const V s1 = sin_compat_any_nan<L>(L::add(L::mul(t, L::set(v.w)), L::set(v.q)));
      const V s2 = sin_compat_any_nan<L>(L::add(L::mul(t, L::set(v.meum_w)), L::set(v.phi_q)));
      const V s3 = sin_compat_any_nan<L>(L::sub(L::mul(t, L::set(v.phi_w)), L::set(v.q)));
      partials = L::add(L::add(L::mul(L::set(kWeight1), s1), L::mul(L::set(kWeight2), s2)),
                        L::mul(L::set(kWeight3), s3));
    }
    sum = L::add(sum, L::div(partials, L::set(kWeightSum)));
  }
  return sum;
}

// The first `count` samples of a group whose voices' sums are given: the mean scaled by gain and
// level, clipped, scaled to full scale and rounded to the nearest integer, ties to even: below
// 2^51 in magnitude, adding 1.5 * 2^52 rounds away the fraction, and subtracting it again is
// exact.
template <class L>
QOR_SERIES_INLINE void store_group(const Tone& tone, typename L::V sums, std::uint32_t count,
                                   unsigned char* out) {
  using V = typename L::V;
  const V mean = L::div(sums, L::set(static_cast<double>(tone.count)));
  const V value = L::mul(L::mul(mean, L::set(tone.gain)), L::set(tone.level));
  const V scaled = L::mul(L::clip_unit(value), L::set(32767.0));
  const V rounded = L::sub(L::add(scaled, L::set(kRoundingShift)), L::set(kRoundingShift));
  store_samples<L>(rounded, count, out);
}

// Samples first .. first + n - 1 as 16-bit little-endian bytes.
template <class L, bool kFolded>
QOR_SERIES_INLINE void put_samples(const Tone& tone, std::uint32_t first, std::uint32_t n,
                                   unsigned char* out) {
  overlapped_groups<L>(
      first, n, tone.rate,
      [&](typename L::V t) QOR_SERIES_LAMBDA_INLINE { return voice_sums<L, kFolded>(t, tone); },
      [&](typename L::V sums, std::uint32_t count, unsigned char* at) QOR_SERIES_LAMBDA_INLINE {
        store_group<L>(tone, sums, count, at);
      },
      out);
}

// put_samples in the form the tone allows.
template <class L>
QOR_SERIES_INLINE void put_tone_samples(const Tone& tone, std::uint32_t first, std::uint32_t count,
                                   unsigned char* out) {
  if (tone.folded) {
    put_samples<L, true>(tone, first, count, out);
  } else {
    put_samples<L, false>(tone, first, count, out);
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace wendrel::wav
