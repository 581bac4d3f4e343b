// Cutting an expression text into tokens.
#include "fmt/tokens.h"

#include <cstdlib>
#include <string>

namespace luvex::fmt {
namespace {

// The range from "\t" to "\r" takes in newline, vertical tab and form feed. These tests ignore the
// locale, and a byte above 127 belongs to no class.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// How far strtod reads a number literal that starts at `at`: 0 when it reads nothing. A literal
// is read from a copy of at most 4,096 bytes; a longer run of digits is cut there.
std::size_t number_length(std::string_view s, std::size_t at) {
  // strtod needs a terminating zero, which a string_view does not promise. Its own rules decide
  // the length: "1e5x" gives 3.
  std::string copy(s.substr(at, 4096));
  char* stop = nullptr;
  std::strtod(copy.c_str(), &stop);
  return static_cast<std::size_t>(stop - copy.c_str());
}

}  // namespace

bool is_word_operator(std::string_view name) {
  return name == "and" || name == "or" || name == "not";
}

std::vector<Token> tokens(std::string_view line, std::size_t from, std::size_t to) {
  std::vector<Token> out;
  // Cutting at `to` keeps the number and two-byte lookups below from reading past the range; `to`
  // must not exceed the line's length.
  std::string_view s = line.substr(0, to);
  std::size_t i = from;
  while (i < to) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (is_space(c)) {
      ++i;
      continue;
    }
    Token t;
    t.from = i;
    // Tested before digits, so "x2" is one name, while "2x" becomes the number "2" and the name
    // "x".
    if (is_letter(c) || c == '_') {
      t.kind = Token::Name;
      while (i < to && (is_letter(static_cast<unsigned char>(s[i])) ||
                        is_digit(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.')) {
        ++i;
      }
    } else if (is_digit(c) || c == '.') {
      std::size_t n = number_length(s, i);
      t.kind = n > 0 ? Token::Number : Token::Other;
      // A lone "." reads as no number; stepping one byte keeps the loop moving.
      i += n > 0 ? n : 1;
    } else if (c == '\'' || c == '"') {
      t.kind = Token::Text;
      t.closed = false;
      ++i;
      while (i < to) {
        // An escaped quote does not close the literal. A backslash as the last byte falls to the
        // plain step, so i never passes `to`.
        if (s[i] == '\\' && i + 1 < to) {
          i += 2;
        } else if (s[i] == static_cast<char>(c)) {
          ++i;
          t.closed = true;
          break;
        } else {
          ++i;
        }
      }
    } else if (c == '(') {
      t.kind = Token::Open;
      ++i;
    } else if (c == ')') {
      t.kind = Token::Close;
      ++i;
    } else if (c == ',') {
      t.kind = Token::Comma;
      ++i;
    } else {
      // Pairs are tried first, or "<=" would split into "<" and "=". A single "=" or "&" ends up
      // as Other.
      std::string_view two = s.substr(i, 2);
      if (two == "==" || two == "!=" || two == ">=" || two == "<=" || two == "&&" || two == "||") {
        t.kind = Token::Operator;
        i += 2;
      } else if (std::string_view("+-*/%<>!").find(static_cast<char>(c)) != std::string_view::npos) {
        t.kind = Token::Operator;
        ++i;
      } else {
        t.kind = Token::Other;
        ++i;
      }
    }
    t.to = i;
    out.push_back(t);
  }
  return out;
}

}  // namespace luvex::fmt
