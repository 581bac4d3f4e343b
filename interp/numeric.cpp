// Compiling call-free expressions to register programs, and running them.
#include "interp/numeric.h"

#include <iterator>

#include "interp/arith.h"
#include "interp/blocks.h"

namespace luvex {
namespace {

// The two range tests rely on the order of NumOp: Add to Mod and Eq to Lt must each stay one
// unbroken run of operators that read register b.
bool takes_register(NumOp op) {
  return (op >= NumOp::Add && op <= NumOp::Mod) || (op >= NumOp::Eq && op <= NumOp::Lt) ||
         op == NumOp::And || op == NumOp::Or;
}

// A refusal only clears ok and never sets it again, so code may already hold useless instructions
// by then; whoever started the compilation must check ok before using them.
struct Compiler {
  std::vector<NumIns>& code;
  BlockScope* scope = nullptr;  // set when compiling inside a fused block
  bool ok = true;

  void emit(NumOp op, int dst, int src = 0, double k = 0, int name_id = -1, int b = 0) {
    // Register numbers are narrowed to eight bits below, so the range is checked first; with 64
    // registers the highest one accepted is 62.
    if (dst >= kMaxNumRegisters - 1 || src >= kMaxNumRegisters - 1 || b >= kMaxNumRegisters - 1) {
      ok = false;
    }
    NumIns in{op, static_cast<std::uint8_t>(dst), static_cast<std::uint8_t>(src),
              static_cast<std::uint8_t>(b), name_id, k};
    // The copy may be dropped only because r + 1 is scratch, written for this operator alone. The
    // test on in.dst + 1 keeps a Mov into another register from being swallowed.
    if (scope != nullptr && takes_register(op) && !code.empty() && code.back().op == NumOp::Mov &&
        code.back().dst == in.b && in.b == in.dst + 1) {
      // In a block a variable is a register, so the right operand is read where it stands
      // instead of from a copy: "Mov r+1 <- v; Add r <- x, r+1" becomes "Add r <- x, v".
      in.b = code.back().src;
      code.back() = in;
      return;
    }
    code.push_back(in);
  }

