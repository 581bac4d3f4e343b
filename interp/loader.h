// Loading a program into the runtime record: the reset, the predefined variables, the lines and
// their indentation, block extents and function registration.
#pragma once

#include <string_view>

#include "interp/runtime.h"

namespace luvex {

// Resets the record and loads the program text up to its first NUL, ready to run from line 0.
void load_program(Runtime& rt, std::string_view text);

}  // namespace luvex
