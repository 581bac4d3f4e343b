// The compiler: one line's statement record (parser.h) becomes one register program
// (instructions.h).
//
// An expression compiles into registers the way a stack would hold it: a node whose value goes to
// register r uses registers above r for its operands, and a leaf (a literal or a variable) is not
// copied at all but named by the instruction that reads it. A call's arguments go to consecutive
// registers. An assignment's last instruction writes the variable itself. "t = t + a + b", where
// the first operand is the variable assigned, compiles to Append, which extends t's text in place.
// Every program ends with the instruction that says where execution goes next.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "interp/instructions.h"
#include "interp/parser.h"
#include "interp/runtime.h"

namespace luvex {

// The program of a statement standing at line i of the loaded program.
LineProgram compile_statement(Runtime& rt, const Stmt& st, std::size_t i);

// Reads line i of the loaded program and compiles it.
LineProgram compile_line(Runtime& rt, std::size_t i);

// One instruction a line, as "Add r0, i, 1": registers as r0, r1, ...; constants by their text form
// (texts quoted); variables and unknown callees by `name_of` of their name id, or as v0, v1, ...
// without it; built-ins by name; user functions and lines by number.
std::string disassemble(const LineProgram& program,
                        const std::function<std::string(int)>& name_of = {});

}  // namespace luvex
