// The growable text buffer that import expansion builds its result in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace luvex {

// Its capacity is always 8,192 × 2^k bytes (the NUL included): from 0 it becomes 8,192, and it
// doubles until the text fits. A buffer that cannot grow ends the process with the "realloc"
// report and status 2.
class TextBuffer {
 public:
  void append(std::string_view piece);
  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return text_.size(); }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t capacity_ = 0;
};

inline void append_text(TextBuffer& buffer, std::string_view piece) { buffer.append(piece); }

}  // namespace luvex
