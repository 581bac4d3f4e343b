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
#include "mathbridge/series.h"
#include "reference_series.h"

namespace {

using reference::kHalfPi;
using reference::kInf;
using reference::kPi;
const double kNaN = std::nan("");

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
  for (const Case& c : cases) EXPECT_TRUE(reference::same_double(c.got, c.want)) << c.what;
  // One unit in the last place above 1: callers that scale a sine must clip or truncate.
  EXPECT_GT(qor_sin_compat(kPi / 2), 1.0);
}

// Scripts print a NaN's sign ("nan", "-nan"), so it must not depend on how a compiler orders the
// operands. The written order gives the sine the NaN of b and the cosine that of c = -(b * b);
// b carries the argument's NaN, and for an infinity the NaN of fmod's invalid operation, which
// has its sign bit set here. The inline forms the media module uses must agree, in both lanes.
TEST(MathBridgeValues, NonFiniteArgumentsGiveNaNsOfAFixedSign) {
  using qor::series::OneLane;
  using qor::series::TwoLanes;
  struct Form {
    const char* name;
    double (*library)(double);
    double (*single)(double);
    TwoLanes::V (*paired)(TwoLanes::V);
    bool cosine;
  };
  const Form forms[] = {
      {"isn", qor_isn, qor::series::isn<OneLane>, qor::series::isn<TwoLanes>, false},
      {"ics", qor_ics, qor::series::ics<OneLane>, qor::series::ics<TwoLanes>, true},
      {"sin_compat", qor_sin_compat, qor::series::sin_compat<OneLane>,
       qor::series::sin_compat<TwoLanes>, false},
      {"cos_compat", qor_cos_compat, qor::series::cos_compat<OneLane>,
       qor::series::cos_compat<TwoLanes>, true},
  };
  struct Argument {
    double x;
    bool sine_negative;  // the sign of b
  };
  const Argument arguments[] = {{kNaN, false}, {-kNaN, true}, {kInf, true}, {-kInf, true}};
  for (const Form& f : forms) {
    for (const Argument& a : arguments) {
      const bool negative = a.sine_negative != f.cosine;
      double lanes[2];
      TwoLanes::store(f.paired(TwoLanes::pair(a.x, 1.0)), lanes);
      const double paired_first = lanes[0];
      TwoLanes::store(f.paired(TwoLanes::pair(1.0, a.x)), lanes);
      for (double got : {f.library(a.x), f.single(a.x), paired_first, lanes[1]}) {
        EXPECT_TRUE(std::isnan(got)) << f.name << " " << a.x;
        EXPECT_EQ(std::signbit(got), negative) << f.name << " " << a.x;
      }
    }
  }
  for (double x : {kNaN, -kNaN, kInf, -kInf}) {
    EXPECT_EQ(std::signbit(qor_isx(x)), std::signbit(qor_isn(x))) << x;
    EXPECT_EQ(std::signbit(qor_isy(x)), std::signbit(qor_isn(x))) << x;
  }
}

TEST(MathBridgeSeries, MatchesReferenceBitForBit) {
  for (double x : reference::series_arguments()) {
    const double isn = reference::isn(x);
    ASSERT_TRUE(reference::same_double(qor_isn(x), isn)) << "qor_isn " << std::hexfloat << x;
    ASSERT_TRUE(reference::same_double(qor_ics(x), reference::ics(x)))
        << "qor_ics " << std::hexfloat << x;
    ASSERT_TRUE(reference::same_double(qor_isx(x), 1.0 - isn)) << "qor_isx " << std::hexfloat << x;
    ASSERT_TRUE(reference::same_double(qor_isy(x), 1.0 - reference::isn(x - kHalfPi)))
        << "qor_isy " << std::hexfloat << x;
    ASSERT_TRUE(reference::same_double(qor_sin_compat(x), reference::isn(x + x) * 0.5))
        << "qor_sin_compat " << std::hexfloat << x;
    ASSERT_TRUE(reference::same_double(qor_cos_compat(x), reference::ics(x + x) * 0.5))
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
  EXPECT_TRUE(reference::same_double(qor_eqr_z(a, b, c), separate));
  EXPECT_TRUE(reference::same_double(qor_eqr_z(a, b, c), 0.0));
  EXPECT_TRUE(reference::same_double(qor_eqr_z(2.0, 3.0, 4.0), 10.0));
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
      {nullptr, 0},        {"", 47897495},      {"abc", 94056637}, {"ABC", 94056637},
      {"print", 71835030}, {"PrInT", 71835030}, {"pi", 20880632},  {"[Z]", 14579133},
      {"[z]", 14579133},   {"@", 57728933},     {"`", 32008621},   {"\xC9", 129678046},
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
