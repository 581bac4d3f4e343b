// The protocol's framing over a byte stream: header lines ("Content-Length: N", maybe others such
// as "Content-Type"), an empty line, then N bytes of JSON.
//
// A stream that breaks the framing (a stray byte, a header block without a usable length, a length
// that is off) loses only what cannot be read: the reading starts again at the next
// "Content-Length" in the stream. A JSON body cannot hold a well-formed header line (a JSON text
// has no raw line end inside a string, and the header's name is no JSON outside one), so the
// search never takes a piece of a body for a header.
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
  // a usable length is dropped up to the next "Content-Length", as is a body above kMaxBody.
  bool next(std::string& body);
  std::size_t buffered() const { return buffer_.size() - start_; }
  // The bytes dropped so far because they were no message.
  std::size_t dropped() const { return dropped_; }

 private:
  // Drops the bytes before the next "Content-Length" from `from` bytes after the current start,
  // or, when there is none, all but a tail that may begin one.
  void resynchronise(std::size_t from);

  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t skip_ = 0;  // bytes of an oversized body still to drop
  std::size_t dropped_ = 0;
};

std::string frame(std::string_view body);

}  // namespace luvex::lsp
