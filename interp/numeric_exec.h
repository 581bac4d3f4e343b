// The VM's executor of the numeric forms (numeric_form.h): their steps run on doubles, in frames
// of its own, with the same results, counts and hand-backs as the machine code of native/.
// Only vm.cpp includes this file; it is compiled there, with the VM's dispatch options.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interp/numeric_form.h"
#include "interp/numeric_region.h"
#include "interp/ops.h"
#include "interp/runtime.h"

namespace luvex {

class NumericExec {
 public:
  // Calls numeric function `func` with numbers `args` from the VM; false, having changed
  // nothing, when the call must be made by the VM.
  bool call(Runtime& rt, NumericForms& forms, std::int32_t func, const double* args, double& result) {
    const NumProgram* p = forms.function(func);
    if (p == nullptr) return false;
    Counts saved{rt.next_serial, rt.loop_steps};
    frames_.clear();
    slots_.assign(static_cast<std::size_t>(p->slots), 0.0);
    for (std::int32_t k = 0; k < p->nparams; ++k) slots_[static_cast<std::size_t>(k)] = args[k];
    room_ = static_cast<std::int64_t>(kMaxVars - rt.vars.size());
    depth_ = rt.call_depth;
    // The call itself takes a frame serial, as the VM's call does.
    ++rt.next_serial;
    if (!enter(rt, *p)) {
      rt.next_serial = saved.serial;
      return false;
    }
    bool ok = run(rt, forms, p, 0, nullptr, result, nullptr);
    if (!ok) {
      rt.next_serial = saved.serial;
      rt.loop_steps = saved.steps;
    }
    return ok;
  }

  // Runs loop region `p`, whose loop has run `runs` times with its next look at `check`, to its
  // end, or to a line it hands back (`out`).
  void run_loop(Runtime& rt, NumericForms& forms, const NumProgram& p, Region& region,
                Handback& out) {
    frames_.clear();
    slots_.assign(static_cast<std::size_t>(p.slots), 0.0);
    room_ = static_cast<std::int64_t>(kMaxVars - rt.vars.size());
    depth_ = rt.call_depth;
    loops_.resize(p.loops.size());
    loops_[0] = LoopState{region.runs, region.check};
    if (!p.has_frames) {
      run_plain(rt, forms, p, region, out);
    } else {
      double result = 0;
      run(rt, forms, &p, p.loops[0].head, &region, result, &out);
    }
    region.runs = loops_[0].runs;
    region.check = loops_[0].check;
  }

 private:
  // A step of a region without calls with its operands' places found: each jumps straight to
  // the next one's code.
  struct Ready {
    const void* code = nullptr;  // the step's code, or first the resume's
    const void* real = nullptr;  // the step's code
    double* a = nullptr;
    const double* b = nullptr;
    const double* c = nullptr;
    const NumStep* step = nullptr;
    std::int32_t target = 0;
  };

