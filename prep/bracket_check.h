// Counting brackets: parentheses, square brackets and braces, each on its own.
#pragma once

#include <string_view>

namespace luvex {

// 1 when every kind balances and no closing bracket comes before its opening one, else 0. The
// three kinds are counted independently, so "([)]" passes; quotes and comments are not special.
int static_check(std::string_view text);

}  // namespace luvex
