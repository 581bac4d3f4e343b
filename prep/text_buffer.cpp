// Growing a text buffer by doubling from 8,192 bytes.
#include "prep/text_buffer.h"

#include "common/memory.h"

namespace luvex {

void TextBuffer::append(std::string_view piece) {
  std::size_t needed = text_.size() + piece.size() + 1;
  if (capacity_ < needed) {
    std::size_t grown = capacity_ == 0 ? 8192 : capacity_;
    while (grown < needed) grown *= 2;
    AllocSubject subject("realloc");
    text_.reserve(grown - 1);
    capacity_ = grown;
  }
  text_.append(piece);
}

}  // namespace luvex
