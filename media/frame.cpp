// The frame writer: a radial interference pattern of series sines and cosines about the centre
// of the frame, written as a binary PPM image.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "c_boundary.h"
#include "common/constants.h"
#include "conversions.h"
#include "mathbridge/series.h"
#include "output_file.h"
#include "qor_wendrel.h"
#include "text_format.h"

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kTau;
using L = qor::series::TwoLanes;
using qor::series::ics;
using qor::series::isn;
using qor::series::sin_compat;

constexpr int kMaxTerms = 64;
constexpr int kRadialSteps = 7;
constexpr int kRun = 256;  // pixels of a row computed together; even, so pairs stay whole
static_assert(kRun % 2 == 0);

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

// S, the normalised sum of the terms, at two pixels of one row (one per lane).
L::V pixel_sums(const Frame& f, double nx0, double nx1, double ny) {
  const L::V nx = L::pair(nx0, nx1);
  const L::V nyy = L::set(ny);
  const L::V r = L::sqrt(L::add(L::mul(nx, nx), L::mul(nyy, nyy)));
  const L::V theta = L::pair(std::atan2(ny, nx0), std::atan2(ny, nx1));
  const L::V d = L::add(L::mul(r, L::set(kMeumMinusOne)), L::set(1.0));
  const int n = f.terms < kMaxTerms ? f.terms : kMaxTerms;

  // The angular arguments first: their divisions are independent of one another and of the
  // series, so they overlap instead of lengthening each series' chain of dependent operations.
  const L::V shift = L::set(f.t * kMeum);
  const L::V phase = L::set(f.phase);
  L::V angular[kMaxTerms];
  for (int k = 0; k < n; ++k) {
    angular[k] =
        L::div(L::add(L::add(L::mul(L::set(static_cast<double>(k + 1)), theta), shift), phase), d);
  }
  // The cosine term depends on k only through k mod 7, so a pixel needs at most seven of them.
  const L::V radial = L::mul(r, L::set(kTau));
  L::V cosines[kRadialSteps];
  for (int m = 0; m < kRadialSteps && m < n; ++m) {
    cosines[m] =
        ics<L>(L::add(L::mul(L::mul(radial, L::set(static_cast<double>(m + 1))), L::set(kMeum)),
                      L::set(f.offset)));
  }
  L::V sum = L::set(0.0);
  for (int k = 0, m = 0; k < n; ++k, m = m + 1 == kRadialSteps ? 0 : m + 1) {
    sum = L::add(sum, L::mul(cosines[m], isn<L>(angular[k])));
  }
  // Divided by the requested count even when the terms stopped at 64.
  return L::div(sum, L::set(static_cast<double>(f.terms)));
}

// The colour of a channel: sin_compat(x) * 0.5 + 0.5, in both lanes.
L::V colour(L::V x) { return L::add(L::mul(sin_compat<L>(x), L::set(0.5)), L::set(0.5)); }

// The bytes red, green, blue of two pixels.
void pixel_bytes(const Frame& f, L::V s, unsigned char out[6]) {
  double red[2];
  double green[2];
  double blue[2];
  L::store(colour(L::add(L::set(f.phase), s)), red);
  L::store(colour(L::add(L::mul(s, L::set(kPhi)), L::set(2.1))), green);
  L::store(colour(L::add(L::mul(s, L::set(kMeum)), L::set(4.2))), blue);
  for (int lane = 0; lane < 2; ++lane) {
    out[3 * lane] = channel_byte(red[lane]);
    out[3 * lane + 1] = channel_byte(green[lane]);
    out[3 * lane + 2] = channel_byte(blue[lane]);
  }
}

// Pixels x0 .. x0 + kRun - 1 of a row (fewer at its end), two at a time; an odd last pixel
// shares the pair with itself. The sums of the whole run come first and their colours after, so
// that the colours' series of neighbouring pixels overlap instead of each waiting for its sum.
void put_run(wendrel::OutputFile& out, const Frame& frame, int x0, int width, double ny) {
  const int n = width - x0 < kRun ? width - x0 : kRun;
  std::array<double, kRun> sums;
  std::array<unsigned char, 3 * kRun> bytes;
  for (int i = 0; i < n; i += 2) {
    const double nx0 = normalised(x0 + i, width);
    const double nx1 = i + 1 < n ? normalised(x0 + i + 1, width) : nx0;
    L::store(pixel_sums(frame, nx0, nx1, ny), &sums[i]);
  }
  for (int i = 0; i < n; i += 2) pixel_bytes(frame, L::pair(sums[i], sums[i + 1]), &bytes[3 * i]);
  out.put(bytes.data(), 3 * static_cast<std::size_t>(n));
}

int write_ppm(const char* path, int width, int height, double t, double phase, double offset,
              int terms) {
  if (path == nullptr || width <= 0 || height <= 0) return 0;
  wendrel::OutputFile out(path);
  if (!out.is_open()) return 0;
  const Frame frame{t, phase, offset, terms < 1 ? 1 : terms};

  char header[64];
  {
    const wendrel::CLocaleScope c_locale;
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  }
  out.put(header);

  for (int y = 0; y < height; ++y) {
    const double ny = normalised(y, height);
    // Counted in 64 bits: the last run may end past the largest int.
    for (std::int64_t x = 0; x < width; x += kRun) {
      put_run(out, frame, static_cast<int>(x), width, ny);
    }
  }
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_ppm(const char* path, int width, int height, double t,
                                                double phase, double offset, int terms) {
  return wendrel::guarded([&] { return write_ppm(path, width, height, t, phase, offset, terms); });
}
