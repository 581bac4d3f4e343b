// The fast paths of the series against their plain forms, bit for bit: the exact remainder
// modulo 4 pi against fmod, and the two- and four-lane evaluations against the scalar reference,
// lane by lane, including lanes whose partners are infinite, NaN or beyond the exact range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "mathbridge/qor_mathbridge.h"
#include "mathbridge/series.h"
#include "mathbridge/series_path.h"
#include "reference_series.h"
#include "series_forms.h"

namespace {

using qor::series::OneLane;
using qor::series::Path;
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

using series_forms::Form;

void evaluate_scalar(Form form, const double* in, double* out, std::size_t n) {
  series_forms::evaluate<OneLane>(form, in, out, n);
}
void evaluate_sse2(Form form, const double* in, double* out, std::size_t n) {
  series_forms::evaluate<TwoLanes>(form, in, out, n);
}

struct PathCase {
  Path path;
  void (*evaluate)(Form, const double*, double*, std::size_t);
};

// The paths this machine can run; the scalar path always, the others where the processor has
// them (a machine without AVX2 runs the rest).
std::vector<PathCase> supported_paths() {
  std::vector<PathCase> paths = {{Path::kScalar, evaluate_scalar}};
  if (qor::series::path_supported(Path::kSse2)) paths.push_back({Path::kSse2, evaluate_sse2});
#if defined(QOR_SERIES_HAS_AVX2_PATH)
  if (qor::series::path_supported(Path::kAvx2)) {
    paths.push_back({Path::kAvx2, series_forms::evaluate_avx2});
  }
#endif
  return paths;
}

// Equal bits, or NaNs of the same sign: scripts print the sign of a NaN.
::testing::AssertionResult same_bits_and_nan_sign(double got, double want) {
  if (std::isnan(got) && std::isnan(want) && std::signbit(got) == std::signbit(want)) {
    return ::testing::AssertionSuccess();
  }
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << "got " << got << ", want " << want;
}

// Every path gives, for every argument in every lane, the plain scalar result: the remainder of
// fmod, and the series of the documented order with NaNs of the same sign. The arguments are
// evaluated four times, shifted by one each time, so that each one meets every lane and its
// partners are finite, infinite, NaN or beyond the exact range in turn.
TEST(SeriesPaths, EveryPathGivesTheScalarBits) {
  std::vector<double> series_args = reference::series_arguments();
  series_args.resize(series_args.size() / 4 * 4);
  // The near multiples of 4 pi and the dense ranges; the series' arguments bring the huge ones,
  // whose lanes fmod computes on every path.
  std::vector<double> remainder_args;
  for (double y : remainder_arguments()) {
    if (std::fabs(y) <= 2 * kExactLimit) remainder_args.push_back(y);
  }
  remainder_args.insert(remainder_args.end(), series_args.begin(), series_args.end());
  remainder_args.resize(remainder_args.size() / 4 * 4);
  // The narrower domains: arguments whose y = x + TAU lies next to the multiples of 4 pi (where
  // the quotient's estimate can be one off), and the series' arguments, up to kInRangeArgument;
  // the non-negative ones of them for kNonNegative.
  std::vector<double> in_range_args;
  std::vector<double> non_negative_args;
  for (double y : remainder_args) {
    for (double x : {y - reference::kTau, y}) {
      if (!(std::fabs(x) <= qor::series::kInRangeArgument)) continue;
      in_range_args.push_back(x);
      if (!(x < 0.0)) non_negative_args.push_back(x);
    }
  }
  in_range_args.resize(in_range_args.size() / 4 * 4);
  non_negative_args.resize(non_negative_args.size() / 4 * 4);
  // The reference fixes the bits; the sign of a NaN, which the reference leaves to the
  // compiler's operand order, is the library's, and any sign for the writers' forms (library
  // nullptr).
  struct Plain {
    Form form;
    const char* name;
    double (*plain)(double);
    double (*library)(double);
    const std::vector<double>& args;
  };
  const auto fmod_four_pi = [](double y) { return std::fmod(y, kFourPi); };
  const Plain forms[] = {
      {Form::kRem, "rem", fmod_four_pi, fmod_four_pi, remainder_args},
      {Form::kIsn, "isn", reference::isn, qor_isn, series_args},
      {Form::kIcs, "ics", reference::ics, qor_ics, series_args},
      {Form::kSinCompat, "sin_compat", reference::sin_compat, qor_sin_compat, series_args},
      {Form::kCosCompat, "cos_compat", reference::cos_compat, qor_cos_compat, series_args},
      {Form::kIsnAnyNan, "isn_any_nan", reference::isn, nullptr, series_args},
      {Form::kIcsAnyNan, "ics_any_nan", reference::ics, nullptr, series_args},
      {Form::kIsnInRange, "isn_any_nan in range", reference::isn, nullptr, in_range_args},
      {Form::kIcsInRange, "ics_any_nan in range", reference::ics, nullptr, in_range_args},
      {Form::kIsnNonNegative, "isn_any_nan non-negative", reference::isn, nullptr,
       non_negative_args},
      {Form::kIcsNonNegative, "ics_any_nan non-negative", reference::ics, nullptr,
       non_negative_args},
  };
  const std::vector<PathCase> paths = supported_paths();
#if defined(QOR_SERIES_HAS_AVX2_PATH)
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(paths.size(), 3u) << "AVX2 is not tested";
  }
#endif
  for (const Plain& f : forms) {
    const std::vector<double>& args = f.args;
    std::vector<double> in(args.size());
    std::vector<double> out(args.size());
    std::vector<double> want(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      want[i] = f.plain(args[i]);
      if (std::isnan(want[i]) && f.library != nullptr) want[i] = f.library(args[i]);
    }
    for (const PathCase& p : paths) {
      for (std::size_t shift = 0; shift < 4; ++shift) {
        for (std::size_t i = 0; i < args.size(); ++i) in[i] = args[(i + shift) % args.size()];
        p.evaluate(f.form, in.data(), out.data(), in.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
          const std::size_t a = (i + shift) % args.size();
          if (std::bit_cast<std::uint64_t>(out[i]) == std::bit_cast<std::uint64_t>(want[a]) ||
              (f.library == nullptr && std::isnan(out[i]) && std::isnan(want[a]))) {
            continue;
          }
          ASSERT_TRUE(same_bits_and_nan_sign(out[i], want[a]))
              << f.name << " on the " << qor::series::path_name(p.path) << " path, lane "
              << i % 4 << ", argument " << std::hexfloat << args[a];
        }
      }
    }
  }
}

