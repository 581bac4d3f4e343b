// The one script value and its three conversions: to a number, to a text, to true or false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace luvex {

// ORDER: the codes are part of the value model (null 0, number 1, boolean 2, string 3).
enum class Kind : std::int32_t { Null = 0, Num = 1, Bool = 2, Str = 3 };

// The blocks that hold a text and its count, all of one size. Freed ones wait on a list of at
// most kMaxSpare per thread for the next text, so a loop that makes and drops texts does not go
// to malloc for them; a thread's list is freed when the thread ends.
class TextBlocks {
 public:
  static constexpr std::size_t kSize = 48;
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

// A text held by string values. Its count says how many values hold it. A text is never changed
// while two or more values hold it; the one value holding a text alone may change it in place,
// which is how concatenation appends. Texts stay with the thread that runs the script, so the
// count is a plain integer.
struct TextBlock {
  std::size_t count = 1;
  std::string text;
};
static_assert(sizeof(TextBlock) <= TextBlocks::kSize &&
              alignof(TextBlock) <= alignof(std::max_align_t));

// A new block holding `text`, held once.
inline TextBlock* new_text_block(std::string&& text) {
  return new (TextBlocks::take()) TextBlock{1, std::move(text)};
}
// Destroys a block no value holds any more.
void free_text_block(TextBlock* block) noexcept;

// The text of every value that holds none.
inline const std::string kNoText;

// A value is its kind, two flags (a boolean's truth, whether a string holds a block), and
// either a number or, for a string, its text block. Fields the kind does not use stay at zero: a
// number and a string have no truth, a boolean has num 0. A string value without a block behaves
// exactly like one holding the empty text; the empty text needs no block, and a string value
// moved from keeps its kind and loses its block. Numbers and booleans moved from keep what they
// hold.
struct Value {
  Kind kind = Kind::Null;

 private:
  // The flags share one byte, written and read whole, so a copy never reads in one load what
  // was written by two stores.
  static constexpr std::uint8_t kTruth = 1;
  static constexpr std::uint8_t kHasBlock = 2;
  std::uint8_t flags_ = 0;

 public:
  union {
    double num = 0;
    TextBlock* block;  // a string's text while it holds one; read through text() and sole_text()
  };

  // Provided, not defaulted, so that a `const Value` may be declared without an initialiser.
  Value() noexcept {}  // NOLINT: the members are initialised where they are declared
  [[gnu::always_inline]] Value(const Value& other) noexcept
      : kind(other.kind), flags_(other.flags_) {
    copy_payload(other);
    if (has_block()) ++block->count;
  }
  [[gnu::always_inline]] Value(Value&& other) noexcept : kind(other.kind), flags_(other.flags_) {
    copy_payload(other);
    other.flags_ &= ~kHasBlock;
  }
  [[gnu::always_inline]] Value& operator=(const Value& other) noexcept {
    // The flags are read and the count raised first, so a value may be given itself.
    std::uint8_t flags = other.flags_;
    if ((flags & kHasBlock) != 0) ++other.block->count;
    drop_block();
    kind = other.kind;
    flags_ = flags;
    copy_payload(other);
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    drop_block();
    kind = other.kind;
    flags_ = other.flags_;
    copy_payload(other);
    other.flags_ &= ~kHasBlock;
    return *this;
  }
  [[gnu::always_inline]] ~Value() { drop_block(); }

  static Value null() { return Value{}; }
  static Value number(double n) {
    Value v;
    v.kind = Kind::Num;
    v.num = n;
    return v;
  }
  static Value boolean(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.flags_ = b ? kTruth : 0;
    return v;
  }
  static Value string(std::string&& s) {
    Value v;
    v.kind = Kind::Str;
    if (!s.empty()) {
      v.block = new_text_block(std::move(s));
      v.flags_ = kHasBlock;
    }
    return v;
  }
  static Value string(const std::string& s) { return string(std::string(s)); }

  // The value becomes the number n, or the boolean b, letting go of its text.
  [[gnu::always_inline]] void set_number(double n) {
    drop_block();
    kind = Kind::Num;
    flags_ = 0;
    num = n;
  }
  [[gnu::always_inline]] void set_boolean(bool b) {
    drop_block();
    kind = Kind::Bool;
    flags_ = b ? kTruth : 0;
    num = 0;
  }
  // A string value lets go of its text and holds the empty text; other kinds stay as they are.
  void drop_text() { drop_block(); }

  bool is_str() const { return kind == Kind::Str; }
  // A boolean's flag; false for every other kind.
  bool truth() const { return (flags_ & kTruth) != 0; }
  // The text of a string value; the empty text for a string without one and for other kinds.
  std::string_view text() const {
    return has_block() ? std::string_view(block->text) : std::string_view(kNoText);
  }
  // The same, as a NUL-terminated text for the conversions that need one.
  const std::string& stored_text() const { return has_block() ? block->text : kNoText; }
  // The text, to change in place, when this value is its only holder; otherwise null.
  std::string* sole_text() { return has_block() && block->count == 1 ? &block->text : nullptr; }

 private:
  // Only a string's can be true. Copying, moving and dropping a value test this one flag, as
  // they would test a pointer.
  bool has_block() const { return (flags_ & kHasBlock) != 0; }
  // memmove: a value may be given itself.
  void copy_payload(const Value& other) { std::memmove(&num, &other.num, sizeof num); }
  [[gnu::always_inline]] void drop_block() {
    if (has_block()) {
      flags_ &= ~kHasBlock;
      if (--block->count == 0) free_text_block(block);
    }
  }
};
static_assert(sizeof(Value) == 16);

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
