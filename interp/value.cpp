// The conversions of a value to a number, a text and a truth.
#include "interp/value.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "common/number_text.h"

namespace luvex {
// Converts script values to numbers, texts and truths, and recycles the blocks that hold texts.
// The first block given back on a thread makes free_at_thread_exit build a thread-local object of
// this type, whose destructor empties that thread's spare list.
struct TextBlocksAtExit {
  ~TextBlocksAtExit() {
    TextBlocks::Spare& spare = TextBlocks::spare_;
    while (spare.first != nullptr) {
      TextBlocks::Block* next = spare.first->next;
      ::operator delete(spare.first);
      spare.first = next;
    }
    // A count at the limit makes give() delete blocks that arrive later in the thread's shutdown,
    // since nothing would empty the list again.
    spare.count = TextBlocks::kMaxSpare;
  }
};

void TextBlocks::free_at_thread_exit() {
  static thread_local TextBlocksAtExit at_exit;
  (void)at_exit;
  // Without this flag, give() would come back here each time the list runs empty.
  spare_.freed_at_exit = true;
}

void free_text_block(TextBlock* block) noexcept {
  // The block was built by placement new, so its string must be destroyed before the raw storage
  // is reused.
  block->~TextBlock();
  TextBlocks::give(block);
}

double text_to_number(const std::string& text) { return read_number(text); }

double vnumof_other(const Value& v) {
  switch (v.kind) {
    case Kind::Num: return v.num;
    case Kind::Bool: return v.truth() ? 1.0 : 0.0;
    case Kind::Str: return text_to_number(v.stored_text());
    case Kind::Null: return 0.0;  // strtod("null") reads no number
  }
  return 0.0;
}

std::string number_text(double n) {
  char buf[kNumberTextMax];
  return std::string(buf, write_number_g15(buf, n));
}

bool same_printed_number(double a, double b) {
  char x[kNumberTextMax];
  char y[kNumberTextMax];
  // Fifteen digits can hide a difference: 0.1 + 0.2 and 0.3 both print as 0.3, so they match,
  // while 0 and -0 do not.
  return std::string_view(x, write_number_g15(x, a)) == std::string_view(y, write_number_g15(y, b));
}

void append_text_form(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Num: append_number_g15(out, v.num); return;
    case Kind::Bool: out += v.truth() ? "true" : "false"; return;
    case Kind::Str: out += v.text(); return;
    case Kind::Null: out += "null"; return;
  }
}

std::string text_form(const Value& v) {
  std::string out;
  append_text_form(out, v);
  return out;
}

bool truth_of(const Value& v) {
  switch (v.kind) {
    case Kind::Num: return v.num != 0 || std::isnan(v.num);
    case Kind::Bool: return v.truth();
    // Only length counts, so the texts "0" and "false" are true.
    case Kind::Str: return !v.text().empty();
    case Kind::Null: return false;
  }
  return false;
}

}  // namespace luvex
