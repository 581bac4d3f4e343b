/* qor_mathbridge: series sine and cosine, the constant MEUM and its residual, the finite hash and
 * index. Plain C interface; every function is pure, allocates nothing and keeps no state.
 *
 * The series functions follow one fixed operation order, so their results are the same bits on
 * every conforming platform: a half-angle reduction by the remainder modulo 4 pi, then eighteen
 * Taylor terms, each formed as (c / D) * previous and summed smallest power first.
 */
#ifndef QOR_MATHBRIDGE_H
#define QOR_MATHBRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version that qor_math_abi_version reports. */
#define QOR_MATH_ABI_VERSION 2u

/* The modulus of qor_finite_hash and qor_finite_index. */
#define QOR_FINITE_INFINITY 134964356u

/* MEUM = 1.1975807343385265, the root of qor_meum_residual between 1 and 2. */
double qor_meum(void);

/* 2 sin(x / 2) and 2 cos(x / 2) by series; period 4 pi. NaN for infinite or NaN x. */
double qor_isn(double x);
double qor_ics(double x);

/* 1 - qor_isn(x) and 1 - qor_isn(x - pi / 2). */
double qor_isx(double x);
double qor_isy(double x);

/* The ordinary sine and cosine of x: qor_isn(x + x) * 0.5 and qor_ics(x + x) * 0.5. */
double qor_sin_compat(double x);
double qor_cos_compat(double x);

/* a * b + c with the product rounded to double before the sum (never a fused multiply-add). */
double qor_eqr_z(double a, double b, double c);

/* ((2^p - p^4) - p * p) + p; its value at MEUM is 2^-52. */
double qor_meum_residual(double p);

/* n reduced into 0 .. QOR_FINITE_INFINITY - 1; the whole signed 64-bit range is valid. */
int64_t qor_finite_index(int64_t n);

/* Case-folded (ASCII A-Z only) FNV-style hash modulo QOR_FINITE_INFINITY; 0 for a null text. */
uint64_t qor_finite_hash(const char* text);

/* Always QOR_MATH_ABI_VERSION. */
unsigned int qor_math_abi_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QOR_MATHBRIDGE_H */