  // Runs a region that calls no function (nothing in it can fail) to its loop's end, on the
  // places of its operands, with the same operations as run().
  void run_plain(Runtime& rt, NumericForms& forms, const NumProgram& p, Region& region, Handback& out) {
    static const void* const kCode[] = {
#define LUVEX_PLAIN(name, numeric) &&plain_##name,
        LUVEX_INSTRUCTIONS(LUVEX_PLAIN)
#undef LUVEX_PLAIN
    };
    double* F = slots_.data();
    double* const V = region.values.data();
    const double* K = p.consts.data();
    auto place = [&](const NumArg& a) -> double* {
      switch (a.where) {
        case NumWhere::Slot: return F + a.index;
        case NumWhere::Const: return const_cast<double*>(K + a.index);
        default: return V + a.index;
      }
    };
    ready_.resize(p.steps.size());
    for (std::size_t k = 0; k < p.steps.size(); ++k) {
      const NumStep& st = p.steps[k];
      Ready& r = ready_[k];
      r.real = kCode[static_cast<std::size_t>(st.op)];
      r.code = st.resume ? &&plain_resume : r.real;
      r.a = place(st.a);
      r.b = place(st.b);
      r.c = place(st.c);
      r.step = &st;
      r.target = st.target;
    }
    const Ready* const first = ready_.data();
    const Ready* r = first + p.loops[0].head;
    LoopState* loops = loops_.data();
    const long cap = rt.max_loop_runs;
    Counts line{rt.next_serial, rt.loop_steps};
#define LUVEX_GO() goto* r->code
#define LUVEX_ON() \
  ++r;             \
  LUVEX_GO()
#define LUVEX_JUMP(to) \
  r = first + (to);    \
  LUVEX_GO()
    LUVEX_GO();
  plain_resume:
    // Where the VM would take up a line that calls a function: the counts as they stand.
    line = Counts{rt.next_serial, rt.loop_steps};
    goto* r->real;
  plain_Call: {
    // A call whose callee's steps follow (no other call is a step here): made when the VM
    // would make it, else the line goes back to the VM.
    const NumProgram* leaf = forms.function(r->step->callee);
    if (depth_ >= rt.max_call_depth || room_ < leaf->nparams + leaf->nlocals || out_of_steps(rt)) {
      for (std::size_t l = 0; l < p.loops.size(); ++l) loops_[l] = loops[l];
      hand_back(rt, p, r->step, line, out);
      return;
    }
    ++rt.next_serial;
    LUVEX_ON();
  }
  plain_ReturnNull:
    // The end of an inlined body: the call yields null, so the line goes back to the VM.
    hand_back(rt, p, r->step, line, out);
    return;
  plain_Move: *r->a = *r->b; LUVEX_ON();
  plain_Add: *r->a = arith(Arith::Add, *r->b, *r->c); LUVEX_ON();
  plain_Sub: *r->a = *r->b - *r->c; LUVEX_ON();
  plain_Mul: *r->a = arith(Arith::Mul, *r->b, *r->c); LUVEX_ON();
  plain_Div: *r->a = *r->b / *r->c; LUVEX_ON();
  plain_Mod: *r->a = remainder_of(*r->b, *r->c); LUVEX_ON();
  plain_Lt: *r->a = *r->b < *r->c ? 1.0 : 0.0; LUVEX_ON();
  plain_Le: *r->a = *r->b <= *r->c ? 1.0 : 0.0; LUVEX_ON();
  plain_Gt: *r->a = *r->b > *r->c ? 1.0 : 0.0; LUVEX_ON();
  plain_Ge: *r->a = *r->b >= *r->c ? 1.0 : 0.0; LUVEX_ON();
  plain_Eq:
  plain_Ne:
    *r->a = compare(r->step->op, *r->b, r->step->tb, *r->c, r->step->tc) ? 1.0 : 0.0;
    LUVEX_ON();
  plain_And: *r->a = truth(*r->b, r->step->tb) && truth(*r->c, r->step->tc) ? 1.0 : 0.0; LUVEX_ON();
  plain_Or: *r->a = truth(*r->b, r->step->tb) || truth(*r->c, r->step->tc) ? 1.0 : 0.0; LUVEX_ON();
  plain_Neg: *r->a = -*r->b; LUVEX_ON();
  plain_Not: *r->a = truth(*r->b, r->step->tb) ? 0.0 : 1.0; LUVEX_ON();
  plain_CallBuiltin:
    *r->a = apply_builtin(static_cast<NumBuiltin>(r->step->callee), r->c, r->step->count);
    LUVEX_ON();
  plain_Append: {
    double sum = *r->a;
    for (std::int32_t k = 0; k < r->step->count; ++k) sum = arith(Arith::Add, sum, r->c[k]);
    *r->a = sum;
    LUVEX_ON();
  }
  plain_Next:
  plain_Goto:
    LUVEX_JUMP(r->target);
  plain_Unless:
    if (!truth(*r->b, r->step->tb)) {
      LUVEX_JUMP(r->target);
    }
    LUVEX_ON();
  plain_UnlessCompare:
    if (!compare(r->step->compare, *r->b, r->step->tb, *r->c, r->step->tc)) {
      LUVEX_JUMP(r->target);
    }
    LUVEX_ON();
  plain_LoopEnter:
    loops[r->step->loop] = LoopState{0, std::min(1L, cap)};
    LUVEX_ON();
  plain_LoopHead:
  plain_LoopCompare: {
    LoopState& loop = loops[r->step->loop];
    if (loop.runs >= loop.check) [[unlikely]] {
      if (loop.runs >= cap || out_of_steps(rt)) {
        stop_at_cap(rt, p, r->step->loop);
        if (r->step->loop == 0) return;
        rt.loop_steps += static_cast<std::uint64_t>(loop.runs);
        LUVEX_JUMP(r->target);
      }
      loop.check = cap;
    }
    if (r->step->op == Opcode::LoopHead) {
      LUVEX_ON();
    }
    bool holds = r->step->compare == Opcode::Lt
                     ? *r->b < *r->c
                     : compare(r->step->compare, *r->b, r->step->tb, *r->c, r->step->tc);
    if (!holds) {
      if (r->step->loop == 0) return;
      rt.loop_steps += static_cast<std::uint64_t>(loop.runs);
      LUVEX_JUMP(r->target);
    }
    ++loop.runs;
    LUVEX_ON();
  }
  plain_LoopTest: {
    LoopState& loop = loops[r->step->loop];
    if (!truth(*r->b, r->step->tb)) {
      if (r->step->loop == 0) return;
      rt.loop_steps += static_cast<std::uint64_t>(loop.runs);
      LUVEX_JUMP(r->target);
    }
    ++loop.runs;
    LUVEX_ON();
  }
#define LUVEX_NOT_PLAIN(name, numeric) plain_##name:
    // Every other instruction: none is ever a step of a region without calls.
    LUVEX_SHAPED(LUVEX_NOT_PLAIN)
  plain_CallNothing:
  plain_Fold:
  plain_Print:
  plain_Return:
    return;
#undef LUVEX_NOT_PLAIN
#undef LUVEX_GO
#undef LUVEX_ON
#undef LUVEX_JUMP
  }

