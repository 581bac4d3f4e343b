// Fused blocks: whole `while` loops and whole function bodies run as one register program.
//
// Inside a loop whose body only assigns numbers to variables, and whose condition and expressions
// read no text and call nothing but fused functions, every variable stays a number once all of
// them hold one. From that point the loop can run as a single program with its variables in
// registers, checked once at its start and stored back when it ends; nothing inside it can print,
// call a built-in or see the variable table, so nothing can tell the difference.
//
// A user function is fused when its body names only its own parameters, assigns only numbers to
// them, and calls only fused functions. Called with a number for every parameter it reads nothing
// of its caller's variables and changes none of them, so its call needs neither the undo log nor
// a value for each argument: it runs over a frame of registers. It still counts toward the call
// depth and yields null past it, as any call does.
//
// Either kind runs only when binding the parameters of every function it may reach can never meet
// the 512-variable cap; otherwise the statements run one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "interp/numeric.h"
#include "interp/parser.h"
#include "interp/runtime.h"
#include "interp/value.h"

namespace luvex {

struct FusedBlock {
  std::vector<NumIns> code;
  std::vector<int> var_names;  // register k holds the variable var_names[k]
  std::vector<bool> stored;    // loops: registers the body assigns, stored back when it ends
  std::vector<int> callees;    // the functions the code calls
  // Every parameter name of the functions the block may reach, directly or not; filled the first
  // time the block runs.
  std::vector<int> bound_names;
  bool bound_names_known = false;
  int counter = -1;            // loops: the register counting the loop's runs
};

// Runs the `while` loop of line i as a fused block after `runs` runs of its block, when it can:
// true when the loop has run to its end, false when it must go on statement by statement.
bool run_fused_loop(Runtime& rt, std::size_t i, long runs);

// Calls user function `func` with the arguments args[0 .. nargs) as a fused block when it can:
// true with the result in `result`, false when the call must run statement by statement. The
// caller has checked the call depth.
bool run_fused_function(Runtime& rt, int func, const Value* args, std::size_t nargs, Value& result);

// A Call instruction: runs fused function `func` over a new frame holding the `nargs` numbers at
// args, with `out` its result (null as 0).
Exit call_fused(Runtime& rt, int func, const double* args, int nargs, double& out);

}  // namespace luvex
