// The VM's form of a call of a function of numbers: arithmetic of its parameters, ifs, calls of
// such functions and returns run in frames of doubles of their own. It is kept because it earns its
// place: recursion on numbers (fib) runs about 4x faster with it than on the instructions alone.
// Only vm.cpp includes this file; it is compiled there, with the VM's dispatch options.
//
// It covers exactly the calls described below; every other call, and every call that meets the
// depth limit or falls off its body, runs on the VM's instructions, which give the same results,
// output, trace and counts.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "interp/ops.h"
#include "interp/runtime.h"
#include "interp/variables.h"

namespace luvex {

// A call of a function of numbers runs on the numbers themselves, with frames of its own: a
// function whose lines only compute arithmetic of its parameters and constants, test it with
// `if`, call such functions with an argument for each parameter, and return a number. Such a call
// reads and writes no variable but its parameters, which the call creates or saves and then drops
// or puts back, and prints and reports nothing, so the number it yields is all that can be seen of
// it (and the frame serials its calls take, which are counted). Should it meet the call depth
// limit, or fall off the end of a body (which yields null), or reach a function that is not one,
// nothing of it has been seen yet: it is dropped and the call runs on the VM, which meets the same.
class NumericCalls {
 public:
  explicit NumericCalls(const Runtime& rt)
      : state_(rt.funcs.size(), State::Unknown), programs_(rt.funcs.size()) {
    for (const Func& fn : rt.funcs) params_total_ += fn.param_ids.size();
  }

  // Calls function `func` with the `count` values from `args`; false, having done nothing, when
  // the VM makes the call.
  bool call(Runtime& rt, std::int32_t func, const Value* args, std::int32_t count, double& result) {
    if (state_[static_cast<std::size_t>(func)] == State::No) return false;
    for (std::int32_t k = 0; k < count; ++k) {
      if (args[k].kind != Kind::Num) return false;
    }
    return try_call(rt, func, args, count, result);
  }

 private:
  [[gnu::noinline]] bool try_call(Runtime& rt, std::int32_t func, const Value* args,
                                  std::int32_t count, double& result) {
    auto f = static_cast<std::size_t>(func);
    if (!ready(rt, f) || count != programs_[f].nparams || rt.vars.size() + params_total_ > kMaxVars) {
      return false;
    }
    for (std::int32_t k = 0; k < count; ++k) {
      if (args[k].kind != Kind::Num) return false;
    }
    if (run(rt, f, args, result)) return true;
    state_[f] = State::No;  // so that a call meeting the depth limit is not tried at every depth
    return false;
  }

  enum class State : std::uint8_t { Unknown, Checking, Yes, No };
  enum class Op : std::uint8_t { Move, Neg, Add, Sub, Mul, Div, Mod, Call, Jump, Unless, UnlessCompare, Return, FallOff };

  // Operands: a slot of the frame (its parameters, then its registers) from 0, a constant as -1
  // - its index.
  struct Step {
    Op op = Op::FallOff;
    Opcode compare = Opcode::Lt;
    std::int32_t a = 0, b = 0, c = 0, count = 0;
  };
  struct Program {
    std::vector<Step> code;
    std::vector<double> consts;
    std::int32_t nparams = 0;
    std::int32_t size = 0;  // slots of a frame
  };
  struct NumFrame {
    const Program* program;
    const Step* pc;  // in a caller: its Call
    std::size_t base;
  };

  // Whether function f is one, making its steps the first time all its lines have run.
  bool ready(const Runtime& rt, std::size_t f) {
    if (state_[f] == State::Yes || state_[f] == State::Checking) return true;
    if (state_[f] == State::No) return false;
    const Func& fn = rt.funcs[f];
    for (std::size_t l = fn.body_start; l < fn.body_end; ++l) {
      if (!rt.programs[l]) return false;  // not yet: a line has not run
    }
    state_[f] = State::Checking;
    Program program;
    State verdict = translate(rt, fn, program);
    state_[f] = verdict;
    if (verdict == State::Yes) programs_[f] = std::move(program);
    return verdict == State::Yes;
  }

