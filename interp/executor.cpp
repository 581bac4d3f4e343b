// Statement execution: each line's cached statement record is run in order; blocks are the
// lines indented deeper than their header.
#include <cstdio>
#include <string>

#include "interp/evaluator.h"
#include "interp/numeric.h"
#include "interp/parser.h"
#include "interp/runtime.h"

namespace luvex {
namespace {

const Stmt& statement_at(Runtime& rt, std::size_t i) {
  std::unique_ptr<Stmt>& cached = rt.stmts[i];
  if (!cached) cached = std::make_unique<Stmt>(parse_statement(rt, rt.lines[i].text));
  return *cached;
}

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
void run_while(Runtime& rt, const Stmt& st, std::size_t i, std::size_t end) {
  for (long runs = 0; runs < kMaxLoopRuns; ++runs) {
    if (!eval_truth(rt, st.expr)) return;
    exec_range(rt, i + 1, end);
    if (rt.returning) return;
  }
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
      Value v = eval(rt, st.expr);
      rt.ret = std::move(v);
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
  while (i < to) {
    if (rt.returning) return;
    i = exec_line(rt, i);
  }
}

}  // namespace luvex
