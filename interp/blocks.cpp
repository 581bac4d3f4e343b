// Compiling loops and function bodies to fused blocks, and running them.
#include "interp/blocks.h"

#include <algorithm>

#include "interp/variables.h"

namespace luvex {
namespace {

bool contains(const std::vector<int>& list, int item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void add_unique(std::vector<int>& list, int item) {
  if (!contains(list, item)) list.push_back(item);
}

void fuse_function(Runtime& rt, int func);

// The variables an expression names, its calls' arguments included.
void collect_names(const Expr& e, std::vector<int>& names) {
  if (e.kind == ExprKind::Var) add_unique(names, e.name_id);
  for (const Expr& operand : e.operands) collect_names(operand, names);
}

// Compiles the statements of a loop or a function body. Registers: the variables first, then one
// run counter per loop, then scratch.
class BlockCompiler final : public BlockScope {
 public:
  BlockCompiler(Runtime& rt, FusedBlock& block, bool in_function)
      : rt_(rt), block_(block), in_function_(in_function) {}

  int var_register(int name_id) const override {
    auto found = std::find(block_.var_names.begin(), block_.var_names.end(), name_id);
    return found == block_.var_names.end() ? -1
                                           : static_cast<int>(found - block_.var_names.begin());
  }

  bool can_call(int func, std::size_t nargs) override {
    if (nargs != rt_.funcs[static_cast<std::size_t>(func)].param_ids.size()) return false;
    FuseSlot& slot = rt_.fused_funcs[static_cast<std::size_t>(func)];
    if (slot.state == FuseState::Untried) fuse_function(rt_, func);
    // A function still compiling is one this body is part of: it is taken as fused, and if it
    // turns out not to be, every block that calls it is refused with it.
    if (slot.state == FuseState::Refused) return false;
    add_unique(block_.callees, func);
    return true;
  }

  // Surveys lines [from, to): counts the loops and, for a loop block, gives each variable a
  // register. False when a statement cannot be fused.
  bool survey(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Stmt& st = statement_at(rt_, i);
      switch (st.kind) {
        case StmtKind::Nop: continue;
        case StmtKind::SkipBlock: i = rt_.block_end[i] - 1; continue;
        case StmtKind::Return:
        case StmtKind::ReturnValue:
          if (!in_function_) return false;
          break;
        case StmtKind::While: ++loops_; break;
        case StmtKind::If: break;
        case StmtKind::Assign:
          if (!in_function_) add_unique(block_.var_names, st.name_id);
          break;
        case StmtKind::Print:
        case StmtKind::Eval: return false;
      }
      if (!in_function_) collect_names(st.expr, block_.var_names);
    }
    next_counter_ = static_cast<int>(block_.var_names.size());
    scratch_ = next_counter_ + loops_;
    block_.stored.assign(block_.var_names.size(), false);
    return scratch_ < kMaxNumRegisters - 1;
  }

  // Compiles lines [from, to) as exec_range would run them.
  bool statements(std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
      const Stmt& st = statement_at(rt_, i);
      std::size_t end = rt_.block_end[i];
      switch (st.kind) {
        case StmtKind::Nop: ++i; continue;
        case StmtKind::SkipBlock: i = end; continue;
        case StmtKind::Assign: {
          int reg = var_register(st.name_id);
          if (reg < 0 || static_kind(st.expr) != StaticKind::Number || !expr(st.expr)) return false;
          store_result(reg);
          block_.stored[static_cast<std::size_t>(reg)] = true;
          ++i;
          continue;
        }
        case StmtKind::If: {
          if (!expr(st.expr)) return false;
          std::size_t skip = conditional_jump(false);
          if (!statements(i + 1, end)) return false;
          land(skip);
          i = end;
          continue;
        }
        case StmtKind::While:
          if (!loop(i, next_counter_++, true)) return false;
          i = end;
          continue;
        case StmtKind::Return: emit(NumOp::RetNull, 0); ++i; continue;
        case StmtKind::ReturnValue:
          if (!return_value(st.expr)) return false;
          ++i;
          continue;
        case StmtKind::Print:
        case StmtKind::Eval: return false;
      }
    }
    return true;
  }

  // The loop of line i, counting its runs in register `counter`: the count is checked before the
  // condition is evaluated, as the statement does. (It is counted before the condition too;
  // nothing else reads it.) The check and the condition stand before the block and again after
  // it, where they jump back to its start.
  bool loop(std::size_t i, int counter, bool from_zero) {
    const Stmt& st = statement_at(rt_, i);
    if (from_zero) emit(NumOp::LoadK, counter, 0, 0);
    std::size_t capped = emit(NumOp::CountRun, counter, 0, static_cast<double>(rt_.max_loop_runs));
    if (!expr(st.expr)) return false;
    std::size_t done = conditional_jump(false);
    auto body = static_cast<int>(block_.code.size());
    if (!statements(i + 1, rt_.block_end[i])) return false;
    std::size_t capped_again =
        emit(NumOp::CountRun, counter, 0, static_cast<double>(rt_.max_loop_runs));
    if (!expr(st.expr)) return false;
    block_.code[conditional_jump(true)].name_id = body;
    land(capped);
    land(done);
    land(capped_again);
    return true;
  }

