// What the two tone writers (the WAV writer and the interpreter's single tone) share about making
// 16-bit samples in groups of series lanes: the samples' times, and the store of a group of
// samples that may end inside its lanes. Internal. Its templates are compiled once for each
// instruction set, in the namespace of each (series.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mathbridge/series.h"

namespace wendrel {
inline namespace QOR_SERIES_ISA {

// 0, 1, 2, 3: the lanes' offsets from the first sample of a group.
alignas(32) inline constexpr double kLaneOffsets[4] = {0.0, 1.0, 2.0, 3.0};

// t = (first + g * kWidth + lane) / rate in each lane for group g of the n samples from first
// on; the lanes of a last group past the end repeat the last time.
template <class L>
QOR_SERIES_INLINE typename L::V group_time(std::uint32_t first, std::uint32_t n, std::uint32_t g,
                                           typename L::V rate) {
  constexpr std::uint32_t kWidth = L::kWidth;
  static_assert(kWidth <= 4);
  const std::uint32_t at = first + g * kWidth;
  if ((g + 1) * kWidth <= n) {
    // Exact: the sums are integers far below 2^53.
    return L::div(L::add(L::set(static_cast<double>(at)), L::load(kLaneOffsets)), rate);
  }
  double lanes[kWidth];
  for (std::uint32_t lane = 0; lane < kWidth; ++lane) {
    lanes[lane] = static_cast<double>(at + (g * kWidth + lane < n ? lane : n - 1 - g * kWidth));
  }
  return L::div(L::load(lanes), rate);
}

// Makes the samples first .. first + n - 1, kWidth at a time, in one pass that overlaps the steps
// of neighbouring groups: beside a group's sum(t) for its times t, the next group's times are
// divided and the previous group's value goes to store(value, count, out) for its first `count`
// samples at out (2 bytes each). A division that a series waits for would otherwise queue behind
// the divisions of the series before it, and a pass of stores alone would leave the divider idle.
template <class L, class Sum, class Store>
QOR_SERIES_INLINE void overlapped_groups(std::uint32_t first, std::uint32_t n, double rate_value,
                                         const Sum& sum, const Store& store, unsigned char* out) {
  using V = typename L::V;
  constexpr std::uint32_t kWidth = L::kWidth;
  if (n == 0) return;
  const std::uint32_t groups = (n + kWidth - 1) / kWidth;
  const V rate = L::set(rate_value);
  // The samples' indices in the lanes, whole numbers far below 2^53, so that adding kWidth is
  // exact; a last group that ends inside its lanes takes group_time's.
  V index = L::add(L::set(static_cast<double>(first)), L::load(kLaneOffsets));
  V t = n >= kWidth ? L::div(index, rate) : group_time<L>(first, n, 0, rate);
  V previous = L::set(0.0);
  for (std::uint32_t g = 0; g < groups; ++g) {
    V next = t;
    if (g + 1 < groups) {
      index = L::add(index, L::set(static_cast<double>(kWidth)));
      next = (g + 2) * kWidth <= n ? L::div(index, rate) : group_time<L>(first, n, g + 1, rate);
    }
    const V value = sum(t);
    if (g > 0) store(previous, kWidth, out + 2 * kWidth * (g - 1));
    previous = value;
    t = next;
  }
  store(previous, n - (groups - 1) * kWidth, out + 2 * kWidth * (groups - 1));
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
