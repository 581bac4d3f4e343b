// Deciding the numeric forms and making their steps from the lines' instructions.
#include "interp/numeric_form.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "interp/builtins.h"
#include "interp/compiler.h"
#include "mathbridge/qor_mathbridge.h"

namespace luvex {

bool numeric_builtin(std::string_view name, NumBuiltin& out) {
  static constexpr std::pair<std::string_view, NumBuiltin> kRows[] = {
      {"abs", NumBuiltin::Abs}, {"sqrt", NumBuiltin::Sqrt}, {"pow", NumBuiltin::Pow},
      {"min", NumBuiltin::Min}, {"max", NumBuiltin::Max},   {"sin", NumBuiltin::Sin},
      {"cos", NumBuiltin::Cos}};
  for (const auto& [row, which] : kRows) {
    if (row == name) {
      out = which;
      return true;
    }
  }
  return false;
}

double apply_builtin(NumBuiltin which, const double* args, std::int32_t count) {
  double x = count > 0 ? args[0] : 0.0;
  switch (which) {
    case NumBuiltin::Abs: return std::fabs(x);
    case NumBuiltin::Sqrt: return std::sqrt(x);
    case NumBuiltin::Pow: return std::pow(args[0], args[1]);
    case NumBuiltin::Min: return std::fmin(args[0], args[1]);
    case NumBuiltin::Max: return std::fmax(args[0], args[1]);
    case NumBuiltin::Sin: return qor_sin_compat(x);
    case NumBuiltin::Cos: return qor_cos_compat(x);
  }
  return 0;
}

// Makes the steps of a loop region or of a function's body, line by line; any instruction or
// operand outside the numeric forms makes the whole attempt fail.
class NumBuilder {
 public:
  NumBuilder(NumericForms& forms, Runtime& rt, NumProgram& out, const Func* fn)
      : forms_(forms), rt_(rt), p_(out), fn_(fn) {}

  bool build(std::size_t from, std::size_t to) {
    from_ = from;
    to_ = to;
    p_.first_line = from;
    if (fn_ != nullptr) {
      const std::vector<int>& params = fn_->param_ids;
      for (std::size_t i = 0; i < params.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (params[i] == params[j]) return false;
        }
        own_[params[i]] = static_cast<std::int32_t>(i);
      }
      p_.nparams = static_cast<std::int32_t>(params.size());
      p_.slots = p_.nparams;
      types_.assign(static_cast<std::size_t>(p_.slots), NumType::Number);
    } else {
      p_.loops.push_back(NumLoop{from, to, -1, 0});
      open_.push_back(0);
    }
    line_start_.assign(to - from + 1, -1);
    for (std::size_t l = from; l < to; ++l) {
      if (!line(l)) return false;
    }
    if (fn_ != nullptr) {
      // The end of the body: a function that falls off it yields null, no number.
      NumStep end;
      end.op = Opcode::ReturnNull;
      end.line = static_cast<std::int32_t>(to);
      line_start_[to - from] = static_cast<std::int32_t>(p_.steps.size());
      p_.steps.push_back(end);
    }
    for (const Jump& j : jumps_) {
      std::int32_t target = resolve(j.line, j.inner);
      if (target == kNoTarget) return false;
      p_.steps[static_cast<std::size_t>(j.step)].target = target;
    }
    p_.slot_types = types_;
    return true;
  }

 private:
  static constexpr std::int32_t kNoTarget = -100;
  struct Jump {
    std::int32_t step;
    std::size_t line;
    std::int32_t inner;  // the innermost loop when the jump is taken
  };

  // Where going on at `line` leads, with loop `inner` the innermost: its head at the end of its
  // block, else the line itself.
  std::int32_t resolve(std::size_t line, std::int32_t inner) const {
    if (inner >= 0 && line == p_.loops[static_cast<std::size_t>(inner)].end) {
      return p_.loops[static_cast<std::size_t>(inner)].head;
    }
    if (inner < 0 && fn_ == nullptr) return kNoTarget;
    if (line >= from_ && line < to_) return line_start_[line - from_];
    if (fn_ != nullptr && line >= to_) return line_start_[to_ - from_];
    return kNoTarget;
  }

