// Statement execution: each line's cached statement record is run in order; blocks are the
// lines indented deeper than their header.
#include <cstdio>
#include <string>
#include <vector>

#include "interp/blocks.h"
#include "interp/evaluator.h"
#include "interp/numeric.h"
#include "interp/parser.h"
#include "interp/runtime.h"
#include "interp/variables.h"

namespace luvex {

const Stmt& statement_at(Runtime& rt, std::size_t i) {
  std::unique_ptr<Stmt>& cached = rt.stmts[i];
  if (!cached) cached = std::make_unique<Stmt>(parse_statement(rt, rt.lines[i].text));
  return *cached;
}

namespace {

void print_value(Runtime& rt, const Value& v) {
  if (v.is_str()) {
    std::string_view text = v.text();
    std::fwrite(text.data(), 1, text.size(), rt.out);
    std::fputc('\n', rt.out);
    return;
  }
  std::string line = text_form(v);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), rt.out);
}

// The loop stops after 1,000,000 runs of its block, as if its condition had turned false.
// The loop runs as a fused block once it can: from its start, or after its first run has given
// the variables its body assigns their first numbers.
void run_while(Runtime& rt, const Stmt& st, std::size_t i, std::size_t end) {
  for (long runs = 0; runs < rt.max_loop_runs; ++runs) {
    if (runs < 2 && rt.compile_arithmetic && run_fused_loop(rt, i, runs)) return;
    if (!eval_truth(rt, st.expr)) return;
    exec_range(rt, i + 1, end);
    if (rt.returning) return;
  }
  if (rt.trace) rt.trace->report(TraceEvent::LoopCap, i, "");
}

// "t = t + a + b" where t holds a text appends to it, in place when no one else holds the text.
// Reading t after a and b are evaluated gives the same text: a user function puts back every
// variable it changes, and built-ins change none.
bool append_to_text(Runtime& rt, const Stmt& st) {
  const Expr& e = st.expr.kind == ExprKind::Compiled ? st.expr.operands[0] : st.expr;
  if (e.kind != ExprKind::AddChain || e.operands[0].kind != ExprKind::Var ||
      e.operands[0].name_id != st.name_id) {
    return false;
  }
  for (std::size_t k = 1; k < e.operands.size(); ++k) {
    if (e.operands[k].link != Op::Add) return false;
  }
  int slot = rt.slot_for(st.name_id);
  if (slot < 0 || !rt.vars[static_cast<std::size_t>(slot)].value.is_str() ||
      must_save_slot(rt, static_cast<std::size_t>(slot))) {
    return false;
  }
  std::vector<Value> pieces;
  pieces.reserve(e.operands.size() - 1);
  for (std::size_t k = 1; k < e.operands.size(); ++k) pieces.push_back(eval(rt, e.operands[k]));
  Value& target = rt.vars[static_cast<std::size_t>(slot)].value;
  if (target.str && target.str.use_count() == 1) {
    for (const Value& piece : pieces) append_text_form(*target.str, piece);
    return true;
  }
  std::string joined = text_form(target);
  for (const Value& piece : pieces) append_text_form(joined, piece);
  target = Value::string(std::move(joined));
  return true;
}

void assign(Runtime& rt, const Stmt& st) {
  double n = 0;
  if (st.expr.kind == ExprKind::Compiled && run_program(rt, *st.expr.program, n)) {
    if (st.expr.program->boolean) {
      env_set(rt, st.name_id, Value::boolean(n != 0));
    } else {
      env_set_number(rt, st.name_id, n);
    }
    return;
  }
  if (append_to_text(rt, st)) return;
  Value v = eval(rt, st.expr);
  if (v.kind == Kind::Num) {
    env_set_number(rt, st.name_id, v.num);
  } else {
    env_set(rt, st.name_id, std::move(v));
  }
}

// Executes line i and gives the index of the next line to execute.
std::size_t exec_line(Runtime& rt, std::size_t i) {
  const Stmt& st = statement_at(rt, i);
  switch (st.kind) {
    case StmtKind::Nop: return i + 1;
    case StmtKind::SkipBlock: return rt.block_end[i];
    case StmtKind::Print: print_value(rt, eval(rt, st.expr)); return i + 1;
    case StmtKind::Return:
      rt.returning = true;
      rt.ret = Value::null();
      return i + 1;
    case StmtKind::ReturnValue: {
      // The flag is set before the value is evaluated; a call inside the expression clears it
      // for its own body and puts it back.
      rt.returning = true;
      rt.ret = eval(rt, st.expr);
      return i + 1;
    }
    case StmtKind::If:
      if (eval_truth(rt, st.expr)) exec_range(rt, i + 1, rt.block_end[i]);
      return rt.block_end[i];
    case StmtKind::While: run_while(rt, st, i, rt.block_end[i]); return rt.block_end[i];
    case StmtKind::Assign: assign(rt, st); return i + 1;
    case StmtKind::Eval: eval(rt, st.expr); return i + 1;
  }
  return i + 1;
}

}  // namespace

void exec_range(Runtime& rt, std::size_t from, std::size_t to) {
  std::size_t i = from;
  std::size_t outer = rt.line;
  while (i < to && !rt.returning) {
    rt.line = i;
    i = exec_line(rt, i);
  }
  rt.line = outer;
}

}  // namespace luvex
