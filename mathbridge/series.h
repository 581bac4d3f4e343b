// The series behind qor_isn and qor_ics, for one argument, two at a time (SSE2 lanes) or four at
// a time (AVX2 lanes), and the exact remainder modulo 4 pi that the half-angle reduction uses.
// Internal to the math bridge and the media module; C++ only, not part of the C interface.
//
// Every width runs one template, so the operation order is written down once: y = x + TAU, the
// remainder of y by FOUR_PI, a negative remainder raised by FOUR_PI, b = (a - TAU) * 0.5,
// c = -(b * b), then each term (c / D) * previous added smallest power first, and the sum doubled.
// IEEE-754 division, multiplication and addition round the same in a vector lane as in a scalar
// register, so every width gives the same bits for the same argument. (The terms are computed
// from b * b, without its negation, and subtracted where they are negative: see add_terms.)
//
// A lane type L has V (the value of kWidth arguments), set (the same value in every lane), load
// and store (kWidth doubles from and to memory), the arithmetic, and rem (the exact remainder by
// FOUR_PI in every lane). For the writers of 16-bit samples it also has clip_unit (a lane above
// 1 becomes 1, below -1 becomes -1, NaN becomes 0) and store_int16 (lanes that hold integers of
// at most 32767 in magnitude, written as kWidth 16-bit little-endian integers).
//
// Instruction sets. This header is compiled once for each instruction set that a path of the
// series uses: in the ordinary files of the build, for baseline x86-64 (OneLane and TwoLanes, whose
// SSE2 is part of x86-64), and in files of their own compiled for AVX2 (the *_avx2.cpp files),
// where FourLanes exists as well. Code that works on four lanes is only ever compiled for AVX2,
// every function of it, so no function passes or returns a 256-bit vector to code built for
// another instruction set, however much or little the compiler inlines. The files for AVX2 hand
// out nothing but functions of pointers and scalars, and are reached only through the run-time
// choice of series_path.h, on a processor that has AVX2.
//
// Each build of this header lives in an inline namespace of its own (isa_baseline, isa_avx2), and
// so does every template of the writers that includes it: when the linker merges the copies of an
// inline function that several files emit, it never takes one compiled for AVX2 where the
// baseline one is called, which would stop a processor without AVX2 with an illegal instruction.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

// Everything a lane type and the series templates define is inlined into its caller: the series
// are chains of a few instructions each, and a call per operation would cost more than the
// operation. The results do not depend on it.
#define QOR_SERIES_INLINE inline __attribute__((always_inline))
// The same for a lambda, between its parameters and its body.
#define QOR_SERIES_LAMBDA_INLINE __attribute__((always_inline))

// Where the build has the AVX2 path: on x86-64, whose build compiles the *_avx2.cpp files for
// AVX2 (qor_series_avx2_sources in mathbridge/CMakeLists.txt).
#if defined(__x86_64__)
#define QOR_SERIES_HAS_AVX2_PATH 1
#endif

#if defined(__AVX2__)
#define QOR_SERIES_ISA isa_avx2
#else
#define QOR_SERIES_ISA isa_baseline
#endif

