// The writers' floor in AVX2 fours, compiled for AVX2 and called only where the processor has it.
#include "writers_floor_lanes.h"

#if defined(QOR_SERIES_HAS_AVX2_PATH)

void writers_floor::isn_avx2(const double* x, double* out, std::size_t n) {
  map_series<qor::series::FourLanes, true>(x, out, n);
}

void writers_floor::ics_avx2(const double* x, double* out, std::size_t n) {
  map_series<qor::series::FourLanes, false>(x, out, n);
}

#endif
