// The single-voice tone's samples, kWidth at a time in the lanes of the series.
#include "groove.h"

#include <cstdint>

#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "sample_runs.h"

namespace wendrel {
namespace {

// The fundamental, moved by the phase, and two partials above it at MEUM and PHI times the base
// frequency. 0.1975807343 is a ten-digit weight, not MEUM - 1.
constexpr double kWeights[3] = {0.3333333, 0.1975807343, 0.05479};
constexpr double kWeightSum = 0.5857040343000001;

// The samples in runs: the times of the run first, then kWidth samples at a time.
template <class L>
QOR_SERIES_INLINE void samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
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
        sum = L::add(sum, L::mul(sine, L::set(kWeights[k])));
      }
      values[g] = sum;
    }
    // Clipped, scaled to full scale and truncated toward zero.
    for (std::uint32_t g = 0; g * kWidth < m; ++g) {
      const V value = L::mul(L::div(values[g], L::set(kWeightSum)), L::set(tone.gain));
      store_samples<L>(L::mul(L::clip_unit(value), L::set(32767.0)),
                       m - g * kWidth < kWidth ? m - g * kWidth : kWidth,
                       out + 2 * (run + g * kWidth));
    }
  }
}

void samples_scalar(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                    unsigned char* out) {
  samples<qor::series::OneLane>(tone, first, n, out);
}

void samples_sse2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                  unsigned char* out) {
  samples<qor::series::TwoLanes>(tone, first, n, out);
}

QOR_SERIES_AVX2 void samples_avx2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                                  unsigned char* out) {
  samples<qor::series::FourLanes>(tone, first, n, out);
}

}  // namespace

void groove_samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                    unsigned char* out) {
  qor::series::for_current_path(samples_scalar, samples_sse2, samples_avx2)(tone, first, n, out);
}

}  // namespace wendrel
