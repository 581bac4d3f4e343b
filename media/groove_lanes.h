// The single-voice tone's samples, L::kWidth at a time in the lanes of the series: the template
// compiled for the scalar and SSE2 paths in groove.cpp and for the AVX2 path in groove_avx2.cpp.
// Internal.
#pragma once

#include <cstdint>

#include "groove.h"
#include "mathbridge/series.h"
#include "sample_runs.h"

namespace wendrel {

// groove_samples on each path of the series.
void groove_samples_scalar(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                           unsigned char* out);
void groove_samples_sse2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                         unsigned char* out);
void groove_samples_avx2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                         unsigned char* out);

inline namespace QOR_SERIES_ISA {

// The fundamental, moved by the phase, and two partials above it at MEUM and PHI times the base
// frequency. 0.1975807343 is a ten-digit weight, not MEUM - 1.
inline constexpr double kGrooveWeights[3] = {0.3333333, 0.1975807343, 0.05479};
inline constexpr double kGrooveWeightSum = 0.5857040343000001;

// The samples in runs: the times of the run first, then kWidth samples at a time.
template <class L>
QOR_SERIES_INLINE void groove_lanes(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                                    unsigned char* out) {
  using V = typename L::V;
  constexpr std::uint32_t kWidth = L::kWidth;
  constexpr std::uint32_t kRun = kSampleRun;
  V t[kRun / kWidth];
  for (std::uint32_t run = 0; run < n; run += kRun) {
    const std::uint32_t m = n - run < kRun ? n - run : kRun;
    sample_times<L>(first + run, m, tone.rate, t);
    // The values go to the run's array and are made samples in a pass of their own: in the
    // series' pass, the clipping and the stores would take turns with the series.
    V values[kRun / kWidth];
    for (std::uint32_t g = 0; g * kWidth < m; ++g) {
      V sum = L::set(0.0);
      for (int k = 0; k < 3; ++k) {
        const V sine = qor::series::sin_compat_any_nan<L>(L::mul(L::set(tone.omega[k]), t[g]));
        sum = L::add(sum, L::mul(sine, L::set(kGrooveWeights[k])));
      }
      values[g] = sum;
    }
    // Clipped, scaled to full scale and truncated toward zero.
    for (std::uint32_t g = 0; g * kWidth < m; ++g) {
      const V value = L::mul(L::div(values[g], L::set(kGrooveWeightSum)), L::set(tone.gain));
      store_samples<L>(L::mul(L::clip_unit(value), L::set(32767.0)),
                       m - g * kWidth < kWidth ? m - g * kWidth : kWidth,
                       out + 2 * (run + g * kWidth));
    }
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace wendrel
