// The single-voice tone's samples on the AVX2 path. This file is compiled for AVX2 and reached
// only through the run-time choice of the path (mathbridge/series_path.h).
#include "groove_lanes.h"

#if defined(QOR_SERIES_HAS_AVX2_PATH)
#if !defined(__AVX2__)
#error "a file for the AVX2 path is compiled without AVX2: add it with qor_series_avx2_sources"
#endif

void wendrel::groove_samples_avx2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                                  bool folded, unsigned char* out) {
  groove_lanes<qor::series::FourLanes>(tone, first, n, folded, out);
}

#endif
