// Reading and writing framed messages.
#include "lsp/transport.h"

#include <algorithm>
#include <cctype>

namespace luvex::lsp {
namespace {

// The value of a "Content-Length" header line in a header block, or -1.
long long content_length(std::string_view block) {
  long long length = -1;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = std::min(block.find('\n', pos), block.size());
    std::string_view line = block.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (name == "content-length") {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        // At most 18 digits, so the value fits; the reading stops at the first other byte.
        long long n = 0;
        bool ok = !v.empty() && v.size() <= 18;
        for (std::size_t k = 0; ok && k < v.size(); ++k) {
          if (v[k] < '0' || v[k] > '9') {
            ok = false;
          } else {
            n = n * 10 + (v[k] - '0');
          }
        }
        length = ok ? n : -2;
      }
    }
    pos = end + 1;
  }
  return length < 0 ? -1 : length;
}

}  // namespace

bool Framer::next(std::string& body) {
  for (;;) {
    if (skip_ > 0) {
      std::size_t n = std::min(skip_, buffer_.size() - start_);
      start_ += n;
      skip_ -= n;
      if (skip_ > 0) break;
    }
    std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
    // The header block ends at the first empty line ("\r\n\r\n", or "\n\n" from lax clients).
    std::size_t crlf = rest.find("\r\n\r\n");
    std::size_t lf = rest.find("\n\n");
    std::size_t end = std::min(crlf, lf);
    if (end == std::string_view::npos) {
      // A header block never grows this large: drop what cannot become one.
      if (rest.size() > 65536) start_ = buffer_.size();
      break;
    }
    std::size_t body_at = end + (end == crlf ? 4 : 2);
    long long length = content_length(rest.substr(0, end));
    if (length < 0) {
      start_ += body_at;
      continue;
    }
    if (static_cast<unsigned long long>(length) > kMaxBody) {
      start_ += body_at;
      skip_ = static_cast<std::size_t>(length);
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
