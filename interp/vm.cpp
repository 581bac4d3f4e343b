// The VM's frames, loops and dispatch loop.
#include "interp/vm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interp/builtins.h"
#include "interp/compiler.h"
#include "interp/numeric_exec.h"
#include "interp/numeric_form.h"
#include "interp/numeric_region.h"
#include "interp/native/native_tier.h"
#include "interp/ops.h"
#include "interp/variables.h"

namespace luvex {
namespace {

const Value kNull;

struct Frame {
  std::size_t end = 0;        // one past the last line of the body (of the program, at the bottom)
  std::size_t base = 0;       // the frame's first register
  std::size_t loop_base = 0;  // the frame's first loop record
  // Where the caller goes on: its line and the Call instruction.
  std::size_t ret_line = 0;
  const Ins* ret_pc = nullptr;
  // The caller's dynamic scope, put back when the call ends.
  std::size_t undo_base = 0;
  std::size_t nvars_base = 0;
  std::size_t saved_nvars = 0;
  std::uint64_t saved_serial = 0;
};

struct Loop {
  std::size_t line = 0;  // the `while` line
  std::size_t end = 0;   // one past the last line of its block
  long runs = 0;         // runs of the block so far
  // The runs at which the head looks further: the cap, and first the end of the first run,
  // when a loop of numbers goes on in its numeric form.
  long check = 0;
};

[[gnu::noinline]] const Value& undefined(const Runtime& rt, std::int32_t name_id) {
  if (rt.trace != nullptr) trace_event(rt, TraceEvent::UndefinedName, rt.names.name(name_id));
  return kNull;
}

[[gnu::always_inline]] inline const Value& variable(const Runtime& rt, std::int32_t name_id) {
  int slot = rt.slot_of[static_cast<std::size_t>(name_id)];
  if (slot < 0) [[unlikely]] return undefined(rt, name_id);
  return rt.vars[static_cast<std::size_t>(slot)].value;
}

[[gnu::always_inline]] inline const Value& operand(const Runtime& rt, const Value* r,
                                                   const Value* k, Mode m, std::int32_t x) {
  if (m == Mode::Reg) return r[x];
  if (m == Mode::Const) return k[x];
  return variable(rt, x);
}

[[gnu::always_inline]] inline void store_value(Runtime& rt, Value* r, Mode m, std::int32_t x,
                                               Value&& v) {
  if (m == Mode::Reg) {
    r[x] = std::move(v);
  } else {
    env_set(rt, x, std::move(v));
  }
}

[[gnu::always_inline]] inline void store_number(Runtime& rt, Value* r, Mode m, std::int32_t x,
                                                double n) {
  if (m == Mode::Reg) {
    r[x].set_number(n);
  } else {
    env_set_number(rt, x, n);
  }
}

[[gnu::always_inline]] inline void store_boolean(Runtime& rt, Value* r, Mode m, std::int32_t x,
                                                 bool b) {
  if (m == Mode::Reg) {
    r[x].set_boolean(b);
  } else {
    env_set(rt, x, Value::boolean(b));
  }
}

// The comparison `op` (Eq .. Lt) of two values.
[[gnu::always_inline]] inline bool compare(Opcode op, const Value& x, const Value& y) {
  switch (op) {
    case Opcode::Eq:
    case Opcode::Ne: {
      bool same = x.kind == Kind::Num && y.kind == Kind::Num ? same_number_text(x.num, y.num)
                                                             : same_text_form(x, y);
      return same == (op == Opcode::Eq);
    }
    case Opcode::Ge: return order(Order::Ge, vnumof(x), vnumof(y));
    case Opcode::Le: return order(Order::Le, vnumof(x), vnumof(y));
    case Opcode::Gt: return order(Order::Gt, vnumof(x), vnumof(y));
    default: return order(Order::Lt, vnumof(x), vnumof(y));
  }
}

class Machine {
 public:
  explicit Machine(Runtime& rt)
      : rt_(rt), forms_(rt), native_(NativeTier::create(rt, forms_)), call_forms_(rt.funcs.size()) {
    Frame bottom;
    bottom.end = rt.lines.size();
    frames_.reserve(64);
    frames_.push_back(bottom);
    regs_.resize(64);
    regs_size_ = regs_.size();
    for (const Builtin& row : builtin_table()) {
      NumBuiltin which;
      numeric_rows_.push_back(numeric_builtin(row.name, which) ? static_cast<std::uint8_t>(which) : kNotNumeric);
    }
    set_base(0);
    note_loops();
  }

