// Reading and writing framed messages.
#include "lsp/transport.h"

#include <algorithm>
#include <cctype>

namespace luvex::lsp {
namespace {

constexpr std::string_view kLengthName = "content-length";
// A header block never grows this large: past it without its empty line, the bytes are no header.
constexpr std::size_t kMaxHeader = 65536;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

// Where "Content-Length", in any case, next stands in `s` from `from`, or npos.
std::size_t find_length_name(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i + kLengthName.size() <= s.size(); ++i) {
    if (same_name(s.substr(i, kLengthName.size()), kLengthName)) return i;
  }
  return std::string_view::npos;
}

constexpr long long kNoLength = -1;   // no "Content-Length" line: maybe garbage before one
constexpr long long kBadLength = -2;  // a "Content-Length" line that is no length

// The value of the "Content-Length" header of a header block; kBadLength when its value is not 1
// to 18 digits (so that it fits), or when two of them differ, with `bad_at` just past the name of
// the line at fault. Lines of other headers, and lines that are no header, are passed over.
long long content_length(std::string_view block, std::size_t& bad_at) {
  long long length = kNoLength;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = std::min(block.find('\n', pos), block.size());
    std::string_view line = block.substr(pos, end - pos);
    bad_at = pos + kLengthName.size();
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !same_name(line.substr(0, colon), kLengthName)) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (v.empty() || v.size() > 18) return kBadLength;
    long long n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return kBadLength;
      n = n * 10 + (c - '0');
    }
    if (length >= 0 && n != length) return kBadLength;
    length = n;
  }
  return length;
}

}  // namespace

void Framer::resynchronise(std::size_t from) {
  std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
  std::size_t at = find_length_name(rest, from);
  if (at == std::string_view::npos) {
    // None yet: what the next bytes may complete into one stays, and at least a byte goes.
    if (rest.empty()) return;
    at = rest.size() - std::min(rest.size() - 1, kLengthName.size() - 1);
  }
  start_ += at;
  dropped_ += at;
}

bool Framer::next(std::string& body) {
  for (;;) {
    if (skip_ > 0) {
      std::size_t n = std::min(skip_, buffer_.size() - start_);
      start_ += n;
      skip_ -= n;
      dropped_ += n;
      if (skip_ > 0) break;
    }
    std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
    // The header block ends at the first empty line ("\r\n\r\n", or "\n\n" from lax clients).
    std::size_t crlf = rest.find("\r\n\r\n");
    std::size_t lf = rest.find("\n\n");
    std::size_t end = std::min(crlf, lf);
    if (end == std::string_view::npos) {
      if (rest.size() <= kMaxHeader) break;
      resynchronise(1);
      continue;
    }
    std::size_t body_at = end + (end == crlf ? 4 : 2);
    std::size_t bad_at = 0;
    long long length = content_length(rest.substr(0, end), bad_at);
    if (length == kNoLength) {
      // The header may follow bytes glued to its line: look for it from the next byte.
      resynchronise(1);
      continue;
    }
    if (length == kBadLength) {
      // The next header may start anywhere after the name at fault, even on the same line.
      resynchronise(bad_at);
      continue;
    }
    if (static_cast<unsigned long long>(length) > kMaxBody) {
      start_ += body_at;
      skip_ = static_cast<std::size_t>(length);
      dropped_ += body_at;
      continue;
    }
    if (rest.size() - body_at < static_cast<std::size_t>(length)) break;
    body.assign(rest.substr(body_at, static_cast<std::size_t>(length)));
    start_ += body_at + static_cast<std::size_t>(length);
    return true;
  }
  if (start_ > 0 && (start_ == buffer_.size() || start_ > (1u << 20))) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return false;
}

std::string frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

}  // namespace luvex::lsp
