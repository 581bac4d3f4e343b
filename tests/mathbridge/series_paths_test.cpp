// The fast paths of the series against their plain forms, bit for bit: the exact remainder
// modulo 4 pi against fmod, and the two-lane evaluation against the scalar reference, lane by
// lane, including lanes whose partner is infinite, NaN or beyond the exact range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "mathbridge/series.h"
#include "reference_series.h"

namespace {

using qor::series::OneLane;
using qor::series::TwoLanes;
using reference::kFourPi;
using reference::kInf;
using reference::same_double;

constexpr double kExactLimit = 0x1p29;

// The remainder is most at risk where the quotient's estimate can be one off: next to the
// multiples of 4 pi, from the first ones up to the end of the exact range and past it.
std::vector<double> remainder_arguments() {
  std::vector<double> ys = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            1.0,
                            kFourPi,
                            -kFourPi,
                            kExactLimit,
                            -kExactLimit,
                            std::nextafter(kExactLimit, 0.0),
                            std::nextafter(-kExactLimit, 0.0),
                            std::nextafter(kExactLimit, kInf),
                            1e300,
                            std::numeric_limits<double>::max(),
                            kInf,
                            -kInf,
                            std::nan("")};
  const auto around = [&](double m) {
    double lo = m;
    double hi = m;
    ys.push_back(m);
    ys.push_back(-m);
    for (int step = 0; step < 4; ++step) {
      lo = std::nextafter(lo, 0.0);
      hi = std::nextafter(hi, kInf);
      ys.insert(ys.end(), {lo, hi, -lo, -hi});
    }
  };
  for (int k = 1; k <= 20000; ++k) around(k * kFourPi);
  std::mt19937_64 rng(4242);
  std::uniform_int_distribution<std::int64_t> quotient(
      1, static_cast<std::int64_t>(kExactLimit / kFourPi) + 2);
  for (int i = 0; i < 50000; ++i) around(static_cast<double>(quotient(rng)) * kFourPi);
  // Exact multiples by powers of two, whose remainder is 0.
  for (int e = 0; e < 40; ++e) around(std::ldexp(kFourPi, e));
  std::uniform_real_distribution<double> uniform(0.0, kExactLimit * 1.5);
  for (int i = 0; i < 100000; ++i) {
    const double y = uniform(rng);
    ys.push_back(y);
    ys.push_back(-y);
  }
  // Every exponent, random mantissas.
  for (int i = 0; i < 100000; ++i) {
    const double y = std::bit_cast<double>(rng());
    ys.push_back(y);
  }
  return ys;
}

TEST(SeriesPaths, ExactRemainderEqualsFmod) {
  const std::vector<double> ys = remainder_arguments();
  for (double y : ys) {
    ASSERT_TRUE(same_double(qor::series::rem_four_pi(y), std::fmod(y, kFourPi)))
        << std::hexfloat << y;
    // The sign of a zero remainder is that of y.
    if (!std::isnan(y)) {
      ASSERT_EQ(std::signbit(qor::series::rem_four_pi(y)), std::signbit(std::fmod(y, kFourPi)));
    }
  }
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    double lanes[2];
    TwoLanes::store(TwoLanes::rem(TwoLanes::pair(ys[i], ys[i + 1])), lanes);
    ASSERT_TRUE(same_double(lanes[0], std::fmod(ys[i], kFourPi))) << std::hexfloat << ys[i];
    ASSERT_TRUE(same_double(lanes[1], std::fmod(ys[i + 1], kFourPi))) << std::hexfloat << ys[i + 1];
  }
}

// Every argument in the first lane with its neighbour in the second, so that finite lanes sit
// next to infinite, NaN and huge ones (the lanes that fall back to fmod).
TEST(SeriesPaths, PairedSeriesEqualTheScalarReference) {
  const std::vector<double> xs = reference::series_arguments();
  struct Form {
    const char* name;
    TwoLanes::V (*paired)(TwoLanes::V);
    double (*single)(double);
    double (*plain)(double);
  };
  const Form forms[] = {
      {"isn", qor::series::isn<TwoLanes>, qor::series::isn<OneLane>, reference::isn},
      {"ics", qor::series::ics<TwoLanes>, qor::series::ics<OneLane>, reference::ics},
      {"sin_compat", qor::series::sin_compat<TwoLanes>, qor::series::sin_compat<OneLane>,
       reference::sin_compat},
      {"cos_compat", qor::series::cos_compat<TwoLanes>, qor::series::cos_compat<OneLane>,
       reference::cos_compat},
  };
  for (const Form& f : forms) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double x0 = xs[i];
      const double x1 = xs[(i + 1) % xs.size()];
      double lanes[2];
      TwoLanes::store(f.paired(TwoLanes::pair(x0, x1)), lanes);
      ASSERT_TRUE(same_double(lanes[0], f.plain(x0))) << f.name << " " << std::hexfloat << x0;
      ASSERT_TRUE(same_double(lanes[1], f.plain(x1))) << f.name << " " << std::hexfloat << x1;
      ASSERT_TRUE(same_double(f.single(x0), f.plain(x0))) << f.name << " " << std::hexfloat << x0;
    }
  }
}

}  // namespace