namespace qor::series {
inline namespace QOR_SERIES_ISA {

inline constexpr double kTau = 6.283185307179586;
inline constexpr double kFourPi = 12.566370614359172;
inline constexpr double kHalfPi = 1.5707963267948966;

// D(k) = (2k)(2k + 1) for the sine terms t1 .. t17.
inline constexpr double kSineDivisors[17] = {6.0,   20.0,  42.0,  72.0,  110.0,  156.0,
                                             210.0, 272.0, 342.0, 420.0, 506.0,  600.0,
                                             702.0, 812.0, 930.0, 1056.0, 1190.0};
// D(k) = (2k - 1)(2k) for the cosine terms t2 .. t17 (t1 is 0.5 * c).
inline constexpr double kCosineDivisors[16] = {12.0,  30.0,  56.0,  90.0,  132.0, 182.0,
                                               240.0, 306.0, 380.0, 462.0, 552.0, 650.0,
                                               756.0, 870.0, 992.0, 1122.0};

// The exact remainder of |y| by FOUR_PI, faster than the library's fmod.
//
// For 0 <= |y| < kExactLimit let n = trunc(|y| * (1 / FOUR_PI)). Its relative error is below
// 2^-51, so n is trunc(|y| / FOUR_PI) or one off, and r' = |y| - n * FOUR_PI lies in
// (-2^-22, FOUR_PI + 2^-22). FOUR_PI = kHigh + kLow exactly, with 27 and 20 significant bits, and
// n < 2^26, so n * kHigh and n * kLow are exact. |y| - n * kHigh and r' are multiples of 2^-49
// (the spacing of doubles in [8, 16), and no finer than that of |y| or of n * kHigh) below 16 in
// magnitude, hence doubles, so both subtractions are exact. One step of FOUR_PI then brings r'
// into [0, FOUR_PI), again exactly because the true remainder is a double. The sign of y is
// copied last, as fmod keeps it. Beyond the limit, and for infinities and NaN, fmod itself runs.
namespace detail {
inline constexpr double kFourPiHigh = 0x1.921fb54p+3;
inline constexpr double kFourPiLow = 0x1.10b46p-27;
inline constexpr double kInvFourPi = 1.0 / kFourPi;
inline constexpr double kExactLimit = 0x1p29;
// The subtraction is exact (the operands are within a factor of two), so this proves the split.
static_assert(kFourPi - kFourPiHigh == kFourPiLow);
static_assert(kExactLimit * kInvFourPi < 0x1p26);
}  // namespace detail

// rem_four_pi for |y| < kExactLimit, which the caller knows.
inline double rem_four_pi_in_range(double y) {
  const double ay = std::fabs(y);
  const double n = static_cast<double>(static_cast<std::int32_t>(ay * detail::kInvFourPi));
  double r = (ay - n * detail::kFourPiHigh) - n * detail::kFourPiLow;
  if (r < 0.0) {
    r = r + kFourPi;
  } else if (r >= kFourPi) {
    r = r - kFourPi;
  }
  return std::copysign(r, y);
}

inline double rem_four_pi(double y) {
  if (!(std::fabs(y) < detail::kExactLimit)) return std::fmod(y, kFourPi);
  return rem_four_pi_in_range(y);
}

// Arguments of at most this magnitude stay below kExactLimit when the series add TAU to them, so
// their remainder needs no test for fmod. Writers that know their arguments' bound say so with a
// Domain, which spares the steps that other arguments need.
inline constexpr double kInRangeArgument = 0x1p28;
static_assert(kInRangeArgument + 8.0 < detail::kExactLimit);

enum class Domain {
  kAny,          // every argument, infinities and NaN included
  kInRange,      // at most kInRangeArgument in magnitude
  kNonNegative,  // 0 .. kInRangeArgument (-0 included): y = x + TAU is positive, and so is its
                 // remainder, whose sign needs no copy and no raise
};

// One argument per evaluation.
struct OneLane {
  using V = double;
  static constexpr int kWidth = 1;
  QOR_SERIES_INLINE static V set(double v) { return v; }
  QOR_SERIES_INLINE static V load(const double* p) { return *p; }
  QOR_SERIES_INLINE static void store(V v, double* out) { *out = v; }
  QOR_SERIES_INLINE static V sqrt(V a) { return std::sqrt(a); }
  QOR_SERIES_INLINE static V add(V a, V b) { return a + b; }
  QOR_SERIES_INLINE static V sub(V a, V b) { return a - b; }
  QOR_SERIES_INLINE static V mul(V a, V b) { return a * b; }
  QOR_SERIES_INLINE static V div(V a, V b) { return a / b; }
  QOR_SERIES_INLINE static V neg(V a) { return -a; }
  // a < 0 ? raised : a, per lane.
  QOR_SERIES_INLINE static V select_negative(V a, V raised) { return a < 0.0 ? raised : a; }
  // a where a is NaN, else b.
  QOR_SERIES_INLINE static V nan_or(V a, V b) { return a != a ? a : b; }
  QOR_SERIES_INLINE static V rem(V y) { return rem_four_pi(y); }
  QOR_SERIES_INLINE static V rem_in_range(V y) { return rem_four_pi_in_range(y); }
  QOR_SERIES_INLINE static V rem_positive(V y) { return rem_four_pi_in_range(y); }
  QOR_SERIES_INLINE static V clip_unit(V a) {
    if (a > 1.0) return 1.0;
    if (a < -1.0) return -1.0;
    return a != a ? 0.0 : a;
  }
  QOR_SERIES_INLINE static void store_int16(V a, unsigned char* out) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int32_t>(a));
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
  }
};

