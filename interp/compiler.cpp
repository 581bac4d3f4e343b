// Compiling statement records into register programs, and reading them back.
#include "interp/compiler.h"

#include <algorithm>
#include <bit>
#include <span>
#include <cstdint>
#include <unordered_map>

#include "interp/builtins.h"

namespace luvex {
namespace {

// Compiles one parsed statement into the instructions, constants and packed operands of a
// LineProgram, and prints such a program as text. The statement's kind chooses the closing
// instructions, while expressions are walked with an explicit task stack that revisits a node once
// for each stage of its work. Instructions are added through emit, which also keeps the register
// count and selects the opcode variant for the operand modes. The printer undoes that selection
// and relies on a table of operand shapes, so the two halves must agree on what each field of an
// instruction holds.
struct Operand {
  Mode mode = Mode::Reg;
  std::int32_t index = 0;
};

Operand reg(std::int32_t r) { return Operand{Mode::Reg, r}; }

// One instance serves one program: numbers_ holds positions in that program's constants, which
// would be wrong for another. The program is held by reference and must outlive the compiler.
class Compiler {
 public:
  explicit Compiler(LineProgram& program) : p_(program) {}

  void emit(Opcode op, Operand a = {}, Operand b = {}, Operand c = {}, std::int32_t count = 0) {
    // An operand left out defaults to register 0, so even an instruction without operands makes
    // the register count at least 1.
    for (const Operand& o : {a, b, c}) {
      if (o.mode == Mode::Reg) p_.registers = std::max(p_.registers, o.index + 1);
    }
    // These instructions name only the first register of their argument run. Three arguments
    // starting at r2 occupy r2 to r4, so at least 5 registers are needed.
    if (op == Opcode::Call || op == Opcode::CallBuiltin || op == Opcode::CallNothing ||
        op == Opcode::Append) {
      p_.registers = std::max(p_.registers, c.index + count);
    }
    // The variant depends on the modes of b and c, so both must be final here. The destination a
    // takes no part, which lets assign redirect it afterwards.
    op = shaped(op, b.mode, c.mode);
    p_.code.push_back(Ins{op, a.mode, b.mode, c.mode, a.index, b.index, c.index, count});
  }

  // A constant of the line; numbers that occur more than once are stored once.
  Operand constant(const Value& v) {
    // Numbers are matched by their bits, not by ==, so 0.0 and -0.0 stay separate constants and a
    // NaN can still match itself.
    if (v.kind == Kind::Num) {
      // The index offered is the slot that push_back fills next. For a repeated number the map
      // keeps the old index and nothing is pushed.
      auto [it, added] = numbers_.try_emplace(std::bit_cast<std::uint64_t>(v.num),
                                              static_cast<std::int32_t>(p_.consts.size()));
      if (added) p_.consts.push_back(v);
      return Operand{Mode::Const, it->second};
    }
    p_.consts.push_back(v);
    return Operand{Mode::Const, static_cast<std::int32_t>(p_.consts.size() - 1)};
  }

  // A leaf is named where it stands; any other node is computed into register r.
  Operand operand(const Expr& e, std::int32_t r) {
    if (is_leaf(e)) return leaf(e);
    into(e, r);
    return reg(r);
  }

  // Code that leaves the value of e in register r, using the registers above r. The walk keeps
  // its place in each node on a stack of its own, so deep nesting costs no machine stack.
  void into(const Expr& e, std::int32_t r) {
    tasks_.push_back(Task{&e, r, 0});
    // This runs until the stack is empty, so step must queue operands with later and not call
    // into, which would also drain the tasks of the outer nodes.
    while (!tasks_.empty()) {
      // The task is copied out before the pop, since step pushes onto the same vector and may move
      // its storage.
      Task t = tasks_.back();
      tasks_.pop_back();
      step(t);
    }
  }