  void run();

 private:
  const Value& var(std::int32_t name_id) const { return operand(rt_, r_, k_, Mode::Var, name_id); }

  void store(Mode m, std::int32_t x, Value&& v) { store_value(rt_, r_, m, x, std::move(v)); }

  void release(Value* from, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
      from[k].drop_text();
    }
  }

  // Starts line `line` of the innermost frame at instruction `at`.
  [[gnu::always_inline]] void start(std::size_t line, std::size_t at) {
    line_ = line;
    rt_.line = line;
    const LineProgram* program = rt_.programs[line].get();
    if (program == nullptr || program->registers > window_) [[unlikely]] program = prepare(line);
    program_ = program;
    k_ = program->consts.data();
    pc_ = program->code.data() + at;
  }

  // Compiles the line the first time it runs, and widens the register file for it.
  [[gnu::noinline]] const LineProgram* prepare(std::size_t line) {
    std::unique_ptr<LineProgram>& slot = rt_.programs[line];
    if (!slot) slot = std::make_unique<LineProgram>(compile_line(rt_, line));
    std::size_t need = base_ + static_cast<std::size_t>(slot->registers);
    if (regs_.size() < need) regs_.resize(std::max(need, regs_.size() * 2));
    regs_size_ = regs_.size();
    set_base(base_);
    return slot.get();
  }

  void set_base(std::size_t base) {
    base_ = base;
    r_ = regs_.data() + base;
    window_ = static_cast<std::int32_t>(regs_size_ - base);
  }

  // The innermost frame's innermost loop, as go() looks at it.
  void note_loops() {
    if (nloops_ > frames_.back().loop_base) {
      loop_end_ = loops_.back().end;
      loop_line_ = loops_.back().line;
    } else {
      loop_end_ = kNoLine;
    }
    frame_end_ = frames_.back().end;
  }

  // Ends the innermost loop; gives the line after its block.
  std::size_t end_loop() {
    std::size_t end = loops_.back().end;
    rt_.loop_steps += static_cast<std::uint64_t>(loops_.back().runs);
    loops_.pop_back();
    --nloops_;
    note_loops();
    return end;
  }

  // Goes on at `line`: back to the head of the innermost loop at the end of its block, out of the
  // function at the end of its body. False when the program has ended.
  [[gnu::always_inline]] bool go(std::size_t line) {
    if (line == loop_end_) {
      start(loop_line_, 1);
      return true;
    }
    if (line < frame_end_) [[likely]] {
      start(line, 0);
      return true;
    }
    return leave();
  }

  [[gnu::noinline]] bool leave() {
    if (calls_ == 0) return false;
    Value null;
    end_call(null);
    return true;
  }

  // Calls user function `func` with the `count` arguments in the registers from `args`. Each
  // parameter whose name no variable has becomes a new slot of the callee's frame, dropped when
  // the call ends; one that names a caller's variable saves it in the undo log first, as any
  // store of the body would.
  [[gnu::always_inline]] void call(std::int32_t func, Value* args, std::int32_t count) {
    const Func& fn = rt_.funcs[static_cast<std::size_t>(func)];
    std::size_t base = base_ + static_cast<std::size_t>(program_->registers);
    std::size_t nvars = rt_.vars.size();
    frames_.push_back(Frame{fn.body_end, base, nloops_, line_, pc_, rt_.undo.size(), nvars,
                            rt_.frame_nvars, rt_.frame_serial});
    ++calls_;
    rt_.frame_nvars = nvars;
    rt_.frame_serial = ++rt_.next_serial;
    ++rt_.call_depth;
    const int* ids = fn.param_ids.data();
    auto nparams = static_cast<std::int32_t>(fn.param_ids.size());
    std::int32_t given = std::min(count, nparams);
    for (std::int32_t k = 0; k < given; ++k) bind_param(ids[k], std::move(args[k]));
    for (std::int32_t k = given; k < nparams; ++k) bind_param(ids[k], Value());
    if (count > nparams) release(args + nparams, count - nparams);
    set_base(base);
    loop_end_ = kNoLine;
    frame_end_ = fn.body_end;
    go(fn.body_start);  // an empty body ends the call at once
  }