  int first_counter() { return next_counter_++; }

  void finish(NumOp last) { emit(last, 0); }

 private:
  std::size_t emit(NumOp op, int dst, int src = 0, double k = 0) {
    block_.code.push_back(NumIns{op, static_cast<std::uint8_t>(dst),
                                 static_cast<std::uint8_t>(src), 0, -1, k});
    return block_.code.size() - 1;
  }

  // Points the jump at `at` to the next instruction.
  void land(std::size_t at) { block_.code[at].name_id = static_cast<int>(block_.code.size()); }

  bool expr(const Expr& e) { return compile_block_expr(block_.code, e, scratch_, *this); }

  // A jump taken when the expression just compiled is true (`when`) or false; a comparison with
  // a constant becomes the jump itself.
  std::size_t conditional_jump(bool when) {
    NumIns& last = block_.code.back();
    if (last.dst == scratch_ && last.op >= NumOp::GeK && last.op <= NumOp::LtK) {
      NumOp first = when ? NumOp::JumpIfGeK : NumOp::JumpUnlessGeK;
      last.op = static_cast<NumOp>(static_cast<int>(first) +
                                   (static_cast<int>(last.op) - static_cast<int>(NumOp::GeK)));
      return block_.code.size() - 1;
    }
    return emit(when ? NumOp::JumpIfTrue : NumOp::JumpIfFalse, scratch_);
  }

  // Stores the expression just compiled in register reg. The last instruction of an expression
  // writes its result; when it reads nothing else of that register it writes reg directly.
  void store_result(int reg) {
    NumIns& last = block_.code.back();
    bool retarget = last.op == NumOp::Mov || last.op == NumOp::LoadK ||
                    (last.op >= NumOp::Add && last.op <= NumOp::LtK) || last.op == NumOp::And ||
                    last.op == NumOp::Or;
    if (retarget && last.dst == scratch_) {
      last.dst = static_cast<std::uint8_t>(reg);
    } else {
      emit(NumOp::Mov, reg, scratch_);
    }
  }

  bool return_value(const Expr& e) {
    StaticKind kind = static_kind(e);
    if (kind == StaticKind::Null) {
      emit(NumOp::RetNull, 0);
      return true;
    }
    if (!expr(e)) return false;
    NumOp op = kind == StaticKind::Number ? NumOp::Ret
               : kind == StaticKind::Truth ? NumOp::RetBool
                                           : NumOp::RetCall;
    NumIns& last = block_.code.back();
    if (op != NumOp::RetCall && last.op == NumOp::Mov && last.dst == scratch_) {
      // "return n": the value is returned from the variable's register.
      last = NumIns{op, last.src, 0, 0, -1, 0};
      return true;
    }
    emit(op, scratch_);
    return true;
  }

  Runtime& rt_;
  FusedBlock& block_;
  bool in_function_;
  int loops_ = 0;
  int next_counter_ = 0;
  int scratch_ = 0;
};

bool has_duplicates(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// A fused function that calls one found not to be fused is not fused either.
void refuse_callers_of_refused(Runtime& rt) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (FuseSlot& slot : rt.fused_funcs) {
      if (slot.state != FuseState::Ready) continue;
      for (int callee : slot.block->callees) {
        if (rt.fused_funcs[static_cast<std::size_t>(callee)].state == FuseState::Refused) {
          slot.state = FuseState::Refused;
          slot.block.reset();
          changed = true;
          break;
        }
      }
    }
  }
}

void fuse_function(Runtime& rt, int func) {
  FuseSlot& slot = rt.fused_funcs[static_cast<std::size_t>(func)];
  const Func& fn = rt.funcs[static_cast<std::size_t>(func)];
  slot.state = FuseState::Compiling;
  auto block = std::make_unique<FusedBlock>();
  block->var_names = fn.param_ids;
  BlockCompiler compiler(rt, *block, true);
  bool ok = !has_duplicates(fn.param_ids) && compiler.survey(fn.body_start, fn.body_end) &&
            compiler.statements(fn.body_start, fn.body_end);
  compiler.finish(NumOp::RetNull);  // falling off the end of the body yields null
  // The table of slots keeps its size while bodies compile, so `slot` still stands.
  if (ok) {
    slot.state = FuseState::Ready;
    slot.block = std::move(block);
  } else {
    slot.state = FuseState::Refused;
    refuse_callers_of_refused(rt);
  }
}