 private:
  // A node being compiled into register r; `step` says how far it has got.
  struct Task {
    const Expr* e;
    std::int32_t r;
    std::int32_t step;
  };

  static Operand comparison(const Expr& e) {
    // The index is an opcode number, not a position in the constants; disassemble casts it back.
    return Operand{Mode::Const, static_cast<std::int32_t>(opcode_of(e.op))};
  }

  static bool is_leaf(const Expr& e) { return e.kind == ExprKind::Const || e.kind == ExprKind::Var; }

  Operand leaf(const Expr& e) {
    if (e.kind == ExprKind::Const) return constant(e.constant);
    return Operand{Mode::Var, e.name_id};
  }

  // Where an operand computed into register r is read from.
  Operand placed(const Expr& e, std::int32_t r) { return is_leaf(e) ? leaf(e) : reg(r); }

  void later(const Expr& e, std::int32_t r, std::int32_t step) { tasks_.push_back(Task{&e, r, step}); }

  // Nothing is queued for a leaf. placed makes the same test later and names the leaf directly, so
  // the two must keep the same rule.
  void compute(const Expr& e, std::int32_t r) {
    if (!is_leaf(e)) later(e, r, 0);
  }

  // Operators: step 0 computes the first operand; then for operand k, step 2k - 1 computes it
  // into r + 1 and step 2k applies the operator before it.
  void step(const Task& t) {
    const Expr& e = *t.e;
    std::int32_t r = t.r;
    switch (e.kind) {
      case ExprKind::Const:
      case ExprKind::Var: emit(Opcode::Move, reg(r), leaf(e)); return;
      case ExprKind::Negate:
      case ExprKind::Not:
        if (t.step == 0) {
          // The stack is last in, first out: the node queues its own next stage first, so the
          // operand pushed after it is finished before the node resumes.
          later(e, r, 1);
          compute(e.operands[0], r);
        } else {
          emit(e.kind == ExprKind::Negate ? Opcode::Neg : Opcode::Not, reg(r),
               placed(e.operands[0], r));
        }
        return;
      case ExprKind::Packed: return;  // Fold reads its operands where they stand
      case ExprKind::Call: {
        auto n = static_cast<std::int32_t>(e.operands.size());
        // Arguments are queued with later, not compute, so even a leaf is moved into its register
        // and the run has no gaps. f(x, 2) at r0 moves x to r0 and 2 to r1, then stage 2 emits the
        // call. A call without arguments is emitted at once.
        if (t.step < n) {
          later(e, r, t.step + 1);
          later(e.operands[static_cast<std::size_t>(t.step)], r + t.step, 0);
        } else {
          call(e, r);
        }
        return;
      }
      default: break;
    }
    if (t.step == 0) {
      later(e, r, 1);
      compute(e.operands[0], r);
      return;
    }
    // Stages 1 and 2 give operand 1, stages 3 and 4 operand 2. For a + b*c - d in r0, stage 1
    // computes b*c into r1, stage 2 adds a and r1 into r0, stage 3 finds d a leaf, and stage 4
    // subtracts d from r0.
    auto k = static_cast<std::size_t>((t.step + 1) / 2);
    const Expr& right = e.operands[k];
    if (t.step % 2 == 1) {
      later(e, r, t.step + 1);
      compute(right, r + 1);
      return;
    }
    if (right.kind == ExprKind::Packed) {
      // Packing begins past a chain's first operands, so the running value is in r already.
      emit(Opcode::Fold, reg(r), Operand{Mode::Const, static_cast<std::int32_t>(p_.packed.size())});
      // The Fold just emitted took the size before this push, so its b is the position of this
      // entry in packed, not in the constants.
      p_.packed.push_back(right.packed);
      if (k + 1 < e.operands.size()) later(e, r, t.step + 1);
      return;
    }
    // A comparison keeps its operator on the node itself, while in a chain each operand after the
    // first carries the one that joins it to the value so far.
    Opcode op = opcode_of(e.kind == ExprKind::Compare ? e.op : right.link);
    // Only the first operator may read its left side from a leaf; later ones continue from the
    // running value in r.
    emit(op, reg(r), k == 1 ? placed(e.operands[0], r) : reg(r), placed(right, r + 1));
    if (k + 1 < e.operands.size()) later(e, r, t.step + 1);
  }

