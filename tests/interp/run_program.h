// Runs a program text in a fresh runtime and gives back what it printed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "interp/runtime.h"

namespace luvex::testing {

// `compiled` off evaluates every expression by the tree alone.
inline std::string run_program(std::string_view text, bool compiled = true) {
  Runtime rt;
  rt.compile_arithmetic = compiled;
  std::FILE* out = std::tmpfile();
  rt.out = out;
  runtime_run(rt, text);
  runtime_free(rt);
  std::string printed;
  std::rewind(out);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) printed.append(buf, got);
  std::fclose(out);
  return printed;
}

}  // namespace luvex::testing