  struct Counts {
    std::uint64_t serial, steps;
  };
  struct LoopState {
    long runs = 0;
    long check = 0;
  };
  struct Frame {
    const NumProgram* program;
    const NumStep* pc;  // its Call
    std::size_t base;
    std::size_t loop_base;
  };

  // A frame for a call of `p`: false when the VM's call would meet the depth limit, the
  // variable cap or the step budget.
  bool enter(Runtime& rt, const NumProgram& p) {
    if (depth_ >= rt.max_call_depth) return false;
    room_ -= p.nparams + p.nlocals;
    if (room_ < 0) {
      room_ += p.nparams + p.nlocals;
      return false;
    }
    ++depth_;
    return true;
  }

  static bool truth(double x, NumType t) { return t == NumType::Truth ? x != 0 : !(x == 0); }

  static bool same(double x, NumType tx, double y, NumType ty) {
    if (tx == NumType::Number && ty == NumType::Number) return same_number_text(x, y);
    if (tx == NumType::Truth && ty == NumType::Truth) return x == y;
    return false;  // "true" or "false" is never a number's text
  }

  static bool compare(Opcode op, double x, NumType tx, double y, NumType ty) {
    switch (op) {
      case Opcode::Eq: return same(x, tx, y, ty);
      case Opcode::Ne: return !same(x, tx, y, ty);
      case Opcode::Ge: return x >= y;
      case Opcode::Le: return x <= y;
      case Opcode::Gt: return x > y;
      default: return x < y;
    }
  }

