// The frame writer's pixels, L::kWidth at a time in the lanes of the series: the frame's
// parameters, and the templates that make a run of a row's bytes, compiled for the scalar and
// SSE2 paths in frame.cpp and for the AVX2 path in frame_avx2.cpp. Internal.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/constants.h"
#include "mathbridge/series.h"

namespace wendrel::frame {

inline constexpr int kMaxTerms = 64;
inline constexpr int kRadialSteps = 7;
inline constexpr int kRun = 256;  // pixels of a row computed together

struct Frame {
  double t;
  double phase;
  double offset;
  int terms;  // K0, at least 1
  // Every argument of the series stays within the series' kInRangeArgument (in_range below),
  // and the colours are computed in the folded form (colour).
  bool in_range;
};

// Whether every argument of the frame's series is within the series' kInRangeArgument: the
// angular arguments are at most (64 pi + |t MEUM| + |phase|) / 1 in magnitude, the radial ones
// 2 sqrt(2) pi 7 MEUM + |offset|, and the colours' (doubled) 2 (|phase| + 4.01), 2 (4.01 PHI + 2.1)
// and 2 (4.01 MEUM + 4.2), as a pixel's sum is at most 4 in magnitude (each term is at most 2 * 2,
// and the sum is divided by at least as many terms as it has). With room to spare for rounding.
bool all_in_range(double t, double phase, double offset);

// The bytes of pixels x0 .. x0 + n - 1 (n at most kRun) of a row of `width` pixels whose
// normalised y is ny, on each path of the series.
void run_scalar(const Frame& frame, int x0, int n, int width, double ny, unsigned char* bytes);
void run_sse2(const Frame& frame, int x0, int n, int width, double ny, unsigned char* bytes);
void run_avx2(const Frame& frame, int x0, int n, int width, double ny, unsigned char* bytes);

// The channel's byte for a value v = channel * 255 of 2^31 or more in magnitude, or NaN (frame.cpp).
unsigned char wide_channel_byte(double v);

inline namespace QOR_SERIES_ISA {

// 2 * (i / (n - 1)) - 1, written as u + u - 1; a single row or column sits at -1.
inline double normalised(int i, int n) {
  const double u = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
  return u + u - 1.0;
}

// The channel's byte: the value times 255, truncated toward zero, low 8 bits; NaN gives 0.
QOR_SERIES_INLINE unsigned char channel_byte(double channel) {
  const double v = channel * 255.0;
  // Below 2^31 in magnitude the 32-bit truncation has the low 8 bits of the 64-bit one.
  if (v > -0x1p31 && v < 0x1p31) return static_cast<unsigned char>(static_cast<std::int32_t>(v));
  return wide_channel_byte(v);
}

// S, the normalised sum of the terms, at L::kWidth pixels of one row (one per lane) whose nx and
// theta = atan2(ny, nx) are given.
template <class L, qor::series::Domain kDomain>
QOR_SERIES_INLINE typename L::V pixel_sums(const Frame& f, const double* nxs, double ny,
                                           const double* thetas) {
  using V = typename L::V;
  using luvex::kMeum;
  using qor::series::ics_any_nan;
  using qor::series::isn_any_nan;
  const V nx = L::load(nxs);
  const V nyy = L::set(ny);
  const V r = L::sqrt(L::add(L::mul(nx, nx), L::mul(nyy, nyy)));
  const V theta = L::load(thetas);
  const V d = L::add(L::mul(r, L::set(luvex::kMeumMinusOne)), L::set(1.0));
  const int n = f.terms < kMaxTerms ? f.terms : kMaxTerms;

  // The angular arguments first: their divisions are independent of one another and of the
  // series, so they overlap instead of lengthening each series' chain of dependent operations.
  const V shift = L::set(f.t * kMeum);
  const V phase = L::set(f.phase);
  V angular[kMaxTerms];
  for (int k = 0; k < n; ++k) {
    angular[k] =
        L::div(L::add(L::add(L::mul(L::set(static_cast<double>(k + 1)), theta), shift), phase), d);
  }
  // The cosine term depends on k only through k mod 7, so a pixel needs at most seven of them.
  const V radial = L::mul(r, L::set(luvex::kTau));
  V cosines[kRadialSteps];
  for (int m = 0; m < kRadialSteps && m < n; ++m) {
    cosines[m] = ics_any_nan<L, kDomain>(
        L::add(L::mul(L::mul(radial, L::set(static_cast<double>(m + 1))), L::set(kMeum)),
               L::set(f.offset)));
  }
  V sum = L::set(0.0);
  for (int k = 0, m = 0; k < n; ++k, m = m + 1 == kRadialSteps ? 0 : m + 1) {
    sum = L::add(sum, L::mul(cosines[m], isn_any_nan<L, kDomain>(angular[k])));
  }
  // Divided by the requested count even when the terms stopped at 64.
  return L::div(sum, L::set(static_cast<double>(f.terms)));
}

// The colour of a channel: sin_compat(x) * 0.5 + 0.5, in every lane, given x + x. That is
// isn(x + x) * 0.5 * 0.5 + 0.5, and the two halvings are one multiplication by 0.25, as an isn
// result is 0 or at least about 2^-130 in magnitude, so that neither falls below the normal range.
template <class L, qor::series::Domain kDomain>
QOR_SERIES_INLINE typename L::V colour(typename L::V x2) {
  return L::add(L::mul(qor::series::isn_any_nan<L, kDomain>(x2), L::set(0.25)), L::set(0.5));
}

// The bytes red, green, blue of the first `count` of L::kWidth pixels whose sums are given.
//
// In range, the green and blue arguments doubled are s * 2 PHI + 2 * 2.1 and s * 2 MEUM + 2 * 4.2,
// because doubling commutes with the rounding where nothing overflows or falls below the normal
// range: s is then a finite sum of at most 4 in magnitude of products of series results, which
// are 0 or far above the normal range's lower end. The red one is (phase + s) doubled.
template <class L, qor::series::Domain kDomain>
QOR_SERIES_INLINE void pixel_bytes(const Frame& f, const double* sums, int count,
                                   unsigned char* out) {
  using V = typename L::V;
  constexpr int kWidth = L::kWidth;
  const V s = L::load(sums);
  V red;
  V green;
  V blue;
  if constexpr (kDomain == qor::series::Domain::kAny) {
    const V r = L::add(L::set(f.phase), s);
    const V g = L::add(L::mul(s, L::set(luvex::kPhi)), L::set(2.1));
    const V b = L::add(L::mul(s, L::set(luvex::kMeum)), L::set(4.2));
    red = colour<L, kDomain>(L::add(r, r));
    green = colour<L, kDomain>(L::add(g, g));
    blue = colour<L, kDomain>(L::add(b, b));
  } else {
    const V r = L::add(L::set(f.phase), s);
    red = colour<L, kDomain>(L::add(r, r));
    green = colour<L, kDomain>(L::add(L::mul(s, L::set(2.0 * luvex::kPhi)), L::set(2.0 * 2.1)));
    blue = colour<L, kDomain>(L::add(L::mul(s, L::set(2.0 * luvex::kMeum)), L::set(2.0 * 4.2)));
  }
  if constexpr (requires { L::store_rgb_bytes(red, green, blue, out); }) {
    if (count == kWidth && L::store_rgb_bytes(L::mul(red, L::set(255.0)),
                                              L::mul(green, L::set(255.0)),
                                              L::mul(blue, L::set(255.0)), out)) {
      return;
    }
  }
  double channels[3][kWidth];
  L::store(red, channels[0]);
  L::store(green, channels[1]);
  L::store(blue, channels[2]);
  for (int lane = 0; lane < count; ++lane) {
    for (int c = 0; c < 3; ++c) out[3 * lane + c] = channel_byte(channels[c][lane]);
  }
}

// The bytes of pixels x0 .. x0 + n - 1 of a row (n at most kRun), kWidth at a time; the lanes of
// a last group past the end repeat the last pixel and are dropped. The sums of the whole run come
// first and their colours after, so that the colours' series of neighbouring pixels overlap
// instead of each waiting for its sum.
template <class L, qor::series::Domain kDomain>
QOR_SERIES_INLINE void run_bytes(const Frame& frame, int x0, int n, int width, double ny,
                                 unsigned char* bytes) {
  constexpr int kWidth = L::kWidth;
  static_assert(kRun % kWidth == 0);
  alignas(32) double sums[kRun];
  // The coordinates and angles of the run first: the library's arc tangent is a call, and in the
  // series' pass it would hold up the series behind it.
  alignas(32) double nxs[kRun];
  alignas(32) double thetas[kRun];
  for (int i = 0; i < n + kWidth - 1 && i < kRun; ++i) {
    nxs[i] = normalised(x0 + (i < n ? i : n - 1), width);
    thetas[i] = std::atan2(ny, nxs[i]);
  }
  for (int i = 0; i < n; i += kWidth) {
    L::store(pixel_sums<L, kDomain>(frame, &nxs[i], ny, &thetas[i]), &sums[i]);
  }
  for (int i = 0; i < n; i += kWidth) {
    pixel_bytes<L, kDomain>(frame, &sums[i], n - i < kWidth ? n - i : kWidth, &bytes[3 * i]);
  }
}

// run_bytes in the form the frame allows.
template <class L>
QOR_SERIES_INLINE void run_bytes(const Frame& frame, int x0, int n, int width, double ny,
                                 unsigned char* bytes) {
  if (frame.in_range) {
    run_bytes<L, qor::series::Domain::kInRange>(frame, x0, n, width, ny, bytes);
  } else {
    run_bytes<L, qor::series::Domain::kAny>(frame, x0, n, width, ny, bytes);
  }
}

}  // namespace QOR_SERIES_ISA
}  // namespace wendrel::frame
