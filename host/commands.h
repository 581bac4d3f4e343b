// The command line and the commands that run or check programs: version, repl, run and check.
#pragma once

#include "interp/runtime.h"

namespace luvex {

// The whole command line: reads the command word in argv[1] and carries out the command; returns
// the exit status. prepare, when given, adjusts the runtime before a program runs.
int command_line(int argc, char** argv, void (*prepare)(Runtime&) = nullptr);

// When standard output has failed (a write or a flush of what is still buffered), prints the
// system error report with subject "stdout" and returns true.
bool report_stdout_failure();

int command_version();
int command_repl(Runtime& rt);
int command_run(Runtime& rt, const char* file);
int command_check(const char* file);

}  // namespace luvex
