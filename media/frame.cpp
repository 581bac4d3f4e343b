// The frame writer: a radial interference pattern of series sines and cosines about the centre
// of the frame, written as a binary PPM image.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "c_boundary.h"
#include "common/constants.h"
#include "conversions.h"
#include "mathbridge/qor_mathbridge.h"
#include "output_file.h"
#include "qor_wendrel.h"
#include "text_format.h"

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kTau;

constexpr int kMaxTerms = 64;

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

// S, the normalised sum of the terms at one pixel.
double pixel_sum(const Frame& f, double nx, double ny) {
  const double r = std::sqrt(nx * nx + ny * ny);
  const double theta = std::atan2(ny, nx);
  const double d = r * kMeumMinusOne + 1.0;
  double sum = 0.0;
  for (int k = 0; k < f.terms && k < kMaxTerms; ++k) {
    const double a = qor_isn(((static_cast<double>(k + 1) * theta + f.t * kMeum) + f.phase) / d);
    const double b = qor_ics(((r * kTau) * static_cast<double>((k % 7) + 1)) * kMeum + f.offset);
    sum = sum + b * a;
  }
  // Divided by the requested count even when the terms stopped at 64.
  return sum / static_cast<double>(f.terms);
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
    for (int x = 0; x < width; ++x) {
      const double s = pixel_sum(frame, normalised(x, width), ny);
      const double red = qor_sin_compat(phase + s) * 0.5 + 0.5;
      const double green = qor_sin_compat(s * kPhi + 2.1) * 0.5 + 0.5;
      const double blue = qor_sin_compat(s * kMeum + 4.2) * 0.5 + 0.5;
      const unsigned char rgb[3] = {channel_byte(red), channel_byte(green), channel_byte(blue)};
      out.put(rgb, sizeof rgb);
    }
  }
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_ppm(const char* path, int width, int height, double t,
                                                double phase, double offset, int terms) {
  return wendrel::guarded(
      [&] { return write_ppm(path, width, height, t, phase, offset, terms); });
}
