// The VM's form of a counting loop on numbers: a `while` loop whose block only does arithmetic on
// variables holding numbers (with calls of one-line arithmetic functions among it) runs, from its
// second run on, on the variables' doubles themselves. It is kept because it earns its place: the
// counting loop and the loop of calls run 3x to 6x faster with it than on the instructions alone.
// Only vm.cpp includes this file; it is compiled there, with the VM's dispatch options.
//
// It covers exactly the loops described below; everything else, and every loop whose variables do
// not allow it when the loop is entered, runs on the VM's instructions, which give the same
// results, output, trace and counts.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interp/ops.h"
#include "interp/runtime.h"
#include "interp/variables.h"

namespace luvex {

// A loop whose block does nothing but arithmetic on variables that hold numbers runs, from its
// second run on, on the numbers themselves: each instruction of the block's lines becomes a step
// on doubles (the variables' own, the constants', and temporaries of its own for the registers),
// computed by the same functions as the VM's instructions, in the same order. Such a block keeps
// every variable it touches a number, creates none, reads no undefined name and prints nothing,
// so nothing else can be seen while it runs; the loop cap and the loop's condition are checked as
// the loop's head checks them. A call of a function whose body is one `return` of arithmetic
// joins the steps too: its parameters are new variables that only its body reads and the call
// drops again, so the body's steps read the arguments where they were computed.
//
// The steps are made once per loop; where they point is worked out each time the loop is
// entered, and a loop whose variables do not all hold numbers then, whose stores would have to
// save a caller's value first, or whose calls would meet the depth limit, a parameter's name
// already in use or the variable cap, runs on the VM as before.
class NumericLoop {
 public:
  static constexpr std::int32_t kRegisters = 64;
  static constexpr std::int32_t kLineRegisters = 16;  // the block's own lines use these

  // The steps of the loop at `line`, whose block ends before `end`; false when its block or its
  // condition does anything else.
  bool build(const Runtime& rt, std::size_t line, std::size_t end) {
    const LineProgram* head = rt.programs[line].get();
    if (head == nullptr || head->code.size() != 2 || head->code[1].op != Opcode::LoopCompare) {
      return false;
    }
    const Ins& test = head->code[1];
    compare_ = static_cast<Opcode>(test.a);
    Scope top;
    if (!operand(*head, top, test.mb, test.b, cond_[0]) ||
        !operand(*head, top, test.mc, test.c, cond_[1])) {
      return false;
    }
    next_free_ = kLineRegisters;
    for (std::size_t l = line + 1; l < end; ++l) {
      const LineProgram* program = rt.programs[l].get();
      if (program == nullptr || program->registers > kLineRegisters ||
          !add_steps(rt, *program, top, nullptr)) {
        return false;
      }
    }
    ran_.resize(steps_.size() + 1);  // and the end of the block
    return true;
  }

