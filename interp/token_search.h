// Whole-word search over a text: how often a word occurs as a token, or the line of its first
// occurrence.
#pragma once

#include <string_view>

namespace luvex {

// Mode 0: the number of tokens of `text` equal to `word` ignoring ASCII case. Any other mode: the
// line number of the first such token, 0 when there is none. An empty word, or one holding a
// separator byte, never matches.
int token_count_exact(std::string_view text, std::string_view word, int mode);

}  // namespace luvex
