// Compiled arithmetic: call-free expressions become register programs over doubles.
//
// Most expressions in loops are arithmetic on numbers. An expression without calls has no effects,
// so it can run first as a program that assumes no string takes part: every variable it reads is
// checked, and a string there (which would make "+" a concatenation, or "==" a comparison of
// texts) abandons the program, after which the expression is evaluated in full by the tree
// evaluator. The program computes exactly what the tree evaluator computes for numbers, booleans
// and null, in the same order of operations.
#pragma once

#include "interp/arith.h"
#include "interp/parser.h"
#include "interp/runtime.h"

namespace luvex {

inline constexpr int kMaxNumRegisters = 64;

// Replaces each largest call-free subtree of `e` that applies an operator by a Compiled node.
void compile_arithmetic(Expr& e);

// Runs a program; false when it met a value it does not handle, so the caller evaluates the tree.
bool run_program_loop(const Runtime& rt, const NumProgram& program, double& out);

inline bool run_program(const Runtime& rt, const NumProgram& program, double& out) {
  if (!program.var_with_constant) return run_program_loop(rt, program, out);
  const NumIns& load = program.code[0];
  const NumIns& step = program.code[1];
  const Value& v = peek_var(rt, load.name_id);
  if (v.kind == Kind::Str) return false;
  double d = vnumof(v);
  switch (step.op) {
    case NumOp::AddK: out = d + step.k; return true;
    case NumOp::SubK: out = d - step.k; return true;
    case NumOp::MulK: out = d * step.k; return true;
    case NumOp::DivK: out = d / step.k; return true;
    case NumOp::GeK: out = d >= step.k ? 1 : 0; return true;
    case NumOp::LeK: out = d <= step.k ? 1 : 0; return true;
    case NumOp::GtK: out = d > step.k ? 1 : 0; return true;
    case NumOp::LtK: out = d < step.k ? 1 : 0; return true;
    default: return run_program_loop(rt, program, out);
  }
}

}  // namespace luvex
