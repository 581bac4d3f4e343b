// The reference evaluator: statement records with expression trees, run by walking the trees.
#include "interp/reference.h"

#include <cstdio>
#include <memory>
#include <pthread.h>
#include <span>
#include <string>
#include <vector>

#include "interp/builtins.h"
#include "interp/loader.h"
#include "interp/ops.h"
#include "interp/parser.h"
#include "interp/variables.h"

namespace luvex {
namespace {

const Value kNull;

// The state of one reference run beside the runtime record.
struct Tree {
  Runtime& rt;
  std::vector<std::unique_ptr<Stmt>> stmts;  // per line: its statement, once executed
  bool returning = false;
  Value ret;
  std::vector<Value> arg_stack;
  std::uintptr_t stack_floor = 0;  // a call whose frame lies below this address yields null
};

Value eval(Tree& t, const Expr& e);
double eval_number(Tree& t, const Expr& e);
bool eval_truth(Tree& t, const Expr& e);
void exec_range(Tree& t, std::size_t from, std::size_t to);

const Value& peek_var(const Tree& t, const Expr& e) {
  int slot = t.rt.slot_for(e.name_id);
  return slot < 0 ? kNull : t.rt.vars[static_cast<std::size_t>(slot)].value;
}

// ---- Expressions ----

inline double number_of(Tree& t, const Expr& e) {
  if (e.kind == ExprKind::Const) return vnumof(e.constant);
  if (e.kind == ExprKind::Var) return vnumof(peek_var(t, e));
  return eval_number(t, e);
}

double mul_chain(Tree& t, const Expr& e) {
  double acc = number_of(t, e.operands[0]);
  for_each_later_operand(e, [&](const Expr& operand) {
    double right = number_of(t, operand);
    switch (operand.link) {
      case Op::Mul: acc = arith(Arith::Mul, acc, right); break;
      case Op::Div: acc = arith(Arith::Div, acc, right); break;
      default: acc = arith(Arith::Mod, acc, right); break;
    }
  });
  return acc;
}

// "+" and "-" over operands that cannot be strings are plain arithmetic.
double numeric_add_chain(Tree& t, const Expr& e) {
  double acc = number_of(t, e.operands[0]);
  for_each_later_operand(e, [&](const Expr& operand) {
    double right = number_of(t, operand);
    acc = arith(operand.link == Op::Add ? Arith::Add : Arith::Sub, acc, right);
  });
  return acc;
}

// The running value of a "+"/"-" chain is kept as a plain number while it is one. Otherwise
// `held` is the text being joined, or, before any operator has applied, the first operand's own
// boolean or null, which joins a text by its own text form (null + 'x' is "nullx").
Value add_chain(Tree& t, const Expr& e) {
  if (!e.may_be_string) return Value::number(numeric_add_chain(t, e));
  double num = 0;
  Value held = eval(t, e.operands[0]);
  bool is_number = held.kind == Kind::Num;
  if (is_number) num = held.num;
  for_each_later_operand(e, [&](const Expr& operand) {
    if (operand.link == Op::Sub) {
      double left = is_number ? num : vnumof(held);
      num = arith(Arith::Sub, left, number_of(t, operand));
      held = Value::null();
      is_number = true;
      return;
    }
    Value value = eval(t, operand);
    if (is_number && !value.is_str()) {
      num = arith(Arith::Add, num, vnumof(value));
      return;
    }
    if (is_number) held = Value::number(num);
    if (held.is_str() || value.is_str()) {
      concatenate(held, value);
      is_number = false;
      return;
    }
    num = arith(Arith::Add, vnumof(held), vnumof(value));
    held = Value::null();
    is_number = true;
  });
  return is_number ? Value::number(num) : std::move(held);
}

bool logic_chain(Tree& t, const Expr& e) {
  bool acc = eval_truth(t, e.operands[0]);
  for_each_later_operand(e, [&](const Expr& operand) {
    bool right = eval_truth(t, operand);
    acc = operand.link == Op::And ? (acc && right) : (acc || right);
  });
  return acc;
}

bool compare(Tree& t, const Expr& e) {
  if (e.op == Op::Eq || e.op == Op::Ne) {
    Value left = eval(t, e.operands[0]);
    Value right = eval(t, e.operands[1]);
    return same_text_form(left, right) == (e.op == Op::Eq);
  }
  double left = number_of(t, e.operands[0]);
  double right = number_of(t, e.operands[1]);
  switch (e.op) {
    case Op::Ge: return left >= right;
    case Op::Le: return left <= right;
    case Op::Gt: return left > right;
    default: return left < right;
  }
}

// ---- Calls ----

bool stack_is_low(const Tree& t) {
  char probe = 0;
  return reinterpret_cast<std::uintptr_t>(&probe) < t.stack_floor;
}

// One user-function call's hold on the runtime: it clears the return state and opens an undo
// frame when it begins, and puts back the caller's variables and return state when it ends.
class CallFrame {
 public:
  explicit CallFrame(Tree& t)
      : t_(t),
        saved_returning_(t.returning),
        saved_ret_(std::move(t.ret)),
        saved_nvars_(t.rt.frame_nvars),
        saved_serial_(t.rt.frame_serial),
        undo_base_(t.rt.undo.size()),
        nvars_base_(t.rt.vars.size()) {
    t.rt.frame_nvars = nvars_base_;
    t.rt.frame_serial = ++t.rt.next_serial;
    ++t.rt.call_depth;
  }

