// The series as a plain scalar reference, step by step from the documented order with the
// library's fmod, and a set of arguments that stress it; shared by the tests of both libraries.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace reference {

constexpr double kPi = 3.141592653589793;
constexpr double kTau = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal bits, or both NaN (the payload of a NaN is not part of the contract).
inline ::testing::AssertionResult same_double(double got, double want) {
  if (std::isnan(got) && std::isnan(want)) return ::testing::AssertionSuccess();
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << "got " << got << ", want " << want;
}

// The reference series, step by step as documented, with the library's fmod.
struct Reduced {
  double b;
  double c;
};

inline Reduced reduce(double x) {
  const double y = x + kTau;
  double a = std::fmod(y, kFourPi);
  if (a < 0) a = a + kFourPi;
  const double b = (a - kTau) * 0.5;
  return {b, -(b * b)};
}

inline double isn(double x) {
  static constexpr double kD[17] = {6,   20,  42,  72,  110, 156, 210,  272, 342,
                                    420, 506, 600, 702, 812, 930, 1056, 1190};
  const Reduced r = reduce(x);
  double t[18];
  t[0] = r.b;
  for (int k = 1; k <= 17; ++k) t[k] = (r.c / kD[k - 1]) * t[k - 1];
  double s = t[0];
  for (int k = 1; k <= 17; ++k) s = s + t[k];
  return s + s;
}

inline double ics(double x) {
  static constexpr double kD[16] = {12,  30,  56,  90,  132, 182, 240, 306,
                                    380, 462, 552, 650, 756, 870, 992, 1122};
  const Reduced r = reduce(x);
  double t[18];
  t[0] = 1.0;
  t[1] = 0.5 * r.c;
  for (int k = 2; k <= 17; ++k) t[k] = (r.c / kD[k - 2]) * t[k - 1];
  double s = 1.0 + t[1];
  for (int k = 2; k <= 17; ++k) s = s + t[k];
  return s + s;
}

// Arguments that stress the reduction: zeros, subnormals, the neighbours of multiples of 4 pi
// and 2 pi, large and huge values, infinities and NaN, plus a dense range and random bit patterns.
inline std::vector<double> series_arguments() {
  std::vector<double> args = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              kPi,
                              -kPi,
                              kHalfPi,
                              kTau,
                              -kTau,
                              kFourPi,
                              -kFourPi,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              1e-310,
                              std::numeric_limits<double>::min(),
                              1e-300,
                              1e6,
                              -1e6,
                              1e9,
                              1e15,
                              0x1p52,
                              0x1p53,
                              1e17,
                              1e22,
                              1e300,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              kInf,
                              -kInf,
                              std::nan("")};
  for (int k = -2000; k <= 2000; ++k) {
    for (double period : {kFourPi, kTau}) {
      const double m = k * period;
      double lo = m;
      double hi = m;
      for (int step = 0; step < 3; ++step) {
        lo = std::nextafter(lo, -kInf);
        hi = std::nextafter(hi, kInf);
        args.push_back(lo);
        args.push_back(hi);
      }
      args.push_back(m);
      args.push_back(m - kTau);
    }
  }
  for (double m : {1e7, 1e8, 5e8, 0x1p29, 1e12}) {
    const double k = std::floor(m / kFourPi);
    for (double j = k - 2; j <= k + 2; ++j) {
      const double near = j * kFourPi;
      args.push_back(near);
      args.push_back(std::nextafter(near, kInf));
      args.push_back(std::nextafter(near, -kInf));
    }
  }
  for (double x = -100.0; x <= 100.0; x += 0.0078125) args.push_back(x);
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(rng());
    args.push_back(v);
  }
  std::uniform_real_distribution<double> moderate(-1e4, 1e4);
  for (int i = 0; i < 20000; ++i) args.push_back(moderate(rng));
  return args;
}

inline double sin_compat(double x) { return isn(x + x) * 0.5; }
inline double cos_compat(double x) { return ics(x + x) * 0.5; }

}  // namespace reference
