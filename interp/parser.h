// Reading a line into a statement record with expression trees.
//
// The reader is a recursive descent over the line's text, one function per precedence level,
// exactly as an evaluator that works on the text would read it: peat skips blanks and then takes a
// token if it stands at the cursor; each two-operand level loops over its operators; "cmp" applies
// at most one comparison; whatever no level accepts is left unread and dropped. Instead of values,
// each level returns a node, so the text is read once per run instead of once per execution.
//
// Chains keep each level's loop as one node (the first operand, then each further operand with the
// operator before it), so a long "1 + 1 + ... + 1" is evaluated iteratively rather than by
// recursion down its left spine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interp/runtime.h"
#include "interp/value.h"

namespace luvex {

struct Builtin;

enum class ExprKind : std::uint8_t {
  Const,       // a literal: number, string, boolean, or null where no operand could be read
  Var,         // a variable name
  Call,        // a built-in, a user function, or a name that matches nothing
  LogicChain,  // "and", "&&", "or", "||"
  AddChain,    // "+", "-"
  MulChain,    // "*", "/", "%"
  Compare,     // one of "==", "!=", ">=", "<=", ">", "<"
  Negate,      // prefix "-"
  Not,         // prefix "not" or "!"
  Compiled,    // operands[0] with its arithmetic compiled (see numeric.h)
};

enum class Op : std::uint8_t { And, Or, Add, Sub, Mul, Div, Mod, Eq, Ne, Ge, Le, Gt, Lt };

// The callee of a call, fixed when the call is parsed: the name, the argument count and the
// registered functions decide it.
struct Callee {
  const Builtin* builtin = nullptr;  // a built-in row whose minimum the call meets
  int func = -1;                      // otherwise the first user function of that name
};

// Compiled arithmetic: a register program over doubles for a call-free expression (numeric.h).
// Two-register operations compute dst = src op b; operations with a constant ("K") compute
// dst = src op k.
enum class NumOp : std::uint8_t {
  LoadK, LoadVar, LoadVarNumber,
  Add, Sub, Mul, Div, Mod, AddK, SubK, MulK, DivK, ModK,
  Eq, Ne, Ge, Le, Gt, Lt, EqK, NeK, GeK, LeK, GtK, LtK,
  And, Or, Neg, Not,
  // Only in fused loops and function bodies (blocks.h):
  Mov,          // dst = src
  Jump,         // go to instruction `target`
  JumpIfFalse,  // go to `target` when dst is 0 (NaN is true)
  JumpUnlessGeK, JumpUnlessLeK, JumpUnlessGtK, JumpUnlessLtK,  // go to `target` unless src op k
  JumpIfTrue,   // go to `target` unless dst is 0
  JumpIfGeK, JumpIfLeK, JumpIfGtK, JumpIfLtK,  // go to `target` when src op k
  CountRun,     // go to `target` when dst >= k, else add 1 to dst
  Call,         // dst = user function `target` of the `count` registers from src
  Ret,          // the call yields the number dst
  RetBool,      // the call yields the truth of dst
  RetCall,      // the call yields dst as the last Call yielded it (number, truth or null)
  RetNull,      // the call yields null
  End,  // the last instruction of every expression program and fused loop
};

struct NumIns {
  NumOp op = NumOp::LoadK;
  std::uint8_t dst = 0;
  std::uint8_t src = 0;
  std::uint8_t b = 0;      // two-register operations: the second operand; Call: the argument count
  int name_id = -1;        // LoadVar, LoadVarNumber: the variable; jumps and Call: the `target`
  double k = 0;
};

struct NumProgram {
  std::vector<NumIns> code;
  bool boolean = false;  // the result is a truth (0 or 1), not a number
  // Set when the program is one variable and one operation with a constant ("i + 1", "n < 2"):
  // the commonest shape, which runs without the dispatch loop. The operation is code[1].op.
  bool var_with_constant = false;
};

struct Expr {
  ExprKind kind = ExprKind::Const;
  Op op = Op::Add;            // Compare: the comparison
  Op link = Op::Add;          // in a chain: the operator between this operand and the one before
  bool may_be_string = true;  // false when the node can only yield a number, boolean or null
  int name_id = -1;           // Var
  Value constant;             // Const
  double number = 0;          // Const: the constant's number conversion
  bool truth = false;         // Const: the constant's truth
  Callee callee;              // Call
  std::vector<Expr> operands; // chains: operand 0, then one per operator (its `link`);
                              // Compare: 2; Negate, Not, Compiled: 1; Call: the arguments
  std::shared_ptr<const NumProgram> program;  // Compiled
};

enum class StmtKind : std::uint8_t {
  Nop,          // blank line, comment, program header, import left in place
  SkipBlock,    // a function definition: it and its block are skipped
  Print,
  Return,       // return without a value
  ReturnValue,
  If,
  While,
  Assign,
  Eval,         // an expression statement
};

struct Stmt {
  StmtKind kind = StmtKind::Nop;
  int name_id = -1;  // Assign: the target
  Expr expr;
};

// Recognises the statement form of one line and parses its expression.
Stmt parse_statement(Runtime& rt, std::string_view line_text);

// The statement of line i, parsed the first time it is asked for and cached for the run.
const Stmt& statement_at(Runtime& rt, std::size_t i);

// Parses an expression text as a whole expression (the tail that no level accepts is dropped).
Expr parse_expression(Runtime& rt, std::string_view text);

}  // namespace luvex
