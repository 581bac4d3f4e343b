// The single-voice tone's samples on the path of the series the processor runs: the scalar and
// SSE2 paths here, the AVX2 path in groove_avx2.cpp.
#include "groove.h"

#include <cstdint>

#include "groove_lanes.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"

namespace wendrel {

void groove_samples_scalar(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                           bool folded, unsigned char* out) {
  groove_lanes<qor::series::OneLane>(tone, first, n, folded, out);
}

void groove_samples_sse2(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                         bool folded, unsigned char* out) {
  groove_lanes<qor::series::TwoLanes>(tone, first, n, folded, out);
}

namespace {

// Whether the folded form serves samples first .. first + n - 1: every angular frequency is 0 or
// between 2^-900 and 2^900 (its products with the times, 0 or 2^-31 .. 2^20, and their doubles
// stay normal, and none is negative), and the largest argument, 2 omega t for the last time, is
// below the series' kInRangeArgument with room to spare for rounding.
bool can_fold(const GrooveTone& tone, std::uint32_t first, std::uint32_t n) {
  const double t_max = static_cast<double>(first + n - 1) / tone.rate;
  for (double omega : tone.omega) {
    if (!(omega == 0.0 || (omega >= 0x1p-900 && omega <= 0x1p900))) return false;
    if (!(2.0 * t_max * omega * 1.001 < qor::series::kInRangeArgument)) return false;
  }
  return true;
}

}  // namespace

void groove_samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                    unsigned char* out) {
  if (n == 0) return;
  qor::series::for_current_path(groove_samples_scalar, groove_samples_sse2,
                                QOR_SERIES_AVX2_PATH_OF(groove_samples_avx2))(
      tone, first, n, can_fold(tone, first, n), out);
}

}  // namespace wendrel
