// The single-voice tone's samples on the path of the series the processor runs: the scalar and
// SSE2 paths here, the AVX2 path in groove_avx2.cpp.
#include "groove.h"

#include <cstdint>

#include "groove_lanes.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"

namespace wendrel {

void groove_samples_scalar(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                           unsigned char* out) {
  groove_lanes<qor::series::OneLane>(tone, first, n, out);
}

void groove_samples_sse2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                         unsigned char* out) {
  groove_lanes<qor::series::TwoLanes>(tone, first, n, out);
}

void groove_samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                    unsigned char* out) {
  qor::series::for_current_path(groove_samples_scalar, groove_samples_sse2,
                                QOR_SERIES_AVX2_PATH_OF(groove_samples_avx2))(tone, first, n, out);
}

}  // namespace wendrel