  [[gnu::always_inline]] void bind_param(int id, Value&& arg) {
    int slot = rt_.slot_of[static_cast<std::size_t>(id)];
    if (slot < 0) {
      if (rt_.vars.size() < kMaxVars) [[likely]] {
        rt_.slot_of[static_cast<std::size_t>(id)] = static_cast<int>(rt_.vars.size());
        rt_.vars.push_back(id, std::move(arg), rt_.frame_serial);
        return;
      }
      env_set(rt_, id, std::move(arg));
      return;
    }
    // A name the caller has (the caller's own parameter, in a recursion): its value is saved in
    // the undo log and the argument takes the slot, as the body's first store would.
    auto s = static_cast<std::size_t>(slot);
    Var& var = rt_.vars[s];
    if (s < rt_.frame_nvars && var.stamp != rt_.frame_serial) {
      rt_.undo.push_back(UndoEntry{s, std::move(var.value), var.stamp});
      var.stamp = rt_.frame_serial;
    }
    var.value = std::move(arg);
  }

  // Ends the innermost call with the value in `result`, which it takes: the caller's variables
  // are put back as they were and the caller goes on after its Call instruction.
  void end_call(Value& result) {
    const Frame& frame = frames_.back();
    restore_caller_vars(rt_, frame.nvars_base, frame.undo_base);
    if (nloops_ > frame.loop_base) [[unlikely]] drop_loops(frame.loop_base);
    --rt_.call_depth;
    rt_.frame_nvars = frame.saved_nvars;
    rt_.frame_serial = frame.saved_serial;
    line_ = frame.ret_line;
    rt_.line = line_;
    program_ = rt_.programs[line_].get();
    k_ = program_->consts.data();
    pc_ = frame.ret_pc;
    frames_.pop_back();
    --calls_;
    const Frame& caller = frames_.back();
    set_base(caller.base);
    frame_end_ = caller.end;
    if (nloops_ > caller.loop_base) {
      loop_end_ = loops_.back().end;
      loop_line_ = loops_.back().line;
    } else {
      loop_end_ = kNoLine;
    }
    // A Call's result always goes to a register.
    r_[pc_->a] = std::move(result);
    ++pc_;
  }

  // The loops of a call that returned from inside them end with it.
  [[gnu::noinline]] void drop_loops(std::size_t loop_base) {
    for (std::size_t k = loop_base; k < loops_.size(); ++k) {
      rt_.loop_steps += static_cast<std::uint64_t>(loops_[k].runs);
    }
    loops_.resize(loop_base);
    nloops_ = loop_base;
  }

  void append(const Ins& in) {
    Value* pieces = r_ + in.c;
    int slot = rt_.slot_for(in.a);
    if (slot >= 0) {
      // Numbers all the way are a sum, from the left.
      const Value& target = rt_.vars[static_cast<std::size_t>(slot)].value;
      if (target.kind == Kind::Num) {
        double sum = target.num;
        std::int32_t k = 0;
        for (; k < in.count && pieces[k].kind == Kind::Num; ++k) sum = arith(Arith::Add, sum, pieces[k].num);
        if (k == in.count) {
          env_set_number(rt_, in.a, sum);
          return;
        }
      }
    }
    if (slot >= 0 && rt_.vars[static_cast<std::size_t>(slot)].value.is_str() &&
        !must_save_slot(rt_, static_cast<std::size_t>(slot))) {
      Value& target = rt_.vars[static_cast<std::size_t>(slot)].value;
      for (std::int32_t k = 0; k < in.count; ++k) concatenate(target, pieces[k]);
    } else {
      Value acc = var(in.a);
      for (std::int32_t k = 0; k < in.count; ++k) add_values(acc, pieces[k]);
      env_set(rt_, in.a, std::move(acc));
    }
    release(pieces, in.count);
  }

  // Each packed operand joins the running value by its operator, as the instruction of that
  // operator would join it; a term's factors or the right side of its comparison join the term
  // first, which then joins the running value. A call's arguments are read in order and the
  // built-in is called as CallBuiltin calls it.
  [[gnu::noinline]] void fold(Value& acc, const PackedOperands& run) {
    Value term;
    Opcode term_op = Opcode::Add;
    bool in_term = false;
    const std::vector<std::uint32_t>& items = run.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::uint32_t item = items[i];
      Value own;
      const Value* read = &own;
      if (PackedOperands::is_call(item)) {
        const PackedOperands::Call& c = run.calls[static_cast<std::size_t>(PackedOperands::index_of(item))];
        Value args[kMaxCallArgs];
        for (std::size_t k = 0; k < c.args; ++k) args[k] = leaf_value(run, items[++i]);
        own = call_row(c.row, args, c.args);
      } else if (!PackedOperands::is_number(item) && !PackedOperands::is_constant(item) &&
                 !PackedOperands::negated(item) && !PackedOperands::inverted(item)) {
        read = &variable(rt_, PackedOperands::index_of(item));
      } else {
        own = leaf_value(run, item);
      }
      const Value& y = *read;
      Opcode op = PackedOperands::op_of(item);
      if (in_term && !PackedOperands::starts_term(item) && (is_factor_op(op) || is_comparison_op(op))) {
        join(term, op, y);
        // A comparison is a term of two operands.
        if (is_comparison_op(op)) {
          join(acc, term_op, term);
          in_term = false;
        }
        continue;
      }
      if (in_term) join(acc, term_op, term);
      in_term = PackedOperands::starts_term(item);
      if (in_term) {
        term = y;
        term_op = op;
      } else {
        join(acc, op, y);
      }
    }
    if (in_term) join(acc, term_op, term);
  }