  State translate(const Runtime& rt, const Func& fn, Program& out) {
    if (fn.body_start >= fn.body_end) return State::No;
    const std::vector<int>& params = fn.param_ids;
    for (std::size_t i = 0; i < params.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (params[i] == params[j]) return State::No;
      }
    }
    out.nparams = static_cast<std::int32_t>(params.size());
    std::int32_t registers = 0;
    std::vector<std::int32_t> line_start;
    std::vector<std::pair<std::size_t, std::size_t>> jumps;  // step, line
    for (std::size_t l = fn.body_start; l < fn.body_end; ++l) {
      const LineProgram& p = *rt.programs[l];
      registers = std::max(registers, p.registers);
      line_start.push_back(static_cast<std::int32_t>(out.code.size()));
      bool ok = true;
      auto slot = [&](Mode m, std::int32_t x) -> std::int32_t {
        switch (m) {
          case Mode::Reg: return out.nparams + x;
          case Mode::Const: {
            const Value& v = p.consts[static_cast<std::size_t>(x)];
            if (v.kind != Kind::Num) break;
            out.consts.push_back(v.num);
            return -static_cast<std::int32_t>(out.consts.size());
          }
          case Mode::Var:
            for (std::size_t k = 0; k < params.size(); ++k) {
              if (params[k] == x) return static_cast<std::int32_t>(k);
            }
            break;
        }
        ok = false;
        return 0;
      };
      auto jump = [&](Step step, std::size_t line) {
        if (line <= l) ok = false;  // lines only go on forward
        if (line >= fn.body_end) {
          step.op = step.op == Op::Jump ? Op::FallOff : step.op;
          step.a = -1;
        } else {
          jumps.emplace_back(out.code.size(), line);
        }
        out.code.push_back(step);
      };
      for (const Ins& in : p.code) {
        Step step;
        Opcode op = plain(in.op);
        switch (op) {
          case Opcode::Move: step.op = Op::Move; break;
          case Opcode::Neg: step.op = Op::Neg; break;
          case Opcode::Add: step.op = Op::Add; break;
          case Opcode::Sub: step.op = Op::Sub; break;
          case Opcode::Mul: step.op = Op::Mul; break;
          case Opcode::Div: step.op = Op::Div; break;
          case Opcode::Mod: step.op = Op::Mod; break;
          case Opcode::Call: {
            const Func& callee = rt.funcs[static_cast<std::size_t>(in.b)];
            if (in.ma != Mode::Reg || in.count != static_cast<std::int32_t>(callee.param_ids.size())) {
              return State::No;
            }
            auto g = static_cast<std::size_t>(in.b);
            if (state_[g] == State::No) return State::No;
            if (state_[g] == State::Unknown) {
              bool all_run = true;
              for (std::size_t l2 = callee.body_start; l2 < callee.body_end; ++l2) {
                all_run = all_run && rt.programs[l2] != nullptr;
              }
              if (!all_run) return State::Unknown;
              if (!ready(rt, g)) return state_[g] == State::No ? State::No : State::Unknown;
            }
            step.op = Op::Call;
            step.a = out.nparams + in.a;
            step.b = in.b;
            step.c = out.nparams + in.c;
            step.count = in.count;
            out.code.push_back(step);
            continue;
          }
          case Opcode::Next: step.op = Op::Jump; jump(step, l + 1); continue;
          case Opcode::Goto: step.op = Op::Jump; jump(step, static_cast<std::size_t>(in.b)); continue;
          case Opcode::Unless:
            step.op = Op::Unless;
            step.b = slot(in.mb, in.b);
            if (!ok) return State::No;
            jump(step, static_cast<std::size_t>(in.c));
            continue;
          case Opcode::UnlessCompare:
            step.op = Op::UnlessCompare;
            step.compare = static_cast<Opcode>(in.a);
            step.b = slot(in.mb, in.b);
            step.c = slot(in.mc, in.c);
            if (!ok) return State::No;
            jump(step, static_cast<std::size_t>(in.count));
            continue;
          case Opcode::Return:
            step.op = Op::Return;
            step.b = slot(in.mb, in.b);
            if (!ok) return State::No;
            out.code.push_back(step);
            continue;
          default: return State::No;
        }
        if (in.ma != Mode::Reg) return State::No;
        step.a = out.nparams + in.a;
        step.b = slot(in.mb, in.b);
        if (op != Opcode::Move && op != Opcode::Neg) step.c = slot(in.mc, in.c);
        if (!ok) return State::No;
        out.code.push_back(step);
      }
      if (!ok) return State::No;
    }
    // The line after the last: the end of the body.
    out.code.push_back(Step{});
    for (auto [at, line] : jumps) out.code[at].a = line_start[line - fn.body_start];
    out.size = out.nparams + registers;
    return State::Yes;
  }

