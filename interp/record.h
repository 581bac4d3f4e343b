// The parts of the runtime record (runtime.h): the limits of a run, a loaded line, a registered
// function, a variable slot and its undo entry, and the interned names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "interp/instructions.h"
#include "interp/trace.h"
#include "interp/value.h"

namespace luvex {

inline constexpr std::size_t kMaxVars = 512;
inline constexpr std::size_t kMaxFuncs = 128;
inline constexpr std::size_t kMaxParams = 24;
inline constexpr std::size_t kMaxLines = 8192;
inline constexpr std::size_t kMaxCallArgs = 32;
inline constexpr long kMaxLoopRuns = 1000000;
inline constexpr std::size_t kMaxLiteralChars = 8191;

// Calls nested deeper than this yield null without running the body.
inline constexpr int kMaxCallDepth = 100000;
// Parentheses, prefix operators and argument lists nested deeper than this within one line read
// as null for the too-deep part.
inline constexpr int kMaxNesting = 10000;

struct Line {
  std::int32_t indent = 0;
  std::size_t text_line = 0;  // its index among all lines of the program text, empty ones too
  std::string text;           // the whole line as it stood, leading white space included
};

struct Func {
  std::string name;
  std::vector<std::string> params;
  std::vector<int> param_ids;  // interned parameter names, in order
  std::size_t body_start = 0;
  std::size_t body_end = 0;
};

struct Var {
  int name_id = -1;
  Value value;
  std::uint64_t stamp = 0;  // the call frame that last saved this slot in the undo log
};

// The variable table: at most 512 slots, in creation order, held in one block that never moves,
// so that creating and dropping a slot is a store and a count.
class VarTable {
 public:
  VarTable() : slots_(std::make_unique<Var[]>(kMaxVars)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Var& operator[](std::size_t k) { return slots_[k]; }
  const Var& operator[](std::size_t k) const { return slots_[k]; }
  Var& back() { return slots_[size_ - 1]; }
  Var* begin() { return slots_.get(); }
  Var* end() { return slots_.get() + size_; }
  // Only below 512 slots.
  void push_back(Var&& var) { slots_[size_++] = std::move(var); }
  void push_back(int name_id, Value&& value, std::uint64_t stamp) {
    Var& var = slots_[size_++];
    var.name_id = name_id;
    var.value = std::move(value);
    var.stamp = stamp;
  }
  // The slot's value lets go of its text; the slot is filled whole when it is taken again.
  void pop_back() { slots_[--size_].value.drop_text(); }
  void clear() {
    while (size_ > 0) pop_back();
  }

 private:
  std::unique_ptr<Var[]> slots_;
  std::size_t size_ = 0;
};

// A slot's value as it stood before a call's body overwrote it.
struct UndoEntry {
  std::size_t slot = 0;
  Value old;
  std::uint64_t old_stamp = 0;
};

// Interned names: every distinct name text gets a small id for the run.
class NameTable {
 public:
  int intern(std::string_view name);
  std::string_view name(int id) const { return names_[static_cast<std::size_t>(id)]; }
  std::size_t size() const { return names_.size(); }
  void clear();

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> names_;
};

}  // namespace luvex