  // A packed leaf's value: a number, a constant or a variable, under its prefix.
  Value leaf_value(const PackedOperands& run, std::uint32_t item) {
    auto index = static_cast<std::size_t>(PackedOperands::index_of(item));
    Value v;
    if (PackedOperands::is_number(item)) {
      v = Value::number(run.numbers[index]);
    } else if (PackedOperands::is_constant(item)) {
      v = run.constant(index);
    } else {
      v = variable(rt_, PackedOperands::index_of(item));
    }
    if (PackedOperands::negated(item)) return Value::number(-vnumof(v));
    if (PackedOperands::inverted(item)) return Value::boolean(!truth_of(v));
    return v;
  }

  static void join(Value& acc, Opcode op, const Value& y) {
    switch (op) {
      case Opcode::Add:
        if (acc.kind == Kind::Num && y.kind == Kind::Num) {
          acc.set_number(arith(Arith::Add, acc.num, y.num));
        } else {
          add_values(acc, y);
        }
        return;
      case Opcode::Sub: acc.set_number(arith(Arith::Sub, vnumof(acc), vnumof(y))); return;
      case Opcode::Mul: acc.set_number(arith(Arith::Mul, vnumof(acc), vnumof(y))); return;
      case Opcode::Div: acc.set_number(arith(Arith::Div, vnumof(acc), vnumof(y))); return;
      case Opcode::Mod: acc.set_number(arith(Arith::Mod, vnumof(acc), vnumof(y))); return;
      case Opcode::And: acc.set_boolean(truth_of(acc) && truth_of(y)); return;
      case Opcode::Or: acc.set_boolean(truth_of(acc) || truth_of(y)); return;
      default: acc.set_boolean(compare(op, acc, y)); return;  // Eq .. Lt
    }
  }

