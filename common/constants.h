// The bridge constants: the values that the loader, the version banner, the math bridge and the
// media module all agree on.
#pragma once

#include <cstdint>

namespace luvex {

inline constexpr double kMeum = 1.1975807343385265;
inline constexpr double kMeumMinusOne = 0.19758073433852652;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTau = 6.283185307179586;
inline constexpr double kPhi = 1.618033988749895;
inline constexpr std::uint64_t kFiniteInfinity = 134964356;

inline constexpr unsigned kMathAbiVersion = 2;
inline constexpr unsigned kWendrelAbiVersion = 1;

}  // namespace luvex
