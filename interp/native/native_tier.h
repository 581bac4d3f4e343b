// The native tier: the numeric forms (numeric_form.h) as x86-64 machine code, made at run time
// with the assembler library, for the loops and calls that run most.
//
// It runs exactly the steps the VM's executor (numeric_exec.h) runs, in the same order and with
// the same operations (the series sine and cosine of the math bridge, fmin and fmax, pow, the
// remainder of "%"), so every number comes out bit for bit as the VM computes it; loop caps, the
// step budget, call depth, the variable cap and the counts of calls and loop runs are kept the
// same way, and a call that cannot be made hands the loop back to the VM at that line.
//
// Machine code is written into pages mapped readable and writable, which are then made readable
// and executable: no page is ever writable and executable at once. A build without the library,
// another processor, and LUVEX_JIT=0 in the environment (or Runtime::native false) leave all the
// work to the VM.
#pragma once

#include <cstdint>
#include <memory>

#include "interp/numeric_form.h"
#include "interp/numeric_region.h"
#include "interp/record.h"

namespace luvex {

class NativeTier {
 public:
  virtual ~NativeTier() = default;

  // The tier for one run of `rt`'s program, or null where it does not apply.
  static std::unique_ptr<NativeTier> create(Runtime& rt, NumericForms& forms);

  // Runs loop region `p` as machine code, as NumericExec::run_loop does; false, having done
  // nothing, when it has no machine code (the VM's executor runs it then).
  virtual bool run_loop(const NumProgram& p, Region& region, Handback& out) = 0;

  // Calls numeric function `func` as machine code, as NumericExec::call does. `made` is false
  // when it has no machine code; otherwise the result says whether the call was made.
  virtual bool call(std::int32_t func, const double* args, double& result, bool& made) = 0;
};

// Whether this build can make machine code at all (the library, and an x86-64 processor).
bool native_tier_built();

}  // namespace luvex
