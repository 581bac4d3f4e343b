// The multi-voice WAV writer: up to 64 three-partial voices at their canonical frequencies,
// averaged into one channel of 16-bit PCM.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "c_boundary.h"
#include "common/constants.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "output_file.h"
#include "pieces.h"
#include "qor_wendrel.h"
#include "wav_lanes.h"

// The samples on the scalar and SSE2 paths; the AVX2 path is wav_avx2.cpp.
void wendrel::wav::samples_scalar(const Tone& tone, std::uint32_t first, std::uint32_t n,
                                  unsigned char* out) {
  put_tone_samples<qor::series::OneLane>(tone, first, n, out);
}

void wendrel::wav::samples_sse2(const Tone& tone, std::uint32_t first, std::uint32_t n,
                                unsigned char* out) {
  put_tone_samples<qor::series::TwoLanes>(tone, first, n, out);
}

namespace {

using luvex::kMeum;
using luvex::kMeumMinusOne;
using luvex::kPhi;
using luvex::kPi;
using luvex::kTau;
using wendrel::wav::kMaxVoices;
using wendrel::wav::Tone;
using wendrel::wav::Voice;

static_assert(kMeum - 1.0 == kMeumMinusOne);

Voice voice(double base_hz, double phase, double depth, int j) {
  const double w = qor_wendrel_canonical_hz(base_hz, phase, depth, j) * kTau;
  const double q = kPi * (static_cast<double>(j) * kMeumMinusOne);
  const double meum_w = kMeum * w;
  const double phi_w = kPhi * w;
  const double phi_q = kPhi * q;
  return {w,     meum_w, phi_w, q, phi_q, {2.0 * w, 2.0 * meum_w, 2.0 * phi_w},
          {2.0 * q, 2.0 * phi_q, -(2.0 * q)}};
}

// 0, or a magnitude whose products with the samples' times (0, or 2^-31 .. 2^20) and whose sums
// with the phase offsets stay in the normal range, and so do their doubles.
bool foldable(double w) {
  const double a = std::fabs(w);
  return a == 0.0 || (a >= 0x1p-900 && a <= 0x1p900);
}

}  // namespace

bool wendrel::wav::can_fold(const Tone& tone, std::uint32_t count) {
  // The last sample's time, which no other exceeds: the division rounds monotonically.
  const double t_max = static_cast<double>(count - 1) / tone.rate;
  double bound = 0.0;
  for (int j = 0; j < tone.count; ++j) {
    const Voice& v = tone.voices[j];
    for (double w : {v.w, v.meum_w, v.phi_w}) {
      if (!foldable(w)) return false;
      bound = std::fmax(bound, 2.0 * (t_max * std::fabs(w) + v.q + v.phi_q));
    }
  }
  return bound * 1.001 < qor::series::kInRangeArgument;
}

namespace {

int write_wav(const char* path, double seconds, double base_hz, double phase, double depth,
              double gain, int sample_rate, int voices) {
  // A seconds that is not a number passes and gives one sample.
  if (path == nullptr || seconds <= 0.0 || sample_rate < 8000) return 0;
  const double count_d = std::fmax(seconds * static_cast<double>(sample_rate), 1.0);
  // Refused rather than written with a header that misstates the length.
  if (count_d >= QOR_WENDREL_WAV_SAMPLE_LIMIT) return 0;
  const auto count = static_cast<std::uint32_t>(count_d);

  wendrel::OutputFile out(path, QOR_WENDREL_WAV_HEADER_SIZE + 2 * std::uint64_t{count});
  if (!out.is_open()) return 0;
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  qor_wendrel_wav_header(header, static_cast<std::uint32_t>(sample_rate), 2u * count);
  out.put(header, sizeof header);

  Tone tone;
  tone.count = voices < 1 ? 1 : (voices > kMaxVoices ? kMaxVoices : voices);
  for (int j = 0; j < tone.count; ++j) tone.voices[j] = voice(base_hz, phase, depth, j);
  tone.gain = gain;
  tone.level = 1.0 + kMeumMinusOne * depth;
  tone.rate = static_cast<double>(sample_rate);
  tone.folded = wendrel::wav::can_fold(tone, count);

  // Blocks of samples go out in order as they are made, on as many threads as are set, so memory
  // does not grow with the duration; the first failed write ends the work.
  const auto samples = qor::series::for_current_path(
      wendrel::wav::samples_scalar, wendrel::wav::samples_sse2,
      QOR_SERIES_AVX2_PATH_OF(wendrel::wav::samples_avx2));
  constexpr std::uint32_t kBlock = 4096;
  wendrel::make_in_order(
      (static_cast<std::uint64_t>(count) + kBlock - 1) / kBlock, 2 * kBlock,
      [&](std::uint64_t block, unsigned char* bytes) {
        const auto first = static_cast<std::uint32_t>(block * kBlock);
        const std::uint32_t n = count - first < kBlock ? count - first : kBlock;
        samples(tone, first, n, bytes);
        return 2 * static_cast<std::size_t>(n);
      },
      [&](const unsigned char* bytes, std::size_t size) {
        out.put(bytes, size);
        return !out.failed();
      });
  return out.finish() ? 1 : 0;
}

}  // namespace

extern "C" QOR_EXPORT int qor_wendrel_write_wav(const char* path, double seconds, double base_hz,
                                                double phase, double depth, double gain,
                                                int sample_rate, int voices) {
  return wendrel::guarded(
      [&] { return write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices); });
}