  // Runs the loop, whose block has run `runs` times, to its end; false, having done nothing,
  // when its variables do not allow it now.
  bool run(Runtime& rt, long runs) {
    const double* cx = nullptr;
    const double* cy = nullptr;
    if (!resolve(rt, cond_[0], cx, false) || !resolve(rt, cond_[1], cy, false)) return false;
    if (!calls_.empty()) {
      if (rt.call_depth >= rt.max_call_depth) return false;
      for (const Func* fn : calls_) {
        if (rt.vars.size() + fn->param_ids.size() > kMaxVars) return false;
        for (int id : fn->param_ids) {
          if (rt.slot_for(id) >= 0) return false;
        }
      }
    }
    // Each step jumps straight to the next one's code; an Add or Mul with a constant that is not
    // NaN needs no NaN rule, and a remainder by a constant integer needs its checks on one side.
    static const void* const kLabels[] = {&&move, &&neg,  &&add,  &&add_k, &&sub,    &&mul,
                                          &&mul_k, &&div, &&mod, &&mod_k, &&append, &&end};
    enum { kMove, kNeg, kAdd, kAddK, kSub, kMul, kMulK, kDiv, kMod, kModK, kAppend, kEnd };
    for (std::size_t k = 0; k < steps_.size(); ++k) {
      const Step& step = steps_[k];
      Ready& r = ran_[k];
      const double* d = nullptr;
      if (!resolve(rt, step.dst, d, true) || !resolve(rt, step.x, r.x, false)) return false;
      bool binary = step.op != Opcode::Move && step.op != Opcode::Neg && step.op != Opcode::Append;
      if (binary && !resolve(rt, step.y, r.y, false)) return false;
      r.count = step.count;
      r.dst = const_cast<double*>(d);
      bool constant_y = step.y.mode == Mode::Const;
      bool plain_y = constant_y && !std::isnan(*r.y);
      bool plain_x = step.x.mode == Mode::Const && !std::isnan(*r.x);
      int form = kMove;
      // With one operand NaN, + and * give that NaN, in either order.
      if ((step.op == Opcode::Add || step.op == Opcode::Mul) && (plain_x || plain_y)) {
        r.k = plain_y ? *r.y : *r.x;
        if (!plain_y) r.x = r.y;
      }
      switch (step.op) {
        case Opcode::Neg: form = kNeg; break;
        case Opcode::Add: form = plain_x || plain_y ? kAddK : kAdd; break;
        case Opcode::Sub: form = kSub; break;
        case Opcode::Mul: form = plain_x || plain_y ? kMulK : kMul; break;
        case Opcode::Div: form = kDiv; break;
        case Opcode::Mod: {
          constexpr double kExact = 9007199254740992.0;  // 2^53
          double b = constant_y ? *r.y : 0;
          bool exact = constant_y && b > -kExact && b < kExact && b != 0 &&
                       static_cast<double>(static_cast<std::int64_t>(b)) == b;
          form = exact ? kModK : kMod;
          r.divisor = exact ? static_cast<std::int64_t>(b) : 0;
          break;
        }
        case Opcode::Append: form = kAppend; break;
        default: break;
      }
      r.label = kLabels[form];
    }
    ran_.back().label = kLabels[kEnd];
    long first = runs;
    const long cap = rt.max_loop_runs;
    const Ready* r = nullptr;
  head:
    if (runs >= cap) {
      if (rt.trace != nullptr) trace_event(rt, TraceEvent::LoopCap, {});
      goto done;
    }
    switch (compare_) {
      case Opcode::Lt: if (!(*cx < *cy)) goto done; break;
      case Opcode::Le: if (!(*cx <= *cy)) goto done; break;
      default: if (!compare_numbers(compare_, *cx, *cy)) goto done; break;
    }
    ++runs;
    r = ran_.data();
    goto* r->label;
#define LUVEX_STEP(expr) \
  *r->dst = (expr);      \
  ++r;                   \
  goto* r->label
  move: LUVEX_STEP(*r->x);
  neg: LUVEX_STEP(-*r->x);
  add: LUVEX_STEP(arith(Arith::Add, *r->x, *r->y));
  add_k: LUVEX_STEP(*r->x + r->k);
  sub: LUVEX_STEP(*r->x - *r->y);
  mul: LUVEX_STEP(arith(Arith::Mul, *r->x, *r->y));
  mul_k: LUVEX_STEP(*r->x * r->k);
  div: LUVEX_STEP(*r->x / *r->y);
  mod: LUVEX_STEP(arith(Arith::Mod, *r->x, *r->y));
  mod_k: {
    double a = *r->x;
    if (a > -9007199254740992.0 && a < 9007199254740992.0) {
      auto ia = static_cast<std::int64_t>(a);
      if (static_cast<double>(ia) == a) {
        auto m = static_cast<double>(ia % r->divisor);
        LUVEX_STEP(m == 0 ? std::copysign(0.0, a) : m);
      }
    }
    LUVEX_STEP(remainder_of(a, *r->y));
  }
  append: {  // a sum from the left
    double sum = *r->dst;
    for (std::int32_t k = 0; k < r->count; ++k) sum = arith(Arith::Add, sum, r->x[k]);
    LUVEX_STEP(sum);
  }
#undef LUVEX_STEP
  end:
    goto head;
  done:
    // Each call the steps made took a frame serial, as a call on the VM does.
    rt.next_serial += static_cast<std::uint64_t>(runs - first) * calls_.size();
    rt.loop_steps += static_cast<std::uint64_t>(runs - first);
    return true;
  }

 private:
  struct Place {
    Mode mode = Mode::Reg;
    std::int32_t index = 0;
    const double* constant = nullptr;
  };
  struct Step {
    Opcode op = Opcode::Move;
    std::int32_t count = 0;
    Place dst, x, y;
  };
  struct Ready {
    const void* label = nullptr;
    double* dst = nullptr;
    const double* x = nullptr;
    const double* y = nullptr;
    std::int32_t count = 0;
    std::int64_t divisor = 0;  // a remainder by a constant integer: the integer
    double k = 0;              // an Add or Mul with a constant: the constant
  };
  // Where a line's registers start among the steps' temporaries and, inside a joined call, the
  // function and the temporary holding its first argument.
  struct Scope {
    std::int32_t base = 0;
    const Func* fn = nullptr;
    std::int32_t args = 0;
  };