void fuse_loop(Runtime& rt, std::size_t i) {
  auto block = std::make_unique<FusedBlock>();
  BlockCompiler compiler(rt, *block, false);
  bool ok = compiler.survey(i, rt.block_end[i]);
  if (ok) {
    block->counter = compiler.first_counter();
    ok = compiler.loop(i, block->counter, false);
    compiler.finish(NumOp::End);
  }
  for (int callee : block->callees) {
    ok = ok && rt.fused_funcs[static_cast<std::size_t>(callee)].state == FuseState::Ready;
  }
  FuseSlot& slot = rt.fused_loops[i];
  slot.state = ok ? FuseState::Ready : FuseState::Refused;
  if (ok) slot.block = std::move(block);
}

// Adds the parameter names of `func` and of every function it may call to `names`.
void reach(const Runtime& rt, int func, std::vector<int>& seen, std::vector<int>& names) {
  if (contains(seen, func)) return;
  seen.push_back(func);
  for (int id : rt.funcs[static_cast<std::size_t>(func)].param_ids) add_unique(names, id);
  const FuseSlot& slot = rt.fused_funcs[static_cast<std::size_t>(func)];
  if (slot.block == nullptr) return;  // not reached: a fused block calls only fused functions
  for (int callee : slot.block->callees) reach(rt, callee, seen, names);
}

// True when binding the parameters of every function the block may reach cannot meet the
// 512-variable cap: the names that no variable has yet all fit.
bool parameters_fit(const Runtime& rt, FusedBlock& block, int own_func) {
  if (!block.bound_names_known) {
    std::vector<int> seen;
    if (own_func >= 0) reach(rt, own_func, seen, block.bound_names);
    for (int callee : block.callees) reach(rt, callee, seen, block.bound_names);
    block.bound_names_known = true;
  }
  std::size_t fresh = 0;
  for (int id : block.bound_names) fresh += rt.slot_for(id) < 0 ? 1 : 0;
  return rt.nvars() + fresh <= kMaxVars;
}

Value result_value(Exit exit, double out) {
  switch (exit) {
    case Exit::Number: return Value::number(out);
    case Exit::Truth: return Value::boolean(out != 0);
    default: return Value::null();
  }
}

}  // namespace

bool run_fused_loop(Runtime& rt, std::size_t i, long runs) {
  FuseSlot& slot = rt.fused_loops[i];
  if (slot.state == FuseState::Untried) fuse_loop(rt, i);
  if (slot.state != FuseState::Ready) return false;
  FusedBlock& block = *slot.block;
  double r[kMaxNumRegisters];
  for (std::size_t k = 0; k < block.var_names.size(); ++k) {
    int at = rt.slot_for(block.var_names[k]);
    if (at < 0) return false;
    const Value& v = rt.vars[static_cast<std::size_t>(at)].value;
    if (v.kind != Kind::Num) return false;
    r[k] = v.num;
  }
  if (!parameters_fit(rt, block, -1)) return false;
  r[block.counter] = static_cast<double>(runs);
  double out = 0;
  run_code(rt, block.code.data(), r, out);
  for (std::size_t k = 0; k < block.var_names.size(); ++k) {
    if (block.stored[k]) env_set_number(rt, block.var_names[k], r[k]);
  }
  return true;
}

bool run_fused_function(Runtime& rt, int func, const Value* args, std::size_t nargs,
                        Value& result) {
  FuseSlot& slot = rt.fused_funcs[static_cast<std::size_t>(func)];
  if (slot.state == FuseState::Untried) fuse_function(rt, func);
  if (slot.state != FuseState::Ready) return false;
  std::size_t nparams = rt.funcs[static_cast<std::size_t>(func)].param_ids.size();
  if (nargs < nparams) return false;
  double r[kMaxNumRegisters];
  for (std::size_t k = 0; k < nparams; ++k) {
    if (args[k].kind != Kind::Num) return false;
    r[k] = args[k].num;
  }
  FusedBlock& block = *rt.fused_funcs[static_cast<std::size_t>(func)].block;
  if (!parameters_fit(rt, block, func)) return false;
  double out = 0;
  ++rt.call_depth;
  Exit exit = run_code(rt, block.code.data(), r, out);
  --rt.call_depth;
  result = result_value(exit, out);
  return true;
}

Exit call_fused(Runtime& rt, int func, const double* args, int nargs, double& out) {
  if (rt.call_depth >= rt.max_call_depth || stack_is_low(rt)) {
    if (rt.trace)
      rt.trace->report(TraceEvent::DepthLimit, rt.line,
                       rt.funcs[static_cast<std::size_t>(func)].name);
    out = 0;
    return Exit::Null;
  }
  const FusedBlock& block = *rt.fused_funcs[static_cast<std::size_t>(func)].block;
  double r[kMaxNumRegisters];
  // Most calls pass one to three numbers: those are copied without a call to memcpy.
  switch (nargs) {
    case 3: r[2] = args[2]; [[fallthrough]];
    case 2: r[1] = args[1]; [[fallthrough]];
    case 1: r[0] = args[0]; [[fallthrough]];
    case 0: break;
    default: std::copy(args, args + nargs, r); break;
  }
  ++rt.call_depth;
  Exit exit = run_code(rt, block.code.data(), r, out);
  --rt.call_depth;
  return exit;
}

}  // namespace luvex
