// The series over arrays of arguments that the writers' floor is timed with
// (writers_floor.cpp): compiled for SSE2 there and for AVX2 in writers_floor_avx2.cpp.
#pragma once

#include <cstddef>

#include "mathbridge/series.h"

namespace writers_floor {

// isn and ics of n arguments (a multiple of 4) in AVX2 fours.
void isn_avx2(const double* x, double* out, std::size_t n);
void ics_avx2(const double* x, double* out, std::size_t n);

inline namespace QOR_SERIES_ISA {

template <class L, bool kSine>
QOR_SERIES_INLINE void map_series(const double* x, double* out, std::size_t n) {
  for (std::size_t i = 0; i + L::kWidth <= n; i += L::kWidth) {
    const auto v = L::load(x + i);
    // The writers' form of the series, which leaves the sign of a NaN result as it comes, as the
    // floor program does.
    L::store(kSine ? qor::series::isn_any_nan<L>(v) : qor::series::ics_any_nan<L>(v), out + i);
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace writers_floor
