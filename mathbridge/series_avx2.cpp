// sin_compat_many's AVX2 path. This file is compiled for AVX2 and reached only through the
// run-time choice of the path (series_path.h), on a processor that has AVX2.
#include <cstddef>

#include "series.h"

#if defined(QOR_SERIES_HAS_AVX2_PATH)
#if !defined(__AVX2__)
#error "a file for the AVX2 path is compiled without AVX2: add it with qor_series_avx2_sources"
#endif

void qor::series::sin_compat_many_avx2(const double* x, double* out, std::size_t n) {
  sin_compat_array<FourLanes>(x, out, n);
}

#endif
