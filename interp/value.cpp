// The conversions of a value to a number, a text and a truth.
#include "interp/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace luvex {

double text_to_number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

double vnumof_other(const Value& v) {
  switch (v.kind) {
    case Kind::Num: return v.num;
    case Kind::Bool: return v.truth != 0 ? 1.0 : 0.0;
    case Kind::Str: return v.str ? text_to_number(*v.str) : 0.0;
    case Kind::Null: return 0.0;  // strtod("null") reads no number
  }
  return 0.0;
}

namespace {

// Integers below 1e15 in magnitude print as their plain digits under "%.15g"; writing them
// directly keeps print from being the cost of a counting loop.
bool append_small_integer(std::string& out, double n) {
  if (!(n > -1e15 && n < 1e15) || static_cast<double>(static_cast<long long>(n)) != n) return false;
  if (n == 0) {
    out += std::signbit(n) ? "-0" : "0";
    return true;
  }
  char digits[24];
  int len = 0;
  long long i = static_cast<long long>(n);
  bool negative = i < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(i)
                                  : static_cast<unsigned long long>(i);
  while (u != 0) {
    digits[len++] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  if (negative) out += '-';
  while (len > 0) out += digits[--len];
  return true;
}

void append_number(std::string& out, double n) {
  if (append_small_integer(out, n)) return;
  char buf[96];
  int len = std::snprintf(buf, sizeof buf, "%.15g", n);
  out.append(buf, static_cast<std::size_t>(len));
}

}  // namespace

std::string number_text(double n) {
  std::string out;
  append_number(out, n);
  return out;
}

void append_text_form(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Num: append_number(out, v.num); return;
    case Kind::Bool: out += v.truth != 0 ? "true" : "false"; return;
    case Kind::Str: out += v.text(); return;
    case Kind::Null: out += "null"; return;
  }
}

std::string text_form(const Value& v) {
  std::string out;
  append_text_form(out, v);
  return out;
}

bool truth_of(const Value& v) {
  switch (v.kind) {
    case Kind::Num: return v.num != 0 || std::isnan(v.num);
    case Kind::Bool: return v.truth != 0;
    case Kind::Str: return v.str && !v.str->empty();
    case Kind::Null: return false;
  }
  return false;
}

}  // namespace luvex
