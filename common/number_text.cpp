// The "%.15g" form and strtod: the form on std::to_chars where the standard library has it for
// doubles; decimal texts read by fast_float where it is installed (else std::from_chars); the
// C library for the forms those leave to it.
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/text.h"

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define LUVEX_FAST_FLOAT 1
#else
#define LUVEX_FAST_FLOAT 0
#endif

namespace luvex {
namespace {

// Integers below 1e15 in magnitude print as their plain digits under "%.15g". The digits of a
// non-zero one, last digit first; gives their count.
int reversed_digits(double n, char* digits) {
  auto i = static_cast<std::int64_t>(n);
  std::uint64_t u = i < 0 ? 0ULL - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  int len = 0;
  while (u != 0) {
    digits[len++] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  return len;
}

std::size_t write_small_integer(char* out, double n) {
  std::size_t at = 0;
  if (std::signbit(n)) out[at++] = '-';
  if (n == 0) {
    out[at++] = '0';
    return at;
  }
  char digits[24];
  int len = reversed_digits(n, digits);
  while (len > 0) out[at++] = digits[--len];
  return at;
}

bool is_small_integer(double n) {
  return n > -1e15 && n < 1e15 && static_cast<double>(static_cast<std::int64_t>(n)) == n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

#if !LUVEX_FAST_FLOAT
// A decimal of at most 16 digits whose value is w × 10^e with w below 2^53 and |e| at most 22 is
// one correctly rounded product or quotient of two exact doubles, the same double strtod gives.
// Returns false for anything else, which the full reading takes.
bool read_short_decimal(std::string_view text, std::size_t at, double& n, std::size_t& end) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = text.data() + at;
  const char* last = text.data() + text.size();
  std::uint64_t w = 0;
  int digits = 0;
  int exponent = 0;
  for (; p < last && is_digit(*p); ++p) {
    if (w != 0 && ++digits > 16) return false;
    w = w * 10 + static_cast<std::uint64_t>(*p - '0');
    if (w != 0 && digits == 0) digits = 1;
  }
  if (p < last && *p == '.') {
    for (++p; p < last && is_digit(*p); ++p) {
      if (w != 0 && ++digits > 16) return false;
      w = w * 10 + static_cast<std::uint64_t>(*p - '0');
      if (w != 0 && digits == 0) digits = 1;
      --exponent;
    }
  }
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool minus = false;
    if (q < last && (*q == '+' || *q == '-')) minus = *q++ == '-';
    if (q < last && is_digit(*q)) {
      int e = 0;
      for (; q < last && is_digit(*q); ++q) {
        if (e > 1000) return false;
        e = e * 10 + (*q - '0');
      }
      exponent += minus ? -e : e;
      p = q;
    }
  }
  if (w > (1ULL << 53)) return false;
  if (w == 0) {
    n = 0;
  } else if (exponent >= 0 && exponent <= 22) {
    n = static_cast<double>(w) * kPowers[exponent];
  } else if (exponent < 0 && exponent >= -22) {
    n = static_cast<double>(w) / kPowers[-exponent];
  } else {
    return false;
  }
  end = static_cast<std::size_t>(p - text.data());
  return true;
}
#endif

double c_library_read(std::string_view text, std::size_t* used) {
  char* end = nullptr;
  double n = std::strtod(text.data(), &end);
  if (used != nullptr) *used = static_cast<std::size_t>(end - text.data());
  return n;
}

}  // namespace

std::size_t write_number_g15(char* out, double n) {
  if (is_small_integer(n)) return write_small_integer(out, n);
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  // to_chars with a precision is printf's conversion of the same precision, "-nan" included.
  auto result = std::to_chars(out, out + kNumberTextMax, n, std::chars_format::general, 15);
  return static_cast<std::size_t>(result.ptr - out);
#else
  return static_cast<std::size_t>(std::snprintf(out, kNumberTextMax, "%.15g", n));
#endif
}

void append_number_g15(std::string& out, double n) {
  if (is_small_integer(n) && n != 0) {
    // The digits go straight onto the text: print and concatenation meet these most.
    char digits[24];
    int len = reversed_digits(n, digits);
    if (n < 0) out += '-';
    while (len > 0) out += digits[--len];
    return;
  }
  char buf[kNumberTextMax];
  out.append(buf, write_number_g15(buf, n));
}

double read_number(std::string_view text, std::size_t* used) {
  std::size_t at = 0;
  while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  char first = at < text.size() ? text[at] : '\0';
  char second = at + 1 < text.size() ? text[at + 1] : '\0';
  bool decimal = (is_digit(first) && !(first == '0' && (second == 'x' || second == 'X'))) ||
                 (first == '.' && is_digit(second));
  if (!decimal) {
    // Hexadecimal numbers and the spellings of infinity and NaN are the C library's; any other
    // byte starts no number.
    bool other_form = first == '0' || first == 'i' || first == 'I' || first == 'n' || first == 'N';
    if (other_form) return c_library_read(text, used);
    if (used != nullptr) *used = 0;
    return 0.0;
  }
  double n = 0;
#if LUVEX_FAST_FLOAT
  // A whole number of at most 15 digits is exact as it is: scripts read these most.
  std::uint64_t whole = 0;
  std::size_t p = at;
  for (; p < text.size() && p - at < 15 && is_digit(text[p]); ++p) {
    whole = whole * 10 + static_cast<std::uint64_t>(text[p] - '0');
  }
  if (p > at && (p == text.size() || !(is_digit(text[p]) || text[p] == '.' || text[p] == 'e' ||
                                       text[p] == 'E'))) {
    if (used != nullptr) *used = p;
    n = static_cast<double>(whole);
    return negative ? -n : n;
  }
  // One scan of the digits and exponent, then a correctly rounded conversion, the double strtod
  // gives (a magnitude beyond the doubles' range is infinity or zero, as strtod makes it).
  auto result = fast_float::from_chars(text.data() + at, text.data() + text.size(), n,
                                       fast_float::chars_format::general);
  if (result.ec != std::errc()) return c_library_read(text, used);
  if (used != nullptr) *used = static_cast<std::size_t>(result.ptr - text.data());
  return negative ? -n : n;
#else
  std::size_t end = 0;
  if (read_short_decimal(text, at, n, end)) {
    if (used != nullptr) *used = end;
    return negative ? -n : n;
  }
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  auto result = std::from_chars(text.data() + at, text.data() + text.size(), n,
                                std::chars_format::general);
  // A magnitude beyond the doubles' range overflows or underflows as strtod decides.
  if (result.ec != std::errc()) return c_library_read(text, used);
  if (used != nullptr) *used = static_cast<std::size_t>(result.ptr - text.data());
  return negative ? -n : n;
#else
  return c_library_read(text, used);
#endif
#endif
}

}  // namespace luvex