#if defined(__SSE2__)

// Two arguments per evaluation, one in each lane of an SSE2 register.
struct TwoLanes {
  using V = __m128d;
  static constexpr int kWidth = 2;
  QOR_SERIES_INLINE static V load(const double* p) { return _mm_loadu_pd(p); }
  QOR_SERIES_INLINE static V set(double v) { return _mm_set1_pd(v); }
  QOR_SERIES_INLINE static V pair(double lo, double hi) { return _mm_set_pd(hi, lo); }
  QOR_SERIES_INLINE static void store(V v, double* out) { _mm_storeu_pd(out, v); }
  QOR_SERIES_INLINE static V sqrt(V a) { return _mm_sqrt_pd(a); }
  QOR_SERIES_INLINE static V add(V a, V b) { return _mm_add_pd(a, b); }
  QOR_SERIES_INLINE static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  QOR_SERIES_INLINE static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  QOR_SERIES_INLINE static V div(V a, V b) { return _mm_div_pd(a, b); }
  QOR_SERIES_INLINE static V neg(V a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
  QOR_SERIES_INLINE static V select(V mask, V if_set, V if_clear) {
    return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
  }
  QOR_SERIES_INLINE static V select_negative(V a, V raised) {
    return select(_mm_cmplt_pd(a, _mm_setzero_pd()), raised, a);
  }
  QOR_SERIES_INLINE static V nan_or(V a, V b) { return select(_mm_cmpunord_pd(a, a), a, b); }
  // NaN becomes 0 first; then minpd and maxpd, which return their second operand where the two
  // are equal, clip as the comparisons do (-0 and +0 are never equal to a bound).
  QOR_SERIES_INLINE static V clip_unit(V a) {
    a = _mm_andnot_pd(_mm_cmpunord_pd(a, a), a);
    return _mm_min_pd(_mm_max_pd(a, _mm_set1_pd(-1.0)), _mm_set1_pd(1.0));
  }
  QOR_SERIES_INLINE static void store_int16(V a, unsigned char* out) {
    const __m128i words = _mm_cvttpd_epi32(a);
    const int both = _mm_cvtsi128_si32(_mm_packs_epi32(words, words));
    std::memcpy(out, &both, 4);  // x86 is little-endian
  }
  // rem_four_pi_in_range in both lanes: the same steps, with masks for the branches. A lane
  // outside the range gives the conversion's indefinite value, and a meaningless result.
  // rem_positive is the same for positive lanes, whose remainder keeps its sign.
  QOR_SERIES_INLINE static V rem_positive(V ay) {
    const V four_pi = _mm_set1_pd(kFourPi);
    const V n = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(ay, _mm_set1_pd(detail::kInvFourPi))));
    V r = _mm_sub_pd(_mm_sub_pd(ay, _mm_mul_pd(n, _mm_set1_pd(detail::kFourPiHigh))),
                     _mm_mul_pd(n, _mm_set1_pd(detail::kFourPiLow)));
    r = select(_mm_cmplt_pd(r, _mm_setzero_pd()), _mm_add_pd(r, four_pi), r);
    return select(_mm_cmpge_pd(r, four_pi), _mm_sub_pd(r, four_pi), r);
  }
  QOR_SERIES_INLINE static V rem_in_range(V y) {
    const V sign_bit = _mm_set1_pd(-0.0);
    return _mm_or_pd(rem_positive(_mm_andnot_pd(sign_bit, y)), _mm_and_pd(sign_bit, y));
  }
  // rem_four_pi in both lanes: a lane outside the exact range (huge, infinite or NaN) is
  // recomputed by fmod.
  QOR_SERIES_INLINE static V rem(V y) {
    const V in_range =
        _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), y), _mm_set1_pd(detail::kExactLimit));
    V r = rem_in_range(y);
    if (_mm_movemask_pd(in_range) != 3) {
      alignas(16) double lanes[2];
      alignas(16) double args[2];
      _mm_store_pd(lanes, r);
      _mm_store_pd(args, y);
      const int inside = _mm_movemask_pd(in_range);
      for (int i = 0; i < 2; ++i) {
        if ((inside & (1 << i)) == 0) lanes[i] = std::fmod(args[i], kFourPi);
      }
      r = _mm_load_pd(lanes);
    }
    return r;
  }
};

