// The operators: arithmetic, concatenation, comparison by text form or by number, logic.
#include "interp/evaluator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "interp/arith.h"
#include "interp/builtins.h"
#include "interp/calls.h"
#include "interp/numeric.h"

namespace luvex {
namespace {

const Value& peek_var(const Runtime& rt, const Expr& e) { return peek_var(rt, e.name_id); }

// The number of an operand, with constants and variables read in place: most operands are leaves.
inline double number_of(Runtime& rt, const Expr& e) {
  if (e.kind == ExprKind::Const) return e.number;
  if (e.kind == ExprKind::Var) return vnumof(peek_var(rt, e));
  return eval_number(rt, e);
}

double mul_chain(Runtime& rt, const Expr& e) {
  double acc = number_of(rt, e.operands[0]);
  for (std::size_t k = 0; k + 1 < e.operands.size(); ++k) {
    double right = number_of(rt, e.operands[k + 1]);
    switch (e.operands[k + 1].link) {
      case Op::Mul: acc = acc * right; break;
      case Op::Div: acc = acc / right; break;
      default: acc = remainder_of(acc, right); break;
    }
  }
  return acc;
}

// "+" and "-" over operands that cannot be strings are plain arithmetic.
double numeric_add_chain(Runtime& rt, const Expr& e) {
  double acc = number_of(rt, e.operands[0]);
  for (std::size_t k = 0; k + 1 < e.operands.size(); ++k) {
    double right = number_of(rt, e.operands[k + 1]);
    acc = e.operands[k + 1].link == Op::Add ? acc + right : acc - right;
  }
  return acc;
}

// Concatenation: T(left) followed by T(right). A left text that no one else holds is extended in
// place, so "a" + b + c builds one text.
void concatenate(Value& acc, const Value& right) {
  if (acc.is_str() && acc.str && acc.str.use_count() == 1) {
    append_text_form(*acc.str, right);
    return;
  }
  std::string joined = text_form(acc);
  append_text_form(joined, right);
  acc = Value::string(std::move(joined));
}

// The number of an operand that is no string: operands that cannot be strings, and variables
// that hold no string, are read without making a value.
bool number_operand(Runtime& rt, const Expr& e, double& n) {
  if (!e.may_be_string) {
    n = number_of(rt, e);
    return true;
  }
  if (e.kind == ExprKind::Var) {
    const Value& v = peek_var(rt, e);
    if (!v.is_str()) {
      n = vnumof(v);
      return true;
    }
  }
  return false;
}

// True for nodes that can only yield a number.
bool yields_number(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return e.constant.kind == Kind::Num;
    case ExprKind::MulChain:
    case ExprKind::Negate: return true;
    case ExprKind::AddChain: return !e.may_be_string;
    case ExprKind::Compiled: return !e.may_be_string && !e.program->boolean;
    case ExprKind::Call: return e.callee.builtin != nullptr && e.callee.builtin->result == Kind::Num;
    default: return false;
  }
}

// Reads the first operand of a "+" chain: true with `num` set when it is a number, else false
// with its value in `held`.
bool read_first_operand(Runtime& rt, const Expr& first, double& num, Value& held) {
  if (yields_number(first)) {
    num = eval_number(rt, first);
    return true;
  }
  if (first.kind == ExprKind::Var && peek_var(rt, first).kind == Kind::Num) {
    num = peek_var(rt, first).num;
    return true;
  }
  held = eval(rt, first);
  if (held.kind != Kind::Num) return false;
  num = held.num;
  held = Value::null();
  return true;
}

// The running value of a "+"/"-" chain is kept as a plain number while it is one. Otherwise
// `held` is the text being joined, or, before any operator has applied, the first operand's own
// boolean or null, which joins a text by its own text form (null + 'x' is "nullx").
Value add_chain(Runtime& rt, const Expr& e) {
  if (!e.may_be_string) return Value::number(numeric_add_chain(rt, e));
  double num = 0;
  Value held;
  bool is_number = read_first_operand(rt, e.operands[0], num, held);
  for (std::size_t k = 0; k + 1 < e.operands.size(); ++k) {
    const Expr& operand = e.operands[k + 1];
    if (e.operands[k + 1].link == Op::Sub) {
      double left = is_number ? num : vnumof(held);
      num = left - number_of(rt, operand);
      held = Value::null();
      is_number = true;
      continue;
    }
    if (is_number) {
      double right = 0;
      if (number_operand(rt, operand, right)) {
        num = num + right;
        continue;
      }
      Value value = eval(rt, operand);
      if (!value.is_str()) {
        num = num + vnumof(value);
        continue;
      }
      held = Value::number(num);
      concatenate(held, value);
      is_number = false;
      continue;
    }
    if (held.is_str() && operand.kind == ExprKind::Var) {
      concatenate(held, peek_var(rt, operand));
      continue;
    }
    Value value = eval(rt, operand);
    if (held.is_str() || value.is_str()) {
      concatenate(held, value);
      continue;
    }
    num = vnumof(held) + vnumof(value);
    held = Value::null();
    is_number = true;
  }
  return is_number ? Value::number(num) : std::move(held);
}

bool logic_chain(Runtime& rt, const Expr& e) {
  bool acc = eval_truth(rt, e.operands[0]);
  for (std::size_t k = 0; k + 1 < e.operands.size(); ++k) {
    bool right = eval_truth(rt, e.operands[k + 1]);
    acc = e.operands[k + 1].link == Op::And ? (acc && right) : (acc || right);
  }
  return acc;
}

// "==" compares the text forms.
bool same_text_form(const Value& a, const Value& b) {
  if (a.kind == Kind::Num && b.kind == Kind::Num) return same_number_text(a.num, b.num);
  if (a.is_str() && b.is_str()) return a.text() == b.text();
  return text_form(a) == text_form(b);
}

bool compare(Runtime& rt, const Expr& e) {
  if (e.op == Op::Eq || e.op == Op::Ne) {
    Value left = eval(rt, e.operands[0]);
    Value right = eval(rt, e.operands[1]);
    return same_text_form(left, right) == (e.op == Op::Eq);
  }
  double left = number_of(rt, e.operands[0]);
  double right = number_of(rt, e.operands[1]);
  switch (e.op) {
    case Op::Ge: return left >= right;
    case Op::Le: return left <= right;
    case Op::Gt: return left > right;
    default: return left < right;
  }
}

}  // namespace

