// The names of the instructions and the disassembler.
#include "interp/instructions.h"

#include <cstddef>
#include <iterator>

#include "interp/builtins.h"

namespace luvex {
namespace {

constexpr const char* kNames[] = {
#define LUVEX_NAME(name) #name,
    LUVEX_INSTRUCTIONS(LUVEX_NAME)
#undef LUVEX_NAME
};

void append_operand(std::string& out, Mode mode, std::int32_t x, const LineProgram& program,
                    const std::function<std::string(int)>& name_of) {
  switch (mode) {
    case Mode::Reg: out += "r" + std::to_string(x); return;
    case Mode::Const: {
      const Value& v = program.consts[static_cast<std::size_t>(x)];
      if (v.is_str()) {
        out += "'" + std::string(v.text()) + "'";
      } else {
        out += text_form(v);
      }
      return;
    }
    case Mode::Var: out += name_of ? name_of(x) : "v" + std::to_string(x); return;
  }
}

// Which operands an instruction names, and whether b is a number rather than an operand (a line,
// a function, a built-in row or a name id).
struct Shape {
  bool a, b, c, plain_b, plain_c;
};

Shape shape_of(Opcode op) {
  switch (op) {
    case Opcode::Move:
    case Opcode::Neg:
    case Opcode::Not: return {true, true, false, false, false};
    case Opcode::Call:
    case Opcode::CallBuiltin:
    case Opcode::CallNothing: return {true, true, true, true, false};
    case Opcode::Append: return {true, false, true, false, false};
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

const char* opcode_name(Opcode op) {
  static_assert(std::size(kNames) == static_cast<std::size_t>(Opcode::ReturnNull) + 1);
  return kNames[static_cast<std::size_t>(op)];
}

std::string disassemble(const LineProgram& program, const std::function<std::string(int)>& name_of) {
  std::string out;
  for (const Ins& in : program.code) {
    out += opcode_name(in.op);
    if (in.op == Opcode::UnlessCompare || in.op == Opcode::LoopCompare) {
      out += std::string(" ") + opcode_name(static_cast<Opcode>(in.a)) + " ";
      append_operand(out, in.mb, in.b, program, name_of);
      out += ", ";
      append_operand(out, in.mc, in.c, program, name_of);
      if (in.op == Opcode::UnlessCompare) out += ", " + std::to_string(in.count);
      out += '\n';
      continue;
    }
    Shape s = shape_of(in.op);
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
    if (in.op == Opcode::Call || in.op == Opcode::CallBuiltin || in.op == Opcode::CallNothing ||
        in.op == Opcode::Append) {
      out += " x" + std::to_string(in.count);
    }
    out += '\n';
  }
  return out;
}

}  // namespace luvex
