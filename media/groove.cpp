// The single-voice tone's samples, kWidth at a time in the lanes of the series.
#include "groove.h"

#include <cmath>
#include <cstdint>

#include "mathbridge/series.h"
#include "mathbridge/series_path.h"

namespace wendrel {
namespace {

// The fundamental, moved by the phase, and two partials above it at MEUM and PHI times the base
// frequency. 0.1975807343 is a ten-digit weight, not MEUM - 1.
constexpr double kWeights[3] = {0.3333333, 0.1975807343, 0.05479};
constexpr double kWeightSum = 0.5857040343000001;

std::int16_t sample_of(double value) {
  if (value > 1) {
    value = 1;
  } else if (value < -1) {
    value = -1;
  }
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(value * 32767.0);  // truncated toward zero
}

// Samples are made in runs of kRun, partial by partial: each pass of a loop evaluates one series,
// so the series' divisions, which set the pace, follow one another with nothing else in the way
// (three series in one pass crowd the divider's queue, and the next pass's reductions wait behind
// them). The times come first, in a pass of their own: a division that a series waits for would
// queue behind the series before it. The samples' bytes come last, in a pass of their own too.
constexpr std::uint32_t kRun = 1024;

// The lanes of a last group past the end repeat the last sample's time and are dropped.
template <class L>
QOR_SERIES_INLINE void samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                               unsigned char* out) {
  using V = typename L::V;
  constexpr int kWidth = L::kWidth;
  static_assert(kRun % kWidth == 0);
  V t[kRun / kWidth];
  V sum[kRun / kWidth];
  for (std::uint32_t run = 0; run < n; run += kRun) {
    const std::uint32_t m = n - run < kRun ? n - run : kRun;
    const std::uint32_t groups = (m + kWidth - 1) / kWidth;
    for (std::uint32_t g = 0; g < groups; ++g) {
      double index[kWidth];
      for (std::uint32_t lane = 0; lane < kWidth; ++lane) {
        const std::uint32_t i = g * kWidth + lane;
        index[lane] = static_cast<double>(first + run + (i < m ? i : m - 1));
      }
      t[g] = L::div(L::load(index), L::set(tone.rate));
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
      const V sine = qor::series::sin_compat<L>(L::mul(L::set(tone.omega[0]), t[g]));
      sum[g] = L::add(L::set(0.0), L::mul(sine, L::set(kWeights[0])));
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
      const V sine = qor::series::sin_compat<L>(L::mul(L::set(tone.omega[1]), t[g]));
      sum[g] = L::add(sum[g], L::mul(sine, L::set(kWeights[1])));
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
      const V sine = qor::series::sin_compat<L>(L::mul(L::set(tone.omega[2]), t[g]));
      sum[g] = L::add(sum[g], L::mul(sine, L::set(kWeights[2])));
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
      double values[kWidth];
      L::store(L::mul(L::div(sum[g], L::set(kWeightSum)), L::set(tone.gain)), values);
      for (std::uint32_t lane = 0; lane < kWidth && g * kWidth + lane < m; ++lane) {
        const auto sample = static_cast<std::uint16_t>(sample_of(values[lane]));
        unsigned char* at = out + 2 * (run + g * kWidth + lane);
        at[0] = static_cast<unsigned char>(sample);
        at[1] = static_cast<unsigned char>(sample >> 8);
      }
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
