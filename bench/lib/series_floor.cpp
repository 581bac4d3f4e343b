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

namespace {

using qor::series::Path;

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

std::uint64_t wav_sse2() { return wav_series<qor::series::TwoLanes>(); }
std::uint64_t frame_sse2() { return frame_series<qor::series::TwoLanes>(); }
QOR_SERIES_AVX2 std::uint64_t wav_avx2() { return wav_series<qor::series::FourLanes>(); }
QOR_SERIES_AVX2 std::uint64_t frame_avx2() { return frame_series<qor::series::FourLanes>(); }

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
  if (qor::series::path_supported(Path::kAvx2)) {
    report("wav 10 s, 44100 Hz, 8 voices", Path::kAvx2, kWavCalls, wav_avx2);
    report("frame 512x512, 32 terms", Path::kAvx2, kFrameCalls, frame_avx2);
  }
  return 0;
}