  // Runs from step `start` of `p` (a function's first step, or a region's loop head). A function
  // at the bottom gives its number in `result`; a region ends at its loop's end or hands back.
  // False when a call from the VM must be left to it.
  bool run(Runtime& rt, NumericForms& forms, const NumProgram* p, std::int32_t start, Region* region,
           double& result, Handback* out) {
    std::size_t base = 0;
    std::size_t loop_base = 0;
    if (region == nullptr) loops_.resize(p->loops.size());
    double* F = slots_.data();
    double* const V = region != nullptr ? region->values.data() : nullptr;
    const double* K = p->consts.data();
    const NumStep* code = p->steps.data();
    const NumStep* pc = code + start;
    Counts line{rt.next_serial, rt.loop_steps};
    // Each operand's place by where it is (ORDER: as NumWhere): the frame's slots, the
    // constants (never written), the region's variables.
    double* at[3] = {F, const_cast<double*>(K), V};
    auto get = [&](const NumArg& a) -> double { return at[static_cast<int>(a.where)][a.index]; };
    auto set = [&](const NumArg& a, double v) { at[static_cast<int>(a.where)][a.index] = v; };
    // A call that cannot be made: a region hands back the line of its outermost call; a call from
    // the VM is left to it.
    auto fail = [&]() -> bool {
      if (region == nullptr) return false;
      hand_back(rt, *region->program, pc, line, *out);
      return true;
    };
    for (;;) {
      const NumStep& s = *pc;
      if (s.resume && frames_.empty() && region != nullptr) {
        line = Counts{rt.next_serial, rt.loop_steps};
      }
      switch (s.op) {
        case Opcode::Move: set(s.a, get(s.b)); break;
        case Opcode::Add: set(s.a, arith(Arith::Add, get(s.b), get(s.c))); break;
        case Opcode::Sub: set(s.a, get(s.b) - get(s.c)); break;
        case Opcode::Mul: set(s.a, arith(Arith::Mul, get(s.b), get(s.c))); break;
        case Opcode::Div: set(s.a, get(s.b) / get(s.c)); break;
        case Opcode::Mod: set(s.a, remainder_of(get(s.b), get(s.c))); break;
        case Opcode::Eq:
        case Opcode::Ne:
        case Opcode::Ge:
        case Opcode::Le:
        case Opcode::Gt:
        case Opcode::Lt: set(s.a, compare(s.op, get(s.b), s.tb, get(s.c), s.tc) ? 1.0 : 0.0); break;
        case Opcode::And: set(s.a, truth(get(s.b), s.tb) && truth(get(s.c), s.tc) ? 1.0 : 0.0); break;
        case Opcode::Or: set(s.a, truth(get(s.b), s.tb) || truth(get(s.c), s.tc) ? 1.0 : 0.0); break;
        case Opcode::Neg: set(s.a, -get(s.b)); break;
        case Opcode::Not: set(s.a, truth(get(s.b), s.tb) ? 0.0 : 1.0); break;
        case Opcode::CallBuiltin:
          set(s.a, apply_builtin(static_cast<NumBuiltin>(s.callee), F + s.c.index, s.count));
          break;
        case Opcode::Append: {
          double sum = get(s.a);
          for (std::int32_t k = 0; k < s.count; ++k) sum = arith(Arith::Add, sum, F[s.c.index + k]);
          set(s.a, sum);
          break;
        }
        case Opcode::Call: {
          if (s.inlined) {
            // The callee's steps follow: the call is made when the VM would make it.
            const NumProgram* leaf = forms.function(s.callee);
            if (depth_ >= rt.max_call_depth || room_ < leaf->nparams + leaf->nlocals || out_of_steps(rt)) {
              if (fail()) return true;
              unwind(rt);
              return false;
            }
            ++rt.next_serial;
            break;
          }
          const NumProgram* callee = forms.function(s.callee);
          if (callee == nullptr || out_of_steps(rt) || !enter(rt, *callee)) {
            if (fail()) return true;
            unwind(rt);
            return false;
          }
          ++rt.next_serial;
          std::size_t callee_base = base + static_cast<std::size_t>(p->slots);
          std::size_t need = callee_base + static_cast<std::size_t>(callee->slots);
          if (slots_.size() < need) slots_.resize(std::max(need, slots_.size() * 2));
          F = slots_.data() + base;
          double* G = slots_.data() + callee_base;
          for (std::int32_t k = 0; k < callee->nparams; ++k) G[k] = F[s.c.index + k];
          frames_.push_back(Frame{p, pc, base, loop_base});
          loop_base += p->loops.size();
          if (loops_.size() < loop_base + callee->loops.size()) loops_.resize(loop_base + callee->loops.size());
          base = callee_base;
          p = callee;
          F = G;
          K = p->consts.data();
          at[0] = F;
          at[1] = const_cast<double*>(K);
          code = p->steps.data();
          pc = code;
          continue;
        }
        case Opcode::Next:
        case Opcode::Goto:
          pc = code + s.target;
          continue;
        case Opcode::Unless:
          if (!truth(get(s.b), s.tb)) {
            pc = code + s.target;
            continue;
          }
          break;
        case Opcode::UnlessCompare:
          if (!compare(s.compare, get(s.b), s.tb, get(s.c), s.tc)) {
            pc = code + s.target;
            continue;
          }
          break;
        case Opcode::LoopEnter:
          loops_[loop_base + static_cast<std::size_t>(s.loop)] = LoopState{0, std::min(1L, rt.max_loop_runs)};
          break;
        case Opcode::LoopHead: {
          LoopState& loop = loops_[loop_base + static_cast<std::size_t>(s.loop)];
          if (loop.runs >= loop.check) {
            if (loop.runs >= rt.max_loop_runs || out_of_steps(rt)) {
              stop_at_cap(rt, *p, s.loop);
              if (end_loop(rt, p, s, loop, region)) return true;
              pc = code + s.target;
              continue;
            }
            loop.check = rt.max_loop_runs;
          }
          break;
        }
        case Opcode::LoopTest:
        case Opcode::LoopCompare: {
          LoopState& loop = loops_[loop_base + static_cast<std::size_t>(s.loop)];
          if (s.op == Opcode::LoopCompare && loop.runs >= loop.check) {
            if (loop.runs >= rt.max_loop_runs || out_of_steps(rt)) {
              stop_at_cap(rt, *p, s.loop);
              if (end_loop(rt, p, s, loop, region)) return true;
              pc = code + s.target;
              continue;
            }
            loop.check = rt.max_loop_runs;
          }
          bool holds = s.op == Opcode::LoopTest ? truth(get(s.b), s.tb)
                                                : compare(s.compare, get(s.b), s.tb, get(s.c), s.tc);
          if (!holds) {
            if (end_loop(rt, p, s, loop, region)) return true;
            pc = code + s.target;
            continue;
          }
          ++loop.runs;
          break;
        }
        case Opcode::Return: {
          double v = get(s.b);
          for (std::int32_t l = s.loop; l >= 0; l = p->loops[static_cast<std::size_t>(l)].parent) {
            rt.loop_steps += static_cast<std::uint64_t>(loops_[loop_base + static_cast<std::size_t>(l)].runs);
          }
          room_ += p->nparams + p->nlocals;
          --depth_;
          if (frames_.empty()) {
            result = v;
            return true;
          }
          const Frame& caller = frames_.back();
          p = caller.program;
          base = caller.base;
          loop_base = caller.loop_base;
          pc = caller.pc;
          frames_.pop_back();
          F = slots_.data() + base;
          K = p->consts.data();
          at[0] = F;
          at[1] = const_cast<double*>(K);
          code = p->steps.data();
          F[pc->a.index] = v;
          break;
        }
        default:  // ReturnNull: the end of a body, which yields null
          if (fail()) return true;
          unwind(rt);
          return false;
      }
      ++pc;
    }
  }