  void print(const Value& v) {
    if (v.is_str()) {
      std::string_view text = v.text();
      std::fwrite(text.data(), 1, text.size(), rt_.out);
      std::fputc('\n', rt_.out);
      return;
    }
    std::string line = text_form(v);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), rt_.out);
  }

  Value call_builtin(const Ins& in) { return call_row(in.b, r_ + in.c, in.count); }

  // Whether built-in row `row` is a numeric one (numeric_form.h), and which.
  bool numeric_row(std::int32_t row, NumBuiltin& which) const {
    std::uint8_t k = numeric_rows_[static_cast<std::size_t>(row)];
    which = static_cast<NumBuiltin>(k);
    return k != kNotNumeric;
  }

  static bool numbers_only(const Value* args, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
      if (args[k].kind != Kind::Num) return false;
    }
    return true;
  }

  // A numeric built-in on numbers, as its row computes it (numbers have no text to release); a
  // NaN is reported to the trace as the row's call would report it.
  double numeric_builtin_call(NumBuiltin which, std::int32_t row, const Value* args, std::int32_t count) {
    double numbers[2] = {count > 0 ? args[0].num : 0.0, count > 1 ? args[1].num : 0.0};
    double n = apply_builtin(which, numbers, count);
    if (rt_.trace != nullptr && std::isnan(n)) {
      trace_event(rt_, TraceEvent::BuiltinRefused, builtin_table()[static_cast<std::size_t>(row)].name);
    }
    return n;
  }

  // Built-in `row` of the table on the `count` arguments from `args`, which it releases.
  Value call_row(std::int32_t row_index, Value* args, std::int32_t count) {
    const Builtin& row = builtin_table()[static_cast<std::size_t>(row_index)];
    Value result = row.fn(rt_, CallArgs(std::span<Value>(args, static_cast<std::size_t>(count))));
    release(args, count);
    if (rt_.trace != nullptr &&
        ((row.result == Kind::Bool && result.kind == Kind::Bool && !result.truth()) ||
         (row.result == Kind::Num && result.kind == Kind::Num && std::isnan(result.num)))) {
      trace_event(rt_, TraceEvent::BuiltinRefused, row.name);
    }
    return result;
  }

  enum class RegionRun { NotRun, Ended, Handed };

  // Runs the innermost loop in its numeric form when it has one and its variables allow it now:
  // Ended when the loop has ended, Handed when the VM goes on inside it where the form stopped.
  [[gnu::noinline]] RegionRun run_region() {
    Loop& loop = loops_.back();
    const NumProgram* p = forms_.loop(loop.line);
    if (p == nullptr || !enter_region(rt_, *p, region_)) return RegionRun::NotRun;
    region_.runs = loop.runs;
    region_.check = loop.check;
    handback_.handed = false;
    if (native_ == nullptr || !native_->run_loop(*p, region_, handback_)) {
      exec_.run_loop(rt_, forms_, *p, region_, handback_);
    }
    ++rt_.counts.numeric_loops;
    leave_region(*p, region_);
    loop.runs = region_.runs;
    loop.check = region_.check;
    if (!handback_.handed) return RegionRun::Ended;
    ++rt_.counts.handbacks;
    for (const HandedLoop& inner : handback_.loops) {
      loops_.push_back(Loop{inner.line, inner.end, inner.runs, inner.check});
      ++nloops_;
    }
    note_loops();
    start(handback_.line, handback_.at_head ? 1 : 0);
    return RegionRun::Handed;
  }

  // Calls user function `func` in its numeric form when it has one and its arguments are
  // numbers; false when the VM makes the call.
  [[gnu::always_inline]] bool numeric_call(std::int32_t func, const Value* args, std::int32_t count,
                                           double& result) {
    const CallForm& form = call_forms_[static_cast<std::size_t>(func)];
    if (form.state == CallForm::No) return false;
    for (std::int32_t k = 0; k < count; ++k) {
      if (args[k].kind != Kind::Num) return false;
    }
    return try_numeric_call(func, args, count, result);
  }

  [[gnu::noinline]] bool try_numeric_call(std::int32_t func, const Value* args, std::int32_t count,
                                          double& result) {
    CallForm& form = call_forms_[static_cast<std::size_t>(func)];
    if (form.state == CallForm::Unknown) {
      form.program = forms_.function(func);
      form.state = form.program != nullptr ? CallForm::Yes : CallForm::No;
      if (form.state == CallForm::No) return false;
      if (native_ != nullptr) form.native = native_->function(func);
    }
    if (count < form.program->nparams) return false;
    if (form.native != nullptr) {
      // The call's frame, as NumericExec::call makes it.
      NativeCtx ctx;
      ctx.depth = rt_.call_depth + 1;
      ctx.max_depth = std::min<std::int64_t>(rt_.max_call_depth, rt_.call_depth + kNativeDepth);
      ctx.room = static_cast<std::int64_t>(kMaxVars - rt_.vars.size()) - form.native->need;
      if (ctx.room < 0) return false;
      std::uint64_t serial = rt_.next_serial;
      std::uint64_t steps = rt_.loop_steps;
      ++rt_.next_serial;
      result = native_invoke(*form.native, &ctx, args);
      if (ctx.failed == 0) [[likely]] {
        ++rt_.counts.numeric_calls;
        ++rt_.counts.native_calls;
        return true;
      }
      rt_.next_serial = serial;
      rt_.loop_steps = steps;
    } else {
      double numbers[kMaxCallArgs];
      for (std::int32_t k = 0; k < count; ++k) numbers[k] = args[k].num;
      if (exec_.call(rt_, forms_, func, numbers, result)) {
        ++rt_.counts.numeric_calls;
        return true;
      }
    }
    // So that a call meeting the depth limit is not tried again at every depth.
    form.state = CallForm::No;
    return false;
  }

  // Per function: whether it has a numeric form, and which.
  struct CallForm {
    enum State : std::uint8_t { Unknown, Yes, No };
    State state = Unknown;
    const NumProgram* program = nullptr;
    const NativeFunction* native = nullptr;
  };

  Runtime& rt_;
  NumericForms forms_;
  std::unique_ptr<NativeTier> native_;
  NumericExec exec_;
  Region region_;
  Handback handback_;
  std::vector<CallForm> call_forms_;
  static constexpr std::uint8_t kNotNumeric = 255;
  std::vector<std::uint8_t> numeric_rows_;  // per built-in row: its NumBuiltin, or kNotNumeric
  std::vector<Frame> frames_;
  std::size_t calls_ = 0;   // frames_.size() - 1: the calls in progress
  std::size_t nloops_ = 0;  // loops_.size()
  std::vector<Loop> loops_;
  std::vector<Value> regs_;
  std::size_t regs_size_ = 0;  // regs_.size()
  static constexpr std::size_t kNoLine = ~std::size_t{0};
  std::size_t line_ = 0;
  std::size_t loop_end_ = kNoLine;  // the end of the innermost frame's innermost loop, if any
  std::size_t loop_line_ = 0;       // and its line
  std::size_t frame_end_ = 0;       // the end of the innermost frame's lines
  std::size_t base_ = 0;            // the innermost frame's first register
  std::int32_t window_ = 0;         // registers from base_ to the end of the file
  const LineProgram* program_ = nullptr;
  const Ins* pc_ = nullptr;
  Value* r_ = nullptr;
  const Value* k_ = nullptr;
};