#else

// Without SSE2 the pair is two scalar evaluations.
struct TwoLanes {
  struct V {
    double lo;
    double hi;
  };
  static constexpr int kWidth = 2;
  QOR_SERIES_INLINE static V load(const double* p) { return {p[0], p[1]}; }
  QOR_SERIES_INLINE static V set(double v) { return {v, v}; }
  QOR_SERIES_INLINE static V pair(double lo, double hi) { return {lo, hi}; }
  QOR_SERIES_INLINE static void store(V v, double* out) {
    out[0] = v.lo;
    out[1] = v.hi;
  }
  QOR_SERIES_INLINE static V sqrt(V a) { return {std::sqrt(a.lo), std::sqrt(a.hi)}; }
  QOR_SERIES_INLINE static V add(V a, V b) { return {a.lo + b.lo, a.hi + b.hi}; }
  QOR_SERIES_INLINE static V sub(V a, V b) { return {a.lo - b.lo, a.hi - b.hi}; }
  QOR_SERIES_INLINE static V mul(V a, V b) { return {a.lo * b.lo, a.hi * b.hi}; }
  QOR_SERIES_INLINE static V div(V a, V b) { return {a.lo / b.lo, a.hi / b.hi}; }
  QOR_SERIES_INLINE static V neg(V a) { return {-a.lo, -a.hi}; }
  QOR_SERIES_INLINE static V select_negative(V a, V raised) {
    return {a.lo < 0.0 ? raised.lo : a.lo, a.hi < 0.0 ? raised.hi : a.hi};
  }
  QOR_SERIES_INLINE static V nan_or(V a, V b) {
    return {OneLane::nan_or(a.lo, b.lo), OneLane::nan_or(a.hi, b.hi)};
  }
  QOR_SERIES_INLINE static V rem(V y) { return {rem_four_pi(y.lo), rem_four_pi(y.hi)}; }
  QOR_SERIES_INLINE static V rem_in_range(V y) {
    return {rem_four_pi_in_range(y.lo), rem_four_pi_in_range(y.hi)};
  }
  QOR_SERIES_INLINE static V rem_positive(V y) { return rem_in_range(y); }
  QOR_SERIES_INLINE static V clip_unit(V a) {
    return {OneLane::clip_unit(a.lo), OneLane::clip_unit(a.hi)};
  }
  QOR_SERIES_INLINE static void store_int16(V a, unsigned char* out) {
    OneLane::store_int16(a.lo, out);
    OneLane::store_int16(a.hi, out + 2);
  }
};

