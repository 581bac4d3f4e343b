// Arithmetic shared by the tree evaluator and the compiled arithmetic: reading a variable in place,
// the exact remainder, and equality of printed numbers.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "interp/parser.h"
#include "interp/runtime.h"
#include "interp/value.h"

namespace luvex {

inline const Value kNullValue;

// A variable's value without copying it; null for a name no variable has.
inline const Value& peek_var(const Runtime& rt, int name_id) {
  int slot = rt.slot_for(name_id);
  if (slot < 0 && rt.trace)
    rt.trace->report(TraceEvent::UndefinedName, rt.line, rt.names.name(name_id));
  return slot < 0 ? kNullValue : rt.vars[static_cast<std::size_t>(slot)].value;
}

// fmod of two integers below 2^53 in magnitude is their integer remainder (exact, as fmod is),
// with the sign of the dividend also when it is zero.
inline double remainder_of(double a, double b) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (a > -kExact && a < kExact && b > -kExact && b < kExact) {
    auto ia = static_cast<std::int64_t>(a);
    auto ib = static_cast<std::int64_t>(b);
    if (ib != 0 && static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
      auto r = static_cast<double>(ia % ib);
      return r == 0 ? std::copysign(0.0, a) : r;
    }
  }
  return std::fmod(a, b);
}

inline bool is_exact_small_integer(double n) {
  return n > -1e15 && n < 1e15 && static_cast<double>(static_cast<std::int64_t>(n)) == n;
}

// "==" of two numbers compares their "%.15g" forms. Equal bits print alike; two different
// integers below 1e15 print differently; anything else is decided by the printed forms.
inline bool same_number_text(double a, double b) {
  if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return true;
  if (is_exact_small_integer(a) && is_exact_small_integer(b)) {
    return a == b && std::signbit(a) == std::signbit(b);
  }
  return number_text(a) == number_text(b);
}

}  // namespace luvex
