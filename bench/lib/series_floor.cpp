// The arithmetic floor of the two heavy writers: the series evaluations that 10 s of 8-voice
// audio at 44100 Hz and a 512 by 512 frame of 32 terms need, two at a time in SSE2 lanes, with
// nothing else (no file, no rounding, no polar coordinates, no waiting of one series for another).
// Prints the best of several runs.
#include <chrono>
#include <cstdio>
#include <functional>

#include "mathbridge/series.h"

namespace {

using L = qor::series::TwoLanes;
using V = L::V;

// The sums only keep the compiler from dropping the work; they are printed as a check.
double lane_sum(V v) {
  double lanes[2];
  L::store(v, lanes);
  return lanes[0] + lanes[1];
}

// 441000 samples in pairs, 8 voices, 3 partials: 3 paired sines per voice and sample pair.
double wav_series() {
  constexpr int kSamples = 441000;
  constexpr int kVoices = 8;
  V sum = L::set(0.0);
  for (int i = 0; i < kSamples; i += 2) {
    const V t = L::pair(i / 44100.0, (i + 1) / 44100.0);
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
  }
  return lane_sum(sum);
}

// 262144 pixels in pairs: per pair 32 paired isn, 7 paired ics and 3 paired sines.
double frame_series() {
  constexpr int kPixels = 512 * 512;
  constexpr int kTerms = 32;
  V sum = L::set(0.0);
  for (int p = 0; p < kPixels; p += 2) {
    const V r = L::pair(p * (1.0 / kPixels), (p + 1) * (1.0 / kPixels));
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
    sum = L::add(L::add(sum, s), L::add(L::add(red, green), blue));
  }
  return lane_sum(sum);
}

void report(const char* what, long long paired_calls, const std::function<double()>& run) {
  constexpr int kRuns = 7;
  double best = 1e300;
  double check = 0.0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    check = run();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%-28s %9lld paired series  check %.17g  best of %d: %8.2f ms\n", what, paired_calls,
              check, kRuns, best);
}

}  // namespace

int main() {
  report("wav 10 s, 44100 Hz, 8 voices", 441000LL / 2 * 8 * 3, wav_series);
  report("frame 512x512, 32 terms", 512LL * 512 / 2 * (32 + 7 + 3), frame_series);
  return 0;
}
