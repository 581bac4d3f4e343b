// The samples of the interpreter's single-voice tone (audio.write_groove_wav): the interpreter
// opens, heads and closes the file, the media module computes the samples, on the same paths of
// the series as its own WAV writer. Internal; not part of the C interface.
#pragma once

#include <cstdint>

namespace wendrel {

struct GrooveTone {
  double omega[3];  // the partials' angular frequencies, TAU times each frequency
  double gain;
  double rate;  // samples per second
};

// Samples first .. first + n - 1 of the tone as 16-bit little-endian bytes (2 * n of them):
// sum = 0, then sum + sin_compat(omega[k] * t) * weight[k] for the three partials in order, with
// t = i / rate; the value (sum / weight sum) * gain, clipped to -1 .. 1 (NaN gives 0), times
// 32767 and truncated toward zero.
void groove_samples(const GrooveTone& tone, std::uint32_t first, std::uint32_t n,
                    unsigned char* out);

}  // namespace wendrel
