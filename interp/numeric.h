// Compiled arithmetic: call-free expressions become register programs over doubles.
//
// Most expressions in loops are arithmetic on numbers. An expression without calls has no effects,
// so it can run first as a program that assumes no string takes part: every variable it reads is
// checked, and a string there (which would make "+" a concatenation, or "==" a comparison of
// texts) abandons the program, after which the expression is evaluated in full by the tree
// evaluator. The program computes exactly what the tree evaluator computes for numbers, booleans
// and null, in the same order of operations.
#pragma once

#include "interp/parser.h"
#include "interp/runtime.h"

namespace luvex {

inline constexpr int kMaxNumRegisters = 64;

// Replaces each largest call-free subtree of `e` that applies an operator by a Compiled node.
void compile_arithmetic(Expr& e);

// Runs a program; false when it met a value it does not handle, so the caller evaluates the tree.
bool run_program(const Runtime& rt, const NumProgram& program, double& out);

}  // namespace luvex
