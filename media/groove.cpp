// The single-voice tone's samples, kWidth at a time in the lanes of the series.
#include "groove.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "mathbridge/series.h"
#include "mathbridge/series_path.h"

namespace wendrel {
namespace {

// The fundamental, moved by the phase, and two partials above it at MEUM and PHI times the base
// frequency. 0.1975807343 is a ten-digit weight, not MEUM - 1.
constexpr double kWeights[3] = {0.3333333, 0.1975807343, 0.05479};
constexpr double kWeightSum = 0.5857040343000001;

// 0, 1, 2, 3: the lanes' offsets from the first sample of a group.
alignas(32) constexpr double kRamp[4] = {0.0, 1.0, 2.0, 3.0};

// Samples are made in runs of kRun. The times of a run come first, in a pass of their own: a
// division that the series wait for would queue behind the divisions of the series before it.
constexpr std::uint32_t kRun = 256;

// The lanes of a last group past the end repeat the last sample's time and are dropped.
template <class L>
QOR_SERIES_INLINE void samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                               unsigned char* out) {
  using V = typename L::V;
  constexpr std::uint32_t kWidth = L::kWidth;
  static_assert(kRun % kWidth == 0 && kWidth <= 4);
  V t[kRun / kWidth];
  for (std::uint32_t run = 0; run < n; run += kRun) {
    const std::uint32_t m = n - run < kRun ? n - run : kRun;
    const std::uint32_t groups = (m + kWidth - 1) / kWidth;
    for (std::uint32_t g = 0; g < groups; ++g) {
      const std::uint32_t at = first + run + g * kWidth;
      V index;
      if ((g + 1) * kWidth <= m) {
        // Exact: the sums are integers far below 2^53.
        index = L::add(L::set(static_cast<double>(at)), L::load(kRamp));
      } else {
        double lanes[kWidth];
        for (std::uint32_t lane = 0; lane < kWidth; ++lane) {
          const std::uint32_t i = g * kWidth + lane < m ? lane : m - 1 - g * kWidth;
          lanes[lane] = static_cast<double>(at + i);
        }
        index = L::load(lanes);
      }
      t[g] = L::div(index, L::set(tone.rate));
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
      V sum = L::set(0.0);
      for (int k = 0; k < 3; ++k) {
        const V sine = qor::series::sin_compat<L>(L::mul(L::set(tone.omega[k]), t[g]));
        sum = L::add(sum, L::mul(sine, L::set(kWeights[k])));
      }
      // Clipped, scaled to full scale and truncated toward zero.
      const V value = L::mul(L::div(sum, L::set(kWeightSum)), L::set(tone.gain));
      const V scaled = L::mul(L::clip_unit(value), L::set(32767.0));
      unsigned char* bytes = out + 2 * (run + g * kWidth);
      if ((g + 1) * kWidth <= m) {
        L::store_int16(scaled, bytes);
      } else {
        unsigned char last[2 * kWidth];
        L::store_int16(scaled, last);
        std::memcpy(bytes, last, 2 * static_cast<std::size_t>(m - g * kWidth));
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
