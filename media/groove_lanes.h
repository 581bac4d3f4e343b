// The single-voice tone's samples, L::kWidth at a time in the lanes of the series: the template
// compiled for the scalar and SSE2 paths in groove.cpp and for the AVX2 path in groove_avx2.cpp.
// Internal.
#pragma once

#include <cstdint>

#include "groove.h"
#include "mathbridge/series.h"
#include "sample_runs.h"

namespace wendrel {

// groove_samples on each path of the series, folded or not (groove_lanes).
void groove_samples_scalar(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                           bool folded, unsigned char* out);
void groove_samples_sse2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                         bool folded, unsigned char* out);
void groove_samples_avx2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                         bool folded, unsigned char* out);

inline namespace QOR_SERIES_ISA {

// The fundamental, moved by the phase, and two partials above it at MEUM and PHI times the base
// frequency. 0.1975807343 is a ten-digit weight, not MEUM - 1.
inline constexpr double kGrooveWeights[3] = {0.3333333, 0.1975807343, 0.05479};
inline constexpr double kGrooveWeightSum = 0.5857040343000001;

// The tone's numbers as the samples use them: the angular frequencies doubled and the weights
// halved in the folded form.
template <class L, bool kFolded>
struct GrooveLanes {
  double omega[3];   // omega, doubled in the folded form
  double weight[3];  // the partials' weights, halved in the folded form
  double gain;
  double rate;

  explicit GrooveLanes(const GrooveTone& tone) : gain(tone.gain), rate(tone.rate) {
    for (int k = 0; k < 3; ++k) {
      omega[k] = kFolded ? 2.0 * tone.omega[k] : tone.omega[k];
      weight[k] = kFolded ? kGrooveWeights[k] * 0.5 : kGrooveWeights[k];
    }
  }

  // Partial k of L::kWidth samples at times t.
  //
  // A partial is sin_compat(omega * t) * weight, that is (isn(x + x) * 0.5) * weight with
  // x = omega * t. The folded form computes the same: x + x is (2 omega) * t, because doubling
  // commutes with the rounding where nothing overflows or falls below the normal range, and
  // (s * 0.5) * weight is s * (weight / 2) for the same reason (an isn result is 0 or at least
  // about 2^-130 in magnitude). Its arguments are not negative and within the series'
  // kInRangeArgument.
  QOR_SERIES_INLINE typename L::V partial(int k, typename L::V t) const {
    const typename L::V x = L::mul(L::set(omega[k]), t);
    if constexpr (kFolded) {
      return L::mul(qor::series::isn_any_nan<L, qor::series::Domain::kNonNegative>(x),
                    L::set(weight[k]));
    } else {
      return L::mul(qor::series::sin_compat_any_nan<L>(x), L::set(weight[k]));
    }
  }

  // The first `count` samples of a group whose sum is given: clipped, scaled to full scale and
  // truncated toward zero.
  QOR_SERIES_INLINE void store(typename L::V sum, std::uint32_t count, unsigned char* out) const {
    const typename L::V value = L::mul(L::div(sum, L::set(kGrooveWeightSum)), L::set(gain));
    store_samples<L>(L::mul(L::clip_unit(value), L::set(32767.0)), count, out);
  }
};

// The samples first .. first + n - 1 as 16-bit little-endian bytes.
template <class L, bool kFolded>
QOR_SERIES_INLINE void groove_lanes(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                                    unsigned char* out) {
  using V = typename L::V;
  const GrooveLanes<L, kFolded> lanes(tone);
  overlapped_groups<L>(
      first, n, lanes.rate,
      [&](V t) QOR_SERIES_LAMBDA_INLINE {
        // 0 + the first partial in the plain form; the folded form starts at the first partial,
        // which can change only the sign of a zero sum, and every zero becomes the sample 0. The
        // partials stay a loop: unrolled, the three series and their constants would need more
        // registers than there are, and the spills cost more than the loop.
        V sum = L::set(0.0);
#pragma GCC unroll 1
        for (int k = 0; k < 3; ++k) {
          const V p = lanes.partial(k, t);
          sum = kFolded && k == 0 ? p : L::add(sum, p);
        }
        return sum;
      },
      [&](V sum, std::uint32_t count, unsigned char* at) QOR_SERIES_LAMBDA_INLINE {
        lanes.store(sum, count, at);
      },
      out);
}

// groove_lanes in the given form.
template <class L>
QOR_SERIES_INLINE void groove_lanes(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                                    bool folded, unsigned char* out) {
  if (folded) {
    groove_lanes<L, true>(tone, first, n, out);
  } else {
    groove_lanes<L, false>(tone, first, n, out);
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace wendrel
