// The operators on values, each in one place: the compiler folds constants with these functions,
// the VM calls them, and the reader of expressions folds number literals with them.
//
// Numbers add, subtract, multiply and divide as doubles; "%" is the remainder of fmod, exact for
// integers. "+" joins the text forms as soon as one side is a text. "==" and "!=" compare text
// forms; the orderings compare numbers. "and", "or" and "not" work on truths.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "interp/instructions.h"
#include "interp/value.h"

namespace luvex {

// fmod(a, b), exactly. A divisor that is a whole number below 2^52 in magnitude and a dividend
// below 2^52 take a short way: q, the quotient truncated, times b is a whole number below 2^53,
// so it is exact, and so is a - q * b, the difference of two numbers within a factor of two of
// each other (or a itself when q is 0). When the rounded quotient came out one too large, that
// difference is one divisor short of the remainder, which is representable, so adding the divisor
// back is exact too. A zero remainder has the sign of the dividend.
inline bool is_remainder_divisor(double b) {
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  return b > -kLimit && b < kLimit && b != 0 &&
         static_cast<double>(static_cast<std::int64_t>(b)) == b;
}

inline double remainder_of(double a, double b) {
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  if (a > -kLimit && a < kLimit && is_remainder_divisor(b)) {
    double q = static_cast<double>(static_cast<std::int64_t>(a / b));
    double r = a - q * b;
    double mb = std::fabs(b);
    if (a >= 0 ? r < 0 : r > 0) r += a >= 0 ? mb : -mb;
    return r == 0 ? std::copysign(0.0, a) : r;
  }
  return std::fmod(a, b);
}

inline bool is_exact_small_integer(double n) {
  return n > -1e15 && n < 1e15 && static_cast<double>(static_cast<std::int64_t>(n)) == n;
}

// "==" of two numbers compares their "%.15g" forms. Equal bits print alike; two different
// integers below 1e15 print differently; anything else is decided by the printed forms.
[[gnu::always_inline]] inline bool same_number_text(double a, double b) {
  if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return true;
  if (is_exact_small_integer(a) && is_exact_small_integer(b)) {
    return a == b && std::signbit(a) == std::signbit(b);
  }
  return same_printed_number(a, b);
}

// "==" of any two values: their text forms are the same.
inline bool same_text_form(const Value& a, const Value& b) {
  if (a.kind == Kind::Num && b.kind == Kind::Num) return same_number_text(a.num, b.num);
  if (a.is_str() && b.is_str()) return a.text() == b.text();
  return text_form(a) == text_form(b);
}

// The arithmetic of "+", "-", "*", "/", "%" on numbers.
enum class Arith : std::uint8_t { Add, Sub, Mul, Div, Mod };

// With two NaN operands the result is the left one, whichever operand order the machine's
// instruction is given.
inline double arith(Arith op, double a, double b) {
  switch (op) {
    case Arith::Add: return std::isnan(b) && std::isnan(a) ? a : a + b;
    case Arith::Sub: return a - b;
    case Arith::Mul: return std::isnan(b) && std::isnan(a) ? a : a * b;
    case Arith::Div: return a / b;
    case Arith::Mod: return remainder_of(a, b);
  }
  return 0;
}

// The orderings, on numbers.
enum class Order : std::uint8_t { Ge, Le, Gt, Lt };

inline bool order(Order op, double a, double b) {
  switch (op) {
    case Order::Ge: return a >= b;
    case Order::Le: return a <= b;
    case Order::Gt: return a > b;
    case Order::Lt: return a < b;
  }
  return false;
}

// A comparison instruction's test on two numbers: == and != by the numbers' printed forms.
inline bool compare_numbers(Opcode compare, double x, double y) {
  switch (compare) {
    case Opcode::Eq: return same_number_text(x, y);
    case Opcode::Ne: return !same_number_text(x, y);
    case Opcode::Ge: return order(Order::Ge, x, y);
    case Opcode::Le: return order(Order::Le, x, y);
    case Opcode::Gt: return order(Order::Gt, x, y);
    default: return order(Order::Lt, x, y);
  }
}

// A new text: the text form of left followed by that of right. Beyond the few bytes a string
// holds in itself it is made at its size, with room for a few more bytes: a run of "+" goes on
// appending to it in place.
inline Value joined_texts(const Value& left, const Value& right) {
  constexpr std::size_t kRoom = 24;  // a number's or a word's text form fits in this
  std::size_t size = left.text().size() + right.text().size();
  std::string joined;
  if (size >= kRoom) joined.reserve(size + kRoom);
  if (left.is_str() && right.is_str()) {
    joined.append(left.text()).append(right.text());
  } else {
    append_text_form(joined, left);
    append_text_form(joined, right);
  }
  return Value::string(std::move(joined));
}

// acc becomes the text form of acc followed by that of right. A text that no one else holds is
// extended in place, so a run of "+" builds one text.
inline void concatenate(Value& acc, const Value& right) {
  if (std::string* own = acc.sole_text()) {
    if (right.is_str()) {
      own->append(right.text());
    } else {
      append_text_form(*own, right);
    }
    return;
  }
  acc = joined_texts(acc, right);
}

// "+" of any two values; `left` may be taken (its text extended in place) for the result.
[[gnu::always_inline]] inline void add_values(Value& left, const Value& right) {
  if (left.is_str() || right.is_str()) {
    concatenate(left, right);
    return;
  }
  left = Value::number(arith(Arith::Add, vnumof(left), vnumof(right)));
}

}  // namespace luvex
