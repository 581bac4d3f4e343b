// The series behind qor_isn and qor_ics. Internal to the math bridge and the media module; C++
// only, not part of the C interface.
//
// The operation order is written down once, over a lane type L: y = x + TAU, the remainder of y
// by FOUR_PI, a negative remainder raised by FOUR_PI, b = (a - TAU) * 0.5, c = -(b * b), then
// each term (c / D) * previous added smallest power first, and the sum doubled.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace qor::series {

inline constexpr double kTau = 6.283185307179586;
inline constexpr double kFourPi = 12.566370614359172;
inline constexpr double kHalfPi = 1.5707963267948966;

// D(k) = (2k)(2k + 1) for the sine terms t1 .. t17.
inline constexpr std::array<double, 17> kSineDivisors{6.0,   20.0,  42.0,  72.0,  110.0, 156.0,
                                                      210.0, 272.0, 342.0, 420.0, 506.0, 600.0,
                                                      702.0, 812.0, 930.0, 1056.0, 1190.0};
// D(k) = (2k - 1)(2k) for the cosine terms t2 .. t17 (t1 is 0.5 * c).
inline constexpr std::array<double, 16> kCosineDivisors{12.0,  30.0,  56.0,  90.0,  132.0, 182.0,
                                                        240.0, 306.0, 380.0, 462.0, 552.0, 650.0,
                                                        756.0, 870.0, 992.0, 1122.0};

// One argument per evaluation.
struct OneLane {
  using V = double;
  static V set(double v) { return v; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V mul(V a, V b) { return a * b; }
  static V div(V a, V b) { return a / b; }
  static V neg(V a) { return -a; }
  // a < 0 ? raised : a, per lane.
  static V select_negative(V a, V raised) { return a < 0.0 ? raised : a; }
  static V rem(V y) { return std::fmod(y, kFourPi); }
};

namespace detail {

// s = s + t(k) for each divisor in order, with t(k) = (c / D(k)) * t(k-1).
template <class L, std::size_t N, std::size_t... K>
inline typename L::V add_terms(typename L::V c, typename L::V t, typename L::V s,
                               const std::array<double, N>& divisors, std::index_sequence<K...>) {
  ((t = L::mul(L::div(c, L::set(divisors[K])), t), s = L::add(s, t)), ...);
  return s;
}

template <class L>
struct HalfAngle {
  typename L::V b;
  typename L::V c;
};

template <class L>
inline HalfAngle<L> half_angle(typename L::V x) {
  const auto y = L::add(x, L::set(kTau));
  const auto r = L::rem(y);
  const auto a = L::select_negative(r, L::add(r, L::set(kFourPi)));
  const auto b = L::mul(L::sub(a, L::set(kTau)), L::set(0.5));
  return {b, L::neg(L::mul(b, b))};
}

}  // namespace detail

// 2 sin(x / 2).
template <class L>
inline typename L::V isn(typename L::V x) {
  const auto h = detail::half_angle<L>(x);
  const auto s = detail::add_terms<L>(h.c, h.b, h.b, kSineDivisors,
                                      std::make_index_sequence<kSineDivisors.size()>{});
  return L::add(s, s);
}

// 2 cos(x / 2).
template <class L>
inline typename L::V ics(typename L::V x) {
  const auto h = detail::half_angle<L>(x);
  const auto t1 = L::mul(L::set(0.5), h.c);
  const auto s = detail::add_terms<L>(h.c, t1, L::add(L::set(1.0), t1), kCosineDivisors,
                                      std::make_index_sequence<kCosineDivisors.size()>{});
  return L::add(s, s);
}

// The ordinary sine of x: isn(x + x) * 0.5.
template <class L>
inline typename L::V sin_compat(typename L::V x) {
  return L::mul(isn<L>(L::add(x, x)), L::set(0.5));
}

// The ordinary cosine of x: ics(x + x) * 0.5.
template <class L>
inline typename L::V cos_compat(typename L::V x) {
  return L::mul(ics<L>(L::add(x, x)), L::set(0.5));
}

}  // namespace qor::series
