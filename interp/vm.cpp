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
#include "interp/ops.h"
#include "interp/variables.h"

namespace luvex {
namespace {

const Value kNull;

struct Frame {
  std::size_t end = 0;        // one past the last line of the body (of the program, at the bottom)
  std::size_t base = 0;       // the frame's first register
  std::size_t loop_base = 0;  // the frame's first loop record
  // Where the caller goes on: its line, its program and the Call instruction.
  std::size_t ret_line = 0;
  const LineProgram* ret_program = nullptr;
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
  // when a loop of numbers goes on as a NumericLoop.
  long check = 0;
};

[[gnu::always_inline]] inline void set_number(Value& v, double n) {
  if (v.str) v.str.reset();
  v.kind = Kind::Num;
  v.truth = 0;
  v.num = n;
}

[[gnu::always_inline]] inline void set_boolean(Value& v, bool b) {
  if (v.str) v.str.reset();
  v.kind = Kind::Bool;
  v.truth = b ? 1 : 0;
  v.num = 0;
}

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
    set_number(r[x], n);
  } else {
    env_set_number(rt, x, n);
  }
}

[[gnu::always_inline]] inline void store_boolean(Runtime& rt, Value* r, Mode m, std::int32_t x,
                                                 bool b) {
  if (m == Mode::Reg) {
    set_boolean(r[x], b);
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
      default: if (!holds(*cx, *cy)) goto done; break;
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

  bool holds(double x, double y) const {
    switch (compare_) {
      case Opcode::Eq: return same_number_text(x, y);
      case Opcode::Ne: return !same_number_text(x, y);
      case Opcode::Ge: return order(Order::Ge, x, y);
      case Opcode::Le: return order(Order::Le, x, y);
      case Opcode::Gt: return order(Order::Gt, x, y);
      default: return order(Order::Lt, x, y);
    }
  }

  Opcode compare_ = Opcode::Lt;
  Place cond_[2];
  std::vector<Step> steps_;
  std::vector<Ready> ran_;
  std::vector<const Func*> calls_;  // the functions of the calls joined, once for each
  std::int32_t next_free_ = kLineRegisters;
  double regs_[kRegisters] = {};
};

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

  static bool holds(Opcode compare, double x, double y) {
    switch (compare) {
      case Opcode::Eq: return same_number_text(x, y);
      case Opcode::Ne: return !same_number_text(x, y);
      case Opcode::Ge: return order(Order::Ge, x, y);
      case Opcode::Le: return order(Order::Le, x, y);
      case Opcode::Gt: return order(Order::Gt, x, y);
      default: return order(Order::Lt, x, y);
    }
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
    LUVEX_UNLESS(pc->compare == Opcode::Lt ? x < y : holds(pc->compare, x, y));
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

class Machine {
 public:
  explicit Machine(Runtime& rt) : rt_(rt), numeric_calls_(rt) {
    Frame bottom;
    bottom.end = rt.lines.size();
    frames_.push_back(bottom);
    regs_.resize(64);
    numeric_.resize(rt.lines.size());
    numeric_tried_.resize(rt.lines.size());
    set_base(0);
    note_loops();
  }

  void run();

 private:
  const Value& var(std::int32_t name_id) const { return operand(rt_, r_, k_, Mode::Var, name_id); }

  void store(Mode m, std::int32_t x, Value&& v) { store_value(rt_, r_, m, x, std::move(v)); }

  void release(Value* from, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
      if (from[k].str) from[k].str.reset();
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
    set_base(base_);
    return slot.get();
  }

  void set_base(std::size_t base) {
    base_ = base;
    r_ = regs_.data() + base;
    window_ = static_cast<std::int32_t>(regs_.size() - base);
  }

  // The innermost frame's innermost loop, as go() looks at it.
  void note_loops() {
    if (loops_.size() > frames_.back().loop_base) {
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
    if (frames_.size() == 1) return false;
    end_call(Value::null());
    return true;
  }

  // Calls user function `func` with the `count` arguments in the registers from `args`.
  void call(std::int32_t func, Value* args, std::int32_t count) {
    const Func& fn = rt_.funcs[static_cast<std::size_t>(func)];
    std::size_t base = base_ + static_cast<std::size_t>(program_->registers);
    frames_.push_back(Frame{fn.body_end, base, loops_.size(), line_, program_, pc_, rt_.undo.size(),
                            rt_.vars.size(), rt_.frame_nvars, rt_.frame_serial});
    rt_.frame_nvars = rt_.vars.size();
    rt_.frame_serial = ++rt_.next_serial;
    ++rt_.call_depth;
    auto nparams = static_cast<std::int32_t>(fn.param_ids.size());
    for (std::int32_t k = 0; k < nparams; ++k) {
      env_set(rt_, fn.param_ids[static_cast<std::size_t>(k)],
              k < count ? std::move(args[k]) : Value::null());
    }
    if (count > nparams) release(args + nparams, count - nparams);
    set_base(base);
    loop_end_ = kNoLine;
    frame_end_ = fn.body_end;
    go(fn.body_start);
  }

  // Ends the innermost call with `result`: the caller's variables are put back as they were and
  // the caller goes on after its Call instruction.
  void end_call(Value result) {
    const Frame& frame = frames_.back();
    restore_caller_vars(rt_, frame.nvars_base, frame.undo_base);
    for (std::size_t k = frame.loop_base; k < loops_.size(); ++k) {
      rt_.loop_steps += static_cast<std::uint64_t>(loops_[k].runs);
    }
    if (loops_.size() > frame.loop_base) loops_.resize(frame.loop_base);
    --rt_.call_depth;
    rt_.frame_nvars = frame.saved_nvars;
    rt_.frame_serial = frame.saved_serial;
    line_ = frame.ret_line;
    rt_.line = line_;
    program_ = frame.ret_program;
    k_ = program_->consts.data();
    pc_ = frame.ret_pc;
    frames_.pop_back();
    set_base(frames_.back().base);
    note_loops();
    store(pc_->ma, pc_->a, std::move(result));
    ++pc_;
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

  Value call_builtin(const Ins& in) {
    const Builtin& row = builtin_table()[static_cast<std::size_t>(in.b)];
    Value* args = r_ + in.c;
    Value result = row.fn(rt_, CallArgs(std::span<Value>(args, static_cast<std::size_t>(in.count))));
    release(args, in.count);
    if (rt_.trace != nullptr &&
        ((row.result == Kind::Bool && result.kind == Kind::Bool && result.truth == 0) ||
         (row.result == Kind::Num && result.kind == Kind::Num && std::isnan(result.num)))) {
      trace_event(rt_, TraceEvent::BuiltinRefused, row.name);
    }
    return result;
  }

  // Runs the innermost loop, whose block has run once, as a NumericLoop when it is one; false
  // when the VM goes on with it.
  [[gnu::noinline]] bool run_numeric() {
    Loop& loop = loops_.back();
    if (!numeric_tried_[loop.line]) {
      numeric_tried_[loop.line] = 1;
      auto plan = std::make_unique<NumericLoop>();
      if (plan->build(rt_, loop.line, loop.end)) numeric_[loop.line] = std::move(plan);
    }
    NumericLoop* plan = numeric_[loop.line].get();
    return plan != nullptr && plan->run(rt_, loop.runs);
  }

  Runtime& rt_;
  std::vector<std::unique_ptr<NumericLoop>> numeric_;  // per `while` line, once tried
  std::vector<std::uint8_t> numeric_tried_;
  NumericCalls numeric_calls_;
  std::vector<Frame> frames_;
  std::vector<Loop> loops_;
  std::vector<Value> regs_;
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
#define LUVEX_LABEL(name) &&op_##name,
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
  if (numeric_calls_.call(rt_, pc->b, args, pc->count, n)) {
    put_number(pc->ma, pc->a, n);
    NEXT();
  }
  SAVE();
  call(pc->b, args, pc->count);
  LOAD();
  DISPATCH();
}
op_CallBuiltin:
  put(pc->ma, pc->a, call_builtin(*pc));
  NEXT();
op_CallNothing: {
  release(R + pc->c, pc->count);
  if (rt_.trace != nullptr) trace_event(rt_, TraceEvent::UnknownCall, rt_.names.name(pc->b));
  put(pc->ma, pc->a, Value::null());
  NEXT();
}
op_Append:
  append(*pc);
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
op_LoopCompare:
  if (loops_.back().runs >= loops_.back().check) [[unlikely]] {
    STOP_AT_LOOP_CAP();
    SAVE();
    if (run_numeric()) GO(end_loop());
  }
  if (compare(static_cast<Opcode>(pc->a), B, C)) {
    ++loops_.back().runs;
    GO(line_ + 1);
  } else {
    GO(end_loop());
  }
op_LoopEnter:
  loops_.push_back(Loop{line_, static_cast<std::size_t>(pc->c), 0, std::min(1L, rt_.max_loop_runs)});
  loop_end_ = loops_.back().end;
  loop_line_ = line_;
  NEXT();
op_LoopHead:
  if (loops_.back().runs >= loops_.back().check) [[unlikely]] {
    STOP_AT_LOOP_CAP();
  }
  NEXT();
op_LoopTest:
  if (truth_of(B)) {
    ++loops_.back().runs;
    GO(line_ + 1);
  } else {
    GO(end_loop());
  }
op_Return:
  if (frames_.size() == 1) return;
  SAVE();
  end_call(grab(pc->mb, pc->b));
  LOAD();
  DISPATCH();
op_ReturnNull:
  if (frames_.size() == 1) return;
  SAVE();
  end_call(Value::null());
  LOAD();
  DISPATCH();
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
#undef B
#undef C
}

}  // namespace

void vm_run(Runtime& rt) {
  Machine machine(rt);
  machine.run();
}

}  // namespace luvex