  // A line whose steps call a function keeps the counts as they stood where the VM would take it
  // up again, so that a call that cannot be made hands the line back with nothing of it done.
  void mark_resume() {
    if (resume_ < static_cast<std::int32_t>(p_.steps.size())) {
      p_.steps[static_cast<std::size_t>(resume_)].resume = true;
    } else {
      resume_pending_ = true;
    }
  }

  void jump_to(std::size_t line, std::int32_t inner) {
    jumps_.push_back(Jump{static_cast<std::int32_t>(p_.steps.size()), line, inner});
  }

  // Where the end of loop `loop` goes on.
  void exit_of(std::int32_t loop, NumStep& st) {
    if (loop == 0 && fn_ == nullptr) {
      st.target = kRegionEnd;
      return;
    }
    jump_to(p_.loops[static_cast<std::size_t>(loop)].end, p_.loops[static_cast<std::size_t>(loop)].parent);
  }

  // The slot of register x of the line.
  std::int32_t reg_slot(std::int32_t x) const { return reg_slots_[static_cast<std::size_t>(x)]; }

  // Whether registers first .. first + count - 1 are still the consecutive slots a call reads.
  bool in_place(std::int32_t first, std::int32_t count) const {
    for (std::int32_t k = first; k < first + count; ++k) {
      if (k < 0 || static_cast<std::size_t>(k) >= reg_slots_.size() || reg_slot(k) != base_ + k) return false;
    }
    return true;
  }

  std::int32_t new_slot(NumType t) {
    types_.push_back(t);
    return p_.slots++;
  }

  std::int32_t constant(double n) {
    p_.consts.push_back(n);
    return static_cast<std::int32_t>(p_.consts.size() - 1);
  }

  std::int32_t variable(int name_id, bool write) {
    auto [it, added] = var_index_.try_emplace(name_id, static_cast<std::int32_t>(p_.vars.size()));
    if (added) {
      p_.vars.push_back(name_id);
      p_.written.push_back(0);
    }
    if (write) p_.written[static_cast<std::size_t>(it->second)] = 1;
    return it->second;
  }

  bool read(const LineProgram& prog, Mode m, std::int32_t x, NumArg& out, NumType& t) {
    switch (m) {
      case Mode::Reg: {
        std::int32_t slot = reg_slot(x);
        out = NumArg{NumWhere::Slot, slot};
        t = types_[static_cast<std::size_t>(slot)];
        return true;
      }
      case Mode::Const: {
        const Value& v = prog.consts[static_cast<std::size_t>(x)];
        if (v.kind == Kind::Num) {
          out = NumArg{NumWhere::Const, constant(v.num)};
          t = NumType::Number;
          return true;
        }
        if (v.kind == Kind::Bool) {
          out = NumArg{NumWhere::Const, constant(v.truth() ? 1.0 : 0.0)};
          t = NumType::Truth;
          return true;
        }
        return false;
      }
      case Mode::Var:
        t = NumType::Number;
        if (fn_ == nullptr) {
          out = NumArg{NumWhere::Var, variable(x, false)};
          return true;
        }
        if (auto it = own_.find(x); it != own_.end()) {
          out = NumArg{NumWhere::Slot, it->second};
          return true;
        }
        return false;  // a name the function does not own, or reads before it assigns it
    }
    return false;
  }

