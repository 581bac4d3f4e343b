// The conversions of a value to a number, a text and a truth.
#include "interp/value.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "common/number_text.h"

namespace luvex {
namespace {

struct SpareBlock {
  SpareBlock* next;
};

struct SpareBlocks {
  SpareBlock* first = nullptr;
  std::size_t count = 0;

  // Blocks given back after the list is gone (by values that outlive the thread's list) go
  // straight back to the allocator.
  ~SpareBlocks() {
    while (first != nullptr) {
      SpareBlock* next = first->next;
      ::operator delete(first);
      first = next;
    }
    count = TextBlocks::kMaxSpare;
  }
};

thread_local SpareBlocks spare_blocks;

}  // namespace

void* TextBlocks::take() {
  SpareBlocks& spare = spare_blocks;
  SpareBlock* block = spare.first;
  if (block == nullptr) return ::operator new(kSize);
  spare.first = block->next;
  --spare.count;
  return block;
}

void TextBlocks::give(void* p) {
  SpareBlocks& spare = spare_blocks;
  if (spare.count >= kMaxSpare) {
    ::operator delete(p);
    return;
  }
  auto* block = static_cast<SpareBlock*>(p);
  block->next = spare.first;
  spare.first = block;
  ++spare.count;
}

double text_to_number(const std::string& text) { return read_number(text); }

double vnumof_other(const Value& v) {
  switch (v.kind) {
    case Kind::Num: return v.num;
    case Kind::Bool: return v.truth != 0 ? 1.0 : 0.0;
    case Kind::Str: return v.str ? text_to_number(*v.str) : 0.0;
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
  return std::string_view(x, write_number_g15(x, a)) == std::string_view(y, write_number_g15(y, b));
}

void append_text_form(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Num: append_number_g15(out, v.num); return;
    case Kind::Bool: out += v.truth != 0 ? "true" : "false"; return;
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
    case Kind::Bool: return v.truth != 0;
    case Kind::Str: return v.str && !v.str->empty();
    case Kind::Null: return false;
  }
  return false;
}

}  // namespace luvex
