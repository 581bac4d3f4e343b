// The protocol's framing over a byte stream: header lines ("Content-Length: N"), an empty line,
// then N bytes of JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace luvex::lsp {

// The largest message body taken; a longer one is skipped.
inline constexpr std::size_t kMaxBody = 64u << 20;

class Framer {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // Takes the next whole message's body; false when more bytes are needed. A header block without
  // a usable length is dropped, as is a body above kMaxBody.
  bool next(std::string& body);
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t skip_ = 0;  // bytes of an oversized body still to drop
};

std::string frame(std::string_view body);

}  // namespace luvex::lsp
