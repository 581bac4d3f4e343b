// Runs a program text in a fresh runtime and gives back what it printed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "host/large_stack.h"
#include "interp/runtime.h"

namespace luvex::testing {

// `compiled` off evaluates every expression by the tree alone. The program runs on a stack as
// large as the command line's, so deep nesting and recursion end where they end there.
inline std::string run_program(std::string_view text, bool compiled = true) {
  struct Job {
    std::string_view text;
    bool compiled;
    std::FILE* out;
  };
  Job job{text, compiled, std::tmpfile()};
  run_on_large_stack(
      [](void* p) {
        Job& j = *static_cast<Job*>(p);
        Runtime rt;
        rt.compile_arithmetic = j.compiled;
        rt.out = j.out;
        runtime_run(rt, j.text);
        runtime_free(rt);
        return 0;
      },
      &job);
  std::FILE* out = job.out;
  std::string printed;
  std::rewind(out);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) printed.append(buf, got);
  std::fclose(out);
  return printed;
}

}  // namespace luvex::testing