void Machine::run() {
  if (!go(0)) return;
  // The position is kept in locals while instructions run, and in the members across the calls
  // that move it.
  const Ins* pc = pc_;
  Value* R = r_;
  const Value* K = k_;
  Runtime& rt = rt_;
#define SAVE() (pc_ = pc)
#define LOAD() (pc = pc_, R = r_, K = k_)
#define opnd(m, x) operand(rt, R, K, m, x)
#define grab(m, x) ((m) == Mode::Reg ? std::move(R[x]) : Value(operand(rt, R, K, m, x)))
#define put(m, x, v) store_value(rt, R, m, x, v)
#define put_number(m, x, n) store_number(rt, R, m, x, n)
#define put_boolean(m, x, b) store_boolean(rt, R, m, x, b)
  static const void* const kLabels[] = {
#define LUVEX_LABEL(name, numeric) &&op_##name,
      LUVEX_INSTRUCTIONS(LUVEX_LABEL)
#undef LUVEX_LABEL
  };
#define DISPATCH() goto* kLabels[static_cast<std::size_t>(pc->op)]
#define NEXT()  \
  do {          \
    ++pc;      \
    DISPATCH(); \
  } while (0)
#define GO(line)           \
  do {                     \
    SAVE();                \
    if (!go(line)) return; \
    LOAD();                \
    DISPATCH();            \
  } while (0)
#define B opnd(pc->mb, pc->b)
#define C opnd(pc->mc, pc->c)
  DISPATCH();

op_Move: {
  const Value& x = B;
  if (x.kind == Kind::Num) {
    put_number(pc->ma, pc->a, x.num);
  } else if (pc->ma == Mode::Reg && pc->mb != Mode::Reg) {
    R[pc->a] = x;
  } else {
    put(pc->ma, pc->a, grab(pc->mb, pc->b));
  }
  NEXT();
}
op_Add: {
  const Value& x = B;
  const Value& y = C;
  if (x.kind == Kind::Num && y.kind == Kind::Num) {
    put_number(pc->ma, pc->a, arith(Arith::Add, x.num, y.num));
  } else if (pc->mb != Mode::Reg && (x.is_str() || y.is_str())) {
    put(pc->ma, pc->a, joined_texts(x, y));
  } else {
    Value left = grab(pc->mb, pc->b);
    add_values(left, y);
    put(pc->ma, pc->a, std::move(left));
  }
  NEXT();
}
#define LUVEX_ARITH(name)                                                        \
  op_##name : {                                                                  \
    double n = arith(Arith::name, vnumof(B), vnumof(C));                         \
    put_number(pc->ma, pc->a, n);                                            \
    NEXT();                                                                      \
  }
LUVEX_ARITH(Sub)
LUVEX_ARITH(Mul)
LUVEX_ARITH(Div)
LUVEX_ARITH(Mod)
#undef LUVEX_ARITH
// The forms for operand modes: the same work as the plain instructions above.
#define LUVEX_BODY_Add                                                           \
  if (x.kind == Kind::Num && y.kind == Kind::Num) {                              \
    put_number(pc->ma, pc->a, arith(Arith::Add, x.num, y.num));                  \
  } else if (pc->mb != Mode::Reg && (x.is_str() || y.is_str())) {                \
    put(pc->ma, pc->a, joined_texts(x, y));                                      \
  } else {                                                                       \
    Value left = grab(pc->mb, pc->b);                                            \
    add_values(left, y);                                                         \
    put(pc->ma, pc->a, std::move(left));                                         \
  }
