/* The math bridge from C: the header compiles as C, every function links from the shared
 * library, and a few values come out exactly. Exits 1 on the first mismatch. */
#include "mathbridge/qor_mathbridge.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Calls the bridge from C and compares the results with fixed values. Each mismatch is printed and
   counted here, the remaining checks still run, and main turns the count into the exit status. */
static int failures = 0;

static uint64_t bits_of(double v) {
  uint64_t b;
  /* Copying the bytes reads the representation without breaking C's aliasing rules. */
  memcpy(&b, &v, sizeof b);
  return b;
}

static void expect_bits(const char* what, double got, double want) {
  /* Comparing bits tells 0.0 from -0.0, which == would not; 17 digits are enough to tell two
     finite doubles apart. */
  if (bits_of(got) != bits_of(want)) {
    printf("%s: got %.17g, want %.17g\n", what, got, want);
    ++failures;
  }
}

static void expect_int(const char* what, long long got, long long want) {
  if (got != want) {
    printf("%s: got %lld, want %lld\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  expect_bits("qor_meum", qor_meum(), 1.1975807343385265);
  expect_bits("qor_isn(0)", qor_isn(0.0), 0.0);
  expect_bits("qor_ics(0)", qor_ics(0.0), 2.0);
  expect_bits("qor_isx(0)", qor_isx(0.0), 1.0);
  expect_bits("qor_isy(0)", qor_isy(0.0), 2.414213562373095);
  expect_bits("qor_sin_compat(0)", qor_sin_compat(0.0), 0.0);
  expect_bits("qor_cos_compat(0)", qor_cos_compat(0.0), 1.0);
  expect_bits("qor_isn(pi)", qor_isn(3.141592653589793), 2.0000000000000004);
  expect_bits("qor_eqr_z", qor_eqr_z(3.0, 4.0, 5.0), 17.0);
  expect_bits("qor_meum_residual(MEUM)", qor_meum_residual(qor_meum()), ldexp(1.0, -52));
  /* isnan is used because a NaN has many bit patterns, so expect_bits would demand one of them. */
  if (!isnan(qor_isn(INFINITY)) || !isnan(qor_ics(NAN))) {
    printf("non-finite arguments must give NaN\n");
    ++failures;
  }
  /* The result is never negative: -1 wraps to 134964356 - 1 = 134964355. */
  expect_int("qor_finite_index(-1)", qor_finite_index(-1), 134964355);
  expect_int("qor_finite_index(INT64_MIN)", qor_finite_index(INT64_MIN), 16143104);
  expect_int("qor_finite_hash(NULL)", (long long)qor_finite_hash(NULL), 0);
  expect_int("qor_finite_hash(\"\")", (long long)qor_finite_hash(""), 47897495);
  expect_int("qor_finite_hash(\"ABC\")", (long long)qor_finite_hash("ABC"), 94056637);
  /* The call gives the linked library's version and the macro the header's, so a mismatched pair
     fails here. */
  expect_int("qor_math_abi_version", qor_math_abi_version(), QOR_MATH_ABI_VERSION);
  expect_int("QOR_FINITE_INFINITY", QOR_FINITE_INFINITY, 134964356);
  return failures == 0 ? 0 : 1;
}