#endif

#if defined(__AVX2__)

// Four arguments per evaluation, one in each lane of an AVX register: TwoLanes' operations on
// 256 bits. Only in files compiled for AVX2.
struct FourLanes {
  using V = __m256d;
  static constexpr int kWidth = 4;
  QOR_SERIES_INLINE static V load(const double* p) { return _mm256_loadu_pd(p); }
  QOR_SERIES_INLINE static V set(double v) { return _mm256_set1_pd(v); }
  QOR_SERIES_INLINE static void store(V v, double* out) { _mm256_storeu_pd(out, v); }
  QOR_SERIES_INLINE static V sqrt(V a) { return _mm256_sqrt_pd(a); }
  QOR_SERIES_INLINE static V add(V a, V b) { return _mm256_add_pd(a, b); }
  QOR_SERIES_INLINE static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  QOR_SERIES_INLINE static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  QOR_SERIES_INLINE static V div(V a, V b) { return _mm256_div_pd(a, b); }
  // The sign bit flipped, as TwoLanes does it.
  QOR_SERIES_INLINE static V neg(V a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
  // Lanes of mask (all bits set or clear) set: if_set, else if_clear.
  QOR_SERIES_INLINE static V select(V mask, V if_set, V if_clear) {
    return _mm256_blendv_pd(if_clear, if_set, mask);
  }
  QOR_SERIES_INLINE static V select_negative(V a, V raised) {
    return select(_mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_LT_OQ), raised, a);
  }
  QOR_SERIES_INLINE static V nan_or(V a, V b) {
    return select(_mm256_cmp_pd(a, a, _CMP_UNORD_Q), a, b);
  }
  QOR_SERIES_INLINE static V clip_unit(V a) {
    a = _mm256_andnot_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q), a);
    return _mm256_min_pd(_mm256_max_pd(a, _mm256_set1_pd(-1.0)), _mm256_set1_pd(1.0));
  }
  QOR_SERIES_INLINE static void store_int16(V a, unsigned char* out) {
    const __m128i words = _mm256_cvttpd_epi32(a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(words, words));
  }
  // For the frame writer: the low bytes of r, g and b truncated toward zero, as four pixels of
  // three bytes, where every lane is below 2^31 in magnitude or NaN (whose conversion, the
  // indefinite 0x80000000, has the low byte 0, as NaN gives 0); false, with nothing written,
  // where a lane is not.
  QOR_SERIES_INLINE static bool store_rgb_bytes(V r, V g, V b, unsigned char* out) {
    const V limit = _mm256_set1_pd(0x1p31);
    const V sign_bit = _mm256_set1_pd(-0.0);
    const V wide = _mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign_bit, r), limit, _CMP_GE_OQ),
                     _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, g), limit, _CMP_GE_OQ)),
        _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, b), limit, _CMP_GE_OQ));
    if (_mm256_movemask_pd(wide) != 0) return false;
    const __m128i red = _mm_shuffle_epi8(
        _mm256_cvttpd_epi32(r),
        _mm_setr_epi8(0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1, -1));
    const __m128i green = _mm_shuffle_epi8(
        _mm256_cvttpd_epi32(g),
        _mm_setr_epi8(-1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1));
    const __m128i blue = _mm_shuffle_epi8(
        _mm256_cvttpd_epi32(b),
        _mm_setr_epi8(-1, -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1));
    const __m128i bytes = _mm_or_si128(_mm_or_si128(red, green), blue);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    std::memcpy(out + 8, &last, 4);
    return true;
  }
  // rem_positive, rem_in_range and rem in all four lanes, as TwoLanes does them.
  QOR_SERIES_INLINE static V rem_positive(V ay) {
    const V four_pi = _mm256_set1_pd(kFourPi);
    const V n = _mm256_cvtepi32_pd(
        _mm256_cvttpd_epi32(_mm256_mul_pd(ay, _mm256_set1_pd(detail::kInvFourPi))));
    V r = _mm256_sub_pd(_mm256_sub_pd(ay, _mm256_mul_pd(n, _mm256_set1_pd(detail::kFourPiHigh))),
                        _mm256_mul_pd(n, _mm256_set1_pd(detail::kFourPiLow)));
    r = select(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_add_pd(r, four_pi), r);
    return select(_mm256_cmp_pd(r, four_pi, _CMP_GE_OQ), _mm256_sub_pd(r, four_pi), r);
  }
  QOR_SERIES_INLINE static V rem_in_range(V y) {
    const V sign_bit = _mm256_set1_pd(-0.0);
    return _mm256_or_pd(rem_positive(_mm256_andnot_pd(sign_bit, y)), _mm256_and_pd(sign_bit, y));
  }
  QOR_SERIES_INLINE static V rem(V y) {
    const V in_range = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), y),
                                     _mm256_set1_pd(detail::kExactLimit), _CMP_LT_OQ);
    V r = rem_in_range(y);
    const int inside = _mm256_movemask_pd(in_range);
    if (inside != 15) {
      alignas(32) double lanes[4];
      alignas(32) double args[4];
      _mm256_store_pd(lanes, r);
      _mm256_store_pd(args, y);
      for (int i = 0; i < 4; ++i) {
        if ((inside & (1 << i)) == 0) lanes[i] = std::fmod(args[i], kFourPi);
      }
      r = _mm256_load_pd(lanes);
    }
    return r;
  }
};