Value eval(Runtime& rt, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return e.constant;
    case ExprKind::Var: return peek_var(rt, e);
    case ExprKind::Call: return eval_call(rt, e);
    case ExprKind::LogicChain: return Value::boolean(logic_chain(rt, e));
    case ExprKind::AddChain: return add_chain(rt, e);
    case ExprKind::MulChain: return Value::number(mul_chain(rt, e));
    case ExprKind::Compare: return Value::boolean(compare(rt, e));
    case ExprKind::Negate: return Value::number(-eval_number(rt, e.operands[0]));
    case ExprKind::Not: return Value::boolean(!eval_truth(rt, e.operands[0]));
    case ExprKind::Compiled: {
      double n = 0;
      if (!run_program(rt, *e.program, n)) return eval(rt, e.operands[0]);
      return e.program->boolean ? Value::boolean(n != 0) : Value::number(n);
    }
  }
  return Value::null();
}

double eval_number(Runtime& rt, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return e.number;
    case ExprKind::Var: return vnumof(peek_var(rt, e));
    case ExprKind::MulChain: return mul_chain(rt, e);
    case ExprKind::AddChain:
      return e.may_be_string ? vnumof(add_chain(rt, e)) : numeric_add_chain(rt, e);
    case ExprKind::Negate: return -eval_number(rt, e.operands[0]);
    case ExprKind::LogicChain: return logic_chain(rt, e) ? 1.0 : 0.0;
    case ExprKind::Compare: return compare(rt, e) ? 1.0 : 0.0;
    case ExprKind::Not: return eval_truth(rt, e.operands[0]) ? 0.0 : 1.0;
    case ExprKind::Call: return vnumof(eval_call(rt, e));
    case ExprKind::Compiled: {
      double n = 0;
      return run_program(rt, *e.program, n) ? n : eval_number(rt, e.operands[0]);
    }
  }
  return 0.0;
}

bool eval_truth(Runtime& rt, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return e.truth;
    case ExprKind::Var: return truth_of(peek_var(rt, e));
    case ExprKind::LogicChain: return logic_chain(rt, e);
    case ExprKind::Compare: return compare(rt, e);
    case ExprKind::Not: return !eval_truth(rt, e.operands[0]);
    case ExprKind::MulChain: return mul_chain(rt, e) != 0;  // NaN != 0 holds: NaN is true
    case ExprKind::Negate: return eval_number(rt, e.operands[0]) != 0;
    case ExprKind::AddChain:
      return e.may_be_string ? truth_of(add_chain(rt, e)) : numeric_add_chain(rt, e) != 0;
    case ExprKind::Call: return truth_of(eval_call(rt, e));
    case ExprKind::Compiled: {
      double n = 0;
      return run_program(rt, *e.program, n) ? n != 0 : eval_truth(rt, e.operands[0]);
    }
  }
  return false;
}

}  // namespace luvex
