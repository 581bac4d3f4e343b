// Fuzz target: a program text goes through import expansion, the bracket check and the
// interpreter, with every built-in that would reach files, the console, the clock or the
// environment inert. Every program runs on the engine twice, with machine code for its numeric
// work and without, and both runs must print the same bytes and take the same steps; a program
// that runs quickly runs by the reference evaluator too, which must print the same. What the runs
// print is only hashed.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "interp/reference.h"
#include "interp/runtime.h"
#include "prep/bracket_check.h"
#include "prep/imports.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

struct Library {
  const char* module_file;  // below the library folder
  const char* text;
};

// What the inputs can import: a nested module, a library without a final newline and one that
// imports another (which expansion leaves unexpanded).
constexpr Library kLibraries[] = {
    {"util/math.lx", "func square(x):\n  return x * x\n\nfunc cube(x):\n  return x * x * x\n"},
    {"geo.lx", "func geo_name():\n  return 'geo, no final newline'"},
    {"chain.lx", "import util.math\nchain_loaded = 'chain'\nwhile chain_loaded:\n  chain_loaded = 0\n"},
};

// A stream that keeps only a hash and a count of the bytes written to it.
struct Printed {
  std::uint64_t hash = 1469598103934665603u;
  std::uint64_t bytes = 0;
  bool operator==(const Printed&) const = default;
};

ssize_t hash_write(void* cookie, const char* data, std::size_t size) {
  Printed& printed = *static_cast<Printed*>(cookie);
  for (std::size_t k = 0; k < size; ++k) {
    printed.hash = (printed.hash ^ static_cast<unsigned char>(data[k])) * 1099511628211u;
  }
  printed.bytes += size;
  return static_cast<ssize_t>(size);
}

// A program whose engine run took longer than this, or printed more than this, is not run by the
// reference evaluator too: the comparison gains little from such runs that shorter runs of the
// same lines do not give.
constexpr auto kSlowRun = std::chrono::milliseconds(20);
constexpr std::uint64_t kLongOutput = 64 * 1024;

Printed g_printed;
std::FILE* g_sink = nullptr;

// Both runs take the fuzzing limits (harness.h): deep recursion ends after a few hundred calls,
// far from the end of the stack the reference evaluator gets, so both runs stop it at the same
// call; a loop that would run a million times ends quickly. A run that used up its steps winds
// down early; the engine and the reference evaluator count their steps differently, so such a run
// is not compared.
struct Job {
  luvex::Runtime* rt;
  std::string_view text;
  bool engine;
  Printed printed;
  bool out_of_steps = false;
  std::uint64_t steps = 0;  // loop runs and calls
};

void run_here(Job& job) {
  std::fflush(g_sink);
  g_printed = Printed{};
  job.rt->out = g_sink;
  luvex_fuzz::lower_limits(*job.rt);
  // The reused record is released also when the memory cap ends the run, as after every line.
  bool done = false;
  luvex_fuzz::OnExit release([&] {
    if (!done) luvex::runtime_free(*job.rt);
  });
  if (job.engine) {
    luvex::runtime_run(*job.rt, job.text);
  } else {
    luvex::reference_run(*job.rt, job.text);
  }
  job.out_of_steps = luvex::out_of_steps(*job.rt);
  job.steps = job.rt->loop_steps + job.rt->next_serial;
  luvex::runtime_free(*job.rt);
  done = true;
  std::fflush(g_sink);
  job.printed = g_printed;
}

// The engine runs on this thread, as `luvex` runs it; the reference evaluator on a thread with a
// large stack (on this one if no such thread can start).
Job run(luvex::Runtime& rt, std::string_view text, bool engine) {
  Job job{&rt, text, engine, Printed{}};
  if (engine) {
    run_here(job);
  } else {
    luvex_fuzz::on_large_stack([&] { run_here(job); });
  }
  return job;
}

// The engine's run reuses one record for every input, as the REPL reuses it for every line, so
// state that a run fails to reset shows up as a difference; the reference run gets a fresh record.
luvex::Runtime& reused_runtime() {
  static luvex::Runtime rt;
  return rt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string libs = luvex_fuzz::make_scratch_dir("program") + "/libs";
  for (const Library& lib : kLibraries) {
    luvex_fuzz::write_file(libs + "/" + lib.module_file, lib.text);
  }
  setenv("LUVEX_LIB_PATH", libs.c_str(), 1);
  g_sink = fopencookie(&g_printed, "w", cookie_io_functions_t{nullptr, &hash_write, nullptr, nullptr});
  luvex_fuzz::check(g_sink != nullptr, "the output sink opens");
  return 0;
}

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string expanded = luvex::expand_imports(text);
  int balanced = luvex::static_check(expanded);
  luvex_fuzz::check(balanced == 0 || balanced == 1, "static_check answers 0 or 1");
  auto start = std::chrono::steady_clock::now();
  Job engine = run(reused_runtime(), expanded, true);
  auto elapsed = std::chrono::steady_clock::now() - start;
  {
    auto vm = std::make_unique<luvex::Runtime>();
    vm->native = false;
    Job without = run(*vm, expanded, true);
    luvex_fuzz::check(engine.printed == without.printed && engine.steps == without.steps &&
                          engine.out_of_steps == without.out_of_steps,
                      "the engine prints and counts the same with and without machine code");
  }
  if (elapsed > kSlowRun || engine.printed.bytes > kLongOutput ||
      engine.out_of_steps) {
    return 0;
  }
  auto fresh = std::make_unique<luvex::Runtime>();
  Job reference = run(*fresh, expanded, false);
  luvex_fuzz::check(reference.out_of_steps || engine.printed == reference.printed,
                    "the engine prints what the reference evaluator prints");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