#endif

namespace detail {

// s = s + t(k) for each divisor in order, with t(k) = (c / D(k)) * t(k-1), c = -(b * b).
//
// Computed from b2 = b * b: c / D is exactly -(b2 / D), since negation is exact and commutes with
// the rounding. With u(k) = (b2 / D(k)) * u(k-1) rounded and u = |t| at the start, each t(k) is
// u(k) with alternating signs, and s + t(k) is s - u(k) where t(k) is negative, s + u(k) where it
// is positive (x + -y and x - y are the same operation): the same bits, one negation fewer.
// kFirstNegative: the first term added is negative.
template <class L, bool kFirstNegative, std::size_t N, std::size_t... K>
QOR_SERIES_INLINE typename L::V add_terms(typename L::V b2, typename L::V u, typename L::V s,
                                          const double (&divisors)[N], std::index_sequence<K...>) {
  ((u = L::mul(L::div(b2, L::set(divisors[K])), u),
    s = (K % 2 == 0) == kFirstNegative ? L::sub(s, u) : L::add(s, u)),
   ...);
  return s;
}

template <class L>
struct HalfAngle {
  typename L::V b;
  typename L::V b2;  // b * b
};

template <class L, Domain kDomain = Domain::kAny>
QOR_SERIES_INLINE HalfAngle<L> half_angle(typename L::V x) {
  const auto y = L::add(x, L::set(kTau));
  typename L::V a;
  if constexpr (kDomain == Domain::kNonNegative) {
    a = L::rem_positive(y);
  } else {
    const auto r = kDomain == Domain::kInRange ? L::rem_in_range(y) : L::rem(y);
    a = L::select_negative(r, L::add(r, L::set(kFourPi)));
  }
  const auto b = L::mul(L::sub(a, L::set(kTau)), L::set(0.5));
  return {b, L::mul(b, b)};
}

// The doubled sums of the sine's and the cosine's terms. The sine's t0 is b and its t1 is -u1;
// the cosine's t1 = 0.5 * c is -(0.5 * b2), so 1 + t1 is 1 - u1, and its t2 (from the first
// divisor) is +u2.
template <class L>
QOR_SERIES_INLINE typename L::V sine_terms(const HalfAngle<L>& h) {
  const auto s = add_terms<L, true>(h.b2, h.b, h.b, kSineDivisors,
                                    std::make_index_sequence<std::size(kSineDivisors)>{});
  return L::add(s, s);
}

template <class L>
QOR_SERIES_INLINE typename L::V cosine_terms(const HalfAngle<L>& h) {
  const auto u1 = L::mul(L::set(0.5), h.b2);
  const auto s = add_terms<L, false>(h.b2, u1, L::sub(L::set(1.0), u1), kCosineDivisors,
                                     std::make_index_sequence<std::size(kCosineDivisors)>{});
  return L::add(s, s);
}

}  // namespace detail

