// The series evaluations of the floor of the two heavy writers (series_floor.cpp), kWidth at a
// time: compiled for SSE2 in series_floor.cpp and for AVX2 in series_floor_avx2.cpp.
#pragma once

#include <bit>
#include <cstdint>

#include "mathbridge/series.h"

namespace series_floor {

// The floor of each writer on the AVX2 path, with the check of its results.
std::uint64_t wav_avx2();
std::uint64_t frame_avx2();

inline namespace QOR_SERIES_ISA {

// The results only keep the compiler from dropping the work. Their bits are folded together by
// exclusive or, which does not depend on the order, so every width prints the same check.
template <class L>
QOR_SERIES_INLINE std::uint64_t fold(std::uint64_t check, typename L::V v) {
  double lanes[L::kWidth];
  L::store(v, lanes);
  for (double lane : lanes) check ^= std::bit_cast<std::uint64_t>(lane);
  return check;
}

// kWidth consecutive values first * step, (first + 1) * step, ...
template <class L>
QOR_SERIES_INLINE typename L::V ramp(int first, double step) {
  double lanes[L::kWidth];
  for (int i = 0; i < L::kWidth; ++i) lanes[i] = (first + i) * step;
  return L::load(lanes);
}

// 441000 samples, 8 voices, 3 partials: 3 sines per voice and sample.
template <class L>
QOR_SERIES_INLINE std::uint64_t wav_series() {
  using V = typename L::V;
  constexpr int kSamples = 441000;
  constexpr int kVoices = 8;
  static_assert(kSamples % L::kWidth == 0);
  std::uint64_t check = 0;
  for (int i = 0; i < kSamples; i += L::kWidth) {
    const V t = ramp<L>(i, 1.0 / 44100.0);
    V sum = L::set(0.0);
    for (int j = 0; j < kVoices; ++j) {
      const V w = L::set(1382.0 + 37.0 * j);
      const V q = L::set(0.62 * j);
      const V s1 = qor::series::sin_compat<L>(L::add(L::mul(t, w), q));
      const V s2 =
          qor::series::sin_compat<L>(L::add(L::mul(t, L::mul(w, L::set(1.1975807343385265))), q));
      const V s3 =
          qor::series::sin_compat<L>(L::sub(L::mul(t, L::mul(w, L::set(1.618033988749895))), q));
      sum = L::add(sum, L::add(L::add(s1, s2), s3));
    }
    check = fold<L>(check, sum);
  }
  return check;
}

// 262144 pixels: per pixel 32 isn, 7 ics and 3 sines.
template <class L>
QOR_SERIES_INLINE std::uint64_t frame_series() {
  using V = typename L::V;
  constexpr int kPixels = 512 * 512;
  constexpr int kTerms = 32;
  std::uint64_t check = 0;
  for (int p = 0; p < kPixels; p += L::kWidth) {
    const V r = ramp<L>(p, 1.0 / kPixels);
    V b[7];
    for (int m = 0; m < 7; ++m) {
      b[m] = qor::series::ics<L>(L::add(L::mul(r, L::set(7.5 * (m + 1))), L::set(0.25)));
    }
    V s = L::set(0.0);
    for (int k = 0; k < kTerms; ++k) {
      const V a = qor::series::isn<L>(L::add(L::mul(r, L::set(k + 1.0)), L::set(0.9)));
      s = L::add(s, L::mul(b[k % 7], a));
    }
    // The colours' arguments come from r, not from s, so that no series waits for another.
    const V red = qor::series::sin_compat<L>(L::add(r, L::set(0.5)));
    const V green = qor::series::sin_compat<L>(L::add(r, L::set(2.1)));
    const V blue = qor::series::sin_compat<L>(L::add(r, L::set(4.2)));
    check = fold<L>(check, L::add(s, L::add(L::add(red, green), blue)));
  }
  return check;
}

}  // namespace QOR_SERIES_ISA
}  // namespace series_floor
