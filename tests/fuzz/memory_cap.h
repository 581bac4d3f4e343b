// A cap on the heap that one fuzz input may hold, beside the step limits of the runs: the
// program's allocations go through a counting operator new, and an allocation that would take the
// input's run past the cap fails as an exhausted heap would.
//
// A program that doubles a text in a loop is legal; under the cap its run ends early instead of
// taking gigabytes and the process with it. Each input that reaches the cap is named on standard
// error by the SHA-1 of its bytes (the name libFuzzer gives its corpus files and artifacts) and,
// when LUVEX_FUZZ_CAPPED names a folder, kept there as "capped-<sha1>", so that it can be run
// again. It is no finding: a check that fails after the cap was reached is not counted either,
// since the run stopped short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace luvex_fuzz {

// The most heap one input's run may hold on top of what the process held when it began.
inline constexpr std::int64_t kRunHeapBytes = std::int64_t{256} << 20;

// What fail() throws instead of stopping the process when the run has reached the cap.
struct CapReached {};

// Runs one input's work under the cap and returns what it returned (0 when the cap ended it).
// The working folder is entered again when the cap ends a run that had left it.
int capped(const std::uint8_t* data, std::size_t size, const std::function<int()>& work);

// Whether an allocation of the current run has been refused.
bool cap_reached();

// Calls its function when it goes out of scope: what a run swaps (the standard streams, a
// descriptor) is put back also when the cap unwinds the run.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

}  // namespace luvex_fuzz
