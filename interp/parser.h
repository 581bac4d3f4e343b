// Reading a line into a statement record with expression trees.
//
// The reader is a recursive descent over the line's text, one function per precedence level,
// exactly as an evaluator that works on the text would read it: peat skips blanks and then takes a
// token if it stands at the cursor; each two-operand level loops over its operators; "cmp" applies
// at most one comparison; whatever no level accepts is left unread and dropped. Instead of values,
// each level returns a node, so the text is read once per run instead of once per execution.
//
// Chains keep each level's loop as one node (the first operand, then each further operand with the
// operator before it), so a long "a + 1 + ... + 1" is handled iteratively rather than by
// recursion down its left spine. A number literal joined to a number literal by "+", "-", "*",
// "/" or "%" is folded into one literal as it is read (with the arithmetic of ops.h), so a long
// "1 + 1 + ... + 1" takes no memory per term. Past a chain's 64th operand, operands that are
// variables or numbers are packed four bytes each into a Packed node (PackedOperands,
// instructions.h), so a long "x + x + ... + x" takes little memory per term either.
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
  Packed,      // in a chain only: a run of its operands, each a variable or a number (`packed`)
};

enum class Op : std::uint8_t { And, Or, Add, Sub, Mul, Div, Mod, Eq, Ne, Ge, Le, Gt, Lt };

// The callee of a call, fixed when the call is parsed: the name, the argument count and the
// registered functions decide it.
struct Callee {
  const Builtin* builtin = nullptr;  // a built-in row whose minimum the call meets
  int func = -1;                      // otherwise the first user function of that name
};

struct Expr {
  ExprKind kind = ExprKind::Const;
  Op op = Op::Add;            // Compare: the comparison
  Op link = Op::Add;          // in a chain: the operator between this operand and the one before
  bool may_be_string = true;  // false when the node can only yield a number, boolean or null
  int name_id = -1;           // Var; Call: the callee's name
  Value constant;             // Const
  Callee callee;              // Call
  std::vector<Expr> operands; // chains: operand 0, then one per operator (its `link`);
                              // Compare: 2; Negate, Not: 1; Call: the arguments
  std::shared_ptr<PackedOperands> packed;  // Packed
};

// The instruction of a two-operand operator, and back for the operators that join chains.
inline Opcode opcode_of(Op op) {
  switch (op) {
    case Op::And: return Opcode::And;
    case Op::Or: return Opcode::Or;
    case Op::Add: return Opcode::Add;
    case Op::Sub: return Opcode::Sub;
    case Op::Mul: return Opcode::Mul;
    case Op::Div: return Opcode::Div;
    case Op::Mod: return Opcode::Mod;
    case Op::Eq: return Opcode::Eq;
    case Op::Ne: return Opcode::Ne;
    case Op::Ge: return Opcode::Ge;
    case Op::Le: return Opcode::Le;
    case Op::Gt: return Opcode::Gt;
    case Op::Lt: return Opcode::Lt;
  }
  return Opcode::Add;
}

inline Op link_of(Opcode op) {
  switch (op) {
    case Opcode::And: return Op::And;
    case Opcode::Or: return Op::Or;
    case Opcode::Sub: return Op::Sub;
    case Opcode::Mul: return Op::Mul;
    case Opcode::Div: return Op::Div;
    case Opcode::Mod: return Op::Mod;
    case Opcode::Eq: return Op::Eq;
    case Opcode::Ne: return Op::Ne;
    case Opcode::Ge: return Op::Ge;
    case Opcode::Le: return Op::Le;
    case Opcode::Gt: return Op::Gt;
    case Opcode::Lt: return Op::Lt;
    default: return Op::Add;
  }
}

inline bool is_factor_op(Opcode op) { return op == Opcode::Mul || op == Opcode::Div || op == Opcode::Mod; }
// ORDER: the comparisons Eq .. Lt stand together in the instruction list.
inline bool is_comparison_op(Opcode op) { return op >= Opcode::Eq && op <= Opcode::Lt; }

// A packed operand as the plain node it was, with the operator before it as its `link`.
inline Expr unpacked_leaf(const PackedOperands& packed, std::uint32_t item) {
  Expr leaf;
  auto index = static_cast<std::size_t>(PackedOperands::index_of(item));
  if (PackedOperands::is_number(item)) {
    leaf.kind = ExprKind::Const;
    leaf.may_be_string = false;
    leaf.constant = Value::number(packed.numbers[index]);
  } else if (PackedOperands::is_constant(item)) {
    leaf.kind = ExprKind::Const;
    leaf.constant = packed.constant(index);
    leaf.may_be_string = leaf.constant.is_str();
  } else {
    leaf.kind = ExprKind::Var;
    leaf.name_id = PackedOperands::index_of(item);
  }
  if (PackedOperands::negated(item) || PackedOperands::inverted(item)) {
    Expr prefix;
    prefix.kind = PackedOperands::negated(item) ? ExprKind::Negate : ExprKind::Not;
    prefix.may_be_string = false;
    prefix.operands.push_back(std::move(leaf));
    leaf = std::move(prefix);
  }
  leaf.link = link_of(PackedOperands::op_of(item));
  return leaf;
}

