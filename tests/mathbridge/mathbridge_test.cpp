// Math bridge tests: the stated values bit for bit, the series against a plain reference written
// from the documented steps, the residual, the affine function, and the finite index and hash.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "mathbridge/qor_mathbridge.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTau = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Equal bits, or both NaN (the payload of a NaN is not part of the contract).
::testing::AssertionResult same_double(double got, double want) {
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

Reduced reference_reduce(double x) {
  const double y = x + kTau;
  double a = std::fmod(y, kFourPi);
  if (a < 0) a = a + kFourPi;
  const double b = (a - kTau) * 0.5;
  return {b, -(b * b)};
}

double reference_isn(double x) {
  static constexpr double kD[17] = {6,   20,  42,  72,  110, 156, 210, 272, 342,
                                    420, 506, 600, 702, 812, 930, 1056, 1190};
  const Reduced r = reference_reduce(x);
  double t[18];
  t[0] = r.b;
  for (int k = 1; k <= 17; ++k) t[k] = (r.c / kD[k - 1]) * t[k - 1];
  double s = t[0];
  for (int k = 1; k <= 17; ++k) s = s + t[k];
  return s + s;
}

double reference_ics(double x) {
  static constexpr double kD[16] = {12,  30,  56,  90,  132, 182, 240, 306,
                                    380, 462, 552, 650, 756, 870, 992, 1122};
  const Reduced r = reference_reduce(x);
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
std::vector<double> series_arguments() {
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
                              kNaN};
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

TEST(MathBridgeValues, StatedValuesAreExact) {
  struct Case {
    const char* what;
    double got;
    double want;
  };
  const Case cases[] = {
      {"qor_meum()", qor_meum(), std::bit_cast<double>(std::uint64_t{0x3FF3294A6A84DBB1})},
      {"qor_isn(0)", qor_isn(0.0), 0.0},
      {"qor_ics(0)", qor_ics(0.0), 2.0},
      {"qor_cos_compat(0)", qor_cos_compat(0.0), 1.0},
      {"qor_sin_compat(0)", qor_sin_compat(0.0), 0.0},
      {"qor_isx(0)", qor_isx(0.0), 1.0},
      {"qor_isy(0)", qor_isy(0.0), 2.414213562373095},
      {"qor_isn(pi)", qor_isn(kPi), 2.0000000000000004},
      {"qor_isn(-1)", qor_isn(-1.0), -qor_isn(1.0)},
      {"qor_ics(-1)", qor_ics(-1.0), qor_ics(1.0)},
      {"qor_meum_residual(MEUM)", qor_meum_residual(qor_meum()), 0x1p-52},
  };
  for (const Case& c : cases) EXPECT_TRUE(same_double(c.got, c.want)) << c.what;
  // One unit in the last place above 1: callers that scale a sine must clip or truncate.
  EXPECT_GT(qor_sin_compat(kPi / 2), 1.0);
}

TEST(MathBridgeValues, NonFiniteArgumentsGiveNaN) {
  double (*const functions[])(double) = {qor_isn,        qor_ics,       qor_isx, qor_isy,
                                         qor_sin_compat, qor_cos_compat};
  for (auto* f : functions) {
    for (double x : {kInf, -kInf, kNaN}) EXPECT_TRUE(std::isnan(f(x))) << x;
  }
}

TEST(MathBridgeSeries, MatchesReferenceBitForBit) {
  for (double x : series_arguments()) {
    const double isn = reference_isn(x);
    ASSERT_TRUE(same_double(qor_isn(x), isn)) << "qor_isn " << std::hexfloat << x;
    ASSERT_TRUE(same_double(qor_ics(x), reference_ics(x))) << "qor_ics " << std::hexfloat << x;
    ASSERT_TRUE(same_double(qor_isx(x), 1.0 - isn)) << "qor_isx " << std::hexfloat << x;
    ASSERT_TRUE(same_double(qor_isy(x), 1.0 - reference_isn(x - kHalfPi)))
        << "qor_isy " << std::hexfloat << x;
    ASSERT_TRUE(same_double(qor_sin_compat(x), reference_isn(x + x) * 0.5))
        << "qor_sin_compat " << std::hexfloat << x;
    ASSERT_TRUE(same_double(qor_cos_compat(x), reference_ics(x + x) * 0.5))
        << "qor_cos_compat " << std::hexfloat << x;
  }
}

TEST(MathBridgeSeries, StaysCloseToTheHalfAngleSineAndCosine) {
  // Not the contract (the bits above are), but a wrong divisor or a lost term shows here at once.
  for (double x = -50.0; x <= 50.0; x += 0.03125) {
    EXPECT_NEAR(qor_isn(x), 2.0 * std::sin(x / 2.0), 1e-14) << x;
    EXPECT_NEAR(qor_ics(x), 2.0 * std::cos(x / 2.0), 1e-14) << x;
  }
}

TEST(MathBridgeEqr, RoundsTheProductBeforeTheSum) {
  // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 exactly, which rounds to 1; a fused operation keeps the
  // -2^-60.
  const double a = 1.0 + 0x1p-30;
  const double b = 1.0 - 0x1p-30;
  const double c = -1.0;
  volatile double product = a * b;  // Rounded on its own, whatever the compiler would fuse.
  const double separate = product + c;
  ASSERT_NE(std::bit_cast<std::uint64_t>(std::fma(a, b, c)),
            std::bit_cast<std::uint64_t>(separate));
  EXPECT_TRUE(same_double(qor_eqr_z(a, b, c), separate));
  EXPECT_TRUE(same_double(qor_eqr_z(a, b, c), 0.0));
  EXPECT_TRUE(same_double(qor_eqr_z(2.0, 3.0, 4.0), 10.0));
}

TEST(MathBridgeFinite, IndexReducesTheWholeRange) {
  struct Case {
    std::int64_t n;
    std::int64_t want;
  };
  const Case cases[] = {
      {0, 0},
      {-1, 134964355},
      {134964355, 134964355},
      {134964356, 0},
      {-134964356, 0},
      {-134964357, 134964355},
      {std::numeric_limits<std::int64_t>::min(), 16143104},
      {std::numeric_limits<std::int64_t>::max(), 118821251},
  };
  for (const Case& c : cases) EXPECT_EQ(qor_finite_index(c.n), c.want) << c.n;
}

TEST(MathBridgeFinite, HashFoldsOnlyAsciiCapitals) {
  struct Case {
    const char* text;
    std::uint64_t want;
  };
  const Case cases[] = {
      {nullptr, 0},         {"", 47897495},       {"abc", 94056637},     {"ABC", 94056637},
      {"print", 71835030},  {"PrInT", 71835030},  {"pi", 20880632},      {"[Z]", 14579133},
      {"[z]", 14579133},    {"@", 57728933},      {"`", 32008621},       {"\xC9", 129678046},
      {"\xE9", 103957734},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qor_finite_hash(c.text), c.want) << (c.text ? c.text : "(null)");
  }
}

TEST(MathBridgeVersion, ReportsTwo) {
  EXPECT_EQ(qor_math_abi_version(), 2u);
  EXPECT_EQ(QOR_FINITE_INFINITY, 134964356u);
}

}  // namespace