  // The call itself, once its arguments are in r, r + 1, ...
  void call(const Expr& e, std::int32_t r) {
    auto n = static_cast<std::int32_t>(e.operands.size());
    if (e.callee.builtin != nullptr) {
      // The row is a pointer difference, so the callee must point into builtin_table() itself, not
      // at a copy of an entry.
      auto row = static_cast<std::int32_t>(e.callee.builtin - builtin_table().data());
      emit(Opcode::CallBuiltin, reg(r), Operand{Mode::Const, row}, reg(r), n);
    } else if (e.callee.func >= 0) {
      emit(Opcode::Call, reg(r), Operand{Mode::Const, e.callee.func}, reg(r), n);
    } else {
      // An unknown callee is still compiled, with its name id in b, and its arguments are computed
      // before the instruction is reached.
      emit(Opcode::CallNothing, reg(r), Operand{Mode::Const, e.name_id}, reg(r), n);
    }
  }

 public:
  // "t = t + a + b ...": the variable assigned, then only "+", and something that may be a text.
  static bool is_append(const Stmt& st) {
    // A subtraction anywhere in the chain or a packed operand rules the form out, and so does a
    // chain in which no added operand may be a string. Such assignments take the ordinary path.
    const Expr& e = st.expr;
    if (e.kind != ExprKind::AddChain || e.operands[0].kind != ExprKind::Var ||
        e.operands[0].name_id != st.name_id) {
      return false;
    }
    auto rest = std::span(e.operands).subspan(1);
    return std::all_of(rest.begin(), rest.end(),
                       [](const Expr& operand) {
                         return operand.link == Op::Add && operand.kind != ExprKind::Packed;
                       }) &&
           std::any_of(rest.begin(), rest.end(),
                       [](const Expr& operand) { return operand.may_be_string; });
  }

  void assign(const Stmt& st) {
    Operand target{Mode::Var, st.name_id};
    const Expr& e = st.expr;
    if (is_append(st)) {
      auto n = static_cast<std::int32_t>(e.operands.size() - 1);
      // Operand k + 1 goes to register k, and computing it uses only register k and those above,
      // so the earlier results survive. For t = t + a + b, a goes to r0 and b to r1, and t is
      // named only as the target.
      for (std::int32_t k = 0; k < n; ++k) into(e.operands[static_cast<std::size_t>(k) + 1], k);
      emit(Opcode::Append, target, {}, reg(0), n);
      return;
    }
    if (is_leaf(e)) {
      emit(Opcode::Move, target, leaf(e));
      return;
    }
    into(e, 0);
    Ins& last = p_.code.back();
    // When the last instruction leaves its result in r0, its destination is changed to the
    // variable and no Move is needed: x = y + 1 becomes a single addition into x. Call and Fold
    // keep their register and are followed by the Move below.
    if (last.op != Opcode::Call && last.op != Opcode::Fold && last.ma == Mode::Reg && last.a == 0) {
      last.ma = Mode::Var;
      last.a = st.name_id;
      return;
    }
    emit(Opcode::Move, target, reg(0));
  }

