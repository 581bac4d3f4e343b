// The path tests' evaluation in AVX2 fours, compiled for AVX2 and called only where the processor
// has it.
#include "series_forms.h"

#if defined(QOR_SERIES_HAS_AVX2_PATH)

void series_forms::evaluate_avx2(Form form, const double* in, double* out, std::size_t n) {
  evaluate<qor::series::FourLanes>(form, in, out, n);
}

#endif