  // Reads a variable into r: in a block from its register, else from the variable table.
  void load_var(NumOp op, const Expr& e, int r) {
    // Outside a block the op chosen by the caller decides which kinds pass at run time. Inside one
    // it is ignored, since the registers already hold numbers.
    if (scope == nullptr) {
      emit(op, r, 0, 0, e.name_id);
      return;
    }
    int reg = scope->var_register(e.name_id);
    if (reg < 0) ok = false;
    emit(NumOp::Mov, r, reg < 0 ? 0 : reg);
  }
};

bool is_truth_node(const Expr& e) {
  return e.kind == ExprKind::Compare || e.kind == ExprKind::LogicChain || e.kind == ExprKind::Not;
}

void compile_into(Compiler& c, const Expr& e, int r);

// A call of a fused user function: its arguments go to r, r + 1, ... and must be numbers, since a
// fused body is run only with numbers in its parameters.
void compile_call(Compiler& c, const Expr& e, int r) {
  if (c.scope == nullptr || e.callee.builtin != nullptr || e.callee.func < 0 ||
      !c.scope->can_call(e.callee.func, e.operands.size())) {
    c.ok = false;
    return;
  }
  for (std::size_t k = 0; k < e.operands.size() && c.ok; ++k) {
    // A bare call as an argument has kind Callee and is refused, because it might yield null:
    // f(g(1)) fails, while f(g(1) + 1) passes this test as an AddChain.
    if (static_kind(e.operands[k]) != StaticKind::Number) c.ok = false;
    compile_into(c, e.operands[k], r + static_cast<int>(k));
  }
  // For Call, src is the first argument register, b is the argument count rather than a register,
  // and name_id is the function index. The result replaces the first argument in r.
  c.emit(NumOp::Call, r, r, 0, e.callee.func, static_cast<int>(e.operands.size()));
}

// An operand of "==" or "!=": only numbers compare by their printed form here, so variables must
// hold numbers and constants must be numbers.
void compile_number_operand(Compiler& c, const Expr& e, int r) {
  if (e.kind == ExprKind::Compiled) {
    compile_number_operand(c, e.operands[0], r);
  } else if (e.kind == ExprKind::Var) {
    // Null and booleans must bail out here as well as texts, since their printed form differs from
    // that of the number they convert to.
    c.load_var(NumOp::LoadVarNumber, e, r);
  } else if (e.kind == ExprKind::Const) {
    if (e.constant.kind != Kind::Num) c.ok = false;
    c.emit(NumOp::LoadK, r, 0, e.number);
  } else if (is_truth_node(e) || e.kind == ExprKind::Call) {
    // A truth prints as "true" or "false", and a call may yield null.
    c.ok = false;
  } else {
    compile_into(c, e, r);
  }
}

NumOp with_constant(NumOp op) {
  switch (op) {
    case NumOp::Add: return NumOp::AddK;
    case NumOp::Sub: return NumOp::SubK;
    case NumOp::Mul: return NumOp::MulK;
    case NumOp::Div: return NumOp::DivK;
    case NumOp::Mod: return NumOp::ModK;
    case NumOp::Eq: return NumOp::EqK;
    case NumOp::Ne: return NumOp::NeK;
    case NumOp::Ge: return NumOp::GeK;
    case NumOp::Le: return NumOp::LeK;
    case NumOp::Gt: return NumOp::GtK;
    case NumOp::Lt: return NumOp::LtK;
    // And and Or have no constant form; compile_step keeps them away from here and loads their
    // constant into a register.
    default: return op;
  }
}

NumOp num_op(Op op) {
  switch (op) {
    case Op::And: return NumOp::And;
    case Op::Or: return NumOp::Or;
    case Op::Add: return NumOp::Add;
    case Op::Sub: return NumOp::Sub;
    case Op::Mul: return NumOp::Mul;
    case Op::Div: return NumOp::Div;
    case Op::Mod: return NumOp::Mod;
    case Op::Eq: return NumOp::Eq;
    case Op::Ne: return NumOp::Ne;
    case Op::Ge: return NumOp::Ge;
    case Op::Le: return NumOp::Le;
    case Op::Gt: return NumOp::Gt;
    case Op::Lt: return NumOp::Lt;
  }
  return NumOp::Add;
}

// Applies `op` to the left operand, in register `left`, and the operand, which is read into r + 1
// unless it is a constant; the result goes to r.
void compile_step(Compiler& c, NumOp op, const Expr& operand, int r, int left) {
  bool constant_operand = operand.kind == ExprKind::Const && op != NumOp::And && op != NumOp::Or;
  if (constant_operand && operand.constant.is_str()) c.ok = false;
  // Orderings and arithmetic may use the number of a null or boolean constant, but equality
  // compares printed forms, so only true numbers are accepted.
  if (constant_operand && (op == NumOp::Eq || op == NumOp::Ne) &&
      operand.constant.kind != Kind::Num) {
    c.ok = false;
  }
  if (constant_operand) {
    c.emit(with_constant(op), r, left, operand.number);
    return;
  }
  if (op == NumOp::Eq || op == NumOp::Ne) {
    compile_number_operand(c, operand, r + 1);
  } else {
    compile_into(c, operand, r + 1);
  }
  // The left value stays intact while the right operand is compiled, because that code writes only
  // to r + 1 and above.
  c.emit(op, r, left, 0, -1, r + 1);
}

// The register holding the first operand of an operator, compiled into r first when needed: in a
// block a variable is read from its own register.
int left_operand(Compiler& c, const Expr& e, int r, bool number_only) {
  // The operator writes its result to r, not to the returned register, so the variable itself
  // keeps its value.
  if (c.scope != nullptr && e.kind == ExprKind::Var) {
    int reg = c.scope->var_register(e.name_id);
    if (reg < 0) c.ok = false;
    return reg < 0 ? r : reg;
  }
  if (number_only) {
    compile_number_operand(c, e, r);
  } else {
    compile_into(c, e, r);
  }
  return r;
}

void compile_chain(Compiler& c, const Expr& e, int r) {
  int left = left_operand(c, e.operands[0], r, false);
  for (std::size_t k = 1; k < e.operands.size(); ++k) {
    // Each operand carries the operator that precedes it in link. With a in register 2 and r = 5,
    // "a - b - c" first computes 5 <- 2 - b, then 5 <- 5 - c. Only the first step may read outside
    // r, and a long flat chain needs no more registers than a short one. "and" and "or" evaluate
    // both sides, as no jump is emitted.
    compile_step(c, num_op(e.operands[k].link), e.operands[k], r, left);
    left = r;
  }
}

void compile_into(Compiler& c, const Expr& e, int r) {
  if (!c.ok) return;
  switch (e.kind) {
    case ExprKind::Const:
      if (e.constant.is_str()) c.ok = false;
      c.emit(NumOp::LoadK, r, 0, e.number);
      return;
    case ExprKind::Var: c.load_var(NumOp::LoadVar, e, r); return;
    case ExprKind::LogicChain:
    case ExprKind::AddChain:
    case ExprKind::MulChain: compile_chain(c, e, r); return;
    case ExprKind::Compare: {
      int left = left_operand(c, e.operands[0], r, e.op == Op::Eq || e.op == Op::Ne);
      compile_step(c, num_op(e.op), e.operands[1], r, left);
      return;
    }
    case ExprKind::Negate:
      compile_into(c, e.operands[0], r);
      c.emit(NumOp::Neg, r);
      return;
    case ExprKind::Not:
      compile_into(c, e.operands[0], r);
      c.emit(NumOp::Not, r);
      return;
    case ExprKind::Call: compile_call(c, e, r); return;
    case ExprKind::Compiled:
      // A Compiled node's program reads the variable table, so a block ignores it and compiles the
      // kept tree again with its own registers.
      if (c.scope == nullptr) c.ok = false;
      compile_into(c, e.operands[0], r);
      return;
  }
}

bool is_leaf(const Expr& e) { return e.kind == ExprKind::Const || e.kind == ExprKind::Var; }

bool has_call(const Expr& e) {
  if (e.kind == ExprKind::Call) return true;
  for (const Expr& operand : e.operands) {
    if (has_call(operand)) return true;
  }
  return false;
}

}  // namespace

// Tries the whole node first and descends only when it holds a call or is refused. In "f(x) + a *
// b" the sum stays a tree and the product alone becomes a program.
void compile_arithmetic(Expr& e) {
  if (is_leaf(e) || e.kind == ExprKind::Compiled) return;
  if (!has_call(e)) {
    std::vector<NumIns> code;
    Compiler c{code};
    compile_into(c, e, 0);
    if (c.ok) {
      auto program = std::make_shared<NumProgram>();
      program->code = std::move(code);
      // End returns register 0, which is why the expression was compiled with r = 0.
      program->code.push_back(NumIns{NumOp::End, 0, 0, 0, -1, 0});
      const std::vector<NumIns>& code = program->code;
      // "x + 2" becomes LoadVar 0, AddK 0, End, which run_program can work out without the
      // dispatch loop. "-x" has the same shape but falls to that function's default case, and "x
      // == 2" is excluded because it starts with LoadVarNumber.
      program->var_with_constant = code.size() == 3 && code[0].op == NumOp::LoadVar &&
                                   code[0].dst == 0 && code[1].dst == 0;
      // End reports Exit::Number even for a comparison, so this flag is what records that the 0 or
      // 1 stands for a truth.
      program->boolean = is_truth_node(e);
      Expr compiled;
      compiled.kind = ExprKind::Compiled;
      // The enclosing chain finds its operator in the operand's link, so the replacement node must
      // carry it over.
      compiled.link = e.link;
      compiled.may_be_string = e.may_be_string;
      compiled.program = std::move(program);
      // The original tree is kept for evaluation after a bail-out, and for static_kind and block
      // compilation, which look through the node. The move must come after the fields of e are
      // read.
      compiled.operands.push_back(std::move(e));
      e = std::move(compiled);
      return;
    }
  }
  for (Expr& operand : e.operands) compile_arithmetic(operand);
}

StaticKind static_kind(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const:
      if (e.constant.kind == Kind::Null) return StaticKind::Null;
      // A text constant also counts as Number here; it is compile_into that refuses it.
      return e.constant.kind == Kind::Bool ? StaticKind::Truth : StaticKind::Number;
    case ExprKind::Var:
    case ExprKind::AddChain:
    case ExprKind::MulChain:
    case ExprKind::Negate: return StaticKind::Number;
    case ExprKind::LogicChain:
    case ExprKind::Compare:
    case ExprKind::Not: return StaticKind::Truth;
    case ExprKind::Call: return StaticKind::Callee;
    case ExprKind::Compiled: return static_kind(e.operands[0]);
  }
  return StaticKind::Null;
}