// The packed call at items[i] as the Call node it was, with the operator before it as its
// `link`; i moves to its last argument.
Expr unpacked_call(const PackedOperands& packed, const std::vector<std::uint32_t>& items, std::size_t& i);

// Calls f(operand) for each operand of a chain after the first, in order, each with its `link`;
// the operands of a Packed run are given as the plain nodes they were, and its terms as the
// products and comparisons they were.
template <class F>
void for_each_later_operand(const Expr& chain, F&& f) {
  for (std::size_t k = 1; k < chain.operands.size(); ++k) {
    const Expr& operand = chain.operands[k];
    if (operand.kind != ExprKind::Packed) {
      f(operand);
      continue;
    }
    const std::vector<std::uint32_t>& items = operand.packed->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (PackedOperands::is_call(items[i])) {
        f(static_cast<const Expr&>(unpacked_call(*operand.packed, items, i)));
        continue;
      }
      Expr leaf = unpacked_leaf(*operand.packed, items[i]);
      if (!PackedOperands::starts_term(items[i])) {
        f(static_cast<const Expr&>(leaf));
        continue;
      }
      if (i + 1 < items.size() && !PackedOperands::starts_term(items[i + 1]) &&
          is_comparison_op(PackedOperands::op_of(items[i + 1]))) {
        Expr comparison;
        comparison.kind = ExprKind::Compare;
        comparison.op = link_of(PackedOperands::op_of(items[i + 1]));
        comparison.may_be_string = false;
        comparison.link = leaf.link;
        comparison.operands.push_back(std::move(leaf));
        comparison.operands.push_back(unpacked_leaf(*operand.packed, items[++i]));
        f(static_cast<const Expr&>(comparison));
        continue;
      }
      Expr product;
      product.kind = ExprKind::MulChain;
      product.may_be_string = false;
      product.link = leaf.link;
      product.operands.push_back(std::move(leaf));
      while (i + 1 < items.size() && !PackedOperands::starts_term(items[i + 1]) &&
             is_factor_op(PackedOperands::op_of(items[i + 1]))) {
        product.operands.push_back(unpacked_leaf(*operand.packed, items[++i]));
      }
      f(static_cast<const Expr&>(product));
    }
  }
}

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

// Parses an expression text as a whole expression (the tail that no level accepts is dropped).
Expr parse_expression(Runtime& rt, std::string_view text);

// What the reader meets, told as it reads, for the tools that need to know where each part of an
// expression stands (syntax.h). Offsets are byte offsets into the text given to the parse. A run
// passes no sink: nothing is recorded then.
class ParseSink {
 public:
  // Forms the language does not have, which the reader reads as something else.
  enum class Odd : std::uint8_t {
    DoubleStar,   // "**": at the first "*"
    DoubleSlash,  // "//": at the first "/"
    ListLiteral,  // "[" where a value is wanted
    MapLiteral,   // "{" where a value is wanted
    Unclosed,     // a string literal that reaches the end of the text: at its opening quote
    FormatText,   // "%" right after a string literal: at the "%"
  };

  virtual ~ParseSink() = default;
  // A variable read.
  virtual void name(std::string_view name, std::size_t at) = 0;
  // A call's name, followed by "(": its arguments and its end follow.
  virtual void call_open(std::string_view name, std::size_t at) = 0;
  // An argument of the innermost open call that is evaluated: [from, to).
  virtual void argument(std::size_t from, std::size_t to) = 0;
  // Past its 32nd argument the innermost open call has the text of another one, which is never
  // read.
  virtual void more_arguments() = 0;
  virtual void call_close() = 0;
  // A "+": the chain before it is [left_from, at), its right operand [right_from, right_to).
  virtual void plus(std::size_t at, std::size_t left_from, std::size_t right_from,
                    std::size_t right_to) = 0;
  virtual void odd(Odd form, std::size_t at) = 0;
};

// The reading of parse_expression, telling `sink` what it reads, with no tree built (the
// expression given back is null); gives where the reading stopped.
Expr parse_expression(Runtime& rt, std::string_view text, ParseSink& sink, std::size_t& stop);

}  // namespace luvex
