// The forms of the series as the path tests evaluate them on every path: out[i] = form(in[i]),
// kWidth arguments at a time. The template is compiled for the scalar and SSE2 paths in
// series_paths_test.cpp and for AVX2 in series_paths_avx2.cpp.
#pragma once

#include <cstddef>

#include "mathbridge/series.h"

namespace series_forms {

// The writers' forms: isn and ics whose NaNs may have either sign, for any argument and for the
// narrower domains.
enum class Form {
  kRem,
  kIsn,
  kIcs,
  kSinCompat,
  kCosCompat,
  kIsnAnyNan,
  kIcsAnyNan,
  kIsnInRange,
  kIcsInRange,
  kIsnNonNegative,
  kIcsNonNegative,
};

// n is a multiple of every width.
void evaluate_avx2(Form form, const double* in, double* out, std::size_t n);

inline namespace QOR_SERIES_ISA {

template <class L>
QOR_SERIES_INLINE typename L::V apply(Form form, typename L::V x) {
  switch (form) {
    case Form::kRem:
      return L::rem(x);
    case Form::kIsn:
      return qor::series::isn<L>(x);
    case Form::kIcs:
      return qor::series::ics<L>(x);
    case Form::kSinCompat:
      return qor::series::sin_compat<L>(x);
    case Form::kCosCompat:
      return qor::series::cos_compat<L>(x);
    case Form::kIsnAnyNan:
      return qor::series::isn_any_nan<L>(x);
    case Form::kIcsAnyNan:
      return qor::series::ics_any_nan<L>(x);
    case Form::kIsnInRange:
      return qor::series::isn_any_nan<L, qor::series::Domain::kInRange>(x);
    case Form::kIcsInRange:
      return qor::series::ics_any_nan<L, qor::series::Domain::kInRange>(x);
    case Form::kIsnNonNegative:
      return qor::series::isn_any_nan<L, qor::series::Domain::kNonNegative>(x);
    case Form::kIcsNonNegative:
      break;
  }
  return qor::series::ics_any_nan<L, qor::series::Domain::kNonNegative>(x);
}

template <class L>
QOR_SERIES_INLINE void evaluate(Form form, const double* in, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; i += L::kWidth) L::store(apply<L>(form, L::load(in + i)), out + i);
}

}  // namespace QOR_SERIES_ISA
}  // namespace series_forms
