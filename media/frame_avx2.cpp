// The frame writer's pixels on the AVX2 path. This file is compiled for AVX2 and reached only
// through the run-time choice of the path (mathbridge/series_path.h).
#include "frame_lanes.h"

#if defined(QOR_SERIES_HAS_AVX2_PATH)
#if !defined(__AVX2__)
#error "a file for the AVX2 path is compiled without AVX2: add it with qor_series_avx2_sources"
#endif

void wendrel::frame::run_avx2(const Frame& frame, int x0, int n, int width, double ny,
                              unsigned char* bytes) {
  run_bytes<qor::series::FourLanes>(frame, x0, n, width, ny, bytes);
}

#endif
