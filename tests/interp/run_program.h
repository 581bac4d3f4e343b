// Runs a program text in a fresh runtime and gives back what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "interp/reference.h"
#include "interp/runtime.h"
#include "tests/interp/large_stack.h"

namespace luvex::testing {

// Everything written to `out`, which is closed.
inline std::string read_back(std::FILE* out) {
  std::string printed;
  std::rewind(out);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) printed.append(buf, got);
  std::fclose(out);
  return printed;
}

// Both: the engine, checked against the reference evaluator. Vm: the engine, run with its
// machine code for numeric work and without it, both of which must print the same. Native and
// NoNative: one of those two runs alone.
enum class Engine { Both, Vm, Reference, Native, NoNative };

// The engine runs on the calling thread; the reference evaluator on a stack as large as the one
// it was written for, so deep nesting and recursion end where they end in the engine.
inline std::string run_program(std::string_view text, Engine engine = Engine::Both) {
  if (engine == Engine::Both) {
    std::string printed = run_program(text, Engine::Vm);
    EXPECT_EQ(printed, run_program(text, Engine::Reference)) << "the reference evaluator differs";
    return printed;
  }
  if (engine == Engine::Vm) {
    std::string printed = run_program(text, Engine::Native);
    EXPECT_EQ(printed, run_program(text, Engine::NoNative)) << "the engine without machine code differs";
    return printed;
  }
  std::FILE* out = std::tmpfile();
  auto run = [&] {
    Runtime rt;
    rt.out = out;
    rt.native = engine == Engine::Native;
    if (engine != Engine::Reference) {
      runtime_run(rt, text);
    } else {
      reference_run(rt, text);
    }
    runtime_free(rt);
  };
  if (engine != Engine::Reference) {
    run();
  } else {
    run_on_large_stack(run);
  }
  return read_back(out);
}

}  // namespace luvex::testing
