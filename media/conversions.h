// Conversions of doubles to integers that are defined for every input, NaN and infinities
// included, so that no argument of a writer can reach an undefined conversion.
#pragma once

#include <cmath>
#include <cstdint>

namespace wendrel {

// Truncates toward zero and reduces modulo 2^64: inside (-2^63, 2^64) this is the usual
// conversion, with negative values wrapping as in two's complement. NaN and infinities give 0.
inline std::uint64_t wrap_to_u64(double v) {
  if (v > -0x1p63 && v < 0x1p63) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  }
  if (!std::isfinite(v)) return 0;
  // fmod is exact, so r is the truncated value's remainder with its sign, |r| < 2^64.
  const double r = std::fmod(std::trunc(v), 0x1p64);
  return r < 0.0 ? 0 - static_cast<std::uint64_t>(-r) : static_cast<std::uint64_t>(r);
}

}  // namespace wendrel