  // The steps of a line's program up to its last instruction, which must be Next for a line of
  // the block; inside a call it must be the Return whose operand goes to temporary `result`.
  bool add_steps(const Runtime& rt, const LineProgram& program, const Scope& scope,
                 const Place* result) {
    if (program.code.empty()) return false;
    std::size_t last = program.code.size() - 1;
    for (std::size_t k = 0; k < last; ++k) {
      const Ins& in = program.code[k];
      Step step;
      step.op = plain(in.op);
      step.count = in.count;
      switch (step.op) {
        case Opcode::Append:
          if (scope.fn != nullptr || in.count < 1 || in.c + in.count > kLineRegisters) return false;
          step.x = Place{Mode::Reg, scope.base + in.c, nullptr};
          step.dst = Place{Mode::Var, in.a, nullptr};
          steps_.push_back(step);
          continue;
        case Opcode::Call:
          if (scope.fn != nullptr || !add_call(rt, in, scope)) return false;
          continue;
        case Opcode::Move:
        case Opcode::Neg:
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod: break;
        default: return false;
      }
      if (scope.fn != nullptr && in.ma != Mode::Reg) return false;
      if (in.ma == Mode::Const || !operand(program, scope, in.ma, in.a, step.dst) ||
          !operand(program, scope, in.mb, in.b, step.x)) {
        return false;
      }
      bool binary = step.op != Opcode::Move && step.op != Opcode::Neg;
      if (binary && !operand(program, scope, in.mc, in.c, step.y)) return false;
      steps_.push_back(step);
    }
    const Ins& end = program.code[last];
    if (result == nullptr) return end.op == Opcode::Next;
    if (end.op != Opcode::Return) return false;
    Step step;
    step.op = Opcode::Move;
    step.dst = *result;
    if (!operand(program, scope, end.mb, end.b, step.x)) return false;
    steps_.push_back(step);
    return true;
  }

  // A call of a function whose body is one `return` line of arithmetic, with an argument for
  // each of its parameters, each named once.
  bool add_call(const Runtime& rt, const Ins& in, const Scope& scope) {
    const Func& fn = rt.funcs[static_cast<std::size_t>(in.b)];
    if (fn.body_end != fn.body_start + 1 || in.count != static_cast<std::int32_t>(fn.param_ids.size()) ||
        in.c + in.count > kLineRegisters) {
      return false;
    }
    for (std::size_t i = 0; i < fn.param_ids.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (fn.param_ids[i] == fn.param_ids[j]) return false;
      }
    }
    const LineProgram* body = rt.programs[fn.body_start].get();
    if (body == nullptr || next_free_ + body->registers > kRegisters) return false;
    Scope inner{next_free_, &fn, scope.base + in.c};
    next_free_ += body->registers;
    Place result{Mode::Reg, scope.base + in.a, nullptr};
    if (in.ma != Mode::Reg || !add_steps(rt, *body, inner, &result)) return false;
    calls_.push_back(&fn);
    return true;
  }

  static bool operand(const LineProgram& program, const Scope& scope, Mode m, std::int32_t x,
                      Place& out) {
    out = Place{m, x, nullptr};
    switch (m) {
      case Mode::Reg:
        if (x < 0 || x >= kLineRegisters) return false;
        out.index = scope.base + x;
        return true;
      case Mode::Const: {
        const Value& v = program.consts[static_cast<std::size_t>(x)];
        if (v.kind != Kind::Num) return false;
        out.constant = &v.num;
        return true;
      }
      case Mode::Var:
        if (scope.fn != nullptr) {
          const std::vector<int>& params = scope.fn->param_ids;
          for (std::size_t k = 0; k < params.size(); ++k) {
            if (params[k] == x) out = Place{Mode::Reg, scope.args + static_cast<std::int32_t>(k), nullptr};
          }
        }
        return true;
    }
    return false;
  }

  bool resolve(Runtime& rt, const Place& p, const double*& out, bool dst) {
    switch (p.mode) {
      case Mode::Reg: out = &regs_[p.index]; return true;
      case Mode::Const: out = p.constant; return true;
      case Mode::Var: {
        int slot = rt.slot_for(p.index);
        if (slot < 0) return false;
        auto s = static_cast<std::size_t>(slot);
        Value& v = rt.vars[s].value;
        if (v.kind != Kind::Num || (dst && must_save_slot(rt, s))) return false;
        out = &v.num;
        return true;
      }
    }
    return false;
  }

  Opcode compare_ = Opcode::Lt;
  Place cond_[2];
  std::vector<Step> steps_;
  std::vector<Ready> ran_;
  std::vector<const Func*> calls_;  // the functions of the calls joined, once for each
  std::int32_t next_free_ = kLineRegisters;
  double regs_[kRegisters] = {};
};

}  // namespace luvex