  // The calls in progress are dropped; what they counted goes with them (the caller restores it).
  void unwind(Runtime&) {
    frames_.clear();
  }

  static void stop_at_cap(Runtime& rt, const NumProgram& p, std::int32_t loop) {
    if (rt.trace == nullptr) return;
    rt.line = p.loops[static_cast<std::size_t>(loop)].line;
    trace_event(rt, TraceEvent::LoopCap, {});
  }

  // The loop of step s has ended: its runs count as steps, except the region's own loop's, which
  // the VM counts when it goes on after it. True when that ends the region.
  bool end_loop(Runtime& rt, const NumProgram* p, const NumStep& s, LoopState& loop, Region* region) {
    if (region != nullptr && frames_.empty() && s.loop == 0 && p == region->program) return true;
    rt.loop_steps += static_cast<std::uint64_t>(loop.runs);
    return false;
  }

  // Hands the region back to the VM at step `at` of its own frame (a call's step, or the call of
  // its own frame that the failed call is within): the counts go back to where they stood at the
  // start of that line, and the loops open there go with it.
  void hand_back(Runtime& rt, const NumProgram& p, const NumStep* at, const Counts& line, Handback& out) {
    if (!frames_.empty()) {
      at = frames_.front().pc;
      frames_.clear();
    }
    rt.next_serial = line.serial;
    rt.loop_steps = line.steps;
    std::vector<long> runs(p.loops.size()), checks(p.loops.size());
    for (std::size_t l = 0; l < p.loops.size(); ++l) {
      runs[l] = loops_[l].runs;
      checks[l] = loops_[l].check;
    }
    make_handback(p, *at, runs.data(), checks.data(), out);
  }

  std::vector<double> slots_;
  std::vector<Ready> ready_;
  std::vector<Frame> frames_;
  std::vector<LoopState> loops_;
  std::int64_t room_ = 0;
  int depth_ = 0;
};

}  // namespace luvex