// On failure the instructions already appended stay in code, so the caller must discard them.
bool compile_block_expr(std::vector<NumIns>& code, const Expr& e, int r, BlockScope& scope) {
  Compiler c{code, &scope};
  compile_into(c, e, r);
  return c.ok;
}

// Threaded dispatch: each instruction jumps straight to the next one's handler.
Exit run_code(Runtime& rt, const NumIns* code, double* r, double& out) {
  // ORDER: one label per NumOp, in the order of the enumeration.
  static const void* const kHandlers[] = {
      &&load_k, &&load_var, &&load_var_number,
      &&add, &&sub, &&mul, &&div, &&mod, &&add_k, &&sub_k, &&mul_k, &&div_k, &&mod_k,
      &&eq, &&ne, &&ge, &&le, &&gt, &&lt, &&eq_k, &&ne_k, &&ge_k, &&le_k, &&gt_k, &&lt_k,
      &&logic_and, &&logic_or, &&neg, &&logic_not,
      &&mov, &&jump, &&jump_if_false,
      &&jump_unless_ge_k, &&jump_unless_le_k, &&jump_unless_gt_k, &&jump_unless_lt_k,
      &&jump_if_true, &&jump_if_ge_k, &&jump_if_le_k, &&jump_if_gt_k, &&jump_if_lt_k, &&count_run, &&call, &&ret, &&ret_bool, &&ret_call,
      &&ret_null, &&end,
  };
  // This checks only the number of labels; two swapped entries would pass and run the wrong
  // handler.
  static_assert(std::size(kHandlers) == static_cast<std::size_t>(NumOp::End) + 1);
  const NumIns* in = code;
  Exit last_call = Exit::Null;  // how the latest Call's callee ended
#define DISPATCH() goto* kHandlers[static_cast<std::size_t>(in->op)]
// Steps to the following instruction first, whereas DISPATCH runs the one in already points to and
// so suits the start and taken jumps.
#define NEXT() goto* kHandlers[static_cast<std::size_t>((++in)->op)]
#define D r[in->dst]
#define S r[in->src]
#define B r[in->b]
  DISPATCH();
load_k:
  D = in->k;
  NEXT();
load_var: {
  const Value& v = peek_var(rt, in->name_id);
  // Bailing out leaves out unset. An expression program only reads variables and writes registers,
  // so the expression can be evaluated again from the start.
  if (v.kind == Kind::Str) return Exit::Bail;
  D = vnumof(v);
  NEXT();
}
load_var_number: {
  const Value& v = peek_var(rt, in->name_id);
  if (v.kind != Kind::Num) return Exit::Bail;
  D = v.num;
  NEXT();
}
add: D = S + B; NEXT();
sub: D = S - B; NEXT();
mul: D = S * B; NEXT();
div: D = S / B; NEXT();
// The sign follows the dividend: -7 % 3 gives -1. A zero divisor reaches fmod and gives NaN.
mod: D = remainder_of(S, B); NEXT();
add_k: D = S + in->k; NEXT();
sub_k: D = S - in->k; NEXT();
mul_k: D = S * in->k; NEXT();
div_k: D = S / in->k; NEXT();
mod_k: D = remainder_of(S, in->k); NEXT();
// Equality goes by printed form: 0.1 + 0.2 equals 0.3 because both print as 0.3, while 0 and -0
// differ by their sign.
eq: D = same_number_text(S, B) ? 1 : 0; NEXT();
ne: D = same_number_text(S, B) ? 0 : 1; NEXT();
ge: D = S >= B ? 1 : 0; NEXT();
le: D = S <= B ? 1 : 0; NEXT();
gt: D = S > B ? 1 : 0; NEXT();
lt: D = S < B ? 1 : 0; NEXT();
eq_k: D = same_number_text(S, in->k) ? 1 : 0; NEXT();
ne_k: D = same_number_text(S, in->k) ? 0 : 1; NEXT();
ge_k: D = S >= in->k ? 1 : 0; NEXT();
le_k: D = S <= in->k ? 1 : 0; NEXT();
gt_k: D = S > in->k ? 1 : 0; NEXT();
lt_k: D = S < in->k ? 1 : 0; NEXT();
logic_and: D = (S != 0 && B != 0) ? 1 : 0; NEXT();  // NaN != 0 holds: NaN is true
logic_or: D = (S != 0 || B != 0) ? 1 : 0; NEXT();
neg: D = -D; NEXT();
logic_not: D = D != 0 ? 0 : 1; NEXT();
mov: D = S; NEXT();
// Jumps keep their target in name_id, as an index from the start of the code rather than an offset
// from here.
jump:
  in = code + in->name_id;
  DISPATCH();
jump_if_false:
  // NaN is not equal to 0, so it counts as true and falls through, in agreement with logic_and and
  // logic_not.
  if (D == 0) {
    in = code + in->name_id;
    DISPATCH();
  }
  NEXT();
// The whole comparison is negated instead of using the opposite operator: with NaN every ordering
// is false, so the jump is taken, just as a comparison followed by jump_if_false would do.
#define JUMP_UNLESS(cmp)      \
  if (!(S cmp in->k)) {       \
    in = code + in->name_id;  \
    DISPATCH();               \
  }                           \
  NEXT();
jump_unless_ge_k: JUMP_UNLESS(>=)
jump_unless_le_k: JUMP_UNLESS(<=)
jump_unless_gt_k: JUMP_UNLESS(>)
jump_unless_lt_k: JUMP_UNLESS(<)
#undef JUMP_UNLESS
jump_if_true:
  if (D != 0) {
    in = code + in->name_id;
    DISPATCH();
  }
  NEXT();
#define JUMP_IF(cmp)          \
  if (S cmp in->k) {          \
    in = code + in->name_id;  \
    DISPATCH();               \
  }                           \
  NEXT();
jump_if_ge_k: JUMP_IF(>=)
jump_if_le_k: JUMP_IF(<=)
jump_if_gt_k: JUMP_IF(>)
jump_if_lt_k: JUMP_IF(<)
#undef JUMP_IF
count_run:
  // Register dst counts the passes and k is the cap. Starting from 0 with k = 3, three arrivals go
  // on and the fourth reports the cap and jumps, leaving the counter unchanged.
  if (D >= in->k) {
    if (rt.trace) rt.trace->report(TraceEvent::LoopCap, rt.line, "");
    in = code + in->name_id;
    DISPATCH();
  }
  D = D + 1;
  NEXT();
call:
  // Every Call overwrites last_call, so a RetCall must come after its own Call with no other Call
  // run in between.
  last_call = call_fused(rt, in->name_id, r + in->src, in->b, D);
  NEXT();
ret:
  out = D;
  return Exit::Number;
ret_bool:
  // Any nonzero value, NaN included, is brought to exactly 1.
  out = D != 0 ? 1 : 0;
  return Exit::Truth;
ret_call:
  out = D;
  // Passes on the callee's own kind of ending, so a returned call that gave null or a truth is not
  // mistaken for a number.
  return last_call;
ret_null:
  out = 0;
  return Exit::Null;
end:
  out = r[0];
  return Exit::Number;
#undef DISPATCH
#undef NEXT
#undef D
#undef S
#undef B
}

}  // namespace luvex
