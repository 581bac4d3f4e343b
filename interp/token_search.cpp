// The token counter behind grep.count and the program search.
#include "interp/token_search.h"

#include <string>

#include "common/tokens.h"

namespace luvex {

int token_count_exact(std::string_view text, std::string_view word, int mode) {
  std::string folded;
  folded.reserve(word.size());
  // Only the word is folded here; the comparison below relies on for_each_token passing tokens
  // folded the same way.
  for (char ch : word) folded += fold_ascii(static_cast<unsigned char>(ch));
  int count = 0;
  std::size_t first = 0;
  for_each_token(text, [&](std::string_view token, std::size_t line) {
    if (token != folded) return;
    ++count;
    // Zero stands for no match yet, so later matches leave the line number alone.
    if (first == 0) first = line;
  });
  return mode == 0 ? count : static_cast<int>(first);
}

}  // namespace luvex