  void statement(Runtime& rt, const Stmt& st, std::size_t i) {
    // Read for every kind of statement, so block_end needs an entry for line i even when the
    // statement opens no block.
    auto block_end = static_cast<std::int32_t>(rt.block_end[i]);
    Operand end = Operand{Mode::Const, block_end};
    switch (st.kind) {
      case StmtKind::Nop: emit(Opcode::Next); return;
      case StmtKind::SkipBlock: emit(Opcode::Goto, {}, end); return;
      case StmtKind::Print: emit(Opcode::Print, {}, operand(st.expr, 0)); emit(Opcode::Next); return;
      case StmtKind::Return: emit(Opcode::ReturnNull); return;
      case StmtKind::ReturnValue: emit(Opcode::Return, {}, operand(st.expr, 0)); return;
      case StmtKind::If:
        // A comparison is joined with the branch in one instruction. Its opcode takes a and its
        // two sides take b and c, so the end line travels in count, which emit does not treat as
        // registers for this opcode.
        if (st.expr.kind == ExprKind::Compare) {
          Operand left = operand(st.expr.operands[0], 0);
          // The right side is computed from register 1 up, so that a left side held in r0 is not
          // overwritten.
          Operand right = operand(st.expr.operands[1], 1);
          emit(Opcode::UnlessCompare, comparison(st.expr), left, right, block_end);
          return;
        }
        emit(Opcode::Unless, {}, operand(st.expr, 0), end);
        return;
      case StmtKind::While:
        // Only LoopEnter carries the line where the block ends. The instructions that test the
        // condition have no target of their own, so it must come first.
        emit(Opcode::LoopEnter, {}, {}, end);
        // Each run checks the cap before it reads the condition, so only a comparison of two
        // leaves, which needs no code before it, joins the loop's head.
        if (st.expr.kind == ExprKind::Compare && is_leaf(st.expr.operands[0]) &&
            is_leaf(st.expr.operands[1])) {
          emit(Opcode::LoopCompare, comparison(st.expr), leaf(st.expr.operands[0]),
               leaf(st.expr.operands[1]));
          return;
        }
        emit(Opcode::LoopHead);
        emit(Opcode::LoopTest, {}, operand(st.expr, 0));
        return;
      case StmtKind::Assign: assign(st); emit(Opcode::Next); return;
      case StmtKind::Eval:
        // A lone constant yields no code besides Next. Other expressions are computed into r0, and
        // the value is then left unused.
        if (st.expr.kind != ExprKind::Const) into(st.expr, 0);
        emit(Opcode::Next);
        return;
    }
  }

