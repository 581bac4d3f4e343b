// Pieces shared by the fuzz targets that run programs: script literals of fuzzed texts, a stream
// that collects what is written to it up to a bound, and running a piece of work on a thread with
// a large stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "interp/runtime.h"

class FuzzedDataProvider;

namespace luvex_fuzz {

// Loops and calls in fuzzing runs stop far earlier than in the command, so that an input runs in
// well under a millisecond; deep recursion still ends at the same call in every run.
constexpr long kFuzzLoopRuns = 1000;
constexpr int kFuzzCallDepth = 200;
// And a run ends soon after it has made this many calls and loop runs together, so that nested
// loops and branching recursion, which the two limits above leave exponential, stay short too.
constexpr std::uint64_t kFuzzSteps = 2000;

// Lowers a runtime's loop, call and step limits to the fuzzing values.
void lower_limits(luvex::Runtime& rt);

// A string literal that stores exactly text: a backslash before every byte that is not a letter,
// a digit or a blank, except newline and tab, which are written as \n and \t.
std::string literal(std::string_view text);

// A fuzzed text as a literal can hold it: no NUL, no carriage return (which ends a line).
std::string text_from(FuzzedDataProvider& in, std::size_t most);

// A write-only stream that keeps the first `bound` bytes written to it and counts the rest.
class Capture {
 public:
  explicit Capture(std::size_t bound = std::size_t{1} << 20);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* stream() const { return stream_; }
  // What was written, after flushing the stream; empty again after clear().
  const std::string& text();
  // True when more was written than the bound: the text is then only a beginning.
  bool overflowed();
  void clear();

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t size);
  std::size_t bound_;
  std::size_t dropped_ = 0;
  std::string text_;
  std::FILE* stream_ = nullptr;
};

// The captures that stand in for a command's standard output and standard error, one each in a
// process.
Capture& out_capture();
Capture& err_capture();

// Runs work on a thread with a 256 MB stack (on this thread if none can be started).
void on_large_stack(const std::function<void()>& work);

}  // namespace luvex_fuzz