#define LUVEX_BODY_ARITH(name) put_number(pc->ma, pc->a, arith(Arith::name, vnumof(x), vnumof(y)));
#define LUVEX_BODY_Sub LUVEX_BODY_ARITH(Sub)
#define LUVEX_BODY_Mul LUVEX_BODY_ARITH(Mul)
#define LUVEX_BODY_Div LUVEX_BODY_ARITH(Div)
#define LUVEX_BODY_Mod LUVEX_BODY_ARITH(Mod)
#define LUVEX_BODY_ORDER(name) put_boolean(pc->ma, pc->a, order(Order::name, vnumof(x), vnumof(y)));
#define LUVEX_BODY_Ge LUVEX_BODY_ORDER(Ge)
#define LUVEX_BODY_Le LUVEX_BODY_ORDER(Le)
#define LUVEX_BODY_Gt LUVEX_BODY_ORDER(Gt)
#define LUVEX_BODY_Lt LUVEX_BODY_ORDER(Lt)
#define LUVEX_FORM(op, shape, X, Y) \
  op_##op##_##shape : {             \
    const Value& x = X;             \
    const Value& y = Y;             \
    LUVEX_BODY_##op                 \
    NEXT();                         \
  }
#define LUVEX_FORMS(op)                                       \
  LUVEX_FORM(op, VK, variable(rt, pc->b), K[pc->c])           \
  LUVEX_FORM(op, RK, R[pc->b], K[pc->c])                      \
  LUVEX_FORM(op, VV, variable(rt, pc->b), variable(rt, pc->c)) \
  LUVEX_FORM(op, VR, variable(rt, pc->b), R[pc->c])           \
  LUVEX_FORM(op, RV, R[pc->b], variable(rt, pc->c))           \
  LUVEX_FORM(op, RR, R[pc->b], R[pc->c])
LUVEX_FORMS(Add)
LUVEX_FORMS(Sub)
LUVEX_FORMS(Mul)
LUVEX_FORMS(Div)
LUVEX_FORMS(Mod)
LUVEX_FORMS(Ge)
LUVEX_FORMS(Le)
LUVEX_FORMS(Gt)
LUVEX_FORMS(Lt)
#undef LUVEX_FORMS
#undef LUVEX_FORM
#undef LUVEX_BODY_Add
#undef LUVEX_BODY_ARITH
#undef LUVEX_BODY_Sub
#undef LUVEX_BODY_Mul
#undef LUVEX_BODY_Div
#undef LUVEX_BODY_Mod
#undef LUVEX_BODY_ORDER
#undef LUVEX_BODY_Ge
#undef LUVEX_BODY_Le
#undef LUVEX_BODY_Gt
#undef LUVEX_BODY_Lt
op_Eq:
op_Ne:
op_Ge:
op_Le:
op_Gt:
op_Lt: {
  bool holds = compare(pc->op, B, C);
  put_boolean(pc->ma, pc->a, holds);
  NEXT();
}
op_And: {
  bool both = truth_of(B) && truth_of(C);
  put_boolean(pc->ma, pc->a, both);
  NEXT();
}
op_Or: {
  bool either = truth_of(B) || truth_of(C);
  put_boolean(pc->ma, pc->a, either);
  NEXT();
}
op_Neg: {
  double n = -vnumof(B);
  put_number(pc->ma, pc->a, n);
  NEXT();
}
op_Not: {
  bool b = !truth_of(B);
  put_boolean(pc->ma, pc->a, b);
  NEXT();
}
op_Call: {
  Value* args = R + pc->c;
  if (rt_.call_depth >= rt_.max_call_depth || out_of_steps(rt_)) {
    release(args, pc->count);
    if (rt_.trace != nullptr) {
      trace_event(rt_, TraceEvent::DepthLimit, rt_.funcs[static_cast<std::size_t>(pc->b)].name);
    }
    put(pc->ma, pc->a, Value::null());
    NEXT();
  }
  double n;
  if (numeric_call(pc->b, args, pc->count, n)) {
    put_number(pc->ma, pc->a, n);
    NEXT();
  }
  SAVE();
  call(pc->b, args, pc->count);
  LOAD();
  DISPATCH();
}
op_CallBuiltin: {
  // A numeric built-in on numbers is computed on them straight away.
  NumBuiltin which;
  if (numeric_row(pc->b, which) && numbers_only(R + pc->c, pc->count)) {
    double n = numeric_builtin_call(which, pc->b, R + pc->c, pc->count);
    put_number(pc->ma, pc->a, n);
    NEXT();
  }
  put(pc->ma, pc->a, call_builtin(*pc));
  NEXT();
}
op_CallNothing: {
  release(R + pc->c, pc->count);
  if (rt_.trace != nullptr) trace_event(rt_, TraceEvent::UnknownCall, rt_.names.name(pc->b));
  put(pc->ma, pc->a, Value::null());
  NEXT();
}
op_Append:
  append(*pc);
  NEXT();
