// The commands that run or check programs: version, repl, run and check.
#pragma once

#include "interp/runtime.h"

namespace luvex {

int command_version();
int command_repl(Runtime& rt);
int command_run(Runtime& rt, const char* file);
int command_check(const char* file);

}  // namespace luvex