// The library's many sines at once, on each path: the bits of qor_sin_compat for every argument,
// whatever lane it falls in and however many are left over after the last whole group, in a
// separate output and in place.
TEST(SeriesPaths, ManySinesGiveTheSingleCallsBits) {
  const std::vector<double> args = reference::series_arguments();
  for (const PathCase& p : supported_paths()) {
    ASSERT_TRUE(qor::series::choose_path(p.path));
    for (std::size_t n : {args.size(), args.size() - 1, args.size() - 2, args.size() - 3,
                          std::size_t{1}, std::size_t{0}}) {
      std::vector<double> out(n, 7.0);
      qor::series::sin_compat_many(args.data(), out.data(), n);
      std::vector<double> in_place(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n));
      qor::series::sin_compat_many(in_place.data(), in_place.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_bits_and_nan_sign(out[i], qor_sin_compat(args[i])))
            << qor::series::path_name(p.path) << " " << std::hexfloat << args[i];
        ASSERT_TRUE(same_bits_and_nan_sign(in_place[i], out[i]))
            << qor::series::path_name(p.path) << " " << std::hexfloat << args[i];
      }
    }
  }
  qor::series::choose_fastest_path();
}

// Tests and benchmarks choose the path; one the processor lacks is refused and changes nothing.
TEST(SeriesPaths, ChoosingAPath) {
  const Path fastest = qor::series::fastest_path();
  EXPECT_EQ(qor::series::current_path(), fastest);
  for (Path p : {Path::kScalar, Path::kSse2, Path::kAvx2}) {
    const bool supported = static_cast<int>(p) <= static_cast<int>(fastest);
    EXPECT_EQ(qor::series::choose_path(p), supported) << qor::series::path_name(p);
    EXPECT_EQ(qor::series::current_path(), supported ? p : Path::kScalar)
        << qor::series::path_name(p);
    if (supported) {
      EXPECT_TRUE(qor::series::choose_path(Path::kScalar));
    }
  }
  qor::series::choose_fastest_path();
  EXPECT_EQ(qor::series::current_path(), fastest);
#if defined(QOR_SERIES_HAS_AVX2_PATH)
  EXPECT_EQ(fastest, __builtin_cpu_supports("avx2") ? Path::kAvx2 : Path::kSse2);
#endif
}

}  // namespace
