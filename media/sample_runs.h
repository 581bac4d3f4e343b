// What the two tone writers (the WAV writer and the interpreter's single tone) share about making
// 16-bit samples in runs of series lanes: the samples' times, worked out for a whole run before
// any series, and the store of a group of samples that may end inside its lanes. Internal. Its
// templates are compiled once for each instruction set, in the namespace of each (series.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mathbridge/series.h"

namespace wendrel {
inline namespace QOR_SERIES_ISA {

// Samples are made in runs of kSampleRun, each run in groups of L::kWidth.
inline constexpr std::uint32_t kSampleRun = 256;

// 0, 1, 2, 3: the lanes' offsets from the first sample of a group.
alignas(32) inline constexpr double kLaneOffsets[4] = {0.0, 1.0, 2.0, 3.0};

// t[g] = (first + g * kWidth + lane) / rate in each lane, for the groups of the m samples from
// first on (m at most kSampleRun); the lanes of a last group past the end repeat the last time.
// The times come in a pass of their own because a division that a series waits for would queue
// behind the divisions of the series before it, which keep the divider busy.
template <class L>
QOR_SERIES_INLINE void sample_times(std::uint32_t first, std::uint32_t m, double rate,
                                    typename L::V* t) {
  constexpr std::uint32_t kWidth = L::kWidth;
  static_assert(kSampleRun % kWidth == 0 && kWidth <= 4);
  for (std::uint32_t g = 0; g * kWidth < m; ++g) {
    const std::uint32_t at = first + g * kWidth;
    typename L::V index;
    if ((g + 1) * kWidth <= m) {
      // Exact: the sums are integers far below 2^53.
      index = L::add(L::set(static_cast<double>(at)), L::load(kLaneOffsets));
    } else {
      double lanes[kWidth];
      for (std::uint32_t lane = 0; lane < kWidth; ++lane) {
        lanes[lane] = static_cast<double>(at + (g * kWidth + lane < m ? lane : m - 1 - g * kWidth));
      }
      index = L::load(lanes);
    }
    t[g] = L::div(index, L::set(rate));
  }
}

// The first `count` lanes of whole numbers (at most 32767 in magnitude) as 16-bit little-endian
// samples at out.
template <class L>
QOR_SERIES_INLINE void store_samples(typename L::V whole, std::uint32_t count,
                                     unsigned char* out) {
  if (count == static_cast<std::uint32_t>(L::kWidth)) {
    L::store_int16(whole, out);
  } else {
    unsigned char last[2 * L::kWidth];
    L::store_int16(whole, last);
    std::memcpy(out, last, 2 * static_cast<std::size_t>(count));
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace wendrel