  bool write(Mode m, std::int32_t x, NumType t, NumArg& out) {
    if (m == Mode::Reg) {
      if (x < 0 || static_cast<std::size_t>(x) >= reg_slots_.size()) return false;
      std::int32_t slot = reg_slot(x);
      // A register that held the other kind earlier in the line takes a slot of its own, so that
      // every slot holds one kind: the executors keep numbers and truths apart.
      if (written_[static_cast<std::size_t>(x)] && types_[static_cast<std::size_t>(slot)] != t) {
        slot = new_slot(t);
        reg_slots_[static_cast<std::size_t>(x)] = slot;
      }
      written_[static_cast<std::size_t>(x)] = 1;
      types_[static_cast<std::size_t>(slot)] = t;
      out = NumArg{NumWhere::Slot, slot};
      return true;
    }
    if (m != Mode::Var || t != NumType::Number) return false;
    if (fn_ == nullptr) {
      out = NumArg{NumWhere::Var, variable(x, true)};
      return true;
    }
    if (auto it = own_.find(x); it != own_.end()) {
      out = NumArg{NumWhere::Slot, it->second};
      return true;
    }
    // A new local: only where the line always runs, so no later read can see a caller's value.
    if (depth_ != 0) return false;
    std::int32_t slot = new_slot(NumType::Number);
    own_[x] = slot;
    ++p_.nlocals;
    out = NumArg{NumWhere::Slot, slot};
    return true;
  }

  // A function that calls none and has no loop, of a few steps, is made part of its callers.
  static bool is_small_leaf(const NumProgram& p) {
    return !p.has_calls && p.loops.empty() && p.steps.size() <= 48;
  }

  // The call `call` followed by the steps of `leaf`, in slots of their own: its parameters take
  // the arguments, each return moves its value to the call's result and jumps past the steps, and
  // falling off the end of the body (a null) stops as the call would.
  void inline_call(NumStep call, const NumProgram& leaf) {
    call.inlined = true;
    if (resume_pending_) {
      call.resume = true;
      resume_pending_ = false;
    }
    p_.steps.push_back(call);
    std::int32_t base = p_.slots;
    for (std::int32_t k = 0; k < leaf.slots; ++k) new_slot(leaf.slot_types[static_cast<std::size_t>(k)]);
    auto shifted = [&](NumArg a) {
      if (a.where == NumWhere::Slot) a.index += base;
      if (a.where == NumWhere::Const) a.index = constant(leaf.consts[static_cast<std::size_t>(a.index)]);
      return a;
    };
    auto like_call = [&](NumStep s) {
      s.line = call.line;
      s.loop = call.loop;
      s.at_head = call.at_head;
      s.resume = false;
      return s;
    };
    for (std::int32_t k = 0; k < leaf.nparams; ++k) {
      NumStep move;
      move.op = Opcode::Move;
      move.a = NumArg{NumWhere::Slot, base + k};
      move.b = NumArg{NumWhere::Slot, call.c.index + k};
      p_.steps.push_back(like_call(move));
    }
    auto first = static_cast<std::int32_t>(p_.steps.size());
    std::vector<std::int32_t> exits;
    for (const NumStep& s : leaf.steps) {
      NumStep t = like_call(s);
      t.a = shifted(s.a);
      t.b = shifted(s.b);
      t.c = shifted(s.c);
      if (t.op == Opcode::Next || t.op == Opcode::Goto || t.op == Opcode::Unless ||
          t.op == Opcode::UnlessCompare) {
        t.target = first + s.target;
      }
      if (s.op == Opcode::Return) {
        NumStep move = t;
        move.op = Opcode::Move;
        move.a = call.a;
        p_.steps.push_back(move);
        NumStep out = t;
        out.op = Opcode::Goto;
        exits.push_back(static_cast<std::int32_t>(p_.steps.size()));
        p_.steps.push_back(out);
        continue;
      }
      p_.steps.push_back(t);
    }
    // The steps of the body are one step each in its own numbering: each return became two, so
    // the jumps inside it are numbered again.
    renumber(first, leaf, exits);
  }

