// The identifier token rule shared by the token index and the word search: a maximal run of ASCII
// letters, digits, "_" and ".", lower-cased, of which the first 255 bytes are kept.
#pragma once

#include <cstddef>
#include <string_view>

namespace luvex {

inline constexpr std::size_t kMaxTokenBytes = 255;

inline bool is_token_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

inline char fold_ascii(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Calls on_token(token, line) for every token of `text` up to its first NUL, in order. `line`
// counts from 1; a token that ends at a line feed belongs to the line that the line feed ends.
// Bytes past the first 255 of a token are dropped, but the token goes on to the next separator.
template <typename OnToken>
void for_each_token(std::string_view text, OnToken&& on_token) {
  char token[kMaxTokenBytes];
  std::size_t len = 0;
  std::size_t line = 1;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (is_token_byte(c)) {
      if (len < kMaxTokenBytes) token[len++] = fold_ascii(c);
      continue;
    }
    if (len > 0) {
      on_token(std::string_view(token, len), line);
      len = 0;
    }
    if (c == '\n') ++line;
  }
  if (len > 0) on_token(std::string_view(token, len), line);
}

}  // namespace luvex