 private:
  LineProgram& p_;
  // Maps the bits of a number to its position in p_.consts.
  std::unordered_map<std::uint64_t, std::int32_t> numbers_;
  // Empty between calls of into; as a member it keeps its capacity from one expression to the
  // next.
  std::vector<Task> tasks_;
};

void append_operand(std::string& out, Mode mode, std::int32_t x, const LineProgram& program,
                    const std::function<std::string(int)>& name_of) {
  switch (mode) {
    case Mode::Reg: out.append("r").append(std::to_string(x)); return;
    case Mode::Const: {
      const Value& v = program.consts[static_cast<std::size_t>(x)];
      // Quotes inside the text are not escaped, so the output is for reading and cannot be parsed
      // back reliably.
      if (v.is_str()) {
        out.append("'").append(v.text()).append("'");
      } else {
        out += text_form(v);
      }
      return;
    }
    case Mode::Var:
      // Calling an empty std::function throws, so the default argument is caught here and the
      // variable is printed by its number.
      if (name_of) {
        out += name_of(x);
      } else {
        out.append("v").append(std::to_string(x));
      }
      return;
  }
}

// Which operands an instruction names, and whether b is a number rather than an operand (a line,
// a function, a built-in row or a name id).
struct Shape {
  bool a, b, c, plain_b, plain_c;
};

// Expects an opcode already passed through plain. The default row fits operators with a
// destination and two sources; an opcode with fewer operands needs its own case, or its unused
// fields would be printed as r0.
Shape shape_of(Opcode op) {
  switch (op) {
    case Opcode::Move:
    case Opcode::Neg:
    case Opcode::Not: return {true, true, false, false, false};
    case Opcode::Call:
    case Opcode::CallBuiltin:
    // b has the mode Const here but is not a position in the constants, so it must not reach
    // append_operand in that mode.
    case Opcode::CallNothing: return {true, true, true, true, false};
    case Opcode::Append: return {true, false, true, false, false};
    case Opcode::Fold: return {true, false, false, false, false};
    case Opcode::Print:
    case Opcode::Return:
    case Opcode::LoopTest: return {false, true, false, false, false};
    case Opcode::Goto: return {false, true, false, true, false};
    case Opcode::Unless: return {false, true, true, false, true};
    case Opcode::LoopEnter: return {false, false, true, false, true};
    case Opcode::Next:
    case Opcode::LoopHead:
    case Opcode::ReturnNull: return {false, false, false, false, false};
    default: return {true, true, true, false, false};
  }
}

}  // namespace

LineProgram compile_statement(Runtime& rt, const Stmt& st, std::size_t i) {
  LineProgram program;
  Compiler compiler(program);
  compiler.statement(rt, st, i);
  // Growth by push_back can leave spare capacity in the three vectors; this asks for it to be
  // given back.
  program.code.shrink_to_fit();
  program.consts.shrink_to_fit();
  program.packed.shrink_to_fit();
  return program;
}

LineProgram compile_line(Runtime& rt, std::size_t i) {
  // The statement record is a temporary that ends with this expression, so a program must not keep
  // pointers to its nodes.
  return compile_statement(rt, parse_statement(rt, rt.lines[i].text), i);
}

std::string disassemble(const LineProgram& program, const std::function<std::string(int)>& name_of) {
  std::string out;
  for (const Ins& in : program.code) {
    out += opcode_name(plain(in.op));
    // Handled apart because a holds the comparison's opcode, which the general path would print as
    // an operand. A test of i against 10 with its block end at 7 prints the comparison, then i, 10
    // and 7.
    if (in.op == Opcode::UnlessCompare || in.op == Opcode::LoopCompare) {
      out += std::string(" ") + opcode_name(static_cast<Opcode>(in.a)) + " ";
      append_operand(out, in.mb, in.b, program, name_of);
      out += ", ";
      append_operand(out, in.mc, in.c, program, name_of);
      if (in.op == Opcode::UnlessCompare) out += ", " + std::to_string(in.count);
      out += '\n';
      continue;
    }
    Shape s = shape_of(plain(in.op));
    // The first operand follows a space and later ones a comma, whichever of a, b and c the shape
    // leaves out.
    const char* sep = " ";
    if (s.a) {
      out += sep;
      append_operand(out, in.ma, in.a, program, name_of);
      sep = ", ";
    }
    if (s.b) {
      out += sep;
      if (in.op == Opcode::CallBuiltin) {
        out += builtin_table()[static_cast<std::size_t>(in.b)].name;
      } else if (in.op == Opcode::CallNothing) {
        // The mode is given as Var, not taken from the instruction, because b holds a name id and
        // should be printed through name_of.
        append_operand(out, Mode::Var, in.b, program, name_of);
      } else if (s.plain_b) {
        out += std::to_string(in.b);
      } else {
        append_operand(out, in.mb, in.b, program, name_of);
      }
      sep = ", ";
    }
    if (s.c) {
      out += sep;
      if (s.plain_c) {
        out += std::to_string(in.c);
      } else {
        append_operand(out, in.mc, in.c, program, name_of);
      }
    }
    if (in.op == Opcode::Fold) {
      out += ", " + std::to_string(program.packed[static_cast<std::size_t>(in.b)]->items.size()) +
             " packed operands";
    }
    if (in.op == Opcode::Call || in.op == Opcode::CallBuiltin || in.op == Opcode::CallNothing ||
        in.op == Opcode::Append) {
      // The count tells how many registers are read from the one printed before it: r0 x2 means r0
      // and r1.
      out += " x" + std::to_string(in.count);
    }
    out += '\n';
  }
  return out;
}

}  // namespace luvex
