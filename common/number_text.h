// Numbers to text and back, exactly as the C library does it in the "C" locale: the "%.15g" form
// of printf and the prefix reading of strtod, without their cost.
//
// Both take a fast path for the forms that scripts meet almost always (integers, plain decimals,
// exponent forms) and hand every other form to the C library itself: hexadecimal numbers,
// "inf"/"infinity"/"nan" spellings, magnitudes that overflow or underflow. So the results are
// byte for byte those of printf and strtod, which bench/numbers proves on many millions of values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace luvex {

// The longest "%.15g" form, "-1.23456789012345e-308", with room to spare.
inline constexpr std::size_t kNumberTextMax = 32;

// Writes the "%.15g" form of n at out (kNumberTextMax bytes) and returns its length: at most 15
// significant digits, exponent form below 1e-4 and from 1e15, "inf", "-inf", "nan", "-nan", "-0".
std::size_t write_number_g15(char* out, double n);

// Appends the "%.15g" form of n to out.
void append_number_g15(std::string& out, double n);

// strtod of text: leading blanks skipped, the longest prefix that forms a number read, +0 when
// there is none. `text` must be followed by a NUL byte (as a std::string's data is) for the forms
// that go to the C library. When `used` is given it receives the count of bytes read (0 when no
// number was read, as strtod's end pointer tells).
double read_number(std::string_view text, std::size_t* used = nullptr);

}  // namespace luvex
