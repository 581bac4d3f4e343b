// The one script value and its three conversions: to a number, to a text, to true or false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <memory>
#include <string>
#include <string_view>

namespace luvex {

// ORDER: the codes are part of the value model (null 0, number 1, boolean 2, string 3).
enum class Kind : std::int32_t { Null = 0, Num = 1, Bool = 2, Str = 3 };

// A text shared between values. Texts are immutable while shared; a holder whose text is not
// shared (use_count() == 1) may change it in place, which is how concatenation appends.
using Text = std::shared_ptr<std::string>;

// The blocks that hold a text and its count, all of one size. Freed ones wait on a list of at
// most kMaxSpare per thread for the next text, so a loop that makes and drops texts does not go
// to malloc for them; a thread's list is freed when the thread ends.
class TextBlocks {
 public:
  static constexpr std::size_t kSize = 64;
  static constexpr std::size_t kMaxSpare = 4096;

  static void* take() {
    Spare& spare = spare_;
    Block* block = spare.first;
    if (block == nullptr) return ::operator new(kSize);
    spare.first = block->next;
    --spare.count;
    return block;
  }

  static void give(void* p) {
    Spare& spare = spare_;
    if (spare.count == 0 && !spare.freed_at_exit) [[unlikely]] free_at_thread_exit();
    if (spare.count >= kMaxSpare) {
      ::operator delete(p);
      return;
    }
    auto* block = static_cast<Block*>(p);
    block->next = spare.first;
    spare.first = block;
    ++spare.count;
  }

 private:
  struct Block {
    Block* next;
  };
  struct Spare {
    Block* first;
    std::size_t count;
    bool freed_at_exit;  // the thread's end frees the list
  };
  friend struct TextBlocksAtExit;
  // Arranges for the list to be freed when the thread ends, after which blocks given back go
  // straight to the allocator.
  static void free_at_thread_exit();
  static constinit inline thread_local Spare spare_{nullptr, 0, false};
};

// make_text's allocator: the one block of a text and its count comes from TextBlocks.
template <class T>
struct TextBlockAllocator {
  using value_type = T;
  TextBlockAllocator() = default;
  template <class U>
  TextBlockAllocator(const TextBlockAllocator<U>&) {}  // NOLINT: rebinding converts implicitly

  static constexpr bool kFits = sizeof(T) <= TextBlocks::kSize &&
                                alignof(T) <= alignof(std::max_align_t);
  T* allocate(std::size_t n) {
    if (kFits && n == 1) return static_cast<T*>(TextBlocks::take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (kFits && n == 1) {
      TextBlocks::give(p);
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TextBlockAllocator<U>&) const { return true; }
};

inline Text make_text(std::string&& s) {
  return std::allocate_shared<std::string>(TextBlockAllocator<std::string>(), std::move(s));
}

// Fields the kind does not use stay at zero: a number has truth 0 and no text, a boolean has
// num 0, a string has num 0 and truth 0. A string value without a text behaves exactly like one
// holding the empty text.
struct Value {
  Kind kind = Kind::Null;
  std::int32_t truth = 0;
  double num = 0;
  Text str;

  static Value null() { return Value{}; }
  static Value number(double n) { return Value{Kind::Num, 0, n, nullptr}; }
  static Value boolean(bool b) { return Value{Kind::Bool, b ? 1 : 0, 0, nullptr}; }
  static Value string(std::string&& s) { return Value{Kind::Str, 0, 0, make_text(std::move(s))}; }
  static Value string(const std::string& s) { return string(std::string(s)); }
  static Value string(Text t) { return Value{Kind::Str, 0, 0, std::move(t)}; }

  bool is_str() const { return kind == Kind::Str; }
  // The text of a string value; the empty text for a string without one.
  std::string_view text() const { return str ? std::string_view(*str) : std::string_view(); }
};

// The number conversion of every kind but numbers (see vnumof).
double vnumof_other(const Value& v);

// The number conversion: numbers unchanged, booleans 1 or 0, strings by strtod of their text,
// null as strtod("null"), which is +0.
inline double vnumof(const Value& v) { return v.kind == Kind::Num ? v.num : vnumof_other(v); }

// strtod of a NUL-terminated text: the longest numeric prefix, +0 when there is none.
double text_to_number(const std::string& text);

// The "%.15g" form of a number, as print and concatenation write it ("-nan", "inf", "-0").
std::string number_text(double n);

// True when the "%.15g" forms of a and b are the same.
bool same_printed_number(double a, double b);

// Appends the text form of v to out: the text, "true"/"false", "%.15g", or "null".
void append_text_form(std::string& out, const Value& v);
std::string text_form(const Value& v);

// The truth rule: booleans by their flag, numbers when not zero (NaN is true), strings when
// their text is not empty, null never.
bool truth_of(const Value& v);

}  // namespace luvex