op_Fold:
  fold(R[pc->a], *program_->packed[static_cast<std::size_t>(pc->b)]);
  NEXT();
op_Print:
  print(B);
  if (pc->mb == Mode::Reg) release(R + pc->b, 1);
  NEXT();
op_Next:
  GO(line_ + 1);
op_Goto:
  GO(static_cast<std::size_t>(pc->b));
op_Unless: {
  bool holds = truth_of(B);
  GO(holds ? line_ + 1 : static_cast<std::size_t>(pc->c));
}
op_UnlessCompare: {
  bool holds = compare(static_cast<Opcode>(pc->a), B, C);
  GO(holds ? line_ + 1 : static_cast<std::size_t>(pc->count));
}
// The loop ends after max_loop_runs runs of its block; below that, the loop's next look at its
// runs is at the cap.
#define STOP_AT_LOOP_CAP()                                                  \
  if (loops_.back().runs >= rt_.max_loop_runs || out_of_steps(rt_)) {      \
    if (rt_.trace != nullptr) trace_event(rt_, TraceEvent::LoopCap, {});    \
    GO(end_loop());                                                         \
  }                                                                         \
  loops_.back().check = rt_.max_loop_runs
#define TRY_REGION()                               \
  do {                                             \
    SAVE();                                        \
    RegionRun ran = run_region();                  \
    if (ran == RegionRun::Ended) GO(end_loop());   \
    if (ran == RegionRun::Handed) {                \
      LOAD();                                      \
      DISPATCH();                                  \
    }                                              \
  } while (0)
op_LoopCompare:
  if (loops_.back().runs >= loops_.back().check) [[unlikely]] {
    STOP_AT_LOOP_CAP();
    TRY_REGION();
  }
  if (compare(static_cast<Opcode>(pc->a), B, C)) {
    ++loops_.back().runs;
    GO(line_ + 1);
  } else {
    GO(end_loop());
  }
op_LoopEnter:
  loops_.push_back(Loop{line_, static_cast<std::size_t>(pc->c), 0, std::min(1L, rt_.max_loop_runs)});
  ++nloops_;
  loop_end_ = loops_.back().end;
  loop_line_ = line_;
  // A loop found numeric before runs in that form from its first run on.
  if (forms_.known_loop(line_)) TRY_REGION();
  NEXT();
op_LoopHead:
  if (loops_.back().runs >= loops_.back().check) [[unlikely]] {
    STOP_AT_LOOP_CAP();
    TRY_REGION();
  }
  NEXT();
op_LoopTest:
  if (truth_of(B)) {
    ++loops_.back().runs;
    GO(line_ + 1);
  } else {
    GO(end_loop());
  }
op_Return: {
  if (calls_ == 0) return;
  SAVE();
  // The result's scope ends before the jump to the next instruction.
  {
    Value result;
    if (pc->mb == Mode::Var) {
      // A variable the call created goes with it: its value is taken, not copied.
      int slot = rt.slot_for(pc->b);
      if (slot >= 0 && static_cast<std::size_t>(slot) >= frames_.back().nvars_base) {
        result = std::move(rt.vars[static_cast<std::size_t>(slot)].value);
      } else {
        result = variable(rt, pc->b);
      }
    } else {
      result = grab(pc->mb, pc->b);
    }
    end_call(result);
  }
  LOAD();
  DISPATCH();
}
op_ReturnNull: {
  if (calls_ == 0) return;
  SAVE();
  {
    Value null;
    end_call(null);
  }
  LOAD();
  DISPATCH();
}
#undef SAVE
#undef LOAD
#undef opnd
#undef grab
#undef put
#undef put_number
#undef put_boolean
#undef DISPATCH
#undef NEXT
#undef GO
#undef STOP_AT_LOOP_CAP
#undef TRY_REGION
#undef B
#undef C
}

}  // namespace

void vm_run(Runtime& rt) {
  Machine machine(rt);
  machine.run();
}

}  // namespace luvex