  // Jumps within an inlined body pointed at its steps' own numbers; a return became two steps
  // (a move and a jump), which shifts every later step by one.
  void renumber(std::int32_t first, const NumProgram& leaf, const std::vector<std::int32_t>& exits) {
    std::vector<std::int32_t> at(leaf.steps.size());
    std::int32_t k = first;
    for (std::size_t i = 0; i < leaf.steps.size(); ++i) {
      at[i] = k;
      k += leaf.steps[i].op == Opcode::Return ? 2 : 1;
    }
    for (std::int32_t j = first; j < k; ++j) {
      NumStep& t = p_.steps[static_cast<std::size_t>(j)];
      bool exit = std::find(exits.begin(), exits.end(), j) != exits.end();
      if (exit) {
        t.target = k;
      } else if (t.op == Opcode::Next || t.op == Opcode::Goto || t.op == Opcode::Unless ||
                 t.op == Opcode::UnlessCompare) {
        t.target = at[static_cast<std::size_t>(t.target - first)];
      }
    }
  }

  bool line(std::size_t l) {
    std::unique_ptr<LineProgram>& slot = rt_.programs[l];
    if (!slot) slot = std::make_unique<LineProgram>(compile_line(rt_, l));
    const LineProgram& prog = *slot;
    while (!blocks_.empty() && blocks_.back() <= l) blocks_.pop_back();
    depth_ = static_cast<int>(blocks_.size());
    while (open_.size() > (fn_ == nullptr ? 1U : 0U) &&
           p_.loops[static_cast<std::size_t>(open_.back())].end <= l) {
      open_.pop_back();
    }
    base_ = p_.slots;
    reg_slots_.clear();
    written_.assign(static_cast<std::size_t>(prog.registers), 0);
    for (std::int32_t k = 0; k < prog.registers; ++k) reg_slots_.push_back(new_slot(NumType::Number));
    line_start_[l - from_] = static_cast<std::int32_t>(p_.steps.size());
    resume_ = static_cast<std::int32_t>(p_.steps.size());
    std::int32_t inner = open_.empty() ? -1 : open_.back();
    bool in_condition = false;
    for (std::size_t idx = 0; idx < prog.code.size(); ++idx) {
      const Ins& in = prog.code[idx];
      Opcode op = plain(in.op);
      if (numeric_use(op) == NumericUse::No) return false;
      NumStep st;
      st.op = op;
      st.line = static_cast<std::int32_t>(l);
      st.at_head = in_condition;
      st.loop = inner;
      switch (op) {
        case Opcode::Move: {
          NumType t;
          if (!read(prog, in.mb, in.b, st.b, t) || !write(in.ma, in.a, t, st.a)) return false;
          st.tb = t;
          break;
        }
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod:
        case Opcode::Eq:
        case Opcode::Ne:
        case Opcode::Ge:
        case Opcode::Le:
        case Opcode::Gt:
        case Opcode::Lt:
        case Opcode::And:
        case Opcode::Or: {
          if (!read(prog, in.mb, in.b, st.b, st.tb) || !read(prog, in.mc, in.c, st.c, st.tc)) return false;
          bool number = op == Opcode::Add || op == Opcode::Sub || op == Opcode::Mul ||
                        op == Opcode::Div || op == Opcode::Mod;
          if (!write(in.ma, in.a, number ? NumType::Number : NumType::Truth, st.a)) return false;
          break;
        }
        case Opcode::Neg:
        case Opcode::Not:
          if (!read(prog, in.mb, in.b, st.b, st.tb) ||
              !write(in.ma, in.a, op == Opcode::Neg ? NumType::Number : NumType::Truth, st.a)) {
            return false;
          }
          break;
        case Opcode::Call: {
          if (forms_.function(in.b) == nullptr && forms_.fn_state_[static_cast<std::size_t>(in.b)] !=
                                                      NumericForms::State::Checking) {
            return false;
          }
          const Func& callee = rt_.funcs[static_cast<std::size_t>(in.b)];
          if (in.count < static_cast<std::int32_t>(callee.param_ids.size())) return false;
          for (std::int32_t k = 0; k < in.count; ++k) {
            if (types_[static_cast<std::size_t>(base_ + in.c + k)] != NumType::Number) return false;
          }
          st.callee = in.b;
          st.count = in.count;
          st.c = NumArg{NumWhere::Slot, base_ + in.c};
          if (!in_place(in.c, in.count) || !write(in.ma, in.a, NumType::Number, st.a)) return false;
          p_.has_calls = true;
          mark_resume();
          if (const NumProgram* leaf = forms_.function(in.b); leaf != nullptr && is_small_leaf(*leaf)) {
            inline_call(st, *leaf);
            continue;
          }
          p_.has_frames = true;
          bool known = false;
          for (int f : p_.callees) known = known || f == in.b;
          if (!known) p_.callees.push_back(in.b);
          break;
        }
        case Opcode::CallBuiltin: {
          // A trace is told of every NaN a built-in gives, which only the VM's call tells it.
          NumBuiltin which;
          if (rt_.trace != nullptr ||
              !numeric_builtin(builtin_table()[static_cast<std::size_t>(in.b)].name, which)) {
            return false;
          }
          st.callee = static_cast<std::int32_t>(which);
          st.count = in.count;
          st.c = NumArg{NumWhere::Slot, base_ + in.c};
          if (!in_place(in.c, in.count) || !write(in.ma, in.a, NumType::Number, st.a)) return false;
          break;
        }
        case Opcode::Append: {
          NumType t;
          NumArg target;
          if (!read(prog, Mode::Var, in.a, target, t) || !write(Mode::Var, in.a, NumType::Number, st.a)) {
            return false;
          }
          st.count = in.count;
          st.c = NumArg{NumWhere::Slot, base_ + in.c};
          if (!in_place(in.c, in.count)) return false;
          break;
        }
        case Opcode::Next:
          jump_to(l + 1, inner);
          break;
        case Opcode::Goto:
          jump_to(static_cast<std::size_t>(in.b), inner);
          break;
        case Opcode::Unless:
        case Opcode::UnlessCompare: {
          std::size_t skip = static_cast<std::size_t>(op == Opcode::Unless ? in.c : in.count);
          if (op == Opcode::UnlessCompare) {
            st.compare = static_cast<Opcode>(in.a);
            if (!read(prog, in.mc, in.c, st.c, st.tc)) return false;
          }
          if (!read(prog, in.mb, in.b, st.b, st.tb)) return false;
          blocks_.push_back(skip);
          jump_to(skip, inner);
          p_.steps.push_back(st);
          // When the test holds the block runs: the next line, which may be the loop's head.
          NumStep run;
          run.op = Opcode::Next;
          run.line = st.line;
          run.loop = inner;
          jump_to(l + 1, inner);
          p_.steps.push_back(run);
          continue;
        }
        case Opcode::LoopEnter: {
          blocks_.push_back(rt_.block_end[l]);
          if (fn_ == nullptr && l == from_) continue;  // the VM entered the region's own loop
          p_.loops.push_back(NumLoop{l, rt_.block_end[l], inner, 0});
          inner = static_cast<std::int32_t>(p_.loops.size() - 1);
          open_.push_back(inner);
          st.loop = inner;
          break;
        }
        case Opcode::LoopHead:
          if (inner < 0) return false;
          p_.loops[static_cast<std::size_t>(inner)].head = static_cast<std::int32_t>(p_.steps.size());
          resume_ = static_cast<std::int32_t>(p_.steps.size());
          exit_of(inner, st);
          in_condition = true;
          break;
        case Opcode::LoopTest:
          if (!read(prog, in.mb, in.b, st.b, st.tb)) return false;
          exit_of(inner, st);
          in_condition = false;
          p_.steps.push_back(st);
          {
            NumStep run;
            run.op = Opcode::Next;
            run.line = st.line;
            run.loop = inner;
            jump_to(l + 1, inner);
            p_.steps.push_back(run);
          }
          continue;
        case Opcode::LoopCompare:
          if (inner < 0) return false;
          p_.loops[static_cast<std::size_t>(inner)].head = static_cast<std::int32_t>(p_.steps.size());
          st.compare = static_cast<Opcode>(in.a);
          if (!read(prog, in.mb, in.b, st.b, st.tb) || !read(prog, in.mc, in.c, st.c, st.tc)) return false;
          exit_of(inner, st);
          p_.steps.push_back(st);
          {
            NumStep run;
            run.op = Opcode::Next;
            run.line = st.line;
            run.loop = inner;
            jump_to(l + 1, inner);
            p_.steps.push_back(run);
          }
          continue;
        case Opcode::Return:
          if (fn_ == nullptr || !read(prog, in.mb, in.b, st.b, st.tb) || st.tb != NumType::Number) {
            return false;
          }
          break;
        default: return false;  // ReturnNull: null is no number
      }
      if (resume_pending_) {
        st.resume = true;
        resume_pending_ = false;
      }
      p_.steps.push_back(st);
    }
    return true;
  }

