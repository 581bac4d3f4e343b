// The commands that run or check programs: version, repl, run and check.
#pragma once

#include "interp/runtime.h"

namespace luvex {

// When standard output has failed (a write or a flush of what is still buffered), prints the
// system error report with subject "stdout" and returns true.
bool report_stdout_failure();

int command_version();
int command_repl(Runtime& rt);
int command_run(Runtime& rt, const char* file);
int command_check(const char* file);

}  // namespace luvex
