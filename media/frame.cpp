// The frame writer: a radial interference pattern of series sines and cosines about the centre
// of the frame, written as a binary PPM image.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "c_boundary.h"
#include "common/constants.h"
#include "conversions.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "output_file.h"
#include "pieces.h"
#include "qor_wendrel.h"
#include "text_format.h"

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kTau;
using qor::series::ics_any_nan;
using qor::series::isn_any_nan;
using qor::series::sin_compat_any_nan;

constexpr int kMaxTerms = 64;
constexpr int kRadialSteps = 7;
constexpr int kRun = 256;     // pixels of a row computed together
constexpr int kPiece = 4096;  // pixels of a row made on one thread, a multiple of kRun

// 2 * (i / (n - 1)) - 1, written as u + u - 1; a single row or column sits at -1.
double normalised(int i, int n) {
  const double u = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
  return u + u - 1.0;
}

// The channel's byte: the value times 255, truncated toward zero, low 8 bits; NaN gives 0.
unsigned char channel_byte(double channel) {
  return static_cast<unsigned char>(wendrel::wrap_to_u64(channel * 255.0) & 0xFFu);
}

struct Frame {
  double t;
  double phase;
  double offset;
  int terms;  // K0, at least 1
};

// S, the normalised sum of the terms, at L::kWidth pixels of one row (one per lane) whose nx and
// theta = atan2(ny, nx) are given.
template <class L>
QOR_SERIES_INLINE typename L::V pixel_sums(const Frame& f, const double* nxs, double ny,
                                           const double* thetas) {
  using V = typename L::V;
  const V nx = L::load(nxs);
  const V nyy = L::set(ny);
  const V r = L::sqrt(L::add(L::mul(nx, nx), L::mul(nyy, nyy)));
  const V theta = L::load(thetas);
  const V d = L::add(L::mul(r, L::set(kMeumMinusOne)), L::set(1.0));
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
  const V radial = L::mul(r, L::set(kTau));
  V cosines[kRadialSteps];
  for (int m = 0; m < kRadialSteps && m < n; ++m) {
    cosines[m] = ics_any_nan<L>(
        L::add(L::mul(L::mul(radial, L::set(static_cast<double>(m + 1))), L::set(kMeum)),
               L::set(f.offset)));
  }
  V sum = L::set(0.0);
  for (int k = 0, m = 0; k < n; ++k, m = m + 1 == kRadialSteps ? 0 : m + 1) {
    sum = L::add(sum, L::mul(cosines[m], isn_any_nan<L>(angular[k])));
  }
  // Divided by the requested count even when the terms stopped at 64.
  return L::div(sum, L::set(static_cast<double>(f.terms)));
}

// The colour of a channel: sin_compat(x) * 0.5 + 0.5, in every lane.
template <class L>
QOR_SERIES_INLINE typename L::V colour(typename L::V x) {
  return L::add(L::mul(sin_compat_any_nan<L>(x), L::set(0.5)), L::set(0.5));
}

// The bytes red, green, blue of the first `count` of L::kWidth pixels whose sums are given.
template <class L>
QOR_SERIES_INLINE void pixel_bytes(const Frame& f, const double* sums, int count,
                                   unsigned char* out) {
  constexpr int kWidth = L::kWidth;
  const typename L::V s = L::load(sums);
  double red[kWidth];
  double green[kWidth];
  double blue[kWidth];
  L::store(colour<L>(L::add(L::set(f.phase), s)), red);
  L::store(colour<L>(L::add(L::mul(s, L::set(kPhi)), L::set(2.1))), green);
  L::store(colour<L>(L::add(L::mul(s, L::set(kMeum)), L::set(4.2))), blue);
  for (int lane = 0; lane < count; ++lane) {
    out[3 * lane] = channel_byte(red[lane]);
    out[3 * lane + 1] = channel_byte(green[lane]);
    out[3 * lane + 2] = channel_byte(blue[lane]);
  }
}

// The bytes of pixels x0 .. x0 + n - 1 of a row (n at most kRun), kWidth at a time; the lanes of
// a last group past the end repeat the last pixel and are dropped. The sums of the whole run come
// first and their colours after, so that the colours' series of neighbouring pixels overlap
// instead of each waiting for its sum.
template <class L>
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
    L::store(pixel_sums<L>(frame, &nxs[i], ny, &thetas[i]), &sums[i]);
  }
  for (int i = 0; i < n; i += kWidth) {
    pixel_bytes<L>(frame, &sums[i], n - i < kWidth ? n - i : kWidth, &bytes[3 * i]);
  }
}

void run_bytes_scalar(const Frame& frame, int x0, int n, int width, double ny,
                      unsigned char* bytes) {
  run_bytes<qor::series::OneLane>(frame, x0, n, width, ny, bytes);
}

void run_bytes_sse2(const Frame& frame, int x0, int n, int width, double ny, unsigned char* bytes) {
  run_bytes<qor::series::TwoLanes>(frame, x0, n, width, ny, bytes);
}

QOR_SERIES_AVX2 void run_bytes_avx2(const Frame& frame, int x0, int n, int width, double ny,
                                    unsigned char* bytes) {
  run_bytes<qor::series::FourLanes>(frame, x0, n, width, ny, bytes);
}

int write_ppm(const char* path, int width, int height, double t, double phase, double offset,
              int terms) {
  if (path == nullptr || width <= 0 || height <= 0) return 0;
  char header[64];
  {
    const wendrel::CLocaleScope c_locale;
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  }
  wendrel::OutputFile out(path, std::strlen(header) + 3 * static_cast<std::uint64_t>(width) *
                                                          static_cast<std::uint64_t>(height));
  if (!out.is_open()) return 0;
  const Frame frame{t, phase, offset, terms < 1 ? 1 : terms};
  out.put(header);

  // Pieces of rows go out in order as they are made, on as many threads as are set, so memory
  // does not grow with the frame; the first failed write ends the work. A row of up to kPiece
  // pixels is one piece, a longer one several.
  const auto run = qor::series::for_current_path(run_bytes_scalar, run_bytes_sse2, run_bytes_avx2);
  const std::uint64_t per_row = (static_cast<std::uint64_t>(width) + kPiece - 1) / kPiece;
  wendrel::make_in_order(
      per_row * static_cast<std::uint64_t>(height), 3 * static_cast<std::size_t>(kPiece),
      [&](std::uint64_t piece, unsigned char* bytes) {
        const auto y = static_cast<int>(piece / per_row);
        const std::int64_t first = static_cast<std::int64_t>(piece % per_row) * kPiece;
        const std::int64_t end = std::min<std::int64_t>(first + kPiece, width);
        const double ny = normalised(y, height);
        for (std::int64_t x = first; x < end; x += kRun) {
          const int n = end - x < kRun ? static_cast<int>(end - x) : kRun;
          run(frame, static_cast<int>(x), n, width, ny, &bytes[3 * (x - first)]);
        }
        return 3 * static_cast<std::size_t>(end - first);
      },
      [&](const unsigned char* bytes, std::size_t size) {
        out.put(bytes, size);
        return !out.failed();
      });
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_ppm(const char* path, int width, int height, double t,
                                                double phase, double offset, int terms) {
  return wendrel::guarded([&] { return write_ppm(path, width, height, t, phase, offset, terms); });
}
