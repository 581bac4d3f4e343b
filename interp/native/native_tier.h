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

#include "interp/value.h"

#include "interp/numeric_form.h"
#include "interp/numeric_region.h"
#include "interp/runtime.h"

namespace luvex {

// What the machine code of one entry reads and writes besides its registers.
struct NativeCtx {
  double* values = nullptr;       // a region's variables
  long* loops = nullptr;          // a region's loops: runs and next look, two per loop
  std::int64_t depth = 0;         // calls nested now, the VM's included
  std::int64_t max_depth = 0;     // the depth at which a call is not made
  std::int64_t room = 0;          // variables the calls in progress may still create
  std::int32_t failed = 0;        // a call that cannot be made was met
  std::int32_t hand_step = 0;     // where a region hands back
  std::uint64_t line_serial = 0;  // the counts where the VM would take the line up again
  std::uint64_t line_steps = 0;
};

// Machine-code frames nested deeper than this are not made: the call goes to the VM instead,
// whose frames take no machine stack.
inline constexpr std::int64_t kNativeDepth = 2000;

// A function's machine code: called with the context and its parameters' numbers.
struct NativeFunction {
  void* code = nullptr;
  std::int32_t nparams = 0;
  std::int32_t need = 0;  // the variables its call may create
};

// Calls `fn` on the numbers of `args` (at least its parameters, all numbers).
double native_invoke(const NativeFunction& fn, NativeCtx* ctx, const Value* args);

class NativeTier {
 public:
  virtual ~NativeTier() = default;

  // The tier for one run of `rt`'s program, or null where it does not apply.
  static std::unique_ptr<NativeTier> create(Runtime& rt, NumericForms& forms);

  // Runs loop region `p` as machine code, as NumericExec::run_loop does; false, having done
  // nothing, when it has no machine code (the VM's executor runs it then).
  virtual bool run_loop(const NumProgram& p, Region& region, Handback& out) = 0;

  // The machine code of numeric function `func`, made on first need; null when it has none.
  // The VM makes the call with it as NumericExec::call makes its calls (vm.cpp).
  virtual const NativeFunction* function(std::int32_t func) = 0;
};

// Whether this build can make machine code at all (the library, and an x86-64 processor).
bool native_tier_built();

}  // namespace luvex
