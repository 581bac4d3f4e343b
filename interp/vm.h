// The VM: runs the loaded program's line programs (instructions.h), compiling each line the first
// time it runs (compiler.h).
//
// Everything it keeps while running lives on the heap: a frame for each user-function call in
// progress (where its lines end, its registers, the undo log's mark, the caller's place), a record
// for each loop in progress (its line, its end, its runs), and one file of registers that each
// frame takes its window of. So a call costs no machine stack, and 100,000 nested calls end at the
// call depth limit whatever the size of the thread's stack.
//
// Execution goes from line to line by the instruction that ends each program. Reaching the end
// of the innermost loop's block goes back to the loop's head; reaching the end of a function's
// body ends its call with null; reaching the end of the program, or a return outside any
// function, ends the run.
//
// Work that shows nothing but its numbers runs on plain doubles instead, in its numeric form
// (numeric_form.h): a `while` loop whose block (inner loops, ifs and calls included) only does
// arithmetic on variables holding numbers runs as a region, from the head where the VM finds it,
// and a call of a function of numbers runs in frames of its own. Each runs as machine code where
// the native tier applies (native/native_tier.h) and on the VM's executor (numeric_exec.h)
// otherwise. Each checks what it needs when it begins and otherwise leaves the work to the
// instructions; a region that meets a call it cannot make hands the VM the line of that call, with
// the loops open there. So both print, trace and count exactly as the instructions do.
#pragma once

#include "interp/runtime.h"

namespace luvex {

// Runs the loaded program (loader.h) from its first line.
void vm_run(Runtime& rt);

}  // namespace luvex
