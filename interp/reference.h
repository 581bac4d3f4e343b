// The reference evaluator: a second, plain way of running a program, kept only to check the
// engine against. It reads each line into a statement record with expression trees (parser.h)
// and runs the trees by walking them, recursing on the machine stack for nested expressions and
// calls; the engine (vm.h) must print the same bytes and write the same files for every program.
// Tests and fuzzing choose it explicitly; `luvex` never runs it.
//
// Its recursion needs a large stack for deep programs: a call whose frame would lie in the
// lowest quarter of the thread's stack (at most 64 MB of it) yields null, as the call depth
// limit does.
#pragma once

#include <string_view>

#include "interp/runtime.h"

namespace luvex {

// What runtime_run does, by the reference evaluator.
void reference_run(Runtime& rt, std::string_view text);

}  // namespace luvex
