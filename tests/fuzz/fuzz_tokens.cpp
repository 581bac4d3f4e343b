// Fuzz target: the token rule on arbitrary bytes, through the token index of containers, the word
// search behind the grep built-ins and the shared token walker. The input up to its first NUL is
// the text; the bytes after that NUL are the word searched for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/tokens.h"
#include "host/container.h"
#include "interp/token_search.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex_fuzz::check;

constexpr std::string_view kIndexHeader = "finite_infinity=134964356\n";
constexpr std::uint64_t kFiniteInfinity = 134964356;

struct Token {
  std::string text;
  std::size_t line = 0;
};

bool in_token(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A second, deliberately plain reading of the token rule: maximal runs of token bytes, lower-cased,
// cut to 255 bytes, each on the line where its run ends; the text ends at its first NUL.
std::vector<Token> reference_tokens(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    if (!in_token(static_cast<unsigned char>(text[i]))) {
      if (text[i] == '\n') ++line;
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && in_token(static_cast<unsigned char>(text[i]))) ++i;
    tokens.push_back({folded(text.substr(start, std::min<std::size_t>(i - start, 255))), line});
  }
  return tokens;
}

std::vector<Token> walked_tokens(std::string_view text) {
  std::vector<Token> tokens;
  luvex::for_each_token(text, [&](std::string_view token, std::size_t line) {
    tokens.push_back({std::string(token), line});
  });
  return tokens;
}

// Every index line is "<hash>:<token>\n" with the hash below FINITE_INFINITY; equal tokens have
// equal hashes. Returns the tokens in index order.
std::vector<std::string> index_tokens(std::string_view index) {
  check(index.starts_with(kIndexHeader), "the index starts with its header line");
  index.remove_prefix(kIndexHeader.size());
  std::vector<std::string> tokens;
  std::unordered_map<std::string, std::uint64_t> hashes;
  while (!index.empty()) {
    std::size_t end = index.find('\n');
    check(end != std::string_view::npos, "every index line ends with a newline");
    std::string_view line = index.substr(0, end);
    index.remove_prefix(end + 1);
    std::size_t colon = line.find(':');
    check(colon != std::string_view::npos && colon > 0 && colon <= 9, "the hash has 1 to 9 digits");
    std::uint64_t hash = 0;
    for (char c : line.substr(0, colon)) {
      check(c >= '0' && c <= '9', "the hash is decimal");
      hash = hash * 10 + static_cast<std::uint64_t>(c - '0');
    }
    check(hash < kFiniteInfinity, "the hash is below FINITE_INFINITY");
    std::string token(line.substr(colon + 1));
    check(!token.empty() && token.size() <= 255, "an index token holds 1 to 255 bytes");
    for (char c : token) {
      check(in_token(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'Z'),
            "an index token holds only [a-z0-9_.]");
    }
    auto [it, fresh] = hashes.emplace(token, hash);
    check(fresh || it->second == hash, "equal tokens have equal hashes");
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// The count and first line that the search must report for word.
std::pair<int, int> expected_search(const std::vector<Token>& tokens, std::string_view word) {
  std::string want = folded(word);
  int count = 0;
  int first = 0;
  for (const Token& t : tokens) {
    if (t.text != want) continue;
    ++count;
    if (first == 0) first = static_cast<int>(t.line);
  }
  return {count, first};
}

void check_search(std::string_view all, const std::vector<Token>& tokens, std::string_view word) {
  auto [count, first] = expected_search(tokens, word);
  check(luvex::token_count_exact(all, word, 0) == count, "the search counts every whole token");
  check(luvex::token_count_exact(all, word, 1) == first, "the search finds the first line");
  check(luvex::token_count_exact(all, word, 7) == first, "every mode but 0 finds the first line");
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view text = all.substr(0, nul);
  std::string_view word = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

  std::vector<Token> tokens = reference_tokens(all);
  std::vector<Token> walked = walked_tokens(all);
  check(walked.size() == tokens.size(), "the walker finds every token");
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    check(walked[k].text == tokens[k].text, "the walker lower-cases and cuts each token");
    check(walked[k].line == tokens[k].line, "the walker counts lines");
  }

  std::string index = luvex::build_index_text(all);
  check(index == luvex::build_index_text(text), "the index ends at the first NUL");
  std::vector<std::string> listed = index_tokens(index);
  check(listed.size() == tokens.size(), "the index lists every token once per occurrence");
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    check(listed[k] == tokens[k].text, "the index lists the tokens in order");
  }

  check_search(all, tokens, word);
  if (!tokens.empty()) {
    // Words that certainly occur; the search ignores ASCII case.
    check_search(all, tokens, upper(tokens.back().text));
    check(luvex::token_count_exact(all, tokens.front().text, 0) >= 1, "a token of the text is found");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