  bool run(Runtime& rt, std::size_t f, const Value* args, double& result) {
    frames_.clear();
    const Program* program = &programs_[f];
    slots_.assign(static_cast<std::size_t>(program->size), 0.0);
    for (std::int32_t k = 0; k < program->nparams; ++k) slots_[static_cast<std::size_t>(k)] = args[k].num;
    std::size_t base = 0;
    int depth = rt.call_depth + 1;
    std::uint64_t calls = 1;
    double* F = slots_.data();
    const double* K = program->consts.data();
    const Step* pc = program->code.data();
    auto get = [&](std::int32_t x) { return x >= 0 ? F[x] : K[-x - 1]; };
    const int max_depth = rt.max_call_depth;
    // Each step jumps straight to the next one's code. ORDER: as the enumeration Op.
    static const void* const kOps[] = {&&move, &&neg,  &&add,  &&sub,          &&mul,
                                       &&div,  &&mod,  &&call, &&jump,         &&unless,
                                       &&unless_compare, &&ret, &&fall_off};
#define LUVEX_NEXT() goto* kOps[static_cast<std::size_t>(pc->op)]
    LUVEX_NEXT();
  move: F[pc->a] = get(pc->b); ++pc; LUVEX_NEXT();
  neg: F[pc->a] = -get(pc->b); ++pc; LUVEX_NEXT();
  add: F[pc->a] = arith(Arith::Add, get(pc->b), get(pc->c)); ++pc; LUVEX_NEXT();
  sub: F[pc->a] = get(pc->b) - get(pc->c); ++pc; LUVEX_NEXT();
  mul: F[pc->a] = arith(Arith::Mul, get(pc->b), get(pc->c)); ++pc; LUVEX_NEXT();
  div: F[pc->a] = get(pc->b) / get(pc->c); ++pc; LUVEX_NEXT();
  mod: F[pc->a] = arith(Arith::Mod, get(pc->b), get(pc->c)); ++pc; LUVEX_NEXT();
  jump: pc = program->code.data() + pc->a; LUVEX_NEXT();
// Goes on with the next step when the test holds; otherwise jumps to step a, or leaves the fast
// form when a is negative.
#define LUVEX_UNLESS(test)                  \
  if (test) {                               \
    ++pc;                                   \
  } else if (pc->a < 0) {                   \
    return false;                           \
  } else {                                  \
    pc = program->code.data() + pc->a;      \
  }                                         \
  LUVEX_NEXT()
  unless: {
    double x = get(pc->b);
    LUVEX_UNLESS(x != 0 || std::isnan(x));
  }
  unless_compare: {
    double x = get(pc->b);
    double y = get(pc->c);
    LUVEX_UNLESS(pc->compare == Opcode::Lt ? x < y : compare_numbers(pc->compare, x, y));
  }
  call: {
    auto g = static_cast<std::size_t>(pc->b);
    if (state_[g] != State::Yes || depth >= max_depth ||
        rt.loop_steps + rt.next_serial + calls >= rt.max_steps) {
      return false;
    }
    const Program* callee = &programs_[g];
    std::size_t callee_base = base + static_cast<std::size_t>(program->size);
    std::size_t need = callee_base + static_cast<std::size_t>(callee->size);
    if (slots_.size() < need) slots_.resize(std::max(need, slots_.size() * 2));
    F = slots_.data() + base;
    double* G = slots_.data() + callee_base;
    for (std::int32_t k = 0; k < pc->count; ++k) G[k] = F[pc->c + k];
    frames_.push_back(NumFrame{program, pc, base});
    ++depth;
    ++calls;
    base = callee_base;
    program = callee;
    F = G;
    K = program->consts.data();
    pc = program->code.data();
    LUVEX_NEXT();
  }
  ret: {
    double v = get(pc->b);
    if (frames_.empty()) {
      result = v;
      rt.next_serial += calls;
      return true;
    }
    const NumFrame& caller = frames_.back();
    program = caller.program;
    base = caller.base;
    pc = caller.pc;
    frames_.pop_back();
    --depth;
    F = slots_.data() + base;
    K = program->consts.data();
    F[pc->a] = v;
    ++pc;
    LUVEX_NEXT();
  }
  fall_off:
    return false;
#undef LUVEX_UNLESS
#undef LUVEX_NEXT
  }

  std::vector<State> state_;
  std::vector<Program> programs_;
  std::size_t params_total_ = 0;
  std::vector<double> slots_;
  std::vector<NumFrame> frames_;
};

}  // namespace luvex