// 2 sin(x / 2).
//
// For an infinite or NaN argument b is NaN, and the sign of the NaN that comes out (printed as
// "nan" or "-nan") is fixed by the order of the operands: the terms from t1 on carry the sign of
// c = -(b * b), and each sum s + t(k) keeps the NaN of s, its first operand, so the result is b.
// A compiler may swap the operands of a sum or a product, so that result is given directly.
// The cosine's terms all carry the NaN of c = -(b * b), which is that of -b, the opposite sign. It
// is given directly as -b's too: a compiler may compute c as b * -b, whose NaN then depends on
// which operand comes first, or move the negation into the divisors.
template <class L>
QOR_SERIES_INLINE typename L::V isn(typename L::V x) {
  const auto h = detail::half_angle<L>(x);
  return L::nan_or(h.b, detail::sine_terms<L>(h));
}

// 2 cos(x / 2).
template <class L>
QOR_SERIES_INLINE typename L::V ics(typename L::V x) {
  const auto h = detail::half_angle<L>(x);
  return L::nan_or(L::neg(h.b), detail::cosine_terms<L>(h));
}

// isn and ics for callers to whom every NaN is the same (the writers turn each one into 0): the
// same bits for every result that is a number, a NaN where those give a NaN, but of whatever
// sign the operations leave, which spares the step that fixes it. A Domain narrower than kAny
// is a promise about every argument, which spares the steps for the others.
template <class L, Domain kDomain = Domain::kAny>
QOR_SERIES_INLINE typename L::V isn_any_nan(typename L::V x) {
  return detail::sine_terms<L>(detail::half_angle<L, kDomain>(x));
}

template <class L, Domain kDomain = Domain::kAny>
QOR_SERIES_INLINE typename L::V ics_any_nan(typename L::V x) {
  return detail::cosine_terms<L>(detail::half_angle<L, kDomain>(x));
}

// sin_compat likewise: isn_any_nan(x + x) * 0.5.
template <class L>
QOR_SERIES_INLINE typename L::V sin_compat_any_nan(typename L::V x) {
  return L::mul(isn_any_nan<L>(L::add(x, x)), L::set(0.5));
}

// The ordinary sine of x: isn(x + x) * 0.5.
template <class L>
QOR_SERIES_INLINE typename L::V sin_compat(typename L::V x) {
  return L::mul(isn<L>(L::add(x, x)), L::set(0.5));
}

// The ordinary cosine of x: ics(x + x) * 0.5.
template <class L>
QOR_SERIES_INLINE typename L::V cos_compat(typename L::V x) {
  return L::mul(ics<L>(L::add(x, x)), L::set(0.5));
}

// out[i] = sin_compat(x[i]) for i < n: kWidth arguments at a time, the rest one at a time. out
// may be x itself.
template <class L>
QOR_SERIES_INLINE void sin_compat_array(const double* x, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) L::store(sin_compat<L>(L::load(x + i)), out + i);
  for (; i < n; ++i) out[i] = sin_compat<OneLane>(x[i]);
}

}  // namespace QOR_SERIES_ISA
}  // namespace qor::series

#if defined(QOR_SERIES_HAS_AVX2_PATH)
namespace qor::series {
// sin_compat_many's AVX2 path (series_avx2.cpp), for series_path.h.
void sin_compat_many_avx2(const double* x, double* out, std::size_t n);
}  // namespace qor::series
#endif
