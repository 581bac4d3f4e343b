// The bracket check that check and build run on the expanded text.
#include "prep/bracket_check.h"

#include <cstddef>

namespace luvex {

int static_check(std::string_view text) {
  std::size_t round = 0;
  std::size_t square = 0;
  std::size_t curly = 0;
  for (char ch : text) {
    switch (ch) {
      case '\0': return round == 0 && square == 0 && curly == 0;
      case '(': ++round; break;
      case '[': ++square; break;
      case '{': ++curly; break;
      case ')': if (round == 0) return 0; --round; break;
      case ']': if (square == 0) return 0; --square; break;
      case '}': if (curly == 0) return 0; --curly; break;
      default: break;
    }
  }
  return round == 0 && square == 0 && curly == 0;
}

}  // namespace luvex
