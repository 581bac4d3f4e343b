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

// How a fused loop or function body (blocks.h) reads its variables and reaches its callees.
class BlockScope {
 public:
  // The register that holds the variable, or -1 when the block may not name it.
  virtual int var_register(int name_id) const = 0;
  // True when user function `func` may be called from the block with `nargs` arguments.
  virtual bool can_call(int func, std::size_t nargs) = 0;

 protected:
  ~BlockScope() = default;
};

// What a block expression can yield, as far as its text tells.
enum class StaticKind : std::uint8_t { Number, Truth, Null, Callee };

// The static kind of an expression inside a block, whose variables all hold numbers: Callee for a
// bare call, whose result has the callee's kind.
StaticKind static_kind(const Expr& e);

// Appends code that leaves the value of `e` in register r (registers above r are scratch): its
// number, its truth as 0 or 1, or a call's result with null as 0. False when `e` cannot run in a
// block: it reads a text, calls a built-in or a function the scope refuses, or needs registers
// past the last.
bool compile_block_expr(std::vector<NumIns>& code, const Expr& e, int r, BlockScope& scope);

// How a program ended.
enum class Exit : std::uint8_t {
  Bail,    // an expression program met a value it does not handle
  Number,  // End, or Ret
  Truth,   // RetBool
  Null,    // RetNull, or RetCall of a null
};

// Runs code over the registers r from its first instruction to End or a Ret; `out` is the value.
Exit run_code(Runtime& rt, const NumIns* code, double* r, double& out);

// Runs a program; false when it met a value it does not handle, so the caller evaluates the tree.
inline bool run_program_loop(Runtime& rt, const NumProgram& program, double& out) {
  double r[kMaxNumRegisters];
  return run_code(rt, program.code.data(), r, out) != Exit::Bail;
}

inline bool run_program(Runtime& rt, const NumProgram& program, double& out) {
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