  NumericForms& forms_;
  Runtime& rt_;
  NumProgram& p_;
  const Func* fn_;
  std::size_t from_ = 0, to_ = 0;
  std::int32_t base_ = 0;
  std::vector<std::int32_t> reg_slots_;  // per register of the line: its slot
  std::vector<std::uint8_t> written_;    // per register of the line: written yet
  std::int32_t resume_ = 0;  // the step where the VM would take the line up again
  bool resume_pending_ = false;
  int depth_ = 0;
  std::vector<NumType> types_;
  std::vector<std::int32_t> line_start_;
  std::vector<Jump> jumps_;
  std::vector<std::int32_t> open_;     // loops open at the line, innermost last
  std::vector<std::size_t> blocks_;    // ends of the blocks open at the line
  std::unordered_map<int, std::int32_t> own_;        // a function's parameters and locals
  std::unordered_map<int, std::int32_t> var_index_;  // a loop's variables
};

NumericForms::NumericForms(Runtime& rt)
    : rt_(rt),
      fn_state_(rt.funcs.size(), State::Unknown),
      fn_programs_(rt.funcs.size()),
      loop_state_(rt.lines.size(), State::Unknown),
      loop_programs_(rt.lines.size()) {}

// A function is built assuming that the functions still being built (its callers in the walk)
// are numeric; when the outermost of them turns out not to be, the functions found numeric on that
// assumption are tried again later.
const NumProgram* NumericForms::function(std::int32_t func) {
  auto f = static_cast<std::size_t>(func);
  if (fn_state_[f] == State::Yes) return &fn_programs_[f];
  if (fn_state_[f] != State::Unknown) return nullptr;
  fn_state_[f] = State::Checking;
  std::size_t first_found = found_.size();
  ++building_;
  NumProgram program;
  bool ok = build_function(func, program);
  --building_;
  fn_state_[f] = ok ? State::Yes : State::No;
  if (ok) {
    fn_programs_[f] = std::move(program);
    found_.push_back(func);
  } else if (building_ == 0) {
    for (std::size_t k = first_found; k < found_.size(); ++k) {
      fn_state_[static_cast<std::size_t>(found_[k])] = State::Unknown;
    }
  }
  if (building_ == 0) found_.clear();
  return ok ? &fn_programs_[f] : nullptr;
}

const NumProgram* NumericForms::loop(std::size_t line) {
  if (loop_state_[line] == State::Yes) return &loop_programs_[line];
  if (loop_state_[line] != State::Unknown) return nullptr;
  loop_state_[line] = State::No;
  NumProgram program;
  if (!build_loop(line, program)) return nullptr;
  loop_state_[line] = State::Yes;
  loop_programs_[line] = std::move(program);
  return &loop_programs_[line];
}

bool NumericForms::build_function(std::int32_t func, NumProgram& out) {
  const Func& fn = rt_.funcs[static_cast<std::size_t>(func)];
  if (fn.body_start >= fn.body_end) return false;
  NumBuilder builder(*this, rt_, out, &fn);
  return builder.build(fn.body_start, fn.body_end);
}

bool NumericForms::build_loop(std::size_t line, NumProgram& out) {
  const LineProgram* head = rt_.programs[line].get();
  if (head == nullptr || head->code.empty() || head->code[0].op != Opcode::LoopEnter) return false;
  NumBuilder builder(*this, rt_, out, nullptr);
  return builder.build(line, rt_.block_end[line]);
}

}  // namespace luvex
