// The tokens of an expression text as the evaluator meets them: names (letters, digits, "_" and
// "." after a letter or "_"), number literals (as far as strtod reads), text literals (with their
// backslash escapes; an unclosed one runs to the end), the operators, brackets and commas. Any
// other byte is a token of its own kind, Other. White space separates tokens and is no token.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace luvex::fmt {

struct Token {
  enum Kind { Name, Number, Text, Operator, Open, Close, Comma, Other } kind = Other;
  std::size_t from = 0;  // byte offsets into the line
  std::size_t to = 0;
  bool closed = true;  // Text: whether its closing quote is there
};

// The tokens of line[from, to).
std::vector<Token> tokens(std::string_view line, std::size_t from, std::size_t to);

// Whether a name token is one of the word operators "and", "or" and "not".
bool is_word_operator(std::string_view name);

}  // namespace luvex::fmt