  ~CallFrame() {
    Runtime& rt = t_.rt;
    restore_caller_vars(rt, nvars_base_, undo_base_);
    --rt.call_depth;
    rt.frame_nvars = saved_nvars_;
    rt.frame_serial = saved_serial_;
    t_.returning = saved_returning_;
    t_.ret = std::move(saved_ret_);
  }

  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  Tree& t_;
  bool saved_returning_;
  Value saved_ret_;
  std::size_t saved_nvars_;
  std::uint64_t saved_serial_;
  std::size_t undo_base_;
  std::size_t nvars_base_;
};

// Runs a user function with the arguments at arg_stack[base ..]; they are consumed.
Value call_user(Tree& t, int func, std::size_t base, std::size_t nargs) {
  if (t.rt.call_depth >= t.rt.max_call_depth || stack_is_low(t) || out_of_steps(t.rt)) {
    t.arg_stack.resize(base);
    return Value::null();
  }
  const Func& fn = t.rt.funcs[static_cast<std::size_t>(func)];
  CallFrame frame(t);
  for (std::size_t k = 0; k < fn.param_ids.size(); ++k) {
    env_set(t.rt, fn.param_ids[k], k < nargs ? std::move(t.arg_stack[base + k]) : Value::null());
  }
  t.arg_stack.resize(base);
  t.returning = false;
  t.ret = Value::null();
  exec_range(t, fn.body_start, fn.body_end);
  return std::move(t.ret);
}

Value eval_call(Tree& t, const Expr& call) {
  std::size_t base = t.arg_stack.size();
  for (const Expr& arg : call.operands) t.arg_stack.push_back(eval(t, arg));
  std::size_t nargs = call.operands.size();
  if (call.callee.builtin != nullptr) {
    Value result = call.callee.builtin->fn(
        t.rt, CallArgs(std::span<Value>(t.arg_stack.data() + base, nargs)));
    t.arg_stack.resize(base);
    return result;
  }
  if (call.callee.func >= 0) return call_user(t, call.callee.func, base, nargs);
  t.arg_stack.resize(base);
  return Value::null();
}

Value eval(Tree& t, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return e.constant;
    case ExprKind::Var: return peek_var(t, e);
    case ExprKind::Call: return eval_call(t, e);
    case ExprKind::LogicChain: return Value::boolean(logic_chain(t, e));
    case ExprKind::AddChain: return add_chain(t, e);
    case ExprKind::MulChain: return Value::number(mul_chain(t, e));
    case ExprKind::Compare: return Value::boolean(compare(t, e));
    case ExprKind::Negate: return Value::number(-eval_number(t, e.operands[0]));
    case ExprKind::Not: return Value::boolean(!eval_truth(t, e.operands[0]));
    case ExprKind::Packed: break;  // read only by its chain
  }
  return Value::null();
}

double eval_number(Tree& t, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return vnumof(e.constant);
    case ExprKind::Var: return vnumof(peek_var(t, e));
    case ExprKind::MulChain: return mul_chain(t, e);
    case ExprKind::AddChain:
      return e.may_be_string ? vnumof(add_chain(t, e)) : numeric_add_chain(t, e);
    case ExprKind::Negate: return -eval_number(t, e.operands[0]);
    default: return vnumof(eval(t, e));
  }
}

