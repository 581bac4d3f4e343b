// The frame writer: a radial interference pattern of series sines and cosines about the centre
// of the frame, written as a binary PPM image.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "c_boundary.h"
#include "common/constants.h"
#include "conversions.h"
#include "frame_lanes.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "output_file.h"
#include "pieces.h"
#include "qor_wendrel.h"
#include "text_format.h"

// The pixels on the scalar and SSE2 paths; the AVX2 path is frame_avx2.cpp.
void wendrel::frame::run_scalar(const Frame& frame, int x0, int n, int width, double ny,
                                unsigned char* bytes) {
  run_bytes<qor::series::OneLane>(frame, x0, n, width, ny, bytes);
}

void wendrel::frame::run_sse2(const Frame& frame, int x0, int n, int width, double ny,
                              unsigned char* bytes) {
  run_bytes<qor::series::TwoLanes>(frame, x0, n, width, ny, bytes);
}

unsigned char wendrel::frame::wide_channel_byte(double v) {
  return static_cast<unsigned char>(wrap_to_u64(v) & 0xFFu);
}

bool wendrel::frame::all_in_range(double t, double phase, double offset) {
  using luvex::kMeum;
  using luvex::kPhi;
  const double angular = 64.0 * luvex::kPi + std::fabs(t * kMeum) + std::fabs(phase);
  const double radial = 2.0 * 1.4142135623730951 * luvex::kPi * 7.0 * kMeum + std::fabs(offset);
  const double colours = 2.0 * std::fmax(std::fabs(phase) + 4.01, 4.01 * kMeum + 4.2);
  const double bound = std::fmax(std::fmax(angular, radial), colours);
  return bound * 1.01 < qor::series::kInRangeArgument;
}

namespace {

using wendrel::frame::Frame;
using wendrel::frame::kRun;
using wendrel::frame::normalised;

constexpr int kPiece = 4096;  // pixels of a row made on one thread, a multiple of kRun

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
  const Frame frame{t, phase, offset, terms < 1 ? 1 : terms,
                    wendrel::frame::all_in_range(t, phase, offset)};
  out.put(header);

  // Pieces of rows go out in order as they are made, on as many threads as are set, so memory
  // does not grow with the frame; the first failed write ends the work. A row of up to kPiece
  // pixels is one piece, a longer one several.
  const auto run =
      qor::series::for_current_path(wendrel::frame::run_scalar, wendrel::frame::run_sse2,
                                    QOR_SERIES_AVX2_PATH_OF(wendrel::frame::run_avx2));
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
