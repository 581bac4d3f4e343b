// The arithmetic floor of the two heavy writers: the series evaluations that 10 s of 8-voice
// audio at 44100 Hz and a 512 by 512 frame of 32 terms need, with nothing else (no file, no
// rounding, no polar coordinates, no waiting of one series for another), two at a time in SSE2
// lanes and four at a time in AVX2 lanes where the processor has AVX2. Prints the best of several
// runs of each.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "series_floor_lanes.h"

namespace {

using qor::series::Path;
using series_floor::frame_series;
using series_floor::wav_series;

std::uint64_t wav_sse2() { return wav_series<qor::series::TwoLanes>(); }
std::uint64_t frame_sse2() { return frame_series<qor::series::TwoLanes>(); }
void report(const char* what, Path path, long long calls, std::uint64_t (*run)()) {
  constexpr int kRuns = 7;
  double best = 1e300;
  std::uint64_t check = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    check = run();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%-28s %-4s %9lld series  check %016llx  best of %d: %8.2f ms\n", what,
              qor::series::path_name(path), calls, static_cast<unsigned long long>(check), kRuns,
              best);
}

}  // namespace

int main() {
  constexpr long long kWavCalls = 441000LL * 8 * 3;
  constexpr long long kFrameCalls = 512LL * 512 * (32 + 7 + 3);
  report("wav 10 s, 44100 Hz, 8 voices", Path::kSse2, kWavCalls, wav_sse2);
  report("frame 512x512, 32 terms", Path::kSse2, kFrameCalls, frame_sse2);
#if defined(QOR_SERIES_HAS_AVX2_PATH)
  if (qor::series::path_supported(Path::kAvx2)) {
    report("wav 10 s, 44100 Hz, 8 voices", Path::kAvx2, kWavCalls, series_floor::wav_avx2);
    report("frame 512x512, 32 terms", Path::kAvx2, kFrameCalls, series_floor::frame_avx2);
  }
#endif
  return 0;
}
