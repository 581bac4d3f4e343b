// The math bridge's C interface: MEUM and its residual, the series sine and cosine with their
// derived forms, the affine function, and the finite hash and index.
#include "qor_mathbridge.h"

#include <cmath>
#include <cstdint>

#include "common/constants.h"
#include "series.h"
#include "series_path.h"

#define QOR_EXPORT __attribute__((visibility("default")))

namespace {

using qor::series::OneLane;

constexpr std::uint64_t kHashInitial = 1469598103934665603ULL;
constexpr std::uint64_t kHashPrime = 1099511628211ULL;

static_assert(luvex::kFiniteInfinity == QOR_FINITE_INFINITY);
static_assert(luvex::kMathAbiVersion == QOR_MATH_ABI_VERSION);
static_assert(qor::series::kTau == luvex::kTau);
static_assert(qor::series::kFourPi == 4.0 * luvex::kPi);
static_assert(qor::series::kHalfPi == luvex::kPi / 2.0);

// The "C" locale's folding, whatever locale the process has chosen.
unsigned char fold_ascii(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The sines of n arguments on the scalar and the SSE2 path; the AVX2 path is series_avx2.cpp.
void sin_compat_scalar(const double* x, double* out, std::size_t n) {
  qor::series::sin_compat_array<OneLane>(x, out, n);
}

void sin_compat_sse2(const double* x, double* out, std::size_t n) {
  qor::series::sin_compat_array<qor::series::TwoLanes>(x, out, n);
}

}  // namespace

void qor::series::sin_compat_many(const double* x, double* out, std::size_t n) {
  for_current_path(sin_compat_scalar, sin_compat_sse2,
                   QOR_SERIES_AVX2_PATH_OF(sin_compat_many_avx2))(x, out, n);
}

extern "C" {

QOR_EXPORT double qor_meum(void) { return luvex::kMeum; }

QOR_EXPORT double qor_isn(double x) { return qor::series::isn<OneLane>(x); }

QOR_EXPORT double qor_ics(double x) { return qor::series::ics<OneLane>(x); }

QOR_EXPORT double qor_isx(double x) { return 1.0 - qor_isn(x); }

QOR_EXPORT double qor_isy(double x) { return 1.0 - qor_isn(x - qor::series::kHalfPi); }

QOR_EXPORT double qor_sin_compat(double x) { return qor::series::sin_compat<OneLane>(x); }

QOR_EXPORT double qor_cos_compat(double x) { return qor::series::cos_compat<OneLane>(x); }

QOR_EXPORT double qor_eqr_z(double a, double b, double c) {
  // A separate statement for the product, so that it is rounded before the sum; the build also
  // forbids contraction into a fused multiply-add.
  const double product = a * b;
  return product + c;
}

QOR_EXPORT double qor_meum_residual(double p) {
  return ((std::pow(2.0, p) - std::pow(p, 4.0)) - p * p) + p;
}

QOR_EXPORT int64_t qor_finite_index(int64_t n) {
  // The remainder of truncating division is defined for the most negative value too, since the
  // divisor is neither 0 nor -1.
  const auto modulus = static_cast<std::int64_t>(QOR_FINITE_INFINITY);
  const std::int64_t r = n % modulus;
  return r < 0 ? r + modulus : r;
}

QOR_EXPORT uint64_t qor_finite_hash(const char* text) {
  if (text == nullptr) return 0;
  std::uint64_t h = kHashInitial;
  for (const char* p = text; *p != '\0'; ++p) {
    h ^= fold_ascii(static_cast<unsigned char>(*p));
    h *= kHashPrime;
  }
  // The empty text needs no case of its own: it leaves the initial value, whose remainder is
  // 47897495.
  return h % QOR_FINITE_INFINITY;
}

QOR_EXPORT unsigned int qor_math_abi_version(void) { return QOR_MATH_ABI_VERSION; }

}  // extern "C"