bool eval_truth(Tree& t, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Const: return truth_of(e.constant);
    case ExprKind::Var: return truth_of(peek_var(t, e));
    case ExprKind::LogicChain: return logic_chain(t, e);
    case ExprKind::Compare: return compare(t, e);
    case ExprKind::Not: return !eval_truth(t, e.operands[0]);
    default: return truth_of(eval(t, e));
  }
}

// ---- Statements ----

const Stmt& statement_at(Tree& t, std::size_t i) {
  std::unique_ptr<Stmt>& cached = t.stmts[i];
  if (!cached) cached = std::make_unique<Stmt>(parse_statement(t.rt, t.rt.lines[i].text));
  return *cached;
}

void print_value(Runtime& rt, const Value& v) {
  std::string line = text_form(v);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), rt.out);
}

// The loop stops after 1,000,000 runs of its block, as if its condition had turned false.
void run_while(Tree& t, const Stmt& st, std::size_t i, std::size_t end) {
  for (long runs = 0; runs < t.rt.max_loop_runs && !out_of_steps(t.rt); ++runs) {
    if (!eval_truth(t, st.expr)) return;
    ++t.rt.loop_steps;
    exec_range(t, i + 1, end);
    if (t.returning) return;
  }
}

void assign(Tree& t, const Stmt& st) {
  Value v = eval(t, st.expr);
  env_set(t.rt, st.name_id, std::move(v));
}

// Executes line i and gives the index of the next line to execute.
std::size_t exec_line(Tree& t, std::size_t i) {
  Runtime& rt = t.rt;
  const Stmt& st = statement_at(t, i);
  switch (st.kind) {
    case StmtKind::Nop: return i + 1;
    case StmtKind::SkipBlock: return rt.block_end[i];
    case StmtKind::Print: print_value(rt, eval(t, st.expr)); return i + 1;
    case StmtKind::Return:
      t.returning = true;
      t.ret = Value::null();
      return i + 1;
    case StmtKind::ReturnValue:
      t.returning = true;
      t.ret = eval(t, st.expr);
      return i + 1;
    case StmtKind::If:
      if (eval_truth(t, st.expr)) exec_range(t, i + 1, rt.block_end[i]);
      return rt.block_end[i];
    case StmtKind::While: run_while(t, st, i, rt.block_end[i]); return rt.block_end[i];
    case StmtKind::Assign: assign(t, st); return i + 1;
    case StmtKind::Eval: eval(t, st.expr); return i + 1;
  }
  return i + 1;
}

void exec_range(Tree& t, std::size_t from, std::size_t to) {
  std::size_t i = from;
  while (i < to) {
    if (t.returning) return;
    i = exec_line(t, i);
  }
}

// A call whose frame would lie below the floor yields null: the reserve above the stack's end
// covers the deepest expression a line can hold and the built-ins' own frames.
std::uintptr_t stack_floor() {
  pthread_attr_t attr;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  std::size_t reserve = std::min<std::size_t>(size / 4, std::size_t{64} << 20);
  return reinterpret_cast<std::uintptr_t>(addr) + reserve;
}

}  // namespace

void reference_run(Runtime& rt, std::string_view text) {
  load_program(rt, text);
  Tree t{rt, {}, false, Value::null(), {}, stack_floor()};
  t.stmts.resize(rt.lines.size());
  exec_range(t, 0, rt.lines.size());
}

}  // namespace luvex
